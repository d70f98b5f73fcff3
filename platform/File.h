// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <string>

namespace orvalis {

// Writes Contenuto to a temporary file beside Percorso, flushes it to disk and renames it over
// Percorso. On failure the old file is untouched, Errore says why, and the result is false.
bool Scrivi_File_Atomico(const std::string& Percorso, const std::string& Contenuto, std::string& Errore);

} // namespace orvalis
