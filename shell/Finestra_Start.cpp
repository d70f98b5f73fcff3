/*
 * The program's main window. It builds the menus, tool strip, buttons, status panel, address list
 * and counters, puts captions in the chosen language, and passes each command to the engine
 * functions. The widgets show a shared state, FrmStart, holding captions, enabled flags, counters
 * and bar values; commands write it and Finestra_Cambiata copies it into the widgets after each
 * change. The window registers itself through Installa_Porte_Interfaccia while it exists.
 * Verifica_In_Corso blocks every command that would load, clear or start the list while a run's
 * loop is alive. risultati_da_salvare_ tracks results that have not been kept, for the discard
 * question.
 */
#include "shell/Finestra_Start.h"

#include "common/Condivisi.h"
#include "common/Registro_Di_Windows.h"
#include "common/Versione.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/File_Stato.h"
#include "engine/Icone_Colori.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/ModuloVerificaSingola.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"
#include "platform/Rete.h"
#include "shell/Aspetto.h"
#include "shell/Barra_Totale.h"
#include "shell/Dialoghi_File.h"
#include "shell/FrmGlobalSetting_Qt.h"
#include "shell/FrmLogView.h"
#include "shell/FrmSalva.h"
#include "shell/FrmTrayMessage.h"
#include "shell/Modello_Lista.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"
#include "sources/Raccolta_Test.h"
#include "sources/Tipi_Sorgente.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace orvalis::qt {

namespace {

QString T(int n) {
    return QString::fromStdString(Traduci(static_cast<std::int16_t>(n)));
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

Finestra_Start::Finestra_Start(QWidget* Genitore) : QMainWindow(Genitore) {
    ImpostaColori();
    setObjectName("FrmStart");
    setWindowTitle("Orvalis");
    // The window opens maximised and has no maximise button.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint | Qt::WindowTitleHint) &
                   ~Qt::WindowMaximizeButtonHint);
    // The menu must exist before the controls because the tool buttons look up its actions by
    // name; shortcuts come last because they need the buttons.
    Crea_Menu();
    Crea_Controlli();
    Crea_Scorciatoie();
    cartella_apertura_ = QDir::homePath();
    // File_Log opens the log through this member. By default the path goes to the desktop's
    // handler for the file, and false means no program took it.
    apri_esterno_ = [](const QString& Percorso) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Percorso));
    };

    // Loading the window: the in-memory log starts again, and the model holds only element 0.
    GlobalSetting.Log_Max_File_Size = 1000000;
    Azzera_Lavagna();
    Array_Stato.assign(1, Stato_Indirizzo{});
    Num_Email_Avviate = 0;
    // Captions are translated before access keys are added, because Aggiungi_Tasti_Accesso skips
    // any caption that already has an "&" and must see the final text.
    Applica_Didascalie();
    Aggiungi_Tasti_Accesso();

    // The window serves these ports while it exists, over what the program installed (messages and
    // the event pump), which it leaves as they are.
    Porte_Interfaccia porte;
    porte.Verifica = this;
    porte.Finestra = this;
    porte.Barre = modello_;
    porte.FrmTabelle = &tabelle_;
    Installa_Porte_Interfaccia(porte);
    // The widgets take their first values from the shared state once the ports are in place.
    Finestra_Cambiata();
}

Finestra_Start::~Finestra_Start() {
    // Its ports go back to their built-in defaults, so nothing calls into a window that is gone;
    // the others stay as they are.
    Porte_Interfaccia porte;
    porte.Verifica = nullptr;
    porte.Finestra = nullptr;
    porte.Barre = nullptr;
    porte.FrmTabelle = nullptr;
    Installa_Porte_Interfaccia(porte);
    // Each Cursore_Occupato(true) pushes one override cursor; any still pushed are popped, so the
    // application does not keep the wait cursor after the window is gone.
    while (cursore_occupato_ > 0) {
        QApplication::restoreOverrideCursor();
        --cursore_occupato_;
    }
}

QAction* Finestra_Start::Nuova_Azione(QMenu* Menu, const QString& Nome, const QString& Testo) {
    auto* a = Menu->addAction(Testo);
    a->setObjectName(Nome);
    // Actions are found later by object name; a second action with the same name would replace the
    // first in the map.
    azioni_[Nome] = a;
    return a;
}

QAction* Finestra_Start::Azione(const QString& Nome) const {
    const auto it = azioni_.find(Nome);
    // Unknown names give nullptr. Callers such as Crea_Scorciatoie, Finestra_Cambiata and
    // Applica_Didascalie use the result directly, so their names must match those created in
    // Crea_Menu.
    return it == azioni_.end() ? nullptr : it->second;
}

