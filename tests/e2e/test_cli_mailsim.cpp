// orvalis-cli as a user runs it, against a mail network simulated by mailsim on 127.88.x.y: each
// test has a third octet of its own (its DNS server is 127.88.N.1), so the tests can run side by
// side. The program runs with a settings folder of its own in a temporary folder.
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvalis::prova {
namespace {

class Cli_Mailsim : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform layer would refuse the run on a machine without a default route; and its
        // stores (error log, registry) go to the temporary folder, not the user's.
        internet_ = std::make_unique<Variabile_Ambiente>("ORVALIS_INTERNET", "1");
        radice_ = std::make_unique<Variabile_Ambiente>("ORVALIS_ROOT", dir_.Percorso() + "radice");
    }

    // Starts mailsim; the test stops at once when it cannot.
    void Avvia_Rete(const std::string& Scenario) {
        rete_ = std::make_unique<Mailsim>(dir_.Percorso(), Scenario);
        ASSERT_TRUE(rete_->Pronto()) << rete_->Motivo();
    }
    std::string Log_Rete() { return rete_->Ferma(); }

    std::string Impostazioni(const std::map<std::string, std::string>& Valori) {
        std::filesystem::create_directories(dir_ / "programma");
        return Prepara_Impostazioni(dir_ / "programma/", Valori);
    }
    // The activity log the run wrote beside its settings.
    std::string Log_Attivita() {
        std::string tutto;
        for (int n = 1; std::filesystem::exists(dir_ / ("programma/LogFile" + std::to_string(n) + ".txt"));
             ++n)
            tutto += Leggi_File(dir_ / ("programma/LogFile" + std::to_string(n) + ".txt"));
        return tutto;
    }

    std::string Lista(const std::string& Nome, const std::vector<std::string>& Indirizzi) {
        std::string testo;
        for (const auto& i : Indirizzi)
            testo += i + "\r\n";
        Scrivi_File(dir_ / Nome, testo);
        return dir_ / Nome;
    }

    Esecuzione Cli(const std::vector<std::string>& Argomenti) {
        return Esegui_Programma(ORVALIS_CLI, Argomenti, dir_.Percorso());
    }

    Cartella_Temporanea dir_;
    std::unique_ptr<Variabile_Ambiente> internet_, radice_;
    std::unique_ptr<Mailsim> rete_;
};

// Every outcome a row of a run can end with. Notes on the cases whose way there is not obvious:
// - a refused TCP connection is found out by the first read (the connect only waits for it to be
//   started), so it is a socket error, 11, like a reset;
// - 9 for a missing exchanger: an answer that begins with an alias record names none; and 9 for a
//   connection that cannot even be started: the exchanger is the loopback broadcast address, which
//   the kernel refuses to connect to (ENETUNREACH) before anything is sent;
// - 15: the DNS server address is the loopback broadcast address, to which the kernel refuses to
//   send a datagram (EACCES): the query cannot be sent, nothing leaves the machine. These rows run
//   with that DNS server, the others with the simulated one;
// - 12 is never final: the first exchanger answers RCPT TO with 450, the row moves on, tries the
//   best exchanger once more (the first change keeps the lowest preference), then the second
//   record, which accepts;
// - 31: a DNS server that never answers costs the row one 6-second wait;
// - 32: answers without the recursion-available bit are retried and stay unusable;
// - 19 also for an answer whose exchanger name is a compression pointer to itself.
const std::string Scenario_Esiti = R"(dns 127.88.1.1

[domain valido.test]
mx 10 127.88.1.10

[domain grigio.test]
mx 10 127.88.1.20
mx 20 127.88.1.21

[domain alias.test]
cname altrove.test
mx 10 127.88.1.10

[domain reset.test]
mx 10 127.88.1.30

[domain chiuso.test]
mx 10 127.88.1.31

[domain loquace.test]
mx 10 127.88.1.32

[domain saluto.test]
mx 10 127.88.1.33

