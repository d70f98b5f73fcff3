// Checks the language files delivered in data/ on their own terms: the files are read here with a
// small reader of this test, not with the program's loader, so that a fault of either shows up.
#include "tests/support/Supporto.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view Separatore = "=%!%=";
constexpr std::size_t Righe_Massime = 1000;

const char* const File_Lingua[] = {"Lang_Ita.dat", "Lang_Eng.dat", "Lang_Fra.dat",
                                   "Lang_Deu.dat", "Lang_Esp.dat", "Lang_Chi.dat",
                                   "Lang_Jap.dat", "Lang_Rus.dat", "Lang_Ch2.dat"};

// Position of the first invalid byte of a UTF-8 text, or npos when the whole text is valid
// (no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t Errore_Utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t seguiti = 0;
        std::uint32_t cp = 0, minimo = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            seguiti = 1, cp = b & 0x1Fu, minimo = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            seguiti = 2, cp = b & 0x0Fu, minimo = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            seguiti = 3, cp = b & 0x07u, minimo = 0x10000;
        } else {
            return i;
        }
        if (i + seguiti >= s.size()) return i;
        for (std::size_t k = 1; k <= seguiti; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += seguiti + 1;
    }
    return std::string_view::npos;
}

struct File_Letto {
    std::string dati;
    std::vector<std::string> righe; // without their CR LF
    std::string difetto;            // empty when every line ends in CR LF
};

File_Letto Leggi_Righe(const std::string& percorso) {
    File_Letto r;
    r.dati = orvalis::prova::Leggi_File(percorso);
    std::size_t inizio = 0;
    while (inizio < r.dati.size()) {
        const auto lf = r.dati.find('\n', inizio);
        if (lf == std::string::npos) {
            if (r.difetto.empty()) r.difetto = "the last line has no CR LF";
            r.righe.push_back(r.dati.substr(inizio));
            break;
        }
        if (lf == inizio || r.dati[lf - 1] != '\r') {
            if (r.difetto.empty())
                r.difetto = "line " + std::to_string(r.righe.size() + 1) + " ends in a bare LF";
            r.righe.push_back(r.dati.substr(inizio, lf - inizio));
        } else {
            r.righe.push_back(r.dati.substr(inizio, lf - 1 - inizio));
        }
        inizio = lf + 1;
    }
    for (std::size_t i = 0; i < r.righe.size() && r.difetto.empty(); ++i)
        if (r.righe[i].find('\r') != std::string::npos)
            r.difetto = "line " + std::to_string(i + 1) + " holds a bare CR";
    return r;
}

// Text n of a file: the line from its sixth character, cut before a separator that does not
// stand at the first text position. Characters, not bytes, are counted.
std::string Testo(const File_Letto& f, std::size_t n) {
    if (n == 0 || n > f.righe.size()) return {};
    const std::string& riga = f.righe[n - 1];
    std::size_t i = 0, caratteri = 0;
    while (i < riga.size() && caratteri < 5) {
        ++i;
        while (i < riga.size() && (static_cast<unsigned char>(riga[i]) & 0xC0) == 0x80)
            ++i;
        ++caratteri;
    }
    if (caratteri < 5) return {};
    std::string testo = riga.substr(i);
    const auto p = testo.find(Separatore);
    if (p != std::string::npos && p > 0) testo.resize(p);
    return testo;
}

// The texts the program names in core/Testi.h: number and name, as the header's lines
// "constexpr int Name = number;" give them. Read as text so that the test sees every name without a
// list of them kept by hand.
std::multimap<int, std::string> Numeri_Con_Nome() {
    std::multimap<int, std::string> numeri;
    const std::string testo = orvalis::prova::Leggi_File(ORVALIS_SOURCE_DIR "/core/Testi.h");
    const std::regex costante(R"(constexpr\s+int\s+(\w+)\s*=\s*(\d+)\s*;)");
    for (auto it = std::sregex_iterator(testo.begin(), testo.end(), costante); it != std::sregex_iterator();
         ++it)
        numeri.emplace(std::stoi((*it)[2].str()), (*it)[1].str());
    return numeri;
}

// The numbers in use, each with the description of its use: those of testi_usati.txt (which also
// lists texts of the design the program does not show yet) and every number core/Testi.h names.
std::map<int, std::string> Numeri_Usati() {
    std::map<int, std::string> numeri;
    std::ifstream f(ORVALIS_SOURCE_DIR "/tests/core/testi_usati.txt", std::ios::binary);
    std::string riga;
    while (std::getline(f, riga)) {
        if (riga.empty()) continue;
        const auto tab = riga.find('\t');
        const int n = std::stoi(riga.substr(0, tab));
        numeri[n] = tab == std::string::npos ? std::string() : riga.substr(tab + 1);
    }
    for (const auto& [n, nome] : Numeri_Con_Nome())
        numeri.emplace(n, std::string());
    return numeri;
}

