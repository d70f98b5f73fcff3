// The socket layer: every network operation of the engine goes through these few routines. Sockets
// are non-blocking from birth and driven by polling against millisecond deadlines; while a routine
// waits it lets pending window events run, so the main window stays responsive (and "Sospendi" can
// be clicked) in the middle of a run.
//
// Errors are reported with the Windows Sockets numbering the rest of the engine was written around
// (10035 "would block", 10061 "refused", ...): POSIX errno values are translated on the way out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// Handles are positive 32-bit numbers; 0 means "no socket" in Array_Stato, so a handle is never the
// descriptor itself (descriptor 0 is a valid one) but the descriptor plus one.
constexpr std::int32_t INVALID_SOCKET = -1;
constexpr std::int32_t SOCKET_ERROR = -1;

// SockResolve's answer for a text that is neither a dotted address nor a resolvable name.
constexpr std::uint32_t Indirizzo_Non_Risolto = 0xFFFFFFFFu;

namespace Errori_Socket {
constexpr std::int32_t WSAEINTR = 10004;
constexpr std::int32_t WSAEACCES = 10013;
constexpr std::int32_t WSAEFAULT = 10014;
constexpr std::int32_t WSAEINVAL = 10022;
constexpr std::int32_t WSAEMFILE = 10024;
constexpr std::int32_t WSAEWOULDBLOCK = 10035;
constexpr std::int32_t WSAEINPROGRESS = 10036;
constexpr std::int32_t WSAEALREADY = 10037;
constexpr std::int32_t WSAENOTSOCK = 10038;
constexpr std::int32_t WSAEDESTADDRREQ = 10039;
constexpr std::int32_t WSAEMSGSIZE = 10040;
constexpr std::int32_t WSAEPROTOTYPE = 10041;
constexpr std::int32_t WSAENOPROTOOPT = 10042;
constexpr std::int32_t WSAEPROTONOSUPPORT = 10043;
constexpr std::int32_t WSAESOCKTNOSUPPORT = 10044;
constexpr std::int32_t WSAEOPNOTSUPP = 10045;
constexpr std::int32_t WSAEPFNOSUPPORT = 10046;
constexpr std::int32_t WSAEAFNOSUPPORT = 10047;
constexpr std::int32_t WSAEADDRINUSE = 10048;
constexpr std::int32_t WSAEADDRNOTAVAIL = 10049;
constexpr std::int32_t WSAENETDOWN = 10050;
constexpr std::int32_t WSAENETUNREACH = 10051;
constexpr std::int32_t WSAENETRESET = 10052;
constexpr std::int32_t WSAECONNABORTED = 10053;
constexpr std::int32_t WSAECONNRESET = 10054;
constexpr std::int32_t WSAENOBUFS = 10055;
constexpr std::int32_t WSAEISCONN = 10056;
constexpr std::int32_t WSAENOTCONN = 10057;
constexpr std::int32_t WSAESHUTDOWN = 10058;
constexpr std::int32_t WSAETIMEDOUT = 10060;
constexpr std::int32_t WSAECONNREFUSED = 10061;
constexpr std::int32_t WSAEHOSTDOWN = 10064;
constexpr std::int32_t WSAEHOSTUNREACH = 10065;
constexpr std::int32_t WSAEPROCLIM = 10067;
constexpr std::int32_t WSASYSNOTREADY = 10091;
constexpr std::int32_t WSAVERNOTSUPPORTED = 10092;
constexpr std::int32_t WSANOTINITIALISED = 10093;
constexpr std::int32_t WSAEDISCON = 10101;
constexpr std::int32_t WSASYSCALLFAILURE = 10107;
constexpr std::int32_t WSATYPE_NOT_FOUND = 10109;
constexpr std::int32_t WSAHOST_NOT_FOUND = 11001;
constexpr std::int32_t WSATRY_AGAIN = 11002;
constexpr std::int32_t WSANO_RECOVERY = 11003;
constexpr std::int32_t WSANO_DATA = 11004;
} // namespace Errori_Socket

// The error number of the socket layer for a POSIX errno value (10107 for one without a match).
std::int32_t Codice_Da_Errno(int Errno);

// The start-up and clean-up calls are counted: a clean-up without a matching start-up fails with
// 10093, as the original socket library did. Nothing else depends on the count.
bool SockStartup(std::int32_t& Errore);
void SockCleanup(std::int32_t& Errore);

// AF_INET, SOCK_STREAM, IPPROTO_TCP; INVALID_SOCKET and the error on failure.
std::int32_t SockCreateTcp(std::int32_t& Errore);
// Any family, type and protocol; made non-blocking at once. INVALID_SOCKET and the error on failure.
std::int32_t SockCreateUdp(int Famiglia, int Tipo, int Protocollo, std::int32_t& Errore);

