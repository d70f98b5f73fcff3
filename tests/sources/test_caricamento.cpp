#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "sources/Backend.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvalis {
namespace {

const std::string Generati = ORVALIS_FIXTURES_GENERATI;

class Caricamento : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir_.Percorso();
        Azzera_Lavagna();
        for (int n : {60, 133, 135, 136, 156, 902})
            TestiLingua[n] = "T" + std::to_string(n);
        GlobalSetting.MailingList_Create = 0;
        Resetta();
        FrmStart.Tabella_DB.clear();
        FrmStart.Campo_DB.clear();
    }
    void TearDown() override {
        GlobalSetting.MailingList_Create = 0;
        Resetta();
    }
    std::vector<std::string> Righe() const {
        std::vector<std::string> r;
        for (std::int32_t i = 1; i <= ListView1.Conta(); ++i)
            r.emplace_back(ListView1.Testo(i));
        return r;
    }
    // The ports of a test that answers the chooser with Scelta.
    static Porte_Interfaccia Con_Scelta(Interfaccia_FrmTabelle& Scelta) {
        Porte_Interfaccia porte;
        porte.FrmTabelle = &Scelta;
        return porte;
    }
    std::vector<std::string> Testi_Messaggi() const {
        std::vector<std::string> r;
        for (const auto& v : messaggi_.Voci)
            r.push_back(v.Testo);
        return r;
    }
    // The log files of the program folder hold every entry (Lavagna shows only the last of a line).
    bool Nel_Log(const std::string& testo) const {
        for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
            if (prova::Leggi_File(f.path().string()).find(testo) != std::string::npos) return true;
        return false;
    }
    prova::Cartella_Temporanea dir_;
    prova::Messaggi_Registrati messaggi_;
};

using V = std::vector<std::string>;

// What becomes of the values of a source, one file per case.
TEST_F(Caricamento, RegoleDiCaricamento) {
    struct Caso {
        const char* contenuto;
        V righe;
        V messaggi;
    };
    const Caso casi[] = {
        // A title without "@" in the first row is dropped; an address there is kept.
        {"Email\r\na@b.it\r\n", {"a@b.it"}, {}},
        {"a@b.it\r\nc@d.it\r\n", {"a@b.it", "c@d.it"}, {}},
        // Blanks around, a name after a blank; a note after ";" with no blank stays.
        {"  a@b.it   Mario Rossi\r\nc@d.it;cliente\r\n", {"a@b.it", "c@d.it;cliente"}, {}},
        // Two characters or fewer, and empty values, are neither added nor counted.
        {"a@b.it\r\nab\r\n\r\n  x  \r\n", {"a@b.it"}, {}},
        // One address and one empty row: no message.
        {"a@b.it\r\n,\r\n", {"a@b.it"}, {}},
        // Rows without "@" are loaded as long as one row has one.
        {"a@b.it\r\nnessuno\r\n", {"a@b.it", "nessuno"}, {}},
        // No row with "@": text 135 and an empty list (also for an empty file).
        {"Nome\r\nMario Rossi\r\nAnna\r\n", {}, {"T135"}},
        {"", {}, {"T135"}},
        // A first row that is empty is no title.
        {"\r\nNome\r\na@b.it\r\n", {"Nome", "a@b.it"}, {}},
        // Three characters in two-byte letters count as three.
        {"a@b.it\r\n\xC3\xA8\xC3\xA8\r\n\xC3\xA8\xC3\xA8\xC3\xA8\r\n",
         {"a@b.it", "\xC3\xA8\xC3\xA8\xC3\xA8"},
         {}},
    };
    for (const auto& c : casi) {
        SetUp();
        messaggi_.Voci.clear();
        const std::string file = dir_ / "lista.csv";
        prova::Scrivi_File(file, c.contenuto);
        EXPECT_TRUE(Apri_File(file)) << c.contenuto;
        EXPECT_EQ(Righe(), c.righe) << c.contenuto;
        EXPECT_EQ(Testi_Messaggi(), c.messaggi) << c.contenuto;
        EXPECT_EQ(FrmStart.LblLoaded2, std::to_string(c.righe.size())) << c.contenuto;
        EXPECT_TRUE(ListView1.Visibile());
        for (std::int32_t i = 1; i <= ListView1.Conta(); ++i)
            EXPECT_EQ(ListView1.Icona(i), Icone::Caricata);
    }
    EXPECT_TRUE(Nel_Log("- Connessione al database '" + dir_ / "lista.csv" + "' ..."));
    EXPECT_TRUE(Nel_Log("- T133 '" + dir_ / "lista.csv" + "' ..."));
    EXPECT_TRUE(Nel_Log("- OK -"));
}

