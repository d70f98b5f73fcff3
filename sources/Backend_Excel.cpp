// Excel workbooks (.xls, BIFF2 to BIFF8): every worksheet is a table named as its sheet, the rows
// start at the sheet's first row (no header row) and the columns are F1, F2, ...
//
// The verified copy: a workbook opened for writing is held in memory, every sheet with every value
// and its type (text, number, date, date and time, time), and written back whole, as BIFF8 in a
// compound file made with libgsf, atomically, when Salva_Modifiche asks. Debian has no BIFF writer
// and freexl only reads. Formulas are kept as the values Excel saved with them, booleans and
// errors as such (read from the workbook's records, as freexl does not). What the copy does not
// keep, because no reader here hands it out: the formulas themselves, cell formatting (fonts,
// colours, borders, widths, number formats other than three date ones), comments, merged cells,
// pictures, charts, defined names, macros, hidden or protected states, and sheets that are not
// worksheets (which come out as empty worksheets).
#include "sources/Backend_Excel.h"

#include "platform/File.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Lettura_Isolata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <mutex>
#include <unordered_map>

namespace orvalis {

namespace {

// Cells carry their row in 16 bits: 65 536 rows at most; BIFF8 has 256 columns.
constexpr unsigned Massimo_Righe_Excel = 65536;
constexpr std::size_t Massimo_Colonne_Biff8 = 256;
// The longest text a cell can hold.
constexpr std::size_t Massimo_Caratteri_Cella = 32767;

// Numbers as text the way a user reads them in the sheet: integers without a decimal part,
// up to 15 significant digits.
std::string Testo_Numero(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", d);
    return b;
}

// A number as text that reads back as the same double.
std::string Testo_Numero_Esatto(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

Errore_DB Errore_Freexl(int codice, const std::string& percorso) {
    if (codice == FREEXL_FILE_NOT_FOUND)
        return Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not open file '" + percorso + "'.");
    if (codice == FREEXL_INSUFFICIENT_MEMORY)
        return Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Not enough memory to read '" + percorso + "'.");
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "', code " +
                               std::to_string(codice) + ").");
}

// The kinds of cell the reading child sends: the cell's text starts with one of these letters and
// goes on with its value (numbers written to read back exactly; dates as freexl writes them).
namespace Tipo_Cella {
constexpr char Testo = 't';
constexpr char Intero = 'i';
constexpr char Numero = 'n';
constexpr char Data = 'd';
constexpr char Data_Ora = 'D';
constexpr char Ora = 'h';
constexpr char Logico = 'b'; // "0" or "1"
constexpr char Errore = 'e'; // the error's code
} // namespace Tipo_Cella

// The text Excel shows for an error code.
std::string Testo_Errore_Excel(int Codice) {
    switch (Codice) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    default:
        return "#N/A";
    }
}

// A cell with its kind, as the child sends it; null for an empty cell.
Valore_DB Cella_Tipizzata(const FreeXL_CellValue& v) {
    const auto testo = [&](char tipo) {
        return Valore_DB::Di(tipo + std::string(v.value.text_value ? v.value.text_value : ""));
    };
    switch (v.type) {
    case FREEXL_CELL_INT:
        return Valore_DB::Di(Tipo_Cella::Intero + std::to_string(v.value.int_value));
    case FREEXL_CELL_DOUBLE:
        return Valore_DB::Di(Tipo_Cella::Numero + Testo_Numero_Esatto(v.value.double_value));
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return testo(Tipo_Cella::Testo);
    case FREEXL_CELL_DATE:
        return testo(Tipo_Cella::Data);
    case FREEXL_CELL_DATETIME:
        return testo(Tipo_Cella::Data_Ora);
    case FREEXL_CELL_TIME:
        return testo(Tipo_Cella::Ora);
    default:
        return Valore_DB::Null();
    }
}

// The text of a cell as the layer hands it out; empty for an empty one.
std::string Testo_Cella(const Valore_DB& v) {
    if (v.Nullo || v.Testo.empty()) return {};
    const std::string resto = v.Testo.substr(1);
    if (v.Testo[0] == Tipo_Cella::Numero) return Testo_Numero(std::strtod(resto.c_str(), nullptr));
    if (v.Testo[0] == Tipo_Cella::Errore) return Testo_Errore_Excel(std::atoi(resto.c_str()));
    return resto;
}

// ---- What freexl does not read ----------------------------------------------------------------
// freexl gives nothing for a formula cell and a boolean as the number 0 or 1. The workbook's own
// records give the value a formula last had (as Excel saved it), and booleans and errors as such:
// read here, in the reading process too, from the BIFF8 workbook stream.

std::uint32_t Leggi_U16(std::string_view d, std::size_t p) {
    return static_cast<unsigned char>(d[p]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 1])) << 8);
}
std::uint32_t Leggi_U32(std::string_view d, std::size_t p) {
    return Leggi_U16(d, p) | (Leggi_U16(d, p + 2) << 16);
}

