// The DNS lookups of a batch run: many queries in flight at once over the run's one wait, each
// answer matched by ID, question and source as Query_DNS matches it, and every finished lookup kept
// for the rest of the run for as long as its TTL allows, so that the rows of one domain share one
// query. Failures are kept too, for a short while, so that a dead DNS server costs its time-out
// once per domain, not once per row.
#pragma once

#include "engine/Attesa_Eventi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvalis {

// The owner byte of the lookups' event keys.
constexpr std::uint8_t Chiavi_Ricerche_DNS = 1;

// How long a lookup that found nothing usable (a failure, a time-out, a name without records and
// without a negative caching time) is reused.
constexpr std::uint32_t Validita_Fallimento_S = 300;
// The longest any answer is reused, whatever its TTL.
constexpr std::uint32_t Validita_Massima_S = 86400;

// A finished lookup: the DNS status as Query_DNS gives it (Stati_DNS or the answer's) and the
// answer's bytes (empty unless one came).
struct Esito_Ricerca_DNS {
    std::int32_t Stato = 0;
    std::vector<std::uint8_t> Risposta;
};
using Ricerca_Conclusa = std::shared_ptr<const Esito_Ricerca_DNS>;

class Ricerche_DNS {
public:
    // Server: the run's DNS server (network order). Puo_Aprire tells whether one more socket may be
    // opened now; a query that may not waits until Riprova.
    Ricerche_DNS(Attesa_Eventi& Attesa, std::uint32_t Server, std::function<bool()> Puo_Aprire);
    ~Ricerche_DNS();
    Ricerche_DNS(const Ricerche_DNS&) = delete;
    Ricerche_DNS& operator=(const Ricerche_DNS&) = delete;

    // The finished lookup of Nome for Tipo when the run has it; otherwise the lookup is started (or
    // joined, when one is in flight) on behalf of Riga, nullptr is returned and Riga is among the
    // rows Concluse gives once it has ended.
    Ricerca_Conclusa Chiedi(std::uint16_t Tipo, const std::string& Nome, std::int32_t Riga);
    // Riga no longer waits for its lookup (given up, or the run ends).
    void Lascia(std::int32_t Riga);

    // An event of the run's wait with this owner's key: its socket is ready, or (Scaduta) its
    // deadline has come.
    void Evento(std::uint64_t Chiave, bool Scaduta);
    // Sends the queries that waited for a socket, as far as sockets may be opened now.
    void Riprova();

    // The rows whose lookup has ended, with its result, in the order they ended; the caller takes
    // them (the list is emptied).
    std::vector<std::pair<std::int32_t, Ricerca_Conclusa>> Prendi_Concluse();
    bool Ci_Sono_Concluse() const { return !concluse_.empty(); }

    // Sockets of the lookups open now.
    std::int32_t Socket_Aperti() const { return socket_aperti_; }

private:
    struct Ricerca {
        std::uint16_t Tipo = 0;
        std::string Nome, Chiave;
        int Tentativi = 0;
        std::vector<std::uint8_t> Query;
        std::int32_t Socket = 0;
        std::uint32_t Serie = 0;
        std::vector<std::int32_t> Righe;
        bool Attiva = false;
    };
    struct Voce_Cache {
        Ricerca_Conclusa Esito;
        std::uint32_t Scadenza = 0;
    };

    void Invia(std::size_t Posto);
    void Leggi(std::size_t Posto);
    void Concludi(std::size_t Posto, std::int32_t Stato, std::vector<std::uint8_t> Risposta);
    void Chiudi_Socket(Ricerca& R);
    void Pulisci_Cache();

    Attesa_Eventi& attesa_;
    std::uint32_t server_;
    std::function<bool()> puo_aprire_;
    std::vector<Ricerca> ricerche_; // slots; the number of a slot is its events' number
    std::vector<std::size_t> liberi_;
    std::deque<std::size_t> da_inviare_;
    std::unordered_map<std::string, std::size_t> in_corso_;
    std::unordered_map<std::int32_t, std::size_t> righe_;
    std::unordered_map<std::string, Voce_Cache> cache_;
    std::size_t cache_dopo_pulizia_ = 0;
    std::vector<std::pair<std::int32_t, Ricerca_Conclusa>> concluse_;
    Ricerca_Conclusa ultima_conclusa_;
    std::uint32_t serie_ = 0;
    std::int32_t socket_aperti_ = 0;
    bool silenzio_detto_ = false;
};

} // namespace orvalis
