/*
 * Maps a chosen file's path to a source kind by its last three characters, builds the connection
 * string that opens a source of that kind, and keeps the file patterns offered by the open dialog.
 * Stringa_Connessione puts either the path or its folder (from Cartella_Del_Percorso) into the
 * string. It first passes that value through Valore_Connessione, or through
 * Valore_Connessione_Odbc for the CSV ODBC driver. A value is wrapped only when it holds a
 * separator, a quote or brace, or blanks at an end. A path whose ending is in no entry gives
 * Tipi::Sconosciuto, and a kind with no entry in the switch gives an empty connection string.
 */
#include "sources/Tipi_Sorgente.h"

#include "sources/Percorsi.h"

namespace orvalis {

std::int32_t Tipo_Sorgente(const std::string& Percorso) {
    // Exactly the lower-case or the upper-case ending: "list.Mdb" is no Access file, and a
    // Paradox "x.db" is told from an Access "x.mdb" by the dot.
    const std::string fine = Percorso.size() >= 3 ? Percorso.substr(Percorso.size() - 3) : Percorso;
    struct Voce {
        const char* minuscolo;
        const char* maiuscolo;
        std::int32_t tipo;
    };
    static const Voce voci[] = {
        {"mdb", "MDB", Tipi::Access}, {"csv", "CSV", Tipi::Csv},   {"dbf", "DBF", Tipi::DBase},
        {"xls", "XLS", Tipi::Excel},  {"tml", "TML", Tipi::Html},  {"dbc", "DBC", Tipi::FoxPro},
        {"txt", "TXT", Tipi::Testo},  {"wk3", "WK3", Tipi::Lotus}, {".db", ".DB", Tipi::Paradox},
    };
    // Entries are tried in order, but since every ending is distinct at most one can match.
    for (const auto& v : voci)
        if (fine == v.minuscolo || fine == v.maiuscolo) return v.tipo;
    return Tipi::Sconosciuto;
}

std::string Valore_Connessione(const std::string& Valore) {
    // Example: "a;b" comes back as "a;b" inside double quotes, and a"b comes back as "a""b" in
    // quotes. An empty value has no ends to test and comes back empty, unquoted.
    const bool da_racchiudere = Valore.find_first_of(";\"'{}") != std::string::npos ||
                                (!Valore.empty() && (Valore.front() == ' ' || Valore.front() == '\t' ||
                                                     Valore.back() == ' ' || Valore.back() == '\t'));
    if (!da_racchiudere) return Valore;
    std::string r = "\"";
    // Only double quotes are doubled; a single quote or a brace just causes the quoting and is
    // copied unchanged.
    for (char c : Valore) {
        r += c;
        if (c == '"') r += '"';
    }
    return r + "\"";
}

std::string Valore_Connessione_Odbc(const std::string& Valore) {
    // Quotes do not cause bracing here, only ";", a brace or blanks at an end. For example, "a}b"
    // becomes "{a}}b}" and "{x" becomes "{{x}".
    const bool da_racchiudere = Valore.find_first_of(";{}") != std::string::npos ||
                                (!Valore.empty() && (Valore.front() == ' ' || Valore.front() == '\t' ||
                                                     Valore.back() == ' ' || Valore.back() == '\t'));
    if (!da_racchiudere) return Valore;
    std::string r = "{";
    for (char c : Valore) {
        r += c;
        if (c == '}') r += '}';
    }
    return r + "}";
}

std::string Stringa_Connessione(std::int32_t Tipo, const std::string& Percorso) {
    // A path goes in as a value of its own: quoted when it holds what would end or open a value,
    // so a folder named "k;DBQ=/x" can never name another source.
    const std::string P = Valore_Connessione(Percorso);
    // The folder of the path, for the kinds opened as a whole folder (dBase, FoxPro, text,
    // Paradox) rather than as one file.
    const std::string F = Valore_Connessione(Cartella_Del_Percorso(Percorso));
    switch (Tipo) {
    case Tipi::Access:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + P + ";" + "Jet OLEDB:Engine Type=4;";
    case Tipi::Csv:
        // The text driver takes ODBC syntax, so its folder is braced by Valore_Connessione_Odbc
        // instead of being quoted like F.
        return "Driver={Microsoft Text Driver " + std::string("(*.txt; *.csv)};DBQ=") +
               Valore_Connessione_Odbc(Cartella_Del_Percorso(Percorso)) + ";Uid=Admin;Pwd=;";
    case Tipi::DBase:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + F + ";" + "Extended Properties=DBASE III;";
    case Tipi::Excel:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + P + ";" +
               "Extended Properties=\"Excel 8.0;HDR=No;\";";
    case Tipi::Html:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + P + ";" + "Extended Properties=HTML Import;";
    case Tipi::FoxPro:
        return "Provider=vfpoledb;Data Source=" + F + ";";
    case Tipi::Testo:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + F +
               ";Extended Properties=\"text;HDR=No;FMT=Delimited;\";";
    case Tipi::Lotus:
        return "Provider=Microsoft.Jet.OLEDB.4.0; Data Source=" + P + ";Extended Properties=Lotus WK3;";
    case Tipi::Paradox:
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + F + ";" + "Extended Properties=Paradox 5.x;";
    // Sconosciuto, and any number that is not one of the kinds above, gives an empty string.
    default:
        return "";
    }
}

const std::vector<std::pair<std::string, std::string>>& Filtro_Sorgenti() {
    // Built once on the first call and returned by reference. The Html pattern is "*.html", whose
    // last three letters are the "tml" that Tipo_Sorgente checks for.
    static const std::vector<std::pair<std::string, std::string>> filtro = {
        {"Access (*.mdb)", "*.mdb"},      {"Excel (*.xls)", "*.xls"}, {"Testo (*.txt)", "*.txt"},
        {"csv (*.csv)", "*.csv"},         {"dBase (*.dbf)", "*.dbf"}, {"Fox Pro (*.dbc)", "*.dbc"},
        {"Lotus 1-2-3 (*.wk3)", "*.wk3"}, {"Paradox (*.db)", "*.db"}, {"Html (*.html)", "*.html"},
        {"Tutti (*.*)", "*.*"},
    };
    return filtro;
}

} // namespace orvalis
