// The host's standard message text for an error number, as the error reports quote it.
#pragma once

#include <string>

namespace orvalis {

// The run-time error numbers the programs meet, the registry store's failure codes, and for any
// other number a generic text that still names the number.
std::string Testo_Errore(long Numero);

} // namespace orvalis
