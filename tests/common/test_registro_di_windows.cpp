/*
 * Tests the Registry_ functions against stores kept under a temporary ORVALIS_ROOT, one store file
 * per root. Reads of missing keys and values must give empty results without messages, and writes
 * must create the whole key path, matching names without regard to letter case. Other tests cover
 * how non-text values become text and how root names and subkey lists are read. They also cover a
 * damaged store: it throws Errore_Registro, or, with Registry_Intercetta_Errori(true), gives one
 * "Errore non gestito" report and an empty result. The raw RegCreateKeyA, RegSetValueExA and
 * RegQueryValueExA calls work on the same stores as the Registry_ functions.
 */
#include "common/Errori.h"
#include "common/Registro_Di_Windows.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;
using prova::Messaggi_Registrati;
using prova::Variabile_Ambiente;

const std::string Disinstalla = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalis";

class Registro_Di_Windows : public ::testing::Test {
protected:
    Cartella_Temporanea cartella;
    Variabile_Ambiente radice{"ORVALIS_ROOT", cartella.Percorso()};
    Messaggi_Registrati messaggi;
    // Trapping is switched by a call with no handle, so it is turned off after every test to keep
    // one test's setting out of the next.
    void TearDown() override { Registry_Intercetta_Errori(false); }

    // Writes a value of any type and bytes straight into the store, as another program might.
    static void Scrivi_Grezzo(HKEY Radice, const std::string& Chiave, const std::string& Nome, DWORD Tipo,
                              const std::string& Dati) {
        // An ASSERT_ in a void helper returns only from the helper; the calling test goes on and
        // is marked as failed.
        HKEY h = 0;
        ASSERT_EQ(RegCreateKeyA(Radice, Chiave, &h), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, Nome, 0, Tipo, Dati.data(), static_cast<DWORD>(Dati.size())),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // Makes the store of a root unreadable: its file is a folder.
    void Guasta(HKEY Radice) {
        // A folder at the store's file path makes every read and write of that root fail, while
        // other roots keep their own files.
        const std::string file = Percorso_Archivio_Registro(Radice);
        std::filesystem::create_directories(file);
    }
};

TEST_F(Registro_Di_Windows, ValoreAssenteETestoVuotoSenzaMessaggi) {
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, "UninstallString"), "");
    Registry_CreateKey(HKEY_LOCAL_MACHINE, Disinstalla);
    EXPECT_TRUE(Registry_KeyExist(HKEY_LOCAL_MACHINE, Disinstalla));
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, "UninstallString"), "");
    // A root handle of 0 names no root and also reads as empty, with no message.
    EXPECT_EQ(Registry_GetValue(0, Disinstalla, ""), "");
    EXPECT_TRUE(messaggi.Voci.empty());
}

TEST_F(Registro_Di_Windows, SetValueCreaTuttoIlPercorsoESostituisce) {
    // On a root where none of the keys exist yet.
    Registry_SetValue(HKEY_CURRENT_USER, "Uno\\Due\\Tre", "v", "x");
    EXPECT_TRUE(Registry_KeyExist(HKEY_CURRENT_USER, "Uno"));
    EXPECT_EQ(Registry_GetValue(HKEY_CURRENT_USER, "uno\\due\\tre", "V"), "x");

    EXPECT_FALSE(
        Registry_KeyExist(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
    Registry_SetValue(HKEY_LOCAL_MACHINE, Disinstalla, "DisplayName", "Orvalis");
    for (const char* k :
         {"SOFTWARE", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "software\\microsoft"})
        EXPECT_TRUE(Registry_KeyExist(HKEY_LOCAL_MACHINE, k)) << k;
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, "displayname"), "Orvalis");
    Registry_SetValue(HKEY_LOCAL_MACHINE, Disinstalla, "DisplayName", "Orvalis 2 \xC3\xA8");
    // An empty name is the key's default value, kept apart from the named ones.
    Registry_SetValue(HKEY_LOCAL_MACHINE, Disinstalla, "", "predefinito");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, "DisplayName"), "Orvalis 2 \xC3\xA8");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, ""), "predefinito");

    // Stored as a string with its terminating null, readable by any other program.
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, Disinstalla, &h), ERROR_SUCCESS);
    DWORD tipo = 0, dimensione = 0;
    ASSERT_EQ(RegQueryValueExA(h, "DisplayName", nullptr, &tipo, nullptr, &dimensione), ERROR_SUCCESS);
    EXPECT_EQ(tipo, REG_SZ);
    // 13 bytes: "Orvalis 2 " is ten, the two escaped bytes make twelve, and the terminating null
    // makes thirteen.
    EXPECT_EQ(dimensione, 13u);
    RegCloseKey(h);

    // Value names match without regard to case. Deleting a value, or a key, that is already absent
    // does nothing and shows no message, and the default value stays.
    Registry_DeleteValue(HKEY_LOCAL_MACHINE, Disinstalla, "DISPLAYNAME");
    Registry_DeleteValue(HKEY_LOCAL_MACHINE, Disinstalla, "DisplayName"); // already gone: nothing happens
    Registry_DeleteValue(HKEY_LOCAL_MACHINE, "Assente", "DisplayName");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, "DisplayName"), "");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, Disinstalla, ""), "predefinito");
    EXPECT_TRUE(messaggi.Voci.empty());
}

