/*
 * Puts the engine's socket calls on top of POSIX sockets. A handle is a descriptor plus one, and
 * every errno or getaddrinfo failure goes out as a Windows Sockets number through Codice_Da_Errno
 * and Codice_Da_Getaddrinfo. Crea records each new socket's kind in tipi_socket and Chiudi clears
 * it, so Datagramma can usually choose between sendto/recvfrom and send/recv without a system
 * call. Every close of a recorded descriptor goes through Chiudi, so a reused descriptor number
 * never inherits a stale kind. Waiting routines poll in slices of at most Fetta_Attesa_Ms through
 * Attendi_Evento and may call DoEvents between slices.
 */
#include "engine/Socket.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "platform/Orologio.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis {

namespace {

using namespace Errori_Socket;

// Start-ups minus clean-ups. SockStartup raises it, SockCleanup lowers it but never below zero,
// and nothing else reads it.
int contatore_avvii = 0;

// The descriptor behind a handle, or -1 for a value that can be no handle.
int Descrittore(std::int32_t Socket) {
    // Undoes the plus-one of Crea: handle 1 gives descriptor 0 and handle 8 gives 7. A handle of 0
    // or any negative value, INVALID_SOCKET included, gives -1.
    return Socket > 0 ? Socket - 1 : -1;
}

std::int32_t Ultimo_Errore() {
    // Reads errno as it stands, so it must run right after the failing call, before anything else
    // can change errno.
    return Codice_Da_Errno(errno);
}

// Maps a getaddrinfo failure to the resolver numbers of Errori_Socket. The codes that only some
// systems define are guarded, so the switch still compiles without them.
std::int32_t Codice_Da_Getaddrinfo(int Risultato) {
    switch (Risultato) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        // EAI_SYSTEM means the real cause is in errno, so the value comes from the errno
        // translation instead.
        return Ultimo_Errore();
    default:
        return WSANO_RECOVERY;
    }
}

bool Non_Bloccante(int fd) {
    // Reads the current flags first so that setting O_NONBLOCK keeps the others. Returns false
    // when either fcntl call fails, with errno left for the caller to translate.
    const int flag = fcntl(fd, F_GETFL, 0);
    return flag >= 0 && fcntl(fd, F_SETFL, flag | O_NONBLOCK) == 0;
}

// The kind of each socket this layer created, by descriptor (0: not known, 1: stream, 2: datagram),
// so that a batch run's thousands of receives do not each ask the system what it already said.
std::vector<std::int8_t> tipi_socket;

// Writing 0 forgets a kind, and forgetting one beyond the table's end does nothing, so closes
// never grow the table. A kind for a descriptor past the end grows the table to descriptor plus
// one and fills the new slots with 0. Example: for a table of size 4, kind 2 for descriptor 9
// gives size 10, with slots 4 to 8 at 0.
void Ricorda_Tipo(int fd, std::int8_t Tipo) {
    if (fd < 0) return;
    if (static_cast<std::size_t>(fd) >= tipi_socket.size()) {
        if (Tipo == 0) return;
        tipi_socket.resize(static_cast<std::size_t>(fd) + 1, 0);
    }
    tipi_socket[static_cast<std::size_t>(fd)] = Tipo;
}

// Closes a descriptor of this layer, forgetting its kind.
int Chiudi(int fd) {
    Ricorda_Tipo(fd, 0);
    return close(fd);
}

// Whether the socket is a datagram socket; that decides between sendto/recvfrom and send/recv.
bool Datagramma(int fd) {
    // A known kind is answered from the table. An unknown one falls back to asking SO_TYPE: slot
    // 0, a descriptor past the table, or -1. For -1 that query fails, which gives false.
    if (fd >= 0 && static_cast<std::size_t>(fd) < tipi_socket.size() &&
        tipi_socket[static_cast<std::size_t>(fd)])
        return tipi_socket[static_cast<std::size_t>(fd)] == 2;
    int tipo = 0;
    socklen_t l = sizeof tipo;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &tipo, &l) == 0 && tipo == SOCK_DGRAM;
}

