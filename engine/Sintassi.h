// The character rules every address must pass before any network work.
#pragma once

#include <string_view>

namespace orvalis {

// True when the address is acceptable. Upper case is accepted; leading and trailing blanks are
// not removed here (callers decide what to trim).
bool Controlla_Sintassi(std::string_view Indirizzo);

} // namespace orvalis
