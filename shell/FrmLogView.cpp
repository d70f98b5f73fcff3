/*
 * Shows the lines of Lavagna in a non-modal list window, with a pop-up menu and window-wide keys,
 * and a non-modal find dialog that selects the first line holding a text. Each of the two window
 * types keeps at most one live instance in a file-level QPointer. The pointer empties itself when
 * that window, deleted on close, goes away, so Mostra either reuses the instance or builds and
 * centres a new one. Each list item shows its line without line breaks but keeps the line as
 * Lavagna holds it in a user data role, and copying and searching work on that stored line. The
 * log window passes its list to the find dialog through Init before every search, and F3 resumes
 * from the row after the current one.
 */
#include "shell/FrmLogView.h"

#include "common/Interfacce.h"
#include "core/Log.h"
#include "shell/Aspetto.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace orvalis::qt {

namespace {

// The line as Lavagna holds it; the list shows it without its line breaks.
constexpr int Ruolo_Riga = Qt::UserRole;

// Each QPointer turns null once its window is deleted on close, so Aperta returns nullptr
// afterwards and the next Mostra builds a fresh window.
QPointer<FrmLogView> aperta_log;
QPointer<frmLogFind> aperta_trova;

// Copia and Cerca_Da read this stored text, so a line holding CR or LF is copied and matched with
// its breaks, not as the list shows it.
QString Riga(const QListWidgetItem* Voce) {
    return Voce->data(Ruolo_Riga).toString();
}

// The whole frame, title bar included, is centred on the screen's available area, which leaves out
// the task bar; with no screen the window stays where it is.
void Centra_Su_Schermo(QWidget* W) {
    if (QScreen* s = W->screen()) {
        QRect r = W->frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        W->move(r.topLeft());
    }
}

} // namespace

FrmLogView::FrmLogView(QWidget* Genitore) : QWidget(Genitore, Qt::Window) {
    setObjectName("FrmLogView");
    // Deletion on close is what empties aperta_log, so a closed log window is never shown again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("View Log");
    // 7545 x 5055 twips.
    resize(503, 337);

    ListLog_ = new QListWidget(this);
    ListLog_->setObjectName("ListLog");
    ListLog_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Long lines are shown whole, with the horizontal scroll bar.
    ListLog_->setTextElideMode(Qt::ElideNone);
    ListLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f("Arial");
    f.setPointSize(8);
    ListLog_->setFont(f);
    QPalette p = ListLog_->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Colori::Testo);
    ListLog_->setPalette(p);

    // The list follows the window: 200 twips short of the right edge, 500 of the bottom.
    auto* v = new QVBoxLayout(this);
    // The twips are turned into pixels at 15 twips per pixel: 200 gives 13, 500 gives 33, and the
    // 7545 x 5055 size gives 503 x 337.
    v->setContentsMargins(0, 0, 13, 33);
    v->addWidget(ListLog_);

    MenuLog_ = new QMenu(this);
    MenuLog_->setObjectName("MenuLog");
    auto voce = [this](int i, const char* Testo, void (FrmLogView::*Azione)()) {
        QAction* a = MenuLog_->addAction(Testo);
        a->setObjectName(QString("MenuWindow(%1)").arg(i));
        connect(a, &QAction::triggered, this, Azione);
    };
    voce(0, "Copy to ClipBoard", &FrmLogView::Copia);
    voce(1, "Select All", &FrmLogView::Seleziona_Tutto);
    voce(2, "Find Text", &FrmLogView::Trova);
    ListLog_->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as the list, the menu request gives the point in viewport
    // coordinates, so the viewport is what maps it to the screen.
    connect(ListLog_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Punto) { MenuLog_->popup(ListLog_->viewport()->mapToGlobal(Punto)); });

    // The keys of every reading window: Ctrl+F finds, F3 finds the next line, Esc closes.
    const std::pair<QKeySequence, std::function<void()>> tasti[] = {
        {QKeySequence::Find, [this] { Trova(); }},
        {QKeySequence(Qt::Key_F3), [this] { Trova_Successiva(); }},
        {QKeySequence(Qt::Key_Escape), [this] { close(); }},
    };
    for (const auto& [tasto, azione] : tasti) {
        auto* s = new QShortcut(tasto, this);
        // WindowShortcut makes the keys work wherever focus is inside this window, the list
        // included, but not in the separate find dialog.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, azione);
    }

    // The list is filled only here and by later explicit calls, so lines added to Lavagna
    // afterwards appear only after another AggiornaLavagna.
    AggiornaLavagna();
}

void FrmLogView::Trova_Successiva() {
    // With no find dialog open, F3 opens one instead of searching. Otherwise the dialog is pointed
    // back at this list before searching from the row after the current one, and with no current
    // row currentRow is -1, so the search starts at row 0.
    frmLogFind* d = frmLogFind::Aperta();
    if (!d) {
        Trova();
        return;
    }
    d->Init(ListLog_);
    d->Cerca_Da(ListLog_->currentRow() + 1);
}

void FrmLogView::AggiornaLavagna() {
    ListLog_->clear();
    for (const std::string& r : Lavagna) {
        const QString testo = QString::fromStdString(r);
        QString mostrato = testo;
        // Every CR and LF is dropped, not replaced, so "a\r\nb" is shown as "ab".
        mostrato.remove('\r').remove('\n');
        auto* voce = new QListWidgetItem(mostrato, ListLog_);
        voce->setData(Ruolo_Riga, testo);
    }
}

