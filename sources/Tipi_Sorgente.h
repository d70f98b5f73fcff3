// Which kind of source a chosen file is, the connection string that opens it, and the file kinds
// the open dialog offers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvalis {

namespace Tipi {
constexpr std::int32_t Access = 1;
constexpr std::int32_t Csv = 2;
constexpr std::int32_t DBase = 3;
constexpr std::int32_t Excel = 4;
constexpr std::int32_t Html = 5;
constexpr std::int32_t FoxPro = 6;
constexpr std::int32_t Testo = 9;
constexpr std::int32_t Lotus = 10;
constexpr std::int32_t Paradox = 11;
constexpr std::int32_t Sconosciuto = 20;
} // namespace Tipi

// Decided from the last three characters of the path alone, all lower or all upper case.
std::int32_t Tipo_Sorgente(const std::string& Percorso);

// The connection string of a source of that kind; empty for kinds that have none. The path (or
// its folder) is one value of the string, quoted by Valore_Connessione when it needs to be.
std::string Stringa_Connessione(std::int32_t Tipo, const std::string& Percorso);

// A value as it is written into a connection string: as it is when it holds nothing special, else
// in double quotes with every quote doubled (a value with ";", a quote, a brace, or blanks at an
// end). Leggi_Stringa_Connessione reads both forms back to the value.
std::string Valore_Connessione(const std::string& Valore);
// The same for an ODBC string: in braces with every "}" doubled.
std::string Valore_Connessione_Odbc(const std::string& Valore);

// Description and pattern pairs of the open dialog, in order; the first is preselected.
const std::vector<std::pair<std::string, std::string>>& Filtro_Sorgenti();

} // namespace orvalis
