/*
 * Keeps the bar's maximum, value, filled width and label text. Imposta_Value and resizeEvent
 * change the filled width; paintEvent only draws what they left.
 */
#include "shell/Barra_Totale.h"

#include "shell/Aspetto.h"

#include <QPainter>
#include <cmath>

namespace orvalis::qt {

ClsProgressBar::ClsProgressBar(QWidget* Genitore) : QWidget(Genitore) {
    setMinimumHeight(23);
    setObjectName("PicTotal");
}

void ClsProgressBar::Imposta_Max(double Valore) {
    max_ = Valore;
    // A new maximum resets the last drawn percentage, so the next value is drawn even if it is
    // below the old one. The filled width stays until that value arrives.
    ultima_disegnata_ = 0;
}

void ClsProgressBar::Imposta_Value(double Valore) {
    if (max_ == 0 && Valore >= 0) return;
    if (Valore > max_) return;
    valore_ = Valore;
    const float percentuale = static_cast<float>(100.0 * Valore / max_);
    // A value is drawn only once it is at least one point above the last drawn percentage. With
    // 12.0 drawn, 12.7% is stored but not drawn, and 13.0% is drawn. Falling values are not drawn
    // until Refresh or Imposta_Max.
    if (ultima_disegnata_ + 1 > percentuale) return;
    const int pieno = static_cast<int>(Valore * width() / max_);
    // Values too small for one pixel leave the old drawing; 1 of 1000 on a 200-pixel bar gives 0.
    if (pieno == 0) return;
    pieno_ = pieno;
    etichetta_ = QString::number(static_cast<int>(std::lround(percentuale))) + "%";
    ultima_disegnata_ = percentuale;
    ++disegni_;
    update();
}

void ClsProgressBar::Refresh() {
    pieno_ = 0;
    valore_ = 0;
    ultima_disegnata_ = 0;
    etichetta_.clear();
    update();
}

void ClsProgressBar::resizeEvent(QResizeEvent*) {
    // The filled part keeps its share of the new width.
    if (max_ > 0 && pieno_ > 0) pieno_ = static_cast<int>(valore_ * width() / max_);
}

void ClsProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (pieno_ > 0) {
        Sfumatura(p, QRect(0, 0, pieno_, height()), Colori::Barra, Colori::Barra_Basso);
        QFont f = font();
        f.setPointSize(10);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        // The label rides at the end of the filled part (700 twips back from its edge).
        const int sinistra = std::max(2, pieno_ - 47);
        p.drawText(QRect(sinistra, 0, 45, height()), Qt::AlignLeft | Qt::AlignVCenter, etichetta_);
    }
    p.setPen(Colori::Linea_Esterna);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace orvalis::qt
