// The registry store reader on arbitrary bytes: it must refuse or accept without crashing, and
// what it accepts must write back to a text that reads to the same tree.
#include "platform/Archivio_Registro.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Dati, std::size_t Dimensione) {
    const std::string_view testo(reinterpret_cast<const char*>(Dati), Dimensione);
    orvalis::Chiave_Registro albero;
    std::string errore;
    if (!orvalis::Leggi_Archivio_Registro(testo, albero, errore)) {
        if (errore.empty() || !albero.Sottochiavi.empty() || !albero.Valori.empty()) __builtin_trap();
        return 0;
    }
    const std::string scritto = orvalis::Scrivi_Archivio_Registro(albero);
    orvalis::Chiave_Registro riletto;
    if (!orvalis::Leggi_Archivio_Registro(scritto, riletto, errore)) __builtin_trap();
    if (!(riletto == albero)) __builtin_trap();
    if (orvalis::Scrivi_Archivio_Registro(riletto) != scritto) __builtin_trap();
    return 0;
}
