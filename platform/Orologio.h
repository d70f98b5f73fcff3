// The millisecond clock every network deadline is measured with.
#pragma once

#include <cstdint>

namespace orvalis {

// Milliseconds of a monotonic clock as an unsigned 32-bit value: it wraps after about 49.7 days,
// so deadlines are compared with Ms_Trascorsi, never with < on raw values.
std::uint32_t timeGetTime();

// Milliseconds elapsed from Inizio to Ora, correct across one wrap of the clock.
inline std::uint32_t Ms_Trascorsi(std::uint32_t Inizio, std::uint32_t Ora) {
    return Ora - Inizio;
}

// For tests: a fixed offset added to every reading, to put the clock just before its wrap.
void Imposta_Scostamento_Orologio(std::uint32_t Scostamento);

} // namespace orvalis
