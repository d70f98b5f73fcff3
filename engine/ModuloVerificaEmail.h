// The SMTP probe: greeting, HELO, MAIL FROM and RCPT TO, then QUIT, never DATA. A conversation is
// advanced a little at each visit of its row; the row's Array_Stato element carries its state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

class ClsProgBar_LstView;

// The texts in replies that mean the server refuses us by policy (outcome 18), searched anywhere in
// a reply without regard to letter case, in this order.
extern const std::array<const char*, 19> Frasi_Di_Rifiuto;

// The outcome for a reply code that is not the expected one.
std::uint8_t Aggiorna_Esito_Verifica(int Codice);

// The outcome of one reply text (carriage returns already removed) against the expected code, with
// the fixed texts applied: what the wait and the phase loop decide from a reply.
std::uint8_t Valuta_Risposta(std::string_view Risposta, int Codice_Atteso);

// Whether the bytes read so far hold a whole reply: they end with a line end (LF, with or without
// CR before it) and their last line does not announce another one ("NNN-"). A line that is no
// reply line at all ends the reply too, so that text that is not SMTP is judged at once. When the
// server pauses (In_Pausa: nothing more has arrived) inside its last line, that line counts as
// ended unless it still may become a line "NNN-" (a servers' final line without its CR LF).
bool Risposta_Completa(std::string_view Letti, bool In_Pausa);

// Waits up to Attesa_Ms for one reply and returns its outcome (30 when none came in time). The
// reply is read until it is complete (Risposta_Completa), for longer than Attesa_Ms only while its
// bytes keep coming, and judged whole; one that has not ended within 64 KiB is judged on the last
// piece read. The reply text is written only when a reply was judged.
std::uint8_t Attendi_Risposta_del_server(std::int32_t Socket, int Codice_Atteso, std::int32_t Attesa_Ms,
                                         std::string& Risposta, ClsProgBar_LstView* ProgBar,
                                         std::int32_t& Errore_Socket);

// The phase loop of one visit.
void Fasi_Di_Invio_E_Risposta(bool Continua, std::int32_t Socket, std::int32_t Riga,
                              const std::string& MailFrom, const std::string& Indirizzo,
                              ClsProgBar_LstView* ProgBar, std::uint8_t& Esito);

// One visit of row Riga (0 = the single-address check) whose exchanger is ServerMX.
void Verifica_Email(std::int32_t Riga, const std::string& ServerMX, const std::string& MailFrom,
                    const std::string& Indirizzo, std::uint8_t& Esito, ClsProgBar_LstView* ProgBar);

// Moves a row to its next mail exchanger: looked up again, new connection.
void Connetti_Al_Prossimo_ServerMX(std::int32_t Riga, std::int32_t Socket, ClsProgBar_LstView* ProgBar);

void Invia_QUIT(std::int32_t Socket);

// The activity-log lines of a conversation.
std::string Riga_Log_Invio(const std::string& Comando, const std::string& Indirizzo);
std::string Riga_Log_Ricezione(const std::string& Risposta, const std::string& Indirizzo);
std::string Riga_Log_Nessuna_Risposta(const std::string& Indirizzo);
std::string Riga_Log_Fine(const std::string& Risposta, const std::string& Indirizzo);

} // namespace orvalis
