#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

// Lines with the date and time prefix replaced by "P:" so they can be compared.
std::vector<std::string> Normalizza(const std::vector<std::string>& righe) {
    static const std::regex prefisso(R"(^\([^)]*\) )");
    std::vector<std::string> r;
    for (const auto& riga : righe)
        r.push_back(std::regex_replace(riga, prefisso, "P:"));
    return r;
}

std::vector<std::string> Righe_Del_File(const std::string& contenuto) {
    std::vector<std::string> righe;
    std::size_t inizio = 0;
    for (auto fine = contenuto.find("\r\n"); fine != std::string::npos;
         fine = contenuto.find("\r\n", inizio)) {
        righe.push_back(contenuto.substr(inizio, fine - inizio));
        inizio = fine + 2;
    }
    EXPECT_EQ(inizio, contenuto.size()) << "every line ends in CR LF";
    return Normalizza(righe);
}

// A file's content with the date and time that open its lines replaced by "(P) ".
std::string Senza_Date(const std::string& contenuto) {
    static const std::regex prefisso(R"((^|\r\n)\([^)\r\n]*\) )");
    return std::regex_replace(contenuto, prefisso, "$1(P) ");
}

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir.Percorso();
        GlobalSetting = {};
        GlobalSetting.Log_Max_File_Size = 100;
        Azzera_Lavagna();
    }
    void TearDown() override {
        GlobalSetting = {};
        TestiLingua = {};
        Azzera_Lavagna();
        Imposta_Righe_Massime_Lavagna(0);
    }
    prova::Cartella_Temporanea dir;
};

TEST_F(Log, TipiDiVoce) {
    TestiLingua[329] = "Separatore";
    struct Caso {
        std::string testo;
        Tipo_Log tipo;
        std::vector<std::string> righe; // in the file; Lavagna gets the same plus one empty slot
    };
    const Caso casi[] = {
        {"ciao", Tipo_Log::Semplice, {"P:ciao"}},
        {"", Tipo_Log::Semplice, {""}},
        {"ciao", static_cast<Tipo_Log>(7), {"P:ciao"}},
        {"ignorato", Tipo_Log::Esito_OK, {"P:- OK -", ""}},
        {"ignorato", Tipo_Log::Separatore, {"P:- Separatore -", ""}},
        {"blocco", Tipo_Log::Blocco, {"", "blocco", ""}},
        {"a\rb", Tipo_Log::Semplice, {"P:a", "P:b"}},
        {"a\r\rb", Tipo_Log::Semplice, {"P:a", "", "b"}},
        // The entry's own trailing line end makes no line of its own; other line ends still split.
        {"RCPT TO:<x@ab.cd>\r\n", Tipo_Log::Semplice, {"P:RCPT TO:<x@ab.cd>"}},
        {"250 ok\n", Tipo_Log::Semplice, {"P:250 ok"}},
        {"220-uno\r\n220 due\r\n", Tipo_Log::Semplice, {"P:220-uno", "P:\n220 due"}},
        {"a\r", Tipo_Log::Semplice, {"P:a", ""}},
        {"blocco\r\n", Tipo_Log::Blocco, {"", "blocco", ""}},
        {"abc", Tipo_Log::Intestazione, {"P:<=======>", "P:      abc", "P:<=======>", ""}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.tipo)) + " '" + c.testo + "'");
        // Each case in a new file: the log, which holds its file open, is told that it is gone.
        ::unlink((dir / "LogFile1.txt").c_str());
        Chiudi_Log();
        Azzera_Lavagna();
        ScriviLog(c.testo, c.tipo);
        EXPECT_EQ(Righe_Del_File(prova::Leggi_File(dir / "LogFile1.txt")), c.righe);
        auto attese = c.righe;
        attese.emplace_back();
        EXPECT_EQ(Normalizza(Lavagna), attese);
    }
}

TEST_F(Log, ScelteDelFile) {
    std::string nuovo;
    EXPECT_EQ(NomeFileLog(nuovo), "");
    EXPECT_EQ(nuovo, "LogFile1.txt");
    ScriviLog("uno", Tipo_Log::Semplice);
    EXPECT_TRUE(prova::Leggi_File(dir / "LogFile1.txt").find("uno") != std::string::npos);
    EXPECT_EQ(NomeFileLog(nuovo), "LogFile1.txt");
    EXPECT_EQ(nuovo, "");

    // A file at the limit: the next entry starts LogFile2, and until then "File Log" shows LogFile1.
    // The files are changed behind the log's back here, so it is made to look at them again each
    // time (it counts the size of the file it writes itself).
    prova::Scrivi_File(dir / "LogFile1.txt", std::string(100 * 1024, 'x'));
    Chiudi_Log();
    EXPECT_EQ(NomeFileLog(nuovo), "LogFile1.txt");
    EXPECT_EQ(nuovo, "LogFile2.txt");
    ScriviLog("due", Tipo_Log::Semplice);
    EXPECT_EQ(prova::Leggi_File(dir / "LogFile1.txt").size(), 100u * 1024);
    EXPECT_TRUE(prova::Leggi_File(dir / "LogFile2.txt").find("due") != std::string::npos);

    // An entry that starts below the limit is written whole, past the limit.
    prova::Scrivi_File(dir / "LogFile2.txt", std::string(100 * 1024 - 1, 'x'));
    Chiudi_Log();
    ScriviLog(std::string(500, 'y'), Tipo_Log::Semplice);
    EXPECT_GT(prova::Leggi_File(dir / "LogFile2.txt").size(), 100u * 1024);
    EXPECT_FALSE(prova::Leggi_File(dir / "LogFile3.txt").size());

    // A later file present: entries go there even when an earlier one is below the limit.
    prova::Scrivi_File(dir / "LogFile1.txt", "");
    prova::Scrivi_File(dir / "LogFile3.txt", "");
    Chiudi_Log();
    ScriviLog("tre", Tipo_Log::Semplice);
    EXPECT_TRUE(prova::Leggi_File(dir / "LogFile3.txt").find("tre") != std::string::npos);
    EXPECT_EQ(prova::Leggi_File(dir / "LogFile1.txt"), "");
}

