// Feeds arbitrary bytes to the Paradox source backend as one table of a folder. The table is read
// first in this process, so that the fuzzer sees the coverage and the faults of pxlib behind our
// header check; a table read that way is then opened as the loader opens it, through the reading
// child: the catalog, then every column of every table.
#include "sources/Backend.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace orvalis {
bool Leggi_Paradox_Diretto(const std::string& Percorso, std::vector<Tabella_Memoria>& Tabelle,
                           Errore_DB& Errore);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string& cartella = orvalis::fuzz::Cartella_Di_Lavoro("fuzz_db");
    if (cartella.empty()) return 0;
    const std::string file = cartella + "/tabella.db";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool scritto = ::write(fd, dati, dimensione) == static_cast<ssize_t>(dimensione);
    ::close(fd);
    if (!scritto) return 0;
    using namespace orvalis;
    Errore_DB errore;
    // An encrypted table goes only through the child: its chain of data blocks cannot be checked
    // before pxlib walks it, and a damaged one makes pxlib loop until the child's CPU limit.
    const auto u32 = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(i + k < dimensione ? dati[i + k] : 0) << (8 * k);
        return v;
    };
    const std::uint32_t chiave = u32(0x25);
    const bool cifrata =
        (chiave != 0 && chiave != 0xFF00FF00U) || (dimensione > 0x39 && dati[0x39] >= 5 && u32(0x5C) != 0);
    std::vector<Tabella_Memoria> letto;
    if (!cifrata && !Leggi_Paradox_Diretto(file, letto, errore)) return 0;
    fuzz::Leggi_Tutte_Le_Tabelle("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + cartella +
                                 ";Extended Properties=Paradox 5.x;");
    return 0;
}
