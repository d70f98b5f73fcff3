// Registry helpers: the only way the programs touch the registry store. Every operation opens the
// key it needs, does one thing and closes it again; none returns an error code.
#pragma once

#include "platform/Registro.h" // HKEY and the root keys

#include <stdexcept>
#include <string>
#include <vector>

namespace orvalis {

// A failure of the registry store itself (damaged or unreadable store file, I/O error). Missing
// keys and values and refused changes are ordinary outcomes and never raise it.
class Errore_Registro : public std::runtime_error {
public:
    explicit Errore_Registro(LONG Numero);
    LONG Numero() const { return numero_; }

private:
    LONG numero_;
};

bool Registry_KeyExist(HKEY Radice, const std::string& Chiave);
std::string Registry_GetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore);
void Registry_SetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore,
                       const std::string& Valore);
void Registry_DeleteValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore);
void Registry_DeleteKey(HKEY Radice, const std::string& Chiave);
void Registry_CreateKey(HKEY Radice, const std::string& Chiave);
// Reads a value of a key already open as text: strings up to their first null character, a
// dword or binary value of up to 4 bytes as the signed decimal of its low 16 bits.
std::string Registry_RegQueryStringValue(HKEY Chiave, const std::string& NomeValore);
HKEY Registry_RootKeyFromName(const std::string& Nome);
std::vector<std::string> Registry_EnumSubKeys(const std::string& PercorsoCompleto);

// Setup and Uninstall trap failures of these operations and report them through
// RegistraErroreNonGestito, and the operation gives its empty result; Orvalis lets them reach
// the caller as Errore_Registro. Off by default.
void Registry_Intercetta_Errori(bool Attivo);

} // namespace orvalis
