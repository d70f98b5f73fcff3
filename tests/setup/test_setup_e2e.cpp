// The installer, the uninstaller and the script host whole: the distribution folder installed
// through the pages as a user goes through them, the program started from the installation, then
// removed with Uninstall (Yes and No), and uninstall entries that name folders never to delete.
#include "common/Condivisi.h"
#include "common/Registro_Di_Windows.h"
#include "engine/Avvio.h"
#include "setup/Installazione.h"
#include "setup/Pagine_Setup.h"
#include "tests/support/Supporto.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace orvalis;
using namespace orvalis::prova;
namespace fs = std::filesystem;

namespace {

// The steps of a user at the installer, one per tick; a step returns false while it must wait.
class Utente : public QObject {
public:
    // The steps run in order, and each is retried on every tick until it returns true, so a step
    // that waits for a page just returns false while that page is not up.
    std::vector<std::function<bool()>> Passi;
    // Index of the next step. It equals Passi.size() once every step has succeeded, which the
    // tests check after Esegui_Setup returns, and setting it back to 0 replays the same steps.
    std::size_t Passo = 0;
    void Avvia() {
        // A step is tried every 30 ms. The timer fires from whatever event loop is running, so the
        // steps still run while the installer's modal pages spin their own loops.
        timer_.setInterval(30);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // At most one step advances per tick. Past the last step the timer keeps firing and
            // does nothing.
            if (Passo < Passi.size() && Passi[Passo]()) ++Passo;
        });
        timer_.start();
    }

private:
    // The timer belongs to the Utente, so the ticking ends with the Utente's scope.
    QTimer timer_;
};

// Returns the active modal widget only when it carries the object name Nome and is visible, and
// null otherwise, which the steps read as "not yet".
QWidget* Pagina(const char* Nome) {
    QWidget* w = QApplication::activeModalWidget();
    return w && w->objectName() == Nome && w->isVisible() ? w : nullptr;
}

// Builds a step that clicks button Pulsante on page Nome_Pagina, returning false until both the
// page and a button with that object name exist.
std::function<bool()> Clic(const char* Nome_Pagina, const char* Pulsante) {
    return [=] {
        QWidget* p = Pagina(Nome_Pagina);
        if (!p) return false;
        auto* b = p->findChild<QPushButton*>(Pulsante);
        if (!b) return false;
        // The click is queued with a zero timer, so it runs, along with any page it closes or
        // opens, after this tick's callback has returned rather than inside it.
        QTimer::singleShot(0, b, &QPushButton::click);
        return true;
    };
}

// The pages a user goes through up to the folder: English, welcome, licence, the folder App.
std::vector<std::function<bool()>> Fino_Alla_Cartella(const std::string& App) {
    // Six steps in order. A test appends its own steps after them for the pages that follow the
    // folder page.
    return {
        [] {
            QWidget* p = Pagina("FrmChooseLanguage");
            if (!p) return false;
            p->findChild<QRadioButton*>("OptLingua1")->setChecked(true);
            return true;
        },
        Clic("FrmChooseLanguage", "CmdOk"),
        Clic("frmWelcome", "cmOK"),
        Clic("frmLicenze", "cmYes"),
        [App] {
            QWidget* p = Pagina("FrmChoosePath");
            if (!p) return false;
            // The folder is typed in as text. In the first test only its parent exists, so the
            // installer has to ask about making the folder itself.
            p->findChild<QLineEdit*>("TxtPath")->setText(QString::fromStdString(App));
            return true;
        },
        Clic("FrmChoosePath", "CmdOk"),
    };
}

// Answers the installer's questions with Yes and records every message.
class Risposte final : public Interfaccia_Messaggi {
public:
    // Every question gets Si whatever buttons it offers, so the installer always takes the Yes
    // path. The icon and the buttons are ignored.
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo, Icona_Messaggio,
                              Pulsanti_Messaggio) override {
        // Each message is kept as "Title: Text", the form the tests compare against, such as
        // "Path: " followed by a language text.
        Voci.push_back(Titolo + ": " + Testo);
        return Risposta_Messaggio::Si;
    }
    std::vector<std::string> Voci;
};