// A BIFF8 text of Quanti characters at p (the flags byte first); empty when it does not fit.
std::string Testo_Biff8(std::string_view d, std::size_t p, std::size_t Quanti) {
    if (p >= d.size()) return {};
    const unsigned opzioni = static_cast<unsigned char>(d[p++]);
    if (opzioni & 0x08) p += 2; // rich text: the count of runs, which follow the characters
    if (opzioni & 0x04) p += 4; // the size of extra data, which follows the characters
    const std::size_t byte = Quanti * ((opzioni & 0x01) ? 2 : 1);
    if (p > d.size() || d.size() - p < byte) return {};
    std::string r;
    Converti_In_Utf8(d.substr(p, byte), (opzioni & 0x01) ? "UTF-16LE" : "ISO-8859-1", r);
    return r;
}

// The values found, per sheet name, by row and column (row << 16 | column).
using Valori_Extra = std::unordered_map<std::string, std::unordered_map<std::uint64_t, Valore_DB>>;

// The whole stream named Workbook of a compound file; empty when there is none (or it is larger
// than Massimo).
std::string Flusso_Workbook(const std::string& Percorso, std::size_t Massimo) {
    static std::once_flag inizio;
    std::call_once(inizio, [] { gsf_init(); });
    std::string dati;
    GError* errore = nullptr;
    GsfInput* file = gsf_input_stdio_new(Percorso.c_str(), &errore);
    if (errore) g_error_free(errore);
    if (!file) return dati;
    errore = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(file, &errore);
    if (errore) g_error_free(errore);
    if (ole) {
        if (GsfInput* wb = gsf_infile_child_by_name(ole, "Workbook")) {
            const gsf_off_t n = gsf_input_size(wb);
            if (n > 0 && static_cast<std::uint64_t>(n) <= Massimo) {
                dati.resize(static_cast<std::size_t>(n));
                if (!gsf_input_read(wb, dati.size(), reinterpret_cast<guint8*>(dati.data()))) dati.clear();
            }
            g_object_unref(wb);
        }
        g_object_unref(ole);
    }
    g_object_unref(file);
    return dati;
}

Valori_Extra Valori_Da_Flusso(std::string_view d) {
    Valori_Extra extra;
    // The globals: a BIFF8 BOF, then the sheets' names and where they start.
    std::vector<std::pair<std::string, std::size_t>> fogli;
    std::size_t p = 0;
    bool primo = true;
    while (d.size() - p >= 4) {
        const std::uint32_t tipo = Leggi_U16(d, p), n = Leggi_U16(d, p + 2);
        if (d.size() - p - 4 < n) break;
        const std::string_view r = d.substr(p + 4, n);
        p += 4 + n;
        if (primo && (tipo != 0x0809 || n < 2 || Leggi_U16(r, 0) != 0x0600)) return extra;
        primo = false;
        if (tipo == 0x002F) return extra; // encrypted
        if (tipo == 0x000A) break;
        if (tipo == 0x0085 && n >= 8 && static_cast<unsigned char>(r[5]) == 0)
            fogli.emplace_back(Testo_Biff8(r, 7, static_cast<unsigned char>(r[6])), Leggi_U32(r, 0));
    }
    for (const auto& [nome, inizio] : fogli) {
        auto& valori = extra[nome];
        int livello = 0;
        bool attende_testo = false;
        std::uint64_t chiave_testo = 0;
        for (std::size_t q = inizio; q < d.size() && d.size() - q >= 4;) {
            const std::uint32_t tipo = Leggi_U16(d, q), n = Leggi_U16(d, q + 2);
            if (d.size() - q - 4 < n) break;
            const std::string_view r = d.substr(q + 4, n);
            q += 4 + n;
            if (tipo == 0x0809) ++livello;
            if (tipo == 0x000A && --livello <= 0) break;
            if (livello != 1) continue; // a chart inside the sheet
            if ((tipo == 0x0006 || tipo == 0x0205) && n >= 8) {
                const std::uint64_t chiave =
                    (static_cast<std::uint64_t>(Leggi_U16(r, 0)) << 16) | Leggi_U16(r, 2);
                attende_testo = false;
                if (tipo == 0x0205) {
                    const int valore = static_cast<unsigned char>(r[6]);
                    valori[chiave] =
                        r[7] ? Valore_DB::Di(Tipo_Cella::Errore + std::to_string(valore))
                             : Valore_DB::Di(std::string(1, Tipo_Cella::Logico) + (valore ? "1" : "0"));
                    continue;
                }
                if (n < 14) continue;
                if (Leggi_U16(r, 12) != 0xFFFF) {
                    double numero;
                    std::memcpy(&numero, r.data() + 6, sizeof numero);
                    if (std::isfinite(numero))
                        valori[chiave] = Valore_DB::Di(Tipo_Cella::Numero + Testo_Numero_Esatto(numero));
                    continue;
                }
                const int valore = static_cast<unsigned char>(r[8]);
                switch (r[6]) {
                case 0: // a text, in the STRING record that follows
                    attende_testo = true;
                    chiave_testo = chiave;
                    break;
                case 1:
                    valori[chiave] = Valore_DB::Di(std::string(1, Tipo_Cella::Logico) + (valore ? "1" : "0"));
                    break;
                case 2:
                    valori[chiave] = Valore_DB::Di(Tipo_Cella::Errore + std::to_string(valore));
                    break;
                default: // an empty text: an empty cell
                    break;
                }
            } else if (tipo == 0x0207 && attende_testo && n >= 3) {
                std::string testo = Testo_Biff8(r, 2, Leggi_U16(r, 0));
                if (!testo.empty()) valori[chiave_testo] = Valore_DB::Di(Tipo_Cella::Testo + testo);
                attende_testo = false;
            }
        }
        if (valori.empty()) extra.erase(nome);
    }
    return extra;
}

