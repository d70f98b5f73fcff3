// The Access writer of the verified copy on databases written by Access itself (Jet 3 and Jet 4):
// every change is read back by two readers that are not ours, libmdb (mdbtools' mdb-json) and the
// npm package mdb-reader, and the pages it had no reason to touch are compared byte by byte.
#include "sources/Accesso_Dati.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace orvalis {
namespace {

using prova::Esegui;

const std::string Mdb = prova::Percorso_Campione("mdb/");
const std::string Script = ORVALIS_FIXTURES_SORGENTI "/leggi_mdb.mjs";
const std::string Moduli = ORVALIS_NPM_MDB;

std::string Lettori_Mancanti() {
    if (Esegui("command -v mdb-json").empty()) return "mdb-json (mdbtools) is not installed";
    if (!std::filesystem::exists(Moduli + "/node_modules/mdb-reader/package.json"))
        return "the npm package mdb-reader is not in " + Moduli;
    return {};
}

// What the outside readers see, by reader: "count", "mdbtools" and "mdb-reader" lines.
struct Letto {
    std::string conteggio;
    std::vector<std::vector<std::string>> mdbtools, mdbreader;
};

Letto Leggi(const std::string& file, const std::string& tabella) {
    Letto l;
    std::istringstream in(Esegui("node " + Script + " " + Moduli + " '" + file + "' '" + tabella + "' 2>&1"));
    for (std::string riga; std::getline(in, riga);) {
        const std::size_t spazio = riga.find(' ');
        const std::string chi = riga.substr(0, spazio), resto = riga.substr(spazio + 1);
        if (chi == "count") {
            l.conteggio = resto;
            continue;
        }
        std::vector<std::string> valori;
        std::istringstream campi(resto);
        for (std::string v; std::getline(campi, v, '\t');)
            valori.push_back(v);
        (chi == "mdbtools" ? l.mdbtools : l.mdbreader).push_back(valori);
    }
    return l;
}

enum class Modo { Elimina, Null, Vuoto, Spazio };

// The rows a reader listed before, changed as the statement changes them.
// mdb-json leaves an empty text out as it leaves out a null: for it, '' reads as null.
std::vector<std::vector<std::string>> Attese(std::vector<std::vector<std::string>> righe, std::size_t colonna,
                                             const std::string& valore, Modo m, bool vuoto_nullo = false) {
    const std::string json = "\"" + valore + "\"";
    std::vector<std::vector<std::string>> fuori;
    for (auto& r : righe) {
        if (colonna < r.size() && r[colonna] == json) {
            if (m == Modo::Elimina) continue;
            r[colonna] = m == Modo::Null || (m == Modo::Vuoto && vuoto_nullo) ? "null"
                         : m == Modo::Vuoto                                   ? "\"\""
                                                                              : "\" \"";
        }
        fuori.push_back(r);
    }
    return fuori;
}

std::size_t Pagine_Diverse(const std::string& a, const std::string& b, std::size_t pagina) {
    std::size_t n = 0;
    for (std::size_t p = 0; p < a.size(); p += pagina)
        n += a.compare(p, pagina, b, p, pagina) != 0;
    return n;
}

// One table of cases: each sample, the four statements, each read back by both readers.
TEST(Scrittura_Jet, CasiLettiDaMdbtoolsEMdbReader) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV1997.mdb", "mdb/delTestV2000.mdb", "mdb/delColTestV1997.mdb",
                              "mdb/delColTestV2000.mdb", "mdb/overflowTestV1997.mdb",
                              "mdb/overflowTestV2000.mdb", "mdb/DateTestDatabase.mdb");
    if (const std::string m = Lettori_Mancanti(); !m.empty()) GTEST_SKIP() << m;
    struct Caso {
        const char* file;
        const char* tabella;
        const char* campo;
        std::size_t colonna;
        const char* valore;
        std::size_t pagine; // pages a deletion changes besides the row's and the definition's
    };
    const Caso casi[] = {
        {"delTestV1997.mdb", "Table", "a", 0, "z", 0},
        {"delTestV2000.mdb", "Table", "B", 1, "u", 0},
        // Tables with a deleted column and two indexes: a deletion takes the row out of both.
        {"delColTestV1997.mdb", "Table1", "data", 2, "foo", 2},
        {"delColTestV2000.mdb", "Table1", "data2", 3, "bar2", 2},
        {"delColTestV2000.mdb", "Table1", "data", 2, "foo", 2},
        // Rows moved to another page, reached through a pointer (its own page changes too when
        // it is deleted), and rows around them.
        {"overflowTestV1997.mdb", "Table1", "data3", 1, "row3col3", 0},
        {"overflowTestV1997.mdb", "Table1", "data1", 0, "row2col1", 0},
        {"overflowTestV2000.mdb", "Table1", "data3", 1, "row5col2", 1},
        {"overflowTestV2000.mdb", "Table1", "data3", 1, "row3col3", 1},
        {"overflowTestV2000.mdb", "Table1", "data3", 1, "row4col2", 0},
        {"DateTestDatabase.mdb", "DateTest", "ShortTextCol", 5, "Hello", 0},
    };
    for (const auto& c : casi) {
        const std::string sorgente = Mdb + c.file;
        const std::string originale = prova::Leggi_File(sorgente);
        const Letto prima = Leggi(sorgente, c.tabella);
        ASSERT_FALSE(prima.mdbtools.empty()) << c.file;
        ASSERT_EQ(prima.mdbtools.size(), prima.mdbreader.size()) << c.file;
        const std::size_t pagina = originale[0x14] == 0 ? 2048 : 4096;
        for (const Modo m : {Modo::Elimina, Modo::Null, Modo::Vuoto, Modo::Spazio}) {
            SCOPED_TRACE(std::string(c.file) + " " + c.campo + " mode " +
                         std::to_string(static_cast<int>(m)));
            prova::Cartella_Temporanea dir;
            const std::string copia = dir / "copia.mdb";
            prova::Scrivi_File(copia, originale);
            {
                Errore_DB e;
                auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Access, copia), e, true);
                ASSERT_TRUE(cnn) << e.Descrizione;
                const bool svuota = m != Modo::Elimina;
                ASSERT_TRUE(cnn->Scrittura_Possibile(c.tabella, c.campo, svuota, e)) << e.Descrizione;
                const Valore_Svuotato nuovo = m == Modo::Null     ? Valore_Svuotato::Null
                                              : m == Modo::Spazio ? Valore_Svuotato::Spazio
                                                                  : Valore_Svuotato::Vuoto;
                // The rows are named by their place in the reader's order.
                std::vector<std::uint32_t> posti;
                auto rs = cnn->Apri({c.tabella, c.campo}, e);
                ASSERT_TRUE(rs) << e.Descrizione;
                for (std::uint32_t k = 0; !rs->Fine(); ++k) {
                    if (rs->Campo(0) == Valore_DB::Di(c.valore)) posti.push_back(k);
                    ASSERT_TRUE(rs->Avanza(e));
                }
                ASSERT_FALSE(posti.empty());
                // A place whose row no longer gives the text is refused, and nothing is written.
                const Riga_Copia sbagliata{posti[0], "nobody@example.org"};
                EXPECT_FALSE(svuota ? cnn->Svuota_Campo(c.tabella, c.campo, nuovo, sbagliata, e)
                                    : cnn->Elimina_Riga(c.tabella, c.campo, sbagliata, e));
                EXPECT_EQ(e.Numero, Errori_DB::Argomento_Non_Valido);
                EXPECT_EQ(prova::Leggi_File(copia), originale);
                for (const std::uint32_t k : posti) {
                    const Riga_Copia riga{k, c.valore};
                    ASSERT_TRUE(svuota ? cnn->Svuota_Campo(c.tabella, c.campo, nuovo, riga, e)
                                       : cnn->Elimina_Riga(c.tabella, c.campo, riga, e))
                        << e.Descrizione;
                    // The same row named again is left as it is.
                    ASSERT_TRUE(svuota ? cnn->Svuota_Campo(c.tabella, c.campo, nuovo, riga, e)
                                       : cnn->Elimina_Riga(c.tabella, c.campo, riga, e))
                        << e.Descrizione;
                }
                ASSERT_TRUE(cnn->Salva_Modifiche(e)) << e.Descrizione;
            }
            const Letto dopo = Leggi(copia, c.tabella);
            EXPECT_EQ(dopo.mdbtools, Attese(prima.mdbtools, c.colonna, c.valore, m, true));
            EXPECT_EQ(dopo.mdbreader, Attese(prima.mdbreader, c.colonna, c.valore, m));
            const std::string scritta = prova::Leggi_File(copia);
            ASSERT_EQ(scritta.size(), originale.size());
            if (m == Modo::Elimina) {
                EXPECT_EQ(dopo.conteggio, std::to_string(std::stoul(prima.conteggio) - 1));
                // The row's page, the table definition and the indexes' pages; nothing else.
                EXPECT_EQ(Pagine_Diverse(originale, scritta, pagina), 2 + c.pagine);
            } else {
                EXPECT_EQ(dopo.conteggio, prima.conteggio);
                EXPECT_EQ(Pagine_Diverse(originale, scritta, pagina), 1u);
            }
        }
        // The source itself was only read.
        EXPECT_EQ(prova::Leggi_File(sorgente), originale);
    }
}

