// The database access layer: every source file is opened from its connection string and read as
// tables of rows, whatever its format, so the loaders and the chooser above it never see a format.
//
// Writing a backend (one file, plus one line in the table of Accesso_Dati.cpp):
// - Give it an opener `std::unique_ptr<Connessione_DB> Apri_Xxx(const Parametri_Connessione&,
//   Errore_DB&)` and add it, with the file kind it serves, to the table of backends.
// - The opener checks that the file (or folder) is there and readable and fails with an Errore_DB
//   otherwise; it may read the whole catalog at once.
// - Catalogo() lists the tables in the file's own order with their type text ("TABLE" for user
//   data) and their column names in order; Apri() gives a recordset over one table, all columns or
//   one named column (names compare without regard to ASCII case, as the drivers of the original
//   platform did), its rows in file order from the first one.
// - Values are UTF-8 text; an empty cell, or one the file marks as null, is null.
// - Outside data is never trusted: every length, offset and count read from a file is checked
//   against what is really there before use; a damaged or hostile file ends in an Errore_DB, never
//   in a crash, a read outside the data or an endless loop. Every reader gets a fuzz target.
// - Nothing here ever builds or runs query text taken from a file: table and field names are plain
//   values handed through Richiesta_DB.
// - The operations on the verified copy (Scrittura_Possibile, Elimina_Riga, Svuota_Campo,
//   Elimina_Tabella and the writing recordset) have defaults that fail with Non_Supportato; a
//   backend that can write overrides them. A backend that keeps its changes in memory writes them
//   in Salva_Modifiche. Readers need not know about them. A table name and a
//   field name reach a writer as plain values; a row is named by its place (Riga_Copia).
#pragma once

#include "engine/Lista_Indirizzi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalis {

// Error numbers the layer reports; the texts say more.
namespace Errori_DB {
constexpr std::int32_t Argomento_Non_Valido = 3001;
constexpr std::int32_t Tabella_Inesistente = 3011; // no table of that name
constexpr std::int32_t File_Inesistente = 3024;    // the file or folder is not there
constexpr std::int32_t Nessuna_Riga_Corrente = 3021;
constexpr std::int32_t Sintassi_Sorgente = 3131; // recordset text not of an accepted form
constexpr std::int32_t Campo_Inesistente = 3265;
constexpr std::int32_t Formato_Non_Riconosciuto = 3343; // damaged file, or not of its kind
constexpr std::int32_t Non_Supportato = 3251;           // the backend cannot do this operation
constexpr std::int32_t Provider_Mancante = 3706;        // no backend for this connection string
constexpr std::int32_t Lettura_Fallita = 3051;          // the file could not be opened or read
} // namespace Errori_DB

struct Errore_DB {
    std::int32_t Numero = 0;
    std::string Descrizione;
    static Errore_DB Crea(std::int32_t n, std::string d) { return {n, std::move(d)}; }
};

// One cell as the recordset hands it out.
struct Valore_DB {
    bool Nullo = true;
    std::string Testo;
    static Valore_DB Null() { return {}; }
    static Valore_DB Di(std::string t) { return {false, std::move(t)}; }
    bool operator==(const Valore_DB&) const = default;
};

struct Tabella_Catalogo {
    std::string Nome;
    std::string Tipo; // "TABLE" for user tables
    std::vector<std::string> Colonne;
};

// The file kinds a connection string can name.
enum class Formato_DB { Nessuno, Access, Testo, DBase, Excel, Html, FoxPro, Lotus, Paradox };

// A connection string taken apart: its format, and the file or folder it names.
struct Parametri_Connessione {
    Formato_DB Formato = Formato_DB::Nessuno;
    std::string Origine;          // Data Source (or DBQ): the file, or the folder for folder kinds
    bool Intestazione = false;    // HDR=Yes: the first row names the columns
    bool Scrittura = false;       // opened to change the verified copy
    std::string Stringa_Completa; // as given
};

