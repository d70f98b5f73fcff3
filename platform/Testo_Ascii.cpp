/*
 * Applies the header's one-character Minuscola to whole texts: a lowercase copy, and a comparison
 * by length and then byte by byte.
 */
#include "platform/Testo_Ascii.h"

namespace orvalis {

std::string Minuscole(std::string_view Testo) {
    std::string r(Testo);
    for (char& c : r)
        c = Minuscola(c);
    return r;
}

bool Uguale_Senza_Maiuscole(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (Minuscola(A[i]) != Minuscola(B[i])) return false;
    return true;
}

} // namespace orvalis
