// The table and field chooser, driven as a user drives it.
#include "engine/Stato_FrmStart.h"
#include "shell/Interfacce_Qt.h"
#include "sources/Accesso_Dati.h"
#include "sources/Caricamento.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/shell/Ambiente_Prova.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace orvalis;
using namespace orvalis::prova;

// Each test opens a data source, shows the chooser modally over it and acts on the open dialog
// from a zero-delay timer that fires inside the dialog's own event loop. Afterwards it reads the
// outcome from FrmStart.Tabella_DB and FrmStart.Campo_DB, and from the texts recorded in
// messaggi_.
class Test_Tabelle : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> cartella_;
    // Its Voci hold the messages shown while a test runs, in order; Messaggi() reads their texts
    // so a test can check which numbered text the chooser raised.
    std::unique_ptr<Messaggi_Registrati> messaggi_;

    // Opens Percorso, shows the chooser over it and lets Utente act on the open window.
    void Scegli(const std::string& Percorso, const std::function<void(QDialog&)>& Utente) {
        // Errore_DB is filled on failure, so its Descrizione becomes the reason QVERIFY2 prints
        // when no connection comes back.
        Errore_DB errore;
        auto cnn = Apri_Connessione(Stringa_Connessione(Tipo_Sorgente(Percorso), Percorso), errore);
        QVERIFY2(cnn, errore.Descrizione.c_str());
        // Init runs before the chooser is shown, so the chooser starts with the source's tables
        // already listed.
        Logica_FrmTabelle form;
        QVERIFY(form.Init(*cnn, errore));
        // agito stays false unless the timer really found a modal dialog; the check after Mostra
        // turns a missed dialog into a failure instead of a silent pass.
        bool agito = false;
        // A zero delay fires only once an event loop turns, and the first loop is the modal one
        // inside Mostra, so activeModalWidget is the chooser. Whatever Utente leaves open is
        // rejected, so Mostra always returns and the test cannot hang on the dialog.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            agito = true;
            Utente(*d);
            if (d->isVisible()) d->reject();
        });
        qt::FrmTabelle_Qt chooser(nullptr);
        chooser.Mostra(form);
        QVERIFY(agito);
    }
    static void Clicca(QDialog& d, const char* Nome) {
        auto* p = d.findChild<QPushButton*>(Nome);
        QVERIFY(p);
        QTest::mouseClick(p, Qt::LeftButton);
    }
    // A page of two tables: "Clienti" (Nome, Email with addresses) and "Note".
    std::string Pagina_Due_Tabelle() {
        const std::string pagina = cartella_->Percorso() + "rubrica.html";
        Scrivi_File(pagina, "<html><head><meta charset=\"utf-8\"></head><body>"
                            "<table><caption>Clienti</caption><tr><th>Nome</th><th>Email</th></tr>"
                            "<tr><td>Mario</td><td>mario@esempio.it</td></tr>"
                            "<tr><td>Anna</td><td>anna@esempio.it</td></tr></table>"
                            "<table><caption>Note</caption><tr><th>Testo</th></tr><tr><td>x</td></tr></table>"
                            "</body></html>");
        return pagina;
    }
    std::vector<std::string> Messaggi() {
        std::vector<std::string> v;
        for (const auto& m : messaggi_->Voci)
            v.push_back(m.Testo);
        return v;
    }

