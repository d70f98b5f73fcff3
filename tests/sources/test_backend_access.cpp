// The Access backend on databases written by Access itself (Jet 3 and Jet 4 samples) and on copies
// of them with rows added through libmdb's own insert call (nulls, blanks, non-ASCII text).
#include "sources/Accesso_Dati.h"
#include "sources/Backend.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
extern "C" {
#include <mdbtools.h>
}

namespace orvalis {
namespace {

// Folder of the shared Access samples; file names are appended by plain concatenation, so the path
// keeps its trailing slash.
const std::string Mdb = prova::Percorso_Campione("mdb/");

using prova::Aggiungi_Righe;
using prova::Leggi_Sorgente;
using prova::Riga;
using prova::Stampa;
using Righe = prova::Righe_DB;

// One sample read: the file under Mdb, the source handed to Leggi_Sorgente, the expected user
// tables (left empty to skip every catalog check) and the expected rows.
struct Caso {
    std::string file;
    std::string sorgente;
    std::vector<std::string> utenti; // the user tables of the catalog, name|type|columns
    Righe righe;
};

// Keeps only entries with "|TABLE|" right after the name. "MSysObjects|SYSTEM TABLE|..." is
// dropped because a space, not a bar, comes before TABLE there.
std::vector<std::string> Solo_Utente(const std::vector<std::string>& catalogo) {
    std::vector<std::string> r;
    for (const auto& t : catalogo)
        if (t.find("|TABLE|") != std::string::npos) r.push_back(t);
    return r;
}

TEST(Backend_Access, CatalogoEValoriDeiCampioni) {
    // Lists every sample file that the cases below open.
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV1997.mdb", "mdb/delTestV2000.mdb", "mdb/delColTestV2000.mdb",
                              "mdb/overflowTestV1997.mdb", "mdb/DateTestDatabase.mdb");
    // The second DateTestDatabase case has no user tables, so only its rows are compared and the
    // catalog is not checked again for the same file.
    const Caso casi[] = {
        // Jet 3 and Jet 4: deleted rows are not read.
        {"delTestV1997.mdb",
         "SELECT * FROM [Table]",
         {"Table|TABLE|a,b"},
         {Riga({"z", "y"}), Riga({"v", "u"})}},
        {"delTestV2000.mdb", "SELECT [B] FROM [table]", {"Table|TABLE|a,b"}, {Riga({"y"}), Riga({"u"})}},
        // A deleted column: the remaining ones in order with their values.
        {"delColTestV2000.mdb",
         "SELECT * FROM [Table1]",
         {"Table1|TABLE|id,id2,data,data2"},
         {Riga({"0", "2", "foo", "foo2"}), Riga({"3", "5", "bar", "bar2"})}},
        // Nulls from the row's null mask, overflow rows in file order.
        {"overflowTestV1997.mdb",
         "SELECT [data3] FROM [Table1]",
         {"Table1|TABLE|data1,data3,data4,data5,data6,data7,data8,data9,data10"},
         {Riga({nullptr}), Riga({"row2col3"}), Riga({"row3col3"}), Riga({"row4col2"}), Riga({"row5col2"}),
          Riga({"row6col2"}), Riga({nullptr})}},
        // Dates as text across the whole range, memo text with line ends.
        {"DateTestDatabase.mdb",
         "SELECT [DateTimeCol] FROM [DateTest]",
         {"DateTest|TABLE|IDCol,DateTimeCol,DateCol,TimeCol,LongTextCol,ShortTextCol"},
         {Riga({"2021-12-02"}), Riga({"9999-01-01"}), Riga({"1898-01-01"}), Riga({"0632-01-01"}),
          Riga({"2021-12-02"}), Riga({"2021-12-02"})}},
        {"DateTestDatabase.mdb",
         "SELECT [LongTextCol] FROM [DateTest]",
         {},
         {Riga({"Hello"}), Riga({"Year 9999"}), Riga({"Pre-1900 years"}), Riga({"Pre-1000 years"}),
          Riga({"Escaped new line \\r\\n in field"}), Riga({"New line\r\nin field"})}},
    };
    for (const auto& c : casi) {
        // Each case opens the file afresh with its own source; the catalog and rows come back
        // together in one result.
        const auto l = Leggi_Sorgente(Mdb + c.file, c.sorgente);
        EXPECT_EQ(l.errore.Numero, 0) << c.file << ": " << l.errore.Descrizione;
        if (!c.utenti.empty()) {
            EXPECT_EQ(Solo_Utente(l.catalogo), c.utenti) << c.file;
            // The system tables are listed too, under their own type.
            ASSERT_FALSE(l.catalogo.empty()) << c.file;
            // rfind with position 0 is a prefix test: it checks that the first catalog entry is
            // the MSysObjects system table, whatever its columns are.
            EXPECT_EQ(l.catalogo.front().rfind("MSysObjects|SYSTEM TABLE|", 0), 0u) << c.file;
        }
        // Stampa of the actual rows goes into the failure message so a mismatch shows what was
        // really read.
        EXPECT_EQ(l.righe, c.righe) << c.file << " " << c.sorgente << "\n" << Stampa(l.righe);
    }
}

TEST(Backend_Access, RigheAggiunteConNullVuotiETestoNonAscii) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV1997.mdb", "mdb/delTestV2000.mdb");
    for (const char* file : {"delTestV1997.mdb", "delTestV2000.mdb"}) {
        // A fresh temporary folder per file; the rows are appended to a copy, so the shared sample
        // is never written.
        prova::Cartella_Temporanea dir;
        const std::string copia = dir / "lista.mdb";
        prova::Scrivi_File(copia, prova::Leggi_File(Mdb + file));
        // Five rows with two values each, one per column of Table: a null in either column, an
        // empty string, text with leading, inner and trailing spaces, and non-ASCII UTF-8 text.
        Aggiungi_Righe(copia, "Table",
                       {{"mario.rossi@example.it", nullptr},
                        {nullptr, "nessun indirizzo"},
                        {"", "vuoto"},
                        {"  anna@example.org  Anna", "Citt\xC3\xA0"},
                        {"jos\xC3\xA9@ex\xC3\xA4mple.it", "\xC3\xA8"}});
        const auto l = Leggi_Sorgente(copia, "SELECT * FROM [Table]");
        EXPECT_EQ(l.errore.Numero, 0) << file << ": " << l.errore.Descrizione;
        // The two rows already in the file come first, then the added ones in insertion order. The
        // empty string written in the first column reads back as null, and spaces are kept as
        // written.
        const Righe attese = {Riga({"z", "y"}),
                              Riga({"v", "u"}),
                              Riga({"mario.rossi@example.it", nullptr}),
                              Riga({nullptr, "nessun indirizzo"}),
                              Riga({nullptr, "vuoto"}),
                              Riga({"  anna@example.org  Anna", "Citt\xC3\xA0"}),
                              Riga({"jos\xC3\xA9@ex\xC3\xA4mple.it", "\xC3\xA8"})};
        EXPECT_EQ(l.righe, attese) << file << "\n" << Stampa(l.righe);
    }
}

