// The mailsim executable: ready signal, log of commands, clean stop on signals, bad input refused.
#include "tests/support/Supporto.h"
#include "tests/tools/mailsim/Rete_Di_Prova.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace orvalis::mailsim {
namespace {

using namespace prova;
using namespace orvalis::prova;

struct Esecuzione {
    pid_t pid = -1;
    int uscita_fd = -1; // standard output
    int errori_fd = -1; // standard error
};

// Both pipes are made with O_CLOEXEC. After dup2 copies the write ends onto descriptors 1 and 2
// (dup2 clears that flag on the copy), the originals close at exec and only 1 and 2 stay open in
// the program. The child exits with 127 if execv fails.
Esecuzione Avvia(const std::vector<std::string>& argomenti) {
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // execv takes mutable char pointers, so argv points into local copies of the path and of
        // every argument, which live until execv replaces the process.
        std::vector<char*> argv;
        std::string exe = MAILSIM_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copia = argomenti;
        for (auto& a : copia)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its write ends; otherwise reads would never see end of file when the child
    // exits, and Leggi_Tutto would run to its timeout.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads a descriptor until end of file or until `attesa_ms` has passed (or `fino_a` was seen).
std::string Leggi_Tutto(int fd, int attesa_ms, const std::string& fino_a = "") {
    std::string s;
    // The deadline is fixed once, and each poll waits only for what is left of it. The text is
    // checked for fino_a before every wait, so a marker already read returns at once. The result
    // may hold more than the marker, e.g. bytes after the first newline.
    int64_t fine = Adesso_Ms() + attesa_ms;
    while (true) {
        if (!fino_a.empty() && s.find(fino_a) != std::string::npos) return s;
        int64_t resto = fine - Adesso_Ms();
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) or an error (-1) from poll ends the read with what was gathered, as does a
        // read of 0 bytes at end of file.
        if (resto <= 0 || poll(&p, 1, static_cast<int>(resto)) != 1) return s;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return s;
        s.append(buf, static_cast<size_t>(n));
    }
}

// Waits for the process to end within `attesa_ms`; -1 when it did not end normally in time.
int Attendi_Fine(pid_t pid, int attesa_ms) {
    int64_t fine = Adesso_Ms() + attesa_ms;
    // Polls every 10 ms without blocking. A process ended by a signal counts as -1, just like one
    // that overstays.
    while (Adesso_Ms() < fine) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    // An overstaying process is killed and reaped, so no child is left behind for later cases.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Each signal gets its own addresses (127.77.3.x, 127.77.4.x), so the cases may run side by side.
std::string Rete(const std::string& base) {
    return "dns " + base + "1\n[domain process.test]\nmx 10 " + base + "2\n[server " + base +
           "2]\nname mx.process.test\naccept known@process.test\n";
}

class MailsimProcess : public ::testing::TestWithParam<int> {};

TEST_P(MailsimProcess, ServesLogsAndStopsCleanlyOnASignal) {
    const int segnale = GetParam();
    const std::string base = segnale == SIGTERM ? "127.77.3." : "127.77.4.";
    Cartella_Temporanea cartella;
    Scrivi_File(cartella / "net.scn", Rete(base));
    Esecuzione e = Avvia({"--scenario", cartella / "net.scn", "--log", cartella / "mailsim.log",
                          "--ready-file", cartella / "mailsim.pid"});
    // The first line on standard output must begin with the ready text; standard error is added to
    // the failure message to show why start-up failed.
    std::string uscita = Leggi_Tutto(e.uscita_fd, 5000, "\n");
    ASSERT_EQ(uscita.rfind("mailsim ready", 0), 0u) << uscita << Leggi_Tutto(e.errori_fd, 100);
    // The ready file holds the child's pid and a newline.
    EXPECT_EQ(Leggi_File(cartella / "mailsim.pid"), std::to_string(e.pid) + "\n");

    // An MX query (type 15) with ID 1234 must be answered with the exchanger the scenario names.
    Risposta_Udp dns = Scambio_Udp(base + "1", Domanda_Dns("process.test", 15, 1234));
    ASSERT_TRUE(dns.arrivata);
    EXPECT_EQ(Leggi_Risposta(dns.byte).record.at(0).nome, base + "2");
    {
        Client_Smtp client(base + "2");
        ASSERT_TRUE(client.Connesso());
        EXPECT_EQ(client.Leggi().testo.rfind("220 mx.process.test", 0), 0u);
        // Each command must get a reply, including the refused unknown mailbox, which the log
        // below shows as 550.
        for (const char* comando : {"HELO orvalis.test", "MAIL FROM:<probe@orvalis.test>",
                                    "RCPT TO:<known@process.test>", "RCPT TO:<unknown@process.test>"}) {
            client.Invia(comando);
            EXPECT_EQ(client.Leggi().esito, Esito_Lettura::Risposta);
        }
        // Left open on purpose: stopping must not wait for the client.
        kill(e.pid, segnale);
        // Exit status must be 0 within 5 s; the client's socket is still open here and is closed
        // only when the block ends.
        EXPECT_EQ(Attendi_Fine(e.pid, 5000), 0);
    }
    std::string log = Leggi_File(cartella / "mailsim.log");
    for (const std::string& riga : std::vector<std::string>{
             "dns " + base + "1 127.0.0.1:", std::string("MX process.test -> NOERROR 1 records"),
             "smtp " + base + "2 127.0.0.1:", "HELO orvalis.test -> 250 mx.process.test",
             "MAIL FROM:<probe@orvalis.test> -> 250", "RCPT TO:<known@process.test> -> 250",
             std::string("RCPT TO:<unknown@process.test> -> 550"), std::string("mailsim stopped")})
        EXPECT_NE(log.find(riga), std::string::npos) << riga << "\n" << log;
    EXPECT_FALSE(std::filesystem::exists(cartella / "mailsim.pid")) << "the ready file goes away on exit";
    close(e.uscita_fd);
    close(e.errori_fd);
}

// Runs the case twice, once with SIGTERM and once with SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, MailsimProcess, ::testing::Values(SIGTERM, SIGINT));

TEST(MailsimProcessErrors, BadInputIsRefusedWithItsLine) {
    Cartella_Temporanea cartella;
    Scrivi_File(cartella / "bad.scn", "dns 127.77.3.10\n[domain a.test]\nmx 10 b.test\nmx high c.test\n");
    Scrivi_File(cartella / "good.scn", "dns 127.77.3.11\n");
    struct Caso {
        std::vector<std::string> argomenti;
        int uscita;
        std::string messaggio;
    };
    const Caso casi[] = {
        {{"--scenario", cartella / "bad.scn"}, 2, "bad.scn:4: expected a preference"},
        {{"--scenario", cartella / "none.scn"}, 2, "none.scn:0: cannot read"},
        {{}, 2, "--scenario FILE is required"},
        {{"--scenario", cartella / "good.scn", "--dns", "10.1.1.1"}, 2, "not a 127.x.y.z loopback address"},
        {{"--scenario", cartella / "good.scn", "--dns-port", "0"}, 2, "not a port number"},
        {{"--frobnicate"}, 2, "unknown argument"},
        {{"--help"}, 0, ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.messaggio);
        Esecuzione e = Avvia(c.argomenti);
        // Standard error is read to end of file first, which comes when the child closes it, so
        // standard output needs only a short wait afterwards.
        std::string errori = Leggi_Tutto(e.errori_fd, 5000);
        std::string uscita = Leggi_Tutto(e.uscita_fd, 100);
        EXPECT_EQ(Attendi_Fine(e.pid, 5000), c.uscita);
        EXPECT_NE(errori.find(c.messaggio), std::string::npos) << errori;
        if (c.uscita == 0) {
            EXPECT_NE(uscita.find("usage: mailsim --scenario FILE"), std::string::npos);
        }
        close(e.uscita_fd);
        close(e.errori_fd);
    }
}

TEST(MailsimProcessErrors, AnAddressInUseIsReportedNotServed) {
    Cartella_Temporanea cartella;
    Scrivi_File(cartella / "net.scn", "dns 127.77.3.20\n[server 127.77.3.21]\n");
    Simulatore_In_Corso gia_attivo("dns 127.77.3.22\n[server 127.77.3.21]\n");
    Esecuzione e = Avvia({"--scenario", cartella / "net.scn"});
    std::string errori = Leggi_Tutto(e.errori_fd, 5000);
    EXPECT_EQ(Attendi_Fine(e.pid, 5000), 1);
    EXPECT_NE(errori.find("cannot bind TCP 127.77.3.21:25"), std::string::npos) << errori;
    close(e.uscita_fd);
    close(e.errori_fd);
}

} // namespace
} // namespace orvalis::mailsim
