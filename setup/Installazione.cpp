/*
 * Installs the product from setup.inf in the program folder. LeggiFileIni reads keys through
 * Valore_Ini. CopiaTuttiFile installs each numbered File section through Installa_Un_File, then
 * writes the uninstall registry entry and the shortcuts. The global Setup carries the language,
 * the install path, the texts and ErroriInstallazione, which any step may set.
 */
#include "setup/Installazione.h"

#include "common/Condivisi.h"
#include "common/Errori.h"
#include "common/Funzioni_Shell.h"
#include "common/Interfacce.h"
#include "common/Registro_Di_Windows.h"
#include "platform/Cartelle.h"
#include "platform/File.h"
#include "platform/Processi.h"
#include "platform/Testo_Ascii.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::setup {

Stato_Setup Setup;

namespace {

const char* const Modulo = "Generale";

// Scanning resumes after the inserted text; "//" to "/" on "a///b" gives "a//b".
void Sostituisci(std::string& s, const std::string& Da, const std::string& A) {
    std::size_t i = 0;
    while ((i = s.find(Da, i)) != std::string::npos) {
        s.replace(i, Da.size(), A);
        i += A.size();
    }
}

std::string Minuscolo(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Coda(const std::string& s, std::size_t n) {
    return s.size() <= n ? s : s.substr(s.size() - n);
}

// Every line of a text, without its end (CR LF, LF or a lone CR).
template <class F> void Per_Ogni_Riga(std::string_view Testo, F Fai) {
    // CR LF, a lone CR or LF each end one line: "a\r\rb" gives "a", "", "b".
    std::size_t i = 0;
    while (i < Testo.size()) {
        std::size_t j = Testo.find_first_of("\r\n", i);
        if (j == std::string_view::npos) j = Testo.size();
        Fai(Testo.substr(i, j - i));
        if (j < Testo.size() && Testo[j] == '\r' && j + 1 < Testo.size() && Testo[j + 1] == '\n') ++j;
        i = j + 1;
    }
}

// The leading number of a text as a decimal parser reads it is not 0.
bool Numero_Iniziale_Non_Zero(const std::string& s) {
    // Skips blanks, a sign, zeros and one point; e.g. " -0.05" is true, "0.0" and "abc" false.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool punto = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !punto)
            punto = true;
        else if (s[i] >= '1' && s[i] <= '9')
            return true;
        else if (s[i] != '0')
            return false;
    }
    return false;
}

} // namespace

// After a line equal to "[Sezione]", a line starting with Chiave gives what follows the next
// character: "Version=1.2" gives "1.2".
std::string Valore_Ini(std::string_view Testo, const std::string& Sezione, const std::string& Chiave,
                       bool& Trovato) {
    const std::string intestazione = "[" + Sezione + "]";
    bool dentro = false;
    std::string valore;
    Per_Ogni_Riga(Testo, [&](std::string_view riga) {
        if (riga == intestazione) dentro = true;
        if (dentro && riga.substr(0, Chiave.size()) == Chiave) {
            valore =
                riga.size() > Chiave.size() + 1 ? std::string(riga.substr(Chiave.size() + 1)) : std::string();
            dentro = false;
        }
    });
    // An empty value counts as not found, so "Key=" yields the caller's default.
    Trovato = !valore.empty();
    return valore;
}

std::string LeggiFileIni(const std::string& Sezione, const std::string& Chiave, const std::string& Difetto) {
    const std::string percorso = CartellaProgramma + "setup.inf";
    std::string testo, errore;
    // A read failure is logged and gives an empty text, not Difetto.
    if (!Leggi_File_Regolare(percorso, testo, errore, std::size_t{16} << 20)) {
        RegistraErroreNonGestito(Modulo, "LeggiFileIni", errno ? errno : ENOENT, 1, percorso + ": " + errore);
        return {};
    }
    bool trovato = false;
    std::string valore = Valore_Ini(testo, Sezione, Chiave, trovato);
    return trovato ? valore : Difetto;
}

