#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"
#include "sources/Caricamento.h"
#include "sources/Lista_Verificata.h"
#include "sources/Percorsi.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/sources/Supporto_Sorgenti.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {
namespace {

using prova::Esegui;

const std::string Script_Dbf = ORVALIS_FIXTURES_SORGENTI "/copia_dbf.py";
const std::string Script_Html = ORVALIS_FIXTURES_SORGENTI "/leggi_html.py";
const std::string Script_Mdb = ORVALIS_FIXTURES_SORGENTI "/leggi_mdb.mjs";
const std::string Script_Xls = ORVALIS_FIXTURES_SORGENTI "/copia_xls.py";
const std::string Script_Xls_Js = ORVALIS_FIXTURES_SORGENTI "/copia_xls.js";

class Fumetti_Registrati final : public Interfaccia_Verifica {
public:
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int) override {
        Voci.push_back(Titolo + "|" + Testo);
    }
    std::vector<std::string> Voci;
};

class Lista_Verificata_Test : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir_.Percorso();
        Azzera_Lavagna();
        for (int n : {60, 133, 135, 136, 150, 151, 156, 189, 190, 191, 192, 193, 194, 195, 902})
            TestiLingua[n] = "T" + std::to_string(n);
        Resetta();
        GlobalSetting.MailingList_Create = 1;
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = 1;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = 0;
        GlobalSetting.MailingList_Delete_Mode = 0;
        GlobalSetting.MailingList_Delete_Only_Field_Mode = 0;
        GlobalSetting.MailingList_Overwrite_Mode = 0;
        Stop_Verifica = 0;
        copia_.Intervallo_Riscrittura = 0;
    }
    void TearDown() override {
        GlobalSetting.MailingList_Create = 0;
        Cnn_Lista_Verificata.reset();
        Resetta();
    }
    // Loads the source (table and field for the kinds with a chooser).
    bool Carica(const std::string& percorso, const std::string& tabella = "", const std::string& campo = "") {
        Scelta_Da_Opzioni scelta(tabella, campo);
        Porte_Interfaccia p;
        p.FrmTabelle = &scelta;
        const Guardia_Porte_Interfaccia g(p);
        return Apri_File(percorso);
    }
    // A run in which row r (from 1) got Esiti[r - 1], each row's final outcome reported in order.
    void Esegui_Giro(const std::vector<std::uint8_t>& esiti) {
        copia_.Prepara_Lista_Verificata();
        Array_Stato.assign(1, Stato_Indirizzo{});
        for (std::size_t i = 0; i < esiti.size(); ++i) {
            Stato_Indirizzo s;
            s.Fase = esiti[i] == Esiti::In_Attesa ? Fasi::In_Coda : Fasi::Finita;
            s.Esito = esiti[i];
            Array_Stato.push_back(s);
            Num_Email_Avviate = static_cast<std::int32_t>(i + 1);
            if (esiti[i] != Esiti::In_Attesa && FrmStart.Lista_Verificata_Disattivata == 0)
                copia_.Elimina_Email(esiti[i], static_cast<std::int32_t>(i + 1),
                                     std::string(ListView1.Testo(static_cast<std::int32_t>(i + 1))));
        }
        copia_.Concludi_Lista_Verificata();
    }
    bool Nel_Log(const std::string& testo) const {
        for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
            if (f.is_regular_file() && prova::Leggi_File(f.path().string()).find(testo) != std::string::npos)
                return true;
        return false;
    }
    std::string File(const std::string& nome) const { return dir_ / nome; }

    prova::Cartella_Temporanea dir_;
    prova::Messaggi_Registrati messaggi_;
    Fumetti_Registrati fumetti_;
    Copia_Verificata copia_;
    Guardia_Porte_Interfaccia porte_{[this] {
        Porte_Interfaccia p;
        p.Verifica = &fumetti_;
        return p;
    }()};
};

constexpr std::uint8_t I = Esiti::Utente_Sconosciuto; // invalid
constexpr std::uint8_t U = Esiti::Timeout_Finale;     // not verified
constexpr std::uint8_t V = Esiti::Valido;

// Text and CSV copies: the rows to drop left out (mode 0) or made empty lines (mode 1); the
// source's bytes never change.
TEST_F(Lista_Verificata_Test, CopiaDiTesto) {
    struct Caso {
        const char* nome;
        int modo;
        bool invalidi, incerti;
        const char* attesa;
    };
    const std::string sorgente =
        "a@esempio.it\r\nb@esempio.it\r\nc@esempio.it\r\nd@esempio.it\r\ne@esempio.it\r\n";
    const Caso casi[] = {
        {"l.txt", 0, true, false, "a@esempio.it\r\nc@esempio.it\r\nd@esempio.it\r\ne@esempio.it\r\n"},
        {"l.csv", 0, true, true, "a@esempio.it\r\nd@esempio.it\r\ne@esempio.it\r\n"},
        {"l.txt", 1, true, false, "a@esempio.it\r\n\r\nc@esempio.it\r\nd@esempio.it\r\ne@esempio.it\r\n"},
        {"l.csv", 1, false, true, "a@esempio.it\r\nb@esempio.it\r\n\r\nd@esempio.it\r\ne@esempio.it\r\n"},
        // Nothing to drop: the copy stays the source's own bytes.
        {"l.csv", 0, false, false,
         "a@esempio.it\r\nb@esempio.it\r\nc@esempio.it\r\nd@esempio.it\r\ne@esempio.it\r\n"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.nome) + " mode " + std::to_string(c.modo));
        std::filesystem::remove_all(File("l_Verified.txt"));
        std::filesystem::remove_all(File("l_Verified.csv"));
        prova::Scrivi_File(File(c.nome), sorgente);
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = c.incerti;
        ASSERT_TRUE(Carica(File(c.nome)));
        fumetti_.Voci.clear();
        Esegui_Giro({V, I, U, V, Esiti::In_Attesa}); // the last row still pending: it stays
        const std::string copia = File(std::string(c.nome).insert(1, "_Verified"));
        EXPECT_EQ(prova::Leggi_File(copia), c.attesa);
        EXPECT_EQ(prova::Leggi_File(File(c.nome)), sorgente);
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        EXPECT_EQ(fumetti_.Voci, std::vector<std::string>{"T150|T189\r\n\r\n" + copia + "\r\n\r\nT191"});
    }
}

// The text copy is not rewritten after every dropped row: at most once per interval, and always
// at the end of the run (also a suspended one, which shows no notice).
TEST_F(Lista_Verificata_Test, RiscritturaDiradata) {
    const std::string sorgente = "a@esempio.it\r\nb@esempio.it\r\nc@esempio.it\r\n";
    prova::Scrivi_File(File("l.txt"), sorgente);
    ASSERT_TRUE(Carica(File("l.txt")));
    copia_.Intervallo_Riscrittura = 600000;
    copia_.Prepara_Lista_Verificata();
    Array_Stato.assign(4, Stato_Indirizzo{});
    for (int r = 1; r <= 3; ++r) {
        Array_Stato[static_cast<std::size_t>(r)].Fase = Fasi::Finita;
        Array_Stato[static_cast<std::size_t>(r)].Esito = I;
        Num_Email_Avviate = r;
        copia_.Elimina_Email(I, r, std::string(ListView1.Testo(r)));
    }
    EXPECT_EQ(copia_.Riscritture, 0u);
    EXPECT_EQ(prova::Leggi_File(File("l_Verified.txt")), sorgente);
    Stop_Verifica = -1;
    copia_.Concludi_Lista_Verificata();
    EXPECT_EQ(copia_.Riscritture, 1u);
    EXPECT_EQ(prova::Leggi_File(File("l_Verified.txt")), "");
    EXPECT_TRUE(fumetti_.Voci.empty());
    // No temporary file is left beside the copy.
    std::size_t file = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
        file += f.path().filename().string().rfind("l", 0) == 0;
    EXPECT_EQ(file, 2u);
}

// An existing copy is kept and updated further (mode 1) or replaced by a fresh copy (mode 0).
TEST_F(Lista_Verificata_Test, CopiaEsistente) {
    GlobalSetting.MailingList_Delete_Ivalid_Addresses = 0;
    for (int modo : {0, 1}) {
        prova::Scrivi_File(File("l.csv"), "a@esempio.it\r\n");
        prova::Scrivi_File(File("l_Verified.csv"), "vecchia\r\n");
        GlobalSetting.MailingList_Overwrite_Mode = static_cast<std::uint8_t>(modo);
        ASSERT_TRUE(Carica(File("l.csv")));
        Esegui_Giro({V});
        EXPECT_EQ(prova::Leggi_File(File("l_Verified.csv")), modo == 1 ? "vecchia\r\n" : "a@esempio.it\r\n");
    }
}

