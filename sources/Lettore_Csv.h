// The reader of text and CSV sources. A file is read in blocks, one row at a time, so its size
// does not matter for memory: a UTF-8 byte-order mark is dropped, UTF-16 text (by its mark) is
// converted to UTF-8 on the way, text without a mark is taken as it is. Each line is a row, ended
// by LF, CR LF or a CR alone (old exports); fields are separated by the file's separator (comma,
// semicolon, tab or vertical bar, told from its first lines; a comma when nothing tells), a field
// that begins with the quote (a double quote, or a single one where the file quotes so) runs to
// the closing quote with the quote doubled standing for one. A quote never carries a field over a
// line end, so one stray quote spoils one row at most. Empty fields are null.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// The longest line a row may have; a longer one is a damaged file, not an address list.
constexpr std::size_t Massima_Riga_Testo = std::size_t{1} << 20;

// How the fields of a text file's lines are told apart.
struct Formato_Csv {
    char Separatore = ',';
    char Virgolette = '"';
    bool operator==(const Formato_Csv&) const = default;
};

// Splits one line (without its line end) into its fields.
void Dividi_Campi_Csv(std::string_view Riga, std::vector<Valore_DB>& Campi, Formato_Csv Formato = {});

// What the first lines of a text file tell about it.
struct Esame_Testo {
    Formato_Csv Formato;
    // The separator splits most lines into the same number of fields, more than one: a table of
    // columns, not a list of one value a line with a stray comma here and there.
    bool Tabellare = false;
    // The first line names the columns: none of its fields holds an "@", each is filled, and a
    // later line holds an address.
    bool Intestazione = false;
    // A name per column: the header's own where it gives a usable one (filled, not repeated, no
    // bracket), else F1, F2, ... The generic names are accepted for every column all the same.
    std::vector<std::string> Colonne;
    // The column most of whose first values are addresses (the first such column; 0 when none).
    std::size_t Colonna_Indirizzi = 0;
};

// The separator and quote that split most of the lines into the same number of fields with an
// address among them: of the separators, the one under which the most lines hold an address
// field, then the one that splits the most lines alike, then the one giving more fields, then
// comma, semicolon, tab, vertical bar in that order; the double quote unless the single one
// gives more address fields.
Esame_Testo Esamina_Righe_Testo(const std::vector<std::string>& Righe);

// The lines of a file that Esamina_Righe_Testo looks at.
constexpr int Righe_Esaminate_Testo = 25;

// Esamina_Righe_Testo over the first lines of a file. False with Errore when it cannot be read.
bool Esamina_File_Testo(const std::string& Percorso, Esame_Testo& Esame, Errore_DB& Errore);

class Lettore_Csv {
public:
    // Over a file's bytes already in memory (fuzz targets and tests).
    explicit Lettore_Csv(std::string Dati);
    // Over a file, read in blocks. Only a regular file is opened: anything else (a folder, a FIFO,
    // a device) is refused without being waited on. Nullptr with Errore filled when it cannot be.
    static std::unique_ptr<Lettore_Csv> Apri(const std::string& Percorso, Errore_DB& Errore);
    ~Lettore_Csv();
    Lettore_Csv(const Lettore_Csv&) = delete;
    Lettore_Csv& operator=(const Lettore_Csv&) = delete;

    // Splits the next line into Campi. False at the end of the text, or when reading failed: then
    // Errore() says why.
    bool Prossima_Riga(std::vector<Valore_DB>& Campi);
    // The next line as it is, without its line end; the same ends as Prossima_Riga.
    bool Prossima_Linea(std::string& Linea);
    const Errore_DB& Errore() const { return errore_; }
    // How the following lines are split (a comma and the double quote until told otherwise).
    void Imposta_Formato(Formato_Csv Formato) { formato_ = Formato; }

private:
    Lettore_Csv(int Fd, std::string Percorso);
    // The next line, a view into testo_ valid until the next call.
    bool Leggi_Linea(std::string_view& Linea);
    // Reads the next block and appends it, as UTF-8, to testo_. False at the end of the bytes.
    bool Riempi();
    std::size_t Leggi_Byte(char* Dove, std::size_t Quanti);
    void Converti(bool Ultimo);

    int fd_ = -1;
    std::string percorso_;
    std::string memoria_; // the bytes, when read from memory
    std::size_t pos_memoria_ = 0;
    bool fine_byte_ = false;
    bool codifica_decisa_ = false;
    void* iconv_ = nullptr; // UTF-16 to UTF-8, when the text has a UTF-16 mark
    std::size_t passo_ = 1; // bytes skipped over an invalid sequence
    std::string grezzo_;    // bytes read but not converted yet
    std::string testo_;     // UTF-8 text not handed out yet, from pos_
    std::size_t pos_ = 0;
    bool salta_lf_ = false; // the last line ended with a CR: an LF right after belongs to it
    Errore_DB errore_;
    Formato_Csv formato_;
};

} // namespace orvalis
