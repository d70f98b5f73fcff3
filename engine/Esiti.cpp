#include "engine/Esiti.h"

namespace orvalis {

int Classifica_Esito(int Esito) {
    switch (Esito) {
    case Esiti::Valido:
        return Categorie::Valida;
    case Esiti::Riservato:
    case Esiti::Timeout_Finale:
    // A connection that failed at every exchanger, and a full mailbox or a server short of room,
    // say nothing against the mailbox: the mailbox of a full one exists.
    case Esiti::Errore_Socket:
    case Esiti::Risposta_552:
    case Esiti::Risposta_452:
    case Esiti::Rifiuto_Temporaneo:
    case Esiti::Risposta_Inattesa:
    case Esiti::Invio_Fallito:
    case Esiti::Rifiuto_Politica:
    case Esiti::Errore_DNS:
    case Esiti::Timeout_DNS:
    case Esiti::Altro_Stato_DNS:
        return Categorie::Non_Verificata;
    default:
        // Pending (In_Attesa) falls here too; a pending row is never counted, so no caller uses
        // that answer (the list leaves such a row's category alone).
        return Categorie::Invalida;
    }
}

} // namespace orvalis
