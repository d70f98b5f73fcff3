#include "shell/Interfacce_Qt.h"

#include "core/Lingua.h"
#include "core/Testi.h"
#include "shell/Aspetto.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace orvalis::qt {

namespace {

// A box waiting for the user shows the normal pointer, even when it comes up in the middle of work
// that shows the busy one (a load's chooser or its messages); the busy pointer is back when it goes.
class Puntatore_Normale {
public:
    Puntatore_Normale() : attivo_(QApplication::overrideCursor() != nullptr) {
        if (attivo_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~Puntatore_Normale() {
        if (attivo_) QApplication::restoreOverrideCursor();
    }
    Puntatore_Normale(const Puntatore_Normale&) = delete;
    Puntatore_Normale& operator=(const Puntatore_Normale&) = delete;

private:
    bool attivo_;
};

} // namespace

Risposta_Messaggio Messaggi_Qt::Mostra(const std::string& Testo, const std::string& Titolo,
                                       Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti) {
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
        m.setDefaultButton(QMessageBox::Yes);
        break;
    case Pulsanti_Messaggio::SiNo_Predefinito_No:
        m.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        m.setDefaultButton(QMessageBox::No);
        break;
    case Pulsanti_Messaggio::SiNoAnnulla:
        m.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    const Puntatore_Normale puntatore;
    switch (m.exec()) {
    case QMessageBox::Yes:
        return Risposta_Messaggio::Si;
    case QMessageBox::No:
        return Risposta_Messaggio::No;
    case QMessageBox::Cancel:
        return Risposta_Messaggio::Annulla;
    default:
        // A question closed by its window box counts as its negative answer.
        if (Pulsanti == Pulsanti_Messaggio::SiNo || Pulsanti == Pulsanti_Messaggio::SiNo_Predefinito_No)
            return Risposta_Messaggio::No;
        if (Pulsanti != Pulsanti_Messaggio::Ok) return Risposta_Messaggio::Annulla;
        return Risposta_Messaggio::Ok;
    }
}

void Pompa_Qt::Esegui() {
    QCoreApplication::processEvents();
    // A copy: the step may replace or clear itself while it runs.
    if (Dopo) {
        const auto passo = Dopo;
        passo();
    }
}

namespace {

// The two drop-downs take no typing, so a value can only be picked from the list: a typed letter
// would jump to the entry it starts. The keys that move are kept, for a user at the keyboard:
// Tab and Backtab to the next control, Esc to cancel, Enter to confirm, the arrows, PageUp,
// PageDown, Home and End through the list, F4 (or Alt+Down) to open it.
bool Tasto_Di_Movimento(int Tasto) {
    switch (Tasto) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

class Filtro_Tasti final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Oggetto, QEvent* Evento) override {
        if (Evento->type() == QEvent::KeyPress || Evento->type() == QEvent::KeyRelease)
            return !Tasto_Di_Movimento(static_cast<QKeyEvent*>(Evento)->key());
        return QObject::eventFilter(Oggetto, Evento);
    }
};

} // namespace

void FrmTabelle_Qt::Mostra(Logica_FrmTabelle& Form) {
    QDialog d(genitore_);
    d.setObjectName("FrmTabelle");
    d.setWindowTitle(QString::fromStdString(Traduci(Testi::Scelta_Tabella_Titolo)));
    auto* verticale = new QVBoxLayout(&d);
    auto* intestazione = new QLabel(QString::fromStdString(Traduci(Testi::Scelta_Tabella_Dati)), &d);
    intestazione->setObjectName("PicIntestazioneFrm");
    intestazione->setStyleSheet(
        "QLabel { color: rgb(3,58,80); font-weight: bold; padding: 3px 10px;"
        " border: 1px solid rgb(138,198,222); border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(253,253,253),"
        " stop:1 rgb(198,197,215)); }");
    intestazione->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    verticale->addWidget(intestazione);
    auto* pannello = new Pannello(&d);
    auto* griglia = new QGridLayout(pannello);
    griglia->setContentsMargins(14, 10, 14, 10);
    auto* CmbTabella = new QComboBox(pannello);
    CmbTabella->setObjectName("CmbTabella");
    CmbTabella->setMinimumWidth(220);
    auto* CmbCampo = new QComboBox(pannello);
    CmbCampo->setObjectName("CmbCampo");
    auto* filtro = new Filtro_Tasti(&d);
    CmbTabella->installEventFilter(filtro);
    CmbCampo->installEventFilter(filtro);
    auto* Label1 = new QLabel(QString::fromStdString(Traduci(Testi::Scelta_Tabella_Tabella)), pannello);
    Label1->setObjectName("Label1");
    auto* Label2 = new QLabel(QString::fromStdString(Traduci(Testi::Scelta_Tabella_Campo)), pannello);
    Label2->setObjectName("Label2");
    griglia->addWidget(Label1, 0, 0);
    griglia->addWidget(CmbTabella, 0, 1);
    griglia->addWidget(Label2, 1, 0);
    griglia->addWidget(CmbCampo, 1, 1);
    verticale->addWidget(pannello);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    auto* conferma = new Pulsante_Disegnato(QString::fromStdString(Traduci(Testi::Pulsante_OK)), &d);
    conferma->setObjectName("Cmd(0)");
    auto* annulla = new Pulsante_Disegnato(QString::fromStdString(Traduci(Testi::Pulsante_Annulla)), &d);
    annulla->setObjectName("Cmd(1)");
    // Enter confirms wherever the focus is; Esc cancels (the dialog's own reject).
    conferma->setDefault(true);
    pulsanti->addWidget(conferma);
    pulsanti->addWidget(annulla);
    verticale->addLayout(pulsanti);

    auto riempi = [](QComboBox* c, const std::vector<std::string>& voci, const std::string& testo) {
        const QSignalBlocker blocco(c);
        c->clear();
        for (const auto& v : voci)
            c->addItem(QString::fromStdString(v));
        c->setCurrentIndex(c->findText(QString::fromStdString(testo)));
    };
    riempi(CmbTabella, Form.CmbTabella_Voci, Form.CmbTabella_Testo);
    CmbTabella->setEnabled(Form.CmbTabella_Abilitata);
    riempi(CmbCampo, Form.CmbCampo_Voci, Form.CmbCampo_Testo);
    // Picking a table is leaving its box with a table shown: the field list follows it.
    QObject::connect(CmbTabella, &QComboBox::currentTextChanged, &d, [&](const QString& t) {
        Form.Scegli_Tabella(t.toStdString());
        Form.CmbTabella_LostFocus();
        riempi(CmbCampo, Form.CmbCampo_Voci, Form.CmbCampo_Testo);
    });
    QObject::connect(CmbCampo, &QComboBox::currentTextChanged, &d,
                     [&](const QString& t) { Form.Scegli_Campo(t.toStdString()); });
    QObject::connect(conferma, &QPushButton::clicked, &d, [&] {
        if (Form.Conferma()) d.accept();
    });
    QObject::connect(annulla, &QPushButton::clicked, &d, [&] {
        Form.Annulla();
        d.reject();
    });
    d.adjustSize();
    if (genitore_) d.move(genitore_->geometry().center() - d.rect().center());
    const Puntatore_Normale puntatore;
    d.exec();
    if (!Form.Chiusa) Form.Annulla();
}

} // namespace orvalis::qt
