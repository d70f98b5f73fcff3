// Feeds arbitrary bytes to the language-file reader.
#include "core/Lingua.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    // Static, so each input is read into the table that earlier inputs already filled, unless the
    // reader clears it.
    static orvalis::Tabella_Testi tabella;
    // The view spans exactly the input bytes, with no copy and no terminating null.
    orvalis::Leggi_Testi_Lingua(std::string_view(reinterpret_cast<const char*>(dati), dimensione), tabella);
    return 0;
}
