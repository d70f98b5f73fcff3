// The main window, its list, its overall bar and the balloon, driven as a user drives them.
#include "common/Registro_Di_Windows.h"
#include "common/Versione.h"
#include "core/Log.h"
#include "engine/Barre.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/Stato_Verifica.h"
#include "shell/Aspetto.h"
#include "shell/Barra_Totale.h"
#include "shell/Finestra_Start.h"
#include "shell/FrmLogView.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Interfacce_Qt.h"
#include "shell/Modello_Lista.h"
#include "sources/Porte_Interfaccia.h"
#include "tests/shell/Ambiente_Prova.h"
#include "tests/shell/Risposta_Dialogo_File.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

using namespace orvalis;
using namespace orvalis::prova;
using orvalis::qt::Finestra_Start;
using orvalis::qt::FrmTrayMessage;
using orvalis::qt::Modello_ListView1;

namespace {

// The state of the run buttons as the user sees them.
struct Pulsanti {
    bool Invia, Annulla, Resetta;
    QString Testo_Invia;
    bool operator==(const Pulsanti&) const = default;
};

char* toString(const Pulsanti& P) {
    return QTest::toString(QString("Esegui %1 '%2', Sospendi %3, Resetta %4")
                               .arg(P.Invia)
                               .arg(P.Testo_Invia)
                               .arg(P.Annulla)
                               .arg(P.Resetta));
}

} // namespace

class Test_Finestre : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> cartella_;
    std::unique_ptr<Messaggi_Registrati> messaggi_;
    std::unique_ptr<Finestra_Start> f_;
    qt::Pompa_Qt pompa_;
    std::unique_ptr<Guardia_Porte_Interfaccia> porte_;

    template <class T> T* Controllo(const char* Nome) {
        auto* c = f_->findChild<T*>(Nome);
        if (!c) qFatal("no control %s", Nome);
        return c;
    }
    Pulsanti Stato_Pulsanti() {
        auto* invia = Controllo<QPushButton>("CmdInvia");
        return {invia->isEnabled(), Controllo<QPushButton>("CmdAnnulla")->isEnabled(),
                Controllo<QPushButton>("CmdResetta")->isEnabled(), invia->text()};
    }
    QString Etichetta(const char* Nome) { return Controllo<QLabel>(Nome)->text(); }
    void Carica(const std::vector<std::string>& Indirizzi) {
        QVERIFY(f_->Apri_Percorso(QString::fromStdString(Scrivi_Lista(*cartella_, Indirizzi))));
    }

