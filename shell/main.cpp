// Orvalis: the desktop verifier. Takes no command-line arguments.
#include "common/Condivisi.h"
#include "shell/Programma.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Every window's title bar shows the program's icon.
    QApplication::setWindowIcon(QIcon(":/orvalis.png"));
    QGuiApplication::setDesktopFileName("orvalis");
    return orvalis::qt::Esegui_Orvalis(orvalis::Cartella_Eseguibile());
}
