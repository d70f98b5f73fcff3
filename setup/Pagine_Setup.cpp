/*
 * Builds the installer's windows with Qt and runs them in order: a full-screen background, then
 * modal pages for language, welcome, licence and path, the copy itself and a closing page. Each
 * page ends its run with done(Avanti) to move on, or with done(Esci) once the user confirms
 * leaving in FrmConfirmExit; Esegui_Setup stops at the first page that does not return Avanti. The
 * pages share the process-wide Setup state. The language page fills Setup.Lingua and the text
 * table that Traduci reads, so it must run before any page with translated text, and the path page
 * fills Setup.PercorsoInstallazione for CopiaTuttiFile.
 */
#include "setup/Pagine_Setup.h"

#include "common/Condivisi.h"
#include "common/Errori.h"
#include "common/Funzioni_Shell.h"
#include "common/Registro_Di_Windows.h"
#include "platform/File.h"
#include "setup/Installazione.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orvalis::setup {
namespace {

// Page and button background, panel fill, label text and the panel's outer line; the button style
// sheet in Applica_Aspetto repeats the first, second, fourth and third as rgb() literals, so a
// change here must be made there too.
const QColor Sfondo_Pagina{255, 231, 148};
const QColor Sfondo_Pannello{255, 239, 189};
const QColor Testo_Etichette{3, 58, 80};
const QColor Linea_Esterna{138, 198, 222};

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Twips of the page sizes, at 15 to the pixel.
int Px(int Twips) {
    // Integer division truncates: Px(600) is 40, Px(345) is 23, Px(1425) is 95.
    return Twips / 15;
}

// Trims only the space character, not tabs or line ends; an empty or all-space text gives the
// empty text. For "  ab " a is 2, the last non-space is 3, so substr(2, 2) gives "ab".
std::string Spazi_Tolti(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The rounded panel the pages put their texts on.
class Pannello_Setup : public QFrame {
public:
    explicit Pannello_Setup(QWidget* Genitore) : QFrame(Genitore) { setObjectName("PicFrame"); }

protected:
    // The whole rectangle is filled first so the corners outside the rounded outline match the
    // panel; then an outer rounded line in Linea_Esterna and a white one 2 px further in give the
    // double border.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Sfondo_Pannello);
        const qreal r = 2; // 30 twips
        p.setPen(Linea_Esterna);
        p.setBrush(Sfondo_Pannello);
        // The half-pixel offsets put the 1 px pen on pixel centres so antialiasing draws a sharp
        // line.
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1.5, height() - 1.5), r, r);
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 2.5, width() - 5.5, height() - 5.5), r, r);
    }
};

// Every button made here is tagged "d" unless Piccolo is false; Applica_Aspetto then makes tagged
// buttons flat with a minimum size of 80 by 23 px. The browse button "..." is the only one made
// untagged.
QPushButton* Pulsante(const QString& Testo, const char* Nome, QWidget* Genitore, bool Piccolo = true) {
    auto* b = new QPushButton(Testo, Genitore);
    b->setObjectName(Nome);
    if (Piccolo) b->setProperty("Tag", "d");
    return b;
}

// The row of buttons at the foot of a page, pushed to the right, the first one the default.
std::vector<QPushButton*> Riga_Pulsanti(QWidget* Pagina, QBoxLayout* Colonna,
                                        std::initializer_list<std::pair<QString, const char*>> Pulsanti,
                                        bool Margini = false) {
    // Pulsanti must hold at least one pair, since the first button made is marked as the default.
    std::vector<QPushButton*> fatti;
    for (const auto& [testo, nome] : Pulsanti)
        fatti.push_back(Pulsante(testo, nome, Pagina));
    fatti.front()->setDefault(true);
    auto* h = new QHBoxLayout;
    h->addStretch();
    for (auto* b : fatti)
        h->addWidget(b);
    if (Margini) h->setContentsMargins(0, 3, 3, 3);
    Colonna->addLayout(h);
    return fatti;
}

QLabel* Etichetta(const QString& Testo, const char* Nome, QWidget* Genitore) {
    auto* l = new QLabel(Testo, Genitore);
    l->setObjectName(Nome);
    l->setWordWrap(true);
    return l;
}

// The page returns from its run with Esito once the 0.4 s pause of every move has passed.
void Pausa() {
    Ritardo(0.4);
}

} // namespace

