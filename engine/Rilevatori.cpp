/*
 * Hands the settings reader two callbacks: one fills the primary and secondary DNS servers through
 * Trova_Server_DNS, the other fills HELO and MAIL FROM.
 */
#include "engine/Rilevatori.h"

#include "core/Impostazioni.h"
#include "engine/Mittente.h"
#include "engine/QueryMX.h"

namespace orvalis {

void Installa_Rilevatori_Rete() {
    Imposta_Rilevatore_DNS(
        [](std::string& Primario, std::string& Secondario) { Trova_Server_DNS(Primario, Secondario); });
    Imposta_Rilevatore_Mittente(
        [](std::string& HELO, std::string& MAIL_FROM) { Recupera_HELO_E_MAIL_FROM(HELO, MAIL_FROM); });
}

} // namespace orvalis