// What cannot be kept consistent is refused before anything is written, with the reason; a
// connection opened for reading checks but never writes.
TEST(Scrittura_Jet, RifiutiPrimaDiScrivere) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delColTestV2000.mdb");
    const std::string originale = prova::Leggi_File(Mdb + "delColTestV2000.mdb");
    prova::Cartella_Temporanea dir;
    const std::string copia = dir / "copia.mdb";
    // The same database with the first index page of Table1 (definition on page 24) made a node
    // page: an index of more than one page.
    std::string a_nodi = originale;
    for (std::size_t p = 4096; p < a_nodi.size(); p += 4096)
        if (a_nodi[p] == 4 && a_nodi.compare(p + 4, 4, std::string("\x18\0\0\0", 4)) == 0) {
            a_nodi[p] = 3;
            break;
        }
    struct Caso {
        const std::string* file;
        const char* tabella;
        const char* campo;
        bool svuota;
        std::int32_t numero;
        const char* motivo;
    };
    const Caso casi[] = {
        {&originale, "Table1", "id", false, Errori_DB::Non_Supportato, "not a text field"},
        {&originale, "Table1", "nessuno", false, Errori_DB::Campo_Inesistente, "nessuno"},
        {&originale, "Tabella", "data", false, Errori_DB::Tabella_Inesistente, "Tabella"},
        {&originale, "MSysObjects", "Name", true, Errori_DB::Non_Supportato, "system tables"},
        {&a_nodi, "Table1", "data", false, Errori_DB::Non_Supportato, "more than one page"},
        // Clearing a field no index covers needs no index page.
        {&a_nodi, "Table1", "data", true, 0, ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.tabella) + "." + c.campo);
        prova::Scrivi_File(copia, *c.file);
        Errore_DB e;
        auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Access, copia), e, true);
        ASSERT_TRUE(cnn) << e.Descrizione;
        EXPECT_EQ(cnn->Scrittura_Possibile(c.tabella, c.campo, c.svuota, e), c.numero == 0);
        EXPECT_EQ(e.Numero, c.numero);
        EXPECT_NE(e.Descrizione.find(c.motivo), std::string::npos) << e.Descrizione;
        if (c.numero != 0) {
            EXPECT_FALSE(cnn->Elimina_Riga(c.tabella, c.campo, {0, "foo"}, e));
        }
        cnn.reset();
        EXPECT_EQ(prova::Leggi_File(copia), *c.file);
    }
    // Opened for reading: the check passes, the statements are refused.
    prova::Scrivi_File(copia, originale);
    Errore_DB e;
    auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Access, copia), e);
    ASSERT_TRUE(cnn) << e.Descrizione;
    EXPECT_TRUE(cnn->Scrittura_Possibile("Table1", "data", false, e)) << e.Descrizione;
    EXPECT_FALSE(cnn->Elimina_Riga("Table1", "data", {0, "foo"}, e));
    EXPECT_EQ(e.Numero, Errori_DB::Non_Supportato);
    cnn.reset();
    EXPECT_EQ(prova::Leggi_File(copia), originale);
}