// Reads the distribution's Lang_S_Eng.dat on each call and returns its text number n, so the
// checks use the same texts as the installer rather than literal strings.
std::string Testo_Lingua(int n) {
    const std::string f = Leggi_File(std::string(ORVALIS_DIST_DIR) + "/Lang_S_Eng.dat");
    Tabella_Testi t;
    Leggi_Testi_Lingua(f, t);
    return t[static_cast<std::size_t>(n)];
}

// Waits until Condizione holds, at most Secondi.
bool Attendi(const std::function<bool()>& Condizione, double Secondi) {
    // The deadline is on the steady clock, so a change of the system time doesn't move it. Secondi
    // is turned into whole milliseconds: 20 gives 20000 ms.
    const auto fine =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(Secondi * 1000));
    // The condition is checked before any sleep, so a condition that already holds returns at
    // once. Otherwise it is polled every 50 ms, and the wait gives up at the first failed check
    // past the deadline.
    while (!Condizione()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Runs Uninstall with the answer ("si" or "no") and the folder as arguments, sends both stdout and
// stderr to the file Uscita, and returns std::system's raw status.
int Disinstalla(const std::string& Risposta, const std::string& Cartella, const std::string& Uscita) {
    // Each path is wrapped in single quotes for the shell, so a folder such as "Programmi con
    // spazio" stays one argument.
    const std::string comando = std::string("'") + ORVALIS_PROVA_UNINSTALL + "' " + Risposta + " '" +
                                Cartella + "' > '" + Uscita + "' 2>&1";
    // On POSIX this is a wait status: 0 for exit code 0, 256 for exit code 1.
    return std::system(comando.c_str());
}

} // namespace

class Test_Setup_E2E : public QObject {
    Q_OBJECT

private slots:
    void installa_avvia_e_disinstalla() {
        Cartella_Temporanea dir;
        // Root, home, data, desktop and config folders all point into the temporary folder. The
        // scope is "user", unlike the installation for every user, which sets it empty.
        Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), casa("HOME", dir / "casa"),
            dati("XDG_DATA_HOME", dir / "casa/.local/share"),
            desktop("XDG_DESKTOP_DIR", dir / "casa/Desktop"), config("XDG_CONFIG_HOME", dir / "casa/.config"),
            ambito("ORVALIS_INSTALL_SCOPE", "user");
        fs::create_directories(dir / "casa/Desktop");
        // The space in the path exercises the quoting in the launcher and in the uninstall
        // command. Only the parent folder is created here.
        const std::string app = dir / "Programmi con spazio/Orvalis";
        fs::create_directories(dir / "Programmi con spazio");

        Risposte risposte;
        Utente utente;
        std::string fine;
        utente.Passi = Fino_Alla_Cartella(app);
        // Reads the finishing page's label before the next step clicks Command1, so the text can
        // still be checked after Esegui_Setup returns.
        utente.Passi.push_back([&fine] {
            QWidget* p = Pagina("FrmFinish");
            if (!p) return false;
            fine = p->findChild<QLabel*>("Label1")->text().toStdString();
            return true;
        });
        utente.Passi.push_back(Clic("FrmFinish", "Command1"));
        // The timer starts before Esegui_Setup, which runs the pages modally and returns only once
        // they close. The steps act during that call.
        utente.Avvia();
        QCOMPARE(setup::Esegui_Setup(ORVALIS_DIST_DIR, &risposte), 0);
        QCOMPARE(utente.Passo, utente.Passi.size());
        QCOMPARE(fine, Testo_Lingua(15));
        // One question: the missing folder is made.
        QCOMPARE(risposte.Voci.size(), std::size_t{1});
        QCOMPARE(risposte.Voci[0], "Path: " + Testo_Lingua(18));

        for (const char* f :
             {"Orvalis", "libOrvalisRuntime.so", "Uninstall", "orvalis-script", "GlobalSetting.dat",
              "Lang_Eng.dat", "Lang_Ch2.dat", "orvalis.png", "Update.txt"})
            QVERIFY2(fs::is_regular_file(app + "/" + f), f);
        // The settings file uses CRLF line ends. Including them in the search keeps a longer line
        // that contains "Language = 1" from matching.
        QVERIFY(Leggi_File(app + "/GlobalSetting.dat").find("\r\nLanguage = 1\r\n") != std::string::npos);
        const std::string chiave = setup::Chiave_Disinstallazione;
        QCOMPARE(Registry_GetValue(HKEY_LOCAL_MACHINE, chiave, "PathInstall"), app);
        const std::string menu = dir / "casa/.local/share/applications/Orvalis/";
        const std::string lanciatore = Leggi_File(menu + "Orvalis.desktop");
        // The Exec path must be quoted because of the space. On failure the whole launcher is
        // printed.
        QVERIFY2(lanciatore.find("Exec=\"" + app + "/Orvalis\"\n") != std::string::npos, lanciatore.c_str());
        QVERIFY(fs::exists(menu + "Uninstall.desktop"));
        QVERIFY(fs::exists(dir / "casa/Desktop/Orvalis.desktop"));

