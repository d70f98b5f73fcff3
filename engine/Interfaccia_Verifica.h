// What the engine asks of the front end during a run beyond the window's values: notices, scrolling,
// the pointer.
#pragma once

#include <cstdint>
#include <string>

namespace orvalis {

// What the engine asks of the window beyond the values above: notices, scrolling, the pointer.
// The desktop program implements it with Qt; orvalis-cli and the tests with their own.
class Interfaccia_Verifica {
public:
    virtual ~Interfaccia_Verifica() = default;
    // The notification balloon; Secondi is how long it stays.
    virtual void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int Secondi) = 0;
    // Keep a newly taken row in view (auto-scroll is on).
    virtual void Mostra_Riga(std::int32_t /*Riga*/) {}
    // The hourglass pointer on or off.
    virtual void Cursore_Occupato(bool /*Occupato*/) {}
};
Interfaccia_Verifica& Interfaccia();
// nullptr restores the default (notices on stderr); returns the one replaced (nullptr: the default).
// Front ends install it through sources/Porte_Interfaccia.h.
Interfaccia_Verifica* Imposta_Interfaccia(Interfaccia_Verifica* I);

} // namespace orvalis
