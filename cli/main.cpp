// orvalis-cli: the verification engine and the address sources without a window, for scripts,
// servers, tests and benchmarks.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "engine/Avvio.h"
#include "engine/Esiti.h"
#include "engine/File_Stato.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/ModuloVerificaSingola.h"
#include "engine/Rapporto.h"
#include "engine/Risultati.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"
#include "platform/Orologio.h"
#include "sources/Accesso_Dati.h"
#include "sources/Backend.h"
#include "sources/Caricamento.h"
#include "sources/Destinazioni.h"
#include "sources/Lettore_Csv.h"
#include "sources/Lista_Verificata.h"
#include "sources/Percorsi.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Raccolta_Test.h"
#include "sources/Tipi_Sorgente.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace orvalis;

namespace {

// Runs the verification engine and the address sources from the command line. main parses the
// arguments into Opzioni and rejects any option the chosen command does not take; Esegui installs
// console implementations of the interface ports and calls one Comando_ function. Results reach
// standard output only through Scrivi, which remembers the first write failure so that
// Chiudi_Uscita can turn it into status 1. Messages and the progress bar share standard error, and
// Termina_Barra erases the bar before any message line. For verify and resume, signals only set
// interruzione: Pompa_Console reads it whenever the engine pumps events, asks for a suspension and
// saves the state file at intervals, and Esegui_Giro then prints every row from ListView1 and
// Array_Stato.
const char* const Uso =
    "Usage: orvalis-cli COMMAND [OPTIONS] ARGUMENT\n"
    "Verifies e-mail addresses, one or a whole list, the way the Orvalis desktop program does.\n"
    "\n"
    "Commands:\n"
    "  check  [--settings F] [--dns IP] [PROXY] [--format K] ADDRESS\n"
    "      Verifies one address and prints: outcome, category, mail exchanger, explanation.\n"
    "  verify [--settings F] [--dns IP] [PROXY] [--table T] [--field F] [--format K] [RESULTS] FILE\n"
    "      Loads FILE as the desktop program would, verifies every address and prints one line per\n"
    "      row: row, address, outcome, category, mail exchanger. Ctrl-C, SIGTERM or SIGHUP suspends\n"
    "      the run and still prints what was reached.\n"
    "  resume [--settings F] [--dns IP] [PROXY] [--format K] [RESULTS] STATEFILE\n"
    "      Loads a state file (see --save-state, or the desktop program's \"Salva Stato\") and goes\n"
    "      on with the run where it stopped, printing the same lines as verify.\n"
    "  tables FILE\n"
    "      Lists the tables of FILE: name, type, columns.\n"
    "  load   [--table T] [--field F] FILE\n"
    "      Prints the addresses FILE gives, one per line, as they would enter the list.\n"
    "  harvest [--max N] [FOLDER]\n"
    "      Prints the addresses the desktop program's test list gathers from the raw bytes of mail\n"
    "      folder files, one per line, in the order found: from the local mail store (the designed\n"
    "      client's, else Thunderbird's default profile, Evolution's local folders, ~/Maildir,\n"
    "      ~/mbox), or from FOLDER (its .dbx files, mbox files beside .msf files and Maildir\n"
    "      messages below it, else every file in it; or FOLDER is one file). The files are only read.\n"
    "\n"
    "Options:\n"
    "  --settings F  read the settings from F; its folder holds the language files and the logs\n"
    "                (default: the folder of this program and its GlobalSetting.dat)\n"
    "  --dns IP      use the DNS server IP instead of the detected ones\n"
    "  PROXY, for check, verify and resume:\n"
    "  --proxy HOST:PORT    connect to the mail servers through the SOCKS5 proxy HOST:PORT (a name\n"
    "                       or an IPv4 address) instead of General_Proxy of the settings; \"\" for\n"
    "                       none. DNS lookups never go through it\n"
    "  --proxy-user U       offer the proxy the user name U (user name and password method)\n"
    "                       instead of General_Proxy_User of the settings\n"
    "  --proxy-password-file P\n"
    "                       read the proxy password from the first line of the file P; otherwise it\n"
    "                       is taken from the environment variable ORVALIS_PROXY_PASSWORD. It is\n"
    "                       never written to the settings or the logs\n"
    "  --table T     the table to load, for sources that have several\n"
    "  --field F     the field that holds the addresses\n"
    "  --max N       harvest: at most N addresses, 1 to 50 (the default)\n"
    "  RESULTS, for verify and resume:\n"
    "  --save-state S    write the state file S when the run ends, when it is suspended and every\n"
    "                    --save-interval seconds while it runs (each time whole, replacing the last),\n"
    "                    so that even a killed run can be resumed; the rows of domains that accept\n"
    "                    any address are named in S.accept-all beside it\n"
    "  --save-interval N seconds between two saves of --save-state while the run goes on (60)\n"
    "  --report R        write the results report R at the end: the rows taken into the run, of the\n"
    "                    categories of --categories, each with its state text unless --addresses-only\n"
    "  --categories L    valid, invalid, unverified, comma-separated (default: valid)\n"
    "  --addresses-only  the report holds the addresses alone\n"
    "  --verified-copy   keep the \"_Verified\" copy of FILE as the desktop program does, with the\n"
    "                    MailingList_* values of the settings\n"
    "  --format K    how check and verify print their results: tsv (the default: the fields above,\n"
    "                separated by TAB), text (aligned columns for reading, with the state text, the\n"
    "                category in words and the note, and the count of each category) or json (one\n"
    "                JSON object per line: row, address, outcome, category, category_name,\n"
    "                exchanger, state, note, explanation, accept_all)\n"
    "  --help        this text\n"
    "\n"
    "Categories:\n"
    "  0 valid, 1 not verified, 2 invalid, - not finished (the run was suspended before its end).\n"
    "  A valid row whose domain accepts any address is still 0, named \"valid (accept-all)\" in\n"
    "  words, with accept_all true in json and its own count in text: after the first valid row of\n"
    "  a domain, its exchanger is asked once more, over a connection of its own, for a made-up\n"
    "  mailbox of 20 random letters and digits; when that is accepted too, the valid rows of the\n"
    "  domain cannot be told from mailboxes that do not exist. The check asks each domain once per\n"
    "  run (never the single check); Performance_AcceptAll_Check = 0 in the settings turns it off.\n"
    "\n"
    "Exit status:\n"
    "  0 done, 1 failure (a message on standard error says why; also a suspended run and output that\n"
    "  cannot be written), 2 wrong usage, 3 (verify) the run finished but the verified copy asked\n"
    "  for was refused, switched off or left incomplete (standard error says why).\n";

// Message boxes become lines on standard error; questions are answered Yes.
class Messaggi_Console final : public Interfaccia_Messaggi {
public:
    // Only Ok and OkAnnulla boxes are printed, after the bar is erased, and they are answered Ok.
    // Every other set of buttons is answered Si without printing anything, so the engine's
    // questions get an answer without input.
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string&, Icona_Messaggio,
                              Pulsanti_Messaggio Pulsanti) override {
        if (Pulsanti == Pulsanti_Messaggio::Ok || Pulsanti == Pulsanti_Messaggio::OkAnnulla) {
            Termina_Barra();
            std::fprintf(stderr, "%s\n", Testo.c_str());
            return Risposta_Messaggio::Ok;
        }
        return Risposta_Messaggio::Si;
    }
    // Static, so that the free functions below can erase the bar without holding a
    // Messaggi_Console.
    static void Termina_Barra();
};

