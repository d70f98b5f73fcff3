/*
 * Shows a frameless, always-on-top, rounded notification window in the lower right of the primary
 * screen, with a title band, an optional icon, wrapped plain text and a close mark.
 * MostraMessaggioTray is the entry point. It closes or waits out the balloon held in the
 * file-level pointer, builds a new one and lets SetBalloon fill, size, mask and place it. It then
 * shows it, blocking in a local event loop while a modal widget is active. A single-shot timer
 * closes the balloon after its delay, and a 100 ms watch timer closes it once the caller's window
 * is gone or hidden. Every close goes through HideBalloon; close() then deletes the window, which
 * empties the pointer. Mouse events on the child labels are routed through eventFilter.
 */
#include "shell/FrmTrayMessage.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

namespace orvalis::qt {

namespace {
// Set only by MostraMessaggioTray and emptied by Qt when the balloon is deleted on close.
QPointer<FrmTrayMessage> aperta;
const QColor Fascia_Titolo(243, 245, 158);
// 4680 twips at 15 twips per pixel.
constexpr int Larghezza = 312; // 4680 twips
constexpr int Raggio = 12;     // corner ellipses of 25 x 25 pixels
const QString Stile_X("QLabel { color: white; background: %1; border-radius: 3px; font-weight: bold; }");
} // namespace

// The window has no parent, so the caller does not own it. con_chiamante_ records whether a caller
// was given at all, because once that caller is deleted chiamante_ reads null just as if none had
// been passed.
FrmTrayMessage::FrmTrayMessage(QWidget* Chiamante)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), chiamante_(Chiamante),
      con_chiamante_(Chiamante != nullptr) {
    setObjectName("frmTrayMessage");
    setAttribute(Qt::WA_DeleteOnClose);
    // Showing the balloon does not take focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette p = palette();
    p.setColor(QPalette::Window, QToolTip_Base());
    setPalette(p);
    // Background filling is left to paintEvent, which paints only the rounded shape.
    setAutoFillBackground(false);

    lblTitle_ = new QLabel(this);
    lblTitle_->setObjectName("lblTitle");
    QFont grassetto("MS Sans Serif");
    grassetto.setPointSize(8);
    grassetto.setBold(true);
    lblTitle_->setFont(grassetto);
    lblTitle_->setAlignment(Qt::AlignCenter);
    lblTitle_->installEventFilter(this);

    txtTip_ = new QLabel(this);
    txtTip_->setObjectName("txtTip");
    txtTip_->setWordWrap(true);
    txtTip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text, so any markup in a message is shown literally.
    txtTip_->setTextFormat(Qt::PlainText);
    QFont normale("MS Sans Serif");
    normale.setPointSize(8);
    txtTip_->setFont(normale);
    txtTip_->installEventFilter(this);

    imgDisplayIcon_ = new QLabel(this);
    imgDisplayIcon_->setObjectName("imgDisplayIcon");
    imgDisplayIcon_->setFixedSize(16, 16);
    imgDisplayIcon_->installEventFilter(this);

    lblX_ = new QLabel(QString::fromUtf8("\u2715"), this);
    lblX_->setObjectName("lblX");
    lblX_->setToolTip("Close");
    lblX_->setAlignment(Qt::AlignCenter);
    lblX_->setFixedSize(16, 16);
    lblX_->setStyleSheet(Stile_X.arg("rgb(3,58,80)"));
    lblX_->setCursor(Qt::PointingHandCursor);
    lblX_->installEventFilter(this);

    chiusura_.setSingleShot(true);
    connect(&chiusura_, &QTimer::timeout, this, &FrmTrayMessage::HideBalloon);
    sorveglianza_.setInterval(100);
    connect(&sorveglianza_, &QTimer::timeout, this, &FrmTrayMessage::Sorveglia);
    // The watch runs from construction, before SetBalloon, and stops only in HideBalloon.
    sorveglianza_.start();
}

FrmTrayMessage::~FrmTrayMessage() = default;

QColor FrmTrayMessage::QToolTip_Base() {
    return QColor(255, 255, 225);
}

FrmTrayMessage* FrmTrayMessage::Aperta() {
    return aperta && aperta->isVisible() ? aperta.data() : nullptr;
}

QString FrmTrayMessage::Titolo() const {
    return lblTitle_->text();
}

QString FrmTrayMessage::Testo() const {
    return txtTip_->text();
}

