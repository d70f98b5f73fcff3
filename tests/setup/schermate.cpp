// Screenshots of every page of the installer, taken as a user goes through them, into the folder
// given (scripts/screenshots/take-setup runs it). Not a test.
#include "setup/Installazione.h"
#include "setup/Pagine_Setup.h"
#include "tests/support/Supporto.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace orvalis;

namespace {

// Answers Si to every message box, so every question the installer asks goes on.
class Risposte final : public Interfaccia_Messaggi {
public:
    Risposta_Messaggio Mostra(const std::string&, const std::string&, Icona_Messaggio,
                              Pulsanti_Messaggio) override {
        return Risposta_Messaggio::Si;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The arguments are the distribution folder, the output folder and an optional language
    // number. atoi turns anything that is not a number into 0.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: schermate_setup DIST_FOLDER OUTPUT_FOLDER [LANGUAGE 0-8]\n");
        return 2;
    }
    const QString uscita = argv[2];
    const int lingua = argc == 4 ? std::atoi(argv[3]) : 0;
    prova::Cartella_Temporanea dir;
    // HOME and ORVALIS_ROOT are moved into the temporary folder, so the installer's own writes
    // land there.
    prova::Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), casa("HOME", dir / "casa");
    int numero = 0;
    auto Foto = [&](QWidget* w, const char* nome) {
        // numero is bumped before use and padded to two digits. For example, the third photo in
        // language 0 of frmConfirmExit is setup_0_03_frmConfirmExit.png.
        const QString f = QString("%1/setup_%2_%3_%4.png")
                              .arg(uscita)
                              .arg(lingua)
                              .arg(++numero, 2, 10, QChar('0'))
                              .arg(nome);
        w->grab().save(f);
        std::printf("%s\n", qPrintable(f));
    };
    // Each step waits for its page, photographs it (the background too, once) and presses a button.
    struct Passo {
        const char* Pagina;
        const char* Pulsante;
        std::function<void(QWidget*)> Prima;
    };
    // frmWelcome appears twice: cmX leads to the exit confirmation, and CmResume returns to the
    // welcome page before cmOK goes on.
    const std::vector<Passo> passi = {
        {"FrmChooseLanguage", "CmdOk",
         [&](QWidget* p) {
             if (auto* o = p->findChild<QRadioButton*>(QString("OptLingua%1").arg(lingua)))
                 o->setChecked(true);
         }},
        {"frmWelcome", "cmX", nullptr},
        {"frmConfirmExit", "CmResume", nullptr},
        {"frmWelcome", "cmOK", nullptr},
        {"frmLicenze", "cmYes", nullptr},
        {"FrmChoosePath", "CmdOk",
         [&](QWidget* p) {
             // The install path is set inside the temporary folder before the photo is taken.
             p->findChild<QLineEdit*>("TxtPath")->setText(QString::fromStdString(dir / "Orvalis"));
         }},
        {"FrmFinish", "Command1", nullptr},
    };
    std::size_t i = 0;
    bool sfondo = false;
    QTimer timer;
    // Every 100 ms the handler looks at the active modal window and acts only when it is the next
    // expected page. A step is never taken twice or out of order.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The background window is photographed once, on the first tick where it is visible.
        if (!sfondo) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "frmStart" && w->isVisible()) {
                    Foto(w, "frmStart");
                    sfondo = true;
                }
        }
        QWidget* m = QApplication::activeModalWidget();
        if (i >= passi.size() || !m || m->objectName() != passi[i].Pagina) return;
        if (passi[i].Prima) passi[i].Prima(m);
        Foto(m, passi[i].Pagina);
        if (auto* b = m->findChild<QPushButton*>(passi[i].Pulsante))
            QTimer::singleShot(0, b, &QPushButton::click);
        ++i;
    });
    timer.start(100);
    Risposte risposte;
    const int codice = setup::Esegui_Setup(argv[1], &risposte);
    // Gives 1 when not every page was reached, even if the installer itself succeeded.
    return i == passi.size() ? codice : 1;
}
