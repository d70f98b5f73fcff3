// The in-memory model every part of the engine and the sources works on: the address list of the
// main window, the per-row verification state Array_Stato, the outcome codes and their categories,
// and the run-wide values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvalis {

// ---- Outcome codes ------------------------------------------------------------------------------
namespace Esiti {
constexpr std::uint8_t Valido = 0;              // RCPT TO accepted (or, domain-only mode, an MX exists)
constexpr std::uint8_t Utente_Sconosciuto = 2;  // 511, 550, 551, or 450 "User unknown"
constexpr std::uint8_t Dominio_Inesistente = 3; // DNS status 1 to 3
constexpr std::uint8_t Sintassi_Errata = 4;     // failed the syntax check
constexpr std::uint8_t Riservato = 8;           // never set by the engine
constexpr std::uint8_t Nessun_Server_MX = 9;    // no exchanger, or the TCP connection failed
constexpr std::uint8_t Timeout_Finale = 10;     // given up by the run's final time-out
constexpr std::uint8_t Errore_Socket = 11;      // socket error while waiting for a reply
constexpr std::uint8_t Rifiuto_Temporaneo = 12; // 421, 450, a fixed phrase: next exchanger
constexpr std::uint8_t Risposta_552 = 13;
constexpr std::uint8_t Risposta_Inattesa = 14;
constexpr std::uint8_t Invio_Fallito = 15; // a command or the DNS query could not be sent
constexpr std::uint8_t Risposta_452 = 16;
constexpr std::uint8_t Risposta_501 = 17;
constexpr std::uint8_t Rifiuto_Politica = 18; // refused by policy, sender blocked
constexpr std::uint8_t Errore_DNS = 19;       // DNS status 4, 5, 6, 8, 9 (or a malformed answer)
constexpr std::uint8_t In_Attesa = 30;        // pending; never final
constexpr std::uint8_t Timeout_DNS = 31;
constexpr std::uint8_t Altro_Stato_DNS = 32;
} // namespace Esiti

// Categories: 0 valid, 1 not verified, 2 invalid.
int Classifica_Esito(int Esito);

// ---- Per-row verification state ------------------------------------------------------------------
namespace Fasi {
constexpr std::int16_t In_Coda = -2; // the exchanger must be looked up (again)
constexpr std::int16_t MX_Noto = -1; // exchanger known, no connection yet
constexpr std::int16_t Saluto = 0;   // connected, waiting for the greeting
constexpr std::int16_t HELO = 1;
constexpr std::int16_t MAIL_FROM = 2;
constexpr std::int16_t RCPT_TO = 3;
constexpr std::int16_t Finita = 4;      // Esito is final
constexpr std::int16_t Abbandonata = 5; // given up by the final time-out
} // namespace Fasi

class ClsProgBar_LstView; // a row's progress bar, drawn by the user interface

struct Stato_Indirizzo {
    std::int16_t Fase = 0;
    ClsProgBar_LstView* ProgBar = nullptr;
    std::uint8_t Tentativi = 0;
    std::int32_t Socket = 0;
    std::uint8_t Riconnetti = 0;
    std::uint8_t Indice_MX = 0;
    std::uint8_t Esito = 0;
};

// ---- The address list ----------------------------------------------------------------------------
// Row icons.
namespace Icone {
constexpr std::uint8_t In_Corso = 1;
constexpr std::uint8_t Caricata = 4;
constexpr std::uint8_t Valida = 5;
constexpr std::uint8_t Invalida = 6;
constexpr std::uint8_t Non_Verificata = 7;
} // namespace Icone

// Colours are 0x00BBGGRR like RGB() builds them.
constexpr std::uint32_t RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

// Told about every change of the list, so a view can follow it.
class Osservatore_Lista {
public:
    virtual ~Osservatore_Lista() = default;
    virtual void Righe_Aggiunte(std::int32_t Prima, std::int32_t Ultima) = 0; // row numbers, inclusive
    virtual void Riga_Cambiata(std::int32_t Riga) = 0;
    virtual void Lista_Svuotata() = 0;
    virtual void Visibilita_Cambiata(bool) {}
};

// The rows of the main window's list, numbered from 1. Built for millions of rows: a row costs a
// fixed 48 bytes plus its address text; the texts of the other cells are shared between rows that
// show the same text (most rows of a run show one of a few dozen texts).
class Lista_Indirizzi {
public:
    Lista_Indirizzi();
    ~Lista_Indirizzi();
    Lista_Indirizzi(const Lista_Indirizzi&) = delete;
    Lista_Indirizzi& operator=(const Lista_Indirizzi&) = delete;

    std::int32_t Conta() const { return conta_; }
    // Appends a row and returns its number. Observers hear of it at once unless inside a batch.
    std::int32_t Aggiungi(std::string_view Testo, std::uint8_t Icona = Icone::Caricata);
    // Rows appended between Inizia_Aggiunte and Fine_Aggiunte are announced in one notice.
    void Inizia_Aggiunte();
    void Fine_Aggiunte();
    void Svuota();

