// The log window and its search dialog, opened from the main window and driven as a user drives
// them: what the list shows, copying, selecting all, and finding a text with and without case.
#include "core/Log.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmLogView.h"
#include "shell/Interfacce_Qt.h"
#include "tests/shell/Ambiente_Prova.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>

using namespace orvalis;
using namespace orvalis::prova;
using orvalis::qt::Finestra_Start;
using orvalis::qt::frmLogFind;
using orvalis::qt::FrmLogView;

using Righe = QList<int>;

class Test_Log : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> cartella_;
    std::unique_ptr<Messaggi_Registrati> messaggi_;
    std::unique_ptr<Finestra_Start> f_;

    // The lines the tests log, as Lavagna holds them once logged.
    static QStringList Attese() {
        QStringList v;
        for (const auto& r : Lavagna)
            v << QString::fromStdString(r);
        return v;
    }
    // Opens the log window with the main window's command.
    QListWidget* Apri() {
        f_->Azione("MenuVisualizza(1)")->trigger();
        auto* w = FrmLogView::Aperta();
        if (!w) qFatal("no log window");
        if (!QTest::qWaitForWindowExposed(w)) qFatal("log window not shown");
        return w->findChild<QListWidget*>("ListLog");
    }
    // The pop-up menu at a line (-1: below the last line), and a click on one of its entries.
    void Menu(QListWidget* L, int Riga, const char* Voce) {
        const QRect ultima = L->visualItemRect(L->item(L->count() - 1));
        const QPoint punto = Riga < 0 ? QPoint(ultima.center().x(), ultima.bottom() + 20)
                                      : L->visualItemRect(L->item(Riga)).center();
        QVERIFY(L->viewport()->rect().contains(punto));
        // The right button as the platform delivers it: the click, then the context menu request.
        QTest::mouseClick(L->viewport(), Qt::RightButton, {}, punto);
        QContextMenuEvent richiesta(QContextMenuEvent::Mouse, punto, L->viewport()->mapToGlobal(punto));
        QApplication::sendEvent(L->viewport(), &richiesta);
        auto* menu = FrmLogView::Aperta()->findChild<QMenu*>("MenuLog");
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        auto* a = menu->findChild<QAction*>(Voce);
        QVERIFY(a);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QVERIFY(!menu->isVisible());
    }
    static Righe Selezionate(QListWidget* L) {
        Righe r;
        for (int i = 0; i < L->count(); ++i)
            if (L->item(i)->isSelected()) r << i;
        return r;
    }
    // A click on each line with Ctrl, as the user picks several lines.
    static void Scegli(QListWidget* L, const Righe& R) {
        L->clearSelection();
        for (int i : R)
            QTest::mouseClick(L->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              L->visualItemRect(L->item(i)).center());
    }

