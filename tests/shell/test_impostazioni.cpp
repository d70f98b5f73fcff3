// The settings dialog driven by the user: the rules between controls, the key filters, confirm
// and cancel.
#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmGlobalSetting_Qt.h"
#include "shell/FrmLogView.h"
#include "shell/FrmSalva.h"
#include "tests/shell/Ambiente_Prova.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

using namespace orvalis;
using namespace orvalis::prova;
using orvalis::qt::FrmGlobalSetting_Qt;

class Test_Impostazioni : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> cartella_;
    std::string file_;

    // Looks up a control by name through the dialog's Controllo and casts it with qobject_cast.
    // The result is null when the name is missing or names something other than a QLineEdit, so
    // callers must pass the name of a text box.
    static QLineEdit* Testo(FrmGlobalSetting_Qt& d, const char* n) {
        return qobject_cast<QLineEdit*>(d.Controllo(n));
    }
    // Clicks the named control. i picks one member of a group of controls sharing a name, such as
    // the two OptPrestazioni buttons, and the default -1 is what the tests pass for single
    // controls. The press lands 6 pixels from the left edge and halfway down, on the indicator of
    // a check or radio button rather than past the end of its label. If the control is missing,
    // the failure is recorded and the helper returns without clicking.
    static void Clic(FrmGlobalSetting_Qt& d, const char* n, int i = -1) {
        QWidget* w = d.Controllo(n, i);
        QVERIFY2(w, n);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }

