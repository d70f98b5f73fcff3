/*
 * Tests RegistraErroreNonGestito: each report shows one critical box titled "Errore non gestito"
 * and is appended, ending in CRLF, to Error.Log under the drive_c folder of ORVALIS_ROOT. The
 * fixture points ORVALIS_ROOT at a fresh temporary folder and collects the boxes in messaggi, so
 * each test starts with no log and no messages. The cases cover the text layout, growing a log
 * that already exists, and a log path that cannot be written.
 */
#include "common/Errori.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;
using prova::Messaggi_Registrati;
using prova::Variabile_Ambiente;

// Members are built in declaration order, so cartella exists before radice reads its path.
class Errori : public ::testing::Test {
protected:
    Cartella_Temporanea cartella;
    Variabile_Ambiente radice{"ORVALIS_ROOT", cartella.Percorso()};
    Messaggi_Registrati messaggi;
};

TEST_F(Errori, RigaMostrataEAggiuntaAlLog) {
    // The expected texts show the layout. A known number gets its text in parentheses, and an
    // unknown one gets "Unknown error" and the number. The line is written as given, even when
    // negative. A non-empty description follows after two blanks, in parentheses.
    const struct {
        const char* modulo;
        const char* routine;
        int numero, riga;
        const char* descrizione;
        const char* attesa;
    } casi[] = {
        {"Generale", "GetSpecialfolder", 5, 3, "",
         "Modulo =>Generale , Routine => GetSpecialfolder , Errore N\u00B0 5 (Invalid procedure call or "
         "argument) "
         "riga = 3"},
        {"Generale", "ChkFile", 52, 1, "File = /tmp/a*b",
         "Modulo =>Generale , Routine => ChkFile , Errore N\u00B0 52 (Bad file name or number) riga = 1  "
         "(File = "
         "/tmp/a*b)"},
        {"Module1", "Main", 99999, -2, "",
         "Modulo =>Module1 , Routine => Main , Errore N\u00B0 99999 (Unknown error "
         "99999) riga = -2"},
    };
    std::string log_atteso;
    for (const auto& c : casi) {
        // Cleared for each case so that the size check counts only the box from this call.
        messaggi.Voci.clear();
        RegistraErroreNonGestito(c.modulo, c.routine, c.numero, c.riga, c.descrizione);
        ASSERT_EQ(messaggi.Voci.size(), 1u);
        EXPECT_EQ(messaggi.Voci[0].Testo, c.attesa);
        EXPECT_EQ(messaggi.Voci[0].Titolo, "Errore non gestito");
        EXPECT_EQ(messaggi.Voci[0].Icona, Icona_Messaggio::Critica);
        EXPECT_EQ(messaggi.Voci[0].Pulsanti, Pulsanti_Messaggio::Ok);
        // Each report becomes one log line ending in CRLF, in call order, so the expected log is
        // built the same way.
        log_atteso += std::string(c.attesa) + "\r\n";
    }
    EXPECT_EQ(Percorso_Error_Log(), cartella / "drive_c/Error.Log");
    EXPECT_EQ(prova::Leggi_File(cartella / "drive_c/Error.Log"), log_atteso);
}

TEST_F(Errori, LogEsistenteSiAllunga) {
    std::filesystem::create_directories(cartella / "drive_c");
    prova::Scrivi_File(cartella / "drive_c/Error.Log", "vecchia riga\r\n");
    // Called without a description, so the log line ends at the line number.
    RegistraErroreNonGestito("Generale", "Ritardo", 6, 2);
    EXPECT_EQ(
        prova::Leggi_File(cartella / "drive_c/Error.Log"),
        "vecchia riga\r\nModulo =>Generale , Routine => Ritardo , Errore N\u00B0 6 (Overflow) riga = 2\r\n");
}

TEST_F(Errori, LogNonScrivibileNonFermaIlProgrammaEDettoUnaVolta) {
    std::filesystem::create_directories(cartella / "drive_c/Error.Log"); // a folder where the file should be
    ::testing::internal::CaptureStderr();
    RegistraErroreNonGestito("Generale", "ChkFile", 53, 1);
    RegistraErroreNonGestito("Generale", "ChkFile", 53, 2);
    // Two failing writes in a row: the first and last positions of "Error.Log" in stderr must
    // coincide, so the warning is printed once across both calls.
    const std::string errori = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(messaggi.Voci.size(), 2u); // the user still sees every report
    EXPECT_NE(errori.find("Error.Log"), std::string::npos) << errori;
    EXPECT_EQ(errori.find("Error.Log"), errori.rfind("Error.Log")) << errori;
}

} // namespace
} // namespace orvalis