// Written only by the handler that Intercetta_Interruzioni installs, which does nothing else. The
// pump reads it during a run, and Caricamento_Interrotto reads it during and after a load.
volatile std::sig_atomic_t interruzione = 0;
// True while the last thing on standard error is the unfinished progress line, which has no
// newline; whatever is written next must erase it first.
bool barra_visibile = false;
// True only while VerificaCompleta runs in Esegui_Giro. Outside that window the pump neither
// suspends nor saves, and the bar is not drawn.
bool verifica_in_corso = false;

void Messaggi_Console::Termina_Barra() {
    if (barra_visibile) {
        // "\r" goes back to the start of the line and ESC [K clears it to the end, so the next
        // message starts on an empty line.
        std::fputs("\r\033[K", stderr);
        barra_visibile = false;
    }
}

// Ctrl-C is noticed where the engine lets window events run, like a click of "Sospendi"; the
// periodic save of the state file happens there too.
class Pompa_Console final : public Pompa_Eventi {
public:
    // The engine calls this wherever it would let window events run, so a signal takes effect only
    // there, not at the moment it arrives.
    void Esegui() override {
        if (interruzione && verifica_in_corso) {
            // The flag is cleared so that one signal asks for one suspension. When Stop_Verifica
            // is already set, no second request is made.
            interruzione = 0;
            if (!Stop_Verifica) Richiedi_Sospensione();
        }
        // Example: with Intervallo_Ms 60000 and the last save at 10000 ms, the next save comes on
        // the first pump call at or after 70000 ms.
        if (verifica_in_corso && !File_Stato.empty() &&
            Ms_Trascorsi(ultimo_salvataggio_, timeGetTime()) >= Intervallo_Ms) {
            Salva();
        }
    }
    // Writes the state file now; the next periodic save is one interval later.
    bool Salva() {
        // The time is taken before the write and even when the write fails, so a failing save is
        // retried one interval later, not on every pump call.
        ultimo_salvataggio_ = timeGetTime();
        // With no state file asked for, this reports success, so the check in Esegui_Giro fails a
        // run only when a file was asked for and could not be written.
        return File_Stato.empty() || Salva_Stato(File_Stato);
    }
    // The first periodic save comes one interval after the run starts.
    void Riparti() { ultimo_salvataggio_ = timeGetTime(); }
    // A signal while a list or a state file loads stops the load.
    bool Caricamento_Interrotto() override { return interruzione != 0; }
    // The state file as an absolute path, or empty for none; Esegui_Giro sets it before each run.
    std::string File_Stato;
    // The default matches the 60 seconds of --save-interval; Esegui_Giro replaces it with the
    // option's value.
    std::uint32_t Intervallo_Ms = 60000;

private:
    // Riparti resets this when a run starts, so time spent starting the engine and loading the
    // list does not bring the first save forward.
    std::uint32_t ultimo_salvataggio_ = timeGetTime();
};

// Prints the engine's tray messages on standard error and redraws the progress bar whenever the
// engine reports a change of the window.
class Interfaccia_Console final : public Interfaccia_Verifica, public Osservatore_Finestra {
public:
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int) override {
        Messaggi_Console::Termina_Barra();
        std::fprintf(stderr, "%s: %s\n", Titolo.c_str(), Testo.c_str());
    }
    // Draws nothing when standard error is not a terminal or no run is under way. Once the bar is
    // visible, it is redrawn at most every 100 ms; the first draw is never delayed.
    void Finestra_Cambiata() override {
        if (!barra || !verifica_in_corso) return;
        const std::uint32_t ora = timeGetTime();
        if (barra_visibile && Ms_Trascorsi(ultima_, ora) < 100) return;
        ultima_ = ora;
        // totale is at least 1 so that the divisions below cannot divide by zero, and fatti is
        // capped at totale. Example: Max 2000 and Valore 500 give 500*30/2000 = 7 '#', 23 spaces
        // and 25%.
        const int totale = std::max(1, FrmStart.Barra_Totale_Max);
        const int fatti = std::min(totale, FrmStart.Barra_Totale_Valore);
        const int larghezza = 30;
        const int pieni = fatti * larghezza / totale;
        const auto& a = FrmStart.Avanzamento;
        // The rate gets one decimal below 10 addresses per second and none from 10 up: the %.*f
        // precision is 1 or 0.
        std::fprintf(stderr, "\r\033[K[%s%s] %3d%%  done %d/%d  under way %d  waiting %d  %.*f addr/s",
                     std::string(pieni, '#').c_str(), std::string(larghezza - pieni, ' ').c_str(),
                     fatti * 100 / totale, fatti, totale, a.In_Corso, a.In_Attesa, a.Al_Secondo < 10 ? 1 : 0,
                     a.Al_Secondo);
        // Marks that the bar line is now on screen, so the next message erases it and the next
        // redraw is held to the 100 ms pace.
        barra_visibile = true;
    }
    // Esegui sets this from isatty on standard error, so standard error redirected to a file or
    // pipe gets no escape sequences and no bar.
    bool barra = false;

private:
    // The time of the last draw, compared with the 100 ms pace.
    std::uint32_t ultima_ = 0;
};

// The three values of --format: tsv, text and json.
enum class Formato_Uscita { Tsv, Testo, Json };

// The parsed command line. Each *_dato flag records that an option was given even when its value
// is empty: main uses the flags to reject options a command does not take, and Avvia uses them to
// decide which settings to replace. Example: --proxy "" sets proxy_dato with an empty proxy, which
// means no proxy.
struct Opzioni {
    std::string comando, argomento, impostazioni, dns, tabella, campo;
    // The proxy options: each replaces its setting when given.
    std::string proxy, utente_proxy, file_password_proxy;
    bool proxy_dato = false, utente_proxy_dato = false, password_proxy_data = false;
    // What a run leaves behind besides its lines.
    std::string salva_stato, rapporto;
    // In seconds, 1 to 86400 after parsing; Esegui_Giro multiplies it by 1000, and 86,400,000 ms
    // fits in 32 bits.
    std::uint32_t intervallo_salvataggio_s = 60;
    Scelta_Rapporto scelta_rapporto;
    // risultati_dati is set by every option that only verify and resume take, so main can reject
    // all of them with one test.
    bool copia_verificata = false, risultati_dati = false;
    bool tabella_data = false, campo_dato = false, formato_dato = false, massimo_dato = false;
    // Defaults to the largest value --max accepts.
    std::int32_t massimo = Massimo_Indirizzi_Test;
    Formato_Uscita formato = Formato_Uscita::Tsv;
};

