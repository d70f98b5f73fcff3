// The Paradox backend on tables written by other programs: the shared samples (versions 3 to 7, one
// encrypted) and tables written by pxlib's own writer at build time; damaged copies must end in
// errors.
#include "sources/Accesso_Dati.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

const std::string Campioni = prova::Percorso_Campione("paradox/");
const std::string Generati = std::string(ORVALIS_FIXTURES_GENERATI) + "/paradox/";

using prova::Catalogo_Del_File;
using prova::Righe_In_Testo;

// Every row of the recordset as Righe_In_Testo gives it, with no error.
struct Caso_Righe {
    std::string file, sorgente;
    std::vector<std::string> righe;
};

void Verifica_Righe(const std::vector<Caso_Righe>& Casi) {
    for (const auto& c : Casi) {
        Errore_DB e;
        const auto r = Righe_In_Testo(c.file, c.sorgente, e);
        EXPECT_EQ(e.Numero, 0) << c.sorgente << ": " << e.Descrizione;
        EXPECT_EQ(r, c.righe) << c.sorgente;
    }
}

TEST(Backend_Paradox, CatalogoDellaCartella) {
    Errore_DB e;
    EXPECT_EQ(Catalogo_Del_File(Generati + "vuota.db", e),
              (std::vector<std::string>{"francese|TABLE|Nome,Email",
                                        "rubrica|TABLE|Nome,Email,Eta,Punti,Saldo,Nato,Ora,Attivo",
                                        "vuota|TABLE|Email"}))
        << e.Descrizione;
    EXPECT_EQ(e.Numero, 0) << e.Descrizione;
}

TEST(Backend_Paradox, ValoriNulliSpaziETestoNonAscii) {
    Verifica_Righe({
        // Every type the reader writes as text; row 3 has every field empty but the blank e-mail,
        // which keeps its blanks; names in code page 850.
        {Generati + "rubrica.db",
         "[rubrica]",
         {"Anna | anna@example.org | 34 | 100000 | 12.5 | 1990-04-01 | 08:30:15 | True",
          "Müller | mueller@example.de | -7 | -2 | -0.25 | 1899-12-31 | 00:00:01 | False",
          "<null> |     | <null> | <null> | <null> | <null> | <null> | <null>",
          "José | <null> | 0 | 0 | 0 | 2024-02-29 | 23:59:59 | True"}},
        // One column by name, in any case.
        {Generati + "rubrica.db",
         "SELECT [EMAIL] FROM [Rubrica]",
         {"anna@example.org", "mueller@example.de", "   ", "<null>"}},
        // The same letters in code page 1252: the header's code page decides.
        {Generati + "francese.db", "[francese]", {"André | andre@example.fr", "Émilie | <null>"}},
        {Generati + "vuota.db", "[vuota]", {}},
    });
}

// The folder of the shared samples: versions 3 to 7, one encrypted, all listed; values of a version 7
// table, of the encrypted version 5 one, long integers with an empty one, a number field.
TEST(Backend_Paradox, CatalogoEValoriDeiCampioni) {
    ORVALIS_RICHIEDI_CAMPIONI("paradox/AREACODE.DB", "paradox/CONTACTS.DB", "paradox/CUSTOMER.DB",
                              "paradox/GENERAL.DB", "paradox/STATES.DB", "paradox/encrypted.db",
                              "paradox/long.db");
    Errore_DB e;
    EXPECT_EQ(
        Catalogo_Del_File(Campioni + "STATES.DB", e),
        (std::vector<std::string>{
            "AREACODE|TABLE|Area Code,Country,Full State,State",
            "CONTACTS|TABLE|Last Name,First Name,Company,Phone",
            "CUSTOMER|TABLE|CustNo,FirstName,LastName,EMail,Street,City,State/Prov,Zip/Postal Code,Comments,"
            "DateEntered",
            "GENERAL|TABLE|ID,NAME,MONEYS", "STATES|TABLE|Abv,State,Zip From,Zip To",
            "encrypted|TABLE|Id,Text", "long|TABLE|Id,LONG"}))
        << e.Descrizione;
    EXPECT_EQ(e.Numero, 0) << e.Descrizione;
    Verifica_Righe({
        {Campioni + "CUSTOMER.DB",
         "SELECT [EMail] FROM [CUSTOMER]",
         {"luke@fun.com",
          "fmallory@freeport.org",
          "lpetzold@earthenwear.com",
          "ifreesom@wpo.borland.com",
          "bgladstone@futz.nasa.gov",
          "bthurston@lurch.gov",
          "jburns@happyland.org",
          "jfillis@earth.com",
          "mdevil@ucsc.acc.edu",
          "doswald@queens.org",
          "grouse@wotkins.gov",
          "ftortullia@glamboat.org",
          "aflick@pizzahouse.mci.com",
          "cflogarty@ducati.com",
          "jcasanova@williams.com",
          "munderberg@monkey.org",
          "mminston@doghouse.com",
          "kfeuce@wumpum.org",
          "rjones@jones.com",
          "tromar@bellevue.org"}},
        {Campioni + "encrypted.db",
         "[encrypted]",
         {"1 | Value 1", "2 | Value 2", "3 | Value 3", "4 | Last one"}},
        {Campioni + "long.db", "[long]", {"1 | 1", "2 | 2", "3 | <null>"}},
        {Campioni + "GENERAL.DB",
         "[GENERAL]",
         {"1 | Mari | 100", "2 | Katty | 150", "333333333 | Elizabet | 75"}},
    });
}

