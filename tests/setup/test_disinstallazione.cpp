// The uninstaller's messages and removal script, and the script host that runs only that script.
#include "scripthost/Host_Script.h"
#include "tests/support/Supporto.h"
#include "uninstall/Disinstallazione.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvalis;
using namespace orvalis::prova;

// A missing file or a missing Language line gives the Italian text. The file name and key match
// without case, and the last Language line wins. 2.6 rounds up, since truncating it to 2 would
// give the French text.
TEST(Uninstall, Messaggi_Per_Lingua) {
    struct Caso {
        const char* Nome;
        std::string File, Contenuto, Primo;
    };
    const Caso casi[] = {
        {"no settings file", "", "", "Programma non installato.Disinstallazione non effettuata"},
        {"no Language line", "GlobalSetting.dat", "General_DNS1 = \r\n",
         "Programma non installato.Disinstallazione non effettuata"},
        {"French", "GlobalSetting.dat", "Language = 2\r\n",
         "Programme non-installé. Désinstallation pas en cours."},
        {"key in lower case, 8: English", "GlobalSetting.dat", "language = 8\r\n",
         "Program not installed.Uninstall not run."},
        {"file name in lower case, the last line wins", "globalsetting.dat",
         "Language = 3\r\nLanguage = 4\r\n", "Programe no instalado.Desinstala no corre."},
        {"rounded", "GlobalSetting.dat", "Language = 2.6\r\n",
         "Das Programm ist nicht installiert. Uninstall funktioniert nicht."},
    };
    for (const Caso& c : casi) {
        Cartella_Temporanea dir;
        if (!c.File.empty()) Scrivi_File(dir / c.File, c.Contenuto);
        EXPECT_EQ(uninstall::CaricaMessaggi(dir.Percorso())[0], c.Primo) << c.Nome;
    }
}

namespace {

// Builds the exact text the uninstaller is expected to write: the pause loop, the two objects, and
// a deletion of each folder guarded by a test of that same path. Then come the deletion of the
// script itself and the message box, all with CRLF line ends. The text is used both as the
// expected file and as input to the host.
std::string Script_Valido(const std::string& App, const std::string& Menu, const std::string& Script) {
    return "For i=1 to 100\r\nNext\r\nSet oShell = CreateObject(\"Wscript.Shell\")\r\n\r\n"
           "Set fs = CreateObject(\"Scripting.FileSystemObject\")\r\n"
           "if fs.FolderExists(\"" +
           App + "\") then fs.deletefolder \"" + App + "\" , True\r\n" + "if fs.FolderExists(\"" + Menu +
           "\") then fs.deletefolder \"" + Menu + "\", True\r\n" + "fs.deleteFile(\"" + Script + "\")\r\n" +
           "Msgbox \"Uninstall Complete.\" ,, \"Uninstall\"\r\n";
}

} // namespace

TEST(Host_Script, Accetta_Solo_Lo_Script_Di_Rimozione) {
    Cartella_Temporanea dir;
    const std::string script = dir / "Script.vbs";
    // The install path contains a space, so quoting inside the script is exercised.
    ASSERT_TRUE(uninstall::ScriviScriptDisinstallazione(script, "/opt/Or valis", "/m/Orvalis",
                                                        "Uninstall Complete."));
    const std::string scritto = Leggi_File(script);
    EXPECT_EQ(scritto, Script_Valido("/opt/Or valis", "/m/Orvalis", script));

    scripthost::Script_Rimozione s;
    std::string errore;
    ASSERT_TRUE(scripthost::Leggi_Script(scritto, s, errore)) << errore;
    EXPECT_EQ(s.Cartella_Installazione, "/opt/Or valis");
    EXPECT_EQ(s.Cartella_Menu, "/m/Orvalis");
    EXPECT_EQ(s.File_Script, script);
    EXPECT_EQ(s.Messaggio, "Uninstall Complete.");

    struct Caso {
        const char* Nome;
        std::string Testo;
    };
    // Replaces only the first occurrence of Da. Da must be present, because find giving npos makes
    // replace throw out_of_range.
    auto Cambia = [&](const std::string& Da, const std::string& A) {
        std::string t = scritto;
        t.replace(t.find(Da), Da.size(), A);
        return t;
    };
    // Any departure from the fixed shape is refused. This includes an extra statement, a changed
    // pause, another object or a lost blank line. It also includes a deleted folder that differs
    // from the tested one, a quote inside a name, a trailing comment and empty text.
    const Caso rifiutati[] = {
        {"a statement added", scritto + "oShell.Run \"rm -rf /\"\r\n"},
        {"a statement in place of the pause", Cambia("Next", "oShell.Run \"sh\"")},
        {"another object", Cambia("Wscript.Shell", "Shell.Application")},
        {"a line missing", Cambia("\r\n\r\n", "\r\n")},
        {"tested and deleted folders differ", Cambia("deletefolder \"/opt/Or valis\"", "deletefolder \"/\"")},
        {"a quote inside a name", Cambia("/m/Orvalis\") then", "/m/Or\"valis\") then")},
        {"a comment", Cambia("Next", "Next ' pause")},
        {"empty", ""},
    };
    for (const Caso& c : rifiutati)
        EXPECT_FALSE(scripthost::Leggi_Script(c.Testo, s, errore)) << c.Nome;
}

