// The results report: a plain text file of the rows taken into a run so far, for people and for
// re-use as an address list. It has its own three categories, which differ from the counters' ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvalis {

namespace Categorie_Rapporto {
constexpr int Valida = 0;
constexpr int Invalida = 1;
constexpr int Non_Verificata = 2;
} // namespace Categorie_Rapporto

// The report's category of an outcome: 0 valid; 2, 3, 4, 9, 16, 17 invalid; every other code (the
// pending 30 included) not verified.
int Categoria_Rapporto(int Esito);

// One line without its CR LF: the address alone, or the address padded with blanks to 60 characters
// (none when it is that long or longer), "===> " and the state text (text 165 when it is empty).
std::string Riga_Rapporto(std::string_view Indirizzo, std::string_view Stato, bool Solo_Indirizzi);

struct Scelta_Rapporto {
    bool Validi = true, Non_Validi = false, Non_Verificati = false, Solo_Indirizzi = false;
};

// Writes the report of rows 1 to Num_Email_Avviate to Percorso. The file appears only when it was
// written whole; on failure nothing is left behind, Errore says why and the result is false.
bool Scrivi_Rapporto(const std::string& Percorso, const Scelta_Rapporto& Scelta, std::string& Errore);

// The same lines, each with its CR LF, handed to Scrivi one by one (for the standard output); stops
// with false as soon as Scrivi returns false.
bool Scrivi_Righe_Rapporto(const Scelta_Rapporto& Scelta,
                           const std::function<bool(std::string_view)>& Scrivi);

} // namespace orvalis
