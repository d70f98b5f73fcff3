// Excel workbooks (.xls, BIFF2 to BIFF8): every worksheet is a table named as its sheet, the rows
// start at the sheet's first row (no header row) and the columns are F1, F2, ...
//
// The verified copy (an Excel 97-2003 workbook, BIFF8): its workbook stream is changed record by
// record (Cartella_Biff8), so everything the user's program shows stays as it was (formats,
// formulas with their saved values, merged cells, hidden sheets, names, dates in either date
// system) but for the rows taken out or the cells emptied; every other stream and storage of the
// compound file keeps its bytes. The file is put together with libgsf and replaced atomically
// when Salva_Modifiche asks. Formula values, booleans and errors, which freexl does not give, are
// read from the workbook's records for the recordsets.
#include "sources/Backend_Excel.h"

#include "platform/File.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Caricamento.h"
#include "sources/Cartella_Biff8.h"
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
#include <map>
#include <mutex>
#include <unordered_map>

namespace orvalis {

namespace {

// Cells carry their row in 16 bits: 65 536 rows at most; BIFF8 has 256 columns.
constexpr unsigned Massimo_Righe_Excel = 65536;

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

// ---- The compound file ----------------------------------------------------------------------------
// The verified copy keeps every stream and storage of the workbook's compound file (summary
// information, macros, ...) with its bytes; only the workbook stream changes. They are read in the
// reading process as the cells are, and put together again here with libgsf.

// One entry of a compound file: the root (its class only), a storage or a stream, in the order of
// a walk from the root; a path names the entry by its names from the root, joined by "/" (which a
// compound file's names cannot hold).
struct Voce_Composta {
    char Tipo = 'S'; // 'R' root, 'D' storage, 'S' stream
    std::string Percorso, Classe, Dati;
};

constexpr const char* Tabella_Voci = ":voci"; // a name no sheet can have (":" is not allowed)
constexpr std::size_t Massimo_File_Composto = std::size_t{1} << 28;

void Invia_Voci(GsfInfile* Cartella, const std::string& Percorso, Uscita_Isolata& Uscita,
                std::size_t& Totale) {
    const int figli = gsf_infile_num_children(Cartella);
    for (int i = 0; i < figli; ++i) {
        const char* nome = gsf_infile_name_by_index(Cartella, i);
        GsfInput* figlio = gsf_infile_child_by_index(Cartella, i);
        if (!figlio || !nome) {
            if (figlio) g_object_unref(figlio);
            continue;
        }
        const std::string percorso = Percorso.empty() ? nome : Percorso + "/" + nome;
        if (GSF_IS_INFILE(figlio) && gsf_infile_num_children(GSF_INFILE(figlio)) >= 0) {
            guint8 classe[16] = {};
            std::string c;
            if (GSF_IS_INFILE_MSOLE(figlio) &&
                gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(figlio), classe))
                c.assign(reinterpret_cast<const char*>(classe), 16);
            Uscita.Riga({Valore_DB::Di("D"), Valore_DB::Di(percorso), Valore_DB::Di(c), Valore_DB::Di("")});
            Invia_Voci(GSF_INFILE(figlio), percorso, Uscita, Totale);
        } else {
            const gsf_off_t n = gsf_input_size(figlio);
            std::string dati;
            if (n < 0 || static_cast<std::uint64_t>(n) > Massimo_File_Composto - Totale) {
                g_object_unref(figlio);
                return Uscita.Errore(
                    Errore_DB::Crea(Errori_DB::Non_Supportato, "the workbook file is too large"));
            }
            dati.resize(static_cast<std::size_t>(n));
            Totale += dati.size();
            if (n > 0 && !gsf_input_read(figlio, dati.size(), reinterpret_cast<guint8*>(dati.data()))) {
                g_object_unref(figlio);
                return Uscita.Errore(Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                                     "a stream of the workbook file cannot be read"));
            }
            Uscita.Riga({Valore_DB::Di("S"), Valore_DB::Di(percorso), Valore_DB::Di(""),
                         Valore_DB::Di(std::move(dati))});
        }
        g_object_unref(figlio);
    }
}

