// The dBase and FoxPro backend on tables written by other programs: the Visual FoxPro database of
// the shared samples, and dBase III and Visual FoxPro tables written by python3-dbf.
#include "sources/Accesso_Dati.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvalis {
namespace {

const std::string Fox = prova::Percorso_Campione("foxpro/");
const std::string Generati = ORVALIS_FIXTURES_GENERATI;

using Letto = prova::Lettura_Sorgente;
using prova::Riga;
using Righe = prova::Righe_DB;

Letto Leggi(const std::string& percorso, const std::string& sorgente) {
    return prova::Leggi_Sorgente(percorso, sorgente);
}

// Long texts are cut in failure messages.
std::string Stampa(const Righe& righe) {
    return prova::Stampa(righe, 40);
}

// A source read whole: its catalog when one is given, its rows when some are given (or when the
// table is the empty one), and no error.
struct Caso {
    std::string percorso, sorgente;
    std::vector<std::string> catalogo;
    Righe righe;
};

void Verifica(const std::vector<Caso>& Casi) {
    for (const auto& c : Casi) {
        const Letto l = Leggi(c.percorso, c.sorgente);
        EXPECT_EQ(l.errore.Numero, 0) << c.sorgente << ": " << l.errore.Descrizione;
        if (!c.catalogo.empty()) {
            EXPECT_EQ(l.catalogo, c.catalogo) << c.percorso;
        }
        if (!c.righe.empty() || c.sorgente == "[vuota]") {
            EXPECT_EQ(l.righe, c.righe) << c.percorso << " " << c.sorgente << "\n" << Stampa(l.righe);
        }
    }
}

TEST(Backend_DBase, CatalogoEValoriPerTipo) {
    Verifica({
        // dBase III (python3-dbf, windows-1252, .dbt memo): a title row, an empty value, a deleted row
        // left out, non-ASCII text; tables of the folder in name order.
        {Generati + "/dbase3/rubrica.dbf",
         "SELECT [email] FROM [rubrica]",
         {"rubrica|TABLE|EMAIL,NOME,NOTA,NATO,SALDO,ATTIVO", "vuota|TABLE|EMAIL"},
         {Riga({"Email"}), Riga({"mario.rossi@example.it"}), Riga({nullptr}),
          Riga({"anna@example.org   Anna"}), Riga({"jos\xC3\xA9@ex\xC3\xA4mple.it"})}},
        {Generati + "/dbase3/rubrica.dbf",
         "SELECT * FROM [RUBRICA.DBF]",
         {},
         {Riga({"Email", "Nome", "titolo", nullptr, nullptr, nullptr}),
          Riga({"mario.rossi@example.it", "Mario", "cliente dal 2001", "1970-05-31", "12.50", "True"}),
          Riga({nullptr, "senza indirizzo", nullptr, nullptr, nullptr, "False"}),
          Riga({"anna@example.org   Anna", nullptr, std::string(3000, 'x').c_str(), nullptr, "-3.00",
                nullptr}),
          Riga({"jos\xC3\xA9@ex\xC3\xA4mple.it", "Citt\xC3\xA0", "perch\xC3\xA9 s\xC3\xAC", "2024-02-29",
                "0.00", "True"})}},
        {Generati + "/dbase3/vuota.dbf", "[vuota]", {}, {}},
        // The DOS code page 850, marked 0x02 in the header.
        {Generati + "/dbase3_850/lista.dbf",
         "SELECT * FROM [lista]",
         {"lista|TABLE|INDIRIZZO,CITTA"},
         {Riga({"fran\xC3\xA7ois@exemple.fr", "Forl\xC3\xAC"}),
          Riga({"\xC3\xBCnal@\xC3\xB6rnek.com.tr", "Z\xC3\xBCrich"})}},
        // Visual FoxPro (python3-dbf, windows-1251): I, Y, B, T as text, a row of nulls by _NullFlags
        // (hidden from the columns), a row of zeros and blanks that is not null.
        {Generati + "/vfp/clienti.dbf",
         "SELECT * FROM [clienti]",
         {"clienti|TABLE|ID,EMAIL,CREDITO,PESO,VISTO,NOTA"},
         {Riga({"1", "primo@example.com", "1234.5678", "0.25", "2023-01-02 03:04:05", "nota uno"}),
          Riga({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
          Riga({"0", nullptr, "0", "0", nullptr, nullptr}),
          Riga({"-7",
                "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD@\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80."
                "\xD1\x80\xD1\x84",
                "-0.5", "-1e+100", "1999-12-31", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"})}},
    });
}

// The Visual FoxPro database of the shared samples.
TEST(Backend_DBase, DatabaseFoxProDeiCampioni) {
    ORVALIS_RICHIEDI_CAMPIONI("foxpro/FOXPRO-DB-TEST.DBC", "foxpro/FOXPRO-DB-TEST.DCT", "foxpro/calls.dbf",
                              "foxpro/calls.FPT", "foxpro/contacts.dbf", "foxpro/contacts.FPT",
                              "foxpro/setup.dbf", "foxpro/types.dbf");
    const std::string contatti =
        "contacts|TABLE|contact_id,first_name,last_name,dear,address,city,state,postalcode,region,country,"
        "company_name,title,work_phone,work_extension,home_phone,mobile_phone,fax_number,email_name,"
        "birthdate,"
        "last_meeting,contact_type_id,referred_by,notes,marital_status,spouse_name,spouses_interests,"
        "children_names,home_town,contacts_interests";
    Verifica({
        // The FoxPro database of the samples: the .dbc names its tables and their long column names.
        {Fox + "FOXPRO-DB-TEST.DBC",
         "SELECT [Email_Name] FROM [contacts]",
         {"types|TABLE|contact_type_id,contact_type", "setup|TABLE|key_name,value", contatti,
          "calls|TABLE|call_id,contact_id,call_date,call_time,subject,notes"},
         {Riga({"nancyd@anywhere.com"}), Riga({"janetl@anywhere.com"}), Riga({"andrewf@anywhere.com"}),
          Riga({"margiep@anywhere.com"}), Riga({"steveb@anywhere.com"})}},
        {Fox + "FOXPRO-DB-TEST.DBC",
         "SELECT [work_extension] FROM [contacts]",
         {},
         {Riga({nullptr}), Riga({nullptr}), Riga({nullptr}), Riga({nullptr}), Riga({nullptr})}},
        {Fox + "FOXPRO-DB-TEST.DBC",
         "SELECT [key_name] FROM [setup]",
         {},
         {Riga({"CALLS"}), Riga({"CONTACTS"}), Riga({"CONTACT_TYPES"})}},
    });
    // Values of a sample table as its own program wrote them: memo text and date-times.
    const Letto l = Leggi(Fox + "FOXPRO-DB-TEST.DBC", "SELECT * FROM [calls]");
    ASSERT_EQ(l.righe.size(), 16u) << l.errore.Descrizione;
    EXPECT_EQ(l.righe[1], Riga({"2", "1", "1994-12-19 15:19:53", "1899-12-30 15:19:53", "Buy espresso beans.",
                                "Usual monthly order."}));
    // Opened as a dBase folder, the same tables go by their file names and short column names.
    const Letto d = Leggi(Fox + "calls.dbf", "SELECT [contact_t2] FROM [TYPES.DBF]");
    ASSERT_FALSE(d.catalogo.empty()) << d.errore.Descrizione;
    EXPECT_EQ(d.catalogo.back(), "types|TABLE|CONTACT_TY,CONTACT_T2");
    EXPECT_EQ(d.righe, (Righe{Riga({"Buyer"}), Riga({"Seller"})}));
}

// A damaged container beside the chosen one: it is left out and the folder's other tables stay
// usable; named alone, it still tells its own damage.
TEST(Backend_DBase, ContenitoreDanneggiatoAccanto) {
    const std::string campione = Fox + "FOXPRO-DB-TEST.DBC";
    if (!std::filesystem::exists(campione)) GTEST_SKIP() << "sample not found: " << campione;
    prova::Cartella_Temporanea dir;
    for (const auto& f : std::filesystem::directory_iterator(Fox))
        std::filesystem::copy_file(f.path(), dir / f.path().filename().string());
    prova::Scrivi_File(dir / "aaa_rotto.dbc", "not a database container, only some words");
    const Letto l = Leggi(dir / "FOXPRO-DB-TEST.DBC", "SELECT [key_name] FROM [setup]");
    EXPECT_EQ(l.errore.Numero, 0) << l.errore.Descrizione;
    EXPECT_EQ(l.catalogo.size(), 4u);
    EXPECT_EQ(l.righe, (Righe{Riga({"CALLS"}), Riga({"CONTACTS"}), Riga({"CONTACT_TYPES"})}));
    Errore_DB e;
    EXPECT_EQ(Apri_Connessione(
                  "Provider=vfpoledb;Data Source=" + Valore_Connessione(dir / "aaa_rotto.dbc") + ";", e),
              nullptr);
    EXPECT_EQ(e.Numero, Errori_DB::Formato_Non_Riconosciuto) << e.Descrizione;
}

TEST(Backend_DBase, FileDanneggiatiDannoErrori) {
    const std::string intero = prova::Leggi_File(Generati + "/vfp/clienti.dbf");
    const auto con = [&](std::size_t pos, std::initializer_list<unsigned char> byte) {
        std::string s = intero;
        std::size_t k = pos;
        for (unsigned char b : byte)
            s[k++] = static_cast<char>(b);
        return s;
    };
    const std::pair<const char*, std::string> danni[] = {
        {"vuoto", ""},
        {"testo", "not a table, just some words that are long enough to fill a header"},
        {"troncato_intestazione", intero.substr(0, 100)},
        {"troncato_righe", intero.substr(0, intero.size() - 40)},
        {"righe_in_piu", con(4, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"intestazione_oltre_il_file", con(8, {0xFF, 0xFF})},
        {"record_troppo_corto", con(10, {0x05, 0x00})},
        {"record_nullo", con(10, {0x00, 0x00})},
        {"campo_senza_larghezza", con(32 + 16, {0x00})},
        {"versione_sconosciuta", con(0, {0x99})},
    };
    for (const auto& [nome, contenuto] : danni) {
        prova::Cartella_Temporanea dir;
        prova::Scrivi_File(dir / "t.dbf", contenuto);
        const Letto l = Leggi(dir / "t.dbf", "SELECT * FROM [t]");
        EXPECT_NE(l.errore.Numero, 0) << nome;
        EXPECT_TRUE(l.righe.empty()) << nome;
        // The damaged table is left out of the catalog, the others stay usable.
        prova::Scrivi_File(dir / "buona.dbf", intero);
        const Letto b = Leggi(dir / "t.dbf", "SELECT [EMAIL] FROM [buona]");
        EXPECT_EQ(b.catalogo, std::vector<std::string>{"buona|TABLE|ID,EMAIL,CREDITO,PESO,VISTO,NOTA"})
            << nome;
        EXPECT_EQ(b.righe.size(), 4u) << nome;
    }
    // A memo block number beyond the memo file, or a damaged memo header, reads as null.
    prova::Cartella_Temporanea dir;
    prova::Scrivi_File(dir / "clienti.dbf", intero);
    prova::Scrivi_File(dir / "clienti.fpt", prova::Leggi_File(Generati + "/vfp/clienti.fpt").substr(0, 600));
    const Letto l = Leggi(dir / "clienti.dbf", "SELECT [NOTA] FROM [clienti]");
    EXPECT_EQ(l.errore.Numero, 0) << l.errore.Descrizione;
    EXPECT_EQ(l.righe.size(), 4u);
    // A memo that is a named pipe reads as null too, without waiting for a writer.
    prova::Cartella_Temporanea tubo;
    prova::Scrivi_File(tubo / "clienti.dbf", intero);
    ASSERT_EQ(::mkfifo((tubo / "clienti.fpt").c_str(), 0600), 0);
    const Letto m = Leggi(tubo / "clienti.dbf", "SELECT [NOTA] FROM [clienti]");
    EXPECT_EQ(m.errore.Numero, 0) << m.errore.Descrizione;
    EXPECT_EQ(m.righe, Righe(4, Riga({nullptr})));
    EXPECT_EQ(Leggi(dir.Percorso() + "manca/t.dbf", "[t]").errore.Numero, Errori_DB::File_Inesistente);
    EXPECT_EQ(Leggi(dir / "clienti.dbf", "SELECT [X] FROM [clienti]").errore.Numero,
              Errori_DB::Campo_Inesistente);
}

} // namespace
} // namespace orvalis
