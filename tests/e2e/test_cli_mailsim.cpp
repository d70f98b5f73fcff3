// orvalis-cli as a user runs it, against a mail network simulated by mailsim on 127.88.x.y: each
// test has a third octet of its own (its DNS server is 127.88.N.1), so the tests can run side by
// side. The program runs with a settings folder of its own in a temporary folder.
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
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
    std::string Log_Attivita() { return Log_Attivita_In(dir_ / "programma"); }

    std::string Lista(const std::string& Nome, const std::vector<std::string>& Indirizzi) {
        std::string testo;
        for (const auto& i : Indirizzi)
            testo += i + "\r\n";
        Scrivi_File(dir_ / Nome, testo);
        return dir_ / Nome;
    }

    Esecuzione Cli(const std::vector<std::string>& Argomenti, int Limite_Secondi = 90) {
        return Esegui_Programma(ORVALIS_CLI, Argomenti, dir_.Percorso(), Limite_Secondi);
    }

    Cartella_Temporanea dir_;
    std::unique_ptr<Variabile_Ambiente> internet_, radice_;
    std::unique_ptr<Mailsim> rete_;
};

// Every outcome a row of a run can end with. Notes on the cases whose way there is not obvious:
// - a refused TCP connection, a reset before the greeting and a connection that cannot even be
//   started (the exchanger is the loopback broadcast address, which the kernel refuses to connect
//   to, ENETUNREACH) move the row on to its next exchanger; with none left it ends with 11, not
//   verified, since nothing was learnt about the mailbox;
// - 9 for a domain that accepts no mail: its only MX is the null MX of RFC 7505;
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

[domain nullo.test]
mx 0 .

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

// The addresses of the table below that the simulated network answers (all but the one verified
// with a DNS server the kernel will not send to), for the runs that compare two ways of verifying.
const std::vector<std::string> Indirizzi_Esiti = {
    "ok@valido.test",       "nessuno@valido.test",   "casella450@valido.test", "nessuno@nessuno.test",
    "x@guasto.test",        "senza.chiocciola.test", "x@alias.test",           "x@irraggiungibile.test",
    "x@reset.test",         "x@chiuso.test",         "x@grigio.test",          "pieno@valido.test",
    "strano@valido.test",   "x@loquace.test",        "troppi@valido.test",     "sintassi@valido.test",
    "politica@valido.test", "relay@valido.test",     "frase@valido.test",      "x@saluto.test",
    "x@rifiutato.test",     "x@nonimpl.test",        "x@anello.test",          "x@muto.test",
    "x@senzara.test",       "x@nullo.test"};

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
        {"x@irraggiungibile.test", 11, "1", "127.255.255.255"},
        {"x@reset.test", 11, "1", "127.88.1.30"},
        {"x@chiuso.test", 11, "1", "127.88.1.31"},
        {"x@nullo.test", 9, "2", Testo_Inglese(81)},
        {"x@grigio.test", 0, "0", "127.88.1.21"},
        {"pieno@valido.test", 13, "1", "127.88.1.10"}, // a full mailbox exists
        {"strano@valido.test", 14, "1", "127.88.1.10"},
        {"x@loquace.test", 14, "1", "127.88.1.32"}, // text without end instead of a greeting
        {"troppi@valido.test", 16, "1", "127.88.1.10"},
        {"sintassi@valido.test", 17, "2", "127.88.1.10"}, // 501 5.1.3 to RCPT TO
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

// The same table through a SOCKS5 proxy (dante, on 127.90.6.1 in front of a copy of the network on
// 127.88.61.x): every row ends as it does over direct connections, and every SMTP command of the
// proxied run reached the servers from the proxy. DNS stays direct.
TEST_F(Cli_Mailsim, OgniEsitoUgualeAttraversoIlProxy) {
    if (!Dante_Presente()) GTEST_SKIP() << "danted is not installed (" << Programma_Dante << ")";
    std::string scenario = Scenario_Esiti;
    for (std::size_t p = scenario.find("127.88.1."); p != std::string::npos;
         p = scenario.find("127.88.1.", p))
        scenario.replace(p, 9, "127.88.61.");
    const std::vector<std::string>& indirizzi = Indirizzi_Esiti;
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.61.1"}});
    const std::string lista = Lista("esiti_proxy.csv", indirizzi);

    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const Esecuzione diretta = Cli({"verify", "--settings", impostazioni, lista});
    ASSERT_EQ(diretta.Uscita, 0) << diretta.Errori;
    const std::size_t inizio_log = Log_Rete().size(); // the second network appends to the same log

    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    Dante dante(dir_.Percorso(), "127.90.6.1");
    ASSERT_TRUE(dante.Pronto()) << dante.Motivo();
    const Esecuzione proxy = Cli({"verify", "--settings", impostazioni, "--proxy", "127.90.6.1:1080", lista});
    ASSERT_EQ(proxy.Uscita, 0) << proxy.Errori;
    const std::string log = Log_Rete().substr(inizio_log);

    const auto r1 = Leggi_Risultati(diretta.Uscita_Standard), r2 = Leggi_Risultati(proxy.Uscita_Standard);
    ASSERT_EQ(r1.size(), indirizzi.size()) << diretta.Uscita_Standard;
    ASSERT_EQ(r2.size(), indirizzi.size()) << proxy.Uscita_Standard;
    for (std::size_t i = 0; i < r1.size(); ++i) {
        SCOPED_TRACE(r1[i].Indirizzo);
        EXPECT_EQ(r2[i].Indirizzo, r1[i].Indirizzo);
        EXPECT_EQ(r2[i].Esito, r1[i].Esito);
        EXPECT_EQ(r2[i].Categoria, r1[i].Categoria);
        EXPECT_EQ(r2[i].Server_MX, r1[i].Server_MX);
    }
    const auto comandi = Comandi_Smtp(log);
    ASSERT_FALSE(comandi.empty());
    for (const auto& c : comandi)
        EXPECT_EQ(c.Client.rfind("127.90.6.1:", 0), 0u) << c.Client << " " << c.Comando;
    // Nothing went wrong with the proxy itself: no message about it.
    EXPECT_EQ(proxy.Errori.find(Testo_Inglese(917)), std::string::npos) << proxy.Errori;
}

// The single check reads the same network the same way: every row of the outcome table (on a copy
// of the network on 127.88.62.x) gets the same outcome, category and exchanger from `check` as from
// `verify`.
TEST_F(Cli_Mailsim, CheckUgualeAVerify) {
    std::string scenario = Scenario_Esiti;
    for (std::size_t p = scenario.find("127.88.1."); p != std::string::npos;
         p = scenario.find("127.88.1.", p))
        scenario.replace(p, 9, "127.88.62.");
    const std::vector<std::string>& indirizzi = Indirizzi_Esiti;
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.62.1"}});
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const Esecuzione verifica = Cli({"verify", "--settings", impostazioni, Lista("uguali.csv", indirizzi)});
    ASSERT_EQ(verifica.Uscita, 0) << verifica.Errori;
    const auto righe = Leggi_Risultati(verifica.Uscita_Standard);
    ASSERT_EQ(righe.size(), indirizzi.size()) << verifica.Uscita_Standard;
    for (const auto& r : righe) {
        SCOPED_TRACE(r.Indirizzo);
        const Esecuzione c = Cli({"check", "--settings", impostazioni, "--format", "json", r.Indirizzo});
        ASSERT_EQ(c.Uscita, 0) << c.Errori;
        EXPECT_NE(c.Uscita_Standard.find("\"outcome\":" + std::to_string(r.Esito) + ","), std::string::npos)
            << c.Uscita_Standard << " verify: " << r.Esito;
        EXPECT_NE(c.Uscita_Standard.find("\"category\":" + r.Categoria + ","), std::string::npos)
            << c.Uscita_Standard;
    }
}

