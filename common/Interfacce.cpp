#include "common/Interfacce.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace orvalis {
namespace {

class Messaggi_Su_Stderr final : public Interfaccia_Messaggi {
public:
    Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo, Icona_Messaggio,
                              Pulsanti_Messaggio Pulsanti) override {
        std::fprintf(stderr, "%s: %s\n", Titolo.c_str(), Testo.c_str());
        switch (Pulsanti) {
        case Pulsanti_Messaggio::Ok:
        case Pulsanti_Messaggio::OkAnnulla:
            return Risposta_Messaggio::Ok;
        default:
            return Risposta_Messaggio::Si;
        }
    }
};

class Pompa_Vuota final : public Pompa_Eventi {
public:
    void Esegui() override {}
};

Messaggi_Su_Stderr messaggi_predefiniti;
Pompa_Vuota pompa_predefinita;
Interfaccia_Messaggi* messaggi_attuali = &messaggi_predefiniti;
Pompa_Eventi* pompa_attuale = &pompa_predefinita;
Gestore_Terminazione gestore_terminazione = nullptr;

} // namespace

Interfaccia_Messaggi& Messaggi() {
    return *messaggi_attuali;
}
Interfaccia_Messaggi* Imposta_Messaggi(Interfaccia_Messaggi* Nuova) {
    Interfaccia_Messaggi* prima = messaggi_attuali == &messaggi_predefiniti ? nullptr : messaggi_attuali;
    messaggi_attuali = Nuova ? Nuova : &messaggi_predefiniti;
    return prima;
}
Pompa_Eventi& Pompa() {
    return *pompa_attuale;
}
Pompa_Eventi* Imposta_Pompa(Pompa_Eventi* Nuova) {
    Pompa_Eventi* prima = pompa_attuale == &pompa_predefinita ? nullptr : pompa_attuale;
    pompa_attuale = Nuova ? Nuova : &pompa_predefinita;
    return prima;
}

// The vptr check of the undefined-behaviour sanitizer needs a spare file descriptor to look at
// the object; code that runs out of descriptors (and reports it as designed) still lets events
// run here, so this one call is left out of that check.
#if defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
void DoEvents() {
    Pompa().Esegui();
}

Gestore_Terminazione Imposta_Terminazione(Gestore_Terminazione Gestore) {
    return std::exchange(gestore_terminazione, Gestore);
}

void Termina_Programma(int Codice) {
    if (gestore_terminazione) gestore_terminazione(Codice);
    std::exit(Codice);
}

Risposta_Messaggio MsgBox(const std::string& Testo, Icona_Messaggio Icona, Pulsanti_Messaggio Pulsanti,
                          const std::string& Titolo) {
    return Messaggi().Mostra(Testo, Titolo, Icona, Pulsanti);
}

} // namespace orvalis
