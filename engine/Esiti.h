// The outcome of a row's verification, its category, and the phases a row goes through.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// ---- Outcome codes ------------------------------------------------------------------------------
namespace Esiti {
constexpr std::uint8_t Valido = 0;              // RCPT TO accepted (or, domain-only mode, an MX exists)
constexpr std::uint8_t Utente_Sconosciuto = 2;  // 511, 550, 551, or 450 "User unknown"
constexpr std::uint8_t Dominio_Inesistente = 3; // DNS status 3, the name does not exist
constexpr std::uint8_t Sintassi_Errata = 4;     // failed the syntax check
constexpr std::uint8_t Riservato = 8;           // never set by the engine
constexpr std::uint8_t Nessun_Server_MX = 9;    // no exchanger, or the TCP connection failed
constexpr std::uint8_t Timeout_Finale = 10;     // given up by the run's final time-out
constexpr std::uint8_t Errore_Socket = 11;      // socket error, or no exchanger could be connected to
constexpr std::uint8_t Rifiuto_Temporaneo = 12; // 421, 450, a fixed phrase: next exchanger
constexpr std::uint8_t Risposta_552 = 13;       // the mailbox is full (552, x.2.2, "quota"): it exists
constexpr std::uint8_t Risposta_Inattesa = 14;
constexpr std::uint8_t Invio_Fallito = 15; // a command or the DNS query could not be sent
constexpr std::uint8_t Risposta_452 = 16;
constexpr std::uint8_t Risposta_501 = 17;
constexpr std::uint8_t Rifiuto_Politica = 18; // refused by policy, sender blocked
constexpr std::uint8_t Errore_DNS = 19;       // DNS status 1, 2, 4, 5, 6, 8, 9 (or a malformed answer)
constexpr std::uint8_t In_Attesa = 30;        // pending; never final
constexpr std::uint8_t Timeout_DNS = 31;
constexpr std::uint8_t Altro_Stato_DNS = 32;
} // namespace Esiti

// The category of a final outcome, as the counters and the verified copy see it.
namespace Categorie {
constexpr int Valida = 0;
constexpr int Non_Verificata = 1;
constexpr int Invalida = 2;
} // namespace Categorie
int Classifica_Esito(int Esito);

// The evidence of a verdict: the reply, or the failure to get one, that decided it.
struct Prova_Esito {
    std::string Passo;  // "greeting", "HELO", "MAIL FROM", "RCPT TO", or "connect" for a failed connection
    int Codice = 0;     // the reply code; 0 when no reply decided
    std::string Esteso; // its enhanced status code, "" when it has none
    std::string Testo;  // the reply as it came (every line), or the failure's reason: at most 300
                        // characters, control bytes escaped ("\n" between lines, "\xHH" others)
};
constexpr std::size_t Lunghezza_Massima_Prova = 300;

// ---- Phases of a row's conversation -------------------------------------------------------------
namespace Fasi {
constexpr std::int16_t In_Coda = -2; // the exchanger must be looked up (again)
constexpr std::int16_t MX_Noto = -1; // exchanger known, no connection yet
constexpr std::int16_t Saluto = 0;   // connected, waiting for the greeting
constexpr std::int16_t HELO = 1;
constexpr std::int16_t MAIL_FROM = 2;
constexpr std::int16_t RCPT_TO = 3;
constexpr std::int16_t Finita = 4;      // Esito is final
constexpr std::int16_t Abbandonata = 5; // given up by the final time-out
} // namespace Fasi

} // namespace orvalis
