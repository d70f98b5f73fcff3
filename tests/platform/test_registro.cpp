/*
 * Tests a registry that follows the Windows API calls (RegCreateKeyA, RegQueryValueExA and the
 * rest) and keeps each root in its own file under the folder named by ORVALIS_ROOT. The fixture
 * points ORVALIS_ROOT at a new temporary folder for every test, so no test sees another's keys.
 * The checks cover several areas: names that match without regard to case but keep their first
 * spelling, and values that come back with their exact type and bytes. They also cover enumeration
 * in creation order, handles to deleted keys, damaged or unreadable stores, the text format on
 * disk and the seeded machine store. Writers in separate processes and a folder without write
 * rights are tested as well.
 */
#include "platform/Registro.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;
using prova::Variabile_Ambiente;

// cartella is declared before radice, so the folder exists before its path is put into
// ORVALIS_ROOT. Members are built in declaration order.
class Registro : public ::testing::Test {
protected:
    Cartella_Temporanea cartella;
    Variabile_Ambiente radice{"ORVALIS_ROOT", cartella.Percorso()};

    // Creates the key or opens an existing one. A failure is recorded with the path and the test
    // goes on. The caller owns the returned handle and must close it.
    static HKEY Crea(HKEY Radice, const std::string& Percorso) {
        HKEY h = 0;
        EXPECT_EQ(RegCreateKeyA(Radice, Percorso, &h), ERROR_SUCCESS) << Percorso;
        return h;
    }
    // Lists the subkey names by asking for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. A
    // path that cannot be opened gives an empty list, so tests can compare it against nothing.
    static std::vector<std::string> Sottochiavi(HKEY Radice, const std::string& Percorso) {
        HKEY h = 0;
        std::vector<std::string> nomi;
        if (RegOpenKeyA(Radice, Percorso, &h) != ERROR_SUCCESS) return nomi;
        char nome[260];
        for (DWORD i = 0;; ++i) {
            // The size must be reset on each pass. The call takes it as the buffer size and
            // returns the name length without the null, and that length builds the string. A short
            // length left over from an earlier name would make a longer one fail with
            // ERROR_MORE_DATA.
            DWORD n = sizeof nome;
            const LONG r = RegEnumKeyExA(h, i, nome, &n);
            if (r == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(r, ERROR_SUCCESS);
            // Any other error is recorded and ends the loop, so a broken enumeration cannot repeat
            // forever.
            if (r != ERROR_SUCCESS) break;
            nomi.emplace_back(nome, n);
        }
        RegCloseKey(h);
        return nomi;
    }
    static std::string Leggi(HKEY Chiave, const std::string& Nome, DWORD* Tipo = nullptr) {
        DWORD dimensione = 0;
        if (RegQueryValueExA(Chiave, Nome, nullptr, Tipo, nullptr, &dimensione) != ERROR_SUCCESS)
            return "<none>";
        // The '?' fill makes any byte the second call did not write show up in a comparison.
        std::string dati(dimensione, '?');
        EXPECT_EQ(RegQueryValueExA(Chiave, Nome, nullptr, Tipo, dati.data(), &dimensione), ERROR_SUCCESS);
        return dati;
    }
};

// Both enumerations show the spelling from the first creation ("Software", "Orvalis Test"), even
// though later calls used other cases.
TEST_F(Registro, ChiaviSenzaRiguardoAlleMaiuscoleMaConLaLoroGrafia) {
    RegCloseKey(Crea(HKEY_CURRENT_USER, "Software\\Orvalis Test"));
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "SOFTWARE\\orvalis TEST", &h), ERROR_SUCCESS);
    EXPECT_NE(h, 0u);
    RegCloseKey(h);
    // Creating it again in another case opens the same key instead of adding one.
    RegCloseKey(Crea(HKEY_CURRENT_USER, "software\\ORVALIS TEST\\Sub"));
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, "software"), std::vector<std::string>{"Orvalis Test"});
    // Value names too.
    h = Crea(HKEY_CURRENT_USER, "Software");
    // Lengths of 2 include the null. The second set replaces the first because "Nome" and "NOME"
    // are one name, so reading "nome" gives "b\0".
    ASSERT_EQ(RegSetValueExA(h, "Nome", 0, REG_SZ, "a", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(h, "NOME", 0, REG_SZ, "b", 2), ERROR_SUCCESS);
    EXPECT_EQ(Leggi(h, "nome"), std::string("b\0", 2));
    RegCloseKey(h);
    // Each root has its own store.
    EXPECT_EQ(RegOpenKeyA(HKEY_USERS, "Software", &h), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle at 0.
    EXPECT_EQ(h, 0u);
}

// The cases cover a string without a final null, a type number with no named constant, non-ASCII
// bytes, control and quote bytes, and an empty binary. All of them must survive writing to the
// file and reading back.
TEST_F(Registro, ValoriTornanoConTipoEByteEsatti) {
    const struct {
        DWORD tipo;
        std::string dati;
    } casi[] = {
        {REG_SZ, std::string("C:\\Programmi\\Orvalis\0", 22)},
        {REG_SZ, "senza nullo finale"},
        {REG_EXPAND_SZ, std::string("%SystemRoot%\\system32\0", 22)},
        {REG_BINARY, std::string("\0\x01\xFF\r\n\"\\", 7)},
        {REG_DWORD, std::string("\x40\x9C\0\0", 4)},
        {REG_SZ, std::string("citt\xC3\xA0\0", 7)},
        {7, std::string("a\0b\0\0", 5)},
        {REG_BINARY, ""},
    };
    HKEY h = Crea(HKEY_LOCAL_MACHINE, "SOFTWARE\\Prova");
    int i = 0;
    for (const auto& c : casi)
        ASSERT_EQ(RegSetValueExA(h, "v" + std::to_string(i++), 0, c.tipo, c.dati.data(),
                                 static_cast<DWORD>(c.dati.size())),
                  ERROR_SUCCESS);
    RegCloseKey(h);
    // A fresh handle reads the store back from its file.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "software\\prova", &h), ERROR_SUCCESS);
    i = 0;
    for (const auto& c : casi) {
        // The type starts at 99, so a read that never wrote the type would fail the check below.
        DWORD tipo = 99;
        EXPECT_EQ(Leggi(h, "v" + std::to_string(i++), &tipo), c.dati);
        EXPECT_EQ(tipo, c.tipo);
    }
    // A buffer too small is refused with the size needed.
    char piccolo[4];
    DWORD spazio = sizeof piccolo;
    // v0 holds 22 bytes, so the 4-byte buffer is refused and spazio is set to 22, the size needed.
    EXPECT_EQ(RegQueryValueExA(h, "v0", nullptr, nullptr, piccolo, &spazio), ERROR_MORE_DATA);
    EXPECT_EQ(spazio, 22u);
    EXPECT_EQ(RegQueryValueExA(h, "assente", nullptr, nullptr, nullptr, &spazio), ERROR_FILE_NOT_FOUND);
    // Deleting matches the name without case, so "V0" removes v0 and a second delete finds
    // nothing.
    EXPECT_EQ(RegDeleteValueA(h, "V0"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(h, "v0"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Leggi(h, "v0"), "<none>");
    RegCloseKey(h);
}

// A key that still has subkeys cannot be deleted (ERROR_ACCESS_DENIED). Once "a\\b" is gone, "A"
// can be deleted, and the root itself can never be deleted.
TEST_F(Registro, ChiaveConSottochiaviNonSiCancella) {
    RegCloseKey(Crea(HKEY_CURRENT_USER, "A\\B"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, "A"), std::vector<std::string>{"B"});
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
    EXPECT_TRUE(Sottochiavi(HKEY_CURRENT_USER, "").empty());
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

// Enumeration follows creation order, not alphabetical order. Deleting "MIKE" and creating "Mike"
// again moves it to the end.
TEST_F(Registro, EnumerazioneInOrdineDiCreazioneAncheDopoCancellazioni) {
    for (const char* n : {"Zulu", "alfa", "Mike", "bravo"})
        RegCloseKey(Crea(HKEY_CURRENT_USER, n));
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, ""),
              (std::vector<std::string>{"Zulu", "alfa", "Mike", "bravo"}));
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "MIKE"), ERROR_SUCCESS);
    RegCloseKey(Crea(HKEY_CURRENT_USER, "Mike"));
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, ""),
              (std::vector<std::string>{"Zulu", "alfa", "bravo", "Mike"}));

    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &h), ERROR_SUCCESS);
    char corto[4];
    DWORD n = sizeof corto;
    EXPECT_EQ(RegEnumKeyExA(h, 0, corto, &n), ERROR_MORE_DATA); // "Zulu" needs 5 with its null
    n = sizeof corto;
    // Index 4 is one past the four keys.
    EXPECT_EQ(RegEnumKeyExA(h, 4, corto, &n), ERROR_NO_MORE_ITEMS);
    RegCloseKey(h);
}

