// The SMTP probe: greeting, HELO, MAIL FROM and RCPT TO, then QUIT, never DATA. A conversation is
// advanced a little at each visit of its row; the row's Array_Stato element carries its state.
#pragma once

#include "engine/Esiti.h"
#include "engine/Politica_Risposte.h"
#include "engine/Proxy_SOCKS.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvalis {

class ClsProgBar_LstView;
struct Stato_Indirizzo;

// The texts in replies that mean the server refuses us by policy (outcome 18), searched anywhere in
// a reply without regard to letter case, in this order.
extern const std::array<const char*, 19> Frasi_Di_Rifiuto;

// The outcome for a reply code that is not the expected one, by its code alone. A reply is judged
// by the whole of it in engine/Politica_Risposte.h, which falls back on this where the code is all
// it has to go on.
std::uint8_t Aggiorna_Esito_Verifica(int Codice);

// Whether the bytes read so far hold a whole reply: they end with a line end (LF, with or without
// CR before it) and their last line does not announce another one ("NNN-"). A line that is no
// reply line at all ends the reply too, so that text that is not SMTP is judged at once. When the
// server pauses (In_Pausa: nothing more has arrived) inside its last line, that line counts as
// ended unless it still may become a line "NNN-" (a servers' final line without its CR LF).
bool Risposta_Completa(std::string_view Letti, bool In_Pausa);

// Waits up to Attesa_Ms for one reply and returns its outcome (30 when none came in time), judged
// as the reply to RCPT TO (Codice_Atteso 250) or to the greeting (220). The reply is read as the
// conversation reads it (complete, for longer than Attesa_Ms only while its bytes keep coming; one
// that has not ended within 64 KiB judged on the last piece read). The reply text is written only
// when a reply was judged.
std::uint8_t Attendi_Risposta_del_server(std::int32_t Socket, int Codice_Atteso, std::int32_t Attesa_Ms,
                                         std::string& Risposta, ClsProgBar_LstView* ProgBar,
                                         std::int32_t& Errore_Socket);

// The phase loop of one visit of row Riga (0: the single check) on Socket: the conversation below,
// driven in a blocking way. The first reply is waited for 1 ms when the visit continues while the
// run still takes rows, else Performance_Response_Time; each later one Performance_Response_Time.
void Fasi_Di_Invio_E_Risposta(bool Continua, std::int32_t Socket, std::int32_t Riga,
                              const std::string& MailFrom, const std::string& Indirizzo,
                              ClsProgBar_LstView* ProgBar, std::uint8_t& Esito);

// One visit of row Riga (0 = the single-address check) whose exchanger is ServerMX.
void Verifica_Email(std::int32_t Riga, const std::string& ServerMX, const std::string& MailFrom,
                    const std::string& Indirizzo, std::uint8_t& Esito, ClsProgBar_LstView* ProgBar);

// Moves a row to its next mail exchanger: looked up again, new connection. A temporary refusal
// tries the best exchanger once more first, as designed; a connection that failed (Salta_Ripetizione)
// goes straight on to the second. Indice_MX goes up to one past Indice_MX_Massimo (every exchanger
// tried).
void Connetti_Al_Prossimo_ServerMX(std::int32_t Riga, std::int32_t Socket, ClsProgBar_LstView* ProgBar);
// The same on a conversation's own state (a row's Array_Stato element, or one the run keeps apart).
void Connetti_Al_Prossimo_ServerMX(Stato_Indirizzo& Stato, ClsProgBar_LstView* ProgBar,
                                   bool Salta_Ripetizione = false);

// Sends "QUIT" + CR LF as one command; nothing is read.
void Invia_QUIT(std::int32_t Socket);

// ---- The batch run's conversations ------------------------------------------------------------
// The batch run never waits on one server: its loop waits on every conversation at once and carries
// a row's conversation on when its server has written, or when a visit period has passed without a
// reply (a visit without reply, as the design counts them). The steps, their judgement and their
// log lines are those of the phase loop above.

