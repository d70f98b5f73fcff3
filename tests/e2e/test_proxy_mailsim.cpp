// The single check through a SOCKS5 proxy: Debian's dante in front of mailsim, and a fake proxy in
// the test for the ways a proxy fails. Each test has addresses of its own, 127.90.N.x (its DNS
// server and proxy on 127.90.N.1), so they can run side by side.
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Supporto.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis::prova {
namespace {

std::string Scenario(int N) {
    const std::string rete = "127.90." + std::to_string(N) + ".";
    return "dns " + rete + "1\n\n[domain valido.test]\nmx 10 " + rete + "10\n\n[domain spento.test]\nmx 10 " +
           rete + "11\n\n[server " + rete + "10]\nname mx.valido.test\naccept ok@valido.test\n" +
           "unknown 550 5.1.1 <%m>: no such user here\n";
}

// The fields of `check`'s line: outcome, category, exchanger, explanation.
std::vector<std::string> Campi(const std::string& Riga) {
    std::vector<std::string> campi;
    std::stringstream in(Riga.substr(0, Riga.find('\n')));
    std::string c;
    while (std::getline(in, c, '\t'))
        campi.push_back(c);
    return campi;
}

class Proxy_Mailsim : public ::testing::Test {
protected:
    void SetUp() override {
        internet_ = std::make_unique<Variabile_Ambiente>("ORVALIS_INTERNET", "1");
        radice_ = std::make_unique<Variabile_Ambiente>("ORVALIS_ROOT", dir_.Percorso() + "radice");
        std::filesystem::create_directories(dir_ / "programma");
    }
    void Avvia_Rete(int N) {
        rete_ = std::make_unique<Mailsim>(dir_.Percorso(), Scenario(N));
        ASSERT_TRUE(rete_->Pronto()) << rete_->Motivo();
        impostazioni_ = Prepara_Impostazioni(dir_ / "programma/",
                                             {{"General_DNS1", "127.90." + std::to_string(N) + ".1"}});
    }
    Esecuzione Check(std::vector<std::string> Opzioni, const std::string& Indirizzo) {
        std::vector<std::string> a = {"check", "--settings", impostazioni_};
        a.insert(a.end(), Opzioni.begin(), Opzioni.end());
        a.push_back(Indirizzo);
        return Esegui_Programma(ORVALIS_CLI, a, dir_.Percorso(), 60);
    }
    // verify of a list of its own, with one JSON line per row.
    Esecuzione Verify(std::vector<std::string> Opzioni, const std::vector<std::string>& Indirizzi) {
        std::string testo;
        for (const auto& i : Indirizzi)
            testo += i + "\r\n";
        Scrivi_File(dir_ / "lista.txt", testo);
        std::vector<std::string> a = {"verify", "--settings", impostazioni_, "--format", "json"};
        a.insert(a.end(), Opzioni.begin(), Opzioni.end());
        a.push_back(dir_ / "lista.txt");
        return Esegui_Programma(ORVALIS_CLI, a, dir_.Percorso(), 60);
    }
    // A run through a proxy that failed: Righe rows, each with the outcome and the proxy's reason
    // (the outcome's own explanation when the mail server was out of the proxy's reach), and the
    // proxy's failure said once on standard error when it was the proxy's own.
    void Controlla_Lista_Fallita(const Esecuzione& E, std::size_t Righe, const std::string& Esito,
                                 const std::string& Motivo) {
        ASSERT_EQ(E.Uscita, 0) << E.Errori;
        std::stringstream in(E.Uscita_Standard);
        std::size_t n = 0;
        for (std::string riga; std::getline(in, riga); ++n) {
            EXPECT_NE(riga.find("\"outcome\":" + Esito + ","), std::string::npos) << riga;
            if (Esito == "15") {
                EXPECT_NE(riga.find(Motivo), std::string::npos) << riga;
            }
        }
        EXPECT_EQ(n, Righe) << E.Uscita_Standard;
        std::size_t detto = 0;
        for (std::size_t p = E.Errori.find(Testo_Inglese(923) + ": "); p != std::string::npos;
             p = E.Errori.find(Testo_Inglese(923) + ": ", p + 1))
            ++detto;
        EXPECT_EQ(detto, Esito == "15" ? 1u : 0u) << E.Errori;
        if (Esito == "15") {
            EXPECT_NE(E.Errori.find(Motivo), std::string::npos) << E.Errori;
        }
    }
    std::string Log_Attivita() { return Log_Attivita_In(dir_ / "programma"); }

    Cartella_Temporanea dir_;
    std::unique_ptr<Variabile_Ambiente> internet_, radice_;
    std::unique_ptr<Mailsim> rete_;
    std::string impostazioni_;
};

TEST_F(Proxy_Mailsim, AttraversoDante) {
    if (!Dante_Presente()) GTEST_SKIP() << "danted is not installed (" << Programma_Dante << ")";
    Avvia_Rete(1);
    Dante dante(dir_.Percorso(), "127.90.1.1");
    ASSERT_TRUE(dante.Pronto()) << dante.Motivo();
    struct Caso {
        std::string indirizzo, esito, categoria, spiegazione;
    };
    const std::vector<Caso> casi = {
        {"ok@valido.test", "0", "0", ""},
        {"nessuno@valido.test", "2", "2", ""},
        // Nothing listens there: dante's "connection refused", judged as a refused direct connection
        // (the domain's only exchanger: not verified, nothing was learnt about the mailbox).
        {"x@spento.test", "11", "1", "the proxy could not connect to the mail server: connection refused"},
        // The domain does not exist: found by the direct DNS lookup, the proxy never asked.
        {"x@inesistente.test", "3", "2", ""},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        const Esecuzione e = Check({"--proxy", "127.90.1.1:1080"}, c.indirizzo);
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        const auto campi = Campi(e.Uscita_Standard);
        ASSERT_EQ(campi.size(), 4u) << e.Uscita_Standard;
        EXPECT_EQ(campi[0], c.esito) << e.Uscita_Standard;
        EXPECT_EQ(campi[1], c.categoria);
        if (!c.spiegazione.empty()) {
            EXPECT_NE(campi[3].find(c.spiegazione), std::string::npos) << campi[3];
        }
    }
    // Every SMTP command reached the server from the proxy's address, none directly.
    const auto comandi = Comandi_Smtp(rete_->Ferma());
    ASSERT_FALSE(comandi.empty());
    for (const auto& c : comandi)
        EXPECT_EQ(c.Client.rfind("127.90.1.1:", 0), 0u) << c.Client << " " << c.Comando;
    EXPECT_NE(Log_Attivita().find("connection refused"), std::string::npos);
}

TEST_F(Proxy_Mailsim, DanteConUtenteEPassword) {
    if (!Dante_Presente()) GTEST_SKIP() << "danted is not installed (" << Programma_Dante << ")";
    const std::string utente = "orvprx" + std::to_string(getpid() % 100000), password = "Pr0xy-S3gr3ta!";
    Utente_Di_Sistema sistema(utente, password);
    if (!sistema.Pronto()) GTEST_SKIP() << "no throwaway system user for dante: " << sistema.Motivo();
    Avvia_Rete(2);
    Dante dante(dir_.Percorso(), "127.90.2.1", true);
    ASSERT_TRUE(dante.Pronto()) << dante.Motivo();
    const std::string file_password = dir_ / "password";
    Scrivi_File(file_password, password + "\n");
    const std::string file_sbagliata = dir_ / "sbagliata";
    Scrivi_File(file_sbagliata, "no-" + password + "\n");
    const std::vector<std::string> proxy = {"--proxy", "127.90.2.1:1080", "--proxy-user", utente};
    std::string uscite;
    {
        Variabile_Ambiente ambiente("ORVALIS_PROXY_PASSWORD", password);
        const Esecuzione e = Check(proxy, "ok@valido.test");
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        EXPECT_EQ(Campi(e.Uscita_Standard).at(0), "0") << e.Uscita_Standard;
        uscite += e.Uscita_Standard + e.Errori;
    }
    struct Caso {
        std::vector<std::string> opzioni;
        std::string indirizzo, esito, spiegazione;
    };
    auto con = [&](std::vector<std::string> altre) {
        std::vector<std::string> o = proxy;
        o.insert(o.end(), altre.begin(), altre.end());
        return o;
    };
    const std::vector<Caso> casi = {
        {con({"--proxy-password-file", file_password}), "nessuno@valido.test", "2", ""},
        {con({"--proxy-password-file", file_sbagliata}), "ok@valido.test", "15",
         "refused the user name and password"},
        // No password anywhere: an empty one is offered, and refused.
        {proxy, "ok@valido.test", "15", "refused the user name and password"},
        // Without a user name the proxy has no method it accepts.
        {{"--proxy", "127.90.2.1:1080"}, "ok@valido.test", "15", "it may need a user name and password"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.opzioni.back());
        const Esecuzione e = Check(c.opzioni, c.indirizzo);
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        const auto campi = Campi(e.Uscita_Standard);
        ASSERT_EQ(campi.size(), 4u) << e.Uscita_Standard;
        EXPECT_EQ(campi[0], c.esito) << e.Uscita_Standard;
        if (!c.spiegazione.empty()) {
            EXPECT_NE(campi[3].find(c.spiegazione), std::string::npos) << campi[3];
        }
        uscite += e.Uscita_Standard + e.Errori;
    }
    // The password is in none of what the program wrote: its output, its log, its settings.
    EXPECT_EQ(uscite.find(password), std::string::npos);
    EXPECT_EQ(Log_Attivita().find(password), std::string::npos);
    EXPECT_EQ(Leggi_File(impostazioni_).find(password), std::string::npos);
}

// A proxy that misbehaves in one chosen way, for one connection at a time.
class Finto_SOCKS {
public:
    explicit Finto_SOCKS(const std::string& Indirizzo) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int si = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        const sockaddr_in a = Indirizzo_Socket(Indirizzo, Porta_Dante);
        pronto_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                  listen(fd_, 4) == 0;
    }
    ~Finto_SOCKS() {
        if (filo_.joinable()) filo_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool Pronto() const { return pronto_; }
    // Serves the next Quante connections, one after the other, with Comportamento, in a thread of
    // its own.
    void Servi(std::function<void(int)> Comportamento, int Quante = 1) {
        if (filo_.joinable()) filo_.join();
        filo_ = std::thread([this, Comportamento, Quante] {
            for (int n = 0; n < Quante; ++n) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 30000) != 1) return;
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                Comportamento(c);
                close(c);
            }
        });
    }
    void Attendi() {
        if (filo_.joinable()) filo_.join();
    }
    // Reads what the client sends next (waiting at most 5 seconds).
    static std::string Leggi(int C) {
        pollfd p{C, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return {};
        char b[512];
        const ssize_t n = recv(C, b, sizeof b, 0);
        return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string();
    }
    static void Scrivi(int C, const std::string& Dati) {
        if (send(C, Dati.data(), Dati.size(), MSG_NOSIGNAL) < 0) return;
    }
    // Waits until the client has closed its side.
    static void Fino_Alla_Chiusura(int C) {
        while (!Leggi(C).empty()) {
        }
    }

private:
    int fd_ = -1;
    bool pronto_ = false;
    std::thread filo_;
};