// A handle to a deleted key can still be closed, but writing through it gives ERROR_KEY_DELETED. A
// second close, a closed handle or an unknown number gives ERROR_INVALID_HANDLE. An empty path
// segment or a leading backslash gives ERROR_BAD_PATHNAME and leaves h at 0.
TEST_F(Registro, ManiglieDiChiaviCancellateERelative) {
    HKEY a = Crea(HKEY_CURRENT_USER, "A");
    HKEY b = Crea(a, "B\\C"); // relative to an open key
    EXPECT_EQ(Sottochiavi(HKEY_CURRENT_USER, "A\\B"), std::vector<std::string>{"C"});
    ASSERT_EQ(RegDeleteKeyA(a, "B\\C"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(b, "x", 0, REG_SZ, "", 0), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    HKEY h = 0;
    EXPECT_EQ(RegOpenKeyA(a, "", &h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyA(0x12345u, "", &h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A\\\\B", &h), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "\\A", &h), ERROR_BAD_PATHNAME);
    EXPECT_EQ(h, 0u);
}

// A store whose text does not parse (here a value with no closing quote) makes every open, create
// and delete on that root return ERROR_BADDB. The file stays exactly as it was.
TEST_F(Registro, ArchivioGuastoDaErroreENonVieneSovrascritto) {
    RegCloseKey(Crea(HKEY_CURRENT_USER, "A"));
    const std::string file = Percorso_Archivio_Registro(HKEY_CURRENT_USER);
    // The store path is ORVALIS_ROOT followed by "registry/" and the root's name with ".reg". This
    // relies on Percorso() ending with a separator.
    ASSERT_EQ(file, cartella.Percorso() + "registry/HKEY_CURRENT_USER.reg");
    const std::string guasto = "ORVALIS-REGISTRY 1\r\n[A]\r\n\"x\" 1 \"unterminated\r\n";
    prova::Scrivi_File(file, guasto);
    HKEY h = 0;
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &h), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "B", &h), ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_BADDB);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(prova::Leggi_File(file), guasto);
    EXPECT_TRUE(Guasto_Archivio_Registro(ERROR_BADDB));
    // Other roots are unaffected.
    EXPECT_EQ(RegCreateKeyA(HKEY_USERS, "B", &h), ERROR_SUCCESS);
    RegCloseKey(h);

    // A store that cannot be read at all is an I/O failure, not an empty registry.
    std::filesystem::remove(file);
    // A directory in place of the file cannot be read as a store, so the result is an I/O error.
    std::filesystem::create_directory(file);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &h), ERROR_REGISTRY_IO_FAILED);
    EXPECT_TRUE(Guasto_Archivio_Registro(ERROR_REGISTRY_IO_FAILED));
    // Guasto_Archivio_Registro treats both store errors as damage, but not a plain missing key.
    EXPECT_FALSE(Guasto_Archivio_Registro(ERROR_FILE_NOT_FOUND));
}

