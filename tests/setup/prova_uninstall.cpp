// The uninstaller's run with a scripted user: answers its question with the first argument
// ("si" or "no") and prints every message box it would show, for the end-to-end test. The second
// argument is the folder the uninstaller runs from.
#include "common/Interfacce.h"
#include "common/Registro_Di_Windows.h"
#include "uninstall/Disinstallazione.h"

#include <cstdio>
#include <string>

namespace {

class Utente final : public orvalis::Interfaccia_Messaggi {
public:
    explicit Utente(bool Si) : si_(Si) {}
    orvalis::Risposta_Messaggio Mostra(const std::string& Testo, const std::string& Titolo,
                                       orvalis::Icona_Messaggio,
                                       orvalis::Pulsanti_Messaggio Pulsanti) override {
        std::printf("[%s] %s\n", Titolo.c_str(), Testo.c_str());
        if (Pulsanti != orvalis::Pulsanti_Messaggio::SiNo &&
            Pulsanti != orvalis::Pulsanti_Messaggio::SiNo_Predefinito_No)
            return orvalis::Risposta_Messaggio::Ok;
        return si_ ? orvalis::Risposta_Messaggio::Si : orvalis::Risposta_Messaggio::No;
    }

private:
    bool si_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Utente utente(std::string(argv[1]) == "si");
    orvalis::Imposta_Messaggi(&utente);
    orvalis::Registry_Intercetta_Errori(true);
    const int codice = orvalis::uninstall::Esegui_Uninstall(argv[2]);
    std::fflush(stdout);
    return codice;
}
