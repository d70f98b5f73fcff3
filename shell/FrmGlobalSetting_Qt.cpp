#include "shell/FrmGlobalSetting_Qt.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Lingua.h"
#include "core/Testi.h"
#include "shell/Aspetto.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <functional>

namespace orvalis::qt {

namespace {

// One cell of a group's grid: a control of the model, or a fixed text ("KB").
struct Cella {
    const char* nome;
    int indice = -1;
    const char* testo = ""; // design caption
    int lingua = 0;         // language text that replaces it, 0 for none
    int colonna = 0, larghezza = 1;
};

struct Gruppo {
    const char* titolo;
    int lingua;
    std::vector<std::vector<Cella>> righe;
};

struct Scheda {
    const char* titolo;
    int lingua;
    std::vector<Gruppo> gruppi;
};

const std::vector<Scheda>& Schede() {
    static const std::vector<Scheda> schede = {
        {"Generale",
         Testi::Impostazioni_Scheda_Generale,
         {{"DNS",
           0,
           {{{"OptDnsAutodetect", 0, "Rileva Automaticamente (consigliato)",
              Testi::Impostazioni_Rileva_Automaticamente, 0, 3}},
            {{"OptDnsAutodetect", 1, "Configura Manualmente", Testi::Impostazioni_Configura_Manualmente, 0,
              3}},
            {{"Label3", -1, "DNS primario", Testi::Impostazioni_Dns_Primario, 0}, {"TxtDnsP", -1, "", 0, 1}},
            {{"Label4", -1, "DNS secondario", Testi::Impostazioni_Dns_Secondario, 0},
             {"TxtDNSs", -1, "", 0, 1}}}},
          {"SMTP",
           0,
           {{{"OptSmtpAutodetect", 0, "Impostazioni Automatiche (consigliato)",
              Testi::Impostazioni_Automatiche, 0, 3}},
            {{"OptSmtpAutodetect", 1, "Configura Manualmente", Testi::Impostazioni_Configura_Manualmente, 0,
              3}},
            {{"Label5", -1, "Dominio per HELO", Testi::Impostazioni_Dominio_Helo, 0},
             {"TxtHelo", -1, "", 0, 1}},
            {{"Label6", -1, "Dominio per MAIL FROM", Testi::Impostazioni_Dominio_Mail_From, 0},
             {"TxtMailFrom", -1, "", 0, 1}}}},
          {"LOG",
           0,
           {{{"Label1", -1, "Dimensione massima", Testi::Impostazioni_Dimensione_Massima, 0},
             {"txtLog", -1, "", 0, 1},
             {"", -1, "KB", 0, 2}},
            {{"ChkLog", -1, "Non aggiornare file di Log (non consigliato)",
              Testi::Impostazioni_Non_Aggiornare_Log, 0, 3}}}},
          {"Proxy",
           0,
           {{{"LblProxy", -1, "Proxy SOCKS5 (host:porta)", Testi::Impostazioni_Proxy, 0},
             {"TxtProxy", -1, "", 0, 1, 2}},
            {{"LblProxyUser", -1, "Utente del proxy", Testi::Impostazioni_Proxy_Utente, 0},
             {"TxtProxyUser", -1, "", 0, 1, 2}},
            {{"LblProxyPassword", -1, "Password del proxy", Testi::Impostazioni_Proxy_Password, 0},
             {"TxtProxyPassword", -1, "", 0, 1, 2}},
            {{"LblProxyNota", -1, "La password resta in memoria solo finché il programma è aperto.",
              Testi::Impostazioni_Proxy_Nota, 0, 3}}}}}},
        {"Prestazioni",
         Testi::Impostazioni_Scheda_Prestazioni,
         {{"Parametri di verifica",
           Testi::Impostazioni_Parametri_Verifica,
           {{{"OptPrestazioni", 0, "Impostazioni di Default", Testi::Impostazioni_Di_Default, 0, 3}},
            {{"OptPrestazioni", 1, "Configura Manualmente", Testi::Impostazioni_Configura_Manualmente, 0, 3}},
            {{"Label7", -1, "Tempo di risposta del server", Testi::Impostazioni_Tempo_Risposta, 0},
             {"TxtResponseTime", -1, "", 0, 1},
             {"Label9", -1, "(Millisecondi)", Testi::Impostazioni_Millisecondi, 2}},
            {{"Label12", -1, "TimeOut finale", Testi::Impostazioni_Timeout_Finale, 0},
             {"TxtFinalTimeout", -1, "", 0, 1},
             {"Label11", -1, "(Minuti)", Testi::Impostazioni_Minuti, 2}},
            {{"Label8", -1, "Verifica E-Mail in coda ogni", Testi::Impostazioni_Verifica_Coda_Ogni, 0},
             {"txtRefreshEmail", -1, "", 0, 1},
             {"Label10", -1, "(Righe)", Testi::Impostazioni_Righe, 2}},
            {{"Label13", -1, "E-Mail in coda massime", Testi::Impostazioni_Coda_Massima, 0},
             {"TxtMaxEmail", -1, "", 0, 1},
             {"Label14", -1, "(E-Mail)", Testi::Impostazioni_Email, 2}}}},
          {"Tipo di verifica",
           Testi::Impostazioni_Tipo_Verifica,
           {{{"OptVerifyType", 0, "Completa (raccomandata)", Testi::Impostazioni_Verifica_Completa, 0, 3}},
            {{"OptVerifyType", 1, "Solo Dominio e sintassi", Testi::Impostazioni_Solo_Dominio_Sintassi, 0,
              3}},
            {{"ChkAcceptAll", -1, "Segnala i domini che accettano qualsiasi indirizzo",
              Testi::Impostazioni_Controllo_Accetta_Tutto, 0, 3}}}}}},
        {"Lista verificata",
         Testi::Impostazioni_Scheda_Lista_Verificata,
         {{"Lista di distribuzione verificata",
           Testi::Impostazioni_Lista_Distribuzione,
           {{{"ChkCreateMailingList", -1, "Create automatically verified list to another file",
              Testi::Impostazioni_Crea_Lista_Verificata, 0, 3}},
            {{"ChkDeleteInvalidAdresses", -1, "delete invalid address",
              Testi::Impostazioni_Elimina_Non_Validi, 1, 2}},
            {{"ChkDeleteUncertainAddress", -1, "delete uncertain address",
              Testi::Impostazioni_Elimina_Incerti, 1, 2}},
            {{"OptDeleteType", 0, "Delete full row", Testi::Impostazioni_Elimina_Riga, 1, 2}},
            {{"OptDeleteType", 1, "Delete only email address field value",
              Testi::Impostazioni_Cancella_Solo_Campo, 1, 2}},
            {{"OptDeleteFieldValueType", 0, "Set empty field value", Testi::Impostazioni_Valore_Vuoto, 2, 1}},
            {{"OptDeleteFieldValueType", 1, "Set null field value", Testi::Impostazioni_Valore_Null, 2, 1}},
            {{"OptDeleteFieldValueType", 2, "Set empty space field value", Testi::Impostazioni_Valore_Spazio,
              2, 1}},
            {{"ChkOverwrite", -1, "Don't overwrite exisiting verified mailing list",
              Testi::Impostazioni_Non_Sovrascrivere, 0, 3}}}}}},
    };
    return schede;
}

// A text box of the dialog: an ordinary line edit (cursor, selection, Delete, cut, copy, paste,
// undo, drag and drop, its context menu) whose every way in for text passes the box's key filter
// and length limit. A typed character the filter refuses is dropped; pasted, dropped or composed
// text keeps only the characters the filter admits, cut to what still fits where it goes. The
// limit binds the user only, as the line edit's own would not: a longer value read from the file
// is shown whole rather than cut behind the user's back.
class Casella_Filtrata final : public QLineEdit {
public:
    Casella_Filtrata(std::function<QString(const QString&)> Filtro, int Lunghezza_Max, QWidget* Genitore)
        : QLineEdit(Genitore), filtro_(std::move(Filtro)), lunghezza_max_(Lunghezza_Max) {}

protected:
    void keyPressEvent(QKeyEvent* E) override {
        if (E->matches(QKeySequence::Paste)) {
            Incolla(QClipboard::Clipboard);
            E->accept();
            return;
        }
        // Printable text without a command modifier is what the line edit would insert.
        const QString testo = E->text();
        if (!isReadOnly() && !testo.isEmpty() && testo.at(0).isPrint() &&
            !(E->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
            Adatta(testo, Spazio(true)) != testo) {
            E->accept();
            return;
        }
        QLineEdit::keyPressEvent(E);
    }

    void contextMenuEvent(QContextMenuEvent* E) override {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu's paste goes through the filter like the keyboard's.
        if (QAction* incolla = Azione_Incolla(*menu)) {
            disconnect(incolla, &QAction::triggered, this, nullptr);
            connect(incolla, &QAction::triggered, this, [this] { Incolla(QClipboard::Clipboard); });
        }
        menu->popup(E->globalPos());
    }

    void mouseReleaseEvent(QMouseEvent* E) override {
        // The middle button pastes the selection where the system has one.
        if (E->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
            !isReadOnly()) {
            deselect();
            Incolla(QClipboard::Selection);
            E->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(E);
    }

    void dropEvent(QDropEvent* E) override {
        const QMimeData* dati = E->mimeData();
        if (!dati || !dati->hasText() || isReadOnly()) {
            QLineEdit::dropEvent(E);
            return;
        }
        // Text moved inside the box leaves its old place; anything else is added to what is there.
        const bool spostata = E->source() == this && E->dropAction() == Qt::MoveAction;
        const QString testo = dati->text();
        const QString adattato = Adatta(testo, Spazio(spostata));
        if (adattato == testo) {
            QLineEdit::dropEvent(E);
            return;
        }
        if (adattato.isEmpty()) {
            E->ignore();
            return;
        }
        QMimeData solo_ammesso;
        solo_ammesso.setText(adattato);
        QDropEvent copia(E->position(), E->possibleActions(), &solo_ammesso, E->buttons(), E->modifiers(),
                         E->type());
        copia.setDropAction(E->dropAction());
        QLineEdit::dropEvent(&copia);
        E->setDropAction(copia.dropAction());
        E->setAccepted(copia.isAccepted());
    }

    void inputMethodEvent(QInputMethodEvent* E) override {
        const QString testo = E->commitString();
        const QString adattato = Adatta(testo, Spazio(true));
        if (adattato == testo) {
            QLineEdit::inputMethodEvent(E);
            return;
        }
        QInputMethodEvent copia(E->preeditString(), E->attributes());
        copia.setCommitString(adattato, E->replacementStart(), E->replacementLength());
        QLineEdit::inputMethodEvent(&copia);
    }

private:
    // The standard menu's paste entry: named in newer Qt versions, known by its caption in older.
    static QAction* Azione_Incolla(const QMenu& Menu) {
        if (auto* a = Menu.findChild<QAction*>("edit-paste")) return a;
        const QString incolla = QCoreApplication::translate("QLineEdit", "&Paste");
        for (QAction* a : Menu.actions())
            if (a->text().section(u'\t', 0, 0) == incolla) return a;
        return nullptr;
    }
    // How many characters may still go in, the selection counted as free when the new text
    // replaces it; -1 for a box without a limit.
    int Spazio(bool Senza_Selezione) const {
        if (lunghezza_max_ <= 0) return -1;
        const qsizetype occupati = text().size() - (Senza_Selezione ? selectedText().size() : 0);
        return static_cast<int>(std::max<qsizetype>(0, lunghezza_max_ - occupati));
    }
    QString Adatta(const QString& Testo, int Spazio) const {
        const QString ammesso = filtro_(Testo);
        return Spazio < 0 ? ammesso : ammesso.left(Spazio);
    }
    // As a paste: at the cursor, over the selection, and undone like any edit. Nothing admitted,
    // nothing happens, as with a refused key.
    void Incolla(QClipboard::Mode Modo) {
        if (isReadOnly()) return;
        const QString testo = Adatta(QGuiApplication::clipboard()->text(Modo), Spazio(true));
        if (!testo.isEmpty()) insert(testo);
    }

    std::function<QString(const QString&)> filtro_;
    int lunghezza_max_;
};

// The options follow the settings model rather than Qt's own exclusivity, and Qt announces such a
// button as a check box: this interface announces it as the option it is.
class Opzione_Accessibile final : public QAccessibleWidget {
public:
    explicit Opzione_Accessibile(QRadioButton* B) : QAccessibleWidget(B, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
    QString text(QAccessible::Text T) const override {
        if (T == QAccessible::Name) return QString(Pulsante()->text()).remove('&');
        return QAccessibleWidget::text(T);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Pulsante()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& Azione) override {
        if (Azione == pressAction()) Pulsante()->click();
    }

private:
    QRadioButton* Pulsante() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* Fabbrica_Accessibile(const QString&, QObject* O) {
    // Every radio button of the program is an option, whatever keeps its group exclusive.
    if (auto* b = qobject_cast<QRadioButton*>(O)) return new Opzione_Accessibile(b);
    return nullptr;
}

QString Didascalia(const char* Testo, int Lingua) {
    if (Lingua > 0) {
        const std::string& t = Traduci(static_cast<std::int16_t>(Lingua));
        if (!t.empty()) return QString::fromStdString(t);
    }
    return QString::fromUtf8(Testo);
}

} // namespace

FrmGlobalSetting_Qt::FrmGlobalSetting_Qt(std::string File, QWidget* Genitore)
    : QDialog(Genitore), file_(std::move(File)) {
    setObjectName("FrmGlobalSetting");
    static const bool fabbrica = (QAccessible::installFactory(Fabbrica_Accessibile), true);
    (void)fabbrica;
    setWindowTitle("Global Setting");
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    Costruisci();
    bool modificati = false;
    modello_.Al_Cambiamento = [this] { Sincronizza(); };
    modello_.OpenFileGlobal(file_, modificati, false, false);
    modello_.Imposta_Testo("TxtProxyPassword", GlobalSetting.Proxy_Password);
    Sincronizza();
    Dimensiona();
}

// As large as the tallest and widest page, within the screen's free area (less room for the title
// bar): on a small screen the pages scroll.
void FrmGlobalSetting_Qt::Dimensiona() {
    QSize contenuto;
    for (int i = 0; i < SSTab1_->count(); ++i)
        if (auto* area = qobject_cast<QScrollArea*>(SSTab1_->widget(i)); area && area->widget())
            contenuto = contenuto.expandedTo(area->widget()->sizeHint());
    // What the dialog adds around a page: its size hint less the page area's own.
    QSize voluto = contenuto + (sizeHint() - SSTab1_->currentWidget()->sizeHint()) + QSize(4, 4);
    const QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    if (schermo) {
        const QRect libera = schermo->availableGeometry();
        voluto = voluto.boundedTo(QSize(libera.width() - 20, libera.height() - 60));
    }
    resize(voluto);
}

QWidget* FrmGlobalSetting_Qt::Controllo(const std::string& Nome, int Indice) const {
    const auto it = widget_.find({Nome, Indice});
    return it == widget_.end() ? nullptr : it->second;
}

void FrmGlobalSetting_Qt::Costruisci() {
    auto* v = new QVBoxLayout(this);
    SSTab1_ = new QTabWidget(this);
    SSTab1_->setObjectName("SSTab1");
    SSTab1_->installEventFilter(this);
    Stile_Schede();
    for (const Scheda& s : Schede()) {
        auto* pagina = new QWidget(SSTab1_);
        auto* pv = new QVBoxLayout(pagina);
        for (const Gruppo& g : s.gruppi) {
            auto* titolo = new QLabel(Didascalia(g.titolo, g.lingua), pagina);
            titolo->setObjectName("PicIntestazioneFrm");
            titolo->setStyleSheet(
                "QLabel { color: rgb(3,58,80); font-weight: bold; padding: 3px 10px;"
                " border: 1px solid rgb(138,198,222); border-radius: 3px;"
                " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(253,253,253),"
                " stop:1 rgb(198,197,215)); }");
            titolo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            pv->addWidget(titolo);
            auto* pannello = new Pannello(pagina);
            auto* griglia = new QGridLayout(pannello);
            griglia->setContentsMargins(14, 10, 14, 10);
            griglia->setColumnMinimumWidth(0, 20);
            if (g.lingua == 178) {
                // The verified list's nested frames: each level sits one small step further in.
                griglia->setColumnMinimumWidth(1, 20);
                griglia->setColumnStretch(2, 1);
            }
            int r = 0;
            for (const auto& riga : g.righe) {
                QLabel* etichetta = nullptr; // the row's caption, which names the box after it
                for (const Cella& c : riga) {
                    QWidget* w = nullptr;
                    const orvalis::Controllo* m = *c.nome ? modello_.Trova(c.nome, c.indice) : nullptr;
                    const QString testo = Didascalia(c.testo, c.lingua);
                    const Tipo_Controllo tipo = m ? m->Tipo : Tipo_Controllo::Etichetta;
                    if (tipo == Tipo_Controllo::Opzione) {
                        auto* o = new QRadioButton(testo, pannello);
                        o->setAutoExclusive(false);
                        connect(o, &QRadioButton::clicked, this,
                                [this, n = std::string(c.nome), i = c.indice] {
                                    if (!in_sincronia_) modello_.Seleziona_Opzione(n, i);
                                    Sincronizza();
                                });
                        w = o;
                    } else if (tipo == Tipo_Controllo::Casella) {
                        auto* k = new QCheckBox(testo, pannello);
                        connect(k, &QCheckBox::clicked, this, [this, n = std::string(c.nome)](bool b) {
                            if (!in_sincronia_) modello_.Imposta_Casella(n, b ? 1 : 0);
                            Sincronizza();
                        });
                        w = k;
                    } else if (tipo == Tipo_Controllo::Testo) {
                        const std::string nome = c.nome;
                        auto* t = new Casella_Filtrata(
                            [this, nome](const QString& Testo) {
                                return QString::fromStdString(
                                    modello_.Filtra_Testo(nome, Testo.toStdString()));
                            },
                            m->Lunghezza_Max, pannello);
                        t->setMinimumWidth(160);
                        // The proxy password is shown masked, and kept for the session only.
                        if (nome == "TxtProxyPassword") t->setEchoMode(QLineEdit::Password);
                        // Every change the user makes reaches the model, whatever made it.
                        connect(t, &QLineEdit::textChanged, this, [this, nome](const QString& Testo) {
                            if (!in_sincronia_) modello_.Imposta_Testo(nome, Testo.toStdString());
                        });
                        w = t;
                    } else {
                        etichetta = new QLabel(testo, pannello);
                        w = etichetta;
                    }
                    // A box is announced by the caption before it in its row, else by its group's.
                    if (tipo == Tipo_Controllo::Testo) {
                        w->setAccessibleName(etichetta ? etichetta->text() : Didascalia(g.titolo, g.lingua));
                        if (etichetta) etichetta->setBuddy(w);
                    }
                    if (*c.nome) {
                        w->setObjectName(c.indice < 0 ? QString(c.nome)
                                                      : QString("%1(%2)").arg(c.nome).arg(c.indice));
                        widget_[{c.nome, c.indice}] = w;
                    }
                    griglia->addWidget(w, r, c.colonna, 1, c.larghezza);
                }
                ++r;
            }
            pv->addWidget(pannello);
        }
        pv->addStretch();
        // A page taller or wider than the screen leaves scroll bars; OK and Cancel stay in sight.
        auto* area = new QScrollArea(SSTab1_);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(pagina);
        SSTab1_->addTab(area, Didascalia(s.titolo, s.lingua));
    }
    v->addWidget(SSTab1_);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    auto* conferma = new Pulsante_Disegnato(Didascalia("OK", Testi::Pulsante_OK), this);
    conferma->setObjectName("Cmd(0)");
    auto* annulla = new Pulsante_Disegnato(Didascalia("Annulla", Testi::Pulsante_Annulla), this);
    annulla->setObjectName("Cmd(1)");
    conferma->setFixedWidth(80);
    annulla->setFixedWidth(80);
    pulsanti->addWidget(conferma);
    pulsanti->addWidget(annulla);
    v->addLayout(pulsanti);
    connect(conferma, &QPushButton::clicked, this, &FrmGlobalSetting_Qt::Conferma);
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
    SSTab1_->setCurrentIndex(0);
}

void FrmGlobalSetting_Qt::Sincronizza() {
    if (in_sincronia_) return;
    in_sincronia_ = true;
    for (const auto& [chiave, w] : widget_) {
        const orvalis::Controllo* c = modello_.Trova(chiave.first, chiave.second);
        if (!c) continue;
        w->setEnabled(modello_.Utilizzabile(chiave.first, chiave.second));
        if (auto* o = qobject_cast<QRadioButton*>(w)) o->setChecked(c->Valore == 1);
        if (auto* k = qobject_cast<QCheckBox*>(w)) k->setChecked(c->Valore == 1);
        if (auto* t = qobject_cast<QLineEdit*>(w); t && t->text().toStdString() != c->Testo)
            t->setText(QString::fromStdString(c->Testo));
    }
    // The accept-all check needs the conversation with the server: no use with domain and syntax only.
    if (QWidget* w = Controllo("ChkAcceptAll"))
        w->setEnabled(w->isEnabled() && modello_.Return_Opt_Value("OptVerifyType") != 1);
    in_sincronia_ = false;
}

// The tabs share the strip's width equally; the current tab's caption is bold, the others normal.
void FrmGlobalSetting_Qt::Stile_Schede() {
    const int schede = std::max(1, static_cast<int>(SSTab1_->count()));
    // Two pixels of border per tab are not part of the width the style takes.
    const int larghezza = std::max(40, (SSTab1_->width() - 4) / schede - 2);
    SSTab1_->setStyleSheet(
        QString("QTabBar::tab { background: rgb(198,197,215); color: rgb(3,58,80); padding: 5px 0px;"
                " width: %1px; border: 1px solid rgb(138,198,222); border-bottom: 0; }"
                "QTabBar::tab:selected { font-weight: bold; background: rgb(224,226,235); }"
                "QTabWidget::pane { border: 1px solid rgb(138,198,222); }")
            .arg(larghezza));
}

bool FrmGlobalSetting_Qt::eventFilter(QObject* O, QEvent* E) {
    if (O == SSTab1_ && E->type() == QEvent::Resize) Stile_Schede();
    return QDialog::eventFilter(O, E);
}

void FrmGlobalSetting_Qt::Conferma() {
    // A proxy address that is not host:port is refused before anything is written.
    if (const orvalis::Controllo* c = modello_.Trova("TxtProxy"); c && !Senza_Spazi(c->Testo).empty()) {
        std::string host, errore;
        std::uint16_t porta = 0;
        if (!Leggi_Indirizzo_Proxy(std::string(Senza_Spazi(c->Testo)), host, porta, errore)) {
            SSTab1_->setCurrentIndex(0);
            MsgBox(Didascalia("L'indirizzo del proxy non è valido.", Testi::Messaggio_Proxy_Non_Valido)
                       .toStdString(),
                   Icona_Messaggio::Esclamazione);
            if (QWidget* w = Controllo("TxtProxy")) w->setFocus();
            return;
        }
    }
    // HELO and MAIL FROM typed by hand go on the wire as they are: a value that is not a domain
    // name (or address literal), or not an address, is refused here, as reading it would be.
    if (modello_.Return_Opt_Value("OptSmtpAutodetect") == 1) {
        for (const auto& [controllo, chiave] :
             {std::pair{"TxtHelo", "General_HELO"}, std::pair{"TxtMailFrom", "General_MAIL_FROM"}}) {
            const orvalis::Controllo* c = modello_.Trova(controllo);
            const std::string valore = c ? std::string(Senza_Spazi(c->Testo)) : std::string();
            const std::string difetto = Difetto_Mittente(chiave, valore);
            if (difetto.empty()) continue;
            SSTab1_->setCurrentIndex(0);
            MsgBox(Didascalia("Il valore non può essere usato:", Testi::Messaggio_Mittente_Non_Valido)
                           .toStdString() +
                       " '" + valore + "' (" + difetto + ")",
                   Icona_Messaggio::Esclamazione);
            if (QWidget* w = Controllo(controllo)) w->setFocus();
            return;
        }
    }
    // The queue's size and its refresh step count rows: 0 would stop every run before it starts.
    const std::pair<const char*, int> conteggi[] = {
        {"TxtMaxEmail", Testi::Impostazioni_Coda_Massima},
        {"txtRefreshEmail", Testi::Impostazioni_Verifica_Coda_Ogni}};
    for (const auto& [nome, etichetta] : conteggi) {
        if (!modello_.Utilizzabile(nome)) continue;
        const orvalis::Controllo* c = modello_.Trova(nome);
        const std::string_view t = c ? Senza_Spazi(c->Testo) : std::string_view();
        long long n = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        if (r.ec == std::errc() && r.ptr == t.data() + t.size() && n >= 1) continue;
        SSTab1_->setCurrentIndex(1);
        MsgBox(Traduci(Testi::Impostazioni_Valore_Minimo_Uno) + " " +
                   Traduci(static_cast<std::int16_t>(etichetta)),
               Icona_Messaggio::Esclamazione);
        if (QWidget* w = Controllo(nome)) w->setFocus();
        return;
    }
    if (!modello_.SaveFileGlobal(file_)) return;
    if (const orvalis::Controllo* c = modello_.Trova("TxtProxyPassword"))
        GlobalSetting.Proxy_Password = c->Testo;
    // Read back at once, so the settings in use, the detected values and the language follow
    // what was written.
    bool modificati = false;
    modello_.OpenFileGlobal(file_, modificati, true, false);
    accept();
}

} // namespace orvalis::qt
