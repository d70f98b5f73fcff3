// The check of one typed address, outside the list: syntax, DNS and one SMTP pass, using element 0
// of Array_Stato, with its result in a message box.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

struct Risultato_Verifica_Singola {
    bool Eseguita = false; // false: no Internet connection, nothing was checked
    std::uint8_t Esito = 0;
    std::string ServerMX;
    std::string Stato, Spiegazione;
    std::string Messaggio; // what the message box showed
    // The connection to the exchanger could not be made at all (refused, unreachable, no answer),
    // which is how a network that blocks outgoing port 25 shows: the message says so.
    bool Server_Irraggiungibile = false;
};

// "Verifica Singola" with the text of the single-address box.
Risultato_Verifica_Singola Verifica_Singola(const std::string& Testo);

// The SMTP part: one pass of the conversation with a 30-second wait for each reply. With a proxy in
// the settings the connection goes through it; when that fails the outcome is 15 (not verified),
// or 11 when the mail server refused the proxy's connection as it would a direct one, and
// Motivo_Proxy (when given) says why. Irraggiungibile (when given) tells whether a direct
// connection could not be made at all.
void Verifica_Singola_SMTP(const std::string& ServerMX, const std::string& MailFrom,
                           const std::string& Indirizzo, std::uint8_t& Esito,
                           std::string* Motivo_Proxy = nullptr, bool* Irraggiungibile = nullptr);

} // namespace orvalis
