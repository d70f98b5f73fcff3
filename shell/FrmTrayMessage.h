// frmTrayMessage: the notification balloon in the lower right corner of the screen. Frameless,
// rounded, always on top, closed by its timer, its close mark, a click on it, or when the window
// that asked for it goes away. At most one is open: a new one replaces the old.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace orvalis::qt {

class FrmTrayMessage final : public QWidget {
    Q_OBJECT
public:
    explicit FrmTrayMessage(QWidget* Chiamante = nullptr);
    ~FrmTrayMessage() override;

    // Fills, sizes and places the window; Ritardo_Ms above 0 starts the auto-close timer.
    void SetBalloon(const QString& Titolo, const QString& Testo, int Icona, int Ritardo_Ms);
    void HideBalloon();

    QString Titolo() const;
    QString Testo() const;
    int Ritardo_Ms() const { return chiusura_.isActive() ? chiusura_.interval() : 0; }

    // The open one, if any.
    static FrmTrayMessage* Aperta();
    // Closes any open balloon (or, with Attendi, waits until it has closed) and shows a new one;
    // an empty text shows nothing. While a modal dialog is open the balloon is shown modal, and
    // the call returns (nullptr) once it has closed.
    static FrmTrayMessage* MostraMessaggioTray(QWidget* Chiamante, const QString& Testo,
                                               const QString& Titolo, int Icona, int Secondi,
                                               bool Attendi = false);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    static QColor QToolTip_Base();
    void Sorveglia();

    QPointer<QWidget> chiamante_;
    bool con_chiamante_ = false;
    QLabel* lblTitle_;
    QLabel* txtTip_;
    QLabel* imgDisplayIcon_;
    QLabel* lblX_;
    QTimer chiusura_, sorveglianza_;
    QPoint presa_; // where the title was taken, from the window's corner
    bool trascina_ = false;
};

} // namespace orvalis::qt
