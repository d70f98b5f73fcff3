#include "common/Registro_Di_Windows.h"
#include "engine/Configurazione.h"
#include "engine/Mittente.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

class Mittente : public ::testing::Test {
protected:
    void Account(const std::string& nome, const std::string& indirizzo) {
        Registry_SetValue(HKEY_CURRENT_USER, Configurazione::Chiave_Account,
                          Configurazione::Valore_Account_Predefinito, nome);
        if (!indirizzo.empty())
            Registry_SetValue(HKEY_CURRENT_USER, std::string(Configurazione::Chiave_Elenco_Account) + nome,
                              Configurazione::Valore_Indirizzo_SMTP, indirizzo);
    }
    std::string Resolv(const std::string& contenuto) {
        prova::Scrivi_File(radice / "resolv.conf", contenuto);
        return radice / "resolv.conf";
    }
    prova::Cartella_Temporanea radice;
    prova::Variabile_Ambiente ambiente{"ORVALIS_ROOT", radice.Percorso()};
    prova::Variabile_Ambiente dns{"ORVALIS_RESOLV_CONF", Resolv("nameserver 127.62.0.1\n")};
};

TEST_F(Mittente, DaAccountOPredefiniti) {
    struct Caso {
        const char* nome;
        const char* account;
        const char* indirizzo;
        std::string helo, mail_from;
    };
    const Caso casi[] = {
        {"no account", "", "", Configurazione::HELO_Predefinito, Configurazione::MAIL_FROM_Predefinito},
        {"a two-character account is no account", "ab", "x@ab.cd", Configurazione::HELO_Predefinito,
         Configurazione::MAIL_FROM_Predefinito},
        {"an account's address", "Posta", "mario@esempio.it", "esempio.it", "mario@esempio.it"},
        {"an address without local part", "Posta", "@esempio.it", Configurazione::HELO_Predefinito,
         "@esempio.it"},
        {"an account without address", "Posta", "", Configurazione::HELO_Predefinito,
         Configurazione::MAIL_FROM_Predefinito},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Registry_DeleteValue(HKEY_CURRENT_USER, Configurazione::Chiave_Account,
                             Configurazione::Valore_Account_Predefinito);
        Registry_DeleteValue(HKEY_CURRENT_USER, std::string(Configurazione::Chiave_Elenco_Account) + "Posta",
                             Configurazione::Valore_Indirizzo_SMTP);
        if (*c.account) Account(c.account, c.indirizzo);
        std::string helo = "prima", mail_from = "prima";
        Recupera_HELO_E_MAIL_FROM(helo, mail_from);
        EXPECT_EQ(helo, c.helo);
        EXPECT_EQ(mail_from, c.mail_from);
    }
}

TEST_F(Mittente, SenzaServerDNSNienteCambia) {
    Account("Posta", "mario@esempio.it");
    prova::Variabile_Ambiente vuoto{"ORVALIS_RESOLV_CONF", Resolv("# no servers\n")};
    std::string helo, mail_from = "resta";
    Recupera_HELO_E_MAIL_FROM(helo, mail_from);
    EXPECT_EQ(helo, "");
    EXPECT_EQ(mail_from, "resta");
}

TEST(Valore_Per_Comando, TagliaAlPrimoAcapo) {
    EXPECT_EQ(Valore_Per_Comando("ab.cd"), "ab.cd");
    EXPECT_EQ(Valore_Per_Comando("ab.cd\r\nRSET"), "ab.cd");
    EXPECT_EQ(Valore_Per_Comando("ab.cd\nDATA"), "ab.cd");
    EXPECT_EQ(Valore_Per_Comando("\rx"), "");
}

} // namespace
} // namespace orvalis
