// Feeds arbitrary bytes to the text and CSV source reader: decoding, then every row.
#include "sources/Lettore_Csv.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    orvalis::Lettore_Csv lettore(std::string(reinterpret_cast<const char*>(dati), dimensione));
    std::vector<orvalis::Valore_DB> campi;
    std::size_t righe = 0;
    while (lettore.Prossima_Riga(campi)) {
        // Every line is a row: there can never be more rows than bytes, plus one.
        if (++righe > dimensione + 1) __builtin_trap();
    }
    return 0;
}