Valori_Extra Leggi_Valori_Extra(const std::string& Percorso) {
    return Valori_Da_Flusso(Flusso_Workbook(Percorso, std::size_t{1} << 28));
}

// Reads the whole workbook; runs in the reading process (freexl has been seen to read outside its
// buffers on damaged workbooks, in the version Debian 12 ships). A row ends at its last value, so
// a sheet whose dimensions reach far beyond its few values costs a few bytes a row.
void Leggi_Cartella(const std::string& Percorso, Uscita_Isolata& Uscita) {
    const void* handle = nullptr;
    int r = freexl_open(Percorso.c_str(), &handle);
    if (r != FREEXL_OK) return Uscita.Errore(Errore_Freexl(r, Percorso));
    unsigned protetto = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protetto) == FREEXL_OK &&
        protetto == FREEXL_BIFF_OBFUSCATED)
        return Uscita.Errore(
            Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                            "Could not decrypt file '" + Percorso + "': it is protected by a password."));
    unsigned fogli = 0;
    if ((r = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &fogli)) != FREEXL_OK)
        return Uscita.Errore(Errore_Freexl(r, Percorso));
    const Valori_Extra extra = Leggi_Valori_Extra(Percorso);
    std::vector<Valore_DB> riga;
    for (unsigned f = 0; f < fogli && f <= 0xFFFF; ++f) {
        const char* nome = nullptr;
        unsigned righe = 0;
        unsigned short colonne = 0;
        r = freexl_get_worksheet_name(handle, static_cast<unsigned short>(f), &nome);
        if (r == FREEXL_OK) r = freexl_select_active_worksheet(handle, static_cast<unsigned short>(f));
        if (r == FREEXL_OK) r = freexl_worksheet_dimensions(handle, &righe, &colonne);
        if (r != FREEXL_OK) return Uscita.Errore(Errore_Freexl(r, Percorso));
        Tabella_Catalogo t;
        t.Nome = nome ? nome : "";
        t.Tipo = "TABLE";
        for (unsigned short c = 0; c < colonne; ++c)
            t.Colonne.push_back(Nome_Colonna_Generico(c));
        Uscita.Tabella(t);
        const auto valori_foglio = extra.find(t.Nome);
        const auto* valori = valori_foglio == extra.end() ? nullptr : &valori_foglio->second;
        // A sheet without columns holds nothing, whatever number of rows it claims; and no cell of
        // a workbook can lie beyond the format's last row, whatever a damaged sheet claims.
        if (colonne == 0) righe = 0;
        righe = std::min(righe, Massimo_Righe_Excel);
        for (unsigned n = 0; n < righe; ++n) {
            riga.clear();
            std::size_t vuote = 0; // empty cells not yet written, to be written only if a value follows
            for (unsigned short c = 0; c < colonne; ++c) {
                FreeXL_CellValue v{};
                if ((r = freexl_get_cell_value(handle, n, c, &v)) != FREEXL_OK)
                    return Uscita.Errore(Errore_Freexl(r, Percorso));
                Valore_DB cella = Cella_Tipizzata(v);
                if (valori) {
                    const auto e = valori->find((static_cast<std::uint64_t>(n) << 16) | c);
                    if (e != valori->end()) cella = e->second;
                }
                if (cella.Nullo) {
                    ++vuote;
                    continue;
                }
                riga.resize(riga.size() + vuote, Valore_DB::Null());
                vuote = 0;
                riga.push_back(std::move(cella));
            }
            Uscita.Riga(riga);
        }
    }
    freexl_close(handle);
}

bool Leggi_Cartella_Isolata(const std::string& Percorso, std::vector<Tabella_Memoria>& Tabelle,
                            Errore_DB& Errore) {
    if (!Controlla_File_Da_Leggere(Percorso, Errore)) return false;
    return Leggi_Isolato(
        Percorso, [&Percorso](Uscita_Isolata& U) { Leggi_Cartella(Percorso, U); }, Tabelle, Errore);
}

// The rows as the layer hands them out: every cell its text, an empty text null.
void In_Testo(Tabella_Memoria& t) {
    for (auto& riga : t.Righe)
        for (auto& v : riga) {
            std::string testo = Testo_Cella(v);
            v = testo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(testo));
        }
}

// ---- BIFF8 --------------------------------------------------------------------------------------

// The longest record body; a longer shared string table goes on in CONTINUE records.
constexpr std::size_t Massimo_Record = 8224;

