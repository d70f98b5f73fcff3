#include "core/Log.h"

#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Testi.h"
#include "platform/Cartelle.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

std::vector<std::string> Lavagna(1);

namespace {

// A failed log file is reported once per run, not once per entry.
bool errore_file_segnalato = false;

std::size_t righe_massime_lavagna = Righe_Massime_Lavagna_Predefinite;

// The file the entries go to, held open between entries: looking up, opening, measuring and
// closing the files for every entry cost a run most of its system calls. The log is the files'
// only writer, so their size is counted here instead of asked of the disk.
struct File_Log_Aperto {
    int Fd = -1;
    std::string Cartella; // the program folder it belongs to
    std::string Percorso;
    long long Byte = 0;

    void Chiudi() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }
};

// Never destroyed: an entry written while the program ends still finds it. Every entry goes to the
// kernel as it is written, so there is nothing to flush at the end.
File_Log_Aperto& File_Aperto() {
    static auto* file = new File_Log_Aperto;
    return *file;
}

// Log_Max_File_Size in bytes, or 0 for no limit: a value of 0 or less (an emptied box, a settings
// file without the line, or the settings not read yet) would otherwise start a file per entry.
long long Limite_Byte() {
    return GlobalSetting.Log_Max_File_Size > 0
               ? static_cast<long long>(GlobalSetting.Log_Max_File_Size) * 1024
               : 0;
}

std::string Nome_Log(long long n) {
    return "LogFile" + std::to_string(n) + ".txt";
}

bool Dimensione(const std::string& percorso, long long& byte) {
    struct stat st {};
    if (stat(percorso.c_str(), &st) != 0) return false;
    byte = static_cast<long long>(st.st_size);
    return true;
}

void Segnala_Errore_File(const std::string& percorso, int codice) {
    if (errore_file_segnalato) return;
    errore_file_segnalato = true;
    std::string testo = Traduci(Testi::Messaggio_Log_Non_Scrivibile);
    if (testo.empty())
        testo = "The activity log file cannot be written; entries are kept only in the log window:";
    MsgBox(testo + " '" + percorso + "' (" + std::strerror(codice) + ")", Icona_Messaggio::Esclamazione);
}

} // namespace

void Azzera_Lavagna() {
    Lavagna.assign(1, std::string());
}

void Imposta_Righe_Massime_Lavagna(std::size_t Righe) {
    righe_massime_lavagna = Righe ? Righe : Righe_Massime_Lavagna_Predefinite;
}

void Chiudi_Log() {
    File_Aperto().Chiudi();
}

std::string Prefisso_Log() {
    // Short date and long time as the user's regional settings give them.
    static locale_t regionale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    const std::time_t adesso = std::time(nullptr);
    std::tm t{};
    localtime_r(&adesso, &t);
    char buffer[128];
    std::size_t n = regionale ? strftime_l(buffer, sizeof buffer, "%x %X", &t, regionale)
                              : std::strftime(buffer, sizeof buffer, "%x %X", &t);
    return "(" + std::string(buffer, n) + ") ";
}

std::string Cartella_Log() {
    std::string risposta;
    if (CartellaProgramma.empty() || !Cartella_Di_Sola_Lettura(CartellaProgramma)) {
        risposta = CartellaProgramma;
    } else {
        // An installation the user cannot write (a package, a folder made by root): the files are
        // only read, and the logs go to the user's own state folder.
        risposta = Cartella_Stato_Utente() + "/orvalis/";
        std::error_code ec;
        std::filesystem::create_directories(risposta, ec); // a failure shows when the file is opened
    }
    return risposta;
}

std::string NomeFileLog(std::string& NuovoFile) {
    NuovoFile.clear();
    const std::string cartella = Cartella_Log();
    const long long limite = Limite_Byte();
    for (long long n = 1;; ++n) {
        long long byte = 0;
        if (!Dimensione(cartella + Nome_Log(n), byte)) {
            NuovoFile = Nome_Log(n);
            return n == 1 ? std::string() : Nome_Log(n - 1);
        }
        long long dummy = 0;
        if ((limite == 0 || byte < limite) && !Dimensione(cartella + Nome_Log(n + 1), dummy))
            return Nome_Log(n);
    }
}

