/*
 * Trims characters from the ends of a text by narrowing the view, never copying. Each public
 * function pairs the two helpers with one set of dropped characters: a space, or a space and a
 * tab. Results point into the caller's text and live only as long as it does.
 */
#include "common/Spazi.h"

namespace orvalis {

namespace {

std::string_view Senza_Iniziali(std::string_view s, std::string_view quali) {
    const auto primo = s.find_first_not_of(quali);
    // A text made only of dropped characters, or an empty one, gives an empty view.
    return primo == std::string_view::npos ? std::string_view() : s.substr(primo);
}

std::string_view Senza_Finali(std::string_view s, std::string_view quali) {
    const auto ultimo = s.find_last_not_of(quali);
    return ultimo == std::string_view::npos ? std::string_view() : s.substr(0, ultimo + 1);
}

constexpr std::string_view Blank = " ";
constexpr std::string_view Spazi = " \t";

} // namespace

std::string_view Senza_Blank(std::string_view Testo) {
    return Senza_Iniziali(Senza_Finali(Testo, Blank), Blank);
}

std::string_view Senza_Blank_Finali(std::string_view Testo) {
    return Senza_Finali(Testo, Blank);
}

std::string_view Senza_Spazi(std::string_view Testo) {
    return Senza_Iniziali(Senza_Finali(Testo, Spazi), Spazi);
}

std::string_view Senza_Spazi_Iniziali(std::string_view Testo) {
    return Senza_Iniziali(Testo, Spazi);
}

std::string_view Senza_Spazi_Finali(std::string_view Testo) {
    return Senza_Finali(Testo, Spazi);
}

} // namespace orvalis
