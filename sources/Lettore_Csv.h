// The line splitter of text and CSV sources: each line is a row (ended by LF or CR LF), fields are
// separated by commas, a field that begins with a double quote runs to the closing quote with ""
// standing for one quote. A quote never carries a field over a line end, so one stray quote spoils
// one row at most. Empty fields are null.
#pragma once

#include "sources/Accesso_Dati.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// The file's text as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 text (by its mark) is
// converted; text without a mark is taken as it is.
std::string Testo_Csv_In_Utf8(std::string Dati);

class Lettore_Csv {
public:
    explicit Lettore_Csv(std::string_view Testo) : testo_(Testo) {}
    // Splits the next line into Campi. False at the end of the text.
    bool Prossima_Riga(std::vector<Valore_DB>& Campi);

private:
    std::string_view testo_;
    std::size_t pos_ = 0;
};

} // namespace orvalis
