#include "core/Log.h"

#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Testi.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <sys/stat.h>

namespace orvalis {

std::vector<std::string> Lavagna(1);

namespace {

// A failed log file is reported once per run, not once per entry.
bool errore_file_segnalato = false;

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

std::string NomeFileLog(std::string& NuovoFile) {
    NuovoFile.clear();
    const long long limite = static_cast<long long>(GlobalSetting.Log_Max_File_Size) * 1024;
    for (long long n = 1;; ++n) {
        long long byte = 0;
        if (!Dimensione(CartellaProgramma + Nome_Log(n), byte)) {
            NuovoFile = Nome_Log(n);
            return n == 1 ? std::string() : Nome_Log(n - 1);
        }
        long long dummy = 0;
        if (byte < limite && !Dimensione(CartellaProgramma + Nome_Log(n + 1), dummy)) return Nome_Log(n);
    }
}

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

    std::string nuovo;
    const std::string nome = NomeFileLog(nuovo);
    const bool crea = !nuovo.empty() || nome.empty();
    const std::string percorso = CartellaProgramma + (crea ? nuovo : nome);
    if (std::FILE* f = std::fopen(percorso.c_str(), crea ? "wb" : "ab")) {
        const bool scritto = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        const int codice = errno;
        if (std::fclose(f) != 0 || !scritto) Segnala_Errore_File(percorso, scritto ? errno : codice);
    } else {
        Segnala_Errore_File(percorso, errno);
    }

    Lavagna.emplace_back();

    // Keep the window's list bounded: beyond the limit the older half goes.
    const long long u = static_cast<long long>(Lavagna.size()) - 1;
    if (u * 100 > static_cast<long long>(GlobalSetting.Log_Max_File_Size) * 2048) {
        Lavagna.erase(Lavagna.begin(), Lavagna.begin() + u / 2);
    }
}

} // namespace orvalis
