// Feeds arbitrary bytes to the Lotus source backend. The workbook is read first in this process,
// so that the fuzzer sees the coverage and the faults of libwps; a workbook read that way is then
// opened through a file as the loader opens it, through the reading child: the catalog, then every
// column of every table.
#include "sources/Backend.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis {
bool Leggi_Lotus_Diretto(const std::string& Dati, std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    {
        orvalis::Errore_DB errore;
        std::vector<orvalis::Tabella_Memoria> letto;
        if (!orvalis::Leggi_Lotus_Diretto(std::string(reinterpret_cast<const char*>(dati), dimensione), letto,
                                          errore))
            return 0;
    }
    const std::string percorso = orvalis::fuzz::File_In_Memoria("fuzz.wk3", dati, dimensione);
    if (percorso.empty()) return 0;
    orvalis::fuzz::Leggi_Tutte_Le_Tabelle("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + percorso +
                                          ";Extended Properties=Lotus WK3;");
    return 0;
}