namespace Record {
constexpr std::uint16_t Bof = 0x0809, Eof = 0x000A, Codepage = 0x0042, Window1 = 0x003D, Datemode = 0x0022,
                        Precision = 0x000E, Font = 0x0031, Xf = 0x00E0, Style = 0x0293, Boundsheet = 0x0085,
                        Sst = 0x00FC, Continue = 0x003C, Extsst = 0x00FF, Dimensions = 0x0200, Row = 0x0208,
                        Labelsst = 0x00FD, Number = 0x0203, Boolerr = 0x0205, Window2 = 0x023E,
                        Interfacehdr = 0x00E1, Interfaceend = 0x00E2, Mms = 0x00C1;
}

// The cell formats the copy writes: the general one and three date formats of Excel's own.
namespace Formato_Xf {
constexpr std::uint16_t Generale = 15, Data = 16, Data_Ora = 17, Ora = 18;
}

void U8(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
}
void U16(std::string& s, unsigned v) {
    U8(s, v);
    U8(s, v >> 8);
}
void U32(std::string& s, std::uint32_t v) {
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}
void F64(std::string& s, double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    U32(s, static_cast<std::uint32_t>(b));
    U32(s, static_cast<std::uint32_t>(b >> 32));
}
void Scrivi_Record(std::string& Flusso, std::uint16_t Tipo, const std::string& Dati) {
    U16(Flusso, Tipo);
    U16(Flusso, static_cast<unsigned>(Dati.size()));
    Flusso += Dati;
}

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes U+FFFD.
std::u16string In_Utf16(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            const std::size_t lunghezza = (b & 0xE0) == 0xC0   ? 2
                                          : (b & 0xF0) == 0xE0 ? 3
                                          : (b & 0xF8) == 0xF0 ? 4
                                                               : 0;
            if (lunghezza && i + lunghezza <= s.size() && Utf8_Valido(s.substr(i, lunghezza))) {
                cp = b & (0xFF >> (lunghezza + 1));
                for (std::size_t k = 1; k < lunghezza; ++k)
                    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                n = lunghezza;
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r += static_cast<char16_t>(0xD800 + (cp >> 10));
            r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            r += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return r;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long Giorni_Civili(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The serial number of Excel's 1900 date system for "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or
// "HH:MM:SS", as freexl writes dates. False when the text is none of them.
bool Seriale_Data(char Tipo, const std::string& t, double& Seriale) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, letti = 0;
    double giorni = 0;
    if (Tipo == Tipo_Cella::Ora) {
        if (std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &mi, &s, &letti) != 3) return false;
    } else if (Tipo == Tipo_Cella::Data) {
        if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &letti) != 3) return false;
    } else if (std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &letti) != 6) {
        return false;
    }
    if (static_cast<std::size_t>(letti) != t.size() || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return false;
    if (Tipo != Tipo_Cella::Ora) {
        if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
        giorni = static_cast<double>(Giorni_Civili(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                                     Giorni_Civili(1899, 12, 30));
        // Excel counts a 29 February 1900 that never was: the days before it are one less.
        if (giorni < 61) giorni -= 1;
        if (giorni < 1) return false;
    }
    Seriale = giorni + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

struct Foglio_Excel {
    std::string Nome;
    std::size_t Colonne = 0;
    std::vector<std::vector<Valore_DB>> Righe; // the cells as the child sends them
    // The rows as the layer hands them out, made when first asked for and after every change.
    std::shared_ptr<const std::vector<std::vector<Valore_DB>>> Testi;
};

// The workbook stream of a BIFF8 workbook holding the sheets' values. False with Errore when a
// sheet does not fit the format.
class Scrittore_Biff8 {
public:
    bool Scrivi(const std::vector<Foglio_Excel>& Fogli, std::string& Flusso, Errore_DB& Errore) {
        if (Fogli.empty() || Fogli.size() > 0xFFFF) {
            Errore = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido, "a workbook needs one sheet at least");
            return false;
        }
        std::vector<std::string> fogli;
        for (const auto& f : Fogli) {
            fogli.emplace_back();
            if (!Foglio(f, &f == &Fogli.front(), fogli.back(), Errore)) return false;
        }
        std::vector<std::size_t> posizioni;
        Globali(Fogli, Flusso, posizioni);
        for (std::size_t i = 0; i < fogli.size(); ++i) {
            const auto p = static_cast<std::uint32_t>(Flusso.size());
            for (int k = 0; k < 4; ++k)
                Flusso[posizioni[i] + static_cast<std::size_t>(k)] = static_cast<char>((p >> (8 * k)) & 0xFF);
            Flusso += fogli[i];
        }
        return true;
    }

private:
    static std::string Bof(unsigned Tipo) {
        std::string d;
        U16(d, 0x0600);
        U16(d, Tipo);
        U16(d, 0x0DBB);
        U16(d, 0x07CC);
        U32(d, 0);
        U32(d, 0x06);
        return d;
    }

    std::uint32_t Indice_Stringa(const std::string& t) {
        ++stringhe_totali_;
        auto [it, nuova] = indici_.try_emplace(t, static_cast<std::uint32_t>(stringhe_.size()));
        if (nuova) stringhe_.push_back(In_Utf16(t));
        return it->second;
    }

    bool Foglio(const Foglio_Excel& F, bool Primo, std::string& s, Errore_DB& Errore) {
        const auto troppo = [&](const std::string& cosa) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the sheet '" + F.Nome + "' " + cosa);
            return false;
        };
        if (F.Righe.size() > Massimo_Righe_Excel) return troppo("has more rows than an Excel sheet can hold");
        std::size_t prima_riga = F.Righe.size(), ultima_riga = 0, prima_colonna = Massimo_Colonne_Biff8,
                    ultima_colonna = 0;
        for (std::size_t r = 0; r < F.Righe.size(); ++r)
            for (std::size_t c = 0; c < F.Righe[r].size(); ++c) {
                if (F.Righe[r][c].Nullo) continue;
                if (c >= Massimo_Colonne_Biff8)
                    return troppo("has more columns than an Excel sheet can hold");
                prima_riga = std::min(prima_riga, r);
                ultima_riga = r;
                prima_colonna = std::min(prima_colonna, c);
                ultima_colonna = std::max(ultima_colonna, c);
            }
        Scrivi_Record(s, Record::Bof, Bof(0x0010));
        std::string d;
        const bool vuoto = prima_riga == F.Righe.size();
        U32(d, vuoto ? 0 : static_cast<std::uint32_t>(prima_riga));
        U32(d, vuoto ? 0 : static_cast<std::uint32_t>(ultima_riga + 1));
        U16(d, vuoto ? 0 : static_cast<unsigned>(prima_colonna));
        U16(d, vuoto ? 0 : static_cast<unsigned>(ultima_colonna + 1));
        U16(d, 0);
        Scrivi_Record(s, Record::Dimensions, d);
        for (std::size_t r = 0; !vuoto && r <= ultima_riga; ++r) {
            const auto& riga = F.Righe[r];
            std::size_t da = riga.size(), a = 0;
            for (std::size_t c = 0; c < riga.size(); ++c)
                if (!riga[c].Nullo) {
                    da = std::min(da, c);
                    a = c + 1;
                }
            if (da >= a) continue;
            d.clear();
            U16(d, static_cast<unsigned>(r));
            U16(d, static_cast<unsigned>(da));
            U16(d, static_cast<unsigned>(a));
            U16(d, 0x00FF);
            U16(d, 0);
            U16(d, 0);
            U32(d, 0x000F0100);
            Scrivi_Record(s, Record::Row, d);
            for (std::size_t c = da; c < a; ++c) {
                const Valore_DB& v = riga[c];
                if (v.Nullo) continue;
                const char tipo = v.Testo.empty() ? Tipo_Cella::Testo : v.Testo[0];
                const std::string valore = v.Testo.empty() ? std::string() : v.Testo.substr(1);
                d.clear();
                U16(d, static_cast<unsigned>(r));
                U16(d, static_cast<unsigned>(c));
                double numero = 0;
                std::uint16_t xf = Formato_Xf::Generale;
                bool testo = false;
                if (tipo == Tipo_Cella::Logico || tipo == Tipo_Cella::Errore) {
                    U16(d, Formato_Xf::Generale);
                    U8(d, static_cast<unsigned>(std::atoi(valore.c_str())));
                    U8(d, tipo == Tipo_Cella::Errore ? 1 : 0);
                    Scrivi_Record(s, Record::Boolerr, d);
                    continue;
                }
                if (tipo == Tipo_Cella::Intero || tipo == Tipo_Cella::Numero) {
                    char* fine = nullptr;
                    numero = std::strtod(valore.c_str(), &fine);
                    testo = valore.empty() || *fine != '\0' || !std::isfinite(numero);
                } else if (tipo == Tipo_Cella::Data || tipo == Tipo_Cella::Data_Ora ||
                           tipo == Tipo_Cella::Ora) {
                    // A date freexl wrote in a form not its own stays as the text it reads as.
                    testo = !Seriale_Data(tipo, valore, numero);
                    xf = tipo == Tipo_Cella::Data       ? Formato_Xf::Data
                         : tipo == Tipo_Cella::Data_Ora ? Formato_Xf::Data_Ora
                                                        : Formato_Xf::Ora;
                } else {
                    testo = true;
                }
                if (testo && valore.empty()) continue; // see Svuota_Campo: an empty cell
                if (testo) {
                    const std::u16string utf16 = In_Utf16(valore);
                    if (utf16.size() > Massimo_Caratteri_Cella)
                        return troppo("holds a text longer than a cell can hold");
                    if (!Stringa_Leggibile(utf16))
                        return troppo("holds a text of " + std::to_string(utf16.size()) +
                                      " characters, longer than the copy could be read back with");
                    U16(d, Formato_Xf::Generale);
                    U32(d, Indice_Stringa(valore));
                    Scrivi_Record(s, Record::Labelsst, d);
                } else {
                    U16(d, xf);
                    F64(d, numero);
                    Scrivi_Record(s, Record::Number, d);
                }
            }
        }
        d.clear();
        U16(d, Primo ? 0x06B6 : 0x00B6);
        U16(d, 0);
        U16(d, 0);
        U32(d, 0x40);
        U16(d, 0);
        U16(d, 0);
        U32(d, 0);
        Scrivi_Record(s, Record::Window2, d);
        Scrivi_Record(s, Record::Eof, "");
        return true;
    }

    static std::string Xf(unsigned Formato, bool Stile) {
        std::string d;
        U16(d, 0);       // font
        U16(d, Formato); // number format
        U16(d, Stile ? 0xFFF5 : 0x0001);
        U8(d, 0x20); // bottom aligned
        U8(d, 0);
        U8(d, 0);
        // The attributes this format sets itself rather than taking them from its style.
        U8(d, Stile ? 0xF4 : Formato ? 0x04 : 0);
        U32(d, 0);
        U32(d, 0);
        U16(d, 0x20C0);
        return d;
    }

    void Globali(const std::vector<Foglio_Excel>& Fogli, std::string& s,
                 std::vector<std::size_t>& Posizioni) {
        Scrivi_Record(s, Record::Bof, Bof(0x0005));
        std::string d;
        U16(d, 0x04B0);
        Scrivi_Record(s, Record::Interfacehdr, d);
        Scrivi_Record(s, Record::Mms, std::string(2, '\0'));
        Scrivi_Record(s, Record::Interfaceend, "");
        Scrivi_Record(s, Record::Codepage, d); // UTF-16
        d.clear();
        for (unsigned v : {0x0168u, 0x001Eu, 0x3FCFu, 0x2A4Eu, 0x0038u, 0u, 0u, 1u, 0x0258u})
            U16(d, v);
        Scrivi_Record(s, Record::Window1, d);
        Scrivi_Record(s, Record::Datemode, std::string(2, '\0'));
        d.clear();
        U16(d, 1);
        Scrivi_Record(s, Record::Precision, d);
        // Four fonts: Excel counts them from 0 and skips number 4.
        d.clear();
        for (unsigned v : {200u, 0u, 0x7FFFu, 400u, 0u})
            U16(d, v);
        U32(d, 0);
        U8(d, 5);
        U8(d, 0);
        d += "Arial";
        for (int i = 0; i < 4; ++i)
            Scrivi_Record(s, Record::Font, d);
        // The fifteen style formats Excel expects, then the cell formats of the copy.
        Scrivi_Record(s, Record::Xf, Xf(0, true));
        for (int i = 1; i < 15; ++i)
            Scrivi_Record(s, Record::Xf, Xf(0, true));
        Scrivi_Record(s, Record::Xf, Xf(0, false));  // general
        Scrivi_Record(s, Record::Xf, Xf(14, false)); // m/d/yyyy
        Scrivi_Record(s, Record::Xf, Xf(22, false)); // m/d/yyyy h:mm
        Scrivi_Record(s, Record::Xf, Xf(21, false)); // h:mm:ss
        d.clear();
        U16(d, 0x8000);
        U8(d, 0);
        U8(d, 0xFF);
        Scrivi_Record(s, Record::Style, d);
        for (const auto& f : Fogli) {
            std::u16string nome = In_Utf16(f.Nome);
            if (nome.size() > 31) nome.resize(31);
            d.clear();
            Posizioni.push_back(s.size() + 4);
            U32(d, 0); // where the sheet starts, filled in when it is known
            U8(d, 0);
            U8(d, 0);
            U8(d, static_cast<unsigned>(nome.size()));
            U8(d, 1);
            for (char16_t c : nome)
                U16(d, c);
            Scrivi_Record(s, Record::Boundsheet, d);
        }
        Tabella_Stringhe(s);
        Scrivi_Record(s, Record::Eof, "");
    }

    // A text's characters as the shared string table holds them: one byte each when every one
    // fits in a byte (as Excel writes them), else two.
    static bool Compresso(const std::u16string& t) {
        return std::all_of(t.begin(), t.end(), [](char16_t c) { return c < 0x100; });
    }

    // The shared strings in SST and CONTINUE records, and the place of every eighth-or-so string in
    // EXTSST. A string that does not fit in what is left of a record starts a record of its own,
    // so that no string is split twice: freexl (and every program built on it) cannot read a table
    // in which a string is split twice and more records follow. Where a string is split, the rest
    // of its characters follows a flags byte; a character (or a surrogate pair) is never split.
    void Tabella_Stringhe(std::string& s) {
        const std::size_t n = stringhe_.size();
        const std::size_t passo = std::max<std::size_t>(8, n / 128 + 1);
        std::string ext;
        U16(ext, static_cast<unsigned>(passo));
        std::string rec;
        U32(rec, stringhe_totali_);
        U32(rec, static_cast<std::uint32_t>(n));
        bool primo = true;
        const auto chiudi = [&] {
            Scrivi_Record(s, primo ? Record::Sst : Record::Continue, rec);
            primo = false;
            rec.clear();
        };
        for (std::size_t i = 0; i < n; ++i) {
            const std::u16string& t = stringhe_[i];
            const bool compresso = Compresso(t);
            const std::size_t larghezza = compresso ? 1 : 2;
            if (rec.size() + 3 + larghezza * t.size() > Massimo_Record && !rec.empty() &&
                !(primo && rec.size() == 8))
                chiudi();
            if (i % passo == 0) {
                U32(ext, static_cast<std::uint32_t>(s.size() + 4 + rec.size()));
                U16(ext, static_cast<unsigned>(4 + rec.size()));
                U16(ext, 0);
            }
            U16(rec, static_cast<unsigned>(t.size()));
            U8(rec, compresso ? 0 : 1);
            std::size_t fatti = 0;
            while (fatti < t.size()) {
                std::size_t k = std::min((Massimo_Record - rec.size()) / larghezza, t.size() - fatti);
                if (k > 0 && fatti + k < t.size() && t[fatti + k - 1] >= 0xD800 && t[fatti + k - 1] < 0xDC00)
                    --k;
                for (std::size_t j = 0; j < k; ++j) {
                    if (compresso)
                        U8(rec, t[fatti + j]);
                    else
                        U16(rec, t[fatti + j]);
                }
                fatti += k;
                if (fatti < t.size()) {
                    chiudi();
                    U8(rec, compresso ? 0 : 1);
                }
            }
        }
        chiudi();
        Scrivi_Record(s, Record::Extsst, ext);
    }

    // Whether a text fits in two records of the shared string table, starting one of its own.
    static bool Stringa_Leggibile(const std::u16string& t) {
        return (Compresso(t) ? 1 : 2) * t.size() <= 2 * Massimo_Record - 16;
    }

    std::vector<std::u16string> stringhe_;
    std::unordered_map<std::string, std::uint32_t> indici_;
    std::uint32_t stringhe_totali_ = 0;
};