// The bytes a run of entries leaves in the log files, file by file, as the log has always written
// them: every kind of entry, a file carried past the limit by its last entry, a file that ends
// exactly at the limit and one that ends a byte below it, and the limit raised and lowered between
// entries. Only the dates are left out of the comparison.
TEST_F(Log, ByteScrittiNeiFileNumerati) {
    struct Passo {
        std::string Testo;
        Tipo_Log Tipo = Tipo_Log::Semplice;
        int Limite_Kb = 0; // not 0: the size limit changes here instead of an entry
    };
    const Passo Passi[] = {
        // LogFile1: every kind of entry, then one that carries the file past 1 KB.
        {"Caricamento degli indirizzi da '/tmp/lista.csv' ..."},
        {"", Tipo_Log::Esito_OK},
        {"220 mx.esempio.test ESMTP\r\n"},
        {"220-uno\r\n220 due\r\n"},
        {"a\rb"},
        {"a\r\rb"},
        {""},
        {"tipo sconosciuto", static_cast<Tipo_Log>(7)},
        {"", Tipo_Log::Separatore},
        {"Fine Verifica indirizzo => a@esempio.test", Tipo_Log::Intestazione},
        {"Errore nel modulo di prova", Tipo_Log::Blocco},
        {std::string(1100, 'x')},
        // LogFile2: entries without a date, so that the file ends exactly at the limit.
        {std::string(1000, 'b'), Tipo_Log::Blocco},
        {std::string(12, 'c'), Tipo_Log::Blocco},
        // LogFile3: one byte below the limit, so the entry after it still goes there.
        {std::string(1011, 'd'), Tipo_Log::Blocco},
        {"", Tipo_Log::Blocco},
        {"ancora nel terzo"},
        // LogFile4: a higher limit keeps the file going, a lower one closes it.
        {"quarto"},
        {"", Tipo_Log::Semplice, 2},
        {std::string(1500, 'e'), Tipo_Log::Blocco},
        {"ancora nel quarto"},
        {"", Tipo_Log::Semplice, 1},
        {"quinto"},
    };
    // Each file's lines; each line ends in CR LF in the file.
    const std::pair<std::string, std::vector<std::string>> attesi[] = {
        {"LogFile1.txt",
         {"(P) Caricamento degli indirizzi da '/tmp/lista.csv' ...",
          "(P) - OK -",
          "",
          "(P) 220 mx.esempio.test ESMTP",
          "(P) 220-uno",
          "(P) \n220 due",
          "(P) a",
          "(P) b",
          "(P) a",
          "",
          "b",
          "",
          "(P) tipo sconosciuto",
          "(P) - Nuova sezione -",
          "",
          "(P) <=============================================>",
          "(P)       Fine Verifica indirizzo => a@esempio.test",
          "(P) <=============================================>",
          "",
          "",
          "Errore nel modulo di prova",
          "",
          "(P) " + std::string(1100, 'x')}},
        {"LogFile2.txt", {"", std::string(1000, 'b'), "", "", "cccccccccccc", ""}},
        {"LogFile3.txt", {"", std::string(1011, 'd'), "", "", "", "", "(P) ancora nel terzo"}},
        {"LogFile4.txt", {"(P) quarto", "", std::string(1500, 'e'), "", "(P) ancora nel quarto"}},
        {"LogFile5.txt", {"(P) quinto"}},
    };
    TestiLingua[329] = "Nuova sezione";
    GlobalSetting.Log_Max_File_Size = 1;
    for (const auto& p : Passi) {
        if (p.Limite_Kb)
            GlobalSetting.Log_Max_File_Size = p.Limite_Kb;
        else
            ScriviLog(p.Testo, p.Tipo);
    }
    for (const auto& [nome, righe] : attesi) {
        std::string contenuto;
        for (const auto& riga : righe)
            contenuto += riga + "\r\n";
        EXPECT_EQ(Senza_Date(prova::Leggi_File(dir / nome)), contenuto) << nome;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "LogFile6.txt"));
}

