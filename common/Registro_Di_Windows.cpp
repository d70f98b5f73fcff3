/*
 * Wraps the registry calls of platform/Registro.h into operations that each open, act on and close
 * one key. Every public operation runs its body through Protetta, which either lets a store
 * failure escape as Errore_Registro or, once trapping is switched on, reports it with the
 * operation's name and the last step reached and returns an empty result. Controlla is the single
 * point that turns a return code into an exception. Chiave_Aperta closes handles on every path, a
 * thrown one included. The trap flag is the only state shared across calls.
 */
#include "common/Registro_Di_Windows.h"

#include "common/Errori.h"
#include "common/Interfacce.h"
#include "platform/Testi_Errore.h"

#include <cstdint>
#include <new>
#include <utility>

namespace orvalis {
namespace {

// Read on each call of Protetta, so a change takes effect from the next operation on.
bool intercetta_errori = false;

// Out-of-memory has its own number in the reports.
constexpr std::int32_t Errore_Memoria = 7;

// Ordinary outcomes (missing key, refused change) stay silent, as the callers expect; only a
// failure of the store itself becomes a run-time failure.
void Controlla(LONG Codice) {
    // Every registry return code here passes through this right after its call. A code that
    // Guasto_Archivio_Registro does not class as a store failure returns normally, and the caller
    // tests the code itself.
    if (Guasto_Archivio_Registro(Codice)) throw Errore_Registro(Codice);
}

// Closes the key at the end of the operation, however it ends.
class Chiave_Aperta {
public:
    explicit Chiave_Aperta(HKEY Chiave = 0) : chiave_(Chiave) {}
    ~Chiave_Aperta() {
        if (chiave_) RegCloseKey(chiave_);
    }
    // A copy would close the same handle twice.
    Chiave_Aperta(const Chiave_Aperta&) = delete;
    Chiave_Aperta& operator=(const Chiave_Aperta&) = delete;
    HKEY Get() const { return chiave_; }
    // Closes the held handle before taking the new one; Registry_SetValue calls it after a probe
    // that found nothing, when the held handle is 0.
    void Reset(HKEY Chiave) {
        if (chiave_) RegCloseKey(chiave_);
        chiave_ = Chiave;
    }

private:
    HKEY chiave_;
};

// The probe-open every operation starts with: the handle stays 0 when the key is not there.
HKEY Apri_Sonda(HKEY Radice, const std::string& Chiave) {
    HKEY h = 0;
    Controlla(RegOpenKeyA(Radice, Chiave, &h));
    return h;
}

// Runs one operation. When failures are trapped, one is reported with the operation's name and
// the step it failed at, and the operation gives Vuoto; otherwise it reaches the caller.
template <class R, class F> R Protetta(const char* Routine, R Vuoto, F&& Corpo) {
    // The body raises this step number as it goes, so a trapped failure is reported with the last
    // step reached; 0 means before the first.
    std::int32_t riga = 0;
    // Untrapped, any exception reaches the caller unchanged.
    if (!intercetta_errori) return Corpo(riga);
    try {
        return Corpo(riga);
    } catch (const Errore_Registro& e) {
        RegistraErroreNonGestito("Registro_Di_Windows", Routine, e.Numero(), riga, "");
    } catch (const std::bad_alloc&) {
        RegistraErroreNonGestito("Registro_Di_Windows", Routine, Errore_Memoria, riga, "");
    }
    // Reached only after one of the two caught kinds; any other exception type still leaves the
    // operation with trapping on.
    return Vuoto;
}

} // namespace

Errore_Registro::Errore_Registro(LONG Numero)
    : std::runtime_error("registry store: " + Testo_Errore(Numero)), numero_(Numero) {}

void Registry_Intercetta_Errori(bool Attivo) {
    intercetta_errori = Attivo;
}

bool Registry_KeyExist(HKEY Radice, const std::string& Chiave) {
    // With trapping on, a failing probe gives false, the same answer as a missing key.
    return Protetta("Registry_KeyExist", false, [&](std::int32_t& riga) {
        riga = 1;
        const Chiave_Aperta k(Apri_Sonda(Radice, Chiave));
        return k.Get() != 0;
    });
}

std::string Registry_RegQueryStringValue(HKEY Chiave, const std::string& NomeValore) {
    return Protetta("Registry_RegQueryStringValue", std::string(), [&](std::int32_t& riga) {
        riga = 1;
        DWORD tipo = 0, dimensione = 0;
        // This first pass has no buffer and only learns the type and the size the value needs.
        LONG r = RegQueryValueExA(Chiave, NomeValore, nullptr, &tipo, nullptr, &dimensione);
        Controlla(r);
        // A missing value, or any other ordinary outcome, gives the empty text.
        if (r != ERROR_SUCCESS) return std::string();
        switch (tipo) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            riga = 2;
            std::string buffer(dimensione, '\0');
            r = RegQueryValueExA(Chiave, NomeValore, nullptr, &tipo, buffer.data(), &dimensione);
            Controlla(r);
            if (r != ERROR_SUCCESS) return std::string();
            // Cut at the first null, so text after an embedded null is dropped.
            const std::size_t nullo = buffer.find('\0');
            if (nullo != std::string::npos) buffer.resize(nullo);
            return buffer;
        }
        case REG_BINARY:
        case REG_DWORD: {
            riga = 3;
            // Zeroed so a shorter value reads as padded: a 1-byte binary 0x05 gives 5.
            unsigned char buffer[4] = {0, 0, 0, 0};
            DWORD spazio = sizeof buffer;
            r = RegQueryValueExA(Chiave, NomeValore, nullptr, nullptr, buffer, &spazio);
            Controlla(r);
            if (r != ERROR_SUCCESS) return std::string(); // larger than 4 bytes: not read
            // Bytes 70 11 01 00 (70000, low byte first) give 0x1170, that is 4464; bytes FF FF
            // give -1.
            const auto basso =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(buffer[0] | (buffer[1] << 8)));
            return std::to_string(basso);
        }
        default:
            return std::string();
        }
    });
}