void Finestra_Start::Crea_Menu() {
    QMenuBar* barra = menuBar();
    QMenu* MFile = barra->addMenu("&File");
    MFile->setObjectName("MFile");
    QMenu* MVisualizza = barra->addMenu("Visualizza");
    MVisualizza->setObjectName("MVisualizza");
    QMenu* MOpzioni = barra->addMenu("Opzioni");
    MOpzioni->setObjectName("MOpzioni");
    QMenu* MHelp = barra->addMenu("&?");
    MHelp->setObjectName("MHelp");

    connect(Nuova_Azione(MFile, "MenuFile(0)", "Apri File"), &QAction::triggered, this,
            &Finestra_Start::Apri_File_Comando);
    connect(Nuova_Azione(MFile, "MenuFile(1)", "Carica Stato"), &QAction::triggered, this,
            &Finestra_Start::Carica_Stato_Comando);
    connect(Nuova_Azione(MFile, "MenuFile(2)", "Salva Risultati"), &QAction::triggered, this, [this] {
        FrmSalva d(this);
        d.exec();
        // Results count as kept only when FrmSalva reports that everything was written; a
        // cancelled or partial save leaves the flag set.
        if (d.Tutto_Scritto()) risultati_da_salvare_ = false;
    });
    connect(Nuova_Azione(MFile, "MenuFile(3)", "Salva Stato"), &QAction::triggered, this,
            &Finestra_Start::Salva_Stato_Comando);
    MFile->addSeparator();
    connect(Nuova_Azione(MFile, "MenuFile(4)", "Esci"), &QAction::triggered, this, &QWidget::close);

    connect(Nuova_Azione(MVisualizza, "MenuVisualizza(0)", "File Log"), &QAction::triggered, this,
            &Finestra_Start::File_Log);
    connect(Nuova_Azione(MVisualizza, "MenuVisualizza(1)", "Finestra di Log"), &QAction::triggered, this,
            [] { FrmLogView::Mostra(); });
    // The hidden entry is also skipped when access keys are assigned.
    Nuova_Azione(MVisualizza, "MenuVisualizza(2)", "Statistiche")->setVisible(false);

    connect(Nuova_Azione(MOpzioni, "MenuOpzioni(0)", "Configura"), &QAction::triggered, this, [this] {
        std::string errore;
        FrmGlobalSetting_Qt d(Percorso_Impostazioni(errore), this);
        d.exec();
    });
    // The language of every window, saved in the settings: each named in its own language.
    QAction* lingua = Nuova_Azione(MOpzioni, "MenuOpzioni(1)", "Lingua");
    // The submenu's nine entries are indexed 0 to 8, the same numbers as GlobalSetting.Language
    // and Cambia_Lingua use.
    auto* lingue = new QMenu(this);
    lingue->setObjectName("MenuLingue");
    const char* const nomi[] = {"Italiano", "English", "Français", "Deutsch", "Español",
                                "简体中文", "日本語",  "Русский",  "繁體中文"};
    for (int n = 0; n < 9; ++n) {
        QAction* a = lingue->addAction(QString::fromUtf8(nomi[n]));
        a->setObjectName(QString("MenuLingua(%1)").arg(n));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, n] { Cambia_Lingua(n); });
    }
    // Check marks are rebuilt from the saved language each time the submenu opens. A click that
    // fails to switch language leaves the previous language checked instead of the clicked entry.
    connect(lingue, &QMenu::aboutToShow, this, [lingue] {
        for (QAction* a : lingue->actions())
            a->setChecked(a->objectName() == QString("MenuLingua(%1)").arg(GlobalSetting.Language));
    });
    lingua->setMenu(lingue);

    connect(Nuova_Azione(MHelp, "MenuHelp(1)", "Informazioni su"), &QAction::triggered, this,
            &Finestra_Start::Informazioni);
}

// The window's controls from top to bottom, each step creating its own and adding them to the
// column: the tool bar strip across the window, then, with margins, the buttons, the overall bar
// panel, the list and the counters.
void Finestra_Start::Crea_Controlli() {
    auto* centro = new QWidget(this);
    centro->setObjectName("Centro");
    auto* v = new QVBoxLayout(centro);
    // The outer column has no side margins, so the tool strip spans the full width; the body below
    // gets its own 12-pixel side margins.
    v->setContentsMargins(0, 0, 0, 6);
    v->setSpacing(6);

    Crea_Barra_Strumenti(centro, v);

    auto* corpo = new QWidget(centro);
    auto* c = new QVBoxLayout(corpo);
    c->setContentsMargins(12, 0, 12, 0);
    c->setSpacing(6);

    Crea_Pulsanti(corpo, c);
    Crea_Pannello_Stato(corpo, c);
    Crea_Lista(corpo, c);
    Crea_Contatori(corpo, c);

    // Stretch 1 gives the body all the extra height, and inside it the list takes that height.
    v->addWidget(corpo, 1);
    setCentralWidget(centro);
    // This sets the geometry the window returns to when it is no longer maximised.
    Imposta_Geometria_Normale();
}

// The window opens maximised; taken out of that, it must still fit the screen with its title bar in
// sight: at most 1100 x 700, within the screen's free area, centred, with room above for the title.
void Finestra_Start::Imposta_Geometria_Normale() {
    // It falls back to the primary screen; with no screen at all, only the size is set.
    const QScreen* schermo = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!schermo) {
        resize(1100, 700);
        return;
    }
    const QRect libera = schermo->availableGeometry();
    constexpr int titolo = 40, bordo = 10;
    const int larghezza = std::max(320, std::min(1100, libera.width() - 2 * bordo));
    const int altezza = std::max(240, std::min(700, libera.height() - titolo - bordo));
    const int x = libera.left() + std::max(0, (libera.width() - larghezza) / 2);
    // Example: a 1920x1040 free area gives 1100x700 at x=410, y=40+(990-700)/2=185. An 800x600
    // area gives 780x550 at x=10, y=40.
    const int y = libera.top() + titolo + std::max(0, (libera.height() - titolo - bordo - altezza) / 2);
    setGeometry(x, y, larghezza, altezza);
}

// The tool bar strip: five picture buttons with their tooltips, which are never translated.
void Finestra_Start::Crea_Barra_Strumenti(QWidget* Centro, QVBoxLayout* Colonna) {
    auto* PicToolBar = new Striscia_Strumenti(Centro);
    PicToolBar->setObjectName("PicToolBar");
    PicToolBar->setFixedHeight(29);
    auto* strumenti = new QHBoxLayout(PicToolBar);
    strumenti->setContentsMargins(4, 2, 4, 2);
    strumenti->setSpacing(2);
    const struct {
        const char* suggerimento;
        QStyle::StandardPixmap figura;
        const char* azione;
    } bottoni[] = {
        {"Apri File", QStyle::SP_DialogOpenButton, "MenuFile(0)"},
        {"Configura", QStyle::SP_FileDialogDetailedView, "MenuOpzioni(0)"},
        {"File Log", QStyle::SP_FileIcon, "MenuVisualizza(0)"},
        {"Finestra di Log", QStyle::SP_FileDialogContentsView, "MenuVisualizza(1)"},
        {"Esci", QStyle::SP_DialogCloseButton, "MenuFile(4)"},
    };
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(PicToolBar);
        b->setObjectName(QString("ToolBar2(%1)").arg(i));
        b->setAutoRaise(true);
        b->setIconSize({20, 20});
        // The action names must already exist, since Crea_Menu runs first.
        QAction* a = Azione(bottoni[i].azione);
        // The default action ties the button's click and enabled state to the menu command; the
        // standard picture is set after it.
        b->setDefaultAction(a);
        b->setIcon(style()->standardIcon(bottoni[i].figura));
        b->setToolTip(bottoni[i].suggerimento);
        // The button follows its command's enabled state and keeps its picture; its tooltip is the
        // command's caption, in the language of the menus.
        connect(a, &QAction::changed, b, [b, a, figura = bottoni[i].figura, this] {
            b->setIcon(style()->standardIcon(figura));
            b->setToolTip(QString(a->text()).remove('&'));
        });
        strumenti->addWidget(b);
    }
    // The stretch keeps the five buttons packed at the left.
    strumenti->addStretch();
    Colonna->addWidget(PicToolBar);
}