        // The program starts from the installation: its files are there and the entry is found.
        {
            // Messages raised while starting are recorded only inside this block, and none are
            // expected.
            Messaggi_Registrati messaggi;
            QVERIFY(Avvia_Orvalis(app));
            QVERIFY(messaggi.Voci.empty());
        }

        // Reinstalling: the user's settings are kept as the backup.
        Scrivi_File(app + "/GlobalSetting.dat", "Language = 3\r\nMia = 1\r\n");
        // Replays the same steps for a second run, clearing the recorded answers so that only the
        // new run's messages are counted.
        utente.Passo = 0;
        risposte.Voci.clear();
        QCOMPARE(setup::Esegui_Setup(ORVALIS_DIST_DIR, &risposte), 0);
        QCOMPARE(utente.Passo, utente.Passi.size());
        QCOMPARE(risposte.Voci.size(),
                 std::size_t{1}); // the same version installed: asked once, no folder question
        QCOMPARE(risposte.Voci[0], "Setup: " + Testo_Lingua(23));
        // The settings written just before the reinstall are found byte for byte in the backup.
        QCOMPARE(Leggi_File(app + "/GlobalSetting_Backup.dat"), std::string("Language = 3\r\nMia = 1\r\n"));

        // No: nothing changes.
        QCOMPARE(Disinstalla("no", app, dir / "no.txt"), 0);
        QVERIFY(Leggi_File(dir / "no.txt")
                    .find("[Uninstall] The Uninstall will delete all files in the folder '" + app +
                          "'.Do you want to continue ?") != std::string::npos);
        QVERIFY(Registry_KeyExist(HKEY_LOCAL_MACHINE, chiave));
        QVERIFY(fs::exists(app + "/Orvalis") && fs::exists(menu) &&
                fs::exists(dir / "casa/Desktop/Orvalis.desktop"));

        // Yes: the entry and the desktop launcher at once, the folders once the script has run.
        fs::permissions(app + "/Update.txt", fs::perms::owner_read);
        // Update.txt is read-only at this point. The entry and the desktop launcher are gone as
        // soon as Uninstall returns.
        QCOMPARE(Disinstalla("si", app, dir / "si.txt"), 0);
        QVERIFY(!Registry_KeyExist(HKEY_LOCAL_MACHINE, chiave));
        QVERIFY(!fs::exists(dir / "casa/Desktop/Orvalis.desktop"));
        // The folders are removed later by a script, so this waits up to 20 s for its completion
        // line and shows the whole output on timeout.
        QVERIFY2(
            Attendi(
                [&] { return Leggi_File(dir / "si.txt").find("Uninstall Complete.") != std::string::npos; },
                20),
            Leggi_File(dir / "si.txt").c_str());
        QVERIFY(!fs::exists(app));
        QVERIFY(!fs::exists(menu));
        // The script under drive_c is gone too, while the folder's parent, which holds nothing
        // installed, stays.
        QVERIFY(!fs::exists(dir / "radice/drive_c/Script.vbs"));
        QVERIFY(fs::exists(dir / "Programmi con spazio"));

