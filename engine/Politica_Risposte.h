// What a mail server's reply means for the address under verification: the one place where a reply
// becomes an outcome, for the batch run, the single check and the accept-all probe alike.
//
// A reply is judged whole (every line of a multi-line reply), from the step it answers, its code,
// its enhanced status code (RFC 3463 / RFC 5248: "class.subject.detail") and its text. Only a reply
// to RCPT TO that says this mailbox does not exist makes the address invalid; a refusal of us (our
// address, our HELO, a blocklist, a policy, a rate), anything said before RCPT TO, any other
// temporary reply and a full mailbox leave it "not verified": the verified copy never deletes an
// address on their account.
#pragma once

#include "engine/Esiti.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

// A reply taken apart: its code (-1 when it does not begin with three digits), its enhanced status
// code as written ("5.1.1", "" when it has none) and the whole text, every line.
struct Risposta_SMTP {
    int Codice = -1;
    std::string Esteso;
    std::string_view Testo;
};
Risposta_SMTP Scomponi_Risposta(std::string_view Risposta);

// The outcome of a reply received at Fase (0 greeting, 1 HELO, 2 MAIL FROM, 3 RCPT TO); the reply
// is the whole of it with carriage returns removed.
std::uint8_t Giudica_Risposta(std::int16_t Fase, std::string_view Risposta);

// The name of the case of the policy that decided (for tests and for the notes of a verdict).
const char* Caso_Della_Risposta(std::int16_t Fase, std::string_view Risposta);

// The evidence of a verdict decided by a reply received at Fase, and of a connection that failed for
// Motivo.
Prova_Esito Prova_Della_Risposta(std::int16_t Fase, std::string_view Risposta);
Prova_Esito Prova_Della_Connessione(std::string_view Motivo);
// Text with its control bytes escaped, cut to Lunghezza_Massima_Prova characters.
std::string Testo_Per_Prova(std::string_view Testo);

} // namespace orvalis
