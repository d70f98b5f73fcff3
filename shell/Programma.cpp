#include "shell/Programma.h"

#include "engine/Avvio.h"
#include "engine/Socket.h"
#include "shell/Aspetto.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Interfacce_Qt.h"
#include "sources/Lista_Verificata.h"
#include "sources/Porte_Interfaccia.h"

#include <QApplication>
#include <QScreen>

namespace orvalis::qt {

int Esegui_Orvalis(const std::string& Cartella_Programma) {
    ImpostaColori();
    // Messages, the event pump and the verified copy are the program's for its whole run; the main
    // window adds its own ports while it exists.
    Messaggi_Qt messaggi;
    Pompa_Qt pompa;
    Copia_Verificata copia;
    Porte_Interfaccia porte;
    porte.Messaggi = &messaggi;
    porte.Pompa = &pompa;
    porte.Lista_Verificata = &copia;
    const Guardia_Porte_Interfaccia guardia(porte);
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
    return codice;
}

} // namespace orvalis::qt