void FrmTrayMessage::SetBalloon(const QString& Titolo, const QString& Testo, int Icona, int Ritardo_Ms) {
    lblTitle_->setText(Titolo);
    // The title is always replaced but an empty text keeps the previous one. With both empty the
    // call stops here, leaving icon, timer, size and position as they were.
    if (!Testo.isEmpty()) txtTip_->setText(Testo);
    if (Titolo.isEmpty() && Testo.isEmpty()) return;
    QStyle::StandardPixmap figura = QStyle::SP_CustomBase;
    // Icona 0 to 5 map in pairs to information, critical and warning; any other value hides the
    // icon.
    if (Icona == 0 || Icona == 1) figura = QStyle::SP_MessageBoxInformation;
    if (Icona == 2 || Icona == 3) figura = QStyle::SP_MessageBoxCritical;
    if (Icona == 4 || Icona == 5) figura = QStyle::SP_MessageBoxWarning;
    if (figura != QStyle::SP_CustomBase) {
        imgDisplayIcon_->setPixmap(style()->standardIcon(figura).pixmap(16, 16));
        imgDisplayIcon_->show();
    } else {
        imgDisplayIcon_->hide();
    }
    lblX_->show();
    // A delay of 0 or less starts no timer, so the balloon stays until closed another way; a
    // running timer is restarted.
    if (Ritardo_Ms > 0) chiusura_.start(Ritardo_Ms);

    // As many text lines as the box wraps the text into, 1.2 line heights each, plus the title
    // and 700 twips of margins.
    const QFontMetrics m(txtTip_->font());
    // The 20 pixels are the 10-pixel left and right text margins used in resizeEvent.
    const int larghezza_testo = Larghezza - 20;
    const QRect ingombro =
        m.boundingRect(QRect(0, 0, larghezza_testo, 10000), Qt::TextWordWrap, txtTip_->text());
    // Rounds up to whole lines, at least 1: a wrapped height of 40 with 15-pixel line spacing
    // gives (40 + 14) / 15 = 3.
    const int righe = std::max(1, (ingombro.height() + m.lineSpacing() - 1) / m.lineSpacing());
    const int alto_titolo = QFontMetrics(lblTitle_->font()).height() + 4;
    // 47 pixels is about 700 twips. With a 13-pixel font and 3 lines, 13 * 1.2 * 3 = 46.8
    // truncates to 46, and a 17-pixel title band brings the height to 46 + 17 + 47 = 110.
    const int altezza = static_cast<int>(m.height() * 1.2 * righe) + alto_titolo + 47;
    resize(Larghezza, altezza);

    QPainterPath bordo;
    bordo.addRoundedRect(QRectF(0, 0, Larghezza, altezza), Raggio, Raggio);
    // The mask cuts the corners, so outside the rounded rectangle nothing is drawn and clicks pass
    // through.
    setMask(QRegion(bordo.toFillPolygon().toPolygon()));

    // Lower right, above the task bar.
    QScreen* schermo = QGuiApplication::primaryScreen();
    // The 1024 x 768 area is used only when there is no primary screen.
    const QRect area = schermo ? schermo->availableGeometry() : QRect(0, 0, 1024, 768);
    // The window is placed 7 pixels in from the right and bottom of the available area.
    move(area.right() - Larghezza - 7, area.bottom() - altezza - 7);
}

void FrmTrayMessage::HideBalloon() {
    // Both timers stop before closing, so no pending timeout calls HideBalloon again.
    chiusura_.stop();
    sorveglianza_.stop();
    close();
}

void FrmTrayMessage::Sorveglia() {
    // The window that asked for the balloon has gone: the balloon goes with it.
    if (con_chiamante_ && (!chiamante_ || !chiamante_->isVisible())) HideBalloon();
}

void FrmTrayMessage::resizeEvent(QResizeEvent*) {
    const int alto_titolo = QFontMetrics(lblTitle_->font()).height() + 4;
    const bool icona = !imgDisplayIcon_->isHidden();
    // With the icon at x 10 and 16 pixels wide, the title starts at 28; the right side leaves room
    // for the close mark.
    lblTitle_->setGeometry(icona ? 28 : 10, 4, width() - (icona ? 56 : 38), alto_titolo);
    imgDisplayIcon_->move(10, 5);
    lblX_->move(width() - lblX_->width() - 13, 5);
    txtTip_->setGeometry(10, alto_titolo + 10, width() - 20, height() - alto_titolo - 20);
}

