// The activity log: numbered text files in the program folder and the in-memory list Lavagna that
// the log window shows. One entry may become several lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// Kinds of entry; a value outside 1 to 4 is written as a plain one.
enum class Tipo_Log : std::int32_t {
    Semplice = 0,     // the text as it is
    Intestazione = 1, // the text framed by a rule above and below (the end of a conversation)
    Esito_OK = 2,     // "- OK -" after a step that succeeded; the text is not used
    Separatore = 3,   // "- " + the language's "new section" + " -"; the text is not used
    Blocco = 4,       // the text between empty lines, without the date (error reports)
};
void ScriviLog(const std::string& Testo, Tipo_Log Tipo);

// The log file to write to. Returns the current file's name (NuovoFile empty) or, when a new file
// is to be started, the last existing file's name (empty when none) with NuovoFile naming the new one.
std::string NomeFileLog(std::string& NuovoFile);

// Every line written, oldest first; the last slot is always empty (the place of the next line).
extern std::vector<std::string> Lavagna;
// Back to one empty slot.
void Azzera_Lavagna();

// The date and time prefix of an entry's lines, "(" + date + " " + time + ") ".
std::string Prefisso_Log();

} // namespace orvalis