[domain irraggiungibile.test]
mx 10 127.255.255.255

[domain guasto.test]
servfail

[domain rifiutato.test]
refused

[domain nonimpl.test]
rcode notimp

[domain muto.test]
silent

[domain senzara.test]
no-ra
mx 10 127.88.1.10

[domain anello.test]
pointer-loop
mx 10 127.88.1.10

[server 127.88.1.10]
name mx.valido.test
accept ok@valido.test altro.ok@valido.test
mailbox casella450@valido.test 450 4.1.1 <%m>: User unknown in virtual mailbox table
mailbox pieno@valido.test 552 5.2.2 <%m>: Mailbox full
mailbox strano@valido.test 299 what is this
mailbox troppi@valido.test 452 4.5.3 Too many recipients
mailbox sintassi@valido.test 501 5.1.3 Bad recipient address syntax
mailbox politica@valido.test 554 5.7.1 <%m>: Relay access denied
mailbox relay@valido.test 550 5.7.1 <%m>: Relaying denied
mailbox frase@valido.test 550 <%m>: Recipient address rejected: Access denied
unknown 550 5.1.1 <%m>: no such user here

[server 127.88.1.20]
name mx1.grigio.test
rcpt 450 4.7.1 <%m>: try again later

[server 127.88.1.21]
name mx2.grigio.test

[server 127.88.1.30]
reset

[server 127.88.1.31]
refuse

[server 127.88.1.32]
talk 300

[server 127.88.1.33]
greeting 554 5.3.2 no service for you
)";