// The row of buttons and the single-address box.
void Finestra_Start::Crea_Pulsanti(QWidget* Corpo, QVBoxLayout* Colonna) {
    auto* riga = new QHBoxLayout;
    riga->setSpacing(8);
    CmdInvia_ = new Pulsante_Disegnato("Esegui", Corpo);
    CmdInvia_->setObjectName("CmdInvia");
    CmdAnnulla_ = new Pulsante_Disegnato("Sospendi", Corpo);
    CmdAnnulla_->setObjectName("CmdAnnulla");
    CmdResetta_ = new Pulsante_Disegnato("Resetta", Corpo);
    CmdResetta_->setObjectName("CmdResetta");
    cmdTest_ = new Pulsante_Disegnato("Esegui test", Corpo);
    cmdTest_->setObjectName("cmdTest");
    cmdVerificaRapida_ = new Pulsante_Disegnato("Verifica Singola", Corpo);
    cmdVerificaRapida_->setObjectName("cmdVerificaRapida");
    cmdVerificaRapida_->setFixedWidth(133); // 2000 twips
    // The box starts with its hint text; eventFilter clears the hint when the box first takes the
    // focus.
    txtVerificaRapida_ = new QLineEdit("(indirizzo Email)", Corpo);
    txtVerificaRapida_->setObjectName("txtVerificaRapida");
    txtVerificaRapida_->setMinimumWidth(220);
    txtVerificaRapida_->installEventFilter(this);
    for (auto* b : {CmdInvia_, CmdAnnulla_, CmdResetta_, cmdTest_})
        riga->addWidget(b);
    riga->addStretch();
    riga->addWidget(cmdVerificaRapida_);
    riga->addWidget(txtVerificaRapida_);
    Colonna->addLayout(riga);
    connect(CmdInvia_, &QPushButton::clicked, this, &Finestra_Start::Esegui);
    connect(CmdAnnulla_, &QPushButton::clicked, this, &Finestra_Start::Sospendi);
    connect(CmdResetta_, &QPushButton::clicked, this, &Finestra_Start::Resetta_Comando);
    connect(cmdTest_, &QPushButton::clicked, this, &Finestra_Start::Esegui_Test);
    connect(cmdVerificaRapida_, &QPushButton::clicked, this, &Finestra_Start::Verifica_Singola_Comando);
    // Enter in the box runs the check, as the button does.
    connect(txtVerificaRapida_, &QLineEdit::returnPressed, this, [this] {
        // Enter does nothing while the button is disabled, so the box cannot bypass the button's
        // state.
        if (cmdVerificaRapida_->isEnabled()) Verifica_Singola_Comando();
    });
}

// The overall bar, the status line and the auto-scroll box.
void Finestra_Start::Crea_Pannello_Stato(QWidget* Corpo, QVBoxLayout* Colonna) {
    auto* PictureFrame2 = new Pannello(Corpo);
    PictureFrame2->setObjectName("PictureFrame2");
    auto* g2 = new QGridLayout(PictureFrame2);
    g2->setContentsMargins(10, 8, 10, 8);
    g2->setVerticalSpacing(4);
    barra_ = new ClsProgressBar(PictureFrame2);
    // The bar spans both grid columns of row 0; the status line and the check box share row 1
    // below it.
    g2->addWidget(barra_, 0, 0, 1, 2);
    lblStatus_ = new QLabel("Ready.", PictureFrame2);
    lblStatus_->setObjectName("lblStatus");
    {
        QFont f = lblStatus_->font();
        f.setPointSize(10);
        lblStatus_->setFont(f);
        lblStatus_->setAutoFillBackground(true);
        QPalette p = lblStatus_->palette();
        p.setColor(QPalette::Window, Qt::white);
        // The status line's blue, darkened as the list's blue is, to be read on white.
        const std::uint32_t blu = Colori_Righe::Valida;
        // The colour is decoded as Da_RGB does, with red in the low byte.
        p.setColor(QPalette::WindowText, QColor(blu & 0xFF, (blu >> 8) & 0xFF, (blu >> 16) & 0xFF));
        lblStatus_->setPalette(p);
        lblStatus_->setContentsMargins(4, 2, 4, 2);
    }
    g2->addWidget(lblStatus_, 1, 0);
    ChkScroll_ = new QCheckBox("Scorrimento automatico", PictureFrame2);
    ChkScroll_->setObjectName("ChkScroll");
    ChkScroll_->setChecked(true);
    g2->addWidget(ChkScroll_, 1, 1, Qt::AlignRight);
    g2->setColumnStretch(0, 1);
    // The check box writes FrmStart.ChkScroll. Finestra_Cambiata writes it back only when the two
    // differ, so the two updates do not feed each other.
    connect(ChkScroll_, &QCheckBox::toggled, this, [](bool b) { FrmStart.ChkScroll = b; });
    Colonna->addWidget(PictureFrame2);
}

// The address list.
void Finestra_Start::Crea_Lista(QWidget* Corpo, QVBoxLayout* Colonna) {
    // The model reads the shared ListView1 list and is owned by the window.
    modello_ = new Modello_ListView1(ListView1, this);
    lista_ = new QTreeView(Corpo);
    lista_->setObjectName("ListView1");
    lista_->setRootIsDecorated(false);
    lista_->setUniformRowHeights(true);
    lista_->setAlternatingRowColors(false);
    lista_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lista_->setModel(modello_);
    lista_->setItemDelegate(new Delegato_Barre(lista_));
    lista_->header()->setStretchLastSection(true);
    lista_->header()->setSectionsMovable(false);
    // The viewport's events are filtered for resizing (column widths) and for the cell tooltips.
    lista_->viewport()->installEventFilter(this);
    Distribuisci_Colonne();
    // The model shows and hides the list through its Visibilita signal.
    connect(modello_, &Modello_ListView1::Visibilita, lista_, &QWidget::setVisible);
    Colonna->addWidget(lista_, 1);
}