private slots:
    void init() {
        Testi_Numerati();
        Impostazioni_Di_Prova();
        cartella_ = std::make_unique<Cartella_Temporanea>();
        CartellaProgramma = cartella_->Percorso();
        messaggi_ = std::make_unique<Messaggi_Registrati>();
        Porte_Interfaccia porte;
        porte.Pompa = &pompa_;
        porte_ = std::make_unique<Guardia_Porte_Interfaccia>(porte);
        Resetta();
        FrmStart = Stato_FrmStart{};
        f_ = std::make_unique<Finestra_Start>();
        f_->show();
        QVERIFY(QTest::qWaitForWindowExposed(f_.get()));
    }
    void cleanup() {
        pompa_.Dopo = nullptr;
        if (auto* b = FrmTrayMessage::Aperta()) b->HideBalloon();
        f_.reset();
        porte_.reset();
        messaggi_.reset();
        Resetta();
        cartella_.reset();
    }

    // Every command of the window: which are there, enabled, visible, and with which caption.
    void tabellaComandi_data() {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("abilitato");
        QTest::addColumn<bool>("visibile");
        QTest::addColumn<QString>("testo");
        QTest::newRow("Apri File") << "MenuFile(0)" << true << true << "T65";
        QTest::newRow("Carica Stato") << "MenuFile(1)" << true << true << "T66";
        QTest::newRow("Salva Risultati") << "MenuFile(2)" << true << true << "T67";
        QTest::newRow("Salva Stato") << "MenuFile(3)" << true << true << "T68";
        QTest::newRow("Esci") << "MenuFile(4)" << true << true << "T69";
        QTest::newRow("File Log") << "MenuVisualizza(0)" << true << true << "T70";
        QTest::newRow("Finestra di Log") << "MenuVisualizza(1)" << true << true << "T71";
        QTest::newRow("Statistiche") << "MenuVisualizza(2)" << false << false << "Statistiche";
        QTest::newRow("Configura") << "MenuOpzioni(0)" << true << true << "T72";
        QTest::newRow("Lingua") << "MenuOpzioni(1)" << true << true << "T976";
        QTest::newRow("Informazioni") << "MenuHelp(1)" << true << true << "T74";
        QTest::newRow("Esegui") << "CmdInvia" << true << true << "T47";
        QTest::newRow("Sospendi") << "CmdAnnulla" << false << true << "T48";
        QTest::newRow("Resetta") << "CmdResetta" << true << true << "T49";
        QTest::newRow("Esegui test") << "cmdTest" << true << true << "T50";
        QTest::newRow("Verifica Singola") << "cmdVerificaRapida" << true << true << "T51";
    }
    void tabellaComandi() {
        QFETCH(QString, nome);
        QFETCH(bool, abilitato);
        QFETCH(bool, visibile);
        QFETCH(QString, testo);
        if (auto* a = f_->Azione(nome)) {
            QCOMPARE(a->isEnabled(), abilitato);
            QCOMPARE(a->isVisible(), visibile);
            // The caption as given, with the access key the window marked in it.
            QCOMPARE(QString(a->text()).remove('&'), testo);
        } else {
            auto* b = f_->findChild<QPushButton*>(nome);
            QVERIFY2(b, qPrintable(nome));
            QCOMPARE(b->isEnabled(), abilitato);
            QCOMPARE(b->isVisible(), visibile);
            QCOMPARE(b->text(), testo);
        }
    }

    // The tool bar buttons run the commands of their menu entries and follow their state.
    void barraStrumenti() {
        // Their tooltips are the captions of their commands.
        const std::pair<const char*, bool> attesi[] = {
            {"T65", true}, {"T72", true}, {"T70", true}, {"T71", true}, {"T69", true}};
        for (int i = 0; i < 5; ++i) {
            auto* b = Controllo<QToolButton>(qPrintable(QString("ToolBar2(%1)").arg(i)));
            QCOMPARE(b->toolTip(), QString(attesi[i].first));
            QCOMPARE(b->isEnabled(), attesi[i].second);
        }
        // "File Log" without a log file says so.
        QTest::mouseClick(Controllo<QToolButton>("ToolBar2(2)"), Qt::LeftButton);
        QCOMPARE(messaggi_->Voci.size(), 1u);
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T985"));
    }

    // Open, run to the end with the stop question answered No on the way, as the buttons show it.
    void esecuzioneESospensioneRifiutata() {
        Rete_Di_Prova rete({"250 ok", "550 User unknown", "250 ok"});
        Carica({"a@d1.test", "b@d2.test", "c@d3.test", "x@d9.test"});
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T47"}));
        QCOMPARE(Etichetta("LblLoaded2"), QString("4"));
        QCOMPARE(f_->Modello()->rowCount(), 4);

        Pulsanti durante{}, dopo_no{};
        int barra_riga_1 = -1;
        pompa_.Dopo = [&] {
            if (!FrmStart.CmdAnnulla_Abilitato) return;
            pompa_.Dopo = nullptr;
            durante = Stato_Pulsanti();
            barra_riga_1 = f_->Modello()->Valore_Barra(1);
            messaggi_->Risposta = Risposta_Messaggio::No;
            QTest::mouseClick(Controllo<QPushButton>("CmdAnnulla"), Qt::LeftButton);
            dopo_no = Stato_Pulsanti();
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);

        QCOMPARE(durante, (Pulsanti{false, true, false, "T47"}));
        QCOMPARE(dopo_no, durante);
        QVERIFY2(barra_riga_1 >= 0 && barra_riga_1 < 100, "row 1 shows its bar while it is verified");
        QCOMPARE(messaggi_->Voci.size(), 1u);
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T142"));
        QCOMPARE(messaggi_->Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
        // Completed: "Sospendi" off, "Resetta" on, "Esegui" left off.
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{false, false, true, "T47"}));
        QCOMPARE(Etichetta("lblStatus"), QString("T150"));
        QCOMPARE(Etichetta("LblEmailVerify2"), QString("4"));
        QCOMPARE(Etichetta("LblEmailGood2"), QString("2"));
        QCOMPARE(Etichetta("LblEmailInvalide2"), QString("2"));
        QCOMPARE(Etichetta("LblEmailcoda2"), QString("0"));
        QCOMPARE(f_->Barra_Totale()->Testo_Percentuale(), QString("100%"));
        auto* b = FrmTrayMessage::Aperta();
        QVERIFY(b);
        QCOMPARE(b->Testo(), QString("T151"));
        QCOMPARE(b->Titolo(), QString("T150"));
        // The list shows the outcomes: icons, colours, the invalid mark in bold, no bars left.
        Modello_ListView1* m = f_->Modello();
        const QModelIndex stato1 = m->index(0, 2), stato2 = m->index(1, 2);
        QCOMPARE(m->data(m->index(0, 1), Qt::DisplayRole).toString(), QString("127.46.1.1"));
        QCOMPARE(m->data(stato1, Qt::ForegroundRole).value<QColor>(), qt::Da_RGB(Colori_Righe::Valida));
        QCOMPARE(m->data(stato2, Qt::ForegroundRole).value<QColor>(), qt::Da_RGB(Colori_Righe::Invalida));
        QVERIFY(!m->data(stato1, Qt::FontRole).isValid());
        QVERIFY(m->data(stato2, Qt::FontRole).value<QFont>().bold());
        QCOMPARE(ListView1.Icona(1), Icone::Valida);
        QCOMPARE(ListView1.Icona(2), Icone::Invalida);
        for (int r = 1; r <= 4; ++r)
            QCOMPARE(m->Valore_Barra(r), -1);
    }

    // "Esegui test" answered Yes: the addresses of a Maildir made here, in a home of the test's own,
    // replace the list loaded before and are verified at once; the command is off during the run.
    void eseguiTest() {
        Cartella_Temporanea casa;
        const std::string home_prova = casa.Percorso().substr(0, casa.Percorso().size() - 1);
        const Variabile_Ambiente home("HOME", home_prova), radice("ORVALIS_ROOT", casa / "piattaforma"),
            dati("XDG_DATA_HOME", casa / "dati");
        std::string messaggio(2049, ' ');
        for (const auto& [posizione, indirizzo] : {std::pair{100, "anna@d1.it"},
                                                   {200, "bruno@d2.it"},
                                                   {300, "anna@d1.it"},
                                                   {400, "Carla.Neri@d3.it"}})
            messaggio.replace(posizione, std::string(indirizzo).size(), indirizzo);
        std::filesystem::create_directories(casa / "Maildir/cur");
        Scrivi_File(casa / "Maildir/cur/1.M1:2,S", messaggio);
        Rete_Di_Prova rete({"250 ok", "550 User unknown", "250 ok"});
        GlobalSetting.MailingList_Create = 1;
        Carica({"x@d1.test", "y@d1.test"});
        QVERIFY(!FrmStart.Connessione_Lista_Verificata.empty());

        messaggi_->Risposta = Risposta_Messaggio::Si;
        bool test_durante = true, occupato_durante = false;
        pompa_.Dopo = [&] {
            if (FrmStart.CmdAnnulla_Abilitato) test_durante = Controllo<QPushButton>("cmdTest")->isEnabled();
            // While the folders are read: the list is empty and no run has started.
            if (ListView1.Conta() == 0 && !FrmStart.CmdAnnulla_Abilitato && QApplication::overrideCursor())
                occupato_durante = QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        QTest::mouseClick(Controllo<QPushButton>("cmdTest"), Qt::LeftButton);
        pompa_.Dopo = nullptr;

        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T157"));
        QCOMPARE(messaggi_->Voci[0].Icona, Icona_Messaggio::Domanda);
        QCOMPARE(messaggi_->Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
        QVERIFY2(occupato_durante, "the hourglass while the folders are read");
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY2(!test_durante, "Esegui test was available during its run");
        // The list found, each address once, in order; the loaded list is gone.
        Modello_ListView1* m = f_->Modello();
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(ListView1.Testo(1), std::string("anna@d1.it"));
        QCOMPARE(ListView1.Testo(2), std::string("bruno@d2.it"));
        QCOMPARE(ListView1.Testo(3), std::string("eri@d3.it"));
        QCOMPARE(Etichetta("LblLoaded2"), QString("3"));
        // ...verified against the network: valid, unknown, valid.
        QCOMPARE(ListView1.Icona(1), Icone::Valida);
        QCOMPARE(ListView1.Icona(2), Icone::Invalida);
        QCOMPARE(ListView1.Icona(3), Icone::Valida);
        QCOMPARE(m->data(m->index(0, 1), Qt::DisplayRole).toString(), QString("127.46.1.1"));
        QCOMPARE(Etichetta("LblEmailVerify2"), QString("3"));
        QCOMPARE(Etichetta("LblEmailGood2"), QString("2"));
        QCOMPARE(Etichetta("LblEmailInvalide2"), QString("1"));
        QCOMPARE(Etichetta("lblStatus"), QString("T150"));
        QVERIFY(Controllo<QPushButton>("cmdTest")->isEnabled());
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{false, false, true, "T47"}));
        // No verified copy is kept for a list that comes from no source.
        QVERIFY(FrmStart.Percorso_Lista.empty());
        QVERIFY(FrmStart.Connessione_Lista_Verificata.empty());
        // The log says which store was read.
        bool nel_log = false;
        for (const auto& l : Lavagna)
            nel_log |= l.find("T940 Maildir '" + home_prova + "/Maildir'") != std::string::npos;
        QVERIFY(nel_log);
        if (const char* schermata = std::getenv("ORVALIS_SCHERMATA_TEST")) {
            f_->resize(1100, 600);
            QApplication::processEvents();
            QVERIFY(f_->grab().save(schermata));
        }
    }

    // The answers and outcomes besides a list found: No keeps the list and stops; nothing found
    // says so and leaves the command off; no Internet is said first and the command goes on.
    void eseguiTestSenzaLista_data() {
        QTest::addColumn<bool>("Internet");
        QTest::addColumn<bool>("Si");
        QTest::addColumn<QStringList>("Messaggi");
        QTest::addColumn<bool>("Test_Abilitato");
        QTest::newRow("answered No") << true << false << QStringList{"T157"} << true;
        QTest::newRow("nothing found") << true << true << QStringList{"T157", "T158"} << false;
        QTest::newRow("no Internet, No") << false << false << QStringList{"T146", "T157"} << true;
    }
    void eseguiTestSenzaLista() {
        QFETCH(bool, Internet);
        QFETCH(bool, Si);
        QFETCH(QStringList, Messaggi);
        QFETCH(bool, Test_Abilitato);
        Cartella_Temporanea casa;
        const std::string home_prova = casa.Percorso().substr(0, casa.Percorso().size() - 1);
        const Variabile_Ambiente home("HOME", home_prova), radice("ORVALIS_ROOT", casa / "piattaforma"),
            dati("XDG_DATA_HOME", casa / "dati");
        // A mail folder without any address in it.
        std::filesystem::create_directories(casa / "Maildir/cur");
        Scrivi_File(casa / "Maildir/cur/1.M1:2,S",
                    std::string(5000, 'x') + "nessuno@ " + std::string(100, 'x'));
        Carica({"a@d1.test"});
        const Variabile_Ambiente rete("ORVALIS_INTERNET", Internet ? "1" : "0");
        messaggi_->Risposta = Si ? Risposta_Messaggio::Si : Risposta_Messaggio::No;
        QTest::mouseClick(Controllo<QPushButton>("cmdTest"), Qt::LeftButton);
        QStringList visti;
        for (const auto& v : messaggi_->Voci)
            visti << QString::fromStdString(v.Testo);
        QCOMPARE(visti, Messaggi);
        if (Messaggi.contains("T146")) QCOMPARE(messaggi_->Voci[0].Pulsanti, Pulsanti_Messaggio::Ok);
        if (Messaggi.contains("T158")) QCOMPARE(messaggi_->Voci.back().Icona, Icona_Messaggio::Informazione);
        // No leaves the list as it was; Yes empties it.
        QCOMPARE(f_->Modello()->rowCount(), Si ? 0 : 1);
        QCOMPARE(Etichetta("LblLoaded2"), QString(Si ? "0" : "1"));
        if (!Si) QCOMPARE(ListView1.Testo(1), std::string("a@d1.test"));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(Controllo<QPushButton>("cmdTest")->isEnabled(), Test_Abilitato);
        // Off it stays, whatever else happens in the window.
        Carica({"a@d1.test"});
        QCOMPARE(Controllo<QPushButton>("cmdTest")->isEnabled(), Test_Abilitato);
    }

    // The single check from the window: the typed address (or the untouched hint) checked, the
    // status line and the busy pointer while it works, the explanation in a box, no row touched.
    void verificaSingola_data() {
        QTest::addColumn<QString>("Digitato");
        QTest::addColumn<QString>("Spiegazione");
        QTest::newRow("valid") << "utente@d1.test"
                               << "T112 'utente@d1.test' T113.";
        QTest::newRow("unknown mailbox") << "nessuno@d2.test"
                                         << "T101 'd2.test' T102 'nessuno' T103.";
        QTest::newRow("no exchanger") << "x@d9.test"
                                      << "T101 'd9.test' T106.";
        QTest::newRow("hint left in the box") << ""
                                              << "T108.";
    }
    void verificaSingola() {
        QFETCH(QString, Digitato);
        QFETCH(QString, Spiegazione);
        Rete_Di_Prova rete({"250 ok", "550 User unknown"});
        Carica({"a@d1.test"});
        auto* casella = Controllo<QLineEdit>("txtVerificaRapida");
        if (!Digitato.isEmpty()) casella->setText(Digitato);
        QString stato_durante;
        bool occupato = false;
        pompa_.Dopo = [&] {
            if (!QApplication::overrideCursor()) return;
            occupato = QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            stato_durante = Etichetta("lblStatus");
        };
        QTest::mouseClick(Controllo<QPushButton>("cmdVerificaRapida"), Qt::LeftButton);
        pompa_.Dopo = nullptr;
        QVERIFY(!QApplication::overrideCursor());
        if (!Digitato.isEmpty() && Digitato != "x@d9.test") {
            QVERIFY(occupato);
            QVERIFY2(stato_durante.startsWith("T16"), qPrintable(stato_durante));
        }
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(messaggi_->Voci[0].Testo), Spiegazione);
        QCOMPARE(messaggi_->Voci[0].Icona, Icona_Messaggio::Informazione);
        // The list and its counters are not the check's business.
        QCOMPARE(ListView1.Icona(1), Icone::Caricata);
        QCOMPARE(Etichetta("LblEmailVerify2"), QString("0"));
    }

    // With "Scorrimento automatico" the list follows the rows taken into the run; without it the
    // list stays where the user left it.
    void scorrimentoAutomatico_data() {
        QTest::addColumn<bool>("Spuntato");
        QTest::newRow("checked") << true;
        QTest::newRow("cleared") << false;
    }
    void scorrimentoAutomatico() {
        QFETCH(bool, Spuntato);
        Rete_Di_Prova rete({"250 ok"});
        std::vector<std::string> indirizzi;
        for (int i = 0; i < 80; ++i)
            indirizzi.push_back("u" + std::to_string(i) + "@d1.test");
        Carica(indirizzi);
        f_->resize(900, 400);
        QApplication::processEvents();
        Controllo<QCheckBox>("ChkScroll")->setChecked(Spuntato);
        QCOMPARE(FrmStart.ChkScroll, Spuntato);
        QScrollBar* barra = f_->Lista()->verticalScrollBar();
        QVERIFY(barra->maximum() > 0);
        QCOMPARE(barra->value(), 0);
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        QApplication::processEvents();
        // The last row is in sight when the list followed the run; the first one when it did not.
        QTreeView* vista = f_->Lista();
        const QRect visibile = vista->viewport()->rect();
        QCOMPARE(visibile.intersects(vista->visualRect(f_->Modello()->index(79, 0))), Spuntato);
        QCOMPARE(visibile.intersects(vista->visualRect(f_->Modello()->index(0, 0))), !Spuntato);
        QCOMPARE(barra->value() == 0, !Spuntato);
    }

    // Stopped with Yes, then resumed to the end.
    void sospensioneERipresa() {
        Rete_Di_Prova rete({"250 ok", "250 ok", "250 ok"});
        Carica({"a@d1.test", "b@d2.test", "c@d3.test"});
        pompa_.Dopo = [&] {
            if (!FrmStart.CmdAnnulla_Abilitato) return;
            pompa_.Dopo = nullptr;
            messaggi_->Risposta = Risposta_Messaggio::Si;
            QTest::mouseClick(Controllo<QPushButton>("CmdAnnulla"), Qt::LeftButton);
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));
        QCOMPARE(Etichetta("lblStatus"), QString("T152"));
        QVERIFY(Etichetta("LblEmailVerify2") != "3");

        messaggi_->Voci.clear();
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        QVERIFY(messaggi_->Voci.empty());
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{false, false, true, "T61"}));
        QCOMPARE(Etichetta("lblStatus"), QString("T150"));
        QCOMPARE(Etichetta("LblEmailGood2"), QString("3"));

        // "Resetta" empties the list and the counters; opening a source enables "Esegui" again.
        QTest::mouseClick(Controllo<QPushButton>("CmdResetta"), Qt::LeftButton);
        QCOMPARE(f_->Modello()->rowCount(), 0);
        QCOMPARE(Etichetta("LblEmailGood2"), QString("0"));
        QVERIFY(f_->Barra_Totale()->Testo_Percentuale().isEmpty());
        Carica({"a@d1.test"});
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T47"}));
    }

    // Commands under a loop that is still alive: "Sospendi" answered Yes while the only row waits on a
    // server that never answers RCPT TO. The loop stays inside that wait (letting window events
    // run) until the response time is out; until then nothing may start a run, clear the list or
    // load another one, whatever the user clicks, and everything comes back once it has returned.
    void comandiDuranteUnAttesa_data() {
        QTest::addColumn<QString>("Comando");
        QTest::newRow("Resetta") << "CmdResetta";
        QTest::newRow("Esegui") << "CmdInvia";
        QTest::newRow("Esegui test") << "cmdTest";
        QTest::newRow("Apri File (menu)") << "MenuFile(0)";
        QTest::newRow("Carica Stato (menu)") << "MenuFile(1)";
        QTest::newRow("Apri File (tool bar)") << "ToolBar2(0)";
        QTest::newRow("Apri File (chosen path)") << "Apri_Percorso";
        QTest::newRow("close the window") << "close";
    }
    void comandiDuranteUnAttesa() {
        QFETCH(QString, Comando);
        Rete_Di_Prova rete({""});
        Carica({"a@d1.test"});
        const std::string altra = Scrivi_Lista(*cartella_, {"x@d1.test", "y@d1.test"});
        bool provato = false, abilitato = true, apri_abilitato = true, aperta = false, chiusa = false;
        pompa_.Dopo = [&] {
            if (provato || Array_Stato.size() < 2 || Array_Stato[1].Fase != Fasi::RCPT_TO) return;
            provato = true;
            messaggi_->Risposta = Risposta_Messaggio::Si;
            QTest::mouseClick(Controllo<QPushButton>("CmdAnnulla"), Qt::LeftButton);
            messaggi_->Voci.clear();
            apri_abilitato =
                f_->Azione("MenuFile(0)")->isEnabled() || Controllo<QToolButton>("ToolBar2(0)")->isEnabled();
            if (Comando.startsWith("MenuFile")) {
                abilitato = f_->Azione(Comando)->isEnabled();
                f_->Azione(Comando)->trigger();
            } else if (Comando == "ToolBar2(0)") {
                abilitato = Controllo<QToolButton>("ToolBar2(0)")->isEnabled();
                QTest::mouseClick(Controllo<QToolButton>("ToolBar2(0)"), Qt::LeftButton);
            } else if (Comando == "Apri_Percorso") {
                abilitato = false;
                aperta = f_->Apri_Percorso(QString::fromStdString(altra));
            } else if (Comando == "close") {
                abilitato = false;
                chiusa = f_->close();
            } else {
                abilitato = Controllo<QPushButton>(qPrintable(Comando))->isEnabled();
                QTest::mouseClick(Controllo<QPushButton>(qPrintable(Comando)), Qt::LeftButton);
            }
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        pompa_.Dopo = nullptr;
        QVERIFY(provato);
        QVERIFY2(!abilitato, "the command was available while the loop was alive");
        QVERIFY2(!apri_abilitato, "Apri File was available while the loop was alive");
        QVERIFY(!aperta);
        // The loop returned: its row is still the one loaded, pending, counted nowhere; no second run
        // revisited it, no message box came.
        QCOMPARE(f_->Modello()->rowCount(), 1);
        QCOMPARE(ListView1.Testo(1), std::string("a@d1.test"));
        QCOMPARE(Num_Email_Avviate, 1);
        QVERIFY(Array_Stato.size() == 2 && Array_Stato[1].Fase == Fasi::In_Coda);
        QCOMPARE(Etichetta("LblEmailVerify2"), QString("0"));
        if (Comando == "close") {
            QVERIFY(chiusa);
            QVERIFY(!f_->isVisible());
            QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
            QCOMPARE(messaggi_->Voci[0].Testo, std::string("T176"));
            return;
        }
        QVERIFY(messaggi_->Voci.empty());
        // ...and what was held back is there again by itself.
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));
        QVERIFY(f_->Azione("MenuFile(0)")->isEnabled());
        QVERIFY(f_->Azione("MenuFile(1)")->isEnabled());
        QVERIFY(Controllo<QToolButton>("ToolBar2(0)")->isEnabled());
        QCOMPARE(Etichetta("lblStatus"), QString("T152"));
    }

    // The keyboard: Enter in the single-address box runs the check; F5 runs the list; the main menu
    // commands have their standard shortcuts; every menu title and entry has an access key of its
    // own within its menu.
    void tastiera() {
        Rete_Di_Prova rete({"250 ok"});
        auto* casella = Controllo<QLineEdit>("txtVerificaRapida");
        casella->setFocus();
        casella->setText("utente@d1.test");
        QTest::keyClick(casella, Qt::Key_Return);
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T112 'utente@d1.test' T113."));

        Carica({"a@d1.test"});
        QTest::keyClick(f_.get(), Qt::Key_F5);
        QCOMPARE(ListView1.Icona(1), Icone::Valida);

        QCOMPARE(f_->Azione("MenuFile(0)")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(f_->Azione("MenuFile(4)")->shortcut(), QKeySequence(QKeySequence::Quit));
        QVERIFY(!f_->Azione("MenuOpzioni(0)")->shortcut().isEmpty());

        const auto tasto = [](const QString& t) {
            const int i = t.indexOf('&');
            return i >= 0 && i + 1 < t.size() ? t[i + 1].toLower() : QChar();
        };
        QSet<QChar> titoli;
        for (QAction* m : f_->menuBar()->actions()) {
            if (!m->menu()) continue;
            QVERIFY2(!tasto(m->text()).isNull(), qPrintable(m->text()));
            QVERIFY2(!titoli.contains(tasto(m->text())), qPrintable(m->text()));
            titoli.insert(tasto(m->text()));
            QSet<QChar> voci;
            for (QAction* a : m->menu()->actions()) {
                if (a->isSeparator() || !a->isVisible()) continue;
                QVERIFY2(!tasto(a->text()).isNull(), qPrintable(a->text()));
                QVERIFY2(!voci.contains(tasto(a->text())), qPrintable(a->text()));
                voci.insert(tasto(a->text()));
            }
        }
    }

    // A drawn button with the keyboard focus shows a mark that stands out from its face (at least
    // 3:1, as any control's focus mark must).
    void segnoDelFuoco() {
        auto* b = Controllo<QPushButton>("CmdResetta");
        f_->activateWindow();
        Controllo<QLineEdit>("txtVerificaRapida")->setFocus();
        QApplication::processEvents();
        const QImage senza = b->grab().toImage();
        b->setFocus();
        QApplication::processEvents();
        QVERIFY(b->hasFocus());
        const QImage con = b->grab().toImage();
        const auto luce = [](QColor c) {
            const auto l = [](double v) {
                v /= 255.0;
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * l(c.red()) + 0.7152 * l(c.green()) + 0.0722 * l(c.blue());
        };
        int segnati = 0;
        double peggiore = 100;
        for (int y = 0; y < con.height(); ++y)
            for (int x = 0; x < con.width(); ++x) {
                if (con.pixel(x, y) == senza.pixel(x, y)) continue;
                ++segnati;
                const double a = luce(con.pixelColor(x, y)), c = luce(senza.pixelColor(x, y));
                peggiore = std::min(peggiore, (std::max(a, c) + 0.05) / (std::min(a, c) + 0.05));
            }
        QVERIFY2(segnati > 20, "no focus mark drawn");
        QVERIFY2(peggiore >= 3.0, qPrintable(QString::number(peggiore)));
    }

    // Taken out of its maximised state the window fits the screen's free area with room for its
    // title bar; the list's columns share its width, the state text as wide as any.
    void geometriaEColonne() {
        const QRect libera = f_->screen()->availableGeometry();
        const QRect g = f_->normalGeometry().isValid() ? f_->normalGeometry() : f_->geometry();
        QVERIFY2(libera.contains(g),
                 qPrintable(QString("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        QVERIFY(g.top() >= libera.top() + 20);

        f_->resize(std::min(1000, libera.width() - 20), std::min(600, libera.height() - 60));
        QApplication::processEvents();
        QTreeView* v = f_->Lista();
        const int larghezza = v->viewport()->width();
        int somma = 0;
        for (int c = 0; c < 4; ++c) {
            QVERIFY2(v->columnWidth(c) >= larghezza / 7, qPrintable(QString::number(c)));
            somma += v->columnWidth(c);
        }
        QVERIFY(v->columnWidth(2) >= v->columnWidth(3));
        QVERIFY(std::abs(somma - larghezza) <= 4);
    }

    // The open dialog starts in the home folder, then in the folder of the last list opened.
    void cartellaDiApertura() {
        QCOMPARE(f_->Cartella_Apertura(), QDir::homePath());
        Carica({"a@d1.test"});
        QCOMPARE(f_->Cartella_Apertura(), QDir(QString::fromStdString(cartella_->Percorso())).absolutePath());
    }

    // "File Log" when the desktop has no program for the file: it says so and offers the log window.
    void fileLogSenzaProgramma_data() {
        QTest::addColumn<bool>("Si");
        QTest::newRow("Yes: the log window") << true;
        QTest::newRow("No") << false;
    }
    void fileLogSenzaProgramma() {
        QFETCH(bool, Si);
        ScriviLog("una voce", Tipo_Log::Semplice);
        QString aperto;
        f_->Imposta_Apertura_Esterna([&](const QString& P) {
            aperto = P;
            return false;
        });
        messaggi_->Risposta = Si ? Risposta_Messaggio::Si : Risposta_Messaggio::No;
        f_->Azione("MenuVisualizza(0)")->trigger();
        QVERIFY(aperto.endsWith(".log") || aperto.contains("log", Qt::CaseInsensitive));
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T920"));
        QCOMPARE(messaggi_->Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
        QCOMPARE(qt::FrmLogView::Aperta() != nullptr && qt::FrmLogView::Aperta()->isVisible(), Si);
        if (auto* l = qt::FrmLogView::Aperta()) l->close();
    }

    // The exit question: No keeps the window, Yes closes it.
    void domandaDiUscita() {
        messaggi_->Risposta = Risposta_Messaggio::No;
        f_->Azione("MenuFile(4)")->trigger();
        QVERIFY(f_->isVisible());
        QCOMPARE(messaggi_->Voci.size(), 1u);
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T176"));
        QCOMPARE(messaggi_->Voci[0].Icona, Icona_Messaggio::Domanda);
        QCOMPARE(messaggi_->Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
        messaggi_->Risposta = Risposta_Messaggio::Si;
        QVERIFY(f_->close());
        QVERIFY(!f_->isVisible());
    }

    // A run suspended halfway, kept with "Salva Stato", the window given another list, the state
    // loaded back with "Carica Stato" and the run continued: the rows, outcomes and counters come back
    // as they were saved, the run ends with the results of one never interrupted, and no mailbox that
    // had its answer before the save is asked again.
    void statoSalvatoECaricatoDallaFinestra() {
        std::vector<std::string> lista;
        for (int i = 1; i <= 16; ++i)
            lista.push_back("u" + std::to_string(i) + "@d" + std::to_string(i % 4 == 0 ? 9 : i % 3 + 1) +
                            ".test");
        const std::vector<std::string> risposte = {"250 ok", "550 User unknown", "250 ok"};
        struct Foto {
            std::vector<QString> Righe;
            QStringList Contatori;
            bool operator==(const Foto&) const = default;
        };
        const auto fotografa = [&] {
            Foto f;
            Modello_ListView1* m = f_->Modello();
            for (int r = 0; r < m->rowCount(); ++r) {
                // The note of a row left unfinished says what it waited for when the run stopped;
                // loaded back it waits for its server again. Every other cell must come back.
                const auto n = static_cast<std::size_t>(r + 1);
                const bool finita = n < Array_Stato.size() && Array_Stato[n].Fase == Fasi::Finita;
                QString riga = QString::number(ListView1.Icona(r + 1));
                for (int c = 0; c < (finita ? 4 : 3); ++c)
                    riga += " | " + m->data(m->index(r, c), Qt::DisplayRole).toString();
                f.Righe.push_back(riga);
            }
            for (const char* n : {"LblLoaded2", "LblEmailVerify2", "LblEmailGood2", "LblEmailInvalide2",
                                  "lblEmailNotVerify2", "LblEmailcoda2", "LblEmailAcceptAll2"})
                f.Contatori << Etichetta(n);
            return f;
        };
        const auto confronta = [](const Foto& Avuta, const Foto& Attesa) {
            QCOMPARE(Avuta.Contatori, Attesa.Contatori);
            QCOMPARE(Avuta.Righe.size(), Attesa.Righe.size());
            for (std::size_t i = 0; i < Avuta.Righe.size(); ++i)
                QCOMPARE(Avuta.Righe[i], Attesa.Righe[i]);
        };
        // A file dialog answered as its user answers it: the name typed, OK pressed.
        const auto rispondi = [](const QString& Nome) {
            auto* t = new QTimer;
            t->setInterval(10);
            QObject::connect(t, &QTimer::timeout, [t, Nome] {
                QFileDialog* d = Dialogo_File_Pronto();
                if (!d) return;
                t->stop();
                t->deleteLater();
                if (Digita_Nome_File(*d, Nome))
                    static_cast<QDialog*>(d)->accept();
                else
                    d->reject();
            });
            t->start();
        };

        Foto intera;
        {
            Rete_Di_Prova rete(risposte);
            Carica(lista);
            QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
            intera = fotografa();
        }
        QCOMPARE(intera.Contatori[1], QString("16"));
        // Both servers that answer take any mailbox: every valid row is counted as accept-all too,
        // and the counter comes back with the state file and the resumed run.
        QVERIFY(intera.Contatori[2] != "0");
        QCOMPARE(intera.Contatori[6], intera.Contatori[2]);

        Rete_Di_Prova rete(risposte, 20);
        Carica(lista);
        messaggi_->Risposta = Risposta_Messaggio::Si;
        pompa_.Dopo = [&] {
            int finite = 0;
            for (std::size_t r = 1; r < Array_Stato.size(); ++r)
                finite += Array_Stato[r].Fase == Fasi::Finita;
            if (finite < 5 || !FrmStart.CmdAnnulla_Abilitato) return;
            pompa_.Dopo = nullptr;
            QTest::mouseClick(Controllo<QPushButton>("CmdAnnulla"), Qt::LeftButton);
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        pompa_.Dopo = nullptr;
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));
        std::set<std::string> risposti;
        for (int r = 1; r <= ListView1.Conta(); ++r)
            if (Array_Stato[static_cast<std::size_t>(r)].Fase == Fasi::Finita)
                risposti.insert(std::string(ListView1.Testo(r)));
        QVERIFY2(risposti.size() >= 5 && risposti.size() < lista.size(), "the run was suspended halfway");
        const Foto salvata = fotografa();

        const QString file = QString::fromStdString(*cartella_ / "giro.dat");
        rispondi(file);
        f_->Azione("MenuFile(3)")->trigger();
        QVERIFY(QFileInfo::exists(file));

        // Another list in the window, then the state back.
        Carica({"z@d1.test"});
        QCOMPARE(Etichetta("LblLoaded2"), QString("1"));
        rispondi(file);
        f_->Azione("MenuFile(1)")->trigger();
        confronta(fotografa(), salvata);
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));

        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        confronta(fotografa(), intera);
        QVERIFY(messaggi_->Voci.size() == 1 && messaggi_->Voci[0].Testo == "T142");
        // Every mailbox with an exchanger asked at least once; those answered before the save, once.
        std::map<std::string, int> rcpt;
        for (std::size_t s = 1; s <= risposte.size(); ++s)
            for (const auto& c : rete.Comandi(s))
                if (c.rfind("RCPT TO: <", 0) == 0) ++rcpt[c.substr(10, c.find('>') - 10)];
        for (const auto& a : lista) {
            if (a.find("@d9.") != std::string::npos) continue;
            QVERIFY2(rcpt[a] >= 1, a.c_str());
            if (risposti.count(a)) QVERIFY2(rcpt[a] == 1, a.c_str());
        }
    }

    // The port-25 diagnosis of a run stays in the balloons after it, the end message included; a
    // new run starts without it.
    void diagnosiRestaNelFumetto() {
        f_->MostraMessaggioTray("T918", "T919", 30);
        f_->MostraMessaggioTray("T151", "T150", 25);
        auto* b = FrmTrayMessage::Aperta();
        QVERIFY(b);
        QCOMPARE(b->Titolo(), QString("T150"));
        QCOMPARE(b->Testo(), QString("T151\n\nT919: T918"));
        Rete_Di_Prova rete({"250 ok"});
        Carica({"a@d1.test"});
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        b = FrmTrayMessage::Aperta();
        QVERIFY(b);
        QCOMPARE(b->Testo(), QString("T151"));
    }

    // CSV exports with semicolon, tab or comma, the addresses in the first, second or third
    // column, with a header or without: the chooser shows the file's columns with the address
    // column chosen, OK loads every address; a file of one column asks nothing.
    void csvConSeparatoriEColonne() {
        const std::vector<std::string> indirizzi = {"mario@d1.test", "anna@d2.test", "bruno@d1.test"};
        int caso = 0;
        for (const char sep : {';', '\t', ','})
            for (int colonna = 0; colonna < 3; ++colonna) {
                const bool intestazione = caso++ % 2 == 0;
                std::string testo;
                const auto riga = [&](std::vector<std::string> campi, const std::string& indirizzo) {
                    campi.insert(campi.begin() + colonna, indirizzo);
                    for (std::size_t i = 0; i < campi.size(); ++i)
                        testo += (i ? std::string(1, sep) : "") +
                                 (campi[i].find(sep) != std::string::npos ? '"' + campi[i] + '"' : campi[i]);
                    testo += "\r\n";
                };
                if (intestazione) riga({"Nome", "Note"}, "E-mail");
                for (const auto& i : indirizzi)
                    riga({"Rossi, Mario", "cliente; dal 2020"}, i);
                const std::string file = *cartella_ / "export.csv";
                Scrivi_File(file, testo);
                QString offerto;
                QStringList campi;
                QTimer::singleShot(0, [&] {
                    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!d) return;
                    auto* cmb = d->findChild<QComboBox*>("CmbCampo");
                    offerto = cmb->currentText();
                    for (int k = 0; k < cmb->count(); ++k)
                        campi << cmb->itemText(k);
                    QTest::mouseClick(d->findChild<QPushButton*>("Cmd(0)"), Qt::LeftButton);
                });
                const QString nome = QString("separator %1 column %2").arg(int(sep)).arg(colonna + 1);
                QVERIFY2(f_->Apri_Percorso(QString::fromStdString(file)), qPrintable(nome));
                QCOMPARE(campi.size(), 3);
                QCOMPARE(offerto, intestazione ? QString("E-mail") : QString("F%1").arg(colonna + 1));
                QCOMPARE(f_->Modello()->rowCount(), 3);
                for (int r = 1; r <= 3; ++r)
                    QCOMPARE(ListView1.Testo(r), indirizzi[static_cast<std::size_t>(r - 1)]);
                QCOMPARE(Etichetta("LblLoaded2"), QString("3"));
            }
        QVERIFY(messaggi_->Voci.empty());
    }

    // "Resetta" and "Apri File" over results not saved ask first: No keeps every row and result,
    // Yes empties the list and "Esegui" no longer offers to continue. Nothing is asked when nothing
    // would be lost: a list not run yet, or results kept by Save State; and Save State says where.
    void resettaNonPerdeRisultati() {
        Rete_Di_Prova rete({"250 ok", "550 User unknown"}, 20);
        const auto domande = [&] {
            int n = 0;
            for (const auto& v : messaggi_->Voci)
                n += v.Testo == "T971";
            return n;
        };
        Carica({"a@d1.test", "b@d2.test", "c@d1.test", "d@d2.test", "e@d1.test", "f@d2.test"});
        // A list loaded, not run: nothing to lose.
        QTest::mouseClick(Controllo<QPushButton>("CmdResetta"), Qt::LeftButton);
        QCOMPARE(domande(), 0);
        QCOMPARE(f_->Modello()->rowCount(), 0);

        Carica({"a@d1.test", "b@d2.test", "c@d1.test", "d@d2.test", "e@d1.test", "f@d2.test"});
        messaggi_->Risposta = Risposta_Messaggio::Si;
        pompa_.Dopo = [&] {
            if (Email_Valide + Email_Invalide < 2 || !FrmStart.CmdAnnulla_Abilitato) return;
            pompa_.Dopo = nullptr;
            QTest::mouseClick(Controllo<QPushButton>("CmdAnnulla"), Qt::LeftButton);
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        pompa_.Dopo = nullptr;
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));
        QVERIFY(f_->Risultati_Da_Salvare());
        const QString verificate = Etichetta("LblEmailVerify2");
        messaggi_->Voci.clear();

        messaggi_->Risposta = Risposta_Messaggio::No;
        QTest::mouseClick(Controllo<QPushButton>("CmdResetta"), Qt::LeftButton);
        QCOMPARE(domande(), 1);
        QCOMPARE(messaggi_->Voci.back().Pulsanti, Pulsanti_Messaggio::SiNo);
        QCOMPARE(f_->Modello()->rowCount(), 6);
        QCOMPARE(Etichetta("LblEmailVerify2"), verificate);
        QCOMPARE(Stato_Pulsanti(), (Pulsanti{true, false, true, "T61"}));
        // "Apri File" asks the same before its dialog; No keeps the list.
        f_->Azione("MenuFile(0)")->trigger();
        QCOMPARE(domande(), 2);
        QCOMPARE(f_->Modello()->rowCount(), 6);

        messaggi_->Risposta = Risposta_Messaggio::Si;
        QTest::mouseClick(Controllo<QPushButton>("CmdResetta"), Qt::LeftButton);
        QCOMPARE(domande(), 3);
        QCOMPARE(f_->Modello()->rowCount(), 0);
        QCOMPARE(Etichetta("LblEmailVerify2"), QString("0"));
        QCOMPARE(Controllo<QPushButton>("CmdInvia")->text(), QString("T47"));
        QVERIFY(!f_->Risultati_Da_Salvare());

        // Results kept in a state file: Resetta asks nothing, and the status line named the file.
        Carica({"a@d1.test", "b@d2.test"});
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        QVERIFY(f_->Risultati_Da_Salvare());
        const QString file = QString::fromStdString(*cartella_ / "kept.dat");
        auto* t = new QTimer;
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, file] {
            QFileDialog* d = Dialogo_File_Pronto();
            if (!d) return;
            t->stop();
            t->deleteLater();
            if (Digita_Nome_File(*d, file))
                static_cast<QDialog*>(d)->accept();
            else
                d->reject();
        });
        t->start();
        f_->Azione("MenuFile(3)")->trigger();
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(Etichetta("lblStatus"), "T974 '" + file + "'");
        QVERIFY(!f_->Risultati_Da_Salvare());
        const int prima = domande();
        QTest::mouseClick(Controllo<QPushButton>("CmdResetta"), Qt::LeftButton);
        QCOMPARE(domande(), prima);
        QCOMPARE(f_->Modello()->rowCount(), 0);
    }

    // Closing the window while a run is going: the exit question, and on Yes the window goes and
    // the run ends at its next step without taking further rows.
    void uscitaDuranteLaVerifica() {
        Rete_Di_Prova rete({"250 ok"}, 300);
        Carica({"a@d1.test", "b@d1.test", "c@d1.test", "d@d1.test", "e@d1.test", "f@d1.test"});
        messaggi_->Risposta = Risposta_Messaggio::Si;
        bool chiusa = false;
        pompa_.Dopo = [&] {
            if (!FrmStart.CmdAnnulla_Abilitato || Num_Email_Avviate < 1) return;
            pompa_.Dopo = nullptr;
            chiusa = f_->close();
        };
        QTest::mouseClick(Controllo<QPushButton>("CmdInvia"), Qt::LeftButton);
        QVERIFY(chiusa);
        QVERIFY(!f_->isVisible());
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T176"));
        QVERIFY(Stop_Verifica != 0);
        QVERIFY(Num_Email_Avviate < 6);
    }

    // The About box: its captions, and its system information button running the program the
    // registry names, or saying that there is none.
    void informazioni() {
        Variabile_Ambiente radice("ORVALIS_ROOT", *cartella_ / "radice"),
            percorso("PATH", *cartella_ / "vuota");
        const std::string segno = *cartella_ / "avviato", programma = *cartella_ / "info.sh";
        Scrivi_File(programma, "#!/bin/sh\necho si > '" + segno + "'\n");
        std::filesystem::permissions(programma, std::filesystem::perms::owner_all);
        Registry_SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", programma);

        QStringList testi;
        int passo = 0;
        QTimer t;
        connect(&t, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || d->objectName() != "frmAbout") return;
            if (passo == 0) {
                testi << d->windowTitle();
                for (const char* n : {"lblTitle", "lblVersion", "lblDisclaimer"})
                    testi << d->findChild<QLabel*>(n)->text();
                for (const char* n : {"cmdSysInfo", "cmdOK"})
                    testi << d->findChild<QPushButton*>(n)->text();
                d->findChild<QPushButton*>("cmdSysInfo")->click();
                passo = 1;
            } else if (passo == 1 && std::filesystem::exists(segno)) {
                Registry_DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
                d->findChild<QPushButton*>("cmdSysInfo")->click();
                d->findChild<QPushButton*>("cmdOK")->click();
                passo = 2;
            }
        });
        t.start(10);
        f_->Azione("MenuHelp(1)")->trigger();
        QCOMPARE(passo, 2);
        QCOMPARE(testi, (QStringList{"T2 Orvalis", "Orvalis", QString("T983 ") + Versione_Programma, "T1",
                                     "T172", "T171"}));
        QCOMPARE(messaggi_->Voci.size(), std::size_t{1});
        QCOMPARE(messaggi_->Voci[0].Testo, std::string("T984"));
    }

    // The single-address box loses its hint when it takes the focus, and only the hint: a typed
    // address is still there when the focus leaves and comes back.
    void casellaIndirizzoSingolo() {
        auto* casella = Controllo<QLineEdit>("txtVerificaRapida");
        QCOMPARE(casella->text(), QString("T52"));
        QTest::mouseClick(casella, Qt::LeftButton);
        QTRY_VERIFY(casella->hasFocus());
        QVERIFY(casella->text().isEmpty());
        QTest::keyClicks(casella, "mario@esempio.it");
        auto* lista = Controllo<QWidget>("ListView1");
        lista->setFocus();
        QTRY_VERIFY(!casella->hasFocus());
        casella->setFocus();
        QTRY_VERIFY(casella->hasFocus());
        QCOMPARE(casella->text(), QString("mario@esempio.it"));
    }

    // The model under Qt's own checks while rows arrive in batches, change, and go.
    void modelloControllato() {
        Modello_ListView1* m = f_->Modello();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserite(m, &QAbstractItemModel::rowsInserted);
        ListView1.Inizia_Aggiunte();
        for (int i = 0; i < 1000; ++i)
            ListView1.Aggiungi("riga" + std::to_string(i) + "@d1.test");
        QCOMPARE(m->rowCount(), 0); // nothing is announced inside the batch
        ListView1.Fine_Aggiunte();
        QCOMPARE(inserite.size(), 1);
        QCOMPARE(m->rowCount(), 1000);
        ListView1.Aggiungi("ultima@d1.test");
        QCOMPARE(m->rowCount(), 1001);
        QCOMPARE(m->data(m->index(1000, 0), Qt::DisplayRole).toString(), QString("ultima@d1.test"));
        ListView1.Imposta_Sotto_Voce(5, 2, "Stato cinque");
        QCOMPARE(m->data(m->index(4, 2), Qt::DisplayRole).toString(), QString("Stato cinque"));
        QVERIFY(!m->data(m->index(4, 0), Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Email"));
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("Server MX (Mail Exchange)"));
        QCOMPARE(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("T161"));
        QCOMPARE(m->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString("T162"));
        ClsProgBar_LstView* barra = nullptr;
        CreaProgressBar(7, barra);
        IncrementaProgBar(barra, false);
        QCOMPARE(m->data(m->index(6, 2), Modello_ListView1::Ruolo_Barra).toInt(), 20);
        Rimuovi_ProgressBar(barra, 0);
        QCOMPARE(m->data(m->index(6, 2), Modello_ListView1::Ruolo_Barra).toInt(), -1);
        ListView1.Svuota();
        QCOMPARE(m->rowCount(), 0);
    }

    // Each cell's tooltip: title by column (texts 160 to 162), text from the sub-item's tag.
    void suggerimentiPerColonna_data() {
        QTest::addColumn<int>("colonna");
        QTest::addColumn<QString>("titolo");
        QTest::addColumn<QString>("testo");
        QTest::newRow("Email") << 0 << ""
                               << "";
        QTest::newRow("Server MX") << 1 << "T160"
                                   << "il server";
        QTest::newRow("Stato") << 2 << "T161"
                               << "lo stato";
        QTest::newRow("Note") << 3 << "T162"
                              << "la nota";
    }
    void suggerimentiPerColonna() {
        QFETCH(int, colonna);
        QFETCH(QString, titolo);
        QFETCH(QString, testo);
        ListView1.Aggiungi("a@d1.test");
        ListView1.Aggiungi("b@d1.test");
        ListView1.Imposta_Tag_Sotto_Voce(1, 1, "il server");
        ListView1.Imposta_Tag_Sotto_Voce(1, 2, "lo stato");
        ListView1.Imposta_Tag_Sotto_Voce(1, 3, "la nota");
        const auto s = f_->Modello()->Suggerimento_Cella(f_->Modello()->index(0, colonna));
        QCOMPARE(s.Titolo, titolo);
        QCOMPARE(s.Testo, testo);
        // A row without tags, and no row at all, give nothing.
        QVERIFY(f_->Modello()->Suggerimento_Cella(f_->Modello()->index(1, colonna)).Testo.isEmpty());
        QVERIFY(f_->Modello()->Suggerimento_Cella({}).Testo.isEmpty());
    }

    // The overall bar redraws only on whole-percent growth and ignores what it cannot show.
    void barraTotale() {
        qt::ClsProgressBar b;
        b.resize(400, 23);
        b.Imposta_Value(0); // Max 0: nothing, no error
        QCOMPARE(b.Disegni(), 0);
        b.Imposta_Max(1000);
        for (int v = 1; v <= 9; ++v)
            b.Imposta_Value(v);
        QCOMPARE(b.Disegni(), 0);
        b.Imposta_Value(10);
        QCOMPARE(b.Disegni(), 1);
        QCOMPARE(b.Testo_Percentuale(), QString("1%"));
        QCOMPARE(b.Larghezza_Piena(), 4);
        b.Imposta_Value(1001); // above Max: ignored
        QCOMPARE(b.Disegni(), 1);
        QCOMPARE(b.Value(), 10.0);
        b.Imposta_Value(500);
        QCOMPARE(b.Testo_Percentuale(), QString("50%"));
        QCOMPARE(b.Larghezza_Piena(), 200);
    }

    // A second balloon replaces the first; an empty text shows none; the balloon goes with the
    // window that asked for it.
    void fumetto() {
        f_->MostraMessaggioTray("primo", "uno", 25);
        QPointer<FrmTrayMessage> primo = FrmTrayMessage::Aperta();
        QVERIFY(primo);
        QCOMPARE(primo->Ritardo_Ms(), 25000);
        QVERIFY(primo->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(primo->windowFlags() & Qt::FramelessWindowHint);
        f_->MostraMessaggioTray("secondo", "due", 5);
        QPointer<FrmTrayMessage> secondo = FrmTrayMessage::Aperta();
        QVERIFY(secondo && secondo != primo);
        QVERIFY(!primo || !primo->isVisible());
        QCOMPARE(secondo->Testo(), QString("secondo"));
        QCOMPARE(secondo->Titolo(), QString("due"));
        f_->MostraMessaggioTray("", "vuoto", 5);
        QCOMPARE(FrmTrayMessage::Aperta(), secondo.data());
        // Lower right corner of the screen.
        const QRect schermo = secondo->screen()->availableGeometry();
        QVERIFY(secondo->geometry().right() <= schermo.right());
        QVERIFY(secondo->geometry().bottom() <= schermo.bottom());
        QVERIFY(secondo->geometry().left() > schermo.center().x());
        // The close mark closes it.
        QTest::mouseClick(secondo->findChild<QLabel*>("lblX"), Qt::LeftButton);
        QVERIFY(!FrmTrayMessage::Aperta());
        // Closing the window that asked for it closes it at the next look of its watch timer.
        f_->MostraMessaggioTray("terzo", "tre", 0);
        QVERIFY(FrmTrayMessage::Aperta());
        f_->hide();
        QTRY_VERIFY(!FrmTrayMessage::Aperta());
    }

    // Under a modal dialog the balloon is modal and its caller waits for it; with the wait flag a
    // new balloon waits for the open one to close; dragging the title moves it.
    void fumetto_modale_attesa_e_trascinamento() {
        bool chiuso_prima_del_ritorno = false;
        QDialog dialogo(f_.get());
        QTimer::singleShot(0, &dialogo, [&] {
            QTimer::singleShot(50, [] {
                auto* b = FrmTrayMessage::Aperta();
                QVERIFY(b);
                QCOMPARE(QApplication::activeModalWidget(), b);
                QTest::mouseClick(b->findChild<QLabel*>("lblX"), Qt::LeftButton);
            });
            QCOMPARE(FrmTrayMessage::MostraMessaggioTray(f_.get(), "modale", "t", 0, 0), nullptr);
            chiuso_prima_del_ritorno = !FrmTrayMessage::Aperta();
            dialogo.reject();
        });
        dialogo.exec();
        QVERIFY(chiuso_prima_del_ritorno);

        QPointer<FrmTrayMessage> primo = FrmTrayMessage::MostraMessaggioTray(f_.get(), "primo", "t", 0, 0);
        QTimer::singleShot(150, [&] { primo->HideBalloon(); });
        QElapsedTimer t;
        t.start();
        auto* secondo = FrmTrayMessage::MostraMessaggioTray(f_.get(), "secondo", "t", 0, 0, true);
        QVERIFY(t.elapsed() >= 100);
        QVERIFY(!primo || !primo->isVisible());
        QCOMPARE(FrmTrayMessage::Aperta(), secondo);

        auto* titolo = secondo->findChild<QLabel*>("lblTitle");
        const QPoint prima = secondo->pos();
        QTest::mousePress(titolo, Qt::LeftButton, {}, QPoint(10, 5));
        QMouseEvent mossa(QEvent::MouseMove, QPointF(40, 25), titolo->mapToGlobal(QPointF(40, 25)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(titolo, &mossa);
        QTest::mouseRelease(titolo, Qt::LeftButton, {}, QPoint(40, 25));
        QCOMPARE(secondo->pos(), prima + QPoint(30, 20));
        QCOMPARE(FrmTrayMessage::Aperta(), secondo);
        secondo->HideBalloon();
    }
};

QTEST_MAIN(Test_Finestre)
#include "test_finestre.moc"