// The workbook stream in a compound file, as Excel keeps it.
bool File_Composto(const std::string& Flusso, std::string& File, Errore_DB& Errore) {
    static std::once_flag inizio;
    std::call_once(inizio, [] { gsf_init(); });
    // The stream is kept out of the compound file's small-stream area, where Excel does not
    // look for a workbook: padded past 4 096 bytes after the last record.
    std::string dati = Flusso;
    if (dati.size() < 4096) dati.resize(4096, '\0');
    GsfOutput* memoria = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memoria);
    bool ok = ole != nullptr;
    if (ok) {
        static const std::uint8_t classe_excel[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), classe_excel);
        GsfOutput* wb = gsf_outfile_new_child(ole, "Workbook", FALSE);
        ok = wb && gsf_output_write(wb, dati.size(), reinterpret_cast<const guint8*>(dati.data())) &&
             gsf_output_close(wb);
        if (wb) g_object_unref(wb);
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    if (ok) {
        const guint8* byte = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memoria));
        const gsf_off_t quanti = gsf_output_size(memoria);
        ok = byte && quanti > 0;
        if (ok) File.assign(reinterpret_cast<const char*>(byte), static_cast<std::size_t>(quanti));
    }
    if (!gsf_output_is_closed(memoria)) gsf_output_close(memoria);
    g_object_unref(memoria);
    if (!ok) Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "the workbook could not be put together");
    return ok;
}

