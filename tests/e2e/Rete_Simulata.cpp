/*
 * Starts and reaps the child processes of the end-to-end tests and reads back what they wrote.
 * Avvia forks and execs a program with its output redirected, and every wrapper class polls
 * waitpid with WNOHANG until the child ends, gets ready or runs out of time. Each class keeps its
 * pid at -1 once the child has been reaped, so its destructor or Ferma signals only a live child.
 * The rest parses mailsim's log and the CLI's tab-separated rows, and writes a settings folder.
 */
#include "tests/e2e/Rete_Simulata.h"

#include "tests/support/Supporto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvalis::prova {
namespace {

// Starts Programma with its output sent to the two files (or inherited when empty); Pipe_Chiusa
// for the output gives a pipe that nobody reads.
pid_t Avvia(const std::string& Programma, const std::vector<std::string>& Argomenti,
            const std::string& Uscita, const std::string& Errori) {
    // argv points into Programma and Argomenti, which stay alive in the child up to execv; argv[0]
    // repeats the program path and execv needs the trailing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Programma.c_str()));
    for (const auto& a : Argomenti)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // tubo stays {-1, -1} unless Pipe_Chiusa was asked for; the child checks tubo[1] >= 0 to
    // choose the pipe over a file.
    int tubo[2] = {-1, -1};
    if (Uscita == Pipe_Chiusa) {
        if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");
        close(tubo[0]); // closed before the program exists: its first write finds no reader
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        auto ridirigi = [](const std::string& file, int fd) {
            if (file.empty()) return;
            // O_TRUNC empties a file left by an earlier run; if it cannot be opened the child
            // exits 126, so the caller sees 126 instead of the program's own status.
            const int f = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f < 0) _exit(126);
            dup2(f, fd);
            close(f);
        };
        // With Pipe_Chiusa, Uscita is only a marker, so it must not reach ridirigi, which would
        // create a file with that name.
        if (tubo[1] >= 0) {
            dup2(tubo[1], STDOUT_FILENO);
            close(tubo[1]);
        } else {
            ridirigi(Uscita, STDOUT_FILENO);
        }
        ridirigi(Errori, STDERR_FILENO);
        // Standard input comes from /dev/null, so a program that reads input gets end of file
        // instead of waiting on the test's terminal.
        const int nulla = open("/dev/null", O_RDONLY);
        if (nulla >= 0) dup2(nulla, STDIN_FILENO);
        // A test that dies (an assertion, a sanitizer) takes its servers with it, so none is left
        // holding the test's addresses.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv(Programma.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the parent's atexit handlers and stdio
        // buffers copied by fork.
        _exit(127);
    }
    // The parent keeps no write end, so no descriptor is left open after each run.
    if (tubo[1] >= 0) close(tubo[1]);
    return pid;
}

// Shell convention: a child killed by SIGKILL (9) gives 128 + 9 = 137; any other state gives -1.
int Stato_Uscita(int stato) {
    if (WIFEXITED(stato)) return WEXITSTATUS(stato);
    if (WIFSIGNALED(stato)) return 128 + WTERMSIG(stato);
    return -1;
}

} // namespace

Programma_In_Corso::Programma_In_Corso(const std::string& Programma,
                                       const std::vector<std::string>& Argomenti,
                                       const std::string& Cartella_Uscite,
                                       const std::string& Uscita_Standard) {
    // The counter is shared by every instance in the process, so successive runs write
    // esecuzione1.*, esecuzione2.* and never reuse a file in the same folder.
    static int numero = 0;
    base_ = Cartella_Uscite + "esecuzione" + std::to_string(++numero);
    // An empty Uscita_Standard means the run's own .out file; a path or Pipe_Chiusa is passed to
    // Avvia unchanged.
    pid_ = Avvia(Programma, Argomenti, Uscita_Standard.empty() ? base_ + ".out" : Uscita_Standard,
                 base_ + ".err");
}

// Kill and then reap, so no zombie is left; after Attendi has reaped the child, pid_ is -1 and
// nothing is done.
Programma_In_Corso::~Programma_In_Corso() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int stato = 0;
        waitpid(pid_, &stato, 0);
    }
}

