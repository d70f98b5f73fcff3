// State files: the address list with the progress of every row taken into a run, written so that a
// later session (or another machine) can load it and go on where the run stopped.
//
// One line per row, in row order, each ended by CR LF: the address alone for a row not taken into the
// run yet, else address #_#_# phase #_#_# exchanger #_#_# outcome, where the phase is "4" for a
// finished row and "-2" for any other (it starts again from the exchanger lookup).
//
// Which valid rows belong to domains that accept any address is kept beside it, in a file of its
// own (File_Accetta_Tutto), so that the state file stays what it always was: one line per marked
// row, its number, a TAB and its address. It is written (empty when no row is marked) whenever the
// state holds a valid row, so a state with valid rows loaded without it tells its marks were lost. The
// replies that decided the rows are kept beside it too (engine/Risposte_Stato.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

inline constexpr std::string_view Separatore_Stato = "#_#_#";
// The longest line a state file may hold, as for a list's line.
inline constexpr std::size_t Massima_Riga_Stato = std::size_t{1} << 20;

// The text a field is written as: each occurrence of the separator (in any case) gets a blank after
// its first "#_#" ("#_# _#"), so a field can never split a line in the wrong place. Such a text is
// never an address; every other text is written as it is.
std::string Campo_Stato(std::string_view Testo);

// The file beside a state file that names its rows of domains accepting any address.
std::string File_Accetta_Tutto(const std::string& Percorso);

// Writes the state file and the file of its marked rows (removed when no row is valid). An empty
// list is refused with a message: a file of no lines is no state file. The file is replaced
// only when the whole of it was written and flushed to disk; on failure the old file is untouched and the
// routine error report says why. Returns whether it was written.
bool Salva_Stato(const std::string& Percorso);

// Rebuilds the list, Array_Stato, the result columns and the counters from a state file. Refused
// (false) while a run's loop is alive. Empty lines are skipped and make no row: the rows are
// numbered by the lines that hold something, as they were when the file was written. A damaged
// line (fields missing, an outcome no row can have, an empty address or a NUL) is left out, named
// in the log and, with the first few others, in one message at the end. A line longer than
// Massima_Riga_Stato, more rows than Massimo_Righe_Sorgente, a read error, a stop asked through the
// event pump or the memory running out refuse the file with the reason. Shows the status line's
// progress as it reads. Rows still to run get their bar when the run takes them. The rows named in the file
// of marked rows beside it are marked again when they are still valid rows with the same address; anything
// else there is passed over. A state with valid rows and no such file beside
// it is loaded with a message that no row is marked.
bool Carica_Stato(const std::string& Percorso);

} // namespace orvalis