TEST_F(Registro_Di_Windows, DeleteKeyLasciaLeChiaviConSottochiavi) {
    // A path that does not exist is ignored without a message.
    Registry_DeleteKey(HKEY_CURRENT_USER, "Assente\\Del Tutto");
    Registry_CreateKey(HKEY_CURRENT_USER, "Software\\Orvalis\\Lingue");
    // Refused because Lingue is still below it. Once Lingue is gone, the same call removes the key
    // and leaves its parent Software in place.
    Registry_DeleteKey(HKEY_CURRENT_USER, "Software\\Orvalis");
    EXPECT_TRUE(Registry_KeyExist(HKEY_CURRENT_USER, "Software\\Orvalis"));
    Registry_DeleteKey(HKEY_CURRENT_USER, "Software\\Orvalis\\Lingue");
    Registry_DeleteKey(HKEY_CURRENT_USER, "Software\\Orvalis");
    EXPECT_FALSE(Registry_KeyExist(HKEY_CURRENT_USER, "Software\\Orvalis"));
    EXPECT_TRUE(Registry_KeyExist(HKEY_CURRENT_USER, "Software"));
    EXPECT_TRUE(messaggi.Voci.empty());
}

// A REG_DWORD keeps only its low 16 bits, read as signed: 40000 is 0x9C40, above 32767, so it
// reads 40000 - 65536 = -25536; 70000 is 0x11170, whose low bits 0x1170 give 4464. A REG_BINARY of
// up to four bytes is read as a little-endian unsigned number, and an empty one as 0. A string
// stops at its first null.
TEST_F(Registro_Di_Windows, ValoriNonTestualiLettiComeTesto) {
    const struct {
        DWORD tipo;
        std::string dati, atteso;
    } casi[] = {
        {REG_DWORD, std::string("\x01\0\0\0", 4), "1"},
        {REG_DWORD, std::string("\x40\x9C\0\0", 4), "-25536"},    // 40000
        {REG_DWORD, std::string("\xFF\xFF\0\0", 4), "-1"},        // 65535
        {REG_DWORD, std::string("\x70\x11\x01\0", 4), "4464"},    // 70000
        {REG_DWORD, std::string("\xFF\x7F\xFF\xFF", 4), "32767"}, // high bits never count
        {REG_BINARY, std::string("\x05\x00", 2), "5"},
        {REG_BINARY, std::string("\x80", 1), "128"},
        {REG_BINARY, "", "0"},
        {REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06", 6), ""}, // larger than 4 bytes: not read
        {REG_SZ, "senza nullo", "senza nullo"},
        {REG_SZ, std::string("prima\0dopo\0", 11), "prima"},
        {REG_EXPAND_SZ, std::string("%APPDATA%\\Identities\0", 21), "%APPDATA%\\Identities"},
        {REG_SZ, "", ""},
        {7, std::string("a\0b\0\0", 5), ""}, // any other type
        {REG_NONE, "x", ""},
    };
    for (const auto& c : casi) {
        // Each case overwrites the same value v of the same key, so each read sees only that
        // case's type and bytes.
        Scrivi_Grezzo(HKEY_CURRENT_USER, "Valori", "v", c.tipo, c.dati);
        EXPECT_EQ(Registry_GetValue(HKEY_CURRENT_USER, "Valori", "v"), c.atteso) << c.tipo << " " << c.atteso;
    }
    // After the loop v holds the last case, a REG_NONE value. The query on the open handle
    // therefore gives an empty string, as it does for a missing name.
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Valori", &h), ERROR_SUCCESS);
    EXPECT_EQ(Registry_RegQueryStringValue(h, "v"), "");
    EXPECT_EQ(Registry_RegQueryStringValue(h, "assente"), "");
    RegCloseKey(h);
}

TEST_F(Registro_Di_Windows, RootKeyFromNameSoloNomiEsatti) {
    // The seven predefined root names map to their handles. A name must match exactly, so
    // different letter case, an abbreviation, a trailing blank or an empty name gives 0.
    const std::pair<const char*, HKEY> casi[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000u},
        {"HKEY_CURRENT_USER", 0x80000001u},
        {"HKEY_LOCAL_MACHINE", 0x80000002u},
        {"HKEY_USERS", 0x80000003u},
        {"HKEY_PERFORMANCE_DATA", 0x80000004u},
        {"HKEY_CURRENT_CONFIG", 0x80000005u},
        {"HKEY_DYN_DATA", 0x80000006u},
        {"HKEY_Local_Machine", 0},
        {"hkey_users", 0},
        {"HKLM", 0},
        {"HKEY_USERS ", 0},
        {"", 0},
    };
    for (const auto& [nome, attesa] : casi)
        EXPECT_EQ(Registry_RootKeyFromName(nome), attesa) << nome;
}

