// Line reading in blocks and the write that appears only when complete.
#include "platform/File.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// A line over the bound ends the reading with the reason, whether it has an end or not; lines up
// to the bound are read, and a long line costs one pass over its bytes, not one per block.
TEST(Lettore_Righe, RigheLimitate) {
    Cartella_Temporanea c;
    const std::size_t limite = 1 << 20;
    const std::string giusta(limite, 'a');
    prova::Scrivi_File(c / "giusta.txt", "x\r\n" + giusta + "\r\ny");
    {
        Lettore_Righe l(limite);
        std::string errore, riga;
        std::vector<std::size_t> lunghezze;
        ASSERT_TRUE(l.Apri(c / "giusta.txt", errore));
        while (l.Prossima(riga, errore))
            lunghezze.push_back(riga.size());
        EXPECT_FALSE(l.Fallito()) << errore;
        EXPECT_EQ(lunghezze, (std::vector<std::size_t>{1, limite, 1}));
    }
    for (const std::string& fine : {std::string("\r\nz\r\n"), std::string()}) {
        prova::Scrivi_File(c / "lunga.txt", "x\r\n" + std::string(4 << 20, 'b') + fine);
        Lettore_Righe l(limite);
        std::string errore, riga;
        ASSERT_TRUE(l.Apri(c / "lunga.txt", errore));
        ASSERT_TRUE(l.Prossima(riga, errore));
        EXPECT_EQ(riga, "x");
        EXPECT_FALSE(l.Prossima(riga, errore));
        EXPECT_TRUE(l.Fallito());
        EXPECT_EQ(errore, "a line is longer than 1048576 bytes");
        EXPECT_LE(l.Letti(), std::uint64_t{2} << 20); // stopped soon after the bound
    }
    // Without a bound, the long line is read whole.
    Lettore_Righe l;
    std::string errore, riga;
    ASSERT_TRUE(l.Apri(c / "lunga.txt", errore));
    ASSERT_TRUE(l.Prossima(riga, errore));
    ASSERT_TRUE(l.Prossima(riga, errore));
    EXPECT_EQ(riga.size(), std::size_t{4} << 20);
}

// Only a regular file or a free name is replaced: a FIFO, a device, a folder keep what they are,
// a symbolic link keeps pointing at the file it names, which gets the new content; a missing
// folder is said as such.
TEST(File_Atomico, SoloFileRegolariSonoSostituiti) {
    Cartella_Temporanea c;
    ASSERT_EQ(mkfifo((c / "coda").c_str(), 0600), 0);
    std::filesystem::create_directory(c / "cartella");
    prova::Scrivi_File(c / "vero.txt", "vecchio");
    std::filesystem::create_symlink(c / "vero.txt", c / "collegamento");
    struct Caso {
        std::string percorso, errore;
    };
    const Caso casi[] = {
        {c / "coda", "it is a FIFO, not a regular file"},
        {c / "cartella", "it is a folder"},
        {"/dev/null", "it is a device, not a regular file"},
        {c / "manca/f.txt", "the folder '" + c / "manca" + "' does not exist"},
    };
    for (const Caso& k : casi) {
        SCOPED_TRACE(k.percorso);
        std::string errore;
        EXPECT_FALSE(Controlla_Destinazione(k.percorso, errore));
        EXPECT_EQ(errore, k.errore);
        errore.clear();
        EXPECT_FALSE(Scrivi_File_Atomico(k.percorso, "nuovo", errore));
        EXPECT_EQ(errore, k.errore);
    }
    struct stat st {};
    ASSERT_EQ(stat((c / "coda").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    std::string errore;
    EXPECT_TRUE(Controlla_Destinazione(c / "nuovo.txt", errore)) << errore;
    EXPECT_FALSE(std::filesystem::exists(c / "nuovo.txt"));
    ASSERT_TRUE(Scrivi_File_Atomico(c / "collegamento", "nuovo", errore)) << errore;
    EXPECT_TRUE(std::filesystem::is_symlink(c / "collegamento"));
    EXPECT_EQ(prova::Leggi_File(c / "vero.txt"), "nuovo");
    // A place taken by a FIFO while the file was written is not replaced either.
    File_Atomico f;
    ASSERT_TRUE(f.Apri(c / "tardi", errore)) << errore;
    ASSERT_TRUE(f.Scrivi("x", errore));
    ASSERT_EQ(mkfifo((c / "tardi").c_str(), 0600), 0);
    EXPECT_FALSE(f.Conferma(errore));
    ASSERT_EQ(stat((c / "tardi").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
} // namespace orvalis
