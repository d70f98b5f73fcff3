// What the desktop program does from its start until its main window is shown, without the
// window itself: program folder, prerequisite files, installation check, sockets, settings, log.
#pragma once

#include <string>

namespace orvalis {

// The program's run-time library, which must sit in the program folder beside GlobalSetting.dat.
constexpr const char* File_Libreria_Runtime = "libOrvalisRuntime.so";
// The uninstall entry the installer writes under HKEY_LOCAL_MACHINE; without it Orvalis refuses to run.
constexpr const char* Chiave_Disinstallazione =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalis";

struct Opzioni_Avvio {
    // orvalis-cli runs from a build tree or an installation alike and skips the installation check.
    bool Controlla_Installazione = true;
    // orvalis-cli may read a settings file of another name; its folder is then the program folder,
    // and only that file is required there (the run-time library is already loaded).
    std::string File_Impostazioni;
};

// Sets CartellaProgramma to Cartella (a separator is added when missing), checks the prerequisite
// files and the installation, starts the socket layer, reads the settings (with their detections
// and the language table) and resets the in-memory log. Returns false after showing the message
// of a failed check: the program must then end without showing any window.
bool Avvia_Orvalis(const std::string& Cartella, const Opzioni_Avvio& Opzioni = {});

} // namespace orvalis
