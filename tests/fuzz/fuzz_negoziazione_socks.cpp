// Feeds arbitrary proxy replies to the SOCKS5 negotiation. Input: the first byte chooses whether a
// user name is offered and how the rest is cut into receives (its pieces sized by the following
// bytes), the rest is what the proxy sends.
//
// Besides crashes it checks what must hold for any reply: the negotiation ends in success only
// after sending a CONNECT request; a failure always has a reason; the bytes past the proxy's
// replies are returned whole; a reader that takes only Byte_Attesi never reads past them.
#include "engine/Proxy_SOCKS.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Deve(bool Condizione, const char* Cosa) {
    if (!Condizione) {
        std::fprintf(stderr, "broken: %s\n", Cosa);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    if (dimensione < 2) return 0;
    const bool utente = dati[0] & 1;
    const std::size_t passo = 1 + (dati[1] & 0x0F);
    const std::string flusso(reinterpret_cast<const char*>(dati) + 2, dimensione - 2);

    for (const bool su_richiesta : {false, true}) {
        Negoziazione_SOCKS5 n(0x0100007F, 25, utente ? "utente" : "", utente ? "password" : "");
        bool connect_inviato = false;
        std::size_t letti = 0;
        while (n.Stato() == Stato_Negoziazione::In_Corso && letti < flusso.size()) {
            const std::string d = n.Da_Inviare();
            if (d.size() == 10 && d[0] == 5 && d[1] == 1) connect_inviato = true;
            std::size_t quanti = std::min(passo, flusso.size() - letti);
            if (su_richiesta) quanti = std::min(quanti, n.Byte_Attesi());
            Deve(quanti > 0 || !su_richiesta, "a negotiation in progress awaits bytes");
            n.Ricevuti(std::string_view(flusso).substr(letti, quanti));
            letti += quanti;
        }
        if (n.Stato() == Stato_Negoziazione::In_Corso) n.Chiuso();
        Deve(n.Stato() != Stato_Negoziazione::In_Corso, "a close ends the negotiation");
        if (n.Stato() == Stato_Negoziazione::Fallita) {
            Deve(!n.Errore().empty(), "a failure has a reason");
            Deve(n.Avanzo().empty(), "a failure leaves nothing to the caller");
        } else {
            Deve(connect_inviato, "success only after the CONNECT request");
            const std::string avanzo = n.Avanzo();
            if (su_richiesta)
                Deve(avanzo.empty(), "a reader that takes what is awaited never reads past the replies");
            Deve(avanzo.size() <= letti && flusso.compare(letti - avanzo.size(), avanzo.size(), avanzo) == 0,
                 "the rest is the last bytes read");
        }
    }
    return 0;
}
