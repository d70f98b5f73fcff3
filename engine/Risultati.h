// Turning an outcome into what the user sees: the row's texts, tooltips, icon and colours, the
// category counters and the overall progress bar.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// The domain of an address: the text after its first "@", or the whole text when it has none.
std::string Dominio_Di(const std::string& Indirizzo);

// The state text ("Stato" column) and the explanation (tooltip, single-check message) of an outcome.
void Testi_Esito(int Esito, const std::string& Indirizzo, const std::string& Dominio, std::string& Stato,
                 std::string& Spiegazione);

// The note ("Note" column) of an outcome.
std::string Nota_Esito(int Esito);

// Writes a row's result; Categoria receives the outcome's category (unchanged for a pending row).
// With Tag_Derivati the tooltips and the state text are not stored but made from the outcome and
// the row's text when asked for (a state file of millions of rows), the same texts; the row's text
// must be Indirizzo.
void AggiornaRisultatoListView(std::int32_t Riga, const std::string& Indirizzo, const std::string& ServerMX,
                               int Esito, int& Categoria, bool Tag_Derivati = false);

// Marks a valid row as one of a domain that accepts any address: its note says so and it is
// counted apart (still valid). Notifica false leaves telling the window to the caller (a load).
void Segna_Accetta_Tutto(std::int32_t Riga, bool Notifica = true);

// Counts one final row of the category (0 valid, 1 not verified, 2 invalid).
void Aggiorna_Contatori(int Categoria);
// Counts Quante final rows of the category at once, with one notice to the window (none for 0).
void Aggiungi_Ai_Contatori(int Categoria, std::int32_t Quante);

} // namespace orvalis
