// The installer's script reader, its destinations and file classes, the installed-copy questions,
// the language line, and one installation into a folder of its own.
#include "common/Condivisi.h"
#include "common/Registro_Di_Windows.h"
#include "setup/Installazione.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvalis;
using namespace orvalis::prova;
using namespace orvalis::setup;

// From the cases: the section header must equal the whole line, with case. The key is matched as a
// line prefix with case, and the value is everything after the one character that follows the key.
// That is why "TitleBar=abc" gives "ar=abc". The first match in a section wins, but a repeated
// header starts the search again. Matching stays on past a later header, and an empty value counts
// as not found.
TEST(Setup_Ini, Valore_Ini_Tabella) {
    struct Caso {
        const char* Nome;
        std::string Testo, Sezione, Chiave, Atteso;
    };
    const Caso casi[] = {
        {"plain value", "[Setup]\r\nVersion=1.20\r\n", "Setup", "Version", "1.20"},
        {"value taken unchanged", "[Setup]\r\nTitle= Orvalis  \r\n", "Setup", "Title", " Orvalis  "},
        {"blank before the separator", "[Setup]\r\nTitle =X\r\n", "Setup", "Title", "=X"},
        {"any separator character", "[Setup]\r\nTitle:X\r\n", "Setup", "Title", "X"},
        {"key matched as a prefix", "[Setup]\r\nTitleBar=abc\r\nTitle=Real\r\n", "Setup", "Title", "ar=abc"},
        {"first line in the section wins", "[Setup]\r\nVersion=1\r\nVersion=2\r\n", "Setup", "Version", "1"},
        {"flag not cleared by the next section", "[Setup]\r\nTitle=T\r\n[File1]\r\nVersion=9.99\r\n", "Setup",
         "Version", "9.99"},
        {"last occurrence of a section wins", "[File1]\r\nSource=a\r\n[File1]\r\nSource=b\r\n", "File1",
         "Source", "b"},
        {"before the section does not count", "Version=0\r\n[Setup]\r\nTitle=T\r\n", "Setup", "Version", ""},
        {"header compared with case", "[setup]\r\nVersion=1\r\n", "Setup", "Version", ""},
        {"header must be the whole line", "[Setup] \r\nVersion=1\r\n", "Setup", "Version", ""},
        {"key compared with case", "[Setup]\r\nversion=1\r\n", "Setup", "Version", ""},
        {"LF line ends", "[Setup]\nVersion=2.0\n", "Setup", "Version", "2.0"},
        {"last line without an end", "[Setup]\r\nVersion=3.0", "Setup", "Version", "3.0"},
        {"empty value counts as none", "[Setup]\r\nVersion=\r\n", "Setup", "Version", ""},
    };
    for (const Caso& c : casi) {
        // trovato starts true, so the check proves the call clears it when nothing is found.
        bool trovato = true;
        EXPECT_EQ(Valore_Ini(c.Testo, c.Sezione, c.Chiave, trovato), c.Atteso) << c.Nome;
        EXPECT_EQ(trovato, !c.Atteso.empty()) << c.Nome;
    }
}

TEST(Setup_Ini, LeggiFileIni_Difetto_E_File_Mancante) {
    Cartella_Temporanea dir;
    Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice");
    Messaggi_Registrati messaggi;
    CartellaProgramma = dir.Percorso();
    Scrivi_File(dir / "setup.inf", "[Setup]\r\nProductName=Orvalis\r\n");
    // LeggiFileIni reads setup.inf from CartellaProgramma, and a missing key gives the default.
    EXPECT_EQ(LeggiFileIni("Setup", "ProductName", "x"), "Orvalis");
    EXPECT_EQ(LeggiFileIni("Setup", "Title", "Program"), "Program");
    EXPECT_TRUE(messaggi.Voci.empty());

    std::filesystem::remove(dir / "setup.inf");
    // With no file the result is empty, not the default. There is one "Errore non gestito" message
    // naming the routine and a line in Error.Log under ORVALIS_ROOT.
    EXPECT_EQ(LeggiFileIni("Setup", "Title", "Program"), "") << "an unreadable script gives no default";
    ASSERT_EQ(messaggi.Voci.size(), 1u);
    EXPECT_EQ(messaggi.Voci[0].Titolo, "Errore non gestito");
    EXPECT_NE(messaggi.Voci[0].Testo.find("Routine => LeggiFileIni"), std::string::npos);
    EXPECT_NE(Leggi_File(dir / "radice/drive_c/Error.Log").find("LeggiFileIni"), std::string::npos);
}