std::string Percorso_Dati(const char* nome) {
    return std::string(ORVALIS_DATA_DIR) + "/" + nome;
}

TEST(FileLingua, ElencoDeiNumeriUsati) {
    const auto numeri = Numeri_Usati();
    ASSERT_FALSE(numeri.empty()) << "testi_usati.txt is missing or empty";
    for (const auto& [n, uso] : numeri) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, static_cast<int>(Righe_Massime));
        // A number named in core/Testi.h but missing from testi_usati.txt has no description.
        EXPECT_FALSE(uso.empty()) << "number " << n << " has no description";
    }
    // Texts the program itself relies on beyond the captions.
    for (int n : {60, 262, 329, 901})
        EXPECT_TRUE(numeri.count(n)) << n;
}

TEST(FileLingua, OgniNumeroHaUnSoloNome) {
    const auto nomi = Numeri_Con_Nome();
    ASSERT_FALSE(nomi.empty()) << "core/Testi.h is missing or names no text";
    std::set<std::string> visti;
    for (auto it = nomi.begin(); it != nomi.end(); ++it) {
        EXPECT_EQ(nomi.count(it->first), 1u)
            << "number " << it->first << " is named " << it->second << " and otherwise";
        EXPECT_TRUE(visti.insert(it->second).second) << it->second << " names two numbers";
    }
}

// The program refers to its texts only by the names of core/Testi.h: a bare number handed to the
// translation would escape the checks above.
TEST(FileLingua, NessunNumeroDiTestoSenzaNome) {
    const std::regex chiamata(R"(\b(Traduci|T|Didascalia)\(\s*("[^"]*",\s*)?\(?\s*[0-9])");
    std::size_t letti = 0;
    for (const char* cartella : {"common", "core", "engine", "sources", "shell", "cli"}) {
        const std::filesystem::path radice = std::filesystem::path(ORVALIS_SOURCE_DIR) / cartella;
        for (const auto& voce : std::filesystem::recursive_directory_iterator(radice)) {
            const auto estensione = voce.path().extension();
            if (!voce.is_regular_file() || (estensione != ".cpp" && estensione != ".h")) continue;
            ++letti;
            std::istringstream righe(orvalis::prova::Leggi_File(voce.path().string()));
            std::string riga;
            for (int numero = 1; std::getline(righe, riga); ++numero) {
                std::smatch m;
                EXPECT_FALSE(std::regex_search(riga, m, chiamata))
                    << voce.path().string() << ":" << numero << ": " << m.str();
            }
        }
    }
    EXPECT_GT(letti, 50u);
}

class OgniFileLingua : public ::testing::TestWithParam<const char*> {};

TEST_P(OgniFileLingua, FormatoDelleRighe) {
    const File_Letto f = Leggi_Righe(Percorso_Dati(GetParam()));
    ASSERT_FALSE(f.dati.empty()) << GetParam() << " is missing or empty";
    EXPECT_NE(f.dati.substr(0, 3), "\xEF\xBB\xBF") << "the file starts with a byte order mark";
    const auto errore = Errore_Utf8(f.dati);
    EXPECT_EQ(errore, std::string::npos) << "invalid UTF-8 at byte " << errore;
    EXPECT_EQ(f.difetto, "");
    EXPECT_LE(f.righe.size(), Righe_Massime);
    for (std::size_t i = 0; i < f.righe.size(); ++i) {
        std::string atteso = std::to_string(i + 1);
        atteso.insert(0, 5 - std::min<std::size_t>(5, atteso.size()), '0');
        EXPECT_EQ(f.righe[i].substr(0, 5), atteso) << "line " << i + 1;
    }
}

TEST_P(OgniFileLingua, OgniNumeroUsatoHaIlSuoTesto) {
    const File_Letto f = Leggi_Righe(Percorso_Dati(GetParam()));
    for (const auto& [n, uso] : Numeri_Usati()) {
        const std::string t = Testo(f, static_cast<std::size_t>(n));
        EXPECT_FALSE(t.empty()) << "text " << n << " (" << uso << ") is empty";
        EXPECT_NE(t.rfind(Separatore, 0), 0u) << "text " << n << " starts with the separator";
        for (unsigned char c : t)
            EXPECT_GE(c, 0x20) << "text " << n << " holds a control character";
    }
}

TEST_P(OgniFileLingua, NessunSegnapostoDaSostituire) {
    // The program glues texts together; a text never carries a placeholder to be filled in.
    const File_Letto f = Leggi_Righe(Percorso_Dati(GetParam()));
    for (std::size_t n = 1; n <= f.righe.size(); ++n) {
        const std::string t = Testo(f, n);
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            const char c = t[i + 1];
            const bool lettera_o_cifra =
                (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            EXPECT_FALSE(t[i] == '%' && lettera_o_cifra) << "text " << n << ": " << t;
            EXPECT_FALSE(t[i] == '{' && c >= '0' && c <= '9') << "text " << n << ": " << t;
        }
    }
}

TEST_P(OgniFileLingua, StessiNumeriEAcceleratoriDellItaliano) {
    const File_Letto italiano = Leggi_Righe(Percorso_Dati("Lang_Ita.dat"));
    const File_Letto f = Leggi_Righe(Percorso_Dati(GetParam()));
    const std::size_t righe = std::max(italiano.righe.size(), f.righe.size());
    auto acceleratori = [](const std::string& t) {
        int n = 0;
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == '&' && t[i + 1] != ' ' && t[i + 1] != '&') ++n;
        return n;
    };
    for (std::size_t n = 1; n <= righe; ++n) {
        const std::string a = Testo(italiano, n), b = Testo(f, n);
        // A number is in use in every language or in none.
        EXPECT_EQ(a.empty(), b.empty()) << "text " << n;
        // A caption with a keyboard accelerator keeps exactly one in every language.
        EXPECT_EQ(acceleratori(a), acceleratori(b)) << "text " << n << ": " << b;
    }
}