// The counters under the list.
void Finestra_Start::Crea_Contatori(QWidget* Corpo, QVBoxLayout* Colonna) {
    auto* PictureFrame1 = new Pannello(Corpo);
    PictureFrame1->setObjectName("PictureFrame1");
    // Two rows of four: in every language they fit a narrow screen.
    auto* g1 = new QGridLayout(PictureFrame1);
    g1->setContentsMargins(14, 6, 14, 6);
    g1->setHorizontalSpacing(6);
    g1->setVerticalSpacing(2);
    const struct {
        const char* nome;
        const char* nome_valore;
        const char* testo;
        // A pointer to a member of Stato_FrmStart lets Finestra_Cambiata read every counter's text
        // from the shared state in one loop.
        std::string Stato_FrmStart::*campo;
    } contatori[] = {
        {"LblLoaded", "LblLoaded2", "Email Caricate", &Stato_FrmStart::LblLoaded2},
        {"LblEmailVerify", "LblEmailVerify2", "Email Verificate", &Stato_FrmStart::LblEmailVerify2},
        {"LblEmailGood", "LblEmailGood2", "Email Valide", &Stato_FrmStart::LblEmailGood2},
        {"LblEmailAcceptAll", "LblEmailAcceptAll2", "Di cui accetta-tutto",
         &Stato_FrmStart::LblEmailAcceptAll2},
        {"LblEmailInvalid", "LblEmailInvalide2", "Email invalide", &Stato_FrmStart::LblEmailInvalide2},
        {"lblEmailNotVerify", "lblEmailNotVerify2", "Email Non verificate",
         &Stato_FrmStart::lblEmailNotVerify2},
        {"LblEmailcoda", "LblEmailcoda2", "Email in Coda", &Stato_FrmStart::LblEmailcoda2},
    };
    int posto = 0;
    for (const auto& k : contatori) {
        auto* nome = new QLabel(k.testo, PictureFrame1);
        nome->setObjectName(k.nome);
        auto* valore = new QLabel("0", PictureFrame1);
        valore->setObjectName(k.nome_valore);
        QFont f = valore->font();
        f.setBold(true);
        valore->setFont(f);
        valore->setMinimumWidth(50);
        // Slots 0 to 6 fill two rows of four pairs: each name at an even column and its value
        // beside it. Slot 5 lands in row 1 at columns 2 and 3, and the last pair of row 1 stays
        // empty.
        const int riga = posto / 4, colonna = posto % 4 * 2;
        g1->addWidget(nome, riga, colonna);
        g1->addWidget(valore, riga, colonna + 1);
        ++posto;
        contatori_.emplace_back(k.campo, valore);
    }
    // Column 8, past the last value, takes the spare width, so the counters stay packed at the
    // left.
    g1->setColumnStretch(8, 1);
    Colonna->addWidget(PictureFrame1);
}

// Each text is applied only when its translation is not empty, so a missing translation keeps the
// current caption. It runs at construction and again from Cambia_Lingua.
void Finestra_Start::Applica_Didascalie() {
    const std::pair<const char*, int> menu[] = {{"MenuFile(0)", Testi::Voce_Apri_File},
                                                {"MenuFile(1)", Testi::Voce_Carica_Stato},
                                                {"MenuFile(2)", Testi::Voce_Salva_Risultati},
                                                {"MenuFile(3)", Testi::Voce_Salva_Stato},
                                                {"MenuFile(4)", Testi::Voce_Esci},
                                                {"MenuVisualizza(0)", Testi::Voce_File_Log},
                                                {"MenuVisualizza(1)", Testi::Voce_Finestra_Log},
                                                {"MenuOpzioni(0)", Testi::Voce_Configura},
                                                {"MenuOpzioni(1)", Testi::Voce_Lingua},
                                                {"MenuHelp(1)", Testi::Voce_Informazioni_Su}};
    for (const auto& [nome, n] : menu)
        if (!T(n).isEmpty()) Azione(nome)->setText(T(n));
    const std::pair<const char*, int> titoli[] = {{"MFile", Testi::Menu_File},
                                                  {"MVisualizza", Testi::Menu_Visualizza},
                                                  {"MOpzioni", Testi::Menu_Opzioni}};
    for (const auto& [nome, n] : titoli)
        if (auto* m = menuBar()->findChild<QMenu*>(nome); m && !T(n).isEmpty()) m->setTitle(T(n));
    const std::pair<QWidget*, int> controlli[] = {
        {CmdInvia_, Testi::Pulsante_Esegui},
        {CmdAnnulla_, Testi::Pulsante_Sospendi},
        {CmdResetta_, Testi::Pulsante_Resetta},
        {cmdTest_, Testi::Pulsante_Esegui_Test},
        {cmdVerificaRapida_, Testi::Pulsante_Verifica_Singola},
    };
    for (const auto& [w, n] : controlli)
        if (!T(n).isEmpty()) static_cast<QPushButton*>(w)->setText(T(n));
    if (!T(Testi::Indirizzo_Email_Da_Scrivere).isEmpty())
        txtVerificaRapida_->setText(T(Testi::Indirizzo_Email_Da_Scrivere));
    // The box is announced by what its button does, its hint text being gone at the first click.
    txtVerificaRapida_->setAccessibleName(QString(cmdVerificaRapida_->text()).remove('&'));
    if (!T(Testi::Scorrimento_Automatico).isEmpty()) ChkScroll_->setText(T(Testi::Scorrimento_Automatico));
    const std::pair<const char*, int> etichette[] = {{"LblLoaded", Testi::Contatore_Caricate},
                                                     {"LblEmailVerify", Testi::Contatore_Verificate},
                                                     {"LblEmailGood", Testi::Contatore_Valide},
                                                     {"LblEmailAcceptAll", Testi::Contatore_Accetta_Tutto},
                                                     {"LblEmailInvalid", Testi::Contatore_Invalide},
                                                     {"lblEmailNotVerify", Testi::Contatore_Non_Verificate},
                                                     {"LblEmailcoda", Testi::Contatore_In_Coda}};
    for (const auto& [nome, n] : etichette)
        if (auto* l = findChild<QLabel*>(nome); l && !T(n).isEmpty()) l->setText(T(n));
    if (!T(Testi::Barra_Stato_Pronto).isEmpty()) {
        lblStatus_->setText(T(Testi::Barra_Stato_Pronto));
        // The shared status text is filled only when empty, so a status already set is not
        // replaced by "ready".
        if (FrmStart.lblStatus.empty()) FrmStart.lblStatus = Traduci(Testi::Barra_Stato_Pronto);
    }
    if (!T(Testi::Intestazione_Stato).isEmpty())
        modello_->Imposta_Intestazione(2, T(Testi::Intestazione_Stato));
    if (!T(Testi::Intestazione_Note).isEmpty())
        modello_->Imposta_Intestazione(3, T(Testi::Intestazione_Note));
}

