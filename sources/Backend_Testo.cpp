// Text and CSV sources: the connection names a folder, each text file in it is a table named by
// its file name, and its columns are F1, F2, ... (there is no header row).
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Lettore_Csv.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace orvalis {

namespace {

// Larger text files are refused rather than read into memory.
constexpr std::size_t Massimo_File_Testo = std::size_t{2} << 30;
// The rows looked at to decide how many columns a file has.
constexpr int Righe_Esaminate = 25;
constexpr std::size_t Inizio_Per_Colonne = 1 << 20;

bool Finisce_Con(const std::string& s, std::string_view fine) {
    return s.size() >= fine.size() &&
           Uguale_Senza_Maiuscole(std::string_view(s).substr(s.size() - fine.size()), fine);
}

} // namespace

std::string Testo_Csv_In_Utf8(std::string Dati) {
    if (Dati.size() >= 3 && Dati.compare(0, 3, "\xEF\xBB\xBF") == 0) return Dati.substr(3);
    const char* da = nullptr;
    if (Dati.size() >= 2 && Dati[0] == '\xFF' && Dati[1] == '\xFE') da = "UTF-16LE";
    if (Dati.size() >= 2 && Dati[0] == '\xFE' && Dati[1] == '\xFF') da = "UTF-16BE";
    if (!da) return Dati;
    std::string utf8;
    Converti_In_Utf8(std::string_view(Dati).substr(2), da, utf8);
    return utf8;
}

bool Lettore_Csv::Prossima_Riga(std::vector<Valore_DB>& Campi) {
    Campi.clear();
    if (pos_ >= testo_.size()) return false;
    std::size_t fine_riga = testo_.find('\n', pos_);
    std::size_t prossima = fine_riga == std::string_view::npos ? testo_.size() : fine_riga + 1;
    if (fine_riga == std::string_view::npos) fine_riga = testo_.size();
    if (fine_riga > pos_ && testo_[fine_riga - 1] == '\r') --fine_riga;
    const std::string_view riga = testo_.substr(pos_, fine_riga - pos_);
    pos_ = prossima;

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
    return true;
}

namespace {

class Recordset_Testo final : public Recordset_DB {
public:
    Recordset_Testo(std::string Testo, std::size_t Colonna, std::size_t Colonne)
        : testo_(std::move(Testo)), lettore_(testo_), colonna_(Colonna), colonne_(Colonne) {
        fine_ = !lettore_.Prossima_Riga(campi_);
    }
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
        fine_ = !lettore_.Prossima_Riga(campi_);
        return true;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::string testo_;
    Lettore_Csv lettore_;
    std::size_t colonna_, colonne_;
    std::vector<Valore_DB> campi_;
    bool fine_ = true;
};

std::size_t Conta_Colonne(std::string_view testo) {
    Lettore_Csv l(testo);
    std::vector<Valore_DB> campi;
    std::size_t n = 0;
    for (int r = 0; r < Righe_Esaminate && l.Prossima_Riga(campi); ++r)
        n = std::max(n, campi.size());
    return n;
}

std::vector<std::string> Colonne_Generiche(std::size_t n) {
    std::vector<std::string> c;
    for (std::size_t i = 0; i < n; ++i)
        c.push_back(Nome_Colonna_Generico(i));
    return c;
}

class Connessione_Testo final : public Connessione_DB {
public:
    explicit Connessione_Testo(std::string Cartella) : cartella_(std::move(Cartella)) {}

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
            if (Finisce_Con(nome, ".txt") || Finisce_Con(nome, ".csv")) nomi.push_back(std::move(nome));
        }
        ::closedir(d);
        std::sort(nomi.begin(), nomi.end());
        for (auto& nome : nomi) {
            // The columns are decided from the file's first rows: its beginning is enough.
            std::string testo;
            if (!Leggi(nome, testo, Errore, Inizio_Per_Colonne)) continue; // gone or unreadable: no table
            Tabelle.push_back({nome, "TABLE", Colonne_Generiche(Conta_Colonne(testo))});
        }
        Errore = {};
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        std::string testo;
        if (!Leggi(Richiesta.Tabella, testo, Errore)) return nullptr;
        const std::size_t colonne = Conta_Colonne(testo);
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(Colonne_Generiche(colonne), Richiesta, colonna, Errore)) return nullptr;
        return std::make_unique<Recordset_Testo>(std::move(testo), colonna, colonne);
    }

private:
    // A table is a file directly inside the folder: a name that would lead anywhere else is no table.
    bool Leggi(const std::string& tabella, std::string& testo, Errore_DB& Errore,
               std::size_t Solo_Inizio = 0) {
        if (tabella.empty() || tabella == "." || tabella == ".." || tabella.find('/') != std::string::npos ||
            tabella.find('\0') != std::string::npos) {
            Errore = Errore_Tabella_Inesistente(tabella);
            return false;
        }
        std::string percorso = cartella_ + (cartella_.back() == '/' ? "" : "/") + tabella;
        // Table names ignore case, file names here do not: a name of another case finds the file.
        struct stat st {};
        if (::stat(percorso.c_str(), &st) != 0) {
            if (DIR* d = ::opendir(cartella_.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (Uguale_Senza_Maiuscole(e->d_name, tabella)) {
                        percorso = cartella_ + (cartella_.back() == '/' ? "" : "/") + e->d_name;
                        break;
                    }
                ::closedir(d);
            }
        }
        std::string dati;
        const bool letto = Solo_Inizio ? Leggi_Inizio_File(percorso, Solo_Inizio, dati, Errore)
                                       : Leggi_File_Intero(percorso, Massimo_File_Testo, dati, Errore);
        if (!letto) {
            if (Errore.Numero == Errori_DB::File_Inesistente) Errore = Errore_Tabella_Inesistente(tabella);
            return false;
        }
        testo = Testo_Csv_In_Utf8(std::move(dati));
        return true;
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
