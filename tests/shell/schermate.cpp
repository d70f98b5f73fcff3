// Takes the screenshots of the desktop program's windows: the main window during and after a run
// against a small mail network on loopback, the balloon, and the whole screen. Run by
// scripts/screenshots under Xvfb; the pictures go to the folder given as argument.
#include "common/Registro_Di_Windows.h"
#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Avvio.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmGlobalSetting_Qt.h"
#include "shell/FrmLogView.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Interfacce_Qt.h"
#include "shell/Modello_Lista.h"
#include "sources/Porte_Interfaccia.h"
#include "tests/shell/Ambiente_Prova.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

using namespace orvalis;
using namespace orvalis::prova;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString uscita = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(uscita);
    auto salva = [&](const QPixmap& p, const char* nome) {
        const QString f = uscita + "/" + nome;
        if (!p.save(f))
            std::fprintf(stderr, "could not write %s\n", qPrintable(f));
        else
            std::printf("%s\n", qPrintable(f));
    };

    // The uninstall entry the installer writes, so that the program itself can start later from
    // the same registry (the script points ORVALIS_ROOT at a folder of its own).
    if (std::getenv("ORVALIS_ROOT"))
        Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "DisplayName", "Orvalis");

    // Real texts of the Italian language file, so the pictures show what a user reads.
    Cartella_Temporanea cartella;
    CartellaProgramma = cartella.Percorso();
    Impostazioni_Di_Prova();
    Leggi_Testi_Lingua(Leggi_File(std::string(ORVALIS_DATA_DIR) + "/Lang_Ita.dat"), TestiLingua);
    GlobalSetting.Performance_Refresh_Email = 4;

    qt::Messaggi_Qt messaggi;
    qt::Pompa_Qt pompa;
    Porte_Interfaccia porte;
    porte.Messaggi = &messaggi;
    porte.Pompa = &pompa;
    const Guardia_Porte_Interfaccia guardia(porte);

    // Six exchangers, slow enough that rows are seen in progress; the seventh domain has none.
    Rete_Di_Prova rete(
        {"250 ok", "550 User unknown", "250 ok", "452 mailbox full", "553 sender blocked", "250 ok"}, 300);
    std::vector<std::string> indirizzi;
    for (int i = 0; i < 24; ++i)
        indirizzi.push_back("utente" + std::to_string(i + 1) + "@d" + std::to_string(i % 7 + 1) + ".test");
    indirizzi.push_back("non valido@@d1.test");

    qt::Finestra_Start f;
    f.resize(1280, 760);
    f.show();
    f.Avviso_Di_Avvio();
    QApplication::processEvents();
    salva(f.grab(), "frmstart_avvio.png");
    if (auto* b = qt::FrmTrayMessage::Aperta()) salva(b->grab(), "balloon_avvio.png");

    f.Apri_Percorso(QString::fromStdString(Scrivi_Lista(cartella, indirizzi)));
    QApplication::processEvents();
    salva(f.grab(), "frmstart_caricata.png");

    bool presa = false;
    pompa.Dopo = [&] {
        if (presa || Num_Email_Avviate < 14 || !FrmStart.CmdAnnulla_Abilitato) return;
        presa = true;
        QApplication::processEvents();
        salva(f.grab(), "frmstart_durante.png");
    };
    f.findChild<QPushButton*>("CmdInvia")->click();
    pompa.Dopo = nullptr;
    QApplication::processEvents();
    salva(f.grab(), "frmstart_dopo.png");
    if (auto* b = qt::FrmTrayMessage::Aperta()) salva(b->grab(), "balloon_fine.png");
    if (QScreen* s = QGuiApplication::primaryScreen()) salva(s->grabWindow(0), "schermo_dopo.png");
    // The one balloon a run shows when no exchanger can be reached on port 25.
    f.MostraMessaggioTray(Traduci(Testi::Fumetto_Porta_25_Bloccata), Traduci(Testi::Fumetto_Porta_25_Titolo),
                          30);
    QApplication::processEvents();
    if (auto* b = qt::FrmTrayMessage::Aperta()) salva(b->grab(), "balloon_porta25.png");

    // The log window over what the run logged, and a line found by the search dialog.
    f.Azione("MenuVisualizza(1)")->trigger();
    if (auto* log = qt::FrmLogView::Aperta()) {
        QApplication::processEvents();
        salva(log->grab(), "frmlogview.png");
        auto* trova = qt::frmLogFind::Mostra(log->Lista());
        trova->findChild<QLineEdit*>("TxtFind")->setText("rcpt to");
        trova->findChild<QPushButton*>("Cmd(0)")->click();
        QApplication::processEvents();
        salva(log->grab(), "frmlogview_trovata.png");
        salva(trova->grab(), "frmlogfind.png");
        trova->close();
        log->close();
        QApplication::processEvents();
    }

    // The settings dialog on each of its tabs.
    const std::string impostazioni = cartella / "GlobalSetting.dat";
    Scrivi_File(impostazioni, Leggi_File(std::string(ORVALIS_DATA_DIR) + "/GlobalSetting.dat"));
    for (const char* l : {"Ita", "Eng", "Deu", "Fra", "Esp", "Rus", "Jap", "Chi", "Ch2"})
        Scrivi_File(cartella / ("Lang_" + std::string(l) + ".dat"),
                    Leggi_File(std::string(ORVALIS_DATA_DIR) + "/Lang_" + l + ".dat"));
    {
        qt::FrmGlobalSetting_Qt d(impostazioni, &f);
        d.show();
        auto* schede = d.findChild<QTabWidget*>("SSTab1");
        for (int i = 0; i < schede->count(); ++i) {
            schede->setCurrentIndex(i);
            QApplication::processEvents();
            salva(d.grab(), qPrintable(QString("impostazioni_%1.png").arg(i)));
        }
    }

    return 0;
}