std::string Registry_GetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore) {
    return Protetta("Registry_GetValue", std::string(), [&](std::int32_t& riga) {
        riga = 1;
        // With trapping on, a failure inside Registry_RegQueryStringValue is reported there under
        // its own name, and this call just passes on its empty text.
        const Chiave_Aperta k(Apri_Sonda(Radice, Chiave));
        if (!k.Get()) return std::string();
        riga = 2;
        return Registry_RegQueryStringValue(k.Get(), NomeValore);
    });
}

void Registry_SetValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore,
                       const std::string& Valore) {
    Protetta("Registry_SetValue", false, [&](std::int32_t& riga) {
        riga = 1;
        // Not const: Reset replaces the handle when the key has to be created.
        Chiave_Aperta k(Apri_Sonda(Radice, Chiave));
        if (!k.Get()) {
            riga = 2;
            HKEY creata = 0;
            Controlla(RegCreateKeyA(Radice, Chiave, &creata));
            k.Reset(creata);
        }
        riga = 3;
        // The text with its terminating null, as string values are stored.
        const std::string dati = Valore + '\0';
        // The length passed includes the null, so "abc" is stored as 4 bytes.
        Controlla(
            RegSetValueExA(k.Get(), NomeValore, 0, REG_SZ, dati.data(), static_cast<DWORD>(dati.size())));
        // The flag only fits Protetta's result type; the public function returns nothing.
        return true;
    });
}

void Registry_DeleteValue(HKEY Radice, const std::string& Chiave, const std::string& NomeValore) {
    Protetta("Registry_DeleteValue", false, [&](std::int32_t& riga) {
        riga = 1;
        const Chiave_Aperta k(Apri_Sonda(Radice, Chiave));
        if (!k.Get()) return false;
        riga = 2;
        // A missing value is an ordinary code and stays silent.
        Controlla(RegDeleteValueA(k.Get(), NomeValore));
        return true;
    });
}

