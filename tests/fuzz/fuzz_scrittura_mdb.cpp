// Feeds arbitrary bytes to the Access page-level writer, as the verified copy uses it: the database
// opened for writing, a text field of its table prepared (the names of the sample databases'
// tables and fields, which their mutations keep), a few of its values dropped or cleared, and the
// changes synced. The writer reads every page itself, so no reading child is involved: libmdb's
// own reading of damaged files is the reader's fuzz target's business. The samples of real
// databases beside the project, when there, seed the corpus: random bytes seldom make a catalog.
#include "sources/Scrittura_Jet.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <filesystem>
#include <string>
#include <utility>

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
    Errore_DB errore;
    auto jet = Scrittura_Jet::Apri(percorso, true, errore);
    if (!jet) return 0;
    // The way of dropping from the input's length, so that every seed tries another.
    const std::size_t modo = dimensione % 4;
    const Valore_Svuotato nuovo[] = {Valore_Svuotato::Vuoto, Valore_Svuotato::Vuoto, Valore_Svuotato::Null,
                                     Valore_Svuotato::Spazio};
    const std::pair<const char*, const char*> nomi[] = {
        {"Table", "a"}, {"Table1", "data"}, {"Table1", "data1"}, {"DateTest", "ShortTextCol"}};
    for (const auto& [tabella, campo] : nomi) {
        if (!jet->Prepara(tabella, campo, modo != 0, errore)) continue;
        for (const auto& v : jet->Valori(4))
            if (!(modo == 0 ? jet->Elimina(v, errore) : jet->Svuota(v, nuovo[modo], errore))) break;
        jet->Sincronizza(errore);
        break;
    }
    return 0;
}
