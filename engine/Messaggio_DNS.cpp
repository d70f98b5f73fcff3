#include "engine/Messaggio_DNS.h"

#include "platform/Testo_Ascii.h"

#include <arpa/inet.h>
#include <stdexcept>

namespace orvalis {

namespace {

constexpr std::size_t Dimensione_Buffer_Query = 4001;

} // namespace

std::vector<std::uint8_t> Costruisci_Query_DNS(std::uint16_t Tipo, const std::string& Nome,
                                               std::uint16_t ID) {
    std::vector<std::uint8_t> q(Dimensione_Buffer_Query, 0);
    q[0] = static_cast<std::uint8_t>(ID >> 8);
    q[1] = static_cast<std::uint8_t>(ID & 0xFF);
    q[2] = 0x01; // recursion desired
    q[5] = 1;    // QDCOUNT
    std::size_t p = 12;
    auto scrivi = [&](std::uint8_t b) {
        if (p >= q.size()) throw std::length_error("the name is too long for a DNS query");
        q[p++] = b;
    };
    // Every piece between dots is one label (an empty name has no pieces at all).
    std::size_t inizio = 0;
    while (!Nome.empty()) {
        const std::size_t punto = Nome.find('.', inizio);
        const std::string pezzo =
            Nome.substr(inizio, punto == std::string::npos ? std::string::npos : punto - inizio);
        if (pezzo.size() > 255) throw std::length_error("a label of the name is too long for a DNS query");
        scrivi(static_cast<std::uint8_t>(pezzo.size()));
        for (char c : pezzo)
            scrivi(static_cast<std::uint8_t>(c));
        if (punto == std::string::npos) break;
        inizio = punto + 1;
    }
    scrivi(0);
    scrivi(static_cast<std::uint8_t>(Tipo >> 8));
    scrivi(static_cast<std::uint8_t>(Tipo & 0xFF));
    scrivi(0);
    scrivi(1); // class IN
    q.resize(p);
    return q;
}

std::string Nome_Query_Inversa(const std::string& IPv4) {
    std::string nome;
    const in_addr_t a = inet_addr(IPv4.c_str());
    if (a != INADDR_NONE) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
        nome = std::to_string(b[3]) + "." + std::to_string(b[2]) + "." + std::to_string(b[1]) + "." +
               std::to_string(b[0]) + ".IN-ADDR.ARPA";
    }
    return nome;
}

bool Risposta_Corrisponde(std::span<const std::uint8_t> Query, std::span<const std::uint8_t> Risposta) {
    if (Query.size() < 12 || Risposta.size() < Query.size()) return false;
    if (Risposta[0] != Query[0] || Risposta[1] != Query[1]) return false;
    if (Risposta[4] != Query[4] || Risposta[5] != Query[5]) return false;
    // The question as sent: label lengths, type and class byte for byte, label text in any case.
    std::size_t p = 12;
    while (p < Query.size() && Query[p] != 0) {
        const std::size_t l = Query[p];
        if (Risposta[p] != Query[p] || p + 1 + l > Query.size()) return false;
        for (std::size_t i = p + 1; i <= p + l; ++i)
            if (Minuscola(static_cast<char>(Risposta[i])) != Minuscola(static_cast<char>(Query[i])))
                return false;
        p += 1 + l;
    }
    for (; p < Query.size(); ++p)
        if (Risposta[p] != Query[p]) return false;
    return true;
}

std::int32_t Stato_Risposta(std::span<const std::uint8_t> Risposta) {
    if (Risposta.size() < 4) throw Risposta_DNS_Malformata(Esito_Lettura::Oltre_La_Fine, 3);
    return static_cast<std::int32_t>(Risposta[3] ^ 0x80u);
}

std::string Scegli_MX(std::span<const std::uint8_t> Risposta, std::uint8_t Indice_MX) {
    const Lettore_DNS r(Risposta);
    const std::uint16_t ancount = r.U16(6);
    std::size_t fine = 0;
    const std::string domanda = r.Nome(12, fine);
    std::size_t dopo = 0;
    if (const auto e = r.Salta_Nome(12, dopo); e != Esito_Lettura::Ok) throw Risposta_DNS_Malformata(e, 12);
    std::size_t record = dopo + 4; // past QTYPE and QCLASS

    std::string scelto;
    bool tenuto = false;
    std::int16_t preferenza_scelta = 0;
    for (std::uint32_t k = 1; k <= ancount; ++k) {
        std::size_t campi = 0;
        if (const auto e = r.Salta_Nome(record, campi); e != Esito_Lettura::Ok)
            throw Risposta_DNS_Malformata(e, record);
        // Only the low byte of TYPE tells an MX record; anything else (an alias) ends the list.
        if (r.U8(campi + 1) != Tipi_Query::MX) return scelto;
        const std::uint16_t rdlength = r.U16(campi + 8);
        const std::size_t rdata = campi + 10;
        const auto preferenza = static_cast<std::int16_t>(r.U16(rdata));
        std::size_t f = 0;
        std::string nome = r.Nome(rdata + 2, f);
        if (!tenuto || preferenza < preferenza_scelta) {
            scelto = nome;
            preferenza_scelta = preferenza;
            tenuto = true;
        }
        if (Indice_MX > 1 && Indice_MX == k) return nome;
        record = rdata + rdlength;
    }
    if (ancount == 0 && !domanda.empty()) return domanda;
    return scelto;
}

std::string Leggi_PTR(std::span<const std::uint8_t> Risposta) {
    const Lettore_DNS r(Risposta);
    std::size_t dopo = 0;
    if (const auto e = r.Salta_Nome(12, dopo); e != Esito_Lettura::Ok) throw Risposta_DNS_Malformata(e, 12);
    const std::size_t record = dopo + 4;
    std::size_t campi = 0;
    if (const auto e = r.Salta_Nome(record, campi); e != Esito_Lettura::Ok)
        throw Risposta_DNS_Malformata(e, record);
    std::size_t fine = 0;
    return r.Nome(campi + 10, fine);
}

} // namespace orvalis