// A workbook: every sheet in memory with its cells' kinds; opened for writing (the verified copy)
// it can be changed there and written back whole.
class Connessione_Excel final : public Connessione_DB {
public:
    Connessione_Excel(std::string Percorso, std::vector<Tabella_Memoria> Tabelle, bool Scrittura)
        : scrittura_(Scrittura), percorso_(std::move(Percorso)) {
        for (auto& t : Tabelle)
            fogli_.push_back({std::move(t.Catalogo.Nome), t.Catalogo.Colonne.size(), std::move(t.Righe), {}});
    }

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) override {
        Tabelle.clear();
        for (const auto& f : fogli_) {
            Tabella_Catalogo t{f.Nome, "TABLE", {}};
            for (std::size_t c = 0; c < f.Colonne; ++c)
                t.Colonne.push_back(Nome_Colonna_Generico(c));
            Tabelle.push_back(std::move(t));
        }
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        const Foglio_Excel* f = Foglio(Richiesta.Tabella, Errore);
        if (!f) return nullptr;
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(Colonne(*f), Richiesta, colonna, Errore)) return nullptr;
        Tabella_Memoria t{{}, f->Righe};
        In_Testo(t);
        return std::make_unique<Recordset_Memoria>(
            std::make_shared<const std::vector<std::vector<Valore_DB>>>(std::move(t.Righe)), colonna,
            f->Colonne);
    }

    bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool Svuota,
                             Errore_DB& Errore) override {
        std::size_t colonna = 0;
        Foglio_Excel* f = Foglio_E_Colonna(Tabella, Campo, colonna, Errore);
        if (!f) return false;
        if (!Svuota) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato,
                                     "the rows of a sheet are not deleted one by one; its field is cleared");
            return false;
        }
        // Whether the whole workbook can be written back: found out now, not at the end of the run.
        std::string flusso;
        return Scrittore_Biff8().Scrivi(fogli_, flusso, Errore);
    }

    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        if (!scrittura_) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the connection was opened for reading only");
            return false;
        }
        std::size_t colonna = 0;
        Foglio_Excel* f = Foglio_E_Colonna(Tabella, Campo, colonna, Errore);
        if (!f) return false;
        const std::size_t r = Riga.Posizione;
        Valore_DB* cella =
            r < f->Righe.size() && colonna < f->Righe[r].size() ? &f->Righe[r][colonna] : nullptr;
        if (!Riga_Copia_Corrisponde(cella && !cella->Nullo ? Valore_DB::Di(Testo_Cella(*cella))
                                                           : Valore_DB::Null(),
                                    Riga, Errore))
            return false;
        // An empty text is an empty cell: a sheet shows no difference, and freexl (this reader,
        // and every program built on it) refuses a whole workbook that holds an empty string.
        *cella = Nuovo == Valore_Svuotato::Spazio ? Valore_DB::Di(std::string(1, Tipo_Cella::Testo) + " ")
                                                  : Valore_DB::Null();
        f->Testi.reset();
        sporca_ = true;
        return true;
    }

    bool Salva_Modifiche(Errore_DB& Errore) override {
        if (!sporca_) return true;
        std::string flusso, file, errore;
        if (!Scrittore_Biff8().Scrivi(fogli_, flusso, Errore) || !File_Composto(flusso, file, Errore))
            return false;
        File_Atomico f;
        if (!f.Apri(percorso_, errore) || !f.Scrivi(file, errore) || !f.Conferma(errore)) {
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "the workbook '" + percorso_ + "' could not be written: " + errore);
            return false;
        }
        sporca_ = false;
        return true;
    }

    bool Ricostruisci(const std::string& Tabella, const std::string& Sorgente,
                      const std::vector<bool>& Tenute, Errore_DB& Errore) {
        Foglio_Excel* f = Foglio(Tabella, Errore);
        if (!f) return false;
        std::vector<Tabella_Memoria> tabelle;
        if (!Leggi_Cartella_Isolata(Sorgente, tabelle, Errore)) return false;
        for (auto& t : tabelle) {
            if (!Uguale_Senza_Maiuscole(t.Catalogo.Nome, Tabella)) continue;
            if (t.Righe.size() != Tenute.size()) {
                Errore = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                                         "the sheet '" + Tabella +
                                             "' of the source no longer has the rows it "
                                             "had when the list was loaded");
                return false;
            }
            std::vector<std::vector<Valore_DB>> righe;
            for (std::size_t r = 0; r < t.Righe.size(); ++r)
                if (Tenute[r]) righe.push_back(std::move(t.Righe[r]));
            f->Righe = std::move(righe);
            f->Colonne = std::max(f->Colonne, t.Catalogo.Colonne.size());
            f->Testi.reset();
            indicizzato_ = nullptr;
            righe_.clear();
            sporca_ = true;
            return true;
        }
        Errore = Errore_Tabella_Inesistente(Tabella);
        return false;
    }

    const bool scrittura_;

