// What the backends of the database access layer share: reading a whole file with a size limit,
// conversion to UTF-8, and a connection over tables already read into memory.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace orvalis {

// True when Percorso names a regular file (after links), as the folder scans want their tables.
bool File_Regolare(const std::string& Percorso);

// Before a reader is started on it: fails (File_Inesistente) when the file is missing and
// (Lettura_Fallita) when it is not a regular file.
bool Controlla_File_Da_Leggere(const std::string& Percorso, Errore_DB& Errore);

// Opens a regular file for reading and gives its descriptor, with its status in St; -1 with Errore
// filled (File_Inesistente, Lettura_Fallita) when it is missing, not a regular file or unreadable.
int Apri_File_Da_Leggere(const std::string& Percorso, struct stat& St, Errore_DB& Errore);

// Reads a whole file. Fails (File_Inesistente, Lettura_Fallita) when it is missing, not a regular
// file, unreadable or larger than Massimo bytes.
bool Leggi_File_Intero(const std::string& Percorso, std::size_t Massimo, std::string& Dati,
                       Errore_DB& Errore);

// Reads at most the first Quanti bytes of a file, with the failures of Leggi_File_Intero.
bool Leggi_Inizio_File(const std::string& Percorso, std::size_t Quanti, std::string& Dati, Errore_DB& Errore);

// Converts text from a character set iconv knows into UTF-8. Invalid or incomplete sequences become
// U+FFFD. False when iconv does not know the character set.
bool Converti_In_Utf8(std::string_view Dati, const char* Da, std::string& Risultato);

// True when the bytes are well-formed UTF-8.
bool Utf8_Valido(std::string_view Dati);

// "F1", "F2", ...: the names of columns a file does not name itself.
std::string Nome_Colonna_Generico(std::size_t Indice);

// The index of a column by name, or npos.
std::size_t Trova_Colonna(const std::vector<std::string>& Colonne, std::string_view Nome);

// The column a request reads: npos (every column) when it names none, else the index of the named
// one. Fails (Campo_Inesistente) when no column has that name.
bool Colonna_Richiesta(const std::vector<std::string>& Colonne, const Richiesta_DB& Richiesta,
                       std::size_t& Colonna, Errore_DB& Errore);

// A table read completely into memory.
struct Tabella_Memoria {
    Tabella_Catalogo Catalogo;
    std::vector<std::vector<Valore_DB>> Righe;
};

// A recordset over rows held in memory, one column (Colonna) or all of them (npos).
class Recordset_Memoria final : public Recordset_DB {
public:
    Recordset_Memoria(std::shared_ptr<const std::vector<std::vector<Valore_DB>>> Righe, std::size_t Colonna,
                      std::size_t Colonne);
    bool Fine() const override { return riga_ >= righe_->size(); }
    std::size_t Numero_Campi() const override { return colonna_ == npos ? colonne_ : 1; }
    Valore_DB Campo(std::size_t Indice) const override;
    bool Avanza(Errore_DB& Errore) override;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::shared_ptr<const std::vector<std::vector<Valore_DB>>> righe_;
    std::size_t colonna_, colonne_, riga_ = 0;
};

// A connection over tables read at opening (HTML pages).
class Connessione_Memoria final : public Connessione_DB {
public:
    explicit Connessione_Memoria(std::vector<Tabella_Memoria> Tabelle);
    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB& Errore) override;
    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override;

private:
    struct Voce {
        Tabella_Catalogo Catalogo;
        std::shared_ptr<const std::vector<std::vector<Valore_DB>>> Righe;
    };
    std::vector<Voce> tabelle_;
};

// Whether the value a copy holds at the row's place still gives the row's text; false with
// Errore filled otherwise (also for a place beyond the table's rows: pass a null value).
bool Riga_Copia_Corrisponde(const Valore_DB& Valore, const Riga_Copia& Riga, Errore_DB& Errore);
Errore_DB Errore_Riga_Copia(const Riga_Copia& Riga);

// The usual failures, worded once.
Errore_DB Errore_Tabella_Inesistente(const std::string& Tabella);
Errore_DB Errore_Campo_Inesistente(const std::string& Campo);

} // namespace orvalis