// <WinPath>, <SysPath> and <AppPath> are replaced only in that case. Relativo is what follows
// <AppPath>, while a system destination keeps its full path. Only a top-level settings file counts
// as Impostazioni, with its name compared without case. System .OCX and .dll files are components,
// and .ex_ files are Eseguibile_Camuffato.
TEST(Setup_Destinazioni, Segnaposto_Tabella) {
    const std::string win = "/c/Windows/", sys = "/c/Windows/System32/", app = "/opt/Orvalis/";
    struct Caso {
        std::string Destinazione, Percorso, Relativo;
        Classe_File Classe;
    };
    const Caso casi[] = {
        {"<AppPath>Orvalis", "/opt/Orvalis/Orvalis", "Orvalis", Classe_File::Altro},
        {"<AppPath>GlobalSetting.dat", "/opt/Orvalis/GlobalSetting.dat", "GlobalSetting.dat",
         Classe_File::Impostazioni},
        // Same path, but the relative name starts with the separator: not a settings file.
        {"<AppPath>/GlobalSetting.dat", "/opt/Orvalis/GlobalSetting.dat", "/GlobalSetting.dat",
         Classe_File::Altro},
        {"<AppPath>CONFIG.CFG", "/opt/Orvalis/CONFIG.CFG", "CONFIG.CFG", Classe_File::Impostazioni},
        {"<AppPath>sub/config.cfg", "/opt/Orvalis/sub/config.cfg", "sub/config.cfg", Classe_File::Altro},
        {"<SysPath>comp.OCX", "/c/Windows/System32/comp.OCX", "/c/Windows/System32/comp.OCX",
         Classe_File::Componente},
        {"<WinPath>lib.dll", "/c/Windows/lib.dll", "/c/Windows/lib.dll", Classe_File::Componente},
        {"<AppPath>Tool.ex_", "/opt/Orvalis/Tool.ex_", "Tool.ex_", Classe_File::Eseguibile_Camuffato},
        {"<apppath>x", "<apppath>x", "<apppath>x", Classe_File::Altro}, // placeholders keep their case
        {"<AppPath><AppPath>x", "/opt/Orvalis/opt/Orvalis/x", "x", Classe_File::Altro},
        {"<AppPath>////x", "/opt/Orvalis///x", "////x", Classe_File::Altro}, // one pass halves the run
    };
    for (const Caso& c : casi) {
        const Destinazione_Risolta d = Risolvi_Destinazione(c.Destinazione, win, sys, app);
        EXPECT_EQ(d.Percorso, c.Percorso) << c.Destinazione;
        EXPECT_EQ(d.Relativo, c.Relativo) << c.Destinazione;
        EXPECT_EQ(Classifica_File(d.Relativo, d.Percorso), c.Classe) << c.Destinazione;
    }
    // Nome_Backup puts "_Backup" before the extension.
    EXPECT_EQ(Nome_Backup("/opt/Orvalis/GlobalSetting.dat"), "/opt/Orvalis/GlobalSetting_Backup.dat");
    EXPECT_EQ(Nome_Backup("/opt/Orvalis/config.cfg"), "/opt/Orvalis/config_Backup.cfg");
}

