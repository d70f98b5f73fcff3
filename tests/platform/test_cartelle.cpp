/*
 * Tests where the platform layer places its folders. The root is ORVALIS_ROOT when set, else a
 * folder under the user's home. Special folders come from XDG variables, the user-dirs file or the
 * system data folders, and the program folder from the install scope and a registry value. The
 * last test checks when a folder counts as read-only. The fixture points ORVALIS_ROOT at a
 * temporary folder and HOME at its casa subfolder, and blanks the XDG variables, so each test
 * starts from the same environment.
 */
#include "platform/Cartelle.h"
#include "platform/Registro.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;
using prova::Variabile_Ambiente;

class Cartelle : public ::testing::Test {
protected:
    Cartella_Temporanea cartella;
    Variabile_Ambiente radice{"ORVALIS_ROOT", cartella.Percorso()};
    Variabile_Ambiente home{"HOME", cartella / "casa"};
    Variabile_Ambiente dati{"XDG_DATA_HOME", ""};
    Variabile_Ambiente config{"XDG_CONFIG_HOME", ""};
    Variabile_Ambiente desktop{"XDG_DESKTOP_DIR", ""};
    // The scope is user unless a test changes it, so the menu and program folders follow the home
    // rather than the system.
    Variabile_Ambiente ambito{"ORVALIS_INSTALL_SCOPE", "user"};
};

TEST_F(Cartelle, DriveCWindowsESystem32StannoSottoLaRadiceEdEsistono) {
    const std::string& p = cartella.Percorso();
    // The temporary folder's path ends with a separator, and the root is that path without it.
    EXPECT_EQ(Cartella_Radice(), p.substr(0, p.size() - 1)); // without its trailing separator
    EXPECT_EQ(Cartella_Drive_C(), cartella / "drive_c/");
    EXPECT_EQ(Cartella_Windows(), cartella / "drive_c/Windows/");
    EXPECT_EQ(Cartella_Sistema(), cartella / "drive_c/Windows/System32/");
    // System32 exists on disk, not only as a name.
    EXPECT_TRUE(std::filesystem::is_directory(cartella / "drive_c/Windows/System32"));
}

TEST_F(Cartelle, SenzaOrvalisRootSiUsaLaCasaDellUtente) {
    // A blank ORVALIS_ROOT moves the root into the home's data folder, and the HKEY_CURRENT_USER
    // archive file moves with it.
    Variabile_Ambiente senza{"ORVALIS_ROOT", ""};
    EXPECT_EQ(Cartella_Radice(), cartella / "casa/.local/share/orvalis-platform");
    EXPECT_EQ(Percorso_Archivio_Registro(HKEY_CURRENT_USER),
              cartella / "casa/.local/share/orvalis-platform/registry/HKEY_CURRENT_USER.reg");
}

TEST_F(Cartelle, CartelleSpecialiSeguonoXdg) {
    const std::string casa = cartella / "casa";
    // With the XDG variables blank, the defaults under HOME are used.
    EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_PROGRAMS), casa + "/.local/share/applications");
    EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_DESKTOPDIRECTORY), casa + "/Desktop");
    // A CSIDL that is not handled gives an empty string.
    EXPECT_EQ(Cartella_Speciale(5), "");

    // The user-dirs file names the desktop when no variable does.
    std::filesystem::create_directories(casa + "/.config");
    // $HOME in the file stands for the home folder; only the desktop line matters here.
    prova::Scrivi_File(casa + "/.config/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Scrivania\"\n");
    EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_DESKTOPDIRECTORY), casa + "/Scrivania");

    Variabile_Ambiente d{"XDG_DATA_HOME", "/srv/dati/"};
    Variabile_Ambiente s{"XDG_DESKTOP_DIR", "/srv/tavolo"};
    // The trailing separator of XDG_DATA_HOME is dropped before applications is added, and the
    // variables win over the user-dirs file.
    EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_PROGRAMS), "/srv/dati/applications");
    EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_DESKTOPDIRECTORY), "/srv/tavolo");
    EXPECT_STREQ(Estensione_Collegamento, ".desktop");
    EXPECT_EQ(Codice_Piattaforma_Windows, 3);
}