std::int32_t Crea(int Famiglia, int Tipo, int Protocollo, std::int32_t& Errore) {
    Errore = 0;
    // The extra flags are ORed in only for the socket() call; Tipo itself stays plain for the kind
    // recorded below.
    const int fd = socket(Famiglia, Tipo | SOCK_NONBLOCK | SOCK_CLOEXEC, Protocollo);
    if (fd < 0) {
        Errore = Ultimo_Errore();
        return INVALID_SOCKET;
    }
    // One more would overflow the handle's plus-one. The descriptor is closed with plain close
    // because no kind has been recorded for it yet.
    if (fd >= INT32_MAX) { // cannot be expressed as a handle
        close(fd);
        Errore = WSAEMFILE;
        return INVALID_SOCKET;
    }
    // Only a plain SOCK_DGRAM or SOCK_STREAM gets a kind. A Tipo carrying extra flags records 0,
    // and Datagramma then asks the system on each call.
    Ricorda_Tipo(fd, Tipo == SOCK_DGRAM ? 2 : Tipo == SOCK_STREAM ? 1 : 0);
    return fd + 1;
}

// poll() on one descriptor for at most one slice; the result of poll (a failure counts as ready, so
// no loop built on it can hang on a bad socket).
bool Attendi_Evento(int fd, short Eventi, std::uint32_t Max_Ms) {
    pollfd p{fd, Eventi, 0};
    // Caps the wait at one slice whatever Max_Ms is: a request for 1000 ms blocks here for at most
    // 5 ms, and the callers loop.
    const int ms = static_cast<int>(std::min(Max_Ms, Fetta_Attesa_Ms));
    const int r = poll(&p, 1, ms);
    return r != 0;
}