// The longer samples (versions 3, 4 and 7, one with a date column): how many rows, the first and last.
TEST(Backend_Paradox, PrimeRigheDeiCampioni) {
    ORVALIS_RICHIEDI_CAMPIONI("paradox/STATES.DB", "paradox/AREACODE.DB", "paradox/CONTACTS.DB",
                              "paradox/CUSTOMER.DB");
    struct Caso {
        std::string file, sorgente;
        std::size_t righe;
        std::string prima, ultima;
    };
    const Caso casi[] = {
        {Campioni + "STATES.DB", "[STATES]", 53, "AK | Alaska | 995 | 999", "WY | Wyoming | 820 | 831"},
        {Campioni + "AREACODE.DB", "[AREACODE]", 135, "201 | United States | New Jersey | NJ", ""},
        {Campioni + "CONTACTS.DB", "[CONTACTS]", 55, "Pan | Jerry | Kauai Dive Shoppe | 808-555-0270", ""},
        {Campioni + "CUSTOMER.DB", "SELECT [DateEntered] FROM [CUSTOMER]", 20, "1996-02-02", ""},
    };
    for (const auto& c : casi) {
        Errore_DB e;
        const auto r = Righe_In_Testo(c.file, c.sorgente, e);
        ASSERT_EQ(r.size(), c.righe) << c.sorgente << ": " << e.Descrizione;
        EXPECT_EQ(r.front(), c.prima) << c.sorgente;
        if (!c.ultima.empty()) {
            EXPECT_EQ(r.back(), c.ultima) << c.sorgente;
        }
    }
}

TEST(Backend_Paradox, RichiesteSbagliate) {
    struct Caso {
        std::string file, sorgente;
        std::int32_t errore;
    };
    const Caso casi[] = {
        {Generati + "rubrica.db", "[nessuna]", Errori_DB::Tabella_Inesistente},
        {Generati + "rubrica.db", "SELECT [Telefono] FROM [rubrica]", Errori_DB::Campo_Inesistente},
        {"/non/esiste/x.db", "[x]", Errori_DB::File_Inesistente},
    };
    for (const auto& c : casi) {
        Errore_DB e;
        EXPECT_TRUE(Righe_In_Testo(c.file, c.sorgente, e).empty()) << c.sorgente;
        EXPECT_EQ(e.Numero, c.errore) << c.sorgente << ": " << e.Descrizione;
        EXPECT_FALSE(e.Descrizione.empty());
    }
}

// Damaged copies of a good table: each is still listed, and reading it ends in a format error.
TEST(Backend_Paradox, FileDanneggiatiDannoErrori) {
    const std::string buono = prova::Leggi_File(Generati + "rubrica.db");
    ASSERT_GT(buono.size(), 2048u);
    const auto con = [&](std::size_t pos, std::string byte) {
        std::string s = buono;
        s.replace(pos, byte.size(), byte);
        return s;
    };
    struct Caso {
        const char* nome;
        std::string dati;
    };
    const Caso casi[] = {
        {"vuoto", ""},
        {"corto", buono.substr(0, 40)},
        {"solo_intestazione", buono.substr(0, 0x80)},
        {"testo", std::string(3000, 'x')},
        {"record_enorme", con(0, std::string("\xff\xff", 2))},
        {"intestazione_oltre", con(2, std::string("\xff\xff", 2))},
        {"tipo_indice", con(4, std::string("\x01", 1))},
        {"blocchi_zero", con(5, std::string("\x00", 1))},
        {"troppi_record", con(6, std::string("\xff\xff\xff\x7f", 4))},
        {"troppi_blocchi", con(0x0C, std::string("\xff\x7f", 2))},
        {"nessun_campo", con(0x21, std::string("\x00\x00", 2))},
        {"campo_lungo", con(0x79, std::string("\xf0", 1))},
    };
    prova::Cartella_Temporanea dir;
    for (const auto& c : casi)
        prova::Scrivi_File(dir / (std::string(c.nome) + ".db"), c.dati);
    Errore_DB e;
    const auto cat = Catalogo_Del_File(dir / "vuoto.db", e);
    EXPECT_EQ(cat.size(), std::size(casi)) << e.Descrizione;
    for (const auto& c : casi) {
        Errore_DB e2;
        EXPECT_TRUE(Righe_In_Testo(dir / "vuoto.db", "[" + std::string(c.nome) + "]", e2).empty()) << c.nome;
        EXPECT_EQ(e2.Numero, Errori_DB::Formato_Non_Riconosciuto) << c.nome << ": " << e2.Descrizione;
        EXPECT_NE(e2.Descrizione.find(c.nome), std::string::npos) << e2.Descrizione;
    }
}

} // namespace
} // namespace orvalis