TEST_F(Cli_Mailsim, OgniEsitoConCategoriaEServer) {
    const std::string dominio_inesistente = Testo_Inglese(174), non_cercato = Testo_Inglese(75),
                      errore_dns = Testo_Inglese(86), timeout_dns = Testo_Inglese(84),
                      risposta_non_valida = Testo_Inglese(88);
    ASSERT_FALSE(dominio_inesistente.empty());
    struct Caso {
        std::string indirizzo;
        int esito;
        std::string categoria, server_mx;
        bool dns_rifiutato = false; // verified with a DNS server the kernel will not send to
    };
    const std::vector<Caso> casi = {
        {"ok@valido.test", 0, "0", "127.88.1.10"},
        {"nessuno@valido.test", 2, "2", "127.88.1.10"},
        {"casella450@valido.test", 2, "2", "127.88.1.10"}, // 450 with "User unknown" in its text
        {"nessuno@nessuno.test", 3, "2", dominio_inesistente},
        {"x@guasto.test", 19, "1", errore_dns}, // SERVFAIL says nothing about the domain
        {"senza.chiocciola.test", 4, "2", non_cercato},
        {"x@alias.test", 2, "2", "127.88.1.10"}, // the exchanger of the alias's target
        {"x@irraggiungibile.test", 9, "2", "127.255.255.255"},
        {"x@reset.test", 11, "2", "127.88.1.30"},
        {"x@chiuso.test", 11, "2", "127.88.1.31"},
        {"x@grigio.test", 0, "0", "127.88.1.21"},
        {"pieno@valido.test", 13, "2", "127.88.1.10"},
        {"strano@valido.test", 14, "1", "127.88.1.10"},
        {"x@loquace.test", 14, "1", "127.88.1.32"}, // text without end instead of a greeting
        {"troppi@valido.test", 16, "2", "127.88.1.10"},
        {"sintassi@valido.test", 17, "2", "127.88.1.10"},
        {"politica@valido.test", 18, "1", "127.88.1.10"},
        {"relay@valido.test", 18, "1", "127.88.1.10"}, // "550 5.7.1" outweighs 550
        {"frase@valido.test", 18, "1", "127.88.1.10"}, // a listed rejection phrase outweighs 550
        {"x@saluto.test", 18, "1", "127.88.1.33"},     // greeting 554
        {"x@rifiutato.test", 19, "1", errore_dns},
        {"x@nonimpl.test", 19, "1", errore_dns},
        {"x@anello.test", 19, "1", errore_dns},
        {"x@muto.test", 31, "1", timeout_dns},
        {"x@senzara.test", 32, "1", risposta_non_valida},
        {"altro.ok@valido.test", 15, "1", "", true},
    };

    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(Scenario_Esiti));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.1.1"}});
    std::vector<std::string> simulata, rifiutata;
    for (const auto& c : casi)
        (c.dns_rifiutato ? rifiutata : simulata).push_back(c.indirizzo);

    const Esecuzione prima = Cli({"verify", "--settings", impostazioni, Lista("esiti.csv", simulata)});
    ASSERT_EQ(prima.Uscita, 0) << prima.Errori;
    const Esecuzione seconda = Cli(
        {"verify", "--settings", impostazioni, "--dns", "127.255.255.255", Lista("esiti15.csv", rifiutata)});
    ASSERT_EQ(seconda.Uscita, 0) << seconda.Errori;
    const std::string log = Log_Rete();

    std::map<std::string, Riga_Risultato> risultati;
    const auto r1 = Leggi_Risultati(prima.Uscita_Standard), r2 = Leggi_Risultati(seconda.Uscita_Standard);
    ASSERT_EQ(r1.size(), simulata.size()) << prima.Uscita_Standard;
    ASSERT_EQ(r2.size(), rifiutata.size()) << seconda.Uscita_Standard;
    for (std::size_t i = 0; i < r1.size(); ++i) {
        EXPECT_EQ(r1[i].Riga, static_cast<int>(i) + 1);
        risultati[r1[i].Indirizzo] = r1[i];
    }
    for (const auto& r : r2)
        risultati[r.Indirizzo] = r;

    std::set<int> coperti;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        ASSERT_EQ(risultati.count(c.indirizzo), 1u);
        const Riga_Risultato& r = risultati[c.indirizzo];
        EXPECT_EQ(r.Esito, c.esito);
        EXPECT_EQ(r.Categoria, c.categoria);
        EXPECT_EQ(r.Server_MX, c.server_mx);
        coperti.insert(c.esito);
    }
    EXPECT_EQ(coperti, (std::set<int>{0, 2, 3, 4, 9, 11, 13, 14, 15, 16, 17, 18, 19, 31, 32}));

    // The way of the greylisted row: 450 from the best exchanger twice, then accepted by the
    // second one. Every other mailbox was asked exactly once.
    const auto rcpt = Risposte_RCPT(log);
    std::vector<std::string> passi_grigio;
    for (const auto& c : Comandi_Smtp(log))
        if (c.Comando.find("<x@grigio.test>") != std::string::npos)
            passi_grigio.push_back(c.Server + " " + std::to_string(c.Codice));
    EXPECT_EQ(passi_grigio,
              (std::vector<std::string>{"127.88.1.20 450", "127.88.1.20 450", "127.88.1.21 250"}));
    EXPECT_EQ(rcpt.at("ok@valido.test"), std::vector<int>{250});
    EXPECT_EQ(rcpt.at("nessuno@valido.test"), std::vector<int>{550});
    EXPECT_EQ(rcpt.count("altro.ok@valido.test"), 0u); // its DNS query never left
}

