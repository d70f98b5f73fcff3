/*
 * Exercises Avvia_Orvalis with a temporary root named by ORVALIS_ROOT, a separate program folder
 * holding an English language file, and a resolv.conf naming a loopback server. TearDown clears
 * the global settings, texts and detectors a start leaves behind. The tests check which missing
 * file is reported, the installation check, and the start that skips it.
 */
#include "common/Condivisi.h"
#include "common/Registro_Di_Windows.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "engine/Avvio.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

class Avvio : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalSetting = {};
        // The single line makes text 1 "One", as checked after the headless start.
        prova::Scrivi_File(programma / "Lang_Eng.dat", "00001One\r\n");
    }
    void TearDown() override {
        // Avvia_Orvalis fills these globals, so they are cleared for the next test.
        GlobalSetting = {};
        TestiLingua = {};
        Imposta_Rilevatore_DNS(nullptr);
        Imposta_Rilevatore_Mittente(nullptr);
    }
    void Installa() {
        // This uninstall entry is what lets the installation check pass; without it the start ends
        // with the "not installed" message.
        Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "DisplayName", "Orvalis");
    }

    prova::Cartella_Temporanea radice;
    // Members are built in declaration order, so radice exists before ambiente reads its path and
    // before dns's Resolv writes into it.
    prova::Variabile_Ambiente ambiente{"ORVALIS_ROOT", radice.Percorso()};
    prova::Cartella_Temporanea programma;
    // The detections read the system's DNS servers: give them one on loopback, where nobody answers.
    prova::Variabile_Ambiente dns{"ORVALIS_RESOLV_CONF", Resolv()};
    prova::Messaggi_Registrati msg;

    std::string Resolv() {
        prova::Scrivi_File(radice / "resolv.conf", "nameserver 127.61.0.1\n");
        return radice / "resolv.conf";
    }
};

TEST_F(Avvio, FileMancanti) {
    Installa();
    struct Caso {
        bool impostazioni, libreria;
        const char* segnalato;
    };
    // With both files missing, the runtime library is the one reported, and each case shows
    // exactly one message.
    for (auto c : {Caso{false, false, File_Libreria_Runtime}, Caso{false, true, "GlobalSetting.dat"},
                   Caso{true, false, File_Libreria_Runtime}}) {
        prova::Cartella_Temporanea dir;
        if (c.impostazioni) prova::Scrivi_File(dir / "GlobalSetting.dat", "Language = 1\r\n");
        if (c.libreria) prova::Scrivi_File(dir / File_Libreria_Runtime, "");
        msg.Voci.clear();
        EXPECT_FALSE(Avvia_Orvalis(dir.Percorso()));
        ASSERT_EQ(msg.Voci.size(), 1u);
        EXPECT_EQ(msg.Voci[0].Testo,
                  "Errore di Avvio: il file '" + (dir / c.segnalato) + "' non è stato tovato.");
        EXPECT_EQ(msg.Voci[0].Icona, Icona_Messaggio::Critica);
    }
}

TEST_F(Avvio, NonInstallatoEPoiInstallato) {
    prova::Scrivi_File(programma / "GlobalSetting.dat", "Language = 1\r\nLog_Max_File_Size = 77\r\n");
    prova::Scrivi_File(programma / File_Libreria_Runtime, "");

    EXPECT_FALSE(Avvia_Orvalis(programma.Percorso()));
    ASSERT_EQ(msg.Voci.size(), 1u);
    EXPECT_EQ(msg.Voci[0].Testo, "Orvalis non installato.Per eseguirlo è necessario installarlo.");
    EXPECT_EQ(msg.Voci[0].Icona, Icona_Messaggio::Informazione);
    EXPECT_TRUE(TestiLingua[1].empty()); // the settings were never read

    // The headless front end skips the installation check.
    msg.Voci.clear();
    // The start resets Lavagna to a single empty string, whatever it held before.
    Lavagna.assign(3, "x");
    // The folder is passed without its last character, yet CartellaProgramma comes back equal to
    // the full path.
    EXPECT_TRUE(Avvia_Orvalis(programma.Percorso().substr(0, programma.Percorso().size() - 1),
                              Opzioni_Avvio{.Controlla_Installazione = false, .File_Impostazioni = {}}));
    EXPECT_EQ(CartellaProgramma, programma.Percorso());
    EXPECT_TRUE(msg.Voci.empty());
    EXPECT_EQ(GlobalSetting.Log_Max_File_Size, 77);
    EXPECT_EQ(Traduci(1), "One");
    EXPECT_EQ(Lavagna, std::vector<std::string>{""});

    Installa();
    GlobalSetting = {};
    EXPECT_TRUE(Avvia_Orvalis(programma.Percorso()));
    EXPECT_EQ(GlobalSetting.Language, 1);
    // Performance_Mode missing: the presets apply.
    EXPECT_EQ(GlobalSetting.Performance_Response_Time, 2000);
}

} // namespace
} // namespace orvalis