// From the rows: 21 when the new text compares greater, 22 when smaller, 23 when equal. Versions
// are compared as text, so "1.9" beats "1.10".
TEST(Setup_Versioni, Domande_Tabella) {
    struct Caso {
        std::string DisplayName, Nuova;
        int Domanda;
    };
    const Caso casi[] = {
        {"Orvalis1.10", "1.9", 21}, // texts: "1.9" > "1.10"
        {"Orvalis1.20", "1.10", 22},   {"Orvalis1.20", "1.20", 23},   {"Orvalis", "0.1", 21},
        {"Orvalisx1.0", "", 22},  // "x1.0" has no number: installed "0", new "" is smaller
        {"Orvalis0.00", "0", 23}, // a leading number of 0 counts as none
        {"Orvalis0.1.0", "0.1.0", 23}, {"Orvalis0.1.0", "0.2.0", 21}, {"Other 1.20", "1.20", 23},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(Domanda_Versione(Versione_Installata(c.DisplayName), c.Nuova), c.Domanda) << c.DisplayName;
}

// Only the first line whose key is "Language" with that exact case is rewritten. Every line end,
// the LF one and the last one included, comes out as CRLF. A file with no such line is left as it
// was.
TEST(Setup_Lingua, AggiornaLinguaProgramma_Riscrive_Solo_La_Riga) {
    Cartella_Temporanea dir;
    Messaggi_Registrati messaggi;
    Scrivi_File(dir / "GlobalSetting.dat", "General_DNS1 = \r\nLanguage = 0\r\nlanguage = 0\nLog_X = 1");
    AggiornaLinguaProgramma(dir / "GlobalSetting.dat", 3);
    EXPECT_EQ(Leggi_File(dir / "GlobalSetting.dat"),
              "General_DNS1 = \r\nLanguage = 3\r\nlanguage = 0\r\nLog_X = 1\r\n");
    Scrivi_File(dir / "Senza.dat", "A = 1\r\n");
    AggiornaLinguaProgramma(dir / "Senza.dat", 3);
    EXPECT_EQ(Leggi_File(dir / "Senza.dat"), "A = 1\r\n");
    EXPECT_TRUE(messaggi.Voci.empty());
}

TEST(Setup_Lingua, Tabella_Del_Setup) {
    Cartella_Temporanea dir;
    Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice");
    Messaggi_Registrati messaggi;
    CartellaProgramma = dir.Percorso();
    setup::Setup = Stato_Setup{};
    std::string trenta, venti;
    for (int i = 1; i <= 30; ++i)
        trenta += "0000" + std::string(1, 'a') + "trenta" + std::to_string(i) + "=%!%=note\r\n";
    for (int i = 1; i <= 20; ++i)
        venti += "00000venti" + std::to_string(i) + "\r\n";
    Scrivi_File(dir / "Lang_S_Ita.dat", trenta);
    Scrivi_File(dir / "Lang_S_Eng.dat", venti + "abc\r\n");
    ASSERT_TRUE(setup::RiempiArrayLingua());
    EXPECT_EQ(setup::Traduci(25), "trenta25");
    setup::Setup.Lingua = 1;
    ASSERT_TRUE(setup::RiempiArrayLingua());
    EXPECT_EQ(setup::Traduci(20), "venti20");
    EXPECT_EQ(setup::Traduci(21), "") << "a line shorter than six characters";
    EXPECT_EQ(setup::Traduci(22), "trenta22") << "entries past the file keep the earlier language";
    EXPECT_TRUE(messaggi.Voci.empty());
    // An index past the table gives "" and one message.
    EXPECT_EQ(setup::Traduci(1001), "");
    EXPECT_EQ(messaggi.Voci.size(), 1u);

    setup::Setup.TestiLingua[262] = "Missing:";
    setup::Setup.Lingua = 2;
    EXPECT_FALSE(setup::RiempiArrayLingua());
    ASSERT_EQ(messaggi.Voci.size(), 2u);
    // The "not found" message is text 262 followed by " '" and the path. With an empty table, a
    // built-in English text takes its place.
    EXPECT_EQ(messaggi.Voci[1].Testo, "Missing: '" + dir.Percorso() + "Lang_S_Fra.dat");
    // Before any file was loaded the table has no text 262: the message still says what is missing.
    setup::Setup = Stato_Setup{};
    std::filesystem::remove(dir / "Lang_S_Ita.dat");
    EXPECT_FALSE(setup::RiempiArrayLingua());
    ASSERT_EQ(messaggi.Voci.size(), 3u);
    EXPECT_EQ(messaggi.Voci[2].Testo,
              "The language file was not found: '" + dir.Percorso() + "Lang_S_Ita.dat");
}

namespace {

// A distribution folder with a script of N files, and an installation folder beside it.
struct Installazione_Prova {
    Cartella_Temporanea dir;
    Variabile_Ambiente radice{"ORVALIS_ROOT", dir / "radice"}, dati{"XDG_DATA_HOME", dir / "dati"},
        desktop{"XDG_DESKTOP_DIR", dir / "Desktop"}, ambito{"ORVALIS_INSTALL_SCOPE", "user"};
    Messaggi_Registrati messaggi;
    std::string dist = dir / "dist/", app = dir / "app dir/";

    explicit Installazione_Prova(const std::string& File) {
        std::filesystem::create_directories(dist);
        std::filesystem::create_directories(dir / "Desktop");
        Scrivi_File(dist + "setup.inf", "[Setup]\r\nProductName=Orvalis\r\nVersion=0.1.0\r\n" + File);
        CartellaProgramma = dist;
        setup::Setup = Stato_Setup{};
        setup::Setup.NomeProdotto = "Orvalis";
        setup::Setup.Lingua = 2;
        setup::Setup.PercorsoInstallazione = app;
        setup::Setup.TestiLingua[19] = "Not installed:";
        Registry_Intercetta_Errori(true);
    }
    ~Installazione_Prova() { Registry_Intercetta_Errori(false); }
};

} // namespace

// The settings and config files present in the install folder are copied to _Backup names and then
// replaced. The new settings get Language = 2 from Setup.Lingua. Strumento.ex_ is installed as
// Strumento.exe over the old one. The missing source goes under the heading, flags errors and
// shows one "Error" message. A destination starting with '/' still lands in the folder.
TEST(Setup_Installazione, Reinstallazione_Con_Backup_Rinomina_E_Errori) {
    Installazione_Prova p("TotalFiles=6\r\n"
                          "[File1]\r\nSource=GlobalSetting.dat\r\nDestination=<AppPath>GlobalSetting.dat\r\n"
                          "[File2]\r\nSource=config.cfg\r\nDestination=<AppPath>config.cfg\r\n"
                          "[File3]\r\nSource=Strumento.ex_\r\nDestination=<AppPath>Strumento.ex_\r\n"
                          "[File4]\r\nSource=manca.txt\r\nDestination=<AppPath>manca.txt\r\n"
                          "[File5]\r\nSource=Orvalis\r\nDestination=<AppPath>bin/Orvalis\r\n"
                          "[File6]\r\nSource=Update.txt\r\nDestination=<AppPath>/Update.txt\r\n");
    Scrivi_File(p.dist + "GlobalSetting.dat", "General_DNS1 = \r\nLanguage = 0\r\n");
    Scrivi_File(p.dist + "config.cfg", "nuovo");
    Scrivi_File(p.dist + "Strumento.ex_", "programma");
    Scrivi_File(p.dist + "Orvalis", "#!/bin/sh\n");
    chmod((p.dist + "Orvalis").c_str(), 0555);
    Scrivi_File(p.dist + "Update.txt", "notes");
    // What the user had: settings of their own and an older program of the same name.
    std::filesystem::create_directories(p.app);
    Scrivi_File(p.app + "GlobalSetting.dat", "General_DNS1 = 10.0.0.1\r\nLanguage = 1\r\n");
    Scrivi_File(p.app + "config.cfg", "vecchio");
    Scrivi_File(p.app + "Strumento.exe", "vecchio");

    const std::string elenco = CopiaTuttiFile();

    EXPECT_EQ(elenco, "Not installed:\r\n" + p.app + "manca.txt\r\n");
    EXPECT_TRUE(setup::Setup.ErroriInstallazione);
    ASSERT_EQ(p.messaggi.Voci.size(), 1u);
    EXPECT_EQ(p.messaggi.Voci[0].Titolo, "Error");
    EXPECT_EQ(Leggi_File(p.app + "GlobalSetting_Backup.dat"), "General_DNS1 = 10.0.0.1\r\nLanguage = 1\r\n");
    EXPECT_EQ(Leggi_File(p.app + "GlobalSetting.dat"), "General_DNS1 = \r\nLanguage = 2\r\n");
    EXPECT_EQ(Leggi_File(p.app + "config_Backup.cfg"), "vecchio");
    EXPECT_EQ(Leggi_File(p.app + "config.cfg"), "nuovo");
    EXPECT_EQ(Leggi_File(p.app + "Strumento.exe"), "programma");
    EXPECT_FALSE(std::filesystem::exists(p.app + "Strumento.ex_"));
    // The subfolder is made, and the installed program is writable by its owner and still runs.
    struct stat st {};
    ASSERT_EQ(stat((p.app + "bin/Orvalis").c_str(), &st), 0);
    // The source was 0555, and the installed copy is 0755.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(Leggi_File(p.app + "Update.txt"), "notes");

    const std::string chiave = Chiave_Disinstallazione;
    // DisplayName is ProductName followed by Version, UninstallString is quoted, and PathInstall
    // has no final separator.
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, chiave, "DisplayName"), "Orvalis0.1.0");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, chiave, "UninstallString"), "\"" + p.app + "Uninstall\"");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, chiave, "PathInstall"), p.dir / "app dir");
    // The value is named by the installed program's path.
    EXPECT_EQ(Registry_GetValue(HKEY_CURRENT_USER, Chiave_Livelli, p.app + "Orvalis"), "RUNASADMIN");
    for (const char* f :
         {"dati/applications/Orvalis/Orvalis.desktop", "dati/applications/Orvalis/Uninstall.desktop",
          "dati/applications/Orvalis/Update.txt.desktop", "Desktop/Orvalis.desktop"})
        EXPECT_TRUE(std::filesystem::exists(p.dir / f)) << f;
}

