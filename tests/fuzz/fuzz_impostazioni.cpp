// Feeds arbitrary bytes to the settings-file reader, once into the controls and once into the
// record only.
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    static bool pronto = [] {
        // Bad lines are logged: point the log at a folder that does not exist, so entries stay in
        // memory (the failure is reported once) and the disk is left alone.
        CartellaProgramma = "/nonexistent-orvalis-fuzz/";
        GlobalSetting.Log_Max_File_Size = 1;
        return true;
    }();
    (void)pronto;
    const std::string contenuto(reinterpret_cast<const char*>(dati), dimensione);
    for (bool ignora : {false, true}) {
        FrmGlobalSetting frm;
        bool modificati = false;
        frm.Leggi_Record_Impostazioni(contenuto, modificati, false, ignora);
        (void)frm.Return_Opt_Value("OptDnsAutodetect");
    }
    GlobalSetting = {};
    GlobalSetting.Log_Max_File_Size = 1;
    Azzera_Lavagna();
    return 0;
}