// Access keys on the menu titles and entries that have none in their caption: the first letter of a
// word not yet taken in the same menu, else any such letter or digit.
void Finestra_Start::Aggiungi_Tasti_Accesso() {
    const auto assegna = [](std::vector<std::pair<QString, std::function<void(const QString&)>>> Voci) {
        QSet<QChar> presi;
        // tasto_di returns the lower-cased letter after a single "&", treating "&&" as a literal
        // ampersand; "&File" gives 'f', and "A && B" gives none.
        const auto tasto_di = [](const QString& t) -> QChar {
            for (int i = 0; i + 1 < t.size(); ++i) {
                if (t[i] != '&') continue;
                if (t[i + 1] == '&') {
                    ++i;
                    continue;
                }
                return t[i + 1].toLower();
            }
            return {};
        };
        // Keys already written in captions are reserved first, so new keys never clash with them.
        for (const auto& v : Voci)
            if (const QChar c = tasto_di(v.first); !c.isNull()) presi.insert(c);
        for (const auto& [testo, imposta] : Voci) {
            if (!tasto_di(testo).isNull() || testo.isEmpty()) continue;
            int scelto = -1;
            // Round 0 accepts only the first letter or digit of a word; round 1 accepts any free
            // one. In the File menu "Apri File", "Carica Stato" and "Salva Risultati" take a, c
            // and s; "Salva Stato" finds s and a taken and becomes "Sa&lva Stato".
            for (int giro = 0; giro < 2 && scelto < 0; ++giro)
                for (int i = 0; i < testo.size(); ++i) {
                    const QChar c = testo[i];
                    if (!c.isLetterOrNumber() || presi.contains(c.toLower())) continue;
                    if (giro == 0 && i > 0 && testo[i - 1].isLetterOrNumber()) continue;
                    scelto = i;
                    break;
                }
            // A caption with no free letter or digit is left without a key.
            if (scelto < 0) continue;
            presi.insert(testo[scelto].toLower());
            QString nuovo = testo;
            nuovo.insert(scelto, '&');
            imposta(nuovo);
        }
    };
    std::vector<std::pair<QString, std::function<void(const QString&)>>> titoli;
    for (QAction* a : menuBar()->actions()) {
        if (!a->menu()) continue;
        titoli.emplace_back(a->text(), [a](const QString& t) { a->setText(t); });
        std::vector<std::pair<QString, std::function<void(const QString&)>>> voci;
        for (QAction* v : a->menu()->actions())
            if (!v->isSeparator() && v->isVisible())
                voci.emplace_back(v->text(), [v](const QString& t) { v->setText(t); });
        // Each menu's visible entries get their keys independently of the other menus; the menu
        // bar titles form a set of their own.
        assegna(voci);
    }
    assegna(titoli);
}

// Keyboard shortcuts for the main commands, besides the access keys: open, settings and quit on
// their menu entries; run (or continue) and suspend on the buttons, acting only when the button
// could be clicked.
void Finestra_Start::Crea_Scorciatoie() {
    // These four action names must exist, as Azione's result is used directly.
    Azione("MenuFile(0)")->setShortcut(QKeySequence::Open);
    Azione("MenuFile(4)")->setShortcut(QKeySequence::Quit);
    Azione("MenuOpzioni(0)")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    Azione("MenuVisualizza(1)")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    const std::pair<QKeySequence, QPushButton*> pulsanti[] = {
        {QKeySequence(Qt::Key_F5), CmdInvia_}, {QKeySequence(Qt::SHIFT | Qt::Key_F5), CmdAnnulla_}};
    for (const auto& [tasti, pulsante] : pulsanti) {
        auto* s = new QShortcut(tasti, this);
        connect(s, &QShortcut::activated, pulsante, [b = pulsante] {
            // A key works only while its button is enabled and visible, the same conditions as a
            // mouse click. The button's tooltip shows the key in the platform's notation.
            if (b->isEnabled() && b->isVisible()) b->click();
        });
        pulsante->setToolTip(tasti.toString(QKeySequence::NativeText));
    }
}

// The list's text columns share its width: the address and the state text the most, the exchanger
// and the note less; the note column takes what is left.
void Finestra_Start::Distribuisci_Colonne() {
    const int larghezza = lista_->viewport()->width();
    // Before the list is laid out the viewport has no width, and the columns are left alone.
    if (larghezza <= 0) return;
    constexpr int pesi[] = {30, 20, 30};
    // A 1000-pixel viewport gives 300, 200 and 300 pixels; the stretched last column takes what
    // remains.
    for (int c = 0; c < 3; ++c)
        lista_->setColumnWidth(c, larghezza * pesi[c] / 100);
}

void Finestra_Start::Avviso_Di_Avvio() {
    // The startup balloon shows the translated ready title and welcome text.
    FrmTrayMessage::MostraMessaggioTray(this, T(Testi::Fumetto_Orvalis_Pronto), T(Testi::Fumetto_Benvenuto),
                                        -1, 20);
}

void Finestra_Start::Finestra_Cambiata() {
    const Stato_FrmStart& f = FrmStart;
    for (const auto& [campo, etichetta] : contatori_)
        etichetta->setText(Q(f.*campo));
    if (!f.lblStatus.empty()) lblStatus_->setText(Q(f.lblStatus));
    // While a run's loop is alive (even one already told to stop, inside its last wait) nothing may
    // start a run, clear the list or load another one; they come back when the loop has returned.
    const bool libera = !Verifica_In_Corso();
    CmdInvia_->setEnabled(f.CmdInvia_Abilitato && libera);
    // An empty shared caption falls back to the translated "Esegui", or to the Italian word when
    // that translation is missing.
    CmdInvia_->setText(f.CmdInvia_Caption.empty()
                           ? (T(Testi::Pulsante_Esegui).isEmpty() ? "Esegui" : T(Testi::Pulsante_Esegui))
                           : Q(f.CmdInvia_Caption));
    // Suspend is not tied to the loop's state, so a run in progress can still be suspended.
    CmdAnnulla_->setEnabled(f.CmdAnnulla_Abilitato);
    CmdResetta_->setEnabled(f.CmdResetta_Abilitato && libera);
    cmdTest_->setEnabled(test_abilitato_ && libera);
    Azione("MenuFile(0)")->setEnabled(libera);
    Azione("MenuFile(1)")->setEnabled(libera);
    if (ChkScroll_->isChecked() != f.ChkScroll) ChkScroll_->setChecked(f.ChkScroll);
    // A new maximum is passed only when it has changed, because Imposta_Max resets the bar's last
    // drawn percentage.
    if (f.Barra_Totale_Max != ultimo_max_) {
        ultimo_max_ = f.Barra_Totale_Max;
        barra_->Imposta_Max(f.Barra_Totale_Max);
    }
    if (f.Barra_Totale_Valore == 0) {
        // A value of 0 empties the bar, and only if something is drawn. Other values are passed
        // only when they differ, and the bar may still ignore them under its own rules.
        if (barra_->Larghezza_Piena() != 0 || barra_->Value() != 0) barra_->Refresh();
    } else if (f.Barra_Totale_Valore != barra_->Value()) {
        barra_->Imposta_Value(f.Barra_Totale_Valore);
    }
}

