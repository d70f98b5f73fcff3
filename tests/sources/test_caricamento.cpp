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
#include "sources/Lettore_Csv.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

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

// CSV files as spreadsheets export them: comma, semicolon, tab or vertical bar between the fields
// (a comma inside a field quoted, or left bare when it is not the separator), the addresses in the
// first, second or third column, with a header row or without. Loaded with no field named, the
// address column is the one chosen; named by its generic name (or the header's), the same rows.
TEST_F(Caricamento, SeparatoriEColonneDiUnCsv) {
    // Records what the chooser offered, then answers as orvalis-cli does.
    struct Scelta_Registrata final : Interfaccia_FrmTabelle {
        Scelta_Da_Opzioni scelta;
        V campi;
        std::string proposto;
        bool tabella_fissa = false;
        explicit Scelta_Registrata(std::string Campo) : scelta("", std::move(Campo)) {}
        void Mostra(Logica_FrmTabelle& Form) override {
            campi = Form.CmbCampo_Voci;
            proposto = Form.CmbCampo_Testo;
            tabella_fissa = !Form.CmbTabella_Abilitata;
            scelta.Mostra(Form);
        }
    };
    const V indirizzi = {"mario.rossi@esempio.it", "anna@posta.test", "b.verdi@ditta.example"};
    const V nomi = {"Rossi, Mario", "Anna", "Verdi, Bruno"};
    for (const char sep : {',', ';', '\t', '|'})
        for (std::size_t colonna = 0; colonna < 3; ++colonna)
            for (const bool intestazione : {false, true}) {
                const std::string caso = std::string("separator '") + sep + "' column " +
                                         std::to_string(colonna + 1) + (intestazione ? " header" : "");
                SCOPED_TRACE(caso);
                // A field holding the separator is quoted, as spreadsheets write it.
                const auto riga = [&](const std::string& nome, const std::string& citta,
                                      const std::string& indirizzo) {
                    V campi = {nome, citta};
                    campi.insert(campi.begin() + static_cast<std::ptrdiff_t>(colonna), indirizzo);
                    std::string r;
                    for (const auto& c : campi)
                        r += (r.empty() ? "" : std::string(1, sep)) +
                             (c.find(sep) != std::string::npos ? '"' + c + '"' : c);
                    return r + "\r\n";
                };
                std::string testo = intestazione ? riga("Nome", "Citta", "Email") : "";
                for (std::size_t i = 0; i < indirizzi.size(); ++i)
                    testo += riga(nomi[i], i % 2 ? "Roma" : "Milano; centro", indirizzi[i]);
                const std::string file = dir_ / "export.csv";
                prova::Scrivi_File(file, testo);
                const std::string generico = "F" + std::to_string(colonna + 1);
                for (const std::string& campo : intestazione ? V{"", generico, "Email"} : V{"", generico}) {
                    SetUp();
                    messaggi_.Voci.clear();
                    Scelta_Registrata scelta(campo);
                    const Guardia_Porte_Interfaccia porte(Con_Scelta(scelta));
                    ASSERT_TRUE(Apri_File(file)) << campo << " " << scelta.scelta.Messaggio;
                    EXPECT_EQ(Righe(), indirizzi) << campo;
                    EXPECT_TRUE(messaggi_.Voci.empty()) << campo;
                    EXPECT_EQ(FrmStart.Formato_Testo_Separatore, sep);
                    EXPECT_TRUE(scelta.tabella_fissa);
                    V offerti = {"F1", "F2", "F3"};
                    if (intestazione) {
                        offerti = {"Nome", "Citta"};
                        offerti.insert(offerti.begin() + static_cast<std::ptrdiff_t>(colonna), "Email");
                    }
                    EXPECT_EQ(scelta.campi, offerti);
                    EXPECT_EQ(scelta.proposto, intestazione ? "Email" : generico);
                }
            }
}

