/*
 * Qt implementations of what the engine asks of its interface: Messaggi_Qt maps the engine's icon
 * and button choice onto a modal QMessageBox and maps the pressed button back, Pompa_Qt runs
 * pending window events and then an optional extra step, and FrmTabelle_Qt builds a modal dialog
 * with two drop-downs over a Logica_FrmTabelle. The dialog keeps no state of its own: the lists,
 * the chosen texts, whether the table box is enabled and whether the form was closed all live in
 * the logic object, which the dialog rereads after each table pick.
 */
#include "shell/qt/Interfacce_Qt.h"

#include "shell/core/Lingua.h"
#include "shell/qt/Aspetto.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

namespace orvalis::qt {

Risposta_Messaggio Messaggi_Qt::Mostra(const std::string& Testo, const std::string& Titolo,
                                       Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti) {
    // Parented to the active window so the box stays over it; with no active window it opens on
    // its own.
    QMessageBox m(QApplication::activeWindow());
    m.setWindowTitle(QString::fromStdString(Titolo));
    m.setText(QString::fromStdString(Testo));
    switch (Icona) {
    case Icona_Messaggio::Critica:
        m.setIcon(QMessageBox::Critical);
        break;
    case Icona_Messaggio::Domanda:
        m.setIcon(QMessageBox::Question);
        break;
    case Icona_Messaggio::Esclamazione:
        m.setIcon(QMessageBox::Warning);
        break;
    case Icona_Messaggio::Informazione:
        m.setIcon(QMessageBox::Information);
        break;
    case Icona_Messaggio::Nessuna:
        break;
    }
    switch (Pulsanti) {
    case Pulsanti_Messaggio::Ok:
        m.setStandardButtons(QMessageBox::Ok);
        break;
    case Pulsanti_Messaggio::OkAnnulla:
        m.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Pulsanti_Messaggio::SiNo:
        m.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Pulsanti_Messaggio::SiNoAnnulla:
        m.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // exec blocks in a local event loop until the box is closed and returns the standard button
    // pressed.
    switch (m.exec()) {
    case QMessageBox::Yes:
        return Risposta_Messaggio::Si;
    case QMessageBox::No:
        return Risposta_Messaggio::No;
    case QMessageBox::Cancel:
        return Risposta_Messaggio::Annulla;
    default:
        // A question closed by its window box counts as its negative answer.
        if (Pulsanti == Pulsanti_Messaggio::SiNo) return Risposta_Messaggio::No;
        // With Ok as the only button any close counts as Ok; with OkAnnulla or SiNoAnnulla it
        // counts as Annulla.
        if (Pulsanti != Pulsanti_Messaggio::Ok) return Risposta_Messaggio::Annulla;
        return Risposta_Messaggio::Ok;
    }
}

void Pompa_Qt::Esegui() {
    // Runs the events already waiting once and returns without blocking for new ones.
    QCoreApplication::processEvents();
    // A copy: the step may replace or clear itself while it runs.
    if (Dopo) {
        const auto passo = Dopo;
        passo();
    }
}

void FrmTabelle_Qt::Mostra(Logica_FrmTabelle& Form) {
    // The dialog lives on the stack; every widget and layout created with it as parent is freed
    // when it goes.
    QDialog d(genitore_);
    d.setObjectName("FrmTabelle");
    d.setWindowTitle("Orvalis");
    auto* griglia = new QGridLayout(&d);
    auto* CmbTabella = new QComboBox(&d);
    CmbTabella->setObjectName("CmbTabella");
    auto* CmbCampo = new QComboBox(&d);
    CmbCampo->setObjectName("CmbCampo");
    griglia->addWidget(new QLabel("Tabella", &d), 0, 0);
    griglia->addWidget(CmbTabella, 0, 1);
    griglia->addWidget(new QLabel("Campo", &d), 1, 0);
    griglia->addWidget(CmbCampo, 1, 1);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    auto* conferma = new Pulsante_Disegnato(QString::fromStdString(Traduci(171)), &d);
    conferma->setObjectName("Cmd(0)");
    auto* annulla = new Pulsante_Disegnato(QString::fromStdString(Traduci(9)), &d);
    annulla->setObjectName("Cmd(1)");
    pulsanti->addWidget(conferma);
    pulsanti->addWidget(annulla);
    griglia->addLayout(pulsanti, 2, 0, 1, 2);

    // The blocker keeps clear, addItem and setCurrentIndex from firing currentTextChanged, so
    // refilling never calls back into the logic; a text not in the list makes findText return -1,
    // leaving nothing selected.
    auto riempi = [](QComboBox* c, const std::vector<std::string>& voci, const std::string& testo) {
        const QSignalBlocker blocco(c);
        c->clear();
        for (const auto& v : voci)
            c->addItem(QString::fromStdString(v));
        c->setCurrentIndex(c->findText(QString::fromStdString(testo)));
    };
    // Both boxes are filled before the signals are connected, so the first fill does not count as
    // a pick.
    riempi(CmbTabella, Form.CmbTabella_Voci, Form.CmbTabella_Testo);
    CmbTabella->setEnabled(Form.CmbTabella_Abilitata);
    riempi(CmbCampo, Form.CmbCampo_Voci, Form.CmbCampo_Testo);
    // Order matters: the pick is recorded, the lost-focus step rebuilds the field list inside
    // Form, and only then is CmbCampo refilled from it.
    QObject::connect(CmbTabella, &QComboBox::currentTextChanged, &d, [&](const QString& t) {
        Form.Scegli_Tabella(t.toStdString());
        Form.CmbTabella_LostFocus();
        riempi(CmbCampo, Form.CmbCampo_Voci, Form.CmbCampo_Testo);
    });
    QObject::connect(CmbCampo, &QComboBox::currentTextChanged, &d,
                     [&](const QString& t) { Form.Scegli_Campo(t.toStdString()); });
    QObject::connect(conferma, &QPushButton::clicked, &d, [&] {
        // When Conferma refuses, the dialog stays open for another choice.
        if (Form.Conferma()) d.accept();
    });
    QObject::connect(annulla, &QPushButton::clicked, &d, [&] {
        Form.Annulla();
        d.reject();
    });
    d.exec();
    // Closing with Esc or the window box skips the cancel button's handler, so the logic is told
    // to cancel here unless it has already marked itself closed.
    if (!Form.Chiusa) Form.Annulla();
}

} // namespace orvalis::qt
