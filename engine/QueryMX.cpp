#include "engine/QueryMX.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Messaggio_DNS.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"
#include "platform/Rete.h"

#include <algorithm>
#include <cerrno>
#include <sys/random.h>
#include <sys/socket.h>
#include <system_error>

namespace orvalis {

// ---- The system's servers and the preparation of a run ---------------------------------------

namespace {

std::string Pulisci(std::string Testo) {
    std::string pulito;
    for (char c : Testo)
        if (c != '\n' && c != '\r' && c != '\0') pulito += c;
    return pulito;
}

} // namespace

void Trova_Server_DNS(std::string& Primario, std::string& Secondario) {
    const std::vector<std::string> server = Server_DNS_Sistema();
    Primario = server.empty() ? std::string() : Pulisci(server[0]);
    if (server.size() > 1 && !Primario.empty()) Secondario = Pulisci(server[1]);
}

void Prepara_Verifica() {
    std::int32_t errore = 0;
    SockStartup(errore);
    Record_GlobalSetting& g = GlobalSetting;
    if (g.General_DNS1.empty()) {
        Trova_Server_DNS(g.General_DNS1, g.General_DNS2);
        if (g.General_DNS1.empty() && g.General_DNS2.empty()) {
            MsgBox("Errore durante la ricerca dei server DNS", Icona_Messaggio::Informazione);
            return;
        }
    }
    if (g.General_HELO.empty()) Rileva_HELO_E_MAIL_FROM(g.General_HELO, g.General_MAIL_FROM);
    // The secondary takes over whenever the primary gives no usable address: a primary that does
    // not resolve at all is as useless as one that resolves to 0.
    auto utilizzabile = [](std::uint32_t a) { return a != 0 && a != Indirizzo_Non_Risolto; };
    Server_DNS = SockResolve(g.General_DNS1, errore);
    if (!utilizzabile(Server_DNS)) Server_DNS = SockResolve(g.General_DNS2, errore);
    if (!utilizzabile(Server_DNS)) {
        // Every lookup of the run would fail to be sent (outcome 15): say why once, up front.
        const std::string testo = Traduci(Testi::Messaggio_Server_Dns_Inutilizzabile) + " '" +
                                  g.General_DNS1 + "'" +
                                  (g.General_DNS2.empty() ? std::string() : ", '" + g.General_DNS2 + "'");
        ScriviLog(testo, Tipo_Log::Semplice);
        MsgBox(testo, Icona_Messaggio::Informazione);
    }
}

// ---- The lookups over UDP: one query, its wait, the answer taken -----------------------------

namespace {

constexpr std::int32_t Dimensione_Risposta = 4096;
constexpr std::int32_t Porta_DNS = 53;

} // namespace

std::uint16_t ID_Casuale_DNS() {
    std::uint16_t id = 0;
    for (;;) {
        const ssize_t n = getrandom(&id, sizeof id, 0);
        if (n == static_cast<ssize_t>(sizeof id)) return id;
        if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "getrandom");
    }
}

void Query_DNS(std::uint16_t Tipo, std::uint32_t Server, const std::string& Nome, std::int32_t Timeout_Ms,
               std::vector<std::uint8_t>& Risposta, std::int32_t& Stato) {
    Stato = Stati_DNS::Non_Inviata;
    Risposta.clear();
    std::int32_t errore = 0;
    const std::int32_t s = SockCreateUdp(AF_INET, SOCK_DGRAM, 0, errore);
    // The socket is the query's for its whole life, whatever way the query ends.
    struct Chiusura {
        std::int32_t s;
        ~Chiusura() {
            std::int32_t e = 0;
            if (s > 0) SockClose(s, e);
        }
    } chiusura{s};

    const std::vector<std::uint8_t> query = Costruisci_Query_DNS(Tipo, Nome, ID_Casuale_DNS());
    std::int32_t blocco = 4096;
    const std::int32_t inviati =
        SockSend(s, std::span<const std::uint8_t>(query), blocco, Timeout_Ms, errore, Porta_DNS, Server);
    if (errore != 0 || inviati <= 0) {
        Stato = Stati_DNS::Invio_Fallito;
        return;
    }

    const std::uint32_t inizio = timeGetTime();
    const auto limite = static_cast<std::uint32_t>(std::max(Timeout_Ms, 0));
    std::vector<std::uint8_t> datagramma;
    bool arrivata = false;
    for (;;) {
        std::int32_t porta = 0;
        std::uint32_t origine = 0;
        const std::int32_t n = SockReceive(s, Dimensione_Risposta, datagramma, errore, porta, origine);
        const bool dal_server = origine == Server && porta == Porta_DNS;
        if (n > 0 && dal_server && Risposta_Corrisponde(query, datagramma)) {
            Risposta = std::move(datagramma);
            arrivata = true;
            break;
        }
        if (n == SOCKET_ERROR) {
            // "Nothing yet" is no error, and neither is an oversized datagram from someone else.
            if (errore == Errori_Socket::WSAEWOULDBLOCK ||
                (errore == Errori_Socket::WSAEMSGSIZE && !dal_server))
                errore = 0;
            if (errore != 0) break;
        }
        const std::uint32_t trascorsi = Ms_Trascorsi(inizio, timeGetTime());
        if (trascorsi >= limite) break;
        // Sleep until a datagram arrives instead of asking again at once; a dropped one does not
        // end the wait.
        if (n == SOCKET_ERROR) SockAttendiLettura(s, limite - trascorsi);
    }

    if (errore != 0) {
        MsgBox(SockErrorText(errore));
        Stato = Stati_DNS::Errore_Ricezione;
    } else if (arrivata) {
        Stato = Stato_Risposta(Risposta);
    } else {
        Stato = Stati_DNS::Nessuna_Risposta;
    }
}

