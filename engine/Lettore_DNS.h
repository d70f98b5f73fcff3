// The one reader of DNS answers. An answer comes from the network, so every byte of it is read
// through here: each read says whether it stayed inside the datagram, and names are followed through
// compression pointers only within the datagram and only for a bounded number of jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace orvalis {

enum class Esito_Lettura {
    Ok,
    Oltre_La_Fine,   // a read past the last byte of the datagram
    Puntatore_Fuori, // a compression pointer to an offset outside the datagram
    Troppi_Salti,    // more pointer jumps than any honest name needs: a loop
};

// An answer the lookup cannot read; the caller handles it as a failed lookup.
class Risposta_DNS_Malformata : public std::runtime_error {
public:
    Risposta_DNS_Malformata(Esito_Lettura Motivo, std::size_t Posizione);
    Esito_Lettura Motivo() const { return motivo_; }

private:
    Esito_Lettura motivo_;
};

class Lettore_DNS {
public:
    // A name of up to 255 bytes has at most 127 labels; more jumps than that can only be a loop.
    static constexpr int Max_Salti = 127;

    explicit Lettore_DNS(std::span<const std::uint8_t> Dati) : dati_(Dati) {}

    std::size_t Lunghezza() const { return dati_.size(); }

    Esito_Lettura U8(std::size_t Posizione, std::uint8_t& Valore) const;
    Esito_Lettura U16(std::size_t Posizione, std::uint16_t& Valore) const; // big-endian

    // Reads the domain name at Posizione: labels joined with ".", no trailing dot, compression
    // pointers followed. Fine is where the name ends in place: the position of its final zero byte,
    // or of the first byte of the pointer that ends it.
    Esito_Lettura Nome(std::size_t Posizione, std::string& Nome, std::size_t& Fine) const;
    // The position just after the name in place (after its zero byte or its two-byte pointer).
    Esito_Lettura Salta_Nome(std::size_t Posizione, std::size_t& Dopo) const;

    // The same reads for code that treats a failure as the lookup's run-time error.
    std::uint8_t U8(std::size_t Posizione) const;
    std::uint16_t U16(std::size_t Posizione) const;
    std::string Nome(std::size_t Posizione, std::size_t& Fine) const;

private:
    std::span<const std::uint8_t> dati_;
};

} // namespace orvalis