// A copy that cannot be made: text 193 and the path in the log, the run goes on, the end notice
// says the copy was not completed.
TEST_F(Lista_Verificata_Test, CopiaImpossibile) {
    prova::Scrivi_File(File("l.txt"), "a@esempio.it\r\nb@esempio.it\r\n");
    // A link holds the copy's name: it is no copy to keep, delete or write through.
    std::filesystem::create_symlink("/nessuna/parte", File("l_Verified.txt"));
    ASSERT_TRUE(Carica(File("l.txt")));
    Esegui_Giro({I, V});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    EXPECT_TRUE(Nel_Log("T193" + File("l_Verified.txt") + " Err: it is not a regular file"));
    EXPECT_TRUE(std::filesystem::is_symlink(File("l_Verified.txt")));
    EXPECT_EQ(fumetti_.Voci, std::vector<std::string>{"T150|T190\r\n\r\n" + File("l_Verified.txt") +
                                                      "\r\n\r\nT192\r\n\r\nT151"});
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// A folder the program may not write to: as root write permission is not checked, so the copy is
// made by a child process that has given up root.
TEST_F(Lista_Verificata_Test, CartellaSolaLettura) {
    const std::string cartella = dir_ / "sola_lettura";
    std::filesystem::create_directory(cartella);
    prova::Scrivi_File(cartella + "/l.txt", "a@esempio.it\r\nb@esempio.it\r\n");
    ASSERT_TRUE(Carica(cartella + "/l.txt"));
    ::chmod(dir_.Percorso().c_str(), 0755);
    ::chmod(cartella.c_str(), 0555);
    ::chmod(CartellaProgramma.c_str(), 0777);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        Esegui_Giro({I, V});
        const bool ok = FrmStart.Lista_Verificata_Disattivata == -1 &&
                        !std::filesystem::exists(cartella + "/l_Verified.txt") && fumetti_.Voci.size() == 1 &&
                        fumetti_.Voci[0].find("T190") != std::string::npos;
        ::_exit(ok ? 0 : 1);
    }
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    ::chmod(cartella.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    EXPECT_TRUE(Nel_Log("T193" + cartella + "/l_Verified.txt Err: "));
    EXPECT_EQ(prova::Leggi_File(cartella + "/l.txt"), "a@esempio.it\r\nb@esempio.it\r\n");
}

// dBase III and Visual FoxPro: every way of dropping a row for both categories, read back by
// python3-dbf. Rows not dropped keep every byte; the memo file is copied untouched.
TEST_F(Lista_Verificata_Test, DBaseEFoxPro) {
    struct Caso {
        const char* tipo;
        int modo, campo; // delete mode, field mode
        bool invalidi;
        const char* riga_2; // what python3-dbf reads for a cleared row
    };
    const Caso casi[] = {
        {"db3", 0, 0, true, ""},         {"db3", 0, 0, false, ""},     {"db3", 1, 0, true, "-\t[]"},
        {"db3", 1, 1, false, "-\t[]"}, // no nulls in dBase III: blanks
        {"db3", 1, 2, true, "-\t[]"},    {"vfp", 0, 0, false, ""},     {"vfp", 1, 1, true, "-\tNULL"},
        {"vfp", 1, 1, false, "-\tNULL"}, {"vfp", 1, 0, true, "-\t[]"}, {"vfp", 1, 2, false, "-\t[]"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.tipo) + " mode " + std::to_string(c.modo) + "/" + std::to_string(c.campo) +
                     (c.invalidi ? " invalid" : " uncertain"));
        const std::string cartella = dir_ / "dbf";
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directory(cartella);
        const std::string tabella = cartella + "/lista.dbf", copia = cartella + "/lista_Verified.dbf";
        Esegui("/usr/bin/python3 " + Script_Dbf + " crea " + tabella + " " + c.tipo +
               " a@esempio.it o\\'brien@esempio.it c@esempio.it d@esempio.it");
        const std::string prima = prova::Leggi_File(tabella);
        ASSERT_FALSE(prima.empty());
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        GlobalSetting.MailingList_Delete_Only_Field_Mode = static_cast<std::uint8_t>(c.campo);
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = !c.invalidi;
        ASSERT_TRUE(Carica(tabella, "lista", "EMAIL"));
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        // Row 2 (the quote) is invalid, row 3 not verified.
        Esegui_Giro({V, I, U, V});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        EXPECT_TRUE(messaggi_.Voci.empty());
        EXPECT_EQ(prova::Leggi_File(tabella), prima);
        const std::string letta = Esegui("/usr/bin/python3 " + Script_Dbf + " leggi " + copia);
        std::vector<std::string> attese;
        const char* indirizzi[] = {"a@esempio.it", "o'brien@esempio.it", "c@esempio.it", "d@esempio.it"};
        const int caduta = c.invalidi ? 2 : 3;
        for (int r = 1; r <= 4; ++r) {
            std::string riga =
                std::string(r == caduta && c.modo == 0 ? "D" : "-") + "\t[" + indirizzi[r - 1] + "]";
            if (r == caduta && c.modo != 0) riga = c.riga_2;
            riga += "\triga" + std::to_string(r) + "\t";
            if (std::string(c.tipo) == "db3") riga += "nota della riga " + std::to_string(r);
            attese.push_back(riga);
        }
        std::string attesa;
        for (const auto& a : attese)
            attesa += a + "\n";
        EXPECT_EQ(letta, attesa);
        // Every byte outside the dropped record is the source's (the header's date of last change
        // aside).
        const std::string dopo = prova::Leggi_File(copia);
        ASSERT_EQ(dopo.size(), prima.size());
        const std::size_t intestazione =
            static_cast<unsigned char>(prima[8]) | (static_cast<unsigned char>(prima[9]) << 8);
        const std::size_t record =
            static_cast<unsigned char>(prima[10]) | (static_cast<unsigned char>(prima[11]) << 8);
        const std::size_t da = intestazione + record * static_cast<std::size_t>(caduta - 1);
        EXPECT_EQ(dopo.substr(4, da - 4), prima.substr(4, da - 4));
        EXPECT_EQ(dopo.substr(da + record), prima.substr(da + record));
        if (std::string(c.tipo) == "db3") {
            EXPECT_EQ(prova::Leggi_File(cartella + "/lista_Verified.dbt"),
                      prova::Leggi_File(cartella + "/lista.dbt"));
        }
    }
}

// HTML pages, in UTF-8 and in windows-1252 (whose positions lead back through the conversion):
// every way of dropping a row for both categories, read back by python3's html.parser. The copy is
// the page with the row's <tr> cut out or the cell's content replaced, every other byte kept.
TEST_F(Lista_Verificata_Test, Html) {
    struct Caso {
        int modo, campo; // delete mode, field mode
        bool invalidi;
    };
    const Caso casi[] = {{0, 0, true}, {0, 0, false}, {1, 0, true}, {1, 0, false},
                         {1, 1, true}, {1, 1, false}, {1, 2, true}, {1, 2, false}};
    // Row 2 (a quote written as an entity) is invalid, row 3 (an ampersand, inside a link) not
    // verified; row 4 leaves its end tags out.
    const std::string riga_2 =
        "<tr class=\"b\"><td> o&#39;brien@esempio.it\r\n </td><td>Forl\xC3\xAC</td></tr>";
    const std::string cella_2 = " o&#39;brien@esempio.it\r\n ";
    const std::string cella_3 = "<a href=\"mailto:c&amp;d@esempio.it\">c&amp;d@esempio.it</a>";
    const std::string riga_3 = "<tr><td>" + cella_3 + "</td><td>Carlo</td></tr>";
    const std::string prima_parte =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"CHARSET\"><title>Elenco</title></head><body>\r\n"
        "<table><tr><td>a@esempio.it</td></tr></table>\r\n"
        "<table id=\"t\"><caption>Clienti</caption>\r\n<tr><th>Email</th><th>Nome</th></tr>\r\n"
        "<tr><td>a@esempio.it</td><td>Anna</td></tr>\r\n";
    const std::string ultima_parte =
        "\r\n<tr><td>d@esempio.it<td>Dario\r\n</table>\r\n<p>Fine</p></body></html>\r\n";
    const std::string sorgente_utf8 = prima_parte + riga_2 + "\r\n" + riga_3 + ultima_parte;
    for (const char* charset : {"utf-8", "windows-1252"}) {
        const bool latino = std::string(charset) != "utf-8";
        // The page in its own character set (only "ì" differs).
        auto Nel_Charset = [&](std::string t) {
            t.replace(t.find("CHARSET"), 7, charset);
            if (latino)
                for (std::size_t p; (p = t.find("\xC3\xAC")) != std::string::npos;)
                    t.replace(p, 2, "\xEC");
            return t;
        };
        for (const auto& c : casi) {
            SCOPED_TRACE(std::string(charset) + " mode " + std::to_string(c.modo) + "/" +
                         std::to_string(c.campo) + (c.invalidi ? " invalid" : " uncertain"));
            const std::string pagina = File("lista.html");
            const std::string sorgente = Nel_Charset(sorgente_utf8);
            prova::Scrivi_File(pagina, sorgente);
            std::filesystem::remove(File("lista_Verified.html"));
            GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
            GlobalSetting.MailingList_Delete_Only_Field_Mode = static_cast<std::uint8_t>(c.campo);
            GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
            GlobalSetting.MailingList_Delete_Uncertan_Addresses = !c.invalidi;
            ASSERT_TRUE(Carica(pagina, "Clienti", "Email"));
            ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
            ASSERT_EQ(ListView1.Testo(2), "o'brien@esempio.it");
            ASSERT_EQ(ListView1.Testo(3), "c&d@esempio.it");
            Esegui_Giro({V, I, U, V});
            EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << [] {
                std::string s;
                for (auto& l : Lavagna)
                    s += l + "\n";
                return s;
            }();
            EXPECT_TRUE(messaggi_.Voci.empty());
            EXPECT_EQ(prova::Leggi_File(pagina), sorgente);
            const std::string copia = FrmStart.Percorso_Lista_Verificata;
            // The page expected: the source with the dropped row or cell changed.
            std::string attesa = sorgente_utf8;
            const std::string& riga = c.invalidi ? riga_2 : riga_3;
            const std::string& cella = c.invalidi ? cella_2 : cella_3;
            if (c.modo == 0)
                attesa.replace(attesa.find(riga), riga.size(), "");
            else
                attesa.replace(attesa.find(cella), cella.size(), c.campo == 2 ? " " : "");
            EXPECT_EQ(prova::Leggi_File(copia), Nel_Charset(attesa));
            // What another parser reads in the copy.
            const std::string letta =
                Esegui("/usr/bin/python3 " + Script_Html + " '" + copia + "' 2 " + charset);
            std::string righe = "[Email]\t[Nome]\n[a@esempio.it]\t[Anna]\n";
            if (c.modo != 0 || !c.invalidi)
                righe += c.invalidi ? "[]\t[Forl\xC3\xAC]\n" : "[o'brien@esempio.it]\t[Forl\xC3\xAC]\n";
            if (c.modo != 0 || c.invalidi)
                righe += c.invalidi ? "[c&d@esempio.it]\t[Carlo]\n" : "[]\t[Carlo]\n";
            righe += "[d@esempio.it]\t[Dario]\n";
            EXPECT_EQ(letta, righe);
        }
    }
}

