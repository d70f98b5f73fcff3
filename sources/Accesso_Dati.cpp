/*
 * Opens data sources for the program: it reads a connection string into Parametri_Connessione,
 * finds the backend opener for its format in a table, and reads a recordset text (a bracketed
 * table name, or "select * from [table]" or "select [field] from [table]") into a Richiesta_DB
 * before asking the connection for the rows. Apri_Connessione comes first, then Apri_Recordset on
 * the connection it returned. Base versions of the operations a backend may lack report
 * Non_Supportato, so a backend overrides only what it can do. Failures return false or null and
 * fill the Errore_DB passed in.
 */
#include "sources/Accesso_Dati.h"

#include "common/Spazi.h"
#include "platform/Testo_Ascii.h"

#include <memory>

namespace orvalis {

// ---- The backends --------------------------------------------------------------------------------
// Each opener lives in its own file. A new file kind is one more file and one more line here.
using Apri_Backend = std::unique_ptr<Connessione_DB> (*)(const Parametri_Connessione&, Errore_DB&);
std::unique_ptr<Connessione_DB> Apri_Testo(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Html(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Access(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_DBase(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_FoxPro(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Paradox(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Lotus(const Parametri_Connessione& P, Errore_DB& Errore);

namespace {

struct Voce_Backend {
    Formato_DB Formato;
    Apri_Backend Apri;
};
// Apri_Connessione walks this table in order and uses the first entry with the parsed format; a
// format with no entry ends as Provider_Mancante.
const Voce_Backend backend[] = {
    {Formato_DB::Testo, Apri_Testo},     {Formato_DB::Html, Apri_Html},   {Formato_DB::Excel, Apri_Excel},
    {Formato_DB::Access, Apri_Access},   {Formato_DB::DBase, Apri_DBase}, {Formato_DB::FoxPro, Apri_FoxPro},
    {Formato_DB::Paradox, Apri_Paradox}, {Formato_DB::Lotus, Apri_Lotus},
};

// Splits "key=value;key=value" where a value may be in double or single quotes or in braces (each
// may hold ";"; the closing mark written twice stands for itself), as connection strings are
// written. A key that comes twice keeps its last value.
std::vector<std::pair<std::string, std::string>> Coppie(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> coppie;
    std::size_t i = 0;
    while (i < s.size()) {
        // A ";" found before the next "=" means the current piece has no key.
        const std::size_t uguale = s.find('=', i);
        const std::size_t punto_virgola = s.find(';', i);
        if (uguale == std::string_view::npos ||
            (punto_virgola != std::string_view::npos && punto_virgola < uguale)) {
            if (punto_virgola == std::string_view::npos) break;
            i = punto_virgola + 1; // a piece without "=": skipped
            continue;
        }
        // Keys are trimmed and lowercased so " Data Source" and "data source" match; values keep
        // their case.
        std::string chiave = Minuscole(Senza_Spazi(s.substr(i, uguale - i)));
        std::size_t j = uguale + 1;
        // Spaces after "=" are skipped so a quote or brace after them is still seen as an opening
        // mark.
        while (j < s.size() && s[j] == ' ')
            ++j;
        std::string valore;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'' || s[j] == '{')) {
            // Quoted or braced: the closing mark written twice stands for itself.
            const char chiusura = s[j] == '{' ? '}' : s[j];
            ++j;
            while (j < s.size()) {
                if (s[j] == chiusura) {
                    if (j + 1 < s.size() && s[j + 1] == chiusura) {
                        valore += chiusura;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                valore += s[j++];
            }
            // Anything between the closing mark and the next ";" is dropped.
            const std::size_t dopo = s.find(';', j);
            i = dopo == std::string_view::npos ? s.size() : dopo + 1;
        } else {
            const std::size_t fine = s.find(';', j);
            const std::size_t stop = fine == std::string_view::npos ? s.size() : fine;
            // E.g. "Provider = X ; Data Source=c:\a.mdb" gives ("provider", "X") and ("data
            // source", "c:\a.mdb").
            valore = std::string(Senza_Spazi(s.substr(j, stop - j)));
            i = stop == s.size() ? s.size() : stop + 1;
        }
        coppie.emplace_back(std::move(chiave), std::move(valore));
    }
    return coppie;
}

// Reads one bracketed name at s[i] ("[" ... "]", "]]" inside for "]"). Advances i past it.
bool Nome_Tra_Parentesi(std::string_view s, std::size_t& i, std::string& nome) {
    // E.g. "[a]]b]" gives "a]b". With no closing "]" it fails and i is left where it was; "[]"
    // moves i past itself but still returns false.
    if (i >= s.size() || s[i] != '[') return false;
    nome.clear();
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == ']') {
            if (j + 1 < s.size() && s[j + 1] == ']') {
                nome += ']';
                ++j;
                continue;
            }
            i = j + 1;
            return !nome.empty();
        }
        nome += s[j];
    }
    return false;
}

// A case-insensitive match of a lowercase word at s[i]; i moves only when the whole word matches.
bool Parola(std::string_view s, std::size_t& i, std::string_view parola) {
    if (s.size() - i < parola.size()) return false;
    for (std::size_t k = 0; k < parola.size(); ++k)
        if (Minuscola(s[i + k]) != parola[k]) return false;
    i += parola.size();
    return true;
}

} // namespace

// ---- The operations a backend may lack ----------------------------------------------------------
namespace {
// The one error every base version below reports.
Errore_DB Non_Supportato() {
    return Errore_DB::Crea(Errori_DB::Non_Supportato,
                           "The operation is not supported by this kind of source.");
}
} // namespace

bool Recordset_DB::Imposta_Campo(std::size_t, const Valore_DB&, Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Recordset_DB::Salva_Riga(Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Elimina_Riga(const std::string&, const std::string&, const Riga_Copia&,
                                  Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Svuota_Campo(const std::string&, const std::string&, Valore_Svuotato, const Riga_Copia&,
                                  Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Elimina_Tabella(const std::string&, Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Scrittura_Possibile(const std::string&, const std::string&, bool, Errore_DB& Errore) {
    Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "there is no writer for this kind of source yet");
    return false;
}

bool Connessione_DB::Salva_Modifiche(Errore_DB&) {
    // Committing succeeds with nothing to do, so a backend that writes at once needs no override.
    return true;
}

// ---- Connection strings and recordset texts ------------------------------------------------------
bool Leggi_Stringa_Connessione(const std::string& Stringa, Parametri_Connessione& P, Errore_DB& Errore) {
    // P is reset so nothing from a previous call survives a string that lacks a key.
    P = Parametri_Connessione{};
    P.Stringa_Completa = Stringa;
    std::string provider, driver, origine, dbq, proprieta;
    // For these keys a later pair overwrites an earlier one; provider and driver are lowercased
    // for comparison, while the paths keep their case.
    for (auto& [chiave, valore] : Coppie(Stringa)) {
        if (chiave == "provider")
            provider = Minuscole(valore);
        else if (chiave == "driver")
            driver = Minuscole(valore);
        else if (chiave == "data source")
            origine = valore;
        else if (chiave == "dbq")
            dbq = valore;
        else if (chiave == "extended properties")
            proprieta = valore;
    }
    // The extended properties are a list of their own: the format first, then options.
    std::string formato;
    for (auto& [chiave, valore] : Coppie(proprieta)) {
        // HDR=yes in any case sets the header flag; any other HDR value clears it.
        if (chiave == "hdr") P.Intestazione = Minuscole(valore) == "yes";
    }
    // The format is the first piece of the extended properties: "Excel 8.0;HDR=Yes" gives "excel
    // 8.0", which the prefix test below sends to Excel.
    formato = Minuscole(Senza_Spazi(proprieta.substr(0, proprieta.find(';'))));
    // A driver key takes precedence over the provider; a driver that is not the text driver leaves
    // no format, which ends in the error below.
    if (!driver.empty()) {
        if (driver.find("text driver") != std::string::npos) {
            P.Formato = Formato_DB::Testo;
            P.Origine = dbq;
        }
    } else if (provider == "microsoft.jet.oledb.4.0") {
        P.Origine = origine;
        // Jet with no extended properties opens an Access database; "html import" must match
        // whole, the other formats only by their start.
        if (formato.empty())
            P.Formato = Formato_DB::Access;
        else if (formato.rfind("excel", 0) == 0)
            P.Formato = Formato_DB::Excel;
        else if (formato == "html import")
            P.Formato = Formato_DB::Html;
        else if (formato.rfind("text", 0) == 0)
            P.Formato = Formato_DB::Testo;
        else if (formato.rfind("dbase", 0) == 0)
            P.Formato = Formato_DB::DBase;
        else if (formato.rfind("lotus", 0) == 0)
            P.Formato = Formato_DB::Lotus;
        else if (formato.rfind("paradox", 0) == 0)
            P.Formato = Formato_DB::Paradox;
    } else if (provider == "vfpoledb") {
        P.Formato = Formato_DB::FoxPro;
        P.Origine = origine;
    }
    // An unknown provider and a missing source path give the same error.
    if (P.Formato == Formato_DB::Nessuno || P.Origine.empty()) {
        Errore = Errore_DB::Crea(Errori_DB::Provider_Mancante,
                                 "Provider cannot be found. It may not be properly installed.");
        return false;
    }
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Connessione(const std::string& Stringa, Errore_DB& Errore,
                                                 bool Scrittura) {
    Parametri_Connessione p;
    if (!Leggi_Stringa_Connessione(Stringa, p, Errore)) return nullptr;
    // Set after parsing, because parsing resets every field of p.
    p.Scrittura = Scrittura;
    for (const auto& b : backend)
        if (b.Formato == p.Formato) {
            auto c = b.Apri(p, Errore);
            // A backend that fails without filling Errore gets a Lettura_Fallita error in its
            // place.
            if (!c && Errore.Numero == 0)
                Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The source could not be opened.");
            return c;
        }
    Errore = Errore_DB::Crea(Errori_DB::Provider_Mancante,
                             "Provider cannot be found. It may not be properly installed.");
    return nullptr;
}

bool Leggi_Sorgente_Recordset(std::string_view Testo, Richiesta_DB& Richiesta, Errore_DB& Errore) {
    Richiesta = Richiesta_DB{};
    std::size_t i = 0;
    bool ok;
    // A text starting with "[" must be nothing but one bracketed table name.
    if (!Testo.empty() && Testo[0] == '[') {
        ok = Nome_Tra_Parentesi(Testo, i, Richiesta.Tabella) && i == Testo.size();
    } else {
        // E.g. "SELECT [Email] FROM [Foglio1$]" gives field "Email" and table "Foglio1$", while
        // "select * from [T]" leaves the field empty; extra spaces or anything after the table
        // fail.
        ok = Parola(Testo, i, "select ");
        if (ok) {
            if (i < Testo.size() && Testo[i] == '*')
                ++i;
            else
                ok = Nome_Tra_Parentesi(Testo, i, Richiesta.Campo);
        }
        ok = ok && Parola(Testo, i, " from ") && Nome_Tra_Parentesi(Testo, i, Richiesta.Tabella) &&
             i == Testo.size();
    }
    if (!ok) {
        // A partly filled request is cleared so the caller never sees half a parse.
        Richiesta = Richiesta_DB{};
        Errore = Errore_DB::Crea(Errori_DB::Sintassi_Sorgente,
                                 "Syntax error in query: '" + std::string(Testo) + "'.");
    }
    return ok;
}

std::unique_ptr<Recordset_DB> Apri_Recordset(Connessione_DB& Connessione, std::string_view Testo,
                                             Errore_DB& Errore) {
    Richiesta_DB r;
    if (!Leggi_Sorgente_Recordset(Testo, r, Errore)) return nullptr;
    auto rs = Connessione.Apri(r, Errore);
    // The same fallback as for connections: a failed open with no error number set gets
    // Lettura_Fallita.
    if (!rs && Errore.Numero == 0)
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The table could not be read.");
    return rs;
}

// The inverse of Nome_Tra_Parentesi: "a]b" becomes "[a]]b]".
std::string Tra_Parentesi(std::string_view Nome) {
    std::string r = "[";
    for (char c : Nome) {
        r += c;
        if (c == ']') r += ']';
    }
    return r + "]";
}

} // namespace orvalis
