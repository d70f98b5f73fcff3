#include "sources/Porte_Interfaccia.h"

#include "engine/Barre.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/Stato_FrmStart.h"
#include "sources/Caricamento.h"

namespace orvalis {

Porte_Interfaccia Installa_Porte_Interfaccia(const Porte_Interfaccia& Porte) {
    Porte_Interfaccia prima;
    if (Porte.Messaggi) prima.Messaggi = Imposta_Messaggi(*Porte.Messaggi);
    if (Porte.Pompa) prima.Pompa = Imposta_Pompa(*Porte.Pompa);
    if (Porte.Terminazione) prima.Terminazione = Imposta_Terminazione(*Porte.Terminazione);
    if (Porte.Verifica) prima.Verifica = Imposta_Interfaccia(*Porte.Verifica);
    if (Porte.Finestra) prima.Finestra = Imposta_Osservatore_Finestra(*Porte.Finestra);
    if (Porte.Barre) prima.Barre = Imposta_Osservatore_Barre(*Porte.Barre);
    if (Porte.Lista_Verificata) prima.Lista_Verificata = Imposta_Lista_Verificata(*Porte.Lista_Verificata);
    if (Porte.FrmTabelle) prima.FrmTabelle = Imposta_FrmTabelle(*Porte.FrmTabelle);
    return prima;
}

} // namespace orvalis
