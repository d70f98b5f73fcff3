// The engine against real server software on loopback: dnsmasq serves a test zone on 127.66.0.1 and
// Postfix answers SMTP on port 25 of the zone's three mail exchangers 127.66.0.11 to .13, with a
// virtual mailbox table of two known mailboxes and DATA refused, so nothing is ever queued.
//
// The servers run under server_reali.sh, which the test starts as the first process of a PID
// namespace of its own: the script stops them when the test closes its standard input, and if the
// test dies instead, the kernel kills the namespace and every server in it.
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "engine/Barre.h"
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/QueryMX.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Server_SMTP_Finto.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

constexpr const char* Indirizzo_DNS = "127.66.0.1";
constexpr const char* Dominio = "orvalis-e2e.test";
constexpr const char* Dominio_Senza_MX = "senzamx.orvalis-e2e.test";
constexpr const char* Dominio_Inesistente = "nessuno.orvalis-e2e.test";
constexpr const char* Fuori_Zona = "altrove.example";

// dnsmasq answers its mx-host records in the reverse order of its configuration, so the answer
// lists 127.66.0.12 (20), 127.66.0.13 (30), 127.66.0.11 (10): the lowest preference comes last.
std::string Configurazione_Dnsmasq(const std::string& Dir) {
    return "port=53\n"
           "listen-address=" +
           std::string(Indirizzo_DNS) +
           "\n"
           "bind-interfaces\n"
           "no-resolv\n"
           "no-hosts\n"
           "no-poll\n"
           "log-queries\n"
           "log-facility=" +
           Dir +
           "dnsmasq.log\n"
           "user=nobody\n"
           "group=nogroup\n"
           "pid-file=" +
           Dir +
           "dnsmasq.pid\n"
           // Names of the zone that are not configured get NXDOMAIN instead of a forward.
           "local=/orvalis-e2e.test/\n"
           "mx-host=orvalis-e2e.test,127.66.0.11,10\n"
           "mx-host=orvalis-e2e.test,127.66.0.13,30\n"
           "mx-host=orvalis-e2e.test,127.66.0.12,20\n"
           // A name with an address and no MX: the answer is empty, not NXDOMAIN.
           "host-record=senzamx.orvalis-e2e.test,127.66.0.20\n"
           // A slow exchanger known by name; dnsmasq answers its own records with a TTL of 0.
           "mx-host=lento.orvalis-e2e.test,mx.lento.orvalis-e2e.test,10\n"
           "host-record=mx.lento.orvalis-e2e.test,127.66.0.14\n";
}

std::string Main_Cf(const std::string& Dir) {
    return "compatibility_level = 3.6\n"
           "queue_directory = " +
           Dir +
           "coda\n"
           "data_directory = " +
           Dir +
           "dati\n"
           "mail_owner = postfix\n"
           "setgid_group = postdrop\n"
           "inet_interfaces = loopback-only\n"
           "inet_protocols = ipv4\n"
           "myhostname = mx.orvalis-e2e.test\n"
           "mydomain = orvalis-e2e.test\n"
           "myorigin = $myhostname\n"
           "mydestination =\n"
           "mynetworks = 127.0.0.1/32\n"
           "relayhost =\n"
           "alias_maps =\n"
           "alias_database =\n"
           "local_recipient_maps =\n"
           "virtual_mailbox_domains = orvalis-e2e.test\n"
           "virtual_mailbox_maps = texthash:" +
           Dir +
           "caselle\n"
           // No name lookups of any kind: nothing may leave loopback.
           "smtpd_peername_lookup = no\n"
           "smtp_dns_support_level = disabled\n"
           "smtpd_banner = $myhostname ESMTP\n"
           "smtpd_relay_restrictions = reject_unauth_destination\n"
           "smtpd_recipient_restrictions = reject_unlisted_recipient, permit\n"
           "smtpd_data_restrictions = reject\n"
           "maillog_file = " +
           Dir +
           "maillog\n"
           "maillog_file_prefixes = " +
           Dir +
           "\n"
           "biff = no\n";
}

