#include "shell/Dialoghi_File.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QRegularExpression>

namespace orvalis::qt {

namespace {

QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

// "*.xls;*.xlsx" -> "*.xls *.xlsx". "*.*" is shown as written; what it matches is set apart, in
// Schemi_Del_Modello.
QString Schemi(const QString& Schema) {
    QStringList uscita;
    for (QString s : Schema.split(QRegularExpression("[; ]"), Qt::SkipEmptyParts)) {
        s = s.trimmed();
        if (!uscita.contains(s)) uscita << s;
    }
    return uscita.join(' ');
}

// The patterns the file list really matches for a filter of the dialog: "*.*" stands for every file,
// with or without extension, as users of the filter expect (Qt's "*.*" wants a dot in the name).
QStringList Schemi_Del_Modello(const QString& Filtro) {
    static const QRegularExpression tra_parentesi(R"(\(([^()]*)\)\s*$)");
    const auto m = tra_parentesi.match(Filtro);
    QStringList schemi = (m.hasMatch() ? m.captured(1) : Filtro).split(' ', Qt::SkipEmptyParts);
    for (QString& s : schemi)
        if (s == "*.*") s = "*";
    return schemi;
}

// After the dialog has given its list the patterns of the chosen filter, puts right the one pattern
// Qt reads differently. Dialogs drawn by the desktop (native ones) have no list of ours to fix.
void Segui_Filtro(QFileDialog& D) {
    auto applica = [&D](const QString& Filtro) {
        if (auto* modello = D.findChild<QFileSystemModel*>()) {
            const QStringList schemi = Schemi_Del_Modello(Filtro);
            if (modello->nameFilters() != schemi) modello->setNameFilters(schemi);
        }
    };
    QObject::connect(&D, &QFileDialog::filterSelected, &D, applica);
    applica(D.selectedNameFilter());
}

// The pairs of a NUL-separated filter as the dialog takes them: "description (patterns)", where a
// description that already ends with its patterns in brackets keeps them there.
QStringList Filtri_Qt(const std::string& Filtro) {
    QStringList parti;
    std::size_t inizio = 0;
    while (inizio < Filtro.size()) {
        std::size_t fine = Filtro.find('\0', inizio);
        if (fine == std::string::npos) fine = Filtro.size();
        parti << QString::fromStdString(Filtro.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    QStringList filtri;
    for (qsizetype i = 0; i + 1 < parti.size(); i += 2) {
        if (parti[i].isEmpty() && parti[i + 1].isEmpty()) break;
        const QString schemi = Schemi(parti[i + 1]);
        QString descrizione = parti[i].trimmed();
        static const QRegularExpression finale(R"(\s*\(([^()]*)\)$)");
        const auto m = finale.match(descrizione);
        if (m.hasMatch() && Schemi(m.captured(1)) == schemi) descrizione.truncate(m.capturedStart());
        filtri << (descrizione.isEmpty() ? schemi : descrizione + " (" + schemi + ")");
    }
    if (filtri.isEmpty()) filtri << "All Files (*)";
    return filtri;
}

// The open dialog: a name typed without extension that does not exist is looked for with the
// default extension before the dialog gives up on it.
class Dialogo_Apertura final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QString Estensione_Predefinita;
    // The file found with the default extension, when that is how the dialog was accepted.
    QString Trovato_Con_Estensione;

protected:
    void accept() override {
        const QStringList scelti = selectedFiles();
        if (scelti.size() == 1 && !Estensione_Predefinita.isEmpty()) {
            const QFileInfo i(scelti.front());
            const QString altro = scelti.front() + "." + Estensione_Predefinita;
            if (!i.exists() && !i.fileName().contains('.') && QFileInfo(altro).isFile()) {
                // selectFile() cannot stand in for the typed name: it leaves the name box alone
                // while the box has the keyboard focus, which it has as the user presses Enter, and
                // the dialog would then refuse the name as a missing file.
                Trovato_Con_Estensione = altro;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

void Prepara(QFileDialog& D, const std::string& Filtro, const std::string& Cartella_Iniziale,
             const std::string& Nome_Iniziale) {
    const QStringList filtri = Filtri_Qt(Filtro);
    D.setNameFilters(filtri);
    D.selectNameFilter(filtri.front());
    Segui_Filtro(D);
    if (!Cartella_Iniziale.empty()) D.setDirectory(Q(Cartella_Iniziale));
    if (!Nome_Iniziale.empty()) D.selectFile(Q(Nome_Iniziale));
}

} // namespace

std::string Unisci_Filtro(const std::vector<std::pair<std::string, std::string>>& Coppie) {
    std::string filtro;
    for (const auto& [descrizione, schema] : Coppie) {
        filtro += descrizione;
        filtro += '\0';
        filtro += schema;
        filtro += '\0';
    }
    return filtro;
}

void Dialogo_Apri_File(QWidget* Finestra, std::vector<std::string>& Elenco, bool Multipla,
                       const std::string& Filtro, const std::string& Cartella_Iniziale,
                       const std::string& Nome_Iniziale, const std::string& Titolo) {
    Dialogo_Apertura d(Finestra, Titolo.empty() ? QStringLiteral("Select File/s") : Q(Titolo));
    d.setObjectName("Dialogo_Apri_File");
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(Multipla ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    d.Estensione_Predefinita = "bas";
    Prepara(d, Filtro, Cartella_Iniziale, Nome_Iniziale);
    Elenco.clear();
    if (d.exec() == QDialog::Accepted)
        for (const QString& f :
             d.Trovato_Con_Estensione.isEmpty() ? d.selectedFiles() : QStringList{d.Trovato_Con_Estensione})
            Elenco.push_back(f.toStdString());
    if (Elenco.empty()) Elenco.emplace_back();
}

void Dialogo_Salva_File(QWidget* Finestra, std::string& Risultato, const std::string& Filtro,
                        const std::string& Cartella_Iniziale, const std::string& Nome_Iniziale,
                        const std::string& Titolo, const std::string& Estensione) {
    QFileDialog d(Finestra, Q(Titolo));
    d.setObjectName("Dialogo_Salva_File");
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    QString estensione = Q(Estensione);
    while (estensione.startsWith('.'))
        estensione.remove(0, 1);
    d.setDefaultSuffix(estensione);
    Prepara(d, Filtro, Cartella_Iniziale, Nome_Iniziale);
    Risultato.clear();
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty())
        Risultato = d.selectedFiles().front().toStdString();
}

} // namespace orvalis::qt