// An existing copy of a page is edited further (mode 1) or replaced by a fresh copy (mode 0).
TEST_F(Lista_Verificata_Test, HtmlCopiaEsistente) {
    const std::string riga_b = "<tr><td>b@esempio.it</td></tr>";
    const std::string pagina = "<table><tr><td>a@esempio.it</td></tr>" + riga_b + "</table>\n";
    for (int modo : {0, 1}) {
        SCOPED_TRACE(modo);
        prova::Scrivi_File(File("l.html"), pagina);
        ASSERT_TRUE(Carica(File("l.html"), "Table1", "F1"));
        prova::Scrivi_File(FrmStart.Percorso_Lista_Verificata, "<p>vecchia</p>" + pagina);
        GlobalSetting.MailingList_Overwrite_Mode = static_cast<std::uint8_t>(modo);
        Esegui_Giro({V, I});
        EXPECT_EQ(prova::Leggi_File(FrmStart.Percorso_Lista_Verificata),
                  std::string(modo == 1 ? "<p>vecchia</p>" : "") +
                      "<table><tr><td>a@esempio.it</td></tr></table>\n");
        EXPECT_EQ(prova::Leggi_File(File("l.html")), pagina);
    }
    // A copy named as earlier versions named it is taken over under today's name and updated.
    std::filesystem::remove(FrmStart.Percorso_Lista_Verificata);
    prova::Scrivi_File(File("l._Verifiedhtml"), "<p>vecchia</p>" + pagina);
    Esegui_Giro({V, I});
    EXPECT_FALSE(std::filesystem::exists(File("l._Verifiedhtml")));
    EXPECT_EQ(prova::Leggi_File(File("l_Verified.html")),
              "<p>vecchia</p><table><tr><td>a@esempio.it</td></tr></table>\n");
}

// Pages whose rows cannot be cut out of their bytes are refused before the run: text 193 and the
// reason in the log, no copy, the run goes on.
TEST_F(Lista_Verificata_Test, HtmlRifiutate) {
    struct Caso {
        std::string pagina, motivo;
    };
    // A table whose row the parser supplied, and a page in UTF-16.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<table><tr><td>a@esempio.it</td></tr></table>"))
        utf16 += std::string{ch, '\0'};
    const Caso casi[] = {
        {"<table><td>a@esempio.it</td><td>b</td></table>", "no <tr> tag of its own"},
        {utf16, "character set (utf-16le)"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.motivo);
        prova::Scrivi_File(File("lista.html"), c.pagina);
        ASSERT_TRUE(Carica(File("lista.html"), "Table1", "F1"));
        Azzera_Lavagna();
        Esegui_Giro({I});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
        EXPECT_FALSE(std::filesystem::exists(FrmStart.Percorso_Lista_Verificata));
        EXPECT_TRUE(Nel_Log("T193" + FrmStart.Percorso_Lista_Verificata + " Err: "));
        EXPECT_TRUE(Nel_Log(c.motivo));
        EXPECT_EQ(prova::Leggi_File(File("lista.html")), c.pagina);
    }
}

// Paradox, on a table pxlib wrote (130 rows over four data blocks): every way of dropping a row
// for both categories, read back through pxlib in its reading child. Of the copy's bytes only the
// header's record count and the block of the dropped record change (only the field, when cleared).
TEST_F(Lista_Verificata_Test, Paradox) {
    struct Caso {
        int modo, campo; // delete mode, field mode
        bool invalidi;
    };
    const Caso casi[] = {{0, 0, true}, {0, 0, false}, {1, 0, true}, {1, 0, false},
                         {1, 1, true}, {1, 1, false}, {1, 2, true}, {1, 2, false}};
    const std::string generata = std::string(ORVALIS_FIXTURES_GENERATI) + "/paradox/lista/lista.db";
    const std::string prima = prova::Leggi_File(generata);
    ASSERT_GT(prima.size(), 2048u);
    auto U16 = [](const std::string& s, std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(s[i]) |
                                        (static_cast<unsigned char>(s[i + 1]) << 8));
    };
    const std::size_t record = U16(prima, 0), intestazione = U16(prima, 2);
    const std::size_t blocco = static_cast<unsigned char>(prima[5]) * 1024u;
    for (const auto& c : casi) {
        SCOPED_TRACE("mode " + std::to_string(c.modo) + "/" + std::to_string(c.campo) +
                     (c.invalidi ? " invalid" : " uncertain"));
        const std::string cartella = dir_ / "px";
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directory(cartella);
        const std::string tabella = cartella + "/lista.db";
        prova::Scrivi_File(tabella, prima);
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        GlobalSetting.MailingList_Delete_Only_Field_Mode = static_cast<std::uint8_t>(c.campo);
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = !c.invalidi;
        ASSERT_TRUE(Carica(tabella, "lista", "Email"));
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        ASSERT_EQ(ListView1.Testo(2), "o'brien@esempio.it");
        // Row 2 (the quote) is invalid, row 3 not verified, the others valid.
        std::vector<std::uint8_t> esiti(130, V);
        esiti[1] = I;
        esiti[2] = U;
        Esegui_Giro(esiti);
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        EXPECT_TRUE(messaggi_.Voci.empty());
        EXPECT_EQ(prova::Leggi_File(tabella), prima);
        const std::string copia = FrmStart.Percorso_Lista_Verificata;
        const int caduta = c.invalidi ? 2 : 3;
        std::vector<std::string> attese;
        for (int r = 1; r <= 130; ++r) {
            std::string indirizzo = r == 2   ? "o'brien@esempio.it"
                                    : r <= 4 ? std::string(1, static_cast<char>('a' + r - 1)) + "@esempio.it"
                                             : "x" + std::to_string(r) + "@esempio.it";
            if (r == caduta) {
                if (c.modo == 0) continue;
                indirizzo = c.campo == 2 ? " " : "<null>";
            }
            attese.push_back(indirizzo + " | riga" + std::to_string(r));
        }
        Errore_DB e;
        const std::string nome = std::filesystem::path(copia).stem().string();
        EXPECT_EQ(prova::Righe_In_Testo(copia, "[" + nome + "]", e), attese) << e.Descrizione;
        // The bytes: the header's count, then only the dropped record's block (or field).
        const std::string dopo = prova::Leggi_File(copia);
        ASSERT_EQ(dopo.size(), prima.size());
        EXPECT_EQ(static_cast<unsigned char>(dopo[6]), 130 - (c.modo == 0 ? 1 : 0));
        const std::size_t da = c.modo == 0 ? intestazione : intestazione + 6 + record * (caduta - 1);
        const std::size_t a = c.modo == 0 ? intestazione + blocco : da + 40;
        for (std::size_t i = 0; i < dopo.size(); ++i)
            if (dopo[i] != prima[i] && i != 6 && (i < da || i >= a)) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
    }
}