// Listeners on the exchangers' addresses only, nothing chrooted; no delivery agent at all.
constexpr const char* Master_Cf = "127.66.0.11:25 inet n - n - - smtpd\n"
                                  "127.66.0.12:25 inet n - n - - smtpd\n"
                                  "127.66.0.13:25 inet n - n - - smtpd\n"
                                  "cleanup unix n - n - 0 cleanup\n"
                                  "qmgr unix n - n 300 1 qmgr\n"
                                  "rewrite unix - - n - - trivial-rewrite\n"
                                  "bounce unix - - n - 0 bounce\n"
                                  "defer unix - - n - 0 bounce\n"
                                  "trace unix - - n - 0 bounce\n"
                                  "verify unix - - n - 1 verify\n"
                                  "anvil unix - - n - 1 anvil\n"
                                  "scache unix - - n - 1 scache\n"
                                  "postlog unix-dgram n - n - 1 postlogd\n";

std::uint64_t Adesso_Ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

// The running servers: the unshare process, the pipe that keeps the script going, its output.
class Server_In_Esecuzione {
public:
    explicit Server_In_Esecuzione(const std::string& Dir) : dir_(Dir) {}
    Server_In_Esecuzione(const Server_In_Esecuzione&) = delete;
    Server_In_Esecuzione& operator=(const Server_In_Esecuzione&) = delete;
    ~Server_In_Esecuzione() { Ferma(); }

    // Starts the script and waits for its "PRONTO". Returns "" or what went wrong.
    std::string Avvia() {
        int ingresso[2], uscita[2];
        if (pipe2(ingresso, O_CLOEXEC) != 0 || pipe2(uscita, O_CLOEXEC) != 0) return "pipe failed";
        const pid_t genitore = getpid();
        const std::string script = std::string(ORVALIS_SOURCE_DIR) + "/tests/e2e/server_reali.sh";
        pid_ = fork();
        if (pid_ < 0) return "fork failed";
        if (pid_ == 0) {
            // Should the test die, unshare dies with it, and with unshare the namespace.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != genitore) _exit(1);
            dup2(ingresso[0], 0);
            dup2(uscita[1], 1);
            dup2(uscita[1], 2);
            execlp("unshare", "unshare", "--pid", "--fork", "--kill-child", "--", "bash", script.c_str(),
                   dir_.c_str(), "90", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ingresso[0]);
        close(uscita[1]);
        scrittura_ = ingresso[1];
        lettura_ = uscita[0];

        // Start-up takes about a second; a generous bound keeps a stuck start from hanging the run.
        const std::uint64_t limite = Adesso_Ms() + 30000;
        while (output_.find("PRONTO\n") == std::string::npos) {
            const std::uint64_t adesso = Adesso_Ms();
            if (adesso >= limite) return "the servers did not start within 30 s:\n" + output_;
            pollfd p{lettura_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(limite - adesso)) <= 0) continue;
            char blocco[512];
            const ssize_t n = read(lettura_, blocco, sizeof blocco);
            if (n <= 0) return "the server script ended before the servers were ready:\n" + output_;
            output_.append(blocco, static_cast<std::size_t>(n));
        }
        return "";
    }

    // Closes the script's input, which stops the servers; kills the namespace if that takes too long.
    void Ferma() {
        if (scrittura_ >= 0) close(scrittura_);
        scrittura_ = -1;
        if (pid_ > 0) {
            const std::uint64_t limite = Adesso_Ms() + 15000;
            int stato = 0;
            while (waitpid(pid_, &stato, WNOHANG) == 0) {
                if (Adesso_Ms() >= limite) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &stato, 0);
                    break;
                }
                poll(nullptr, 0, 20);
            }
            pid_ = -1;
        }
        if (lettura_ >= 0) close(lettura_);
        lettura_ = -1;
    }

    bool In_Esecuzione() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int scrittura_ = -1;
    int lettura_ = -1;
    std::string output_;
};

// Whether something still listens on port 25 of Indirizzo.
bool Porta_25_Aperta(const std::string& Indirizzo) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = prova::Indirizzo_Socket(Indirizzo, 25);
    const bool aperta = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return aperta;
}

// Whether port 53 of Indirizzo is free, that is, no DNS server holds it any more.
bool Porta_53_Libera(const std::string& Indirizzo) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = prova::Indirizzo_Socket(Indirizzo, 53);
    const bool libera = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return libera;
}

