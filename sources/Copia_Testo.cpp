#include "sources/Copia_Testo.h"

#include "platform/File.h"
#include "sources/Backend.h"
#include "sources/Lettore_Csv.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

std::size_t Fine_Primo_Campo(std::string_view Riga, const Valore_DB& Primo) {
    const std::size_t valore = Primo.Nullo ? 0 : Primo.Testo.size();
    if (Riga.empty() || Riga[0] != '"') return std::min(valore, Riga.size());
    // The quoted part, as the reader takes it: "" inside stands for one quote.
    std::size_t i = 1, dentro = 0;
    while (i < Riga.size()) {
        if (Riga[i] == '"') {
            if (i + 1 < Riga.size() && Riga[i + 1] == '"') {
                ++dentro;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        ++dentro;
        ++i;
    }
    // What follows the closing quote up to the separator belongs to the field as it is.
    return std::min(Riga.size(), i + (valore > dentro ? valore - dentro : 0));
}

namespace {

// The source's bytes, read in blocks and cut into lines.
class Righe_Grezze {
public:
    bool Apri(const std::string& Percorso, std::string& Errore) {
        struct stat st {};
        Errore_DB e;
        fd_ = Apri_File_Da_Leggere(Percorso, st, e);
        if (fd_ < 0) {
            Errore = e.Descrizione;
            return false;
        }
        percorso_ = Percorso;
        return true;
    }
    ~Righe_Grezze() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The byte-order mark (written to the copy as it is) and the size of the units lines are
    // made of: 2 for UTF-16, 1 otherwise.
    bool Inizio(std::string& Segno, std::string& Errore) {
        if (!Servono(3, Errore)) return false;
        const std::string_view d(dati_);
        if (d.substr(0, 3) == "\xEF\xBB\xBF") {
            Segno = "\xEF\xBB\xBF";
        } else if (d.substr(0, 2) == "\xFF\xFE" || d.substr(0, 2) == "\xFE\xFF") {
            Segno = std::string(d.substr(0, 2));
            unita_ = 2;
            grande_ = d[0] == '\xFE';
        }
        pos_ = Segno.size();
        return true;
    }
    std::size_t Unita() const { return unita_; }
    const char* Codifica() const { return unita_ == 1 ? nullptr : grande_ ? "UTF-16BE" : "UTF-16LE"; }

    // The next line without its end, and its end. False at the end of the file (Errore empty) or
    // on a failure.
    bool Prossima(std::string_view& Riga, std::string_view& Fine, std::string& Errore) {
        std::size_t cercato = pos_;
        for (;;) {
            std::size_t i = cercato;
            for (; i + unita_ <= dati_.size(); i += unita_) {
                const unsigned u = Unita_In(i);
                if (u == '\r' || u == '\n') break;
            }
            if (i + unita_ <= dati_.size()) {
                std::size_t fine = i + unita_;
                if (Unita_In(i) == '\r') {
                    // An LF right after the CR belongs to the same line end.
                    if (fine + unita_ > dati_.size() && !fine_) {
                        cercato = i - pos_;
                        if (!Leggi(Errore)) return false;
                        cercato += pos_;
                        continue;
                    }
                    if (fine + unita_ <= dati_.size() && Unita_In(fine) == '\n') fine += unita_;
                }
                Riga = std::string_view(dati_).substr(pos_, i - pos_);
                Fine = std::string_view(dati_).substr(i, fine - i);
                pos_ = fine;
                return true;
            }
            if (fine_) {
                if (pos_ >= dati_.size()) return false;
                // The last line, without an end (an odd byte of a UTF-16 file stays with it).
                Riga = std::string_view(dati_).substr(pos_);
                Fine = {};
                pos_ = dati_.size();
                return true;
            }
            if (dati_.size() - pos_ > Massima_Riga_Testo) {
                Errore = "the file '" + percorso_ + "' has a line longer than " +
                         std::to_string(Massima_Riga_Testo) + " bytes";
                return false;
            }
            cercato = i - pos_;
            if (!Leggi(Errore)) return false;
            cercato += pos_;
        }
    }

private:
    unsigned Unita_In(std::size_t i) const {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(dati_[k]); };
        if (unita_ == 1) return b(i);
        return grande_ ? (b(i) << 8) | b(i + 1) : b(i) | (b(i + 1) << 8);
    }
    // Keeps what is not handed out yet and appends the next block.
    bool Leggi(std::string& Errore) {
        dati_.erase(0, pos_);
        pos_ = 0;
        char blocco[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, blocco, sizeof blocco);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Errore = "the file '" + percorso_ + "' could not be read: " + std::strerror(errno);
                return false;
            }
            if (n == 0) fine_ = true;
            dati_.append(blocco, static_cast<std::size_t>(n));
            return true;
        }
    }
    bool Servono(std::size_t n, std::string& Errore) {
        while (dati_.size() - pos_ < n && !fine_)
            if (!Leggi(Errore)) return false;
        return true;
    }

    int fd_ = -1;
    std::string percorso_, dati_;
    std::size_t pos_ = 0, unita_ = 1;
    bool grande_ = false, fine_ = false;
};

} // namespace

