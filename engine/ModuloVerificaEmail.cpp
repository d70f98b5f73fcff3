#include "engine/ModuloVerificaEmail.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Messaggio_DNS.h"
#include "engine/Mittente.h"
#include "engine/Politica_Risposte.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace orvalis {

const std::array<const char*, 19> Frasi_Di_Rifiuto = {
    "Your e-mail was rejected for policy reasons on this gateway. Reasons for rejection may be related to "
    "content",
    "The recipient cannot be verified. Please check all recipients of this 550 message to verify they are "
    "valid.",
    "Submission from dynamic IP requires authentication",
    "5.0.0 Dial-Up IP address rejected",
    "5.7.1 Rejected 203.0.113.45 listed at zen.spamhaus.org",
    "temporarily deferred - 4.16.50. Please refer to http://help.yahoo.com/help/us/mail/defer/defer-06.html",
    "Recipient Rejected: Access Denied:",
    "Recipient address rejected: Access denied",
    "Recipient address rejected: Mail appeared to be SPAM or forged. Ask your",
    "Recipient address rejected: temporarily blocked because of previous errors",
    "Recipient address rejected: Your MTA is listed in too many DNSBLs",
    "Email blocked by SORBS",
    "This sender host is blacklisted.",
    "Mail from your IP address is currently blocked based on RBL listing",
    "Recipient address rejected: Greylisted for",
    "Too many connections to this listener.",
    "your ip is currently blacklisted, try to auth first",
    "4.3.2 Too many open connections.",
    "mail not accepted - session from this IP blocked.",
};

namespace {

constexpr const char* Rifiuto_Lista_Nera = "550 mail not accepted from bl";

constexpr std::int32_t Dimensione_Buffer = 2048;
constexpr std::int32_t Timeout_Invio_Ms = 5000;
// A server that keeps every receive full is read for at most this much before its reply is judged.
constexpr std::size_t Massimo_Letto_Per_Risposta = 64 * 1024;

bool Tre_Cifre(std::string_view r) {
    return r.size() >= 3 && std::isdigit(static_cast<unsigned char>(r[0])) &&
           std::isdigit(static_cast<unsigned char>(r[1])) && std::isdigit(static_cast<unsigned char>(r[2]));
}

std::string Taglia_E_Allinea(std::string testo) {
    if (testo.size() > 95) testo.resize(95);
    if (testo.size() < 100) testo.append(100 - testo.size(), ' ');
    return testo;
}

} // namespace

std::uint8_t Aggiorna_Esito_Verifica(int Codice) {
    switch (Codice) {
    case 220:
    case 250:
        return Esiti::Valido;
    case 421:
    case 450:
        return Esiti::Rifiuto_Temporaneo;
    case 451:
    case 454:
    case 530:
    case 553:
    case 554:
    case 571:
        return Esiti::Rifiuto_Politica;
    case 452:
        return Esiti::Risposta_452;
    case 501:
        return Esiti::Risposta_501;
    case 511:
    case 550:
    case 551:
        return Esiti::Utente_Sconosciuto;
    case 552:
        return Esiti::Risposta_552;
    default:
        return Esiti::Risposta_Inattesa;
    }
}

