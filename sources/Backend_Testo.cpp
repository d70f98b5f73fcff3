// Text and CSV sources: the connection names a folder, each text file in it is a table named by
// its file name, and its columns are F1, F2, ... (there is no header row). A table is read one
// row at a time, never whole.
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Lettore_Csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

namespace {

// The rows looked at to decide how many columns a file has.
constexpr int Righe_Esaminate = 25;
constexpr std::size_t Dimensione_Blocco = 65536;

bool Finisce_Con(const std::string& s, std::string_view fine) {
    return s.size() >= fine.size() &&
           Uguale_Senza_Maiuscole(std::string_view(s).substr(s.size() - fine.size()), fine);
}

} // namespace

void Dividi_Campi_Csv(std::string_view riga, std::vector<Valore_DB>& Campi) {
    Campi.clear();
    std::size_t i = 0;
    while (true) {
        std::string campo;
        if (i < riga.size() && riga[i] == '"') {
            ++i;
            while (i < riga.size()) {
                if (riga[i] == '"') {
                    if (i + 1 < riga.size() && riga[i + 1] == '"') {
                        campo += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                campo += riga[i++];
            }
            // Text after the closing quote belongs to the same field.
            const std::size_t virgola = riga.find(',', i);
            const std::size_t stop = virgola == std::string_view::npos ? riga.size() : virgola;
            campo.append(riga.substr(i, stop - i));
            i = stop;
        } else {
            const std::size_t virgola = riga.find(',', i);
            const std::size_t stop = virgola == std::string_view::npos ? riga.size() : virgola;
            campo.assign(riga.substr(i, stop - i));
            i = stop;
        }
        Campi.push_back(campo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(campo)));
        if (i >= riga.size()) break;
        ++i; // the comma
    }
}

Lettore_Csv::Lettore_Csv(std::string Dati) : memoria_(std::move(Dati)) {}

Lettore_Csv::Lettore_Csv(int Fd, std::string Percorso) : fd_(Fd), percorso_(std::move(Percorso)) {}

Lettore_Csv::~Lettore_Csv() {
    if (fd_ >= 0) ::close(fd_);
    if (iconv_) ::iconv_close(static_cast<iconv_t>(iconv_));
}

std::unique_ptr<Lettore_Csv> Lettore_Csv::Apri(const std::string& Percorso, Errore_DB& Errore) {
    // A FIFO named like a list is refused at once.
    struct stat st {};
    const int fd = Apri_File_Da_Leggere(Percorso, st, Errore);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Lettore_Csv>(new Lettore_Csv(fd, Percorso));
}

std::size_t Lettore_Csv::Leggi_Byte(char* Dove, std::size_t Quanti) {
    if (fd_ < 0) {
        const std::size_t n = std::min(Quanti, memoria_.size() - pos_memoria_);
        std::memcpy(Dove, memoria_.data() + pos_memoria_, n);
        pos_memoria_ += n;
        return n;
    }
    while (true) {
        const ssize_t n = ::read(fd_, Dove, Quanti);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        errore_ = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not read file '" + percorso_ + "'.");
        return 0;
    }
}

void Lettore_Csv::Converti(bool Ultimo) {
    if (!iconv_) {
        testo_ += grezzo_;
        grezzo_.clear();
        return;
    }
    auto* cd = static_cast<iconv_t>(iconv_);
    char uscita[16384];
    char* in = grezzo_.data();
    std::size_t resto = grezzo_.size();
    while (resto > 0) {
        char* out = uscita;
        std::size_t spazio = sizeof uscita;
        const std::size_t r = ::iconv(cd, &in, &resto, &out, &spazio);
        testo_.append(uscita, static_cast<std::size_t>(out - uscita));
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL && !Ultimo) break; // a sequence cut by the block: finished by the next one
        // Invalid, or cut at the very end: one replacement character, and on.
        testo_ += "\xEF\xBF\xBD";
        const std::size_t salto = std::min(passo_, resto);
        in += salto;
        resto -= salto;
    }
    grezzo_.erase(0, grezzo_.size() - resto);
}

