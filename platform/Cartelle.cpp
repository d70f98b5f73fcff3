/*
 * Works out host folder locations from environment variables, the password database, the
 * freedesktop user-dirs file and the platform's registry. Each getter reads its variables afresh
 * on every call and strips trailing slashes. The XDG getters fall back to a path under
 * Cartella_Home when their variable is unset or relative. Drive C, Windows and System32 build on
 * one another, and each call creates its folder. Cartella_Speciale maps the three special-folder
 * numbers onto these helpers.
 */
#include "platform/Cartelle.h"

#include "platform/Registro.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

// An unset and an empty variable both give an empty string, so callers treat them alike.
std::string Variabile(const char* Nome) {
    const char* v = std::getenv(Nome);
    return v ? std::string(v) : std::string();
}

// A lone "/" is kept: "/home/u//" gives "/home/u", and "/" stays "/".
std::string Senza_Separatore_Finale(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string Crea_Cartella(const std::string& Percorso) {
    std::error_code ec;
    std::filesystem::create_directories(Percorso, ec); // a failure shows when the folder is used
    return Percorso;
}

// The desktop folder from the user-dirs file: a line XDG_DESKTOP_DIR="$HOME/Desktop" or with an
// absolute path; anything else is not ours to interpret.
std::string Desktop_Da_User_Dirs() {
    std::string config = Variabile("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = Cartella_Home() + "/.config";
    std::ifstream f(config + "/user-dirs.dirs");
    std::string riga;
    const std::string chiave = "XDG_DESKTOP_DIR=\"";
    while (std::getline(f, riga)) {
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        // The size check stops a line holding only the key and its opening quote from taking that
        // quote as the closing one.
        if (riga.rfind(chiave, 0) != 0 || riga.size() < chiave.size() + 1 || riga.back() != '"') continue;
        std::string valore = riga.substr(chiave.size(), riga.size() - chiave.size() - 1);
        // "$HOME/Desktop" becomes the home folder plus "/Desktop". A value that is still not
        // absolute is skipped, and the first usable line wins.
        if (valore.rfind("$HOME", 0) == 0) valore = Cartella_Home() + valore.substr(5);
        if (!valore.empty() && valore.front() == '/') return Senza_Separatore_Finale(valore);
    }
    return {};
}

} // namespace

std::string Cartella_Home() {
    std::string home = Variabile("HOME");
    if (home.empty()) {
        // getpwuid_r stores the entry's strings in this buffer; a failure or no entry leaves home
        // empty.
        std::vector<char> buffer(16384);
        passwd voce{};
        passwd* trovata = nullptr;
        if (getpwuid_r(getuid(), &voce, buffer.data(), buffer.size(), &trovata) == 0 && trovata &&
            trovata->pw_dir)
            home = trovata->pw_dir;
    }
    if (home.empty()) home.assign(1, '/'); // (assigning the literal trips a false -Wrestrict at -O3)
    return Senza_Separatore_Finale(home);
}

std::string Cartella_Radice() {
    const std::string radice = Variabile("ORVALIS_ROOT");
    // ORVALIS_ROOT is used as given, relative or not.
    if (!radice.empty()) return Senza_Separatore_Finale(radice);
    return Cartella_Home() + "/.local/share/orvalis-platform";
}

std::string Cartella_Radice_Sistema() {
    return "/var/lib/orvalis-platform";
}

// Each call rebuilds the chain, so Cartella_Sistema creates drive_c, Windows and System32 in turn.
std::string Cartella_Drive_C() {
    return Crea_Cartella(Cartella_Radice() + "/drive_c/");
}
std::string Cartella_Windows() {
    return Crea_Cartella(Cartella_Drive_C() + "Windows/");
}
std::string Cartella_Sistema() {
    return Crea_Cartella(Cartella_Windows() + "System32/");
}

bool Installazione_Per_Tutti() {
    const std::string ambito = Variabile("ORVALIS_INSTALL_SCOPE");
    if (ambito == "system") return true;
    if (ambito == "user") return false;
    // Any other value, or none, falls back to the effective user id.
    return geteuid() == 0;
}

std::string Cartella_Programmi_Predefinita() {
    return Installazione_Per_Tutti() ? std::string("/opt") : Cartella_Home() + "/.local/opt";
}

namespace {

// Whether the user may create or write in Percorso: the folder itself, or the nearest folder above
// it that exists.
bool Si_Puo_Scrivere(std::string Percorso) {
    // Climbs one component at a time until something exists: "/a/b/c" tries "/a/b/c", then "/a/b",
    // then "/a", and then "/" directly. An existing non-folder answers false, and a relative path
    // with no slash left answers false.
    while (!Percorso.empty()) {
        struct stat st {};
        if (::stat(Percorso.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(Percorso.c_str(), W_OK) == 0;
        const auto barra = Percorso.find_last_of('/');
        if (barra == std::string::npos) return false;
        Percorso.resize(barra == 0 ? 1 : barra);
        if (Percorso == "/") return ::access("/", W_OK) == 0;
    }
    return false;
}

} // namespace

std::string Cartella_Programmi() {
    HKEY chiave = 0;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", &chiave) !=
        ERROR_SUCCESS)
        return {};
    std::string testo;
    DWORD tipo = 0, dimensione = 0;
    // The first query fetches only the type and size; only string types go on to read the bytes.
    if (RegQueryValueExA(chiave, "ProgramFilesDir", nullptr, &tipo, nullptr, &dimensione) == ERROR_SUCCESS &&
        (tipo == REG_SZ || tipo == REG_EXPAND_SZ)) {
        testo.assign(dimensione, '\0');
        if (RegQueryValueExA(chiave, "ProgramFilesDir", nullptr, &tipo, testo.data(), &dimensione) ==
            ERROR_SUCCESS)
            testo.resize(std::min<std::size_t>(dimensione, testo.find('\0')));
        else
            testo.clear();
    }
    // Reached by every path once the key opened, so the key is always closed.
    RegCloseKey(chiave);
    return testo;
}

std::string Cartella_Configurazione_Utente() {
    const std::string c = Variabile("XDG_CONFIG_HOME");
    return !c.empty() && c.front() == '/' ? Senza_Separatore_Finale(c) : Cartella_Home() + "/.config";
}

std::string Cartella_Stato_Utente() {
    const std::string c = Variabile("XDG_STATE_HOME");
    return !c.empty() && c.front() == '/' ? Senza_Separatore_Finale(c) : Cartella_Home() + "/.local/state";
}

bool Cartella_Di_Sola_Lettura(const std::string& Cartella) {
    // errno is read only after access fails; other errors, such as a missing folder, give false.
    if (access(Cartella.c_str(), W_OK | X_OK) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::string Cartella_Speciale(int Csidl) {
    switch (Csidl) {
    case CSIDL_COMMON_PROGRAMS: {
        if (Installazione_Per_Tutti()) {
            // The first absolute folder of the system's data folders; the freedesktop default
            // when none is set (the local one: /usr/share belongs to the packages).
            const std::string elenco = Variabile("XDG_DATA_DIRS");
            std::size_t inizio = 0;
            // Using <= lets a trailing empty entry be examined. Empty and relative entries are
            // skipped, so "rel:/usr/local/share" gives "/usr/local/share/applications".
            while (inizio <= elenco.size()) {
                std::size_t fine = elenco.find(':', inizio);
                if (fine == std::string::npos) fine = elenco.size();
                const std::string voce = elenco.substr(inizio, fine - inizio);
                if (!voce.empty() && voce.front() == '/')
                    return Senza_Separatore_Finale(voce) + "/applications";
                inizio = fine + 1;
            }
            return "/usr/local/share/applications";
        }
        std::string dati = Variabile("XDG_DATA_HOME");
        if (dati.empty() || dati.front() != '/') dati = Cartella_Home() + "/.local/share";
        return Senza_Separatore_Finale(dati) + "/applications";
    }
    case CSIDL_COMMON_DESKTOPDIRECTORY: {
        const std::string desktop = Variabile("XDG_DESKTOP_DIR");
        if (!desktop.empty() && desktop.front() == '/') return Senza_Separatore_Finale(desktop);
        const std::string da_file = Desktop_Da_User_Dirs();
        return da_file.empty() ? Cartella_Home() + "/Desktop" : da_file;
    }
    case CSIDL_PROGRAM_FILES: {
        // The folder the registry names, where this user may install into it; otherwise (a system
        // folder left in the registry by a package, for a user installation) the user's own.
        const std::string registrata = Cartella_Programmi();
        // An unset registry value yields an empty result here, not the default folder.
        if (registrata.empty() || Si_Puo_Scrivere(registrata)) return Senza_Separatore_Finale(registrata);
        return Senza_Separatore_Finale(Cartella_Programmi_Predefinita());
    }
    default:
        // Any other number gives an empty path.
        return {};
    }
}

} // namespace orvalis