TEST_F(Proxy_Mailsim, ProxyCheFalliscono) {
    using namespace std::string_literals;
    Avvia_Rete(3);
    Finto_SOCKS finto("127.90.3.1");
    ASSERT_TRUE(finto.Pronto()) << "cannot listen on 127.90.3.1:1080";
    struct Caso {
        const char* nome;
        std::function<void(int)> comportamento;
        std::string esito, spiegazione;
    };
    const std::vector<Caso> casi = {
        // Closes once the greeting is read (closed unread, the kernel would reset the connection).
        {"chiude_subito", [](int c) { Finto_SOCKS::Leggi(c); }, "15",
         "closed the connection before answering the greeting"},
        {"nessun_metodo",
         [](int c) {
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\xFF"s);
             Finto_SOCKS::Fino_Alla_Chiusura(c);
         },
         "15", "accepts none of the authentication methods offered"},
        {"metodo_non_offerto",
         [](int c) {
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\x02"s);
             Finto_SOCKS::Fino_Alla_Chiusura(c);
         },
         "15", "authentication method 0x02, which was not offered"},
        {"spazzatura",
         [](int c) {
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "HTTP/1.0 400 Bad Request\r\n\r\n");
             Finto_SOCKS::Fino_Alla_Chiusura(c);
         },
         "15", "malformed reply from the proxy"},
        {"non_consentito",
         [](int c) {
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\x00"s);
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00"s);
             Finto_SOCKS::Fino_Alla_Chiusura(c);
         },
         "15", "connection not allowed by ruleset"},
        {"rifiutata",
         [](int c) {
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\x00"s);
             Finto_SOCKS::Leggi(c);
             Finto_SOCKS::Scrivi(c, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s);
             Finto_SOCKS::Fino_Alla_Chiusura(c);
         },
         "11", "connection refused"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        finto.Servi(c.comportamento);
        const Esecuzione e = Check({"--proxy", "127.90.3.1:1080"}, "ok@valido.test");
        finto.Attendi();
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        const auto campi = Campi(e.Uscita_Standard);
        ASSERT_EQ(campi.size(), 4u) << e.Uscita_Standard;
        EXPECT_EQ(campi[0], c.esito) << e.Uscita_Standard;
        EXPECT_NE(campi[3].find(c.spiegazione), std::string::npos) << campi[3];
        EXPECT_EQ(campi[3].rfind(Testo_Inglese(917), 0), 0u) << campi[3];

        // A list: every row ends with the same outcome and reason, and the proxy's failure is told
        // once; the run does not hang on it.
        const std::vector<std::string> righe = {"ok@valido.test", "nessuno@valido.test", "x@spento.test"};
        finto.Servi(c.comportamento, static_cast<int>(righe.size()));
        const Esecuzione lista = Verify({"--proxy", "127.90.3.1:1080"}, righe);
        finto.Attendi();
        Controlla_Lista_Fallita(lista, righe.size(), c.esito, c.spiegazione);
    }
    // No proxy listening at all.
    const Esecuzione e = Check({"--proxy", "127.90.3.2:1080"}, "ok@valido.test");
    ASSERT_EQ(e.Uscita, 0) << e.Errori;
    const auto campi = Campi(e.Uscita_Standard);
    ASSERT_EQ(campi.size(), 4u) << e.Uscita_Standard;
    EXPECT_EQ(campi[0], "15");
    EXPECT_NE(campi[3].find("cannot connect to the proxy 127.90.3.2:1080"), std::string::npos) << campi[3];
    Controlla_Lista_Fallita(Verify({"--proxy", "127.90.3.2:1080"}, {"ok@valido.test", "x@spento.test"}), 2,
                            "15", "cannot connect to the proxy 127.90.3.2:1080");
    // Nothing reached the mail server.
    EXPECT_TRUE(Comandi_Smtp(rete_->Ferma()).empty());
}

