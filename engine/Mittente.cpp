/*
 * Works out the HELO name and MAIL FROM address. The address is read from the current user's
 * registry entry for the default account, and HELO is that address's domain. Failing that, the
 * routines fall back to configured defaults or a reverse lookup through the primary DNS server. On
 * an exception, each routine reports the step it reached.
 */
#include "engine/Mittente.h"

#include "common/Registro_Di_Windows.h"
#include "engine/Configurazione.h"
#include "engine/Errore_Routine.h"
#include "engine/QueryMX.h"
#include "engine/Socket.h"

namespace orvalis {

std::string Indirizzo_Email_Locale() {
    int passo = 1;
    try {
        const std::string account = Registry_GetValue(HKEY_CURRENT_USER, Configurazione::Chiave_Account,
                                                      Configurazione::Valore_Account_Predefinito);
        // An account name under three characters counts as none, so the result is empty.
        if (account.size() < 3) return {};
        passo = 2;
        return Registry_GetValue(HKEY_CURRENT_USER,
                                 std::string(Configurazione::Chiave_Elenco_Account) + account,
                                 Configurazione::Valore_Indirizzo_SMTP);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Indirizzo_Email_Locale", passo, e);
        return {};
    }
}

void Recupera_HELO_E_MAIL_FROM(std::string& HELO, std::string& MAIL_FROM) {
    int passo = 1;
    try {
        std::string primario, secondario;
        Trova_Server_DNS(primario, secondario);
        std::int32_t errore = 0;
        const std::uint32_t server = primario.empty() ? 0 : SockResolve(primario, errore);
        // Without a resolved primary DNS server, both outputs stay as the caller passed them.
        if (server == 0 || server == Indirizzo_Non_Risolto) return;

        passo = 2;
        const std::string locale = Indirizzo_Email_Locale();
        passo = 3;
        const auto chiocciola = locale.find('@');
        if (!locale.empty() && chiocciola != std::string::npos && chiocciola > 0)
            HELO = locale.substr(chiocciola + 1);
        else
            HELO = Configurazione::HELO_Predefinito;
        passo = 4;
        MAIL_FROM = Indirizzo_Email_Locale();
        passo = 5;
        if (HELO.empty()) {
            std::int32_t stato = 0;
            HELO = Risolvi_Inverso(server, SockLocalAddress(), Configurazione::Timeout_Risolvi_Inverso_Ms,
                                   stato);
        }
        passo = 6;
        if (MAIL_FROM.empty()) MAIL_FROM = Configurazione::MAIL_FROM_Predefinito;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Recupera_HELO_E_MAIL_FROM", passo, e);
    }
}

std::string Valore_Per_Comando(const std::string& Valore) {
    // Keeps the text up to the first CR or LF, so "x\r\nRSET" gives "x" and the value never adds a
    // second command line.
    return Valore.substr(0, Valore.find_first_of("\r\n"));
}

} // namespace orvalis
