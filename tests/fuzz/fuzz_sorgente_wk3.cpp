// Feeds arbitrary bytes to the Lotus source backend. The workbook is read first in this process,
// so that the fuzzer sees the coverage and the faults of libwps; a workbook read that way is then
// opened through a file as the loader opens it, through the reading child: the catalog, then every
// column of every table.
#include "sources/Backend.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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
    static const int fd = memfd_create("fuzz.wk3", 0);
    static const std::string percorso = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, dati, dimensione, 0) != static_cast<ssize_t>(dimensione))
        return 0;
    using namespace orvalis;
    Errore_DB errore;
    auto cnn = Apri_Connessione("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + percorso +
                                    ";Extended Properties=Lotus WK3;",
                                errore);
    if (!cnn) return 0;
    std::vector<Tabella_Catalogo> catalogo;
    if (!cnn->Catalogo(catalogo, errore)) return 0;
    for (const auto& t : catalogo) {
        auto rs = Apri_Recordset(*cnn, "SELECT * FROM " + Tra_Parentesi(t.Nome), errore);
        if (!rs) continue;
        while (!rs->Fine()) {
            for (std::size_t c = 0; c < rs->Numero_Campi(); ++c)
                rs->Campo(c);
            if (!rs->Avanza(errore)) break;
        }
    }
    return 0;
}
