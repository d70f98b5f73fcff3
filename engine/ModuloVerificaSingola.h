// The check of one typed address, outside the list: syntax, DNS and one SMTP pass, using element 0
// of Array_Stato, with its result in a message box.
#pragma once

#include "engine/Esiti.h"

#include <cstdint>
#include <memory>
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
    // The reply (or failure) that decided the outcome; none when no server decided it.
    std::shared_ptr<const Prova_Esito> Prova;
};

// "Verifica Singola" with the text of the single-address box.
Risultato_Verifica_Singola Verifica_Singola(const std::string& Testo);

// The SMTP part at one exchanger: the conversation with a 30-second wait for each reply, driven
// by the same conversation as a row of a run. With a proxy in the settings the connection goes
// through it; when that fails the outcome is 15 (not verified) and Motivo_Proxy (when given) says
// why. A connection that fails (also the mail server out of the proxy's reach) or a temporary
// refusal leaves Esito 30 with element 0 moved on to its next exchanger and Fallimento (when
// given) 11, 12 or 9 (the name does not resolve). Irraggiungibile (when given) tells whether a
// direct connection could not be made at all.
void Verifica_Singola_SMTP(const std::string& ServerMX, const std::string& MailFrom,
                           const std::string& Indirizzo, std::uint8_t& Esito,
                           std::string* Motivo_Proxy = nullptr, bool* Irraggiungibile = nullptr,
                           std::uint8_t* Fallimento = nullptr);

} // namespace orvalis
