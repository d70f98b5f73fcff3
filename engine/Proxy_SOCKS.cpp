/*
 * Opens a connection to a mail server through a SOCKS5 proxy given in the settings.
 * Negoziazione_SOCKS5 is a state machine that only handles bytes: the caller takes its next
 * request from Da_Inviare, reads exactly Byte_Attesi bytes, and hands them to Ricevuti (or reports
 * a close with Chiuso) until the state is Fatta or Fallita. It goes from the method greeting,
 * through an optional RFC 1929 user name and password step, to an IPv4 CONNECT. Risolvi_Proxy,
 * Apri_Connessione_Proxy and Connetti_Tramite_Proxy turn the settings into a connected socket
 * within one deadline, and the password is wiped as soon as it has been sent or is not needed.
 */
#include "engine/Proxy_SOCKS.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "engine/Socket.h"
#include "platform/Orologio.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace orvalis {

namespace {

constexpr std::uint8_t Versione_SOCKS = 5;
constexpr std::uint8_t Versione_Autenticazione = 1;
constexpr std::uint8_t Metodo_Nessuno = 0x00;
constexpr std::uint8_t Metodo_Utente_Password = 0x02;
constexpr std::uint8_t Nessun_Metodo_Accettabile = 0xFF;
constexpr std::uint8_t Comando_Connect = 1;
constexpr std::uint8_t Tipo_IPv4 = 1, Tipo_Nome = 3, Tipo_IPv6 = 4;

// Formats a byte for error texts, such as 0x05 or 0xFF; eight characters hold the six written plus
// the terminator.
std::string Esadecimale(std::uint8_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02X", v);
    return t;
}

// Overwrites a secret before its memory is given back.
void Azzera(std::string& s) {
    // The string's size is then zero, but the wiped bytes stay in its buffer until the buffer is
    // freed.
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

} // namespace

// Turns the reply byte of a CONNECT into words for the error text; unlisted codes keep their
// number, so code 9 reads "unknown reply code 9".
std::string Testo_Risposta_SOCKS(std::uint8_t Codice) {
    switch (Codice) {
    case 0:
        return "succeeded";
    case 1:
        return "general SOCKS server failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return "unknown reply code " + std::to_string(Codice);
    }
}

Negoziazione_SOCKS5::Negoziazione_SOCKS5(std::uint32_t Destinazione, std::uint16_t Porta, std::string Utente,
                                         std::string Password)
    : destinazione_(Destinazione), porta_(Porta), utente_(std::move(Utente)), password_(std::move(Password)) {
    // RFC 1929 carries each in one length byte.
    if (utente_.size() > 255 || password_.size() > 255) {
        // The state is now Fallita before any byte is sent, so the driving loop never starts and
        // the caller gets this text.
        Fallisci("the proxy user name and password may be at most 255 bytes each");
        return;
    }
    // With no user the greeting offers only "no authentication" (05 01 00); with a user it offers
    // both methods (05 02 00 02).
    if (utente_.empty()) {
        da_inviare_ = {static_cast<char>(Versione_SOCKS), 1, static_cast<char>(Metodo_Nessuno)};
    } else {
        da_inviare_ = {static_cast<char>(Versione_SOCKS), 2, static_cast<char>(Metodo_Nessuno),
                       static_cast<char>(Metodo_Utente_Password)};
    }
}

Negoziazione_SOCKS5::~Negoziazione_SOCKS5() {
    Cancella_Password();
    Azzera(da_inviare_);
}

void Negoziazione_SOCKS5::Cancella_Password() {
    Azzera(password_);
}

// Swapping the buffer out hands each request over once; a second call before the next step returns
// an empty string.
std::string Negoziazione_SOCKS5::Da_Inviare() {
    std::string d;
    d.swap(da_inviare_);
    return d;
}

// After success, returns the bytes that followed the proxy's last reply, which are the start of
// the mail server's conversation. Before then it returns nothing.
std::string Negoziazione_SOCKS5::Avanzo() {
    if (stato_ != Stato_Negoziazione::Fatta) return {};
    std::string a;
    a.swap(ricevuti_);
    return a;
}

// Clearing the buffers and the password here means a failed negotiation keeps no secret and
// nothing to send.
void Negoziazione_SOCKS5::Fallisci(std::string Testo) {
    stato_ = Stato_Negoziazione::Fallita;
    passo_ = Passo::Finito;
    errore_ = std::move(Testo);
    Azzera(da_inviare_);
    ricevuti_.clear();
    Cancella_Password();
}

// Returns how many more bytes complete the current step's reply. Zero means the reply is complete
// or can already be judged, and Avanza relies on that to know when to act.
std::size_t Negoziazione_SOCKS5::Byte_Attesi() const {
    if (stato_ != Stato_Negoziazione::In_Corso) return 0;
    const std::size_t n = ricevuti_.size();
    auto mancano = [n](std::size_t totale) { return totale > n ? totale - n : 0; };
    switch (passo_) {
    case Passo::Metodo:
    case Passo::Autenticazione:
        return mancano(2);
    case Passo::Connessione: {
        // Version, reply, reserved, address type and the first address byte (the name's length)
        // come before the length of the rest is known; every reply is at least that long. A wrong
        // version or a failure code is judged at once, whatever follows it.
        if (n >= 1 && static_cast<std::uint8_t>(ricevuti_[0]) != Versione_SOCKS) return 0;
        if (n >= 2 && ricevuti_[1] != 0) return 0;
        // Example: with 2 bytes of a good reply received, 3 more are asked for before the address
        // type and first address byte can be read.
        if (n < 5) return 5 - n;
        const auto tipo = static_cast<std::uint8_t>(ricevuti_[3]);
        if (tipo == Tipo_IPv4) return mancano(4 + 4 + 2);
        if (tipo == Tipo_IPv6) return mancano(4 + 16 + 2);
        // A name reply with a length byte of 11 totals 4 + 1 + 11 + 2 = 18 bytes.
        if (tipo == Tipo_Nome) return mancano(4 + 1 + static_cast<std::uint8_t>(ricevuti_[4]) + 2);
        return 0;
    }
    case Passo::Finito:
        break;
    }
    return 0;
}

Stato_Negoziazione Negoziazione_SOCKS5::Ricevuti(std::string_view Bytes) {
    if (stato_ != Stato_Negoziazione::In_Corso) {
        // What comes after the proxy's last reply is the mail server's.
        if (stato_ == Stato_Negoziazione::Fatta) ricevuti_.append(Bytes);
        return stato_;
    }
    // Avanza may handle more than one step per call, because it loops while the reply in hand is
    // complete.
    ricevuti_.append(Bytes);
    Avanza();
    return stato_;
}

// Gives an end of connection a message for the step that was waiting. Once the negotiation is
// over, a close changes nothing.
Stato_Negoziazione Negoziazione_SOCKS5::Chiuso() {
    if (stato_ != Stato_Negoziazione::In_Corso) return stato_;
    switch (passo_) {
    case Passo::Metodo:
        Fallisci("the proxy closed the connection before answering the greeting");
        break;
    case Passo::Autenticazione:
        Fallisci("the proxy closed the connection after the user name and password were sent");
        break;
    default:
        Fallisci("the proxy closed the connection before answering the connection request");
        break;
    }
    return stato_;
}

void Negoziazione_SOCKS5::Avanza() {
    auto byte = [this](std::size_t i) { return static_cast<std::uint8_t>(ricevuti_[i]); };
    // A step's reply is all the proxy may send before our next request.
    auto consuma = [this](std::size_t n) -> bool {
        // Example: a 3-byte answer to the greeting fails with "1 bytes more than its reply".
        if (ricevuti_.size() > n) {
            Fallisci("malformed reply from the proxy: " + std::to_string(ricevuti_.size() - n) +
                     " bytes more than its reply");
            return false;
        }
        ricevuti_.clear();
        return true;
    };
    auto richiesta_connect = [this] {
        da_inviare_ = {static_cast<char>(Versione_SOCKS), static_cast<char>(Comando_Connect), 0,
                       static_cast<char>(Tipo_IPv4)};
        // The four bytes of destinazione_ are copied as they lie in memory, while the port is
        // written high byte first.
        da_inviare_.append(reinterpret_cast<const char*>(&destinazione_), 4);
        da_inviare_ += static_cast<char>(porta_ >> 8);
        da_inviare_ += static_cast<char>(porta_ & 0xFF);
        passo_ = Passo::Connessione;
    };

    // The loop stops on failure, on success, or when a step still needs bytes.
    while (stato_ == Stato_Negoziazione::In_Corso && Byte_Attesi() == 0) {
        switch (passo_) {
        case Passo::Metodo: {
            if (byte(0) != Versione_SOCKS) {
                Fallisci("malformed reply from the proxy: version " + Esadecimale(byte(0)) +
                         " where SOCKS5 answers 0x05");
                return;
            }
            const std::uint8_t metodo = byte(1);
            if (!consuma(2)) return;
            if (metodo == Nessun_Metodo_Accettabile) {
                Fallisci(utente_.empty() ? "the proxy accepts none of the authentication methods offered (no "
                                           "authentication): it may need a user name and password"
                                         : "the proxy accepts none of the authentication methods offered (no "
                                           "authentication, user name and password)");
                return;
            }
            if (metodo == Metodo_Nessuno) {
                // No authentication was chosen, so the password is no longer needed.
                Cancella_Password();
                richiesta_connect();
            } else if (metodo == Metodo_Utente_Password && !utente_.empty()) {
                // The RFC 1929 request is version 1, then the user's length and the user, then the
                // password's length and the password. Both lengths fit one byte because of the
                // limit checked in the constructor.
                da_inviare_ = {static_cast<char>(Versione_Autenticazione), static_cast<char>(utente_.size())};
                da_inviare_ += utente_;
                da_inviare_ += static_cast<char>(password_.size());
                da_inviare_ += password_;
                // The password now lives only in da_inviare_, which Da_Inviare hands over and
                // Azzera or the caller wipes.
                Cancella_Password();
                passo_ = Passo::Autenticazione;
            } else {
                Fallisci("the proxy chose the authentication method " + Esadecimale(metodo) +
                         ", which was not offered");
                return;
            }
            break;
        }
        case Passo::Autenticazione: {
            // RFC 1929's version is 1; some proxies answer with the SOCKS version, 5.
            if (byte(0) != Versione_Autenticazione && byte(0) != Versione_SOCKS) {
                Fallisci("malformed reply from the proxy to the user name and password: version " +
                         Esadecimale(byte(0)));
                return;
            }
            const std::uint8_t esito = byte(1);
            if (!consuma(2)) return;
            if (esito != 0) {
                Fallisci("the proxy refused the user name and password (status " + Esadecimale(esito) + ")");
                return;
            }
            richiesta_connect();
            break;
        }
        case Passo::Connessione: {
            if (byte(0) != Versione_SOCKS) {
                Fallisci("malformed reply from the proxy to the connection request: version " +
                         Esadecimale(byte(0)));
                return;
            }
            // The code is kept before it is judged, so a caller of Codice_Connect also sees a
            // refusal's code.
            codice_connect_ = byte(1);
            if (byte(1) != 0) {
                Fallisci("the proxy could not connect to the mail server: " + Testo_Risposta_SOCKS(byte(1)));
                return;
            }
            const std::uint8_t tipo = byte(3);
            if (tipo != Tipo_IPv4 && tipo != Tipo_Nome && tipo != Tipo_IPv6) {
                Fallisci("malformed reply from the proxy to the connection request: address type " +
                         Esadecimale(tipo));
                return;
            }
            const std::size_t lunghezza = tipo == Tipo_IPv4   ? 4 + 4 + 2
                                          : tipo == Tipo_IPv6 ? 4 + 16 + 2
                                                              : 4 + 1 + std::size_t{byte(4)} + 2;
            // Only the proxy's reply is removed; any bytes after it stay for Avanzo.
            ricevuti_.erase(0, lunghezza);
            passo_ = Passo::Finito;
            stato_ = Stato_Negoziazione::Fatta;
            return;
        }
        case Passo::Finito:
            return;
        }
    }
}

// An empty proxy setting gives true with Proxy inactive (a direct connection). A bad address or a
// name that does not resolve gives false with Errore set.
bool Risolvi_Proxy(const Record_GlobalSetting& Impostazioni, Proxy_Risolto& Proxy, std::string& Errore) {
    Proxy = Proxy_Risolto{};
    Errore.clear();
    if (Impostazioni.General_Proxy.empty()) return true;
    std::string host, motivo;
    std::uint16_t porta = 0;
    if (!Leggi_Indirizzo_Proxy(Impostazioni.General_Proxy, host, porta, motivo)) {
        Errore = "the proxy address '" + Impostazioni.General_Proxy + "' is not valid: " + motivo;
        return false;
    }
    std::int32_t errore = 0;
    // The proxy's host is resolved once here, so each connection reuses the address without
    // another lookup.
    const std::uint32_t indirizzo = SockResolve(host, errore);
    if (indirizzo == Indirizzo_Non_Risolto) {
        Errore = "the proxy host '" + host + "' cannot be looked up: " + SockErrorText(errore);
        return false;
    }
    Proxy.Attivo = true;
    Proxy.Indirizzo = indirizzo;
    Proxy.Porta = porta;
    Proxy.Nome = Impostazioni.General_Proxy;
    Proxy.Utente = Impostazioni.General_Proxy_User;
    Proxy.Password = Impostazioni.Proxy_Password;
    return true;
}

std::string Motivo_Connessione_Proxy(const Proxy_Risolto& Proxy, std::int32_t Errore) {
    return "cannot connect to the proxy " + Proxy.Nome +
           (Errore != 0 ? ": " + SockErrorText(Errore) : std::string());
}

// Starts a TCP connection to the proxy and returns the socket without waiting for it to finish.
// Completion is checked by Connetti_Tramite_Proxy with POLLOUT and SO_ERROR.
std::int32_t Apri_Connessione_Proxy(const Proxy_Risolto& Proxy, std::int32_t& Errore) {
    Errore = 0;
    const std::int32_t socket = SockCreateTcp(Errore);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    if (!SockAvviaConnessione(socket, Proxy.Indirizzo, Proxy.Porta, Errore)) return INVALID_SOCKET;
    return socket;
}

namespace {

// Waits for Evento on the socket for at most one slice; the remaining time in Resto.
bool Attendi(int fd, short Evento, std::uint32_t Resto) {
    pollfd p{fd, Evento, 0};
    // A zero Resto makes poll return at once, so the callers' loops reach their deadline check.
    const int r = ::poll(&p, 1, static_cast<int>(std::min(Resto, Fetta_Attesa_Ms)));
    return r > 0;
}

} // namespace

// The whole connection, from the TCP connect to the CONNECT reply, shares one Attesa_Ms deadline
// measured from inizio.
bool Connetti_Tramite_Proxy(const Proxy_Risolto& Proxy, std::uint32_t Destinazione, std::uint16_t Porta,
                            std::uint32_t Attesa_Ms, std::int32_t& Socket, std::string& Errore,
                            int* Codice_Connect) {
    Socket = 0;
    if (Codice_Connect) *Codice_Connect = -1;
    Errore.clear();
    const std::string proxy = "the proxy " + Proxy.Nome;
    std::int32_t errore = 0;
    std::int32_t socket = Apri_Connessione_Proxy(Proxy, errore);
    if (socket == INVALID_SOCKET) {
        Errore = Motivo_Connessione_Proxy(Proxy, errore);
        return false;
    }
    // Every failure after the socket exists closes it, so Socket is set only on success.
    auto fallisci = [&](std::string Testo) {
        std::int32_t e = 0;
        SockClose(socket, e);
        Errore = std::move(Testo);
        return false;
    };
    const int fd = SockDescrittore(socket);
    const std::uint32_t inizio = timeGetTime();
    auto resto = [&]() -> std::uint32_t {
        const std::uint32_t t = Ms_Trascorsi(inizio, timeGetTime());
        return t >= Attesa_Ms ? 0 : Attesa_Ms - t;
    };
    const std::string scaduto =
        proxy + " did not answer within " + std::to_string(Attesa_Ms / 1000) + " seconds";

    // The connection to the proxy itself.
    while (!Attendi(fd, POLLOUT, resto())) {
        // Other events are processed between wait slices, and the deadline is checked after each
        // slice.
        DoEvents();
        if (resto() == 0) return fallisci(scaduto);
    }
    int so_errore = 0;
    socklen_t l = sizeof so_errore;
    // Once the socket is writable, SO_ERROR holds the outcome of the non-blocking connect; if
    // reading it fails, errno is used instead.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_errore, &l) != 0) so_errore = errno;
    if (so_errore != 0) return fallisci(Motivo_Connessione_Proxy(Proxy, Codice_Da_Errno(so_errore)));

    Negoziazione_SOCKS5 n(Destinazione, Porta, Proxy.Utente, Proxy.Password);
    while (n.Stato() == Stato_Negoziazione::In_Corso) {
        if (std::string dati = n.Da_Inviare(); !dati.empty()) {
            std::int32_t blocco = static_cast<std::int32_t>(dati.size());
            const std::int32_t inviati =
                SockSend(socket, std::string_view(dati), blocco, static_cast<std::int32_t>(resto()), errore);
            // The sent copy may hold the password, so it is wiped whatever the send returned.
            explicit_bzero(dati.data(), dati.size());
            if (inviati != static_cast<std::int32_t>(dati.size()))
                return fallisci(inviati == -2 ? scaduto
                                              : "cannot send to " + proxy + ": " + SockErrorText(errore));
        }
        // Only what the step needs is read: the mail server's greeting stays in the socket for the
        // conversation that follows.
        const std::size_t attesi = n.Byte_Attesi();
        // Never so while it is in progress; a guard against waiting for nothing.
        if (attesi == 0) return fallisci(proxy + ": the negotiation awaits nothing and has not ended");
        if (!Attendi(fd, POLLIN, resto())) {
            DoEvents();
            if (resto() == 0) return fallisci(scaduto);
            continue;
        }
        std::string pezzo;
        std::int32_t porta = 0;
        std::uint32_t indirizzo = 0;
        // At most attesi bytes are asked for, so nothing after the proxy's reply is taken from the
        // socket.
        const std::int32_t letti =
            SockReceive(socket, static_cast<std::int32_t>(attesi), pezzo, errore, porta, indirizzo);
        if (letti > 0) {
            n.Ricevuti(pezzo);
        } else if (letti == 0) {
            n.Chiuso();
        } else if (errore != Errori_Socket::WSAEWOULDBLOCK) {
            return fallisci("the connection to " + proxy + " failed: " + SockErrorText(errore));
        }
    }
    // When no reply to CONNECT was read, this is whatever code the negotiation recorded.
    if (Codice_Connect) *Codice_Connect = n.Codice_Connect();
    if (n.Stato() == Stato_Negoziazione::Fallita) return fallisci(proxy + ": " + n.Errore());
    // From here the caller owns the socket, already connected through the proxy to Destinazione.
    Socket = socket;
    return true;
}

} // namespace orvalis