// Slow servers: every reply comes later than the response time, so no conversation ends at once.
// The queue fills while rows are taken and empties as the servers answer; the third server greets
// later than a visit period (a second), so its rows are noted as not answered yet.
TEST_F(Cli_Mailsim, ServerLentiRiempionoLaCodaCheSiSvuotaConLeRivisite) {
    std::string scenario = "dns 127.88.2.1\n";
    std::vector<std::string> indirizzi;
    for (int d = 1; d <= 3; ++d) {
        scenario +=
            "[domain lento" + std::to_string(d) + ".test]\nmx 10 127.88.2." + std::to_string(10 + d) + "\n";
        scenario += "[server 127.88.2." + std::to_string(10 + d) + "]\ndelay 120\n";
        if (d == 3) scenario += "delay greeting 1100\n";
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
    // Visits found a server that had not answered yet, and every mailbox was asked once.
    const std::string attivita = Log_Attivita();
    EXPECT_NE(attivita.find("<B> ? - (il server non ha ancora risposto)"), std::string::npos);
    const auto rcpt = Risposte_RCPT(log);
    EXPECT_EQ(rcpt.size(), indirizzi.size());
    for (const auto& i : indirizzi)
        EXPECT_EQ(rcpt.count(i) ? rcpt.at(i) : std::vector<int>{}, std::vector<int>{250}) << i;
}

// A short response time makes no row leave a server that is merely slow: every row has one
// connection, says QUIT as one command and closes after the server's reply (mailsim sees no reset),
// even with replies ten times later than the response time.
TEST_F(Cli_Mailsim, NessunaRafficaDiRiconnessioni) {
    std::string scenario = "dns 127.88.30.1\n";
    std::vector<std::string> indirizzi;
    for (int d = 1; d <= 3; ++d) {
        const std::string server = "127.88.30." + std::to_string(10 + d);
        scenario += "[domain piano" + std::to_string(d) + ".test]\nmx 10 " + server + "\n";
        scenario += "[server " + server + "]\ndelay 200\n";
        for (int i = 1; i <= 8; ++i)
            indirizzi.push_back("utente" + std::to_string(i) + "@piano" + std::to_string(d) + ".test");
    }
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.30.1"},
                                                   {"Performance_Response_Time", "20"},
                                                   {"Performance_Final_TimeOut", "1"}});
    const Esecuzione e = Cli({"verify", "--settings", impostazioni, Lista("piano.csv", indirizzi)});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const std::string log = Log_Rete();
    for (const auto& r : Leggi_Risultati(e.Uscita_Standard))
        EXPECT_EQ(r.Esito, 0) << r.Indirizzo;
    int connessioni = 0, quit = 0;
    for (const auto& c : Comandi_Smtp(log)) {
        connessioni += c.Comando == "(connect)";
        if (c.Comando == "QUIT") {
            ++quit;
            EXPECT_EQ(c.Codice, 221);
        }
    }
    EXPECT_EQ(connessioni, static_cast<int>(indirizzi.size()));
    EXPECT_EQ(quit, static_cast<int>(indirizzi.size()));
    EXPECT_EQ(log.find("(connection reset by the client)"), std::string::npos) << log;
}

// With few descriptors (ulimit -n 40) the run holds no more connections than it may open: the rows
// beyond wait for a free one instead of failing, and every address is verified. Replies come later
// than the response time, so without that bound every row would hold its connection at once.
TEST_F(Cli_Mailsim, PochiDescrittoriLeRigheAspettano) {
    std::string scenario = "dns 127.88.31.1\n";
    std::vector<std::string> indirizzi;
    for (int d = 1; d <= 3; ++d) {
        const std::string server = "127.88.31." + std::to_string(10 + d);
        scenario += "[domain pochi" + std::to_string(d) + ".test]\nmx 10 " + server + "\n";
        scenario += "[server " + server + "]\ndelay 50\n";
        for (int i = 1; i <= 25; ++i)
            indirizzi.push_back("utente" + std::to_string(i) + "@pochi" + std::to_string(d) + ".test");
    }
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.31.1"},
                                                   {"Performance_Response_Time", "10"},
                                                   {"Performance_Max_Per_Server", "100"}});
    const Esecuzione e = Esegui_Programma("/bin/sh",
                                          {"-c", "ulimit -n 40 && exec \"$0\" \"$@\"", ORVALIS_CLI, "verify",
                                           "--settings", impostazioni, Lista("pochi.csv", indirizzi)},
                                          dir_.Percorso(), 90);
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const auto righe = Leggi_Risultati(e.Uscita_Standard);
    ASSERT_EQ(righe.size(), indirizzi.size()) << e.Uscita_Standard;
    for (const auto& r : righe)
        EXPECT_EQ(r.Esito, 0) << r.Indirizzo;
    int connessioni = 0;
    for (const auto& c : Comandi_Smtp(Log_Rete()))
        connessioni += c.Comando == "(connect)";
    EXPECT_EQ(connessioni, static_cast<int>(indirizzi.size()));
}

// Performance_Final_TimeOut is in whole minutes, counted from a row's connection; with 0, a row
// still waiting is given up once one visit period (the response time, at least a second) has passed.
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