// A sample written by Paradox itself: rows dropped from the first block and the only row of the
// last one, which is left empty; read back through pxlib.
TEST_F(Lista_Verificata_Test, ParadoxCampione) {
    ORVALIS_RICHIEDI_CAMPIONI("paradox/CONTACTS.DB");
    const std::string cartella = dir_ / "px";
    std::filesystem::create_directory(cartella);
    const std::string tabella = cartella + "/CONTACTS.DB";
    const std::string prima = prova::Leggi_File(prova::Percorso_Campione("paradox/CONTACTS.DB"));
    prova::Scrivi_File(tabella, prima);
    Errore_DB e;
    const auto righe = prova::Righe_In_Testo(tabella, "[CONTACTS]", e);
    ASSERT_EQ(righe.size(), 55u) << e.Descrizione;
    // The table holds no addresses, so the loader would not take it: its copy's table is driven
    // directly, its first and last rows named by their places.
    const std::string copia = cartella + "/COPIA.DB";
    prova::Scrivi_File(copia, prima);
    auto Valore = [](const std::string& riga) { return riga.substr(0, riga.find(" | ")); };
    {
        auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Paradox, copia), e, true);
        ASSERT_TRUE(cnn) << e.Descrizione;
        ASSERT_TRUE(cnn->Scrittura_Possibile("COPIA", "Last Name", false, e)) << e.Descrizione;
        ASSERT_TRUE(cnn->Elimina_Riga("COPIA", "Last Name", {0, Valore(righe[0])}, e)) << e.Descrizione;
        ASSERT_TRUE(cnn->Elimina_Riga("COPIA", "Last Name", {54, Valore(righe[54])}, e)) << e.Descrizione;
        // A place whose row does not give the text is refused.
        EXPECT_FALSE(cnn->Elimina_Riga("COPIA", "Last Name", {1, Valore(righe[2])}, e));
        EXPECT_EQ(e.Numero, Errori_DB::Argomento_Non_Valido);
        ASSERT_TRUE(cnn->Salva_Modifiche(e)) << e.Descrizione;
    }
    EXPECT_EQ(prova::Leggi_File(tabella), prima);
    // Those two rows go, the others stay in their order.
    std::vector<std::string> attese(righe.begin() + 1, righe.begin() + 54);
    EXPECT_EQ(prova::Righe_In_Testo(copia, "[COPIA]", e), attese) << e.Descrizione;
}

// Paradox tables the writer cannot keep consistent are refused before the run: text 193 and the
// reason in the log, no copy, the run goes on.
TEST_F(Lista_Verificata_Test, ParadoxRifiutate) {
    struct Caso {
        std::string file, tabella, campo, motivo;
        bool campione;
    };
    const Caso casi[] = {
        {std::string(ORVALIS_FIXTURES_GENERATI) + "/paradox/rubrica.db", "rubrica", "Eta",
         "only alphanumeric fields", false},
        {prova::Percorso_Campione("paradox/CUSTOMER.DB"), "CUSTOMER", "EMail", "primary key", true},
        {prova::Percorso_Campione("paradox/encrypted.db"), "encrypted", "Text", "password", true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.motivo);
        if (c.campione && !std::filesystem::exists(c.file)) {
            std::printf("skipped: the sample %s is not there\n", c.file.c_str());
            continue;
        }
        const std::string cartella = dir_ / "px";
        std::filesystem::remove_all(cartella);
        std::filesystem::create_directory(cartella);
        const std::string tabella = cartella + "/" + std::filesystem::path(c.file).filename().string();
        const std::string prima = prova::Leggi_File(c.file);
        prova::Scrivi_File(tabella, prima);
        Registra_Lista_Verificata(Tipi::Paradox, tabella, Stringa_Connessione(Tipi::Paradox, tabella),
                                  c.tabella, "[" + c.campo + "]");
        Azzera_Lavagna();
        copia_.Prepara_Lista_Verificata();
        copia_.Concludi_Lista_Verificata();
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
        EXPECT_FALSE(std::filesystem::exists(FrmStart.Percorso_Lista_Verificata));
        EXPECT_TRUE(Nel_Log("T193" + FrmStart.Percorso_Lista_Verificata + " Err: "));
        EXPECT_TRUE(Nel_Log(c.motivo));
        EXPECT_EQ(prova::Leggi_File(tabella), prima);
    }
}

// Access: a table of rows added to an Access sample by libmdb's insert call, the
// copy read back by libmdb (mdb-json) and mdb-reader; only the pages of the dropped row change.
// Jet 4 goes through the same connection in test_scrittura_jet.cpp: libmdb's insert drops the
// deleted flags of the Jet 4 sample's rows, leaving a page the writer rightly refuses.
TEST_F(Lista_Verificata_Test, Access) {
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV1997.mdb");
    if (Esegui("command -v mdb-json").empty()) GTEST_SKIP() << "mdb-json (mdbtools) is not installed";
    if (!std::filesystem::exists(ORVALIS_NPM_MDB "/node_modules/mdb-reader/package.json"))
        GTEST_SKIP() << "the npm package mdb-reader is not in " ORVALIS_NPM_MDB;
    struct Caso {
        const char* file;
        int modo, campo; // delete mode, field mode
        bool invalidi;
        const char* cancellato; // how mdb-reader shows the cleared field
    };
    const Caso casi[] = {
        {"delTestV1997.mdb", 0, 0, true, nullptr}, {"delTestV1997.mdb", 0, 0, false, nullptr},
        {"delTestV1997.mdb", 1, 1, true, "null"},  {"delTestV1997.mdb", 1, 1, false, "null"},
        {"delTestV1997.mdb", 1, 0, true, "\"\""},  {"delTestV1997.mdb", 1, 0, false, "\"\""},
        {"delTestV1997.mdb", 1, 2, true, "\" \""}, {"delTestV1997.mdb", 1, 2, false, "\" \""},
    };
    const std::vector<const char*> indirizzi = {"a@esempio.it", "o'brien@esempio.it", "c@esempio.it",
                                                "d@esempio.it"};
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.modo) + "/" + std::to_string(c.campo) +
                     (c.invalidi ? " invalid" : " uncertain"));
        const bool jet3 = std::string(c.file) == "delTestV1997.mdb";
        const std::string tabella = jet3 ? "Table" : "DateTest", campo = jet3 ? "a" : "ShortTextCol";
        const std::string sorgente = File("lista.mdb"), copia = File("lista_Verified.mdb");
        std::filesystem::remove_all(copia);
        prova::Scrivi_File(sorgente, prova::Leggi_File(prova::Percorso_Campione("mdb/") + c.file));
        std::vector<std::vector<const char*>> righe;
        for (const char* a : indirizzi)
            righe.push_back(jet3 ? std::vector<const char*>{a, "riga"}
                                 : std::vector<const char*>{nullptr, nullptr, nullptr, nullptr, nullptr, a});
        prova::Aggiungi_Righe(sorgente, tabella, righe);
        const std::string prima = prova::Leggi_File(sorgente);
        const std::string letto_prima =
            Esegui("node " + Script_Mdb + " " ORVALIS_NPM_MDB " '" + sorgente + "' " + tabella + " 2>&1");
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        GlobalSetting.MailingList_Delete_Only_Field_Mode = static_cast<std::uint8_t>(c.campo);
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = !c.invalidi;
        ASSERT_TRUE(Carica(sorgente, tabella, campo));
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        // The sample's own rows hold no address and are not listed: the quote (row 2) is invalid,
        // row 3 not verified.
        Esegui_Giro({V, I, U, V});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        EXPECT_TRUE(messaggi_.Voci.empty());
        EXPECT_EQ(prova::Leggi_File(sorgente), prima);
        // What both readers list now: what they listed in the source, the dropped row left out
        // or its field changed (mdb-json leaves an empty text out as it leaves out a null).
        const std::string caduto = c.invalidi ? "\"o'brien@esempio.it\"" : "\"c@esempio.it\"";
        std::istringstream in(letto_prima);
        std::string atteso, conteggio;
        for (std::string riga; std::getline(in, riga);) {
            if (riga.rfind("count ", 0) == 0) {
                conteggio = riga;
                continue;
            }
            const std::size_t p = riga.find(caduto);
            if (p != std::string::npos) {
                if (!c.cancellato) continue;
                const bool mdbtools = riga.rfind("mdbtools ", 0) == 0;
                riga.replace(p, caduto.size(), mdbtools && c.campo == 0 ? "null" : c.cancellato);
            }
            atteso += riga + "\n";
        }
        ASSERT_FALSE(conteggio.empty()) << letto_prima;
        const std::string letto =
            Esegui("node " + Script_Mdb + " " ORVALIS_NPM_MDB " '" + copia + "' " + tabella + " 2>&1");
        const std::size_t a_capo = letto.find('\n');
        ASSERT_NE(a_capo, std::string::npos) << letto;
        EXPECT_EQ(letto.substr(0, a_capo),
                  c.cancellato ? conteggio : "count " + std::to_string(std::stoul(conteggio.substr(6)) - 1));
        EXPECT_EQ(letto.substr(a_capo + 1), atteso);
        EXPECT_NE(atteso.find("\"d@esempio.it\""), std::string::npos);
        // The copy differs from the source in the dropped row's page and, for a deletion, the
        // table's definition page.
        const std::string dopo = prova::Leggi_File(copia);
        ASSERT_EQ(dopo.size(), prima.size());
        const std::size_t pagina = jet3 ? 2048 : 4096;
        std::size_t diverse = 0;
        for (std::size_t p = 0; p < prima.size(); p += pagina)
            diverse += prima.compare(p, pagina, dopo, p, pagina) != 0;
        EXPECT_EQ(diverse, c.cancellato ? 1u : 2u);
    }
}

