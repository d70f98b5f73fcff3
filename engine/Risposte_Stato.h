// The replies that decided the rows of a state file, kept in a file of their own beside it (the state
// file stays what it always was). One line per finished row that a reply (or a failed connection)
// decided: its number, the step, the code, the enhanced code and the reply's text (control bytes
// escaped, so it holds no TAB or line end), then its address; fields separated by TAB, lines ended by
// CR LF. A state file without it has rows without their replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvalis {

std::string File_Risposte(const std::string& Percorso_Stato);

// Writes (or, with no reply to keep, removes) the file beside the state file Percorso_Stato. False,
// with Errore, when it cannot.
bool Salva_Risposte(const std::string& Percorso_Stato, std::int32_t Righe, std::string& Errore);

// Gives back to the finished rows 1..Righe the replies of the file beside Percorso_Stato, where the
// row still has the same address; anything else in it is passed over.
// The next line of a file beside a state file read whole, from Inizio on, its end (LF or CR LF)
// taken away; false at the end of Testo.
bool Prossima_Riga(std::string_view Testo, std::size_t& Inizio, std::string_view& Riga);

void Carica_Risposte(const std::string& Percorso_Stato, std::int32_t Righe);

} // namespace orvalis