        // Not installed any more: the message, nothing else.
        fs::create_directories(dir / "altro");
        // No installation is recorded any more. Uninstall still exits 0 and only reports.
        QCOMPARE(Disinstalla("si", dir / "altro", dir / "niente.txt"), 0);
        QVERIFY(Leggi_File(dir / "niente.txt").find("Programma non installato") != std::string::npos);
    }

    void lasciare_e_riprendere() {
        Cartella_Temporanea dir;
        Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), casa("HOME", dir / "casa"),
            dati("XDG_DATA_HOME", dir / "casa/.local/share"),
            desktop("XDG_DESKTOP_DIR", dir / "casa/Desktop"), ambito("ORVALIS_INSTALL_SCOPE", "user");
        Risposte risposte;
        Utente utente;
        // cmX asks to leave the installer. CmResume brings the welcome page back, so the second
        // cmX step waits for it again, and cmQ ends the installer.
        utente.Passi = {
            Clic("FrmChooseLanguage", "CmdOk"), Clic("frmWelcome", "cmX"),
            Clic("frmConfirmExit", "CmResume"), Clic("frmWelcome", "cmX"),
            Clic("frmConfirmExit", "cmQ"),
        };
        utente.Avvia();
        QCOMPARE(setup::Esegui_Setup(ORVALIS_DIST_DIR, &risposte), 0);
        QCOMPARE(utente.Passo, utente.Passi.size());
        // No question reached Risposte, and neither the uninstall entry nor the menu folder was
        // written.
        QVERIFY(risposte.Voci.empty());
        QVERIFY(!Registry_KeyExist(HKEY_LOCAL_MACHINE, setup::Chiave_Disinstallazione));
        QVERIFY(!fs::exists(dir / "casa/.local/share/applications/Orvalis"));
    }

    // Each folder in the list is recorded in turn as PathInstall, and Uninstall must refuse it
    // every time, exiting with 1 and removing nothing.
    void voci_da_non_seguire() {
        Cartella_Temporanea dir;
        Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), casa("HOME", dir / "casa"),
            dati("XDG_DATA_HOME", dir / "casa/.local/share"),
            desktop("XDG_DESKTOP_DIR", dir / "casa/Desktop"), ambito("ORVALIS_INSTALL_SCOPE", "user");
        fs::create_directories(dir / "casa/Desktop");
        fs::create_directories(dir / "senza_uninstall");
        Scrivi_File(dir / "senza_uninstall/file.txt", "x");
        fs::create_directories(dir / "virgolette\"x");
        Scrivi_File(dir / "virgolette\"x/Uninstall", "x");
        Scrivi_File(dir / "casa/Desktop/Orvalis.desktop", "[Desktop Entry]\n");
        const std::string chiave = setup::Chiave_Disinstallazione;
        // The list covers the root, a home folder, a folder without Uninstall, a name with a
        // double quote, system folders, a path through "..", a relative path and a name with a
        // newline.
        for (const std::string& cartella :
             {std::string("/"), dir / "casa", dir / "senza_uninstall", dir / "virgolette\"x",
              std::string("/usr"), dir.Percorso() + "casa/../casa", std::string("/opt"),
              std::string("relativa/Orvalis"), dir / "riga\nnuova"}) {
            Registry_SetValue(HKEY_LOCAL_MACHINE, chiave, "PathInstall", cartella);
            // The argument is the temporary folder while the registry names another folder. 256 is
            // the wait status of exit code 1.
            QCOMPARE(Disinstalla("si", dir.Percorso(), dir / "rifiuto.txt"), 256);
            QVERIFY2(Leggi_File(dir / "rifiuto.txt").find("Nothing was removed.") != std::string::npos,
                     cartella.c_str());
            // The entry and the launcher stay and no script was written, so every pass of the loop
            // starts from the same state.
            QVERIFY(Registry_KeyExist(HKEY_LOCAL_MACHINE, chiave));
            QVERIFY(fs::exists(dir / "casa/Desktop/Orvalis.desktop"));
            QVERIFY(!fs::exists(dir / "radice/drive_c/Script.vbs"));
        }
        // Files inside the refused folders survive every pass.
        QVERIFY(fs::exists(dir / "senza_uninstall/file.txt"));
        QVERIFY(fs::exists(dir / "virgolette\"x/Uninstall"));
    }
    // An installation for every user (Setup run as root): the menu entries in the system's data
    // folder, where every user's menu finds them, nothing in root's own folders or on a desktop;
    // Uninstall takes them away again.
    void installazione_per_tutti() {
        // Skipped unless the effective user id is 0.
        if (::geteuid() != 0) QSKIP("an installation for every user is made as root");
        Cartella_Temporanea dir;
        // An empty scope makes this an installation for every user, and XDG_DATA_DIRS sends the
        // system menu entries to dir/usr/share.
        Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice"), casa("HOME", dir / "casa"),
            dati("XDG_DATA_HOME", dir / "casa/.local/share"), sistema("XDG_DATA_DIRS", dir / "usr/share"),
            desktop("XDG_DESKTOP_DIR", dir / "casa/Desktop"), config("XDG_CONFIG_HOME", dir / "casa/.config"),
            ambito("ORVALIS_INSTALL_SCOPE", "");
        fs::create_directories(dir / "casa/Desktop");
        const std::string app = dir / "opt/Orvalis";
        fs::create_directories(dir / "opt");

        Risposte risposte;
        Utente utente;
        utente.Passi = Fino_Alla_Cartella(app);
        utente.Passi.push_back(Clic("FrmFinish", "Command1"));
        utente.Avvia();
        QCOMPARE(setup::Esegui_Setup(ORVALIS_DIST_DIR, &risposte), 0);
        QCOMPARE(utente.Passo, utente.Passi.size());

        // What the installation wrote outside its own folder and the registry.
        std::vector<std::string> scritti;
        // Collects every regular file under usr and casa as a path relative to the temporary
        // folder, then sorts and logs them. Comparing with attesi then catches any extra file,
        // such as one on the desktop.
        for (const char* cima : {"usr", "casa"})
            for (const auto& f : fs::recursive_directory_iterator(dir / cima))
                if (f.is_regular_file()) scritti.push_back(f.path().string().substr(dir.Percorso().size()));
        std::sort(scritti.begin(), scritti.end());
        for (const auto& f : scritti)
            qInfo("written: %s", f.c_str());
        const std::vector<std::string> attesi{"usr/share/applications/Orvalis/Orvalis.desktop",
                                              "usr/share/applications/Orvalis/Uninstall.desktop",
                                              "usr/share/applications/Orvalis/Update.txt.desktop"};
        // Exactly three menu entries, one of them for Update.txt, and nothing under the home
        // folder.
        QCOMPARE(scritti, attesi);
        const std::string lanciatore = Leggi_File(dir / "usr/share/applications/Orvalis/Orvalis.desktop");
        QVERIFY2(lanciatore.find("Exec=\"" + app + "/Orvalis\"\n") != std::string::npos, lanciatore.c_str());
        QVERIFY(fs::is_regular_file(app + "/Orvalis"));

        QCOMPARE(Disinstalla("si", app, dir / "si.txt"), 0);
        QVERIFY2(
            Attendi(
                [&] { return Leggi_File(dir / "si.txt").find("Uninstall Complete.") != std::string::npos; },
                20),
            Leggi_File(dir / "si.txt").c_str());
        QVERIFY(!fs::exists(app));
        QVERIFY(!fs::exists(dir / "usr/share/applications/Orvalis"));
        // The Orvalis menu folder goes, but the applications folder above it stays.
        QVERIFY(fs::exists(dir / "usr/share/applications"));
    }

    // Enter answers a question with its default button: Yes for the installer's questions (the
    // folder to create, the version already installed), No before an uninstallation.
    void invio_risponde_il_pulsante_predefinito() {
        // Uses the setup's own message class, not Risposte, so the real default buttons are
        // tested.
        setup::Messaggi_Setup messaggi;
        // The zero timer fires inside the message box's modal loop and presses Return there. If no
        // modal widget is active yet, it tries once more 50 ms later.
        const auto con_invio = [&](Pulsanti_Messaggio Pulsanti) {
            QTimer::singleShot(0, [] {
                const auto premi = [] {
                    QWidget* w = QApplication::activeModalWidget();
                    if (!w) return false;
                    QTest::keyClick(w, Qt::Key_Return);
                    return true;
                };
                if (!premi()) QTimer::singleShot(50, [premi] { premi(); });
            });
            // Mostra returns once the key press has closed the box, giving the button that Return
            // chose.
            return messaggi.Mostra("?", "Path", Icona_Messaggio::Informazione, Pulsanti);
        };
        QCOMPARE(con_invio(Pulsanti_Messaggio::SiNo), Risposta_Messaggio::Si);
        QCOMPARE(con_invio(Pulsanti_Messaggio::SiNo_Predefinito_No), Risposta_Messaggio::No);
    }
};

// QTEST_MAIN creates the QApplication that the modal pages need and runs each private slot in
// turn.
QTEST_MAIN(Test_Setup_E2E)
#include "test_setup_e2e.moc"
