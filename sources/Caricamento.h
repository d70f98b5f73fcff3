// Opening a source and loading its addresses into the address list ("Apri File"), with the table
// and field chooser's rules. Window-free: the chooser's window, the open dialog and the cursor
// belong to the desktop program; orvalis-cli and the tests answer the chooser with Scelta_Da_Opzioni.
#pragma once

#include "sources/Accesso_Dati.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvalis {

// The open connection to the verified copy during a run; none otherwise.
extern std::unique_ptr<Connessione_DB> Cnn_Lista_Verificata;

// The table and field chooser (FrmTabelle) without its window: the two drop-downs, what they list,
// and the confirm and cancel buttons.
class Logica_FrmTabelle {
public:
    // Binds the catalog of Cnn, empties FrmStart.Tabella_DB and Campo_DB and fills the table list.
    // False with Errore when the catalog cannot be read.
    bool Init(Connessione_DB& Cnn, Errore_DB& Errore);

    // A text file's chooser: the file is the one table (not to be changed), its columns the
    // fields, Proposto the field chosen to begin with.
    void Init_Testo(Connessione_DB& Cnn, const std::string& Tabella, const std::vector<std::string>& Colonne,
                    const std::string& Proposto);

    // Picking from the drop-downs: only names they list are taken (no typing). False otherwise.
    bool Scegli_Tabella(const std::string& Nome);
    bool Scegli_Campo(const std::string& Nome);
    // Leaving the table box: the field list is filled with that table's columns.
    void CmbTabella_LostFocus();
    // Cmd(0). Shows text 156 or 135 when the choice cannot be taken; true when the form closes.
    bool Conferma();
    // Cmd(1).
    void Annulla() { Chiusa = true; }

    std::vector<Tabella_Catalogo> Catalogo;
    std::vector<std::string> CmbTabella_Voci;
    std::string CmbTabella_Testo;
    bool CmbTabella_Abilitata = true;
    std::vector<std::string> CmbCampo_Voci;
    std::string CmbCampo_Testo;
    // The field shown chosen whenever the table's fields are listed (none: no field is).
    std::string Campo_Proposto;
    bool Chiusa = false;

private:
    Connessione_DB* cnn_ = nullptr;
    bool testo_ = false; // a text file's chooser (Init_Testo)
};

// True when one of the first 5 rows of the field holds a value that passes the syntax check.
// A failure to read is reported ("Error while opening database." and a log line) and gives false.
bool Chk_Database(Connessione_DB& Cnn, const std::string& Tabella, const std::string& Campo);

// Shows the chooser modally: returns when it is closed (confirmed or cancelled).
class Interfaccia_FrmTabelle {
public:
    virtual ~Interfaccia_FrmTabelle() = default;
    virtual void Mostra(Logica_FrmTabelle& Form) = 0;
};
// The process-wide chooser; nullptr restores the default, a Scelta_Da_Opzioni without options.
// Returns the one replaced (nullptr: the default). Front ends install it through
// sources/Porte_Interfaccia.h.
Interfaccia_FrmTabelle* Imposta_FrmTabelle(Interfaccia_FrmTabelle* Nuova);

// The chooser answered from options given beforehand (--table and --field of orvalis-cli); without
// a field, the one the chooser proposes. A table or field missing, unknown, or refused by
// Chk_Database cancels the chooser and leaves in Messaggio why, with every table of the source
// (name, TAB, type, TAB, columns joined by commas).
class Scelta_Da_Opzioni final : public Interfaccia_FrmTabelle {
public:
    Scelta_Da_Opzioni(std::string Tabella, std::string Campo)
        : tabella_(std::move(Tabella)), campo_(std::move(Campo)) {}
    void Mostra(Logica_FrmTabelle& Form) override;
    std::string Messaggio;

private:
    std::string tabella_, campo_;
};

// How the load turns the values of the chosen field into list rows (the verified copy pairs the
// rows of a source with the list by the same rules): a first value without "@" is a column title;
// a value gives a list row when, blanks trimmed and cut at its first inner blank, it is longer than
// 2 characters and holds no NUL; Testo is then the row's text.
bool Titolo_Di_Colonna(const Valore_DB& Primo);
bool Testo_Da_Caricare(const Valore_DB& V, std::string_view& Testo);

// Where each row of the list came from: its place among the rows of the source's table as the
// load read them (the first row, a column title included, is 0). The verified copy drops rows by
// this place, never by their value. Nessuna_Posizione for a row the last load did not make.
constexpr std::uint32_t Nessuna_Posizione = static_cast<std::uint32_t>(-1);
std::uint32_t Posizione_Sorgente(std::int32_t Riga);

// Decides the table and field of the source (the chooser for the kinds that need one) and leaves
// them in FrmStart.Tabella_DB and Campo_DB. False when nothing is to be loaded.
bool Connetti_Database(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione);
// Reads the chosen field into the address list and records what the verified copy needs.
bool Carica_Database(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione);

// The bookkeeping of the verified copy at the end of a load (part of Carica_Database).
void Registra_Lista_Verificata(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione,
                               const std::string& Tabella, const std::string& Espressione);

// Forgets the source of the list and its verified copy (the bookkeeping a load records), as a new
// list does whatever it comes from.
void Dimentica_Lista_Caricata();

// The "Apri File" command once the open dialog has answered (empty path: cancelled). True when the
// list was loaded: the window then sets "Esegui" to text 47 and enables it and "Resetta". False,
// with nothing touched, while a run's loop is alive.
bool Apri_File(const std::string& Percorso_Scelto);

} // namespace orvalis