// Sets the application-wide palette, so it affects every window opened afterwards, the message
// boxes included; Esegui_Setup calls it before building any page.
void ImpostaColori_Setup() {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, Sfondo_Pagina);
    p.setColor(QPalette::Button, Sfondo_Pagina);
    p.setColor(QPalette::WindowText, Testo_Etichette);
    p.setColor(QPalette::ButtonText, Qt::black);
    QApplication::setPalette(p);
}

// Must run after all of a page's children exist, since it only restyles the widgets findChildren
// finds at that moment; a widget added later keeps the default look.
void Applica_Aspetto(QWidget& Pagina) {
    Pagina.setAutoFillBackground(true);
    QFont arial("Arial");
    arial.setPointSizeF(8.25);
    for (QWidget* w : Pagina.findChildren<QWidget*>()) {
        QFont f = w->font();
        f.setFamily("Arial");
        // Fonts are never shrunk: a label already set to 12 pt keeps 12 pt, a smaller one is
        // raised to 8.25 pt.
        f.setPointSizeF(qMax<qreal>(f.pointSizeF(), 8.25));
        w->setFont(f);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QFont g = b->font();
            // Every button caption is bold except the browse button's "...".
            g.setBold(b->text() != "...");
            b->setFont(g);
            b->setStyleSheet("QPushButton { background: rgb(255,231,148); border: 1px solid rgb(138,198,222);"
                             " border-radius: 2px; padding: 2px 8px; color: black; }"
                             "QPushButton:hover { background: rgb(255,239,189); }"
                             "QPushButton:pressed { background: rgb(240,210,120); }"
                             "QPushButton:default { border: 2px solid rgb(3,58,80); }");
            // The tag set by Pulsante is compared without case, so "D" counts as well.
            if (b->property("Tag").toString().compare("d", Qt::CaseInsensitive) == 0) {
                b->setFlat(true);
                b->setMinimumSize(Px(1200), Px(345));
            }
        } else if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w)) {
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText, Testo_Etichette);
            p.setColor(QPalette::Window, Sfondo_Pannello);
            w->setPalette(p);
            // Labels and radio buttons do not fill their own background, so the panel painted by
            // Pannello_Setup shows through behind them.
            w->setAutoFillBackground(false);
        }
    }
    QPalette p = Pagina.palette();
    p.setColor(QPalette::Window, Sfondo_Pagina);
    Pagina.setPalette(p);
    Pagina.setFont(arial);
}

std::string BrowseFolder(QWidget* Proprietario) {
    // A cancelled dialog gives the empty text, which the path page takes as no choice.
    return QFileDialog::getExistingDirectory(Proprietario, "Select a Folder").toStdString();
}

Risposta_Messaggio Messaggi_Setup::Mostra(const std::string& Testo, const std::string& Titolo,
                                          Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti) {
    // Parented to the active modal page, if there is one, so the box stays above the page that
    // asked.
    QMessageBox m(QApplication::activeModalWidget());
    m.setWindowTitle(Q(Titolo));
    m.setText(Q(Testo));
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
    // Only the two Yes/No cases set a default button; the others leave Qt's own choice.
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
    // The default branch turns the Ok result, and any result not listed, into
    // Risposta_Messaggio::Ok; with Yes/No/Cancel shown, Escape gives Cancel.
    switch (m.exec()) {
    case QMessageBox::Yes:
        return Risposta_Messaggio::Si;
    case QMessageBox::No:
        return Risposta_Messaggio::No;
    case QMessageBox::Cancel:
        return Risposta_Messaggio::Annulla;
    default:
        return Risposta_Messaggio::Ok;
    }
}

// --- background ------------------------------------------------------------------------------

