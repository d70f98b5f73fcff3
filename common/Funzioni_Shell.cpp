/*
 * Shell helpers for a Linux desktop: folder lookups that end in '/', wildcard tests for files and
 * folders, desktop launcher files, a library version read from its ELF SONAME, a delay that keeps
 * the interface responsive, and a test that refuses system and home folders. Wildcard tests go
 * through glob in Cerca, and hidden names never count as found. Failures that are not plain
 * answers are reported through RegistraErroreNonGestito, and the routine then returns a fallback
 * value.
 */
#include "common/Funzioni_Shell.h"

#include "common/Errori.h"
#include "common/Interfacce.h"
#include "platform/Cartelle.h"
#include "platform/File.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

const char* const Modulo = "Generale";

std::string Nome_Finale(const std::string& Percorso) {
    const auto barra = Percorso.find_last_of('/');
    return barra == std::string::npos ? Percorso : Percorso.substr(barra + 1);
}

// Every entry that matches the path, as the shell's wildcards read it. False when the query
// itself failed (then Errore is set); no match is an empty list.
bool Cerca(const std::string& Percorso, std::vector<std::string>& Trovati, int& Errore) {
    Trovati.clear();
    glob_t g{};
    // GLOB_NOESCAPE makes a backslash an ordinary character, so only *, ? and [ ] act as
    // wildcards; no sorting is needed because callers only ask whether any match qualifies.
    const int esito = glob(Percorso.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g);
    if (esito == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i)
            Trovati.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    if (esito == 0 || esito == GLOB_NOMATCH) return true;
    // Any glob failure other than running out of memory, such as a read error, is mapped to EIO so
    // callers can report an errno-style number.
    Errore = esito == GLOB_NOSPACE ? ENOMEM : EIO;
    return false;
}

// An entry whose last name starts with '.' counts as absent, and so does an empty last name such
// as that of "/a/".
bool Visibile(const std::string& Percorso) {
    const std::string nome = Nome_Finale(Percorso);
    return !nome.empty() && nome.front() != '.';
}

// Text of a launcher's string value: backslashes and line ends escaped.
std::string Valore_Desktop(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\\')
            r += "\\\\";
        else if (c == '\t')
            r += "\\t";
        else
            r += c;
    }
    return r;
}

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped, and
// '%' doubled so it is not taken for a field code.
std::string Argomento_Exec(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') r += '\\';
        if (c == '%') r += '%';
        r += c;
    }
    // The outer pass doubles the backslashes added here, because launcher string values have an
    // escape layer of their own: 50% "x" becomes "50%% \"x\"" and is written as "50%% \\"x\\"".
    return Valore_Desktop(r + "\"");
}

std::string Url_File(const std::string& Percorso) {
    static const char* esa = "0123456789ABCDEF";
    std::string r = "file://";
    for (unsigned char c : Percorso) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            r += static_cast<char>(c);
        else {
            r += '%';
            r += esa[c >> 4];
            r += esa[c & 15];
        }
    }
    return r;
}

