#include "shell/Programma.h"

#include "common/Interfacce.h"
#include "engine/Avvio.h"
#include "engine/Socket.h"
#include "shell/Aspetto.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Interfacce_Qt.h"

#include <QApplication>
#include <QScreen>

namespace orvalis::qt {

int Esegui_Orvalis(const std::string& Cartella_Programma) {
    ImpostaColori();
    Messaggi_Qt messaggi;
    Pompa_Qt pompa;
    Imposta_Messaggi(&messaggi);
    Imposta_Pompa(&pompa);
    int codice = 1;
    // Start-up shows its own message when a check fails; the program then ends without a window.
    if (Avvia_Orvalis(Cartella_Programma)) {
        Finestra_Start finestra;
        finestra.Avviso_Di_Avvio();
        // Maximised even where no window manager does it for us.
        if (const QScreen* schermo = QGuiApplication::primaryScreen())
            finestra.setGeometry(schermo->availableGeometry());
        finestra.showMaximized();
        // The start-up balloon came first; it stays above the window even where no window
        // manager keeps it on top.
        if (FrmTrayMessage* b = FrmTrayMessage::Aperta()) b->raise();
        codice = QApplication::exec();
        std::int32_t errore = 0;
        SockCleanup(errore);
    }
    Imposta_Pompa(nullptr);
    Imposta_Messaggi(nullptr);
    return codice;
}

} // namespace orvalis::qt
