// What a large source costs in memory, and what running out of it does to a load.
#include "common/Condivisi.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "sources/Accesso_Dati.h"
#include "sources/Caricamento.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/support/Supporto.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <sys/resource.h>

// Under AddressSanitizer the allocator is the sanitizer's: freed memory sits in its quarantine and
// the peak memory counts its shadow, and its interception decides which operator new runs. What
// these tests measure and provoke is the real allocator's, so there they are skipped.
#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_CON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_CON_ASAN 1
#endif
#endif
#ifdef ORVALIS_CON_ASAN
#define ORVALIS_SALTA_CON_ASAN() GTEST_SKIP() << "measures the real allocator, not AddressSanitizer's"
#else
#define ORVALIS_SALTA_CON_ASAN() (void)0
#endif

namespace {
// An allocation of at least this many bytes fails (once), after da_lasciare of them went through;
// 0: none fails.
std::atomic<std::size_t> soglia_fallimento{0};
std::atomic<int> da_lasciare{0};
} // namespace

// The replaced allocator pairs malloc with free on purpose; GCC cannot see that it is the pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    std::size_t soglia = soglia_fallimento.load();
    if (soglia != 0 && n >= soglia && da_lasciare.fetch_sub(1) <= 0 &&
        soglia_fallimento.compare_exchange_strong(soglia, 0))
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace orvalis {
namespace {

long Picco_Kb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// A text source is read one row at a time: going through a 64 MiB file raises the process's
// peak memory by far less than the file's size.
TEST(Memoria, TestoLettoARighe) {
    ORVALIS_SALTA_CON_ASAN();
    prova::Cartella_Temporanea dir;
    const std::string file = dir / "grande.csv";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string riga = "utente.con.un.nome.lungo@dominio-di-prova.example,Nome Cognome,Citta\r\n";
        for (std::size_t scritti = 0; scritti < (std::size_t{64} << 20); scritti += riga.size())
            std::fwrite(riga.data(), 1, riga.size(), f);
        std::fclose(f);
    }
    const long prima = Picco_Kb();
    Errore_DB e;
    auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Csv, file), e);
    ASSERT_TRUE(cnn) << e.Descrizione;
    auto rs = Apri_Recordset(*cnn, "SELECT * FROM [grande.csv]", e);
    ASSERT_TRUE(rs) << e.Descrizione;
    std::size_t righe = 0;
    while (!rs->Fine()) {
        ++righe;
        ASSERT_TRUE(rs->Avanza(e)) << e.Descrizione;
    }
    EXPECT_GT(righe, 900000u);
    EXPECT_LT(Picco_Kb() - prima, 16 * 1024) << "peak memory grew by " << (Picco_Kb() - prima) << " KiB";
}

class Memoria_Esaurita : public ::testing::Test {
protected:
    void SetUp() override {
        ORVALIS_SALTA_CON_ASAN();
        CartellaProgramma = dir_.Percorso();
        Azzera_Lavagna();
        for (int n : {133, 135, 136, 902})
            TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
        Resetta();
    }
    void TearDown() override {
        soglia_fallimento = 0;
        da_lasciare = 0;
        Resetta();
    }
    bool Nel_Log(const std::string& testo) const {
        for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
            if (prova::Leggi_File(f.path().string()).find(testo) != std::string::npos) return true;
        return false;
    }
    prova::Cartella_Temporanea dir_;
    prova::Messaggi_Registrati messaggi_;
};

// Memory that runs out while the rows are read is the load's error (its message and log entry),
// never an exception out of the command; the rows read so far stay in the list.
TEST_F(Memoria_Esaurita, DuranteIlCaricamento) {
    std::string testo;
    for (int i = 0; i < 50000; ++i)
        testo += "utente" + std::to_string(i) + "." + std::string(80, 'x') + "@esempio.it\r\n";
    const std::string file = dir_ / "lista.csv";
    prova::Scrivi_File(file, testo);
    FrmStart.Tabella_DB = "lista.csv";
    FrmStart.Campo_DB = "*";
    bool caricata = true;
    // The list keeps its texts in pieces of 4 MiB: the first is given, the second is not.
    da_lasciare = 1;
    soglia_fallimento = 4 << 20;
    EXPECT_NO_THROW(caricata = Carica_Database(Tipi::Csv, file, Stringa_Connessione(Tipi::Csv, file)));
    EXPECT_EQ(soglia_fallimento.load(), 0u) << "no allocation failed";
    EXPECT_FALSE(caricata);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T136 '" + file + "' (Not enough memory to read the source.)");
    EXPECT_TRUE(Nel_Log("Errore durante il caricamento del database '" + file +
                        "' (Not enough memory to read the source.) N° 3051"));
    EXPECT_GT(ListView1.Conta(), 0);
    EXPECT_LT(ListView1.Conta(), 50000);
    EXPECT_TRUE(ListView1.Visibile());
}

// The same while the source is opened: the connection's error.
TEST_F(Memoria_Esaurita, DuranteLaConnessione) {
    std::string pagina = "<table><tr><td>a@b.it</td></tr></table>";
    pagina += std::string(2 << 20, ' ');
    const std::string file = dir_ / "pagina.html";
    prova::Scrivi_File(file, pagina);
    bool connessa = true;
    soglia_fallimento = 1 << 20; // the page is read whole
    EXPECT_NO_THROW(connessa = Connetti_Database(Tipi::Html, file, Stringa_Connessione(Tipi::Html, file)));
    EXPECT_EQ(soglia_fallimento.load(), 0u) << "no allocation failed";
    EXPECT_FALSE(connessa);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T902 '" + file + "' (Not enough memory to read the source.)");
    EXPECT_TRUE(Nel_Log("(Not enough memory to read the source.) N° 3051"));
}

} // namespace
} // namespace orvalis