// The list is hidden while rows arrive, and they arrive in one batch.
TEST_F(Caricamento, ListaNascostaERigheInUnBlocco) {
    struct Osservatore final : Osservatore_Lista {
        std::vector<std::string> eventi;
        void Righe_Aggiunte(std::int32_t p, std::int32_t u) override {
            eventi.push_back("+" + std::to_string(p) + ".." + std::to_string(u));
        }
        void Riga_Cambiata(std::int32_t) override {}
        void Lista_Svuotata() override { eventi.push_back("svuotata"); }
        void Visibilita_Cambiata(bool v) override { eventi.push_back(v ? "visibile" : "nascosta"); }
    } o;
    prova::Scrivi_File(dir_ / "l.txt", "a@b.it\nc@d.it\ne@f.it\n");
    ListView1.Aggiungi_Osservatore(&o);
    EXPECT_TRUE(Apri_File(dir_ / "l.txt"));
    ListView1.Rimuovi_Osservatore(&o);
    EXPECT_EQ(o.eventi, (V{"svuotata", "nascosta", "+1..3", "visibile"}));
}

// A folder whose name looks like a piece of a connection string: the list inside it is read, not
// the one its name points at.
TEST_F(Caricamento, CartellaConPuntoEVirgolaNelNome) {
    for (const char* nome : {"lista.csv", "lista.txt"}) {
        SetUp();
        const std::string esca = dir_ / "esca";
        const std::string cartella = dir_ / ("k;DBQ=" + esca);
        const std::string cartella_testo = dir_ / ("k;Data Source=" + esca);
        std::filesystem::create_directories(cartella);
        std::filesystem::create_directories(cartella_testo);
        std::filesystem::create_directories(esca);
        prova::Scrivi_File(esca + "/" + nome, "esca@altrove.it\r\n");
        const std::string vera = (std::string(nome) == "lista.csv" ? cartella : cartella_testo) + "/" + nome;
        prova::Scrivi_File(vera, "vero@lista.it\r\naltro@lista.it\r\n");
        ASSERT_TRUE(Apri_File(vera)) << vera;
        EXPECT_EQ(Righe(), (V{"vero@lista.it", "altro@lista.it"})) << vera;
    }
}

// Old exports end their lines with a CR alone: one row per line all the same. A value holding a
// NUL byte is no address: its row is left out with a line in the log, the others load whole.
TEST_F(Caricamento, FineRigaCrEValoreConNul) {
    prova::Scrivi_File(dir_ / "cr.csv", "primo@a.it\rsecondo@b.it\rterzo@c.it\r");
    ASSERT_TRUE(Apri_File(dir_ / "cr.csv"));
    EXPECT_EQ(Righe(), (V{"primo@a.it", "secondo@b.it", "terzo@c.it"}));

    SetUp();
    const std::string nul = dir_ / "nul.txt";
    prova::Scrivi_File(nul, std::string("Email\r\nuno@a.it\r\ndue@b.it\0coda\r\ntre@c.it\r\n", 42));
    ASSERT_TRUE(Apri_File(nul));
    EXPECT_EQ(Righe(), (V{"uno@a.it", "tre@c.it"}));
    EXPECT_TRUE(Nel_Log("Riga 3 del database '" + nul + "' ignorata: il valore contiene un carattere NUL"));
}

