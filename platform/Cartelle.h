// Where the host's well-known places are. The platform keeps its own state (registry store,
// drive C) under one root folder: $ORVALIS_ROOT when set, else ~/.local/share/orvalis-platform.
// The desktop folders follow the freedesktop conventions (HOME, XDG_DATA_HOME, XDG_DESKTOP_DIR).
#pragma once

#include <string>

namespace orvalis {

// Shortcuts are freedesktop launcher files.
constexpr const char* Estensione_Collegamento = ".desktop";
// The platform family this host reports to the programs: the newest one.
constexpr int Codice_Piattaforma_Windows = 3;

// Special-folder numbers the programs ask for.
constexpr int CSIDL_COMMON_PROGRAMS = 23;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 25;
constexpr int CSIDL_PROGRAM_FILES = 38;

// The user's home folder, without a trailing separator ($HOME, else the password database).
std::string Cartella_Home();
// The platform root for the user's own state, without a trailing separator.
std::string Cartella_Radice();
// The folder holding the machine-wide registry store when an installation was made as root.
std::string Cartella_Radice_Sistema();

// Drive C:, the Windows folder and the system folder, each with a trailing separator. They are
// created when missing (as far as the file system allows), since the programs take them as given.
std::string Cartella_Drive_C();
std::string Cartella_Windows();
std::string Cartella_Sistema();

// Whether an installation made by this process is for every user of the machine: true for root,
// false for anybody else. ORVALIS_INSTALL_SCOPE=system or =user says it instead (the tests run as
// root and drive both kinds).
bool Installazione_Per_Tutti();

// The program-files folder a new machine registry starts with: /opt for an installation for every
// user, ~/.local/opt else.
std::string Cartella_Programmi_Predefinita();
// The program-files folder as the registry says it (value ProgramFilesDir of
// SOFTWARE\Microsoft\Windows\CurrentVersion under HKEY_LOCAL_MACHINE); empty when not set.
std::string Cartella_Programmi();

// The user's configuration and state folders ($XDG_CONFIG_HOME, else ~/.config; $XDG_STATE_HOME,
// else ~/.local/state), without a trailing separator. A relative value is ignored, as the
// freedesktop conventions say.
std::string Cartella_Configurazione_Utente();
std::string Cartella_Stato_Utente();

// Whether the folder exists but this process may not create and replace files in it (no right,
// a read-only file system). A missing folder is not read-only: it is simply not there.
bool Cartella_Di_Sola_Lettura(const std::string& Cartella);

// A special folder by its number, without a trailing separator; empty for a folder this host
// does not know. 23: applications menu folder (for an installation for every user, the first
// system data folder of $XDG_DATA_DIRS, where every user's menu finds it), 25: desktop folder,
// 38: program files.
std::string Cartella_Speciale(int Csidl);

} // namespace orvalis
