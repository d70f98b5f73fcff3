// Answering a file dialog as its user does: once it is on screen and active, with the keyboard focus
// in its file name box, by typing the name into that box. QFileDialog::selectFile() is no stand-in
// for typing: it leaves the box alone while the box has the focus, so a dialog answered that way
// after it became active is accepted with an empty box and stays open. Waiting for the dialog to be
// active also keeps a timer-driven answer from racing the dialog's activation.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace orvalis::prova {

// The file dialog its user can answer now, if there is one: the modal window, shown and active.
inline QFileDialog* Dialogo_File_Pronto() {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() && d->isActiveWindow() ? d : nullptr;
}

// Types Nome into the line edit of D that has the keyboard focus (its file name box); false when the
// focus is elsewhere.
inline bool Digita_Nome_File(QFileDialog& D, const QString& Nome) {
    auto* casella = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!casella || casella->window() != &D) return false;
    casella->setText(Nome);
    return true;
}

} // namespace orvalis::prova
