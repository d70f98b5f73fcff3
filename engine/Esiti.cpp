#include "engine/Esiti.h"

namespace orvalis {

int Classifica_Esito(int Esito) {
    switch (Esito) {
    case 0:
        return 0;
    case 8:
    case 10:
    case 12:
    case 14:
    case 15:
    case 18:
    case 19:
    case 31:
    case 32:
        return 1;
    default:
        return 2;
    }
}

} // namespace orvalis
