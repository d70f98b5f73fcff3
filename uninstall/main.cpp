// Uninstall: removes an installation of Orvalis; talks to the user through message boxes only.
#include "common/Condivisi.h"
#include "common/Registro_Di_Windows.h"
#include "setup/Pagine_Setup.h"
#include "uninstall/Disinstallazione.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    orvalis::setup::Messaggi_Setup messaggi;
    orvalis::Imposta_Messaggi(&messaggi);
    orvalis::Registry_Intercetta_Errori(true);
    return orvalis::uninstall::Esegui_Uninstall(orvalis::Cartella_Eseguibile());
}
