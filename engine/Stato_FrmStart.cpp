/*
 * Holds the single window state FrmStart and a file-local observer pointer. Imposta_Stato and the
 * two Notifica functions write or signal through that pointer, and they do nothing while no
 * observer is installed.
 */
#include "engine/Stato_FrmStart.h"

#include <utility>

namespace orvalis {

Stato_FrmStart FrmStart;

namespace {
Osservatore_Finestra* osservatore_finestra = nullptr;
} // namespace

// Tabella_DB and Campo_DB are left as they are. Only the loaded list's record and its text format
// go back to their declared defaults.
void Stato_FrmStart::Dimentica_Sorgente_Lista() {
    Percorso_Lista.clear();
    Tabella_Lista.clear();
    Campo_Lista.clear();
    Percorso_Lista_Verificata.clear();
    Connessione_Lista_Verificata.clear();
    Tipo_Lista = 0;
    Lista_Verificata_Disattivata = 0;
    Formato_Testo_Separatore = ',';
    Formato_Testo_Virgolette = '"';
}

Osservatore_Finestra* Imposta_Osservatore_Finestra(Osservatore_Finestra* O) {
    return std::exchange(osservatore_finestra, O);
}

void Notifica_Finestra() {
    if (osservatore_finestra) osservatore_finestra->Finestra_Cambiata();
}

void Notifica_Barre_Riga_Rimosse() {
    if (osservatore_finestra) osservatore_finestra->Barre_Riga_Rimosse();
}

void Imposta_Stato(const std::string& Testo) {
    FrmStart.lblStatus = Testo;
    Notifica_Finestra();
}

} // namespace orvalis
