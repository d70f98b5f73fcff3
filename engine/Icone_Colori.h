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

// The text colours of the list's State and Note columns, drawn on the list's white background.
// Each keeps its hue (blue valid, red no verdict, green refused or DNS failure, grey invalid) but is
// dark enough to be read: a contrast of at least 4.5:1 against white, where the pure colours
// (green 1.4:1, grey 2.6:1, blue 3.7:1, red 4.0:1) were hard to read or looked disabled.
namespace Colori_Righe {
constexpr std::uint32_t In_Attesa = RGB(0, 0, 0);                // pending, from a state file
constexpr std::uint32_t Valida = RGB(0, 116, 228);               // blue
constexpr std::uint32_t Non_Verificata = RGB(238, 0, 0);         // red: no verdict from the server
constexpr std::uint32_t Non_Verificata_Rifiuto = RGB(0, 138, 0); // green: a refusal or a DNS failure
constexpr std::uint32_t Invalida = RGB(118, 118, 118);           // grey, with the row in bold
constexpr std::uint32_t In_Verifica = Non_Verificata;            // the note while the row is checked
// Every colour above, for whoever must check them all.
constexpr std::uint32_t Tutti[] = {In_Attesa, Valida,     Non_Verificata, Non_Verificata_Rifiuto,
                                   Invalida,  In_Verifica};
} // namespace Colori_Righe

} // namespace orvalis