bool Scrivi_Copia_Testo(const std::string& Sorgente, const std::string& Destinazione,
                        const std::vector<Riga_Copia>& Righe, bool Svuota, std::string& Errore) {
    Righe_Grezze sorgente;
    std::string segno;
    if (!sorgente.Apri(Sorgente, Errore) || !sorgente.Inizio(segno, Errore)) return false;
    File_Atomico copia;
    if (!copia.Apri(Destinazione, Errore) || !copia.Scrivi(segno, Errore)) return false;
    std::string_view riga, fine;
    std::size_t prossima = 0;
    std::vector<Valore_DB> campi;
    std::string testo, indietro;
    for (std::uint32_t n = 0;; ++n) {
        if (!sorgente.Prossima(riga, fine, Errore)) {
            if (!Errore.empty()) return false;
            break;
        }
        if (prossima < Righe.size() && Righe[prossima].Posizione < n) {
            Errore = "the rows to drop are not in order";
            return false;
        }
        if (prossima == Righe.size() || Righe[prossima].Posizione != n) {
            if (!copia.Scrivi(riga, Errore) || !copia.Scrivi(fine, Errore)) return false;
            continue;
        }
        // The line of a row to drop: it must still give the row's text.
        const Riga_Copia& r = Righe[prossima++];
        if (sorgente.Codifica()) {
            Converti_In_Utf8(riga, sorgente.Codifica(), testo);
        } else {
            testo.assign(riga);
        }
        Dividi_Campi_Csv(testo, campi);
        Errore_DB e;
        if (!Riga_Copia_Corrisponde(campi.empty() ? Valore_DB::Null() : campi[0], r, e)) {
            Errore = e.Descrizione;
            return false;
        }
        if (!Svuota) continue;
        // The first field is emptied: its bytes go, the separator and the rest of the line stay.
        std::size_t taglio = Fine_Primo_Campo(testo, campi[0]);
        if (sorgente.Codifica()) {
            // Back to the file's own units: the emptied part must be exactly what the file holds.
            const std::size_t unita_utf8 = taglio;
            taglio = 0;
            std::string utf8;
            for (std::size_t k = 0; k + 2 <= riga.size(); k += 2) {
                Converti_In_Utf8(riga.substr(0, k + 2), sorgente.Codifica(), utf8);
                if (utf8.size() >= unita_utf8) {
                    taglio = k + 2;
                    break;
                }
            }
            if (utf8.size() != unita_utf8 || utf8 != std::string_view(testo).substr(0, unita_utf8)) {
                Errore = "row " + std::to_string(std::uint64_t{n} + 1) +
                         " of the file cannot be cleared in place in its character set";
                return false;
            }
        }
        if (!copia.Scrivi(riga.substr(taglio), Errore) || !copia.Scrivi(fine, Errore)) return false;
    }
    if (prossima < Righe.size()) {
        Errore_DB e = Errore_Riga_Copia(Righe[prossima]);
        Errore = e.Descrizione;
        return false;
    }
    return copia.Conferma(Errore);
}

} // namespace orvalis