std::string Trova_MX(std::uint32_t Server, const std::string& Dominio, std::int32_t Timeout_Ms,
                     std::int32_t& Stato, std::uint8_t Indice_MX) {
    std::vector<std::uint8_t> risposta;
    Query_DNS(Tipi_Query::MX, Server, Dominio, Timeout_Ms, risposta, Stato);
    if (Stato != 0) return "";
    return Scegli_MX(risposta, Indice_MX);
}

std::string Risolvi_Inverso(std::uint32_t Server, const std::string& IPv4, std::int32_t Timeout_Ms,
                            std::int32_t& Stato) {
    std::vector<std::uint8_t> risposta;
    Query_DNS(Tipi_Query::PTR, Server, Nome_Query_Inversa(IPv4), Timeout_Ms, risposta, Stato);
    if (Stato != 0) return "";
    return Leggi_PTR(risposta);
}

// ---- The result recorded into a list row -----------------------------------------------------

namespace {

// The outcome and the new Fase for a DNS status.
void Esito_Da_Stato(std::int32_t Stato, const std::string& Host, std::int16_t& Fase, std::uint8_t& Esito) {
    Fase = Fasi::Finita;
    switch (Stato) {
    case 0:
        if (!Host.empty()) {
            Fase = Fasi::MX_Noto;
        } else {
            Esito = Esiti::Nessun_Server_MX;
        }
        return;
    case 3:
        Esito = Esiti::Dominio_Inesistente;
        return;
    // A format error or a server failure is the server's trouble with the query, not an answer
    // about the domain: the address stays unverified instead of being judged invalid.
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
        Esito = Esiti::Errore_DNS;
        return;
    case Stati_DNS::Invio_Fallito:
        Esito = Esiti::Invio_Fallito;
        return;
    case Stati_DNS::Nessuna_Risposta:
        Esito = Esiti::Timeout_DNS;
        return;
    default:
        Esito = Esiti::Altro_Stato_DNS;
        return;
    }
}

// Writes a DNS result into a list row. An answer that came but could not be read says nothing
// about the domain, so it ends the row as a DNS error, never as "no mail exchanger".
void Aggiorna_Riga(std::int32_t Riga, const std::string& Host, std::int32_t Stato, std::uint8_t& Esito,
                   bool Risposta_Illeggibile) {
    int passo = 1;
    try {
        ListView1.Imposta_Sotto_Voce(Riga, 1, Host);
        passo = 2;
        Stato_Indirizzo& elemento = Array_Stato.at(static_cast<std::size_t>(Riga));
        passo = 3;
        if (Risposta_Illeggibile) {
            elemento.Fase = Fasi::Finita;
            Esito = Esiti::Errore_DNS;
        } else {
            Esito_Da_Stato(Stato, Host, elemento.Fase, Esito);
        }
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Aggriona_Stato_Server_Exchange", passo, e);
    }
}

} // namespace

std::string Registra_Ricerca_MX(const std::string& Dominio, std::int32_t Riga, std::int32_t Stato,
                                std::span<const std::uint8_t> Risposta, std::uint8_t& Esito) {
    try {
        // The single check tries the exchangers in turn too, with element 0's index.
        const std::uint8_t indice = Array_Stato.at(static_cast<std::size_t>(Riga)).Indice_MX;
        const std::string host = Stato == 0 ? Scegli_MX(Risposta, indice) : std::string();
        if (Riga > 0) {
            Aggriona_Stato_Server_Exchange(Riga, host, Stato, Esito);
        } else {
            // The single check reads the answer as a row does: the same outcome for the same answer.
            std::int16_t fase = 0;
            Esito_Da_Stato(Stato, host, fase, Esito);
        }
        return host;
    } catch (const std::exception&) {
        Esito = Esiti::Errore_DNS;
        ScriviLog("Error while checking ServerMX " + Dominio, Tipo_Log::Semplice);
        if (Riga > 0) Aggiorna_Riga(Riga, "", Stato, Esito, Stato == 0);
        return "";
    }
}

std::string Controlla_ServerMX(const std::string& Dominio, std::int32_t Riga, std::uint8_t& Esito,
                               std::size_t* Numero_Scambiatori) {
    std::int32_t stato = 10;
    try {
        std::vector<std::uint8_t> risposta;
        // Statuses of 10 and up (an answer without the recursion-available bit among them) get
        // two more tries; the resolver's own failures and the plain DNS codes do not.
        for (int tentativo = 0; tentativo < 3 && stato >= 10; ++tentativo)
            Query_DNS(Tipi_Query::MX, Server_DNS, Dominio, Timeout_Query_MX_Ms, risposta, stato);
        std::string host = Registra_Ricerca_MX(Dominio, Riga, stato, risposta, Esito);
        if (Numero_Scambiatori) *Numero_Scambiatori = host.empty() ? 0 : Numero_MX(risposta);
        return host;
    } catch (const std::exception&) {
        Esito = Esiti::Errore_DNS;
        ScriviLog("Error while checking ServerMX " + Dominio, Tipo_Log::Semplice);
        if (Riga > 0) Aggiorna_Riga(Riga, "", stato, Esito, stato == 0);
        return "";
    }
}

void Aggriona_Stato_Server_Exchange(std::int32_t Riga, const std::string& Host, std::int32_t Stato,
                                    std::uint8_t& Esito) {
    Aggiorna_Riga(Riga, Host, Stato, Esito, false);
}

} // namespace orvalis