// Kinds without a writer, and names a statement could not hold, are refused before anything is
// copied: text 193 and the reason in the log, the run goes on without a copy.
TEST_F(Lista_Verificata_Test, RifiutiPrimaDelGiro) {
    const std::string cartella = dir_ / "dbf";
    std::filesystem::create_directory(cartella);
    Esegui("/usr/bin/python3 " + Script_Dbf + " crea " + cartella +
           "/lista.dbf db3 a@esempio.it b@esempio.it");
    ASSERT_TRUE(Carica(cartella + "/lista.dbf", "lista", "EMAIL"));
    struct Caso {
        std::int32_t tipo;
        std::string tabella, campo, motivo;
    };
    const Caso casi[] = {
        {Tipi::DBase, "li]sta", "[EMAIL]", "the table name holds a ']'"},
        {Tipi::DBase, "lista", "[EM]]AIL]", "the field name holds a ']'"},
        {Tipi::DBase, "lista", "[NOME2]", "'NOME2'"},
        {Tipi::DBase, "lista", "[NOTA]", "only character fields are written"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.motivo);
        FrmStart.Lista_Verificata_Disattivata = 0;
        FrmStart.Tabella_Lista = c.tabella;
        FrmStart.Campo_Lista = c.campo;
        Azzera_Lavagna();
        Esegui_Giro({I, V});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
        EXPECT_FALSE(std::filesystem::exists(cartella + "/lista_Verified.dbf"));
        EXPECT_TRUE(Nel_Log("T193" + cartella + "/lista_Verified.dbf Err: "));
        EXPECT_TRUE(Nel_Log(c.motivo));
    }
}

TEST_F(Lista_Verificata_Test, TipiSenzaScrittore) {
    // Lotus has no writer yet; a FoxPro database's tables are files of their own; an Access file
    // that is not a database is refused by the writer's check.
    struct Caso {
        const char* file;
        std::int32_t tipo;
        const char* motivo;
    };
    const Caso casi[] = {
        {"l.wk3", Tipi::Lotus, "no writer"},
        {"l.mdb", Tipi::Access, "Unrecognized database format"},
        {"l.dbc", Tipi::FoxPro, "FoxPro database"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.file);
        prova::Scrivi_File(File(c.file), "x");
        Registra_Lista_Verificata(c.tipo, File(c.file), Stringa_Connessione(c.tipo, File(c.file)), "T",
                                  "[E]");
        Azzera_Lavagna();
        Esegui_Giro({I});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
        EXPECT_FALSE(std::filesystem::exists(FrmStart.Percorso_Lista_Verificata));
        EXPECT_TRUE(Nel_Log("T193" + FrmStart.Percorso_Lista_Verificata + " Err: "));
        EXPECT_TRUE(Nel_Log(c.motivo));
        EXPECT_EQ(prova::Leggi_File(File(c.file)), "x");
    }
}

// ---- Excel ----------------------------------------------------------------------------------------

bool Xlrd_Presente() {
    return Esegui("/usr/bin/python3 -c 'import xlrd' 2>/dev/null && echo si") == "si\n";
}

// A workbook as xlrd reads it (copia_xls.py leggi), checked against what SheetJS reads.
std::string Leggi_Xls(const std::string& file) {
    const std::string py = Esegui("/usr/bin/python3 " + Script_Xls + " leggi '" + file + "' 2>&1");
    const std::string js = Esegui(std::string(ORVALIS_NODE) + " " + Script_Xls_Js + " " + ORVALIS_NPM_XLSX +
                                  " '" + file + "' 2>&1");
    EXPECT_EQ(py, js) << "xlrd and SheetJS read " << file << " differently";
    return py;
}

std::vector<std::string> In_Righe(const std::string& testo) {
    std::vector<std::string> righe;
    std::size_t da = 0;
    for (std::size_t a; (a = testo.find('\n', da)) != std::string::npos; da = a + 1)
        righe.push_back(testo.substr(da, a - da));
    return righe;
}

std::string Unisci(const std::vector<std::string>& righe) {
    std::string r;
    for (const auto& x : righe)
        r += x + "\n";
    return r;
}

class Lista_Verificata_Excel : public Lista_Verificata_Test {
protected:
    void SetUp() override {
        Lista_Verificata_Test::SetUp();
        if (!Xlrd_Presente()) GTEST_SKIP() << "python3-xlrd is not installed: the Excel copy is not checked";
        std::filesystem::create_directory(dir_ / "xls");
        Esegui("/usr/bin/python3 " + Script_Xls + " crea " + sorgente_ +
               " a@esempio.it \"o'brien@esempio.it\" c@esempio.it d@esempio.it");
        prima_ = prova::Leggi_File(sorgente_);
        ASSERT_FALSE(prima_.empty());
        letta_ = In_Righe(Leggi_Xls(sorgente_));
        ASSERT_GT(letta_.size(), 6u);
        ASSERT_EQ(letta_[0], "#Indirizzi");
    }
    // The source as read, with the row of list row r (from 1) dropped (Cella empty) or its
    // address cell made Cella.
    std::vector<std::string> Con(std::vector<std::string> righe, int r, const std::string& Cella) const {
        const auto i = static_cast<std::size_t>(r + 1);
        if (Cella.empty())
            righe.erase(righe.begin() + static_cast<std::ptrdiff_t>(i));
        else
            righe[i] = Cella + righe[i].substr(righe[i].find('\t'));
        return righe;
    }
    bool Carica_Xls() { return Carica(sorgente_, "Indirizzi", "F1"); }

    const std::string sorgente_ = dir_ / "xls/lista.xls", copia_xls_ = dir_ / "xls/lista_Verified.xls";
    std::string prima_;
    std::vector<std::string> letta_;
};

// Every way of dropping a row, for both categories: the title row stays, the other sheets and
// every value kept keep their text, number or date, whatever the script; the source's bytes never
// change.
TEST_F(Lista_Verificata_Excel, TabellaDeiCasi) {
    struct Caso {
        int modo, campo; // delete mode, field mode
        bool invalidi;
        const char* cella; // what the dropped row's address becomes; empty: the row is gone
    };
    const Caso casi[] = {
        {0, 0, true, ""},
        {0, 2, false, ""},
        {1, 1, true, "E"},
        {1, 1, false, "E"},
        // An empty text is an empty cell (freexl refuses a workbook holding an empty string).
        {1, 0, true, "E"},
        {1, 0, false, "E"},
        {1, 2, true, "T: "},
        {1, 2, false, "T: "},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE("mode " + std::to_string(c.modo) + "/" + std::to_string(c.campo) +
                     (c.invalidi ? " invalid" : " uncertain"));
        std::filesystem::remove(copia_xls_);
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        GlobalSetting.MailingList_Delete_Only_Field_Mode = static_cast<std::uint8_t>(c.campo);
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = c.invalidi;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = !c.invalidi;
        fumetti_.Voci.clear();
        ASSERT_TRUE(Carica_Xls());
        ASSERT_EQ(ListView1.Conta(), 4);
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        // Row 2 (the quote) is invalid, row 3 not verified.
        Esegui_Giro({V, I, U, V});
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        EXPECT_TRUE(messaggi_.Voci.empty());
        EXPECT_EQ(fumetti_.Voci, std::vector<std::string>{"T150|T189\r\n\r\n" + copia_xls_ + "\r\n\r\nT191"});
        EXPECT_EQ(prova::Leggi_File(sorgente_), prima_);
        const int caduta = c.invalidi ? 2 : 3;
        EXPECT_EQ(Leggi_Xls(copia_xls_), Unisci(Con(letta_, caduta, c.cella)));
        // Our own reader reads the copy back too.
        Errore_DB e;
        auto attese = prova::Righe_In_Testo(sorgente_, "SELECT [F1] FROM [Indirizzi]", e);
        ASSERT_EQ(attese.size(), 5u) << e.Descrizione;
        if (std::string(c.cella).empty())
            attese.erase(attese.begin() + caduta);
        else
            attese[static_cast<std::size_t>(caduta)] = std::string(c.cella) == "E" ? "<null>" : " ";
        EXPECT_EQ(prova::Righe_In_Testo(copia_xls_, "SELECT [F1] FROM [Indirizzi]", e), attese)
            << e.Descrizione;
    }
}