// A proxy that stays silent after the greeting, or answers it and then never the CONNECT: the rows
// end with the final time-out, not verified, and their explanation names the proxy, not the mail
// server; the proxy is told once on standard error.
TEST_F(Proxy_Mailsim, ProxyMutoNominatoComeCausa) {
    using namespace std::string_literals;
    Avvia_Rete(4);
    Finto_SOCKS finto("127.90.4.1");
    ASSERT_TRUE(finto.Pronto()) << "cannot listen on 127.90.4.1:1080";
    // The final time-out comes once a visit period (a second) has passed after the intake.
    impostazioni_ = Prepara_Impostazioni(dir_ / "programma/", {{"General_DNS1", "127.90.4.1"},
                                                               {"Performance_Response_Time", "100"},
                                                               {"Performance_Final_TimeOut", "0"}});
    // Reads and never answers until the client closes (at most a minute).
    const auto muto = [](int c) {
        char b[512];
        for (int i = 0; i < 60; ++i) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 1000) == 1 && recv(c, b, sizeof b, 0) <= 0) return;
        }
    };
    const std::vector<std::function<void(int)>> comportamenti = {
        muto,
        [muto](int c) {
            Finto_SOCKS::Leggi(c);
            Finto_SOCKS::Scrivi(c, "\x05\x00"s);
            muto(c);
        },
    };
    for (std::size_t k = 0; k < comportamenti.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<std::string> righe = {"ok@valido.test", "nessuno@valido.test"};
        finto.Servi(comportamenti[k], static_cast<int>(righe.size()));
        const Esecuzione e = Verify({"--proxy", "127.90.4.1:1080"}, righe);
        finto.Attendi();
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        std::stringstream in(e.Uscita_Standard);
        std::size_t n = 0;
        for (std::string riga; std::getline(in, riga); ++n) {
            EXPECT_NE(riga.find("\"outcome\":10,"), std::string::npos) << riga;
            EXPECT_NE(riga.find("the proxy 127.90.4.1:1080 did not"), std::string::npos) << riga;
        }
        EXPECT_EQ(n, righe.size()) << e.Uscita_Standard;
        EXPECT_NE(e.Errori.find(Testo_Inglese(923) + ": "), std::string::npos) << e.Errori;
    }
    EXPECT_TRUE(Comandi_Smtp(rete_->Ferma()).empty());
}

