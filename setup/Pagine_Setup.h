// The installer's windows: the full-screen background and the pages shown one at a time over it
// (language, welcome, licence, folder, leave confirmation, final page), in the installer's look.
#pragma once

#include "common/Interfacce.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace orvalis::setup {

// The installer's palette and fonts for the whole application.
void ImpostaColori_Setup();
// Fonts, colours, rounded panels and button shapes of one page, as every page applies them when it loads.
void Applica_Aspetto(QWidget& Pagina);

// The folder picker: the chosen folder, empty when cancelled.
std::string BrowseFolder(QWidget* Proprietario);

// Message boxes of the installer and the uninstaller.
class Messaggi_Setup final : public Interfaccia_Messaggi {
public:
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo, Icona_Messaggio Icona,
                              Pulsanti_Messaggio Pulsanti) override;
};

// How a page's run ended.
enum Esito_Pagina { Avanti = 1, Esci = 2, Lingua_Mancante = 3 };

// The background: product title with its shadow, the notice line, and the start timer.
class FrmStart : public QWidget {
    Q_OBJECT
public:
    FrmStart();
    QTimer tmGo;

protected:
    void paintEvent(QPaintEvent*) override;
};

// What every page shares: the leave request with its confirmation.
class Pagina_Setup : public QDialog {
    Q_OBJECT
public:
    explicit Pagina_Setup(QWidget* Genitore);
    bool UscitaRichiesta = false;

protected:
    // The leave button: asks for confirmation; leaving ends the page's run with Esci.
    void Richiedi_Uscita();
    void closeEvent(QCloseEvent* E) override;
    void reject() override;
    void Conferma_Uscita();
};

class FrmChooseLanguage final : public Pagina_Setup {
    Q_OBJECT
public:
    explicit FrmChooseLanguage(QWidget* Genitore);

private:
    void Clic(int Indice);
    QRadioButton* opzioni_[9] = {};
};

class FrmWelcome final : public Pagina_Setup {
    Q_OBJECT
public:
    explicit FrmWelcome(QWidget* Genitore);
};

class FrmLicenze final : public Pagina_Setup {
    Q_OBJECT
public:
    explicit FrmLicenze(QWidget* Genitore);
};

class FrmChoosePath final : public Pagina_Setup {
    Q_OBJECT
public:
    explicit FrmChoosePath(QWidget* Genitore);
    bool ProseguiInstallazione = false;

private:
    void Ok();
    bool CreaCartella(const std::string& Cartella);
    QLineEdit* txtPath_ = nullptr;
};

class FrmConfirmExit final : public QDialog {
    Q_OBJECT
public:
    explicit FrmConfirmExit(QWidget* Genitore);
};

class FrmFinish final : public QDialog {
    Q_OBJECT
public:
    explicit FrmFinish(QWidget* Genitore);
};

// The installer from its start to its end, from the setup folder Cartella. Messaggi: the message
// boxes to use (nullptr: the installer's own). Returns the process's exit code.
int Esegui_Setup(const std::string& Cartella, Interfaccia_Messaggi* Messaggi = nullptr);

} // namespace orvalis::setup
