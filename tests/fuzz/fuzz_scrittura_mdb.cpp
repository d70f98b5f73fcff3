// Feeds arbitrary bytes to the Access backend's writer, as the verified copy uses it: the database
// opened for writing, the first text fields of its first tables checked, a few of their values
// dropped or cleared, the changes synced, and every table read back. The samples of real
// databases beside the project, when there, seed the corpus: random bytes seldom make a catalog.
#include "sources/Tipi_Sorgente.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    namespace fs = std::filesystem;
    // The corpus folder is the last argument that is not an option.
    std::string corpus;
    for (int i = 1; i < *argc; ++i)
        if ((*argv)[i][0] != '-') corpus = (*argv)[i];
    std::error_code e;
    const fs::path campioni = fs::path(ORVALIS_SOURCE_DIR) / ".." / "shared" / "fixtures" / "mdb";
    if (corpus.empty() || !fs::is_directory(corpus, e) || !fs::is_directory(campioni, e)) return 0;
    for (const auto& f : fs::directory_iterator(campioni, e))
        if (f.path().extension() == ".mdb")
            fs::copy_file(f.path(), fs::path(corpus) / f.path().filename(), fs::copy_options::skip_existing,
                          e);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    const std::string percorso = fuzz::File_In_Memoria("fuzz_scrittura.mdb", dati, dimensione);
    if (percorso.empty()) return 0;
    const std::string stringa = Stringa_Connessione(Tipi::Access, percorso);
    Errore_DB errore;
    auto cnn = Apri_Connessione(stringa, errore, true);
    if (!cnn) return 0;
    std::vector<Tabella_Catalogo> catalogo;
    if (!cnn->Catalogo(catalogo, errore)) return 0;
    // The way of dropping from the input's length, so that every seed tries another.
    const std::size_t modo = dimensione % 4;
    const Valore_Svuotato nuovo[] = {Valore_Svuotato::Vuoto, Valore_Svuotato::Vuoto, Valore_Svuotato::Null,
                                     Valore_Svuotato::Spazio};
    std::size_t tabelle = 0;
    for (const auto& t : catalogo) {
        if (t.Tipo != "TABLE" || tabelle++ == 2) continue;
        for (std::size_t c = 0; c < t.Colonne.size() && c < 3; ++c) {
            if (!cnn->Scrittura_Possibile(t.Nome, t.Colonne[c], modo != 0, errore)) continue;
            std::vector<std::string> valori;
            if (auto rs = Apri_Recordset(
                    *cnn, "SELECT " + Tra_Parentesi(t.Colonne[c]) + " FROM " + Tra_Parentesi(t.Nome), errore))
                while (!rs->Fine() && valori.size() < 4) {
                    if (const Valore_DB v = rs->Campo(0); !v.Nullo) valori.push_back(v.Testo);
                    if (!rs->Avanza(errore)) break;
                }
            for (const auto& v : valori)
                if (!(modo == 0 ? cnn->Elimina_Righe(t.Nome, t.Colonne[c], v, errore)
                                : cnn->Svuota_Campo(t.Nome, t.Colonne[c], nuovo[modo], v, errore)))
                    break;
            cnn->Salva_Modifiche(errore);
            break;
        }
    }
    cnn.reset();
    fuzz::Leggi_Tutte_Le_Tabelle(stringa);
    return 0;
}