// The About box names the program's licence in every language: the GNU General Public License,
// version 3 (or later).
TEST_P(OgniFileLingua, AvvisoDellaLicenza) {
    const std::string t = Testo(Leggi_Righe(Percorso_Dati(GetParam())), 1);
    EXPECT_NE(t.find("GNU"), std::string::npos) << t;
    EXPECT_TRUE(t.find("General Public License") != std::string::npos || t.find("GPL") != std::string::npos)
        << t;
    EXPECT_NE(t.find('3'), std::string::npos) << t;
}

// Misspellings once found in the files, in any language's texts.
TEST_P(OgniFileLingua, NessunRefusoGiaTrovato) {
    const File_Letto f = Leggi_Righe(Percorso_Dati(GetParam()));
    for (std::size_t n = 1; n <= f.righe.size(); ++n)
        for (const char* refuso : {"Inforamzioni", "Imostazioni"})
            EXPECT_EQ(Testo(f, n).find(refuso), std::string::npos) << "text " << n << ": " << refuso;
}

INSTANTIATE_TEST_SUITE_P(NoveLingue, OgniFileLingua, ::testing::ValuesIn(File_Lingua),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string nome = p.param;
                             return nome.substr(5, 3);
                         });

TEST(FileLingua, TestiItalianiDelProgetto) {
    const File_Letto f = Leggi_Righe(Percorso_Dati("Lang_Ita.dat"));
    const std::pair<int, const char*> attesi[] = {
        {1, "Questo programma è software libero: è possibile ridistribuirlo e/o modificarlo secondo i "
            "termini della GNU General Public License pubblicata dalla Free Software Foundation, versione 3 "
            "o (a scelta) qualsiasi versione successiva. È distribuito SENZA ALCUNA GARANZIA; per i "
            "dettagli consultare la GNU General Public License."},
        {14, "Generale"},
        {15, "Prestazioni"},
        {16, "Rileva Automaticamente (consigliato)"},
        {17, "Configura Manualmente"},
        {18, "DNS primario"},
        {19, "DNS secondario"},
        {20, "Impostazioni Automatiche (consigliato)"},
        {21, "Dominio per HELO"},
        {22, "Dominio per MAIL FROM"},
        {23, "Dimensione massima"},
        {24, "Non aggiornare file di Log (non consigliato)"},
        {27, "Impostazioni di Default"},
        {28, "Tempo di risposta del server"},
        {29, "(Millisecondi)"},
        {30, "TimeOut finale"},
        {31, "(Minuti)"},
        {32, "Verifica E-Mail in coda ogni"},
        {33, "(Righe)"},
        {34, "E-Mail in coda massime"},
        {35, "(E-Mail)"},
        {36, "Completa (raccomandata)"},
        {37, "Solo Dominio e sintassi"},
        {47, "Esegui"},
        {48, "Sospendi"},
        {49, "Resetta"},
        {50, "Esegui test"},
        {51, "Verifica Singola"},
        {52, "(indirizzo Email)"},
        {53, "Scorrimento automatico"},
        {54, "Email Caricate"},
        {55, "Email Verificate"},
        {56, "Email Valide"},
        {57, "Email invalide"},
        {58, "Email Non verificate"},
        {59, "Email in Coda"},
        {60, "Ready."},
        {62, "&File"},
        {63, "Visualizza"},
        {64, "Opzioni"},
        {65, "Apri File"},
        {66, "Carica Stato"},
        {67, "Salva Risultati"},
        {68, "Salva Stato"},
        {69, "Esci"},
        {70, "File Log"},
        {71, "Finestra di Log"},
        {72, "Configura"},
        {74, "Informazioni su"},
        {161, "Stato"},
        {162, "Note"},
        {171, "OK"},
        {172, "&Info"},
        {177, "Lista verificata"},
    };
    for (const auto& [n, testo] : attesi)
        EXPECT_EQ(Testo(f, static_cast<std::size_t>(n)), testo) << "text " << n;
}

} // namespace
