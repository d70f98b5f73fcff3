// The run-wide values: the per-row verification state Array_Stato, the counters, the stop request and
// the DNS server of the run.
#pragma once

#include "engine/Esiti.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvalis {

class ClsProgBar_LstView; // a row's progress bar, drawn by the user interface

struct Stato_Indirizzo {
    std::int16_t Fase = 0;
    ClsProgBar_LstView* ProgBar = nullptr;
    std::uint8_t Tentativi = 0;
    std::int32_t Socket = 0;
    std::uint8_t Riconnetti = 0;
    std::uint8_t Indice_MX = 0;
    std::uint8_t Esito = 0;
    // A valid row whose domain accepted a made-up mailbox too: the mailbox itself is unproven.
    bool Accetta_Tutto = false;
    // The reply (or failure) that decided the row's outcome; none for outcomes no server gave.
    std::shared_ptr<const Prova_Esito> Prova;
};

extern std::vector<Stato_Indirizzo> Array_Stato;
extern std::int32_t Num_Email_Totali;
extern std::int32_t Num_Email_Avviate;
extern std::int16_t Stop_Verifica;                                      // 0, or -1 when a stop was requested
extern std::uint32_t Server_DNS;                                        // IPv4 address in network byte order
extern std::int32_t Email_Valide, Email_Non_Verificate, Email_Invalide; // the category counters
extern std::int32_t Email_Accetta_Tutto; // the valid rows among them whose domain accepts any address

// Whether a run's loop is alive. The loop lets window events run inside its waits, so a command
// can arrive while routines further down the stack still hold rows of Array_Stato, their bars and
// sockets: nothing may clear the list, load another one or start a second run until it returns.
bool Verifica_In_Corso();
// Marks the loop alive for as long as it exists; when it goes, the window is told, so the commands
// held back come back by themselves.
class Guardia_Verifica_In_Corso {
public:
    Guardia_Verifica_In_Corso();
    ~Guardia_Verifica_In_Corso();
    Guardia_Verifica_In_Corso(const Guardia_Verifica_In_Corso&) = delete;
    Guardia_Verifica_In_Corso& operator=(const Guardia_Verifica_In_Corso&) = delete;
};

// Back to the state right after start-up: the list and Array_Stato emptied, counters at "0".
// Does nothing while a run's loop is alive.
void Resetta();

} // namespace orvalis
