#include "engine/Messaggio_DNS.h"

#include "platform/Testo_Ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <stdexcept>

namespace orvalis {

namespace {

constexpr std::size_t Dimensione_Buffer_Query = 4001;

constexpr std::uint16_t Tipo_CNAME = 5;
constexpr std::uint16_t Tipo_SOA = 6;

std::uint32_t U32(const Lettore_DNS& r, std::size_t Posizione) {
    return static_cast<std::uint32_t>(r.U16(Posizione)) << 16 | r.U16(Posizione + 2);
}

// A TTL with its top bit set is taken as 0 (RFC 2181, 8).
std::uint32_t TTL(const Lettore_DNS& r, std::size_t Posizione) {
    const std::uint32_t t = U32(r, Posizione);
    return t > 0x7FFFFFFFu ? 0u : t;
}

// One resource record: where its TYPE field and its RDATA are.
struct Record_DNS {
    std::size_t Campi = 0; // TYPE, CLASS, TTL, RDLENGTH from here
    std::size_t Rdata = 0;
    std::uint16_t Tipo = 0, Lunghezza = 0;
};

// The record at Posizione, and the position of the next one.
Record_DNS Leggi_Record(const Lettore_DNS& r, std::size_t Posizione, std::size_t& Successivo) {
    Record_DNS rec;
    if (const auto e = r.Salta_Nome(Posizione, rec.Campi); e != Esito_Lettura::Ok)
        throw Risposta_DNS_Malformata(e, Posizione);
    rec.Tipo = r.U16(rec.Campi);
    rec.Lunghezza = r.U16(rec.Campi + 8);
    rec.Rdata = rec.Campi + 10;
    Successivo = rec.Rdata + rec.Lunghezza;
    if (Successivo > r.Lunghezza()) throw Risposta_DNS_Malformata(Esito_Lettura::Oltre_La_Fine, rec.Rdata);
    return rec;
}

// The position of the first answer record: past the header and every question.
std::size_t Inizio_Risposte(const Lettore_DNS& r) {
    std::size_t p = 12;
    for (std::uint16_t q = r.U16(4); q > 0; --q) {
        if (const auto e = r.Salta_Nome(p, p); e != Esito_Lettura::Ok) throw Risposta_DNS_Malformata(e, p);
        p += 4;
    }
    return p;
}

// The longest chain of aliases followed to the mail exchangers.
constexpr std::uint32_t Max_Alias = 8;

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

namespace {

// The exchangers of an MX answer in the order of the answer, with their preferences. Aliases at the
// head of the answer are followed (Cercato ends as the chain's end); a record of another type, or
// after an alias one owned by another name, ends the list. Implicito: the answer holds no record
// but aliases, so the name itself (the chain's end) is its own mail exchanger.
std::vector<std::pair<std::int16_t, std::string>> Scambiatori(std::span<const std::uint8_t> Risposta,
                                                              std::string& Cercato, bool& Implicito) {
    const Lettore_DNS r(Risposta);
    const std::uint16_t ancount = r.U16(6);
    std::size_t fine = 0;
    const std::string domanda = r.Nome(12, fine);
    std::size_t dopo = 0;
    if (const auto e = r.Salta_Nome(12, dopo); e != Esito_Lettura::Ok) throw Risposta_DNS_Malformata(e, 12);
    std::size_t record = dopo + 4; // past QTYPE and QCLASS

    // A domain that is an alias is answered with the chain of its aliases first and the mail
    // exchangers of the chain's end after it: follow the chain, so that such a domain is not taken
    // for one without a mail exchanger.
    Cercato = domanda;
    std::uint32_t alias = 0;
    while (alias < ancount) {
        std::size_t campi = 0;
        if (const auto e = r.Salta_Nome(record, campi); e != Esito_Lettura::Ok)
            throw Risposta_DNS_Malformata(e, record);
        if (r.U16(campi) != Tipo_CNAME) break;
        std::size_t f = 0;
        if (!Uguale_Senza_Maiuscole(r.Nome(record, f), Cercato)) break;
        // An honest chain is short; one longer than this is a loop or a broken answer, which says
        // nothing about the domain.
        if (alias == Max_Alias) throw Risposta_DNS_Malformata(Esito_Lettura::Troppi_Salti, record);
        const std::uint16_t rdlength = r.U16(campi + 8);
        Cercato = r.Nome(campi + 10, f);
        record = campi + 10 + rdlength;
        ++alias;
    }
    Implicito = ancount == alias && !Cercato.empty();

    std::vector<std::pair<std::int16_t, std::string>> elenco;
    for (std::uint32_t k = 1; k <= ancount - alias; ++k) {
        std::size_t campi = 0;
        if (const auto e = r.Salta_Nome(record, campi); e != Esito_Lettura::Ok)
            throw Risposta_DNS_Malformata(e, record);
        // Only the low byte of TYPE tells an MX record; anything else (an alias) ends the list.
        if (r.U8(campi + 1) != Tipi_Query::MX) break;
        // After an alias only the exchangers of its target count.
        if (alias > 0) {
            std::size_t f = 0;
            if (!Uguale_Senza_Maiuscole(r.Nome(record, f), Cercato)) break;
        }
        const std::uint16_t rdlength = r.U16(campi + 8);
        const std::size_t rdata = campi + 10;
        const auto preferenza = static_cast<std::int16_t>(r.U16(rdata));
        std::size_t f = 0;
        elenco.emplace_back(preferenza, r.Nome(rdata + 2, f));
        record = rdata + rdlength;
    }
    return elenco;
}

// The exchangers in the order they are tried: lowest preference first (signed), equals in the
// order of the answer.
std::vector<std::string> In_Ordine(std::vector<std::pair<std::int16_t, std::string>> Elenco) {
    std::stable_sort(Elenco.begin(), Elenco.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nomi;
    nomi.reserve(Elenco.size());
    for (auto& [p, n] : Elenco)
        nomi.push_back(std::move(n));
    return nomi;
}

} // namespace

std::string Scegli_MX(std::span<const std::uint8_t> Risposta, std::uint8_t Indice_MX) {
    std::string cercato;
    bool implicito = false;
    const std::vector<std::string> nomi = In_Ordine(Scambiatori(Risposta, cercato, implicito));
    // No exchanger records: the name itself is its own mail exchanger, the alias's target when the
    // domain is an alias.
    if (nomi.empty()) return implicito ? cercato : std::string();
    const std::size_t posto = Indice_MX > 1 ? static_cast<std::size_t>(Indice_MX) - 1 : 0;
    return posto < nomi.size() ? nomi[posto] : nomi[0];
}

std::size_t Numero_MX(std::span<const std::uint8_t> Risposta) {
    std::string cercato;
    bool implicito = false;
    const std::size_t n = Scambiatori(Risposta, cercato, implicito).size();
    return n > 0 ? n : (implicito ? 1 : 0);
}

bool Scambiatori_Esauriti(std::uint8_t Indice_MX, std::size_t Numero) {
    return Indice_MX > 1 && (Indice_MX > Numero || Indice_MX > Indice_MX_Massimo);
}

std::optional<std::uint32_t> Secondi_Validita(std::span<const std::uint8_t> Risposta) {
    try {
        const Lettore_DNS r(Risposta);
        const std::uint16_t ancount = r.U16(6), nscount = r.U16(8);
        std::size_t p = Inizio_Risposte(r);
        std::optional<std::uint32_t> minimo;
        for (std::uint16_t k = 0; k < ancount; ++k) {
            const Record_DNS rec = Leggi_Record(r, p, p);
            const std::uint32_t t = TTL(r, rec.Campi + 4);
            if (!minimo || t < *minimo) minimo = t;
        }
        if (ancount > 0) return minimo;
        for (std::uint16_t k = 0; k < nscount; ++k) {
            const Record_DNS rec = Leggi_Record(r, p, p);
            if (rec.Tipo != Tipo_SOA) continue;
            // RDATA: two names, then SERIAL, REFRESH, RETRY, EXPIRE and MINIMUM.
            std::size_t q = rec.Rdata;
            for (int nome = 0; nome < 2; ++nome)
                if (const auto e = r.Salta_Nome(q, q); e != Esito_Lettura::Ok)
                    throw Risposta_DNS_Malformata(e, q);
            if (q + 20 > rec.Rdata + rec.Lunghezza)
                throw Risposta_DNS_Malformata(Esito_Lettura::Oltre_La_Fine, q);
            return std::min(TTL(r, rec.Campi + 4), TTL(r, q + 16));
        }
        return std::nullopt;
    } catch (const Risposta_DNS_Malformata&) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> Leggi_A(std::span<const std::uint8_t> Risposta) {
    const Lettore_DNS r(Risposta);
    const std::uint16_t ancount = r.U16(6);
    std::size_t p = Inizio_Risposte(r);
    for (std::uint16_t k = 0; k < ancount; ++k) {
        const Record_DNS rec = Leggi_Record(r, p, p);
        if (rec.Tipo != Tipi_Query::A || r.U16(rec.Campi + 2) != 1 || rec.Lunghezza != 4) continue;
        std::uint32_t a = 0;
        auto* b = reinterpret_cast<std::uint8_t*>(&a);
        for (std::size_t i = 0; i < 4; ++i)
            b[i] = r.U8(rec.Rdata + i);
        return a;
    }
    return std::nullopt;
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
