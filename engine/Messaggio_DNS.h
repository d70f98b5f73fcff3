// The DNS messages themselves, without any network: the query as sent and what an answer says.
// Everything here works on bytes in memory, so it is tested and fuzzed on its own; the lookups that
// send the queries and wait for the answers are in engine/QueryMX.h. Every byte of an answer is read
// through the one reader of engine/Lettore_DNS.h.
#pragma once

#include "engine/Lettore_DNS.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvalis {

namespace Tipi_Query {
constexpr std::uint16_t A = 1;
constexpr std::uint16_t MX = 15;
constexpr std::uint16_t PTR = 12;
} // namespace Tipi_Query

// The query message for Nome and Tipo with the given ID (17 bytes plus the encoded name).
std::vector<std::uint8_t> Costruisci_Query_DNS(std::uint16_t Tipo, const std::string& Nome, std::uint16_t ID);

// The name a reverse lookup asks for: the four numbers of an IPv4 address in reverse order under
// IN-ADDR.ARPA, or "" for text that is not an address.
std::string Nome_Query_Inversa(const std::string& IPv4);

// Whether a datagram is the answer to Query: the same ID and the same question (names compared
// without regard to letter case, as servers may echo them).
bool Risposta_Corrisponde(std::span<const std::uint8_t> Query, std::span<const std::uint8_t> Risposta);

// The status of an answer: its fourth header byte with the top bit inverted (so an answer without
// the recursion-available bit is 128 or more).
std::int32_t Stato_Risposta(std::span<const std::uint8_t> Risposta);

// The mail exchanger chosen from an MX answer. The exchangers are tried in order of preference
// (lowest first, signed; equals in the order of the answer): Indice_MX 0 and 1 give the first, n >= 2
// the n-th, and an index beyond them the first again. Aliases (CNAME) at the head of the answer,
// the question's and then each target's in turn, are followed, at most 8 of them, to the records
// of the chain's end; after such a chain a record owned by another name ends the list. Any other
// record of another type ends the list too. An answer without exchanger records gives the
// question's own name, or the chain's end; a list of exchangers that ended at once gives "". The
// null MX of RFC 7505 ("0 .") gives "" too: the domain accepts no mail. Throws
// Risposta_DNS_Malformata (a longer chain of aliases among the reasons).
std::string Scegli_MX(std::span<const std::uint8_t> Risposta, std::uint8_t Indice_MX);

// How many exchangers Scegli_MX chooses from (1 for a name that is its own exchanger); throws as it.
std::size_t Numero_MX(std::span<const std::uint8_t> Risposta);

// The highest Indice_MX that names an exchanger; one more means every exchanger has been tried.
constexpr std::uint8_t Indice_MX_Massimo = 7;
// Whether a row moved on to Indice_MX has tried each of the domain's Numero exchangers already.
bool Scambiatori_Esauriti(std::uint8_t Indice_MX, std::size_t Numero);

// How many seconds an answer may be reused: the lowest TTL of its answer records; for an answer
// without any (a name that does not exist, or has no records of the type asked), the negative
// caching time of the SOA record in its authority section, the lower of that record's TTL and its
// MINIMUM field. Nothing when the answer says neither or cannot be read.
std::optional<std::uint32_t> Secondi_Validita(std::span<const std::uint8_t> Risposta);

// The first IPv4 address (network order) among the answer records of an A answer, aliases before
// it skipped; nothing when there is none. Throws Risposta_DNS_Malformata.
std::optional<std::uint32_t> Leggi_A(std::span<const std::uint8_t> Risposta);

// The name of the first record of a PTR answer; throws Risposta_DNS_Malformata.
std::string Leggi_PTR(std::span<const std::uint8_t> Risposta);

} // namespace orvalis
