// What the source fuzz targets share: the input as a file the readers open by path, and the
// reading of a source as the loader reads it.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace orvalis::fuzz {

// The input as a file in memory, rewritten for each input (one per fuzz target); empty when it
// cannot be written.
inline std::string File_In_Memoria(const char* Nome, const std::uint8_t* Dati, std::size_t Dimensione) {
    static const int fd = memfd_create(Nome, 0);
    static const std::string percorso = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, Dati, Dimensione, 0) != static_cast<ssize_t>(Dimensione))
        return {};
    return percorso;
}

// A folder of its own for the input's files, made once per process; empty when it cannot be made.
inline const std::string& Cartella_Di_Lavoro(const char* Nome) {
    static const std::string cartella = [Nome] {
        std::string modello = "/tmp/" + std::string(Nome) + "_XXXXXX";
        return std::string(mkdtemp(modello.data()) ? modello : "");
    }();
    return cartella;
}

// Opens the source of the connection string and reads the catalog, then every column of every
// table it names and of Altre.
inline void Leggi_Tutte_Le_Tabelle(const std::string& Stringa_Connessione,
                                   std::vector<Tabella_Catalogo> Altre = {}) {
    Errore_DB errore;
    auto cnn = Apri_Connessione(Stringa_Connessione, errore);
    if (!cnn) return;
    std::vector<Tabella_Catalogo> catalogo;
    if (!cnn->Catalogo(catalogo, errore)) return;
    catalogo.insert(catalogo.end(), Altre.begin(), Altre.end());
    for (const auto& t : catalogo) {
        auto rs = Apri_Recordset(*cnn, "SELECT * FROM " + Tra_Parentesi(t.Nome), errore);
        if (!rs) continue;
        while (!rs->Fine()) {
            for (std::size_t c = 0; c < rs->Numero_Campi(); ++c)
                rs->Campo(c);
            if (!rs->Avanza(errore)) break;
        }
    }
}

} // namespace orvalis::fuzz
