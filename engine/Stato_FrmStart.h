// What the main window shows besides the list: the status line, the counters, the overall bar, the
// run commands' state and what the loader hands on; written by the engine, drawn by a front end.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// ---- What the main window shows besides the list ------------------------------------------------
// The engine writes these; the desktop program draws them and orvalis-cli prints them.
struct Stato_FrmStart {
    std::string lblStatus;        // status line
    std::string LblLoaded2 = "0"; // "Email Caricate"
    std::string LblEmailVerify2 = "0";
    std::string LblEmailGood2 = "0";
    std::string LblEmailAcceptAll2 = "0"; // the valid rows whose domain accepts any address
    std::string LblEmailInvalide2 = "0";
    std::string lblEmailNotVerify2 = "0";
    std::string LblEmailcoda2 = "0";
    std::string txtlog; // hidden text box, cleared by Resetta
    // A batch run's progress, as its status line says it: rows done (the overall bar's value),
    // rows under way (a lookup or a conversation going on), rows waiting to start, and rows done
    // per second over the last few seconds.
    struct {
        std::int32_t Fatte = 0, In_Corso = 0, In_Attesa = 0;
        double Al_Secondo = 0;
    } Avanzamento;
    std::int32_t Barra_Totale_Valore = 0; // overall progress bar
    std::int32_t Barra_Totale_Max = 0;
    // The run commands: "Esegui", "Sospendi", "Resetta" and the auto-scroll check box.
    bool CmdInvia_Abilitato = true;
    std::string CmdInvia_Caption; // empty: the window's own caption
    bool CmdAnnulla_Abilitato = false;
    bool CmdResetta_Abilitato = true;
    bool ChkScroll = true;

    // The table and field of the source being opened, without brackets ("*": every column),
    // handed from the chooser to the loader.
    std::string Tabella_DB;
    std::string Campo_DB;
    // What the verified copy of the loaded list needs, recorded at the end of a load.
    std::string Percorso_Lista;
    std::string Tabella_Lista;
    std::string Campo_Lista; // "[" + field + "]", or "*"
    std::int32_t Tipo_Lista = 0;
    std::string Percorso_Lista_Verificata;
    std::string Connessione_Lista_Verificata;
    std::int16_t Lista_Verificata_Disattivata = 0; // -1: no verified copy is kept

    // Forgets the source the list was loaded from and its verified copy: a list that now comes
    // from elsewhere (a state file, the test list) must never be written into that source's copy.
    void Dimentica_Sorgente_Lista();
    // How the fields of a text or CSV list loaded were told apart (as its first lines showed).
    char Formato_Testo_Separatore = ',';
    char Formato_Testo_Virgolette = '"';
};

// Told when any of the above changes.
class Osservatore_Finestra {
public:
    virtual ~Osservatore_Finestra() = default;
    virtual void Finestra_Cambiata() = 0;
    // Every row progress bar is gone (Resetta unloads them).
    virtual void Barre_Riga_Rimosse() {}
};

extern Stato_FrmStart FrmStart;

// nullptr: nobody is told. Returns the one replaced. Front ends install it through
// sources/Porte_Interfaccia.h.
Osservatore_Finestra* Imposta_Osservatore_Finestra(Osservatore_Finestra* O);
void Notifica_Finestra();
// Tells the window that every row progress bar is gone.
void Notifica_Barre_Riga_Rimosse();
// Sets the status line of the main window and tells the window.
void Imposta_Stato(const std::string& Testo);

} // namespace orvalis