Esecuzione Programma_In_Corso::Attendi(int Limite_Secondi) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(Limite_Secondi);
    int stato = 0;
    Esecuzione e;
    // Polls every 5 ms instead of blocking, so the time limit can be checked between polls.
    while (pid_ > 0) {
        const pid_t r = waitpid(pid_, &stato, WNOHANG);
        if (r == pid_) {
            e.Uscita = Stato_Uscita(stato);
            pid_ = -1;
            break;
        }
        // r == 0 means the child is still running and EINTR retries; any other error leaves the
        // loop with Uscita -1 and pid_ unchanged, for the destructor to kill.
        if (r < 0 && errno != EINTR) break;
        // Past the limit the child is killed and reaped with a blocking wait, and reported as 137
        // whatever it would have returned.
        if (std::chrono::steady_clock::now() > limite) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &stato, 0);
            pid_ = -1;
            e.Uscita = 128 + SIGKILL;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ec;
    // base_.out exists only when standard output went to the run's own file; with a path or
    // Pipe_Chiusa, Uscita_Standard stays empty.
    if (std::filesystem::exists(base_ + ".out", ec)) e.Uscita_Standard = Leggi_File(base_ + ".out");
    e.Errori = Leggi_File(base_ + ".err");
    return e;
}

Esecuzione Esegui_Programma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                            const std::string& Cartella_Uscite, int Limite_Secondi) {
    // After Attendi, pid_ is normally -1, so p's destructor sends no signal.
    Programma_In_Corso p(Programma, Argomenti, Cartella_Uscite);
    return p.Attendi(Limite_Secondi);
}

Mailsim::Mailsim(const std::string& Cartella, const std::string& Scenario, const std::string& Nome) {
    const std::string scenario = Cartella + Nome + ".scn", pronto = Cartella + Nome + ".pid",
                      errori = Cartella + Nome + ".err";
    log_ = Cartella + Nome + ".log";
    Scrivi_File(scenario, Scenario);
    std::error_code ec;
    // Removes a ready file left by an earlier mailsim with the same Nome, so the loop below does
    // not take it for this one's.
    std::filesystem::remove(pronto, ec);
    pid_ = Avvia(ORVALIS_MAILSIM, {"--scenario", scenario, "--log", log_, "--ready-file", pronto},
                 "/dev/null", errori);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends as soon as the ready file appears or mailsim exits early; on timeout pid_ stays set, so
    // the destructor still stops it.
    while (std::chrono::steady_clock::now() < limite) {
        if (std::filesystem::exists(pronto)) {
            pronto_ = true;
            return;
        }
        int stato = 0;
        if (waitpid(pid_, &stato, WNOHANG) == pid_) {
            pid_ = -1;
            motivo_ = "mailsim ended with status " + std::to_string(Stato_Uscita(stato)) + ": " +
                      Leggi_File(errori);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    motivo_ = "mailsim was not ready within 10 seconds";
}

Mailsim::~Mailsim() {
    Ferma();
}

// SIGTERM followed by a blocking wait lets mailsim end on its own, and the log is read only after
// it has exited; a second call only reads the log again.
std::string Mailsim::Ferma() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int stato = 0;
        waitpid(pid_, &stato, 0);
        pid_ = -1;
    }
    return Leggi_File(log_);
}

bool Dante_Presente() {
    return access(Programma_Dante, X_OK) == 0;
}

// The configuration file is rewritten on every construction, so the folder holds only the last
// one's settings.
Dante::Dante(const std::string& Cartella, const std::string& Indirizzo, bool Con_Utente) {
    const std::string configurazione = Cartella + "danted.conf", errori = Cartella + "danted.err";
    // In the foreground, its log on standard error; the connections to the mail servers leave from
    // the proxy's own address, so the servers' logs tell them from direct ones.
    Scrivi_File(configurazione, "logoutput: stderr\n"
                                "internal: " +
                                    Indirizzo + " port = " + std::to_string(Porta_Dante) +
                                    "\n"
                                    "external: " +
                                    Indirizzo +
                                    "\n"
                                    "clientmethod: none\n"
                                    "socksmethod: " +
                                    (Con_Utente ? "username" : "none") +
                                    "\n"
                                    "user.privileged: root\n"
                                    "user.unprivileged: nobody\n"
                                    "client pass { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n"
                                    "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 command: connect }\n");
    errori_ = errori;
    pid_ = Avvia(Programma_Dante, {"-f", configurazione, "-N", "1", "-p", Cartella + "danted.pid"},
                 "/dev/null", errori);
    const sockaddr_in a = Indirizzo_Socket(Indirizzo, Porta_Dante);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Readiness means a TCP connect to Indirizzo:1080 succeeds; each try opens a fresh socket and
    // closes it whatever the result.
    while (std::chrono::steady_clock::now() < limite) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const bool ascolta = s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (s >= 0) close(s);
        if (ascolta) {
            pronto_ = true;
            return;
        }
        int stato = 0;
        if (waitpid(pid_, &stato, WNOHANG) == pid_) {
            pid_ = -1;
            motivo_ =
                "danted ended with status " + std::to_string(Stato_Uscita(stato)) + ": " + Leggi_File(errori);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout pid_ stays set, so Ferma or the destructor still stops danted.
    motivo_ = "danted was not listening within 10 seconds: " + Leggi_File(errori);
}

Dante::~Dante() {
    Ferma();
}

std::string Dante::Ferma() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int stato = 0;
        waitpid(pid_, &stato, 0);
        pid_ = -1;
    }
    return errori_.empty() ? std::string() : Leggi_File(errori_);
}

