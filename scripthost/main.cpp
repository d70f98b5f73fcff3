// orvalis-script: runs the removal script an uninstallation leaves behind.
//   orvalis-script [--attendi PID] SCRIPT
#include "common/Interfacce.h"
#include "scripthost/Host_Script.h"
#include "setup/Pagine_Setup.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Where nobody can see a window, the closing notice goes to standard output instead.
class Messaggi_Testo final : public orvalis::Interfaccia_Messaggi {
public:
    // Prints "Title: text" and flushes at once; always answers Ok, whatever the buttons.
    orvalis::Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo,
                                       orvalis::Icona_Messaggio, orvalis::Pulsanti_Messaggio) override {
        std::printf("%s: %s\n", Titolo.c_str(), Testo.c_str());
        std::fflush(stdout);
        return orvalis::Risposta_Messaggio::Ok;
    }
};

// Qt's offscreen and minimal platforms show nothing even with a display set; otherwise a non-empty
// DISPLAY or WAYLAND_DISPLAY counts.
bool Schermo_Visibile() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && (std::strcmp(qpa, "offscreen") == 0 || std::strcmp(qpa, "minimal") == 0)) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

int main(int argc, char** argv) {
    int pid = 0;
    int i = 1;
    // Accepted only first; atoi gives 0 for a non-number, so nothing is awaited.
    if (argc > 2 && std::strcmp(argv[1], "--attendi") == 0) {
        pid = std::atoi(argv[2]);
        i = 3;
    }
    // Exactly one script path must follow: "--attendi 12 a b" exits 2.
    if (argc != i + 1) {
        std::fprintf(stderr, "usage: orvalis-script [--attendi PID] SCRIPT\n");
        return 2;
    }
    if (!Schermo_Visibile()) {
        Messaggi_Testo messaggi;
        orvalis::Imposta_Messaggi(&messaggi);
        return orvalis::scripthost::Esegui_Script(argv[i], pid);
    }
    // QApplication exists only when a screen is visible, before the window-based message port.
    QApplication app(argc, argv);
    orvalis::setup::Messaggi_Setup messaggi;
    orvalis::Imposta_Messaggi(&messaggi);
    return orvalis::scripthost::Esegui_Script(argv[i], pid);
}