Destinazione_Risolta Risolvi_Destinazione(const std::string& Destinazione,
                                          const std::string& Cartella_Windows,
                                          const std::string& Cartella_Sistema,
                                          const std::string& Cartella_App) {
    // E.g. "<AppPath>/Doc.txt" with "/opt/o/" gives Percorso "/opt/o/Doc.txt" (doubled slash
    // collapsed) and Relativo "/Doc.txt".
    std::string d = Destinazione;
    Sostituisci(d, "<WinPath>", Cartella_Windows);
    Sostituisci(d, "<SysPath>", Cartella_Sistema);
    Destinazione_Risolta r;
    r.Relativo = d;
    Sostituisci(r.Relativo, "<AppPath>", "");
    Sostituisci(d, "<AppPath>", Cartella_App);
    Sostituisci(d, "//", "/");
    r.Percorso = d;
    return r;
}

Classe_File Classifica_File(const std::string& Relativo, const std::string& Percorso) {
    // The settings files are known by relative name, the others by the path's last three
    // characters, in any case.
    const std::string relativo = Minuscolo(Relativo);
    if (relativo == "config.cfg" || relativo == "globalsetting.dat") return Classe_File::Impostazioni;
    const std::string coda = Minuscolo(Coda(Percorso, 3));
    if (coda == "ocx" || coda == "dll") return Classe_File::Componente;
    if (coda == "ex_") return Classe_File::Eseguibile_Camuffato;
    return Classe_File::Altro;
}

std::string Nome_Backup(const std::string& Percorso) {
    // "/a/Config.cfg" becomes "/a/Config_Backup.cfg"; shorter paths get the marker at the end.
    if (Percorso.size() < 4) return Percorso + "_Backup";
    return Percorso.substr(0, Percorso.size() - 4) + "_Backup" + Coda(Percorso, 4);
}

std::string Versione_Installata(const std::string& DisplayName) {
    // The entry is written as the product's name followed by the version, which is not always
    // four characters long: the name is taken off rather than counting characters.
    const std::string prodotto = "Orvalis";
    // "Orvalis2.10" gives "2.10"; other names fall back to their last four characters.
    const std::string v =
        DisplayName.rfind(prodotto, 0) == 0 ? DisplayName.substr(prodotto.size()) : Coda(DisplayName, 4);
    // A version reading as zero, or with no number, becomes "0".
    return Numero_Iniziale_Non_Zero(v) ? v : std::string("0");
}

int Domanda_Versione(const std::string& Installata, const std::string& Nuova) {
    // Versions compare as strings, byte by byte.
    if (Nuova > Installata) return 21;
    if (Nuova < Installata) return 22;
    return 23;
}

std::string Nome_File_Lingua_Setup(int Lingua) {
    static const char* const nomi[] = {"Lang_S_Ita.dat", "Lang_S_Eng.dat", "Lang_S_Fra.dat",
                                       "Lang_S_Deu.dat", "Lang_S_Esp.dat", "Lang_S_Chi.dat",
                                       "Lang_S_Jap.dat", "Lang_S_Rus.dat", "Lang_S_Ch2.dat"};
    // Any other number gives an empty name, so the path is the program folder itself.
    return Lingua >= 0 && Lingua <= 8 ? nomi[Lingua] : "";
}

bool RiempiArrayLingua() {
    const std::string percorso = CartellaProgramma + Nome_File_Lingua_Setup(Setup.Lingua);
    std::string testo, errore;
    if (!ChkFile(percorso) || !Leggi_File_Regolare(percorso, testo, errore, std::size_t{4} << 20)) {
        // Before the first file is loaded the table is empty: the message then says in fixed words
        // what is wrong rather than showing the path alone.
        const std::string inizio = Setup.TestiLingua[262].empty()
                                       ? std::string("The language file was not found:")
                                       : Setup.TestiLingua[262];
        MsgBox(inizio + " '" + percorso, Icona_Messaggio::Critica, Pulsanti_Messaggio::Ok, "Setup");
        return false;
    }
    Leggi_Testi_Lingua(testo, Setup.TestiLingua);
    std::size_t righe = 0;
    Per_Ogni_Riga(testo, [&](std::string_view) { ++righe; });
    // Extra lines are only reported; the call still returns true.
    if (righe > Max_Testi_Lingua)
        RegistraErroreNonGestito(Modulo, "RiempiArrayLingua", 9,
                                 static_cast<std::int32_t>(Max_Testi_Lingua + 1),
                                 percorso + ": lines after 1000 ignored");
    return true;
}

std::string Traduci(int n) {
    // Accepts 0 through Max_Testi_Lingua inclusive; others are logged and give an empty text.
    if (n < 0 || n > Max_Testi_Lingua) {
        RegistraErroreNonGestito(Modulo, "Traduci", 9, 1, "text " + std::to_string(n));
        return {};
    }
    return Setup.TestiLingua[static_cast<std::size_t>(n)];
}

