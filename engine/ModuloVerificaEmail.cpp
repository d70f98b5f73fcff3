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
#include "engine/Mittente.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"

#include <algorithm>
#include <cctype>
#include <poll.h>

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

constexpr const char* Rifiuto_Politica_Iniziale = "550 5.7.1";
constexpr const char* Rifiuto_Lista_Nera = "550 mail not accepted from bl";
constexpr const char* Casella_Piena_Temporanea = "The Gmail user you are trying to contact is receiving";
constexpr const char* Utente_Sconosciuto = "User unknown";

constexpr std::int32_t Dimensione_Buffer = 2048;
constexpr std::int32_t Timeout_Invio_Ms = 5000;
// A server that keeps every receive full is read for at most this much before its reply is judged.
constexpr std::size_t Massimo_Letto_Per_Risposta = 64 * 1024;

bool Contiene_Senza_Maiuscole(std::string_view testo, std::string_view cercato) {
    if (cercato.empty()) return true;
    auto it = std::search(testo.begin(), testo.end(), cercato.begin(), cercato.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != testo.end();
}

bool Tre_Cifre(std::string_view r) {
    return r.size() >= 3 && std::isdigit(static_cast<unsigned char>(r[0])) &&
           std::isdigit(static_cast<unsigned char>(r[1])) && std::isdigit(static_cast<unsigned char>(r[2]));
}

int Codice_Di(std::string_view r) {
    return (r[0] - '0') * 100 + (r[1] - '0') * 10 + (r[2] - '0');
}

std::string Taglia_E_Allinea(std::string testo) {
    if (testo.size() > 95) testo.resize(95);
    if (testo.size() < 100) testo.append(100 - testo.size(), ' ');
    return testo;
}

// The outcome of the wait from the bytes read (step 4 of the wait).
std::uint8_t Esito_Del_Codice(std::string_view Risposta, int Codice_Atteso) {
    if (!Tre_Cifre(Risposta)) return Esiti::Risposta_Inattesa;
    if (Codice_Di(Risposta) == Codice_Atteso) return Esiti::Valido;
    return Aggiorna_Esito_Verifica(Codice_Di(Risposta));
}

// The fixed texts that override the reply code (steps 4 to 6 of the phase loop).
std::uint8_t Applica_Testi_Fissi(std::string_view Risposta, std::uint8_t Esito) {
    if (Risposta.rfind(Rifiuto_Politica_Iniziale, 0) == 0) Esito = Esiti::Rifiuto_Politica;
    for (const char* frase : Frasi_Di_Rifiuto) {
        if (Contiene_Senza_Maiuscole(Risposta, frase)) {
            Esito = Esiti::Rifiuto_Politica;
            break;
        }
    }
    if (Contiene_Senza_Maiuscole(Risposta, Casella_Piena_Temporanea)) Esito = Esiti::Rifiuto_Temporaneo;
    if (Tre_Cifre(Risposta) && Codice_Di(Risposta) == 450 && Risposta.size() > 2) {
        // Searched from the third character on, and found past its first position.
        const auto pos = Risposta.substr(2).find(Utente_Sconosciuto);
        if (pos != std::string_view::npos && pos > 0) Esito = Esiti::Utente_Sconosciuto;
    }
    return Esito;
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

std::uint8_t Valuta_Risposta(std::string_view Risposta, int Codice_Atteso) {
    return Applica_Testi_Fissi(Risposta, Esito_Del_Codice(Risposta, Codice_Atteso));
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

std::uint8_t Attendi_Risposta_del_server(std::int32_t Socket, int Codice_Atteso, std::int32_t Attesa_Ms,
                                         std::string& Risposta, ClsProgBar_LstView* /*ProgBar*/,
                                         std::int32_t& Errore_Socket) {
    int passo = 1;
    try {
        if (Socket <= 0) return Esiti::Risposta_Inattesa;
        // A stop asked for before the reply was read leaves the row pending, to be resumed later:
        // an unread reply is no reason for a final outcome.
        if (Stop_Verifica) return Esiti::In_Attesa;

        passo = 2;
        const std::uint32_t inizio = timeGetTime();
        const auto attesa = static_cast<std::uint32_t>(std::max<std::int32_t>(Attesa_Ms, 0));
        // A reply may come in many pieces: they are gathered until the reply is complete and the
        // whole of it is judged.
        std::string letti, pezzo;
        std::int32_t conta = 0;
        bool oltre_il_limite = false;
        passo = 3;
        while (true) {
            // A receive that found nothing more (or the peer's close) is a pause of the server.
            if (Errore_Socket != 0 || Risposta_Completa(letti, conta < 0)) break;
            if (letti.size() >= Massimo_Letto_Per_Risposta) {
                oltre_il_limite = true;
                break;
            }
            const std::uint32_t trascorso = Ms_Trascorsi(inizio, timeGetTime());
            // Past the deadline the reading goes on only while bytes keep coming at once.
            if (trascorso >= attesa && conta <= 0) return Esiti::In_Attesa;
            // Sleep until something arrives (at most one slice), letting window events run.
            if (conta <= 0) {
                SockAttendiLettura(Socket, attesa > trascorso ? attesa - trascorso : 0);
                DoEvents();
            }
            std::int32_t errore = 0, porta = 0;
            std::uint32_t indirizzo = 0;
            conta = SockReceive(Socket, Dimensione_Buffer, pezzo, errore, porta, indirizzo);
            if (conta == 0) {
                // The peer closed: nothing to read, ever. Count it as an empty attempt, as designed,
                // but sleep out the slice instead of asking again at once.
                conta = -1;
                ::poll(nullptr, 0, static_cast<int>(Fetta_Attesa_Ms));
            } else if (conta == SOCKET_ERROR) {
                Errore_Socket = errore == Errori_Socket::WSAEWOULDBLOCK ? 0 : errore;
            } else if (conta > 0) {
                letti.append(pezzo, 0, static_cast<std::size_t>(conta));
            }
        }

        passo = 4;
        if (Errore_Socket != 0) return Esiti::Errore_Socket;
        // A server that keeps talking without ending its reply is judged, as it always was, on the
        // last piece read.
        std::string risposta =
            oltre_il_limite ? pezzo.substr(0, static_cast<std::size_t>(std::max(conta, 0))) : letti;
        risposta.erase(std::remove(risposta.begin(), risposta.end(), '\r'), risposta.end());
        Risposta = risposta;
        return Esito_Del_Codice(Risposta, Codice_Atteso);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Attendi_Risposta_del_server", passo, e);
        return Esiti::Risposta_Inattesa;
    }
}

void Fasi_Di_Invio_E_Risposta(bool Continua, std::int32_t Socket, std::int32_t Riga,
                              const std::string& MailFrom, const std::string& Indirizzo,
                              ClsProgBar_LstView* ProgBar, std::uint8_t& Esito) {
    int passo = 1;
    try {
        Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(Riga));
        const std::string comandi[4] = {
            "",
            "HELO " + Valore_Per_Comando(GlobalSetting.General_HELO),
            "MAIL FROM: <" + Valore_Per_Comando(MailFrom) + ">",
            "RCPT TO: <" + std::string(Senza_Blank(Indirizzo)) + ">",
        };

        passo = 2;
        std::int32_t attesa = (Continua && Num_Email_Avviate != Num_Email_Totali)
                                  ? 1
                                  : static_cast<std::int32_t>(GlobalSetting.Performance_Response_Time);
        std::string risposta;
        std::int32_t errore_socket = 0;
        bool primo_giro = true;

        passo = 3;
        do {
            const int atteso = stato.Fase == 0 ? 220 : 250;
            if (!primo_giro) {
                const int fase = std::clamp<int>(stato.Fase, 1, 3);
                ScriviLog(Riga_Log_Invio(comandi[fase], Indirizzo), Tipo_Log::Semplice);
                std::int32_t blocco = static_cast<std::int32_t>(comandi[fase].size() + 2), errore = 0;
                if (SockSend(Socket, comandi[fase] + "\r\n", blocco, Timeout_Invio_Ms, errore) < 1) {
                    Esito = Esiti::Invio_Fallito;
                    break;
                }
                attesa = GlobalSetting.Performance_Response_Time;
            }
            primo_giro = false;

            Esito = Attendi_Risposta_del_server(Socket, atteso, attesa, risposta, ProgBar, errore_socket);
            if (Esito != Esiti::In_Attesa) Esito = Applica_Testi_Fissi(risposta, Esito);
            attesa = GlobalSetting.Performance_Response_Time;

            if (Esito == Esiti::In_Attesa) {
                if (Stop_Verifica) return; // stopped before the reply came: the row stays pending
                ScriviLog(Riga_Log_Nessuna_Risposta(Indirizzo), Tipo_Log::Semplice);
            } else if (risposta.empty()) {
                return;
            } else {
                ScriviLog(Riga_Log_Ricezione(risposta, Indirizzo), Tipo_Log::Semplice);
            }

            if (risposta.rfind(Rifiuto_Lista_Nera, 0) == 0) {
                Invia_QUIT(Socket);
                Esito = Esiti::Rifiuto_Politica;
                return;
            }
            if (Esito == Esiti::In_Attesa) return;
            if (Esito != Esiti::Valido) {
                stato.Fase = Fasi::Finita;
                break;
            }

            passo = 4;
            if (Riga > 0) IncrementaProgBar(ProgBar, false);
            if (stato.Fase == Fasi::RCPT_TO) stato.Riconnetti = 0;
            ++stato.Fase;

            if (Stop_Verifica && stato.Fase != Fasi::Finita) {
                // Stopped between two steps: an accepted HELO or MAIL FROM says nothing about the
                // mailbox, so the row is not final. Say goodbye; the run puts it back in the queue.
                Invia_QUIT(Socket);
                Esito = Esiti::In_Attesa;
                return;
            }
        } while (stato.Fase != Fasi::Finita);

        passo = 5;
        ScriviLog(Riga_Log_Fine(risposta, Indirizzo), Tipo_Log::Intestazione);
        Invia_QUIT(Socket);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Fasi_Di_Invio_E_Risposta", passo, e);
    }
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

Seguito_Connessione Avanza_Verifica_Email(Stato_Indirizzo& Stato, const std::string& MailFrom,
                                          const std::string& Indirizzo, ClsProgBar_LstView* ProgBar,
                                          Conversazione_In_Corso& C, Evento_Conversazione Evento,
                                          std::uint8_t& Esito) {
    int passo = 1;
    try {
        Stato_Indirizzo& stato = Stato;
        const std::int32_t socket = stato.Socket;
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
        const std::string comandi[4] = {
            "",
            "HELO " + Valore_Per_Comando(GlobalSetting.General_HELO),
            "MAIL FROM: <" + Valore_Per_Comando(MailFrom) + ">",
            "RCPT TO: <" + std::string(Senza_Blank(Indirizzo)) + ">",
        };
        {
            std::int32_t errore = 0;
            bool oltre = false;
            if (!Leggi_Risposta(socket, C, errore, oltre)) {
                Esito = Esiti::In_Attesa; // more of the reply is on its way
                return Seguito_Connessione::Aperta;
            }
            passo = 3;
            const int atteso = stato.Fase == Fasi::Saluto ? 220 : 250;
            std::uint8_t esito;
            if (errore != 0) {
                // The reply text stays the visit's last one, as the wait leaves it.
                esito = Esiti::Errore_Socket;
            } else {
                // A server that keeps talking without ending its reply is judged on the last piece read.
                std::string risposta = oltre ? C.Ultimo_Pezzo : C.Letti;
                risposta.erase(std::remove(risposta.begin(), risposta.end(), '\r'), risposta.end());
                C.Letti.clear();
                C.Ultimo_Pezzo.clear();
                C.Risposta = risposta;
                esito = Esito_Del_Codice(C.Risposta, atteso);
            }
            esito = Applica_Testi_Fissi(C.Risposta, esito);
            Esito = esito;

            passo = 4;
            if (C.Risposta.empty()) return Seguito_Connessione::Chiudi;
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
                const std::string& comando = comandi[std::clamp<int>(stato.Fase, 1, 3)];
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
                Connetti_Al_Prossimo_ServerMX(stato, ProgBar);
            }
            return Seguito_Connessione::Chiudi_Dopo_QUIT;
        }
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Fasi_Di_Invio_E_Risposta", passo, e);
        return Seguito_Connessione::Chiudi;
    }
}

void Connetti_Al_Prossimo_ServerMX(std::int32_t Riga, std::int32_t /*Socket*/, ClsProgBar_LstView* ProgBar) {
    try {
        Connetti_Al_Prossimo_ServerMX(Array_Stato.at(static_cast<std::size_t>(Riga)), ProgBar);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Connetti_Al_Prossimo_ServerMX", 1, e);
    }
}

void Connetti_Al_Prossimo_ServerMX(Stato_Indirizzo& Stato, ClsProgBar_LstView* ProgBar) {
    Stato.Riconnetti = 1;
    Stato.Fase = Fasi::In_Coda;
    if (Stato.Indice_MX < 7) ++Stato.Indice_MX;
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
        if (stato.Tentativi < 10) {
            Fasi_Di_Invio_E_Risposta(continua, socket, Riga, MailFrom, Indirizzo, ProgBar, Esito);
            if (Esito == Esiti::Rifiuto_Temporaneo) {
                Esito = Esiti::In_Attesa;
                Connetti_Al_Prossimo_ServerMX(Riga, socket, ProgBar);
            } else if (Esito == Esiti::In_Attesa) {
                // Waiting for the server; a stop does not count as a visit without reply.
                if (!Stop_Verifica) ++stato.Tentativi;
                return;
            }
        } else {
            Esito = Esiti::In_Attesa;
            Connetti_Al_Prossimo_ServerMX(Riga, socket, ProgBar);
            stato.Tentativi = 0;
        }

        passo = 6;
        std::int32_t errore = 0;
        SockClose(socket, errore);
        stato.Socket = 0;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email", passo, e);
    }
}

} // namespace orvalis