FrmStart::FrmStart() {
    setObjectName("frmStart");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Stored in Setup for later pages; an empty ProductName gives the title " Setup".
    Setup.NomeProdotto = LeggiFileIni("Setup", "ProductName", "");
    const QString titolo = Q(Setup.NomeProdotto + " Setup");
    QFont tahoma("Tahoma");
    tahoma.setPointSizeF(26.25);
    tahoma.setBold(true);
    auto* ombra = new QLabel(titolo, this);
    ombra->setObjectName("lbTitle2");
    ombra->setFont(tahoma);
    ombra->setStyleSheet("color: rgb(127,127,127); background: transparent;");
    // The grey copy sits 2 px up and left of the white title at (40, 40) and is created first, so
    // the title is drawn over it as a drop shadow.
    ombra->move(Px(600) - 2, Px(600) - 2);
    ombra->adjustSize();
    auto* titolo_ = new QLabel(titolo, this);
    titolo_->setObjectName("lbTitle");
    titolo_->setFont(tahoma);
    titolo_->setStyleSheet("color: white; background: transparent;");
    titolo_->move(Px(600), Px(600));
    titolo_->adjustSize();
    // Trimmed of surrounding spaces; its position is set in paintEvent, not here, because the
    // window's final height is known only after it is maximized.
    auto* cr = new QLabel(Q(Spazi_Tolti(LeggiFileIni("Setup", "Copyright", ""))), this);
    cr->setObjectName("lbCR");
    QFont f("Tahoma");
    f.setPointSizeF(9);
    cr->setFont(f);
    cr->setStyleSheet("color: red; background: transparent;");
    cr->adjustSize();
    tmGo.setObjectName("tmGo");
    // A single 500 ms shot that Esegui_Setup waits on before the first page appears.
    tmGo.setInterval(500);
    tmGo.setSingleShot(true);
}

void FrmStart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 78, 139));
    g.setColorAt(1, QColor(3, 20, 50));
    p.fillRect(rect(), g);
    // Moved on every paint so it stays 20 px (300 twips) above the bottom edge at any window
    // height.
    if (auto* cr = findChild<QLabel*>("lbCR")) cr->move(Px(600), height() - cr->height() - Px(300));
}

// --- pages -----------------------------------------------------------------------------------

Pagina_Setup::Pagina_Setup(QWidget* Genitore) : QDialog(Genitore) {
    // Modal, fixed-size dialogs with a title and a close button only; FrmLicenze replaces these
    // flags to become resizable.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
}

void Pagina_Setup::Richiedi_Uscita() {
    // Set before the question so the page can tell, while FrmConfirmExit is open, that leaving was
    // asked for; it is cleared again when the user resumes.
    UscitaRichiesta = true;
    Conferma_Uscita();
}

void Pagina_Setup::closeEvent(QCloseEvent* E) {
    // Only the user closes a page this way: a forward move ends the page's run through done().
    E->ignore();
    Conferma_Uscita();
}

// Escape lands here, so it asks for confirmation like the close button instead of ending the page
// with the Rejected result.
void Pagina_Setup::reject() {
    Conferma_Uscita();
}

void Pagina_Setup::Conferma_Uscita() {
    Pausa();
    FrmConfirmExit conferma(this);
    // Only the confirmation's Exit button gives Esci; its Resume button and its own close button
    // give 0, so the page then stays open where it was.
    if (conferma.exec() == Esci) {
        done(Esci);
        return;
    }
    UscitaRichiesta = false;
}

FrmChooseLanguage::FrmChooseLanguage(QWidget* Genitore) : Pagina_Setup(Genitore) {
    setObjectName("FrmChooseLanguage");
    setWindowTitle("Select Language");
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello_Setup(this);
    auto* g = new QVBoxLayout(pannello);
    g->setContentsMargins(12, 10, 12, 10);
    auto* domanda = Etichetta("Select your prefer language:", "Label1", pannello);
    domanda->setWordWrap(false);
    g->addWidget(domanda);
    // Index i becomes Setup.Lingua, so this order must follow the installer's language files: 0
    // Italian up to 8 Chinese (traditional).
    const char* nomi[9] = {"Italiano", "English", "French",
                           "German",   "Spanish", "Chinese (simplified)",
                           "Chinese",  "Chinese", "Chinese (traditional)"};
    for (int i = 0; i < 9; ++i) {
        opzioni_[i] = new QRadioButton(nomi[i], pannello);
        opzioni_[i]->setObjectName(Q("OptLingua" + std::to_string(i)));
        g->addWidget(opzioni_[i]);
        // The sixth and seventh languages have no page texts of their own to choose.
        if (i == 6 || i == 7) opzioni_[i]->hide();
    }
    // Radio buttons sharing the panel as parent are mutually exclusive, so exactly one is checked
    // from here on.
    opzioni_[0]->setChecked(true);
    v->addWidget(pannello);
    const auto pulsanti = Riga_Pulsanti(this, v, {{"&Ok", "CmdOk"}, {"&Cancel", "CmdCancel"}});
    auto *ok = pulsanti[0], *annulla = pulsanti[1];
    connect(ok, &QPushButton::clicked, this, [this] { Clic(0); });
    connect(annulla, &QPushButton::clicked, this, [this] { Clic(1); });
    Applica_Aspetto(*this);
    setFixedSize(sizeHint());
}

