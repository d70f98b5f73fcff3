// The look every window of the program shares: the colour scheme, Arial 8, rounded panels,
// gradient header strips and the drawn push buttons with their rest, hover, pressed and disabled
// looks.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>
#include <cstdint>

class QPainter;

namespace orvalis::qt {

namespace Colori {
inline const QColor Sfondo_Finestra{198, 197, 215}; // windows, buttons, list header
inline const QColor Sfondo_Pannello{224, 226, 235}; // panels, labels, menus
inline const QColor Testo{3, 58, 80};
inline const QColor Testo_Disabilitato{160, 160, 160};
inline const QColor Linea_Esterna{138, 198, 222};
inline const QColor Sfondo_Barra_Strumenti{162, 222, 246};
inline const QColor Riposo_Alto{253, 253, 253}, Riposo_Basso{198, 197, 215};
inline const QColor Sopra_Alto{204, 206, 207}, Sopra_Basso{148, 147, 172};
inline const QColor Barra{240, 86, 53}, Barra_Basso{190, 66, 83};
} // namespace Colori

// 0x00BBGGRR, as the engine keeps its colours.
QColor Da_RGB(std::uint32_t Colore);

// The colour scheme of the whole application: palette, fonts, menus, tool tips.
void ImpostaColori();

// A vertical gradient from Alto to Basso over the rectangle.
void Sfumatura(QPainter& P, const QRect& R, const QColor& Alto, const QColor& Basso);

// A panel: a rounded frame in the outer line colour with a white inner line, on the panel colour.
class Pannello : public QWidget {
    Q_OBJECT
public:
    explicit Pannello(QWidget* Genitore = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The strip under the menu that holds the tool bar buttons, filled with the rest gradient.
class Striscia_Strumenti : public QWidget {
    Q_OBJECT
public:
    explicit Striscia_Strumenti(QWidget* Genitore = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A push button drawn in the program's look. It stays a real button: its caption, enabled state
// and click action are the button's own, so a disabled one does nothing when pressed.
class Pulsante_Disegnato : public QPushButton {
    Q_OBJECT
public:
    explicit Pulsante_Disegnato(const QString& Testo, QWidget* Genitore = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvalis::qt