private slots:
    void init() {
        Testi_Numerati();
        Impostazioni_Di_Prova();
        cartella_ = std::make_unique<Cartella_Temporanea>();
        CartellaProgramma = cartella_->Percorso();
        messaggi_ = std::make_unique<Messaggi_Registrati>();
        f_ = std::make_unique<Finestra_Start>();
        f_->show();
        QVERIFY(QTest::qWaitForWindowExposed(f_.get()));
        // The main window's load starts Lavagna again; these entries come after it.
        ScriviLog("Connessione a d1.test", Tipo_Log::Semplice);
        ScriviLog("", Tipo_Log::Esito_OK);
        ScriviLog("Errore nella routine Connetti", Tipo_Log::Blocco);
        ScriviLog("RCPT TO: errore 550 utente sconosciuto", Tipo_Log::Semplice);
    }
    void cleanup() {
        if (auto* d = frmLogFind::Aperta()) d->close();
        if (auto* w = FrmLogView::Aperta()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frmLogFind::Aperta());
        QVERIFY(!FrmLogView::Aperta());
        f_.reset();
        messaggi_.reset();
        cartella_.reset();
    }

    // The window shows Lavagna line by line, the empty last slot included, as it was when loaded;
    // the command shows the open window again, and a window loaded anew shows the later entries.
    void finestraMostraLavagna() {
        auto* L = Apri();
        auto* w = FrmLogView::Aperta();
        QCOMPARE(w->windowTitle(), QString("View Log"));
        QVERIFY(!w->isModal());
        const QStringList attese = Attese();
        // Connessione, "- OK -" and its empty line, the block between two empty lines, RCPT, last slot.
        QCOMPARE(attese.size(), 8);
        QVERIFY(attese[1].endsWith(") - OK -"));
        QCOMPARE(attese[4], QString("Errore nella routine Connetti"));
        QCOMPARE(attese.back(), QString());
        QStringList viste;
        for (int i = 0; i < L->count(); ++i)
            viste << L->item(i)->text();
        QCOMPARE(viste, attese);
        QCOMPARE(L->selectionMode(), QAbstractItemView::ExtendedSelection);

        ScriviLog("Dopo", Tipo_Log::Semplice);
        f_->Azione("MenuVisualizza(1)")->trigger();
        QCOMPARE(FrmLogView::Aperta(), w);
        QCOMPARE(L->count(), attese.size());

        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!FrmLogView::Aperta());
        L = Apri();
        QCOMPARE(L->count(), attese.size() + 1);
        QVERIFY(L->item(L->count() - 2)->text().endsWith(") Dopo"));
    }

    // "Copy to ClipBoard": the selected lines in list order, each ended by CR LF, as plain text;
    // with nothing selected the clipboard is left empty. "Select All" selects every line.
    void copia_data() {
        QTest::addColumn<Righe>("scelte");
        QTest::addColumn<bool>("tutte");
        QTest::newRow("three lines") << Righe{6, 0, 4} << false;
        QTest::newRow("an empty line") << Righe{2} << false;
        QTest::newRow("none") << Righe{} << false;
        QTest::newRow("select all") << Righe{3} << true;
    }
    void copia() {
        QFETCH(Righe, scelte);
        QFETCH(bool, tutte);
        auto* L = Apri();
        QGuiApplication::clipboard()->setText("prima");
        Scegli(L, scelte);
        QVERIFY(QTest::qWaitForWindowExposed(L));
        if (tutte) Menu(L, 3, "MenuWindow(1)");
        const Righe selezionate = Selezionate(L);
        if (tutte)
            QCOMPARE(selezionate.size(), L->count());
        else {
            Righe ordinate = scelte;
            std::sort(ordinate.begin(), ordinate.end());
            QCOMPARE(selezionate, ordinate);
        }
        // A right click on a selected line, or below the lines, keeps the selection.
        Menu(L, selezionate.isEmpty() ? -1 : selezionate.front(), "MenuWindow(0)");
        QCOMPARE(Selezionate(L), selezionate);
        const QStringList attese = Attese();
        QString testo;
        for (int i : selezionate)
            testo += attese[i] + "\r\n";
        QCOMPARE(QGuiApplication::clipboard()->text(), testo);
        if (scelte.size() == 3) QCOMPARE(testo, attese[0] + "\r\n" + attese[4] + "\r\n" + attese[6] + "\r\n");
    }

    // "Find Text": the first line holding the text becomes the current and selected line; the
    // lines before it lose their selection, those after keep it. Exact means case-sensitive; both
    // are substring searches. Nothing found: "No Match Found", and every line is unselected.
    void trova_data() {
        QTest::addColumn<QString>("testo");
        QTest::addColumn<bool>("esatta");
        QTest::addColumn<Righe>("prima");
        QTest::addColumn<int>("trovata");
        QTest::addColumn<Righe>("dopo");
        QTest::newRow("any case") << "errore" << false << Righe{} << 4 << Righe{4};
        QTest::newRow("exact skips Errore") << "errore" << true << Righe{} << 6 << Righe{6};
        QTest::newRow("exact, no match") << "ERRORE" << true << Righe{0, 7} << -1 << Righe{};
        QTest::newRow("any case, upper") << "ERRORE" << false << Righe{} << 4 << Righe{4};
        QTest::newRow("part of - OK -") << "OK" << true << Righe{} << 1 << Righe{1};
        QTest::newRow("empty text: first line") << "" << false << Righe{} << 0 << Righe{0};
        QTest::newRow("before cleared, after kept") << "ok" << false << Righe{0, 2, 7} << 1 << Righe{1, 2, 7};
        QTest::newRow("no match") << "smtp" << false << Righe{3, 5} << -1 << Righe{};
    }
    void trova() {
        QFETCH(QString, testo);
        QFETCH(bool, esatta);
        QFETCH(Righe, prima);
        QFETCH(int, trovata);
        QFETCH(Righe, dopo);
        auto* L = Apri();
        Menu(L, -1, "MenuWindow(2)");
        Scegli(L, prima);
        L->setCurrentRow(L->count() - 1, QItemSelectionModel::NoUpdate);
        auto* d = frmLogFind::Aperta();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(!d->isModal());
        QCOMPARE(d->windowTitle(), QString("Trova testo"));
        auto* txt = d->findChild<QLineEdit*>("TxtFind");
        auto* chk = d->findChild<QCheckBox*>("ChkExact");
        auto* ok = d->findChild<QPushButton*>("Cmd(0)");
        QVERIFY(txt && chk && ok);
        QCOMPARE(chk->text(), QString("Frase esatta"));
        QCOMPARE(ok->text(), QString("OK"));
        QCOMPARE(ok->shortcut(), QKeySequence("Alt+O"));
        QCOMPARE(d->findChild<QPushButton*>("Cmd(1)")->text(), QString("Annulla"));
        QTest::keyClicks(txt, testo);
        if (esatta) QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(8, chk->height() / 2));
        QCOMPARE(chk->isChecked(), esatta);

        // Twice: each search starts again from the first line and finds the same one.
        for (int volta = 0; volta < 2; ++volta) {
            messaggi_->Voci.clear();
            QTest::mouseClick(ok, Qt::LeftButton);
            QCOMPARE(Selezionate(L), dopo);
            if (trovata < 0) {
                QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
                QCOMPARE(messaggi_->Voci[0].Testo, std::string("No Match Found"));
                QCOMPARE(messaggi_->Voci[0].Icona, Icona_Messaggio::Informazione);
                QCOMPARE(L->currentRow(), L->count() - 1);
            } else {
                QVERIFY(messaggi_->Voci.empty());
                QCOMPARE(L->currentRow(), trovata);
            }
        }
        QVERIFY(d->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("Cmd(1)"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
    }

    // From the keyboard: Ctrl+F opens the search, F3 goes to the next line holding the text (the
    // found line at the top of the list), Esc closes the log window.
    void tastiDellaFinestra() {
        auto* L = Apri();
        auto* log = FrmLogView::Aperta();
        QVERIFY(QTest::qWaitForWindowExposed(log));
        QTest::keyClick(L, Qt::Key_F, Qt::ControlModifier);
        auto* d = frmLogFind::Aperta();
        QVERIFY(d);
        QTest::keyClicks(d->findChild<QLineEdit*>("TxtFind"), "errore");
        QTest::mouseClick(d->findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
        QCOMPARE(L->currentRow(), 4);
        int seguenti = 0;
        for (int r = 5; r < L->count(); ++r) {
            if (!L->item(r)->text().contains("errore", Qt::CaseInsensitive)) continue;
            ++seguenti;
            QTest::keyClick(L, Qt::Key_F3);
            QCOMPARE(L->currentRow(), r);
            QVERIFY(L->viewport()->rect().intersects(L->visualItemRect(L->item(r))));
        }
        QVERIFY(seguenti > 0);
        messaggi_->Voci.clear();
        QTest::keyClick(L, Qt::Key_F3);
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("No Match Found"));
        d->close();
        QTest::keyClick(L, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!FrmLogView::Aperta());
    }

    // The search dialog outlives the log window; with the list gone it finds nothing.
    void trovaDopoLaChiusura() {
        auto* L = Apri();
        Menu(L, 0, "MenuWindow(2)");
        auto* d = frmLogFind::Aperta();
        QVERIFY(d);
        FrmLogView::Aperta()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!FrmLogView::Aperta());
        QCOMPARE(frmLogFind::Aperta(), d);
        QTest::keyClicks(d->findChild<QLineEdit*>("TxtFind"), "Connessione");
        QTest::mouseClick(d->findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("No Match Found"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Test_Log t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_log.moc"
