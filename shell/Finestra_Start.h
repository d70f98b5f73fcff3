// FrmStart: the main window. It draws what the engine keeps in its window record (counters,
// status line, overall bar, the run buttons' states and captions) and the address list, and turns
// the user's commands into the engine's and the sources' routines. It lives as long as the program.
#pragma once

#include "engine/Interfaccia_Verifica.h"
#include "engine/Stato_FrmStart.h"
#include "shell/Interfacce_Qt.h"

#include <QMainWindow>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class QVBoxLayout;

namespace orvalis::qt {

class ClsProgressBar;
class Modello_ListView1;

class Finestra_Start final : public QMainWindow, public Osservatore_Finestra, public Interfaccia_Verifica {
    Q_OBJECT
public:
    explicit Finestra_Start(QWidget* Genitore = nullptr);
    ~Finestra_Start() override;

    // The start-up notice (texts 168 and 169, 20 seconds).
    void Avviso_Di_Avvio();

    // The "Apri File" command once a path was chosen (empty: cancelled).
    bool Apri_Percorso(const QString& Percorso);

    // The "Lingua" menu: every window's texts in language Lingua (0 to 8) from now on, saved in
    // the settings. False, with a message, when its language file cannot be read.
    bool Cambia_Lingua(int Lingua);

    // Whether the list holds results of a run that neither a state file nor a report of every
    // category has kept yet.
    bool Risultati_Da_Salvare() const;
    // Before a command throws the list's results away: true when there is nothing to lose or the
    // user agreed to lose it.
    bool Conferma_Scarto_Risultati();

    // The controls by their design names, for the tests and the screenshots.
    QAction* Azione(const QString& Nome) const;
    Modello_ListView1* Modello() const { return modello_; }
    QTreeView* Lista() const { return lista_; }
    // The folder the open dialog starts in: the one of the last file chosen, the home folder before.
    QString Cartella_Apertura() const { return cartella_apertura_; }
    // How "File Log" hands the log file to the program the desktop associates with it (false: none
    // opened it). Tests put their own in.
    void Imposta_Apertura_Esterna(std::function<bool(const QString&)> Apri) {
        apri_esterno_ = std::move(Apri);
    }
    ClsProgressBar* Barra_Totale() const { return barra_; }

    // Osservatore_Finestra
    void Finestra_Cambiata() override;
    void Barre_Riga_Rimosse() override;
    // Interfaccia_Verifica
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int Secondi) override;
    void Mostra_Riga(std::int32_t Riga) override;
    void Cursore_Occupato(bool Occupato) override;

protected:
    void closeEvent(QCloseEvent* E) override;
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    void Crea_Menu();
    void Crea_Controlli();
    // The steps of Crea_Controlli, in the order they run.
    void Crea_Barra_Strumenti(QWidget* Centro, QVBoxLayout* Colonna);
    void Crea_Pulsanti(QWidget* Corpo, QVBoxLayout* Colonna);
    void Crea_Pannello_Stato(QWidget* Corpo, QVBoxLayout* Colonna);
    void Crea_Lista(QWidget* Corpo, QVBoxLayout* Colonna);
    void Crea_Contatori(QWidget* Corpo, QVBoxLayout* Colonna);
    void Applica_Didascalie();
    void Aggiungi_Tasti_Accesso();
    void Crea_Scorciatoie();
    void Distribuisci_Colonne();
    void Imposta_Geometria_Normale();
    QAction* Nuova_Azione(QMenu* Menu, const QString& Nome, const QString& Testo);

    void Apri_File_Comando();
    void File_Log();
    void Carica_Stato_Comando();
    void Salva_Stato_Comando();
    void Informazioni();
    void Esegui();
    void Sospendi();
    void Resetta_Comando();
    void Verifica_Singola_Comando();
    void Esegui_Test();

    std::map<QString, QAction*> azioni_;
    Modello_ListView1* modello_ = nullptr;
    QTreeView* lista_ = nullptr;
    ClsProgressBar* barra_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QCheckBox* ChkScroll_ = nullptr;
    QLineEdit* txtVerificaRapida_ = nullptr;
    QPushButton *CmdInvia_ = nullptr, *CmdAnnulla_ = nullptr, *CmdResetta_ = nullptr, *cmdTest_ = nullptr,
                *cmdVerificaRapida_ = nullptr;
    std::vector<std::pair<std::string Stato_FrmStart::*, QLabel*>> contatori_;
    FrmTabelle_Qt tabelle_{this};
    int cursore_occupato_ = 0;
    QString cartella_apertura_;
    std::function<bool(const QString&)> apri_esterno_;
    std::int32_t ultimo_max_ = -1;
    // "Esegui test" stays off once a harvest found nothing, and while it is at work.
    bool test_abilitato_ = true;
    // The diagnosis balloon of the current run ("title: text"), carried on by the balloons after it.
    QString diagnosi_;
    int secondi_diagnosi_ = 0;
    // A run gave results since the list was loaded or last saved.
    bool risultati_da_salvare_ = false;
};

} // namespace orvalis::qt
