#include "sources/Accesso_Dati.h"
#include "sources/Backend.h"
#include "sources/Lettore_Csv.h"
#include "sources/Lettore_Html.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace orvalis {
namespace {

const std::string Sorgenti = ORVALIS_FIXTURES_SORGENTI;
const std::string Generati = ORVALIS_FIXTURES_GENERATI;

TEST(Tipi_Sorgente, CodiceEStringaDiConnessione) {
    struct Caso {
        const char* percorso;
        std::int32_t tipo;
        const char* stringa;
    };
    const Caso casi[] = {
        {"C:\\Lists\\Clients.MDB", 1,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Lists\\Clients.MDB;Jet OLEDB:Engine Type=4;"},
        {"C:\\Lists\\mail.txt", 9,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Lists;Extended "
         "Properties=\"text;HDR=No;FMT=Delimited;\";"},
        {"C:\\Lists\\mail.csv", 2,
         "Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ=C:\\Lists;Uid=Admin;Pwd=;"},
        {"/dati/t.dbf", 3,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/dati;Extended Properties=DBASE III;"},
        {"/dati/a.XLS", 4,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/dati/a.XLS;Extended Properties=\"Excel "
         "8.0;HDR=No;\";"},
        {"/dati/report.html", 5,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/dati/report.html;Extended "
         "Properties=HTML Import;"},
        {"/dati/db.dbc", 6, "Provider=vfpoledb;Data Source=/dati;"},
        {"/dati/s.wk3", 10,
         "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=/dati/s.wk3;Extended Properties=Lotus WK3;"},
        {"/dati/x.db", 11,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/dati;Extended Properties=Paradox 5.x;"},
        {"/dati/x.mdb", 1,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/dati/x.mdb;Jet OLEDB:Engine Type=4;"},
        {"D:\\a.Xls", 20, ""},
        {"list.Mdb", 20, ""},
        {"report.htm", 20, ""},
        {"xx", 20, ""},
        {"", 20, ""},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(Tipo_Sorgente(c.percorso), c.tipo) << c.percorso;
        EXPECT_EQ(Stringa_Connessione(Tipo_Sorgente(c.percorso), c.percorso), c.stringa) << c.percorso;
    }
    // A folder kind whose path has no separator: the separator stands for the folder.
    EXPECT_EQ(Stringa_Connessione(3, "t.dbf"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/;Extended Properties=DBASE III;");
    EXPECT_EQ(Stringa_Connessione(7, "/a/b.xls"), "");
}

// A path is one value of the connection string whatever it holds: read back, the string names
// that file or folder and nothing else. Plain paths keep the plain form.
TEST(Tipi_Sorgente, IlPercorsoEUnValoreSoloDellaStringa) {
    const std::vector<std::string> cartelle = {
        "/d/k;DBQ=/x",     "/d/k;Data Source=/x", "/d/a\"b",    "/d/'apici'", "/d/{graffe}",
        "/d/chiusa}; x=y", "/d/x\";DBQ=/y;\"",    " /d/spazi ", "/d/a=b",     "/d/semplice",
    };
    const char* nomi[] = {"",      "l.mdb", "l.csv", "l.dbf", "l.xls", "l.html",
                          "l.dbc", "",      "",      "l.txt", "l.wk3", "l.db"};
    const std::int32_t tipi[] = {1, 2, 3, 4, 5, 6, 9, 10, 11};
    for (const auto& cartella : cartelle)
        for (const std::int32_t tipo : tipi) {
            const std::string percorso = cartella + "/" + nomi[tipo];
            const std::string s = Stringa_Connessione(tipo, percorso);
            Parametri_Connessione p;
            Errore_DB e;
            ASSERT_TRUE(Leggi_Stringa_Connessione(s, p, e)) << s;
            const bool cartella_sola = tipo == 2 || tipo == 3 || tipo == 6 || tipo == 9 || tipo == 11;
            EXPECT_EQ(p.Origine, cartella_sola ? cartella : percorso) << s;
            Parametri_Connessione semplice;
            ASSERT_TRUE(Leggi_Stringa_Connessione(Stringa_Connessione(tipo, std::string("/d/") + nomi[tipo]),
                                                  semplice, e));
            EXPECT_EQ(p.Formato, semplice.Formato) << s;
        }
    EXPECT_EQ(Stringa_Connessione(3, "/d/semplice/t.dbf"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/semplice;Extended Properties=DBASE III;");
    EXPECT_EQ(Stringa_Connessione(1, "/d/a;b/l.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/d/a;b/l.mdb\";Jet OLEDB:Engine Type=4;");
    EXPECT_EQ(Stringa_Connessione(2, "/d/a;b}/l.csv"),
              "Driver={Microsoft Text Driver (*.txt; *.csv)};DBQ={/d/a;b}}};Uid=Admin;Pwd=;");
    EXPECT_EQ(Valore_Connessione("a\"b"), "\"a\"\"b\"");
}

TEST(Tipi_Sorgente, FiltroDelDialogo) {
    const auto& f = Filtro_Sorgenti();
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f.front(), (std::pair<std::string, std::string>{"Access (*.mdb)", "*.mdb"}));
    EXPECT_EQ(f[6], (std::pair<std::string, std::string>{"Lotus 1-2-3 (*.wk3)", "*.wk3"}));
    EXPECT_EQ(f[8], (std::pair<std::string, std::string>{"Html (*.html)", "*.html"}));
    EXPECT_EQ(f.back(), (std::pair<std::string, std::string>{"Tutti (*.*)", "*.*"}));
}

TEST(Accesso_Dati, OgniStringaScegliIlSuoFormato) {
    struct Caso {
        std::int32_t tipo;
        Formato_DB formato;
        const char* origine;
        bool intestazione;
    };
    const Caso casi[] = {
        {1, Formato_DB::Access, "/d/l.mdb", false}, {2, Formato_DB::Testo, "/d", false},
        {3, Formato_DB::DBase, "/d", false},        {4, Formato_DB::Excel, "/d/l.xls", false},
        {5, Formato_DB::Html, "/d/l.html", false},  {6, Formato_DB::FoxPro, "/d", false},
        {9, Formato_DB::Testo, "/d", false},        {10, Formato_DB::Lotus, "/d/l.wk3", false},
        {11, Formato_DB::Paradox, "/d", false},
    };
    const char* nomi[] = {"",      "l.mdb", "l.csv", "l.dbf", "l.xls", "l.html",
                          "l.dbc", "",      "",      "l.txt", "l.wk3", "l.db"};
    for (const auto& c : casi) {
        Parametri_Connessione p;
        Errore_DB e;
        const std::string s = Stringa_Connessione(c.tipo, std::string("/d/") + nomi[c.tipo]);
        ASSERT_TRUE(Leggi_Stringa_Connessione(s, p, e)) << s;
        EXPECT_EQ(p.Formato, c.formato) << s;
        EXPECT_EQ(p.Origine, c.origine) << s;
        EXPECT_EQ(p.Intestazione, c.intestazione) << s;
    }
    Parametri_Connessione p;
    Errore_DB e;
    EXPECT_FALSE(Leggi_Stringa_Connessione("", p, e));
    EXPECT_EQ(e.Numero, Errori_DB::Provider_Mancante);
    EXPECT_FALSE(Leggi_Stringa_Connessione("Provider=SQLOLEDB;Data Source=x;", p, e));
    // A provider no backend serves is reported like a missing driver.
    e = {};
    EXPECT_EQ(Apri_Connessione("Provider=SQLOLEDB;Data Source=/d/l.mdb;", e), nullptr);
    EXPECT_EQ(e.Numero, Errori_DB::Provider_Mancante);
}

TEST(Accesso_Dati, SoloLeDueFormeDiSorgente) {
    struct Caso {
        const char* testo;
        bool ok;
        const char* tabella;
        const char* campo;
    };
    const Caso casi[] = {
        {"SELECT * FROM [Foglio1]", true, "Foglio1", ""},
        {"select [E-mail] from [Clienti 2024]", true, "Clienti 2024", "E-mail"},
        {"SELECT [a]]b] FROM [t]]]", true, "t]", "a]b"},
        {"[lista.csv]", true, "lista.csv", ""},
        {"[x]; DROP TABLE [y]", false, "", ""},
        {"SELECT * FROM [t] WHERE 1=1", false, "", ""},
        {"SELECT [a], [b] FROM [t]", false, "", ""},
        {"SELECT * FROM t", false, "", ""},
        {"SELECT * FROM [t", false, "", ""},
        {"SELECT [a] FROM []", false, "", ""},
        {"SELECT  * FROM [t]", false, "", ""},
        {"DELETE FROM [t]", false, "", ""},
        {"[a]b]", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : casi) {
        Richiesta_DB r;
        Errore_DB e;
        EXPECT_EQ(Leggi_Sorgente_Recordset(c.testo, r, e), c.ok) << c.testo;
        EXPECT_EQ(r, (Richiesta_DB{c.tabella, c.campo})) << c.testo;
        if (!c.ok) {
            EXPECT_EQ(e.Numero, Errori_DB::Sintassi_Sorgente) << c.testo;
        }
    }
    EXPECT_EQ(Tra_Parentesi("a]b"), "[a]]b]");
}

using prova::Riga;

TEST(Lettore_Csv, CampiDiUnaRiga) {
    struct Caso {
        const char* riga;
        std::vector<Valore_DB> campi;
    };
    const Caso casi[] = {
        {"a@b.it", Riga({"a@b.it"})},
        {"a,b,,c", Riga({"a", "b", nullptr, "c"})},
        {"\"Rossi, Mario\",x", Riga({"Rossi, Mario", "x"})},
        {"\"say \"\"hi\"\"\"", Riga({"say \"hi\""})},
        {"\"chiuso\"dopo,z", Riga({"chiusodopo", "z"})},
        {"\"non chiuso,resto", Riga({"non chiuso,resto"})},
        {"a\"b,c", Riga({"a\"b", "c"})},
        {"\"\",", Riga({nullptr, nullptr})},
        {"luca@example.net;nota", Riga({"luca@example.net;nota"})},
    };
    for (const auto& c : casi) {
        Lettore_Csv l(c.riga);
        std::vector<Valore_DB> campi;
        ASSERT_TRUE(l.Prossima_Riga(campi)) << c.riga;
        EXPECT_EQ(campi, c.campi) << c.riga;
        EXPECT_FALSE(l.Prossima_Riga(campi)) << c.riga;
    }
}

TEST(Lettore_Csv, RigheFinecorsaEMarche) {
    const auto righe = [](std::string testo) {
        std::vector<std::string> r;
        Lettore_Csv l(testo);
        std::vector<Valore_DB> campi;
        while (l.Prossima_Riga(campi))
            r.push_back(campi.at(0).Nullo ? "<null>" : campi[0].Testo);
        return r;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(righe("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(righe("a\r\n\r\nb\r\n"), (V{"a", "<null>", "b"}));
    // A CR alone ends a line too (old exports), and CR LF stays one line end.
    EXPECT_EQ(righe("a\rb\n"), (V{"a", "b"}));
    EXPECT_EQ(righe("a\rb\rc"), (V{"a", "b", "c"}));
    EXPECT_EQ(righe("a\r\rb\r"), (V{"a", "<null>", "b"}));
    EXPECT_EQ(righe("a\n\rb"), (V{"a", "<null>", "b"}));
    EXPECT_EQ(righe("\r\n"), (V{"<null>"}));
    EXPECT_EQ(righe(""), V{});
    EXPECT_EQ(righe("\xEF\xBB\xBFx@y.it\r\n"), (V{"x@y.it"}));
    EXPECT_EQ(righe(std::string("\xFF\xFEx\0@\0y\0\r\0\n\0\xE8\0", 14)), (V{"x@y", "\xC3\xA8"}));
    EXPECT_EQ(righe(std::string("\xFF\xFEx\0\r\0y\0", 8)), (V{"x", "y"}));
    EXPECT_EQ(righe(std::string("\xFE\xFF\0a\0,\0b", 8)), (V{"a"}));
    // Odd byte at the end of UTF-16 text: replaced, not read past.
    EXPECT_EQ(righe(std::string("\xFF\xFE"
                                "a\0b",
                                5)),
              (V{"a\xEF\xBF\xBD"}));
    // A NUL byte is kept in its value: the loader decides what to do with it.
    EXPECT_EQ(righe(std::string("a\0b\r\n", 5)), (V{std::string("a\0b", 3)}));
}

// Files are read in blocks: a CR LF, a UTF-16 character and a UTF-8 mark's neighbours cut by a
// block's end come out whole; a line beyond the limit is an error, not a row; only a regular file
// is opened.
TEST(Lettore_Csv, FileLettoABlocchi) {
    prova::Cartella_Temporanea dir;
    const auto righe_file = [&](const std::string& nome, const std::string& dati, Errore_DB& e) {
        prova::Scrivi_File(dir / nome, dati);
        std::vector<std::string> r;
        auto l = Lettore_Csv::Apri(dir / nome, e);
        if (!l) return r;
        std::vector<Valore_DB> campi;
        while (l->Prossima_Riga(campi))
            r.push_back(campi.at(0).Nullo ? "<null>" : campi[0].Testo);
        e = l->Errore();
        return r;
    };
    using V = std::vector<std::string>;
    const std::size_t blocco = 65536;
    Errore_DB e;
    // The CR is the block's last byte, its LF the next block's first.
    const std::string lunga(blocco - 1 - 6, 'x');
    EXPECT_EQ(righe_file("crlf.csv", "a@b.it" + lunga + "\r\nsecondo@b.it\rterzo", e),
              (V{"a@b.it" + lunga, "secondo@b.it", "terzo"}));
    EXPECT_EQ(e.Numero, 0) << e.Descrizione;
    // UTF-16: the mark, then a character of two units (a surrogate pair) split by the block's end.
    std::string u16 = "\xFF\xFE";
    const std::size_t unita = (blocco - 4) / 2;
    for (std::size_t i = 0; i < unita; ++i)
        u16 += std::string("z\0", 2);
    u16 += std::string("\x3D\xD8\x00\xDE\n\0f\0", 8);
    ASSERT_EQ(u16.substr(blocco - 2, 4), std::string("\x3D\xD8\x00\xDE", 4));
    const auto r16 = righe_file("u16.csv", u16, e);
    ASSERT_EQ(r16.size(), 2u);
    EXPECT_EQ(r16[0], std::string(unita, 'z') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(r16[1], "f");
    // Many rows, in the same order as written, none lost at the blocks' ends.
    std::string molte;
    V attese;
    for (int i = 0; i < 20000; ++i) {
        attese.push_back("utente" + std::to_string(i) + "@esempio.it");
        molte += attese.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    EXPECT_EQ(righe_file("molte.csv", molte, e), attese);
    // A line longer than the limit ends the reading with an error.
    const auto troppo =
        righe_file("lunga.csv", "primo@b.it\n" + std::string(Massima_Riga_Testo + 10, 'y'), e);
    EXPECT_EQ(troppo, V{"primo@b.it"});
    EXPECT_EQ(e.Numero, Errori_DB::Lettura_Fallita);
    // Not a regular file: refused at once, never waited on.
    ASSERT_EQ(mkfifo((dir / "coda.csv").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "cartella.csv");
    for (const char* nome : {"coda.csv", "cartella.csv"}) {
        e = {};
        EXPECT_EQ(Lettore_Csv::Apri(dir / nome, e), nullptr) << nome;
        EXPECT_EQ(e.Numero, Errori_DB::Lettura_Fallita) << nome;
    }
    e = {};
    EXPECT_EQ(Lettore_Csv::Apri(dir / "manca.csv", e), nullptr);
    EXPECT_EQ(e.Numero, Errori_DB::File_Inesistente);
}

// Opens a source the way the loader does and reads its catalog and one column.
struct Lettura {
    std::vector<Tabella_Catalogo> catalogo;
    std::vector<Valore_DB> valori;
    Errore_DB errore;
};

Lettura Leggi(const std::string& percorso, const std::string& sorgente) {
    Lettura l;
    auto cnn = prova::Apri_File(percorso, l.errore);
    if (!cnn) return l;
    if (!cnn->Catalogo(l.catalogo, l.errore)) return l;
    auto rs = Apri_Recordset(*cnn, sorgente, l.errore);
    if (!rs) return l;
    for (int guardia = 0; !rs->Fine() && guardia < 1000; ++guardia) {
        l.valori.push_back(rs->Campo(0));
        if (!rs->Avanza(l.errore)) break;
    }
    return l;
}

TEST(Sorgenti, CatalogoEValoriPerTipo) {
    struct Caso {
        std::string percorso;
        std::string sorgente;
        std::vector<std::string> catalogo; // name|type|columns of each table, in order
        std::vector<Valore_DB> valori;
    };
    const Caso casi[] = {
        // CSV: BOM, CR LF, quotes, doubled quotes, an empty first field, non-ASCII text; no header.
        {Sorgenti + "/lista.csv",
         "SELECT * FROM [lista.csv]",
         {"lista.csv|TABLE|", "lista.txt|TABLE|"},
         Riga({"Email", "mario.rossi@example.it", nullptr, "  anna@example.org  Anna",
               "say \"hi\"@example.com", "luca@example.net;nota", "jos\xC3\xA9@ex\xC3\xA4mple.it", "ab"})},
        {Sorgenti + "/lista.csv",
         "SELECT [f2] FROM [LISTA.CSV]",
         {"lista.csv|TABLE|", "lista.txt|TABLE|"},
         Riga({"Nome", "Rossi, Mario", "vuoto", nullptr, "x", nullptr, "Citt\xC3\xA0", nullptr})},
        // TXT: LF, an empty line, an unclosed quote that spoils its own line only, no final line end.
        {Sorgenti + "/lista.txt",
         "SELECT * FROM [lista.txt]",
         {"lista.csv|TABLE|", "lista.txt|TABLE|"},
         Riga({"indirizzo", "primo@example.com", nullptr, "non chiuso@example.com,resto",
               "ultimo@example.com"})},
        // HTML: windows-1252 by <meta>, caption as name, a <th> row naming columns, &nbsp; cell as
        // null, blanks and <br>, nested table as a table of its own and not as cell text.
        {Sorgenti + "/pagina.html",
         "SELECT [Email] FROM [Clienti 2024]",
         {"Clienti 2024|TABLE|Email,Citt\xC3\xA0,F3", "Table2|TABLE|F1", "Table3|TABLE|F1"},
         Riga({"mario.rossi@example.it", nullptr, "anna@example.org Anna Bianchi"})},
        {Sorgenti + "/pagina.html",
         "SELECT [Città] FROM [Clienti 2024]",
         {},
         Riga({"Roma", "Milano", "Forl\xC3\xAC"})},
        {Sorgenti + "/pagina.html",
         "SELECT * FROM [table2]",
         {},
         Riga({"Indirizzo", "luca@example.net", nullptr})},
        {Sorgenti + "/pagina.html", "[Table3]", {}, Riga({"annidata@example.com"})},
        // XLS written by xlwt: sheets in order, rows from the first, empty cells null, numbers as text.
        {Generati + "/rubrica.xls",
         "SELECT [F1] FROM [Indirizzi]",
         {"Indirizzi|TABLE|F1,F2", "Vuoto|TABLE|", "Quinta|TABLE|F1", "Sesta|TABLE|F1"},
         Riga({"Email", "mario.rossi@example.it", nullptr, "  anna@example.org   Anna Bianchi",
               "jos\xC3\xA9@ex\xC3\xA4mple.it", "12345", "ab"})},
        {Generati + "/rubrica.xls",
         "SELECT [F2] FROM [indirizzi]",
         {},
         Riga({"Nome", "Mario", "riga senza indirizzo", nullptr, "Citt\xC3\xA0", "1.5", "due caratteri"})},
        {Generati + "/rubrica.xls", "SELECT * FROM [Vuoto]", {}, {}},
    };
    for (const auto& c : casi) {
        const Lettura l = Leggi(c.percorso, c.sorgente);
        EXPECT_EQ(l.errore.Numero, 0) << c.sorgente << ": " << l.errore.Descrizione;
        if (!c.catalogo.empty()) {
            std::vector<std::string> cat;
            for (const auto& t : l.catalogo)
                cat.push_back(prova::Testo_Tabella(t));
            EXPECT_EQ(cat, c.catalogo) << c.percorso;
        }
        EXPECT_EQ(l.valori, c.valori) << c.percorso << " " << c.sorgente;
    }
}

// Text and CSV catalogs name the folder's files without opening any; a table's columns come with
// its recordset, from its first rows.
TEST(Sorgenti, ColonneDelTestoDalRecordset) {
    for (const auto& [nome, colonne] :
         {std::pair<std::string, std::size_t>{"lista.csv", 2}, {"lista.txt", 1}}) {
        const std::string percorso = Sorgenti + "/" + nome;
        Errore_DB e;
        auto cnn = Apri_Connessione(Stringa_Connessione(Tipo_Sorgente(percorso), percorso), e);
        ASSERT_TRUE(cnn) << e.Descrizione;
        auto rs = Apri_Recordset(*cnn, Tra_Parentesi(nome), e);
        ASSERT_TRUE(rs) << e.Descrizione;
        EXPECT_EQ(rs->Numero_Campi(), colonne) << nome;
        EXPECT_TRUE(Apri_Recordset(*cnn, "SELECT [F" + std::to_string(colonne) + "] FROM [" + nome + "]", e));
        EXPECT_FALSE(
            Apri_Recordset(*cnn, "SELECT [F" + std::to_string(colonne + 1) + "] FROM [" + nome + "]", e));
        EXPECT_EQ(e.Numero, Errori_DB::Campo_Inesistente);
    }
}

// A sheet whose dimensions reach the format's last cell while holding three values: every row is
// there, the values sit in their cells, every other cell reads as null.
TEST(Sorgenti, FoglioGrandeQuasiVuoto) {
    Errore_DB errore;
    const std::string percorso = Generati + "/angolo.xls";
    auto cnn = prova::Apri_File(percorso, errore);
    ASSERT_TRUE(cnn) << errore.Descrizione;
    auto rs = Apri_Recordset(*cnn, "SELECT * FROM [Angolo]", errore);
    ASSERT_TRUE(rs) << errore.Descrizione;
    ASSERT_EQ(rs->Numero_Campi(), 256u);
    std::map<std::pair<int, std::size_t>, std::string> valori;
    int righe = 0;
    for (; !rs->Fine(); ++righe) {
        for (std::size_t c = 0; c < rs->Numero_Campi(); ++c)
            if (const Valore_DB v = rs->Campo(c); !v.Nullo) valori[{righe, c}] = v.Testo;
        ASSERT_TRUE(rs->Avanza(errore));
    }
    EXPECT_EQ(righe, 65536);
    const std::map<std::pair<int, std::size_t>, std::string> attesi = {{{0, 0}, "primo@example.com"},
                                                                       {{40000, 3}, "mezzo@example.com"},
                                                                       {{65535, 255}, "ultimo@example.com"}};
    EXPECT_EQ(valori, attesi);
}

// A damaged workbook (found by fuzzing) whose sheets claim millions of rows: no sheet is read
// beyond the format's last row, and the values of its first rows are still there.
TEST(Sorgenti, FoglioOltreIlFormato) {
    Errore_DB errore;
    const std::string percorso = Sorgenti + "/righe_oltre_il_formato.xls";
    auto cnn = prova::Apri_File(percorso, errore);
    ASSERT_TRUE(cnn) << errore.Descrizione;
    std::vector<Tabella_Catalogo> catalogo;
    ASSERT_TRUE(cnn->Catalogo(catalogo, errore));
    std::size_t piu_lunga = 0;
    for (const auto& t : catalogo) {
        auto rs = Apri_Recordset(*cnn, "SELECT * FROM " + Tra_Parentesi(t.Nome), errore);
        ASSERT_TRUE(rs) << t.Nome << ": " << errore.Descrizione;
        std::size_t righe = 0;
        for (; !rs->Fine(); ++righe)
            ASSERT_TRUE(rs->Avanza(errore));
        EXPECT_LE(righe, 65536u) << t.Nome;
        piu_lunga = std::max(piu_lunga, righe);
    }
    EXPECT_EQ(piu_lunga, 65536u);
    const Lettura l = Leggi(percorso, "SELECT [F1] FROM [Indirizzi]");
    ASSERT_GE(l.valori.size(), 2u);
    EXPECT_EQ(l.valori[1], Valore_DB::Di("mario.rossi@example.it"));
}

TEST(Sorgenti, ErroriConNumeroEDescrizione) {
    struct Caso {
        std::string percorso;
        std::string sorgente;
        std::int32_t numero;
    };
    prova::Cartella_Temporanea dir;
    prova::Scrivi_File(dir / "rotto.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a workbook");
    prova::Scrivi_File(dir / "a.csv", "x@y.it\n");
    const Caso casi[] = {
        {Sorgenti + "/lista.csv", "SELECT [F3] FROM [lista.csv]", Errori_DB::Campo_Inesistente},
        {Sorgenti + "/lista.csv", "SELECT * FROM [manca.csv]", Errori_DB::Tabella_Inesistente},
        // A table name never leads out of the folder.
        {dir / "a.csv", "SELECT * FROM [../sources/lista.csv]", Errori_DB::Tabella_Inesistente},
        {dir / "a.csv", "SELECT * FROM [..]", Errori_DB::Tabella_Inesistente},
        {Sorgenti + "/pagina.html", "SELECT [Nome] FROM [Clienti 2024]", Errori_DB::Campo_Inesistente},
        {Sorgenti + "/pagina.html", "SELECT * FROM [Table9]", Errori_DB::Tabella_Inesistente},
        {Generati + "/rubrica.xls", "SELECT * FROM [Foglio9]", Errori_DB::Tabella_Inesistente},
        {Generati + "/rubrica.xls", "SELECT * FROM Indirizzi", Errori_DB::Sintassi_Sorgente},
        {dir / "manca.xls", "[x]", Errori_DB::File_Inesistente},
        {dir / "manca.html", "[x]", Errori_DB::File_Inesistente},
        {dir.Percorso() + "manca/a.csv", "[a.csv]", Errori_DB::File_Inesistente},
        {dir / "rotto.xls", "[x]", Errori_DB::Formato_Non_Riconosciuto},
        // A workbook on which freexl reads outside its buffers: the fault stays in the reading child.
        {Sorgenti + "/freexl_fuori_limiti.xls", "[x]", Errori_DB::Formato_Non_Riconosciuto},
    };
    for (const auto& c : casi) {
        const Lettura l = Leggi(c.percorso, c.sorgente);
        EXPECT_EQ(l.errore.Numero, c.numero)
            << c.percorso << " " << c.sorgente << ": " << l.errore.Descrizione;
        EXPECT_FALSE(l.errore.Descrizione.empty()) << c.sorgente;
    }
}

// A path that names something other than a readable file: a folder, or a named pipe nobody writes to
// (opened for reading, it would wait for a writer forever). Every kind of source ends at once in an
// error, whether the path is the source itself or a table of a folder source.
TEST(Sorgenti, PercorsoCheNonEUnFile) {
    struct Caso {
        const char* nome;
        const char* sorgente;
    };
    const Caso casi[] = {
        {"l.mdb", "[x]"},     {"l.xls", "[x]"},     {"l.html", "[x]"}, {"l.wk3", "[x]"},
        {"l.csv", "[l.csv]"}, {"l.txt", "[l.txt]"}, {"l.dbf", "[l]"},  {"l.db", "[l]"},
    };
    for (const bool tubo : {false, true}) {
        for (const auto& c : casi) {
            prova::Cartella_Temporanea dir;
            const std::string percorso = dir / c.nome;
            if (tubo)
                ASSERT_EQ(::mkfifo(percorso.c_str(), 0600), 0) << percorso;
            else
                std::filesystem::create_directory(percorso);
            const Lettura l = Leggi(percorso, c.sorgente);
            EXPECT_NE(l.errore.Numero, 0) << c.nome << (tubo ? " (pipe)" : " (folder)");
            EXPECT_FALSE(l.errore.Descrizione.empty()) << c.nome;
            EXPECT_TRUE(l.valori.empty()) << c.nome;
        }
    }
}

TEST(Sorgenti, ExcelTroncatoDaErroreNonCrash) {
    const std::string intero = prova::Leggi_File(Generati + "/rubrica.xls");
    prova::Cartella_Temporanea dir;
    for (std::size_t taglio :
         {std::size_t{0}, std::size_t{8}, std::size_t{512}, std::size_t{1500}, intero.size() - 1}) {
        prova::Scrivi_File(dir / "t.xls", intero.substr(0, taglio));
        const Lettura l = Leggi(dir / "t.xls", "SELECT * FROM [Indirizzi]");
        EXPECT_NE(l.errore.Numero, 0) << taglio;
    }
}

TEST(Html, CharsetENomiDelleTabelle) {
    struct Caso {
        std::string pagina;
        std::string charset;
    };
    const Caso casi[] = {
        {"\xEF\xBB\xBF<p>", "utf-8"},
        {"<meta charset=\"ISO-8859-1\">", "windows-1252"},
        {"<META HTTP-EQUIV='content-type' CONTENT='text/html;charset=koi8-r'>", "koi8-r"},
        {"<meta name=x><meta charset=utf-16>", "utf-8"},
        {"<p>niente</p>", ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Charset_Html(c.pagina), c.charset) << c.pagina;
    // Undeclared: UTF-8 when valid, windows-1252 otherwise.
    EXPECT_EQ(Html_In_Utf8("caff\xC3\xA8"), "caff\xC3\xA8");
    EXPECT_EQ(Html_In_Utf8("caff\xE8"), "caff\xC3\xA8");
    EXPECT_EQ(Html_In_Utf8("<meta charset=koi8-r>\xC1"), "<meta charset=koi8-r>\xD0\xB0");
    EXPECT_EQ(Html_In_Utf8(std::string("\xFF\xFE<\0p\0>\0", 8)), "<p>");

    std::vector<Tabella_Memoria> t;
    Errore_DB e;
    ASSERT_TRUE(Leggi_Tabelle_Html("<table><caption>A</caption><tr><td>1</table>"
                                   "<table><caption>a</caption><tr><td>2</table>"
                                   "<table><caption> </caption></table>"
                                   "<table><tr><th>x<th>x<td>3</table>",
                                   t, e));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].Catalogo.Nome, "A");
    EXPECT_EQ(t[1].Catalogo.Nome, "Table2"); // the same name again could not be told apart
    EXPECT_EQ(t[2].Catalogo.Nome, "Table3");
    // A first row with a <td> is data, not names.
    EXPECT_EQ(t[3].Catalogo.Colonne, (std::vector<std::string>{"F1", "F2", "F3"}));
    EXPECT_EQ(t[3].Righe.size(), 1u);
}

TEST(Html, PaginaTroppoProfondaRifiutata) {
    const auto pagina = [](int livelli) {
        std::string p = "<table><tr><td>";
        for (int i = 0; i < livelli; ++i)
            p += "<div>";
        return p + "a@b.it</table>";
    };
    std::vector<Tabella_Memoria> t;
    Errore_DB e;
    ASSERT_TRUE(Leggi_Tabelle_Html(pagina(400), t, e));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].Righe.at(0).at(0), Valore_DB::Di("a@b.it"));
    EXPECT_FALSE(Leggi_Tabelle_Html(pagina(100000), t, e));
    EXPECT_EQ(e.Numero, Errori_DB::Formato_Non_Riconosciuto);
    // Tags whose end may be left out do not count: a long page of rows is no deep page.
    std::string righe = "<table>";
    for (int i = 0; i < 5000; ++i)
        righe += "<tr><td>x" + std::to_string(i) + "@b.it<td><p>nota";
    ASSERT_TRUE(Leggi_Tabelle_Html(righe, t, e)) << e.Descrizione;
    EXPECT_EQ(t.at(0).Righe.size(), 5000u);
}

} // namespace
} // namespace orvalis