TEST_F(Registro_Di_Windows, EnumSubKeys) {
    // Creating Identities\{C}\Sotto also creates the keys above it.
    for (const char* k : {"Identities\\{B}", "Identities\\{A}", "Identities\\{C}\\Sotto", "Software"})
        Registry_CreateKey(HKEY_CURRENT_USER, k);
    // Only direct children are listed, in the order they were created rather than sorted, and the
    // part after the root matches without regard to case.
    EXPECT_EQ(Registry_EnumSubKeys("HKEY_CURRENT_USER"),
              (std::vector<std::string>{"Identities", "Software"}));
    EXPECT_EQ(Registry_EnumSubKeys("HKEY_CURRENT_USER\\identities"),
              (std::vector<std::string>{"{B}", "{A}", "{C}"}));
    EXPECT_TRUE(Registry_EnumSubKeys("HKEY_CURRENT_USER\\Software").empty());
    EXPECT_TRUE(Registry_EnumSubKeys("HKEY_CURRENT_USER\\Assente").empty());
    EXPECT_TRUE(Registry_EnumSubKeys("HKEY_Current_User\\Identities").empty()); // no such root, no box
    EXPECT_TRUE(messaggi.Voci.empty());

    // Each text here gives an empty list and exactly one "Incorrect Format" box quoting it. The
    // texts are: a trailing separator, a lower-case root followed by a key, no root at all, an
    // empty path, and a root followed by a bare separator.
    for (const std::string percorso : {"HKEY_CURRENT_USER\\Identities\\", "hkey_current_user\\Identities",
                                       "Identities", "", "HKEY_CURRENT_USER\\"}) {
        messaggi.Voci.clear();
        EXPECT_TRUE(Registry_EnumSubKeys(percorso).empty()) << percorso;
        ASSERT_EQ(messaggi.Voci.size(), 1u) << percorso;
        EXPECT_EQ(messaggi.Voci[0].Testo, "Incorrect Format:\n\n" + percorso);
        EXPECT_EQ(messaggi.Voci[0].Pulsanti, Pulsanti_Messaggio::Ok);
    }
}

TEST_F(Registro_Di_Windows, GuastoDellArchivioArrivaAlChiamante) {
    Guasta(HKEY_CURRENT_USER);
    // Without trapping, a damaged store makes each call throw Errore_Registro and show no box;
    // CreateKey's error carries ERROR_REGISTRY_IO_FAILED.
    EXPECT_THROW(Registry_KeyExist(HKEY_CURRENT_USER, "Software"), Errore_Registro);
    EXPECT_THROW(Registry_GetValue(HKEY_CURRENT_USER, "Software", "x"), Errore_Registro);
    EXPECT_THROW(Registry_SetValue(HKEY_CURRENT_USER, "Software", "x", "y"), Errore_Registro);
    EXPECT_THROW(Registry_EnumSubKeys("HKEY_CURRENT_USER"), Errore_Registro);
    try {
        Registry_CreateKey(HKEY_CURRENT_USER, "Software");
        ADD_FAILURE() << "no failure";
    } catch (const Errore_Registro& e) {
        EXPECT_EQ(e.Numero(), ERROR_REGISTRY_IO_FAILED);
    }
    EXPECT_TRUE(messaggi.Voci.empty());
    // Other roots still work.
    Registry_SetValue(HKEY_LOCAL_MACHINE, "Software", "x", "y");
    EXPECT_EQ(Registry_GetValue(HKEY_LOCAL_MACHINE, "Software", "x"), "y");
}

