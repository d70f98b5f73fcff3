// The run-wide values: the per-row verification state Array_Stato, the counters, the stop request and
// the DNS server of the run.
#pragma once

#include "engine/Esiti.h"

#include <cstdint>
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
};

extern std::vector<Stato_Indirizzo> Array_Stato;
extern std::int32_t Num_Email_Totali;
extern std::int32_t Num_Email_Avviate;
extern std::int16_t Stop_Verifica;                                      // 0, or -1 when a stop was requested
extern std::uint32_t Server_DNS;                                        // IPv4 address in network byte order
extern std::int32_t Email_Valide, Email_Non_Verificate, Email_Invalide; // the category counters

// Back to the state right after start-up: the list and Array_Stato emptied, counters at "0".
void Resetta();

} // namespace orvalis
