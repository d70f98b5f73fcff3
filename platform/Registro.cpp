/*
 * Emulates the Windows registry calls on files. Each predefined root is kept as one store file,
 * which is parsed into a Chiave_Registro tree by Leggi_Archivio_Registro and written back by
 * Scrivi_Archivio_Registro. An opened key is a numeric handle, kept in a mutex-guarded map, that
 * records a root and a path of key names. Every call resolves its handle and then reloads the
 * whole store. Queries read it through Leggi, while each change goes through Cambia, which locks,
 * reloads, applies a lambda and replaces the file only when the tree changed.
 */
#include "platform/Registro.h"

#include "platform/Archivio_Registro.h"
#include "platform/Cartelle.h"
#include "platform/File.h"
#include "platform/Testo_Ascii.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

// A store file bigger than this is not something we wrote: refuse it rather than swallow it.
constexpr std::size_t Dimensione_Massima_Archivio = std::size_t{64} * 1024 * 1024;
constexpr std::size_t Profondita_Massima = 512;

// The predefined roots are the values from HKEY_CLASSES_ROOT to HKEY_DYN_DATA; any other value
// must be a handle from Nuova_Maniglia.
bool Radice_Predefinita(HKEY h) {
    return h >= HKEY_CLASSES_ROOT && h <= HKEY_DYN_DATA;
}