private:
    static std::vector<std::string> Colonne(const Foglio_Excel& f) {
        std::vector<std::string> c;
        for (std::size_t i = 0; i < f.Colonne; ++i)
            c.push_back(Nome_Colonna_Generico(i));
        return c;
    }

    Foglio_Excel* Foglio(const std::string& Tabella, Errore_DB& Errore) {
        for (auto& f : fogli_)
            if (Uguale_Senza_Maiuscole(f.Nome, Tabella)) return &f;
        Errore = Errore_Tabella_Inesistente(Tabella);
        return nullptr;
    }

    Foglio_Excel* Foglio_E_Colonna(const std::string& Tabella, const std::string& Campo, std::size_t& Colonna,
                                   Errore_DB& Errore) {
        Foglio_Excel* f = Foglio(Tabella, Errore);
        if (!f) return nullptr;
        Colonna = Trova_Colonna(Colonne(*f), Campo);
        if (Campo.empty() || Colonna == static_cast<std::size_t>(-1)) {
            Errore = Errore_Campo_Inesistente(Campo);
            return nullptr;
        }
        return f;
    }

    std::string percorso_;
    std::vector<Foglio_Excel> fogli_;
    bool sporca_ = false;
    const Foglio_Excel* indicizzato_ = nullptr;
    std::size_t colonna_indicizzata_ = 0;
    std::unordered_multimap<std::string, std::size_t> righe_;
};

} // namespace

std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore) {
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Cartella_Isolata(P.Origine, tabelle, Errore)) return nullptr;
    return std::make_unique<Connessione_Excel>(P.Origine, std::move(tabelle), P.Scrittura);
}

std::size_t Valori_Non_Letti_Da_Freexl(std::string_view Flusso) {
    std::size_t n = 0;
    for (const auto& [nome, valori] : Valori_Da_Flusso(Flusso))
        n += valori.size();
    return n;
}

bool Ricostruisci_Foglio_Excel(Connessione_DB& Copia, const std::string& Tabella, const std::string& Sorgente,
                               const std::vector<bool>& Tenute, Errore_DB& Errore) {
    auto* c = dynamic_cast<Connessione_Excel*>(&Copia);
    if (!c || !c->scrittura_) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato,
                                 "the copy is not an Excel workbook opened for writing");
        return false;
    }
    return c->Ricostruisci(Tabella, Sorgente, Tenute, Errore);
}

} // namespace orvalis