namespace {

// Opens the file the next entry goes to, as NomeFileLog chooses it: a new one is created (emptied
// if it is there), the current one is appended to.
bool Apri_File_Log(File_Log_Aperto& File) {
    std::string nuovo;
    const std::string nome = NomeFileLog(nuovo);
    const bool crea = !nuovo.empty() || nome.empty();
    const std::string percorso = Cartella_Log() + (crea ? nuovo : nome);
    // Not inherited by the programs the desktop program starts.
    const int fd =
        ::open(percorso.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (crea ? O_CREAT | O_TRUNC : 0), 0666);
    if (fd < 0) {
        Segnala_Errore_File(percorso, errno);
        return false;
    }
    struct stat st {};
    File.Fd = fd;
    File.Cartella = Cartella_Log();
    File.Percorso = percorso;
    File.Byte = !crea && ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    return true;
}

// One entry's lines into the log file, whole, with one write. The entry goes to the file that is
// below the limit when it begins, so files end somewhat above the limit.
void Scrivi_Nel_File(const std::string& Righe) {
    File_Log_Aperto& file = File_Aperto();
    const long long limite = Limite_Byte();
    if (file.Fd >= 0 && (file.Cartella != Cartella_Log() || (limite > 0 && file.Byte >= limite)))
        file.Chiudi();
    if (file.Fd < 0 && !Apri_File_Log(file)) return;
    std::size_t scritti = 0;
    while (scritti < Righe.size()) {
        const ssize_t n = ::write(file.Fd, Righe.data() + scritti, Righe.size() - scritti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int codice = n < 0 ? errno : ENOSPC;
            Segnala_Errore_File(file.Percorso, codice);
            // Looked for and opened again at the next entry, which may find room again.
            file.Chiudi();
            return;
        }
        scritti += static_cast<std::size_t>(n);
    }
    file.Byte += static_cast<long long>(scritti);
}

} // namespace

void ScriviLog(const std::string& Testo_Voce, Tipo_Log Tipo) {
    const std::string prefisso = Prefisso_Log();
    // An entry that ends with its own line end (the SMTP lines keep their CR LF) would leave, after
    // the split at CR below, a line holding only the stamp and that LF: the entry's own trailing
    // CR LF or LF is dropped first. Every other CR still splits.
    std::string Testo = Testo_Voce;
    if (Testo.ends_with("\r\n"))
        Testo.resize(Testo.size() - 2);
    else if (Testo.ends_with('\n'))
        Testo.pop_back();
    std::string testo;
    switch (Tipo) {
    case Tipo_Log::Intestazione: {
        const std::string regola = "<==" + std::string(Testo.size(), '=') + "==>";
        testo = regola + '\r' + "      " + Testo + '\r' + regola + '\r';
        break;
    }
    case Tipo_Log::Esito_OK:
        testo = "- OK -\r";
        break;
    case Tipo_Log::Separatore:
        testo = "- " + Traduci(Testi::Log_Nuova_Sezione) + " -\r";
        break;
    case Tipo_Log::Blocco:
        testo = '\r' + Testo + '\r';
        break;
    default:
        testo = Testo;
        break;
    }

    // The lines of the entry, for the file and for Lavagna alike.
    std::string file;
    auto riga = [&](const std::string& r, bool nuovo_posto) {
        Lavagna.back() = r;
        file += r;
        file += "\r\n";
        if (nuovo_posto) Lavagna.emplace_back();
    };
    if (testo.find('\r') == std::string::npos) {
        riga(testo.empty() ? testo : prefisso + testo, false);
    } else {
        bool senza_prefisso = false;
        std::size_t inizio = 0;
        for (auto cr = testo.find('\r'); cr != std::string::npos; cr = testo.find('\r', inizio)) {
            const std::string pezzo = testo.substr(inizio, cr - inizio);
            if (pezzo.empty()) senza_prefisso = true;
            riga(senza_prefisso ? pezzo : prefisso + pezzo, true);
            inizio = cr + 1;
        }
        const std::string ultimo = testo.substr(inizio);
        riga((ultimo.empty() || senza_prefisso) ? ultimo : prefisso + ultimo, false);
    }

    Scrivi_Nel_File(file);

    Lavagna.emplace_back();

    // Keep the window's list bounded: beyond about 20 lines per KB of the file limit the older half
    // goes (no limit, no halving)...
    const long long u = static_cast<long long>(Lavagna.size()) - 1;
    if (GlobalSetting.Log_Max_File_Size > 0 &&
        u * 100 > static_cast<long long>(GlobalSetting.Log_Max_File_Size) * 2048) {
        Lavagna.erase(Lavagna.begin(), Lavagna.begin() + u / 2);
    }
    // ...and whatever that limit, at most the bound's most recent lines stay. The oldest tenth goes
    // at once, so moving the others down is paid once per many entries, not at every one.
    const std::size_t righe = Lavagna.size() - 1;
    if (righe > righe_massime_lavagna) {
        const std::size_t restano = righe_massime_lavagna - righe_massime_lavagna / 10;
        Lavagna.erase(Lavagna.begin(), Lavagna.begin() + static_cast<std::ptrdiff_t>(righe - restano));
    }
}

} // namespace orvalis