// Loops until Totale bytes are sent, an error other than would block is set, or the time-out
// passes. Lunghezza_Blocco is written back: sending 10 bytes in chunks of 4 sends 4 and 4, then
// lowers the caller's value to 2 for the last chunk. With Totale 0 nothing is tried and -1 comes
// back.
std::int32_t Invia(std::int32_t Socket, const std::uint8_t* Dati, std::size_t Totale,
                   std::int32_t& Lunghezza_Blocco, std::int32_t Timeout_Ms, std::int32_t& Errore,
                   std::int32_t Porta, std::uint32_t Indirizzo) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    bool datagramma = false;
    sockaddr_in destinazione{};
    // The kind and the destination are only worked out when there is something to send.
    if (Totale > 0) {
        datagramma = Datagramma(fd);
        if (datagramma) {
            destinazione.sin_family = AF_INET;
            destinazione.sin_port = htons(static_cast<std::uint16_t>(Porta));
            destinazione.sin_addr.s_addr = Indirizzo;
        }
    }
    std::size_t inviati = 0;
    const std::uint32_t inizio = timeGetTime();
    std::uint32_t ora = inizio;
    bool ultimo_fallito = false, tempo_scaduto = false, primo = true;
    // Errors are positive numbers, so the loop runs only while Errore is still 0. A would block is
    // turned back into 0 below and keeps the loop going.
    while (inviati < Totale && Errore <= 0) {
        // Skipped on the first pass so that one attempt is always made. A Timeout_Ms of 0 or less
        // becomes 0, so the second pass always times out and exactly one attempt is made. Elapsed
        // time is measured up to ora, which is refreshed after each attempt.
        if (!primo && Ms_Trascorsi(inizio, ora) >= static_cast<std::uint32_t>(std::max(Timeout_Ms, 0))) {
            tempo_scaduto = true;
            break;
        }
        primo = false;
        const std::size_t restano = Totale - inviati;
        if (static_cast<long long>(restano) < Lunghezza_Blocco)
            Lunghezza_Blocco = static_cast<std::int32_t>(restano);
        if (ultimo_fallito) {
            // The socket had no room: sleep until it has (or a slice passed) instead of spinning.
            const std::uint32_t trascorsi = Ms_Trascorsi(inizio, timeGetTime());
            const auto limite = static_cast<std::uint32_t>(std::max(Timeout_Ms, 0));
            // Once the time-out has passed there is no wait: the attempt goes ahead at once and
            // the next pass's check ends the loop.
            if (trascorsi < limite) Attendi_Evento(fd, POLLOUT, limite - trascorsi);
        }
        // Window events run on every pass, before each attempt.
        DoEvents();
        const std::uint8_t* blocco = Dati + inviati;
        // A chunk length below 1 sends nothing, and a send of nothing ends the loop below.
        const auto lunghezza = static_cast<std::size_t>(std::max(Lunghezza_Blocco, 0));
        ssize_t n;
        // A bad handle sets ENOTSOCK so the error goes through the same translation as a failed
        // send.
        if (fd < 0) {
            n = -1;
            errno = ENOTSOCK;
        } else if (datagramma) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // signal that would end the process.
            n = sendto(fd, blocco, lunghezza, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destinazione),
                       sizeof destinazione);
        } else {
            n = send(fd, blocco, lunghezza, MSG_NOSIGNAL);
        }
        if (n < 0) {
            Errore = Ultimo_Errore();
            // Would block means the socket is full, not failed: the error is cleared and the next
            // pass first waits for room.
            if (Errore == WSAEWOULDBLOCK) Errore = 0;
            ultimo_fallito = true;
        } else if (n == 0) {
            ora = timeGetTime();
            break; // neither progress nor an error: the loop of the original ends here as well
        } else {
            inviati += static_cast<std::size_t>(n);
            ultimo_fallito = false;
        }
        ora = timeGetTime();
    }
    // Any bytes sent take precedence over the error or time-out, so a caller that gets a count can
    // still find Errore set for the part that did not go.
    if (inviati > 0) return static_cast<std::int32_t>(inviati);
    // With nothing sent, -2 marks a time-out, while -1 covers an error, an empty Dati and a send
    // that moved nothing.
    return tempo_scaduto ? -2 : -1;
}

// Shared by the four receive functions for std::string and std::vector buffers. Pompa decides
// whether window events run before the attempt.
template <typename Contenitore>
std::int32_t Ricevi(std::int32_t Socket, std::int32_t Dimensione, Contenitore& Buffer, std::int32_t& Errore,
                    std::int32_t& Porta, std::uint32_t& Indirizzo, bool Pompa) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    // A negative size becomes 0. The buffer is sized before the attempt so that the call can write
    // straight into it.
    const std::size_t dimensione = static_cast<std::size_t>(std::max(Dimensione, 0));
    Buffer.resize(dimensione);
    if (Pompa) DoEvents();
    if (fd < 0) {
        Errore = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    ssize_t n;
    if (Datagramma(fd)) {
        sockaddr_in origine{};
        socklen_t l = sizeof origine;
        // MSG_TRUNC makes the kernel tell the datagram's real length, so an oversized one is an
        // error rather than a silently cut answer.
        n = recvfrom(fd, Buffer.data(), dimensione, MSG_TRUNC, reinterpret_cast<sockaddr*>(&origine), &l);
        // The sender is filled in for any datagram that arrived, an oversized one included. On
        // failure Porta and Indirizzo keep the caller's values.
        if (n >= 0) {
            Porta = ntohs(origine.sin_port);
            Indirizzo = origine.sin_addr.s_addr;
        }
        // With MSG_TRUNC, n is the datagram's full length. Dimensione 512 and a 600-byte datagram
        // give n 600, so the error is set and the buffer emptied even though 512 bytes were
        // copied.
        if (n > static_cast<ssize_t>(dimensione)) {
            Errore = WSAEMSGSIZE;
            Buffer.clear();
            return SOCKET_ERROR;
        }
    } else {
        n = recv(fd, Buffer.data(), dimensione, 0);
    }
    if (n < 0) {
        Errore = Ultimo_Errore();
        // Every failure leaves an empty buffer, so a caller never sees bytes from a failed
        // attempt.
        Buffer.clear();
        return SOCKET_ERROR;
    }
    // Cuts the buffer to what arrived. When a stream peer has closed, n is 0, so the buffer ends
    // empty and 0 is returned.
    Buffer.resize(static_cast<std::size_t>(n));
    return static_cast<std::int32_t>(n);
}

} // namespace

