// The open and save file dialogs every command that picks a file goes through. A filter is a list
// of description and pattern pairs separated by NUL characters ("File dat (*.dat)\0*.dat\0"),
// several patterns of one pair separated by ";"; its first pair is preselected.
#pragma once

#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace orvalis::qt {

// Joins description and pattern pairs into a dialog filter.
std::string Unisci_Filtro(const std::vector<std::pair<std::string, std::string>>& Coppie);

// The open dialog, owned by Finestra. Elenco receives the chosen files with their full paths, in
// the order they were picked, or one empty element when the user cancels. An empty filter means
// every file; an empty title means "Select File/s". A name typed without extension that does not
// exist is taken with ".bas" when that file exists.
void Dialogo_Apri_File(QWidget* Finestra, std::vector<std::string>& Elenco, bool Multipla,
                       const std::string& Filtro, const std::string& Cartella_Iniziale,
                       const std::string& Nome_Iniziale, const std::string& Titolo);

// The save dialog, owned by Finestra: asks before an existing file is overwritten and adds
// Estensione to a name typed without one. Risultato receives the chosen path, or an empty string
// when the user cancels.
void Dialogo_Salva_File(QWidget* Finestra, std::string& Risultato, const std::string& Filtro,
                        const std::string& Cartella_Iniziale, const std::string& Nome_Iniziale,
                        const std::string& Titolo, const std::string& Estensione);

} // namespace orvalis::qt
