// Connections to mail exchangers through a SOCKS5 proxy (RFC 1928, with the user name and password
// method of RFC 1929). The negotiation is a state machine without I/O of its own: it is handed the
// bytes the proxy sent and gives the bytes to send, so the single check drives it with its blocking
// waits and the batch run's loop can drive it from its event wait. Name lookups never go through
// the proxy: the exchanger is looked up as before and the proxy is asked for its IPv4 address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

struct Record_GlobalSetting;

enum class Stato_Negoziazione {
    In_Corso, // more bytes are to be sent or received
    Fatta,    // the proxy has connected us: what follows is the mail server's
    Fallita,  // Errore() says why; the connection is of no further use
};

class Negoziazione_SOCKS5 {
public:
    // A CONNECT to Porta (host order) of the IPv4 address Destinazione (network order). With a
    // user name the user name and password method is offered besides "no authentication".
    Negoziazione_SOCKS5(std::uint32_t Destinazione, std::uint16_t Porta, std::string Utente = {},
                        std::string Password = {});
    ~Negoziazione_SOCKS5();
    Negoziazione_SOCKS5(const Negoziazione_SOCKS5&) = delete;
    Negoziazione_SOCKS5& operator=(const Negoziazione_SOCKS5&) = delete;

    // The bytes to send now; once taken they are not given again ("" when nothing is due).
    std::string Da_Inviare();
    // Bytes received from the proxy, in any pieces.
    Stato_Negoziazione Ricevuti(std::string_view Bytes);
    // The proxy closed the connection.
    Stato_Negoziazione Chiuso();

    Stato_Negoziazione Stato() const { return stato_; }
    // Why it failed, in English; "" while it has not.
    const std::string& Errore() const { return errore_; }
    // The bytes received after the proxy's last reply (the mail server's greeting can come in the
    // same read); taken once.
    std::string Avanzo();
    // How many bytes the current step still needs at least: a reader that reads no more than this
    // at a time never takes a byte past the proxy's replies. 0 when nothing more is awaited.
    std::size_t Byte_Attesi() const;
    // The CONNECT reply's code once it has come (0 success, 1 to 8 RFC 1928's failures), else -1.
    int Codice_Connect() const { return codice_connect_; }

private:
    enum class Passo { Metodo, Autenticazione, Connessione, Finito };
    void Fallisci(std::string Testo);
    void Avanza();
    void Cancella_Password();

    std::uint32_t destinazione_;
    std::uint16_t porta_;
    std::string utente_, password_;
    Passo passo_ = Passo::Metodo;
    Stato_Negoziazione stato_ = Stato_Negoziazione::In_Corso;
    int codice_connect_ = -1;
    std::string da_inviare_, ricevuti_, errore_;
};

// Whether a CONNECT reply code tells of the mail server rather than of the proxy: its network or
// host unreachable (3, 4) or its refusal (5), what a direct connection would have met.
constexpr bool Risposta_Del_Server_SOCKS(int Codice) {
    return Codice == 3 || Codice == 4 || Codice == 5;
}

// The text of a CONNECT reply code (RFC 1928's names); "unknown reply code N" for others.
std::string Testo_Risposta_SOCKS(std::uint8_t Codice);

// A proxy address as the settings give it, looked up once for a run.
struct Proxy_Risolto {
    bool Attivo = false;         // false: direct connections
    std::uint32_t Indirizzo = 0; // IPv4, network order
    std::uint16_t Porta = 0;     // host order
    std::string Nome;            // as written, "host:port", for messages
    std::string Utente, Password;
};

// The proxy of the settings (General_Proxy, General_Proxy_User and the password held in memory)
// with its host looked up. True with Attivo false when no proxy is set; false with Errore when the
// address is not valid or its host cannot be looked up.
bool Risolvi_Proxy(const Record_GlobalSetting& Impostazioni, Proxy_Risolto& Proxy, std::string& Errore);

// Why the connection to the proxy itself could not be made: "cannot connect to the proxy
// host:port", with the socket error's text when there is one (Errore not 0).
std::string Motivo_Connessione_Proxy(const Proxy_Risolto& Proxy, std::int32_t Errore);

// Starts a TCP connection to the proxy without waiting (SockAvviaConnessione): the socket handle,
// or INVALID_SOCKET with the socket error. The batch run's loop waits for it like any other.
std::int32_t Apri_Connessione_Proxy(const Proxy_Risolto& Proxy, std::int32_t& Errore);

// The whole way through the proxy to Porta of Destinazione (IPv4, network order) with blocking
// waits of at most Attesa_Ms in all, in slices with window events let run between them: the
// connection, the negotiation, the CONNECT. On success Socket is the open connection with the mail
// server's bytes not yet read; on failure Socket is closed (0) and Errore says why, and
// Codice_Connect (when given) is the proxy's CONNECT reply code, or -1 when it failed before one.
bool Connetti_Tramite_Proxy(const Proxy_Risolto& Proxy, std::uint32_t Destinazione, std::uint16_t Porta,
                            std::uint32_t Attesa_Ms, std::int32_t& Socket, std::string& Errore,
                            int* Codice_Connect = nullptr);

} // namespace orvalis
