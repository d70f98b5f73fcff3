#include "engine/Rilevatori.h"

#include "engine/QueryMX.h"
#include "shell/core/Impostazioni.h"

namespace orvalis {

void Installa_Rilevatori_Rete() {
    Imposta_Rilevatore_DNS(
        [](std::string& Primario, std::string& Secondario) { Trova_Server_DNS(Primario, Secondario); });
}

} // namespace orvalis