private slots:
    // CartellaProgramma points at a new temporary folder for every test. The checks below expect
    // texts by number, such as "T153". Both FrmStart fields are cleared so a test that expects
    // them empty after a cancel does not see an earlier test's choice.
    void init() {
        cartella_ = std::make_unique<Cartella_Temporanea>();
        CartellaProgramma = cartella_->Percorso();
        Testi_Numerati();
        messaggi_ = std::make_unique<Messaggi_Registrati>();
        FrmStart.Tabella_DB = FrmStart.Campo_DB = "";
    }
    // Released in reverse order of creation, so the recorder goes before the folder it was created
    // after.
    void cleanup() {
        messaggi_.reset();
        cartella_.reset();
    }

    void PiuTabelleScelteDallElenco() {
        Scegli(Pagina_Due_Tabelle(), [&](QDialog& d) {
            auto* tabella = d.findChild<QComboBox*>("CmbTabella");
            auto* campo = d.findChild<QComboBox*>("CmbCampo");
            QVERIFY(tabella && campo);
            QCOMPARE(d.windowTitle(), QString("T153"));
            QCOMPARE(d.findChild<QLabel*>("Label1")->text(), QString("T154"));
            QCOMPARE(d.findChild<QLabel*>("Label2")->text(), QString("T155"));
            QCOMPARE(d.findChild<QLabel*>("PicIntestazioneFrm")->text(), QString("T173"));
            QVERIFY(tabella->isEnabled());
            QCOMPARE(tabella->count(), 2);
            QCOMPARE(campo->count(), 0);

            // Typing changes nothing: a value can only be picked from the list.
            tabella->setFocus();
            // N and then "Cl" match names in the list, yet the current text stays empty.
            QTest::keyClick(tabella, Qt::Key_N);
            QTest::keyClicks(tabella, "Cl");
            QCOMPARE(tabella->currentText(), QString());

            // Nothing chosen: text 156, the window stays.
            Clicca(d, "Cmd(0)");
            QVERIFY(d.isVisible());
            QCOMPARE(Messaggi().back(), std::string("T156"));

            // A table: its fields appear; a field without addresses is refused with text 135.
            tabella->setCurrentIndex(tabella->findText("Clienti"));
            QCOMPARE(campo->count(), 2);
            QCOMPARE(campo->itemText(1), QString("Email"));
            Clicca(d, "Cmd(0)"); // a table but no field
            QCOMPARE(Messaggi().back(), std::string("T156"));
            campo->setCurrentIndex(campo->findText("Nome"));
            Clicca(d, "Cmd(0)");
            QVERIFY(d.isVisible());
            QCOMPARE(Messaggi().back(), std::string("T135"));

            campo->setCurrentIndex(campo->findText("Email"));
            Clicca(d, "Cmd(0)");
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(FrmStart.Tabella_DB, std::string("Clienti"));
        QCOMPARE(FrmStart.Campo_DB, std::string("Email"));
    }

    // From the keyboard alone: move through the lists, to the next box and back, confirm with
    // Enter; letters still choose nothing.
    void DallaTastiera() {
        const std::string pagina = Pagina_Due_Tabelle();
        Scegli(pagina, [&](QDialog& d) {
            auto* tabella = d.findChild<QComboBox*>("CmbTabella");
            auto* campo = d.findChild<QComboBox*>("CmbCampo");
            d.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&d));
            tabella->setFocus();
            // Focus can arrive only after pending events are handled, so this waits rather than
            // checking once.
            QTRY_COMPARE(QApplication::focusWidget(), tabella);

            // Enter with nothing chosen is a confirm: text 156, the window stays.
            QTest::keyClick(tabella, Qt::Key_Return);
            QCOMPARE(Messaggi(), std::vector<std::string>{"T156"});
            QVERIFY(d.isVisible());

            struct Passo {
                Qt::Key tasto;
                const char* tabella;
            };
            // With nothing chosen, Down picks the first of the two tables and End the last; Up
            // goes back; PageDown stops at the last of two; Home returns to the first; N leaves
            // Clienti.
            for (const Passo& p : {Passo{Qt::Key_Down, "Clienti"}, Passo{Qt::Key_End, "Note"},
                                   Passo{Qt::Key_Up, "Clienti"}, Passo{Qt::Key_PageDown, "Note"},
                                   Passo{Qt::Key_Home, "Clienti"}, Passo{Qt::Key_N, "Clienti"}}) {
                QTest::keyClick(tabella, p.tasto);
                QCOMPARE(tabella->currentText(), QString(p.tabella));
            }
            // Clienti is current after the loop, so its two fields are listed.
            QCOMPARE(campo->count(), 2);

            // Tab and Backtab move focus between the two boxes without changing either choice.
            QTest::keyClick(tabella, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), campo);
            QTest::keyClick(campo, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), tabella);
            QTest::keyClick(tabella, Qt::Key_Tab);
            QTest::keyClick(campo, Qt::Key_E);
            QCOMPARE(campo->currentText(), QString());
            // From no choice, the first Down gives Nome at index 0 and the second gives Email at
            // index 1.
            QTest::keyClick(campo, Qt::Key_Down);
            QTest::keyClick(campo, Qt::Key_Down);
            QCOMPARE(campo->currentText(), QString("Email"));
            // The keypad Enter confirms as Return does, and the dialog closes as accepted.
            QTest::keyClick(campo, Qt::Key_Enter);
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Accepted));
        });
        QCOMPARE(FrmStart.Tabella_DB, std::string("Clienti"));
        QCOMPARE(FrmStart.Campo_DB, std::string("Email"));
    }

    // Esc cancels from either box, even with a choice made: nothing is loaded.
    void EscAnnulla_data() {
        // Each row names the objectName of the box that receives Esc.
        QTest::addColumn<QString>("box");
        QTest::newRow("table box") << "CmbTabella";
        QTest::newRow("field box") << "CmbCampo";
    }
    void EscAnnulla() {
        QFETCH(QString, box);
        Scegli(Pagina_Due_Tabelle(), [&](QDialog& d) {
            auto* tabella = d.findChild<QComboBox*>("CmbTabella");
            auto* campo = d.findChild<QComboBox*>("CmbCampo");
            tabella->setCurrentIndex(tabella->findText("Clienti"));
            campo->setCurrentIndex(campo->findText("Email"));
            auto* dove = d.findChild<QComboBox*>(box);
            dove->setFocus();
            QTest::keyClick(dove, Qt::Key_Escape);
            QVERIFY(!d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Rejected));
        });
        // Both fields stay empty because init cleared them and the rejected dialog wrote nothing.
        QCOMPARE(FrmStart.Tabella_DB, std::string());
        QCOMPARE(FrmStart.Campo_DB, std::string());
        QVERIFY(Messaggi().empty());
    }

    void UnaSolaTabellaPronta() {
        const std::string lista = cartella_->Percorso() + "lista.csv";
        // A CSV with one header line and one address is a single table named after the file. The
        // table box is therefore disabled and already shows lista.csv, and the field box holds one
        // entry.
        Scrivi_File(lista, "Titolo\r\nmario@esempio.it\r\n");
        Scegli(lista, [&](QDialog& d) {
            auto* tabella = d.findChild<QComboBox*>("CmbTabella");
            auto* campo = d.findChild<QComboBox*>("CmbCampo");
            QVERIFY(!tabella->isEnabled());
            QCOMPARE(tabella->currentText(), QString("lista.csv"));
            QCOMPARE(campo->count(), 1);
            // Cancel: nothing is chosen.
            Clicca(d, "Cmd(1)");
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(FrmStart.Tabella_DB, std::string());
        QCOMPARE(FrmStart.Campo_DB, std::string());
    }
};

// The widgets need a QApplication; qExec runs every private slot, calling init before each test
// and cleanup after it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Test_Tabelle t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_tabelle.moc"