// A suspended run still rebuilds the copy, keeping the rows not taken into it; an existing copy is
// updated further or replaced as MailingList_Overwrite_Mode says.
TEST_F(Lista_Verificata_Excel, SospesoECopiaEsistente) {
    ASSERT_TRUE(Carica_Xls());
    copia_.Prepara_Lista_Verificata();
    Array_Stato.assign(5, Stato_Indirizzo{});
    for (std::int32_t r = 1; r <= 4; ++r) {
        Array_Stato[static_cast<std::size_t>(r)].Fase = Fasi::Finita;
        Array_Stato[static_cast<std::size_t>(r)].Esito = I;
    }
    // Rows 1 and 2 were taken (row 2 invalid, row 1 still pending), 3 and 4 not yet.
    Array_Stato[1].Fase = Fasi::In_Coda;
    Array_Stato[1].Esito = Esiti::In_Attesa;
    Num_Email_Avviate = 2;
    copia_.Elimina_Email(I, 2, "o'brien@esempio.it");
    Stop_Verifica = 1;
    copia_.Concludi_Lista_Verificata();
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
    EXPECT_TRUE(fumetti_.Voci.empty());
    EXPECT_EQ(Leggi_Xls(copia_xls_), Unisci(Con(letta_, 2, "")));
    Stop_Verifica = 0;

    GlobalSetting.MailingList_Delete_Mode = 1;
    GlobalSetting.MailingList_Delete_Only_Field_Mode = 1;
    for (int modo : {1, 0}) {
        SCOPED_TRACE("overwrite mode " + std::to_string(modo));
        GlobalSetting.MailingList_Overwrite_Mode = 0;
        ASSERT_TRUE(Carica_Xls());
        Esegui_Giro({V, I, V, V});
        GlobalSetting.MailingList_Overwrite_Mode = static_cast<std::uint8_t>(modo);
        ASSERT_TRUE(Carica_Xls());
        Esegui_Giro({V, V, I, V});
        const auto attesa = Con(letta_, 3, "E");
        EXPECT_EQ(Leggi_Xls(copia_xls_), Unisci(modo == 1 ? Con(attesa, 2, "E") : attesa));
    }
}

// The sheet cannot be rebuilt (the source is gone by the end of the run): texts 193 and 194 with
// the reason, the routine's entry in the log, the end notice says the copy was not completed, and
// the copy keeps the rows the run had taken out.
TEST_F(Lista_Verificata_Excel, RicostruzioneFallita) {
    ASSERT_TRUE(Carica_Xls());
    copia_.Prepara_Lista_Verificata();
    Array_Stato.assign(5, Stato_Indirizzo{});
    Array_Stato[2].Fase = Fasi::Finita;
    Array_Stato[2].Esito = I;
    Num_Email_Avviate = 4;
    copia_.Elimina_Email(I, 2, "o'brien@esempio.it");
    std::filesystem::remove(sorgente_);
    copia_.Concludi_Lista_Verificata();
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo.rfind("T193T194\r\n err: ", 0), 0u) << messaggi_.Voci[0].Testo;
    EXPECT_TRUE(Nel_Log("Errore nella routine 'Finalize_ExcelMailingList' Riga 2 errore: "));
    ASSERT_EQ(fumetti_.Voci.size(), 1u);
    EXPECT_NE(fumetti_.Voci[0].find("T190"), std::string::npos);
    EXPECT_EQ(Leggi_Xls(copia_xls_), Unisci(Con(letta_, 2, "")));
}

// The reader hands out what freexl does not give: formulas as the values saved with them,
// booleans as 1 and 0, errors as Excel shows them.
TEST_F(Lista_Verificata_Excel, ValoriDelleFormule) {
    Errore_DB e;
    const auto righe = prova::Righe_In_Testo(sorgente_, "SELECT * FROM [Altro \xC3\xA8]", e);
    ASSERT_GT(righe.size(), 701u) << e.Descrizione;
    EXPECT_EQ(righe[700].substr(0, righe[700].find(" | <null>")), "1 | 0 | #DIV/0!");
    EXPECT_EQ(righe[701].substr(0, righe[701].find(" | <null>")), "3 | 1 | #DIV/0!");
}

// ---- Excel workbooks of other writers -------------------------------------------------------------

const std::string Script_Cartelle = ORVALIS_FIXTURES_SORGENTI "/cartelle_xls.py";

std::vector<std::string> Campi_Tab(const std::string& riga) {
    std::vector<std::string> campi;
    std::stringstream ss(riga);
    for (std::string c; std::getline(ss, c, '\t');)
        campi.push_back(c);
    return campi;
}