void Finestra_Start::Barre_Riga_Rimosse() {
    modello_->Barre_Rimosse();
}

void Finestra_Start::MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int Secondi) {
    // A diagnosis of the run (port 25 blocked, the proxy failing) is not lost under the balloons
    // that follow it in the same run: they carry it on, and stay as long as it did.
    const bool diagnosi =
        Titolo == Traduci(Testi::Fumetto_Porta_25_Titolo) || Titolo == Traduci(Testi::Fumetto_Proxy_Titolo);
    if (diagnosi) {
        diagnosi_ = Q(Titolo) + ": " + Q(Testo);
        secondi_diagnosi_ = Secondi;
    } else if (!diagnosi_.isEmpty()) {
        FrmTrayMessage::MostraMessaggioTray(this, Q(Testo) + "\n\n" + diagnosi_, Q(Titolo), 0,
                                            std::max(Secondi, secondi_diagnosi_));
        return;
    }
    FrmTrayMessage::MostraMessaggioTray(this, Q(Testo), Q(Titolo), 0, Secondi);
}

void Finestra_Start::Mostra_Riga(std::int32_t Riga) {
    // Riga counts from 1; values outside 1 to rowCount are ignored.
    if (Riga < 1 || Riga > modello_->rowCount()) return;
    lista_->scrollTo(modello_->index(Riga - 1, 0), QAbstractItemView::EnsureVisible);
}

void Finestra_Start::Cursore_Occupato(bool Occupato) {
    if (Occupato) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Pushes are counted so calls balance; a false with no push outstanding is ignored.
        ++cursore_occupato_;
    } else if (cursore_occupato_ > 0) {
        QApplication::restoreOverrideCursor();
        --cursore_occupato_;
    }
}

bool Finestra_Start::Apri_Percorso(const QString& Percorso) {
    if (Verifica_In_Corso()) return false;
    // The file's folder becomes the start folder of the next open dialog.
    if (!Percorso.isEmpty()) cartella_apertura_ = QFileInfo(Percorso).absolutePath();
    Cursore_Occupato(true);
    const bool caricata = Apri_File(Percorso.toStdString());
    Cursore_Occupato(false);
    if (caricata) {
        // After a successful load the results count as kept, the run button shows "Esegui" again,
        // and the loaded counter comes from the list's size.
        risultati_da_salvare_ = false;
        FrmStart.CmdInvia_Caption = Traduci(Testi::Pulsante_Esegui);
        FrmStart.CmdInvia_Abilitato = true;
        FrmStart.CmdResetta_Abilitato = true;
        FrmStart.LblLoaded2 = std::to_string(ListView1.Conta());
    }
    // The widgets are refreshed even on failure, since loading may have changed the shared state.
    Finestra_Cambiata();
    return caricata;
}

bool Finestra_Start::Cambia_Lingua(int Lingua) {
    // Picking the current language does nothing and counts as success.
    if (Lingua == GlobalSetting.Language) return true;
    std::string contenuto, errore;
    const std::string file = CartellaProgramma + Nome_File_Lingua(Lingua);
    // An index with no language file name, or a file that cannot be read, gives a message and
    // false; the language stays as it was.
    if (Nome_File_Lingua(Lingua).empty() || !Leggi_File_Regolare(file, contenuto, errore)) {
        MsgBox(Traduci(Testi::Messaggio_File_Lingua_Mancante) + " '" + file + "' (" + errore + ")",
               Icona_Messaggio::Esclamazione);
        return false;
    }
    // The captions the engine keeps as texts are given again in the new language.
    const auto numero_di = [](const std::string& Testo, std::initializer_list<int> Numeri) {
        for (int n : Numeri)
            if (!Testo.empty() && Testo == Traduci(static_cast<std::int16_t>(n))) return n;
        return 0;
    };
    const int invia =
        numero_di(FrmStart.CmdInvia_Caption, {Testi::Pulsante_Esegui, Testi::Pulsante_Continua});
    const int stato = numero_di(FrmStart.lblStatus, {Testi::Barra_Stato_Pronto});
    // The hint is read in the old language, before TestiLingua is replaced, so the box can tell it
    // apart from a typed address.
    const QString suggerimento = T(Testi::Indirizzo_Email_Da_Scrivere);
    // The language number is set before the texts are loaded.
    GlobalSetting.Language = static_cast<std::uint8_t>(Lingua);
    Leggi_Testi_Lingua(contenuto, TestiLingua);
    if (invia) FrmStart.CmdInvia_Caption = Traduci(static_cast<std::int16_t>(invia));
    if (stato) FrmStart.lblStatus = Traduci(static_cast<std::int16_t>(stato));
    // The box's text is saved before Applica_Didascalie puts the new hint in it.
    const QString digitato = txtVerificaRapida_->text();
    Applica_Didascalie();
    // A typed address stays; only the hint follows the language.
    if (digitato != suggerimento) txtVerificaRapida_->setText(digitato);
    // Every "&" is removed from the actions and menu titles, so Aggiungi_Tasti_Accesso, which
    // skips keyed captions, assigns keys again to fit the new words.
    for (auto& voce : azioni_)
        voce.second->setText(QString(voce.second->text()).remove('&'));
    for (QAction* a : menuBar()->actions())
        a->setText(QString(a->text()).remove('&'));
    Aggiungi_Tasti_Accesso();
    std::string errore_percorso;
    const std::string impostazioni = Percorso_Impostazioni(errore_percorso);
    // A failure to save the language is reported, but the switch already made stays.
    if (!Salva_Lingua(impostazioni, Lingua, errore))
        MsgBox(Traduci(Testi::Messaggio_Impostazioni_Non_Salvate) + " '" + impostazioni + "' (" + errore +
                   ")",
               Icona_Messaggio::Esclamazione);
    Finestra_Cambiata();
    return true;
}