// The checks run in order and stop at the first failure, with the reason in motivo_; a user that
// already exists is left alone and never removed.
Utente_Di_Sistema::Utente_Di_Sistema(const std::string& Nome, const std::string& Password) : nome_(Nome) {
    if (geteuid() != 0) {
        motivo_ = "making a system user needs root";
        return;
    }
    if (getpwnam(Nome.c_str())) {
        motivo_ = "the system user " + Nome + " exists already";
        return;
    }
    if (std::system(("useradd -M -s /usr/sbin/nologin " + Nome + " >/dev/null 2>&1").c_str()) != 0) {
        motivo_ = "useradd failed";
        return;
    }
    // Set as soon as useradd succeeds, so the destructor removes the user even when chpasswd fails
    // below.
    creato_ = true;
    FILE* p = popen("chpasswd >/dev/null 2>&1", "w");
    if (!p) {
        motivo_ = "chpasswd cannot be started";
        return;
    }
    // chpasswd reads "name:password" lines on its standard input; pclose waits for it and returns
    // its status, nonzero on failure.
    std::fprintf(p, "%s:%s\n", Nome.c_str(), Password.c_str());
    if (pclose(p) != 0) {
        motivo_ = "chpasswd failed";
        return;
    }
    pronto_ = true;
}

Utente_Di_Sistema::~Utente_Di_Sistema() {
    if (creato_) std::system(("userdel " + nome_ + " >/dev/null 2>&1").c_str());
}

std::vector<Comando_Smtp> Comandi_Smtp(const std::string& Log) {
    // 02:26:48.626 smtp 127.0.10.1 127.0.0.1:52848 RCPT TO:<x@y> -> 550 5.1.1 ...
    static const std::regex riga(R"(^\S+ smtp (\S+) (\S+) (.*?) -> (.*)$)");
    std::vector<Comando_Smtp> comandi;
    std::istringstream in(Log);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_match(l, m, riga)) continue;
        Comando_Smtp c{m[1], m[2], m[3], 0};
        const std::string risposta = m[4];
        // A reply without three leading digits (for example an empty one) keeps Codice 0.
        if (risposta.size() >= 3 && std::isdigit(static_cast<unsigned char>(risposta[0])) &&
            std::isdigit(static_cast<unsigned char>(risposta[1])) &&
            std::isdigit(static_cast<unsigned char>(risposta[2])))
            c.Codice = std::stoi(risposta.substr(0, 3));
        comandi.push_back(std::move(c));
    }
    return comandi;
}

std::map<std::string, std::vector<int>> Risposte_RCPT(const std::string& Log) {
    // Case-insensitive, with an optional space after the colon; the key is the mailbox as written
    // between the brackets, and repeated RCPTs for it append their codes in log order.
    static const std::regex rcpt(R"(^RCPT TO: ?<([^>]*)>$)", std::regex::icase);
    std::map<std::string, std::vector<int>> risposte;
    for (const auto& c : Comandi_Smtp(Log)) {
        std::smatch m;
        if (std::regex_match(c.Comando, m, rcpt)) risposte[m[1]].push_back(c.Codice);
    }
    return risposte;
}