// Outgoing port 25 blocked: when the first connections to the exchangers of several domains all
// fail (dropped or refused) while DNS answers, the run says once, on standard error, what the likely
// cause is; it goes on and ends as it would have. A run where a few servers are down says nothing,
// and neither does the single check of an address whose exchanger answers; the single check of one
// whose exchanger cannot be reached says the same.
TEST_F(Cli_Mailsim, PortaVentiCinqueBloccataDettaUnaVolta) {
    std::string scenario = "dns 127.88.60.1\n";
    // Domains b1..b6 drop every connection (a firewall that drops), r1 refuses, ok1..ok5 answer.
    for (int i = 1; i <= 6; ++i)
        scenario += "[domain b" + std::to_string(i) + ".test]\nmx 10 127.88.60." + std::to_string(10 + i) +
                    "\n[server 127.88.60." + std::to_string(10 + i) + "]\nblackhole\n";
    scenario += "[domain r1.test]\nmx 10 127.88.60.30\n[server 127.88.60.30]\nrefuse\n";
    for (int i = 1; i <= 5; ++i)
        scenario += "[domain ok" + std::to_string(i) + ".test]\nmx 10 127.88.60." + std::to_string(40 + i) +
                    "\n[server 127.88.60." + std::to_string(40 + i) + "]\n";
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete(scenario));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.60.1"},
                                                   {"Performance_Response_Time", "1000"},
                                                   {"Performance_Final_TimeOut", "0"}});
    const std::string diagnosi = Testo_Inglese(922), titolo = Testo_Inglese(919);
    ASSERT_FALSE(diagnosi.empty());
    const auto volte = [&](const std::string& Testo) {
        std::size_t n = 0;
        for (std::size_t p = Testo.find(diagnosi); p != std::string::npos; p = Testo.find(diagnosi, p + 1))
            ++n;
        return n;
    };

    struct Caso {
        const char* nome;
        std::vector<std::string> indirizzi;
        bool detta;
    };
    const std::vector<Caso> casi = {
        // Every exchanger out of reach: said once, however many rows and domains follow.
        {"bloccata",
         {"a@b1.test", "b@b2.test", "c@r1.test", "d@b3.test", "e@b4.test", "f@b5.test", "g@b6.test",
          "h@b1.test"},
         true},
        // A few servers down among others that answer: nothing said.
        {"pochi_giu",
         {"a@b1.test", "b@r1.test", "c@ok1.test", "d@b2.test", "e@ok2.test", "f@ok3.test", "g@ok4.test",
          "h@ok5.test"},
         false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const Esecuzione e =
            Cli({"verify", "--settings", impostazioni, Lista(std::string(c.nome) + ".csv", c.indirizzi)});
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        EXPECT_EQ(volte(e.Errori), c.detta ? 1u : 0u) << e.Errori;
        if (c.detta) {
            EXPECT_NE(e.Errori.find(titolo + ": " + diagnosi), std::string::npos) << e.Errori;
        }
        // The run went on unchanged: every row final, the dropped ones given up (10), the refused
        // one a socket error (11), the others valid.
        const auto righe = Leggi_Risultati(e.Uscita_Standard);
        ASSERT_EQ(righe.size(), c.indirizzi.size());
        for (const auto& r : righe) {
            SCOPED_TRACE(r.Indirizzo);
            const int atteso = r.Indirizzo.find("@b") != std::string::npos    ? 10
                               : r.Indirizzo.find("@r1") != std::string::npos ? 11
                                                                              : 0;
            EXPECT_EQ(r.Esito, atteso);
        }
    }
    EXPECT_EQ(volte(Log_Attivita()), 1u);

    // The single check: an exchanger that refuses, one that answers.
    const Esecuzione rifiutato = Cli({"check", "--settings", impostazioni, "x@r1.test"});
    EXPECT_EQ(volte(rifiutato.Errori), 1u) << rifiutato.Errori;
    const Esecuzione risponde = Cli({"check", "--settings", impostazioni, "x@ok1.test"});
    EXPECT_EQ(volte(risponde.Errori), 0u) << risponde.Errori;
    EXPECT_EQ(risponde.Uscita_Standard.substr(0, 2), "0\t");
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

// One line of --format json read back: a flat object of strings, numbers and null, every value
// kept as its text (strings unescaped, null as "null"). Fails the test on anything else, so a line
// that is not valid JSON shows up.
std::map<std::string, std::string> Oggetto_Json(const std::string& l) {
    std::map<std::string, std::string> o;
    std::size_t i = 0;
    auto errore = [&](const std::string& perche) {
        ADD_FAILURE() << perche << " at " << i << " in " << l;
        return std::map<std::string, std::string>{};
    };
    auto stringa = [&](std::string& s) {
        if (i >= l.size() || l[i] != '"') return false;
        for (++i; i < l.size() && l[i] != '"'; ++i) {
            const auto c = static_cast<unsigned char>(l[i]);
            if (c < 0x20) return false;
            if (c != '\\') {
                s += l[i];
                continue;
            }
            if (++i >= l.size()) return false;
            switch (l[i]) {
            case '"':
            case '\\':
            case '/':
                s += l[i];
                break;
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'u': {
                if (i + 4 >= l.size()) return false;
                const unsigned long u = std::stoul(l.substr(i + 1, 4), nullptr, 16);
                i += 4;
                if (u < 0x80) {
                    s += static_cast<char>(u);
                } else if (u < 0x800) {
                    s += static_cast<char>(0xC0 | (u >> 6));
                    s += static_cast<char>(0x80 | (u & 0x3F));
                } else {
                    s += static_cast<char>(0xE0 | (u >> 12));
                    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                    s += static_cast<char>(0x80 | (u & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
        }
        if (i >= l.size()) return false;
        ++i;
        return true;
    };
    if (l.empty() || l[i++] != '{') return errore("no object");
    // Keys of an object inside the object are kept as "outer.inner"; the outer key holds "{}".
    std::string dentro;
    while (true) {
        std::string chiave, valore;
        if (!stringa(chiave) || i >= l.size() || l[i++] != ':') return errore("bad key");
        if (!dentro.empty()) chiave = dentro + "." + chiave;
        if (dentro.empty() && i < l.size() && l[i] == '{') {
            if (o.count(chiave)) return errore("key twice");
            o[chiave] = "{}";
            dentro = chiave;
            ++i;
            continue;
        }
        if (i < l.size() && l[i] == '"') {
            if (!stringa(valore)) return errore("bad string");
        } else if (l.compare(i, 4, "null") == 0 || l.compare(i, 4, "true") == 0) {
            valore = l.substr(i, 4);
            i += 4;
        } else if (l.compare(i, 5, "false") == 0) {
            valore = "false";
            i += 5;
        } else {
            const std::size_t inizio = i;
            while (i < l.size() && (std::isdigit(static_cast<unsigned char>(l[i])) || l[i] == '-'))
                ++i;
            if (i == inizio) return errore("bad value");
            valore = l.substr(inizio, i - inizio);
        }
        if (o.count(chiave)) return errore("key twice");
        o[chiave] = valore;
        if (!dentro.empty() && i < l.size() && l[i] == '}') {
            dentro.clear();
            ++i;
        }
        if (i < l.size() && l[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 != l.size() || l[i] != '}') return errore("no end of object");
        return o;
    }
}

std::vector<std::string> Righe(const std::string& testo) {
    std::vector<std::string> r;
    std::istringstream in(testo);
    std::string l;
    while (std::getline(in, l))
        r.push_back(l);
    return r;
}

// The same run in the three formats: TSV unchanged for scripts, text aligned for reading, JSON one
// object per row with every text escaped as JSON wants and UTF-8 kept.
TEST_F(Cli_Mailsim, FormatiTestoEJson) {
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete("dns 127.88.20.1\n"
                                       "[domain valido.test]\nmx 10 127.88.20.10\n"
                                       "[server 127.88.20.10]\naccept ok@valido.test\n"
                                       "unknown 550 5.1.1 <%m>: no such user here\n"));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.20.1"}});
    // A tab and a quote inside a value, a backslash, a name in UTF-8 and a byte of a legacy code
    // page: each reaches the list as it is.
    const std::vector<std::string> indirizzi = {"ok@valido.test",          "nessuno@valido.test",
                                                "x@nessuno.test",          "tab\tqui\"@valido.test",
                                                "back\\slash@valido.test", "jos\xC3\xA9@valido.test",
                                                "l\xE9gacy@valido.test"};
    std::string csv;
    for (const auto& i : indirizzi)
        csv += (i.find('"') != std::string::npos ? "\"tab\tqui\"\"@valido.test\"" : i) + "\r\n";
    Scrivi_File(dir_ / "formati.csv", csv);
    const std::string lista = dir_ / "formati.csv";

    const Esecuzione tsv = Cli({"verify", "--settings", impostazioni, lista});
    const Esecuzione tsv2 = Cli({"verify", "--settings", impostazioni, "--format", "tsv", lista});
    const Esecuzione testo = Cli({"verify", "--settings", impostazioni, "--format", "text", lista});
    const Esecuzione json = Cli({"verify", "--format", "json", "--settings", impostazioni, lista});
    ASSERT_EQ(tsv.Uscita, 0) << tsv.Errori;
    ASSERT_EQ(testo.Uscita, 0) << testo.Errori;
    ASSERT_EQ(json.Uscita, 0) << json.Errori;
    EXPECT_EQ(tsv2.Uscita_Standard, tsv.Uscita_Standard);
    const auto righe_tsv = Leggi_Risultati(tsv.Uscita_Standard);
    ASSERT_EQ(righe_tsv.size(), indirizzi.size()) << tsv.Uscita_Standard;
    // A TAB inside a value would add a field: control characters show as "?".
    EXPECT_EQ(righe_tsv[3].Indirizzo, "tab?qui\"@valido.test");

    // JSON: one object per row, the fields of the TSV and the texts of the list's columns.
    const auto righe_json = Righe(json.Uscita_Standard);
    ASSERT_EQ(righe_json.size(), indirizzi.size()) << json.Uscita_Standard;
    const std::map<std::string, std::string> nomi = {{"0", "valid"}, {"1", "not verified"}, {"2", "invalid"}};
    for (std::size_t i = 0; i < righe_json.size(); ++i) {
        SCOPED_TRACE(righe_json[i]);
        auto o = Oggetto_Json(righe_json[i]);
        // Eleven fields; a row that a server's reply decided has the reply's four inside "reply".
        EXPECT_EQ(o.size(), o["reply"] == "{}" ? 15u : 11u);
        EXPECT_EQ(o["row"], std::to_string(i + 1));
        EXPECT_EQ(o["accept_all"], "false"); // the check is off in these settings
        EXPECT_EQ(o["outcome"], std::to_string(righe_tsv[i].Esito));
        EXPECT_EQ(o["category"], righe_tsv[i].Categoria);
        EXPECT_EQ(o["category_name"], nomi.at(righe_tsv[i].Categoria));
        EXPECT_EQ(o["exchanger"], righe_tsv[i].Server_MX);
        EXPECT_FALSE(o["state"].empty());
        EXPECT_FALSE(o["note"].empty());
        if (i + 1 < righe_json.size()) {
            EXPECT_EQ(o["address"], indirizzi[i]);
            if (i != 3) {
                EXPECT_EQ(o["address"], righe_tsv[i].Indirizzo);
            }
        } else {
            EXPECT_EQ(o["address"], "l\xEF\xBF\xBDgacy@valido.test"); // not UTF-8: U+FFFD
        }
    }
    const auto primo = Oggetto_Json(righe_json[0]), secondo = Oggetto_Json(righe_json[1]);
    EXPECT_EQ(primo.at("state"), "OK");
    EXPECT_EQ(primo.at("note"), Testo_Inglese(90));
    EXPECT_EQ(primo.at("explanation"), Testo_Inglese(112) + " 'ok@valido.test' " + Testo_Inglese(113));
    EXPECT_EQ(secondo.at("note"), Testo_Inglese(94));
    EXPECT_EQ(secondo.at("state"), "User 'nessuno' " + Testo_Inglese(100));
    // The evidence of each verdict: the reply that decided it, or none when no server did.
    EXPECT_EQ(primo.at("reply.step"), "RCPT TO");
    EXPECT_EQ(primo.at("reply.code"), "250");
    EXPECT_EQ(secondo.at("reply.code"), "550");
    EXPECT_EQ(secondo.at("reply.enhanced"), "5.1.1");
    EXPECT_EQ(secondo.at("reply.text"), "550 5.1.1 <nessuno@valido.test>: no such user here");
    EXPECT_EQ(Oggetto_Json(righe_json[3]).at("reply"), "null"); // a syntax error: no server said it
    EXPECT_NE(json.Uscita_Standard.find("\"tab\\tqui\\\"@valido.test\""), std::string::npos);
    EXPECT_NE(json.Uscita_Standard.find("\"back\\\\slash@valido.test\""), std::string::npos);

    // Text: a header, one line per row with the columns aligned, and the count of each category.
    const auto righe_testo = Righe(testo.Uscita_Standard);
    ASSERT_EQ(righe_testo.size(), indirizzi.size() + 3) << testo.Uscita_Standard;
    const std::string& intestazione = righe_testo[0];
    EXPECT_EQ(intestazione.rfind("row", 0), 0u) << intestazione;
    const auto colonna = [&](const char* nome) { return intestazione.find(nome); };
    for (const char* nome : {"address", "outcome", "category", "mail exchanger", "state", "note"})
        EXPECT_NE(colonna(nome), std::string::npos) << nome;
    // Columns line up by characters on screen, not by bytes: each UTF-8 character counts once.
    const auto caratteri = [](const std::string& t) {
        std::string r;
        for (char c : t)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                r += static_cast<unsigned char>(c) < 0x80 ? c : '#';
        return r;
    };
    const auto in_colonna = [&](std::size_t riga, const char* nome, const std::string& atteso) {
        const std::string l = caratteri(righe_testo[riga]), a = caratteri(atteso);
        return colonna(nome) < l.size() && l.compare(colonna(nome), a.size(), a) == 0;
    };
    EXPECT_TRUE(in_colonna(1, "address", "ok@valido.test")) << righe_testo[1];
    EXPECT_TRUE(in_colonna(1, "outcome", "0 "));
    EXPECT_TRUE(in_colonna(1, "category", "valid "));
    EXPECT_TRUE(in_colonna(1, "mail exchanger", "127.88.20.10 "));
    EXPECT_TRUE(in_colonna(1, "state", "OK "));
    EXPECT_TRUE(in_colonna(1, "note", Testo_Inglese(90)));
    EXPECT_TRUE(in_colonna(2, "category", "invalid")) << righe_testo[2];
    EXPECT_TRUE(in_colonna(2, "state", "User 'nessuno'")) << righe_testo[2];
    EXPECT_TRUE(in_colonna(2, "note", Testo_Inglese(94))) << righe_testo[2];
    EXPECT_EQ(righe_testo.back(),
              "valid: 1 (accept-all: 0)   not verified: 0   invalid: 6   not finished: 0   total: 7");
    // A control character would break the columns: it shows as "?"; bytes that are not UTF-8 as
    // U+FFFD, as in JSON.
    EXPECT_EQ(testo.Uscita_Standard.find('\t'), std::string::npos);
    EXPECT_TRUE(in_colonna(4, "address", "tab?qui\"@valido.test")) << righe_testo[4];
    EXPECT_TRUE(in_colonna(7, "address", "l\xEF\xBF\xBDgacy@valido.test")) << righe_testo[7];
    EXPECT_TRUE(in_colonna(7, "category", "invalid")) << righe_testo[7];

    // check, in the same three formats.
    const Esecuzione c_tsv = Cli({"check", "--settings", impostazioni, "ok@valido.test"});
    const Esecuzione c_json =
        Cli({"check", "--settings", impostazioni, "--format", "json", "ok@valido.test"});
    const Esecuzione c_testo =
        Cli({"check", "--settings", impostazioni, "--format", "text", "nessuno@valido.test"});
    ASSERT_EQ(c_tsv.Uscita, 0) << c_tsv.Errori;
    EXPECT_EQ(c_tsv.Uscita_Standard, "0\t0\t127.88.20.10\t" + primo.at("explanation") + "\n");
    ASSERT_EQ(Righe(c_json.Uscita_Standard).size(), 1u) << c_json.Uscita_Standard;
    auto o = Oggetto_Json(Righe(c_json.Uscita_Standard)[0]);
    EXPECT_EQ(o.count("row"), 0u);
    EXPECT_EQ(o["address"], "ok@valido.test");
    EXPECT_EQ(o["outcome"], "0");
    EXPECT_EQ(o["category"], "0");
    EXPECT_EQ(o["category_name"], "valid");
    EXPECT_EQ(o["accept_all"], "false"); // the single check never probes
    EXPECT_EQ(o["exchanger"], "127.88.20.10");
    EXPECT_EQ(o["state"], "OK");
    EXPECT_EQ(o["note"], Testo_Inglese(90));
    EXPECT_EQ(o["explanation"], primo.at("explanation"));
    const auto t = Righe(c_testo.Uscita_Standard);
    ASSERT_EQ(t.size(), 8u) << c_testo.Uscita_Standard;
    EXPECT_EQ(t[0], "address:         nessuno@valido.test");
    EXPECT_EQ(t[1], "outcome:         2");
    EXPECT_EQ(t[2], "category:        invalid");
    EXPECT_EQ(t[5], "note:            " + Testo_Inglese(94));
    EXPECT_EQ(t[7], "reply:           RCPT TO 550 5.1.1: 550 5.1.1 <nessuno@valido.test>: no such user here");
    EXPECT_EQ(o["reply.text"], "250 2.1.5 Ok");

    for (const auto& argomenti : std::vector<std::vector<std::string>>{{"verify", "--format", "xml", lista},
                                                                       {"verify", lista, "--format"},
                                                                       {"load", "--format", "json", lista}})
        EXPECT_EQ(Cli(argomenti).Uscita, 2) << argomenti[1];
}

// SIGTERM and SIGHUP suspend a run as Ctrl-C does: the rows already final are printed, the ones
// still waiting for a silent server are marked unfinished, and the exit status says it was cut.
TEST_F(Cli_Mailsim, SigtermESighupSospendonoLaVerifica) {
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete("dns 127.88.21.1\n"
                                       "[domain valido.test]\nmx 10 127.88.21.10\n"
                                       "[domain muto.test]\nmx 10 127.88.21.11\n"
                                       "[server 127.88.21.10]\naccept ok@valido.test\n"
                                       "[server 127.88.21.11]\nsilent\n"));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.21.1"},
                                                   {"Performance_Response_Time", "200"},
                                                   {"Performance_Final_TimeOut", "10"}});
    const std::string lista =
        Lista("sospesa.csv", {"ok@valido.test", "a@muto.test", "senza.chiocciola", "b@muto.test"});
    for (const int segnale : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(segnale);
        std::filesystem::remove_all(dir_ / "programma/LogFile1.txt");
        Programma_In_Corso cli(ORVALIS_CLI, {"verify", "--settings", impostazioni, lista}, dir_.Percorso());
        // The signal comes once the valid row is final: the silent server holds the others for
        // ten minutes.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Log_Attivita().find("Fine Verifica indirizzo => ok@valido.test") == std::string::npos &&
               std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(Log_Attivita().find("Fine Verifica indirizzo => ok@valido.test"), std::string::npos);
        ASSERT_EQ(kill(cli.Pid(), segnale), 0);
        const Esecuzione e = cli.Attendi(60);
        EXPECT_EQ(e.Uscita, 1) << e.Errori;
        EXPECT_NE(e.Errori.find("the run was suspended"), std::string::npos) << e.Errori;
        const auto righe = Leggi_Risultati(e.Uscita_Standard);
        ASSERT_EQ(righe.size(), 4u) << e.Uscita_Standard;
        EXPECT_EQ(righe[0].Esito, 0);
        EXPECT_EQ(righe[0].Categoria, "0");
        EXPECT_EQ(righe[1].Categoria, "-");
        EXPECT_EQ(righe[1].Esito, 30);
        EXPECT_EQ(righe[3].Categoria, "-");
    }
}

// Output that cannot be written is a failure with a message, whatever the command: a full device
// and a pipe nobody reads (SIGPIPE must not end the program silently either).
TEST_F(Cli_Mailsim, UscitaNonScrivibileEUnErrore) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.22.1"}});
    // An address that fails the syntax check needs no network at all.
    const std::string lista = Lista("uscita.csv", {"ok@valido.test", "doppia@@chiocciola.test"});
    const std::vector<std::vector<std::string>> comandi = {
        {"--help"},
        {"load", "--settings", impostazioni, lista},
        {"tables", lista},
        {"verify", "--settings", impostazioni, "--format", "json",
         Lista("sintassi.csv", {"doppia@@chiocciola.test"})},
    };
    for (const std::string& uscita : {std::string("/dev/full"), Pipe_Chiusa}) {
        for (const auto& argomenti : comandi) {
            SCOPED_TRACE(uscita + " " + argomenti[0]);
            Programma_In_Corso cli(ORVALIS_CLI, argomenti, dir_.Percorso(), uscita);
            const Esecuzione e = cli.Attendi(60);
            EXPECT_EQ(e.Uscita, 1) << e.Errori;
            EXPECT_NE(e.Errori.find("orvalis-cli: the output cannot be written: "), std::string::npos)
                << e.Errori;
        }
    }
}

// Only regular files are read: a folder or a FIFO given as settings, and a FIFO named like a list
// beside the real one, end in a clear error or are passed by, never in an abort or a hang.
TEST_F(Cli_Mailsim, SoloFileRegolari) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.23.1"}});
    const std::string lista = Lista("lista.csv", {"doppia@@chiocciola.test", "altra@@riga.test"});
    std::filesystem::create_directory(dir_ / "cartella.dat");
    ASSERT_EQ(mkfifo((dir_ / "coda.dat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir_ / "zzz.csv").c_str(), 0600), 0); // beside lista.csv
    ASSERT_EQ(mkfifo((dir_ / "aaa.txt").c_str(), 0600), 0);
    struct Caso {
        std::vector<std::string> argomenti;
        int uscita;
        std::string errore; // part of the message on standard error
    };
    const std::vector<Caso> casi = {
        {{"load", "--settings", dir_ / "cartella.dat", lista},
         1,
         "Start-up error: the settings file '" + dir_ / "cartella.dat" + "' cannot be read: it is a folder."},
        {{"load", "--settings", dir_ / "coda.dat", lista},
         1,
         "Start-up error: the settings file '" + dir_ / "coda.dat" +
             "' cannot be read: it is not a regular file."},
        {{"load", "--settings", impostazioni, lista}, 0, ""},
        {{"tables", lista}, 0, ""},
        {{"verify", "--settings", impostazioni, lista}, 0, ""},
        {{"load", "--settings", impostazioni, dir_ / "zzz.csv"},
         1,
         "nothing was loaded from " + dir_ / "zzz.csv"},
        {{"tables", dir_ / "zzz.csv"}, 1, "not a regular file"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.argomenti[0] + " " + c.argomenti.back());
        const Esecuzione e = Cli(c.argomenti, 20);
        EXPECT_EQ(e.Uscita, c.uscita) << e.Errori;
        if (!c.errore.empty()) {
            EXPECT_NE(e.Errori.find(c.errore), std::string::npos) << e.Errori;
        }
    }
    const Esecuzione tabelle = Cli({"tables", lista}, 20);
    EXPECT_EQ(tabelle.Uscita_Standard, "lista.csv\tTABLE\tF1\n");
    const Esecuzione caricata = Cli({"load", "--settings", impostazioni, lista}, 20);
    EXPECT_EQ(caricata.Uscita_Standard, "doppia@@chiocciola.test\naltra@@riga.test\n");
    // Why the FIFO was not loaded is in the log, as for every load error.
    EXPECT_NE(Log_Attivita().find("'" + dir_ / "zzz.csv" + "' is not a file that can be read."),
              std::string::npos);
}

// tables on a file that is not there is an error for every kind, also for the kinds whose
// connection names only the folder; a damaged FoxPro container beside the one named is not the
// named one's error.
TEST_F(Cli_Mailsim, TabelleDiFileMancantiODanneggiati) {
    Lista("presente.csv", {"a@b.it"});
    for (const char* nome : {"manca.csv", "manca.txt", "manca.dbf", "manca.db", "manca.dbc", "manca.mdb",
                             "manca.xls", "manca.html", "manca.wk3"}) {
        const Esecuzione e = Cli({"tables", dir_ / nome}, 20);
        EXPECT_EQ(e.Uscita, 1) << nome;
        EXPECT_NE(e.Errori.find("orvalis-cli: " + dir_ / nome + ": "), std::string::npos) << nome << e.Errori;
        EXPECT_TRUE(e.Uscita_Standard.empty()) << nome;
    }
    const std::string fox = std::string(ORVALIS_SOURCE_DIR) + "/../shared/fixtures/foxpro/";
    if (!std::filesystem::exists(fox + "FOXPRO-DB-TEST.DBC")) GTEST_SKIP() << "sample not found: " << fox;
    std::filesystem::create_directory(dir_ / "fox");
    for (const auto& f : std::filesystem::directory_iterator(fox))
        std::filesystem::copy_file(f.path(), dir_ / ("fox/" + f.path().filename().string()));
    Scrivi_File(dir_ / "fox/aaa_rotto.dbc", "not a database container, only some words");
    const Esecuzione buona = Cli({"tables", dir_ / "fox/FOXPRO-DB-TEST.DBC"}, 20);
    EXPECT_EQ(buona.Uscita, 0) << buona.Errori;
    EXPECT_NE(buona.Uscita_Standard.find("contacts\tTABLE\t"), std::string::npos) << buona.Uscita_Standard;
    const Esecuzione rotta = Cli({"tables", dir_ / "fox/aaa_rotto.dbc"}, 20);
    EXPECT_EQ(rotta.Uscita, 1);
    EXPECT_NE(rotta.Errori.find("aaa_rotto.dbc"), std::string::npos) << rotta.Errori;
}

// A folder name that reads like a connection string: the list inside it is loaded.
TEST_F(Cli_Mailsim, CartellaConPuntoEVirgola) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.24.1"}});
    const std::string esca = dir_ / "esca";
    std::filesystem::create_directories(dir_ / ("k;DBQ=" + esca));
    std::filesystem::create_directories(esca);
    Scrivi_File(esca + "/list.csv", "esca@altrove.it\r\n");
    Scrivi_File(dir_ / ("k;DBQ=" + esca + "/list.csv"), "vero@lista.it\r\n");
    const Esecuzione e =
        Cli({"load", "--settings", impostazioni, dir_ / ("k;DBQ=" + esca + "/list.csv")}, 20);
    EXPECT_EQ(e.Uscita, 0) << e.Errori;
    EXPECT_EQ(e.Uscita_Standard, "vero@lista.it\n");
}

// CSV exports with semicolon, tab or comma, the addresses in column 1, 2 or 3, with a header or
// without: load finds every address with no field named (the address column), with --field F<n>,
// and tables names the columns by the header.
TEST_F(Cli_Mailsim, CsvConSeparatoriEColonne) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.69.1"}});
    const std::vector<std::string> indirizzi = {"mario@esempio.it", "anna@posta.example"};
    for (const char sep : {';', '\t', ','})
        for (std::size_t colonna = 0; colonna < 3; ++colonna)
            for (const bool intestazione : {false, true}) {
                SCOPED_TRACE(std::string(1, sep) + " column " + std::to_string(colonna + 1) +
                             (intestazione ? " header" : ""));
                std::string testo;
                const auto riga = [&](std::vector<std::string> campi, const std::string& indirizzo) {
                    campi.insert(campi.begin() + static_cast<std::ptrdiff_t>(colonna), indirizzo);
                    for (std::size_t i = 0; i < campi.size(); ++i)
                        testo += (i ? std::string(1, sep) : "") +
                                 (campi[i].find(sep) != std::string::npos ? '"' + campi[i] + '"' : campi[i]);
                    testo += "\r\n";
                };
                if (intestazione) riga({"Nome", "Note"}, "Email");
                riga({"Rossi, Mario", "cliente; dal 2020"}, indirizzi[0]);
                riga({"Anna", "x"}, indirizzi[1]);
                const std::string file = dir_ / "export.csv";
                Scrivi_File(file, testo);
                for (const std::vector<std::string>& campo :
                     {std::vector<std::string>{}, {"--field", "F" + std::to_string(colonna + 1)}}) {
                    std::vector<std::string> argomenti = {"load", "--settings", impostazioni};
                    argomenti.insert(argomenti.end(), campo.begin(), campo.end());
                    argomenti.push_back(file);
                    const Esecuzione e = Cli(argomenti, 20);
                    EXPECT_EQ(e.Uscita, 0) << e.Errori;
                    EXPECT_EQ(e.Uscita_Standard, indirizzi[0] + "\n" + indirizzi[1] + "\n");
                }
                if (intestazione) {
                    std::vector<std::string> colonne = {"Nome", "Note"};
                    colonne.insert(colonne.begin() + static_cast<std::ptrdiff_t>(colonna), "Email");
                    EXPECT_EQ(Cli({"tables", file}, 20).Uscita_Standard, "export.csv\tTABLE\t" + colonne[0] +
                                                                             "," + colonne[1] + "," +
                                                                             colonne[2] + "\n");
                }
            }
}

// Settings that cannot start the program say what is wrong in one message: a file of garbage (its
// language, Italian by default, has no file here), a language number that names none; and a DNS
// server that is not an address says so once, before its rows end with 15, and the run is an error.
TEST_F(Cli_Mailsim, ImpostazioniSbagliateDiconoPerche) {
    const std::string lista = Lista("lista.csv", {"uno@valido.test", "due@valido.test"});
    std::filesystem::create_directories(dir_ / "spazzatura");
    Scrivi_File(dir_ / "spazzatura/GlobalSetting.dat", "\x01\x02 garbage ,,, = \xFF\r\nnot a setting\r\n");
    const Esecuzione spazzatura =
        Cli({"load", "--settings", dir_ / "spazzatura/GlobalSetting.dat", lista}, 20);
    EXPECT_EQ(spazzatura.Uscita, 1);
    EXPECT_EQ(spazzatura.Errori, "The language file '" + dir_ / "spazzatura/Lang_Ita.dat" +
                                     "' (Language = 0) cannot be read: No such file or directory.\n");

    const std::string duecento = Impostazioni({{"Language", "200"}});
    const Esecuzione lingua = Cli({"load", "--settings", duecento, lista}, 20);
    EXPECT_EQ(lingua.Uscita, 1);
    EXPECT_EQ(lingua.Errori, "The setting Language = 200 names no language (0 to 8 are known).\n");

    const std::string impostazioni = Impostazioni({{"General_DNS1", "not an address"}});
    const Esecuzione dns = Cli({"verify", "--settings", impostazioni, lista}, 60);
    EXPECT_EQ(dns.Uscita, 1) << dns.Errori;
    EXPECT_NE(dns.Errori.find("no DNS server of the settings can be used"), std::string::npos) << dns.Errori;
    const std::string atteso = Testo_Inglese(903) + " 'not an address'";
    const auto primo = dns.Errori.find(atteso);
    EXPECT_NE(primo, std::string::npos) << dns.Errori;
    EXPECT_EQ(dns.Errori.find(atteso, primo + 1), std::string::npos) << dns.Errori;
    for (const auto& r : Leggi_Risultati(dns.Uscita_Standard))
        EXPECT_EQ(r.Esito, 15) << r.Indirizzo;
    EXPECT_NE(Log_Attivita().find(atteso), std::string::npos);
}

// The manual page is made from --help by the build and names every command and option.
// harvest: the test list's addresses, from the mail store found under the home folder or from a
// folder given, one per line; which store was read on standard error and in the activity log.
TEST_F(Cli_Mailsim, HarvestDallArchivioODaUnaCartella) {
    const std::string impostazioni = Impostazioni({});
    const std::string casa = dir_ / "casa";
    const Variabile_Ambiente home("HOME", casa), dati("XDG_DATA_HOME", casa + "/.local/share");
    const auto blocco = [](std::initializer_list<std::pair<std::size_t, std::string>> Testi) {
        std::string b(2049, '\0');
        for (const auto& [posizione, testo] : Testi)
            b.replace(posizione, testo.size(), testo);
        return b;
    };
    // No store at all.
    std::filesystem::create_directories(casa);
    const Esecuzione niente = Cli({"harvest", "--settings", impostazioni});
    EXPECT_EQ(niente.Uscita, 1);
    EXPECT_TRUE(niente.Uscita_Standard.empty());
    EXPECT_NE(niente.Errori.find("no local mail store"), std::string::npos) << niente.Errori;

    std::filesystem::create_directories(casa + "/Maildir/cur");
    Scrivi_File(
        casa + "/Maildir/cur/1:2,S",
        blocco({{100, "anna@d1.it"}, {200, "Bruno.Verdi@d2.com"}, {300, "anna@d1.it"}, {400, "x0@d3.org"}}));
    const Esecuzione archivio = Cli({"harvest", "--settings", impostazioni});
    EXPECT_EQ(archivio.Uscita, 0) << archivio.Errori;
    EXPECT_EQ(archivio.Uscita_Standard, "anna@d1.it\nerdi@d2.com\n@d3.org\n");
    EXPECT_NE(archivio.Errori.find("reading Maildir '" + casa + "/Maildir'"), std::string::npos)
        << archivio.Errori;
    EXPECT_NE(Log_Attivita().find("Maildir '" + casa + "/Maildir'"), std::string::npos) << Log_Attivita();

    // A folder given: its ".dbx" files in name order, at most --max addresses.
    std::filesystem::create_directories(dir_ / "oe");
    Scrivi_File(dir_ / "oe/b.dbx", blocco({{100, "uno@d1.it"}, {200, "due@d1.it"}}));
    Scrivi_File(dir_ / "oe/a.dbx", blocco({{100, "tre@d1.it"}}));
    const Esecuzione due = Cli({"harvest", "--max", "2", "--settings", impostazioni, dir_ / "oe"});
    EXPECT_EQ(due.Uscita, 0) << due.Errori;
    EXPECT_EQ(due.Uscita_Standard, "tre@d1.it\nuno@d1.it\n");

    Scrivi_File(dir_ / "vuoto.txt", "niente qui");
    const Esecuzione vuoto = Cli({"harvest", "--settings", impostazioni, dir_ / "vuoto.txt"});
    EXPECT_EQ(vuoto.Uscita, 1);
    EXPECT_TRUE(vuoto.Uscita_Standard.empty());
    const Esecuzione manca = Cli({"harvest", "--settings", impostazioni, dir_ / "manca"});
    EXPECT_EQ(manca.Uscita, 1);
    EXPECT_NE(manca.Errori.find("no such file or folder"), std::string::npos) << manca.Errori;

    for (const std::vector<std::string>& argomenti : {std::vector<std::string>{"harvest", "--max", "0"},
                                                      {"harvest", "--max", "51"},
                                                      {"harvest", "--max", "2x"},
                                                      {"harvest", "--max"},
                                                      {"harvest", "--format", "json"},
                                                      {"harvest", "--table", "T"},
                                                      {"load", "--max", "3", "x.csv"},
                                                      {"harvest", "a", "b"}}) {
        const Esecuzione e = Cli(argomenti);
        EXPECT_EQ(e.Uscita, 2) << argomenti[1];
        EXPECT_TRUE(e.Uscita_Standard.empty());
    }
}

TEST(Pagina_Manuale, NominaOgniComandoEOpzione) {
    const std::string pagina = Leggi_File(ORVALIS_CLI_MAN);
    ASSERT_FALSE(pagina.empty()) << ORVALIS_CLI_MAN;
    EXPECT_EQ(pagina.rfind(".TH ORVALIS\\-CLI 1 ", 0), 0u) << pagina.substr(0, 80);
    for (const char* sezione : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "\"EXIT STATUS\""})
        EXPECT_NE(pagina.find(std::string("\n.SH ") + sezione + "\n"), std::string::npos) << sezione;
    const auto comandi = pagina.find(".SH COMMANDS"), opzioni = pagina.find(".SH OPTIONS");
    for (const char* comando : {"check", "verify", "tables", "load", "harvest"})
        EXPECT_NE(pagina.find(std::string(".TP\n\\fB") + comando + "\\fR", comandi), std::string::npos)
            << comando;
    for (const char* opzione : {"settings", "dns", "table", "field", "format", "max", "help"}) {
        const auto p = pagina.find(std::string(".TP\n\\fB\\-\\-") + opzione, opzioni);
        EXPECT_TRUE(p != std::string::npos && p > opzioni) << opzione;
    }
    // No line of text starts with a dot or a quote that roff would take for a request.
    for (const auto& l : Righe(pagina)) {
        if (l.empty() || (l[0] != '.' && l[0] != '\'')) continue;
        EXPECT_TRUE(l.rfind(".TH ", 0) == 0 || l.rfind(".SH ", 0) == 0 || l == ".TP" ||
                    l.rfind(".B ", 0) == 0)
            << l;
    }
}

// The verified copy through the whole program: orvalis-cli verifies a CSV list with
// MailingList_Create on in its settings, or off there and asked for with --verified-copy; the copy
// beside the list lacks the invalid rows, the list is unchanged.
TEST_F(Cli_Mailsim, CopiaVerificataDiUnaListaCsv) {
    ASSERT_NO_FATAL_FAILURE(Avvia_Rete("dns 127.88.30.1\n"
                                       "[domain valido.test]\nmx 10 127.88.30.10\n"
                                       "[server 127.88.30.10]\n"
                                       "accept ok@valido.test altro@valido.test\n"
                                       "unknown 550 5.1.1 <%m>: no such user here\n"));
    for (const bool opzione : {false, true}) {
        SCOPED_TRACE(opzione ? "--verified-copy" : "MailingList_Create = 1");
        const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.30.1"},
                                                       {"MailingList_Create", opzione ? "0" : "1"},
                                                       {"MailingList_Delete_Ivalid_Addresses", "1"},
                                                       {"MailingList_Delete_Mode", "0"}});
        const std::string lista = Lista(
            "soci.csv", {"ok@valido.test", "nessuno@valido.test", "altro@valido.test", "senza chiocciola"});
        std::filesystem::remove(dir_ / "soci_Verified.csv");
        const std::string prima = Leggi_File(lista);
        std::vector<std::string> argomenti = {"verify", "--settings", impostazioni};
        if (opzione) argomenti.push_back("--verified-copy");
        argomenti.push_back(lista);
        const Esecuzione e = Cli(argomenti);
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        // "senza" fails the syntax check (invalid) but holds no "@": not an address, it stays.
        EXPECT_EQ(Leggi_File(dir_ / "soci_Verified.csv"),
                  "ok@valido.test\r\naltro@valido.test\r\nsenza chiocciola\r\n");
        EXPECT_EQ(Leggi_File(lista), prima);
    }
    // A copy that cannot be made (a folder in its place): the run ends, exit status 3 and the
    // reason on standard error.
    std::filesystem::remove(dir_ / "soci_Verified.csv");
    std::filesystem::create_directory(dir_ / "soci_Verified.csv");
    const std::string impostazioni =
        Impostazioni({{"General_DNS1", "127.88.30.1"}, {"MailingList_Delete_Ivalid_Addresses", "1"}});
    const Esecuzione e = Cli({"verify", "--settings", impostazioni, "--verified-copy", dir_ / "soci.csv"});
    EXPECT_EQ(e.Uscita, 3) << e.Errori;
    EXPECT_NE(e.Errori.find("not a regular file"), std::string::npos) << e.Errori;
    EXPECT_NE(e.Uscita_Standard.find("ok@valido.test"), std::string::npos);
    std::filesystem::remove(dir_ / "soci_Verified.csv");
}

