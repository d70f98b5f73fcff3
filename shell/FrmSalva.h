// FrmSalva: the "Salva Risultati" form. The user picks the result categories to write and whether
// to write bare addresses; each confirm writes one report and leaves the form open for another.
#pragma once

#include "engine/Rapporto.h"

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;

namespace orvalis::qt {

class FrmSalva final : public QDialog {
    Q_OBJECT
public:
    explicit FrmSalva(QWidget* Genitore = nullptr);

    // Asks for the report's path (empty: cancelled). Tests put their own in.
    void Imposta_Scelta_Percorso(std::function<std::string(QWidget*)> Scegli) { scegli_ = std::move(Scegli); }
    Scelta_Rapporto Scelta() const;
    // A report of every category with its states was written while the form was open.
    bool Tutto_Scritto() const { return tutto_scritto_; }

private:
    void Conferma();

    QCheckBox *ChkValidi_ = nullptr, *ChkNonValidi_ = nullptr, *ChkNonVerificati_ = nullptr,
              *ChkSoloIndirizzi_ = nullptr;
    std::function<std::string(QWidget*)> scegli_;
    bool tutto_scritto_ = false;
};

} // namespace orvalis::qt
