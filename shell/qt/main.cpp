// Orvalis: the desktop verifier. Takes no command-line arguments.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "engine/Avvio.h"
#include "engine/Socket.h"
#include "shell/qt/Aspetto.h"
#include "shell/qt/Finestra_Start.h"
#include "shell/qt/Interfacce_Qt.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    using namespace orvalis;
    QApplication app(argc, argv);
    qt::ImpostaColori();
    qt::Messaggi_Qt messaggi;
    qt::Pompa_Qt pompa;
    Imposta_Messaggi(&messaggi);
    Imposta_Pompa(&pompa);
    // Start-up shows its own message when a check fails; the program then ends without a window.
    if (!Avvia_Orvalis(Cartella_Eseguibile())) return 1;
    int codice = 0;
    {
        qt::Finestra_Start finestra;
        finestra.Avviso_Di_Avvio();
        // Maximised even where no window manager does it for us.
        if (const QScreen* schermo = QGuiApplication::primaryScreen())
            finestra.setGeometry(schermo->availableGeometry());
        finestra.showMaximized();
        codice = QApplication::exec();
    }
    std::int32_t errore = 0;
    SockCleanup(errore);
    Imposta_Pompa(nullptr);
    Imposta_Messaggi(nullptr);
    return codice;
}
