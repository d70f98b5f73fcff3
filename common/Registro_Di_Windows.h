// Registry helpers: the only way the programs touch the registry store. Every operation opens the
// key it needs, does one thing and closes it again; none returns an error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

using HKEY = std::uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

bool Registry_KeyExist(HKEY Radice, const std::string& Chiave);
std::string Registry_GetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore);
void Registry_SetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore,
                       const std::string& Valore);
void Registry_DeleteValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore);
void Registry_DeleteKey(HKEY Radice, const std::string& Chiave);
void Registry_CreateKey(HKEY Radice, const std::string& Chiave);
HKEY Registry_RootKeyFromName(const std::string& Nome);
std::vector<std::string> Registry_EnumSubKeys(const std::string& PercorsoCompleto);

// Setup and Uninstall trap failures of these operations and report them through
// RegistraErroreNonGestito; Orvalis lets them reach the caller. Off by default.
void Registry_Intercetta_Errori(bool Attivo);

} // namespace orvalis