void Registry_DeleteKey(HKEY Radice, const std::string& Chiave) {
    Protetta("Registry_DeleteKey", false, [&](std::int32_t& riga) {
        riga = 1;
        // The probe only decides whether there is anything to delete; its handle is not used for
        // the deletion.
        const Chiave_Aperta k(Apri_Sonda(Radice, Chiave));
        if (!k.Get()) return false;
        riga = 2;
        // By its path from the root, so a key with subkeys is refused and stays.
        Controlla(RegDeleteKeyA(Radice, Chiave));
        return true;
    });
}

void Registry_CreateKey(HKEY Radice, const std::string& Chiave) {
    Protetta("Registry_CreateKey", false, [&](std::int32_t& riga) {
        riga = 1;
        HKEY h = 0;
        const LONG r = RegCreateKeyA(Radice, Chiave, &h);
        // Wrapped before Controlla, so the handle is closed even when Controlla throws.
        const Chiave_Aperta k(h);
        Controlla(r);
        return true;
    });
}

HKEY Registry_RootKeyFromName(const std::string& Nome) {
    static const std::pair<const char*, HKEY> radici[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                                                          {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                                          {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                                          {"HKEY_USERS", HKEY_USERS},
                                                          {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
                                                          {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
                                                          {"HKEY_DYN_DATA", HKEY_DYN_DATA}};
    // Exact, case-sensitive comparison; an unknown name gives 0, which callers treat as no root.
    for (const auto& [nome, radice] : radici)
        if (Nome == nome) return radice;
    return 0;
}

std::vector<std::string> Registry_EnumSubKeys(const std::string& PercorsoCompleto) {
    // Anything not starting with a root name, or ending in a backslash, is shown to the user and
    // gives an empty list without touching the registry.
    if (PercorsoCompleto.rfind("HKEY_", 0) != 0 ||
        (!PercorsoCompleto.empty() && PercorsoCompleto.back() == '\\')) {
        MsgBox("Incorrect Format:\n\n" + PercorsoCompleto, Icona_Messaggio::Nessuna, Pulsanti_Messaggio::Ok);
        return {};
    }
    // With trapping on, a store failure even after some names were collected gives an empty list,
    // not a partial one.
    return Protetta("Registry_EnumSubKeys", std::vector<std::string>(), [&](std::int32_t& riga) {
        std::vector<std::string> nomi;
        // "HKEY_CURRENT_USER\Software\Foo" splits into the root name "HKEY_CURRENT_USER" and the
        // path "Software\Foo"; a bare root name gives an empty path.
        const std::size_t taglio = PercorsoCompleto.find('\\');
        const std::string nome_radice = PercorsoCompleto.substr(0, taglio);
        const std::string percorso =
            taglio == std::string::npos ? std::string() : PercorsoCompleto.substr(taglio + 1);
        const HKEY radice = Registry_RootKeyFromName(nome_radice);
        // A name starting with HKEY_ but not in the table gives an empty list silently.
        if (!radice) return nomi;
        riga = 1;
        HKEY h = 0;
        const LONG r = RegOpenKeyExA(radice, percorso, 0, KEY_READ, &h);
        const Chiave_Aperta k(h);
        Controlla(r);
        if (r != ERROR_SUCCESS) return nomi;
        riga = 2;
        // Indices run from 0 until the first code that is not success; Controlla throws only on a
        // store failure, so the end of the list stops the loop quietly.
        for (DWORD indice = 0;; ++indice) {
            char nome[260];
            // The room in nome; the call may rewrite it, so it is reset for each index.
            DWORD lunghezza = sizeof nome;
            const LONG e = RegEnumKeyExA(k.Get(), indice, nome, &lunghezza);
            if (e != ERROR_SUCCESS) {
                Controlla(e);
                break;
            }
            nomi.emplace_back(nome); // up to its null character
        }
        return nomi;
    });
}

} // namespace orvalis
