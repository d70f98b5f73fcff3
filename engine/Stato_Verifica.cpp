/*
 * Defines the run-wide globals and a file-local flag that says whether a run's loop is alive. The
 * guard sets the flag for its lifetime, and Resetta refuses to clear anything while it is set.
 * When allowed, Resetta empties the list view, unloads the row bars and zeroes the counters. It
 * leaves Array_Stato with one default entry, then sends both window notifications.
 */
#include "engine/Stato_Verifica.h"

#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"

namespace orvalis {

// Starts with one default element, the same size Resetta restores.
std::vector<Stato_Indirizzo> Array_Stato(1);
std::int32_t Num_Email_Totali = 0;
std::int32_t Num_Email_Avviate = 0;
std::int16_t Stop_Verifica = 0;
std::uint32_t Server_DNS = 0;
std::int32_t Email_Valide = 0, Email_Non_Verificate = 0, Email_Invalide = 0;
std::int32_t Email_Accetta_Tutto = 0;

namespace {
bool verifica_in_corso = false;
} // namespace

bool Verifica_In_Corso() {
    return verifica_in_corso;
}

Guardia_Verifica_In_Corso::Guardia_Verifica_In_Corso() {
    verifica_in_corso = true;
}

Guardia_Verifica_In_Corso::~Guardia_Verifica_In_Corso() {
    verifica_in_corso = false;
    // The flag is cleared before the window is told, so the window already sees the run as over
    // when it re-enables the commands.
    Notifica_Finestra();
}

void Resetta() {
    if (verifica_in_corso) return;
    FrmStart.txtlog.clear();
    FrmStart.lblStatus = Traduci(Testi::Barra_Stato_Pronto);
    // Nothing is left to continue: "Esegui" shows its own caption again.
    FrmStart.CmdInvia_Caption.clear();
    ListView1.Svuota();
    for (auto* etichetta : {&FrmStart.LblLoaded2, &FrmStart.LblEmailVerify2, &FrmStart.LblEmailGood2,
                            &FrmStart.LblEmailInvalide2, &FrmStart.lblEmailNotVerify2,
                            &FrmStart.LblEmailcoda2, &FrmStart.LblEmailAcceptAll2})
        etichetta->assign(1, '0');
    Num_Email_Avviate = 0;
    Scarica_Barre_Riga();
    // One default entry is kept rather than none, matching the start-up state; shrink_to_fit then
    // releases the capacity of a large list.
    Array_Stato.assign(1, Stato_Indirizzo{});
    Array_Stato.shrink_to_fit();
    Email_Valide = Email_Non_Verificate = Email_Invalide = Email_Accetta_Tutto = 0;
    FrmStart.Barra_Totale_Valore = 0;
    Notifica_Finestra();
    Notifica_Barre_Riga_Rimosse();
}

} // namespace orvalis
