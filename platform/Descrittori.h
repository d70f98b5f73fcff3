// The process's open descriptors and their limit: a batch run holds one socket per conversation and
// must know how many it may open before the system refuses the next one.
#pragma once

#include <cstdint>

namespace orvalis {

// Raises the soft limit on open descriptors to the hard one, when it is lower, and returns the
// soft limit in force afterwards.
std::int64_t Alza_Limite_Descrittori();

// How many descriptors the process has open now.
std::int64_t Descrittori_Aperti();

} // namespace orvalis
