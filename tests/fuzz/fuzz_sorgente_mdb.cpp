// Feeds arbitrary bytes to the Access source backend through a file, as the loader opens it: the
// catalog, then every column of every table.
#include "tests/fuzz/Lettura_Completa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string percorso = orvalis::fuzz::File_In_Memoria("fuzz.mdb", dati, dimensione);
    if (percorso.empty()) return 0;
    orvalis::fuzz::Leggi_Tutte_Le_Tabelle("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + percorso +
                                          ";Jet OLEDB:Engine Type=4;");
    return 0;
}