// Several errno values share one number, for example EACCES and EPERM, EMFILE and ENFILE, ENOBUFS
// and ENOMEM. Any value not listed gives WSASYSCALLFAILURE.
std::int32_t Codice_Da_Errno(int Errno) {
    switch (Errno) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
    // A closed or never-opened descriptor is reported as not a socket, the same as ENOTSOCK.
    case EBADF:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
    case EPIPE: // writing to a connection whose sending side is gone
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSASYSCALLFAILURE;
    }
}

// Needs no system set-up, so it always succeeds and only counts the call.
bool SockStartup(std::int32_t& Errore) {
    Errore = 0;
    ++contatore_avvii;
    return true;
}

void SockCleanup(std::int32_t& Errore) {
    Errore = 0;
    // A clean-up with the counter at 0 leaves it at 0 and reports the error.
    if (contatore_avvii == 0) {
        Errore = WSANOTINITIALISED;
        return;
    }
    --contatore_avvii;
}

std::int32_t SockCreateTcp(std::int32_t& Errore) {
    return Crea(AF_INET, SOCK_STREAM, IPPROTO_TCP, Errore);
}

std::int32_t SockCreateUdp(int Famiglia, int Tipo, int Protocollo, std::int32_t& Errore) {
    return Crea(Famiglia, Tipo, Protocollo, Errore);
}

std::uint32_t SockResolve(const std::string& Host, std::int32_t& Errore) {
    // inet_addr turns dotted text into network order. Anything it cannot read returns INADDR_NONE
    // and goes on to a name lookup.
    const in_addr_t diretto = inet_addr(Host.c_str());
    if (diretto != INADDR_NONE) return diretto;
    DoEvents();
    addrinfo richiesta{};
    richiesta.ai_family = AF_INET;
    richiesta.ai_socktype = SOCK_STREAM;
    addrinfo* risultato = nullptr;
    const int r = getaddrinfo(Host.c_str(), nullptr, &richiesta, &risultato);
    std::uint32_t indirizzo = Indirizzo_Non_Risolto;
    // Only the first answer is used, and only when it is IPv4.
    if (r == 0 && risultato && risultato->ai_addr && risultato->ai_addr->sa_family == AF_INET)
        indirizzo = reinterpret_cast<const sockaddr_in*>(risultato->ai_addr)->sin_addr.s_addr;
    if (risultato) freeaddrinfo(risultato);
    // Errore is written only on failure, so a successful call leaves the caller's value unchanged.
    // A lookup that succeeded but gave no IPv4 address reports WSANO_DATA.
    if (indirizzo == Indirizzo_Non_Risolto) Errore = r == 0 ? WSANO_DATA : Codice_Da_Getaddrinfo(r);
    return indirizzo;
}

