/*
 * Test helpers that open a file as the loader does (the type from its path, then that type's
 * connection string) and read back its catalog, its rows or both. Each reader stops at the first
 * failure and leaves the reason in the caller's Errore_DB. Leggi_Righe is the row reader the
 * others share, and Riga and Stampa build or print rows for assertions. Aggiungi_Righe writes rows
 * straight into an Access file through libmdb, bypassing the connection layer.
 */
#include "tests/sources/Supporto_Sorgenti.h"

#include "sources/Tipi_Sorgente.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>
extern "C" {
#include <mdbtools.h>
}

namespace orvalis::prova {

std::string Esegui(const std::string& Comando) {
    std::string uscita;
    FILE* p = ::popen(Comando.c_str(), "r");
    // A command that cannot be started gives an empty string, the same as one that printed
    // nothing.
    if (!p) return uscita;
    std::array<char, 4096> b{};
    // fread returns 0 at end of output or on error, and either one ends the loop.
    while (const std::size_t n = std::fread(b.data(), 1, b.size(), p))
        uscita.append(b.data(), n);
    ::pclose(p);
    return uscita;
}

std::unique_ptr<Connessione_DB> Apri_File(const std::string& Percorso, Errore_DB& Errore) {
    return Apri_Connessione(Stringa_Connessione(Tipo_Sorgente(Percorso), Percorso), Errore);
}

std::string Testo_Tabella(const Tabella_Catalogo& Tabella) {
    std::string colonne;
    for (const auto& c : Tabella.Colonne)
        colonne += (colonne.empty() ? "" : ",") + c;
    return Tabella.Nome + "|" + Tabella.Tipo + "|" + colonne;
}

namespace {
bool Testo_Catalogo(Connessione_DB& Connessione, std::vector<std::string>& Testi, Errore_DB& Errore) {
    std::vector<Tabella_Catalogo> catalogo;
    if (!Connessione.Catalogo(catalogo, Errore)) return false;
    for (const auto& t : catalogo)
        Testi.push_back(Testo_Tabella(t));
    return true;
}
} // namespace

std::vector<std::string> Catalogo_Del_File(const std::string& Percorso, Errore_DB& Errore) {
    std::vector<std::string> testi;
    auto cnn = Apri_File(Percorso, Errore);
    // Testo_Catalogo appends only after the whole catalog is read, so a failure never leaves part
    // of a catalog behind.
    if (!cnn || !Testo_Catalogo(*cnn, testi, Errore)) return {};
    return testi;
}

Righe_DB Leggi_Righe(Recordset_DB& Recordset, Errore_DB& Errore) {
    Righe_DB righe;
    // Each row is stored before Avanza runs, so a failed advance keeps every row read so far.
    for (int guardia = 0; !Recordset.Fine() && guardia < 10000; ++guardia) {
        std::vector<Valore_DB> r;
        for (std::size_t c = 0; c < Recordset.Numero_Campi(); ++c)
            r.push_back(Recordset.Campo(c));
        righe.push_back(std::move(r));
        if (!Recordset.Avanza(Errore)) break;
    }
    return righe;
}

std::vector<std::string> Righe_In_Testo(const std::string& Percorso, const std::string& Sorgente,
                                        Errore_DB& Errore) {
    std::vector<std::string> testi;
    auto cnn = Apri_File(Percorso, Errore);
    if (!cnn) return testi;
    auto rs = Apri_Recordset(*cnn, Sorgente, Errore);
    if (!rs) return testi;
    for (const auto& riga : Leggi_Righe(*rs, Errore)) {
        std::string s;
        for (std::size_t c = 0; c < riga.size(); ++c)
            s += (c ? " | " : "") + (riga[c].Nullo ? std::string("<null>") : riga[c].Testo);
        testi.push_back(s);
    }
    return testi;
}

Lettura_Sorgente Leggi_Sorgente(const std::string& Percorso, const std::string& Sorgente) {
    Lettura_Sorgente l;
    auto cnn = Apri_File(Percorso, l.errore);
    if (!cnn) return l;
    // The catalog is read before the recordset, so a failing catalog leaves righe empty.
    if (!Testo_Catalogo(*cnn, l.catalogo, l.errore)) return l;
    auto rs = Apri_Recordset(*cnn, Sorgente, l.errore);
    if (rs) l.righe = Leggi_Righe(*rs, l.errore);
    return l;
}

std::vector<Valore_DB> Riga(std::initializer_list<const char*> Testi) {
    std::vector<Valore_DB> r;
    for (const char* s : Testi)
        r.push_back(s ? Valore_DB::Di(s) : Valore_DB::Null());
    return r;
}

std::string Stampa(const Righe_DB& Righe, std::size_t Massimo_Caratteri) {
    std::string s;
    for (const auto& r : Righe) {
        for (const auto& v : r)
            s += (v.Nullo ? std::string("<null>") : "'" + v.Testo.substr(0, Massimo_Caratteri) + "'") + " ";
        s += "\n";
    }
    return s;
}

void Aggiungi_Righe(const std::string& percorso, const std::string& tabella,
                    const std::vector<std::vector<const char*>>& righe) {
    MdbHandle* mdb = mdb_open(percorso.c_str(), MDB_WRITABLE);
    // ASSERT_* returns only from this function, so the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_NE(mdb, nullptr);
    ASSERT_NE(mdb_read_catalog(mdb, MDB_TABLE), nullptr);
    MdbCatalogEntry* voce = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* v = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        // The comparison is exact, and without a break a name that appears more than once resolves
        // to its last entry.
        if (v->object_type == MDB_TABLE && tabella == v->object_name) voce = v;
    }
    ASSERT_NE(voce, nullptr);
    MdbTableDef* t = mdb_read_table(voce);
    ASSERT_NE(t, nullptr);
    mdb_read_columns(t);
    mdb_read_indices(t);
    for (const auto& riga : righe) {
        ASSERT_EQ(riga.size(), t->num_cols);
        // testi owns the converted buffers that campi[k].value points into, so they must live
        // until mdb_insert_row.
        std::vector<MdbField> campi(t->num_cols);
        std::vector<std::string> testi(t->num_cols);
        for (unsigned k = 0; k < t->num_cols; ++k) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, k));
            campi[k].colnum = static_cast<int>(k);
            campi[k].is_fixed = col->is_fixed;
            campi[k].siz = col->col_size;
            // Every field starts null, and only a text column given a non-null value is filled in.
            campi[k].is_null = 1;
            if (riga[k] && col->col_type == MDB_TEXT) {
                // The converted text must fit in 1024 bytes, and the conversion's result becomes
                // the field's size.
                testi[k].resize(1024);
                const int n =
                    mdb_ascii2unicode(mdb, riga[k], std::strlen(riga[k]), testi[k].data(), testi[k].size());
                campi[k].value = testi[k].data();
                campi[k].siz = n;
                campi[k].is_null = 0;
            }
        }
        ASSERT_EQ(mdb_insert_row(t, static_cast<int>(t->num_cols), campi.data()), 1);
    }
    // The table definition is freed before the handle it was read from is closed.
    mdb_free_tabledef(t);
    mdb_close(mdb);
}

} // namespace orvalis::prova
