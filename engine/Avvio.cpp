#include "engine/Avvio.h"

#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "common/Registro_Di_Windows.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "engine/Rilevatori.h"
#include "engine/Socket.h"

#include <filesystem>
#include <vector>

namespace orvalis {

bool Avvia_Orvalis(const std::string& Cartella, const Opzioni_Avvio& Opzioni) {
    CartellaProgramma = Cartella;
    if (CartellaProgramma.empty() || CartellaProgramma.back() != '/') CartellaProgramma += '/';

    // Every missing file replaces the remembered one, so the last missing one is reported.
    std::string mancante;
    std::vector<std::string> richiesti;
    if (Opzioni.File_Impostazioni.empty())
        richiesti = {CartellaProgramma + "GlobalSetting.dat", CartellaProgramma + File_Libreria_Runtime};
    else
        richiesti = {Opzioni.File_Impostazioni};
    for (const std::string& file : richiesti) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) mancante = file;
    }
    if (!mancante.empty()) {
        MsgBox("Errore di Avvio: il file '" + mancante + "' non è stato tovato.", Icona_Messaggio::Critica);
        return false;
    }

    if (Opzioni.Controlla_Installazione && !Registry_KeyExist(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione)) {
        MsgBox("Orvalis non installato.Per eseguirlo è necessario installarlo.",
               Icona_Messaggio::Informazione);
        return false;
    }

    // A failure here is not reported: the verification commands report network problems themselves.
    std::int32_t errore = 0;
    SockStartup(errore);

    Installa_Rilevatori_Rete();
    FrmGlobalSetting impostazioni;
    bool modificati = false;
    std::string errore_impostazioni;
    // An installation the user cannot write keeps the user's settings in the user's own folder.
    const std::string file_impostazioni = Opzioni.File_Impostazioni.empty()
                                              ? Percorso_Impostazioni(errore_impostazioni)
                                              : Opzioni.File_Impostazioni;
    if (!errore_impostazioni.empty()) {
        MsgBox("Start-up error: the settings file cannot be copied to " + errore_impostazioni + ".",
               Icona_Messaggio::Critica);
        return false;
    }
    if (!impostazioni.OpenFileGlobal(file_impostazioni, modificati, false, false, &errore_impostazioni)) {
        // Present but not readable (a folder, a FIFO, no permission): as fatal as a missing file.
        MsgBox("Start-up error: " + errore_impostazioni + ".", Icona_Messaggio::Critica);
        return false;
    }

    Azzera_Lavagna();
    return true;
}

} // namespace orvalis