bool Eseguibile(const std::string& Percorso) {
    struct stat st {};
    return ::stat(Percorso.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Reads sizeof(T) raw bytes at Posizione, in host byte order; false when they are not all there,
// and the stream then stays failed for later reads.
template <class T> bool Leggi_A(std::ifstream& f, std::uint64_t Posizione, T& Valore) {
    f.seekg(static_cast<std::streamoff>(Posizione));
    return static_cast<bool>(f.read(reinterpret_cast<char*>(&Valore), sizeof Valore));
}

// The SONAME of a 64-bit little-endian ELF file, empty when it has none.
std::string Soname(const std::string& Percorso) {
    std::ifstream f(Percorso, std::ios::binary);
    Elf64_Ehdr h{};
    // Only the 64-bit little-endian layout is parsed, because the structs are read as is; an
    // unexpected program header size or more than 256 headers is refused, which bounds the reads.
    if (!f || !Leggi_A(f, 0, h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 ||
        h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB ||
        h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phnum > 256)
        return {};
    std::vector<Elf64_Phdr> segmenti(h.e_phnum);
    for (std::size_t i = 0; i < segmenti.size(); ++i)
        if (!Leggi_A(f, h.e_phoff + i * sizeof(Elf64_Phdr), segmenti[i])) return {};
    // A virtual address of the file's loaded image, turned into a file offset.
    auto Offset = [&](std::uint64_t Indirizzo, std::uint64_t& Risultato) {
        for (const Elf64_Phdr& p : segmenti)
            if (p.p_type == PT_LOAD && Indirizzo >= p.p_vaddr && Indirizzo - p.p_vaddr < p.p_filesz) {
                Risultato = p.p_offset + (Indirizzo - p.p_vaddr);
                return true;
            }
        return false;
    };
    for (const Elf64_Phdr& p : segmenti) {
        if (p.p_type != PT_DYNAMIC) continue;
        std::uint64_t tabella = 0, nome = 0;
        bool ha_nome = false;
        // Reading stops at DT_NULL, at the end of the segment's file bytes or after 1 MiB of
        // entries; DT_STRTAB gives the string table's address and DT_SONAME an offset into it.
        for (std::uint64_t o = 0; o + sizeof(Elf64_Dyn) <= p.p_filesz && o < (1u << 20);
             o += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d{};
            if (!Leggi_A(f, p.p_offset + o, d) || d.d_tag == DT_NULL) break;
            if (d.d_tag == DT_STRTAB) tabella = d.d_un.d_ptr;
            if (d.d_tag == DT_SONAME) {
                nome = d.d_un.d_val;
                ha_nome = true;
            }
        }
        std::uint64_t inizio = 0;
        // Only the first PT_DYNAMIC segment is looked at; with no SONAME, or a string table
        // outside every loaded segment, the answer is empty.
        if (!ha_nome || !Offset(tabella, inizio)) return {};
        f.seekg(static_cast<std::streamoff>(inizio + nome));
        std::string s;
        char c = 0;
        // The name ends at its NUL, at end of file or after 4096 bytes.
        while (s.size() < 4096 && f.get(c) && c != '\0')
            s += c;
        return s;
    }
    return {};
}

} // namespace

std::string GetSpecialfolder(int Csidl) {
    try {
        return Cartella_Speciale(Csidl);
    } catch (const std::exception& e) {
        // Any std::exception from the lookup is reported with error number 5 and turns into an
        // empty folder.
        RegistraErroreNonGestito(Modulo, "GetSpecialfolder", 5, 1, e.what());
        return {};
    }
}

std::string SystemDir() {
    std::string s = Cartella_Sistema();
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string WindowsDir() {
    std::string s = Cartella_Windows();
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// True when any visible match of the pattern is a regular file, links followed; a failed query is
// reported and answered true, where PathExists answers false.
bool ChkFile(const std::string& Percorso) {
    std::vector<std::string> trovati;
    int errore = 0;
    if (!Cerca(Percorso, trovati, errore)) {
        RegistraErroreNonGestito(Modulo, "ChkFile", errore, 1, " File = " + Percorso);
        return true;
    }
    for (const std::string& t : trovati) {
        struct stat st {};
        if (Visibile(t) && ::stat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

bool PathExists(const std::string& Percorso) {
    // A path ending in '/' is checked as one literal folder, with no wildcard expansion; otherwise
    // a visible file or folder among the matches is enough.
    if (!Percorso.empty() && Percorso.back() == '/') {
        struct stat st {};
        return ::stat(Percorso.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::vector<std::string> trovati;
    int errore = 0;
    if (!Cerca(Percorso, trovati, errore)) {
        RegistraErroreNonGestito(Modulo, "PathExists", errore, 1, " File = " + Percorso);
        return false;
    }
    for (const std::string& t : trovati) {
        struct stat st {};
        if (Visibile(t) && ::stat(t.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            return true;
    }
    return false;
}

// Changes its argument by dropping one trailing '/'. "/a/b/" gives "/a" and leaves "/a/b" behind;
// "/a" gives "/", and a name with no '/' is returned whole.
std::string PercorsoRadice(std::string& Percorso) {
    if (Percorso.size() > 1 && Percorso.back() == '/') Percorso.pop_back();
    const auto barra = Percorso.find_last_of('/');
    if (barra == std::string::npos) return Percorso;
    std::string r = Percorso.substr(0, barra);
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    return r.empty() ? std::string("/") : r;
}

std::string Testo_Collegamento(const std::string& Destinazione, const std::string& Nome) {
    std::string t = "[Desktop Entry]\n";
    // The folder with its trailing '/', or empty when the target has no '/', because npos + 1
    // wraps to 0.
    const std::string cartella = Destinazione.substr(0, Destinazione.find_last_of('/') + 1);
    if (Eseguibile(Destinazione)) {
        t += "Type=Application\nName=" + Valore_Desktop(Nome) + "\nComment=" + Valore_Desktop(Nome) +
             "\nExec=" + Argomento_Exec(Destinazione) + "\nPath=" + Valore_Desktop(cartella) + "\n";
        if (::access((cartella + "orvalis.png").c_str(), R_OK) == 0)
            t += "Icon=" + Valore_Desktop(cartella + "orvalis.png") + "\n";
        t += "Terminal=false\nCategories=Network;Email;\n";
    } else {
        t += "Type=Link\nName=" + Valore_Desktop(Nome) + "\nURL=" + Url_File(Destinazione) + "\n";
    }
    return t;
}

void CreateShortcut(const std::string& Destinazione, const std::string& Cartella, const std::string& Nome) {
    // A launcher file has one line per key: a line end in a value would start a key of its own.
    for (const std::string* s : {&Destinazione, &Cartella, &Nome})
        if (s->find_first_of("\r\n") != std::string::npos) {
            RegistraErroreNonGestito(Modulo, "CreateShortcut", EINVAL, 1, Nome + ": a line break in a path");
            return;
        }
    std::string errore;
    const std::string percorso = Cartella + "/" + Nome + Estensione_Collegamento;
    if (!Scrivi_File_Atomico(percorso, Testo_Collegamento(Destinazione, Nome), errore)) {
        RegistraErroreNonGestito(Modulo, "CreateShortcut", EIO, 2, percorso + ": " + errore);
        return;
    }
    // Desktops run only launchers that are marked executable.
    ::chmod(percorso.c_str(), 0755);
}

int VersioneWindows() {
    return Codice_Piattaforma_Windows;
}

std::string VersioneFile(const std::string& Percorso) {
    const std::string nome = Soname(Percorso);
    const auto so = nome.find(".so.");
    if (so == std::string::npos) return {};
    // One to four numbers of 0..65535 joined by '.', and nothing after them.
    std::vector<unsigned long> numeri;
    std::size_t i = so + 4;
    for (;;) {
        std::size_t j = i;
        while (j < nome.size() && std::isdigit(static_cast<unsigned char>(nome[j])))
            ++j;
        // The five-digit limit keeps stoul within range, so it cannot throw.
        if (j == i || j - i > 5) return {};
        const unsigned long n = std::stoul(nome.substr(i, j - i));
        if (n > 65535 || numeri.size() == 4) return {};
        numeri.push_back(n);
        if (j == nome.size()) break;
        if (nome[j] != '.') return {};
        i = j + 1;
    }
    numeri.resize(4, 0);
    return std::to_string(numeri[0]) + "." + std::to_string(numeri[1]) + "." + std::to_string(numeri[2]) +
           "." + std::to_string(numeri[3]);
}

// Waits on the monotonic clock, calling DoEvents between sleeps of at most 10 ms; zero or a
// negative value still runs DoEvents once.
void Ritardo(double Secondi) {
    using namespace std::chrono;
    const auto fine = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(Secondi));
    for (;;) {
        DoEvents();
        const auto ora = steady_clock::now();
        if (ora >= fine) return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(fine - ora, milliseconds(10)));
    }
}

} // namespace orvalis

namespace orvalis {

// True, with the reason in Motivo, for a relative path, the root, any folder directly under the
// root, the listed system folders, the home folder or any folder above it, and the listed standard
// user folders; false otherwise.
bool Cartella_Protetta(const std::string& Cartella, std::string& Motivo) {
    namespace fs = std::filesystem;
    if (Cartella.empty() || Cartella.front() != '/') {
        Motivo = "not a full path";
        return true;
    }
    std::error_code ec;
    // Links and "..": the folder itself is judged, not the name it was given.
    fs::path p = fs::weakly_canonical(fs::path(Cartella), ec);
    // When resolving fails, "." and ".." are still removed as text: "/opt/x/.." becomes "/opt/",
    // which the loop trims to "/opt".
    if (ec) p = fs::path(Cartella).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    if (s == "/") {
        Motivo = "the root of the file system";
        return true;
    }
    if (std::count(s.begin(), s.end(), '/') == 1) {
        Motivo = "a folder of the system";
        return true;
    }
    static const char* const sistema[] = {
        "/usr/bin",     "/usr/sbin",  "/usr/lib",       "/usr/lib64",     "/usr/libexec",     "/usr/share",
        "/usr/include", "/usr/local", "/usr/local/bin", "/usr/local/lib", "/usr/local/share", "/usr/games",
        "/usr/src",     "/var/lib",   "/var/log",       "/var/cache",     "/var/tmp",         "/var/spool",
        "/var/mail",    "/var/opt",   "/etc/opt"};
    for (const char* c : sistema)
        if (s == c) {
            Motivo = "a folder of the system";
            return true;
        }
    // Home is resolved the same way so links on either side compare equal; with home at
    // /data/u/me, /data/u is refused but /data/us is not. If resolving fails, casa is empty and no
    // home test matches.
    const std::string casa = fs::weakly_canonical(fs::path(Cartella_Home()), ec).string();
    if (s == casa || (casa.size() > s.size() && casa.compare(0, s.size(), s) == 0 && casa[s.size()] == '/')) {
        Motivo = "the home folder or a folder that holds it";
        return true;
    }
    for (const char* c :
         {"/.local", "/.local/share", "/.local/opt", "/.config", "/Desktop", "/Documents", "/.cache"})
        if (s == casa + c) {
            Motivo = "a standard folder of the user";
            return true;
        }
    return false;
}

} // namespace orvalis