// Runs in the reading process: every entry of the compound file.
void Leggi_Voci(const std::string& Percorso, Uscita_Isolata& Uscita) {
    static std::once_flag inizio;
    std::call_once(inizio, [] { gsf_init(); });
    GError* errore = nullptr;
    GsfInput* file = gsf_input_stdio_new(Percorso.c_str(), &errore);
    if (errore) g_error_free(errore);
    if (!file)
        return Uscita.Errore(
            Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not open file '" + Percorso + "'."));
    errore = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(file, &errore);
    if (errore) g_error_free(errore);
    if (!ole) {
        g_object_unref(file);
        return Uscita.Errore(Errore_DB::Crea(
            Errori_DB::Non_Supportato, "the workbook is not in the Excel 97-2003 format (a compound file), "
                                       "which is the only one the copy is written in"));
    }
    Tabella_Catalogo t;
    t.Nome = Tabella_Voci;
    Uscita.Tabella(t);
    guint8 classe[16] = {};
    std::string c;
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole), classe))
        c.assign(reinterpret_cast<const char*>(classe), 16);
    Uscita.Riga({Valore_DB::Di("R"), Valore_DB::Di(""), Valore_DB::Di(c), Valore_DB::Di("")});
    std::size_t totale = 0;
    Invia_Voci(ole, "", Uscita, totale);
    g_object_unref(ole);
    g_object_unref(file);
}

bool Leggi_Voci_Isolate(const std::string& Percorso, std::vector<Voce_Composta>& Voci, Errore_DB& Errore) {
    if (!Controlla_File_Da_Leggere(Percorso, Errore)) return false;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Isolato(
            Percorso, [&Percorso](Uscita_Isolata& U) { Leggi_Voci(Percorso, U); }, tabelle, Errore))
        return false;
    Voci.clear();
    for (const auto& t : tabelle)
        for (const auto& r : t.Righe)
            if (r.size() == 4 && r[0].Testo.size() == 1)
                Voci.push_back({r[0].Testo[0], r[1].Testo, r[2].Testo, r[3].Testo});
    if (Voci.empty() || Voci[0].Tipo != 'R') {
        Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto, "the workbook file could not be read");
        return false;
    }
    return true;
}

const Voce_Composta* Voce_Workbook(const std::vector<Voce_Composta>& Voci) {
    for (const auto& v : Voci)
        if (v.Tipo == 'S' && Uguale_Senza_Maiuscole(v.Percorso, "Workbook")) return &v;
    return nullptr;
}