// A run killed outright (SIGKILL) is resumed from its last periodic save: the rows finished before
// the save are not asked again (one RCPT TO per mailbox in mailsim's log), the others are, and the
// resumed run ends with the results an uninterrupted run gives. The report is written at its end.
TEST_F(Cli_Mailsim, StatoSalvatoRipresoDopoUnaUccisione) {
    ASSERT_NO_FATAL_FAILURE(
        Avvia_Rete("dns 127.88.40.1\n"
                   "[domain veloce.test]\nmx 10 127.88.40.10\n"
                   "[domain lento.test]\nmx 10 127.88.40.11\n"
                   "[server 127.88.40.10]\naccept a@veloce.test b@veloce.test\n"
                   "unknown 550 5.1.1 <%m>: no such user here\n"
                   "[server 127.88.40.11]\naccept x@lento.test y@lento.test\ndelay 1500\n"));
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.40.1"},
                                                   {"Performance_Response_Time", "5000"},
                                                   {"Performance_Final_TimeOut", "5"}});
    const std::vector<std::string> indirizzi = {"a@veloce.test", "x@lento.test",  "nessuno@veloce.test",
                                                "y@lento.test",  "b@veloce.test", "senza.chiocciola"};
    const std::string lista = Lista("ripresa.csv", indirizzi);
    const std::string stato = dir_ / "ripresa.dat";
    {
        Programma_In_Corso cli(
            ORVALIS_CLI,
            {"verify", "--settings", impostazioni, "--save-state", stato, "--save-interval", "1", lista},
            dir_.Percorso());
        // Killed once a periodic save holds the fast rows finished, while the slow server still
        // holds its two rows (four replies of 1.5 s each).
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto fatte = [&] {
            const std::string s = std::filesystem::exists(stato) ? Leggi_File(stato) : "";
            return s.find("b@veloce.test#_#_#4") != std::string::npos &&
                   s.find("nessuno@veloce.test#_#_#4") != std::string::npos;
        };
        while (!fatte() && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fatte()) << (std::filesystem::exists(stato) ? Leggi_File(stato) : "no state file");
        ASSERT_EQ(kill(cli.Pid(), SIGKILL), 0);
        cli.Attendi(30);
    }
    const std::string salvato = Leggi_File(stato);
    EXPECT_EQ(salvato.find("x@lento.test#_#_#4"), std::string::npos) << salvato;

    const std::string rapporto = dir_ / "rapporto.txt";
    const Esecuzione e = Cli({"resume", "--settings", impostazioni, "--save-state", stato, "--report",
                              rapporto, "--categories", "valid,invalid", "--addresses-only", stato});
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const auto righe = Leggi_Risultati(e.Uscita_Standard);
    ASSERT_EQ(righe.size(), indirizzi.size()) << e.Uscita_Standard;
    const int attesi[] = {0, 0, 2, 0, 0, 4};
    for (std::size_t i = 0; i < righe.size(); ++i) {
        SCOPED_TRACE(indirizzi[i]);
        EXPECT_EQ(righe[i].Esito, attesi[i]);
    }
    EXPECT_EQ(Leggi_File(rapporto), "a@veloce.test\r\nx@lento.test\r\nnessuno@veloce.test\r\ny@lento.test\r\n"
                                    "b@veloce.test\r\nsenza.chiocciola\r\n");
    // The finished state file of the resumed run loads as every row processed.
    EXPECT_EQ(Leggi_File(stato).find("#_#_#-2"), std::string::npos);

    const std::string log = Log_Rete();
    for (const char* veloce : {"a@veloce.test", "nessuno@veloce.test", "b@veloce.test"}) {
        SCOPED_TRACE(veloce);
        std::size_t volte = 0;
        const std::string comando = std::string("RCPT TO: <") + veloce + ">";
        for (std::size_t p = log.find(comando); p != std::string::npos; p = log.find(comando, p + 1))
            ++volte;
        EXPECT_EQ(volte, 1u);
    }
}

