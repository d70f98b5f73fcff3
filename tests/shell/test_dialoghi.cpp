// The open and save file dialogs as a user answers them: titles, filters, the chosen paths,
// cancel, and the default extensions.
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Risultati.h"
#include "engine/Stato_Verifica.h"
#include "shell/Dialoghi_File.h"
#include "shell/FrmSalva.h"
#include "shell/Interfacce_Qt.h"
#include "sources/Accesso_Dati.h"
#include "sources/Caricamento.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/shell/Ambiente_Prova.h"
#include "tests/shell/Risposta_Dialogo_File.h"
#include "tests/support/Supporto.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

using namespace orvalis;
using namespace orvalis::prova;
using orvalis::qt::Dialogo_Apri_File;
using orvalis::qt::Dialogo_Salva_File;
using orvalis::qt::Unisci_Filtro;

namespace {

// What an answer left open: a message box (the dialog refusing the answer) or the dialog itself.
// Each is noted and closed, so the test goes on and fails instead of waiting forever.
QStringList Rimasti_Aperti;

void Chiudi_Rimasti(QFileDialog* D) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, d = QPointer<QFileDialog>(D)] {
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Rimasti_Aperti << "message box: " + m->text();
            m->reject();
        } else if (d && d->isVisible()) {
            Rimasti_Aperti << "the file dialog stayed open";
            d->reject();
        } else {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

// Answers the next file dialog that opens with Risposta, as soon as its user could.
void Al_Dialogo(std::function<void(QFileDialog&)> Risposta) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, Risposta] {
        QFileDialog* d = Dialogo_File_Pronto();
        if (!d) return;
        t->stop();
        t->deleteLater();
        Chiudi_Rimasti(d);
        Risposta(*d);
    });
    t->start();
}

// Types Nome into the name box and presses OK (the dialog's own accept is not public).
void Scegli(QFileDialog& D, const QString& Nome) {
    if (!Digita_Nome_File(D, Nome)) {
        Rimasti_Aperti << "the file name box had no focus";
        return D.reject();
    }
    static_cast<QDialog&>(D).accept();
}

} // namespace

class Test_Dialoghi : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> dir_, configurazione_;
    std::unique_ptr<Variabile_Ambiente> xdg_;
    QString Percorso(const char* Nome) { return QString::fromStdString(*dir_ / Nome); }