bool SockConnect(std::int32_t Socket, const std::string& Host, std::int32_t Porta, std::int32_t& Errore) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    std::int32_t errore_risoluzione = 0;
    // The resolution error is kept apart and dropped, so a host that does not resolve returns
    // false with Errore still 0.
    const std::uint32_t indirizzo = SockResolve(Host, errore_risoluzione);
    const auto porta = htons(static_cast<std::uint16_t>(Porta));
    if (porta == 0xFFFF || indirizzo == Indirizzo_Non_Risolto) return false;

    // Every failure after this point closes the socket through Chiudi, which forgets its kind, and
    // returns the code; the caller's handle is then stale.
    auto fallimento = [&](std::int32_t Codice) {
        if (Socket > 0 && fd >= 0) Chiudi(fd);
        Errore = Codice;
        return false;
    };
    if (fd < 0) return fallimento(WSAENOTSOCK);

    // A zero linger time: closing resets the connection at once instead of a graceful close, so a
    // run with thousands of probes leaves no connections lingering in TIME_WAIT.
    linger l{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return fallimento(Ultimo_Errore());
    // Reading the option back only checks that the socket answers. A failure there closes the
    // socket like any other failure.
    linger letto{};
    socklen_t ll = sizeof letto;
    if (getsockopt(fd, SOL_SOCKET, SO_LINGER, &letto, &ll) != 0) return fallimento(Ultimo_Errore());

    DoEvents();
    // Sockets from Crea already carry O_NONBLOCK, so for them this changes nothing. Any other
    // descriptor is made non-blocking before connect.
    if (!Non_Bloccante(fd)) return fallimento(Ultimo_Errore());

    DoEvents();
    sockaddr_in destinazione{};
    destinazione.sin_family = AF_INET;
    destinazione.sin_port = porta;
    destinazione.sin_addr.s_addr = indirizzo;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&destinazione), sizeof destinazione) == 0) {
        // A non-blocking connect that completes at once (loopback can) is as good as a pending one.
        return true;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect; any other errno is an immediate
    // failure.
    if (errno != EINPROGRESS && errno != EAGAIN) return fallimento(Ultimo_Errore());

    // Give the connection up to a second; a slow one is left to complete in the background.
    const std::uint32_t inizio = timeGetTime();
    // Each pass waits at most one slice for the socket to become writable, then runs window
    // events. Writability or a poll failure ends the wait early; otherwise the loop stops after
    // 1000 ms.
    for (;;) {
        const std::uint32_t trascorsi = Ms_Trascorsi(inizio, timeGetTime());
        if (trascorsi >= 1000) break;
        if (Attendi_Evento(fd, POLLOUT, 1000 - trascorsi)) break;
        DoEvents();
    }
    return true;
}

std::int32_t SockSend(std::int32_t Socket, std::string_view Dati, std::int32_t& Lunghezza_Blocco,
                      std::int32_t Timeout_Ms, std::int32_t& Errore, std::int32_t Porta,
                      std::uint32_t Indirizzo) {
    return Invia(Socket, reinterpret_cast<const std::uint8_t*>(Dati.data()), Dati.size(), Lunghezza_Blocco,
                 Timeout_Ms, Errore, Porta, Indirizzo);
}

std::int32_t SockSend(std::int32_t Socket, std::span<const std::uint8_t> Dati, std::int32_t& Lunghezza_Blocco,
                      std::int32_t Timeout_Ms, std::int32_t& Errore, std::int32_t Porta,
                      std::uint32_t Indirizzo) {
    return Invia(Socket, Dati.data(), Dati.size(), Lunghezza_Blocco, Timeout_Ms, Errore, Porta, Indirizzo);
}

std::int32_t SockReceive(std::int32_t Socket, std::int32_t Dimensione, std::string& Buffer,
                         std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo) {
    // The SockReceive pair runs window events before the attempt; the SockRicevi pair below makes
    // the same attempt without them.
    return Ricevi(Socket, Dimensione, Buffer, Errore, Porta, Indirizzo, true);
}

std::int32_t SockReceive(std::int32_t Socket, std::int32_t Dimensione, std::vector<std::uint8_t>& Buffer,
                         std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo) {
    return Ricevi(Socket, Dimensione, Buffer, Errore, Porta, Indirizzo, true);
}

std::int32_t SockRicevi(std::int32_t Socket, std::int32_t Dimensione, std::string& Buffer,
                        std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo) {
    return Ricevi(Socket, Dimensione, Buffer, Errore, Porta, Indirizzo, false);
}