// The files a run writes are checked before anything is verified: one that is the list, a file of
// the list, the other output, or something that is not a regular file (a FIFO, a device node, a
// folder), or one in a missing or read-only folder, refuses the run with the reason; every file
// stays as it was and no row is printed. The same over verify and resume.
TEST_F(Cli_Mailsim, UsciteCheDistruggerebberoUnFileRifiutate) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.62.1"}});
    // Rows that need no network: were the run to start, they would end at once.
    const std::string lista = Lista("lista.csv", {"doppia@@chiocciola.test", "altra@@riga.test"});
    const std::string stato = dir_ / "stato.dat";
    Scrivi_File(stato, "doppia@@chiocciola.test#_#_#4#_#_##_#_#4\r\naltra@@riga.test\r\n");
    Scrivi_File(dir_ / "lista.cdx", "indice della lista");
    Scrivi_File(stato + ".accept-all", "1\tdoppia@@chiocciola.test\r\n");
    Scrivi_File(dir_ / "altro.txt", "un altro file");
    ASSERT_EQ(mkfifo((dir_ / "coda").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "cartella");
    std::filesystem::create_directory(dir_ / "sola_lettura");
    // A device node of the test's own (a copy of /dev/null's numbers), where the test may make one.
    const bool dispositivo = mknod((dir_ / "nulla").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const bool radice = geteuid() == 0;
    if (!radice) chmod((dir_ / "sola_lettura").c_str(), 0555);

    struct Caso {
        std::string nome;
        std::vector<std::string> uscite; // options and their paths
        std::string errore;              // part of the message
    };
    auto casi_per = [&](const std::string& comando, const std::string& ingresso) {
        std::vector<Caso> c = {
            {"the list itself", {"--report", ingresso}, "is the list being read"},
            {"the other output",
             {"--save-state", dir_ / "x.dat", "--report", dir_ / "x.dat"},
             "the same file"},
            {"the other output's file",
             {"--save-state", dir_ / "x.dat", "--report", dir_ / "x.dat.accept-all"},
             "the same file"},
            {"a FIFO", {"--report", dir_ / "coda"}, "it is a FIFO"},
            {"a folder", {"--save-state", dir_ / "cartella"}, "it is a folder"},
            {"a missing folder", {"--report", dir_ / "manca/r.txt"}, "does not exist"},
            {"a read-only folder", {"--report", dir_ / "sola_lettura/r.txt"}, "cannot be written: "},
        };
        if (comando == "verify") {
            c.push_back({"the list as state", {"--save-state", ingresso}, "is the list being read"});
            c.push_back({"an index of the list", {"--report", dir_ / "lista.cdx"}, "belongs to the list"});
        } else {
            c.push_back(
                {"the state's accept-all file", {"--report", stato + ".accept-all"}, "belongs to the list"});
        }
        if (dispositivo) c.push_back({"a device node", {"--save-state", dir_ / "nulla"}, "it is a device"});
        return c;
    };
    std::map<std::string, std::string> prima;
    for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
        if (f.is_regular_file()) prima[f.path()] = Leggi_File(f.path());
    for (const std::string comando : {"verify", "resume"}) {
        const std::string ingresso = comando == "verify" ? lista : stato;
        for (const Caso& c : casi_per(comando, ingresso)) {
            SCOPED_TRACE(comando + ": " + c.nome);
            std::vector<std::string> argomenti = {comando, "--settings", impostazioni};
            argomenti.insert(argomenti.end(), c.uscite.begin(), c.uscite.end());
            argomenti.push_back(ingresso);
            std::string programma = ORVALIS_CLI;
            if (c.nome == "a read-only folder" && radice) {
                // Root writes into any folder: a read-only mount of its own shows the case.
                argomenti.insert(argomenti.begin(),
                                 {"-m", "sh", "-c", "mount -o bind,ro \"$1\" \"$1\" && shift && exec \"$@\"",
                                  "sh", dir_ / "sola_lettura", ORVALIS_CLI});
                programma = "/usr/bin/unshare";
            }
            const Esecuzione e = Esegui_Programma(programma, argomenti, dir_.Percorso(), 30);
            EXPECT_EQ(e.Uscita, 1) << e.Errori;
            EXPECT_NE(e.Errori.find(c.errore), std::string::npos) << e.Errori;
            EXPECT_NE(e.Errori.find("nothing was verified"), std::string::npos) << e.Errori;
            EXPECT_TRUE(e.Uscita_Standard.empty()) << e.Uscita_Standard;
        }
    }
    for (const auto& [percorso, contenuto] : prima)
        EXPECT_EQ(Leggi_File(percorso), contenuto) << percorso;
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "coda").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (dispositivo) {
        ASSERT_EQ(stat((dir_ / "nulla").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    } else {
        std::printf("the device-node case was skipped: mknod is not allowed here\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.dat"));
    for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
        EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();

    // A report to the standard output is written there after the lines; a resumed state may be
    // saved over itself.
    const Esecuzione uscita = Cli({"verify", "--settings", impostazioni, "--report", "-", "--categories",
                                   "invalid", "--addresses-only", lista},
                                  30);
    EXPECT_EQ(uscita.Uscita, 0) << uscita.Errori;
    EXPECT_NE(uscita.Uscita_Standard.find("\ndoppia@@chiocciola.test\r\naltra@@riga.test\r\n"),
              std::string::npos)
        << uscita.Uscita_Standard;
    const Esecuzione su_se_stesso =
        Cli({"resume", "--settings", impostazioni, "--save-state", stato, stato}, 30);
    EXPECT_EQ(su_se_stesso.Uscita, 0) << su_se_stesso.Errori;
    EXPECT_EQ(Leggi_File(stato).find("#_#_#-2"), std::string::npos) << Leggi_File(stato);
}

// The sender the probe names on the wire: a HELO that is not a domain name or an address literal,
// a MAIL FROM that is not an address, or a value cut by a comma refuses the settings, naming the
// setting; nothing is sent and nothing is verified.
TEST_F(Cli_Mailsim, MittenteNonValidoFermaIlGiro) {
    const std::string lista = Lista("lista.csv", {"uno@valido.test"});
    struct Caso {
        std::string chiave, valore;
    };
    const Caso casi[] = {
        {"General_MAIL_FROM", "v@probe.test> RCPT TO:<x@y.test"},
        {"General_HELO", "\"evil.test"},
        {"General_HELO", "a,b"},
        {"General_HELO", "evil.test RCPT"},
        {"General_MAIL_FROM", "senza.chiocciola"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.chiave + " = " + c.valore);
        std::filesystem::remove_all(dir_ / "programma");
        std::map<std::string, std::string> valori = {{"General_DNS1", "127.88.63.1"},
                                                     {"General_SMTP_Mode", "1"},
                                                     {"General_HELO", "buono.test"},
                                                     {"General_MAIL_FROM", "io@buono.test"}};
        valori[c.chiave] = c.valore;
        const std::string impostazioni = Impostazioni(valori);
        const Esecuzione e = Cli({"verify", "--settings", impostazioni, lista}, 30);
        EXPECT_EQ(e.Uscita, 1);
        EXPECT_NE(e.Errori.find("the setting " + c.chiave + " is refused"), std::string::npos) << e.Errori;
        EXPECT_TRUE(e.Uscita_Standard.empty()) << e.Uscita_Standard;
    }
    // Accepted: a domain name, an address literal, the null sender.
    for (const auto& [helo, mittente] :
         {std::pair<std::string, std::string>{"mx.buono.test", ""}, {"[192.0.2.1]", "a.b+c@buono.test"}}) {
        SCOPED_TRACE(helo + " / " + mittente);
        std::filesystem::remove_all(dir_ / "programma");
        const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.63.1"},
                                                       {"General_SMTP_Mode", "1"},
                                                       {"General_HELO", helo},
                                                       {"General_MAIL_FROM", mittente}});
        const Esecuzione e = Cli({"load", "--settings", impostazioni, lista}, 30);
        EXPECT_EQ(e.Uscita, 0) << e.Errori;
    }
}

