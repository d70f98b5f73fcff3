#include "engine/Ricerche_DNS.h"

#include "common/Interfacce.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Messaggio_DNS.h"
#include "engine/QueryMX.h"
#include "engine/Socket.h"
#include "platform/Orologio.h"
#include "platform/Testo_Ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <sys/socket.h>

namespace orvalis {

namespace {

constexpr std::int32_t Dimensione_Risposta = 4096;
constexpr std::int32_t Porta_DNS = 53;
// Statuses of 10 and up (an answer without the recursion-available bit among them) get two more
// tries, as Controlla_ServerMX gives them.
constexpr int Tentativi_Massimi = 3;

std::string Chiave_Cache(std::uint16_t Tipo, const std::string& Nome) {
    std::string k = std::to_string(Tipo) + ":";
    for (char c : Nome)
        k += Minuscola(c);
    return k;
}

// Whether deadline A has passed at Ora, on the wrapping clock.
bool Passata(std::uint32_t A, std::uint32_t Ora) {
    return static_cast<std::int32_t>(Ora - A) >= 0;
}

// How long a finished lookup is reused.
std::uint32_t Validita_S(std::int32_t Stato, const std::vector<std::uint8_t>& Risposta) {
    // Only a real answer about the name (it exists, or it does not) carries a time of its own.
    if (Stato == 0 || Stato == 3)
        if (const auto s = Secondi_Validita(Risposta)) return std::min(*s, Validita_Massima_S);
    return Validita_Fallimento_S;
}

std::string Testo_Indirizzo(std::uint32_t Indirizzo) {
    char testo[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = Indirizzo;
    inet_ntop(AF_INET, &a, testo, sizeof testo);
    return testo;
}

} // namespace

Ricerche_DNS::Ricerche_DNS(Attesa_Eventi& Attesa, std::uint32_t Server, std::function<bool()> Puo_Aprire)
    : attesa_(Attesa), server_(Server), puo_aprire_(std::move(Puo_Aprire)) {}

Ricerche_DNS::~Ricerche_DNS() {
    for (auto& r : ricerche_)
        Chiudi_Socket(r);
}

Ricerca_Conclusa Ricerche_DNS::Chiedi(std::uint16_t Tipo, const std::string& Nome, std::int32_t Riga) {
    const std::string chiave = Chiave_Cache(Tipo, Nome);
    if (auto c = cache_.find(chiave); c != cache_.end()) {
        if (!Passata(c->second.Scadenza, timeGetTime())) return c->second.Esito;
        cache_.erase(c);
    }
    Lascia(Riga);
    std::size_t posto;
    if (auto in = in_corso_.find(chiave); in != in_corso_.end()) {
        posto = in->second;
    } else {
        if (liberi_.empty()) {
            posto = ricerche_.size();
            ricerche_.emplace_back();
        } else {
            posto = liberi_.back();
            liberi_.pop_back();
        }
        Ricerca& r = ricerche_[posto];
        r = Ricerca{};
        r.Tipo = Tipo;
        r.Nome = Nome;
        r.Chiave = chiave;
        r.Attiva = true;
        in_corso_[chiave] = posto;
        Invia(posto);
        // A query that could not even be sent has ended already.
        if (!ricerche_[posto].Attiva) return ultima_conclusa_;
    }
    ricerche_[posto].Righe.push_back(Riga);
    righe_[Riga] = posto;
    return nullptr;
}

void Ricerche_DNS::Lascia(std::int32_t Riga) {
    const auto it = righe_.find(Riga);
    if (it == righe_.end()) return;
    auto& righe = ricerche_[it->second].Righe;
    righe.erase(std::remove(righe.begin(), righe.end(), Riga), righe.end());
    righe_.erase(it);
}

void Ricerche_DNS::Chiudi_Socket(Ricerca& R) {
    if (R.Socket <= 0) return;
    // Closing the descriptor takes it out of the wait as well.
    std::int32_t e = 0;
    SockClose(R.Socket, e);
    R.Socket = 0;
    --socket_aperti_;
}

void Ricerche_DNS::Invia(std::size_t Posto) {
    Ricerca& r = ricerche_[Posto];
    if (!puo_aprire_()) {
        da_inviare_.push_back(Posto);
        return;
    }
    std::int32_t errore = 0;
    r.Socket = SockCreateUdp(AF_INET, SOCK_DGRAM, 0, errore);
    if (r.Socket == INVALID_SOCKET) {
        r.Socket = 0;
        // Out of descriptors while the run's own sockets hold some: one of them comes free soon.
        if (errore == Errori_Socket::WSAEMFILE && socket_aperti_ > 0) {
            da_inviare_.push_back(Posto);
            return;
        }
        Concludi(Posto, Stati_DNS::Invio_Fallito, {});
        return;
    }
    ++socket_aperti_;
    ++r.Tentativi;
    r.Query = Costruisci_Query_DNS(r.Tipo, r.Nome, ID_Casuale_DNS());
    const std::int32_t inviati =
        SockInvia(r.Socket, std::span<const std::uint8_t>(r.Query), errore, Porta_DNS, server_);
    if (inviati <= 0) {
        Concludi(Posto, Stati_DNS::Invio_Fallito, {});
        return;
    }
    r.Serie = ++serie_;
    const std::uint64_t chiave =
        Chiave_Evento(Chiavi_Ricerche_DNS, r.Serie, static_cast<std::uint32_t>(Posto));
    attesa_.Osserva(SockDescrittore(r.Socket), chiave);
    attesa_.Programma(timeGetTime() + static_cast<std::uint32_t>(Timeout_Query_MX_Ms), chiave);
}

void Ricerche_DNS::Evento(std::uint64_t Chiave, bool Scaduta) {
    const std::size_t posto = Numero_Chiave(Chiave);
    if (posto >= ricerche_.size()) return;
    Ricerca& r = ricerche_[posto];
    if (!r.Attiva || r.Socket <= 0 ||
        Chiave != Chiave_Evento(Chiavi_Ricerche_DNS, r.Serie, Numero_Chiave(Chiave)))
        return;
    if (!Scaduta) {
        Leggi(posto);
        return;
    }
    if (!silenzio_detto_) {
        // Said once: every lookup the server leaves unanswered ends the same way.
        silenzio_detto_ = true;
        ScriviLog(Traduci(Testi::Log_Server_Dns_Senza_Risposta) + " '" + Testo_Indirizzo(server_) + "'",
                  Tipo_Log::Semplice);
    }
    Concludi(posto, Stati_DNS::Nessuna_Risposta, {});
}

void Ricerche_DNS::Leggi(std::size_t Posto) {
    std::vector<std::uint8_t> datagramma;
    for (;;) {
        Ricerca& r = ricerche_[Posto];
        std::int32_t errore = 0, porta = 0;
        std::uint32_t origine = 0;
        const std::int32_t n = SockRicevi(r.Socket, Dimensione_Risposta, datagramma, errore, porta, origine);
        const bool dal_server = origine == server_ && porta == Porta_DNS;
        if (n > 0 && dal_server && Risposta_Corrisponde(r.Query, datagramma)) {
            const std::int32_t stato = Stato_Risposta(datagramma);
            if (stato >= 10 && r.Tentativi < Tentativi_Massimi) {
                // A new query, with a new socket and ID, as each try of Controlla_ServerMX is.
                Chiudi_Socket(r);
                Invia(Posto);
            } else {
                Concludi(Posto, stato, std::move(datagramma));
            }
            return;
        }
        if (n == SOCKET_ERROR) {
            // "Nothing more" ends the reading; an oversized datagram from someone else is dropped.
            if (errore == Errori_Socket::WSAEWOULDBLOCK) return;
            if (errore == Errori_Socket::WSAEMSGSIZE && !dal_server) continue;
            MsgBox(SockErrorText(errore));
            Concludi(Posto, Stati_DNS::Errore_Ricezione, {});
            return;
        }
        // Anything else (a datagram from elsewhere, or not the answer to this query) is dropped.
    }
}

void Ricerche_DNS::Concludi(std::size_t Posto, std::int32_t Stato, std::vector<std::uint8_t> Risposta) {
    Ricerca& r = ricerche_[Posto];
    Chiudi_Socket(r);
    const std::uint32_t validita = Validita_S(Stato, Risposta);
    auto esito = std::make_shared<Esito_Ricerca_DNS>();
    esito->Stato = Stato;
    esito->Risposta = std::move(Risposta);
    ultima_conclusa_ = esito;
    if (validita > 0) {
        cache_[r.Chiave] = {esito, timeGetTime() + validita * 1000u};
        if (cache_.size() > 2 * cache_dopo_pulizia_ + 1024) Pulisci_Cache();
    }
    for (std::int32_t riga : r.Righe) {
        concluse_.emplace_back(riga, esito);
        righe_.erase(riga);
    }
    in_corso_.erase(r.Chiave);
    da_inviare_.erase(std::remove(da_inviare_.begin(), da_inviare_.end(), Posto), da_inviare_.end());
    r = Ricerca{};
    liberi_.push_back(Posto);
    Riprova();
}

void Ricerche_DNS::Riprova() {
    while (!da_inviare_.empty() && puo_aprire_()) {
        const std::size_t posto = da_inviare_.front();
        da_inviare_.pop_front();
        if (ricerche_[posto].Attiva && ricerche_[posto].Socket <= 0) Invia(posto);
    }
}

std::vector<std::pair<std::int32_t, Ricerca_Conclusa>> Ricerche_DNS::Prendi_Concluse() {
    std::vector<std::pair<std::int32_t, Ricerca_Conclusa>> c;
    c.swap(concluse_);
    return c;
}

void Ricerche_DNS::Pulisci_Cache() {
    const std::uint32_t ora = timeGetTime();
    for (auto it = cache_.begin(); it != cache_.end();)
        it = Passata(it->second.Scadenza, ora) ? cache_.erase(it) : std::next(it);
    cache_dopo_pulizia_ = cache_.size();
}

} // namespace orvalis