bool Finestra_Start::Risultati_Da_Salvare() const {
    // Unsaved results exist only when a run has marked them, the list has rows, and at least one
    // address has a result.
    return risultati_da_salvare_ && ListView1.Conta() > 0 &&
           Email_Valide + Email_Invalide + Email_Non_Verificate > 0;
}

bool Finestra_Start::Conferma_Scarto_Risultati() {
    if (!Risultati_Da_Salvare()) return true;
    return MsgBox(Traduci(Testi::Domanda_Risultati_Non_Salvati), Icona_Messaggio::Domanda,
                  Pulsanti_Messaggio::SiNo) == Risposta_Messaggio::Si;
}

void Finestra_Start::Apri_File_Comando() {
    if (Verifica_In_Corso()) return;
    // Another list replaces this one and its results.
    if (!Conferma_Scarto_Risultati()) return;
    std::vector<std::string> scelti;
    Dialogo_Apri_File(this, scelti, false, Unisci_Filtro(Filtro_Sorgenti()), cartella_apertura_.toStdString(),
                      "", "");
    // The dialog always leaves one element, empty on cancel, so front() exists.
    if (scelti.front().empty()) return;
    Apri_Percorso(Q(scelti.front()));
}

void Finestra_Start::Carica_Stato_Comando() {
    if (Verifica_In_Corso()) return;
    std::vector<std::string> scelti;
    Dialogo_Apri_File(this, scelti, false, Unisci_Filtro({{"File dat (*.dat)", "*.dat"}}), "", "", "");
    // Like the open dialog, this returns one empty element when cancelled.
    if (scelti.front().empty()) return;
    Cursore_Occupato(true);
    const bool caricato = Carica_Stato(scelti.front());
    Cursore_Occupato(false);
    if (caricato) {
        FrmStart.CmdResetta_Abilitato = true;
        // What a state file holds is kept already.
        risultati_da_salvare_ = false;
    }
    Finestra_Cambiata();
}

void Finestra_Start::Salva_Stato_Comando() {
    std::string scelto;
    Dialogo_Salva_File(this, scelto, Unisci_Filtro({{"File dat (*.dat)", "*.dat"}}), "", "",
                       QString(T(Testi::Voce_Salva_Stato)).remove('&').toStdString(), "dat");
    // A name that is only the extension is treated as no choice; a failed Salva_Stato leaves the
    // results still marked unsaved.
    if (scelto.empty() || scelto == ".dat") return;
    if (!Salva_Stato(scelto)) return;
    risultati_da_salvare_ = false;
    Imposta_Stato(Traduci(Testi::Barra_Stato_Stato_Salvato) + " '" + scelto + "'");
}

void Finestra_Start::File_Log() {
    std::string nuovo;
    const std::string nome = NomeFileLog(nuovo);
    // An empty log name means no log file exists yet.
    if (nome.empty()) {
        MsgBox(Traduci(Testi::Messaggio_File_Log_Inesistente), Icona_Messaggio::Informazione);
        return;
    }
    // The log is opened from the log folder joined to its name.
    if (apri_esterno_(Q(Cartella_Log() + nome))) return;
    // No program on this desktop takes the file: say so, and offer the log window instead.
    if (MsgBox(Traduci(Testi::Domanda_Nessun_Programma_Per_Il_Log), Icona_Messaggio::Domanda,
               Pulsanti_Messaggio::SiNo) == Risposta_Messaggio::Si)
        FrmLogView::Mostra();
}

namespace {

// Starts the system information program: the one the registry names, else one of the desktop's
// own. False when none is there or it would not start.
bool Avvia_Info_Sistema() {
    std::vector<QString> candidati;
    // Candidates are tried in order: the path the registry stores, then a program in the folder
    // the registry names if that file exists, then desktop tools found on the search path; the
    // first that starts wins.
    const std::string percorso =
        Registry_GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH");
    if (!percorso.empty()) candidati.push_back(Q(percorso));
    const std::string cartella =
        Registry_GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO");
    if (!cartella.empty()) {
        const QString programma = Q(cartella) + "/MSINFO32.EXE";
        if (QFileInfo(programma).isFile()) candidati.push_back(programma);
    }
    for (const char* nome : {"hardinfo", "kinfocenter", "gnome-system-monitor"}) {
        const QString p = QStandardPaths::findExecutable(nome);
        if (!p.isEmpty()) candidati.push_back(p);
    }
    // Run as a program of its own, never through a shell.
    for (const QString& c : candidati)
        if (QProcess::startDetached(c, {})) return true;
    return false;
}

} // namespace

void Finestra_Start::Informazioni() {
    QDialog d(this);
    d.setObjectName("frmAbout");
    d.setWindowTitle(T(Testi::Informazioni_Su) + " Orvalis");
    auto* v = new QVBoxLayout(&d);
    auto* titolo = new QLabel("Orvalis", &d);
    titolo->setObjectName("lblTitle");
    QFont f = titolo->font();
    f.setPointSize(18);
    titolo->setFont(f);
    v->addWidget(titolo);
    auto* versione = new QLabel(T(Testi::Informazioni_Versione) + " " + Versione_Programma, &d);
    versione->setObjectName("lblVersion");
    v->addWidget(versione);
    auto* avviso = new QLabel(T(Testi::Informazioni_Attenzione), &d);
    avviso->setObjectName("lblDisclaimer");
    avviso->setWordWrap(true);
    v->addWidget(avviso);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    auto* info = new Pulsante_Disegnato(T(Testi::Pulsante_Info_Sistema), &d);
    info->setObjectName("cmdSysInfo");
    pulsanti->addWidget(info);
    auto* ok = new Pulsante_Disegnato(T(Testi::Pulsante_OK).isEmpty() ? "OK" : T(Testi::Pulsante_OK), &d);
    ok->setObjectName("cmdOK");
    pulsanti->addWidget(ok);
    v->addLayout(pulsanti);
    connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    connect(info, &QPushButton::clicked, &d, [] {
        // A message appears only when no candidate started.
        if (!Avvia_Info_Sistema()) MsgBox(Traduci(Testi::Messaggio_Info_Sistema_Non_Disponibili));
    });
    // The dialog is modal and owns its widgets, which go with it when exec returns.
    d.exec();
}

