// Setup: installs Orvalis from the distribution folder it is started from.
#include "common/Condivisi.h"
#include "setup/Pagine_Setup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return orvalis::setup::Esegui_Setup(orvalis::Cartella_Eseguibile());
}
