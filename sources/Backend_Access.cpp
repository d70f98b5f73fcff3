// Access databases (.mdb, Jet 3 and Jet 4), read with libmdb. The user tables are listed with the
// type "TABLE" and the system tables (MSys...) with "SYSTEM TABLE", in the order of the database's
// own catalog; columns in their order. Values come as UTF-8 text (libmdb converts with iconv);
// long binary (OLE) and binary columns are not text and read as null.
//
// libmdb trusts the page numbers and offsets it reads: on damaged databases it crashes (fuzzing
// the version Debian 12 ships ends within seconds in a null pointer in mdb_map_find_next). So every
// read runs in a child process (Lettura_Isolata.h) and a fault there becomes an error here.
// The verified copy is never written through libmdb: see Scrittura_Jet.h.
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Data_Ora.h"
#include "sources/Lettura_Isolata.h"
#include "sources/Scrittura_Jet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glib.h>
extern "C" {
#include <mdbtools.h>
}

namespace orvalis {

namespace {

// The longest text of one value (memo fields); longer text is cut there.
constexpr std::size_t Massimo_Valore = 65536;

Errore_DB Errore_Formato(const std::string& percorso, const std::string& perche) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "Unrecognized database format '" + percorso + "' (" + perche + ").");
}

// Opens the database in the child, with libmdb's defaults whatever the environment says: the
// variables it reads would change the character set of the text or skip memo fields.
MdbHandle* Apri_Mdb(const std::string& percorso, Uscita_Isolata& uscita) {
    ::unsetenv("MDBICONV");
    ::unsetenv("MDB_JET3_CHARSET");
    ::unsetenv("MDBOPTS");
    MdbHandle* mdb = mdb_open(percorso.c_str(), MDB_NOFLAGS);
    if (!mdb) uscita.Errore(Errore_Formato(percorso, "not an Access database"));
    if (!mdb_read_catalog(mdb, MDB_TABLE)) uscita.Errore(Errore_Formato(percorso, "no catalog"));
    mdb_set_bind_size(mdb, Massimo_Valore);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_shortdate_fmt(mdb, "%Y-%m-%d");
    return mdb;
}

MdbTableDef* Leggi_Definizione(MdbCatalogEntry* voce, const std::string& percorso, Uscita_Isolata& uscita) {
    MdbTableDef* t = mdb_read_table(voce);
    if (!t || !mdb_read_columns(t)) uscita.Errore(Errore_Formato(percorso, "a table cannot be read"));
    return t;
}

// Child: the catalog, no rows.
void Leggi_Catalogo(const std::string& percorso, Uscita_Isolata& uscita) {
    MdbHandle* mdb = Apri_Mdb(percorso, uscita);
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* voce = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (voce->object_type != MDB_TABLE) continue;
        MdbTableDef* t = Leggi_Definizione(voce, percorso, uscita);
        Tabella_Catalogo c;
        c.Nome = voce->object_name;
        c.Tipo = mdb_is_system_table(voce) ? "SYSTEM TABLE" : "TABLE";
        for (unsigned k = 0; k < t->num_cols; ++k)
            c.Colonne.emplace_back(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, k))->name);
        uscita.Tabella(c);
        mdb_free_tabledef(t);
    }
    mdb_close(mdb);
}

// Access keeps a date as days since 1899-12-30 with the time as the fraction; before that day the
// days count down while the time still counts up.
std::string Testo_Data_Access(const void* dati) {
    double d = 0;
    std::memcpy(&d, dati, sizeof d);
    if (!std::isfinite(d) || std::fabs(d) > 3e6) return {};
    const double giorni = std::trunc(d);
    const auto ms = static_cast<std::int64_t>(std::llround(std::fabs(d - giorni) * 86'400'000.0));
    return Testo_Data_Ora(static_cast<std::int64_t>(giorni) - 25569, ms >= 86'400'000 ? 86'399'999 : ms);
}

bool Colonna_Di_Testo(int tipo) {
    return tipo != MDB_OLE && tipo != MDB_BINARY && tipo != MDB_COMPLEX;
}