TEST_F(Proxy_Mailsim, OpzioniSbagliate) {
    const std::vector<std::vector<std::string>> casi = {
        {"check", "--proxy", "senza-porta", "a@b.it"},
        {"check", "--proxy", "host:0", "a@b.it"},
        {"check", "--proxy", "host:65536", "a@b.it"},
        {"check", "--proxy", ":1080", "a@b.it"},
        {"check", "--proxy", "1.2.3:1080", "a@b.it"},
        {"check", "--proxy", "nome_con_trattino_basso:1080", "a@b.it"},
        {"check", "--proxy"},
        {"check", "--proxy-user", std::string(256, 'u'), "a@b.it"},
        {"tables", "--proxy", "127.0.0.1:1080", "file.csv"},
        {"load", "--proxy-password-file", "p", "file.csv"},
    };
    for (const auto& a : casi) {
        SCOPED_TRACE(a[1] + " " + (a.size() > 2 ? a[2] : ""));
        const Esecuzione e = Esegui_Programma(ORVALIS_CLI, a, dir_.Percorso());
        EXPECT_EQ(e.Uscita, 2) << e.Errori;
        EXPECT_NE(e.Errori.find("--proxy"), std::string::npos) << e.Errori;
    }
    // An unreadable password file is a failure, not a run without the password.
    const Esecuzione e = Esegui_Programma(
        ORVALIS_CLI,
        {"check", "--proxy", "127.0.0.1:1080", "--proxy-password-file", dir_ / "manca", "a@b.it"},
        dir_.Percorso());
    EXPECT_EQ(e.Uscita, 1);
    EXPECT_NE(e.Errori.find("proxy password file"), std::string::npos) << e.Errori;
}

} // namespace
} // namespace orvalis::prova
