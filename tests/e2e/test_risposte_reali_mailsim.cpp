// Replies that real mail servers sent (tests/support/Risposte_Reali.h), each served by a server of
// its own on 127.88.70.x, judged through `orvalis-cli check` and through `orvalis-cli verify`: the
// same outcome both ways, the one each line calls for, and nothing that names a block, a policy, a
// quota or a temporary condition deletes an address. Then the ways a domain's exchangers can fail
// (127.88.71.x): each exchanger is tried in order of preference before a row ends, and a domain
// that accepts no mail (null MX) is invalid both ways.
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Risposte_Reali.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvalis::prova {
namespace {

class Risposte_Reali_Mailsim : public ::testing::Test {
protected:
    void SetUp() override {
        internet_ = std::make_unique<Variabile_Ambiente>("ORVALIS_INTERNET", "1");
        radice_ = std::make_unique<Variabile_Ambiente>("ORVALIS_ROOT", dir_.Percorso() + "radice");
    }
    std::string Impostazioni(const std::string& Dns) {
        std::filesystem::create_directories(dir_ / "programma");
        return Prepara_Impostazioni(dir_ / "programma/", {{"General_DNS1", Dns}});
    }
    Esecuzione Cli(const std::vector<std::string>& Argomenti, int Limite_Secondi = 90) {
        return Esegui_Programma(ORVALIS_CLI, Argomenti, dir_.Percorso(), Limite_Secondi);
    }
    // The outcome, category and exchanger of each address, by check and by verify.
    struct Esiti_Due_Vie {
        std::map<std::string, Riga_Risultato> verify, check;
    };
    Esiti_Due_Vie Entrambe(const std::string& Impostazioni_File, const std::vector<std::string>& Indirizzi) {
        Esiti_Due_Vie e;
        std::string lista;
        for (const auto& i : Indirizzi)
            lista += i + "\r\n";
        Scrivi_File(dir_ / "lista.csv", lista);
        const Esecuzione v = Cli({"verify", "--settings", Impostazioni_File, dir_ / "lista.csv"});
        EXPECT_EQ(v.Uscita, 0) << v.Errori;
        for (const auto& r : Leggi_Risultati(v.Uscita_Standard))
            e.verify[r.Indirizzo] = r;
        for (const auto& i : Indirizzi) {
            const Esecuzione c = Cli({"check", "--settings", Impostazioni_File, i});
            EXPECT_EQ(c.Uscita, 0) << i << ": " << c.Errori;
            // check prints: outcome, category, exchanger, explanation.
            std::istringstream in(c.Uscita_Standard);
            Riga_Risultato r;
            std::string esito;
            std::getline(in, esito, '\t');
            std::getline(in, r.Categoria, '\t');
            std::getline(in, r.Server_MX, '\t');
            r.Indirizzo = i;
            r.Esito = esito.empty() ? -1 : std::stoi(esito);
            e.check[i] = r;
        }
        return e;
    }

    Cartella_Temporanea dir_;
    std::unique_ptr<Variabile_Ambiente> internet_, radice_;
};

TEST_F(Risposte_Reali_Mailsim, StessoEsitoPerCheckEVerify) {
    const auto& reali = Risposte_Reali();
    ASSERT_LE(reali.size(), 200u);
    std::vector<std::string> indirizzi;
    // Each reply as mailsim's raw bytes: its lines ended with CR LF, written as escapes.
    std::string scenario_finale;
    for (std::size_t i = 0; i < reali.size(); ++i) {
        std::string testo;
        for (std::size_t k = 0; k < reali[i].Testo.size(); ++k) {
            if (reali[i].Testo.compare(k, 2, "\r\n") == 0) {
                testo += "\\r\\n";
                ++k;
            } else {
                testo += reali[i].Testo[k];
            }
        }
        const std::string n = std::to_string(i + 1), ip = "127.88.70." + std::to_string(i + 10);
        indirizzi.push_back("utente" + n + "@r" + n + ".test");
        scenario_finale += "\n[domain r" + n + ".test]\nmx 10 " + ip + "\n[server " + ip + "]\nraw " +
                           reali[i].Passo + " " + testo + "\\r\\n\n";
    }
    Mailsim rete(dir_.Percorso(), "dns 127.88.70.1\n" + scenario_finale);
    ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
    const Esiti_Due_Vie e = Entrambe(Impostazioni("127.88.70.1"), indirizzi);
    ASSERT_EQ(e.verify.size(), reali.size());
    for (std::size_t i = 0; i < reali.size(); ++i) {
        SCOPED_TRACE(reali[i].Testo + " (" + reali[i].Fonte + ")");
        const Riga_Risultato& v = e.verify.at(indirizzi[i]);
        const Riga_Risultato& c = e.check.at(indirizzi[i]);
        EXPECT_EQ(v.Esito, reali[i].Esito);
        EXPECT_EQ(c.Esito, v.Esito);
        EXPECT_EQ(c.Categoria, v.Categoria);
        // Only a mailbox that does not exist is invalid.
        if (reali[i].Esito != 2 && reali[i].Esito != 17) {
            EXPECT_NE(v.Categoria, "2");
        }
    }
}

// The exchangers of a domain, each tried in order of preference before the row ends.
TEST_F(Risposte_Reali_Mailsim, OgniScambiatoreProvato) {
    const std::string scenario = R"(dns 127.88.71.1

[domain primo-giu.test]
mx 20 127.88.71.11
mx 10 127.88.71.10

[domain tutti-giu.test]
mx 10 127.88.71.10
mx 20 127.88.71.12

[domain azzerato.test]
mx 10 127.88.71.12
mx 20 127.88.71.11

[domain nullo.test]
mx 0 .

[domain guasto.test]
servfail

[domain formato.test]
rcode formerr

[domain alias.test]
cname vero.test
mx 10 127.88.71.11

[server 127.88.71.10]
refuse

[server 127.88.71.11]
accept all

[server 127.88.71.12]
reset
)";
    Mailsim rete(dir_.Percorso(), scenario);
    ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
    struct Caso {
        std::string indirizzo;
        int esito;
        std::string categoria, server_mx;
    };
    const std::vector<Caso> casi = {
        {"x@primo-giu.test", 0, "0", "127.88.71.11"},  // refused at the best, accepted at the second
        {"x@azzerato.test", 0, "0", "127.88.71.11"},   // reset before the greeting at the best
        {"x@tutti-giu.test", 11, "1", "127.88.71.12"}, // every exchanger failed: nothing was learnt
        {"x@nullo.test", 9, "2", ""},                  // RFC 7505: the domain accepts no mail
        {"x@guasto.test", 19, "1", ""},
        {"x@formato.test", 19, "1", ""},
        {"x@nessuno.test", 3, "2", ""},
        {"x@alias.test", 0, "0", "127.88.71.11"},
    };
    std::vector<std::string> indirizzi;
    for (const auto& c : casi)
        indirizzi.push_back(c.indirizzo);
    const Esiti_Due_Vie e = Entrambe(Impostazioni("127.88.71.1"), indirizzi);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        ASSERT_EQ(e.verify.count(c.indirizzo), 1u);
        EXPECT_EQ(e.verify.at(c.indirizzo).Esito, c.esito);
        EXPECT_EQ(e.verify.at(c.indirizzo).Categoria, c.categoria);
        EXPECT_EQ(e.check.at(c.indirizzo).Esito, c.esito);
        EXPECT_EQ(e.check.at(c.indirizzo).Categoria, c.categoria);
        if (!c.server_mx.empty()) {
            EXPECT_EQ(e.verify.at(c.indirizzo).Server_MX, c.server_mx);
            EXPECT_EQ(e.check.at(c.indirizzo).Server_MX, c.server_mx);
        }
    }
}

} // namespace
} // namespace orvalis::prova