    std::string_view Testo(std::int32_t Riga) const;
    // Sub-items 1 to 3: "Server MX (Mail Exchange)", "Stato", "Note".
    std::string_view Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo);
    std::string_view Tag_Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Tag_Sotto_Voce(std::int32_t Riga, int Indice, std::string_view Testo);
    std::uint32_t Colore_Sotto_Voce(std::int32_t Riga, int Indice) const;
    void Imposta_Colore_Sotto_Voce(std::int32_t Riga, int Indice, std::uint32_t Colore);
    std::uint8_t Icona(std::int32_t Riga) const;
    void Imposta_Icona(std::int32_t Riga, std::uint8_t Icona);
    std::string_view Tag(std::int32_t Riga) const;
    void Imposta_Tag(std::int32_t Riga, std::string_view Testo);
    bool Segno_Invalido(std::int32_t Riga) const;
    void Imposta_Segno_Invalido(std::int32_t Riga, bool Segno);

    bool Visibile() const { return visibile_; }
    void Imposta_Visibile(bool Visibile);

    void Aggiungi_Osservatore(Osservatore_Lista* O);
    void Rimuovi_Osservatore(Osservatore_Lista* O);

    // Bytes held by the list (rows, texts, shared texts), for the benchmarks.
    std::size_t Memoria_Usata() const;

private:
    struct Riga_Compatta;
    struct Testi_Condivisi;
    Riga_Compatta& Riga_(std::int32_t Riga);
    const Riga_Compatta& Riga_(std::int32_t Riga) const;
    void Cambiata(std::int32_t Riga);

    static constexpr std::int32_t Righe_Per_Blocco = 1 << 16;
    std::vector<std::unique_ptr<Riga_Compatta[]>> blocchi_;
    std::int32_t conta_ = 0;

    // The address texts, appended to fixed-size chunks so they never move.
    std::vector<std::unique_ptr<char[]>> pezzi_;
    std::vector<std::uint32_t> dimensioni_pezzi_;
    std::uint32_t usato_ultimo_pezzo_ = 0;

    std::unique_ptr<Testi_Condivisi> testi_;
    std::vector<std::uint32_t> tavolozza_;

    bool visibile_ = true;
    int aggiunte_in_corso_ = 0;
    std::int32_t prima_aggiunta_ = 0;
    std::vector<Osservatore_Lista*> osservatori_;
};

// ---- What the main window shows besides the list ------------------------------------------------
// The engine writes these; the desktop program draws them and orvalis-cli prints them.
struct Stato_FrmStart {
    std::string lblStatus;        // status line
    std::string LblLoaded2 = "0"; // "Email Caricate"
    std::string LblEmailVerify2 = "0";
    std::string LblEmailGood2 = "0";
    std::string LblEmailInvalide2 = "0";
    std::string lblEmailNotVerify2 = "0";
    std::string LblEmailcoda2 = "0";
    std::string txtlog;                   // hidden text box, cleared by Resetta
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
};

// What the engine asks of the window beyond the values above: notices, scrolling, the pointer.
// The desktop program implements it with Qt; orvalis-cli and the tests with their own.
class Interfaccia_Verifica {
public:
    virtual ~Interfaccia_Verifica() = default;
    // The notification balloon; Secondi is how long it stays.
    virtual void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int Secondi) = 0;
    // Keep a newly taken row in view (auto-scroll is on).
    virtual void Mostra_Riga(std::int32_t /*Riga*/) {}
    // The hourglass pointer on or off.
    virtual void Cursore_Occupato(bool /*Occupato*/) {}
};
Interfaccia_Verifica& Interfaccia();
void Imposta_Interfaccia(Interfaccia_Verifica* I); // nullptr restores the default (notices on stderr)

// Told when any of the above changes.
class Osservatore_Finestra {
public:
    virtual ~Osservatore_Finestra() = default;
    virtual void Finestra_Cambiata() = 0;
    // Every row progress bar is gone (Resetta unloads them).
    virtual void Barre_Riga_Rimosse() {}
};

// ---- The model and the run-wide values -----------------------------------------------------------
extern Lista_Indirizzi ListView1;
extern std::vector<Stato_Indirizzo> Array_Stato;
extern std::int32_t Num_Email_Totali;
extern std::int32_t Num_Email_Avviate;
extern std::int16_t Stop_Verifica;                                      // 0, or -1 when a stop was requested
extern std::uint32_t Server_DNS;                                        // IPv4 address in network byte order
extern std::int32_t Email_Valide, Email_Non_Verificate, Email_Invalide; // the category counters
extern Stato_FrmStart FrmStart;

void Imposta_Osservatore_Finestra(Osservatore_Finestra* O);
void Notifica_Finestra();
// Sets the status line of the main window and tells the window.
void Imposta_Stato(const std::string& Testo);

// Back to the state right after start-up: the list and Array_Stato emptied, counters at "0".
void Resetta();

} // namespace orvalis
