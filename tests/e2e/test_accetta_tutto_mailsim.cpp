// The accept-all check through orvalis-cli against mailsim on 127.89.1.x (and 127.89.2.x): a domain whose
// exchanger accepts any mailbox, a normal one, and one whose probe cannot conclude; each domain is probed
// once whatever its number of rows, and the setting turns the probes off.
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orvalis::prova {
namespace {

const std::string Scenario = R"(dns 127.89.1.1

[domain tutto.test]
mx 10 127.89.1.10

[domain normale.test]
mx 10 127.89.1.11

[domain guasto.test]
mx 10 127.89.1.12

[server 127.89.1.10]
name mx.tutto.test

[server 127.89.1.11]
name mx.normale.test
accept a@normale.test b@normale.test
unknown 550 5.1.1 <%m>: no such user here

[server 127.89.1.12]
name mx.guasto.test
accept a@guasto.test
unknown 421 4.7.0 try again later
)";

// The same network on 127.89.N.x, for a test that runs beside the one on 127.89.1.x.
std::string Scenario_Su(int N) {
    std::string s = Scenario;
    const std::string altra = "127.89." + std::to_string(N) + ".";
    for (std::size_t p = s.find("127.89.1."); p != std::string::npos;
         p = s.find("127.89.1.", p + altra.size()))
        s.replace(p, 9, altra);
    return s;
}

// The value of a field of one JSON line as written (a string with its quotes, or a literal).
std::string Campo_Json(const std::string& Riga, const std::string& Nome) {
    const std::string chiave = "\"" + Nome + "\":";
    const auto p = Riga.find(chiave);
    if (p == std::string::npos) return "<missing>";
    const auto inizio = p + chiave.size();
    if (Riga[inizio] == '"') {
        std::size_t fine = inizio + 1;
        while (fine < Riga.size() && Riga[fine] != '"')
            fine += Riga[fine] == '\\' ? 2 : 1;
        return Riga.substr(inizio, fine - inizio + 1);
    }
    return Riga.substr(inizio, Riga.find_first_of(",}", inizio) - inizio);
}

// The made-up mailboxes mailsim was asked for, by server.
std::map<std::string, std::vector<std::string>> Sonde(const std::string& Log,
                                                      const std::vector<std::string>& Indirizzi) {
    static const std::regex casuale("RCPT TO: ?<([a-z0-9]{20})@([a-z.]+)>");
    std::map<std::string, std::vector<std::string>> sonde;
    for (const auto& c : Comandi_Smtp(Log)) {
        std::smatch m;
        if (!std::regex_search(c.Comando, m, casuale)) continue;
        const std::string indirizzo = m[1].str() + "@" + m[2].str();
        if (std::find(Indirizzi.begin(), Indirizzi.end(), indirizzo) == Indirizzi.end())
            sonde[c.Server].push_back(indirizzo);
    }
    return sonde;
}

int Conta_RCPT(const std::string& Log) {
    int n = 0;
    for (const auto& c : Comandi_Smtp(Log))
        n += c.Comando.rfind("RCPT", 0) == 0;
    return n;
}

class Accetta_Tutto_Mailsim : public ::testing::Test {
protected:
    void SetUp() override {
        internet_ = std::make_unique<Variabile_Ambiente>("ORVALIS_INTERNET", "1");
        radice_ = std::make_unique<Variabile_Ambiente>("ORVALIS_ROOT", dir_.Percorso() + "radice");
    }

    // A settings folder of its own; Controllo "" leaves the key out of the file.
    std::string Impostazioni(const std::string& Nome, const std::string& Controllo, int Rete = 1) {
        const std::string cartella = dir_.Percorso() + Nome + "/";
        std::filesystem::create_directories(cartella);
        std::map<std::string, std::string> valori = {
            {"General_DNS1", "127.89." + std::to_string(Rete) + ".1"}};
        if (!Controllo.empty()) valori["Performance_AcceptAll_Check"] = Controllo;
        const std::string file = Prepara_Impostazioni(cartella, valori);
        if (Controllo.empty()) {
            std::string testo = Leggi_File(file);
            const auto p = testo.find("Performance_AcceptAll_Check");
            testo.erase(p, testo.find('\n', p) + 1 - p);
            Scrivi_File(file, testo);
        }
        return file;
    }

    std::string Lista(const std::vector<std::string>& Indirizzi) {
        std::string testo;
        for (const auto& i : Indirizzi)
            testo += i + "\r\n";
        Scrivi_File(dir_ / "lista.csv", testo);
        return dir_ / "lista.csv";
    }

    Esecuzione Cli(const std::vector<std::string>& Argomenti) {
        return Esegui_Programma(ORVALIS_CLI, Argomenti, dir_.Percorso());
    }

    Cartella_Temporanea dir_;
    std::unique_ptr<Variabile_Ambiente> internet_, radice_;
};

struct Caso {
    std::string indirizzo;
    int esito;
    bool accetta_tutto;
};
// Several rows per domain: whatever their number, each domain is probed once.
const std::vector<Caso> Casi = {
    {"a@tutto.test", 0, true},          {"b@tutto.test", 0, true},    {"c@tutto.test", 0, true},
    {"d@tutto.test", 0, true},          {"a@normale.test", 0, false}, {"b@normale.test", 0, false},
    {"nessuno@normale.test", 2, false}, {"a@guasto.test", 0, false}, // its probe gets 421: says nothing
};

std::vector<std::string> Indirizzi() {
    std::vector<std::string> v;
    for (const auto& c : Casi)
        v.push_back(c.indirizzo);
    return v;
}

// The check on by default (a settings file without the key): notes, category names and the JSON
// flag from one table, one made-up mailbox per domain at the exchanger of its valid rows, and the
// state file keeps the mark for a resumed run, which probes nothing again.
TEST_F(Accetta_Tutto_Mailsim, SegnaIDominiCheAccettanoTuttoConUnaSondaPerDominio) {
    Mailsim rete(dir_.Percorso(), Scenario, "rete1");
    ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
    const std::string stato = dir_ / "stato.txt";
    const Esecuzione e = Cli({"verify", "--settings", Impostazioni("predefinito", ""), "--format", "json",
                              "--save-state", stato, Lista(Indirizzi())});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;

    const std::string nota_tutto = "\"" + Testo_Inglese(909) + "\"",
                      nota_valida = "\"" + Testo_Inglese(90) + "\"";
    ASSERT_NE(nota_tutto, "\"\"");
    std::istringstream righe(e.Uscita_Standard);
    std::string riga;
    std::size_t n = 0;
    for (; std::getline(righe, riga) && n < Casi.size(); ++n) {
        const Caso& c = Casi[n];
        SCOPED_TRACE(c.indirizzo);
        EXPECT_EQ(Campo_Json(riga, "address"), "\"" + c.indirizzo + "\"");
        EXPECT_EQ(Campo_Json(riga, "outcome"), std::to_string(c.esito));
        EXPECT_EQ(Campo_Json(riga, "accept_all"), c.accetta_tutto ? "true" : "false");
        if (c.esito == 0) {
            EXPECT_EQ(Campo_Json(riga, "category"), "0");
            EXPECT_EQ(Campo_Json(riga, "category_name"),
                      c.accetta_tutto ? "\"valid (accept-all)\"" : "\"valid\"");
            EXPECT_EQ(Campo_Json(riga, "note"), c.accetta_tutto ? nota_tutto : nota_valida);
        }
    }
    EXPECT_EQ(n, Casi.size()) << e.Uscita_Standard;

    const std::string log = rete.Ferma();
    const auto sonde = Sonde(log, Indirizzi());
    EXPECT_EQ(sonde.size(), 3u) << log;
    for (const char* server : {"127.89.1.10", "127.89.1.11", "127.89.1.12"})
        EXPECT_EQ(sonde.count(server) ? sonde.at(server).size() : 0u, 1u) << server;
    // Each probe's mailbox is of its server's domain and made afresh.
    if (sonde.size() == 3u) {
        EXPECT_NE(sonde.at("127.89.1.10")[0].find("@tutto.test"), std::string::npos);
        EXPECT_NE(sonde.at("127.89.1.11")[0].find("@normale.test"), std::string::npos);
        EXPECT_NE(sonde.at("127.89.1.10")[0].substr(0, 20), sonde.at("127.89.1.11")[0].substr(0, 20));
    }
    EXPECT_EQ(Conta_RCPT(log), static_cast<int>(Casi.size()) + 3);

    // The state file is as it always is; the file beside it names the accept-all rows. A row added
    // to the state is verified on resuming: its domain, known from the marked rows to accept any
    // address, is not probed again.
    const std::string testo_stato = Leggi_File(stato);
    EXPECT_NE(testo_stato.find("a@tutto.test#_#_#4#_#_#127.89.1.10#_#_#0\r\n"), std::string::npos)
        << testo_stato;
    EXPECT_NE(testo_stato.find("a@normale.test#_#_#4#_#_#127.89.1.11#_#_#0\r\n"), std::string::npos)
        << testo_stato;
    const std::string segnate = Leggi_File(stato + ".accept-all");
    EXPECT_NE(segnate.find("\ta@tutto.test\r\n"), std::string::npos) << segnate;
    EXPECT_EQ(segnate.find("normale"), std::string::npos) << segnate;
    Scrivi_File(stato, testo_stato + "e@tutto.test\r\n");
    Mailsim rete2(dir_.Percorso(), Scenario, "rete2");
    ASSERT_TRUE(rete2.Pronto()) << rete2.Motivo();
    const Esecuzione ripresa =
        Cli({"resume", "--settings", Impostazioni("ripresa", "1"), "--format", "text", stato});
    EXPECT_EQ(ripresa.Uscita, 0) << ripresa.Errori;
    EXPECT_NE(ripresa.Uscita_Standard.find("valid: 8 (accept-all: 5)"), std::string::npos)
        << ripresa.Uscita_Standard << ripresa.Errori;
    const std::string log2 = rete2.Ferma();
    EXPECT_EQ(Conta_RCPT(log2), 1) << log2;
}

// The check off: no probe at all, no row marked; the text summary counts none.
TEST_F(Accetta_Tutto_Mailsim, SpentoNonSondaNulla) {
    Mailsim rete(dir_.Percorso(), Scenario_Su(2), "rete");
    ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
    const Esecuzione e =
        Cli({"verify", "--settings", Impostazioni("spento", "0", 2), "--format", "text", Lista(Indirizzi())});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    EXPECT_NE(e.Uscita_Standard.find("valid: 7 (accept-all: 0)"), std::string::npos) << e.Uscita_Standard;
    EXPECT_EQ(e.Uscita_Standard.find("valid (accept-all)"), std::string::npos) << e.Uscita_Standard;
    const std::string log = rete.Ferma();
    EXPECT_TRUE(Sonde(log, Indirizzi()).empty()) << log;
    EXPECT_EQ(Conta_RCPT(log), static_cast<int>(Casi.size()));
}

} // namespace
} // namespace orvalis::prova