void Finestra_Start::Esegui() {
    // This repeats the button's checks, so F5 or a direct call cannot start a second run.
    if (!CmdInvia_->isEnabled() || Verifica_In_Corso()) return;
    diagnosi_.clear();
    VerificaCompleta();
    // Results are marked unsaved once VerificaCompleta returns.
    risultati_da_salvare_ = true;
    Finestra_Cambiata();
}

void Finestra_Start::Sospendi() {
    Richiedi_Sospensione();
    Finestra_Cambiata();
}

void Finestra_Start::Resetta_Comando() {
    if (Verifica_In_Corso()) return;
    if (!Conferma_Scarto_Risultati()) return;
    Resetta();
    risultati_da_salvare_ = false;
    Finestra_Cambiata();
}

void Finestra_Start::Verifica_Singola_Comando() {
    // The box's text is passed as it is, including the hint if the user never typed.
    Verifica_Singola(txtVerificaRapida_->text().toStdString());
    Finestra_Cambiata();
}

// "Esegui test": up to 50 addresses gathered from the local mail store, verified at once. The
// question says the list will be emptied: No leaves it as it is. The list found is not a source, so
// no verified copy is kept for it.
void Finestra_Start::Esegui_Test() {
    // A run's loop still holds the list: the command waits for it, as "Resetta" does.
    if (Verifica_In_Corso()) return;
    // A missing connection is only reported; the test still goes ahead.
    if (!Connessione_Internet())
        MsgBox(Traduci(Testi::Messaggio_Nessuna_Connessione), Icona_Messaggio::Informazione);
    const Risposta_Messaggio risposta =
        MsgBox(Traduci(Testi::Domanda_Lista_Test), Icona_Messaggio::Domanda, Pulsanti_Messaggio::SiNo);
    if (risposta != Risposta_Messaggio::Si) return;
    // The current list and its results are cleared before the search starts.
    Resetta();
    risultati_da_salvare_ = false;
    Finestra_Cambiata();

    Dimentica_Lista_Caricata();

    Cursore_Occupato(true);
    // The test button stays disabled while the search runs, and the widgets are refreshed to show
    // it.
    test_abilitato_ = false;
    Finestra_Cambiata();
    std::vector<std::string> trovati;
    bool trovato = false;
    {
        // Window events run while the folders are read: nothing may load, clear or run the list
        // meanwhile, as during a run.
        const Guardia_Verifica_In_Corso occupata;
        trovato = Cerca_Indirizzi_Test(trovati, Massimo_Indirizzi_Test);
    }
    Cursore_Occupato(false);
    // Closed meanwhile: the program is ending, no run starts.
    if (!isVisible()) return;
    if (!trovato) {
        MsgBox(Traduci(Testi::Messaggio_Nessun_Indirizzo_Test), Icona_Messaggio::Informazione);
        return;
    }
    // The found addresses are added in one batch between Inizia_Aggiunte and Fine_Aggiunte.
    ListView1.Inizia_Aggiunte();
    for (const std::string& indirizzo : trovati)
        ListView1.Aggiungi(indirizzo, Icone::Caricata);
    ListView1.Fine_Aggiunte();
    // The loaded counter is set from the number of addresses found.
    FrmStart.LblLoaded2 = std::to_string(trovati.size());
    Finestra_Cambiata();

    // What "Esegui" does, whatever the button shows at this moment.
    diagnosi_.clear();
    VerificaCompleta();
    risultati_da_salvare_ = true;
    test_abilitato_ = true;
    Finestra_Cambiata();
}

bool Finestra_Start::eventFilter(QObject* O, QEvent* E) {
    // The hint in the single-address box goes as soon as the box takes the focus; a typed address
    // stays when the focus comes back (the window re-activated, a menu closed, a button used).
    if (O == txtVerificaRapida_ && E->type() == QEvent::FocusIn) {
        const QString tradotto = T(Testi::Indirizzo_Email_Da_Scrivere);
        // The Italian fallback matches the text the box is created with, so the hint is recognised
        // even without a translation.
        const QString suggerimento = tradotto.isEmpty() ? QString("(indirizzo Email)") : tradotto;
        if (txtVerificaRapida_->text() == suggerimento) txtVerificaRapida_->clear();
    }
    if (O == lista_->viewport() && E->type() == QEvent::Resize) Distribuisci_Colonne();
    if (O == lista_->viewport() && E->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(E);
        const auto s = modello_->Suggerimento_Cella(lista_->indexAt(h->pos()));
        if (s.Testo.isEmpty()) {
            QToolTip::hideText();
        } else {
            const QString testo =
                s.Titolo.isEmpty() ? s.Testo.toHtmlEscaped()
                                   : "<b>" + s.Titolo.toHtmlEscaped() + "</b><br>" + s.Testo.toHtmlEscaped();
            // Cell tooltips last 30 seconds, with title and text HTML-escaped so an address
            // containing "<" shows literally.
            QToolTip::showText(h->globalPos(), testo, lista_->viewport(), {}, 30000);
        }
        // Tooltip events on the list are consumed, so only the model's cell text is shown; an
        // empty one hides any tooltip.
        return true;
    }
    return QMainWindow::eventFilter(O, E);
}

void Finestra_Start::closeEvent(QCloseEvent* E) {
    if (MsgBox(Traduci(Testi::Domanda_Uscire), Icona_Messaggio::Domanda, Pulsanti_Messaggio::SiNo) !=
        Risposta_Messaggio::Si) {
        // Answering No keeps the window open.
        E->ignore();
        return;
    }
    // A run still going ends at its next step; the program ends when control is back in its loop.
    if (FrmStart.CmdAnnulla_Abilitato) Stop_Verifica = -1;
    std::int32_t errore = 0;
    SockCleanup(errore);
    if (auto* b = FrmTrayMessage::Aperta()) b->HideBalloon();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) w->close();
    E->accept();
    QCoreApplication::quit();
}

} // namespace orvalis::qt
