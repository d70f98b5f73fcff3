// Letter case of ASCII text. Names, keywords and labels of files and protocols are compared without
// regard to case, and only the 26 ASCII letters have one here: bytes above 127 (UTF-8 included) are
// left as they are, whatever the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace orvalis {

constexpr char Minuscola(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII capitals made small.
std::string Minuscole(std::string_view Testo);

// True when A and B differ at most in the case of ASCII letters.
bool Uguale_Senza_Maiuscole(std::string_view A, std::string_view B);

} // namespace orvalis
