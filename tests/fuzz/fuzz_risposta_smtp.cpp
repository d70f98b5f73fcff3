// Feeds arbitrary server replies to the SMTP reply handling: the outcome of a reply against the
// code the conversation expects, and the activity-log lines built from it. Input: the first byte
// picks the expected code, the rest up to a NUL byte is the reply, anything after it the address
// the row shows.
//
// Besides crashes it checks what must hold for any reply: the outcome is one the phase loop knows;
// a reply that does not begin with three digits is never taken as accepted; the log lines keep
// their fixed width, prefix and ending whatever the text holds.
#include "engine/Esiti.h"
#include "engine/ModuloVerificaEmail.h"

#include <algorithm>
#include <cctype>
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

bool Esito_Noto(std::uint8_t e) {
    using namespace orvalis::Esiti;
    for (const std::uint8_t n : {Valido, Utente_Sconosciuto, Rifiuto_Temporaneo, Risposta_552,
                                 Risposta_Inattesa, Risposta_452, Risposta_501, Rifiuto_Politica})
        if (e == n) return true;
    return false;
}

bool Tre_Cifre(const std::string& r) {
    return r.size() >= 3 && std::all_of(r.begin(), r.begin() + 3, [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// A log line: the fixed-width text column, then the address in brackets and CR LF.
void Riga_Ben_Formata(const std::string& Riga, const char* Prefisso, const std::string& Indirizzo) {
    const std::string coda = "(" + Indirizzo + ")\r\n";
    Deve(Riga.size() == 100 + coda.size(), "a log line is 100 characters plus the address");
    Deve(Riga.rfind(Prefisso, 0) == 0, "a log line starts with its marker");
    Deve(Riga.compare(100, std::string::npos, coda) == 0, "a log line ends with the address and CR LF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    if (dimensione == 0) return 0;
    const int atteso = (dati[0] & 1) ? 250 : 220;
    const std::string resto(reinterpret_cast<const char*>(dati) + 1, dimensione - 1);
    const std::size_t nul = resto.find('\0');
    std::string risposta = resto.substr(0, nul);
    const std::string indirizzo = nul == std::string::npos ? "utente@ab.cd" : resto.substr(nul + 1);
    // The wait hands on replies without carriage returns.
    risposta.erase(std::remove(risposta.begin(), risposta.end(), '\r'), risposta.end());

    const auto fase = static_cast<std::int16_t>(atteso == 220 ? 0 : (dati[0] >> 1) % 4);
    const std::uint8_t esito = Giudica_Risposta(fase, risposta);
    Deve(Esito_Noto(esito), "the outcome is one of the reply outcomes");
    if (!Tre_Cifre(risposta)) Deve(esito != Esiti::Valido, "a reply without a code is never accepted");
    Deve(Giudica_Risposta(fase, risposta) == esito, "the same reply gives the same outcome");
    if (fase != 3)
        Deve(Classifica_Esito(esito) != Categorie::Invalida, "only RCPT TO can make an address invalid");
    const Prova_Esito prova = Prova_Della_Risposta(fase, risposta);
    Deve(prova.Testo.size() <= Lunghezza_Massima_Prova, "the evidence is bounded");
    Deve(std::none_of(prova.Testo.begin(), prova.Testo.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
         "the evidence holds no control byte");

    Riga_Ben_Formata(Riga_Log_Ricezione(risposta, indirizzo), "<RECV> - ", indirizzo);
    Riga_Ben_Formata(Riga_Log_Invio(risposta, indirizzo), "<SEND> - ", indirizzo);
    const std::string fine = Riga_Log_Fine(risposta, indirizzo);
    Deve(fine.size() == 10 + std::min<std::size_t>(risposta.size(), 3) + 30 + indirizzo.size() + 10,
         "the end line holds the code, the address and its margins");
    return 0;
}