// What the first lines tell: quotes (double or single) around fields holding the separator, a
// file of one column whatever blanks and commas its lines hold, a header only where addresses
// follow it, and header names that cannot serve as names.
TEST(Esame_Testo, SeparatoreVirgoletteEIntestazione) {
    struct Caso {
        const char* nome;
        V righe;
        char separatore, virgolette;
        bool intestazione;
        V colonne;
        std::size_t colonna_indirizzi;
    };
    const Caso casi[] = {
        {"one column", {"a@bb.it", "c@dd.it  Mario, Rossi", "e@ff.it"}, ',', '"', false, {"F1", "F2"}, 0},
        {"addresses in the second column of three",
         {"Mario;a@bb.it;x", "Anna;c@dd.it;y"},
         ';',
         '"',
         false,
         {"F1", "F2", "F3"},
         1},
        {"single quotes",
         {"'Rossi; Mario';'a@bb.it'", "'Anna';'c@dd.it'"},
         ';',
         '\'',
         false,
         {"F1", "F2"},
         1},
        {"double quotes with the separator inside",
         {"\"a;b\";x@yy.it;z", "\"c;d\";w@yy.it;z"},
         ';',
         '"',
         false,
         {"F1", "F2", "F3"},
         1},
        {"a first line of names with no address after it",
         {"Nome\tCognome", "Mario\tRossi"},
         '\t',
         '"',
         false,
         {"F1", "F2"},
         0},
        {"header names repeated or generic",
         {"Email|Email|F1|Nome", "x|a@bb.it|y|z"},
         '|',
         '"',
         true,
         {"Email", "F2", "F3", "Nome"},
         1},
        {"an empty header field: no header",
         {"Email|Email|F1|", "a@bb.it|x|y|z"},
         '|',
         '"',
         false,
         {"F1", "F2", "F3", "F4"},
         0},
        {"header with usable and unusable names",
         {"Mail|Nome|[x]", "a@bb.it|x|y"},
         '|',
         '"',
         true,
         {"Mail", "Nome", "F3"},
         0},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const Esame_Testo e = Esamina_Righe_Testo(c.righe);
        EXPECT_EQ(e.Formato.Separatore, c.separatore);
        EXPECT_EQ(e.Formato.Virgolette, c.virgolette);
        EXPECT_EQ(e.Tabellare, c.colonne.size() > 1 && std::string(c.nome) != "one column");
        EXPECT_EQ(e.Intestazione, c.intestazione);
        EXPECT_EQ(e.Colonne, c.colonne);
        EXPECT_EQ(e.Colonna_Indirizzi, c.colonna_indirizzi);
    }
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
        // The message names the file and says why, as the log does.
        ASSERT_EQ(messaggi_.Voci.size(), 1u) << file;
        EXPECT_EQ(messaggi_.Voci[0].Testo.rfind(messaggio + " '" + file + "' (", 0), 0u)
            << messaggi_.Voci[0].Testo;
        EXPECT_EQ(ListView1.Conta(), 0);
        EXPECT_TRUE(Nel_Log("Errore durante la connessione al database '" + file + "' (")) << file;
    }
    EXPECT_TRUE(Nel_Log(") N° 3706")); // .htm has no connection string
    EXPECT_TRUE(Nel_Log(") N° 3024")); // missing file
}

// A list the user may not read: the message says so in the system's words, not only the log.
TEST_F(Caricamento, ListaIlleggibileDiceIlPerche) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file: no permission to deny";
    const std::string file = dir_ / "chiusa.csv";
    prova::Scrivi_File(file, "a@b.it\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_FALSE(Apri_File(file));
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_NE(messaggi_.Voci[0].Testo.find(std::strerror(EACCES)), std::string::npos)
        << messaggi_.Voci[0].Testo;
}

TEST_F(Caricamento, CaricamentoFallito) {
    // The table chosen is gone by the time the rows are read.
    FrmStart.Tabella_DB = "sparito.csv";
    FrmStart.Campo_DB = "*";
    const std::string file = dir_ / "sparito.csv";
    EXPECT_FALSE(Carica_Database(Tipi::Csv, file, Stringa_Connessione(Tipi::Csv, file)));
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo.rfind("T136 '" + file + "' (The database engine could not find", 0), 0u)
        << messaggi_.Voci[0].Testo;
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