// Visits without reply after which a row moves to its next exchanger.
constexpr std::uint8_t Visite_Senza_Risposta_Massime = 10;

// What a row's conversation carries from one event to the next besides its Array_Stato element.
struct Conversazione_In_Corso {
    std::string Letti;        // the bytes of the reply being read
    std::string Ultimo_Pezzo; // the last receive's bytes: what a reply that never ends is judged on
    // The reply judged last in the current visit; "" once a visit period passed without one (a
    // visit's reply starts empty, as in the phase loop).
    std::string Risposta;
    bool Fine_Dati = false; // the server has closed its side: nothing more will come
    // Before the conversation: whether its connection has been made, and through a proxy the
    // proxy's negotiation while it lasts (then let go).
    bool Connessa = false;
    std::unique_ptr<Negoziazione_SOCKS5> Proxy;
    bool Ricevuto = false; // the server has said something on this connection
    // Why the conversation moved its row on to the next exchanger: 11 the connection failed
    // (refused, reset before the greeting, unreachable, not made in time), 12 a temporary refusal;
    // 0 when it did not (or only after visits without reply).
    std::uint8_t Fallimento = 0;
    // The reply (or failure) judged last: the evidence of the outcome when it is final.
    std::shared_ptr<const Prova_Esito> Prova;
};

enum class Evento_Conversazione {
    Dati,                // the server has written (or closed, or the connection failed)
    Silenzio,            // a visit period has passed without the reply
    Connessione_Scaduta, // the connection has not been made in the time it was given
};

// What becomes of the row's connection after a step.
enum class Seguito_Connessione {
    Aperta,           // the conversation goes on
    Chiudi,           // close it now (nothing was said, or nothing can be)
    Chiudi_Dopo_QUIT, // QUIT has been sent: close it once the server has replied (or after a while)
};

// One visit of a batch conversation whose connection (Stato's Socket) is open: reads what the
// server has written, judges each complete reply as Attendi_Risposta_del_server and the phase loop
// judge it, and sends the next command at once. Stato is a row's Array_Stato element, or the state
// of a conversation the run holds apart from the list; ProgBar is the row's bar (nullptr: none).
// Esito as Verifica_Email leaves it: 30 while the conversation waits (also when it moves to its
// next exchanger), else final.
Seguito_Connessione Avanza_Verifica_Email(Stato_Indirizzo& Stato, const std::string& MailFrom,
                                          const std::string& Indirizzo, ClsProgBar_LstView* ProgBar,
                                          Conversazione_In_Corso& C, Evento_Conversazione Evento,
                                          std::uint8_t& Esito);

// Drives a conversation whose connection (Stato's Socket) is open in a blocking way, for the visits
// that wait on one server (Verifica_Email, the single check): waits up to Attesa_Prima_Ms for the
// first reply and Attesa_Ms for each later one, letting window events run, and goes on until the
// conversation ends, a reply is late (one visit without reply), or a stop is asked for (Esito 30).
// With Silenzio_Ferma_Connessione a connection not made by the end of a wait has failed.
Seguito_Connessione Conduci_Verifica_Email(Stato_Indirizzo& Stato, const std::string& MailFrom,
                                           const std::string& Indirizzo, ClsProgBar_LstView* ProgBar,
                                           Conversazione_In_Corso& C, std::int32_t Attesa_Prima_Ms,
                                           std::int32_t Attesa_Ms, bool Silenzio_Ferma_Connessione,
                                           std::uint8_t& Esito);

// The activity-log lines of a conversation.
std::string Riga_Log_Invio(const std::string& Comando, const std::string& Indirizzo);
std::string Riga_Log_Ricezione(const std::string& Risposta, const std::string& Indirizzo);
std::string Riga_Log_Nessuna_Risposta(const std::string& Indirizzo);
std::string Riga_Log_Fine(const std::string& Risposta, const std::string& Indirizzo);

} // namespace orvalis