TEST_F(Registro_Di_Windows, GuastoIntercettatoVieneRegistratoEDaRisultatoVuoto) {
    Registry_SetValue(HKEY_CURRENT_USER, "Software", "x", "y");
    Registry_Intercetta_Errori(true);
    const std::string file = Percorso_Archivio_Registro(HKEY_CURRENT_USER);
    // Written after SetValue so the store exists. Its section line lacks the closing bracket that
    // the sound store written further down has.
    prova::Scrivi_File(file, "ORVALIS-REGISTRY 1\r\n[Software\r\n"); // damaged by hand

    struct Caso {
        const char* routine;
        std::function<void()> operazione;
    };
    // Seeded with values no failing call returns, so the checks after the loop prove each call
    // replaced them.
    bool esiste = true;
    std::string valore = "?";
    std::vector<std::string> sottochiavi{"?"};
    const Caso casi[] = {
        {"Registry_KeyExist", [&] { esiste = Registry_KeyExist(HKEY_CURRENT_USER, "Software"); }},
        {"Registry_GetValue", [&] { valore = Registry_GetValue(HKEY_CURRENT_USER, "Software", "x"); }},
        {"Registry_SetValue", [&] { Registry_SetValue(HKEY_CURRENT_USER, "Software", "x", "z"); }},
        {"Registry_DeleteValue", [&] { Registry_DeleteValue(HKEY_CURRENT_USER, "Software", "x"); }},
        {"Registry_DeleteKey", [&] { Registry_DeleteKey(HKEY_CURRENT_USER, "Software"); }},
        {"Registry_CreateKey", [&] { Registry_CreateKey(HKEY_CURRENT_USER, "Altro"); }},
        {"Registry_EnumSubKeys", [&] { sottochiavi = Registry_EnumSubKeys("HKEY_CURRENT_USER"); }},
    };
    for (const auto& c : casi) {
        messaggi.Voci.clear();
        EXPECT_NO_THROW(c.operazione()) << c.routine;
        ASSERT_EQ(messaggi.Voci.size(), 1u) << c.routine;
        EXPECT_EQ(messaggi.Voci[0].Titolo, "Errore non gestito");
        EXPECT_EQ(messaggi.Voci[0].Icona, Icona_Messaggio::Critica);
        EXPECT_EQ(messaggi.Voci[0].Testo,
                  std::string("Modulo =>Registro_Di_Windows , Routine => ") + c.routine +
                      " , Errore N\u00B0 1009 (The configuration registry database is corrupt) riga = 1");
    }
    EXPECT_FALSE(esiste);
    EXPECT_EQ(valore, "");
    EXPECT_TRUE(sottochiavi.empty());
    // The damaged store is left as it was for whoever mends it.
    EXPECT_EQ(prova::Leggi_File(file), "ORVALIS-REGISTRY 1\r\n[Software\r\n");
    // Every report reached the error log.
    const std::string log = prova::Leggi_File(Percorso_Error_Log());
    // Seven operations give seven reports, and so seven lines ending in a newline in the log.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 7);

    // The query of an open key reports under its own name, at the step that failed.
    prova::Scrivi_File(file, "ORVALIS-REGISTRY 1\r\n[Software]\r\n\"x\" 1 \"y\\0\"\r\n");
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &h), ERROR_SUCCESS);
    prova::Scrivi_File(file, "damaged");
    messaggi.Voci.clear();
    EXPECT_EQ(Registry_RegQueryStringValue(h, "x"), "");
    RegCloseKey(h);
    ASSERT_EQ(messaggi.Voci.size(), 1u);
    EXPECT_NE(messaggi.Voci[0].Testo.find("Routine => Registry_RegQueryStringValue , Errore N\u00B0 1009"),
              std::string::npos)
        << messaggi.Voci[0].Testo;
}

TEST_F(Registro_Di_Windows, ModificaRifiutataNonERegistrata) {
    // A refusal is an ordinary outcome even when failures are trapped: a key with subkeys stays.
    Registry_Intercetta_Errori(true);
    Registry_CreateKey(HKEY_LOCAL_MACHINE, "A\\B");
    // Refused because A still has B below it. Even with trapping on, the refusal shows no box and
    // Error.Log is never created.
    Registry_DeleteKey(HKEY_LOCAL_MACHINE, "A");
    EXPECT_TRUE(Registry_KeyExist(HKEY_LOCAL_MACHINE, "A\\B"));
    EXPECT_TRUE(messaggi.Voci.empty());
    EXPECT_FALSE(std::filesystem::exists(Percorso_Error_Log()));
}

} // namespace
} // namespace orvalis