std::string Prepara_Impostazioni(const std::string& Cartella,
                                 const std::map<std::string, std::string>& Valori) {
    // Every key of the settings file, with the values these tests start from.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"General_DNS_Mode", "1"},
        {"General_SMTP_Mode", "1"},
        {"General_DNS1", ""},
        {"General_DNS2", ""},
        {"General_HELO", "e2e.orvalis.test"},
        {"General_MAIL_FROM", "verifica@e2e.orvalis.test"},
        {"Performance_Mode", "1"},
        {"Performance_Response_Time", "500"},
        {"Performance_Final_TimeOut", "1"},
        {"Performance_Max_Email", "1000"},
        {"Performance_Refresh_Email", "10"},
        {"Performance_Verify_Type", "0"},
        // Off: these tests count the conversations and RCPTs of the rows; the accept-all probe is
        // tested on its own (test_accetta_tutto_mailsim.cpp).
        {"Performance_AcceptAll_Check", "0"},
        {"MailingList_Create", "0"},
        {"MailingList_Delete_Ivalid_Addresses", "0"},
        {"MailingList_Delete_Uncertan_Addresses", "0"},
        {"MailingList_Delete_Mode", "0"},
        {"MailingList_Delete_Only_Field_Mode", "2"},
        {"MailingList_Overwrite_Mode", "0"},
        {"Language", "1"},
        {"Log_Update_Mode", "0"},
        {"Log_Max_File_Size", "100000"},
    };
    // Base keys are written in their fixed order with CRLF endings; a value in Valori replaces the
    // default.
    std::string testo;
    for (const auto& [chiave, valore] : base) {
        const auto it = Valori.find(chiave);
        testo += chiave + " = " + (it != Valori.end() ? it->second : valore) + "\r\n";
    }
    // Keys a file holds only when they are set.
    const std::vector<std::string> facoltative = {"Performance_Max_Per_Server", "General_Proxy",
                                                  "General_Proxy_User"};
    // Checks every key of Valori: optional ones are appended after the base keys, and an unknown
    // one throws before the file is written.
    for (const auto& [chiave, valore] : Valori) {
        bool nota = false;
        for (const auto& b : base)
            nota = nota || b.first == chiave;
        if (std::find(facoltative.begin(), facoltative.end(), chiave) != facoltative.end()) {
            testo += chiave + " = " + valore + "\r\n";
            nota = true;
        }
        if (!nota) throw std::invalid_argument("unknown settings key " + chiave);
    }
    const std::string file = Cartella + "GlobalSetting.dat";
    Scrivi_File(file, testo);
    std::filesystem::copy_file(std::string(ORVALIS_SOURCE_DIR) + "/data/Lang_Eng.dat",
                               Cartella + "Lang_Eng.dat", std::filesystem::copy_options::overwrite_existing);
    return file;
}

// Reads LogFile1.txt, LogFile2.txt and so on up to the first missing number, so files after a gap
// are not read.
std::string Log_Attivita_In(const std::string& Cartella) {
    std::string tutto;
    for (int n = 1;; ++n) {
        const std::string file = Cartella + "/LogFile" + std::to_string(n) + ".txt";
        if (!std::filesystem::exists(file)) return tutto;
        tutto += Leggi_File(file);
    }
}

// Looks for the line that starts with n padded to five digits (90 gives "00090") and returns its
// text from column 5 up to the "=%!%=" marker or the end of the line; returns "" when there is no
// such line.
std::string Testo_Inglese(int n) {
    std::istringstream in(Leggi_File(std::string(ORVALIS_SOURCE_DIR) + "/data/Lang_Eng.dat"));
    char numero[6];
    std::snprintf(numero, sizeof numero, "%05d", n);
    std::string l;
    while (std::getline(in, l)) {
        if (l.rfind(numero, 0) != 0) continue;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const auto fine = l.find("=%!%=");
        return l.substr(5, fine == std::string::npos ? std::string::npos : fine - 5);
    }
    return {};
}

// Each line must split on tabs into exactly five fields: "3\ta@b\t0\tvalid\tmx" gives {3, "a@b",
// 0, "valid", "mx"}. An empty line gives one field and throws, and stoi throws on a row or outcome
// that is not a number.
std::vector<Riga_Risultato> Leggi_Risultati(const std::string& Uscita) {
    std::vector<Riga_Risultato> righe;
    std::istringstream in(Uscita);
    std::string l;
    while (std::getline(in, l)) {
        std::vector<std::string> campi;
        std::size_t inizio = 0;
        for (;;) {
            const auto tab = l.find('\t', inizio);
            campi.push_back(l.substr(inizio, tab == std::string::npos ? std::string::npos : tab - inizio));
            if (tab == std::string::npos) break;
            inizio = tab + 1;
        }
        if (campi.size() != 5) throw std::runtime_error("not a result line: " + l);
        righe.push_back({std::stoi(campi[0]), campi[1], std::stoi(campi[2]), campi[3], campi[4]});
    }
    return righe;
}

} // namespace orvalis::prova
