// The settings: the process-wide record GlobalSetting, the file "GlobalSetting.dat" that holds it,
// and the controls of the settings dialog as a GUI-free model. The Qt dialog draws these controls
// and forwards the user's clicks and keys to them; the file operations work with or without it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orvalis {

// The settings file the program reads and writes: GlobalSetting.dat in the program folder, unless
// the program may not write there; then the user's copy in $XDG_CONFIG_HOME/orvalis/, made from the
// installed one when it is missing (the installed file is then only read). Errore says why a copy
// that was needed could not be made (the path is returned all the same).
std::string Percorso_Impostazioni(std::string& Errore);

// The language (0 to 8, as the setting Language) of the environment's locale (LC_ALL, LC_MESSAGES,
// LANG); -1 when it is none of the nine. A user's own settings take it when they are first made.
int Lingua_Da_Ambiente();

// Writes the language into the settings file, changing only its line (added when missing).
bool Salva_Lingua(const std::string& NomeFile, int Language, std::string& Errore);

struct Record_GlobalSetting {
    std::uint8_t General_DNS_Mode = 0;
    std::uint8_t General_SMTP_Mode = 0;
    std::string General_DNS1;
    std::string General_DNS2;
    std::string General_HELO;
    std::string General_MAIL_FROM;
    std::uint8_t Performance_Mode = 0;
    std::int16_t Performance_Response_Time = 0;
    std::int32_t Performance_Final_TimeOut = 0;
    std::int32_t Performance_Max_Email = 0;
    std::uint8_t Performance_Refresh_Email = 0;
    std::uint8_t Performance_Verify_Type = 0;
    std::uint8_t MailingList_Create = 0;
    std::uint8_t MailingList_Delete_Ivalid_Addresses = 0;
    std::uint8_t MailingList_Delete_Uncertan_Addresses = 0;
    std::uint8_t MailingList_Delete_Mode = 0;
    std::uint8_t MailingList_Delete_Only_Field_Mode = 0;
    std::uint8_t MailingList_Overwrite_Mode = 0;
    std::uint8_t Language = 0;
    std::uint8_t Log_Update_Mode = 0;
    std::int32_t Log_Max_File_Size = 0;
    // Most conversations at once with one mail exchanger (large providers refuse more from one
    // client). Read with the others, whatever Performance_Mode says; it has no control in the
    // dialog, and its line is written only when it differs from the default, so a file that never
    // set it stays as it was. Below 1 (never set) means the default.
    std::int32_t Performance_Max_Per_Server = 0;
    // The SOCKS5 proxy the SMTP connections go through, "host:port"; empty for direct connections.
    // Its lines are written only when set, so a file that never set them stays as it was.
    std::string General_Proxy;
    std::string General_Proxy_User; // empty: no authentication offered
    // The proxy password: held in memory only, given by the front end for its run, and never
    // written to the settings file or the log.
    std::string Proxy_Password;
    // 1: after a domain's first valid row in a run, its exchanger is asked once more for a
    // made-up mailbox; when that is accepted too, the domain's valid rows say it accepts any
    // address. On when the file does not say (check box "ChkAcceptAll").
    std::uint8_t Performance_AcceptAll_Check = 1;
};

extern Record_GlobalSetting GlobalSetting;

// The detections the reading of the settings calls for automatic values: the system's DNS servers
// and the HELO and MAIL FROM domains. The network engine installs them; until then they leave the
// values as they are.
using Rilevatore_DNS = std::function<void(std::string& Primario, std::string& Secondario)>;
using Rilevatore_Mittente = std::function<void(std::string& HELO, std::string& MAIL_FROM)>;
void Imposta_Rilevatore_DNS(Rilevatore_DNS Funzione);
void Imposta_Rilevatore_Mittente(Rilevatore_Mittente Funzione);
void Rileva_Server_DNS(std::string& Primario, std::string& Secondario);
void Rileva_HELO_E_MAIL_FROM(std::string& HELO, std::string& MAIL_FROM);

// The default performance presets (Performance_Mode 0).
constexpr std::int16_t Preset_Response_Time = 2000;
constexpr std::int32_t Preset_Final_TimeOut = 2;
constexpr std::int32_t Preset_Max_Email = 50;
constexpr std::uint8_t Preset_Refresh_Email = 10;
// Performance_Max_Per_Server when the file does not set it.
constexpr std::int32_t Predefinito_Max_Per_Server = 5;
// The value in force: the setting, or the default when it is not set.
std::int32_t Max_Per_Server();

// Why a value of General_HELO (a domain name or an address literal such as [192.0.2.1]) or of
// General_MAIL_FROM (an address, or empty for the null sender) cannot be sent; "" when it can.
std::string Difetto_Mittente(const std::string& Chiave, const std::string& Valore);

