// Excel workbooks (.xls, BIFF2 to BIFF8): every worksheet is a table named as its sheet, the rows
// start at the sheet's first row (no header row) and the columns are F1, F2, ...
#include "sources/Backend.h"
#include "sources/Lettura_Isolata.h"

#include <algorithm>
#include <cstdio>
#include <freexl.h>

namespace orvalis {

namespace {

// Cells carry their row in 16 bits: 65 536 rows at most.
constexpr unsigned Massimo_Righe_Excel = 65536;

// Numbers as text the way a user reads them in the sheet: integers without a decimal part,
// up to 15 significant digits.
std::string Testo_Numero(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", d);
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

// The text of a cell; empty for an empty one.
std::string Testo_Cella(const FreeXL_CellValue& v) {
    switch (v.type) {
    case FREEXL_CELL_INT:
        return std::to_string(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return Testo_Numero(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? v.value.text_value : "";
    default:
        return {};
    }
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
                std::string testo = Testo_Cella(v);
                if (testo.empty()) {
                    ++vuote;
                    continue;
                }
                riga.resize(riga.size() + vuote, Valore_DB::Null());
                vuote = 0;
                riga.push_back(Valore_DB::Di(std::move(testo)));
            }
            Uscita.Riga(riga);
        }
    }
    freexl_close(handle);
}

} // namespace

std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore) {
    if (!Controlla_File_Da_Leggere(P.Origine, Errore)) return nullptr;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Isolato(
            P.Origine, [&P](Uscita_Isolata& U) { Leggi_Cartella(P.Origine, U); }, tabelle, Errore))
        return nullptr;
    return std::make_unique<Connessione_Memoria>(std::move(tabelle));
}

} // namespace orvalis
