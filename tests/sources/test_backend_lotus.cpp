// The Lotus backend on workbooks written by other programs: the shared sample and a workbook written
// by the npm package xlsx at build time; damaged files must end in errors.
#include "sources/Accesso_Dati.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

const std::string Esempio = prova::Percorso_Campione("lotus/example.wk3");
const std::string Rubrica = std::string(ORVALIS_FIXTURES_GENERATI) + "/lotus/rubrica.wk3";

using prova::Apri_File;
using prova::Catalogo_Del_File;
using prova::Righe_In_Testo;

TEST(Backend_Lotus, CatalogoDeiFogli) {
    // The workbook says it has a third sheet: it is there, empty, without columns.
    Errore_DB e;
    EXPECT_EQ(Catalogo_Del_File(Rubrica, e),
              (std::vector<std::string>{"Rubrica|TABLE|F1,F2,F3", "Altro|TABLE|F1,F2", "Sheet3|TABLE|"}))
        << e.Descrizione;
    EXPECT_EQ(e.Numero, 0) << e.Descrizione;
}

TEST(Backend_Lotus, ValoriNulliSpaziETestoNonAscii) {
    struct Caso {
        std::string file, sorgente;
        std::vector<std::string> righe;
    };
    const Caso casi[] = {
        // No header row: the first row is data. Empty cells are null, a cell of blanks keeps them,
        // an empty row stays a row, letters beyond ASCII come as UTF-8.
        {Rubrica,
         "[Rubrica]",
         {"Nome | Email | Punti", "Müller | mueller@example.de | 12.5", "<null> |    | -3",
          "José | <null> | 1234567.125", "<null> | <null> | <null>", "Émilie | emilie@example.fr | 7"}},
        {Rubrica,
         "SELECT [f2] FROM [rubrica]",
         {"Email", "mueller@example.de", "  ", "<null>", "<null>", "emilie@example.fr"}},
        {Rubrica, "[Altro]", {"<null> | solo@example.org"}},
        {Rubrica, "[Sheet3]", {}},
    };
    for (const auto& c : casi) {
        Errore_DB e;
        EXPECT_EQ(Righe_In_Testo(c.file, c.sorgente, e), c.righe) << c.sorgente;
        EXPECT_EQ(e.Numero, 0) << c.sorgente << ": " << e.Descrizione;
    }
}

// The shared sample workbook: its one sheet, rows with numbers, a zero among them, and text next to
// them.
TEST(Backend_Lotus, CatalogoERigheDelCampione) {
    ORVALIS_RICHIEDI_CAMPIONI("lotus/example.wk3");
    Errore_DB e;
    EXPECT_EQ(Catalogo_Del_File(Esempio, e), std::vector<std::string>{"Sheet1|TABLE|F1,F2,F3,F4,F5,F6,F7"})
        << e.Descrizione;
    EXPECT_EQ(Righe_In_Testo(Esempio, "SELECT [F6] FROM [Sheet1]", e),
              (std::vector<std::string>{
                  "<null>", "<null>", "File created by", "More example files:", "License:", "<null>",
                  "<null>", "<null>", "<null>", "<null>", "<null>", "total", "42", "45", "32", "48", "43"}));
    EXPECT_EQ(e.Numero, 0) << e.Descrizione;
    const auto r = Righe_In_Testo(Esempio, "[Sheet1]", e);
    ASSERT_EQ(r.size(), 17u) << e.Descrizione;
    EXPECT_EQ(r[0], "WK3 test file | <null> | <null> | <null> | <null> | <null> | <null>");
    EXPECT_EQ(r[4],
              "Version: | 1 | <null> | <null> | <null> | License: | Attribution-ShareAlike 3.0 Unported");
    EXPECT_EQ(r[11], "Month | Cecilia | Patty | Robert | Frank | total | <null>");
    EXPECT_EQ(r[14], "March | 7 | 10 | 0 | 15 | 32 | <null>");
}

TEST(Backend_Lotus, RichiesteSbagliate) {
    struct Caso {
        std::string file, sorgente;
        std::int32_t errore;
    };
    const Caso casi[] = {
        {Rubrica, "[Foglio9]", Errori_DB::Tabella_Inesistente},
        {Rubrica, "SELECT [F4] FROM [Rubrica]", Errori_DB::Campo_Inesistente},
        {"/non/esiste/x.wk3", "[Sheet1]", Errori_DB::File_Inesistente},
    };
    for (const auto& c : casi) {
        Errore_DB e;
        EXPECT_TRUE(Righe_In_Testo(c.file, c.sorgente, e).empty()) << c.sorgente;
        EXPECT_EQ(e.Numero, c.errore) << c.sorgente << ": " << e.Descrizione;
    }
}

TEST(Backend_Lotus, FileDanneggiatiDannoErrori) {
    const std::string buono = prova::Leggi_File(Rubrica);
    ASSERT_GT(buono.size(), 64u);
    struct Caso {
        const char* nome;
        std::string dati;
    };
    const Caso casi[] = {
        {"vuoto", ""},
        {"testo", "Nome;Email\nanna;anna@example.org\n"},
        {"solo_inizio", buono.substr(0, 6)},
        {"versione_ignota", std::string("\x00\x00\x1a\x00\x99\x99", 6) + buono.substr(6)},
        {"zeri", std::string(4096, '\0')},
    };
    prova::Cartella_Temporanea dir;
    for (const auto& c : casi) {
        const std::string file = dir / (std::string(c.nome) + ".wk3");
        prova::Scrivi_File(file, c.dati);
        Errore_DB e;
        EXPECT_EQ(Apri_File(file, e), nullptr) << c.nome;
        EXPECT_EQ(e.Numero, Errori_DB::Formato_Non_Riconosciuto) << c.nome << ": " << e.Descrizione;
        EXPECT_NE(e.Descrizione.find(file), std::string::npos) << e.Descrizione;
    }
}

} // namespace
} // namespace orvalis