// Reads a proxy address "host:port": the host a DNS name or a dotted IPv4 address, the port 1 to
// 65535. False with the reason (in English) for anything else. No lookup is made.
bool Leggi_Indirizzo_Proxy(const std::string& Testo, std::string& Host, std::uint16_t& Porta,
                           std::string& Errore);

enum class Tipo_Controllo { Opzione, Testo, Casella, Combo, Cornice, Etichetta };

// One control of the settings dialog. Option buttons of a group share the name and differ by index.
struct Controllo {
    std::string Nome;
    int Indice = -1; // -1 for controls outside a control array
    Tipo_Controllo Tipo = Tipo_Controllo::Etichetta;
    std::string Testo;       // text boxes and combo boxes
    int Valore = 0;          // option buttons: 1 selected; check boxes: 0 or 1
    bool Abilitato = true;   // the control's own state
    std::string Contenitore; // the frame it sits in, or empty
    int Lunghezza_Max = 0;   // text boxes: longest input, 0 = no limit
    enum class Filtro { Nessuno, Cifre, Cifre_E_Punto } Filtro_Tasti = Filtro::Nessuno;
};

using Variabile_Impostazione = std::variant<std::uint8_t*, std::int16_t*, std::int32_t*, std::string*>;

class FrmGlobalSetting {
public:
    // The controls in their initial state, before any file is read.
    FrmGlobalSetting();

    // The file operations. OpenFileGlobal reads only a regular file; when it cannot, it returns
    // false with the reason in *Errore (when given) and leaves the settings as they were.
    bool OpenFileGlobal(const std::string& NomeFile, bool& DatiModificati, bool StatoUscitaForm,
                        bool IgnoraOggetti, std::string* Errore = nullptr);
    void LeggiRiga(const std::string& StrCorrente, const std::string& Costante,
                   Variabile_Impostazione Variabile, const std::string& NomeOggetto, bool& DatiModificati,
                   bool StatoUscitaForm, bool IgnoraOggetti);
    bool SaveFileGlobal(const std::string& NomeFile);
    // Steps 2 and 3 of the reading, on a file's content already in memory: the records into
    // GlobalSetting and (unless IgnoraOggetti) into the controls.
    void Leggi_Record_Impostazioni(const std::string& Contenuto, bool& DatiModificati, bool StatoUscitaForm,
                                   bool IgnoraOggetti);
    std::uint8_t Return_Opt_Value(const std::string& NomeOption) const;

    // What the window does with its controls; every change applies the rules between controls.
    void Seleziona_Opzione(const std::string& Nome, int Indice);
    void Imposta_Casella(const std::string& Nome, int Valore);
    void Imposta_Testo(const std::string& Nome, const std::string& Testo);
    // A key typed at the end of a text box: applies the key filter and the length limit. Backspace
    // is "\b". Returns whether the key was taken.
    bool Digita(const std::string& Nome, char Tasto);
    // The key filter of a text box: whether the character may be typed into it. No box takes a
    // control character (a line end, a tab): they are all one-line boxes.
    bool Ammesso(const std::string& Nome, char Carattere) const;
    // Text that reaches a box otherwise than by a typed key (pasted, dropped): only the characters
    // the box's key filter admits, in their order. The length limit is the box's own business,
    // since what fits depends on where the text goes and on what it replaces.
    std::string Filtra_Testo(const std::string& Nome, const std::string& Testo) const;

    const std::vector<Controllo>& Controlli() const { return controlli_; }
    const Controllo* Trova(const std::string& Nome, int Indice = -1) const;
    // Whether the control can be used: its own state and that of every frame around it.
    bool Utilizzabile(const std::string& Nome, int Indice = -1) const;

    // Called after every change of a control, for the window to redraw.
    std::function<void()> Al_Cambiamento;

private:
    Controllo* Trova_(const std::string& Nome, int Indice);
    void Abilita(const std::string& Nome, bool Stato);
    void Applica_Regole_Opzione(const std::string& Nome, int Indice);
    void Applica_Regola_Lista();
    void Applica_Regola_Tipo_Cancellazione();
    std::string Testo_Se_Abilitato(const std::string& Nome) const;
    void Notifica();

    std::vector<Controllo> controlli_;
    // While a whole file is read, the lines it ignores are kept here and logged once it is read:
    // the log's size limit is itself one of its lines (the last the writer puts).
    std::vector<std::string>* Righe_Ignorate_ = nullptr;
    // While the settings file is read: the HELO and MAIL FROM values refused, each with why.
    std::vector<std::string>* Valori_Rifiutati_ = nullptr;
};

} // namespace orvalis