TEST_F(Log, LavagnaDimezzata) {
    // Limit 100 KB: halved as soon as the last index exceeds 2048.
    for (int i = 1; i <= 2048; ++i)
        ScriviLog("r" + std::to_string(i), Tipo_Log::Semplice);
    ASSERT_EQ(Lavagna.size(), 2049u);
    EXPECT_EQ(Normalizza({Lavagna.front()}).front(), "P:r1");
    ScriviLog("r2049", Tipo_Log::Semplice);
    // U was 2049: slots 1024 .. 2049 are kept.
    ASSERT_EQ(Lavagna.size(), 1026u);
    EXPECT_EQ(Normalizza({Lavagna.front()}).front(), "P:r1025");
    EXPECT_EQ(Normalizza({Lavagna[Lavagna.size() - 2]}).front(), "P:r2049");
    EXPECT_EQ(Lavagna.back(), "");
}

// A size limit of 0 (an emptied box, a settings file without the line, the settings not read yet)
// or below sets no limit: the entries go on in one file, and the window's lines are not halved.
TEST_F(Log, LimiteZeroONegativoSenzaLimite) {
    for (const std::int32_t limite : {0, -5}) {
        SCOPED_TRACE(limite);
        prova::Cartella_Temporanea cartella;
        CartellaProgramma = cartella.Percorso();
        GlobalSetting.Log_Max_File_Size = limite;
        Azzera_Lavagna();
        for (int i = 1; i <= 50; ++i)
            ScriviLog("voce " + std::to_string(i), Tipo_Log::Semplice);
        EXPECT_EQ(Righe_Del_File(prova::Leggi_File(cartella / "LogFile1.txt")).size(), 50u);
        EXPECT_FALSE(std::filesystem::exists(cartella / "LogFile2.txt"));
        std::string nuovo;
        EXPECT_EQ(NomeFileLog(nuovo), "LogFile1.txt");
        EXPECT_EQ(nuovo, "");
        EXPECT_EQ(Lavagna.size(), 51u);
    }
}

// The log follows the program folder: the entries go to the folder's own files, and coming back
// to a folder goes on in its current file.
TEST_F(Log, CambioDiCartella) {
    prova::Cartella_Temporanea altra;
    ScriviLog("uno", Tipo_Log::Semplice);
    CartellaProgramma = altra.Percorso();
    ScriviLog("due", Tipo_Log::Semplice);
    CartellaProgramma = dir.Percorso();
    ScriviLog("tre", Tipo_Log::Semplice);
    EXPECT_EQ(Righe_Del_File(prova::Leggi_File(dir / "LogFile1.txt")),
              (std::vector<std::string>{"P:uno", "P:tre"}));
    EXPECT_EQ(Righe_Del_File(prova::Leggi_File(altra / "LogFile1.txt")), std::vector<std::string>{"P:due"});
}

// Whatever the size limit of the files, the window keeps at most the bound's most recent lines, so
// a long run does not grow its memory; the oldest go a tenth of the bound at a time.
TEST_F(Log, LavagnaLimitataAlleRigheRecenti) {
    GlobalSetting.Log_Max_File_Size = 1000000;
    Imposta_Righe_Massime_Lavagna(20);
    std::vector<std::string> scritte;
    for (int i = 1; i <= 60; ++i) {
        // Entries of one line and of four (the banner), as a run writes them.
        const std::string testo = "r" + std::to_string(i);
        ScriviLog(testo, i % 3 ? Tipo_Log::Semplice : Tipo_Log::Intestazione);
        if (i % 3) {
            scritte.push_back("P:" + testo);
        } else {
            const std::string regola = "P:<" + std::string(testo.size() + 4, '=') + ">";
            scritte.insert(scritte.end(), {regola, "P:      " + testo, regola, ""});
        }
        ASSERT_LE(Lavagna.size() - 1, 20u) << "after entry " << i;
        ASSERT_EQ(Lavagna.back(), "");
        // What it holds is the end of what was written, without a gap.
        const std::vector<std::string> tenute = Normalizza({Lavagna.begin(), Lavagna.end() - 1});
        ASSERT_TRUE(std::equal(tenute.rbegin(), tenute.rend(), scritte.rbegin())) << "after entry " << i;
    }
    EXPECT_GE(Lavagna.size() - 1, 18u);
    // The files keep everything.
    EXPECT_EQ(Righe_Del_File(prova::Leggi_File(dir / "LogFile1.txt")), scritte);
}

TEST_F(Log, FileNonScrivibileSegnalatoUnaVolta) {
    prova::Messaggi_Registrati msg;
    // A missing program folder makes every open fail, also for root.
    CartellaProgramma = dir / "manca/";
    ScriviLog("uno", Tipo_Log::Semplice);
    ScriviLog("due", Tipo_Log::Semplice);
    EXPECT_EQ(msg.Voci.size(), 1u);
    ASSERT_EQ(Lavagna.size(), 3u);
    EXPECT_EQ(Normalizza(Lavagna), (std::vector<std::string>{"P:uno", "P:due", ""}));
}

} // namespace
} // namespace orvalis
