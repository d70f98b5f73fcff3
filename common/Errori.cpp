/*
 * Builds the one-line report of an unexpected error, shows it in a critical message box, then
 * appends it with a CRLF line end to Error.Log in the drive C folder. A failed append is told on
 * standard error at most once per process, guarded by an atomic flag.
 */
#include "common/Errori.h"

#include "common/Interfacce.h"
#include "platform/Cartelle.h"
#include "platform/Testi_Errore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvalis {
namespace {

// Set by the first failed log write; exchange lets only one caller print the notice, even when
// several threads fail at once.
std::atomic<bool> log_gia_segnalato{false};

// Appends the whole line or tells why not. O_APPEND keeps lines of two programs from overlapping.
bool Aggiungi_Riga(const std::string& Percorso, const std::string& Riga, int& Codice) {
    // O_CREAT with mode 0644 makes the log on first use; O_CLOEXEC keeps the descriptor out of
    // programs this process later executes.
    const int fd = open(Percorso.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Codice = errno;
        return false;
    }
    std::size_t scritti = 0;
    while (scritti < Riga.size()) {
        const ssize_t n = write(fd, Riga.data() + scritti, Riga.size() - scritti);
        if (n < 0) {
            // A write interrupted by a signal is retried, and a partial write advances scritti so
            // the loop sends the rest.
            if (errno == EINTR) continue;
            Codice = errno;
            close(fd);
            return false;
        }
        scritti += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        Codice = errno;
        return false;
    }
    return true;
}

} // namespace

std::string Percorso_Error_Log() {
    return Cartella_Drive_C() + "Error.Log";
}

void RegistraErroreNonGestito(const std::string& Modulo, const std::string& Routine,
                              std::int32_t NumeroErrore, std::int32_t Riga, const std::string& Descrizione) {
    std::string riga = "Modulo =>" + Modulo + " , Routine => " + Routine + " , Errore N\u00B0 " +
                       std::to_string(NumeroErrore) + " (" + Testo_Errore(NumeroErrore) +
                       ") riga = " + std::to_string(Riga);
    if (!Descrizione.empty()) riga += "  (" + Descrizione + ")";

    MsgBox(riga, Icona_Messaggio::Critica, Pulsanti_Messaggio::Ok, "Errore non gestito");

    const std::string percorso = Percorso_Error_Log();
    int codice = 0;
    if (!Aggiungi_Riga(percorso, riga + "\r\n", codice) && !log_gia_segnalato.exchange(true))
        std::fprintf(stderr, "Orvalis: cannot write the error log %s: %s\n", percorso.c_str(),
                     std::strerror(codice));
}

} // namespace orvalis
