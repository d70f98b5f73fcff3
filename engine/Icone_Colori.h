// The icons and colours the rows of the address list are shown with.
#pragma once

#include <cstdint>

namespace orvalis {

// Row icons.
namespace Icone {
constexpr std::uint8_t In_Corso = 1;
constexpr std::uint8_t Caricata = 4;
constexpr std::uint8_t Valida = 5;
constexpr std::uint8_t Invalida = 6;
constexpr std::uint8_t Non_Verificata = 7;
} // namespace Icone

// Colours are 0x00BBGGRR like RGB() builds them.
constexpr std::uint32_t RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

} // namespace orvalis