void FrmChooseLanguage::Clic(int Indice) {
    // The table is loaded first with the current Setup.Lingua, 0 on a fresh run, so the exit
    // confirmation reached through Cancel already has its translated texts.
    if (!RiempiArrayLingua()) return done(Lingua_Mancante);
    if (Indice == 1) return Richiedi_Uscita();
    for (int i = 0; i < 9; ++i)
        if (opzioni_[i]->isChecked()) Setup.Lingua = i;
    if (!RiempiArrayLingua()) return done(Lingua_Mancante);
    Setup.ErroriInstallazione = false;
    UscitaRichiesta = false;
    if (Registry_KeyExist(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione)) {
        const std::string installata = Versione_Installata(
            Registry_GetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "DisplayName"));
        const std::string nuova = LeggiFileIni("Setup", "Version", "");
        // Domanda_Versione gives the text number 21, 22 or 23 for newer, older or same; any answer
        // but Yes goes to the exit confirmation, and resuming leaves the user on this page.
        if (MsgBox(Traduci(Domanda_Versione(installata, nuova)), Icona_Messaggio::Domanda,
                   Pulsanti_Messaggio::SiNo, "Setup") != Risposta_Messaggio::Si)
            return Richiedi_Uscita();
    }
    done(Avanti);
}

