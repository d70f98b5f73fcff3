// Orvalis: the desktop verifier. Takes no command-line arguments.
#include "common/Condivisi.h"
#include "shell/Programma.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return orvalis::qt::Esegui_Orvalis(orvalis::Cartella_Eseguibile());
}
