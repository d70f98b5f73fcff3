// The verified copy of a text or CSV list: the source file's own bytes without the lines of the
// rows dropped, or with their first field emptied, and every other byte as it is (byte-order
// mark, header, other columns, quoting, blank lines, line ends, character set). The source is cut
// into lines as the text reader cuts it (Lettore_Csv.h): a line ends with LF, CR LF or a lone CR;
// in a UTF-16 file (by its mark) they are 16-bit units. The copy never re-writes a field, so it
// keeps whatever separator and quoting the file uses.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// Writes Destinazione, atomically, as Sorgente less the lines at the places of Righe (in
// increasing order; a place counts every line from 0, as the reader's rows), or, with Svuota, with
// their first field emptied. Each of those lines must still give its row's text
// (Riga_Copia_Corrisponde): otherwise nothing is written and Errore says why.
bool Scrivi_Copia_Testo(const std::string& Sorgente, const std::string& Destinazione,
                        const std::vector<Riga_Copia>& Righe, bool Svuota, std::string& Errore);

// How many bytes of Riga (a line of UTF-8 text) its first field takes, given the value the
// reader made of it (Dividi_Campi_Csv): the quoted part with its quotes and what follows it up to
// the separator.
std::size_t Fine_Primo_Campo(std::string_view Riga, const Valore_DB& Primo);

} // namespace orvalis