void AggiornaLinguaProgramma(const std::string& File, int Lingua) {
    std::string testo, errore;
    if (!Leggi_File_Regolare(File, testo, errore)) {
        RegistraErroreNonGestito(Modulo, "AggiornaLinguaProgramma", EIO, 1, File + ": " + errore);
        return;
    }
    std::string nuovo;
    // Each line starting with "Language" is replaced whole; all lines are rewritten with CR LF.
    Per_Ogni_Riga(testo, [&](std::string_view riga) {
        if (riga.substr(0, 8) == "Language")
            nuovo += "Language = " + std::to_string(Lingua);
        else
            nuovo += riga;
        nuovo += "\r\n";
    });
    if (!Scrivi_File_Atomico(File, nuovo, errore))
        RegistraErroreNonGestito(Modulo, "AggiornaLinguaProgramma", EIO, 2, File + ": " + errore);
}

void RegistraDLL(const std::string& File, const std::string& Extra) {
    const std::string strumento = SystemDir() + "regsvr32";
    // On VersioneWindows 3 or above a RUNASADMIN value for regsvr32 exists only around the start
    // of the tool.
    const bool segna = VersioneWindows() >= 3;
    if (segna) Registry_SetValue(HKEY_CURRENT_USER, Chiave_Livelli, strumento, "RUNASADMIN");
    std::vector<std::string> argomenti = {File, "/s"};
    if (!Extra.empty()) argomenti.push_back(Extra);
    int pid = 0;
    std::string errore;
    // Registration runs on its own; its outcome is not ours to check.
    Avvia_Programma(strumento, argomenti, SystemDir(), pid, errore);
    if (segna) Registry_DeleteValue(HKEY_CURRENT_USER, Chiave_Livelli, strumento);
}

namespace {

// One file of the script. A failed copy goes to the error list; any other failure only marks the
// installation as having met errors.
void Installa_Un_File(int Numero, std::string& ElencoErrori) {
    namespace fs = std::filesystem;
    // A missing key gives an empty text.
    const std::string sezione = "File" + std::to_string(Numero);
    const std::string sorgente = LeggiFileIni(sezione, "Source", "");
    const Destinazione_Risolta d = Risolvi_Destinazione(
        LeggiFileIni(sezione, "Destination", ""), WindowsDir(), SystemDir(), Setup.PercorsoInstallazione);
    std::string destinazione = d.Percorso;
    const Classe_File classe = Classifica_File(d.Relativo, destinazione);
    std::error_code ec;

    std::string copia_destinazione = destinazione;
    const std::string genitore = PercorsoRadice(copia_destinazione);
    // A failure only sets the flag; the copy is still tried.
    if (!PathExists(genitore + "/") && !fs::create_directories(genitore, ec) && ec)
        Setup.ErroriInstallazione = true;

    // An existing settings file is backed up and removed; a failed backup lists the file and skips
    // it.
    if (classe == Classe_File::Impostazioni) {
        if (ChkFile(destinazione)) {
            const std::string backup = Nome_Backup(destinazione);
            std::string errore;
            fs::remove(backup, ec);
            if (!Copia_File(destinazione, backup, errore)) {
                ElencoErrori += destinazione + "\r\n";
                return;
            }
            if (!fs::remove(destinazione, ec)) Setup.ErroriInstallazione = true;
        }
    } else if (fs::exists(fs::symlink_status(destinazione, ec)) && !fs::remove(destinazione, ec)) {
        Setup.ErroriInstallazione = true;
    }

    std::string errore;
    if (!Copia_File(sorgente, destinazione, errore)) {
        ElencoErrori += destinazione + "\r\n";
        return;
    }

    if (classe == Classe_File::Componente) {
        RegistraDLL(destinazione, "");
        const std::string copia_sistema = SystemDir() + d.Relativo;
        // The system copy is replaced only when VersioneFile finds it older.
        if (ChkFile(copia_sistema) && VersioneFile(copia_sistema) < VersioneFile(destinazione)) {
            fs::remove(copia_sistema, ec);
            Copia_File(destinazione, copia_sistema,
                       errore); // failure ignored: the old copy is gone only then
        }
    } else if (classe == Classe_File::Eseguibile_Camuffato) {
        // "Setup.ex_" becomes "Setup.exe"; a failed rename keeps the shipped name.
        const std::string nuovo = destinazione.substr(0, destinazione.size() - 1) + "e";
        fs::remove(nuovo, ec);
        fs::rename(destinazione, nuovo, ec);
        if (ec)
            Setup.ErroriInstallazione = true;
        else
            destinazione = nuovo;
    }

    // A normal file: writable by its owner, whatever it was shipped as.
    struct stat st {};
    // Only permission bits are kept: 0444 becomes 0644.
    if (::stat(destinazione.c_str(), &st) == 0) ::chmod(destinazione.c_str(), (st.st_mode & 0777) | S_IWUSR);

    // Any path holding globalsetting.dat, in any case, gets the chosen language.
    if (Minuscolo(destinazione).find("globalsetting.dat") != std::string::npos)
        AggiornaLinguaProgramma(destinazione, Setup.Lingua);
}

} // namespace