std::int32_t SockRicevi(std::int32_t Socket, std::int32_t Dimensione, std::vector<std::uint8_t>& Buffer,
                        std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo) {
    return Ricevi(Socket, Dimensione, Buffer, Errore, Porta, Indirizzo, false);
}

int SockDescrittore(std::int32_t Socket) {
    return Descrittore(Socket);
}

bool SockAvviaConnessione(std::int32_t Socket, std::uint32_t Indirizzo, std::int32_t Porta,
                          std::int32_t& Errore) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    if (fd < 0) {
        Errore = WSAENOTSOCK;
        return false;
    }
    sockaddr_in destinazione{};
    destinazione.sin_family = AF_INET;
    destinazione.sin_port = htons(static_cast<std::uint16_t>(Porta));
    destinazione.sin_addr.s_addr = Indirizzo;
    // errno is read only when connect failed, because of the short circuit. Unlike SockConnect,
    // EAGAIN does not count as started here.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&destinazione), sizeof destinazione) == 0 ||
        errno == EINPROGRESS)
        return true;
    Errore = Ultimo_Errore();
    // The socket is closed on an immediate failure, so the handle must not be used again.
    Chiudi(fd);
    return false;
}

Stato_Connessione SockStatoConnessione(std::int32_t Socket) {
    pollfd p{Descrittore(Socket), POLLOUT, 0};
    // A bad handle or a failing poll counts as a failed connection. With a zero time-out poll only
    // reports the state, so the pending error stays on the socket.
    if (p.fd < 0 || poll(&p, 1, 0) < 0) return Stato_Connessione::Fallita;
    // A connection that failed (or was reset already) reports an error or its end; one that was
    // made can be written to.
    if (p.revents & (POLLERR | POLLHUP)) return Stato_Connessione::Fallita;
    return p.revents & POLLOUT ? Stato_Connessione::Stabilita : Stato_Connessione::In_Corso;
}

// A single attempt with no loop or wait. Unlike Invia, a would block is returned as 10035, and a
// short send returns the count actually taken.
std::int32_t SockInvia(std::int32_t Socket, std::span<const std::uint8_t> Dati, std::int32_t& Errore,
                       std::int32_t Porta, std::uint32_t Indirizzo) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    if (fd < 0) {
        Errore = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    ssize_t n;
    if (Datagramma(fd)) {
        sockaddr_in destinazione{};
        destinazione.sin_family = AF_INET;
        destinazione.sin_port = htons(static_cast<std::uint16_t>(Porta));
        destinazione.sin_addr.s_addr = Indirizzo;
        n = sendto(fd, Dati.data(), Dati.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&destinazione), sizeof destinazione);
    } else {
        n = send(fd, Dati.data(), Dati.size(), MSG_NOSIGNAL);
    }
    if (n < 0) {
        Errore = Ultimo_Errore();
        return SOCKET_ERROR;
    }
    return static_cast<std::int32_t>(n);
}

void SockClose(std::int32_t Socket, std::int32_t& Errore) {
    Errore = 0;
    const int fd = Descrittore(Socket);
    if (fd < 0) {
        Errore = WSAENOTSOCK;
        return;
    }
    // The kind is forgotten before close, so even a failed close leaves no entry for that number.
    if (Chiudi(fd) != 0) Errore = Ultimo_Errore();
}

bool SockWritable(std::int32_t Socket) {
    pollfd p{Descrittore(Socket), POLLOUT, 0};
    if (p.fd < 0) return true; // the check fails, and a failed check counts as writable
    const int r = poll(&p, 1, 0);
    // poll returns -1 on failure, which also counts as writable; only 0, meaning no room now,
    // gives false.
    return r != 0;
}

bool SockAttendiLettura(std::int32_t Socket, std::uint32_t Max_Ms) {
    const int fd = Descrittore(Socket);
    // A bad handle returns at once as ready, so a waiting loop built on it does not wait out its
    // whole time.
    if (fd < 0) return true;
    return Attendi_Evento(fd, POLLIN, Max_Ms);
}