TEST(Host_Script, Esegue_E_Rifiuta) {
    Cartella_Temporanea dir;
    Messaggi_Registrati messaggi;
    // ORVALIS_ROOT is moved into the temporary folder, so anything the host writes under that root
    // stays there.
    Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice");
    const std::string app = dir / "app con spazio", menu = dir / "menu/Orvalis", script = dir / "Script.vbs";
    std::filesystem::create_directories(app + "/sotto");
    std::filesystem::create_directories(menu);
    Scrivi_File(app + "/Uninstall", "x");
    Scrivi_File(app + "/sotto/sola_lettura.txt", "x");
    // The read-only file and the 0555 subfolder check that removal still succeeds on content the
    // owner cannot write.
    chmod((app + "/sotto/sola_lettura.txt").c_str(), 0444);
    chmod((app + "/sotto").c_str(), 0555);
    Scrivi_File(menu + "/Orvalis.desktop", "x");

    // Another statement anywhere: nothing is done, not even the script deleted.
    Scrivi_File(script, Script_Valido(app, menu, script) + "Msgbox \"x\" ,, \"Uninstall\"\r\n");
    // A rejected script returns 2 and shows one "Errore non gestito" message, and touches nothing
    // on disk.
    EXPECT_EQ(scripthost::Esegui_Script(script, 0), 2);
    EXPECT_TRUE(std::filesystem::exists(app + "/Uninstall") && std::filesystem::exists(menu) &&
                std::filesystem::exists(script));
    ASSERT_EQ(messaggi.Voci.size(), 1u);
    EXPECT_EQ(messaggi.Voci[0].Titolo, "Errore non gestito");

    // The script itself: both folders go, read-only content included, then the script and the notice.
    Scrivi_File(script, Script_Valido(app, menu, script));
    // The valid script returns 0, and its message box comes back as the second recorded message
    // with the script's text and title.
    EXPECT_EQ(scripthost::Esegui_Script(script, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(app));
    EXPECT_FALSE(std::filesystem::exists(menu));
    EXPECT_FALSE(std::filesystem::exists(script));
    ASSERT_EQ(messaggi.Voci.size(), 2u);
    EXPECT_EQ(messaggi.Voci[1].Testo, "Uninstall Complete.");
    EXPECT_EQ(messaggi.Voci[1].Titolo, "Uninstall");

    // A well-formed script naming a folder never to delete: the folder stays.
    std::filesystem::create_directories(dir / "altro");
    Scrivi_File(dir / "altro/file.txt", "x");
    // Both a folder with content and a system folder are refused with 1 even though the script is
    // well formed. The content of "altro" is checked to remain.
    for (const std::string& cartella : {dir / "altro", std::string("/usr")}) {
        Scrivi_File(script, Script_Valido(cartella, menu, script));
        EXPECT_EQ(scripthost::Esegui_Script(script, 0), 1) << cartella;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "altro/file.txt"));
}
