// Loads N addresses (default 1 000 000) into the address list and prints the time taken, the bytes
// the list holds per row, and the process's peak memory. Then gives every row a finished result
// (mail exchanger, state, note, tooltips, colours, icon) to show the cost of a completed run.
//   bench_modello [N]
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {
long Picco_KB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char** argv) {
    using namespace orvalis;
    using Orologio = std::chrono::steady_clock;
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const long picco_iniziale = Picco_KB();

    std::string indirizzo;
    std::size_t byte_testi = 0;
    const auto t0 = Orologio::now();
    ListView1.Inizia_Aggiunte();
    for (long i = 0; i < n; ++i) {
        indirizzo = "utente." + std::to_string(i) + "@dominio" + std::to_string(i % 1000) + ".example.com";
        byte_testi += indirizzo.size();
        ListView1.Aggiungi(indirizzo);
    }
    ListView1.Fine_Aggiunte();
    const auto t1 = Orologio::now();
    const double ms_carico = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double per_riga = static_cast<double>(ListView1.Memoria_Usata()) / static_cast<double>(n);
    const double testo_medio = static_cast<double>(byte_testi) / static_cast<double>(n);
    std::printf("rows loaded:            %ld\n", n);
    std::printf("load time:              %.1f ms (%.0f rows/s)\n", ms_carico, n / (ms_carico / 1000.0));
    std::printf("list bytes per row:     %.1f (average address text %.1f bytes, so %.1f besides the text)\n",
                per_riga, testo_medio, per_riga - testo_medio);
    std::printf("peak RSS after loading: %.1f MB (%.1f MB before)\n", Picco_KB() / 1024.0,
                picco_iniziale / 1024.0);

    // A finished run: every row gets its texts the way result recording writes them.
    const auto t2 = Orologio::now();
    for (long riga = 1; riga <= n; ++riga) {
        const auto r = static_cast<std::int32_t>(riga);
        const bool valido = riga % 3 != 0;
        ListView1.Imposta_Sotto_Voce(r, 1, "mx" + std::to_string(riga % 1000) + ".example.com");
        ListView1.Imposta_Sotto_Voce(r, 2, valido ? "OK" : "User unknown");
        ListView1.Imposta_Sotto_Voce(r, 3, valido ? "Valid" : "Invalid");
        const std::string spiegazione = "The address '" + std::string(ListView1.Testo(r)) + "' exists";
        ListView1.Imposta_Tag_Sotto_Voce(r, 1, "Mail exchanger");
        ListView1.Imposta_Tag_Sotto_Voce(r, 2, spiegazione);
        ListView1.Imposta_Tag_Sotto_Voce(r, 3, spiegazione);
        ListView1.Imposta_Colore_Sotto_Voce(r, 2, valido ? RGB(0, 130, 255) : RGB(160, 160, 160));
        ListView1.Imposta_Colore_Sotto_Voce(r, 3, valido ? RGB(0, 130, 255) : RGB(160, 160, 160));
        ListView1.Imposta_Icona(r, valido ? Icone::Valida : Icone::Invalida);
        ListView1.Imposta_Segno_Invalido(r, !valido);
    }
    const auto t3 = Orologio::now();
    std::printf("results written:        %.1f ms\n",
                std::chrono::duration<double, std::milli>(t3 - t2).count());
    std::printf("list bytes per row:     %.1f after the run (a unique tooltip per row)\n",
                static_cast<double>(ListView1.Memoria_Usata()) / static_cast<double>(n));
    std::printf("peak RSS after the run: %.1f MB\n", Picco_KB() / 1024.0);
    return 0;
}
