/*
 * Sets up the look every window shares and draws the program's custom widgets by hand.
 * ImpostaColori needs a running QApplication and installs the style, palette, font, tooltip
 * colours and a style sheet for menus, headers and tooltips. Pannello, Striscia_Strumenti and
 * Pulsante_Disegnato each paint their whole face in paintEvent from the Colori constants, using
 * Sfumatura for the gradients. The button keeps all of QPushButton's behaviour and only replaces
 * its drawing, and it sizes itself for the bold caption it shows on hover.
 */
#include "shell/Aspetto.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QToolTip>

namespace orvalis::qt {

// The low byte is red, the next byte green and the third blue; the top byte is dropped. For
// example, 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
QColor Da_RGB(std::uint32_t Colore) {
    return QColor(static_cast<int>(Colore & 0xFF), static_cast<int>((Colore >> 8) & 0xFF),
                  static_cast<int>((Colore >> 16) & 0xFF));
}

namespace {

// List tooltips come up after 100 ms, not the style's usual 700.
class Stile_Orvalis final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the tooltip wake-up delay is changed; every other hint comes from the wrapped Fusion
    // style.
    int styleHint(StyleHint H, const QStyleOption* O, const QWidget* W, QStyleHintReturn* R) const override {
        if (H == SH_ToolTip_WakeUpDelay) return 100;
        return QProxyStyle::styleHint(H, O, W, R);
    }
};

} // namespace

void ImpostaColori() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication, for example under a bare QCoreApplication, nothing is set.
    if (!app) return;
    // The cast check keeps a second call from wrapping Fusion again; setStyle takes ownership of
    // the new style.
    if (!dynamic_cast<Stile_Orvalis*>(app->style())) app->setStyle(new Stile_Orvalis("Fusion"));
    QPalette p = app->palette();
    p.setColor(QPalette::Window, Colori::Sfondo_Finestra);
    p.setColor(QPalette::WindowText, Colori::Testo);
    p.setColor(QPalette::Button, Colori::Sfondo_Finestra);
    p.setColor(QPalette::ButtonText, Colori::Testo);
    // Entry fields and lists keep a white base under the program's text colour.
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Colori::Testo);
    // All three text roles go grey in the disabled group, so disabled buttons, labels and fields
    // read alike.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Colori::Testo_Disabilitato);
    p.setColor(QPalette::Disabled, QPalette::WindowText, Colori::Testo_Disabilitato);
    p.setColor(QPalette::Disabled, QPalette::Text, Colori::Testo_Disabilitato);
    app->setPalette(p);
    // Arial 8 becomes the default font; widgets that change a size or weight start from a copy of
    // it.
    QFont f("Arial");
    f.setPointSize(8);
    app->setFont(f);
    // Black on yellow, as the list's tooltips are.
    QPalette t = QToolTip::palette();
    t.setColor(QPalette::ToolTipBase, QColor(255, 255, 0));
    t.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(t);
    // These rgb values repeat Sfondo_Pannello, Testo, Sfondo_Barra_Strumenti, Testo_Disabilitato,
    // Sfondo_Finestra and Linea_Esterna as numbers, so changing a Colori constant does not change
    // the menus, headers or tooltips.
    app->setStyleSheet("QMenuBar, QMenu { background: rgb(224,226,235); color: rgb(3,58,80); }"
                       "QMenuBar::item:selected, QMenu::item:selected { background: rgb(162,222,246); }"
                       "QMenu::item:disabled { color: rgb(160,160,160); }"
                       "QHeaderView::section { background: rgb(198,197,215); color: rgb(3,58,80);"
                       " border: 0; border-right: 1px solid rgb(138,198,222); padding: 2px 4px; }"
                       "QToolTip { background: rgb(255,255,0); color: black; border: 1px solid black; }");
}

void Sfumatura(QPainter& P, const QRect& R, const QColor& Alto, const QColor& Basso) {
    // The gradient runs from the top-left corner to the bottom-left corner, so the colour changes
    // only vertically: Alto at the top row, Basso at the bottom.
    QLinearGradient g(R.topLeft(), R.bottomLeft());
    g.setColorAt(0, Alto);
    g.setColorAt(1, Basso);
    P.fillRect(R, g);
}

