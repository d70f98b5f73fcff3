/*
 * Reads and writes whole files so that a reader never blocks on something that is not a regular
 * file and a writer never leaves a partly written file under the target name. Writes go to a
 * mkstemp file beside the target, which is flushed with fsync and then either renamed over the
 * target (File_Atomico, Scrivi_File_Atomico, Sostituisci_Con_Copia) or hard-linked to a name not
 * yet taken (Copia_File). Destinazione_Reale first decides which path a write really replaces,
 * following a symbolic link to its target. Writes, renames and links pass through
 * Punto_Di_Interruzione, a process-wide countdown that crash tests arm. Lettore_Righe hands out
 * lines block by block, keeping only the unread tail of its buffer.
 */
#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalis {

namespace {

// Opens a regular file to read, without ever blocking on something that is not one; -1 and Errore
// otherwise.
int Apri_Regolare(const std::string& Percorso, std::string& Errore, struct stat& St) {
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer. The kind of file is then
    // judged with fstat on this descriptor, so the check applies to the file actually opened.
    const int fd = open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Errore = std::strerror(errno);
        return -1;
    }
    // When fstat itself fails, St keeps the zero mode its callers initialise it with, so the
    // system's text for the saved errno is used. A successful fstat of a non-regular file gives
    // one of the fixed texts instead.
    if (fstat(fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        const int codice = errno;
        Errore = S_ISDIR(St.st_mode) ? "it is a folder"
                 : St.st_mode != 0   ? "it is not a regular file"
                                     : std::strerror(codice);
        close(fd);
        return -1;
    }
    return fd;
}

std::uint64_t interruzione = 0;

// Writes all Quanti bytes, repeating after a short write or an EINTR. Each attempt first passes a
// crash point, so a write the kernel accepts in three pieces counts three points.
bool Scrivi_Tutto(int Fd, const char* Dati, std::size_t Quanti, std::string& Errore) {
    std::size_t scritti = 0;
    while (scritti < Quanti) {
        Punto_Di_Interruzione();
        const ssize_t n = write(Fd, Dati + scritti, Quanti - scritti);
        if (n < 0) {
            if (errno == EINTR) continue;
            Errore = std::strerror(errno);
            return false;
        }
        scritti += static_cast<std::size_t>(n);
    }
    return true;
}

// The path a write to Percorso really replaces: Percorso itself, or the target of the symbolic
// link it is. Refused when that is anything but a regular file or a name not taken yet, or when
// its folder is missing.
bool Destinazione_Reale(const std::string& Percorso, std::string& Reale, std::string& Errore) {
    Reale = Percorso;
    if (Percorso.empty()) {
        Errore = "no file name was given";
        return false;
    }
    struct stat st {};
    // lstat looks at the name itself, and only a link is resolved: realpath follows the whole
    // chain to an absolute path. A link pointing at nothing makes realpath fail and is refused.
    if (lstat(Percorso.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* risolto = realpath(Percorso.c_str(), nullptr);
        if (!risolto) {
            Errore = "it is a symbolic link to nothing that can be written (" +
                     std::string(std::strerror(errno)) + ")";
            return false;
        }
        Reale = risolto;
        std::free(risolto);
    }
    if (stat(Reale.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return true;
        // errno is set for this refusal, and the later ones, because File_Atomico::Apri records
        // errno as the error number of any refusal.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        Errore = S_ISDIR(st.st_mode)                            ? "it is a folder"
                 : S_ISFIFO(st.st_mode)                         ? "it is a FIFO, not a regular file"
                 : S_ISSOCK(st.st_mode)                         ? "it is a socket, not a regular file"
                 : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "it is a device, not a regular file"
                                                                : "it is not a regular file";
        return false;
    }
    // Any stat failure other than a missing name is refused with the system's text. ENOENT means a
    // new file, so only its folder remains to be checked.
    if (errno != ENOENT) {
        Errore = std::strerror(errno);
        return false;
    }
    // The folder is everything before the last slash: 'dir/a.txt' gives 'dir', '/a.txt' gives '/',
    // and 'a.txt' gives '.'.
    const auto barra = Reale.rfind('/');
    const std::string cartella =
        barra == std::string::npos ? "." : (barra == 0 ? "/" : Reale.substr(0, barra));
    if (stat(cartella.c_str(), &st) != 0) {
        Errore = "the folder '" + cartella + "' " +
                 (errno == ENOENT ? std::string("does not exist")
                                  : "cannot be reached: " + std::string(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        Errore = "'" + cartella + "' is not a folder";
        return false;
    }
    return true;
}

} // namespace

// Resolves the path as a write would, then proves the folder writable by creating and removing a
// probe file that uses the same name pattern as File_Atomico.
bool Controlla_Destinazione(const std::string& Percorso, std::string& Errore) {
    std::string reale;
    if (!Destinazione_Reale(Percorso, reale, Errore)) return false;
    // Whether a file can be made there is told only by making one: permissions, a read-only file
    // system, quotas and the rest all answer at once.
    std::string modello = reale + ".tmp-XXXXXX";
    std::vector<char> nome(modello.begin(), modello.end());
    nome.push_back('\0');
    // mkstemp replaces the six X in the writable copy with a unique suffix and creates the file,
    // so an existing name is never reused.
    const int fd = mkstemp(nome.data());
    if (fd < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(nome.data());
    return true;
}

// The three steps short-circuit. A failed Apri or Scrivi skips Conferma, and f's destructor then
// closes and removes the temporary file.
bool Scrivi_File_Atomico(const std::string& Percorso, const std::string& Contenuto, std::string& Errore) {
    File_Atomico f;
    return f.Apri(Percorso, Errore) && f.Scrivi(Contenuto, Errore) && f.Conferma(Errore);
}

bool Leggi_File_Regolare(const std::string& Percorso, std::string& Contenuto, std::string& Errore,
                         std::size_t Massimo) {
    Contenuto.clear();
    struct stat st {};
    const int fd = Apri_Regolare(Percorso, Errore, st);
    if (fd < 0) return false;
    // The size from fstat lets an oversized file be refused before any byte is read. The loop
    // checks again against the bytes actually read.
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

bool Copia_File(const std::string& Sorgente, const std::string& Destinazione, std::string& Errore) {
    const int da = open(Sorgente.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (da < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(da, &st) != 0 || !S_ISREG(st.st_mode)) {
        Errore = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        close(da);
        return false;
    }
    std::string modello = Destinazione + ".tmp-XXXXXX";
    std::vector<char> nome(modello.begin(), modello.end());
    nome.push_back('\0');
    const int a = mkstemp(nome.data());
    if (a < 0) {
        Errore = std::strerror(errno);
        close(da);
        return false;
    }
    const std::string temporaneo = nome.data();
    bool ok = true;
    std::vector<char> blocco(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = read(da, blocco.data(), blocco.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Errore = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!Scrivi_Tutto(a, blocco.data(), static_cast<std::size_t>(n), Errore)) {
            ok = false;
            break;
        }
    }
    close(da);
    // Only the source's permission bits are carried over. Without this step the copy would keep
    // the owner-only mode that mkstemp gives.
    if (ok) fchmod(a, st.st_mode & 0777);
    if (ok && fsync(a) != 0) {
        Errore = std::strerror(errno);
        ok = false;
    }
    if (close(a) != 0 && ok) {
        Errore = std::strerror(errno);
        ok = false;
    }
    // link() never replaces an existing name: a copy that appeared meanwhile is left alone.
    if (ok) Punto_Di_Interruzione();
    if (ok && link(temporaneo.c_str(), Destinazione.c_str()) != 0) {
        Errore = std::strerror(errno);
        ok = false;
    }
    // The temporary name is removed in every case. After a successful link the data live on under
    // Destinazione; after a failure they disappear.
    unlink(temporaneo.c_str());
    return ok;
}

void Arma_Interruzione(std::uint64_t Quante) {
    interruzione = Quante;
}

void Punto_Di_Interruzione() {
    if (interruzione == 0) return;
    // The counter is decremented before the test. After Arma_Interruzione(3) the calls leave 2,
    // then 1, then 0, and the third call raises SIGKILL, which cannot be caught, so no cleanup
    // runs.
    if (--interruzione == 0) raise(SIGKILL);
}

bool Sostituisci_Con_Copia(const std::string& Sorgente, const std::string& Destinazione,
                           std::string& Errore) {
    const int da = open(Sorgente.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (da < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(da, &st) != 0 || !S_ISREG(st.st_mode)) {
        Errore = "it is not a regular file";
        close(da);
        return false;
    }
    File_Atomico f;
    bool ok = f.Apri(Destinazione, Errore);
    std::vector<char> blocco(std::size_t{1} << 20);
    while (ok) {
        const ssize_t n = read(da, blocco.data(), blocco.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Errore = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Each block goes through File_Atomico::Scrivi and its buffering. If Apri or a Scrivi has
        // failed, the loop ends and f's destructor leaves Destinazione as it was.
        ok = f.Scrivi(std::string_view(blocco.data(), static_cast<std::size_t>(n)), Errore);
    }
    close(da);
    if (ok) ok = f.Conferma(Errore);
    return ok;
}

File_Atomico::~File_Atomico() {
    Abbandona();
}

// The temporary is closed and removed only while a descriptor is open. Conferma clears fd_ before
// renaming, so neither a later Abbandona nor the destructor unlinks the file that now has the real
// name.
void File_Atomico::Abbandona() {
    if (fd_ >= 0) {
        close(fd_);
        unlink(temporaneo_.c_str());
    }
    fd_ = -1;
    buffer_.clear();
}

bool File_Atomico::Apri(const std::string& Percorso, std::string& Errore) {
    Abbandona();
    numero_errore_ = 0;
    // Its reasons set errno as a system call would, for the number of the error report.
    if (!Destinazione_Reale(Percorso, percorso_, Errore)) return numero_errore_ = errno, false;
    std::string modello = percorso_ + ".tmp-XXXXXX";
    std::vector<char> nome(modello.begin(), modello.end());
    nome.push_back('\0');
    // On success percorso_ holds the resolved target, so a link's target is the file replaced and
    // the temporary sits in that target's folder.
    fd_ = mkstemp(nome.data());
    if (fd_ < 0) return Fallito(Errore);
    temporaneo_ = nome.data();
    return true;
}

bool File_Atomico::Fallito(std::string& Errore) {
    numero_errore_ = errno;
    Errore = std::strerror(numero_errore_);
    return false;
}

bool File_Atomico::Svuota(std::string& Errore) {
    if (fd_ < 0) {
        Errore = "the file is not open";
        return false;
    }
    // A failed flush abandons the file, so every later Scrivi or Conferma fails at its fd_ check.
    // Numero_Errore keeps the errno of this first failure.
    if (!Scrivi_Tutto(fd_, buffer_.data(), buffer_.size(), Errore)) {
        numero_errore_ = errno;
        Abbandona();
        return false;
    }
    buffer_.clear();
    return true;
}

bool File_Atomico::Scrivi(std::string_view Testo, std::string& Errore) {
    if (fd_ < 0) {
        Errore = "the file is not open";
        return false;
    }
    constexpr std::size_t soglia = std::size_t{1} << 20;
    // Pieces are gathered until they would reach 1 MiB. Example: with 900 KiB held, another 200
    // KiB makes 1100 KiB, so the 900 KiB are written and the 200 KiB start a new buffer. A 2 MiB
    // piece is written directly after the flush.
    if (buffer_.size() + Testo.size() < soglia) {
        buffer_.append(Testo);
        return true;
    }
    // A large piece goes straight to the file rather than through a copy in the buffer.
    if (!Svuota(Errore)) return false;
    if (Testo.size() < soglia) {
        buffer_.append(Testo);
        return true;
    }
    if (Scrivi_Tutto(fd_, Testo.data(), Testo.size(), Errore)) return true;
    numero_errore_ = errno;
    Abbandona();
    return false;
}

bool File_Atomico::Conferma(std::string& Errore) {
    if (!Svuota(Errore)) return false;
    // Keep the permissions of the file being replaced, or the usual ones for a new file.
    struct stat vecchio {};
    // 07777 also keeps the set-id and sticky bits of the file being replaced. percorso_ is already
    // the resolved target.
    if (stat(percorso_.c_str(), &vecchio) == 0)
        fchmod(fd_, vecchio.st_mode & 07777);
    else
        fchmod(fd_, 0644);
    // The data are flushed before the rename, so after a crash the name never points at a file
    // whose contents did not reach the disk.
    if (fsync(fd_) != 0) {
        Fallito(Errore);
        Abbandona();
        return false;
    }
    const int fd = fd_;
    // fd_ is cleared before close so that the destructor never unlinks a temporary that has
    // already been renamed. The failures below remove it explicitly instead.
    fd_ = -1;
    if (close(fd) != 0) {
        Fallito(Errore);
        unlink(temporaneo_.c_str());
        return false;
    }
    Punto_Di_Interruzione();
    // Something else may have taken the name while the file was written: it is not replaced.
    struct stat ora {};
    // lstat, not stat: if a link or anything other than a regular file now sits at the resolved
    // target, the commit fails and the temporary is removed.
    if (lstat(percorso_.c_str(), &ora) == 0 && !S_ISREG(ora.st_mode)) {
        Errore = S_ISDIR(ora.st_mode) ? "it is a folder" : "it is not a regular file";
        unlink(temporaneo_.c_str());
        return false;
    }
    if (rename(temporaneo_.c_str(), percorso_.c_str()) != 0) {
        Fallito(Errore);
        unlink(temporaneo_.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is on disk too.
    const auto barra = percorso_.rfind('/');
    const std::string cartella =
        barra == std::string::npos ? "." : (barra == 0 ? "/" : percorso_.substr(0, barra));
    // The folder is opened only so it can be fsynced. If it cannot be opened, the rename has still
    // happened and true is returned.
    const int dir = open(cartella.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

Lettore_Righe::~Lettore_Righe() {
    if (fd_ >= 0) close(fd_);
}

bool Lettore_Righe::Apri(const std::string& Percorso, std::string& Errore) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    blocco_.clear();
    pos_ = 0;
    cercato_ = 0;
    fine_ = fallito_ = cr_in_sospeso_ = false;
    letti_ = dimensione_ = 0;
    struct stat st {};
    fd_ = Apri_Regolare(Percorso, Errore, st);
    if (fd_ < 0) return false;
    dimensione_ = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool Lettore_Righe::Riempi(std::string& Errore) {
    // Drops the bytes already handed out and shifts cercato_ with them: pos_ 100 and cercato_ 500
    // become 0 and 400. Each call appends at most one successful read.
    cercato_ -= std::min(cercato_, pos_);
    blocco_.erase(0, pos_);
    pos_ = 0;
    char dati[1 << 16];
    for (;;) {
        const ssize_t n = read(fd_, dati, sizeof dati);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Errore = std::strerror(errno);
            fallito_ = true;
            return false;
        }
        if (n == 0) {
            fine_ = true;
            return true;
        }
        letti_ += static_cast<std::uint64_t>(n);
        blocco_.append(dati, static_cast<std::size_t>(n));
        return true;
    }
}

bool Lettore_Righe::Troppo_Lunga(std::string& Errore) {
    Errore = "a line is longer than " + std::to_string(massimo_riga_) + " bytes";
    fallito_ = true;
    blocco_.clear();
    pos_ = cercato_ = 0;
    return false;
}

bool Lettore_Righe::Prossima(std::string& Riga, std::string& Errore) {
    if (fd_ < 0 || fallito_) return false;
    for (;;) {
        // A CR at the end of the last block may be the first half of a CR LF.
        if (cr_in_sospeso_ && pos_ < blocco_.size()) {
            if (blocco_[pos_] == '\n') ++pos_;
            cr_in_sospeso_ = false;
        }
        // Only the bytes not looked at yet are searched: a long line costs one pass, not one per block.
        const std::size_t fine = blocco_.find_first_of("\r\n", std::max(pos_, cercato_));
        // A line longer than massimo_riga_ fails even when its end is already in the buffer. With
        // the default, the largest size_t, no line is too long.
        if (fine != std::string::npos && fine - pos_ > massimo_riga_) return Troppo_Lunga(Errore);
        if (fine != std::string::npos) {
            cercato_ = 0;
            Riga.assign(blocco_, pos_, fine - pos_);
            pos_ = fine + 1;
            if (blocco_[fine] == '\r') {
                if (pos_ < blocco_.size()) {
                    if (blocco_[pos_] == '\n') ++pos_;
                } else {
                    cr_in_sospeso_ = true;
                }
            }
            return true;
        }
        // No line end was found, so the whole buffer is marked as searched. The pending bytes are
        // checked against the limit before more are read, which keeps the buffer within one block
        // of it.
        cercato_ = blocco_.size();
        if (blocco_.size() - pos_ > massimo_riga_) return Troppo_Lunga(Errore);
        // At the end of the file, the remaining bytes form the last line, which has no end. If
        // none remain, false reports the end while fallito_ stays false.
        if (fine_) {
            if (pos_ >= blocco_.size()) return false;
            Riga.assign(blocco_, pos_, std::string::npos);
            pos_ = blocco_.size();
            return true;
        }
        if (!Riempi(Errore)) return false;
    }
}

} // namespace orvalis
