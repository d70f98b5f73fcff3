// Excel workbooks (.xls, BIFF2 to BIFF8): every worksheet is a table named as its sheet, the rows
// start at the sheet's first row (no header row) and the columns are F1, F2, ...
#include "sources/Backend.h"

#include <cstdio>
#include <freexl.h>
#include <sys/stat.h>

namespace orvalis {

namespace {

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

class Connessione_Excel final : public Connessione_DB {
public:
    Connessione_Excel(const void* handle, std::string percorso)
        : handle_(handle), percorso_(std::move(percorso)) {}
    ~Connessione_Excel() override { freexl_close(handle_); }
    Connessione_Excel(const Connessione_Excel&) = delete;
    Connessione_Excel& operator=(const Connessione_Excel&) = delete;

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB& Errore) override {
        Tabelle.clear();
        unsigned fogli = 0;
        int r = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &fogli);
        if (r != FREEXL_OK) {
            Errore = Errore_Freexl(r, percorso_);
            return false;
        }
        for (unsigned f = 0; f < fogli; ++f) {
            Tabella_Catalogo t;
            unsigned righe = 0;
            unsigned short colonne = 0;
            if (!Foglio(f, t.Nome, righe, colonne, Errore)) return false;
            t.Tipo = "TABLE";
            for (unsigned short c = 0; c < colonne; ++c)
                t.Colonne.push_back(Nome_Colonna_Generico(c));
            Tabelle.push_back(std::move(t));
        }
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        unsigned fogli = 0;
        int r = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &fogli);
        if (r != FREEXL_OK) {
            Errore = Errore_Freexl(r, percorso_);
            return nullptr;
        }
        for (unsigned f = 0; f < fogli; ++f) {
            std::string nome;
            unsigned righe = 0;
            unsigned short colonne = 0;
            if (!Foglio(f, nome, righe, colonne, Errore)) return nullptr;
            if (!Stesso_Nome(nome, Richiesta.Tabella)) continue;
            std::vector<std::string> nomi;
            for (unsigned short c = 0; c < colonne; ++c)
                nomi.push_back(Nome_Colonna_Generico(c));
            std::size_t colonna = Recordset_Memoria::npos;
            if (!Richiesta.Campo.empty()) {
                colonna = Trova_Colonna(nomi, Richiesta.Campo);
                if (colonna == Recordset_Memoria::npos) {
                    Errore = Errore_Campo_Inesistente(Richiesta.Campo);
                    return nullptr;
                }
            }
            // Only the cells asked for are copied; the recordset then stands on its own.
            auto dati = std::make_shared<std::vector<std::vector<Valore_DB>>>();
            dati->reserve(righe);
            for (unsigned riga = 0; riga < righe; ++riga) {
                std::vector<Valore_DB> valori;
                const unsigned short da =
                    colonna == Recordset_Memoria::npos ? 0 : static_cast<unsigned short>(colonna);
                const unsigned short a =
                    colonna == Recordset_Memoria::npos ? colonne : static_cast<unsigned short>(colonna + 1);
                for (unsigned short c = da; c < a; ++c) {
                    Valore_DB v;
                    if (!Cella(riga, c, v, Errore)) return nullptr;
                    valori.push_back(std::move(v));
                }
                dati->push_back(std::move(valori));
            }
            return std::make_unique<Recordset_Memoria>(
                std::move(dati), colonna == Recordset_Memoria::npos ? Recordset_Memoria::npos : 0, colonne);
        }
        Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
        return nullptr;
    }

private:
    bool Foglio(unsigned f, std::string& nome, unsigned& righe, unsigned short& colonne, Errore_DB& Errore) {
        const char* n = nullptr;
        int r = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(f), &n);
        if (r == FREEXL_OK) r = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(f));
        if (r == FREEXL_OK) r = freexl_worksheet_dimensions(handle_, &righe, &colonne);
        if (r != FREEXL_OK) {
            Errore = Errore_Freexl(r, percorso_);
            return false;
        }
        nome = n ? n : "";
        return true;
    }

    bool Cella(unsigned riga, unsigned short colonna, Valore_DB& v, Errore_DB& Errore) {
        FreeXL_CellValue c{};
        const int r = freexl_get_cell_value(handle_, riga, colonna, &c);
        if (r != FREEXL_OK) {
            Errore = Errore_Freexl(r, percorso_);
            return false;
        }
        switch (c.type) {
        case FREEXL_CELL_INT:
            v = Valore_DB::Di(std::to_string(c.value.int_value));
            break;
        case FREEXL_CELL_DOUBLE:
            v = Valore_DB::Di(Testo_Numero(c.value.double_value));
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            v = c.value.text_value && *c.value.text_value ? Valore_DB::Di(c.value.text_value)
                                                          : Valore_DB::Null();
            break;
        default:
            v = Valore_DB::Null();
        }
        return true;
    }

    const void* handle_;
    std::string percorso_;
};

} // namespace

std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore) {
    struct stat st {};
    if (::stat(P.Origine.c_str(), &st) != 0) {
        Errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "Could not find file '" + P.Origine + "'.");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                 "'" + P.Origine + "' is not a file that can be read.");
        return nullptr;
    }
    const void* handle = nullptr;
    const int r = freexl_open(P.Origine.c_str(), &handle);
    if (r != FREEXL_OK) {
        if (handle) freexl_close(handle);
        Errore = Errore_Freexl(r, P.Origine);
        return nullptr;
    }
    auto c = std::make_unique<Connessione_Excel>(handle, P.Origine);
    unsigned protetto = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protetto) == FREEXL_OK &&
        protetto == FREEXL_BIFF_OBFUSCATED) {
        Errore =
            Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                            "Could not decrypt file '" + P.Origine + "': it is protected by a password.");
        return nullptr;
    }
    return c;
}

} // namespace orvalis
