// The verified copy of an Access database (.mdb, Jet 3 and Jet 4), changed page by page.
//
// libmdb's own write calls cannot be used on a copy that must stay sound: they lose the deleted
// and overflow flags of the other rows of a page and pack rows of tables with deleted columns
// wrongly. So the pages are read and written here, every offset checked against the page.
//
// What is written: a row deleted (its offset flagged, the table's row count lowered, its entry
// taken out of every index of the table), or the address field of a row set to null, '' or ' '
// (the row packed again within its page, every other row's bytes and flags kept, the page's free
// space grown by what the row gave up). Everything the writer cannot keep consistent is refused by
// Prepara, before anything is written: encrypted or newer formats, a field that is not a
// variable-length text field, a cleared field that an index covers, a table in an enforced
// relationship, an index spread over more than one page.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis {

class Scrittura_Jet {
public:
    ~Scrittura_Jet();
    Scrittura_Jet(const Scrittura_Jet&) = delete;
    Scrittura_Jet& operator=(const Scrittura_Jet&) = delete;

    // Opens the database (for writing when Scrittura) and reads its header.
    static std::unique_ptr<Scrittura_Jet> Apri(const std::string& Percorso, bool Scrittura,
                                               Errore_DB& Errore);

    // Finds the table and the field, checks that the change asked for (Svuota: clearing the field;
    // otherwise deleting rows) can be kept consistent, and reads every row of the table once, in
    // the order libmdb reads them: what the statements find a row by. False with the reason
    // otherwise.
    bool Prepara(const std::string& Tabella, const std::string& Campo, bool Svuota, Errore_DB& Errore);
    // Whether Prepara succeeded for this table, field and kind of change.
    bool Preparata(const std::string& Tabella, const std::string& Campo, bool Svuota) const;

    // The statements on one row (Accesso_Dati.h).
    bool Elimina(const Riga_Copia& Riga, Errore_DB& Errore);
    bool Svuota(const Riga_Copia& Riga, Valore_Svuotato Nuovo, Errore_DB& Errore);

    // Puts what was written on the disk.
    bool Sincronizza(Errore_DB& Errore);

    // Read-only views for the tests.
    std::size_t Righe_Mappate() const { return righe_.size(); }
    // Up to Quanti of the rows the statements can find, each with its field's text (for the fuzz
    // target and the tests).
    std::vector<Riga_Copia> Valori(std::size_t Quanti) const {
        std::vector<Riga_Copia> v;
        for (std::size_t i = 0; i < righe_.size() && v.size() < Quanti; ++i)
            v.push_back({static_cast<std::uint32_t>(i), righe_[i].Testo});
        return v;
    }

    struct Colonna;
    struct Indice;
    struct Posizione {
        std::uint32_t Pagina = 0; // the page and row the table's row offset is on
        std::uint32_t Riga = 0;
        std::uint32_t Pagina_Dati = 0; // where the row's bytes are (another page for an overflow row)
        std::uint32_t Riga_Dati = 0;
    };

private:
    Scrittura_Jet();
    struct Voce_Riga {
        Posizione Pos;
        std::string Testo; // the field's text; empty for null
        bool Fatta;        // already deleted or cleared
    };
    Voce_Riga* Trova(const Riga_Copia& Riga, Errore_DB& Errore);

    bool Leggi_Pagina(std::uint32_t Numero, std::string& Pagina, Errore_DB& Errore) const;
    bool Scrivi_Pagina(std::uint32_t Numero, const std::string& Pagina, Errore_DB& Errore);
    Errore_DB Danno(const std::string& Perche) const;

    int fd_ = -1;
    bool scrittura_ = false;
    bool jet4_ = false;
    std::uint32_t pagina_ = 2048;
    std::uint32_t pagine_ = 0;
    std::string percorso_;

    // The prepared table.
    bool pronta_ = false;
    bool svuota_ = false;
    std::string tabella_, campo_;
    std::uint32_t tdef_ = 0;
    std::uint32_t variabili_ = 0;
    std::vector<Colonna> colonne_;
    std::size_t campo_indice_ = 0;
    std::vector<Indice> indici_;
    std::vector<Voce_Riga> righe_;
};

} // namespace orvalis