// Answers that looked like success: an empty list is an error, not a run that verified nothing;
// tables of a file of random bytes is an error, not an empty catalog; harvest passes over a file
// it cannot read, says so and goes on with the next.
TEST_F(Cli_Mailsim, NienteNonESuccesso) {
    const std::string impostazioni = Impostazioni({{"General_DNS1", "127.88.63.1"}});
    Scrivi_File(dir_ / "vuota.csv", "");
    const Esecuzione vuota = Cli({"verify", "--settings", impostazioni, dir_ / "vuota.csv"}, 30);
    EXPECT_EQ(vuota.Uscita, 1) << vuota.Errori;
    EXPECT_FALSE(vuota.Errori.empty());
    EXPECT_TRUE(vuota.Uscita_Standard.empty());

    std::string caso;
    for (int i = 0; i < 4096; ++i)
        caso += static_cast<char>((i * 2654435761u >> 13) & 0xFF);
    for (const char* nome : {"caso.dbf", "caso.html"}) {
        SCOPED_TRACE(nome);
        Scrivi_File(dir_ / nome, caso);
        const Esecuzione e = Cli({"tables", dir_ / nome}, 20);
        EXPECT_EQ(e.Uscita, 1) << e.Errori;
        EXPECT_NE(e.Errori.find(dir_ / nome), std::string::npos) << e.Errori;
        EXPECT_TRUE(e.Uscita_Standard.empty());
    }

    // A regular file whose reading fails: the first one, in name order, of the folder's .dbx files.
    std::filesystem::create_directory(dir_ / "posta");
    std::filesystem::create_symlink("/proc/self/mem", dir_ / "posta/a.dbx");
    std::string blocco(2049, '\0');
    blocco.replace(100, 9, "uno@d1.it");
    Scrivi_File(dir_ / "posta/b.dbx", blocco);
    const Esecuzione raccolta = Cli({"harvest", "--settings", impostazioni, dir_ / "posta"}, 30);
    EXPECT_EQ(raccolta.Uscita, 0) << raccolta.Errori;
    EXPECT_EQ(raccolta.Uscita_Standard, "uno@d1.it\n");
    EXPECT_NE(raccolta.Errori.find("skipped '" + dir_ / "posta/a.dbx" + "'"), std::string::npos)
        << raccolta.Errori;
}

} // namespace
} // namespace orvalis::prova
