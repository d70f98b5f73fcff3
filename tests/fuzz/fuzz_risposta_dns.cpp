// Feeds arbitrary datagrams to the DNS answer reader: the MX choice, the PTR and A readings, how
// long an answer may be reused, and the matching of an answer to its query. A malformed answer must end as
// Risposta_DNS_Malformata, never as a read outside the datagram, a hang or any other exception.
#include "engine/Messaggio_DNS.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    const std::vector<std::uint8_t> risposta(dati, dati + dimensione); // exactly as long as the datagram
    const std::span<const std::uint8_t> r(risposta);
    static const std::vector<std::uint8_t> query =
        Costruisci_Query_DNS(Tipi_Query::MX, "esempio.test", 0x11DF);
    if (Risposta_Corrisponde(query, r)) (void)Stato_Risposta(r);
    // The last byte picks the exchanger index, as a row's Indice_MX would.
    const std::uint8_t indice = dimensione > 0 ? static_cast<std::uint8_t>(dati[dimensione - 1] & 0x0F) : 0;
    try {
        (void)Scegli_MX(r, indice);
    } catch (const Risposta_DNS_Malformata&) {
    }
    try {
        (void)Leggi_PTR(r);
    } catch (const Risposta_DNS_Malformata&) {
    }
    try {
        (void)Leggi_A(r);
    } catch (const Risposta_DNS_Malformata&) {
    }
    (void)Secondi_Validita(r); // never throws: an answer it cannot read has no time of its own
    return 0;
}
