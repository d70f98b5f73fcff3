/*
 * Checks an address's form. It needs exactly one "@" and a non-empty local part of ASCII letters
 * and digits, with '.', '_' or '-' allowed after the first character. The domain must have at
 * least two dot-separated labels, each two or more characters of letters, digits or '-'. Letters
 * are compared after Minuscola.
 */
#include "engine/Sintassi.h"

#include "platform/Testo_Ascii.h"

namespace orvalis {
namespace {

// Only the 26 ASCII letters count: accented letters are rejected, also after lower-casing.
bool Lettera(char c) {
    return c >= 'a' && c <= 'z';
}
bool Cifra(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool Controlla_Sintassi(std::string_view Indirizzo) {
    const auto chiocciola = Indirizzo.find('@');
    if (chiocciola == std::string_view::npos) return false;
    if (Indirizzo.find('@', chiocciola + 1) != std::string_view::npos) return false;

    const std::string_view locale = Indirizzo.substr(0, chiocciola);
    const std::string_view dominio = Indirizzo.substr(chiocciola + 1);

    if (locale.empty()) return false;
    for (std::size_t i = 0; i < locale.size(); ++i) {
        const char c = Minuscola(locale[i]);
        const bool ammesso = Lettera(c) || Cifra(c) || (i > 0 && (c == '.' || c == '_' || c == '-'));
        if (!ammesso) return false;
    }

    // A domain without a dot has a single label and fails here.
    if (dominio.find('.') == std::string_view::npos) return false;
    std::size_t inizio = 0;
    while (true) {
        const auto punto = dominio.find('.', inizio);
        const std::string_view etichetta =
            dominio.substr(inizio, punto == std::string_view::npos ? std::string_view::npos : punto - inizio);
        if (etichetta.size() < 2) return false;
        for (char c : etichetta) {
            c = Minuscola(c);
            if (!(Lettera(c) || Cifra(c) || c == '-')) return false;
        }
        if (punto == std::string_view::npos) break;
        inizio = punto + 1;
    }
    return true;
}

} // namespace orvalis
