/*
 * Turns the list rows into the results report. Each row's outcome picks one of three categories,
 * the chosen categories filter the rows, and each kept row becomes one line. Scrivi_Rapporto feeds
 * those lines into an atomic file that is confirmed only after every line was written.
 */
#include "engine/Rapporto.h"

#include "core/Lingua.h"
#include "core/Testi.h"
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"

namespace orvalis {

namespace {

// Characters, not bytes: a UTF-8 address pads by what is seen.
std::size_t Caratteri(std::string_view Testo) {
    std::size_t n = 0;
    for (const unsigned char c : Testo)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

int Categoria_Rapporto(int Esito) {
    switch (Esito) {
    case 0:
        return Categorie_Rapporto::Valida;
    case 2:
    case 3:
    case 4:
    case 9:
    case 17:
        return Categorie_Rapporto::Invalida;
    default:
        return Categorie_Rapporto::Non_Verificata;
    }
}

std::string Riga_Rapporto(std::string_view Indirizzo, std::string_view Stato, bool Solo_Indirizzi) {
    std::string riga(Indirizzo);
    if (Solo_Indirizzi) return riga;
    const std::size_t larghezza = Caratteri(Indirizzo);
    // For that example this adds 54 blanks, so the arrows line up for addresses of up to 60
    // characters.
    if (larghezza < 60) riga.append(60 - larghezza, ' ');
    riga += "===> ";
    riga += Stato.empty() ? Traduci(Testi::Rapporto_Stato_Vuoto) : std::string(Stato);
    return riga;
}

bool Scrivi_Rapporto(const std::string& Percorso, const Scelta_Rapporto& Scelta, std::string& Errore) {
    File_Atomico file;
    if (!file.Apri(Percorso, Errore)) return false;
    return Scrivi_Righe_Rapporto(Scelta, [&](std::string_view Riga) { return file.Scrivi(Riga, Errore); }) &&
           file.Conferma(Errore);
}

bool Scrivi_Righe_Rapporto(const Scelta_Rapporto& Scelta,
                           const std::function<bool(std::string_view)>& Scrivi) {
    // Indexed by category, so the order must match Categorie_Rapporto's values 0, 1, 2.
    const bool scritte[3] = {Scelta.Validi, Scelta.Non_Validi, Scelta.Non_Verificati};
    // Row 0 is never written, and the loop stops at whichever is smaller: rows started or rows in
    // the list.
    const std::int32_t ultima = std::min<std::int32_t>(Num_Email_Avviate, ListView1.Conta());
    for (std::int32_t r = 1; r <= ultima; ++r) {
        // A row past the end of Array_Stato counts as pending, so it lands among the not verified.
        const int esito = static_cast<std::size_t>(r) < Array_Stato.size()
                              ? Array_Stato[static_cast<std::size_t>(r)].Esito
                              : Esiti::In_Attesa;
        if (!scritte[Categoria_Rapporto(esito)]) continue;
        if (!Scrivi(Riga_Rapporto(ListView1.Testo(r), ListView1.Sotto_Voce(r, 2), Scelta.Solo_Indirizzi) +
                    "\r\n"))
            return false;
    }
    return true;
}

} // namespace orvalis
