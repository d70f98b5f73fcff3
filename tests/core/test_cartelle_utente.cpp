// Where the settings file and the activity logs live: in the program folder when the program may
// write there, else in the user's configuration and state folders, the installed files only read.
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "tests/support/Supporto.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// Runs Fai as a user who cannot write the program folder: as root, in a child process that has
// become the unprivileged user 65534; otherwise here, with the folder made read-only. Fai's
// failures show as the child's exit code.
void Come_Utente_Senza_Diritti(const std::string& Programma, const std::string& Utente, int (*Fai)()) {
    if (geteuid() != 0) {
        chmod(Programma.c_str(), 0555);
        EXPECT_EQ(Fai(), 0);
        chmod(Programma.c_str(), 0755);
        return;
    }
    ASSERT_EQ(chown(Utente.c_str(), 65534, 65534), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(Fai());
    }
    int stato = 0;
    ASSERT_EQ(waitpid(pid, &stato, 0), pid);
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
}

int Usa_Cartelle_Utente() {
    std::string errore;
    const std::string impostazioni = Percorso_Impostazioni(errore);
    if (!errore.empty()) return 1;
    if (impostazioni != std::string(std::getenv("XDG_CONFIG_HOME")) + "/orvalis/GlobalSetting.dat") return 2;
    if (prova::Leggi_File(impostazioni) != "Language = 1\r\n") return 3;
    // The user's copy is changed; a later start keeps it.
    prova::Scrivi_File(impostazioni, "Language = 2\r\n");
    if (Percorso_Impostazioni(errore) != impostazioni ||
        prova::Leggi_File(impostazioni) != "Language = 2\r\n")
        return 4;
    if (Cartella_Log() != std::string(std::getenv("XDG_STATE_HOME")) + "/orvalis/") return 5;
    ScriviLog("una voce", Tipo_Log::Semplice);
    Chiudi_Log();
    if (prova::Leggi_File(Cartella_Log() + "LogFile1.txt").find("una voce") == std::string::npos) return 6;
    return 0;
}

} // namespace

TEST(Cartelle_Utente, Programma_Scrivibile_Tiene_Tutto_Nella_Sua_Cartella) {
    prova::Cartella_Temporanea dir;
    prova::Variabile_Ambiente config("XDG_CONFIG_HOME", dir / "config"),
        stato("XDG_STATE_HOME", dir / "stato");
    CartellaProgramma = dir / "programma/";
    fs::create_directories(CartellaProgramma);
    std::string errore;
    EXPECT_EQ(Percorso_Impostazioni(errore), CartellaProgramma + "GlobalSetting.dat");
    EXPECT_EQ(errore, "");
    EXPECT_EQ(Cartella_Log(), CartellaProgramma);
    EXPECT_FALSE(fs::exists(dir / "config"));
    EXPECT_FALSE(fs::exists(dir / "stato"));
}

TEST(Cartelle_Utente, Programma_Non_Scrivibile_Usa_Le_Cartelle_Dell_Utente) {
    prova::Cartella_Temporanea dir;
    chmod(dir.Percorso().c_str(), 0755);
    fs::create_directories(dir / "utente");
    prova::Variabile_Ambiente config("XDG_CONFIG_HOME", dir / "utente/config"),
        stato("XDG_STATE_HOME", dir / "utente/stato");
    CartellaProgramma = dir / "programma/";
    fs::create_directories(CartellaProgramma);
    prova::Scrivi_File(CartellaProgramma + "GlobalSetting.dat", "Language = 1\r\n");
    Chiudi_Log();

    Come_Utente_Senza_Diritti(CartellaProgramma, dir / "utente", Usa_Cartelle_Utente);

    // The installation is only read.
    EXPECT_EQ(prova::Leggi_File(CartellaProgramma + "GlobalSetting.dat"), "Language = 1\r\n");
    std::size_t file = 0;
    for ([[maybe_unused]] const auto& voce : fs::directory_iterator(CartellaProgramma))
        ++file;
    EXPECT_EQ(file, 1u);
}

} // namespace orvalis
