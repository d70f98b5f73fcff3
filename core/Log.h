// The activity log: numbered text files in the program folder and the in-memory list Lavagna that
// the log window shows. One entry may become several lines.
#pragma once

#include <cstddef>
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

// The folder of the log files, with a trailing separator: the program folder, unless the program
// may not write there; then the user's state folder $XDG_STATE_HOME/orvalis/ (made when missing).
std::string Cartella_Log();

// The log file to write to, as the files in the log folder say. Returns the current file's name
// (NuovoFile empty) or, when a new file is to be started, the last existing file's name (empty when
// none) with NuovoFile naming the new one. A Log_Max_File_Size of 0 or less sets no limit.
std::string NomeFileLog(std::string& NuovoFile);

// The entries go through one file held open from the first entry on, appended to and written
// through at every entry, its size counted here; the next numbered file is opened when it reaches
// the limit, and another file is looked for when the log folder changes. Chiudi_Log closes
// it: the next entry looks for its file again, as the first entry of a run does (for when the files
// were changed behind the log's back).
void Chiudi_Log();

// Every line written, oldest first; the last slot is always empty (the place of the next line).
extern std::vector<std::string> Lavagna;
// Back to one empty slot.
void Azzera_Lavagna();
// The most lines Lavagna keeps, whatever the size limit of the files, so that its memory does not
// grow with the length of a run: beyond it the oldest lines go. 0 puts the default back.
constexpr std::size_t Righe_Massime_Lavagna_Predefinite = 100000;
void Imposta_Righe_Massime_Lavagna(std::size_t Righe);

// The date and time prefix of an entry's lines, "(" + date + " " + time + ") ".
std::string Prefisso_Log();

} // namespace orvalis