// A whole decimal number from Minimo to Massimo, nothing else around it.
bool Numero_Tra(const std::string& Testo, long Minimo, long Massimo, long& Valore) {
    // errno is cleared first so that an ERANGE seen afterwards comes from this strtol. A non-zero
    // *fine rejects trailing text such as "60s", and the empty test rejects "", for which strtol
    // returns 0. Example: "0" with Minimo 1 fails.
    char* fine = nullptr;
    errno = 0;
    Valore = std::strtol(Testo.c_str(), &fine, 10);
    return !Testo.empty() && !*fine && !errno && Valore >= Minimo && Valore <= Massimo;
}

// Returns 2, the exit status for wrong usage; main returns it directly, without Chiudi_Uscita.
int Errore_Uso(const std::string& testo) {
    std::fprintf(stderr, "orvalis-cli: %s\nTry 'orvalis-cli --help'.\n", testo.c_str());
    return 2;
}

// Standard output with its first failure remembered: results that never reached their reader (a
// full disk, a closed pipe) must end the program with an error, not with status 0.
int errore_uscita = 0;

// After the first failure nothing more is written. EIO stands in when fwrite left errno at 0, so
// errore_uscita is never 0 once a write has failed.
void Scrivi(std::string_view testo) {
    if (errore_uscita || testo.empty()) return;
    errno = 0;
    if (std::fwrite(testo.data(), 1, testo.size(), stdout) != testo.size())
        errore_uscita = errno ? errno : EIO;
}

// The flush reveals failures that buffered writes hid; with SIGPIPE ignored, a closed pipe
// surfaces here or in Scrivi as EPIPE. Any output error replaces the given status with 1,
// including the 3 of verify.
int Chiudi_Uscita(int stato) {
    if (!errore_uscita) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) errore_uscita = errno ? errno : EIO;
    }
    if (!errore_uscita) return stato;
    Messaggi_Console::Termina_Barra();
    std::fprintf(stderr, "orvalis-cli: the output cannot be written: %s\n", std::strerror(errore_uscita));
    return 1;
}

// Falls back to the path as given when it cannot be made absolute. lexically_normal removes "."
// and ".." by text alone. Example: "./a/../lista.csv" run from /home/x gives "/home/x/lista.csv".
std::string Assoluto(const std::string& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    return ec ? p : a.lexically_normal().string();
}

// The proxy password, held in memory only: from the file of --proxy-password-file (its first line),
// else from ORVALIS_PROXY_PASSWORD. False after a message when the file cannot be read.
bool Password_Proxy(const Opzioni& o) {
    // Proxy_Password is always replaced, with an empty string when neither the file nor the
    // environment gives a password. The environment variable is read only when no file option was
    // given.
    std::string password;
    if (o.password_proxy_data) {
        std::string errore;
        if (!Leggi_File_Regolare(o.file_password_proxy, password, errore)) {
            std::fprintf(stderr, "orvalis-cli: the proxy password file '%s' cannot be read: %s\n",
                         o.file_password_proxy.c_str(), errore.c_str());
            return false;
        }
        // Keeps what comes before the first CR or LF: "segreta\r\nx" gives "segreta". When there
        // is no line end, find_first_of returns npos and min keeps the whole text.
        password.resize(std::min(password.find_first_of("\r\n"), password.size()));
    } else if (const char* v = std::getenv("ORVALIS_PROXY_PASSWORD")) {
        password = v;
    }
    GlobalSetting.Proxy_Password = std::move(password);
    return true;
}

// Skips the installation check. The folder is the program's own, or that of --settings, which
// holds the language files and the logs.
bool Avvia(const Opzioni& o) {
    Opzioni_Avvio avvio;
    avvio.Controlla_Installazione = false;
    std::string cartella = Cartella_Eseguibile();
    if (!o.impostazioni.empty()) {
        avvio.File_Impostazioni = Assoluto(o.impostazioni);
        cartella = std::filesystem::path(avvio.File_Impostazioni).parent_path().string();
    }
    if (!Avvia_Orvalis(cartella, avvio)) return false;
    // The command-line values are applied after Avvia_Orvalis has read the settings, so they
    // replace what was read.
    if (!o.dns.empty()) {
        GlobalSetting.General_DNS_Mode = 1;
        GlobalSetting.General_DNS1 = o.dns;
    }
    if (o.proxy_dato) GlobalSetting.General_Proxy = o.proxy;
    if (o.utente_proxy_dato) GlobalSetting.General_Proxy_User = o.utente_proxy;
    return Password_Proxy(o);
}

// ---- One result, in each of the output formats --------------------------------------------------
struct Risultato_Riga {
    std::int32_t riga = 0; // 0: the single check, which has no row
    std::string indirizzo;
    // Until a result is set the row counts as unfinished: finita is false and the category prints
    // as "-" or null.
    int esito = Esiti::In_Attesa;
    bool finita = false;
    bool accetta_tutto = false; // valid, of a domain that accepts any address
    std::string server_mx, stato, nota, spiegazione;
    std::shared_ptr<const Prova_Esito> prova; // the reply that decided it, when one did
};

// The reply that decided a row, as the text format shows it: "RCPT TO 550 5.1.1 text".
std::string Testo_Prova(const Risultato_Riga& r) {
    // Each part is added only when present: a positive Codice, a non-empty Esteso, a non-empty
    // Testo. Example: Passo "RCPT TO", Codice 550, Esteso "5.1.1" and Testo "no such user" give
    // "RCPT TO 550 5.1.1: no such user".
    if (!r.prova) return {};
    const Prova_Esito& p = *r.prova;
    std::string t = p.Passo;
    if (p.Codice > 0) t += " " + std::to_string(p.Codice);
    if (!p.Esteso.empty()) t += " " + p.Esteso;
    if (!p.Testo.empty()) t += ": " + p.Testo;
    return t;
}

// The number of the category from Classifica_Esito, or "-" for a row that did not finish.
std::string Categoria(const Risultato_Riga& r) {
    return r.finita ? std::to_string(Classifica_Esito(r.esito)) : "-";
}

// Every category other than Valida and Non_Verificata reads "invalid"; only a valid row can carry
// the accept-all note.
const char* Nome_Categoria(const Risultato_Riga& r) {
    if (!r.finita) return "not finished";
    switch (Classifica_Esito(r.esito)) {
    case Categorie::Valida:
        return r.accetta_tutto ? "valid (accept-all)" : "valid";
    case Categorie::Non_Verificata:
        return "not verified";
    default:
        return "invalid";
    }
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Sequenza_Utf8(std::string_view s, std::size_t i) {
    // Returns 1 for any ASCII byte, control characters included; each caller treats those itself.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp, minimo;
    if (c < 0x80) return 1;
    // The lead byte fixes how many continuation bytes follow (n) and gives the first bits of the
    // code point. A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up falls to the
    // last branch and gives 0.
    if ((c & 0xE0) == 0xC0)
        n = 1, cp = c & 0x1Fu, minimo = 0x80;
    else if ((c & 0xF0) == 0xE0)
        n = 2, cp = c & 0x0Fu, minimo = 0x800;
    else if ((c & 0xF8) == 0xF0)
        n = 3, cp = c & 0x07u, minimo = 0x10000;
    else
        return 0;
    // All n continuation bytes must lie inside s. Example: size 5, i 3 and n 2 need the bytes at 4
    // and 5, and 5 - 3 <= 2 rejects the sequence.
    if (s.size() - i <= n) return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 minimum), code points above
    // U+10FFFF and the surrogates D800 to DFFF.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n + 1;
}

