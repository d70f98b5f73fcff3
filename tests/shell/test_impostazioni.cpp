// The settings dialog driven by the user: the rules between controls, the key filters, confirm
// and cancel.
#include "shell/FrmGlobalSetting_Qt.h"
#include "tests/shell/Ambiente_Prova.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace orvalis;
using namespace orvalis::prova;
using orvalis::qt::FrmGlobalSetting_Qt;

class Test_Impostazioni : public QObject {
    Q_OBJECT

    std::unique_ptr<Cartella_Temporanea> cartella_;
    std::string file_;

    static QLineEdit* Testo(FrmGlobalSetting_Qt& d, const char* n) {
        return qobject_cast<QLineEdit*>(d.Controllo(n));
    }
    static void Clic(FrmGlobalSetting_Qt& d, const char* n, int i = -1) {
        QWidget* w = d.Controllo(n, i);
        QVERIFY2(w, n);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }

private slots:
    void init() {
        Testi_Numerati();
        Impostazioni_Di_Prova();
        cartella_ = std::make_unique<Cartella_Temporanea>();
        CartellaProgramma = cartella_->Percorso();
        file_ = *cartella_ / "GlobalSetting.dat";
        Scrivi_File(file_, Leggi_File(std::string(ORVALIS_DATA_DIR) + "/GlobalSetting.dat"));
        // Reading the file back after a confirm loads the language table from the same folder.
        for (const char* l : {"Ita", "Eng", "Deu", "Fra", "Esp", "Rus", "Jap", "Chi", "Ch2"})
            Scrivi_File(*cartella_ / ("Lang_" + std::string(l) + ".dat"),
                        Leggi_File(std::string(ORVALIS_DATA_DIR) + "/Lang_" + l + ".dat"));
    }
    void cleanup() { cartella_.reset(); }

    // Captions from the language table, and the performance presets with their boxes disabled.
    void regolePrestazioni() {
        FrmGlobalSetting_Qt d(file_);
        d.show();
        QCOMPARE(qobject_cast<QRadioButton*>(d.Controllo("OptPrestazioni", 0))->text(), QString("T27"));
        Clic(d, "OptPrestazioni", 1);
        for (const char* n : {"TxtResponseTime", "TxtFinalTimeout", "txtRefreshEmail", "TxtMaxEmail"})
            QVERIFY2(Testo(d, n)->isEnabled(), n);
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
        Clic(d, "OptPrestazioni", 1);
        QVERIFY(Testo(d, "TxtMaxEmail")->isEnabled());
        QCOMPARE(Testo(d, "TxtMaxEmail")->text(), QString("50"));
    }

    // The verified-list frames follow their check box and option.
    void regoleListaVerificata() {
        FrmGlobalSetting_Qt d(file_);
        d.show();
        auto* crea = qobject_cast<QCheckBox*>(d.Controllo("ChkCreateMailingList"));
        if (!crea->isChecked()) Clic(d, "ChkCreateMailingList");
        Clic(d, "OptDeleteType", 0);
        QVERIFY(d.Controllo("ChkDeleteInvalidAdresses")->isEnabled());
        QVERIFY(!d.Controllo("OptDeleteFieldValueType", 0)->isEnabled());
        Clic(d, "OptDeleteType", 1);
        QVERIFY(d.Controllo("OptDeleteFieldValueType", 2)->isEnabled());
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
        QTest::addColumn<QString>("casella");
        QTest::addColumn<QString>("battuto");
        QTest::addColumn<QString>("atteso");
        QTest::newRow("letters into the queue size") << "TxtMaxEmail"
                                                     << "a7b"
                                                     << "7";
        QTest::newRow("queue size: 3 characters") << "TxtMaxEmail"
                                                  << "12345"
                                                  << "123";
        QTest::newRow("a point into the response time") << "TxtResponseTime"
                                                        << "1.5"
                                                        << "15";
        QTest::newRow("response time: 4 characters") << "TxtResponseTime"
                                                     << "123456"
                                                     << "1234";
        QTest::newRow("points into the DNS server") << "TxtDnsP"
                                                    << "127.0.0.x1"
                                                    << "127.0.0.1";
        QTest::newRow("refresh: 2 characters") << "txtRefreshEmail"
                                               << "999"
                                               << "99";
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
        Clic(d, "OptDnsAutodetect", 1);
        Clic(d, "OptSmtpAutodetect", 1);
        Clic(d, "OptPrestazioni", 1);
        QLineEdit* t = Testo(d, qPrintable(casella));
        t->setFocus();
        while (!t->text().isEmpty())
            QTest::keyClick(t, Qt::Key_Backspace);
        QTest::keyClicks(t, battuto);
        QCOMPARE(t->text(), atteso);
    }

    // Cancel writes nothing; confirm writes, and the settings in use follow the file.
    void confermaEAnnulla() {
        const std::string prima = Leggi_File(file_);
        {
            FrmGlobalSetting_Qt d(file_);
            d.show();
            Clic(d, "OptPrestazioni", 1);
            QTest::keyClick(Testo(d, "TxtMaxEmail"), Qt::Key_Backspace);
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
        QVERIFY(Leggi_File(file_) != prima);
        QCOMPARE(GlobalSetting.Performance_Max_Email, 77);
        FrmGlobalSetting_Qt riletto(file_);
        QCOMPARE(Testo(riletto, "TxtMaxEmail")->text(), QString("77"));
    }
};

QTEST_MAIN(Test_Impostazioni)
#include "test_impostazioni.moc"