// The compound file of the entries, with Workbook as the workbook stream.
bool File_Composto(const std::vector<Voce_Composta>& Voci, const std::string& Workbook, std::string& File,
                   Errore_DB& Errore) {
    static std::once_flag inizio;
    std::call_once(inizio, [] { gsf_init(); });
    GsfOutput* memoria = gsf_output_memory_new();
    GsfOutfile* radice = gsf_outfile_msole_new(memoria);
    bool ok = radice != nullptr;
    std::vector<std::pair<std::string, GsfOutfile*>> aperte; // storages open, from the root down
    if (ok) aperte.emplace_back("", radice);
    const auto chiudi_fino_a = [&](const std::string& Genitore) {
        while (aperte.size() > 1 && aperte.back().first != Genitore) {
            ok = gsf_output_close(GSF_OUTPUT(aperte.back().second)) && ok;
            g_object_unref(aperte.back().second);
            aperte.pop_back();
        }
    };
    for (const auto& v : Voci) {
        if (!ok) break;
        if (v.Tipo == 'R') {
            if (v.Classe.size() == 16)
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(radice),
                                               reinterpret_cast<const guint8*>(v.Classe.data()));
            continue;
        }
        const std::size_t barra = v.Percorso.rfind('/');
        const std::string genitore = barra == std::string::npos ? "" : v.Percorso.substr(0, barra);
        const std::string nome = barra == std::string::npos ? v.Percorso : v.Percorso.substr(barra + 1);
        chiudi_fino_a(genitore);
        if (aperte.back().first != genitore) {
            ok = false;
            break;
        }
        GsfOutput* figlio = gsf_outfile_new_child(aperte.back().second, nome.c_str(), v.Tipo == 'D');
        if (!figlio) {
            ok = false;
            break;
        }
        if (v.Tipo == 'D') {
            if (v.Classe.size() == 16)
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(figlio),
                                               reinterpret_cast<const guint8*>(v.Classe.data()));
            aperte.emplace_back(v.Percorso, GSF_OUTFILE(figlio));
            continue;
        }
        std::string_view dati = v.Dati;
        std::string riempito;
        if (Uguale_Senza_Maiuscole(v.Percorso, "Workbook")) {
            // Kept out of the compound file's small-stream area, where Excel does not look for a
            // workbook: padded past 4 096 bytes after its last record.
            riempito = Workbook;
            if (riempito.size() < 4096) riempito.resize(4096, '\0');
            dati = riempito;
        }
        ok = (dati.empty() ||
              gsf_output_write(figlio, dati.size(), reinterpret_cast<const guint8*>(dati.data()))) &&
             gsf_output_close(figlio);
        g_object_unref(figlio);
    }
    chiudi_fino_a("");
    if (radice) {
        ok = gsf_output_close(GSF_OUTPUT(radice)) && ok;
        g_object_unref(radice);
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

struct Foglio_Excel {
    std::string Nome;
    std::size_t Colonne = 0;
    std::vector<std::vector<Valore_DB>> Righe; // the cells as the child sends them
};

// The text a cell gives the address list (as the loader takes it), when it holds an address: a
// cell without "@" (a title, a total) is never dropped nor emptied.
bool Indirizzo_Della_Cella(const Valore_DB& v, std::string& Indirizzo) {
    if (v.Nullo || v.Testo.empty() || v.Testo[0] != Tipo_Cella::Testo) return false;
    const Valore_DB testo = Valore_DB::Di(v.Testo.substr(1));
    std::string_view t;
    if (!Testo_Da_Caricare(testo, t) || t.find('@') == std::string_view::npos) return false;
    Indirizzo.assign(t);
    return true;
}

// A workbook: every sheet in memory with its cells' kinds, for the recordsets; opened for writing
// (the verified copy) also the records of its workbook stream and the other entries of its file,
// with the changes asked so far, written back whole (atomically) by Salva_Modifiche.
class Connessione_Excel final : public Connessione_DB {
public:
    Connessione_Excel(std::string Percorso, std::vector<Tabella_Memoria> Tabelle, bool Scrittura)
        : scrittura_(Scrittura), percorso_(std::move(Percorso)) {
        Prendi_Fogli(std::move(Tabelle));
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
        if (!f || !Struttura(Errore)) return false;
        const int n = cartella_.Foglio(f->Nome);
        if (n < 0 || colonna > 0xFFFF) {
            Errore =
                Errore_DB::Crea(Errori_DB::Non_Supportato, "the sheet '" + Tabella + "' cannot be written");
            return false;
        }
        std::vector<bool> candidate(f->Righe.size(), false);
        std::string a;
        for (std::size_t r = 0; r < f->Righe.size(); ++r)
            candidate[r] = colonna < f->Righe[r].size() && Indirizzo_Della_Cella(f->Righe[r][colonna], a);
        const std::string motivo =
            Svuota ? cartella_.Motivo_Celle_Fisse(n, static_cast<std::uint16_t>(colonna), candidate)
                   : cartella_.Motivo_Righe_Fisse(n, candidate);
        if (!motivo.empty()) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato,
                                     std::string(Svuota ? "the address cells of the sheet '"
                                                        : "whole rows cannot be taken out of the sheet '") +
                                         Tabella + "'" + (Svuota ? " cannot be emptied: " : ": ") + motivo);
            return false;
        }
        foglio_scelto_ = f->Nome;
        colonna_scelta_ = colonna;
        return true;
    }

    bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                      Errore_DB& Errore) override {
        return Cambia(Tabella, Campo, Riga, nullptr, Errore);
    }

    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        return Cambia(Tabella, Campo, Riga, &Nuovo, Errore);
    }

    bool Salva_Modifiche(Errore_DB& Errore) override {
        if (!sporca_) return true;
        std::string flusso, file, errore;
        if (!cartella_.Scrivi(modifiche_, flusso, Errore) || !File_Composto(voci_, flusso, file, Errore))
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

    // The copy becomes the source workbook without the rows of sheet Tabella whose entry in Tenute
    // is false (a row whose address cell holds no address is kept whatever Tenute says).
    bool Ricostruisci(const std::string& Tabella, const std::string& Sorgente,
                      const std::vector<bool>& Tenute, Errore_DB& Errore) {
        if (!Foglio(Tabella, Errore)) return false;
        std::vector<Tabella_Memoria> tabelle;
        std::vector<Voce_Composta> voci;
        Cartella_Biff8 cartella;
        if (!Leggi_Cartella_Isolata(Sorgente, tabelle, Errore) || !Leggi_Voci_Isolate(Sorgente, voci, Errore))
            return false;
        const Voce_Composta* wb = Voce_Workbook(voci);
        if (!wb) {
            Errore =
                Errore_DB::Crea(Errori_DB::Non_Supportato, "the source is not an Excel 97-2003 workbook");
            return false;
        }
        if (!cartella.Leggi(wb->Dati, Errore)) return false;
        for (auto& t : tabelle) {
            if (!Uguale_Senza_Maiuscole(t.Catalogo.Nome, Tabella)) continue;
            if (t.Righe.size() != Tenute.size()) {
                Errore = Errore_DB::Crea(
                    Errori_DB::Argomento_Non_Valido,
                    "the sheet '" + Tabella +
                        "' of the source no longer has the rows it had when the list was loaded");
                return false;
            }
            const int n = cartella.Foglio(t.Catalogo.Nome);
            if (n < 0) break;
            Modifiche_Foglio m;
            m.Righe_Tolte.assign(Tenute.size(), false);
            const bool stessa = Uguale_Senza_Maiuscole(foglio_scelto_, Tabella);
            std::string a;
            for (std::size_t r = 0; r < Tenute.size(); ++r)
                m.Righe_Tolte[r] =
                    !Tenute[r] && !(stessa && !(colonna_scelta_ < t.Righe[r].size() &&
                                                Indirizzo_Della_Cella(t.Righe[r][colonna_scelta_], a)));
            std::map<int, Modifiche_Foglio> modifiche;
            modifiche.emplace(n, m);
            std::string prova;
            if (!cartella.Scrivi(modifiche, prova, Errore)) return false;
            // Everything is known to work: the copy takes it.
            std::vector<std::vector<Valore_DB>> righe;
            for (std::size_t r = 0; r < t.Righe.size(); ++r)
                if (!m.Righe_Tolte[r]) righe.push_back(std::move(t.Righe[r]));
            t.Righe = std::move(righe);
            Prendi_Fogli(std::move(tabelle));
            voci_ = std::move(voci);
            cartella_ = std::move(cartella);
            modifiche_ = std::move(modifiche);
            strutturato_ = true;
            sporca_ = true;
            return true;
        }
        Errore = Errore_Tabella_Inesistente(Tabella);
        return false;
    }

    const bool scrittura_;

private:
    void Prendi_Fogli(std::vector<Tabella_Memoria> Tabelle) {
        fogli_.clear();
        for (auto& t : Tabelle)
            fogli_.push_back({std::move(t.Catalogo.Nome), t.Catalogo.Colonne.size(), std::move(t.Righe)});
    }

    // The records of the workbook and the entries of its file, read once.
    bool Struttura(Errore_DB& Errore) {
        if (strutturato_) return true;
        if (!Leggi_Voci_Isolate(percorso_, voci_, Errore)) return false;
        const Voce_Composta* wb = Voce_Workbook(voci_);
        if (!wb) {
            Errore =
                Errore_DB::Crea(Errori_DB::Non_Supportato,
                                "the workbook is not in the Excel 97-2003 format, which is the only one the "
                                "copy is written in");
            return false;
        }
        if (!cartella_.Leggi(wb->Dati, Errore)) return false;
        strutturato_ = true;
        return true;
    }

    // Drops (Nuovo null) or empties the row of the sheet at Riga's place, once its address cell is
    // found to give the list's text there; a cell that holds no address is never touched.
    bool Cambia(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                const Valore_Svuotato* Nuovo, Errore_DB& Errore) {
        if (!scrittura_) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the connection was opened for reading only");
            return false;
        }
        std::size_t colonna = 0;
        Foglio_Excel* f = Foglio_E_Colonna(Tabella, Campo, colonna, Errore);
        if (!f || !Struttura(Errore)) return false;
        const int n = cartella_.Foglio(f->Nome);
        if (n < 0) return Errore = Errore_Tabella_Inesistente(Tabella), false;
        const std::size_t r = Riga.Posizione;
        Valore_DB* cella =
            r < f->Righe.size() && colonna < f->Righe[r].size() ? &f->Righe[r][colonna] : nullptr;
        if (!cella) return Errore = Errore_Riga_Copia(Riga), false;
        if (!Riga_Copia_Corrisponde(cella->Nullo ? Valore_DB::Null() : Valore_DB::Di(Testo_Cella(*cella)),
                                    Riga, Errore))
            return false;
        std::string a;
        if (!Indirizzo_Della_Cella(*cella, a)) return true;
        Modifiche_Foglio& m = modifiche_[n];
        if (Nuovo) {
            m.Celle_Svuotate[static_cast<std::uint32_t>((r << 16) | colonna)] = *Nuovo;
            // An empty text is an empty cell: a sheet shows no difference, and freexl (this reader,
            // and every program built on it) refuses a whole workbook that holds an empty string.
            *cella = *Nuovo == Valore_Svuotato::Spazio
                         ? Valore_DB::Di(std::string(1, Tipo_Cella::Testo) + " ")
                         : Valore_DB::Null();
        } else {
            if (m.Righe_Tolte.size() <= r) m.Righe_Tolte.resize(r + 1, false);
            m.Righe_Tolte[r] = true;
        }
        sporca_ = true;
        return true;
    }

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
    bool sporca_ = false, strutturato_ = false;
    std::vector<Voce_Composta> voci_;
    Cartella_Biff8 cartella_;
    std::map<int, Modifiche_Foglio> modifiche_;
    std::string foglio_scelto_;
    std::size_t colonna_scelta_ = 0;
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
