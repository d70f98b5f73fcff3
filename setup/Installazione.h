// The installer's state, its script setup.inf, its language table and the installation proper,
// without any window: the pages (Pagine_Setup) call into here.
#pragma once

#include "core/Lingua.h" // Tabella_Testi

#include <string>
#include <string_view>

namespace orvalis::setup {

// The uninstall entry the installer writes under HKEY_LOCAL_MACHINE.
constexpr const char* Chiave_Disinstallazione =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalis";
// Where the run-as-administrator marks live under HKEY_CURRENT_USER.
constexpr const char* Chiave_Livelli =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// The installer's process-wide state; the setup folder itself is CartellaProgramma.
struct Stato_Setup {
    std::string NomeProdotto;
    int Lingua = 0; // 0 Italian ... 8 Chinese (traditional)
    Tabella_Testi TestiLingua;
    std::string PercorsoInstallazione; // ends in '/'
    bool ErroriInstallazione = false;
};
extern Stato_Setup Setup;

// --- setup.inf -------------------------------------------------------------------------------

// The value of Chiave in section Sezione of the script text, read as the installer reads it: the
// key is matched as a prefix of the line, one separator character is skipped, the value is taken
// unchanged; a match clears the in-section flag, the next section header does not; the whole text
// is always read, so a later occurrence of the section wins. Trovato tells whether a non-empty
// value was found.
std::string Valore_Ini(std::string_view Testo, const std::string& Sezione, const std::string& Chiave,
                       bool& Trovato);
// The same on CartellaProgramma + "setup.inf"; the default when no value was found. A script that
// cannot be read is reported (module "Generale") and gives the empty text, not the default.
std::string LeggiFileIni(const std::string& Sezione, const std::string& Chiave, const std::string& Difetto);

// --- destinations ----------------------------------------------------------------------------

struct Destinazione_Risolta {
    std::string Percorso; // the final path
    std::string Relativo; // the text with <AppPath> removed, before the folder is put in
};
// <WinPath>, <SysPath>, then <AppPath> replaced (every occurrence, case-sensitive), then every
// doubled separator "//" reduced to one.
Destinazione_Risolta Risolvi_Destinazione(const std::string& Destinazione,
                                          const std::string& Cartella_Windows,
                                          const std::string& Cartella_Sistema,
                                          const std::string& Cartella_App);

enum class Classe_File { Impostazioni, Componente, Eseguibile_Camuffato, Altro };
Classe_File Classifica_File(const std::string& Relativo, const std::string& Percorso);
// GlobalSetting.dat gives GlobalSetting_Backup.dat.
std::string Nome_Backup(const std::string& Percorso);

// --- installed copy --------------------------------------------------------------------------

// The installed version from the entry's DisplayName: what follows "Orvalis" (any other name: its
// last four characters), or "0" when that does not begin with a number other than 0.
std::string Versione_Installata(const std::string& DisplayName);
// The question for an installed copy: 21 newer, 22 older, 23 the same version (compared as texts).
int Domanda_Versione(const std::string& Installata, const std::string& Nuova);

// --- language --------------------------------------------------------------------------------

std::string Nome_File_Lingua_Setup(int Lingua);
// Loads the installer's language file of Setup.Lingua. False when the file is missing: the caller
// has then shown the message and must end the installer.
bool RiempiArrayLingua();
// Text n (0..1000) of the installer's table; a larger n is reported and gives the empty text.
std::string Traduci(int n);

// --- installation ----------------------------------------------------------------------------

// Rewrites the settings file with its Language line set to Lingua (no line added when none).
void AggiornaLinguaProgramma(const std::string& File, int Lingua);
// Starts the host's registration tool for a component; success is never checked.
void RegistraDLL(const std::string& File, const std::string& Extra);
// Copies, backs up, renames and registers every file of the script, writes the uninstall entry,
// the launchers and the run-as-administrator mark. Returns the error list (empty when every file
// was installed); Setup.ErroriInstallazione tells whether anything failed. The list is shown by
// the caller.
std::string CopiaTuttiFile();

} // namespace orvalis::setup
