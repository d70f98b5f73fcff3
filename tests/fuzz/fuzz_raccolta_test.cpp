// Feeds arbitrary bytes to the test list's block scanner, block after block as a folder file is
// read, and checks what it keeps: at most 50 addresses, each once, each valid UTF-8 with an "@"
// and ending with a listed top-level domain.
#include "sources/Raccolta_Test.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

bool Utf8_Valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80             ? 0
                        : (c & 0xE0) == 0xC0 ? 1
                        : (c & 0xF0) == 0xE0 ? 2
                        : (c & 0xF8) == 0xF0 ? 3
                                             : 9;
        if (n == 9 || i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string_view tutto(reinterpret_cast<const char*>(dati), dimensione);
    orvalis::Raccolta_Indirizzi r;
    for (std::size_t i = 0; i < tutto.size() && !r.Piena(); i += orvalis::Dimensione_Blocco_Test)
        r.Scansiona_Blocco(tutto.substr(i, orvalis::Dimensione_Blocco_Test));
    const auto& trovati = r.Indirizzi();
    if (trovati.size() > 50) __builtin_trap();
    if (std::set<std::string>(trovati.begin(), trovati.end()).size() != trovati.size()) __builtin_trap();
    for (const std::string& a : trovati) {
        if (a.find('@') == std::string::npos || !Utf8_Valido(a)) __builtin_trap();
        const bool con_codice =
            std::any_of(orvalis::Domini_Primo_Livello.begin(), orvalis::Domini_Primo_Livello.end(),
                        [&](std::string_view c) { return a.ends_with("." + std::string(c)); });
        if (!con_codice) __builtin_trap();
    }
    return 0;
}