// A JSON string: quotes, backslashes and control characters escaped, UTF-8 kept as it is; bytes
// that are not UTF-8 (a list in a legacy code page) become U+FFFD, so every line stays valid JSON.
std::string Json(std::string_view s) {
    // Bytes from 0x80 up are checked as UTF-8; ASCII bytes go through the escapes below.
    std::string r = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const std::size_t n = Sequenza_Utf8(s, i);
            if (n == 0) {
                r += "\\ufffd";
                ++i;
            } else {
                r.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"':
            r += "\\\"";
            break;
        case '\\':
            r += "\\\\";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        case '\t':
            r += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                r += u;
            } else {
                r += static_cast<char>(c);
            }
        }
        ++i;
    }
    return r + "\"";
}

// The "row" key is left out when riga is 0, the single check. category is null for an unfinished
// row. reply is an object or null, with code null when Codice is not positive and enhanced null
// when Esteso is empty. Each call makes one whole line.
std::string Riga_Json(const Risultato_Riga& r) {
    std::string j = "{";
    if (r.riga > 0) j += "\"row\":" + std::to_string(r.riga) + ",";
    j += "\"address\":" + Json(r.indirizzo) + ",\"outcome\":" + std::to_string(r.esito) +
         ",\"category\":" + (r.finita ? std::to_string(Classifica_Esito(r.esito)) : std::string("null")) +
         ",\"category_name\":" + Json(Nome_Categoria(r)) + ",\"exchanger\":" + Json(r.server_mx) +
         ",\"state\":" + Json(r.stato) + ",\"note\":" + Json(r.nota) +
         ",\"explanation\":" + Json(r.spiegazione) +
         ",\"accept_all\":" + (r.accetta_tutto ? "true" : "false");
    if (r.prova)
        j += ",\"reply\":{\"step\":" + Json(r.prova->Passo) +
             ",\"code\":" + (r.prova->Codice > 0 ? std::to_string(r.prova->Codice) : std::string("null")) +
             ",\"enhanced\":" + (r.prova->Esteso.empty() ? std::string("null") : Json(r.prova->Esteso)) +
             ",\"text\":" + Json(r.prova->Testo) + "}";
    else
        j += ",\"reply\":null";
    return j + "}\n";
}

// A value as the text format shows it: a control character would break the columns and shows
// as "?", bytes that are not UTF-8 as U+FFFD.
std::string Visibile(std::string_view s) {
    // Control characters are all single bytes (n == 1), so they are caught after the UTF-8 test.
    // Each bad byte becomes the three UTF-8 bytes of U+FFFD, and the walk advances by n, or by 1
    // after a bad byte.
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = Sequenza_Utf8(s, i);
        if (n == 0)
            r += "\xEF\xBF\xBD";
        else if (c < 0x20 || c == 0x7F)
            r += '?';
        else
            r.append(s.substr(i, n));
        i += n ? n : 1;
    }
    return r;
}

// A value in a TSV line: a TAB or a line end inside it would move the fields, so every control
// character shows as "?"; everything else is left as it is.
std::string Campo_Tsv(std::string_view s) {
    // Works byte by byte. Bytes from 0x80 up, whether valid UTF-8 or not, pass unchanged; only the
    // bytes below 0x20 and DEL are replaced.
    std::string r(s);
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return r;
}