// An installation for every user puts its menu entries in the first system data folder, where
// every user's menu finds them; without the variable, root's installations are that kind.
TEST_F(Cartelle, MenuDiUnInstallazionePerTutti) {
    struct Caso {
        const char* dirs;
        std::string attesa;
    };
    // Only the first usable entry of XDG_DATA_DIRS counts, without its trailing separator. A
    // relative entry is passed over for the next one, and with the variable blank the folder is
    // /usr/local/share.
    const Caso casi[] = {
        {"/srv/comune/share/:/usr/share", "/srv/comune/share/applications"},
        {"relativa:/usr/share/", "/usr/share/applications"},
        {"", "/usr/local/share/applications"},
    };
    Variabile_Ambiente sistema{"ORVALIS_INSTALL_SCOPE", "system"};
    EXPECT_TRUE(Installazione_Per_Tutti());
    for (const auto& c : casi) {
        Variabile_Ambiente d{"XDG_DATA_DIRS", c.dirs};
        EXPECT_EQ(Cartella_Speciale(CSIDL_COMMON_PROGRAMS), c.attesa) << c.dirs;
    }
    EXPECT_EQ(Cartella_Programmi_Predefinita(), "/opt");
    Variabile_Ambiente nessuno{"ORVALIS_INSTALL_SCOPE", ""};
    // With the scope blank, the effective user decides, and root counts as an installation for
    // every user.
    EXPECT_EQ(Installazione_Per_Tutti(), geteuid() == 0);
}

TEST_F(Cartelle, ProgrammiDalRegistroSeminatoAlPrimoUso) {
    Variabile_Ambiente nessuno{"ORVALIS_INSTALL_SCOPE", ""};
    // The default program folder is /opt for root, else .local/opt under the home.
    const std::string attesa = geteuid() == 0 ? "/opt" : cartella / "casa/.local/opt";
    EXPECT_EQ(Cartella_Programmi_Predefinita(), attesa);
    EXPECT_EQ(Cartella_Speciale(CSIDL_PROGRAM_FILES), attesa);

    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", &h),
              ERROR_SUCCESS);
    // 22 bytes: the 21 characters of the path, trailing slash included, and the closing NUL. The
    // folder comes back without either.
    ASSERT_EQ(RegSetValueExA(h, "ProgramFilesDir", 0, REG_SZ, "/usr/local/programmi/\0", 22), ERROR_SUCCESS);
    EXPECT_EQ(Cartella_Speciale(CSIDL_PROGRAM_FILES), "/usr/local/programmi");
    ASSERT_EQ(RegDeleteValueA(h, "ProgramFilesDir"), ERROR_SUCCESS);
    RegCloseKey(h);
    // With the value deleted the result is empty, not the default, so the folder follows the
    // registry value.
    EXPECT_EQ(Cartella_Speciale(CSIDL_PROGRAM_FILES), "");
}

} // namespace
} // namespace orvalis

TEST(Cartelle_Scrittura, Cartella_Di_Sola_Lettura) {
    orvalis::prova::Cartella_Temporanea dir;
    EXPECT_FALSE(orvalis::Cartella_Di_Sola_Lettura(dir.Percorso()));
    EXPECT_FALSE(orvalis::Cartella_Di_Sola_Lettura(dir / "manca/")) << "a missing folder is not read-only";
    // Root may write anywhere but on a read-only file system; tests/core runs the case as another user.
    if (geteuid() != 0) {
        std::filesystem::create_directory(dir / "chiusa");
        // Owner read and search only, with no write bit.
        std::filesystem::permissions(dir / "chiusa",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_TRUE(orvalis::Cartella_Di_Sola_Lettura(dir / "chiusa/"));
    }
}