bool Lettore_Csv::Riempi() {
    if (fine_byte_) return false;
    char blocco[Dimensione_Blocco];
    const std::size_t n = Leggi_Byte(blocco, sizeof blocco);
    if (n == 0) fine_byte_ = true;
    grezzo_.append(blocco, n);
    if (!codifica_decisa_) {
        // The byte-order mark is decided on the first three bytes (or the whole file if shorter).
        if (grezzo_.size() < 3 && !fine_byte_) return true;
        codifica_decisa_ = true;
        const char* da = nullptr;
        if (grezzo_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            grezzo_.erase(0, 3);
        } else if (grezzo_.size() >= 2 && grezzo_[0] == '\xFF' && grezzo_[1] == '\xFE') {
            da = "UTF-16LE";
        } else if (grezzo_.size() >= 2 && grezzo_[0] == '\xFE' && grezzo_[1] == '\xFF') {
            da = "UTF-16BE";
        }
        if (da) {
            grezzo_.erase(0, 2);
            const iconv_t cd = ::iconv_open("UTF-8", da);
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_ = cd;
                passo_ = 2;
            }
        }
    }
    Converti(fine_byte_);
    return true;
}

bool Lettore_Csv::Prossima_Riga(std::vector<Valore_DB>& Campi) {
    Campi.clear();
    std::size_t cercato = pos_; // the text between pos_ and here holds no line end
    while (errore_.Numero == 0) {
        // An LF right after a line's CR belongs to that line's end.
        if (salta_lf_ && pos_ < testo_.size()) {
            if (testo_[pos_] == '\n') ++pos_;
            salta_lf_ = false;
            cercato = std::max(cercato, pos_);
        }
        if (!salta_lf_) {
            const std::size_t fine = testo_.find_first_of("\r\n", cercato);
            if (fine != std::string::npos) {
                Dividi_Campi_Csv(std::string_view(testo_).substr(pos_, fine - pos_), Campi);
                salta_lf_ = testo_[fine] == '\r';
                pos_ = fine + 1;
                return true;
            }
            cercato = testo_.size();
        }
        if (testo_.size() - pos_ > Massima_Riga_Testo) {
            errore_ = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                      "The file '" + percorso_ + "' has a line longer than " +
                                          std::to_string(Massima_Riga_Testo) + " bytes.");
            return false;
        }
        // Only what is not handed out yet is kept; then the next block.
        cercato -= pos_;
        testo_.erase(0, pos_);
        pos_ = 0;
        if (Riempi()) continue;
        if (errore_.Numero != 0 || pos_ >= testo_.size()) return false;
        // The last line, without a line end.
        Dividi_Campi_Csv(std::string_view(testo_).substr(pos_), Campi);
        pos_ = testo_.size();
        return true;
    }
    return false;
}

namespace {

// The rows of one file, read as they are asked for. The first rows are read ahead to count the
// columns, and handed out first.
class Recordset_Testo final : public Recordset_DB {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    static std::unique_ptr<Recordset_Testo> Apri(std::unique_ptr<Lettore_Csv> Lettore, Errore_DB& Errore) {
        std::unique_ptr<Recordset_Testo> rs(new Recordset_Testo(std::move(Lettore)));
        std::vector<Valore_DB> campi;
        for (int r = 0; r < Righe_Esaminate && rs->lettore_->Prossima_Riga(campi); ++r) {
            rs->colonne_ = std::max(rs->colonne_, campi.size());
            rs->avanti_.push_back(std::move(campi));
        }
        if (rs->lettore_->Errore().Numero != 0) {
            Errore = rs->lettore_->Errore();
            return nullptr;
        }
        rs->Prossima();
        return rs;
    }
    // Serves one column (by index) or all of them.
    void Scegli_Colonna(std::size_t Colonna) { colonna_ = Colonna; }
    std::size_t Colonne() const { return colonne_; }

    bool Fine() const override { return fine_; }
    std::size_t Numero_Campi() const override { return colonna_ == npos ? colonne_ : 1; }
    Valore_DB Campo(std::size_t Indice) const override {
        if (fine_) return Valore_DB::Null();
        const std::size_t k = colonna_ == npos ? Indice : (Indice == 0 ? colonna_ : npos);
        return k < campi_.size() ? campi_[k] : Valore_DB::Null();
    }
    bool Avanza(Errore_DB& Errore) override {
        if (fine_) {
            Errore = Errore_DB::Crea(Errori_DB::Nessuna_Riga_Corrente,
                                     "Either BOF or EOF is True, or the current record has been deleted.");
            return false;
        }
        Prossima();
        if (lettore_->Errore().Numero != 0) {
            Errore = lettore_->Errore();
            return false;
        }
        return true;
    }

private:
    explicit Recordset_Testo(std::unique_ptr<Lettore_Csv> Lettore) : lettore_(std::move(Lettore)) {}
    void Prossima() {
        if (prossima_avanti_ < avanti_.size()) {
            campi_ = std::move(avanti_[prossima_avanti_++]);
            fine_ = false;
            if (prossima_avanti_ == avanti_.size())
                avanti_.clear(), avanti_.shrink_to_fit(), prossima_avanti_ = 0;
            return;
        }
        fine_ = !lettore_->Prossima_Riga(campi_);
    }