bool Risposta_Completa(std::string_view Letti, bool In_Pausa) {
    if (Letti.empty()) return false;
    const bool terminata = Letti.back() == '\n';
    if (!terminata && !In_Pausa) return false;
    std::string_view ultima = terminata ? Letti.substr(0, Letti.size() - 1) : Letti;
    if (const auto inizio = ultima.rfind('\n'); inizio != std::string_view::npos)
        ultima.remove_prefix(inizio + 1);
    if (!ultima.empty() && ultima.back() == '\r') ultima.remove_suffix(1);
    // Only a line "NNN-" announces more lines of the same reply.
    if (Tre_Cifre(ultima) && ultima.size() > 3 && ultima[3] == '-') return false;
    // A line the server stopped in the middle of is waited for while it may still become one.
    if (!terminata && ultima.size() <= 3 && std::all_of(ultima.begin(), ultima.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false;
    return true;
}

std::string Riga_Log_Invio(const std::string& Comando, const std::string& Indirizzo) {
    return Taglia_E_Allinea("<SEND> - " + Comando) + "(" + Indirizzo + ")\r\n";
}

std::string Riga_Log_Ricezione(const std::string& Risposta, const std::string& Indirizzo) {
    const std::string senza_ultimo = Risposta.empty() ? Risposta : Risposta.substr(0, Risposta.size() - 1);
    return Taglia_E_Allinea("<RECV> - " + senza_ultimo) + "(" + Indirizzo + ")\r\n";
}

std::string Riga_Log_Nessuna_Risposta(const std::string& Indirizzo) {
    std::string testo = "<B> ? - (il server non ha ancora risposto)";
    testo.append(100 - testo.size(), ' ');
    return testo + "(" + Indirizzo + ")\r\n";
}

std::string Riga_Log_Fine(const std::string& Risposta, const std::string& Indirizzo) {
    return std::string(10, ' ') + Risposta.substr(0, 3) + " - Fine Verifica indirizzo => " + Indirizzo +
           std::string(10, ' ');
}

void Invia_QUIT(std::int32_t Socket) {
    // One command in one piece: "QUIT" and its line end apart make some servers count a broken line.
    std::int32_t blocco = 6, errore = 0;
    SockSend(Socket, std::string_view("QUIT\r\n"), blocco, Timeout_Invio_Ms, errore);
}

namespace {

// Sends one command line of the batch run: at once when the socket takes it whole, as it does on
// a fresh connection, else the rest through SockSend's bounded wait. The bytes sent, below 1 when
// none could be.
std::int32_t Invia_Comando(std::int32_t Socket, const std::string& Riga) {
    std::int32_t errore = 0;
    const std::int32_t n =
        SockInvia(Socket, std::span(reinterpret_cast<const std::uint8_t*>(Riga.data()), Riga.size()), errore);
    if (n == static_cast<std::int32_t>(Riga.size())) return n;
    if (n == SOCKET_ERROR && errore != Errori_Socket::WSAEWOULDBLOCK) return -1;
    const std::size_t fatti = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::int32_t blocco = static_cast<std::int32_t>(Riga.size() - fatti);
    const std::int32_t resto =
        SockSend(Socket, std::string_view(Riga).substr(fatti), blocco, Timeout_Invio_Ms, errore);
    return resto > 0 ? static_cast<std::int32_t>(fatti) + resto
                     : (fatti > 0 ? static_cast<std::int32_t>(fatti) : resto);
}

// Reads what the server has written so far into C. True when a whole reply is there to be judged
// (or the reading ended in an error, left in Errore); false when more of it is still to come.
bool Leggi_Risposta(std::int32_t Socket, Conversazione_In_Corso& C, std::int32_t& Errore,
                    bool& Oltre_Il_Limite) {
    Errore = 0;
    Oltre_Il_Limite = false;
    std::string pezzo;
    for (;;) {
        if (C.Letti.size() >= Massimo_Letto_Per_Risposta) {
            Oltre_Il_Limite = true;
            return true;
        }
        if (C.Fine_Dati) return Risposta_Completa(C.Letti, true);
        std::int32_t porta = 0;
        std::uint32_t indirizzo = 0;
        const std::int32_t n = SockRicevi(Socket, Dimensione_Buffer, pezzo, Errore, porta, indirizzo);
        if (n > 0) {
            C.Letti += pezzo;
            C.Ultimo_Pezzo = pezzo;
            if (Risposta_Completa(C.Letti, false)) return true;
            continue;
        }
        if (n == 0) {
            // The server closed: what it left is all there will be, a pause without end.
            C.Fine_Dati = true;
            continue;
        }
        if (Errore == Errori_Socket::WSAEWOULDBLOCK) {
            // Nothing more for now: a server's pause, in which a last line without its CR LF ends.
            Errore = 0;
            return Risposta_Completa(C.Letti, true);
        }
        return true;
    }
}

} // namespace

namespace {

// A step's command: HELO, MAIL FROM or RCPT TO (Fase 1 to 3).
std::string Comando_Della_Fase(std::int16_t Fase, const std::string& MailFrom, const std::string& Indirizzo) {
    switch (Fase) {
    case Fasi::HELO:
        return "HELO " + Valore_Per_Comando(GlobalSetting.General_HELO);
    case Fasi::MAIL_FROM:
        return "MAIL FROM: <" + Valore_Per_Comando(MailFrom) + ">";
    default:
        return "RCPT TO: <" + std::string(Senza_Blank(Indirizzo)) + ">";
    }
}

// A connection that never carried a word moves its row on to the next exchanger: it says nothing
// of the mailbox, and another exchanger of the domain may answer.
Seguito_Connessione Connessione_Fallita(Stato_Indirizzo& Stato, Conversazione_In_Corso& C,
                                        ClsProgBar_LstView* ProgBar, const std::string& Motivo,
                                        std::uint8_t& Esito) {
    C.Prova = std::make_shared<const Prova_Esito>(Prova_Della_Connessione(Motivo));
    C.Fallimento = Esiti::Errore_Socket;
    Esito = Esiti::In_Attesa;
    Connetti_Al_Prossimo_ServerMX(Stato, ProgBar, true);
    Stato.Tentativi = 0;
    return Seguito_Connessione::Chiudi;
}

// Rows of the blocking visits (Verifica_Email, the single check): what their conversation carries
// from one visit to the next.
std::unordered_map<std::int32_t, Conversazione_In_Corso> conversazioni_bloccanti;

} // namespace

Seguito_Connessione Avanza_Verifica_Email(Stato_Indirizzo& Stato, const std::string& MailFrom,
                                          const std::string& Indirizzo, ClsProgBar_LstView* ProgBar,
                                          Conversazione_In_Corso& C, Evento_Conversazione Evento,
                                          std::uint8_t& Esito) {
    int passo = 1;
    try {
        Stato_Indirizzo& stato = Stato;
        const std::int32_t socket = stato.Socket;
        if (Evento == Evento_Conversazione::Connessione_Scaduta)
            return Connessione_Fallita(stato, C, ProgBar, "the connection was not made in time", Esito);
        if (Evento == Evento_Conversazione::Silenzio) {
            // A visit period without the reply: one visit without reply, the visit's reply gone.
            ScriviLog(Riga_Log_Nessuna_Risposta(Indirizzo), Tipo_Log::Semplice);
            C.Risposta.clear();
            Esito = Esiti::In_Attesa;
            if (++stato.Tentativi < Visite_Senza_Risposta_Massime) return Seguito_Connessione::Aperta;
            // As many visits without reply as the design allows: the next exchanger, anew.
            Connetti_Al_Prossimo_ServerMX(stato, ProgBar);
            stato.Tentativi = 0;
            return Seguito_Connessione::Chiudi;
        }

        passo = 2;
        std::int32_t errore = 0;
        bool oltre = false;
        if (!Leggi_Risposta(socket, C, errore, oltre)) {
            Esito = Esiti::In_Attesa; // more of the reply is on its way
            return Seguito_Connessione::Aperta;
        }
        passo = 3;
        std::uint8_t esito;
        if (errore != 0) {
            // Refused, reset or unreachable before the server said a word.
            if (!C.Ricevuto && stato.Fase == Fasi::Saluto)
                return Connessione_Fallita(stato, C, ProgBar, SockErrorText(errore), Esito);
            // The reply text stays the visit's last one, as the wait leaves it.
            esito = Esiti::Errore_Socket;
            C.Prova = std::make_shared<const Prova_Esito>(Prova_Della_Connessione(SockErrorText(errore)));
        } else {
            // A server that keeps talking without ending its reply is judged on the last piece read.
            std::string risposta = oltre ? C.Ultimo_Pezzo : C.Letti;
            risposta.erase(std::remove(risposta.begin(), risposta.end(), '\r'), risposta.end());
            C.Letti.clear();
            C.Ultimo_Pezzo.clear();
            C.Risposta = risposta;
            if (!C.Risposta.empty()) C.Ricevuto = true;
            esito = Giudica_Risposta(stato.Fase, C.Risposta);
            C.Prova = std::make_shared<const Prova_Esito>(Prova_Della_Risposta(stato.Fase, C.Risposta));
        }
        Esito = esito;

        passo = 4;
        if (C.Risposta.empty()) {
            // The server closed without a word: a connection that carried nothing.
            if (!C.Ricevuto && stato.Fase == Fasi::Saluto)
                return Connessione_Fallita(stato, C, ProgBar,
                                           "the server closed the connection before its greeting", Esito);
            return Seguito_Connessione::Chiudi;
        }
        ScriviLog(Riga_Log_Ricezione(C.Risposta, Indirizzo), Tipo_Log::Semplice);
        if (C.Risposta.rfind(Rifiuto_Lista_Nera, 0) == 0) {
            Invia_Comando(socket, "QUIT\r\n");
            Esito = Esiti::Rifiuto_Politica;
            return Seguito_Connessione::Chiudi_Dopo_QUIT;
        }
        if (esito == Esiti::Valido) {
            IncrementaProgBar(ProgBar, false);
            if (stato.Fase == Fasi::RCPT_TO) stato.Riconnetti = 0;
            ++stato.Fase;
        } else {
            stato.Fase = Fasi::Finita;
        }
        if (stato.Fase != Fasi::Finita) {
            passo = 5;
            const std::string comando = Comando_Della_Fase(stato.Fase, MailFrom, Indirizzo);
            ScriviLog(Riga_Log_Invio(comando, Indirizzo), Tipo_Log::Semplice);
            if (Invia_Comando(socket, comando + "\r\n") >= 1) {
                Esito = Esiti::In_Attesa; // its reply is waited for with everything else
                return Seguito_Connessione::Aperta;
            }
            Esito = Esiti::Invio_Fallito;
        }

        passo = 6;
        ScriviLog(Riga_Log_Fine(C.Risposta, Indirizzo), Tipo_Log::Intestazione);
        Invia_Comando(socket, "QUIT\r\n");
        if (Esito == Esiti::Rifiuto_Temporaneo) {
            Esito = Esiti::In_Attesa;
            C.Fallimento = Esiti::Rifiuto_Temporaneo;
            Connetti_Al_Prossimo_ServerMX(stato, ProgBar);
        }
        return Seguito_Connessione::Chiudi_Dopo_QUIT;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Fasi_Di_Invio_E_Risposta", passo, e);
        return Seguito_Connessione::Chiudi;
    }
}

Seguito_Connessione Conduci_Verifica_Email(Stato_Indirizzo& Stato, const std::string& MailFrom,
                                           const std::string& Indirizzo, ClsProgBar_LstView* ProgBar,
                                           Conversazione_In_Corso& C, std::int32_t Attesa_Prima_Ms,
                                           std::int32_t Attesa_Ms, bool Silenzio_Ferma_Connessione,
                                           std::uint8_t& Esito) {
    auto attesa = static_cast<std::uint32_t>(std::max<std::int32_t>(Attesa_Prima_Ms, 0));
    for (;;) {
        // A stop asked for before the reply was read leaves the row pending, to be resumed later:
        // an unread reply is no reason for a final outcome.
        if (Stop_Verifica) {
            Esito = Esiti::In_Attesa;
            return Seguito_Connessione::Aperta;
        }
        // Sleep until the server writes (a closed server has nothing more to say), letting window
        // events run between the slices.
        bool pronto = false;
        const std::uint32_t inizio = timeGetTime();
        while (!C.Fine_Dati) {
            const std::uint32_t trascorso = Ms_Trascorsi(inizio, timeGetTime());
            pronto = SockAttendiLettura(Stato.Socket, attesa > trascorso ? attesa - trascorso : 0);
            DoEvents();
            if (pronto || Ms_Trascorsi(inizio, timeGetTime()) >= attesa || Stop_Verifica) break;
        }
        if (!pronto && Stop_Verifica) {
            Esito = Esiti::In_Attesa;
            return Seguito_Connessione::Aperta;
        }
        Evento_Conversazione evento = pronto ? Evento_Conversazione::Dati : Evento_Conversazione::Silenzio;
        if (!pronto && Silenzio_Ferma_Connessione && !C.Ricevuto &&
            SockStatoConnessione(Stato.Socket) == Stato_Connessione::In_Corso)
            evento = Evento_Conversazione::Connessione_Scaduta;
        const std::int16_t fase = Stato.Fase;
        const Seguito_Connessione seguito =
            Avanza_Verifica_Email(Stato, MailFrom, Indirizzo, ProgBar, C, evento, Esito);
        if (seguito != Seguito_Connessione::Aperta || evento != Evento_Conversazione::Dati) return seguito;
        if (Stop_Verifica && Stato.Fase != fase && Stato.Fase != Fasi::Finita) {
            // Stopped between two steps: an accepted HELO or MAIL FROM says nothing about the
            // mailbox, so the row is not final. Say goodbye; the run puts it back in the queue.
            Invia_Comando(Stato.Socket, "QUIT\r\n");
            Esito = Esiti::In_Attesa;
            return Seguito_Connessione::Chiudi_Dopo_QUIT;
        }
        if (Stato.Fase != fase) attesa = static_cast<std::uint32_t>(std::max<std::int32_t>(Attesa_Ms, 0));
    }
}

std::uint8_t Attendi_Risposta_del_server(std::int32_t Socket, int Codice_Atteso, std::int32_t Attesa_Ms,
                                         std::string& Risposta, ClsProgBar_LstView* /*ProgBar*/,
                                         std::int32_t& Errore_Socket) {
    try {
        if (Socket <= 0) return Esiti::Risposta_Inattesa;
        if (Stop_Verifica) return Esiti::In_Attesa;
        Conversazione_In_Corso c;
        const std::uint32_t inizio = timeGetTime();
        const auto attesa = static_cast<std::uint32_t>(std::max<std::int32_t>(Attesa_Ms, 0));
        bool oltre = false;
        for (;;) {
            std::int32_t errore = 0;
            if (Leggi_Risposta(Socket, c, errore, oltre)) {
                Errore_Socket = errore;
                break;
            }
            const std::uint32_t trascorso = Ms_Trascorsi(inizio, timeGetTime());
            // Past the deadline the reading goes on only while bytes keep coming.
            if (trascorso >= attesa && !SockAttendiLettura(Socket, 0)) return Esiti::In_Attesa;
            if (c.Fine_Dati) return Esiti::In_Attesa;
            SockAttendiLettura(Socket, attesa > trascorso ? attesa - trascorso : 0);
            DoEvents();
        }
        if (Errore_Socket != 0) return Esiti::Errore_Socket;
        std::string risposta = oltre ? c.Ultimo_Pezzo : c.Letti;
        risposta.erase(std::remove(risposta.begin(), risposta.end(), '\r'), risposta.end());
        Risposta = risposta;
        return Giudica_Risposta(Codice_Atteso == 220 ? Fasi::Saluto : Fasi::RCPT_TO, Risposta);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Attendi_Risposta_del_server", 4, e);
        return Esiti::Risposta_Inattesa;
    }
}

void Fasi_Di_Invio_E_Risposta(bool Continua, std::int32_t Socket, std::int32_t Riga,
                              const std::string& MailFrom, const std::string& Indirizzo,
                              ClsProgBar_LstView* ProgBar, std::uint8_t& Esito) {
    try {
        Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
        stato.Socket = Socket;
        Conversazione_In_Corso& c = conversazioni_bloccanti[Riga];
        if (!Continua) c = Conversazione_In_Corso{};
        const std::int32_t attesa = GlobalSetting.Performance_Response_Time;
        const std::int32_t prima = (Continua && Num_Email_Avviate != Num_Email_Totali) ? 1 : attesa;
        const Seguito_Connessione seguito = Conduci_Verifica_Email(
            stato, MailFrom, Indirizzo, Riga > 0 ? ProgBar : nullptr, c, prima, attesa, false, Esito);
        if (c.Prova) stato.Prova = c.Prova;
        if (seguito != Seguito_Connessione::Aperta) conversazioni_bloccanti.erase(Riga);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Fasi_Di_Invio_E_Risposta", 1, e);
    }
}

void Connetti_Al_Prossimo_ServerMX(std::int32_t Riga, std::int32_t /*Socket*/, ClsProgBar_LstView* ProgBar) {
    try {
        Connetti_Al_Prossimo_ServerMX(Array_Stato.at(static_cast<std::size_t>(Riga)), ProgBar);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Connetti_Al_Prossimo_ServerMX", 1, e);
    }
}

void Connetti_Al_Prossimo_ServerMX(Stato_Indirizzo& Stato, ClsProgBar_LstView* ProgBar,
                                   bool Salta_Ripetizione) {
    Stato.Riconnetti = 1;
    Stato.Fase = Fasi::In_Coda;
    if (Salta_Ripetizione && Stato.Indice_MX < 2)
        Stato.Indice_MX = 2;
    else if (Stato.Indice_MX <= Indice_MX_Massimo)
        ++Stato.Indice_MX;
    if (ProgBar) ProgBar->Imposta_Value(20);
}

void Verifica_Email(std::int32_t Riga, const std::string& ServerMX, const std::string& MailFrom,
                    const std::string& Indirizzo, std::uint8_t& Esito, ClsProgBar_LstView* ProgBar) {
    int passo = 1;
    std::int32_t socket = 0;
    try {
        Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
        bool continua = false;

        passo = 2;
        if (stato.Riconnetti != 1 && stato.Fase != Fasi::MX_Noto) {
            continua = true;
            socket = stato.Socket;
            ProgBar = stato.ProgBar;
        } else {
            passo = 3;
            std::int32_t errore = 0;
            socket = SockCreateTcp(errore);
            Imposta_Stato(Traduci(Testi::Barra_Stato_Connessione_A) + " " + ServerMX);
            const bool avviata = socket != INVALID_SOCKET && SockConnect(socket, ServerMX, 25, errore);
            stato.Riconnetti = 0;
            if (!avviata) {
                stato.Fase = Fasi::Finita;
                Esito = Esiti::Nessun_Server_MX;
                // A failed socket call has closed the socket already; an unresolvable host has not.
                if (socket != INVALID_SOCKET && errore == 0) SockClose(socket, errore);
                stato.Socket = 0;
                return;
            }
            stato.Socket = socket;
            stato.Fase = Fasi::Saluto;
            stato.ProgBar = ProgBar;
        }

        passo = 4;
        if (stato.Fase < 0) MsgBox("errore nell' indice dell' array Array_Stato ");
        Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Presso) + " " + ServerMX);

        passo = 5;
        if (stato.Tentativi < Visite_Senza_Risposta_Massime) {
            // The conversation counts the visits without reply itself and moves the row on.
            Fasi_Di_Invio_E_Risposta(continua, socket, Riga, MailFrom, Indirizzo, ProgBar, Esito);
            if (Esito == Esiti::In_Attesa && stato.Fase >= Fasi::Saluto && stato.Fase < Fasi::Finita) return;
        } else {
            Esito = Esiti::In_Attesa;
            Connetti_Al_Prossimo_ServerMX(Riga, socket, ProgBar);
            stato.Tentativi = 0;
        }

        passo = 6;
        conversazioni_bloccanti.erase(Riga);
        std::int32_t errore = 0;
        SockClose(socket, errore);
        stato.Socket = 0;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email", passo, e);
    }
}

} // namespace orvalis
