// Feeds arbitrary bytes to the HTML source reader: charset detection, conversion, parsing, tables.
#include "sources/Lettore_Html.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    std::vector<orvalis::Tabella_Memoria> tabelle;
    orvalis::Errore_DB errore;
    orvalis::Leggi_Tabelle_Html(std::string_view(reinterpret_cast<const char*>(dati), dimensione), tabelle,
                                errore);
    return 0;
}
