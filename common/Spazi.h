// Blanks around a text. Most texts of the program (addresses, host names, file names, list rows) lose
// only spaces; the hand-written connection strings and settings lose tabs as well.
#pragma once

#include <string_view>

namespace orvalis {

// Without the spaces at either end.
std::string_view Senza_Blank(std::string_view Testo);
// Without the spaces at the end.
std::string_view Senza_Blank_Finali(std::string_view Testo);

// Without the spaces and tabs at either end, at the start, at the end.
std::string_view Senza_Spazi(std::string_view Testo);
std::string_view Senza_Spazi_Iniziali(std::string_view Testo);
std::string_view Senza_Spazi_Finali(std::string_view Testo);

} // namespace orvalis
