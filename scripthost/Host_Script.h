// The script host that finishes an uninstallation: it runs the nine-line removal script the
// uninstaller writes, and nothing else. Every line must be the statement of its place in that
// form; a script with any other statement is refused whole, before anything is done.
#pragma once

#include <string>
#include <vector>

namespace orvalis::scripthost {

struct Script_Rimozione {
    std::string Cartella_Installazione, Cartella_Menu, File_Script, Messaggio;
};

// Reads the script's text. False (and Errore naming the line) when it is not the removal script.
bool Leggi_Script(const std::string& Testo, Script_Rimozione& Script, std::string& Errore);

// Deletes a folder with everything in it, read-only files and folders included, without following
// links. Refused (false, Errore) for a protected folder; Installazione adds the rule that the folder
// must hold the installed Uninstall.
bool Elimina_Cartella(const std::string& Cartella, bool Installazione, std::string& Errore);

// Waits until the process Pid has ended (at most Massimo_Secondi).
void Attendi_Processo(int Pid, double Massimo_Secondi);

// Runs the script file: the pause (the end of process Pid, when given), the two folders, the
// script itself, and the closing notice through the message port. Returns the exit code.
int Esegui_Script(const std::string& Percorso, int Pid);

} // namespace orvalis::scripthost