    std::unique_ptr<Lettore_Csv> lettore_;
    std::vector<std::vector<Valore_DB>> avanti_;
    std::size_t prossima_avanti_ = 0;
    std::size_t colonna_ = npos, colonne_ = 0;
    std::vector<Valore_DB> campi_;
    bool fine_ = true;
};

std::vector<std::string> Colonne_Generiche(std::size_t n) {
    std::vector<std::string> c;
    for (std::size_t i = 0; i < n; ++i)
        c.push_back(Nome_Colonna_Generico(i));
    return c;
}

class Connessione_Testo final : public Connessione_DB {
public:
    explicit Connessione_Testo(std::string Cartella) : cartella_(std::move(Cartella)) {}

    // The folder's text files by name. None is opened: their columns are known once a table is
    // opened, and the loader of these kinds never asks the catalog for them (the file chosen is
    // the table), so a folder of big exports costs no reading at all.
    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB& Errore) override {
        Tabelle.clear();
        DIR* d = ::opendir(cartella_.c_str());
        if (!d) {
            Errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "'" + cartella_ + "' is not a valid path.");
            return false;
        }
        std::vector<std::string> nomi;
        while (const dirent* e = ::readdir(d)) {
            std::string nome = e->d_name;
            if (!Finisce_Con(nome, ".txt") && !Finisce_Con(nome, ".csv")) continue;
            struct stat st {};
            if (::stat(Percorso_Di(nome).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                nomi.push_back(std::move(nome));
        }
        ::closedir(d);
        std::sort(nomi.begin(), nomi.end());
        for (auto& nome : nomi)
            Tabelle.push_back({nome, "TABLE", {}});
        Errore = {};
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        auto lettore = Apri_Lettore(Richiesta.Tabella, Errore);
        if (!lettore) return nullptr;
        auto rs = Recordset_Testo::Apri(std::move(lettore), Errore);
        if (!rs) return nullptr;
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(Colonne_Generiche(rs->Colonne()), Richiesta, colonna, Errore)) return nullptr;
        rs->Scegli_Colonna(colonna);
        return rs;
    }

private:
    std::string Percorso_Di(const std::string& nome) const {
        return cartella_ + (cartella_.back() == '/' ? "" : "/") + nome;
    }

    // A table is a file directly inside the folder: a name that would lead anywhere else is no table.
    std::unique_ptr<Lettore_Csv> Apri_Lettore(const std::string& tabella, Errore_DB& Errore) {
        if (tabella.empty() || tabella == "." || tabella == ".." || tabella.find('/') != std::string::npos ||
            tabella.find('\0') != std::string::npos) {
            Errore = Errore_Tabella_Inesistente(tabella);
            return nullptr;
        }
        std::string percorso = Percorso_Di(tabella);
        // Table names ignore case, file names here do not: a name of another case finds the file.
        struct stat st {};
        if (::lstat(percorso.c_str(), &st) != 0) {
            if (DIR* d = ::opendir(cartella_.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (Uguale_Senza_Maiuscole(e->d_name, tabella)) {
                        percorso = Percorso_Di(e->d_name);
                        break;
                    }
                ::closedir(d);
            }
        }
        auto lettore = Lettore_Csv::Apri(percorso, Errore);
        if (!lettore && Errore.Numero == Errori_DB::File_Inesistente)
            Errore = Errore_Tabella_Inesistente(tabella);
        return lettore;
    }

    std::string cartella_;
};

} // namespace

std::unique_ptr<Connessione_DB> Apri_Testo(const Parametri_Connessione& P, Errore_DB& Errore) {
    struct stat st {};
    if (::stat(P.Origine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "'" + P.Origine + "' is not a valid path.");
        return nullptr;
    }
    return std::make_unique<Connessione_Testo>(P.Origine);
}

} // namespace orvalis