TEST_F(Caricamento, ConnessioneFallita) {
    // A language text like every other message of the load (the fixed Italian text of old
    // showed in every language).
    const std::string messaggio = "T902";
    for (const std::string& file : {dir_ / "lista.htm", dir_ / "manca.xls", dir_ / "rotto.html"}) {
        SetUp();
        messaggi_.Voci.clear();
        if (file.ends_with("rotto.html")) {
            std::string p;
            for (int i = 0; i < 2000; ++i)
                p += "<span>";
            prova::Scrivi_File(file, p);
        }
        EXPECT_FALSE(Apri_File(file)) << file;
        EXPECT_EQ(Testi_Messaggi(), V{messaggio}) << file;
        EXPECT_EQ(ListView1.Conta(), 0);
        EXPECT_TRUE(Nel_Log("Errore durante la connessione al database '" + file + "' (")) << file;
    }
    EXPECT_TRUE(Nel_Log(") N° 3706")); // .htm has no connection string
    EXPECT_TRUE(Nel_Log(") N° 3024")); // missing file
}

TEST_F(Caricamento, CaricamentoFallito) {
    // The table chosen is gone by the time the rows are read.
    FrmStart.Tabella_DB = "sparito.csv";
    FrmStart.Campo_DB = "*";
    const std::string file = dir_ / "sparito.csv";
    EXPECT_FALSE(Carica_Database(Tipi::Csv, file, Stringa_Connessione(Tipi::Csv, file)));
    EXPECT_EQ(Testi_Messaggi(), V{"T136"});
    EXPECT_TRUE(Nel_Log("Errore durante il caricamento del database '" + file + "' ("));
    EXPECT_TRUE(Nel_Log(") N° 3011"));
    EXPECT_TRUE(ListView1.Visibile());
    EXPECT_TRUE(FrmStart.Tabella_DB.empty());
}

TEST_F(Caricamento, ListaVerificata) {
    struct Caso {
        std::string percorso;
        std::int32_t tipo;
        std::string verificata;
        std::int16_t disattivata;
        bool messaggio;
    };
    const Caso casi[] = {
        {"/l/list.mdb", Tipi::Access, "/l/list_Verified.mdb", 0, false},
        {"/l/LIST.XLS", Tipi::Excel, "/l/LIST_Verified.XLS", 0, false},
        {"/l/page.html", Tipi::Html, "/l/page_Verified.html", 0, false},
        {"/l/list.xlsx", Tipi::Excel, "/l/list_Verified.xlsx", 0, false},
        {"/l/.hidden", Tipi::Testo, "/l/.hidden_Verified", 0, false},
        {"/l/a.csv", Tipi::Csv, "/l/a_Verified.csv", 0, false},
        {"/l/a.txt", Tipi::Testo, "/l/a_Verified.txt", 0, false},
        // Folder kinds: the copy is a table of the same folder; the run decides whether it can be
        // written.
        {"/l/t.dbf", Tipi::DBase, "/l/t_Verified.dbf", 0, false},
        {"/l/db.dbc", Tipi::FoxPro, "/l/db_Verified.dbc", 0, false},
        {"/l/soci.db", Tipi::Paradox, "/l/soci_Verified.db", 0, false},
    };
    GlobalSetting.MailingList_Create = 1;
    for (const auto& c : casi) {
        messaggi_.Voci.clear();
        Azzera_Lavagna();
        const std::string cnn = Stringa_Connessione(c.tipo, c.percorso);
        Registra_Lista_Verificata(c.tipo, c.percorso, cnn, "T", "[E]");
        EXPECT_EQ(FrmStart.Percorso_Lista_Verificata, c.verificata) << c.percorso;
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, c.disattivata) << c.percorso;
        EXPECT_EQ(FrmStart.Percorso_Lista, c.percorso);
        EXPECT_EQ(FrmStart.Tipo_Lista, c.tipo);
        EXPECT_EQ(FrmStart.Tabella_Lista, "T");
        EXPECT_EQ(FrmStart.Campo_Lista, "[E]");
        const V attesi =
            c.messaggio ? V{"Error while generated connection string for add new mailing list."} : V{};
        EXPECT_EQ(Testi_Messaggi(), attesi) << c.percorso;
        EXPECT_EQ(Nel_Log("Error while generated connection string for add new mailing list."), c.messaggio);
    }
    // The path is replaced whatever its case.
    Registra_Lista_Verificata(Tipi::Access, "/l/List.mdb", Stringa_Connessione(Tipi::Access, "/L/LIST.MDB"),
                              "T", "*");
    EXPECT_EQ(FrmStart.Connessione_Lista_Verificata,
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/l/List_Verified.mdb;Jet OLEDB:Engine Type=4;");
    // Off: the copy is off and nothing else is recorded.
    GlobalSetting.MailingList_Create = 2;
    FrmStart.Percorso_Lista.clear();
    Registra_Lista_Verificata(Tipi::Access, "/l/a.mdb", Stringa_Connessione(Tipi::Access, "/l/a.mdb"), "T",
                              "*");
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    EXPECT_TRUE(FrmStart.Percorso_Lista.empty());
}