void FrmTrayMessage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Raggio, Raggio);
    p.fillPath(forma, QToolTip_Base());
    // The band is 4 pixels taller than the title label, so it reaches just below the title.
    const int alto_titolo = QFontMetrics(lblTitle_->font()).height() + 8;
    p.save();
    // Clipping to the rounded shape makes the band's top corners follow the curve.
    p.setClipPath(forma);
    p.fillRect(QRect(0, 0, width(), alto_titolo), Fascia_Titolo);
    p.restore();
    p.setPen(QPen(Qt::black, 2));
    p.drawPath(forma);
}

void FrmTrayMessage::mousePressEvent(QMouseEvent* E) {
    // A left press on the window's own surface closes it; presses on the labels are handled in
    // eventFilter.
    if (E->button() == Qt::LeftButton) HideBalloon();
}

bool FrmTrayMessage::eventFilter(QObject* O, QEvent* E) {
    // The close mark looks pressed while the button is down on it.
    if (O == lblX_ && E->type() == QEvent::MouseButtonPress) {
        // A press only recolours the mark; the close happens on release, over the mark or over the
        // icon.
        lblX_->setStyleSheet(Stile_X.arg("rgb(160,160,160)"));
        return true;
    }
    if ((O == lblX_ || O == imgDisplayIcon_) && E->type() == QEvent::MouseButtonRelease) {
        HideBalloon();
        return true;
    }
    // Dragging the title moves the balloon.
    const bool mouse = E->type() == QEvent::MouseButtonPress || E->type() == QEvent::MouseMove ||
                       E->type() == QEvent::MouseButtonRelease;
    if (O == lblTitle_ && mouse) {
        auto* m = static_cast<QMouseEvent*>(E);
        if (E->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
            // presa_ keeps the offset from the window's corner, so moving applies the drag without
            // the window jumping to the cursor.
            presa_ = m->globalPosition().toPoint() - pos();
            trascina_ = true;
            return true;
        }
        if (E->type() == QEvent::MouseMove && trascina_ && (m->buttons() & Qt::LeftButton)) {
            move(m->globalPosition().toPoint() - presa_);
            return true;
        }
        if (E->type() == QEvent::MouseButtonRelease) {
            trascina_ = false;
            return true;
        }
    }
    // A single click on the text leaves it open; a double click closes it.
    if (O == txtTip_ && E->type() == QEvent::MouseButtonDblClick) {
        HideBalloon();
        return true;
    }
    // Consuming the press keeps it from reaching the balloon's own mousePressEvent, which closes
    // on a left press.
    if (O == txtTip_ && E->type() == QEvent::MouseButtonPress) return true;
    return QWidget::eventFilter(O, E);
}

FrmTrayMessage* FrmTrayMessage::MostraMessaggioTray(QWidget* Chiamante, const QString& Testo,
                                                    const QString& Titolo, int Icona, int Secondi,
                                                    bool Attendi) {
    // With an empty text nothing is closed or shown and the result is nullptr.
    if (Testo.isEmpty()) return nullptr;
    if (Attendi) {
        // The watch timer of the open one keeps events coming while we wait for it to go.
        while (Aperta())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else if (aperta) {
        aperta->HideBalloon();
        aperta = nullptr;
    }
    // A QPointer, because the modal wait below outlives the window.
    QPointer<FrmTrayMessage> f = new FrmTrayMessage(Chiamante);
    // Secondi is whole seconds; 0 or less gives no auto-close.
    f->SetBalloon(Titolo, Testo, Icona, Secondi * 1000);
    aperta = f;
    // Under an open modal dialog a plain window would take no clicks: the balloon is then modal
    // itself, and the caller waits until it has closed.
    if (QApplication::activeModalWidget()) {
        f->setWindowModality(Qt::ApplicationModal);
        QEventLoop attesa;
        // destroyed fires when the balloon deletes itself after closing, which ends the wait.
        connect(f, &QObject::destroyed, &attesa, &QEventLoop::quit);
        f->show();
        attesa.exec();
        // The balloon no longer exists here, so there is nothing to return.
        return nullptr;
    }
    f->show();
    // The returned pointer dangles once the balloon closes and deletes itself.
    return f;
}

} // namespace orvalis::qt
