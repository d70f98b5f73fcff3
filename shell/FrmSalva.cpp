/*
 * Builds a fixed-size dialog where the user ticks which result categories to write and whether to
 * write bare addresses, and writes one text report for each confirm. Conferma reads the boxes
 * through Scelta and requires at least one category. It then asks for a path through the
 * replaceable scegli_ function, a save-file dialog by default, and hands path and choice to
 * Scrivi_Rapporto. A failure is logged and shown, a success updates the status bar and may set
 * tutto_scritto_, and either way the dialog stays open. Every caption comes from Traduci by text
 * number.
 */
#include "shell/FrmSalva.h"

#include "common/Interfacce.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Stato_FrmStart.h"
#include "shell/Aspetto.h"
#include "shell/Dialoghi_File.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvalis::qt {

namespace {

// The number is narrowed to int16_t before lookup, so text numbers must fit in 16 bits.
QString T(int n) {
    return QString::fromStdString(Traduci(static_cast<std::int16_t>(n)));
}

// scelto starts empty and is returned as Dialogo_Salva_File leaves it; the suggested name and
// title are translated texts and the extension is txt.
std::string Scegli_Percorso_Rapporto(QWidget* Finestra) {
    std::string scelto;
    Dialogo_Salva_File(Finestra, scelto, Unisci_Filtro({{"File txt (*.txt)", "*.txt"}}), "",
                       Traduci(Testi::Nome_File_Rapporto), Traduci(Testi::Titolo_Salva_Risultati), "txt");
    return scelto;
}

} // namespace

// scegli_ starts as the save dialog and can be swapped by Imposta_Scelta_Percorso before any
// confirm.
FrmSalva::FrmSalva(QWidget* Genitore) : QDialog(Genitore), scegli_(Scegli_Percorso_Rapporto) {
    setObjectName("FrmSalva");
    setWindowTitle(T(Testi::Titolo_Salva_Risultati));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowMaximizeButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    auto* v = new QVBoxLayout(this);
    auto* pannello = new Pannello(this);
    auto* g = new QGridLayout(pannello);
    g->setContentsMargins(14, 10, 14, 10);
    auto* Label1 = new QLabel(T(Testi::Etichetta_Formato), pannello);
    Label1->setObjectName("Label1");
    auto* ComboFormato = new QComboBox(pannello);
    ComboFormato->setObjectName("ComboFormato");
    ComboFormato->addItem(T(Testi::Formato_Testo));
    ComboFormato->setCurrentIndex(0);
    // The one format there is: shown, never changed.
    ComboFormato->setEnabled(false);
    auto* Label2 = new QLabel(T(Testi::Etichetta_Indirizzi_Da_Salvare), pannello);
    Label2->setObjectName("Label2");
    const auto casella = [&](const char* Nome, int Testo, bool Spuntata) {
        auto* c = new QCheckBox(T(Testo), pannello);
        c->setObjectName(Nome);
        c->setChecked(Spuntata);
        return c;
    };
    // Only the valid addresses start ticked, so confirming at once passes the at-least-one check.
    ChkValidi_ = casella("ChkValidi", Testi::Casella_Validi, true);
    ChkNonValidi_ = casella("ChkNonValidi", Testi::Casella_Non_Validi, false);
    ChkNonVerificati_ = casella("ChkNonVerificati", Testi::Casella_Non_Verificati, false);
    ChkSoloIndirizzi_ = casella("ChkSoloIndirizzi", Testi::Casella_Solo_Indirizzi, false);
    g->addWidget(Label1, 0, 0);
    g->addWidget(ComboFormato, 0, 1);
    g->addWidget(Label2, 1, 0, 1, 2);
    g->addWidget(ChkValidi_, 2, 1);
    g->addWidget(ChkNonValidi_, 3, 1);
    g->addWidget(ChkNonVerificati_, 4, 1);
    g->addWidget(ChkSoloIndirizzi_, 5, 0, 1, 2);
    v->addWidget(pannello);
    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    // An empty translation falls back to the fixed caption, so the button is never blank; the same
    // holds for Annulla below.
    auto* conferma =
        new Pulsante_Disegnato(T(Testi::Pulsante_OK).isEmpty() ? "OK" : T(Testi::Pulsante_OK), this);
    conferma->setObjectName("Cmd(0)");
    conferma->setDefault(true);
    auto* annulla = new Pulsante_Disegnato(
        T(Testi::Pulsante_Annulla).isEmpty() ? "Annulla" : T(Testi::Pulsante_Annulla), this);
    annulla->setObjectName("Cmd(1)");
    pulsanti->addWidget(conferma);
    pulsanti->addWidget(annulla);
    v->addLayout(pulsanti);
    connect(conferma, &QPushButton::clicked, this, &FrmSalva::Conferma);
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog takes the layout's size hint and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Scelta_Rapporto FrmSalva::Scelta() const {
    return {ChkValidi_->isChecked(), ChkNonValidi_->isChecked(), ChkNonVerificati_->isChecked(),
            ChkSoloIndirizzi_->isChecked()};
}

void FrmSalva::Conferma() {
    const Scelta_Rapporto scelta = Scelta();
    // Solo_Indirizzi alone does not count; one of the three categories must be ticked.
    if (!scelta.Validi && !scelta.Non_Validi && !scelta.Non_Verificati) {
        MsgBox("E' necessario specificare almeno 1 delle 3 opzioni.", Icona_Messaggio::Informazione);
        return;
    }
    const std::string percorso = scegli_(this);
    // A path made of the extension alone is treated like a cancel: nothing is written and no
    // message appears.
    if (percorso.empty() || percorso == ".txt") return;
    std::string errore;
    if (!Scrivi_Rapporto(percorso, scelta, errore)) {
        // Nothing was left behind; the user may choose another place.
        const std::string testo =
            Traduci(Testi::Messaggio_Rapporto_Non_Scritto) + " '" + percorso + "' (" + errore + ")";
        ScriviLog(testo, Tipo_Log::Semplice);
        MsgBox(testo, Icona_Messaggio::Esclamazione);
        return;
    }
    // Only the three categories with their states count, and the flag is never reset, so once such
    // a report is written Tutto_Scritto stays true while the form lives.
    if (scelta.Validi && scelta.Non_Validi && scelta.Non_Verificati && !scelta.Solo_Indirizzi)
        tutto_scritto_ = true;
    Imposta_Stato(Traduci(Testi::Barra_Stato_Rapporto_Salvato) + " '" + percorso + "'");
    // The form stays open for another report.
}

} // namespace orvalis::qt