std::vector<std::string> Righe_Con(const std::string& Testo, const std::string& Cercato) {
    std::vector<std::string> r;
    std::istringstream in(Testo);
    for (std::string riga; std::getline(in, riga);)
        if (riga.find(Cercato) != std::string::npos) r.push_back(riga);
    return r;
}

class Server_Reali : public ::testing::Test {
protected:
    void SetUp() override {
        // Postfix's processes run as its own user and must reach the queue inside this folder.
        std::filesystem::permissions(dir_.Percorso(), std::filesystem::perms(0755));
        prova::Scrivi_File(dir_ / "dnsmasq.conf", Configurazione_Dnsmasq(dir_.Percorso()));
        std::filesystem::create_directory(dir_ / "postfix");
        prova::Scrivi_File(dir_ / "postfix/main.cf", Main_Cf(dir_.Percorso()));
        prova::Scrivi_File(dir_ / "postfix/master.cf", Master_Cf);
        prova::Scrivi_File(dir_ / "caselle", "esiste@orvalis-e2e.test x\nanche@orvalis-e2e.test x\n");
        const std::string errore = server_.Avvia();
        ASSERT_EQ(errore, "") << "dnsmasq and Postfix could not be started (bash scripts/deps installs them)";

        CartellaProgramma = dir_.Percorso();
        GlobalSetting = {};
        GlobalSetting.Log_Max_File_Size = 1000000;
        GlobalSetting.Performance_Response_Time = 3000;
        GlobalSetting.General_DNS_Mode = 1;
        GlobalSetting.General_DNS1 = Indirizzo_DNS;
        GlobalSetting.General_HELO = "helo.orvalis.test";
        GlobalSetting.General_MAIL_FROM = "verifica@orvalis.test";
        Resetta();
        Azzera_Lavagna();
        Prepara_Verifica();
    }

    void TearDown() override {
        server_.Ferma();
        EXPECT_FALSE(server_.In_Esecuzione());
        for (const char* mx : {"127.66.0.11", "127.66.0.12", "127.66.0.13"})
            EXPECT_FALSE(Porta_25_Aperta(mx)) << "Postfix still listens on " << mx;
        EXPECT_TRUE(Porta_53_Libera(Indirizzo_DNS)) << "dnsmasq still holds its address";
        Stop_Verifica = 0;
        Resetta();
        Server_DNS = 0;
        GlobalSetting = {};
        std::int32_t e = 0;
        SockCleanup(e);
    }

    // A list row taken into the run, waiting for its mail exchanger.
    std::int32_t Riga(const std::string& Indirizzo, std::uint8_t Indice_MX = 0) {
        const std::int32_t r = ListView1.Aggiungi(Indirizzo);
        Array_Stato.resize(static_cast<std::size_t>(r) + 1);
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        s = Stato_Indirizzo{};
        s.Fase = Fasi::In_Coda;
        s.Esito = Esiti::In_Attesa;
        s.Indice_MX = Indice_MX;
        CreaProgressBar(r, s.ProgBar);
        Num_Email_Totali = Num_Email_Avviate = r;
        return r;
    }

    // The Postfix log once it holds at least Disconnessioni "disconnect from" lines (Postfix writes
    // them a moment after the connection ends), or whatever it holds after a while.
    std::string Log_Postfix(std::size_t Disconnessioni) {
        const std::uint64_t limite = Adesso_Ms() + 10000;
        std::string log;
        do {
            log = prova::Leggi_File(dir_ / "maillog");
            if (Righe_Con(log, "disconnect from").size() >= Disconnessioni) break;
            poll(nullptr, 0, 50);
        } while (Adesso_Ms() < limite);
        return log;
    }

    prova::Cartella_Temporanea dir_;
    Server_In_Esecuzione server_{dir_.Percorso()};
};

