#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace orvalis {
namespace {

struct Fine_Programma : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void Lancia_Fine(int) {
    throw Fine_Programma("end");
}

TEST(Lingua, RegoleDelleRighe) {
    Tabella_Testi t;
    t[7] = "vecchio 7";
    t[9] = "vecchio 9";
    // Line 4 is empty; line 8 is the last one.
    Leggi_Testi_Lingua("12345Salva=%!%=Save\r\n"
                       "12345Salva\r\n"
                       "1234\r\n"
                       "\r\n"
                       "12345=%!%=x\r\n"
                       "12345\n"
                       "00007Prima=%!%=a=%!%=b\r\n"
                       "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94\xE6\x96\x87",
                       t);
    EXPECT_EQ(t[1], "Salva");
    EXPECT_EQ(t[2], "Salva");
    EXPECT_EQ(t[3], "");       // five characters or fewer
    EXPECT_EQ(t[4], "");       // an empty line keeps the numbering
    EXPECT_EQ(t[5], "=%!%=x"); // the separator at the first text position stays
    EXPECT_EQ(t[6], "");
    EXPECT_EQ(t[7], "Prima");        // cut at the first separator
    EXPECT_EQ(t[8], "\xE6\x96\x87"); // five characters, not five bytes, are skipped
    EXPECT_EQ(t[9], "vecchio 9");    // beyond the file's last line: kept
    EXPECT_EQ(t[0], "");
}

TEST(Lingua, OltreMilleRigheIgnorate) {
    std::string contenuto;
    for (int i = 1; i <= 1005; ++i)
        contenuto += "00000T" + std::to_string(i) + "\r\n";
    Tabella_Testi t;
    Leggi_Testi_Lingua(contenuto, t);
    EXPECT_EQ(t[1], "T1");
    EXPECT_EQ(t[1000], "T1000");
}

TEST(Lingua, FileDellaLinguaEFileMancante) {
    prova::Cartella_Temporanea dir;
    CartellaProgramma = dir.Percorso();
    prova::Scrivi_File(dir / "Lang_Deu.dat", "00001Hallo\r\n");
    GlobalSetting.Language = 3;
    RiempiArrayLingua();
    EXPECT_EQ(Traduci(1), "Hallo");
    EXPECT_EQ(Traduci(-1), "");
    EXPECT_EQ(Traduci(1001), "");

    prova::Messaggi_Registrati msg;
    Imposta_Terminazione(Lancia_Fine);
    TestiLingua[262] = "Manca il file";
    for (int lingua : {9, 2}) {
        GlobalSetting.Language = static_cast<std::uint8_t>(lingua);
        EXPECT_THROW(RiempiArrayLingua(), Fine_Programma);
    }
    Imposta_Terminazione(nullptr);
    ASSERT_EQ(msg.Voci.size(), 2u);
    // A language with no file is named as such, rather than by the folder and no file name.
    EXPECT_EQ(msg.Voci[0].Testo, "The setting Language = 9 names no language (0 to 8 are known).");
    EXPECT_EQ(msg.Voci[1].Testo, "Manca il file '" + dir.Percorso() + "Lang_Fra.dat");
    EXPECT_EQ(msg.Voci[0].Icona, Icona_Messaggio::Critica);
    TestiLingua = {};
    GlobalSetting = {};
}

// At start-up the table is empty, text 262 too: the message must still say what is wrong, not
// show a path after an empty text. A folder or a FIFO in place of the file is refused, not waited on.
TEST(Lingua, MessaggioChiaroATabellaVuota) {
    prova::Cartella_Temporanea dir;
    CartellaProgramma = dir.Percorso();
    TestiLingua = {};
    std::filesystem::create_directory(dir / "Lang_Fra.dat");
    ASSERT_EQ(mkfifo((dir / "Lang_Deu.dat").c_str(), 0600), 0);
    prova::Messaggi_Registrati msg;
    Imposta_Terminazione(Lancia_Fine);
    for (int lingua : {200, 0, 2, 3}) {
        GlobalSetting.Language = static_cast<std::uint8_t>(lingua);
        EXPECT_THROW(RiempiArrayLingua(), Fine_Programma);
    }
    Imposta_Terminazione(nullptr);
    ASSERT_EQ(msg.Voci.size(), 4u);
    EXPECT_EQ(msg.Voci[0].Testo, "The setting Language = 200 names no language (0 to 8 are known).");
    EXPECT_EQ(msg.Voci[1].Testo,
              "The language file '" + dir.Percorso() +
                  "Lang_Ita.dat' (Language = 0) cannot be read: No such file or directory.");
    EXPECT_EQ(msg.Voci[2].Testo, "The language file '" + dir.Percorso() +
                                     "Lang_Fra.dat' (Language = 2) cannot be read: it is a folder.");
    EXPECT_EQ(msg.Voci[3].Testo,
              "The language file '" + dir.Percorso() +
                  "Lang_Deu.dat' (Language = 3) cannot be read: it is not a regular file.");
    for (const auto& v : msg.Voci)
        EXPECT_EQ(v.Icona, Icona_Messaggio::Critica);
    GlobalSetting = {};
}

TEST(Lingua, NomiDeiFile) {
    const char* attesi[] = {"Lang_Ita.dat", "Lang_Eng.dat", "Lang_Fra.dat", "Lang_Deu.dat", "Lang_Esp.dat",
                            "Lang_Chi.dat", "Lang_Jap.dat", "Lang_Rus.dat", "Lang_Ch2.dat"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Nome_File_Lingua(i), attesi[i]);
    EXPECT_EQ(Nome_File_Lingua(9), "");
    EXPECT_EQ(Nome_File_Lingua(255), "");
}

} // namespace
} // namespace orvalis
