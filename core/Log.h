// The activity log: numbered text files in the program folder and the in-memory list Lavagna that
// the log window shows. One entry may become several lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// Kinds of entry: 0 plain, 1 banner, 2 success mark, 3 separator, 4 block.
void ScriviLog(const std::string& Testo, std::int32_t Tipo);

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
