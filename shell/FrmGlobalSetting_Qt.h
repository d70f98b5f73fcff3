// FrmGlobalSetting: the settings dialog, drawn over the window-free model of its controls. The
// model keeps the controls' values, the rules between them and the key filters; this window shows
// them, hands every click to it and every change of a text box, its boxes editing as ordinary text
// boxes within the model's filters.
#pragma once

#include "core/Impostazioni.h"

#include <QDialog>
#include <map>
#include <utility>

class QTabWidget;

namespace orvalis::qt {

class FrmGlobalSetting_Qt final : public QDialog {
    Q_OBJECT
public:
    // Reads File (the program's GlobalSetting.dat) into the controls.
    explicit FrmGlobalSetting_Qt(std::string File, QWidget* Genitore = nullptr);

    // The widget of a control by its design name (and index, for control arrays).
    QWidget* Controllo(const std::string& Nome, int Indice = -1) const;
    const FrmGlobalSetting& Modello() const { return modello_; }

protected:
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    void Stile_Schede();
    void Costruisci();
    void Dimensiona();
    void Sincronizza();
    void Conferma();

    std::string file_;
    FrmGlobalSetting modello_;
    QTabWidget* SSTab1_ = nullptr;
    std::map<std::pair<std::string, int>, QWidget*> widget_;
    bool in_sincronia_ = false;
};

} // namespace orvalis::qt