// Child: every row of one table. Values are read through bound buffers, which hold '' for a null
// too; whether a value is null is taken from the row's null mask, cracked once more.
void Leggi_Righe(const std::string& percorso, const std::string& tabella, Uscita_Isolata& uscita) {
    MdbHandle* mdb = Apri_Mdb(percorso, uscita);
    MdbCatalogEntry* voce = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog && !voce; ++i) {
        auto* v = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (v->object_type == MDB_TABLE && tabella == v->object_name) voce = v;
    }
    if (!voce) uscita.Errore(Errore_Tabella_Inesistente(tabella));
    MdbTableDef* t = Leggi_Definizione(voce, percorso, uscita);
    Tabella_Catalogo c;
    c.Nome = tabella;
    c.Tipo = "TABLE";
    const unsigned colonne = t->num_cols;
    std::vector<std::string> buffer(colonne, std::string(Massimo_Valore + 1, '\0'));
    std::vector<int> lunghezze(colonne, 0);
    std::vector<int> tipi(colonne, 0);
    for (unsigned k = 0; k < colonne; ++k) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, k));
        c.Colonne.emplace_back(col->name);
        tipi[k] = col->col_type;
        mdb_bind_column(t, static_cast<int>(k + 1), buffer[k].data(), &lunghezze[k]);
    }
    uscita.Tabella(c);
    std::vector<MdbField> campi(colonne == 0 ? 1 : colonne);
    std::vector<Valore_DB> riga(colonne);
    mdb_rewind_table(t);
    for (unsigned long n = 0; n < Massimo_Righe_Sorgente && mdb_fetch_row(t); ++n) {
        int inizio = 0;
        std::size_t dimensione = 0;
        std::vector<bool> nullo(colonne, true);
        for (auto& f : campi)
            f = MdbField{};
        if (t->cur_row > 0 &&
            mdb_find_row(mdb, static_cast<int>(t->cur_row - 1), &inizio, &dimensione) == 0) {
            // Cracking fills one field per column of the table, columns the row lacks as null.
            if (mdb_crack_row(t, inizio & 0x1FFF, dimensione, campi.data()) >= 0)
                for (unsigned f = 0; f < colonne; ++f)
                    if (campi[f].colnum >= 0 && static_cast<unsigned>(campi[f].colnum) < colonne)
                        nullo[static_cast<unsigned>(campi[f].colnum)] = campi[f].is_null != 0;
        }
        for (unsigned k = 0; k < colonne; ++k) {
            if (tipi[k] == MDB_BOOL) {
                // A yes/no column keeps its value in the null bit and is never null.
                riga[k] = Valore_DB::Di(nullo[k] ? "False" : "True");
            } else if (nullo[k] || !Colonna_Di_Testo(tipi[k])) {
                riga[k] = Valore_DB::Null();
            } else if (tipi[k] == MDB_DATETIME) {
                // libmdb's own date text goes wrong outside 1900 to 9998: the date is made here.
                std::string testo;
                if (campi[k].value && campi[k].siz == 8) testo = Testo_Data_Access(campi[k].value);
                riga[k] = testo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(testo));
            } else {
                const std::size_t lunghezza = buffer[k].find('\0');
                std::string testo = buffer[k].substr(0, lunghezza);
                riga[k] = testo.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(testo));
            }
        }
        uscita.Riga(riga);
    }
    mdb_free_tabledef(t);
    mdb_close(mdb);
}

class Connessione_Access final : public Connessione_DB {
public:
    Connessione_Access(std::string percorso, std::vector<Tabella_Catalogo> catalogo, bool scrittura)
        : percorso_(std::move(percorso)), catalogo_(std::move(catalogo)), scrittura_(scrittura) {}

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) override {
        Tabelle = catalogo_;
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        const Tabella_Catalogo* voce = nullptr;
        for (const auto& t : catalogo_)
            if (!voce && Uguale_Senza_Maiuscole(t.Nome, Richiesta.Tabella)) voce = &t;
        if (!voce) {
            Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
            return nullptr;
        }
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(voce->Colonne, Richiesta, colonna, Errore)) return nullptr;
        std::vector<Tabella_Memoria> letto;
        const std::string nome = voce->Nome;
        if (!Leggi_Isolato(
                percorso_, [&](Uscita_Isolata& u) { Leggi_Righe(percorso_, nome, u); }, letto, Errore))
            return nullptr;
        // The child read the table anew: it must still be the table the catalog described.
        if (letto.size() != 1 || letto[0].Catalogo.Colonne != voce->Colonne) {
            Errore = Errore_Formato(percorso_, "the table changed while it was read");
            return nullptr;
        }
        return std::make_unique<Recordset_Memoria>(
            std::make_shared<const std::vector<std::vector<Valore_DB>>>(std::move(letto[0].Righe)), colonna,
            voce->Colonne.size());
    }

    // ---- The verified copy ----------------------------------------------------------------------
    // Written page by page by our own writer (Scrittura_Jet.h), never through libmdb. The writer
    // stays open from the first statement to the end of the run with the rows of every address
    // of the field, read once.
    bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool Svuota,
                             Errore_DB& Errore) override {
        if (jet_ && jet_->Preparata(Tabella, Campo, Svuota)) return true;
        jet_.reset();
        auto j = Scrittura_Jet::Apri(percorso_, scrittura_, Errore);
        if (!j || !j->Prepara(Tabella, Campo, Svuota, Errore)) return false;
        jet_ = std::move(j);
        return true;
    }

    bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                      Errore_DB& Errore) override {
        if (!Pronta(Tabella, Campo, false, Errore)) return false;
        return jet_->Elimina(Riga, Errore);
    }

    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        if (!Pronta(Tabella, Campo, true, Errore)) return false;
        return jet_->Svuota(Riga, Nuovo, Errore);
    }

    bool Salva_Modifiche(Errore_DB& Errore) override { return !jet_ || jet_->Sincronizza(Errore); }

private:
    bool Pronta(const std::string& Tabella, const std::string& Campo, bool Svuota, Errore_DB& Errore) {
        if (!scrittura_) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the connection was opened for reading only");
            return false;
        }
        return Scrittura_Possibile(Tabella, Campo, Svuota, Errore);
    }

    std::string percorso_;
    std::vector<Tabella_Catalogo> catalogo_;
    bool scrittura_ = false;
    std::unique_ptr<Scrittura_Jet> jet_;
};

} // namespace

std::unique_ptr<Connessione_DB> Apri_Access(const Parametri_Connessione& P, Errore_DB& Errore) {
    if (!Controlla_File_Da_Leggere(P.Origine, Errore)) return nullptr;
    std::vector<Tabella_Memoria> tabelle;
    if (!Leggi_Isolato(
            P.Origine, [&](Uscita_Isolata& u) { Leggi_Catalogo(P.Origine, u); }, tabelle, Errore))
        return nullptr;
    std::vector<Tabella_Catalogo> catalogo;
    for (auto& t : tabelle)
        catalogo.push_back(std::move(t.Catalogo));
    return std::make_unique<Connessione_Access>(P.Origine, std::move(catalogo), P.Scrittura);
}

} // namespace orvalis
