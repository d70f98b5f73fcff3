// Text and CSV sources: the connection names a folder, each text file in it is a table named by
// its file name. Its first lines tell how its fields are separated and quoted, and name its
// columns when the first one is a header; the columns are also F1, F2, ... whatever the header.
// The header stays the table's first row (the loader takes it as a column title). A table is read
// one row at a time, never whole.
#include "common/Spazi.h"
#include "engine/Sintassi.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Caricamento.h"
#include "sources/Lettore_Csv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace orvalis {

namespace {

constexpr std::size_t Dimensione_Blocco = 65536;

bool Finisce_Con(const std::string& s, std::string_view fine) {
    return s.size() >= fine.size() &&
           Uguale_Senza_Maiuscole(std::string_view(s).substr(s.size() - fine.size()), fine);
}

} // namespace

void Dividi_Campi_Csv(std::string_view riga, std::vector<Valore_DB>& Campi, Formato_Csv Formato) {
    Campi.clear();
    const char sep = Formato.Separatore, q = Formato.Virgolette;
    std::size_t i = 0;
    while (true) {
        std::string campo;
        if (i < riga.size() && riga[i] == q) {
            ++i;
            while (i < riga.size()) {
                if (riga[i] == q) {
                    if (i + 1 < riga.size() && riga[i + 1] == q) {
                        campo += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                campo += riga[i++];
            }
            // Text after the closing quote belongs to the same field.
            const std::size_t virgola = riga.find(sep, i);
            const std::size_t stop = virgola == std::string_view::npos ? riga.size() : virgola;
            campo.append(riga.substr(i, stop - i));
            i = stop;
        } else {
            const std::size_t virgola = riga.find(sep, i);
            const std::size_t stop = virgola == std::string_view::npos ? riga.size() : virgola;
            campo.assign(riga.substr(i, stop - i));
            i = stop;
        }
        Campi.push_back(campo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(campo)));
        if (i >= riga.size()) break;
        ++i; // the separator
    }
}

namespace {

// A value as the loader takes it: blanks trimmed, cut at its first inner blank.
bool E_Indirizzo(const Valore_DB& V) {
    std::string_view t;
    return Testo_Da_Caricare(V, t) && Controlla_Sintassi(t);
}

} // namespace

Esame_Testo Esamina_Righe_Testo(const std::vector<std::string>& Righe) {
    struct Prova {
        Formato_Csv formato;
        int con_indirizzo = 0, uguali = 0;
        std::size_t campi = 1;
    };
    std::vector<Valore_DB> campi;
    const auto valuta = [&](Formato_Csv f) {
        Prova p{f};
        std::map<std::size_t, int> conteggi;
        for (const auto& r : Righe) {
            if (Senza_Blank(std::string_view(r)).empty()) continue;
            Dividi_Campi_Csv(r, campi, f);
            ++conteggi[campi.size()];
            p.con_indirizzo += std::any_of(campi.begin(), campi.end(), E_Indirizzo);
        }
        for (const auto& [n, volte] : conteggi)
            if (volte > p.uguali) p.uguali = volte, p.campi = n;
        // A separator that splits no line tells nothing about the file.
        if (p.campi <= 1) p.uguali = 0;
        return p;
    };
    // Better: more lines with an address, then more lines split alike, then more fields; on a tie
    // the earlier candidate stays.
    const auto migliore = [](const Prova& a, const Prova& b) {
        return std::tie(a.con_indirizzo, a.uguali, a.campi) > std::tie(b.con_indirizzo, b.uguali, b.campi);
    };
    Prova scelta = valuta({});
    for (char sep : {',', ';', '\t', '|'})
        for (char q : {'"', '\''}) {
            const Prova p = valuta({sep, q});
            // The single quote only where it finds more addresses than the double one.
            if (q == '\'' && p.con_indirizzo <= valuta({sep, '"'}).con_indirizzo) continue;
            if (migliore(p, scelta)) scelta = p;
        }

    Esame_Testo e;
    e.Formato = scelta.formato;
    e.Tabellare = scelta.campi > 1;
    std::vector<std::vector<Valore_DB>> righe;
    std::size_t colonne = 0;
    for (const auto& r : Righe) {
        Dividi_Campi_Csv(r, campi, e.Formato);
        colonne = std::max(colonne, campi.size());
        righe.push_back(campi);
    }
    // The header: the first line that holds something, when it is the file's first line.
    if (!righe.empty() && !Senza_Blank(std::string_view(Righe[0])).empty()) {
        const auto& prima = righe[0];
        bool titolo = std::none_of(prima.begin(), prima.end(), [](const Valore_DB& v) {
            return v.Nullo || v.Testo.find('@') != std::string::npos;
        });
        bool indirizzi_dopo = false;
        for (std::size_t r = 1; r < righe.size() && !indirizzi_dopo; ++r)
            indirizzi_dopo = std::any_of(righe[r].begin(), righe[r].end(), E_Indirizzo);
        e.Intestazione = titolo && indirizzi_dopo;
    }
    for (std::size_t c = 0; c < colonne; ++c) {
        std::string nome = Nome_Colonna_Generico(c);
        if (e.Intestazione && c < righe[0].size()) {
            const std::string proprio(Senza_Blank(std::string_view(righe[0][c].Testo)));
            const bool usabile = !proprio.empty() && proprio.find_first_of("[]") == std::string::npos &&
                                 Trova_Colonna(e.Colonne, proprio) == static_cast<std::size_t>(-1);
            // A header name that is another column's generic name would make that name ambiguous.
            bool generico_altrui = false;
            for (std::size_t k = 0; k < colonne; ++k)
                generico_altrui |= k != c && Uguale_Senza_Maiuscole(Nome_Colonna_Generico(k), proprio);
            if (usabile && !generico_altrui) nome = proprio;
        }
        e.Colonne.push_back(std::move(nome));
    }
    std::vector<int> indirizzi(colonne, 0);
    for (std::size_t r = e.Intestazione ? 1 : 0; r < righe.size(); ++r)
        for (std::size_t c = 0; c < righe[r].size(); ++c)
            indirizzi[c] += E_Indirizzo(righe[r][c]);
    for (std::size_t c = 0; c < colonne; ++c)
        if (indirizzi[c] > indirizzi[e.Colonna_Indirizzi]) e.Colonna_Indirizzi = c;
    return e;
}

bool Esamina_File_Testo(const std::string& Percorso, Esame_Testo& Esame, Errore_DB& Errore) {
    auto lettore = Lettore_Csv::Apri(Percorso, Errore);
    if (!lettore) return false;
    std::vector<std::string> righe;
    std::string linea;
    for (int r = 0; r < Righe_Esaminate_Testo && lettore->Prossima_Linea(linea); ++r)
        righe.push_back(std::move(linea));
    if (lettore->Errore().Numero != 0) {
        Errore = lettore->Errore();
        return false;
    }
    Esame = Esamina_Righe_Testo(righe);
    Errore = {};
    return true;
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
    std::string_view linea;
    if (!Leggi_Linea(linea)) return false;
    Dividi_Campi_Csv(linea, Campi, formato_);
    return true;
}

bool Lettore_Csv::Prossima_Linea(std::string& Linea) {
    std::string_view linea;
    if (!Leggi_Linea(linea)) return false;
    Linea.assign(linea);
    return true;
}

bool Lettore_Csv::Leggi_Linea(std::string_view& Linea) {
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
                Linea = std::string_view(testo_).substr(pos_, fine - pos_);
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
        Linea = std::string_view(testo_).substr(pos_);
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

    // The first lines are read ahead: they tell the separator, the quote and the columns.
    static std::unique_ptr<Recordset_Testo> Apri(std::unique_ptr<Lettore_Csv> Lettore, Errore_DB& Errore) {
        std::unique_ptr<Recordset_Testo> rs(new Recordset_Testo(std::move(Lettore)));
        std::vector<std::string> linee;
        std::string linea;
        for (int r = 0; r < Righe_Esaminate_Testo && rs->lettore_->Prossima_Linea(linea); ++r)
            linee.push_back(std::move(linea));
        if (rs->lettore_->Errore().Numero != 0) {
            Errore = rs->lettore_->Errore();
            return nullptr;
        }
        rs->esame_ = Esamina_Righe_Testo(linee);
        rs->lettore_->Imposta_Formato(rs->esame_.Formato);
        std::vector<Valore_DB> campi;
        for (const auto& l : linee) {
            Dividi_Campi_Csv(l, campi, rs->esame_.Formato);
            rs->colonne_ = std::max(rs->colonne_, campi.size());
            rs->avanti_.push_back(std::move(campi));
        }
        rs->Prossima();
        return rs;
    }
    const Esame_Testo& Esame() const { return esame_; }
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
    Esame_Testo esame_;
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
        // A column by the header's name or by its generic one.
        std::size_t colonna = 0;
        Errore_DB per_nome;
        if (!Colonna_Richiesta(rs->Esame().Colonne, Richiesta, colonna, per_nome) &&
            !Colonna_Richiesta(Colonne_Generiche(rs->Colonne()), Richiesta, colonna, Errore))
            return nullptr;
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
