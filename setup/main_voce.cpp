// orvalis-entry: writes or removes the uninstall entry Orvalis requires, for an installation made
// without Setup (the Debian package's maintainer scripts run it as root, so the entry is written
// machine-wide).
//   orvalis-entry write FOLDER VERSION    the entry of an installation in FOLDER
//   orvalis-entry remove                  the entry removed
#include "common/Registro_Di_Windows.h"
#include "setup/Installazione.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    using namespace orvalis;
    const std::string chiave = setup::Chiave_Disinstallazione;
    try {
        if (argc == 4 && std::strcmp(argv[1], "write") == 0 && argv[2][0] == '/') {
            std::string cartella = argv[2];
            while (cartella.size() > 1 && cartella.back() == '/')
                cartella.pop_back();
            Registry_DeleteKey(HKEY_LOCAL_MACHINE, chiave);
            Registry_SetValue(HKEY_LOCAL_MACHINE, chiave, "DisplayName", std::string("Orvalis") + argv[3]);
            Registry_SetValue(HKEY_LOCAL_MACHINE, chiave, "PathInstall", cartella);
            if (Registry_GetValue(HKEY_LOCAL_MACHINE, chiave, "PathInstall") != cartella) {
                std::fprintf(stderr, "orvalis-entry: the uninstall entry could not be written\n");
                return 1;
            }
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "remove") == 0) {
            Registry_DeleteKey(HKEY_LOCAL_MACHINE, chiave);
            if (Registry_KeyExist(HKEY_LOCAL_MACHINE, chiave)) {
                std::fprintf(stderr, "orvalis-entry: the uninstall entry could not be removed\n");
                return 1;
            }
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvalis-entry: the registry store failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: orvalis-entry write FOLDER VERSION | orvalis-entry remove\n");
    return 2;
}