// The expected text shows the format. A header line comes first, then one bracketed line per key,
// including the root "[]" and every ancestor. Each value is a quoted name, the type number and
// quoted data with the null written as \0, and every line ends in CRLF.
TEST_F(Registro, FileDellArchivioELeggibileEUsaCrLf) {
    HKEY h = Crea(HKEY_CURRENT_USER, "Software\\Orvalis");
    ASSERT_EQ(RegSetValueExA(h, "Cartella", 0, REG_SZ, "/opt/orvalis", 13), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(prova::Leggi_File(Percorso_Archivio_Registro(HKEY_CURRENT_USER)),
              "ORVALIS-REGISTRY 1\r\n[]\r\n[Software]\r\n[Software\\Orvalis]\r\n"
              "\"Cartella\" 1 \"/opt/orvalis\\0\"\r\n");
}

// A machine store that is made fresh already holds ProgramFilesDir as a null-terminated REG_SZ
// with an absolute path.
TEST_F(Registro, MacchinaNuovaSaDoveSonoIProgrammi) {
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", &h),
              ERROR_SUCCESS);
    DWORD tipo = 0;
    const std::string dati = Leggi(h, "ProgramFilesDir", &tipo);
    EXPECT_EQ(tipo, REG_SZ);
    ASSERT_FALSE(dati.empty());
    EXPECT_EQ(dati.back(), '\0');
    EXPECT_EQ(dati.front(), '/');
    // Once removed it stays removed: the seed belongs to a store that does not exist yet.
    ASSERT_EQ(RegDeleteValueA(h, "ProgramFilesDir"), ERROR_SUCCESS);
    EXPECT_EQ(Leggi(h, "ProgramFilesDir"), "<none>");
    RegCloseKey(h);
}

