// A state file loaded over a list opened before it: the rows now shown are the state's, so the
// earlier list's verified copy must be neither made nor touched from them.
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Esiti.h"
#include "engine/File_Stato.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "sources/Caricamento.h"
#include "sources/Lista_Verificata.h"
#include "sources/Porte_Interfaccia.h"
#include "tests/support/Supporto.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {
namespace {

class Stato_E_Copia : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir_.Percorso();
        Azzera_Lavagna();
        TestiLingua[Testi::Messaggio_Stato_Senza_Copia] = "T943";
        Resetta();
        GlobalSetting.MailingList_Create = 1;
        GlobalSetting.MailingList_Delete_Ivalid_Addresses = 1;
        GlobalSetting.MailingList_Delete_Uncertan_Addresses = 0;
        GlobalSetting.MailingList_Delete_Mode = 0;
        GlobalSetting.MailingList_Overwrite_Mode = 0;
        copia_.Intervallo_Riscrittura = 0;
    }
    void TearDown() override {
        GlobalSetting.MailingList_Create = 0;
        Dimentica_Lista_Caricata();
        Resetta();
    }
    std::string File(const std::string& nome) const { return dir_ / nome; }
    // What a run does with the copy: prepared at its start, told of every finished row, concluded.
    void Esegui_Giro() {
        copia_.Prepara_Lista_Verificata();
        for (std::int32_t r = 1; r <= ListView1.Conta() && r < static_cast<std::int32_t>(Array_Stato.size());
             ++r)
            if (FrmStart.Lista_Verificata_Disattivata == 0 && !FrmStart.Connessione_Lista_Verificata.empty())
                copia_.Elimina_Email(Array_Stato[static_cast<std::size_t>(r)].Esito, r,
                                     std::string(ListView1.Testo(r)));
        copia_.Concludi_Lista_Verificata();
    }

    prova::Cartella_Temporanea dir_;
    prova::Messaggi_Registrati messaggi_;
    Copia_Verificata copia_;
};

TEST_F(Stato_E_Copia, UnoStatoCaricatoNonToccaLaCopiaDellaListaDiPrima) {
    const std::string lista_a = "a1@esempio.it\r\na2@esempio.it\r\n";
    prova::Scrivi_File(File("A.txt"), lista_a);
    // A copy of A from an earlier run, which must stay as it is.
    prova::Scrivi_File(File("A_Verified.txt"), "a1@esempio.it\r\n");
    // A state of another list B: one row finished invalid, one valid, one still to verify.
    const std::string u = std::to_string(Esiti::Utente_Sconosciuto), v = std::to_string(Esiti::Valido);
    prova::Scrivi_File(File("B.dat"), "b1@esempio.it#_#_#4#_#_#mx.esempio.it#_#_#" + u +
                                          "\r\nb2@esempio.it#_#_#4#_#_#mx.esempio.it#_#_#" + v +
                                          "\r\nb3@esempio.it\r\n");
    // The file of accept-all rows a save writes beside a state with valid rows (none marked).
    prova::Scrivi_File(File("B.dat.accept-all"), "");

    ASSERT_TRUE(Apri_File(File("A.txt")));
    ASSERT_FALSE(FrmStart.Connessione_Lista_Verificata.empty());
    messaggi_.Voci.clear();
    ASSERT_TRUE(Carica_Stato(File("B.dat")));
    ASSERT_EQ(ListView1.Conta(), 3);

    // The user is told once, at the load, that this run makes no copy.
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T943");

    Esegui_Giro();
    EXPECT_EQ(prova::Leggi_File(File("A_Verified.txt")), "a1@esempio.it\r\n");
    EXPECT_EQ(prova::Leggi_File(File("A.txt")), lista_a);
    EXPECT_FALSE(std::filesystem::exists(File("B_Verified.txt")));
    for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
        EXPECT_EQ(f.path().filename().string().find("B_Verified"), std::string::npos) << f.path();

    // With the copy switched off nothing is said.
    GlobalSetting.MailingList_Create = 0;
    messaggi_.Voci.clear();
    ASSERT_TRUE(Carica_Stato(File("B.dat")));
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// The old copy cannot be deleted (a folder the program may not write to; as root write permission
// is not checked, so the run is made by a child process that has given up root): the log entry is
// the run's own, with the step and the system's reason.
TEST_F(Stato_E_Copia, LaCopiaVecchiaCheNonSiCancellaNelLogDelGiro) {
    const std::string cartella = dir_ / "sola_lettura";
    std::filesystem::create_directory(cartella);
    prova::Scrivi_File(cartella + "/l.txt", "a@esempio.it\r\n");
    prova::Scrivi_File(cartella + "/l_Verified.txt", "vecchia\r\n");
    ASSERT_TRUE(Apri_File(cartella + "/l.txt"));
    ::chmod(dir_.Percorso().c_str(), 0777);
    ::chmod(cartella.c_str(), 0555);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        copia_.Prepara_Lista_Verificata();
        ::_exit(FrmStart.Lista_Verificata_Disattivata == -1 ? 0 : 1);
    }
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    ::chmod(cartella.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    EXPECT_EQ(prova::Leggi_File(cartella + "/l_Verified.txt"), "vecchia\r\n");
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(dir_.Percorso()))
        if (f.is_regular_file()) log += prova::Leggi_File(f.path().string());
    EXPECT_NE(log.find("Errore nella routine 'VerificaCompleta' Riga 1 errore: Permission denied"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("'Prepara_Lista_Verificata'"), std::string::npos) << log;
}

// A state that cannot be saved is reported with the system's error number.
TEST_F(Stato_E_Copia, StatoNonSalvatoColNumeroDiErrore) {
    prova::Scrivi_File(File("l.txt"), "a@esempio.it\r\n");
    ASSERT_TRUE(Apri_File(File("l.txt")));
    messaggi_.Voci.clear();
    EXPECT_FALSE(Salva_Stato(dir_ / "manca/stato.dat"));
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    const std::string& testo = messaggi_.Voci[0].Testo;
    EXPECT_EQ(testo.rfind("Errore nella routine 'Salva_Stato' riga 1 ", 0), 0u) << testo;
    EXPECT_NE(testo.find(" code: " + std::to_string(ENOENT)), std::string::npos) << testo;
}

} // namespace
} // namespace orvalis