TEST_F(Server_Reali, ScambiatoreScelto) {
    in_addr dns{};
    inet_pton(AF_INET, Indirizzo_DNS, &dns);
    ASSERT_EQ(Server_DNS, dns.s_addr);

    struct Caso {
        const char* dominio;
        std::uint8_t indice_mx;
        const char* host;
        std::int16_t fase;
        std::uint8_t esito;
    };
    const Caso casi[] = {
        {Dominio, 0, "127.66.0.11", Fasi::MX_Noto, Esiti::In_Attesa}, // lowest preference, last in the answer
        {Dominio, 1, "127.66.0.11", Fasi::MX_Noto, Esiti::In_Attesa},
        {Dominio, 2, "127.66.0.12", Fasi::MX_Noto, Esiti::In_Attesa}, // the second by preference
        {Dominio, 3, "127.66.0.13", Fasi::MX_Noto, Esiti::In_Attesa},
        {Dominio, 4, "127.66.0.11", Fasi::MX_Noto, Esiti::In_Attesa},             // past the last record
        {Dominio_Senza_MX, 0, Dominio_Senza_MX, Fasi::MX_Noto, Esiti::In_Attesa}, // the domain itself
        {Dominio_Inesistente, 0, "", Fasi::Finita, Esiti::Dominio_Inesistente},
        {Fuori_Zona, 0, "", Fasi::Finita, Esiti::Errore_DNS}, // REFUSED: no upstream server
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.dominio) + " Indice_MX " + std::to_string(c.indice_mx));
        const std::int32_t r = Riga(std::string("utente@") + c.dominio, c.indice_mx);
        std::uint8_t esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(c.dominio, r, esito), c.host);
        EXPECT_EQ(esito, c.esito);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, c.fase);
        EXPECT_EQ(ListView1.Sotto_Voce(r, 1), c.host);
    }
    // Every lookup was one query: dnsmasq answers with the recursion-available bit set.
    const std::string log = prova::Leggi_File(dir_ / "dnsmasq.log");
    EXPECT_EQ(Righe_Con(log, "query[MX] ").size(), std::size(casi)) << log;
}

TEST_F(Server_Reali, ConversazioniConPostfix) {
    struct Caso {
        const char* indirizzo;
        std::uint8_t indice_mx;
        const char* mx;
        std::uint8_t esito;
        const char* rcpt; // Postfix's count of RCPT commands: accepted/received
    };
    const Caso casi[] = {
        {"esiste@orvalis-e2e.test", 0, "127.66.0.11", Esiti::Valido, "rcpt=1 "},
        {"nessuno@orvalis-e2e.test", 0, "127.66.0.11", Esiti::Utente_Sconosciuto, "rcpt=0/1 "},
        {"anche@orvalis-e2e.test", 2, "127.66.0.12", Esiti::Valido, "rcpt=1 "},
        {"Esiste@ORVALIS-E2E.test", 0, "127.66.0.11", Esiti::Valido, "rcpt=1 "}, // case does not matter
    };
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        const Caso& c = casi[i];
        SCOPED_TRACE(c.indirizzo);
        const std::int32_t r = Riga(c.indirizzo, c.indice_mx);
        Stato_Indirizzo& stato = Array_Stato[static_cast<std::size_t>(r)];
        const std::string indirizzo(c.indirizzo);
        const std::string dominio = indirizzo.substr(indirizzo.find('@') + 1);
        std::uint8_t esito = Esiti::In_Attesa;
        const std::string mx = Controlla_ServerMX(dominio, r, esito);
        ASSERT_EQ(mx, c.mx);
        ASSERT_EQ(stato.Fase, Fasi::MX_Noto);

        // The run visits a row until it has a result; Postfix answers each step well within the wait.
        int visite = 0;
        do {
            esito = Esiti::In_Attesa;
            Verifica_Email(r, mx, GlobalSetting.General_MAIL_FROM, indirizzo, esito, stato.ProgBar);
        } while (esito == Esiti::In_Attesa && ++visite < 10);
        EXPECT_EQ(esito, c.esito);
        EXPECT_EQ(stato.Fase, Fasi::Finita);
        EXPECT_EQ(stato.Socket, 0);

        // Postfix's own account of the conversation: HELO, MAIL FROM and RCPT TO, and never DATA.
        const std::string log = Log_Postfix(i + 1);
        const auto fine = Righe_Con(log, "disconnect from");
        ASSERT_EQ(fine.size(), i + 1) << log;
        const std::string& ultima = fine.back();
        EXPECT_NE(ultima.find("helo=1 mail=1 " + std::string(c.rcpt)), std::string::npos) << ultima;
        EXPECT_EQ(ultima.find("data"), std::string::npos) << ultima;
    }

    const std::string log = Log_Postfix(std::size(casi));
    const auto rifiuti = Righe_Con(log, "reject: RCPT");
    ASSERT_EQ(rifiuti.size(), 1u) << log;
    EXPECT_NE(
        rifiuti[0].find("550 5.1.1 <nessuno@orvalis-e2e.test>: Recipient address rejected: User unknown in "
                        "virtual mailbox table"),
        std::string::npos);
    EXPECT_NE(rifiuti[0].find("helo=<helo.orvalis.test>"), std::string::npos) << rifiuti[0];
    EXPECT_NE(rifiuti[0].find("from=<verifica@orvalis.test>"), std::string::npos) << rifiuti[0];
    // No message was ever handed on: the cleanup and queue manager daemons never saw one, and the
    // queue holds no file. A session that accepted a recipient has a queue file open in
    // "incoming" until the server has seen the connection go, which it notices a moment after
    // the engine has finished: the queue gets a few seconds to drop it.
    EXPECT_TRUE(Righe_Con(log, "message-id=").empty()) << log;
    EXPECT_TRUE(Righe_Con(log, "postfix/qmgr").empty()) << log;
    for (const char* coda : {"maildrop", "incoming", "active", "deferred", "hold", "corrupt"}) {
        const auto cartella = dir_ / (std::string("coda/") + coda);
        ASSERT_TRUE(std::filesystem::is_directory(cartella)) << cartella;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::is_empty(cartella) && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(std::filesystem::is_empty(cartella)) << cartella;
    }
    EXPECT_TRUE(Righe_Con(Log_Postfix(std::size(casi)), "postfix/qmgr").empty());

    // The engine's own log shows the server's words.
    EXPECT_TRUE(std::any_of(Lavagna.begin(), Lavagna.end(), [](const std::string& l) {
        return l.find("<RECV> - 550 5.1.1 <nessuno@orvalis-e2e.test>") != std::string::npos;
    }));
}