// Workbooks written by LibreOffice and xlwt (dates of both date systems, times, durations, serial
// numbers 0 and 60, 31 December 9999, percentages, formulas of the row, of other rows, of dates and
// of other sheets, shared formulas, merged cells, a hidden sheet, a header under a title, a total
// row, 65 000 rows): every sheet of the copy, as LibreOffice exports it (values as shown, and
// formulas), is the source's without the dropped rows or with their address cells emptied; what
// xlrd reads of the date system and the sheets' visibility is the source's. A workbook whose
// total adds up the addresses' rows cannot lose rows: the user is told why before the run and
// offered the emptied cells instead.
TEST_F(Lista_Verificata_Test, CartelleDiAltriProgrammi) {
    const std::string soffice = ORVALIS_SOFFICE;
    if (soffice.empty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the Excel copies are not checked";
    if (!Xlrd_Presente()) GTEST_SKIP() << "python3-xlrd is not installed: the Excel copies are not checked";
    const std::string fonte = ORVALIS_FIXTURES_GENERATI "/cartelle/";
    const auto casi = In_Righe(prova::Leggi_File(fonte + "casi.tsv"));
    ASSERT_GE(casi.size(), 5u);
    copia_.Intervallo_Riscrittura = 600000;
    struct Confronto {
        std::string sorgente, foglio, colonna, modo;
    };
    std::vector<Confronto> confronti;
    std::string file;
    for (std::size_t i = 0; i < casi.size(); ++i) {
        const auto c = Campi_Tab(casi[i]);
        ASSERT_EQ(c.size(), 5u) << casi[i];
        SCOPED_TRACE(casi[i]);
        const std::string base = "caso" + std::to_string(i), sorgente = File(base + ".xls");
        std::filesystem::copy_file(fonte + c[0] + ".xls", sorgente);
        const std::string prima = prova::Leggi_File(sorgente);
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(std::stoi(c[3]));
        messaggi_.Voci.clear();
        messaggi_.Risposta = Risposta_Messaggio::Si;
        ASSERT_TRUE(Carica(sorgente, c[1], "F" + std::to_string(std::stoi(c[2]) + 1)))
            << (Lavagna.empty() ? "" : Lavagna.back());
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0);
        // The addresses to drop are invalid, and so is every row without an address (a header, a
        // total), as a run finds them.
        std::vector<std::uint8_t> esiti;
        for (std::int32_t r = 1; r <= ListView1.Conta(); ++r) {
            const std::string t(ListView1.Testo(r));
            esiti.push_back(t.find("scarta") != std::string::npos || t.find('@') == std::string::npos ? I
                                                                                                      : V);
        }
        Esegui_Giro(esiti);
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        std::string modo = c[3];
        if (c[4] == "rifiuto") {
            ASSERT_EQ(messaggi_.Voci.size(), 1u);
            EXPECT_EQ(messaggi_.Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
            EXPECT_NE(messaggi_.Voci[0].Testo.find(
                          "whole rows cannot be taken out of the sheet 'Iscritti': a formula "
                          "in row 13 refers to rows from 3 to 12"),
                      std::string::npos)
                << messaggi_.Voci[0].Testo;
            modo = "1";
        } else {
            EXPECT_TRUE(messaggi_.Voci.empty()) << messaggi_.Voci[0].Testo;
        }
        EXPECT_EQ(prova::Leggi_File(sorgente), prima);
        const std::string copia = File(base + "_Verified.xls");
        ASSERT_TRUE(std::filesystem::exists(copia));
        EXPECT_EQ(Esegui("/usr/bin/python3 " + Script_Cartelle + " struttura " + copia + " 2>&1"),
                  Esegui("/usr/bin/python3 " + Script_Cartelle + " struttura " + sorgente + " 2>&1"));
        confronti.push_back({base, c[1], c[2], modo});
        file += " " + sorgente + " " + copia;
    }
    // LibreOffice reads every source and copy at once: the values as shown, then the formulas.
    for (const char* cosa : {"valori:true,false", "formule:false,true"}) {
        const std::string c = cosa, cartella = File(c.substr(0, c.find(':')));
        Esegui(soffice + " -env:UserInstallation=file://" + File("profilo") +
               " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true," +
               c.substr(c.find(':') + 1) + ",false,-1' --outdir " + cartella + file + " >/dev/null 2>&1");
    }
    for (const auto& c : confronti) {
        SCOPED_TRACE(c.sorgente);
        const std::string esito =
            Esegui("/usr/bin/python3 " + Script_Cartelle + " confronta " + File("valori") + " " +
                   File("formule") + " " + c.sorgente + " " + c.sorgente + "_Verified " + c.foglio + " " +
                   c.colonna + " " + c.modo + " 2>&1; echo esito $?");
        EXPECT_NE(esito.find("esito 0\n"), std::string::npos) << esito;
        EXPECT_NE(esito.find("rows dropped"), std::string::npos) << esito;
    }
}

// A user who does not want the address cells emptied instead of whole rows gets no copy: the
// reason is in the log and nothing is written beside the source.
TEST_F(Lista_Verificata_Test, RigheNonEliminabiliSenzaCopia) {
    const std::string fonte = ORVALIS_FIXTURES_GENERATI "/cartelle/lo_somma.xls";
    if (!std::filesystem::exists(fonte)) GTEST_SKIP() << "LibreOffice did not write " << fonte;
    const std::string sorgente = File("somma.xls");
    std::filesystem::copy_file(fonte, sorgente);
    messaggi_.Risposta = Risposta_Messaggio::No;
    ASSERT_TRUE(Carica(sorgente, "Iscritti", "F1"));
    Esegui_Giro({I, I, V});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
    EXPECT_FALSE(std::filesystem::exists(File("somma_Verified.xls")));
    EXPECT_TRUE(Nel_Log("T193" + File("somma_Verified.xls") +
                        " Err: whole rows cannot be taken out of the sheet 'Iscritti': a formula in row 13"));
}

// ---- Rows dropped by their place -----------------------------------------------------------------

// UTF-16LE text of plain ASCII, as a UTF-16 file holds it.
std::string Utf16(const std::string& ascii) {
    std::string r;
    for (const char c : ascii) {
        r += c;
        r += '\0';
    }
    return r;
}

// A CSV file of several columns: the copy is the source's bytes less the dropped lines, or with
// their first field emptied; header, quotes, byte-order mark, blank lines, line ends and the last
// line without an end are kept. Rows whose value has leading blanks or a name after the address
// are dropped like any other; a title and a total (no "@") are never dropped.
TEST_F(Lista_Verificata_Test, CsvDiPiuColonne) {
    const std::vector<std::string> righe = {"\"Email\",\"Nome\",\"Note\"",
                                            "\"a@esempio.it\",\"Anna\",\"x, y\"",
                                            "",
                                            "  lead@no.test,Luca,",
                                            "gone@no.test Mario,\"Mario \"\"M\"\"\",z",
                                            "\"c@esempio.it\",Carla,",
                                            "Totale,3,",
                                            "d@esempio.it,Dario,ultima"};
    // Rows of the list: a, lead, gone, c, Totale, d. Every one but a and d is invalid.
    const std::vector<std::uint8_t> esiti = {V, I, I, V, I, V};
    const auto Componi_Semplice = [](const std::vector<std::string>& r) {
        std::string t;
        for (const auto& x : r)
            t += x + "\n";
        return t;
    };
    struct Caso {
        bool utf16;
        const char* a_capo;
        int modo;
    };
    const Caso casi[] = {
        {false, "\n", 0}, {false, "\n", 1}, {true, "\r\n", 0}, {true, "\r\n", 1}, {false, "\r", 0}};
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.utf16 ? "utf-16" : "utf-8") + " mode " + std::to_string(c.modo));
        const auto Componi = [&](const std::vector<std::string>& r) {
            std::string t;
            for (std::size_t k = 0; k < r.size(); ++k)
                t += r[k] + (k + 1 < r.size() ? c.a_capo : "");
            return c.utf16 ? "\xFF\xFE" + Utf16(t) : "\xEF\xBB\xBF" + t;
        };
        std::vector<std::string> attese = righe;
        if (c.modo == 0) {
            attese.erase(attese.begin() + 3, attese.begin() + 5);
        } else {
            attese[3] = ",Luca,";
            attese[4] = ",\"Mario \"\"M\"\"\",z";
        }
        const std::string sorgente = Componi(righe);
        prova::Scrivi_File(File("l.csv"), sorgente);
        std::filesystem::remove(File("l_Verified.csv"));
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        ASSERT_TRUE(Carica(File("l.csv")));
        ASSERT_EQ(ListView1.Conta(), 6);
        ASSERT_EQ(ListView1.Testo(3), "gone@no.test");
        Esegui_Giro(esiti);
        EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        EXPECT_EQ(prova::Leggi_File(File("l_Verified.csv")), Componi(attese));
        EXPECT_EQ(prova::Leggi_File(File("l.csv")), sorgente);
        EXPECT_TRUE(Motivo_Copia_Incompleta().empty());
    }
    // A source changed since it was loaded no longer gives the rows' texts: nothing is dropped on
    // a guess, the copy is switched off with the reason.
    GlobalSetting.MailingList_Delete_Mode = 0;
    prova::Scrivi_File(File("l.csv"), Componi_Semplice(righe));
    ASSERT_TRUE(Carica(File("l.csv")));
    std::vector<std::string> cambiate = righe;
    std::swap(cambiate[3], cambiate[5]);
    prova::Scrivi_File(File("l.csv"), Componi_Semplice(cambiate));
    std::filesystem::remove(File("l_Verified.csv"));
    Esegui_Giro(esiti);
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    EXPECT_NE(Motivo_Copia_Incompleta().find("no longer"), std::string::npos) << Motivo_Copia_Incompleta();
}

// HTML: a row whose cell holds blanks around the address or a name after it is cut out; the
// column title and the table's footer stay. A table with a cell spanning rows has its rows
// cleared, never cut out (which would move the cells below out of their columns): whole-row mode
// is refused before the run with the reason, field mode keeps the grid html5lib lays out.
TEST_F(Lista_Verificata_Test, HtmlPiediERighe) {
    const std::string pagina = File("p.html");
    const std::string inizio = "<!DOCTYPE html><html><body><table>\n"
                               "<thead><tr><th>Email</th><th>Nome</th></tr></thead>\n<tbody>\n";
    const std::string r1 = "<tr><td>a@esempio.it</td><td>Anna</td></tr>\n";
    const std::string r2 = "<tr><td>  lead@no.test  </td><td>Luca</td></tr>\n";
    const std::string r3 = "<tr><td>gone@no.test Mario</td><td>Mario</td></tr>\n";
    const std::string fine =
        "</tbody>\n<tfoot><tr><td>Totale</td><td>3</td></tr></tfoot>\n</table></body></html>\n";
    prova::Scrivi_File(pagina, inizio + r1 + r2 + r3 + fine);
    ASSERT_TRUE(Carica(pagina, "Table1", "Email"));
    ASSERT_EQ(ListView1.Conta(), 4);
    Esegui_Giro({V, I, I, I});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
    // The two <tr> elements are cut out, the line ends after them stay.
    EXPECT_EQ(prova::Leggi_File(File("p_Verified.html")), inizio + r1 + "\n\n" + fine);

    if (Esegui("/usr/bin/python3 -c 'import html5lib' 2>&1; echo $?") != "0\n")
        GTEST_SKIP() << "python3-html5lib is not installed";
    const std::string griglia = ORVALIS_FIXTURES_SORGENTI "/griglia_html.py";
    const std::string con_span = "<!DOCTYPE html><html><body><table>\n"
                                 "<tr><th>Email</th><th>Reparto</th><th>Nome</th></tr>\n"
                                 "<tr><td>a@esempio.it</td><td rowspan=\"2\">Vendite</td><td>Anna</td></tr>\n"
                                 "<tr><td>b@esempio.it</td><td>Bruno</td></tr>\n"
                                 "<tr><td>c@esempio.it</td><td colspan=\"2\">Carla</td></tr>\n"
                                 "</table></body></html>\n";
    prova::Scrivi_File(pagina, con_span);
    const std::string prima = Esegui("/usr/bin/python3 " + griglia + " '" + pagina + "' 1");
    ASSERT_NE(prima.find("[b@esempio.it]\t[Vendite]\t[Bruno]"), std::string::npos) << prima;
    ASSERT_TRUE(Carica(pagina, "Table1", "Email"));
    std::filesystem::remove(File("p_Verified.html"));
    Esegui_Giro({I, I, I});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, -1);
    EXPECT_FALSE(std::filesystem::exists(File("p_Verified.html")));
    EXPECT_NE(Motivo_Copia_Incompleta().find("spanning several rows"), std::string::npos)
        << Motivo_Copia_Incompleta();
    GlobalSetting.MailingList_Delete_Mode = 1;
    ASSERT_TRUE(Carica(pagina, "Table1", "Email"));
    Esegui_Giro({I, V, I});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
    std::string attesa = prima;
    attesa.replace(attesa.find("[a@esempio.it]"), 14, "[]");
    attesa.replace(attesa.find("[c@esempio.it]"), 14, "[]");
    EXPECT_EQ(Esegui("/usr/bin/python3 " + griglia + " '" + File("p_Verified.html") + "' 1"), attesa);
}

