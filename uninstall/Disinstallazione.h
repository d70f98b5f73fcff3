// Uninstall: removes the uninstall entry, the launchers and, through the removal script the script
// host runs once this program has ended, the installation folder and the menu folder.
#pragma once

#include <array>
#include <string>

namespace orvalis::uninstall {

constexpr const char* Chiave_Disinstallazione =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalis";
// The script host, beside the uninstaller.
constexpr const char* Programma_Host_Script = "orvalis-script";

// The four messages in the language of the settings file "globalsetting.dat" in Cartella (any
// letter case of the name): 0 not installed, 1 and 2 the question around the folder, 3 done.
std::array<std::string, 4> CaricaMessaggi(const std::string& Cartella);

// Writes the nine-line removal script (replacing an existing file). False on failure.
bool ScriviScriptDisinstallazione(const std::string& Script, const std::string& PathInstall,
                                  const std::string& Cartella_Menu, const std::string& Messaggio_Fine);

// Why PathInstall must not be handed to the removal script (empty when it may): a quote or a line
// break in it, a protected folder, or a folder that does not hold the installed Uninstall.
std::string Motivo_Rifiuto(const std::string& PathInstall);

// The uninstaller's run from its own folder. Returns the exit code.
int Esegui_Uninstall(const std::string& Cartella);

} // namespace orvalis::uninstall