std::string CopiaTuttiFile() {
    // The list counts as empty while it equals its heading.
    const std::string intestazione = Traduci(19) + "\r\n";
    std::string elenco = intestazione;
    // Relative Source paths resolve against the working directory.
    if (::chdir(CartellaProgramma.c_str()) != 0) Setup.ErroriInstallazione = true;

    const std::string totale = LeggiFileIni("Setup", "TotalFiles", "");
    char* fine = nullptr;
    errno = 0;
    const long n = std::strtol(totale.c_str(), &fine, 10);
    // Non-numeric or out-of-range counts mark errors; zero or negative installs nothing silently.
    if (totale.empty() || *fine != '\0' || errno != 0 || n < -32768 || n > 32767) {
        Setup.ErroriInstallazione = true;
    } else {
        for (int i = 1; i <= n; ++i) {
            // One file's exception is logged with its number and the loop goes on.
            try {
                Installa_Un_File(i, elenco);
            } catch (const std::exception& e) {
                Setup.ErroriInstallazione = true;
                RegistraErroreNonGestito(Modulo, "CopiaTuttiFile", 5, i, e.what());
            }
        }
    }
    if (elenco != intestazione) {
        Setup.ErroriInstallazione = true;
        MsgBox(elenco, Icona_Messaggio::Esclamazione, Pulsanti_Messaggio::Ok, "Error");
    }

    std::string cartella = Setup.PercorsoInstallazione;
    // PathInstall drops the trailing slash, except for "/"; UninstallString keeps it and is
    // quoted.
    if (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
    const std::string versione = LeggiFileIni("Setup", "Version", "");
    // Deleting first leaves no values of an earlier installation; DisplayName has the form
    // Versione_Installata reads.
    if (Registry_KeyExist(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione))
        Registry_DeleteKey(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione);
    Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "DisplayName", "Orvalis" + versione);
    Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "UninstallString",
                      "\"" + Setup.PercorsoInstallazione + "Uninstall\"");
    Registry_SetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "PathInstall", cartella);

    const std::string programmi = GetSpecialfolder(23), desktop = GetSpecialfolder(25);
    const std::string menu = programmi + "/" + Setup.NomeProdotto;
    std::error_code ec;
    if (!PathExists(menu + "/")) std::filesystem::create_directories(menu, ec);
    CreateShortcut(Setup.PercorsoInstallazione + "Orvalis", menu, "Orvalis");
    CreateShortcut(Setup.PercorsoInstallazione + "Uninstall", menu, "Uninstall");
    CreateShortcut(Setup.PercorsoInstallazione + "Update.txt", menu, "Update.txt");
    // An installation for every user puts its entries in the menu every user's desktop reads and
    // nothing on anybody's desktop: root's own desktop is nobody's who will use the program.
    if (!Installazione_Per_Tutti() && !desktop.empty()) {
        if (!PathExists(desktop + "/")) std::filesystem::create_directories(desktop, ec);
        CreateShortcut(Setup.PercorsoInstallazione + "Orvalis", desktop, "Orvalis");
    }

    if (VersioneWindows() >= 3)
        Registry_SetValue(HKEY_CURRENT_USER, Chiave_Livelli, Setup.PercorsoInstallazione + Setup.NomeProdotto,
                          "RUNASADMIN");
    // Empty on success, else the heading and one failed destination per line.
    return elenco == intestazione ? std::string() : elenco;
}

} // namespace orvalis::setup
