// What the tests of the sources share: opening a file as the loader does, and reading back its
// catalog and rows as texts or values.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orvalis::prova {

using Righe_DB = std::vector<std::vector<Valore_DB>>;

// Runs a shell command (an outside reader of a file written here) and gives what it printed on its
// standard output.
std::string Esegui(const std::string& Comando);

// Opens the file through the connection string its type gives, as the loader does.
std::unique_ptr<Connessione_DB> Apri_File(const std::string& Percorso, Errore_DB& Errore);

// A table of the catalog as "name|type|columns", the columns joined by ",".
std::string Testo_Tabella(const Tabella_Catalogo& Tabella);
// The catalog of the file, each table as Testo_Tabella; empty when it cannot be read (Errore says
// why).
std::vector<std::string> Catalogo_Del_File(const std::string& Percorso, Errore_DB& Errore);

// Every column of every row left in the recordset, up to the first failure to move on. A reader
// that never reaches its end stops at 10000 rows, failing the test instead of hanging it.
Righe_DB Leggi_Righe(Recordset_DB& Recordset, Errore_DB& Errore);

// Every row of Sorgente in the file, each value as text or "<null>", joined by " | "; empty when
// the file or the source cannot be opened (Errore says why).
std::vector<std::string> Righe_In_Testo(const std::string& Percorso, const std::string& Sorgente,
                                        Errore_DB& Errore);

// What Leggi_Sorgente read, up to the first failure.
struct Lettura_Sorgente {
    std::vector<std::string> catalogo; // each table as Testo_Tabella
    Righe_DB righe;
    Errore_DB errore;
};
// Opens the file as the loader does, reads its catalog, then every column of every row of Sorgente.
Lettura_Sorgente Leggi_Sorgente(const std::string& Percorso, const std::string& Sorgente);

// A row of values: a text each, nullptr for null.
std::vector<Valore_DB> Riga(std::initializer_list<const char*> Testi);

// Rows for a failure message, one a line: each value quoted (at most its first Massimo_Caratteri)
// or <null>.
std::string Stampa(const Righe_DB& Righe, std::size_t Massimo_Caratteri = std::string::npos);

// Adds rows to a table of an Access database with libmdb's insert call: text columns take the
// given values (nullptr: null), the other columns are null. Fails the test when it cannot.
void Aggiungi_Righe(const std::string& Percorso, const std::string& Tabella,
                    const std::vector<std::vector<const char*>>& Righe);

} // namespace orvalis::prova