// Access and dBase: rows with blanks before the address or a name after it are dropped by their
// place, whatever else the table holds.
TEST_F(Lista_Verificata_Test, NomiEBlankInOgniFormato) {
    // dBase, through python3-dbf's writer and reader.
    const std::string cartella = dir_ / "dbf";
    std::filesystem::create_directory(cartella);
    const std::string tabella = cartella + "/lista.dbf";
    Esegui("/usr/bin/python3 " + Script_Dbf + " crea " + tabella +
           " db3 a@esempio.it '  lead@no.test' 'gone@no.test Mario' d@esempio.it");
    ASSERT_TRUE(Carica(tabella, "lista", "EMAIL"));
    ASSERT_EQ(ListView1.Conta(), 4);
    ASSERT_EQ(ListView1.Testo(3), "gone@no.test");
    Esegui_Giro({V, I, I, V});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
    const std::string letta =
        Esegui("/usr/bin/python3 " + Script_Dbf + " leggi " + cartella + "/lista_Verified.dbf");
    // The deletion marks, record by record: the second and third rows are deleted.
    std::string segni;
    std::istringstream in(letta);
    for (std::string l; std::getline(in, l);)
        segni += l.substr(0, 1);
    EXPECT_EQ(segni, "-DD-") << letta;
    EXPECT_NE(letta.find("D\t[gone@no.test Mario]"), std::string::npos) << letta;

    // Access, rows added with libmdb's insert call and read back by mdbtools.
    ORVALIS_RICHIEDI_CAMPIONI("mdb/delTestV1997.mdb");
    if (Esegui("command -v mdb-export").empty()) GTEST_SKIP() << "mdb-export (mdbtools) is not installed";
    const std::string sorgente = File("lista.mdb");
    prova::Scrivi_File(sorgente, prova::Leggi_File(prova::Percorso_Campione("mdb/delTestV1997.mdb")));
    prova::Aggiungi_Righe(
        sorgente, "Table",
        {{"a@esempio.it", "1"}, {"  lead@no.test", "2"}, {"gone@no.test Mario", "3"}, {"d@esempio.it", "4"}});
    ASSERT_TRUE(Carica(sorgente, "Table", "a"));
    ASSERT_EQ(ListView1.Conta(), 4);
    Esegui_Giro({V, I, I, V});
    EXPECT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
    const std::string righe = Esegui("mdb-export '" + File("lista_Verified.mdb") + "' Table");
    EXPECT_EQ(righe.find("lead@no.test"), std::string::npos) << righe;
    EXPECT_EQ(righe.find("gone@no.test"), std::string::npos) << righe;
    EXPECT_NE(righe.find("\"a@esempio.it\""), std::string::npos) << righe;
    EXPECT_NE(righe.find("\"d@esempio.it\""), std::string::npos) << righe;
}

// A kill at every write of a copy (a table of break points): the copy is the previous complete
// one or none, never a damaged one, and the next run leaves no working or temporary file behind.
TEST_F(Lista_Verificata_Test, InterruzioneAOgniScrittura) {
    struct Caso {
        const char* nome;
        std::string dati;
        const char *tabella, *campo;
        int modo;
    };
    std::vector<Caso> casi = {
        {"k.csv",
         "\xEF\xBB\xBF"
         "Email,Nome\na@esempio.it,A\nb@esempio.it,B\nc@esempio.it,C\nd@esempio.it,D\n",
         "", "", 0},
        {"k.html",
         "<table><tr><th>Email</th></tr><tr><td>a@esempio.it</td></tr><tr><td>b@esempio.it</td></tr>"
         "<tr><td>c@esempio.it</td></tr><tr><td>d@esempio.it</td></tr></table>",
         "Table1", "Email", 0},
    };
    // An Excel workbook written by xlwt: one sheet "Indirizzi" of six addresses.
    ASSERT_EQ(Esegui("/usr/bin/python3 '" ORVALIS_FIXTURES_SORGENTI "/genera_xls.py' --righe 6 '" +
                     File("k.xls") + "'; echo rc=$?"),
              "rc=0\n");
    casi.push_back({"k.xls", prova::Leggi_File(File("k.xls")), "Indirizzi", "F1", 0});
    casi.push_back({"k.xls", prova::Leggi_File(File("k.xls")), "Indirizzi", "F1", 1});
    if (prova::Campioni_Mancanti({"mdb/delTestV1997.mdb"}).empty()) {
        prova::Scrivi_File(File("k.mdb"),
                           prova::Leggi_File(prova::Percorso_Campione("mdb/delTestV1997.mdb")));
        prova::Aggiungi_Righe(
            File("k.mdb"), "Table",
            {{"a@esempio.it", "1"}, {"b@esempio.it", "2"}, {"c@esempio.it", "3"}, {"d@esempio.it", "4"}});
        casi.push_back({"k.mdb", prova::Leggi_File(File("k.mdb")), "Table", "a", 0});
        casi.push_back({"k.mdb", prova::Leggi_File(File("k.mdb")), "Table", "a", 1});
    } else {
        // A clone without the samples beside it still runs the other kinds.
        std::printf("not run for Access: %s\n", prova::Campioni_Mancanti({"mdb/delTestV1997.mdb"}).c_str());
    }
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.nome) + " mode " + std::to_string(c.modo));
        GlobalSetting.MailingList_Delete_Mode = static_cast<std::uint8_t>(c.modo);
        prova::Scrivi_File(File(c.nome), c.dati);
        std::filesystem::remove(Percorso_Verificato(File(c.nome)));
        ASSERT_TRUE(Carica(File(c.nome), c.tabella, c.campo));
        const std::int32_t righe = ListView1.Conta();
        ASSERT_GE(righe, 4);
        std::vector<std::uint8_t> esiti(static_cast<std::size_t>(righe), V);
        esiti[esiti.size() - 3] = I;
        esiti[esiti.size() - 2] = I;
        const std::string copia = FrmStart.Percorso_Lista_Verificata;
        // The complete copies a run leaves: each one the run puts in place, in a run without a
        // kill (every dropped row is saved at once).
        std::vector<std::string> stati{c.dati};
        copia_.Prepara_Lista_Verificata();
        Array_Stato.assign(1, Stato_Indirizzo{});
        for (std::size_t i = 0; i < esiti.size(); ++i) {
            Stato_Indirizzo st;
            st.Fase = Fasi::Finita;
            st.Esito = esiti[i];
            Array_Stato.push_back(st);
            Num_Email_Avviate = static_cast<std::int32_t>(i + 1);
            copia_.Elimina_Email(esiti[i], static_cast<std::int32_t>(i + 1),
                                 std::string(ListView1.Testo(static_cast<std::int32_t>(i + 1))));
            stati.push_back(prova::Leggi_File(copia));
        }
        copia_.Concludi_Lista_Verificata();
        stati.push_back(prova::Leggi_File(copia));
        ASSERT_EQ(FrmStart.Lista_Verificata_Disattivata, 0) << Lavagna.back();
        ASSERT_NE(stati.back(), c.dati);
        if (std::string(c.nome) == "k.mdb" && !Esegui("command -v mdb-export").empty()) {
            // Each of them is a database mdbtools reads whole, the dropped rows going one by one.
            std::set<std::string> viste;
            for (const auto& stato : stati) {
                if (!viste.insert(stato).second) continue;
                prova::Scrivi_File(File("stato.mdb"), stato);
                const std::string esportate =
                    Esegui("mdb-export '" + File("stato.mdb") + "' Table; echo rc=$?");
                EXPECT_NE(esportate.find("\"a@esempio.it\""), std::string::npos) << esportate;
                EXPECT_NE(esportate.find("rc=0"), std::string::npos) << esportate;
            }
            std::filesystem::remove(File("stato.mdb"));
            EXPECT_GE(viste.size(), 3u);
        }
        int uccisi = 0;
        for (std::uint64_t n = 1; n < 400; ++n) {
            std::filesystem::remove(copia);
            const pid_t figlio = ::fork();
            ASSERT_GE(figlio, 0);
            if (figlio == 0) {
                Arma_Interruzione(n);
                copia_.Prepara_Lista_Verificata();
                for (std::size_t i = 0; i < esiti.size(); ++i)
                    copia_.Elimina_Email(esiti[i], static_cast<std::int32_t>(i + 1),
                                         std::string(ListView1.Testo(static_cast<std::int32_t>(i + 1))));
                copia_.Concludi_Lista_Verificata();
                ::_exit(0);
            }
            int stato = 0;
            ::waitpid(figlio, &stato, 0);
            if (WIFEXITED(stato)) break; // past the last write
            ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL);
            ++uccisi;
            if (std::filesystem::exists(copia)) {
                const std::string trovata = prova::Leggi_File(copia);
                EXPECT_NE(std::find(stati.begin(), stati.end(), trovata), stati.end())
                    << "break point " << n << ": the copy is none of the complete ones";
            }
            // The next run removes what the killed one left.
            copia_.Prepara_Lista_Verificata();
            copia_.Concludi_Lista_Verificata();
            for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso())) {
                const std::string n_file = f.path().filename().string();
                EXPECT_TRUE(n_file.find(".tmp-") == std::string::npos &&
                            n_file.find(".lavoro-") == std::string::npos)
                    << "break point " << n << " left " << n_file;
            }
        }
        EXPECT_GT(uccisi, 3);
        std::printf("%s, mode %d: killed at %d break points\n", c.nome, c.modo, uccisi);
        std::filesystem::remove(File(c.nome));
        std::filesystem::remove(copia);
    }
}

} // namespace
} // namespace orvalis
