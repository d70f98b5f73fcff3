// What the Excel backend offers beyond the layer's common operations: the rebuilding of a sheet of
// the verified copy from the rows of its source workbook.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

// Clears the sheet Tabella of Copia (an Excel workbook opened for writing) and refills it, from its
// first row, with the rows of the sheet of the same name in the workbook Sorgente whose entry in
// Tenute is true, in their order; every cell keeps its type (text, number, date). Tenute has one
// entry per row of the source sheet as the layer reads it. The change is in memory until
// Salva_Modifiche; on a failure (Errore filled) the copy is left as it was.
bool Ricostruisci_Foglio_Excel(Connessione_DB& Copia, const std::string& Tabella, const std::string& Sorgente,
                               const std::vector<bool>& Tenute, Errore_DB& Errore);

// How many values of formulas, booleans and errors the reader finds in the records of a BIFF8
// workbook stream (its bytes, outside any compound file). The reader runs in the reading process;
// this entry lets the fuzz target run it on its input directly.
std::size_t Valori_Non_Letti_Da_Freexl(std::string_view Flusso);

} // namespace orvalis