const char* Nome_Radice(HKEY h) {
    static const char* const nomi[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",     "HKEY_LOCAL_MACHINE",
                                       "HKEY_USERS",        "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                       "HKEY_DYN_DATA"};
    // Indexes by the offset from HKEY_CLASSES_ROOT, so every caller passes a root that
    // Radice_Predefinita accepts.
    return nomi[h - HKEY_CLASSES_ROOT];
}

// Permission errors and a read-only file system become ERROR_ACCESS_DENIED, as on a host without
// the rights. Every other errno is reported as an I/O failure.
LONG Da_Errno(int e) {
    return (e == EACCES || e == EPERM || e == EROFS) ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

std::string Cartella_Archivio(HKEY Radice) {
    // A non-empty ORVALIS_ROOT skips the system-wide store, so every root, including the machine
    // one, uses Cartella_Radice().
    const char* radice_prove = std::getenv("ORVALIS_ROOT");
    if (Radice == HKEY_LOCAL_MACHINE && !(radice_prove && *radice_prove)) {
        // The machine-wide store of an installation made as root is shared by every user: they
        // read it, and their changes to it are refused as on a host where they lack the rights.
        std::string sistema = Cartella_Radice_Sistema() + "/registry";
        if (geteuid() == 0) return sistema;
        const std::string file = sistema + "/" + Nome_Radice(Radice) + ".reg";
        // A user other than root uses the system store only when that root's file exists and is
        // readable; otherwise the machine root falls back to the user's own folder.
        if (access(file.c_str(), R_OK) == 0) return sistema;
    }
    return Cartella_Radice() + "/registry";
}

struct Maniglia {
    HKEY Radice;
    std::vector<std::string> Percorso;
};

std::mutex mutex_maniglie;
std::map<HKEY, Maniglia> maniglie;
HKEY prossima_maniglia = 1;

// Searches upward for a free number, skipping 0, the values of the predefined roots and handles
// still open, so a new handle never equals a root or another handle, even after the counter wraps.
HKEY Nuova_Maniglia(HKEY Radice, std::vector<std::string> Percorso) {
    std::lock_guard<std::mutex> blocco(mutex_maniglie);
    while (prossima_maniglia == 0 || Radice_Predefinita(prossima_maniglia) ||
           maniglie.count(prossima_maniglia))
        ++prossima_maniglia;
    const HKEY h = prossima_maniglia++;
    maniglie.emplace(h, Maniglia{Radice, std::move(Percorso)});
    return h;
}

// The root and the path from it of a handle.
LONG Risolvi(HKEY Chiave, HKEY& Radice, std::vector<std::string>& Percorso) {
    Percorso.clear();
    if (Radice_Predefinita(Chiave)) {
        Radice = Chiave;
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> blocco(mutex_maniglie);
    const auto trovata = maniglie.find(Chiave);
    if (trovata == maniglie.end()) return ERROR_INVALID_HANDLE;
    Radice = trovata->second.Radice;
    Percorso = trovata->second.Percorso;
    return ERROR_SUCCESS;
}

// Adds the parts of a key path ("a\b\c") to Percorso.
LONG Aggiungi_Percorso(const std::string& SottoChiave, std::vector<std::string>& Percorso) {
    // An empty subkey names the key itself. Example: 'a\b' adds 'a' and 'b'; a leading, trailing
    // or doubled backslash yields an empty part and ERROR_BAD_PATHNAME.
    if (SottoChiave.empty()) return ERROR_SUCCESS;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t fine = SottoChiave.find('\\', inizio);
        std::string parte =
            SottoChiave.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
        if (parte.empty()) return ERROR_BAD_PATHNAME;
        if (parte.size() > Lunghezza_Massima_Nome_Chiave) return ERROR_INVALID_PARAMETER;
        Percorso.push_back(std::move(parte));
        if (fine == std::string::npos) break;
        inizio = fine + 1;
    }
    // The depth is checked on the whole path, so a handle that is already 500 names deep can add
    // at most 12 more.
    return Percorso.size() > Profondita_Massima ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Follows the first Quante names from the root and returns null as soon as one is missing. Calling
// it with the handle's own depth separates a key deleted since it was opened (ERROR_KEY_DELETED)
// from a subkey that is merely missing (ERROR_FILE_NOT_FOUND).
Chiave_Registro* Trova(Chiave_Registro& Radice, const std::vector<std::string>& Percorso,
                       std::size_t Quante) {
    Chiave_Registro* k = &Radice;
    for (std::size_t i = 0; i < Quante && k; ++i)
        k = k->Trova_Sottochiave(Percorso[i]);
    return k;
}

Chiave_Registro* Trova(Chiave_Registro& Radice, const std::vector<std::string>& Percorso) {
    return Trova(Radice, Percorso, Percorso.size());
}

void Semina_Macchina(Chiave_Registro& Radice) {
    // A new machine registry already says where programs are installed, as a fresh host would.
    Chiave_Registro* k = &Radice;
    for (const char* nome : {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}) {
        auto figlia = std::make_unique<Chiave_Registro>();
        figlia->Nome = nome;
        k->Sottochiavi.push_back(std::move(figlia));
        k = k->Sottochiavi.back().get();
    }
    std::string dati = Cartella_Programmi_Predefinita();
    // The REG_SZ data are stored with their terminating NUL included.
    dati += '\0';
    k->Valori.push_back({"ProgramFilesDir", REG_SZ, dati});
}

// Albero is reset first. A store file that does not exist is a root with no keys, or the seeded
// machine tree, rather than an error.
LONG Carica(HKEY Radice, const std::string& File, Chiave_Registro& Albero) {
    Albero = Chiave_Registro{};
    const int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return ERROR_REGISTRY_IO_FAILED;
        if (Radice == HKEY_LOCAL_MACHINE) Semina_Macchina(Albero);
        return ERROR_SUCCESS;
    }
    std::string testo;
    char blocco[65536];
    while (true) {
        const ssize_t n = read(fd, blocco, sizeof blocco);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return ERROR_REGISTRY_IO_FAILED;
        }
        if (n == 0) break;
        testo.append(blocco, static_cast<std::size_t>(n));
        // Checked as the bytes arrive, so a file that grows while it is read is still cut off at
        // the limit.
        if (testo.size() > Dimensione_Massima_Archivio) {
            close(fd);
            return ERROR_BADDB;
        }
    }
    close(fd);
    std::string errore;
    return Leggi_Archivio_Registro(testo, Albero, errore) ? ERROR_SUCCESS : ERROR_BADDB;
}

std::string File_Archivio(HKEY Radice) {
    return Cartella_Archivio(Radice) + "/" + Nome_Radice(Radice) + ".reg";
}

// Reads the store of a root for a query (no lock needed: the file is only ever replaced whole).
LONG Leggi(HKEY Radice, Chiave_Registro& Albero) {
    return Carica(Radice, File_Archivio(Radice), Albero);
}

// Changes the store of a root: lock, read again, change, replace, unlock. Modifica returns the
// outcome and sets its flag when it changed the tree.
template <class F> LONG Cambia(HKEY Radice, F&& Modifica) {
    const std::string cartella = Cartella_Archivio(Radice);
    const std::string file = cartella + "/" + Nome_Radice(Radice) + ".reg";
    std::error_code ec;
    std::filesystem::create_directories(cartella, ec);
    if (ec) return Da_Errno(ec.value());
    // The lock lives in a separate file because the store is replaced by rename. A flock on the
    // store itself would stay on the old, unlinked file while the next writer locked the new one.
    const std::string nome_blocco = file + ".lock";
    const int blocco = open(nome_blocco.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (blocco < 0) return Da_Errno(errno);
    // LOCK_EX waits for every other writer, whether in this process or another, and an interrupted
    // wait is retried.
    while (flock(blocco, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const LONG r = Da_Errno(errno);
            close(blocco);
            return r;
        }
    }
    Chiave_Registro albero;
    // Reloading under the lock means each change applies to the latest store, so two writers never
    // lose each other's keys.
    LONG r = Carica(Radice, file, albero);
    bool cambiato = false;
    if (r == ERROR_SUCCESS) r = Modifica(albero, cambiato);
    if (r == ERROR_SUCCESS && cambiato) {
        std::string errore;
        // A failed replace is reported as access denied when the folder is not writable, and as an
        // I/O failure otherwise. Either way, Scrivi_File_Atomico leaves the old store untouched.
        if (!Scrivi_File_Atomico(file, Scrivi_Archivio_Registro(albero), errore))
            r = access(cartella.c_str(), W_OK) == 0 ? ERROR_REGISTRY_IO_FAILED : ERROR_ACCESS_DENIED;
    }
    close(blocco); // releases the lock
    return r;
}

} // namespace

bool Guasto_Archivio_Registro(LONG Codice) {
    return Codice == ERROR_BADDB || Codice == ERROR_REGISTRY_IO_FAILED;
}

std::string Percorso_Archivio_Registro(HKEY Radice) {
    return Radice_Predefinita(Radice) ? File_Archivio(Radice) : std::string();
}

LONG RegOpenKeyA(HKEY Chiave, const std::string& SottoChiave, HKEY* Risultato) {
    if (!Risultato) return ERROR_INVALID_PARAMETER;
    *Risultato = 0;
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    const std::size_t base = percorso.size();
    if ((r = Aggiungi_Percorso(SottoChiave, percorso)) != ERROR_SUCCESS) return r;
    Chiave_Registro albero;
    if ((r = Leggi(radice, albero)) != ERROR_SUCCESS) return r;
    // ERROR_KEY_DELETED means the handle's own key has gone; ERROR_FILE_NOT_FOUND means only the
    // subkey is missing.
    if (!Trova(albero, percorso, base)) return ERROR_KEY_DELETED;
    if (!Trova(albero, percorso)) return ERROR_FILE_NOT_FOUND;
    *Risultato = Nuova_Maniglia(radice, std::move(percorso));
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY Chiave, const std::string& SottoChiave, DWORD, DWORD, HKEY* Risultato) {
    // The store has no access rights per key; the access mask asks for nothing we could refuse.
    return RegOpenKeyA(Chiave, SottoChiave, Risultato);
}

LONG RegCreateKeyA(HKEY Chiave, const std::string& SottoChiave, HKEY* Risultato) {
    if (!Risultato) return ERROR_INVALID_PARAMETER;
    *Risultato = 0;
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    const std::size_t base = percorso.size();
    if ((r = Aggiungi_Percorso(SottoChiave, percorso)) != ERROR_SUCCESS) return r;
    // Each missing name along the path is created while the lock is held. If the key already
    // exists, nothing changes and the store is not rewritten, but a handle is still returned.
    r = Cambia(radice, [&](Chiave_Registro& albero, bool& cambiato) {
        Chiave_Registro* k = Trova(albero, percorso, base);
        if (!k) return ERROR_KEY_DELETED;
        for (std::size_t i = base; i < percorso.size(); ++i) {
            Chiave_Registro* figlia = k->Trova_Sottochiave(percorso[i]);
            if (!figlia) {
                auto nuova = std::make_unique<Chiave_Registro>();
                nuova->Nome = percorso[i];
                figlia = nuova.get();
                k->Sottochiavi.push_back(std::move(nuova));
                cambiato = true;
            }
            k = figlia;
        }
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS) *Risultato = Nuova_Maniglia(radice, std::move(percorso));
    return r;
}

LONG RegDeleteKeyA(HKEY Chiave, const std::string& SottoChiave) {
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    const std::size_t base = percorso.size();
    if ((r = Aggiungi_Percorso(SottoChiave, percorso)) != ERROR_SUCCESS) return r;
    if (percorso.empty()) return ERROR_ACCESS_DENIED; // a root key cannot go
    return Cambia(radice, [&](Chiave_Registro& albero, bool& cambiato) {
        if (!Trova(albero, percorso, base)) return ERROR_KEY_DELETED;
        Chiave_Registro* padre = Trova(albero, percorso, percorso.size() - 1);
        if (!padre) return ERROR_FILE_NOT_FOUND;
        auto& figlie = padre->Sottochiavi;
        for (auto it = figlie.begin(); it != figlie.end(); ++it) {
            // Names are compared without regard to case. Only a key with no subkeys can be
            // deleted, and its values go with it.
            if (!Uguale_Senza_Maiuscole((*it)->Nome, percorso.back())) continue;
            if (!(*it)->Sottochiavi.empty()) return ERROR_ACCESS_DENIED;
            figlie.erase(it);
            cambiato = true;
            return ERROR_SUCCESS;
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteValueA(HKEY Chiave, const std::string& NomeValore) {
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    return Cambia(radice, [&](Chiave_Registro& albero, bool& cambiato) {
        Chiave_Registro* k = Trova(albero, percorso);
        if (!k) return ERROR_KEY_DELETED;
        for (auto it = k->Valori.begin(); it != k->Valori.end(); ++it) {
            if (!Uguale_Senza_Maiuscole(it->Nome, NomeValore)) continue;
            k->Valori.erase(it);
            cambiato = true;
            return ERROR_SUCCESS;
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

// Follows the Windows buffer protocol: with Dati null only the type and size are returned, and
// with a buffer too small the result is ERROR_MORE_DATA plus the size needed. Example: a 10-byte
// value and a buffer of 8 give *Dimensione 10 and copy nothing.
LONG RegQueryValueExA(HKEY Chiave, const std::string& NomeValore, DWORD*, DWORD* Tipo, void* Dati,
                      DWORD* Dimensione) {
    if (Dati && !Dimensione) return ERROR_INVALID_PARAMETER;
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    Chiave_Registro albero;
    if ((r = Leggi(radice, albero)) != ERROR_SUCCESS) return r;
    Chiave_Registro* k = Trova(albero, percorso);
    if (!k) return ERROR_KEY_DELETED;
    const Valore_Registro* v = k->Trova_Valore(NomeValore);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // A value larger than a DWORD can describe cannot be reported to the caller, so it counts as a
    // damaged store.
    if (v->Dati.size() > 0xFFFFFFFFu) return ERROR_BADDB;
    const auto dimensione = static_cast<DWORD>(v->Dati.size());
    if (Tipo) *Tipo = v->Tipo;
    if (!Dati) {
        if (Dimensione) *Dimensione = dimensione;
        return ERROR_SUCCESS;
    }
    if (*Dimensione < dimensione) {
        *Dimensione = dimensione;
        return ERROR_MORE_DATA;
    }
    if (dimensione) std::memcpy(Dati, v->Dati.data(), dimensione);
    *Dimensione = dimensione;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY Chiave, const std::string& NomeValore, DWORD, DWORD Tipo, const void* Dati,
                    DWORD Dimensione) {
    if (!Dati && Dimensione) return ERROR_INVALID_PARAMETER;
    if (NomeValore.size() > Lunghezza_Massima_Nome_Valore) return ERROR_INVALID_PARAMETER;
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    // The data are copied before the lock is taken, and the lambda uses only this copy.
    const std::string dati =
        Dimensione ? std::string(static_cast<const char*>(Dati), Dimensione) : std::string();
    return Cambia(radice, [&](Chiave_Registro& albero, bool& cambiato) {
        Chiave_Registro* k = Trova(albero, percorso);
        if (!k) return ERROR_KEY_DELETED;
        if (Valore_Registro* v = k->Trova_Valore(NomeValore)) {
            // The value keeps its place and the spelling of its name.
            v->Tipo = Tipo;
            v->Dati = dati;
        } else {
            k->Valori.push_back({NomeValore, Tipo, dati});
        }
        // The key is always marked changed, so the store is rewritten even when the new value
        // equals the old one.
        cambiato = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY Chiave, DWORD Indice, char* Nome, DWORD* Lunghezza) {
    if (!Nome || !Lunghezza) return ERROR_INVALID_PARAMETER;
    HKEY radice = 0;
    std::vector<std::string> percorso;
    LONG r = Risolvi(Chiave, radice, percorso);
    if (r != ERROR_SUCCESS) return r;
    Chiave_Registro albero;
    if ((r = Leggi(radice, albero)) != ERROR_SUCCESS) return r;
    Chiave_Registro* k = Trova(albero, percorso);
    if (!k) return ERROR_KEY_DELETED;
    if (Indice >= k->Sottochiavi.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& nome = k->Sottochiavi[Indice]->Nome;
    // On entry *Lunghezza is the buffer size, including room for the NUL; on return it is the
    // name's length without the NUL. Example: 'Run' needs 4 and returns 3.
    if (nome.size() + 1 > *Lunghezza) return ERROR_MORE_DATA;
    std::memcpy(Nome, nome.c_str(), nome.size() + 1);
    *Lunghezza = static_cast<DWORD>(nome.size());
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY Chiave) {
    // Predefined roots are not in the table, so closing one does nothing. Any other unknown value
    // gives ERROR_INVALID_HANDLE.
    if (Radice_Predefinita(Chiave)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> blocco(mutex_maniglie);
    return maniglie.erase(Chiave) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

} // namespace orvalis