// A directory at the backup name blocks the backup, so the user's settings are not replaced and
// the file is listed as not installed.
TEST(Setup_Installazione, Impostazioni_Senza_Backup_Possibile_Restano) {
    Installazione_Prova p(
        "TotalFiles=1\r\n"
        "[File1]\r\nSource=GlobalSetting.dat\r\nDestination=<AppPath>GlobalSetting.dat\r\n");
    Scrivi_File(p.dist + "GlobalSetting.dat", "Language = 0\r\n");
    std::filesystem::create_directories(p.app);
    Scrivi_File(p.app + "GlobalSetting.dat", "Language = 1\r\n");
    // A folder in the way of the backup: it cannot be made, so the user's file stays as it was.
    std::filesystem::create_directories(p.app + "GlobalSetting_Backup.dat/x");
    EXPECT_EQ(CopiaTuttiFile(), "Not installed:\r\n" + p.app + "GlobalSetting.dat\r\n");
    EXPECT_EQ(Leggi_File(p.app + "GlobalSetting.dat"), "Language = 1\r\n");
}

TEST(Setup_Installazione, TotalFiles_Mancante_Scrive_Ancora_Voce_E_Lanciatori) {
    // A missing TotalFiles, a non-numeric one or one too large copies nothing and flags errors.
    // The uninstall key and the desktop launcher are still written.
    for (const std::string totale : {"", "TotalFiles=tre\r\n", "TotalFiles=99999\r\n"}) {
        Installazione_Prova p(totale + "[File1]\r\nSource=a\r\nDestination=<AppPath>a\r\n");
        Scrivi_File(p.dist + "a", "a");
        EXPECT_EQ(CopiaTuttiFile(), "") << totale;
        EXPECT_TRUE(setup::Setup.ErroriInstallazione) << totale;
        EXPECT_FALSE(std::filesystem::exists(p.app + "a")) << totale;
        EXPECT_TRUE(Registry_KeyExist(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione)) << totale;
        EXPECT_TRUE(std::filesystem::exists(p.dir / "Desktop/Orvalis.desktop")) << totale;
    }
}
