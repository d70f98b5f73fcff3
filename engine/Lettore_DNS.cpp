/*
 * Bounds-checked reads of a DNS datagram. Each checking read returns an Esito_Lettura and leaves
 * its output untouched on failure, and each throwing overload wraps one, turning any failure into
 * Risposta_DNS_Malformata with the offset asked for. Nome follows compression pointers under a
 * jump count and a range check. Salta_Nome uses Nome to find where the name ends in place.
 */
#include "engine/Lettore_DNS.h"

namespace orvalis {

namespace {
const char* Descrizione(Esito_Lettura Motivo) {
    switch (Motivo) {
    case Esito_Lettura::Oltre_La_Fine:
        return "DNS answer read past its end";
    case Esito_Lettura::Puntatore_Fuori:
        return "DNS answer has a compression pointer outside it";
    case Esito_Lettura::Troppi_Salti:
        return "DNS answer has a compression pointer loop";
    default:
        return "DNS answer is malformed";
    }
}

// Posizione is the offset the caller asked for, not where inside a name the failure happened.
void Verifica(Esito_Lettura e, std::size_t Posizione) {
    if (e != Esito_Lettura::Ok) throw Risposta_DNS_Malformata(e, Posizione);
}
} // namespace

Risposta_DNS_Malformata::Risposta_DNS_Malformata(Esito_Lettura Motivo, std::size_t Posizione)
    : std::runtime_error(std::string(Descrizione(Motivo)) + " (offset " + std::to_string(Posizione) + ")"),
      motivo_(Motivo) {}

Esito_Lettura Lettore_DNS::U8(std::size_t Posizione, std::uint8_t& Valore) const {
    if (Posizione >= dati_.size()) return Esito_Lettura::Oltre_La_Fine;
    Valore = dati_[Posizione];
    return Esito_Lettura::Ok;
}

Esito_Lettura Lettore_DNS::U16(std::size_t Posizione, std::uint16_t& Valore) const {
    // Checked in two steps so that Posizione + 2 cannot overflow near the top of size_t.
    if (Posizione >= dati_.size() || dati_.size() - Posizione < 2) return Esito_Lettura::Oltre_La_Fine;
    Valore = static_cast<std::uint16_t>((dati_[Posizione] << 8) | dati_[Posizione + 1]);
    return Esito_Lettura::Ok;
}

Esito_Lettura Lettore_DNS::Nome(std::size_t Posizione, std::string& Nome, std::size_t& Fine) const {
    Nome.clear();
    std::size_t p = Posizione;
    bool in_posto = true; // still on the name's own bytes, not on bytes reached through a pointer
    int salti = 0;
    for (;;) {
        std::uint8_t l = 0;
        if (const auto e = U8(p, l); e != Esito_Lettura::Ok) return e;
        // Top two bits set means a two-byte pointer whose low 14 bits are the target: bytes C0 0C
        // jump to offset 12.
        if ((l & 0xC0) == 0xC0) {
            std::uint16_t puntatore = 0;
            if (const auto e = U16(p, puntatore); e != Esito_Lettura::Ok) return e;
            // Only the first pointer fixes Fine; pointers met after a jump lie in other names'
            // bytes.
            if (in_posto) Fine = p;
            in_posto = false;
            if (++salti > Max_Salti) return Esito_Lettura::Troppi_Salti;
            p = puntatore & 0x3FFFu;
            if (p >= dati_.size()) return Esito_Lettura::Puntatore_Fuori;
            continue;
        }
        if (l == 0) {
            if (in_posto) Fine = p;
            return Esito_Lettura::Ok;
        }
        // Lengths 64 to 191 have no meaning in a name; read them as plain lengths, as the bytes
        // are still bounded by the datagram.
        if (p + 1 + l > dati_.size()) return Esito_Lettura::Oltre_La_Fine;
        if (!Nome.empty()) Nome += '.';
        Nome.append(reinterpret_cast<const char*>(dati_.data() + p + 1), l);
        p += 1 + static_cast<std::size_t>(l);
    }
}

Esito_Lettura Lettore_DNS::Salta_Nome(std::size_t Posizione, std::size_t& Dopo) const {
    std::string nome;
    std::size_t fine = 0;
    if (const auto e = Nome(Posizione, nome, fine); e != Esito_Lettura::Ok) return e;
    std::uint8_t b = 0;
    // Nome already read the byte at fine, so this read cannot fail. Its top bits tell a two-byte
    // pointer from a one-byte zero.
    U8(fine, b);
    Dopo = fine + ((b & 0xC0) == 0xC0 ? 2 : 1);
    return Esito_Lettura::Ok;
}

std::uint8_t Lettore_DNS::U8(std::size_t Posizione) const {
    std::uint8_t v = 0;
    Verifica(U8(Posizione, v), Posizione);
    return v;
}

std::uint16_t Lettore_DNS::U16(std::size_t Posizione) const {
    std::uint16_t v = 0;
    Verifica(U16(Posizione, v), Posizione);
    return v;
}

std::string Lettore_DNS::Nome(std::size_t Posizione, std::size_t& Fine) const {
    std::string n;
    Verifica(Nome(Posizione, n, Fine), Posizione);
    return n;
}

} // namespace orvalis
