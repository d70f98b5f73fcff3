// The table of interface texts, loaded by number from the language file of the chosen language.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

constexpr int Max_Testi_Lingua = 1000;
using Tabella_Testi = std::array<std::string, Max_Testi_Lingua + 1>;

// Text n comes from line n of the language file; slot 0 is never filled.
extern Tabella_Testi TestiLingua;

// The file name of a language ("Lang_Ita.dat" ... "Lang_Ch2.dat"), empty for any other value.
std::string Nome_File_Lingua(int Language);

// Fills Tabella from the content of a language file: line i (from 1) gives text i, characters 1 to
// 5 are dropped and the text ends before the first "=%!%=" that is not at its very start. Slots
// beyond the last line keep what they held; lines beyond 1000 are ignored.
void Leggi_Testi_Lingua(std::string_view Contenuto, Tabella_Testi& Tabella);

// Loads the file of GlobalSetting.Language from CartellaProgramma into TestiLingua. A missing file
// (or a language with no file) shows the critical message and ends the program.
void RiempiArrayLingua();

// Text n of the table; empty outside 0..1000.
const std::string& Traduci(std::int16_t n);

} // namespace orvalis
