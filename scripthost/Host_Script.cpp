/*
 * Parses and carries out the uninstaller's removal script. Leggi_Script matches nine fixed line
 * patterns and extracts two folders, the script path and the message. Esegui_Script reads the file
 * and checks that it names itself. It then waits for the given process, deletes the folders
 * through Elimina_Cartella, removes the script and shows the message. Failures are logged through
 * RegistraErroreNonGestito.
 */
#include "scripthost/Host_Script.h"

#include "common/Errori.h"
#include "common/Funzioni_Shell.h"
#include "common/Interfacce.h"
#include "platform/File.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orvalis::scripthost {
namespace {

// Drops one CR per line, so CRLF and LF read alike; "a\r\nb\n" gives "a","b", with no trailing
// empty line.
std::vector<std::string> Righe(const std::string& Testo) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i < Testo.size()) {
        std::size_t j = Testo.find('\n', i);
        if (j == std::string::npos) j = Testo.size();
        std::string riga = Testo.substr(i, j - i);
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        r.push_back(riga);
        i = j + 1;
    }
    return r;
}

} // namespace

bool Leggi_Script(const std::string& Testo, Script_Rimozione& Script, std::string& Errore) {
    const std::vector<std::string> righe = Righe(Testo);
    if (righe.size() != 9) {
        Errore = "the script has " + std::to_string(righe.size()) + " lines, not 9";
        return false;
    }
    // A quoted text: anything but a quote or a line end.
    const std::string t = "\"([^\"]*)\"";
    const std::regex forme[9] = {
        std::regex("For i=1 to 100"),
        std::regex("Next"),
        std::regex("Set oShell = CreateObject\\(\"Wscript\\.Shell\"\\)"),
        std::regex(""),
        std::regex("Set fs = CreateObject\\(\"Scripting\\.FileSystemObject\"\\)"),
        std::regex("if fs\\.FolderExists\\(" + t + "\\) then fs\\.deletefolder " + t + " , True"),
        std::regex("if fs\\.FolderExists\\(" + t + "\\) then fs\\.deletefolder " + t + ", True"),
        std::regex("fs\\.deleteFile\\(" + t + "\\)"),
        std::regex("Msgbox " + t + " ,, \"Uninstall\""),
    };
    std::smatch m[9];
    for (int i = 0; i < 9; ++i)
        if (!std::regex_match(righe[static_cast<std::size_t>(i)], m[i], forme[i])) {
            Errore = "line " + std::to_string(i + 1) + " is not a statement of the removal script";
            return false;
        }
    // A folder is deleted only when the test is on the same folder.
    if (m[5][1] != m[5][2] || m[6][1] != m[6][2]) {
        Errore = "a folder is tested under one name and deleted under another";
        return false;
    }
    Script.Cartella_Installazione = m[5][1];
    Script.Cartella_Menu = m[6][1];
    Script.File_Script = m[7][1];
    Script.Messaggio = m[8][1];
    return true;
}

bool Elimina_Cartella(const std::string& Cartella, bool Installazione, std::string& Errore) {
    namespace fs = std::filesystem;
    std::string motivo;
    if (Cartella_Protetta(Cartella, motivo)) {
        Errore = "'" + Cartella + "' is " + motivo;
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused.
    if (::lstat(Cartella.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Errore = "'" + Cartella + "' is not a folder";
        return false;
    }
    // Uninstall must be a regular file directly inside, not a link.
    if (Installazione && (::lstat((Cartella + "/Uninstall").c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        Errore = "'" + Cartella + "' does not hold the installed Uninstall";
        return false;
    }
    // Read-only folders get their owner's write right back, so what is inside can go.
    std::error_code ec;
    ::chmod(Cartella.c_str(), 0700);
    // Each real subfolder gets owner rwx before remove_all; unreadable entries are skipped, and a
    // walk error only ends the loop.
    for (auto i =
             fs::recursive_directory_iterator(Cartella, fs::directory_options::skip_permission_denied, ec);
         !ec && i != fs::recursive_directory_iterator(); i.increment(ec))
        if (i->is_directory(ec) && !i->is_symlink(ec)) ::chmod(i->path().c_str(), 0700);
    fs::remove_all(Cartella, ec);
    if (ec) {
        Errore = "'" + Cartella + "': " + ec.message();
        return false;
    }
    return true;
}

// A Pid of zero or less means there is nothing to wait for.
void Attendi_Processo(int Pid, double Massimo_Secondi) {
    if (Pid <= 0) return;
    const auto fine =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(Massimo_Secondi));
    // When no pidfd can be had, the process is probed every 50 ms until the deadline.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    if (fd >= 0) {
        // Readable once the process has ended, zombie or not.
        pollfd p{fd, POLLIN, 0};
        const auto resto =
            std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
        ::poll(&p, 1, static_cast<int>(std::max<long long>(0, resto.count())));
        ::close(fd);
        return;
    }
    // Signal 0 only tests existence; EPERM means the process exists under another user.
    while ((::kill(Pid, 0) == 0 || errno == EPERM) && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int Esegui_Script(const std::string& Percorso, int Pid) {
    std::string testo, errore;
    Script_Rimozione s;
    // The file is read with a 64 KiB limit and parsed before anything is touched; a bad script
    // exits with 2.
    if (!Leggi_File_Regolare(Percorso, testo, errore, 64 * 1024) || !Leggi_Script(testo, s, errore)) {
        RegistraErroreNonGestito("Script", "Esegui_Script", 13, 1,
                                 Percorso + ": " + errore + "; nothing was run");
        return 2;
    }
    // The path is compared as text with the one the script was run from.
    if (s.File_Script != Percorso) {
        RegistraErroreNonGestito("Script", "Esegui_Script", 13, 8,
                                 Percorso + ": the script deletes another file; nothing was run");
        return 2;
    }
    Attendi_Processo(Pid, 60);
    int codice = 0;
    std::error_code ec;
    // A folder already gone is no error; code 1 only when an existing folder cannot be deleted.
    if (std::filesystem::is_directory(s.Cartella_Installazione, ec) &&
        !Elimina_Cartella(s.Cartella_Installazione, true, errore)) {
        RegistraErroreNonGestito("Script", "Esegui_Script", 75, 6, errore);
        codice = 1;
    }
    if (std::filesystem::is_directory(s.Cartella_Menu, ec)) {
        const std::string nome = std::filesystem::path(s.Cartella_Menu).filename().string();
        // Deleted only when its last path part is exactly "Orvalis".
        if (nome != "Orvalis") {
            RegistraErroreNonGestito("Script", "Esegui_Script", 75, 7,
                                     "'" + s.Cartella_Menu + "' is not the menu folder");
            codice = 1;
        } else if (!Elimina_Cartella(s.Cartella_Menu, false, errore)) {
            RegistraErroreNonGestito("Script", "Esegui_Script", 75, 7, errore);
            codice = 1;
        }
    }
    // Removed whatever happened to the folders; the exit code reflects the folders only.
    std::filesystem::remove(s.File_Script, ec);
    MsgBox(s.Messaggio, Icona_Messaggio::Nessuna, Pulsanti_Messaggio::Ok, "Uninstall");
    return codice;
}

} // namespace orvalis::scripthost
