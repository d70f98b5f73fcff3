// Feeds arbitrary bytes to the Paradox source backend as one table of a folder, as the loader opens
// it: the catalog, then every column of every table.
#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    static const std::string cartella = [] {
        char modello[] = "/tmp/fuzz_db_XXXXXX";
        const char* c = ::mkdtemp(modello);
        return std::string(c ? c : "");
    }();
    if (cartella.empty()) return 0;
    const std::string file = cartella + "/tabella.db";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool scritto = ::write(fd, dati, dimensione) == static_cast<ssize_t>(dimensione);
    ::close(fd);
    if (!scritto) return 0;
    using namespace orvalis;
    Errore_DB errore;
    auto cnn = Apri_Connessione("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + cartella +
                                    ";Extended Properties=Paradox 5.x;",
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
