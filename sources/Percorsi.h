// Path and file-search routines shared by everything that picks, tests or builds a file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// 1 = network path (two leading backslashes), 2 = slash or FTP path, 0 = local or any other
// non-empty path, -1 = empty.
int Tipo_Percorso(const std::string& Percorso);
// The separator a path is built with: "\\" for network paths and paths written the Windows way
// (a drive letter, or backslashes and no slash), "/" for everything else, as paths are here.
char Separatore_Del_Percorso(const std::string& Percorso);
std::string Cartella_Del_Percorso(const std::string& Percorso);
std::string Nome_Del_Percorso(const std::string& Percorso);

// The state of a directory search, owned by the caller across calls of Cerca_File.
// The matches are gathered when the search starts and handed out one per call, in name order.
struct Ricerca_File {
    bool Aperta = false;
    std::vector<std::string> Nomi;
    std::size_t Prossimo = 0;
    void Chiudi() {
        Aperta = false;
        Nomi.clear();
        Prossimo = 0;
    }
};

// The result of Cerca_File: a file name, the failure value -1, or the empty value (no more names).
struct Esito_Ricerca {
    enum class Tipo { Nome, Fallita, Vuoto } Genere = Tipo::Vuoto;
    std::string Nome;
    bool operator==(const Esito_Ricerca&) const = default;
    static Esito_Ricerca Trovato(std::string n) { return {Tipo::Nome, std::move(n)}; }
    static Esito_Ricerca Meno_Uno() { return {Tipo::Fallita, {}}; }
    static Esito_Ricerca Vuoto() { return {}; }
};

// With a pattern: starts a new search and returns the first match (or -1). With an empty pattern:
// the next match of the search in Dati (or the empty value, closing the search). Only "*" and "?"
// are wildcards. FTP paths are never searched; paths beginning with "/" are ordinary local paths
// here and are searched like any other.
Esito_Ricerca Cerca_File(const std::string& Modello, Ricerca_File& Dati, bool Solo_Verifica);
bool File_Esiste(const std::string& Percorso);

// The path of the verified copy of a list file: "_Verified" before the file's extension, beside
// it ("list.mdb" gives "list_Verified.mdb", "page.html" "page_Verified.html"; a name without an
// extension gets "_Verified" at its end).
std::string Percorso_Verificato(const std::string& Percorso);
// The name earlier versions gave the copy: "_Verified" before the name's last four characters
// ("page.html" gave "page._Verifiedhtml"). Such a copy is still found and taken over.
std::string Percorso_Verificato_Vecchio(const std::string& Percorso);

} // namespace orvalis
