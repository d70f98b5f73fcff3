// Feeds arbitrary bytes to the Paradox source backend as one table of a folder. The table is read
// first in this process, so that the fuzzer sees the coverage and the faults of pxlib behind our
// header check; a table read that way is then opened as the loader opens it, through the reading
// child: the catalog, then every column of every table. Then the writer of the verified copy: the
// folder opened for writing, the table's first field checked, some of its values dropped or
// cleared, the table saved; a table that read before must still read after.
#include "sources/Backend.h"
#include "sources/Caricamento.h"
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
    const std::string connessione =
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + cartella + ";Extended Properties=Paradox 5.x;";
    fuzz::Leggi_Tutte_Le_Tabelle(connessione);
    if (cifrata || letto.size() != 1 || letto[0].Catalogo.Colonne.empty()) return 0;
    auto cnn = Apri_Connessione(connessione, errore, true);
    if (!cnn) return 0;
    const std::string& campo = letto[0].Catalogo.Colonne[0];
    // The way of dropping from the input's length, so that every seed tries another.
    const std::size_t modo = dimensione % 4;
    if (!cnn->Scrittura_Possibile("tabella", campo, modo != 0, errore)) return 0;
    const Valore_Svuotato nuovo[] = {Valore_Svuotato::Vuoto, Valore_Svuotato::Vuoto, Valore_Svuotato::Null,
                                     Valore_Svuotato::Spazio};
    std::size_t fatti = 0;
    for (std::size_t r = 0; r < letto[0].Righe.size(); ++r) {
        const auto& riga = letto[0].Righe[r];
        std::string_view testo;
        if (riga.empty() || !Testo_Da_Caricare(riga[0], testo) || fatti++ % 2 == 1) continue;
        const Riga_Copia rc{static_cast<std::uint32_t>(r), std::string(testo)};
        const bool ok = modo == 0 ? cnn->Elimina_Riga("tabella", campo, rc, errore)
                                  : cnn->Svuota_Campo("tabella", campo, nuovo[modo], rc, errore);
        if (!ok) return 0;
    }
    if (!cnn->Salva_Modifiche(errore)) return 0;
    std::vector<Tabella_Memoria> dopo;
    if (!Leggi_Paradox_Diretto(file, dopo, errore)) __builtin_trap();
    return 0;
}
