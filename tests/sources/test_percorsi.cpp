/*
 * Checks the path helpers: a table test for how Tipo_Percorso, Cartella_Del_Percorso and
 * Nome_Del_Percorso split and classify paths, and a temporary-folder test for File_Esiste and the
 * stateful Cerca_File. The search keeps its position in a Ricerca_File, so a call with a pattern
 * opens it and later calls with an empty pattern continue it.
 */
#include "sources/Percorsi.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvalis {
namespace {

TEST(Percorsi, TipoCartellaENome) {
    struct Caso {
        const char* percorso;
        int tipo;
        const char* cartella;
        const char* nome;
    };
    // An empty path gives type -1 but still yields "/" as its folder, the same fallback used for a
    // bare name.
    const Caso casi[] = {
        {"C:\\a\\b.txt", 0, "C:\\a", "b.txt"},
        {"\\\\server\\share\\x.mdb", 1, "\\\\server\\share", "x.mdb"},
        {"/pub/x.txt", 2, "/pub", "x.txt"},
        {"ftp.example.com/x.txt", 2, "ftp.example.com", "x.txt"},
        {"FtP://h/y.csv", 2, "FtP://h", "y.csv"},
        {"b.txt", 0, "/", "b.txt"}, // no separator: the separator itself
        {"C:b.txt", 0, "\\", "C:b.txt"},
        {"/x.txt", 2, "/", "x.txt"}, // nothing before the last separator
        {"liste/clienti.csv", 0, "liste", "clienti.csv"},
        {"", -1, "/", ""},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(Tipo_Percorso(c.percorso), c.tipo) << c.percorso;
        EXPECT_EQ(Cartella_Del_Percorso(c.percorso), c.cartella) << c.percorso;
        EXPECT_EQ(Nome_Del_Percorso(c.percorso), c.nome) << c.percorso;
    }
}

TEST(Percorsi, CercaFileEFileEsiste) {
    prova::Cartella_Temporanea dir;
    prova::Scrivi_File(dir / "a.dbx", "x");
    prova::Scrivi_File(dir / "b.dbx", "x");
    prova::Scrivi_File(dir / "c.txt", "x");
    // The subfolder lets the test check that File_Esiste accepts folders as well as files.
    mkdir((dir / "sotto").c_str(), 0755);

    Ricerca_File r;
    // Matches come back one per call, here in name order, so a.dbx comes before b.dbx.
    EXPECT_EQ(Cerca_File(dir / "*.dbx", r, false), Esito_Ricerca::Trovato("a.dbx"));
    EXPECT_EQ(Cerca_File("", r, false), Esito_Ricerca::Trovato("b.dbx"));
    // When matches run out, the search closes itself, and further empty-pattern calls keep
    // returning Vuoto.
    EXPECT_EQ(Cerca_File("", r, false), Esito_Ricerca::Vuoto());
    EXPECT_FALSE(r.Aperta);
    EXPECT_EQ(Cerca_File("", r, false), Esito_Ricerca::Vuoto());

    // Folder patterns list "." and ".." like any other name.
    EXPECT_EQ(Cerca_File(dir / "*", r, false), Esito_Ricerca::Trovato("."));
    EXPECT_EQ(Cerca_File("", r, false), Esito_Ricerca::Trovato(".."));

    EXPECT_EQ(Cerca_File(dir / "?.txt", r, true), Esito_Ricerca::Trovato("c.txt"));
    // No match, a missing folder and an ftp path all give Meno_Uno, unlike the Vuoto that ends a
    // search that found something.
    EXPECT_EQ(Cerca_File(dir / "*.mdb", r, false), Esito_Ricerca::Meno_Uno());
    EXPECT_EQ(Cerca_File(dir / "manca/*.dbx", r, true), Esito_Ricerca::Meno_Uno());
    EXPECT_EQ(Cerca_File("ftp://host/a.dbx", r, false), Esito_Ricerca::Meno_Uno());

    EXPECT_TRUE(File_Esiste(dir / "c.txt"));
    EXPECT_TRUE(File_Esiste(dir / "sotto"));
    // Names are compared case-sensitively, so C.TXT does not find c.txt.
    EXPECT_FALSE(File_Esiste(dir / "C.TXT"));
    EXPECT_FALSE(File_Esiste(dir / "d.txt"));
    EXPECT_FALSE(File_Esiste(""));
}

} // namespace
} // namespace orvalis
