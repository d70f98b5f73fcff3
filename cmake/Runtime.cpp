// The shared run-time library is made of the static libraries linked whole; this file only gives
// the target a source of its own and a version mark that programs can ask for.
#include "common/Versione.h"

extern "C" const char* Orvalis_Versione_Runtime() {
    return orvalis::Versione_Programma;
}
