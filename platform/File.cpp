#include "platform/File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalis {

bool Scrivi_File_Atomico(const std::string& Percorso, const std::string& Contenuto, std::string& Errore) {
    std::string modello = Percorso + ".tmp-XXXXXX";
    std::vector<char> nome(modello.begin(), modello.end());
    nome.push_back('\0');
    const int fd = mkstemp(nome.data());
    if (fd < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    const std::string temporaneo(nome.data());
    auto fallito = [&](int codice) {
        Errore = std::strerror(codice);
        close(fd);
        unlink(temporaneo.c_str());
        return false;
    };
    std::size_t scritti = 0;
    while (scritti < Contenuto.size()) {
        const ssize_t n = write(fd, Contenuto.data() + scritti, Contenuto.size() - scritti);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fallito(errno);
        }
        scritti += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the file being replaced, or the usual ones for a new file.
    struct stat vecchio {};
    if (stat(Percorso.c_str(), &vecchio) == 0)
        fchmod(fd, vecchio.st_mode & 07777);
    else
        fchmod(fd, 0644);
    if (fsync(fd) != 0) return fallito(errno);
    if (close(fd) != 0) {
        Errore = std::strerror(errno);
        unlink(temporaneo.c_str());
        return false;
    }
    if (rename(temporaneo.c_str(), Percorso.c_str()) != 0) {
        Errore = std::strerror(errno);
        unlink(temporaneo.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is on disk too.
    const auto barra = Percorso.rfind('/');
    const std::string cartella =
        barra == std::string::npos ? "." : (barra == 0 ? "/" : Percorso.substr(0, barra));
    const int dir = open(cartella.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool Leggi_File_Regolare(const std::string& Percorso, std::string& Contenuto, std::string& Errore,
                         std::size_t Massimo) {
    Contenuto.clear();
    const int fd = open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int codice = errno;
        Errore = S_ISDIR(st.st_mode) ? "it is a folder"
                 : st.st_mode != 0   ? "it is not a regular file"
                                     : std::strerror(codice);
        close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > Massimo) {
        Errore = "it is larger than " + std::to_string(Massimo) + " bytes";
        close(fd);
        return false;
    }
    char blocco[65536];
    for (;;) {
        const ssize_t n = read(fd, blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Errore = std::strerror(errno);
            close(fd);
            Contenuto.clear();
            return false;
        }
        if (n == 0) break;
        // The file may grow while it is read: the limit holds for what is really read.
        if (Contenuto.size() + static_cast<std::size_t>(n) > Massimo) {
            Errore = "it is larger than " + std::to_string(Massimo) + " bytes";
            close(fd);
            Contenuto.clear();
            return false;
        }
        Contenuto.append(blocco, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

} // namespace orvalis