// Characters on screen, near enough for aligning columns: one per UTF-8 sequence.
std::size_t Larghezza(std::string_view s) {
    // Counts every byte that is not a continuation byte (10xxxxxx): "é", two bytes, counts as 1. A
    // wide character also counts as 1.
    std::size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Aligned columns, for reading: the widths are those of every row, gathered first with Misura;
// the last column is not padded.
void Misura(const std::vector<std::string>& Riga, std::vector<std::size_t>& Larghezze) {
    // Grows the vector to the longest row seen and keeps, for each column, the largest width so
    // far.
    if (Larghezze.size() < Riga.size()) Larghezze.resize(Riga.size());
    for (std::size_t c = 0; c < Riga.size(); ++c)
        Larghezze[c] = std::max(Larghezze[c], Larghezza(Riga[c]));
}

// Each cell but the last is padded to its column's width plus two spaces: width 7 and cell "row"
// give 6 spaces. The widths must already include this row, or the unsigned subtraction wraps.
std::string Riga_Allineata(const std::vector<std::string>& Riga, const std::vector<std::size_t>& Larghezze) {
    std::string l;
    for (std::size_t c = 0; c < Riga.size(); ++c) {
        l += Riga[c];
        if (c + 1 < Riga.size()) l += std::string(Larghezze[c] - Larghezza(Riga[c]) + 2, ' ');
    }
    // Drops trailing spaces, such as the padding left before an empty last cell.
    while (!l.empty() && l.back() == ' ')
        l.pop_back();
    return l + "\n";
}

// Two passes over the same rows: all widths first, then the lines.
std::string Tabella_Allineata(const std::vector<std::vector<std::string>>& Righe) {
    std::vector<std::size_t> larghezze;
    for (const auto& r : Righe)
        Misura(r, larghezze);
    std::string t;
    for (const auto& r : Righe)
        t += Riga_Allineata(r, larghezze);
    return t;
}

// Row N of the run as it ended, read from the list and Array_Stato.
Risultato_Riga Riga_Del_Giro(std::int32_t N) {
    // N counts from 1 and indexes Array_Stato directly. The N <= Num_Email_Avviate test comes
    // first, so the state of a row that never started is not read. Only the exchanger is read for
    // every row; state, note, explanation, reply and the accept-all mark only for a finished one.
    Risultato_Riga r;
    r.riga = N;
    r.indirizzo = ListView1.Testo(N);
    const bool avviata = N <= Num_Email_Avviate;
    r.finita = avviata && Array_Stato[static_cast<std::size_t>(N)].Fase == Fasi::Finita;
    r.esito = r.finita ? Array_Stato[static_cast<std::size_t>(N)].Esito : Esiti::In_Attesa;
    r.server_mx = ListView1.Sotto_Voce(N, 1);
    if (r.finita) {
        r.stato = ListView1.Sotto_Voce(N, 2);
        r.nota = ListView1.Sotto_Voce(N, 3);
        r.accetta_tutto = Array_Stato[static_cast<std::size_t>(N)].Accetta_Tutto;
        r.spiegazione = ListView1.Tag_Sotto_Voce(N, 2);
        r.prova = Array_Stato[static_cast<std::size_t>(N)].Prova;
    }
    return r;
}

// The lines of every row of the list, made one row at a time as they are written: a list of
// millions of rows is never held a second time as lines.
void Stampa_Risultati(Formato_Uscita Formato) {
    // TSV and JSON write each row as it is made and stop at the first output error.
    const std::int32_t righe = ListView1.Conta();
    switch (Formato) {
    case Formato_Uscita::Tsv:
        for (std::int32_t n = 1; n <= righe && !errore_uscita; ++n) {
            const Risultato_Riga r = Riga_Del_Giro(n);
            Scrivi(std::to_string(r.riga) + "\t" + Campo_Tsv(r.indirizzo) + "\t" + std::to_string(r.esito) +
                   "\t" + Categoria(r) + "\t" + Campo_Tsv(r.server_mx) + "\n");
        }
        break;
    case Formato_Uscita::Json:
        for (std::int32_t n = 1; n <= righe && !errore_uscita; ++n)
            Scrivi(Riga_Json(Riga_Del_Giro(n)));
        break;
    // The widths need every row before the first line, so each row is built twice, once to measure
    // and once to print, and its columns are never kept for the whole list.
    case Formato_Uscita::Testo: {
        const std::vector<std::string> titoli = {"row",   "address", "outcome", "category", "mail exchanger",
                                                 "state", "note",    "reply"};
        const auto colonne = [](const Risultato_Riga& r) {
            return std::vector<std::string>{std::to_string(r.riga),  Visibile(r.indirizzo),
                                            std::to_string(r.esito), Nome_Categoria(r),
                                            Visibile(r.server_mx),   Visibile(r.stato),
                                            Visibile(r.nota),        Visibile(Testo_Prova(r))};
        };
        std::vector<std::size_t> larghezze;
        Misura(titoli, larghezze);
        // The category number, 0 to 2, picks its counter; index 3 counts the rows that did not
        // finish.
        int conta[4] = {0, 0, 0, 0}; // valid, not verified, invalid, not finished
        int accetta_tutto = 0;       // among the valid ones
        for (std::int32_t n = 1; n <= righe; ++n) {
            const Risultato_Riga r = Riga_Del_Giro(n);
            Misura(colonne(r), larghezze);
            ++conta[r.finita ? Classifica_Esito(r.esito) : 3];
            // A bool adds 0 or 1.
            accetta_tutto += r.accetta_tutto;
        }
        Scrivi(Riga_Allineata(titoli, larghezze));
        for (std::int32_t n = 1; n <= righe && !errore_uscita; ++n)
            Scrivi(Riga_Allineata(colonne(Riga_Del_Giro(n)), larghezze));
        // The totals are written last; after an output error Scrivi drops them.
        Scrivi("\nvalid: " + std::to_string(conta[0]) + " (accept-all: " + std::to_string(accetta_tutto) +
               ")   not verified: " + std::to_string(conta[1]) + "   invalid: " + std::to_string(conta[2]) +
               "   not finished: " + std::to_string(conta[3]) + "   total: " + std::to_string(righe) + "\n");
        break;
    }
    }
}

// ---- The commands -------------------------------------------------------------------------------
int Comando_Check(const Opzioni& o) {
    // When the engine cannot start, or the check is not carried out, the status is 1 and nothing
    // is printed on standard output.
    if (!Avvia(o)) return 1;
    const Risultato_Verifica_Singola v = Verifica_Singola(o.argomento);
    if (!v.Eseguita) return 1;
    Risultato_Riga r;
    r.indirizzo = o.argomento;
    r.esito = v.Esito;
    // A result still In_Attesa counts as not finished.
    r.finita = v.Esito != Esiti::In_Attesa;
    r.server_mx = v.ServerMX;
    r.stato = v.Stato;
    r.nota = Nota_Esito(v.Esito);
    r.spiegazione = v.Spiegazione;
    r.prova = v.Prova;
    switch (o.formato) {
    case Formato_Uscita::Tsv:
        // TSV has no row and no address here. The fourth field is the explanation, or the state
        // text when the explanation is empty.
        Scrivi(std::to_string(r.esito) + "\t" + Categoria(r) + "\t" + Campo_Tsv(r.server_mx) + "\t" +
               Campo_Tsv(r.spiegazione.empty() ? r.stato : r.spiegazione) + "\n");
        break;
    case Formato_Uscita::Json:
        Scrivi(Riga_Json(r));
        break;
    case Formato_Uscita::Testo:
        // Text gives a two-column table of labels and values, aligned like the list output.
        Scrivi(Tabella_Allineata({{"address:", Visibile(r.indirizzo)},
                                  {"outcome:", std::to_string(r.esito)},
                                  {"category:", Nome_Categoria(r)},
                                  {"mail exchanger:", Visibile(r.server_mx)},
                                  {"state:", Visibile(r.stato)},
                                  {"note:", Visibile(r.nota)},
                                  {"explanation:", Visibile(r.spiegazione)},
                                  {"reply:", Visibile(Testo_Prova(r))}}));
        break;
    }
    return 0;
}

// The chooser answers only for the Apri_File inside the block; when the guard goes out of scope,
// the ports installed by Esegui apply again.
bool Carica(const Opzioni& o, std::string& errore) {
    Scelta_Da_Opzioni scelta(o.tabella, o.campo);
    bool caricata = false;
    {
        // The chooser answers from --table and --field for this load only.
        Porte_Interfaccia porte;
        porte.FrmTabelle = &scelta;
        const Guardia_Porte_Interfaccia guardia(porte);
        caricata = Apri_File(Assoluto(o.argomento));
    }
    // The chooser's message is used when it set one; otherwise a general message names the file.
    if (!caricata)
        errore = scelta.Messaggio.empty() ? "nothing was loaded from " + o.argomento : scelta.Messaggio;
    return caricata;
}

// The run of verify and resume over the loaded list: the state saved as asked, the lines printed,
// the report written.
int Esegui_Giro(const Opzioni& o, Interfaccia_Console& console, Pompa_Console& pompa, bool Gia_Elaborato) {
    // An empty --save-state leaves File_Stato empty, which turns off both the periodic save and
    // the final save.
    pompa.File_Stato = o.salva_stato.empty() ? std::string() : Assoluto(o.salva_stato);
    pompa.Intervallo_Ms = o.intervallo_salvataggio_s * 1000u;
    // An empty list ends with 1 before anything runs, and no state file is written.
    if (ListView1.Conta() == 0) {
        std::fprintf(stderr, "orvalis-cli: %s: the list holds no address; nothing was verified\n",
                     o.argomento.c_str());
        return 1;
    }
    // Gia_Elaborato is true for a resumed state whose rows were all processed: the run and the DNS
    // check are skipped, and the rows are printed as saved.
    if (!Gia_Elaborato) {
        // Riparti comes right before the flag is set, so the first periodic save is one interval
        // after the run starts.
        pompa.Riparti();
        verifica_in_corso = true;
        VerificaCompleta();
        verifica_in_corso = false;
        console.Finestra_Cambiata();
        Messaggi_Console::Termina_Barra();
        // Nothing started while the list holds rows: the run was refused.
        if (Num_Email_Avviate == 0 && ListView1.Conta() > 0)
            return 1; // refused to start; the message said why
    }
    int stato = 0;
    if (!Gia_Elaborato && (Server_DNS == 0 || Server_DNS == Indirizzo_Non_Risolto)) {
        // Every lookup failed to be sent: the rows that needed one were not verified.
        Messaggi_Console::Termina_Barra();
        std::fprintf(stderr, "orvalis-cli: no DNS server of the settings can be used; the rows that needed a "
                             "lookup were not verified\n");
        stato = 1;
    }
    // The state is saved after a finished or suspended run, even when the DNS check failed. A
    // failed save makes the status 1, but the lines are still printed.
    if (!pompa.Salva()) stato = 1;

    Stampa_Risultati(o.formato);
    // "-" sends the report to standard output after the result lines. The callback returns false
    // after an output error, which tells the writer to stop.
    if (o.rapporto == "-") {
        Scrivi_Righe_Rapporto(o.scelta_rapporto, [](std::string_view riga) {
            Scrivi(riga);
            return errore_uscita == 0;
        });
    } else if (!o.rapporto.empty()) {
        std::string errore;
        if (!Scrivi_Rapporto(Assoluto(o.rapporto), o.scelta_rapporto, errore)) {
            std::fprintf(stderr, "orvalis-cli: %s: the report cannot be written: %s\n", o.rapporto.c_str(),
                         errore.c_str());
            stato = 1;
        }
    }
    // A suspended run ends with 1 whatever stato was, after the lines and the report have been
    // written.
    if (Stop_Verifica) {
        std::fprintf(stderr, "orvalis-cli: the run was suspended; rows marked '-' were not finished%s\n",
                     o.salva_stato.empty() ? "" : (" (resume it from " + o.salva_stato + ")").c_str());
        return 1;
    }
    return stato;
}

// Starts the engine and loads the list file of verify and load; false, after saying why, when
// either fails.
bool Avvia_E_Carica(const Opzioni& o, bool Avviare = true) {
    // Avviare is false when the caller has already checked the file and started the engine, as
    // verify does.
    if (Avviare && !std::filesystem::exists(o.argomento)) {
        std::fprintf(stderr, "orvalis-cli: %s: no such file\n", o.argomento.c_str());
        return false;
    }
    if (Avviare && !Avvia(o)) return false;
    // The copy is registered while the list is loaded: the option counts from before the load.
    if (o.copia_verificata) GlobalSetting.MailingList_Create = 1;
    std::string errore;
    if (Carica(o, errore)) return true;
    Messaggi_Console::Termina_Barra();
    std::fprintf(stderr, "orvalis-cli: %s\n", errore.c_str());
    return false;
}

// The files the run will write, checked once the settings are read and before anything is
// loaded: false, after saying why, when one of them would destroy a file or cannot be written.
bool Uscite_Scrivibili(const Opzioni& o) {
    // The state file is checked together with its accept-all companion. A report to "-" goes to
    // standard output and is not checked.
    std::vector<Destinazione_Giro> uscite;
    if (!o.salva_stato.empty())
        uscite.push_back(
            {"--save-state", Assoluto(o.salva_stato), {File_Accetta_Tutto(Assoluto(o.salva_stato))}});
    if (!o.rapporto.empty() && o.rapporto != "-") uscite.push_back({"--report", Assoluto(o.rapporto), {}});
    std::string copia;
    // The copy is checked only for verify, and only when the option or the settings ask for it.
    if (o.comando == "verify" && (o.copia_verificata || GlobalSetting.MailingList_Create == 1)) {
        // The copy's name: "_Verified" before the last four characters of the list's name.
        const std::string lista = Assoluto(o.argomento);
        // Example: "/d/lista.csv" gives "/d/lista_Verified.csv". taglio never falls before the
        // file name, so "/d/ab" gives "/d/_Verifiedab".
        const std::size_t barra = lista.rfind('/') + 1;
        const std::size_t taglio = std::max(barra, lista.size() >= 4 ? lista.size() - 4 : 0);
        copia = lista.substr(0, taglio) + "_Verified" + lista.substr(taglio);
    }
    // The resume flag is passed on to Controlla_Destinazioni.
    const std::string errore =
        Controlla_Destinazioni(Assoluto(o.argomento), copia, o.comando == "resume", uscite);
    if (errore.empty()) return true;
    std::fprintf(stderr, "orvalis-cli: %s; nothing was verified\n", errore.c_str());
    return false;
}

// A signal while the list loaded: nothing is verified, nothing is printed.
bool Caricamento_Interrotto(const Opzioni& o) {
    // Checked after the load returns, so a signal that came during the load stops the command even
    // when the load finished.
    if (!interruzione) return false;
    Messaggi_Console::Termina_Barra();
    std::fprintf(stderr, "orvalis-cli: %s: the load was interrupted; nothing was verified\n",
                 o.argomento.c_str());
    return true;
}

// The order matters: the list must exist, the settings are read, and the outputs are checked
// before anything loads, so a bad output path costs no load time.
int Comando_Verify(const Opzioni& o, Interfaccia_Console& console, Pompa_Console& pompa) {
    if (!std::filesystem::exists(o.argomento)) {
        std::fprintf(stderr, "orvalis-cli: %s: no such file\n", o.argomento.c_str());
        return 1;
    }
    if (!Avvia(o) || !Uscite_Scrivibili(o)) return 1;
    const bool caricata = Avvia_E_Carica(o, false);
    if (Caricamento_Interrotto(o) || !caricata) return 1;
    const int stato = Esegui_Giro(o, console, pompa, false);
    // A script must be able to tell a run whose verified copy is missing or incomplete.
    if (stato == 0 && GlobalSetting.MailingList_Create == 1 && FrmStart.Lista_Verificata_Disattivata != 0) {
        const std::string& motivo = Motivo_Copia_Incompleta();
        std::fprintf(stderr, "orvalis-cli: %s\n",
                     motivo.empty() ? "the verified copy was not kept" : motivo.c_str());
        return 3;
    }
    return stato;
}

// The path is not checked first; Carica_Stato gives its own message when the file is missing.
int Comando_Resume(const Opzioni& o, Interfaccia_Console& console, Pompa_Console& pompa) {
    if (!Avvia(o) || !Uscite_Scrivibili(o)) return 1;
    const bool caricato = Carica_Stato(Assoluto(o.argomento));
    if (Caricamento_Interrotto(o) || !caricato) return 1; // else the message said why
    // A state whose every row was processed has nothing left to run: its lines are printed.
    return Esegui_Giro(o, console, pompa, !FrmStart.CmdInvia_Abilitato);
}

// Runs without Avvia, so no settings are read.
int Comando_Tables(const Opzioni& o) {
    const std::string percorso = Assoluto(o.argomento);
    const std::int32_t tipo = Tipo_Sorgente(percorso);
    const std::string stringa = Stringa_Connessione(tipo, percorso);
    const auto fallito = [&](const std::string& perche) {
        std::fprintf(stderr, "orvalis-cli: %s: %s\n", o.argomento.c_str(), perche.c_str());
        return 1;
    };
    // An empty connection string means the kind of file is not recognised.
    if (stringa.empty()) return fallito("not a kind of file that holds addresses");
    // Several kinds connect to the file's folder: the file itself must be there all the same.
    struct stat st {};
    if (::stat(percorso.c_str(), &st) != 0) return fallito("no such file");
    if (!S_ISREG(st.st_mode)) return fallito("not a regular file");
    Errore_DB errore;
    // Opens a connection on the named container alone, only to see its error; the connection is
    // not kept.
    if (tipo == Tipi::FoxPro) {
        // The folder's catalog leaves out a damaged container; the one named must be readable.
        if (!Apri_Connessione("Provider=vfpoledb;Data Source=" + Valore_Connessione(percorso) + ";", errore))
            return fallito(errore.Descrizione);
    }
    auto cnn = Apri_Connessione(stringa, errore);
    std::vector<Tabella_Catalogo> tabelle;
    if (!cnn || !cnn->Catalogo(tabelle, errore)) return fallito(errore.Descrizione);
    // The catalog is replaced by one table: the file itself, named by Nome_Del_Percorso, with the
    // columns Esamina_File_Testo found.
    if (tipo == Tipi::Csv || tipo == Tipi::Testo) {
        // The table of a text file is the file, with the columns its first rows show (named by
        // its header when it has one).
        Esame_Testo esame;
        if (!Esamina_File_Testo(percorso, esame, errore)) return fallito(errore.Descrizione);
        tabelle = {{Nome_Del_Percorso(percorso), "TABLE", esame.Colonne}};
    }
    // A file of random bytes with the right extension opens as an empty catalog: no table is no answer.
    if (tabelle.empty()) return fallito("no table was found in it: it is damaged or not a file of its kind");
    for (const auto& t : tabelle) {
        std::string colonne;
        for (std::size_t i = 0; i < t.Colonne.size(); ++i)
            colonne += (i ? "," : "") + t.Colonne[i];
        // One line per table: name, TAB, type, TAB, then the columns joined by commas.
        Scrivi(t.Nome + "\t" + t.Tipo + "\t" + colonne + "\n");
    }
    return 0;
}

// One address per line in list order, with control characters shown as "?"; the loop stops at the
// first output error.
int Comando_Load(const Opzioni& o) {
    if (!Avvia_E_Carica(o)) return 1;
    for (std::int32_t r = 1; r <= ListView1.Conta() && !errore_uscita; ++r)
        Scrivi(Campo_Tsv(ListView1.Testo(r)) + "\n");
    return 0;
}

int Comando_Harvest(const Opzioni& o) {
    std::error_code ec;
    // The error_code overload reports an unreadable path as missing instead of throwing.
    if (!o.argomento.empty() && !std::filesystem::exists(o.argomento, ec)) {
        std::fprintf(stderr, "orvalis-cli: %s: no such file or folder\n", o.argomento.c_str());
        return 1;
    }
    if (!Avvia(o)) return 1;
    // With no argument the local mail store is searched for; otherwise the given folder or file is
    // read.
    const Archivio_Posta archivio =
        o.argomento.empty() ? Trova_Archivio_Posta() : Archivio_Della_Cartella(Assoluto(o.argomento));
    if (archivio.Tipo == Tipo_Archivio::Nessuno) {
        if (o.argomento.empty())
            std::fprintf(stderr, "orvalis-cli: no local mail store was found\n");
        else
            std::fprintf(stderr, "orvalis-cli: %s: no file to read\n", o.argomento.c_str());
        return 1;
    }
    // Which store was read goes to standard error, so the output stays the addresses alone.
    std::fprintf(stderr, "orvalis-cli: reading %s '%s'\n", Nome_Archivio(archivio.Tipo),
                 archivio.Percorso.c_str());
    std::vector<std::string> trovati;
    // resoconto gathers the names of the skipped files, which go to standard error before the
    // addresses are printed.
    Raccolta_Indirizzi resoconto(o.massimo);
    Raccogli_Da_Archivio(archivio, trovati, o.massimo, &resoconto);
    for (const std::string& saltato : resoconto.Saltati)
        std::fprintf(stderr, "orvalis-cli: skipped %s\n", saltato.c_str());
    for (const std::string& indirizzo : trovati)
        Scrivi(Campo_Tsv(indirizzo) + "\n");
    // Finding no address gives status 1, with nothing on standard output.
    if (trovati.empty()) {
        std::fprintf(stderr, "orvalis-cli: no address was found\n");
        return 1;
    }
    return 0;
}

// Ctrl-C, and the signals a service manager or a closed terminal sends, end a run the same way:
// suspended at the next look at the window events, with what was reached printed.
void Intercetta_Interruzioni() {
    // sa_flags stays zero, so SA_RESTART is not set and a blocking call interrupted by one of
    // these signals may fail with EINTR. The handlers are installed only for verify and resume;
    // the other commands keep the default action, which ends the process.
    struct sigaction a {};
    // A lambda with no captures converts to the plain function pointer that sa_handler needs.
    a.sa_handler = [](int) { interruzione = 1; };
    sigemptyset(&a.sa_mask);
    for (int segnale : {SIGINT, SIGTERM, SIGHUP})
        sigaction(segnale, &a, nullptr);
}

// The port objects are static because the installed ports point to them for the rest of the
// program.
int Esegui(const Opzioni& o) {
    static Messaggi_Console messaggi;
    static Pompa_Console pompa;
    static Interfaccia_Console console;
    // Keeps the verified copy when the settings ask for one (MailingList_Create), as the desktop
    // program does; it does nothing otherwise.
    static Copia_Verificata copia;
    console.barra = isatty(STDERR_FILENO);
    Porte_Interfaccia porte;
    porte.Messaggi = &messaggi;
    porte.Pompa = &pompa;
    porte.Verifica = &console;
    porte.Finestra = &console;
    porte.Lista_Verificata = &copia;
    Installa_Porte_Interfaccia(porte);
    FrmStart.ChkScroll = false;

    if (o.comando == "check") return Comando_Check(o);
    if (o.comando == "verify" || o.comando == "resume") {
        Intercetta_Interruzioni();
        return o.comando == "verify" ? Comando_Verify(o, console, pompa) : Comando_Resume(o, console, pompa);
    }
    if (o.comando == "tables") return Comando_Tables(o);
    if (o.comando == "harvest") return Comando_Harvest(o);
    // main has already rejected unknown commands, so the only one left here is load.
    return Comando_Load(o);
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe is an output error like any other, reported by the write that meets it.
    std::signal(SIGPIPE, SIG_IGN);
    Opzioni o;
    std::vector<std::string> argomenti(argv + 1, argv + argc);
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        const std::string& a = argomenti[i];
        // Takes the next argument as the value, even one that starts with "-", and marks the
        // option as given. It returns false when the option is the last argument.
        auto valore = [&](std::string& dove, bool* dato = nullptr) {
            if (i + 1 >= argomenti.size()) return false;
            dove = argomenti[++i];
            if (dato) *dato = true;
            return true;
        };
        // Prints the help and ends at once with 0, ignoring any argument that follows it.
        if (a == "--help" || a == "-h") {
            Scrivi(Uso);
            return Chiudi_Uscita(0);
        } else if (a == "--settings") {
            if (!valore(o.impostazioni)) return Errore_Uso("--settings needs a file");
        } else if (a == "--dns") {
            if (!valore(o.dns)) return Errore_Uso("--dns needs an address");
        } else if (a == "--proxy") {
            if (!valore(o.proxy, &o.proxy_dato)) return Errore_Uso("--proxy needs HOST:PORT");
            std::string host, errore;
            std::uint16_t porta = 0;
            // An empty value is not parsed: it means no proxy.
            if (!o.proxy.empty() && !Leggi_Indirizzo_Proxy(o.proxy, host, porta, errore))
                return Errore_Uso("--proxy '" + o.proxy + "' is not valid: " + errore);
        } else if (a == "--proxy-user") {
            if (!valore(o.utente_proxy, &o.utente_proxy_dato)) return Errore_Uso("--proxy-user needs a name");
            // A SOCKS5 user name sends its length in one byte, so 255 is the most it can hold.
            if (o.utente_proxy.size() > 255) return Errore_Uso("--proxy-user is longer than 255 bytes");
        } else if (a == "--proxy-password-file") {
            if (!valore(o.file_password_proxy, &o.password_proxy_data))
                return Errore_Uso("--proxy-password-file needs a file");
        } else if (a == "--table") {
            if (!valore(o.tabella, &o.tabella_data)) return Errore_Uso("--table needs a name");
        } else if (a == "--field") {
            if (!valore(o.campo, &o.campo_dato)) return Errore_Uso("--field needs a name");
        } else if (a == "--max") {
            std::string n;
            if (!valore(n, &o.massimo_dato)) return Errore_Uso("--max needs a number");
            long v = 0;
            if (!Numero_Tra(n, 1, Massimo_Indirizzi_Test, v))
                return Errore_Uso("--max needs a number from 1 to " + std::to_string(Massimo_Indirizzi_Test));
            o.massimo = static_cast<std::int32_t>(v);
        } else if (a == "--save-state") {
            if (!valore(o.salva_stato, &o.risultati_dati)) return Errore_Uso("--save-state needs a file");
            // "-" is refused because a state file must be a file that resume can read back.
            if (o.salva_stato == "-")
                return Errore_Uso(
                    "--save-state needs a file: a run cannot be resumed from the standard output");
        } else if (a == "--save-interval") {
            std::string n;
            if (!valore(n, &o.risultati_dati)) return Errore_Uso("--save-interval needs a number of seconds");
            long v = 0;
            if (!Numero_Tra(n, 1, 86400, v))
                return Errore_Uso("--save-interval needs a number of seconds from 1 to 86400");
            o.intervallo_salvataggio_s = static_cast<std::uint32_t>(v);
        } else if (a == "--report") {
            if (!valore(o.rapporto, &o.risultati_dati)) return Errore_Uso("--report needs a file");
        } else if (a == "--categories") {
            std::string elenco;
            if (!valore(elenco, &o.risultati_dati)) return Errore_Uso("--categories needs a list");
            // The list replaces the default choice. Example: "valid,invalid" selects those two.
            o.scelta_rapporto.Validi = o.scelta_rapporto.Non_Validi = o.scelta_rapporto.Non_Verificati =
                false;
            std::size_t da = 0;
            // The loop runs while da <= size, so an empty last word is checked too: "valid," and
            // "" both end in an error about an unknown category ''.
            while (da <= elenco.size()) {
                const std::size_t virgola = std::min(elenco.find(',', da), elenco.size());
                const std::string parola = elenco.substr(da, virgola - da);
                if (parola == "valid")
                    o.scelta_rapporto.Validi = true;
                else if (parola == "invalid")
                    o.scelta_rapporto.Non_Validi = true;
                else if (parola == "unverified")
                    o.scelta_rapporto.Non_Verificati = true;
                else
                    return Errore_Uso("unknown category '" + parola + "' (valid, invalid, unverified)");
                da = virgola + 1;
            }
        } else if (a == "--addresses-only") {
            o.scelta_rapporto.Solo_Indirizzi = true;
            o.risultati_dati = true;
        } else if (a == "--verified-copy") {
            o.copia_verificata = true;
            o.risultati_dati = true;
        } else if (a == "--format") {
            std::string formato;
            if (!valore(formato, &o.formato_dato)) return Errore_Uso("--format needs tsv, text or json");
            if (formato == "tsv")
                o.formato = Formato_Uscita::Tsv;
            else if (formato == "text")
                o.formato = Formato_Uscita::Testo;
            else if (formato == "json")
                o.formato = Formato_Uscita::Json;
            else
                return Errore_Uso("unknown format " + formato + " (tsv, text or json)");
        } else if (a.size() > 1 && a[0] == '-') {
            return Errore_Uso("unknown option " + a);
        } else if (o.comando.empty()) {
            o.comando = a;
        } else if (o.argomento.empty()) {
            o.argomento = a;
        } else {
            return Errore_Uso("too many arguments");
        }
    }
    // The checks run in this order, so a command missing its argument is reported only after every
    // misplaced option has been.
    if (o.comando.empty()) return Errore_Uso("no command given");
    if (o.comando != "check" && o.comando != "verify" && o.comando != "tables" && o.comando != "load" &&
        o.comando != "harvest" && o.comando != "resume")
        return Errore_Uso("unknown command " + o.comando);
    if (o.risultati_dati && o.comando != "verify" && o.comando != "resume")
        return Errore_Uso(
            "only verify and resume take --save-state, --save-interval, --report, --categories, "
            "--addresses-only and --verified-copy");
    if (o.comando == "resume" && (o.tabella_data || o.campo_dato || o.copia_verificata))
        return Errore_Uso(
            "resume takes no --table, --field or --verified-copy (a state file keeps only the list)");
    if (o.comando == "harvest" && (o.tabella_data || o.campo_dato || !o.dns.empty() || o.formato_dato))
        return Errore_Uso("harvest takes no --table, --field, --dns or --format");
    if (o.comando != "harvest" && o.massimo_dato) return Errore_Uso("only harvest takes --max");
    if ((o.proxy_dato || o.utente_proxy_dato || o.password_proxy_data) && o.comando != "check" &&
        o.comando != "verify" && o.comando != "resume")
        return Errore_Uso(
            "only check, verify and resume take --proxy, --proxy-user and --proxy-password-file");
    // harvest alone may run without an argument; check asks for an address, the others for a file.
    if (o.argomento.empty() && o.comando != "harvest")
        return Errore_Uso(o.comando + " needs " + (o.comando == "check" ? "an address" : "a file"));
    if (o.comando == "check" && (o.tabella_data || o.campo_dato))
        return Errore_Uso("check takes no --table or --field");
    if (o.comando == "tables" && (o.tabella_data || o.campo_dato || !o.dns.empty()))
        return Errore_Uso("tables takes no --table, --field or --dns");
    if ((o.comando == "tables" || o.comando == "load") && o.formato_dato)
        return Errore_Uso(o.comando + " takes no --format");
    // The status from Esegui goes through Chiudi_Uscita, so an output error still ends the program
    // with 1.
    return Chiudi_Uscita(Esegui(o));
}
