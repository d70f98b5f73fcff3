// The DNS client: the engine finds mail exchangers with its own UDP queries to one DNS server,
// reads the answers itself and turns the DNS result into a row's state and outcome. The messages
// (the query's bytes, what an answer says) are built and read in engine/Messaggio_DNS.h, without
// any network; here are the sending, the waiting and the recording into rows.
#pragma once

#include "engine/Messaggio_DNS.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvalis {

// The resolver's own statuses; an answer's status is 0 and up.
namespace Stati_DNS {
constexpr std::int32_t Non_Inviata = -4;
constexpr std::int32_t Invio_Fallito = -3;
constexpr std::int32_t Errore_Ricezione = -2;
constexpr std::int32_t Nessuna_Risposta = -1;
} // namespace Stati_DNS

// The time an MX lookup waits for its answer.
constexpr std::int32_t Timeout_Query_MX_Ms = 6000;

// The system's DNS servers: the first becomes the primary; the second, when there is one and the
// primary is not empty, the secondary (otherwise the secondary is left as it was).
void Trova_Server_DNS(std::string& Primario, std::string& Secondario);

// Prepares a run: the socket layer, the DNS servers, HELO and MAIL FROM, and Server_DNS.
void Prepara_Verifica();

// An unpredictable query ID, so that an off-path sender cannot guess which datagram would be taken
// for the answer.
std::uint16_t ID_Casuale_DNS();

// Sends one query to port 53 of Server (IPv4, network order) and waits up to Timeout_Ms for its
// answer. Only a datagram from that address and port carrying the query's ID and question is taken;
// anything else is dropped and the wait goes on.
void Query_DNS(std::uint16_t Tipo, std::uint32_t Server, const std::string& Nome, std::int32_t Timeout_Ms,
               std::vector<std::uint8_t>& Risposta, std::int32_t& Stato);

// The host name of the mail exchanger of Dominio chosen from the answer (Scegli_MX), or "".
// Throws Risposta_DNS_Malformata for an answer that cannot be read.
std::string Trova_MX(std::uint32_t Server, const std::string& Dominio, std::int32_t Timeout_Ms,
                     std::int32_t& Stato, std::uint8_t Indice_MX);

// The host name registered for an IPv4 address (Leggi_PTR of the answer), or "". Throws
// Risposta_DNS_Malformata for an answer that cannot be read.
std::string Risolvi_Inverso(std::uint32_t Server, const std::string& IPv4, std::int32_t Timeout_Ms,
                            std::int32_t& Stato);

// Looks up the mail exchanger of Dominio with Server_DNS for a row (0 = the single-address check)
// with the row's Indice_MX and, for a list row, records the result in the row. Returns the
// exchanger or ""; Esito gets the outcome of a lookup that found none (for the single check as for
// a row) and Numero_Scambiatori (when given) how many exchangers the domain has.
std::string Controlla_ServerMX(const std::string& Dominio, std::int32_t Riga, std::uint8_t& Esito,
                               std::size_t* Numero_Scambiatori = nullptr);

// What a finished MX lookup of Dominio (its DNS status and answer) means for a row (0 = the single
// check): the exchanger chosen with the row's Indice_MX and, for a list row, recorded into the row
// as Controlla_ServerMX records it. Returns the exchanger or "".
std::string Registra_Ricerca_MX(const std::string& Dominio, std::int32_t Riga, std::int32_t Stato,
                                std::span<const std::uint8_t> Risposta, std::uint8_t& Esito);

// Writes the exchanger into the row's MX column and sets the row's Fase and the outcome from the
// DNS status.
void Aggriona_Stato_Server_Exchange(std::int32_t Riga, const std::string& Host, std::int32_t Stato,
                                    std::uint8_t& Esito);

} // namespace orvalis
