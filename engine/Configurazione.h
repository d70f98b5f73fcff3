// Configuration values of the engine that are data, not logic, kept together in one place.
#pragma once

namespace orvalis::Configurazione {

// Used for HELO and MAIL FROM when no mail account of the user gives better ones.
inline constexpr const char* HELO_Predefinito = "gmail.com";
inline constexpr const char* MAIL_FROM_Predefinito = "verifica.indirizzi@gmail.com";

// Where the user's default mail account is found (under HKEY_CURRENT_USER).
inline constexpr const char* Chiave_Account = "Software\\Microsoft\\Internet Account Manager";
inline constexpr const char* Valore_Account_Predefinito = "Default Mail Account";
inline constexpr const char* Chiave_Elenco_Account =
    "Software\\Microsoft\\Internet Account Manager\\Accounts\\";
inline constexpr const char* Valore_Indirizzo_SMTP = "SMTP Email Address";

// How long the reverse lookup of the local address may take when it names the HELO domain.
inline constexpr int Timeout_Risolvi_Inverso_Ms = 10000;

} // namespace orvalis::Configurazione
