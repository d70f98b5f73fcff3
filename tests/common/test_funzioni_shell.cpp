// The shell helpers on the host stand-in: parents of paths, existence tests, launchers, the
// version of a library.
#include "common/Funzioni_Shell.h"
#include "platform/Cartelle.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvalis;
using namespace orvalis::prova;

// PercorsoRadice takes the path by reference and strips a trailing separator from it before
// returning the parent. A name with no separator comes back unchanged, "/setup.inf" gives "/", and
// "/opt//a" gives "/opt", dropping the doubled separator with the last part.
TEST(Funzioni_Shell, PercorsoRadice_Tabella) {
    struct Caso {
        std::string Percorso, Atteso, Percorso_Dopo;
    };
    const Caso casi[] = {
        {"/opt/Orvalis/", "/opt", "/opt/Orvalis"}, // the caller's text loses its trailing separator
        {"/setup.inf", "/", "/setup.inf"},          {"setup.inf", "setup.inf", "setup.inf"},
        {"/opt/a/b.txt", "/opt/a", "/opt/a/b.txt"}, {"/opt//a", "/opt", "/opt//a"},
    };
    for (const Caso& c : casi) {
        std::string p = c.Percorso;
        EXPECT_EQ(PercorsoRadice(p), c.Atteso) << c.Percorso;
        EXPECT_EQ(p, c.Percorso_Dopo) << c.Percorso;
    }
}

// ChkFile is true only for a visible regular file, read-only included, or for a pattern such as
// "vis*.txt" that matches one. PathExists also accepts a folder, with or without a trailing
// separator. A hidden file counts as absent for both.
TEST(Funzioni_Shell, ChkFile_E_PathExists) {
    Cartella_Temporanea dir;
    Messaggi_Registrati messaggi;
    Scrivi_File(dir / "visibile.txt", "x");
    Scrivi_File(dir / ".nascosto", "x");
    std::filesystem::create_directory(dir / "cartella");
    Scrivi_File(dir / "sola_lettura.txt", "x");
    chmod((dir / "sola_lettura.txt").c_str(), 0444);
    struct Caso {
        std::string Percorso;
        bool File, Esiste;
    };
    const Caso casi[] = {
        {dir / "visibile.txt", true, true}, {dir / "sola_lettura.txt", true, true},
        {dir / ".nascosto", false, false},  {dir / "cartella", false, true},
        {dir / "cartella/", false, true},   {dir / "manca.txt", false, false},
        {dir / "vis*.txt", true, true},     {dir / "manca/", false, false},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(ChkFile(c.Percorso), c.File) << c.Percorso;
        EXPECT_EQ(PathExists(c.Percorso), c.Esiste) << c.Percorso;
    }
    // None of these checks shows a message, whether it succeeds or not.
    EXPECT_TRUE(messaggi.Voci.empty());
}

TEST(Funzioni_Shell, Cartelle_Del_Sistema) {
    Cartella_Temporanea dir;
    Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), dati("XDG_DATA_HOME", dir / "dati"),
        ambito("ORVALIS_INSTALL_SCOPE", "user");
    // The Windows and System32 folders are built under ORVALIS_ROOT's drive_c and end with a
    // separator. Folder 23 resolves under XDG_DATA_HOME, and folder 7 gives an empty string.
    EXPECT_EQ(SystemDir(), dir / "radice/drive_c/Windows/System32/");
    EXPECT_EQ(WindowsDir(), dir / "radice/drive_c/Windows/");
    EXPECT_EQ(GetSpecialfolder(23), dir / "dati/applications");
    EXPECT_EQ(GetSpecialfolder(7), "");
    EXPECT_EQ(VersioneWindows(), 3);
}

TEST(Funzioni_Shell, CreateShortcut_Scrive_Un_Lanciatore) {
    Cartella_Temporanea dir;
    Messaggi_Registrati messaggi;
    // The folder name holds a blank and a "$", so both the quoting in Exec and the escaping in the
    // URL are exercised.
    const std::string programma = dir / "con spazio $x/Orvalis";
    std::filesystem::create_directories(dir / "con spazio $x");
    Scrivi_File(programma, "#!/bin/sh\n");
    chmod(programma.c_str(), 0755);
    Scrivi_File(dir / "con spazio $x/orvalis.png", "png");
    Scrivi_File(dir / "con spazio $x/Update.txt", "notes");

    // dir.Percorso() ends with a separator, so "menu" is appended directly. That folder does not
    // exist yet, so no file is written and exactly one message is shown.
    CreateShortcut(programma, dir.Percorso() + "menu", "Orvalis");
    EXPECT_FALSE(std::filesystem::exists(dir / "menu/Orvalis.desktop")) << "the folder is not created here";
    ASSERT_EQ(messaggi.Voci.size(), 1u);

    std::filesystem::create_directory(dir / "menu");
    // An executable target gives an Application entry, and a plain file gives a Link entry.
    CreateShortcut(programma, dir / "menu", "Orvalis");
    CreateShortcut(dir / "con spazio $x/Update.txt", dir / "menu", "Update.txt");
    const std::string app = Leggi_File(dir / "menu/Orvalis.desktop");
    EXPECT_NE(app.find("Type=Application\n"), std::string::npos);
    // In Exec the path is inside double quotes and its "$" is preceded by two backslashes. Icon
    // names the png lying beside the program, unquoted.
    EXPECT_NE(app.find("Exec=\"" + dir.Percorso() + "con spazio \\\\$x/Orvalis\"\n"), std::string::npos)
        << app;
    EXPECT_NE(app.find("Icon=" + dir.Percorso() + "con spazio $x/orvalis.png\n"), std::string::npos) << app;
    const std::string link = Leggi_File(dir / "menu/Update.txt.desktop");
    EXPECT_NE(link.find("Type=Link\n"), std::string::npos);
    // The URL writes the blank as %20 and the "$" as %24.
    EXPECT_NE(link.find("URL=file://" + dir.Percorso() + "con%20spazio%20%24x/Update.txt\n"),
              std::string::npos)
        << link;

    CreateShortcut(programma + "\nExec=rm", dir / "menu", "Altro");
    EXPECT_FALSE(std::filesystem::exists(dir / "menu/Altro.desktop"))
        << "a line break never reaches the file";
}

#ifdef ORVALIS_LIBRERIA_VERSIONE
// Built only when the build defines ORVALIS_LIBRERIA_VERSIONE as the path of a library with a
// version; a text file and a missing file both give an empty string.
TEST(Funzioni_Shell, VersioneFile) {
    Cartella_Temporanea dir;
    Scrivi_File(dir / "testo.txt", "not a library");
    EXPECT_EQ(VersioneFile(ORVALIS_LIBRERIA_VERSIONE), "6.1.97.82");
    EXPECT_EQ(VersioneFile(dir / "testo.txt"), "");
    EXPECT_EQ(VersioneFile(dir / "manca.so"), "");
}
#endif

TEST(Funzioni_Shell, Ritardo_Aspetta_Il_Tempo_Chiesto) {
    const auto inizio = std::chrono::steady_clock::now();
    // Ritardo takes seconds, so 0.05 must last at least 50 ms. The time is measured on the steady
    // clock so that changes to the wall clock cannot skew it.
    Ritardo(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, std::chrono::milliseconds(50));
}