TEST_F(Caricamento, ExcelDalSceltaDaOpzioni) {
    GlobalSetting.MailingList_Create = 1;
    Scelta_Da_Opzioni scelta("Indirizzi", "F1");
    const Guardia_Porte_Interfaccia porte(Con_Scelta(scelta));
    ASSERT_TRUE(Apri_File(Generati + "/rubrica.xls")) << scelta.Messaggio;
    EXPECT_EQ(Righe(),
              (V{"mario.rossi@example.it", "anna@example.org", "jos\xC3\xA9@ex\xC3\xA4mple.it", "12345"}));
    EXPECT_EQ(FrmStart.Tabella_Lista, "Indirizzi");
    EXPECT_EQ(FrmStart.Campo_Lista, "[F1]");
    EXPECT_EQ(FrmStart.Percorso_Lista_Verificata, Generati + "/rubrica_Verified.xls");
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
}

// The chooser's rules, on catalogs held in memory.
Tabella_Memoria Tabella(std::string nome, std::string tipo, V valori) {
    Tabella_Memoria t;
    t.Catalogo = {std::move(nome), std::move(tipo), {"Email", "Nome"}};
    for (auto& v : valori)
        t.Righe.push_back({v.empty() ? Valore_DB::Null() : Valore_DB::Di(v), Valore_DB::Di("n")});
    return t;
}

TEST_F(Caricamento, RegoleDelSelettore) {
    const V quinta = {"Titolo", "", "", "", "quinta@example.com"};
    const V sesta = {"Titolo", "", "", "", "", "sesta@example.com"};
    {
        // One user table among other types: the box lists it, stays enabled, fields come on leaving it.
        Connessione_Memoria cnn({Tabella("Clienti", "TABLE", quinta),
                                 Tabella("MSysObjects", "SYSTEM TABLE", {}), Tabella("Vista", "VIEW", {})});
        Logica_FrmTabelle f;
        Errore_DB e;
        ASSERT_TRUE(f.Init(cnn, e));
        EXPECT_EQ(f.CmbTabella_Voci, V{"Clienti"});
        EXPECT_TRUE(f.CmbTabella_Abilitata);
        EXPECT_TRUE(f.CmbCampo_Voci.empty());
        EXPECT_FALSE(f.Scegli_Tabella("Vista"));
        EXPECT_TRUE(f.Scegli_Tabella("Clienti"));
        // Confirm with a table but no field.
        EXPECT_FALSE(f.Conferma());
        f.CmbTabella_LostFocus();
        EXPECT_EQ(f.CmbCampo_Voci, (V{"Email", "Nome"}));
        EXPECT_FALSE(f.Scegli_Campo("Telefono"));
        ASSERT_TRUE(f.Scegli_Campo("Email"));
        // The address in the fifth row is accepted.
        EXPECT_TRUE(f.Conferma());
        EXPECT_TRUE(f.Chiusa);
        EXPECT_EQ(FrmStart.Tabella_DB, "Clienti");
        EXPECT_EQ(FrmStart.Campo_DB, "Email");
        EXPECT_EQ(Testi_Messaggi(), V{"T156"});
    }
    messaggi_.Voci.clear();
    {
        // Exactly one table, of another type: filled, disabled, fields ready. Address in row 6: refused.
        Connessione_Memoria cnn({Tabella("Foglio", "VIEW", sesta)});
        Logica_FrmTabelle f;
        Errore_DB e;
        ASSERT_TRUE(f.Init(cnn, e));
        EXPECT_TRUE(f.CmbTabella_Voci.empty());
        EXPECT_EQ(f.CmbTabella_Testo, "Foglio");
        EXPECT_FALSE(f.CmbTabella_Abilitata);
        EXPECT_EQ(f.CmbCampo_Voci, (V{"Email", "Nome"}));
        ASSERT_TRUE(f.Scegli_Campo("Email"));
        EXPECT_FALSE(f.Conferma());
        EXPECT_FALSE(f.Chiusa);
        EXPECT_EQ(Testi_Messaggi(), V{"T135"});
        EXPECT_TRUE(FrmStart.Tabella_DB.empty());
    }
    messaggi_.Voci.clear();
    {
        // Several tables, none of type "TABLE": nothing to pick; confirm says 156; cancel closes.
        Connessione_Memoria cnn({Tabella("A", "VIEW", quinta), Tabella("B", "LINK", quinta)});
        Logica_FrmTabelle f;
        Errore_DB e;
        ASSERT_TRUE(f.Init(cnn, e));
        EXPECT_TRUE(f.CmbTabella_Voci.empty());
        EXPECT_TRUE(f.CmbTabella_Testo.empty());
        EXPECT_FALSE(f.Conferma());
        f.Annulla();
        EXPECT_TRUE(f.Chiusa);
        EXPECT_EQ(Testi_Messaggi(), V{"T156"});
        EXPECT_TRUE(FrmStart.Tabella_DB.empty() && FrmStart.Campo_DB.empty());
    }
}