// Four forked children each write 20 values to their own key Gara\\P0 to Gara\\P3. A child ends
// with _exit and status 1 if any call failed. Its status is the only thing the parent checks for
// it.
TEST_F(Registro, ProcessiCheScrivonoInsiemeNonPerdonoNulla) {
    constexpr int processi = 4, valori = 20;
    std::vector<pid_t> figli;
    for (int p = 0; p < processi; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int esito = 0;
            for (int v = 0; v < valori; ++v) {
                HKEY h = 0;
                // Each writer opens its own handle each time, as the helpers do.
                if (RegCreateKeyA(HKEY_CURRENT_USER, "Gara\\P" + std::to_string(p), &h) != ERROR_SUCCESS)
                    esito = 1;
                const std::string nome = "v" + std::to_string(v);
                // The size includes the null, which is why the reads below expect nome followed by
                // '\0'.
                if (RegSetValueExA(h, nome, 0, REG_SZ, nome.c_str(), static_cast<DWORD>(nome.size() + 1)) !=
                    ERROR_SUCCESS)
                    esito = 1;
                RegCloseKey(h);
            }
            _exit(esito);
        }
        figli.push_back(pid);
    }
    for (pid_t pid : figli) {
        int stato = 0;
        ASSERT_EQ(waitpid(pid, &stato, 0), pid);
        EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
    }
    const auto nomi = Sottochiavi(HKEY_CURRENT_USER, "Gara");
    // The subkeys are compared as a set because their creation order depends on how the processes
    // were scheduled.
    EXPECT_EQ(std::set<std::string>(nomi.begin(), nomi.end()),
              (std::set<std::string>{"P0", "P1", "P2", "P3"}));
    for (int p = 0; p < processi; ++p) {
        HKEY h = 0;
        ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Gara\\P" + std::to_string(p), &h), ERROR_SUCCESS);
        for (int v = 0; v < valori; ++v) {
            const std::string nome = "v" + std::to_string(v);
            EXPECT_EQ(Leggi(h, nome), nome + '\0') << p << " " << nome;
        }
        RegCloseKey(h);
    }
    // Nothing half-written is left beside the store.
    for (const auto& voce : std::filesystem::directory_iterator(cartella.Percorso() + "registry"))
        EXPECT_EQ(voce.path().string().find(".tmp-"), std::string::npos) << voce.path();
}

// Skipped under root, which can write anyway. With the registry folder left read and execute only,
// creating a new key is refused but opening an existing one still works.
TEST_F(Registro, ModificaRifiutataSenzaDirittiDiScrittura) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes regardless of permissions";
    RegCloseKey(Crea(HKEY_CURRENT_USER, "A"));
    std::filesystem::permissions(cartella.Percorso() + "registry",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    HKEY h = 0;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "B", &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

} // namespace
} // namespace orvalis
