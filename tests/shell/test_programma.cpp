// The desktop program whole, as a user meets it: started from a program folder and a registry of
// its own, a CSV list opened through "Apri File" and its file dialog, verified against mailsim on
// 127.47.1.x with "Esegui", the list's texts, icons and counters read back from the window, and the
// program closed through its exit question.
#include "common/Registro_Di_Windows.h"
#include "engine/Avvio.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Modello_Lista.h"
#include "shell/Programma.h"
#include "tests/e2e/Rete_Simulata.h"
#include "tests/shell/Risposta_Dialogo_File.h"
#include "tests/support/Supporto.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>

using namespace orvalis;
using namespace orvalis::prova;

namespace {

const std::string Scenario = R"(dns 127.47.1.1

[domain valido.test]
mx 10 127.47.1.10

[domain grigio.test]
mx 10 127.47.1.20
mx 20 127.47.1.21

[server 127.47.1.10]
accept ok@valido.test
mailbox politica@valido.test 554 5.7.1 <%m>: Relay access denied
unknown 550 5.1.1 <%m>: no such user here

[server 127.47.1.20]
rcpt 450 4.7.1 <%m>: try again later

[server 127.47.1.21]
)";

// What one row of the list must show at the end: texts of the four columns and its icon.
struct Riga_Attesa {
    std::string Email, Server_MX, Stato, Note;
    std::uint8_t Icona;
};

// The steps of a user at the window, one per tick of a timer; each step that opens a modal window
// or runs the verification is posted, so the ticks go on inside it.
class Utente : public QObject {
public:
    std::vector<std::function<bool()>> Passi; // a step returns false while it must wait
    std::size_t Passo = 0;
    QString Errore;

    void Avvia() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (Passo >= Passi.size()) return timer_.stop();
            if (Passi[Passo]()) ++Passo;
        });
        timer_.start();
    }
    void Fallisci(const QString& Motivo) {
        if (Errore.isEmpty()) Errore = Motivo;
        Passo = Passi.size();
        QCoreApplication::exit(3);
    }

private:
    QTimer timer_;
};

qt::Finestra_Start* Finestra() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<qt::Finestra_Start*>(w); f && f->isVisible()) return f;
    return nullptr;
}

template <class T> T* Modale() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

} // namespace

class Test_Programma : public QObject {
    Q_OBJECT

private slots:
    void apri_verifica_e_chiudi() {
        Cartella_Temporanea dir;
        Variabile_Ambiente internet("ORVALIS_INTERNET", "1"), radice("ORVALIS_ROOT", dir / "radice"),
            casa("HOME", dir / "casa");
        // What the installer leaves: the uninstall entry, and the program folder with its library,
        // settings and language file.
        Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "DisplayName", "Orvalis");
        const std::string programma = dir / "programma/";
        std::filesystem::create_directories(programma);
        std::filesystem::create_symlink(ORVALIS_RUNTIME, programma + File_Libreria_Runtime);
        Prepara_Impostazioni(programma, {{"General_DNS1", "127.47.1.1"}, {"Performance_Final_TimeOut", "3"}});
        Mailsim rete(dir.Percorso(), Scenario);
        QVERIFY2(rete.Pronto(), rete.Motivo().c_str());

        const std::vector<std::string> indirizzi = {"ok@valido.test",   "nessuno@valido.test",
                                                    "x@grigio.test",    "nessuno@inesistente.test",
                                                    "senza.chiocciola", "politica@valido.test"};
        std::string csv;
        for (const auto& i : indirizzi)
            csv += i + "\r\n";
        Scrivi_File(dir / "lista.csv", csv);

        const auto T = [](int n) { return Testo_Inglese(n); };
        const std::vector<Riga_Attesa> attese = {
            {"ok@valido.test", "127.47.1.10", "OK", T(90), 5},
            {"nessuno@valido.test", "127.47.1.10", "User 'nessuno' " + T(100), T(94), 6},
            {"x@grigio.test", "127.47.1.21", "OK", T(90), 5},
            {"nessuno@inesistente.test", T(174), T(104) + " 'inesistente.test' " + T(105), T(94), 6},
            {"senza.chiocciola", T(75), T(107), T(94), 6},
            {"politica@valido.test", "127.47.1.10", T(126), T(92), 7},
        };

