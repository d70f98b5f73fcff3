#include "engine/Stato_FrmStart.h"

namespace orvalis {

Stato_FrmStart FrmStart;

namespace {
Osservatore_Finestra* osservatore_finestra = nullptr;
} // namespace

void Imposta_Osservatore_Finestra(Osservatore_Finestra* O) {
    osservatore_finestra = O;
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