TEST(Backend_Access, FileDanneggiatiDannoErrori) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV2000.mdb");
    const std::string intero = prova::Leggi_File(Mdb + "delTestV2000.mdb");
    // More than 4096 bytes are needed so that the overwrite below leaves the first 4096 bytes
    // intact and damages something after them.
    ASSERT_GT(intero.size(), 4096u);
    prova::Cartella_Temporanea dir;
    struct Danno {
        std::string nome, contenuto;
    };
    std::string pagine_azzerate = intero;
    // Every byte from offset 4096 to the end becomes 0xFF, so the start of the file is untouched
    // but the rest is unreadable.
    std::fill(pagine_azzerate.begin() + 4096, pagine_azzerate.end(), '\xFF');
    const Danno danni[] = {
        {"vuoto.mdb", ""},
        {"testo.mdb", "not an Access database at all"},
        {"troncato.mdb", intero.substr(0, 3000)},
        {"catalogo_rovinato.mdb", pagine_azzerate},
    };
    // Every damaged file must fail with a nonzero error number and a non-empty description,
    // whatever the specific code.
    for (const auto& d : danni) {
        prova::Scrivi_File(dir / d.nome, d.contenuto);
        const auto l = Leggi_Sorgente(dir / d.nome, "SELECT * FROM [Table]");
        EXPECT_NE(l.errore.Numero, 0) << d.nome;
        EXPECT_FALSE(l.errore.Descrizione.empty()) << d.nome;
    }
    // A bare bracketed name works as a source too. A missing file, an unknown table and an unknown
    // column each give their own error code.
    EXPECT_EQ(Leggi_Sorgente(dir / "manca.mdb", "[Table]").errore.Numero, Errori_DB::File_Inesistente);
    EXPECT_EQ(Leggi_Sorgente(Mdb + "delTestV2000.mdb", "[Tabella]").errore.Numero,
              Errori_DB::Tabella_Inesistente);
    EXPECT_EQ(Leggi_Sorgente(Mdb + "delTestV2000.mdb", "SELECT [c] FROM [Table]").errore.Numero,
              Errori_DB::Campo_Inesistente);
}

} // namespace
} // namespace orvalis