        Utente u;
        qt::Finestra_Start* f = nullptr;
        QString titolo_dialogo, avviso;
        bool verificata = false;
        std::vector<Riga_Attesa> viste;
        std::map<std::string, QString> contatori;
        QString testo_uscita;
        u.Passi = {
            // The main window, maximised, with its start-up balloon.
            [&] {
                f = Finestra();
                if (!f) return false;
                if (auto* b = qt::FrmTrayMessage::Aperta())
                    avviso = b->findChild<QLabel*>("lblTitle")->text() + "|" +
                             b->findChild<QLabel*>("txtTip")->text();
                QMetaObject::invokeMethod(f->Azione("MenuFile(0)"), &QAction::trigger, Qt::QueuedConnection);
                return true;
            },
            // The file dialog, once the user can answer it: the list's name typed in its folder.
            [&] {
                auto* d = Dialogo_File_Pronto();
                if (!d) return false;
                titolo_dialogo = d->windowTitle();
                d->setDirectory(QString::fromStdString(dir.Percorso()));
                if (!Digita_Nome_File(*d, "lista.csv"))
                    return u.Fallisci("the file name box has no focus"), true;
                static_cast<QDialog*>(d)->accept();
                return true;
            },
            // Loaded: "Esegui".
            [&] {
                if (f->Modello()->rowCount() != static_cast<int>(indirizzi.size())) return false;
                auto* invia = f->findChild<QPushButton*>("CmdInvia");
                if (!invia->isEnabled()) return u.Fallisci("Esegui disabled after loading"), true;
                QMetaObject::invokeMethod(
                    f,
                    [&, invia] {
                        invia->click();
                        verificata = true;
                    },
                    Qt::QueuedConnection);
                return true;
            },
            // The run over: read the list and the counters as the window shows them.
            [&] {
                if (!verificata) return false;
                QAbstractItemModel* m = f->Lista()->model();
                for (int r = 0; r < m->rowCount(); ++r) {
                    const auto testo = [&](int c) { return m->index(r, c).data().toString().toStdString(); };
                    const qint64 icona = m->index(r, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
                    std::uint8_t n = 0;
                    for (std::uint8_t k : {1, 4, 5, 6, 7})
                        if (qt::Modello_ListView1::Icona_Riga(k).cacheKey() == icona) n = k;
                    viste.push_back({testo(0), testo(1), testo(2), testo(3), n});
                }
                for (const char* l : {"LblLoaded2", "LblEmailVerify2", "LblEmailGood2", "LblEmailInvalide2",
                                      "lblEmailNotVerify2", "LblEmailcoda2"})
                    contatori[l] = f->findChild<QLabel*>(l)->text();
                QMetaObject::invokeMethod(f, &QWidget::close, Qt::QueuedConnection);
                return true;
            },
            // The exit question, answered Yes.
            [&] {
                auto* m = Modale<QMessageBox>();
                if (!m) return false;
                testo_uscita = m->text();
                m->button(QMessageBox::Yes)->click();
                return true;
            },
        };
        u.Avvia();
        QTimer limite;
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout,
                         [&] { u.Fallisci("still at step " + QString::number(u.Passo)); });
        limite.start(60000);

        const int uscita = qt::Esegui_Orvalis(programma);
        const std::string log = rete.Ferma();
        QVERIFY2(u.Errore.isEmpty(), qPrintable(u.Errore));
        QCOMPARE(uscita, 0);
        QCOMPARE(Finestra(), nullptr);
        QCOMPARE(avviso.toStdString(), T(169) + "|" + T(168));
        QCOMPARE(titolo_dialogo, QString("Select File/s"));
        QCOMPARE(testo_uscita.toStdString(), T(176));

        QCOMPARE(viste.size(), attese.size());
        for (std::size_t i = 0; i < attese.size(); ++i) {
            const auto& a = attese[i];
            const auto& v = viste[i];
            QCOMPARE(QString::fromStdString(v.Email), QString::fromStdString(a.Email));
            QCOMPARE(QString::fromStdString(v.Server_MX), QString::fromStdString(a.Server_MX));
            QCOMPARE(QString::fromStdString(v.Stato), QString::fromStdString(a.Stato));
            QCOMPARE(QString::fromStdString(v.Note), QString::fromStdString(a.Note));
            QCOMPARE(int(v.Icona), int(a.Icona));
        }
        const std::map<std::string, QString> attesi = {
            {"LblLoaded2", "6"},        {"LblEmailVerify2", "6"},    {"LblEmailGood2", "2"},
            {"LblEmailInvalide2", "3"}, {"lblEmailNotVerify2", "1"}, {"LblEmailcoda2", "0"}};
        QCOMPARE(contatori, attesi);

        // The mailboxes were really asked for on the network: the greylisted one deferred twice by
        // the best exchanger (the first two server indexes both name it) and accepted by the
        // second, the others once.
        const auto rcpt = Risposte_RCPT(log);
        QCOMPARE(rcpt.at("ok@valido.test"), std::vector<int>{250});
        QCOMPARE(rcpt.at("nessuno@valido.test"), std::vector<int>{550});
        QCOMPARE(rcpt.at("x@grigio.test"), (std::vector<int>{450, 450, 250}));
        QCOMPARE(rcpt.at("politica@valido.test"), std::vector<int>{554});
        QCOMPARE(rcpt.size(), std::size_t{4});
    }
};

QTEST_MAIN(Test_Programma)
#include "test_programma.moc"
