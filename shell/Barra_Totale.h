// ClsProgressBar: the overall bar of a run, drawn by hand with the bar gradient and a percentage
// label that moves with the filled part. It redraws only when the bar has grown by a whole
// percentage point, so a run of thousands of rows does not repaint it at every address.
#pragma once

#include <QWidget>

namespace orvalis::qt {

class ClsProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit ClsProgressBar(QWidget* Genitore = nullptr);

    void Imposta_Max(double Valore);
    double Max() const { return max_; }
    // Ignored with Max 0 or above Max; redraws only on whole-percent growth.
    void Imposta_Value(double Valore);
    double Value() const { return valore_; }
    // An empty bar.
    void Refresh();

    // What is drawn now: the filled width in pixels and the label's text ("" when empty).
    int Larghezza_Piena() const { return pieno_; }
    QString Testo_Percentuale() const { return etichetta_; }
    // How many times the bar was drawn (for the tests of the whole-percent rule).
    int Disegni() const { return disegni_; }

    QSize sizeHint() const override { return {200, 23}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double max_ = 0, valore_ = 0;
    float ultima_disegnata_ = 0;
    int pieno_ = 0;
    QString etichetta_;
    int disegni_ = 0;
};

} // namespace orvalis::qt