void FrmLogView::Copia() {
    QClipboard* appunti = QGuiApplication::clipboard();
    // The clipboard is emptied first, so with nothing selected it ends empty instead of keeping
    // what it held before.
    appunti->clear();
    QString testo;
    for (int i = 0; i < ListLog_->count(); ++i)
        if (ListLog_->item(i)->isSelected()) testo += Riga(ListLog_->item(i)) + "\r\n";
    if (!testo.isEmpty()) appunti->setText(testo);
}

void FrmLogView::Seleziona_Tutto() {
    ListLog_->selectAll();
}

void FrmLogView::Trova() {
    frmLogFind::Mostra(ListLog_);
}

FrmLogView* FrmLogView::Aperta() {
    return aperta_log.data();
}

FrmLogView* FrmLogView::Mostra() {
    if (!aperta_log) {
        aperta_log = new FrmLogView;
        Centra_Su_Schermo(aperta_log);
    }
    aperta_log->show();
    aperta_log->raise();
    aperta_log->activateWindow();
    return aperta_log.data();
}

frmLogFind::frmLogFind(QWidget* Genitore) : QDialog(Genitore) {
    setObjectName("frmLogFind");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    // Non-modal so the log window stays usable, and F3 there drives this same dialog.
    setModal(false);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(12, 12, 12, 12);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(8);
    auto* Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    TxtFind_ = new QLineEdit(this);
    TxtFind_->setObjectName("TxtFind");
    Label1->setBuddy(TxtFind_);
    ChkExact_ = new QCheckBox(this);
    ChkExact_->setObjectName("ChkExact");
    auto* ok = new Pulsante_Disegnato(QString(), this);
    ok->setObjectName("Cmd(0)");
    ok->setDefault(true);
    auto* annulla = new Pulsante_Disegnato(QString(), this);
    annulla->setObjectName("Cmd(1)");
    g->addWidget(Label1, 0, 0);
    g->addWidget(TxtFind_, 0, 1, 1, 2);
    g->addWidget(ChkExact_, 1, 1, 1, 2);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    pulsanti->addWidget(ok);
    pulsanti->addWidget(annulla);
    g->addLayout(pulsanti, 2, 0, 1, 3);
    g->setColumnStretch(1, 1);
    // OK always searches from the top; only F3 continues past the current row.
    connect(ok, &QPushButton::clicked, this, &frmLogFind::Cerca);
    connect(annulla, &QPushButton::clicked, this, &QWidget::close);

    // Called after the buttons exist, because TraduciTutto looks them up by the object names set
    // above.
    TraduciTutto();
    // 4605 x 1785 twips, a fixed border.
    setFixedSize(307, 119);
}

void frmLogFind::TraduciTutto() {
    setWindowTitle("Trova testo");
    findChild<QLabel*>("Label1")->setText("Trova");
    ChkExact_->setText("Frase esatta");
    // "&OK": the drawn buttons show their caption as it is, so the O is reached with Alt+O.
    auto* ok = findChild<QPushButton*>("Cmd(0)");
    ok->setText("OK");
    ok->setShortcut(QKeySequence("Alt+O"));
    findChild<QPushButton*>("Cmd(1)")->setText("Annulla");
}

void frmLogFind::Init(QListWidget* OggettoPassato) {
    lista_ = OggettoPassato;
}

void frmLogFind::Cerca() {
    Cerca_Da(0);
}

void frmLogFind::Cerca_Da(int Prima) {
    const QString cercato = TxtFind_->text();
    // The check box only switches case sensitivity. The text is still matched anywhere within the
    // line, so when unchecked "error" finds "ERROR".
    const Qt::CaseSensitivity caso = ChkExact_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The lines before the one found lose their selection.
    if (lista_) {
        // A negative Prima is treated as 0, and rows after the match are left with whatever
        // selection they already had.
        for (int i = 0; i < std::max(0, Prima) && i < lista_->count(); ++i)
            lista_->item(i)->setSelected(false);
        for (int i = std::max(0, Prima); i < lista_->count(); ++i) {
            QListWidgetItem* voce = lista_->item(i);
            voce->setSelected(false);
            if (Riga(voce).contains(cercato, caso)) {
                // The Current flag moves the current row without touching the selection, which is
                // set on the next line. The current row is what the next F3 starts after.
                lista_->setCurrentItem(voce, QItemSelectionModel::Current);
                voce->setSelected(true);
                // At the top of the list, so the search box over the window's middle hides it not.
                lista_->scrollToItem(voce, QAbstractItemView::PositionAtTop);
                return;
            }
        }
    }
    // Reached when the list has been deleted, which empties the QPointer, or when no row from
    // Prima on holds the text. An empty search text matches the first row scanned, since every
    // string contains it.
    MsgBox("No Match Found", Icona_Messaggio::Informazione);
}

frmLogFind* frmLogFind::Aperta() {
    return aperta_trova.data();
}

frmLogFind* frmLogFind::Mostra(QListWidget* Lista) {
    if (!aperta_trova) {
        aperta_trova = new frmLogFind;
        Centra_Su_Schermo(aperta_trova);
    }
    // The list is reattached on every call, so one dialog serves whichever log window asked last.
    aperta_trova->Init(Lista);
    aperta_trova->show();
    aperta_trova->raise();
    aperta_trova->activateWindow();
    return aperta_trova.data();
}

} // namespace orvalis::qt
