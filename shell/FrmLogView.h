// FrmLogView: the log window over Lavagna, with its pop-up menu (copy, select all, find), and
// frmLogFind: the dialog that finds the first line holding a text. Neither is modal and neither
// owns the other; the search dialog keeps the list it searches until it is given another.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;

namespace orvalis::qt {

class FrmLogView final : public QWidget {
    Q_OBJECT
public:
    // The window deletes itself when closed; the next command loads a new one.
    explicit FrmLogView(QWidget* Genitore = nullptr);

    // Refills the list from Lavagna, every slot from the first to the empty last one.
    void AggiornaLavagna();

    // The pop-up menu's commands.
    void Copia();
    void Seleziona_Tutto();
    void Trova();
    // F3: the next line holding the search dialog's text, after the current one (the dialog is
    // opened when it is not).
    void Trova_Successiva();

    QListWidget* Lista() const { return ListLog_; }
    QMenu* Menu() const { return MenuLog_; }

    // The open one, if any.
    static FrmLogView* Aperta();
    // Shows the open window, or loads and shows a new one.
    static FrmLogView* Mostra();

private:
    QListWidget* ListLog_ = nullptr;
    QMenu* MenuLog_ = nullptr;
};

class frmLogFind final : public QDialog {
    Q_OBJECT
public:
    explicit frmLogFind(QWidget* Genitore = nullptr);

    // The list to search.
    void Init(QListWidget* OggettoPassato);
    // The fixed captions of the dialog.
    void TraduciTutto();
    // "&OK": selects the first line that holds the text; "No Match Found" when none does.
    void Cerca();
    // The same from line Prima (0 based) on: F3 of the log window, from the line after the current.
    void Cerca_Da(int Prima);

    // The open one, if any.
    static frmLogFind* Aperta();
    // Shows the open dialog, or a new one, searching Lista.
    static frmLogFind* Mostra(QListWidget* Lista);

private:
    QPointer<QListWidget> lista_;
    QLineEdit* TxtFind_ = nullptr;
    QCheckBox* ChkExact_ = nullptr;
};

} // namespace orvalis::qt
