// Feeds arbitrary bytes to the dBase and FoxPro source backend through files of a folder, as the
// loader opens them. The input is split: byte 0 chooses dBase or FoxPro, bytes 1-2 give the length
// of the table, the rest is its memo file (.dbt or .fpt) or, for FoxPro, a database container.
#include "tests/fuzz/Lettura_Completa.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Scrivi(const std::string& percorso, const std::uint8_t* dati, std::size_t n) {
    if (FILE* f = std::fopen(percorso.c_str(), "wb")) {
        if (n) std::fwrite(dati, 1, n, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string& cartella = orvalis::fuzz::Cartella_Di_Lavoro("fuzz_dbf");
    if (cartella.empty() || dimensione < 3) return 0;
    const bool foxpro = dati[0] & 1;
    const bool contenitore = dati[0] & 2;
    std::size_t n = dati[1] | (static_cast<std::size_t>(dati[2]) << 8);
    dati += 3;
    dimensione -= 3;
    if (n > dimensione) n = dimensione;
    for (const char* f : {"/t.dbf", "/t.dbt", "/t.fpt", "/d.dbc", "/d.dct"})
        std::remove((cartella + f).c_str());
    Scrivi(cartella + "/t.dbf", dati, n);
    if (foxpro && contenitore)
        Scrivi(cartella + "/d.dbc", dati + n, dimensione - n);
    else
        Scrivi(cartella + (foxpro ? "/t.fpt" : "/t.dbt"), dati + n, dimensione - n);
    // The table itself too, in case the catalog does not name it.
    orvalis::fuzz::Leggi_Tutte_Le_Tabelle(foxpro ? "Provider=vfpoledb;Data Source=" + cartella + ";"
                                                 : "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                                       cartella + ";Extended Properties=DBASE III;",
                                          {{"t", "TABLE", {}}});
    return 0;
}
