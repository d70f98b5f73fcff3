// Feeds arbitrary bytes to the state-file reader as a file on disk, then writes the list it built
// and reads that back: what was loaded must load again, whole (damaged lines are left out at the
// first load, so the second finds none).
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "engine/File_Stato.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_Verifica.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Message boxes answer at once.
class Messaggi_Muti final : public orvalis::Interfaccia_Messaggi {
public:
    orvalis::Risposta_Messaggio Mostra(const std::string&, const std::string&, orvalis::Icona_Messaggio,
                                       orvalis::Pulsanti_Messaggio) override {
        return orvalis::Risposta_Messaggio::Ok;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    static Messaggi_Muti muti;
    static const std::string cartella = [] {
        char modello[] = "/tmp/orvalis-fuzz-stato.XXXXXX";
        const char* c = mkdtemp(modello);
        if (!c) std::abort();
        CartellaProgramma = "/nonexistent-orvalis-fuzz/";
        GlobalSetting.Log_Max_File_Size = 1;
        Imposta_Messaggi(&muti);
        return std::string(c) + "/";
    }();
    const std::string file = cartella + "stato.dat", copia = cartella + "copia.dat";
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(dati), static_cast<std::streamsize>(dimensione));
    }
    // A list left empty (every line damaged) cannot be saved, and one in which no row kept a state
    // (the damaged lines were the only ones with one) saves as bare addresses, which is no state
    // file: neither has anything to load back.
    if (Carica_Stato(file) && ListView1.Conta() > 0 && Num_Email_Avviate > 0) {
        const std::int32_t righe = ListView1.Conta(), avviate = Num_Email_Avviate;
        if (!Salva_Stato(copia)) std::abort();
        if (!Carica_Stato(copia) || ListView1.Conta() != righe || Num_Email_Avviate != avviate) std::abort();
    }
    Resetta();
    Azzera_Lavagna();
    return 0;
}