// What a recordset is opened on: one table, all its columns or one of them.
struct Richiesta_DB {
    std::string Tabella;
    std::string Campo; // empty: every column ("*")
    bool operator==(const Richiesta_DB&) const = default;
};

// How a cleared field is written in the verified copy.
enum class Valore_Svuotato { Vuoto, Null, Spazio };

// The one row of the verified copy a statement acts on: its place among the table's rows as a
// recordset over the table hands them out (the first row is 0), and the text the load made of
// its field there (Testo_Da_Caricare). Before changing anything a writer checks that the row at
// that place still gives that text, and fails otherwise: a copy whose rows are no longer those
// of the list is never changed on a guess.
struct Riga_Copia {
    std::uint32_t Posizione = 0;
    std::string Testo;
};

class Recordset_DB {
public:
    virtual ~Recordset_DB() = default;
    // End of rows: true when there is no current row (also for an empty table).
    virtual bool Fine() const = 0;
    virtual std::size_t Numero_Campi() const = 0;
    // A column of the current row; columns beyond what the row holds are null.
    virtual Valore_DB Campo(std::size_t Indice) const = 0;
    // Moves to the next row. False with Errore filled when reading failed.
    virtual bool Avanza(Errore_DB& Errore) = 0;

    // Writing the current row of the verified copy (a table recordset opened for writing).
    virtual bool Imposta_Campo(std::size_t Indice, const Valore_DB& Valore, Errore_DB& Errore);
    virtual bool Salva_Riga(Errore_DB& Errore);
};

class Connessione_DB {
public:
    virtual ~Connessione_DB() = default;
    virtual bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB& Errore) = 0;
    virtual std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) = 0;

    // The statements on the verified copy: the row Riga is deleted, or its field cleared. A row
    // already deleted or cleared by an earlier statement is left as it is.
    virtual bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                              Errore_DB& Errore);
    virtual bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                              const Riga_Copia& Riga, Errore_DB& Errore);
    virtual bool Elimina_Tabella(const std::string& Tabella, Errore_DB& Errore);
    // Asked before a run: whether the statements above can be carried out on this table and field
    // (Svuota: clearing the field; otherwise deleting rows) without leaving the file in a state its
    // own programs would call damaged. False with the reason in Errore otherwise.
    virtual bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool Svuota,
                                     Errore_DB& Errore);
    // Puts the changes made so far on disk, atomically where the format is rewritten as a whole.
    // A backend that writes each statement through needs nothing here (the default). Called now
    // and then while a run goes on and once when it ends, before the connection is released.
    virtual bool Salva_Modifiche(Errore_DB& Errore);
};

// Takes a connection string apart. False with Errore when it names no file kind this layer knows.
bool Leggi_Stringa_Connessione(const std::string& Stringa, Parametri_Connessione& Parametri,
                               Errore_DB& Errore);

// Opens the backend the connection string names. Nullptr with Errore filled on failure.
std::unique_ptr<Connessione_DB> Apri_Connessione(const std::string& Stringa, Errore_DB& Errore,
                                                 bool Scrittura = false);

// Reads the text a recordset is opened on. Only two forms are accepted, keywords in any case:
//   "SELECT * FROM [table]", "SELECT [field] FROM [table]"  and  "[table]"
// where a bracketed name writes a "]" inside it as "]]". Anything else is Sintassi_Sorgente.
bool Leggi_Sorgente_Recordset(std::string_view Testo, Richiesta_DB& Richiesta, Errore_DB& Errore);
// Opens a recordset on one of those texts.
std::unique_ptr<Recordset_DB> Apri_Recordset(Connessione_DB& Connessione, std::string_view Testo,
                                             Errore_DB& Errore);

// "[" + name + "]" with every "]" of the name doubled: the form Leggi_Sorgente_Recordset reads back.
std::string Tra_Parentesi(std::string_view Nome);

} // namespace orvalis