// Slow servers: every reply comes later than the response time, so no conversation ends on its
// first visit. The queue fills while rows are taken, and the revisits drain it.
TEST_F(Cli_Mailsim, ServerLentiRiempionoLaCodaCheSiSvuotaConLeRivisite) {
    std::string scenario = "dns 127.88.2.1\n";
    std::vector<std::string> indirizzi;
    for (int d = 1; d <= 3; ++d) {
        scenario +=
            "[domain lento" + std::to_string(d) + ".test]\nmx 10 127.88.2." + std::to_string(10 + d) + "\n";
        scenario += "[server 127.88.2." + std::to_string(10 + d) + "]\ndelay 120\n";
        for (int i = 1; i <= 10; ++i)
            indirizzi.push_back("utente" + std::to_string(i) + "@lento" + std::to_string(d) + ".test");
    }
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.2.1"},
                                                   {"Performance_Response_Time", "40"},
                                                   {"Performance_Refresh_Email", "5"},
                                                   {"Performance_Final_TimeOut", "1"}});
    const Esecuzione e = Cli({"verify", "--settings", impostazioni, Lista("lenti.csv", indirizzi)});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const std::string log = Log_Rete();

    const auto righe = Leggi_Risultati(e.Uscita_Standard);
    ASSERT_EQ(righe.size(), indirizzi.size());
    for (const auto& r : righe) {
        SCOPED_TRACE(r.Indirizzo);
        EXPECT_EQ(r.Esito, 0);
        EXPECT_EQ(r.Categoria, "0");
    }
    // The queue held many conversations at once: by the time the first RCPT TO arrived, most
    // rows had their connection open already.
    const auto comandi = Comandi_Smtp(log);
    int connessioni_prima_del_primo_rcpt = 0;
    for (const auto& c : comandi) {
        if (c.Comando.rfind("RCPT", 0) == 0) break;
        if (c.Comando == "(connect)") ++connessioni_prima_del_primo_rcpt;
    }
    EXPECT_GE(connessioni_prima_del_primo_rcpt, 10);
    // Revisits found servers that had not answered yet, and every mailbox was asked once.
    const std::string attivita = Log_Attivita();
    EXPECT_NE(attivita.find("<B> ? - (il server non ha ancora risposto)"), std::string::npos);
    const auto rcpt = Risposte_RCPT(log);
    EXPECT_EQ(rcpt.size(), indirizzi.size());
    for (const auto& i : indirizzi)
        EXPECT_EQ(rcpt.count(i) ? rcpt.at(i) : std::vector<int>{}, std::vector<int>{250}) << i;
}

// Performance_Final_TimeOut is in whole minutes; with 0, a row still waiting is given up at the
// first revisit that comes after a full pass over the queue once every row has been taken.
TEST_F(Cli_Mailsim, TimeoutFinaleDaEsito10) {
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete("dns 127.88.3.1\n"
                                       "[domain muto.test]\nmx 10 127.88.3.10\n"
                                       "[domain valido.test]\nmx 10 127.88.3.11\n"
                                       "[server 127.88.3.10]\nsilent\n"
                                       "[server 127.88.3.11]\n"));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.3.1"},
                                                   {"Performance_Response_Time", "100"},
                                                   {"Performance_Final_TimeOut", "0"}});
    const Esecuzione e =
        Cli({"verify", "--settings", impostazioni,
             Lista("timeout.csv", {"a@muto.test", "b@valido.test", "c@muto.test", "d@muto.test"})});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const auto righe = Leggi_Risultati(e.Uscita_Standard);
    ASSERT_EQ(righe.size(), 4u);
    for (const auto& r : righe) {
        SCOPED_TRACE(r.Indirizzo);
        const bool muto = r.Indirizzo.find("muto") != std::string::npos;
        EXPECT_EQ(r.Esito, muto ? 10 : 0);
        EXPECT_EQ(r.Categoria, muto ? "1" : "0");
        EXPECT_EQ(r.Server_MX, muto ? "127.88.3.10" : "127.88.3.11");
    }
    // The silent server was connected to and never heard a command: nothing was sent after the
    // missing greeting, and giving the row up sent nothing either.
    int connessioni = 0;
    for (const auto& c : Comandi_Smtp(Log_Rete())) {
        if (c.Server != "127.88.3.10") continue;
        EXPECT_EQ(c.Comando, "(connect)");
        ++connessioni;
    }
    EXPECT_EQ(connessioni, 3);
}

