/*
 * Keeps the one front end the engine calls through, starting with a static default that prints
 * each notice to stderr; Interfaccia() dereferences whichever is current.
 */
#include "engine/Interfaccia_Verifica.h"

#include <cstdio>

namespace orvalis {

namespace {
class Interfaccia_Predefinita final : public Interfaccia_Verifica {
public:
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int) override {
        std::fprintf(stderr, "%s: %s\n", Titolo.c_str(), Testo.c_str());
    }
};
Interfaccia_Predefinita interfaccia_predefinita;
Interfaccia_Verifica* interfaccia = &interfaccia_predefinita;
} // namespace

Interfaccia_Verifica& Interfaccia() {
    return *interfaccia;
}
Interfaccia_Verifica* Imposta_Interfaccia(Interfaccia_Verifica* I) {
    // The default is reported as nullptr, so passing the result back in restores exactly what was
    // there.
    Interfaccia_Verifica* prima = interfaccia == &interfaccia_predefinita ? nullptr : interfaccia;
    interfaccia = I ? I : &interfaccia_predefinita;
    return prima;
}

} // namespace orvalis
