// The registry of the host, kept as one text file per root key under the platform root's
// "registry" folder. The calls follow the shape of the Windows registry API, so the registry
// helpers sit on it one call for one call.
//
// Keys are matched without regard to the case of ASCII letters and keep the case they were
// created with. Values keep their type number and their raw bytes. Subkeys and values are
// listed in the order they were created; that order survives saving and reloading.
//
// Every call reads the store file afresh; every change takes an exclusive lock on the store,
// reads it again under the lock, changes it and replaces the file atomically, so two programs
// writing in turn never lose each other's changes. Handles name a key by its path: a handle of a
// key deleted meanwhile answers ERROR_KEY_DELETED.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

using HKEY = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD KEY_READ = 0x20019;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5; // also: deleting a key that still has subkeys
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;              // the store file is damaged
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016; // the store file could not be read or written
constexpr LONG ERROR_KEY_DELETED = 1018;

// Longest key name (one path part) and value name accepted, in bytes.
constexpr std::size_t Lunghezza_Massima_Nome_Chiave = 255;
constexpr std::size_t Lunghezza_Massima_Nome_Valore = 16383;

// True for the codes that mean the store itself failed (damaged or unreadable file, I/O error),
// as opposed to ordinary outcomes such as a missing key or a refused change.
bool Guasto_Archivio_Registro(LONG Codice);

// Opens an existing key. An empty SottoChiave opens the key of Chiave itself.
LONG RegOpenKeyA(HKEY Chiave, const std::string& SottoChiave, HKEY* Risultato);
LONG RegOpenKeyExA(HKEY Chiave, const std::string& SottoChiave, DWORD Opzioni, DWORD Accesso,
                   HKEY* Risultato);
// Opens a key, creating it and every missing key along its path.
LONG RegCreateKeyA(HKEY Chiave, const std::string& SottoChiave, HKEY* Risultato);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise), with its values.
LONG RegDeleteKeyA(HKEY Chiave, const std::string& SottoChiave);
LONG RegDeleteValueA(HKEY Chiave, const std::string& NomeValore);
// Without Dati, tells only the type and the size. With Dati, *Dimensione is the room in it; when
// the value is larger the answer is ERROR_MORE_DATA and *Dimensione the size needed.
LONG RegQueryValueExA(HKEY Chiave, const std::string& NomeValore, DWORD* Riservato, DWORD* Tipo, void* Dati,
                      DWORD* Dimensione);
LONG RegSetValueExA(HKEY Chiave, const std::string& NomeValore, DWORD Riservato, DWORD Tipo, const void* Dati,
                    DWORD Dimensione);
// Name of the subkey number Indice (from 0) into Nome, null-terminated; *Lunghezza is the room
// in Nome on entry and the length of the name on return. ERROR_NO_MORE_ITEMS past the last one.
LONG RegEnumKeyExA(HKEY Chiave, DWORD Indice, char* Nome, DWORD* Lunghezza);
LONG RegCloseKey(HKEY Chiave);

// Where the store of a root key lives (for diagnosis and tests); empty for an unknown root.
std::string Percorso_Archivio_Registro(HKEY Radice);

} // namespace orvalis