Pannello::Pannello(QWidget* Genitore) : QWidget(Genitore) {
    // With styled background and autofill both off, paintEvent alone decides every pixel.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
}

void Pannello::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The window colour goes down first, so the four corners outside the rounded frame match the
    // window behind the panel.
    p.fillRect(rect(), Colori::Sfondo_Finestra);
    // 30 twips of corner radius are two pixels at the usual 15 twips a pixel; a little more
    // reads better on today's screens.
    const qreal raggio = 6;
    QPainterPath esterno;
    // The half-pixel inset centres the 1-pixel pen on pixel rows, so antialiasing keeps the line
    // sharp; -1.5 keeps the right and bottom edges inside. On a 100x50 panel the path runs from
    // 0.5,0.5 to 98.5,48.5.
    esterno.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -1.5, -1.5), raggio, raggio);
    p.fillPath(esterno, Colori::Sfondo_Pannello);
    p.setPen(QPen(Colori::Linea_Esterna, 1));
    p.drawPath(esterno);
    p.setPen(QPen(Qt::white, 1));
    // The white inner line sits 2 pixels further in, with a radius 1 smaller so it stays parallel
    // to the outer curve.
    p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -3.5, -3.5), raggio - 1, raggio - 1);
}

Striscia_Strumenti::Striscia_Strumenti(QWidget* Genitore) : QWidget(Genitore) {}

void Striscia_Strumenti::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Colori::Sfondo_Barra_Strumenti);
    Sfumatura(p, rect(), Colori::Riposo_Alto, Colori::Riposo_Basso);
    p.setPen(Qt::white);
    // A white line on the bottom pixel row separates the strip from the controls below it.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

Pulsante_Disegnato::Pulsante_Disegnato(const QString& Testo, QWidget* Genitore)
    : QPushButton(Testo, Genitore) {
    // Hover tracking repaints the button when the mouse enters and leaves, so underMouse() in
    // paintEvent is current.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(23);
    QFont f = font();
    // A "..." caption stays regular weight at rest; every other caption is bold.
    f.setBold(Testo != "...");
    setFont(f);
}

QSize Pulsante_Disegnato::sizeHint() const {
    QFont f = font();
    f.setBold(true);
    const QFontMetrics m(f);
    // The width is measured in bold because the caption turns bold on hover: at least 80, else the
    // caption plus 12 pixels a side. A caption 60 pixels wide gives 84 x 23.
    return {std::max(80, m.size(Qt::TextShowMnemonic, text()).width() + 24), 23};
}

void Pulsante_Disegnato::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool attivo = isEnabled();
    // Hover and pressed count only while enabled, so a disabled button always shows the rest face.
    const bool sopra = attivo && underMouse();
    const bool premuto = attivo && isDown();
    if (sopra || premuto)
        Sfumatura(p, r, Colori::Sopra_Alto, Colori::Sopra_Basso);
    else
        Sfumatura(p, r, Colori::Riposo_Alto, Colori::Riposo_Basso);
    // One-pixel raised edge at rest, sunk while pressed.
    p.setPen(premuto ? Qt::black : Qt::white);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(premuto ? Qt::white : Qt::black);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    // At rest the top and left edges are white and the bottom and right edges black; while pressed
    // the colours swap.
    p.drawLine(r.topRight(), r.bottomRight());
    QFont f = font();
    f.setBold(sopra || premuto || text() != "...");
    p.setFont(f);
    p.setPen(!attivo              ? Colori::Testo_Disabilitato
             : (sopra || premuto) ? QColor(Qt::white)
                                  : QColor(Qt::black));
    // A pressed caption shifts one pixel right and down, together with the sunk edge.
    const QRect testo = premuto ? r.translated(1, 1) : r;
    // A caption's "&" marks its access key, underlined as on any button.
    p.drawText(testo, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    // The focus mark: dotted, dark enough to be seen on every state of the face.
    if (hasFocus()) {
        p.setPen(QPen(QColor(Qt::black), 1, Qt::DotLine));
        // The focus rectangle sits 2 pixels inside each edge. A 1-pixel drawRect covers width+1,
        // hence the -3 on the right and bottom.
        p.drawRect(r.adjusted(2, 2, -3, -3));
    }
}

} // namespace orvalis::qt
