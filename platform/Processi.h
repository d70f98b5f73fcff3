// Starting another program without waiting for it, as the shell starts a document's program.
#pragma once

#include <string>
#include <vector>

namespace orvalis {

// Starts Programma with Argomenti in the folder Cartella (empty: the current one), in a session of
// its own, and returns without waiting. Its process number is in Pid. False (and Errore) when it
// could not be started.
bool Avvia_Programma(const std::string& Programma, const std::vector<std::string>& Argomenti,
                     const std::string& Cartella, int& Pid, std::string& Errore);

} // namespace orvalis
