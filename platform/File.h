// Whole-file writes that never leave a half-written file behind, and whole-file reads that never
// wait on something that is not a file.
#pragma once

#include <cstddef>
#include <string>

namespace orvalis {

// Writes Contenuto to a temporary file beside Percorso, flushes it to disk and renames it over
// Percorso. On failure the old file is untouched, Errore says why, and the result is false.
bool Scrivi_File_Atomico(const std::string& Percorso, const std::string& Contenuto, std::string& Errore);

// Reads a whole regular file of at most Massimo bytes into Contenuto. A folder, a FIFO, a device or
// a socket is refused without being waited on: the file is opened without blocking and judged on
// the opened descriptor, so nothing can be put in its place between the check and the read. On
// failure Errore says why ("it is a folder", the system's text, ...) and the result is false.
bool Leggi_File_Regolare(const std::string& Percorso, std::string& Contenuto, std::string& Errore,
                         std::size_t Massimo = std::size_t{64} << 20);

} // namespace orvalis
