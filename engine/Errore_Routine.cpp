/*
 * Builds the text of an engine routine's failure report, shows it in a message box and then writes
 * the same text to the log. The exception form passes what() as the description and takes the
 * number from a std::system_error's code.
 */
#include "engine/Errore_Routine.h"

#include "common/Interfacce.h"
#include "core/Log.h"

#include <system_error>

namespace orvalis {

std::string Testo_Errore_Routine(const std::string& Routine, std::int32_t Riga,
                                 const std::string& Descrizione, std::int32_t Numero) {
    return "Errore nella routine '" + Routine + "' riga " + std::to_string(Riga) + " " + Descrizione +
           " code: " + std::to_string(Numero);
}

void Segnala_Errore_Routine(const std::string& Routine, std::int32_t Riga, const std::string& Descrizione,
                            std::int32_t Numero) {
    const std::string testo = Testo_Errore_Routine(Routine, Riga, Descrizione, Numero);
    MsgBox(testo, Icona_Messaggio::Nessuna, Pulsanti_Messaggio::Ok);
    ScriviLog(testo, Tipo_Log::Semplice);
}

void Segnala_Errore_Routine(const std::string& Routine, std::int32_t Riga, const std::exception& Errore) {
    std::int32_t numero = 0;
    // Any other exception keeps number 0, so its text ends in "code: 0".
    if (const auto* se = dynamic_cast<const std::system_error*>(&Errore)) numero = se->code().value();
    Segnala_Errore_Routine(Routine, Riga, Errore.what(), numero);
}

} // namespace orvalis