TEST_F(Caricamento, ChkDatabaseSuUnFoglioVero) {
    Errore_DB e;
    auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Excel, Generati + "/rubrica.xls"), e);
    ASSERT_TRUE(cnn) << e.Descrizione;
    EXPECT_TRUE(Chk_Database(*cnn, "Quinta", "F1"));
    EXPECT_FALSE(Chk_Database(*cnn, "Sesta", "F1"));
    EXPECT_TRUE(messaggi_.Voci.empty());
    // A field that is not there: the failure is reported, and the answer is no.
    EXPECT_FALSE(Chk_Database(*cnn, "Quinta", "F7"));
    EXPECT_EQ(Testi_Messaggi(), V{"Error while opening database."});
    EXPECT_TRUE(Nel_Log("Error in Routine 'Chk_Database' Line 3 ("));
}

TEST_F(Caricamento, SceltaDaOpzioniSpiegaCosaOffreLaSorgente) {
    struct Caso {
        const char* tabella;
        const char* campo;
        bool caricata;
        const char* nel_messaggio;
    };
    const Caso casi[] = {
        {"", "", false, "needs a choice of table"},          {"Fogli", "F1", false, "no table 'Fogli'"},
        {"Indirizzi", "", false, "needs a choice of field"}, {"Indirizzi", "F9", false, "no field 'F9'"},
        {"Sesta", "F1", false, "holds no address"},          {"Quinta", "F1", true, ""},
    };
    for (const auto& c : casi) {
        SetUp();
        Scelta_Da_Opzioni scelta(c.tabella, c.campo);
        const Guardia_Porte_Interfaccia porte(Con_Scelta(scelta));
        EXPECT_EQ(Apri_File(Generati + "/rubrica.xls"), c.caricata) << c.tabella << "/" << c.campo;
        if (c.caricata) {
            EXPECT_EQ(Righe(), V{"quinta@example.com"});
            continue;
        }
        EXPECT_NE(scelta.Messaggio.find(c.nel_messaggio), std::string::npos) << scelta.Messaggio;
        EXPECT_NE(scelta.Messaggio.find("Indirizzi\tTABLE\tF1,F2\nVuoto\tTABLE\t\nQuinta\tTABLE\tF1\n"),
                  std::string::npos)
            << scelta.Messaggio;
    }
    // A workbook of one sheet needs no table.
    SetUp();
    Scelta_Da_Opzioni solo_campo("", "F1");
    const Guardia_Porte_Interfaccia porte(Con_Scelta(solo_campo));
    EXPECT_TRUE(Apri_File(Generati + "/nomi.xls") || !solo_campo.Messaggio.empty());
    EXPECT_NE(solo_campo.Messaggio.find("holds no address"), std::string::npos) << solo_campo.Messaggio;
}

} // namespace
} // namespace orvalis