FrmWelcome::FrmWelcome(QWidget* Genitore) : Pagina_Setup(Genitore) {
    setObjectName("frmWelcome");
    // Both fall back to "Program" when setup.inf lacks the key, so a script without Version shows
    // "Program Program".
    const std::string titolo = LeggiFileIni("Setup", "Title", "Program");
    const std::string versione = LeggiFileIni("Setup", "Version", "Program");
    setWindowTitle(Q("Brannock - " + titolo + " " + versione));
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello_Setup(this);
    auto* g = new QVBoxLayout(pannello);
    g->setContentsMargins(14, 10, 14, 10);
    auto* lb = Etichetta(Q(titolo + " " + versione), "lbTitle", pannello);
    QFont f = lb->font();
    f.setPointSizeF(12);
    f.setBold(true);
    lb->setFont(f);
    g->addWidget(lb);
    g->addWidget(Etichetta(Q(Traduci(2)), "Label2", pannello));
    g->addWidget(Etichetta(Q(Traduci(3)), "Label3", pannello));
    v->addWidget(pannello, 1);
    const auto pulsanti = Riga_Pulsanti(this, v, {{Q(Traduci(4)), "cmOK"}, {Q(Traduci(5)), "cmX"}});
    auto *ok = pulsanti[0], *x = pulsanti[1];
    connect(ok, &QPushButton::clicked, this, [this] { done(Avanti); });
    connect(x, &QPushButton::clicked, this, [this] { Richiedi_Uscita(); });
    Applica_Aspetto(*this);
    // Applica_Aspetto replaced this title's family with Arial; setting f again brings back its own
    // family at 12 pt bold.
    lb->setFont(f);
    setMinimumSize(Px(5505), Px(2655));
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

FrmLicenze::FrmLicenze(QWidget* Genitore) : Pagina_Setup(Genitore) {
    setObjectName("frmLicenze");
    // Replaces the base flags: without the fixed-size hint and with a maximize button, this page
    // can be resized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    const std::string titolo = LeggiFileIni("Setup", "Title", "This Program");
    setWindowTitle(Q(LeggiFileIni("Setup", "ReadmeTitle", Traduci(7) + " " + titolo)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(3, 3, 3, 3);
    auto* testo = new QPlainTextEdit(this);
    testo->setObjectName("txData");
    testo->setReadOnly(true);
    testo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    std::string contenuto, errore;
    // A missing licence file leaves the box empty; the user can still accept.
    Leggi_File_Regolare(CartellaProgramma + (Setup.Lingua == 0 ? "licenza.txt" : "licenza_eng.txt"),
                        contenuto, errore, std::size_t{1} << 20);
    // Read as UTF-8 and capped at 1 MiB (1 << 20 bytes); the error text is not looked at.
    testo->setPlainText(QString::fromUtf8(contenuto.data(), static_cast<qsizetype>(contenuto.size())));
    v->addWidget(testo, 1);
    const auto pulsanti = Riga_Pulsanti(this, v, {{Q(Traduci(8)), "cmYes"}, {Q(Traduci(9)), "cmNo"}}, true);
    auto *si = pulsanti[0], *no = pulsanti[1];
    connect(si, &QPushButton::clicked, this, [this] { done(Avanti); });
    connect(no, &QPushButton::clicked, this, [this] { Richiedi_Uscita(); });
    Applica_Aspetto(*this);
    testo->setStyleSheet("QPlainTextEdit { background: white; }");
    // A starting size of 528 by 248 px that the user may change.
    resize(Px(7920), Px(3720));
}

FrmChoosePath::FrmChoosePath(QWidget* Genitore) : Pagina_Setup(Genitore) {
    setObjectName("FrmChoosePath");
    setWindowTitle(Q(Traduci(1)));
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello_Setup(this);
    auto* g = new QGridLayout(pannello);
    g->setContentsMargins(12, 8, 12, 8);
    g->addWidget(Etichetta("Installation Path", "Label1", pannello), 0, 0, 1, 2);
    txtPath_ = new QLineEdit(Q(GetSpecialfolder(38) + "/Orvalis"), pannello);
    txtPath_->setObjectName("TxtPath");
    g->addWidget(txtPath_, 1, 0);
    auto* sfoglia = Pulsante("...", "CmdBrowse", pannello, false);
    g->addWidget(sfoglia, 1, 1);
    v->addWidget(pannello);
    const auto pulsanti = Riga_Pulsanti(this, v, {{"&Ok", "CmdOk"}, {"&Cancel", "CmdCancel"}});
    auto *ok = pulsanti[0], *annulla = pulsanti[1];
    connect(sfoglia, &QPushButton::clicked, this, [this] {
        const std::string scelta = BrowseFolder(this);
        if (!scelta.empty()) txtPath_->setText(Q(scelta));
    });
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(annulla, &QPushButton::clicked, this, [this] { Richiedi_Uscita(); });
    Applica_Aspetto(*this);
    setMinimumSize(Px(5775), Px(1425));
    // At least 385 by 95 px, and never narrower than 480 px, so a long path fits in the field.
    setFixedSize(sizeHint().expandedTo(minimumSize()).expandedTo(QSize(Px(7200), 0)));
}

bool FrmChoosePath::CreaCartella(const std::string& Cartella) {
    // Nothing is created unless the user answers Yes to text 18; a No keeps the user on the path
    // page.
    if (MsgBox(Traduci(18), Icona_Messaggio::Informazione, Pulsanti_Messaggio::SiNo, "Path") !=
        Risposta_Messaggio::Si)
        return false;
    // The whole path: on a fresh account even ~/.local/opt is not there yet.
    std::error_code ec;
    std::filesystem::create_directories(Cartella, ec);
    if (ec) {
        // The failure is logged with the system error number and the path; false keeps the user on
        // the path page to pick another.
        RegistraErroreNonGestito("FrmChoosePath", "CreaCartella", ec.value(), 1,
                                 Cartella + ": " + ec.message());
        return false;
    }
    return true;
}

void FrmChoosePath::Ok() {
    std::string testo = txtPath_->text().toStdString();
    // A folder is named by a full path: a relative one would depend on where the installer was started.
    if (testo.empty() || testo.front() != '/' || testo.find_first_of("\r\n") != std::string::npos) {
        MsgBox("Installation Path: '" + testo + "' is not a full path.", Icona_Messaggio::Esclamazione,
               Pulsanti_Messaggio::Ok, "Path");
        return;
    }
    // Setup.PercorsoInstallazione must end in '/', so "/home/u/Orvalis" becomes
    // "/home/u/Orvalis/".
    if (testo.back() != '/') testo += '/';
    Setup.PercorsoInstallazione = testo;
    // Setup.PercorsoInstallazione is already set at this point even when creation is declined or
    // fails; the page stays open either way until a usable folder is given.
    if (!PathExists(testo) && !CreaCartella(testo)) return;
    ProseguiInstallazione = true;
    done(Avanti);
}

FrmConfirmExit::FrmConfirmExit(QWidget* Genitore) : QDialog(Genitore) {
    setObjectName("frmConfirmExit");
    setWindowTitle(Q(Traduci(12)));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello_Setup(this);
    auto* g = new QVBoxLayout(pannello);
    g->setContentsMargins(14, 12, 14, 12);
    g->addWidget(Etichetta(Q(Traduci(10)), "Label1", pannello));
    v->addWidget(pannello, 1);
    const auto pulsanti = Riga_Pulsanti(this, v, {{Q(Traduci(5)), "cmQ"}, {Q(Traduci(11)), "CmResume"}});
    auto *esci = pulsanti[0], *riprendi = pulsanti[1];
    // Esci is the value Pagina_Setup::Conferma_Uscita compares with; Exit is listed first and so
    // is the default button.
    connect(esci, &QPushButton::clicked, this, [this] { done(Esci); });
    connect(riprendi, &QPushButton::clicked, this, [this] { done(0); });
    Applica_Aspetto(*this);
    setMinimumSize(Px(4935), Px(1995));
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

FrmFinish::FrmFinish(QWidget* Genitore) : QDialog(Genitore) {
    setObjectName("FrmFinish");
    setWindowTitle(Q(Traduci(16)));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello_Setup(this);
    auto* g = new QVBoxLayout(pannello);
    g->setContentsMargins(14, 12, 14, 12);
    // Text 17 when CopiaTuttiFile flagged any failure, otherwise text 15.
    g->addWidget(Etichetta(Q(Traduci(Setup.ErroriInstallazione ? 17 : 15)), "Label1", pannello));
    v->addWidget(pannello, 1);
    auto* chiudi = Riga_Pulsanti(this, v, {{Q(Traduci(5)), "Command1"}}).front();
    connect(chiudi, &QPushButton::clicked, this, [this] { done(0); });
    Applica_Aspetto(*this);
    setMinimumSize(Px(4590), Px(1905));
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}

// --- the run ---------------------------------------------------------------------------------

int Esegui_Setup(const std::string& Cartella, Interfaccia_Messaggi* Messaggi_Scelti) {
    ImpostaColori_Setup();
    CartellaProgramma = Cartella;
    // Every later path is built by appending a file name, so the folder must end in '/': "/opt/x"
    // becomes "/opt/x/", and the empty text becomes "/".
    if (CartellaProgramma.empty() || CartellaProgramma.back() != '/') CartellaProgramma += '/';
    // Resets language, path and error flag, so a second run in the same process starts as fresh as
    // the first.
    Setup = Stato_Setup{};
    Registry_Intercetta_Errori(true);
    Messaggi_Setup propri;
    Interfaccia_Messaggi* prima = Imposta_Messaggi(Messaggi_Scelti ? Messaggi_Scelti : &propri);
    // Its destructor runs on every return below, giving back the previous message interface,
    // ending registry error interception and dropping the override cursor.
    struct Ripristina {
        Interfaccia_Messaggi* m;
        ~Ripristina() {
            Imposta_Messaggi(m);
            Registry_Intercetta_Errori(false);
            QApplication::restoreOverrideCursor();
        }
    } ripristina{prima};

    FrmStart sfondo;
    if (const QScreen* schermo = QGuiApplication::primaryScreen()) sfondo.setGeometry(schermo->geometry());
    sfondo.showMaximized();
    {
        // A local event loop keeps the background painting and responsive for the 500 ms of tmGo
        // before the first page opens.
        QEventLoop attesa;
        QObject::connect(&sfondo.tmGo, &QTimer::timeout, &attesa, &QEventLoop::quit);
        sfondo.tmGo.start();
        attesa.exec();
    }

    {
        FrmChooseLanguage lingua(&sfondo);
        const int esito = lingua.exec();
        // Only a missing language file gives 1; leaving at any page, by the user's choice, gives 0
        // like a finished installation.
        if (esito == Lingua_Mancante) return 1;
        if (esito != Avanti) return 0;
    }
    Pausa();
    {
        // Each page lives in its own block, parented to the background, so it is destroyed before
        // the next one opens.
        FrmWelcome benvenuto(&sfondo);
        if (benvenuto.exec() != Avanti) return 0;
    }
    Pausa();
    {
        FrmLicenze licenza(&sfondo);
        if (licenza.exec() != Avanti) return 0;
    }
    Pausa();
    {
        FrmChoosePath percorso(&sfondo);
        if (percorso.exec() != Avanti) return 0;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The returned list is not kept; FrmFinish chooses its text from Setup.ErroriInstallazione,
    // which this call sets.
    CopiaTuttiFile();
    QApplication::restoreOverrideCursor();
    Pausa();
    FrmFinish fine(&sfondo);
    fine.exec();
    return 0;
}

} // namespace orvalis::setup