// An offset entry of no bytes that is not flagged deleted (Access 2000 leaves such entries): no
// row for libmdb, none for the writer either, which counts the rows after it as libmdb does and
// changes them without refusing the table.
TEST(Scrittura_Jet, VoceDiRigaVuota) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV2000.mdb");
    if (Esegui("command -v mdb-export").empty()) GTEST_SKIP() << "mdb-export (mdbtools) is not installed";
    std::string dati = prova::Leggi_File(Mdb + "delTestV2000.mdb");
    // Page 31 is a data page of the table; its entry 1 is a deleted row of no bytes. Its flags
    // taken away, it is a live entry of no bytes between the table's two rows.
    const std::size_t voce = 31 * 4096 + 0x0E + 2;
    ASSERT_EQ(static_cast<unsigned char>(dati[voce + 1]) & 0xC0, 0xC0);
    dati[voce + 1] = static_cast<char>(dati[voce + 1] & 0x1F);
    prova::Cartella_Temporanea dir;
    const std::string copia = dir / "vuota.mdb";
    prova::Scrivi_File(copia, dati);
    ASSERT_EQ(Esegui("mdb-export '" + copia + "' Table"), "a,b\n\"z\",\"y\"\n\"v\",\"u\"\n");
    for (const bool svuota : {false, true}) {
        SCOPED_TRACE(svuota ? "clear" : "delete");
        prova::Scrivi_File(copia, dati);
        {
            Errore_DB e;
            auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Access, copia), e, true);
            ASSERT_TRUE(cnn) << e.Descrizione;
            ASSERT_TRUE(cnn->Scrittura_Possibile("Table", "a", svuota, e)) << e.Descrizione;
            ASSERT_TRUE(svuota ? cnn->Svuota_Campo("Table", "a", Valore_Svuotato::Null, {1, "v"}, e)
                               : cnn->Elimina_Riga("Table", "a", {1, "v"}, e))
                << e.Descrizione;
            ASSERT_TRUE(cnn->Salva_Modifiche(e)) << e.Descrizione;
        }
        EXPECT_EQ(Esegui("mdb-export '" + copia + "' Table"),
                  svuota ? "a,b\n\"z\",\"y\"\n,\"u\"\n" : "a,b\n\"z\",\"y\"\n");
    }
}

} // namespace
} // namespace orvalis