// IPv4 address in network byte order. A dotted address is converted without asking name
// resolution; a name is looked up (IPv4 only). Indirizzo_Non_Risolto, with the error set, when the
// text is neither.
std::uint32_t SockResolve(const std::string& Host, std::int32_t& Errore);

// Starts a connection and waits up to 1000 ms for it to become writable; true as soon as it was
// started, whether or not it completed in that time (a failure shows up at the first receive).
// False when the host does not resolve or the port is not valid (error 0), or when a socket call
// failed (the socket is then closed and the error set).
bool SockConnect(std::int32_t Socket, const std::string& Host, std::int32_t Porta, std::int32_t& Errore);

// Sends Dati in chunks of at most Lunghezza_Blocco bytes (lowered to what remains for the last
// chunk) until all is sent, a real error occurs or Timeout_Ms has passed; the first attempt is always
// made. Datagram sockets send to Porta (host order) of Indirizzo (network order). Returns the bytes
// sent when any, -2 when none and the time-out was reached, else -1. A "would block" is not an error.
std::int32_t SockSend(std::int32_t Socket, std::string_view Dati, std::int32_t& Lunghezza_Blocco,
                      std::int32_t Timeout_Ms, std::int32_t& Errore, std::int32_t Porta = 0,
                      std::uint32_t Indirizzo = 0);
std::int32_t SockSend(std::int32_t Socket, std::span<const std::uint8_t> Dati, std::int32_t& Lunghezza_Blocco,
                      std::int32_t Timeout_Ms, std::int32_t& Errore, std::int32_t Porta = 0,
                      std::uint32_t Indirizzo = 0);

// One receive attempt, never waiting: the bytes received (the buffer is cut to them), 0 when the
// peer closed, or SOCKET_ERROR with the error set ("would block" 10035 included: the callers tell
// "nothing yet" from a failure). Datagram sockets return the sender through Porta (host order) and
// Indirizzo (network order); a datagram longer than the buffer is an error 10040, as the original
// socket library reported it, with the sender still returned.
std::int32_t SockReceive(std::int32_t Socket, std::int32_t Dimensione, std::string& Buffer,
                         std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo);
std::int32_t SockReceive(std::int32_t Socket, std::int32_t Dimensione, std::vector<std::uint8_t>& Buffer,
                         std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo);

void SockClose(std::int32_t Socket, std::int32_t& Errore);

// A zero-wait check: true when the socket can be written, or when the check itself fails.
bool SockWritable(std::int32_t Socket);

// The longest single block of a wait; between slices the waiting loops let window events run.
constexpr std::uint32_t Fetta_Attesa_Ms = 5;

// Blocks until the socket has something to read (or an error or hang-up to report) or Max_Ms has
// passed, whichever comes first, but never longer than one slice. The building block of every
// waiting loop: it makes them sleep instead of spinning.
bool SockAttendiLettura(std::int32_t Socket, std::uint32_t Max_Ms);

// ---- The batch run's own calls: its loop waits on every socket at once and lets window events run
// itself, so none of these waits or pumps.

// The descriptor behind a handle (what the run's wait watches), or -1 for a value that is none.
int SockDescrittore(std::int32_t Socket);

// Starts a TCP connection to Porta (host order) of an IPv4 address (network order) and returns at
// once, without the zero linger time of SockConnect: a socket closed after the conversation ends
// its connection in order. True once the connection is started (or made at once); false with the
// error when it fails at once, the socket then closed.
bool SockAvviaConnessione(std::int32_t Socket, std::uint32_t Indirizzo, std::int32_t Porta,
                          std::int32_t& Errore);

// Where a TCP connection started without waiting stands, asked without waiting and without taking
// its error away from the next receive.
enum class Stato_Connessione { In_Corso, Stabilita, Fallita };
Stato_Connessione SockStatoConnessione(std::int32_t Socket);

// One receive attempt, as SockReceive makes it but without letting window events run.
std::int32_t SockRicevi(std::int32_t Socket, std::int32_t Dimensione, std::string& Buffer,
                        std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo);
std::int32_t SockRicevi(std::int32_t Socket, std::int32_t Dimensione, std::vector<std::uint8_t>& Buffer,
                        std::int32_t& Errore, std::int32_t& Porta, std::uint32_t& Indirizzo);

// One send attempt: the bytes sent, or SOCKET_ERROR with the error (10035 when the socket has no
// room now). Datagram sockets send to Porta (host order) of Indirizzo (network order).
std::int32_t SockInvia(std::int32_t Socket, std::span<const std::uint8_t> Dati, std::int32_t& Errore,
                       std::int32_t Porta = 0, std::uint32_t Indirizzo = 0);

// The local host's IPv4 address as dotted text (the last one its name resolves to), or "" after a
// message box.
std::string SockLocalAddress();

// English text of a socket error number.
std::string SockErrorText(std::int32_t Codice);

} // namespace orvalis
