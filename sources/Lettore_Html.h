// The tables of an HTML page, as the HTML source backend presents them.
#pragma once

#include "sources/Backend.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// The character set the page declares: a byte-order mark first, then a <meta> charset near its
// start; empty when it declares none.
std::string Charset_Html(std::string_view Dati);

// The page as UTF-8, by its declared character set; a page that declares none is taken as UTF-8
// when it is valid UTF-8 and as windows-1252 otherwise (as browsers read undeclared pages).
std::string Html_In_Utf8(std::string_view Dati);

// Every <table> of the page in document order (nested ones too) becomes a table: named by its
// <caption>, else "Table" + its position among the page's tables. Each <tr> is a row and each cell
// a column; a first row made only of <th> cells names the columns and is not data; other columns
// are F1, F2, ... A cell's value is its text with runs of white space made one blank and trimmed;
// an empty cell is null.
bool Leggi_Tabelle_Html(std::string_view Dati, std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore);

} // namespace orvalis
