// Feeds arbitrary bytes to the Excel source backend through a file, as the loader opens it: the
// catalog, then every column of every sheet. Then as the verified copy uses it: the workbook
// opened for writing, some addresses of the first sheet's first column cleared, the sheet rebuilt
// from every other row, the workbook written back and read again. The input is also read as a
// bare workbook stream by the reader of formula values (which otherwise runs in the reading child,
// where a fault would not reach the fuzzer) and by the record-level editor of the copy, which
// takes out every third row of each sheet and empties a few cells.
#include "sources/Backend_Excel.h"
#include "sources/Caricamento.h"
#include "sources/Cartella_Biff8.h"
#include "tests/fuzz/Lettura_Completa.h"

#include <cstdio>
#include <map>

namespace {

std::string Stringa(const std::string& percorso) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + percorso +
           ";Extended Properties=\"Excel 8.0;HDR=No;\";";
}

void Scrittura(const std::uint8_t* dati, std::size_t dimensione) {
    using namespace orvalis;
    const std::string& cartella = fuzz::Cartella_Di_Lavoro("fuzz_xls");
    if (cartella.empty()) return;
    const std::string copia = cartella + "/copia.xls";
    if (FILE* f = std::fopen(copia.c_str(), "wb")) {
        if (dimensione) std::fwrite(dati, 1, dimensione, f);
        std::fclose(f);
    }
    Errore_DB e;
    auto cnn = Apri_Connessione(Stringa(copia), e, true);
    std::vector<Tabella_Catalogo> catalogo;
    if (!cnn || !cnn->Catalogo(catalogo, e) || catalogo.empty() || catalogo[0].Colonne.empty()) return;
    const std::string tabella = catalogo[0].Nome, campo = catalogo[0].Colonne[0];
    if (!cnn->Scrittura_Possibile(tabella, campo, true, e)) return;
    std::vector<Riga_Copia> valori;
    std::vector<bool> tenute;
    if (auto rs = cnn->Apri({tabella, campo}, e)) {
        while (!rs->Fine()) {
            const Valore_DB v = rs->Campo(0);
            std::string_view testo;
            if (Testo_Da_Caricare(v, testo) && valori.size() < 8)
                valori.push_back({static_cast<std::uint32_t>(tenute.size()), std::string(testo)});
            tenute.push_back(tenute.size() % 2 == 0);
            if (!rs->Avanza(e)) break;
        }
    }
    const Valore_Svuotato modi[] = {Valore_Svuotato::Vuoto, Valore_Svuotato::Null, Valore_Svuotato::Spazio};
    for (std::size_t i = 0; i < valori.size(); ++i)
        cnn->Svuota_Campo(tabella, campo, modi[i % 3], valori[i], e);
    if (!cnn->Salva_Modifiche(e)) return;
    Ricostruisci_Foglio_Excel(*cnn, tabella, copia, tenute, e);
    if (!cnn->Salva_Modifiche(e)) return;
    cnn.reset();
    fuzz::Leggi_Tutte_Le_Tabelle(Stringa(copia));
}

void Modifica_Flusso(std::string_view flusso) {
    using namespace orvalis;
    Cartella_Biff8 c;
    Errore_DB e;
    if (!c.Leggi(std::string(flusso), e)) return;
    std::map<int, Modifiche_Foglio> modifiche;
    for (std::size_t f = 0; f < c.Numero_Fogli(); ++f) {
        Modifiche_Foglio m;
        m.Righe_Tolte.resize(200);
        for (std::size_t r = 0; r < m.Righe_Tolte.size(); r += 3)
            m.Righe_Tolte[r] = true;
        c.Motivo_Righe_Fisse(static_cast<int>(f), m.Righe_Tolte);
        c.Motivo_Celle_Fisse(static_cast<int>(f), 0, m.Righe_Tolte);
        m.Celle_Svuotate[(4u << 16) | 0] = Valore_Svuotato::Spazio;
        m.Celle_Svuotate[(1u << 16) | 1] = Valore_Svuotato::Null;
        modifiche[static_cast<int>(f)] = m;
    }
    std::string uscita;
    c.Scrivi(modifiche, uscita, e);
    for (auto& [f, m] : modifiche)
        m.Righe_Tolte.clear();
    c.Scrivi(modifiche, uscita, e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const std::string percorso = orvalis::fuzz::File_In_Memoria("fuzz.xls", dati, dimensione);
    if (percorso.empty()) return 0;
    orvalis::fuzz::Leggi_Tutte_Le_Tabelle(Stringa(percorso));
    Scrittura(dati, dimensione);
    orvalis::Valori_Non_Letti_Da_Freexl(std::string_view(reinterpret_cast<const char*>(dati), dimensione));
    Modifica_Flusso(std::string_view(reinterpret_cast<const char*>(dati), dimensione));
    return 0;
}
