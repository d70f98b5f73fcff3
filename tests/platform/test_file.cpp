// Line reading in blocks and the write that appears only when complete.
#include "platform/File.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;

std::vector<std::string> Righe_Di(const std::string& Percorso) {
    Lettore_Righe l;
    std::string errore, riga;
    EXPECT_TRUE(l.Apri(Percorso, errore)) << errore;
    std::vector<std::string> righe;
    while (l.Prossima(riga, errore))
        righe.push_back(riga);
    EXPECT_FALSE(l.Fallito()) << errore;
    return righe;
}

TEST(Lettore_Righe, FineRigaInOgniForma) {
    const std::string lungo(65535, 'a'); // its CR ends the first 64 KiB block, its LF starts the next
    struct Caso {
        std::string contenuto;
        std::vector<std::string> righe;
    };
    const Caso casi[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {lungo + "\r\nz", {lungo, "z"}},
        {lungo + "\rz", {lungo, "z"}},
    };
    Cartella_Temporanea c;
    for (const auto& k : casi) {
        prova::Scrivi_File(c / "f.txt", k.contenuto);
        EXPECT_EQ(Righe_Di(c / "f.txt"), k.righe) << k.contenuto.size();
    }
}

TEST(Lettore_Righe, SoloFileRegolari) {
    Cartella_Temporanea c;
    Lettore_Righe l;
    std::string errore;
    EXPECT_FALSE(l.Apri(c.Percorso(), errore));
    EXPECT_EQ(errore, "it is a folder");
    EXPECT_FALSE(l.Apri(c / "manca.txt", errore));
}

TEST(File_Atomico, ApparisceSoloSeConfermato) {
    Cartella_Temporanea c;
    const std::string p = c / "f.txt";
    prova::Scrivi_File(p, "vecchio");
    std::string errore;
    {
        File_Atomico f;
        ASSERT_TRUE(f.Apri(p, errore));
        ASSERT_TRUE(f.Scrivi("nuovo", errore));
        ASSERT_TRUE(f.Scrivi(std::string(3 << 20, 'x'), errore));
    } // never confirmed
    EXPECT_EQ(prova::Leggi_File(p), "vecchio");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.Percorso()), {}), 1);
    File_Atomico f;
    ASSERT_TRUE(f.Apri(p, errore));
    ASSERT_TRUE(f.Scrivi("nuovo", errore));
    ASSERT_TRUE(f.Scrivi(std::string(3 << 20, 'x'), errore));
    ASSERT_TRUE(f.Conferma(errore)) << errore;
    EXPECT_EQ(prova::Leggi_File(p), "nuovo" + std::string(3 << 20, 'x'));
}

} // namespace
} // namespace orvalis
