// Feeds arbitrary bytes to the HTML source reader (charset detection, conversion, parsing, tables)
// and then to its writer, as the verified copy uses it: the page opened for writing, its first
// table's first field checked, the first values of that field dropped or cleared, the page saved.
#include "sources/Caricamento.h"
#include "sources/Lettore_Html.h"
#include "sources/Tipi_Sorgente.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    std::vector<Tabella_Memoria> tabelle;
    Errore_DB errore;
    if (!Leggi_Tabelle_Html(std::string_view(reinterpret_cast<const char*>(dati), dimensione), tabelle,
                            errore) ||
        tabelle.empty() || tabelle[0].Catalogo.Colonne.empty())
        return 0;
    const std::string& cartella = fuzz::Cartella_Di_Lavoro("fuzz_html");
    if (cartella.empty()) return 0;
    const std::string pagina = cartella + "/pagina.html";
    if (FILE* f = std::fopen(pagina.c_str(), "wb")) {
        const bool scritto = dimensione == 0 || std::fwrite(dati, 1, dimensione, f) == dimensione;
        std::fclose(f);
        if (!scritto) return 0;
    } else {
        return 0;
    }
    auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Html, pagina), errore, true);
    if (!cnn) return 0;
    const std::string& tabella = tabelle[0].Catalogo.Nome;
    const std::string& campo = tabelle[0].Catalogo.Colonne[0];
    // The way of dropping from the input's length, so that every seed tries another.
    const std::size_t modo = dimensione % 4;
    if (!cnn->Scrittura_Possibile(tabella, campo, modo != 0, errore)) return 0;
    const Valore_Svuotato nuovo[] = {Valore_Svuotato::Vuoto, Valore_Svuotato::Vuoto, Valore_Svuotato::Null,
                                     Valore_Svuotato::Spazio};
    std::size_t fatti = 0;
    for (std::size_t r = 0; r < tabelle[0].Righe.size(); ++r) {
        const auto& riga = tabelle[0].Righe[r];
        std::string_view testo;
        if (riga.empty() || !Testo_Da_Caricare(riga[0], testo) || fatti++ % 2 == 1) continue;
        const Riga_Copia rc{static_cast<std::uint32_t>(r), std::string(testo)};
        const bool ok = modo == 0 ? cnn->Elimina_Riga(tabella, campo, rc, errore)
                                  : cnn->Svuota_Campo(tabella, campo, nuovo[modo], rc, errore);
        if (!ok) return 0;
    }
    if (!cnn->Salva_Modifiche(errore)) return 0;
    fuzz::Leggi_Tutte_Le_Tabelle(Stringa_Connessione(Tipi::Html, pagina));
    return 0;
}
