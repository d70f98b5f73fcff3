// What the end-to-end tests over the simulated mail network share: child processes (mailsim and
// orvalis-cli) with their output caught in files, a settings folder of their own, and the reading
// of mailsim's log.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvalis::prova {

// A program run to its end with standard output and standard error caught.
struct Esecuzione {
    int Uscita = -1; // exit status, or 128 + signal
    std::string Uscita_Standard, Errori;
};
// Runs Programma with Argomenti; a run longer than Limite_Secondi is killed (and reported by an
// exit status of 128 + SIGKILL) so a hung child cannot hang the suite.
Esecuzione Esegui_Programma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                            const std::string& Cartella_Uscite, int Limite_Secondi = 90);

// Standard output of a program: caught in a file of the test (empty), a path such as "/dev/full",
// or this: a pipe whose reading end is closed before the program starts.
inline const std::string Pipe_Chiusa = "<closed pipe>";

// A program running in the background, for a test that acts on it while it runs; killed when the
// object goes away still running.
class Programma_In_Corso {
public:
    Programma_In_Corso(const std::string& Programma, const std::vector<std::string>& Argomenti,
                       const std::string& Cartella_Uscite, const std::string& Uscita_Standard = {});
    ~Programma_In_Corso();
    Programma_In_Corso(const Programma_In_Corso&) = delete;
    Programma_In_Corso& operator=(const Programma_In_Corso&) = delete;
    pid_t Pid() const { return pid_; }
    // Waits for its end, as Esegui_Programma does.
    Esecuzione Attendi(int Limite_Secondi = 90);

private:
    pid_t pid_ = -1;
    std::string base_;
};

// mailsim on a scenario, from its start (the ready file is there) to Ferma or the destructor.
class Mailsim {
public:
    // Writes the scenario into Cartella and starts mailsim on it; the log goes to Cartella/Nome.log.
    Mailsim(const std::string& Cartella, const std::string& Scenario, const std::string& Nome = "mailsim");
    ~Mailsim();
    Mailsim(const Mailsim&) = delete;
    Mailsim& operator=(const Mailsim&) = delete;
    bool Pronto() const { return pronto_; }
    const std::string& Motivo() const { return motivo_; } // why it did not start
    // Stops it (SIGTERM) and returns its log, complete once the process has ended.
    std::string Ferma();

private:
    pid_t pid_ = -1;
    bool pronto_ = false;
    std::string motivo_, log_;
};

// Debian's SOCKS server, dante, started in the foreground on port 1080 of Indirizzo (a 127.x
// address) with its outgoing connections from the same address; with Con_Utente it asks for a user
// name and password, checked against the system's users.
inline constexpr const char* Programma_Dante = "/usr/sbin/danted";
inline constexpr int Porta_Dante = 1080;
bool Dante_Presente();
class Dante {
public:
    Dante(const std::string& Cartella, const std::string& Indirizzo, bool Con_Utente = false);
    ~Dante();
    Dante(const Dante&) = delete;
    Dante& operator=(const Dante&) = delete;
    bool Pronto() const { return pronto_; }
    const std::string& Motivo() const { return motivo_; }
    // Stops it and returns its log.
    std::string Ferma();

private:
    pid_t pid_ = -1;
    bool pronto_ = false;
    std::string motivo_, errori_;
};

// A throwaway system user (no home, no shell) with a password, removed with the object; for
// dante's user name and password method. Pronto() false, with the reason, when it cannot be made.
class Utente_Di_Sistema {
public:
    Utente_Di_Sistema(const std::string& Nome, const std::string& Password);
    ~Utente_Di_Sistema();
    Utente_Di_Sistema(const Utente_Di_Sistema&) = delete;
    Utente_Di_Sistema& operator=(const Utente_Di_Sistema&) = delete;
    bool Pronto() const { return pronto_; }
    const std::string& Motivo() const { return motivo_; }

private:
    std::string nome_, motivo_;
    bool pronto_ = false, creato_ = false;
};

// One line of mailsim's log about an SMTP command: server, command as received, reply code.
struct Comando_Smtp {
    std::string Server, Client, Comando;
    int Codice = 0; // 0 when nothing was replied (closed, reset, silent)
};
std::vector<Comando_Smtp> Comandi_Smtp(const std::string& Log);
// Mailbox -> replies to RCPT TO for it, in order.
std::map<std::string, std::vector<int>> Risposte_RCPT(const std::string& Log);

// The folder orvalis-cli runs with: GlobalSetting.dat (the values the tests depend on, plus any
// overrides) and the English language file.
std::string Prepara_Impostazioni(const std::string& Cartella,
                                 const std::map<std::string, std::string>& Valori);

// The activity log a run wrote beside its settings in Cartella: every LogFileN.txt in order.
std::string Log_Attivita_In(const std::string& Cartella);

// Language text n of the English file, as the program shows it.
std::string Testo_Inglese(int n);

// One row printed by `orvalis-cli verify`.
struct Riga_Risultato {
    int Riga = 0;
    std::string Indirizzo;
    int Esito = -1;
    std::string Categoria, Server_MX;
};
std::vector<Riga_Risultato> Leggi_Risultati(const std::string& Uscita);

} // namespace orvalis::prova