std::string SockLocalAddress() {
    // The buffer is zeroed and gethostname is given one byte less, so the name is always
    // terminated even if it fills the space.
    char nome[256] = {};
    if (gethostname(nome, sizeof nome - 1) != 0) {
        MsgBox("Socket-Error with Winsock.dll.");
        return "";
    }
    const std::string host(Senza_Blank(nome));

    addrinfo richiesta{};
    richiesta.ai_family = AF_INET;
    richiesta.ai_socktype = SOCK_STREAM;
    addrinfo* risultato = nullptr;
    // An empty name or a failed lookup shows a message box and returns an empty string.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &richiesta, &risultato) != 0 || !risultato) {
        if (risultato) freeaddrinfo(risultato);
        MsgBox("There's an error with Winsock.dll.");
        return "";
    }
    std::string ultimo_indirizzo;
    // Walks all answers and keeps the last IPv4 one. With no IPv4 answer, an empty string comes
    // back without a message box.
    for (const addrinfo* a = risultato; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        // s_addr is in network order, so its first byte is the first number of the dotted text.
        const auto* b = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        ultimo_indirizzo = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                           "." + std::to_string(b[3]);
    }
    freeaddrinfo(risultato);
    return ultimo_indirizzo;
}

// The cases are the values of Errori_Socket; any other number, 0 included, gives "Unknown error."
std::string SockErrorText(std::int32_t Codice) {
    switch (Codice) {
    case 10004:
        return "Interrupted function call.";
    case 10013:
        return "Permission denied.";
    case 10014:
        return "Bad address.";
    case 10022:
        return "Invalid argument.";
    case 10024:
        return "Too many open files.";
    case 10035:
        return "Resource temporarily unavailable.";
    case 10036:
        return "Operation now in progress.";
    case 10037:
        return "Operation already in progress.";
    case 10038:
        return "Socket operation on nonsocket.";
    case 10039:
        return "Destination address required.";
    case 10040:
        return "Message too long.";
    case 10041:
        return "Protocol wrong type for socket.";
    case 10042:
        return "Bad protocol option.";
    case 10043:
        return "Protocol not supported.";
    case 10044:
        return "Socket type not supported.";
    case 10045:
        return "Operation not supported.";
    case 10046:
        return "Protocol family not supported.";
    case 10047:
        return "Address family not supported by protocol family.";
    case 10048:
        return "Address already in use.";
    case 10049:
        return "Cannot assign requested address.";
    case 10050:
        return "Network is down.";
    case 10051:
        return "Network is unreachable.";
    case 10052:
        return "Network dropped connection on reset.";
    case 10053:
        return "Software caused connection abort.";
    case 10054:
        return "Connection reset by peer.";
    case 10055:
        return "No buffer space available.";
    case 10056:
        return "Socket is already connected.";
    case 10057:
        return "Socket is not connected.";
    case 10058:
        return "Cannot send after socket shutdown.";
    case 10060:
        return "Connection timed out.";
    case 10061:
        return "Connection refused.";
    case 10064:
        return "Host is down.";
    case 10065:
        return "No route to host.";
    case 10067:
        return "Too many processes.";
    case 10091:
        return "Network subsystem is unavailable.";
    case 10092:
        return "Winsock.dll version out of range.";
    case 10093:
        return "Successful WSAStartup not yet performed.";
    case 10101:
        return "Graceful shutdown in progress.";
    case 10107:
        return "System call failure.";
    case 10109:
        return "Class type not found.";
    case 11001:
        return "Host not found.";
    case 11002:
        return "Nonauthoritative host not found.";
    case 11003:
        return "This is a nonrecoverable error.";
    case 11004:
        return "Valid name, no data record of requested type.";
    default:
        return "Unknown error.";
    }
}

} // namespace orvalis