// Domain and syntax only: every row is final after its first visit and no SMTP server is
// contacted.
TEST_F(Cli_Mailsim, SoloDominioESintassiSenzaSmtp) {
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete("dns 127.88.4.1\n"
                                       "[domain valido.test]\nmx 10 127.88.4.10\n"
                                       "[domain alias.test]\ncname altrove.test\nmx 10 127.88.4.10\n"
                                       "[domain rifiutato.test]\nrefused\n"
                                       "[server 127.88.4.10]\naccept nessuno@valido.test\n"));
    const std::string impostazioni =
        Impostazioni({{"General_DNS1", "127.88.4.1"}, {"Performance_Verify_Type", "1"}});
    struct Caso {
        std::string indirizzo;
        int esito;
        std::string categoria, server_mx;
    };
    const std::vector<Caso> casi = {
        {"chiunque@valido.test", 0, "0", "127.88.4.10"}, // the server knows no such mailbox
        {"senza.chiocciola", 4, "2", Testo_Inglese(75)},  {"x@nessuno.test", 3, "2", Testo_Inglese(174)},
        {"x@rifiutato.test", 19, "1", Testo_Inglese(86)}, {"x@alias.test", 0, "0", "127.88.4.10"},
    };
    std::vector<std::string> indirizzi;
    for (const auto& c : casi)
        indirizzi.push_back(c.indirizzo);
    const Esecuzione e = Cli({"verify", "--settings", impostazioni, Lista("dominio.csv", indirizzi)});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const auto righe = Leggi_Risultati(e.Uscita_Standard);
    ASSERT_EQ(righe.size(), casi.size());
    for (std::size_t i = 0; i < casi.size(); ++i) {
        SCOPED_TRACE(casi[i].indirizzo);
        EXPECT_EQ(righe[i].Esito, casi[i].esito);
        EXPECT_EQ(righe[i].Categoria, casi[i].categoria);
        EXPECT_EQ(righe[i].Server_MX, casi[i].server_mx);
    }
    const std::string log = Log_Rete();
    EXPECT_NE(log.find(" dns 127.88.4.1 "), std::string::npos) << log; // the network was used
    EXPECT_EQ(log.find(" smtp "), std::string::npos) << log;
    // One lookup per row with a domain: nothing was visited twice.
    std::size_t query = 0;
    for (auto p = log.find(" MX "); p != std::string::npos; p = log.find(" MX ", p + 1))
        ++query;
    EXPECT_EQ(query, 4u);
}

TEST_F(Cli_Mailsim, RigaDiComandoEFileMancante) {
    const Esecuzione aiuto = Cli({"--help"});
    EXPECT_EQ(aiuto.Uscita, 0);
    EXPECT_NE(aiuto.Uscita_Standard.find("Usage: orvalis-cli"), std::string::npos);

    const std::vector<std::vector<std::string>> errori_di_uso = {
        {},
        {"verify"},
        {"check"},
        {"frulla", "x.csv"},
        {"verify", "--bogus", "x.csv"},
        {"verify", "a.csv", "b.csv"},
        {"verify", "x.csv", "--settings"},
        {"check", "--table", "T", "a@b.it"},
    };
    for (const auto& argomenti : errori_di_uso) {
        std::string riga;
        for (const auto& a : argomenti)
            riga += a + " ";
        SCOPED_TRACE(riga);
        const Esecuzione e = Cli(argomenti);
        EXPECT_EQ(e.Uscita, 2);
        EXPECT_NE(e.Errori.find("orvalis-cli: "), std::string::npos);
        EXPECT_TRUE(e.Uscita_Standard.empty());
    }

    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.5.1"}});
    const Esecuzione mancante = Cli({"verify", "--settings", impostazioni, dir_ / "nessuna_lista.csv"});
    EXPECT_EQ(mancante.Uscita, 1);
    EXPECT_NE(mancante.Errori.find("nessuna_lista.csv: no such file"), std::string::npos) << mancante.Errori;
    EXPECT_TRUE(mancante.Uscita_Standard.empty());
}

} // namespace
} // namespace orvalis::prova
