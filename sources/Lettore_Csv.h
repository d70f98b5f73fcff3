// The reader of text and CSV sources. A file is read in blocks, one row at a time, so its size
// does not matter for memory: a UTF-8 byte-order mark is dropped, UTF-16 text (by its mark) is
// converted to UTF-8 on the way, text without a mark is taken as it is. Each line is a row, ended
// by LF, CR LF or a CR alone (old exports); fields are separated by commas, a field that begins
// with a double quote runs to the closing quote with "" standing for one quote. A quote never
// carries a field over a line end, so one stray quote spoils one row at most. Empty fields are null.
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

// Splits one line (without its line end) into its fields.
void Dividi_Campi_Csv(std::string_view Riga, std::vector<Valore_DB>& Campi);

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
    const Errore_DB& Errore() const { return errore_; }

private:
    Lettore_Csv(int Fd, std::string Percorso);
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
};

} // namespace orvalis