// The batch run against dnsmasq, whose answers live 0 seconds: each answer a row uses stays the
// row's until the row is done with it. Rows of the slow exchanger (known by name, so its address is
// looked up too), of Postfix, and of a name that does not exist, run after run, always end the same.
TEST_F(Server_Reali, RisposteDiDurataZeroRestanoDellaRiga) {
    prova::Server_SMTP_Finto::Copione lento;
    lento.Ritardo_Ms = 250;
    prova::Server_SMTP_Finto server("127.66.0.14", lento);
    prova::Variabile_Ambiente internet("ORVALIS_INTERNET", "1");
    prova::Variabile_Ambiente radice("ORVALIS_ROOT", dir_.Percorso() + "radice");
    std::filesystem::create_directories(dir_ / "cli");
    const std::string impostazioni =
        prova::Prepara_Impostazioni(dir_ / "cli/", {{"General_DNS1", Indirizzo_DNS}});
    prova::Scrivi_File(
        dir_ / "lista.csv",
        "uno@lento.orvalis-e2e.test\r\nesiste@orvalis-e2e.test\r\ndue@lento.orvalis-e2e.test\r\n"
        "x@nessuno.orvalis-e2e.test\r\nnessuno@orvalis-e2e.test\r\n");
    const std::vector<std::pair<int, std::string>> attesi = {{0, "mx.lento.orvalis-e2e.test"},
                                                             {0, "127.66.0.11"},
                                                             {0, "mx.lento.orvalis-e2e.test"},
                                                             {3, ""},
                                                             {2, "127.66.0.11"}};
    for (int giro = 0; giro < 20; ++giro) {
        SCOPED_TRACE("run " + std::to_string(giro + 1));
        const prova::Esecuzione e = prova::Esegui_Programma(
            ORVALIS_CLI, {"verify", "--settings", impostazioni, dir_ / "lista.csv"}, dir_.Percorso(), 60);
        ASSERT_EQ(e.Uscita, 0) << e.Errori;
        const auto righe = prova::Leggi_Risultati(e.Uscita_Standard);
        ASSERT_EQ(righe.size(), attesi.size()) << e.Uscita_Standard;
        for (std::size_t i = 0; i < righe.size(); ++i) {
            EXPECT_EQ(righe[i].Esito, attesi[i].first) << righe[i].Indirizzo;
            if (!attesi[i].second.empty()) {
                EXPECT_EQ(righe[i].Server_MX, attesi[i].second) << righe[i].Indirizzo;
            }
        }
    }
}

} // namespace
} // namespace orvalis
