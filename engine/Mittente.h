// Who the SMTP probe says it is: the HELO domain and the MAIL FROM address.
#pragma once

#include <string>

namespace orvalis {

// The SMTP address of the user's default mail account, or "".
std::string Indirizzo_Email_Locale();

// Fills HELO and MAIL FROM from the default mail account, falling back to the configured defaults
// (and, for an account address that ends in "@", to the registered name of the local address).
// Leaves both untouched when the system's primary DNS server does not resolve.
void Recupera_HELO_E_MAIL_FROM(std::string& HELO, std::string& MAIL_FROM);

// A value read from the settings or the registry that is about to go on the wire: everything from
// the first CR or LF on is dropped, so it can never add a command of its own to the conversation.
std::string Valore_Per_Comando(const std::string& Valore);

} // namespace orvalis