private slots:
    // Qt Test runs this before every test function, so each test starts from a new temporary
    // folder holding fresh copies of the settings and language files.
    void init() {
        Testi_Numerati();
        Impostazioni_Di_Prova();
        cartella_ = std::make_unique<Cartella_Temporanea>();
        // Points the program folder at the temporary folder, so the dialog finds the copied
        // language tables there.
        CartellaProgramma = cartella_->Percorso();
        // The settings file every dialog in these tests reads, and that confirm writes back. Tests
        // compare its bytes before and after to tell whether anything was written.
        file_ = *cartella_ / "GlobalSetting.dat";
        // Copies the shipped settings file, so confirming in a test changes only the copy.
        Scrivi_File(file_, Leggi_File(std::string(ORVALIS_DATA_DIR) + "/GlobalSetting.dat"));
        // Reading the file back after a confirm loads the language table from the same folder.
        for (const char* l : {"Ita", "Eng", "Deu", "Fra", "Esp", "Rus", "Jap", "Chi", "Ch2"})
            Scrivi_File(*cartella_ / ("Lang_" + std::string(l) + ".dat"),
                        Leggi_File(std::string(ORVALIS_DATA_DIR) + "/Lang_" + l + ".dat"));
    }
    // Releases the folder object after each test; the next init makes a new one.
    void cleanup() { cartella_.reset(); }

    // Every window, in each of the nine languages, can be made as small as 940 x 480: it fits a
    // 1024 x 768 screen, and 1920 x 1080 at scale 2 (960 x 540) with room for the title bar.
    void finestreEntranoNelloSchermo() {
        // The largest minimum size any window may have: 940 x 480 leaves room within 960 x 540 and
        // within 1024 x 768.
        const QSize massimo(940, 480);
        for (const char* l : {"Ita", "Eng", "Deu", "Fra", "Esp", "Rus", "Jap", "Chi", "Ch2"}) {
            // Loads each language's real text table into TestiLingua, so captions have that
            // language's lengths when the windows lay themselves out.
            Leggi_Testi_Lingua(Leggi_File(std::string(ORVALIS_DATA_DIR) + "/Lang_" + l + ".dat"),
                               TestiLingua);
            // Resetta and a default-built FrmStart give each language pass the same starting state
            // before the windows are built.
            Resetta();
            FrmStart = Stato_FrmStart{};
            // The windows are owned here, so each pass destroys them before the next language is
            // loaded.
            std::vector<std::pair<QString, std::unique_ptr<QWidget>>> finestre;
            finestre.emplace_back("main window", std::make_unique<qt::Finestra_Start>());
            finestre.emplace_back("settings", std::make_unique<FrmGlobalSetting_Qt>(file_));
            finestre.emplace_back("save results", std::make_unique<qt::FrmSalva>());
            for (auto& [nome, w] : finestre) {
                // Showing the window and processing events activates its layouts, so the size hint
                // read next reflects the loaded captions.
                w->show();
                QApplication::processEvents();
                // The smallest size the window can take is the larger of its set minimum and its
                // layout hint, taken in each dimension. For example, a minimum of 0 x 0 with a
                // hint of 900 x 500 gives 900 x 500, which fails on height.
                const QSize minimo = w->minimumSize().expandedTo(w->minimumSizeHint());
                const QString caso =
                    QString("%1 in %2: %3 x %4").arg(nome, l).arg(minimo.width()).arg(minimo.height());
                QVERIFY2(minimo.width() <= massimo.width() && minimo.height() <= massimo.height(),
                         qPrintable(caso));
                // Pictures of each, as large as the screen lets it (set by hand under Xvfb).
                if (const char* cartella = std::getenv("ORVALIS_SCHERMATE")) {
                    if (const QScreen* schermo = w->screen()) {
                        const QRect libera = schermo->availableGeometry();
                        // Shrinks the window to the free area less 10 pixels wide and 40 high for
                        // the frame and title bar. The main window is then stretched to exactly
                        // that area.
                        w->resize(w->size().boundedTo(libera.size() - QSize(10, 40)));
                        if (nome == "main window") w->resize(libera.size() - QSize(10, 40));
                    }
                    QApplication::processEvents();
                    // The file name joins the window name, with spaces turned into underscores,
                    // and the language: "save results" in "Eng" becomes save_results_Eng.png.
                    w->grab().save(QString("%1/%2_%3.png").arg(cartella, QString(nome).replace(' ', '_'), l));
                }
                // Fixed windows are as large as their minimum.
                if (w->minimumSize() == w->maximumSize())
                    QVERIFY2(w->size().width() <= massimo.width() && w->size().height() <= massimo.height(),
                             qPrintable(caso));
            }
            // Mostra may return null, and then the log and find windows are not checked for this
            // language.
            if (auto* log = qt::FrmLogView::Mostra()) {
                // The find window is built on the log window's list.
                auto* trova = qt::frmLogFind::Mostra(log->Lista());
                for (QWidget* w : {static_cast<QWidget*>(log), static_cast<QWidget*>(trova)}) {
                    const QSize minimo = w->minimumSize().expandedTo(w->minimumSizeHint());
                    QVERIFY2(minimo.width() <= massimo.width() && minimo.height() <= massimo.height(),
                             qPrintable(QString("%1 in %2").arg(w->objectName(), l)));
                }
                // The find window is closed before the log it searches.
                trova->close();
                log->close();
            }
        }
        // Calls Testi_Numerati again, as init does, so the text tables end as they were at the
        // start rather than holding the last language loaded.
        Testi_Numerati();
    }

    // Every control of the settings dialog and of the main window has a name for screen readers,
    // as the accessibility interface gives it, and a radio button is announced as one.
    void nomiAccessibili() {
        Resetta();
        FrmStart = Stato_FrmStart{};
        qt::Finestra_Start f;
        // Both windows live on the stack and are destroyed when the test returns.
        FrmGlobalSetting_Qt d(file_);
        for (QWidget* finestra : {static_cast<QWidget*>(&f), static_cast<QWidget*>(&d)}) {
            finestra->show();
            // findChildren is recursive, so controls nested in group boxes and frames are
            // included.
            const auto controlli = finestra->findChildren<QWidget*>();
            int visti = 0;
            for (QWidget* w : controlli) {
                // Only buttons, line edits and combo boxes are checked; labels and containers are
                // skipped.
                if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) &&
                    !qobject_cast<QComboBox*>(w))
                    continue;
                // The editor inside an editable combo box is skipped, because the combo box itself
                // carries the name.
                if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
                // Qt's own hidden helpers (the menu bar's overflow button) are not ours to name.
                if (w->objectName().startsWith("qt_") || !w->isVisibleTo(finestra)) continue;
                // The name checked is the one the accessibility interface reports, which is what a
                // screen reader announces. A widget passes however that name is produced.
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY(a);
                QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
                         qPrintable(finestra->objectName() + ": " + w->objectName() + " has no name"));
                if (qobject_cast<QRadioButton*>(w)) QCOMPARE(a->role(), QAccessible::RadioButton);
                ++visti;
            }
            // Each window must yield at least six checked controls, so a search that found none
            // cannot pass by default.
            QVERIFY(visti > 5);
        }
    }

    // Captions from the language table, and the performance presets with their boxes disabled.
    void regolePrestazioni() {
        FrmGlobalSetting_Qt d(file_);
        d.show();
        // The expected caption is the entry the table set in init gives for this option, which
        // shows the caption comes from the language table.
        QCOMPARE(qobject_cast<QRadioButton*>(d.Controllo("OptPrestazioni", 0))->text(), QString("T27"));
        // Option 1 leaves the four performance boxes open for editing.
        Clic(d, "OptPrestazioni", 1);
        for (const char* n : {"TxtResponseTime", "TxtFinalTimeout", "txtRefreshEmail", "TxtMaxEmail"})
            QVERIFY2(Testo(d, n)->isEnabled(), n);
        // Option 0 fills each box with its preset and disables it, together with Label7.
        Clic(d, "OptPrestazioni", 0);
        const std::pair<const char*, const char*> preset[] = {{"TxtResponseTime", "2000"},
                                                              {"txtRefreshEmail", "10"},
                                                              {"TxtFinalTimeout", "2"},
                                                              {"TxtMaxEmail", "50"}};
        for (const auto& [n, v] : preset) {
            QCOMPARE(Testo(d, n)->text(), QString(v));
            QVERIFY2(!Testo(d, n)->isEnabled(), n);
        }
        QVERIFY(!d.Controllo("Label7")->isEnabled());
        // Going back to option 1 enables the boxes again without clearing them: the preset 50 is
        // still there.
        Clic(d, "OptPrestazioni", 1);
        QVERIFY(Testo(d, "TxtMaxEmail")->isEnabled());
        QCOMPARE(Testo(d, "TxtMaxEmail")->text(), QString("50"));
    }

    // The verified-list frames follow their check box and option.
    void regoleListaVerificata() {
        FrmGlobalSetting_Qt d(file_);
        d.show();
        auto* crea = qobject_cast<QCheckBox*>(d.Controllo("ChkCreateMailingList"));
        // The check box starts as the file left it, so it is clicked only when unchecked; the
        // checks below need it checked.
        if (!crea->isChecked()) Clic(d, "ChkCreateMailingList");
        // Delete type 0 enables the invalid-address box while the field-value options stay
        // disabled. Type 1 enables those options.
        Clic(d, "OptDeleteType", 0);
        QVERIFY(d.Controllo("ChkDeleteInvalidAdresses")->isEnabled());
        QVERIFY(!d.Controllo("OptDeleteFieldValueType", 0)->isEnabled());
        Clic(d, "OptDeleteType", 1);
        QVERIFY(d.Controllo("OptDeleteFieldValueType", 2)->isEnabled());
        // Unchecking the list disables the whole group whatever delete type was chosen.
        // ChkOverwrite stays enabled because it is outside that rule.
        Clic(d, "ChkCreateMailingList");
        for (const auto& [n, i] : std::vector<std::pair<const char*, int>>{{"ChkDeleteInvalidAdresses", -1},
                                                                           {"ChkDeleteUncertainAddress", -1},
                                                                           {"OptDeleteType", 0},
                                                                           {"OptDeleteType", 1},
                                                                           {"OptDeleteFieldValueType", 0},
                                                                           {"OptDeleteFieldValueType", 1},
                                                                           {"OptDeleteFieldValueType", 2}})
            QVERIFY2(!d.Controllo(n, i)->isEnabled(), n);
        QVERIFY(d.Controllo("ChkOverwrite")->isEnabled());
    }

    // What typing into the boxes keeps.
    void filtriTasti_data() {
        // casella is the box's object name, battuto the keys typed one by one, and atteso the text
        // the box must end with.
        QTest::addColumn<QString>("casella");
        QTest::addColumn<QString>("battuto");
        QTest::addColumn<QString>("atteso");
        // Only digits pass: from "a7b" the box keeps "7".
        QTest::newRow("letters into the queue size") << "TxtMaxEmail"
                                                     << "a7b"
                                                     << "7";
        // The queue size holds three characters, so "12345" stops at "123".
        QTest::newRow("queue size: 3 characters") << "TxtMaxEmail"
                                                  << "12345"
                                                  << "123";
        QTest::newRow("a point into the response time") << "TxtResponseTime"
                                                        << "1.5"
                                                        << "15";
        QTest::newRow("response time: 4 characters") << "TxtResponseTime"
                                                     << "123456"
                                                     << "1234";
        // The DNS box takes digits and points, so only the "x" is dropped.
        QTest::newRow("points into the DNS server") << "TxtDnsP"
                                                    << "127.0.0.x1"
                                                    << "127.0.0.1";
        QTest::newRow("refresh: 2 characters") << "txtRefreshEmail"
                                               << "999"
                                               << "99";
        // The HELO box keeps letters, points and hyphens as typed.
        QTest::newRow("anything into HELO") << "TxtHelo"
                                            << "mx.a-b.it"
                                            << "mx.a-b.it";
    }
    void filtriTasti() {
        QFETCH(QString, casella);
        QFETCH(QString, battuto);
        QFETCH(QString, atteso);
        FrmGlobalSetting_Qt d(file_);
        d.show();
        // Manual DNS and SMTP and custom performance enable the boxes under test; a disabled box
        // would ignore the keys.
        Clic(d, "OptDnsAutodetect", 1);
        Clic(d, "OptSmtpAutodetect", 1);
        Clic(d, "OptPrestazioni", 1);
        QLineEdit* t = Testo(d, qPrintable(casella));
        t->setFocus();
        // Empties the box with Backspace, through the same key path as typing, rather than setting
        // its text.
        while (!t->text().isEmpty())
            QTest::keyClick(t, Qt::Key_Backspace);
        // keyClicks sends each character as its own key press, so the filter sees one key at a
        // time.
        QTest::keyClicks(t, battuto);
        QCOMPARE(t->text(), atteso);
    }

    // The boxes edit as ordinary text boxes, within their filter and length: the cursor, the
    // selection, Delete, cut, paste and undo. Steps: "<Home>", "<End>", "<Left>", "<Right>",
    // "<ShiftRight>" (extend the selection), "<SelAll>", "<Del>", "<Back>", "<Cut>", "<Undo>",
    // "<Paste>text" (put text on the clipboard, then Ctrl+V); anything else is typed.
    void modifica_data() {
        QTest::addColumn<QString>("casella");
        QTest::addColumn<QString>("iniziale");
        QTest::addColumn<QStringList>("passi");
        QTest::addColumn<QString>("atteso");
        // Adds one data row; passi is the list of steps described above.
        const auto riga = [](const char* nome, const char* casella, const char* iniziale, QStringList passi,
                             const char* atteso) {
            QTest::newRow(nome) << casella << iniziale << passi << atteso;
        };
        riga("typing over a selection replaces it", "TxtMaxEmail", "50", {"<SelAll>", "100"}, "100");
        // "123" fills the box. Shift+Right selects the "1", and typing 9 replaces it, giving "923"
        // at the same length.
        riga("typing over part of a full box", "TxtMaxEmail", "123", {"<Home>", "<ShiftRight>", "9"}, "923");
        // The cursor sits after the 5. Inserting 7 gives "5700", which fits the four-character
        // limit.
        riga("typing in the middle inserts there", "TxtResponseTime", "500", {"<Home>", "<Right>", "7"},
             "5700");
        // With the box full and nothing selected, the 9 is refused wherever the cursor is.
        riga("a full box takes no more, even in the middle", "TxtMaxEmail", "123", {"<Home>", "9"}, "123");
        riga("a refused key in the middle", "TxtMaxEmail", "50", {"<Home>", "a", "."}, "50");
        riga("Delete removes after the cursor", "TxtMaxEmail", "50", {"<Home>", "<Del>"}, "0");
        riga("Backspace in the middle", "TxtResponseTime", "1234", {"<End>", "<Left>", "<Back>"}, "124");
        riga("Delete of a selection", "TxtResponseTime", "1234",
             {"<Home>", "<ShiftRight>", "<ShiftRight>", "<Del>"}, "34");
        riga("paste keeps the digits only", "TxtMaxEmail", "", {"<Paste>1a2b3"}, "123");
        riga("paste over the limit is cut", "TxtMaxEmail", "", {"<Paste>98765"}, "987");
        // One of the three characters is used, so only "12" of the pasted "1234" fits, giving
        // "512".
        riga("paste cut to what is left", "TxtMaxEmail", "5", {"<End>", "<Paste>1234"}, "512");
        riga("paste over a selection", "TxtMaxEmail", "50", {"<SelAll>", "<Paste>7x7"}, "77");
        // "9.9" is filtered to "99" and inserted after the "1", giving "1992".
        riga("paste in the middle", "TxtResponseTime", "12", {"<Home>", "<Right>", "<Paste>9.9"}, "1992");
        riga("paste of nothing admitted changes nothing", "TxtMaxEmail", "50", {"<SelAll>", "<Paste>abc"},
             "50");
        // The leading space and the line end are dropped; the points stay.
        riga("paste into a DNS box keeps the points", "TxtDnsP", "", {"<Paste> 10.0.0.1\r\n"}, "10.0.0.1");
        riga("paste into HELO drops line ends and tabs", "TxtHelo", "", {"<Paste>mx.a\r\nb.it\t"},
             "mx.ab.it");
        // Undo brings back "50" in one step, after typing and after a filtered paste alike.
        riga("undo after typing", "TxtMaxEmail", "50", {"<SelAll>", "100", "<Undo>"}, "50");
        riga("undo after a paste", "TxtMaxEmail", "50", {"<SelAll>", "<Paste>1a2", "<Undo>"}, "50");
        // Cutting "12" from "1234" leaves "34". Pasting the cut text at the end gives "3412", and
        // the 7 is then refused because the box is full at four characters.
        riga("cut, then paste at the end", "TxtResponseTime", "1234",
             {"<Home>", "<ShiftRight>", "<ShiftRight>", "<Cut>", "<End>", "<Paste>", "7"}, "3412");
    }
    void modifica() {
        QFETCH(QString, casella);
        QFETCH(QString, iniziale);
        QFETCH(QStringList, passi);
        QFETCH(QString, atteso);
        FrmGlobalSetting_Qt d(file_);
        d.show();
        Clic(d, "OptDnsAutodetect", 1);
        Clic(d, "OptSmtpAutodetect", 1);
        Clic(d, "OptPrestazioni", 1);
        QLineEdit* t = Testo(d, qPrintable(casella));
        t->setFocus();
        // Select All and Delete empty the box whatever the dialog loaded.
        t->selectAll();
        QTest::keyClick(t, Qt::Key_Delete);
        QTest::keyClicks(t, iniziale);
        // Checks that the starting text went in unchanged, so every case begins from known text.
        QCOMPARE(t->text(), iniziale);
        for (const QString& p : passi) {
            if (p == "<Home>")
                QTest::keyClick(t, Qt::Key_Home);
            else if (p == "<End>")
                QTest::keyClick(t, Qt::Key_End);
            else if (p == "<Left>")
                QTest::keyClick(t, Qt::Key_Left);
            else if (p == "<Right>")
                QTest::keyClick(t, Qt::Key_Right);
            else if (p == "<ShiftRight>")
                QTest::keyClick(t, Qt::Key_Right, Qt::ShiftModifier);
            else if (p == "<SelAll>")
                QTest::keySequence(t, QKeySequence::SelectAll);
            else if (p == "<Del>")
                QTest::keyClick(t, Qt::Key_Delete);
            else if (p == "<Back>")
                QTest::keyClick(t, Qt::Key_Backspace);
            else if (p == "<Cut>")
                QTest::keySequence(t, QKeySequence::Cut);
            else if (p == "<Undo>")
                QTest::keySequence(t, QKeySequence::Undo);
            else if (p.startsWith("<Paste>")) {
                // The tag is seven characters long, so a bare "<Paste>" leaves the clipboard as it
                // is, and a preceding cut is pasted.
                if (p.size() > 7) QGuiApplication::clipboard()->setText(p.mid(7));
                QTest::keySequence(t, QKeySequence::Paste);
            } else
                QTest::keyClicks(t, p);
        }
        // The box's text after all steps, however they changed it.
        QCOMPARE(t->text(), atteso);
        // The model holds what the box shows, whatever changed it.
        QCOMPARE(QString::fromStdString(d.Modello().Trova(casella.toStdString())->Testo), atteso);
    }

    // Select "50" in the queue size, type "100", confirm: 100 is saved and in use.
    void sceltaSostituitaESalvata() {
        {
            // The dialog lives in a block, so it is destroyed before the file and the settings in
            // use are checked.
            FrmGlobalSetting_Qt d(file_);
            d.show();
            // The preset, then option 1, leaves an editable box holding "50".
            Clic(d, "OptPrestazioni", 0); // the preset puts 50 in the box
            Clic(d, "OptPrestazioni", 1);
            QLineEdit* t = Testo(d, "TxtMaxEmail");
            QCOMPARE(t->text(), QString("50"));
            t->setFocus();
            // A double-click selects the whole word, so typing replaces "50" rather than appending
            // to it.
            QTest::mouseDClick(t, Qt::LeftButton, {}, QPoint(8, t->height() / 2));
            QCOMPARE(t->selectedText(), QString("50"));
            QTest::keyClicks(t, "100");
            // Cmd(0) is the confirm button; the dialog then reports Accepted.
            QTest::mouseClick(d.findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        // The saved line has the form "key = value" followed by CR LF.
        QVERIFY(Leggi_File(file_).find("Performance_Max_Email = 100\r\n") != std::string::npos);
        QCOMPARE(GlobalSetting.Performance_Max_Email, 100);
    }

    // The context menu's paste and a drop go through the same filter.
    void menuETrascinamento() {
        FrmGlobalSetting_Qt d(file_);
        d.show();
        Clic(d, "OptPrestazioni", 1);
        QLineEdit* t = Testo(d, "TxtMaxEmail");
        t->selectAll();
        // From "4-0-4-4" the filter keeps "4044", and the three-character limit cuts that to
        // "404".
        QGuiApplication::clipboard()->setText("4-0-4-4");
        // A context menu event makes QLineEdit build its standard menu as a child of the box,
        // where it is found next.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(4, 4), t->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(t, &menu);
        QMenu* m = t->findChild<QMenu*>();
        QVERIFY(m);
        QAction* incolla = nullptr;
        // The paste action is matched by object name, or by its translated text with any shortcut
        // after the tab removed. If several match, the last one is used.
        for (QAction* a : m->actions())
            if (a->objectName() == "edit-paste" ||
                a->text().section(u'\t', 0, 0) == QCoreApplication::translate("QLineEdit", "&Paste"))
                incolla = a;
        QVERIFY(incolla);
        incolla->trigger();
        // Closes the menu so it does not stay open over the rest of the test.
        m->close();
        QCOMPARE(t->text(), QString("404"));

        // Empties the box before the drop.
        t->selectAll();
        QTest::keyClick(t, Qt::Key_Delete);
        QMimeData dati;
        // The digits of "x7y8z9w6" are 7896, and the limit keeps "789".
        dati.setText("x7y8z9w6");
        // A drop is delivered to the widget that accepted the drag's entry.
        const auto trascina = [&] {
            const QPoint dove(4, t->height() / 2);
            // The box must accept the drag's entry, or the drop would not be delivered to it.
            QDragEnterEvent entra(dove, Qt::CopyAction, &dati, Qt::LeftButton, {});
            QApplication::sendEvent(t, &entra);
            QVERIFY(entra.isAccepted());
            QDropEvent caduta(dove, Qt::CopyAction, &dati, Qt::LeftButton, {});
            QApplication::sendEvent(t, &caduta);
        };
        trascina();
        QCOMPARE(t->text(), QString("789"));
        QCOMPARE(QString::fromStdString(d.Modello().Trova("TxtMaxEmail")->Testo), QString("789"));
        // A full box takes nothing from a drop.
        trascina();
        QCOMPARE(t->text(), QString("789"));
    }

    // A value longer than the box's limit, read from the file, is shown whole, not cut.
    void valoreLungoDalFile() {
        std::string testo = Leggi_File(file_);
        // Each line replaces the whole value of the key it names in the copied settings file.
        for (const std::string riga : {"Performance_Mode = 1", "Performance_Response_Time = 12000"}) {
            // The prefix up to the "=" plus two characters is "key = ", which locates the key's
            // line without knowing its old value.
            const auto inizio = testo.find(riga.substr(0, riga.find('=') + 2));
            QVERIFY(inizio != std::string::npos);
            // Replaces from the start of the key up to, but not including, the CR LF. "12000" has
            // five digits, one more than the response time box takes when typed.
            testo.replace(inizio, testo.find("\r\n", inizio) - inizio, riga);
        }
        Scrivi_File(file_, testo);
        FrmGlobalSetting_Qt d(file_);
        // The dialog is only built, not shown; the text is read straight after loading.
        QCOMPARE(Testo(d, "TxtResponseTime")->text(), QString("12000"));
    }

    // Cancel writes nothing; confirm writes, and the settings in use follow the file.
    void confermaEAnnulla() {
        // The file's bytes before either dialog.
        const std::string prima = Leggi_File(file_);
        {
            FrmGlobalSetting_Qt d(file_);
            d.show();
            Clic(d, "OptPrestazioni", 1);
            // One Backspace changes the box, so cancelling has something to discard.
            QTest::keyClick(Testo(d, "TxtMaxEmail"), Qt::Key_Backspace);
            // Cmd(1) cancels: the dialog reports Rejected and the file stays byte for byte the
            // same.
            QTest::mouseClick(d.findChild<QPushButton*>("Cmd(1)"), Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
        QCOMPARE(Leggi_File(file_), prima);
        {
            FrmGlobalSetting_Qt d(file_);
            d.show();
            Clic(d, "OptPrestazioni", 1);
            QLineEdit* t = Testo(d, "TxtMaxEmail");
            while (!t->text().isEmpty())
                QTest::keyClick(t, Qt::Key_Backspace);
            QTest::keyClicks(t, "77");
            QTest::mouseClick(d.findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        // Confirming rewrites the file and updates the settings in use.
        QVERIFY(Leggi_File(file_) != prima);
        QCOMPARE(GlobalSetting.Performance_Max_Email, 77);
        // A new dialog on the same file shows 77, so the value survives the round trip.
        FrmGlobalSetting_Qt riletto(file_);
        QCOMPARE(Testo(riletto, "TxtMaxEmail")->text(), QString("77"));
    }

    // The queue's size and refresh step take a whole number from 1: 0 or nothing is refused with a
    // message naming the box, nothing written. The accept-all check goes off with domain and
    // syntax only, and comes back with the complete verification.
    void intervalliEControlloAccettaTutto() {
        // While it lives, messaggi collects in Voci the messages the dialog raises, so the test
        // can read them instead of waiting on a message box.
        Messaggi_Registrati messaggi;
        const std::string prima = Leggi_File(file_);
        FrmGlobalSetting_Qt d(file_);
        d.show();
        Clic(d, "OptPrestazioni", 1);
        // Pairs each box with the text key of its label, which the message is expected to name.
        for (const auto& [nome, etichetta] :
             {std::pair{"TxtMaxEmail", Testi::Impostazioni_Coda_Massima},
              std::pair{"txtRefreshEmail", Testi::Impostazioni_Verifica_Coda_Ogni}})
            for (const char* valore : {"0", ""}) {
                // Cleared so the count checked below covers only this confirm.
                messaggi.Voci.clear();
                const QString vecchio = Testo(d, nome)->text();
                Testo(d, nome)->selectAll();
                Testo(d, nome)->del();
                QTest::keyClicks(Testo(d, nome), valore);
                QTest::mouseClick(d.findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
                // The dialog stays open and is not accepted.
                QVERIFY(d.result() != int(QDialog::Accepted));
                QCOMPARE(messaggi.Voci.size(), std::size_t{1});
                // The expected message is the translated "minimum one" text, a space, and the
                // translated label of the box.
                QCOMPARE(messaggi.Voci[0].Testo, Traduci(Testi::Impostazioni_Valore_Minimo_Uno) + " " +
                                                     Traduci(static_cast<std::int16_t>(etichetta)));
                QCOMPARE(Leggi_File(file_), prima);
                // Puts the old value back, so the next case is refused only for its own box.
                Testo(d, nome)->setText(vecchio);
            }
        QVERIFY(d.Controllo("ChkAcceptAll")->isEnabled());
        // Verify type 1 disables accept-all, and type 0 enables it again.
        Clic(d, "OptVerifyType", 1);
        QVERIFY(!d.Controllo("ChkAcceptAll")->isEnabled());
        Clic(d, "OptVerifyType", 0);
        QVERIFY(d.Controllo("ChkAcceptAll")->isEnabled());
    }

    // The proxy: an address that is not host:port is refused with a message and nothing written;
    // a good one is written with its user, the password (masked) kept in memory only.
    void proxy() {
        Messaggi_Registrati messaggi;
        const std::string prima = Leggi_File(file_);
        {
            FrmGlobalSetting_Qt d(file_);
            d.show();
            // The password box shows masks instead of the characters typed.
            QCOMPARE(Testo(d, "TxtProxyPassword")->echoMode(), QLineEdit::Password);
            // A host with no port is refused when confirming.
            QTest::keyClicks(Testo(d, "TxtProxy"), "proxy.example.com");
            QTest::mouseClick(d.findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
            QVERIFY(d.result() != int(QDialog::Accepted));
            QCOMPARE(messaggi.Voci.size(), std::size_t{1});
            QCOMPARE(messaggi.Voci[0].Testo, Traduci(Testi::Messaggio_Proxy_Non_Valido));
            // The message mentions the expected host:port form.
            QVERIFY(messaggi.Voci[0].Testo.find("host:") != std::string::npos);
            QCOMPARE(Leggi_File(file_), prima);
            // Appending the port to the text already typed makes the address valid.
            QTest::keyClicks(Testo(d, "TxtProxy"), ":1080");
            QTest::keyClicks(Testo(d, "TxtProxyUser"), "bob");
            QTest::keyClicks(Testo(d, "TxtProxyPassword"), "s3greta");
            QTest::mouseClick(d.findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        const std::string scritto = Leggi_File(file_);
        // The user is written on the line right after the proxy address.
        QVERIFY(scritto.find("General_Proxy = proxy.example.com:1080\r\nGeneral_Proxy_User = bob\r\n") !=
                std::string::npos);
        // The password is absent from the file but held in the settings in use.
        QVERIFY(scritto.find("s3greta") == std::string::npos);
        QCOMPARE(GlobalSetting.General_Proxy, std::string("proxy.example.com:1080"));
        QCOMPARE(GlobalSetting.Proxy_Password, std::string("s3greta"));
        FrmGlobalSetting_Qt riletto(file_);
        // A new dialog shows the password from memory, since the file does not hold it.
        QCOMPARE(Testo(riletto, "TxtProxyPassword")->text(), QString("s3greta"));
        // Cleared so later tests do not start with a password set.
        GlobalSetting.Proxy_Password.clear();
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot as a test. The
// .moc include supplies the meta-object code for the class declared in this file.
QTEST_MAIN(Test_Impostazioni)
#include "test_impostazioni.moc"
