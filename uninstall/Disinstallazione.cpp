/*
 * Carries out an uninstall. It picks the message language from the settings file in the
 * uninstaller's folder and reads the installation path from the registry uninstall key. It refuses
 * paths that the removal script could not hold or that are not an installation, and asks for
 * confirmation. Only then does it delete the key and the desktop launcher and write a VBScript
 * that deletes the installation folder, the menu folder and the script itself. A script host is
 * started with this process's id and the script path, to run that script.
 */
#include "uninstall/Disinstallazione.h"

#include "common/Errori.h"
#include "common/Funzioni_Shell.h"
#include "common/Interfacce.h"
#include "common/Registro_Di_Windows.h"
#include "platform/Cartelle.h"
#include "platform/File.h"
#include "platform/Processi.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis::uninstall {
namespace {

using Testi = std::array<std::string, 4>;

// In each table, entries 1 and 2 are joined around the installation path to form the confirmation
// question.
const Testi Italiano = {"Programma non installato.Disinstallazione non effettuata",
                        "La disinstallazione eliminerà il contenuto della cartella '", "'.Continuare ?",
                        "Disinstallazione Completata."};
const Testi Inglese = {"Program not installed.Uninstall not run.",
                       "The Uninstall will delete all files in the folder '", "'.Do you want to continue ?",
                       "Uninstall Complete."};
const Testi Francese = {"Programme non-installé. Désinstallation pas en cours.",
                        "La Désinstallation supprimera tous les fichiers dans le dossier '",
                        "'.Est ce que vous voulez continuer ?", "Désinstalation Complète."};
const Testi Tedesco = {"Das Programm ist nicht installiert. Uninstall funktioniert nicht.",
                       "Die Funktion Uninstall löscht alle Archive im Ordner '", "'.Möchten Sie fortfahren ?",
                       "Uninstall abgeschlossen."};
const Testi Spagnolo = {"Programe no instalado.Desinstala no corre.",
                        "El Desinstala borrará todo archiva en la carpeta", "'.¿Quiere usted continuar ?",
                        "Desinstale completo."};

// Compares the first p.size() bytes without regard to case. Each byte is cast to unsigned char
// because std::tolower is undefined for negative values. A text shorter than the prefix gives
// false, and an empty prefix gives true.
bool Inizia_Con_Senza_Maiuscole(const std::string& s, const std::string& p) {
    if (s.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(p[i])))
            return false;
    return true;
}

// The settings file of the folder, whatever the case of its name.
std::string File_Impostazioni(const std::string& Cartella) {
    std::error_code ec;
    // The error_code overload means a missing or unreadable folder yields no entries instead of
    // throwing. The size test of 17 turns the prefix test into an exact name match:
    // "GlobalSetting.dat" matches, "globalsetting.dat.bak" does not. The first match in iteration
    // order wins.
    for (const auto& voce : std::filesystem::directory_iterator(Cartella, ec)) {
        const std::string nome = voce.path().filename().string();
        if (nome.size() == 17 && Inizia_Con_Senza_Maiuscole(nome, "globalsetting.dat"))
            return voce.path().string();
    }
    return {};
}

} // namespace

std::array<std::string, 4> CaricaMessaggi(const std::string& Cartella) {
    // With no settings file the language stays 0, which gives Italian. A file that cannot be
    // opened or read also gives Italian.
    long lingua = 0;
    const std::string file = File_Impostazioni(Cartella);
    if (!file.empty()) {
        Lettore_Righe lettore;
        std::string errore, riga;
        if (!lettore.Apri(file, errore)) return Italiano;
        while (lettore.Prossima(riga, errore)) {
            // Every line that starts with "Language" overwrites lingua, so the last such line
            // decides.
            if (!Inizia_Con_Senza_Maiuscole(riga, "Language")) continue;
            // The number from the eleventh character on, blanks skipped, rounded.
            const std::string resto = riga.size() > 10 ? riga.substr(10) : std::string();
            // For "Language = 2" the rest is " 2", and strtod skips the blank, giving 2 and so
            // French. A value of 2.6 rounds to 3 and gives German. Text with no number gives 0,
            // and NaN, infinity or magnitudes of 1e9 and above are set to 0 before lround, so
            // lround never overflows.
            const double v = std::strtod(resto.c_str(), nullptr);
            lingua = std::isfinite(v) && std::fabs(v) < 1e9 ? std::lround(v) : 0;
        }
        if (lettore.Fallito()) return Italiano;
    }
    switch (lingua) {
    case 0:
        return Italiano;
    case 2:
        return Francese;
    case 3:
        return Tedesco;
    case 4:
        return Spagnolo;
    // 1 and any number not listed give English.
    default:
        return Inglese;
    }
}

