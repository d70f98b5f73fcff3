// The report of an unexpected error in Setup and Uninstall: a message box, then one line
// appended to Error.Log on drive C.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// Shows "Modulo =>M , Routine => R , Errore N° n (text) riga = r" (plus "  (Descrizione)" when
// given) in a box titled "Errore non gestito", then appends it to Error.Log. When the log cannot
// be written the report still reaches the user; the failure is told once on standard error.
void RegistraErroreNonGestito(const std::string& Modulo, const std::string& Routine,
                              std::int32_t NumeroErrore, std::int32_t Riga,
                              const std::string& Descrizione = "");

// The Error.Log file the reports are appended to.
std::string Percorso_Error_Log();

} // namespace orvalis