private slots:
    void initTestCase() {
        // The dialogs keep their history and last folder in the user's Qt settings: these go to a
        // folder of the test's own, not to the settings of whoever runs it.
        configurazione_ = std::make_unique<Cartella_Temporanea>();
        xdg_ = std::make_unique<Variabile_Ambiente>("XDG_CONFIG_HOME", configurazione_->Percorso());
    }
    void cleanupTestCase() {
        xdg_.reset();
        configurazione_.reset();
    }
    void cleanup() {
        const QStringList rimasti = std::exchange(Rimasti_Aperti, {});
        QVERIFY2(rimasti.isEmpty(), qPrintable(rimasti.join("; ")));
    }
    void init() {
        dir_ = std::make_unique<Cartella_Temporanea>();
        for (const char* f : {"lista.csv", "LISTA2.CSV", "vecchi.bas", "senza", "dati.dat"})
            Scrivi_File(*dir_ / f, "x");
    }

    void apertura_filtri_titolo_e_file_scelto() {
        // The sources' filter: each pair shown once with its patterns, the first preselected, and
        // "*.*" standing for every file.
        QStringList filtri, file_visibili;
        QString titolo, filtro_scelto;
        QStringList schemi_tutti;
        Al_Dialogo([&](QFileDialog& d) {
            titolo = d.windowTitle();
            filtri = d.nameFilters();
            filtro_scelto = d.selectedNameFilter();
            // "Tutti (*.*)", the last filter, chosen from the keyboard as a user does, lists every
            // file, those without an extension too.
            if (auto* tipi = d.findChild<QComboBox*>("fileTypeCombo")) QTest::keyClick(tipi, Qt::Key_End);
            if (auto* modello = d.findChild<QFileSystemModel*>()) schemi_tutti = modello->nameFilters();
            d.selectNameFilter("csv (*.csv)");
            Scegli(d, Percorso("LISTA2.CSV"));
        });
        std::vector<std::string> elenco{"resto di prima"};
        Dialogo_Apri_File(nullptr, elenco, false, Unisci_Filtro(Filtro_Sorgenti()), *dir_ / "", "", "");
        QCOMPARE(titolo, QString("Select File/s"));
        QCOMPARE(filtri.size(), qsizetype(Filtro_Sorgenti().size()));
        QCOMPARE(filtri.front(), QString("Access (*.mdb)"));
        QCOMPARE(filtri.back(), QString("Tutti (*.*)"));
        QCOMPARE(schemi_tutti, QStringList{"*"});
        QCOMPARE(filtro_scelto, filtri.front());
        QCOMPARE(elenco, std::vector<std::string>{*dir_ / "LISTA2.CSV"});
    }

    void apertura_annullata_e_multipla() {
        Al_Dialogo([](QFileDialog& d) { d.reject(); });
        std::vector<std::string> elenco{"a", "b"};
        Dialogo_Apri_File(nullptr, elenco, false, "", "", "", "Carica");
        QCOMPARE(elenco, std::vector<std::string>{""});

        // Several files picked at once come back with their full paths; an empty filter lists
        // every file.
        QStringList filtri;
        Al_Dialogo([&](QFileDialog& d) {
            filtri = d.nameFilters();
            QVERIFY(d.fileMode() == QFileDialog::ExistingFiles);
            Scegli(d, "\"lista.csv\" \"dati.dat\"");
        });
        Dialogo_Apri_File(nullptr, elenco, true, "", *dir_ / "", "", "");
        QCOMPARE(filtri, QStringList{"All Files (*)"});
        std::sort(elenco.begin(), elenco.end());
        QCOMPARE(elenco, (std::vector<std::string>{*dir_ / "dati.dat", *dir_ / "lista.csv"}));
    }

    void apertura_estensione_predefinita_data() {
        QTest::addColumn<QString>("Digitato");
        QTest::addColumn<QString>("Atteso");
        QTest::newRow("found with .bas") << "vecchi"
                                         << "vecchi.bas";
        QTest::newRow("exists without extension") << "senza"
                                                  << "senza";
        QTest::newRow("has an extension") << "lista.csv"
                                          << "lista.csv";
    }
    void apertura_estensione_predefinita() {
        QFETCH(QString, Digitato);
        QFETCH(QString, Atteso);
        Al_Dialogo([&](QFileDialog& d) { Scegli(d, Digitato); });
        std::vector<std::string> elenco;
        Dialogo_Apri_File(nullptr, elenco, false, "", *dir_ / "", "", "");
        QCOMPARE(elenco, std::vector<std::string>{(*dir_ / "") + Atteso.toStdString()});
    }

    void salvataggio() {
        // A name typed without extension gets the default one; the initial name is offered.
        QString titolo, offerto;
        QStringList filtri;
        Al_Dialogo([&](QFileDialog& d) {
            titolo = d.windowTitle();
            filtri = d.nameFilters();
            offerto = d.selectedFiles().value(0);
            Scegli(d, "stato");
        });
        std::string risultato = "prima";
        Dialogo_Salva_File(nullptr, risultato, Unisci_Filtro({{"File dat (*.dat)", "*.dat"}}), *dir_ / "",
                           "Rapporto", "Salva stato", "dat");
        QCOMPARE(titolo, QString("Salva stato"));
        QCOMPARE(filtri, QStringList{"File dat (*.dat)"});
        QCOMPARE(offerto, Percorso("Rapporto.dat"));
        QCOMPARE(risultato, *dir_ / "stato.dat");

        Al_Dialogo([](QFileDialog& d) { d.reject(); });
        Dialogo_Salva_File(nullptr, risultato, "", "", "", "Salva rapporto", "txt");
        QCOMPARE(risultato, std::string());
    }

    // A box that waits for the user in the middle of busy work (the load's chooser, its messages)
    // shows the normal pointer; the busy one is back once it is closed.
    // The results report form: captions and defaults; confirming with no category checked says so
    // and asks for no file; a report holds the rows of the checked categories in the report's
    // layout; one that cannot be written says why and leaves no file; the form stays open
    // throughout, for another report.
    void moduloRapporto() {
        const auto testi = TestiLingua;
        Testi_Numerati();
        Messaggi_Registrati messaggi;
        Resetta();
        const std::vector<std::pair<std::string, int>> righe = {{"valido@uno.it", Esiti::Valido},
                                                                {"ignoto@due.it", Esiti::Utente_Sconosciuto},
                                                                {"rinvio@tre.it", Esiti::Rifiuto_Temporaneo},
                                                                {"dopo@quattro.it", -1}};
        Array_Stato.assign(1, Stato_Indirizzo{});
        for (const auto& [indirizzo, esito] : righe) {
            const std::int32_t r = ListView1.Aggiungi(indirizzo);
            if (esito < 0) continue;
            Array_Stato.push_back({});
            Array_Stato.back().Fase = Fasi::Finita;
            int categoria = -1;
            AggiornaRisultatoListView(r, indirizzo, "mx.esempio.it", esito, categoria);
            Num_Email_Avviate = r;
        }

        qt::FrmSalva f;
        std::string percorso;
        int chieste = 0;
        f.Imposta_Scelta_Percorso([&](QWidget*) {
            ++chieste;
            return percorso;
        });
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const auto casella = [&](const char* Nome) { return f.findChild<QCheckBox*>(Nome); };
        QCOMPARE(f.windowTitle(), QString("T39"));
        QCOMPARE(f.findChild<QLabel*>("Label1")->text(), QString("T41"));
        QCOMPARE(f.findChild<QLabel*>("Label2")->text(), QString("T42"));
        auto* formato = f.findChild<QComboBox*>("ComboFormato");
        QVERIFY(formato && !formato->isEnabled());
        QCOMPARE(formato->currentText(), QString("T40"));
        const std::pair<const char*, QString> caselle[] = {{"ChkValidi", "T43"},
                                                           {"ChkNonValidi", "T44"},
                                                           {"ChkNonVerificati", "T45"},
                                                           {"ChkSoloIndirizzi", "T170"}};
        for (const auto& [nome, testo] : caselle) {
            QVERIFY2(casella(nome), nome);
            QCOMPARE(casella(nome)->text(), testo);
            QCOMPARE(casella(nome)->isChecked(), QString(nome) == "ChkValidi");
        }
        auto* ok = f.findChild<QPushButton*>("Cmd(0)");
        QCOMPARE(ok->text(), QString("T171"));
        QCOMPARE(f.findChild<QPushButton*>("Cmd(1)")->text(), QString("T9"));

        casella("ChkValidi")->setChecked(false);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(messaggi.Voci.size(), std::size_t{1});
        QCOMPARE(messaggi.Voci[0].Testo, std::string("E' necessario specificare almeno 1 delle 3 opzioni."));
        QCOMPARE(chieste, 0);
        QVERIFY(f.isVisible());

        // Invalid and not verified rows: the second and the third, in the 60-column layout.
        casella("ChkNonValidi")->setChecked(true);
        casella("ChkNonVerificati")->setChecked(true);
        percorso = *dir_ / "rapporto.txt";
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(chieste, 1);
        QCOMPARE(messaggi.Voci.size(), std::size_t{1});
        const auto riga = [](const std::string& Indirizzo, std::int32_t R) {
            return Indirizzo + std::string(60 - Indirizzo.size(), ' ') + "===> " +
                   std::string(ListView1.Sotto_Voce(R, 2)) + "\r\n";
        };
        QVERIFY(!ListView1.Sotto_Voce(2, 2).empty());
        QCOMPARE(Leggi_File(percorso), riga("ignoto@due.it", 2) + riga("rinvio@tre.it", 3));
        QVERIFY(f.isVisible());

        // A folder that is not there: the reason, no file, the form still open.
        percorso = *dir_ / "manca/rapporto.txt";
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(messaggi.Voci.size(), std::size_t{2});
        QVERIFY2(messaggi.Voci[1].Testo.rfind("T921 '" + percorso + "' (", 0) == 0,
                 messaggi.Voci[1].Testo.c_str());
        QVERIFY(!QFileInfo::exists(QString::fromStdString(percorso)));
        QVERIFY(f.isVisible());
        Resetta();
        TestiLingua = testi;
    }

    void puntatoreNormaleNeiRiquadri_data() {
        QTest::addColumn<bool>("Scelta");
        QTest::newRow("message box") << false;
        QTest::newRow("table chooser") << true;
    }
    void puntatoreNormaleNeiRiquadri() {
        QFETCH(bool, Scelta);
        Cartella_Temporanea cartella;
        const std::string pagina = cartella.Percorso() + "rubrica.html";
        Scrivi_File(pagina, "<html><body><table><caption>Clienti</caption><tr><th>Email</th></tr>"
                            "<tr><td>mario@esempio.it</td></tr></table><table><caption>Note</caption>"
                            "<tr><th>Testo</th></tr><tr><td>x</td></tr></table></body></html>");
        int forma = -1;
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            if (!d) return;
            forma = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -2;
            d->close();
        });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (Scelta) {
            Errore_DB errore;
            auto cnn = Apri_Connessione(Stringa_Connessione(Tipo_Sorgente(pagina), pagina), errore);
            QVERIFY2(cnn, errore.Descrizione.c_str());
            Logica_FrmTabelle form;
            QVERIFY(form.Init(*cnn, errore));
            qt::FrmTabelle_Qt(nullptr).Mostra(form);
        } else {
            qt::Messaggi_Qt().Mostra("prova", "", Icona_Messaggio::Informazione, Pulsanti_Messaggio::Ok);
        }
        QVERIFY(QApplication::overrideCursor());
        const int dopo = QApplication::overrideCursor()->shape();
        QApplication::restoreOverrideCursor();
        QCOMPARE(forma, int(Qt::ArrowCursor));
        QCOMPARE(dopo, int(Qt::WaitCursor));
    }
};

QTEST_MAIN(Test_Dialoghi)
#include "test_dialoghi.moc"
