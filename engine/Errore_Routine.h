// The report every engine routine makes when it traps a run-time failure: one message box and
// the same text in the activity log.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvalis {

// "Errore nella routine '<Routine>' riga <Riga> <Descrizione> code: <Numero>"
std::string Testo_Errore_Routine(const std::string& Routine, std::int32_t Riga,
                                 const std::string& Descrizione, std::int32_t Numero);
void Segnala_Errore_Routine(const std::string& Routine, std::int32_t Riga, const std::string& Descrizione,
                            std::int32_t Numero);
// The same for a caught exception (number 0 unless it carries one).
void Segnala_Errore_Routine(const std::string& Routine, std::int32_t Riga, const std::exception& Errore);

} // namespace orvalis
