// Small operations on the file system and the desktop that the installer and the uninstaller
// share: special folders, the Windows and system folders of the host, existence tests, the parent
// of a path, menu and desktop launchers, the platform code, the version of a file, and a wait that
// keeps the windows alive. Paths use '/' as their separator.
#pragma once

#include <string>

namespace orvalis {

// A special folder by its number (23 menu folder, 25 desktop, 38 program files), without a
// trailing separator; empty when the host does not know it.
std::string GetSpecialfolder(int Csidl);
// The host's system and Windows folders, each with a trailing separator; empty on failure.
std::string SystemDir();
std::string WindowsDir();

// True when a regular, visible file matches the path (wildcards * ? [..] match as in the shell);
// hidden files (a name starting with '.') and folders are not seen. When the query itself fails,
// the failure is reported and the answer is true.
bool ChkFile(const std::string& Percorso);
// The same query including folders; a path ending in '/' names the folder itself.
bool PathExists(const std::string& Percorso);

// The parent folder of a path. A trailing separator is first removed from Percorso itself; a path
// without a separator is its own result; a result that would be empty is the root "/".
std::string PercorsoRadice(std::string& Percorso);

// Writes the launcher Cartella/Nome.desktop for Destinazione, replacing one of that name. A
// program gets an Application entry (its icon is the "orvalis.png" beside it, when there is one),
// any other file a Link entry. A failure is reported and the launcher skipped.
void CreateShortcut(const std::string& Destinazione, const std::string& Cartella, const std::string& Nome);
// The text of a launcher as CreateShortcut writes it (for the tests and the package build).
std::string Testo_Collegamento(const std::string& Destinazione, const std::string& Nome);

// The platform code of the host: 3, the newest family.
int VersioneWindows();

// The version of a shared library from the numbers its ELF SONAME ends with ("libx.so.6.1.97.82"
// gives 6.1.97.82; missing numbers are 0); empty for a file that has none.
std::string VersioneFile(const std::string& Percorso);

// Waits the given seconds on the monotonic clock, letting window events run meanwhile.
void Ritardo(double Secondi);

} // namespace orvalis

namespace orvalis {

// Whether a folder is one an uninstallation must never delete: a relative path, a file-system
// root, a folder of the system (/usr, /etc, /opt, ... and every folder just under the root), the
// home folder or one above it, or one of the user's own standard folders. Motivo says which.
bool Cartella_Protetta(const std::string& Cartella, std::string& Motivo);

} // namespace orvalis