bool ScriviScriptDisinstallazione(const std::string& Script, const std::string& PathInstall,
                                  const std::string& Cartella_Menu, const std::string& Messaggio_Fine) {
    const std::string q = "\"";
    // The paths are placed between double quotes without escaping, which is why Motivo_Rifiuto and
    // Esegui_Uninstall reject quotes and line breaks in them. The script deletes its own file
    // before showing the final message, and its lines end in CRLF.
    const std::string testo = "For i=1 to 100\r\nNext\r\nSet oShell = CreateObject(" + q + "Wscript.Shell" +
                              q + ")\r\n\r\n" + "Set fs = CreateObject(" + q + "Scripting.FileSystemObject" +
                              q + ")\r\n" + "if fs.FolderExists(" + q + PathInstall + q +
                              ") then fs.deletefolder " + q + PathInstall + q + " , True\r\n" +
                              "if fs.FolderExists(" + q + Cartella_Menu + q + ") then fs.deletefolder " + q +
                              Cartella_Menu + q + ", True\r\n" + "fs.deleteFile(" + q + Script + q + ")\r\n" +
                              "Msgbox " + q + Messaggio_Fine + q + " ,, " + q + "Uninstall" + q + "\r\n";
    std::string errore;
    if (Scrivi_File_Atomico(Script, testo, errore)) return true;
    RegistraErroreNonGestito("Module1", "ScriviScriptDisinstallazione", 75, 1, Script + ": " + errore);
    return false;
}

std::string Motivo_Rifiuto(const std::string& PathInstall) {
    // The checks run in order: characters the script cannot hold, then a protected folder, then
    // the presence of Uninstall.
    if (PathInstall.find_first_of("\"\r\n") != std::string::npos) return "it holds a quote or a line break";
    std::string motivo;
    if (Cartella_Protetta(PathInstall, motivo)) return motivo;
    struct stat st {};
    // lstat does not follow links, so a symbolic link named Uninstall fails S_ISREG and the folder
    // is refused.
    if (::lstat((PathInstall + "/Uninstall").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "it does not hold the installed Uninstall";
    return {};
}

int Esegui_Uninstall(const std::string& Cartella) {
    std::string cartella = Cartella;
    // Trailing slashes are trimmed while a lone "/" is kept, so "/opt/orvalis//" becomes
    // "/opt/orvalis".
    while (cartella.size() > 1 && cartella.back() == '/')
        cartella.pop_back();
    const Testi messaggi = CaricaMessaggi(cartella);
    const std::string path = Registry_GetValue(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione, "PathInstall");
    // An empty PathInstall value is taken as not installed: the user is told, and the exit code is
    // 0.
    if (path.empty()) {
        MsgBox(messaggi[0], Icona_Messaggio::Nessuna, Pulsanti_Messaggio::Ok, "Uninstall");
        return 0;
    }
    const std::string menu = GetSpecialfolder(CSIDL_COMMON_PROGRAMS) + "/Orvalis";
    std::string rifiuto = Motivo_Rifiuto(path);
    // The menu folder is checked too, because it is quoted into the same script.
    if (rifiuto.empty() && menu.find_first_of("\"\r\n") != std::string::npos)
        rifiuto = "the menu folder '" + menu + "' holds a quote or a line break";
    if (!rifiuto.empty()) {
        // The entry names a folder that is not an installation of ours: nothing is touched.
        MsgBox("The uninstall entry names the folder '" + path + "', which Uninstall does not delete (" +
                   rifiuto + "). Nothing was removed.",
               Icona_Messaggio::Critica, Pulsanti_Messaggio::Ok, "Uninstall");
        return 1;
    }
    // Removing an installation cannot be undone: Enter answers No.
    if (MsgBox(messaggi[1] + path + messaggi[2], Icona_Messaggio::Domanda,
               Pulsanti_Messaggio::SiNo_Predefinito_No, "Uninstall") != Risposta_Messaggio::Si)
        return 0;

    // The key and the desktop launcher are removed even when writing the script fails. In that
    // case the folders are left in place.
    Registry_DeleteKey(HKEY_LOCAL_MACHINE, Chiave_Disinstallazione);
    const std::string c = Cartella_Drive_C();
    const std::string script = c + "Script.vbs";
    const bool scritto = ScriviScriptDisinstallazione(script, path, menu, messaggi[3]);
    std::error_code ec;
    std::filesystem::remove(
        GetSpecialfolder(CSIDL_COMMON_DESKTOPDIRECTORY) + "/Orvalis" + Estensione_Collegamento, ec);
    // The host starts only when the script exists and the installation folder is still a
    // directory. It gets this process's id after --attendi and uses c as its working folder. A
    // launch failure is only logged, and the exit code is still 0.
    if (scritto && std::filesystem::is_directory(path, ec)) {
        int pid = 0;
        std::string errore;
        if (!Avvia_Programma(cartella + "/" + Programma_Host_Script,
                             {"--attendi", std::to_string(::getpid()), script}, c, pid, errore))
            RegistraErroreNonGestito("Module1", "Main", 2, 10, script + ": " + errore);
    }
    return 0;
}

} // namespace orvalis::uninstall
