// Saving and loading the state file of a large run, next to loading a CSV list of the same rows.
// Each measurement runs in a child process of its own, so its peak memory is its own:
//   CSV load    "Apri File" on a one-address-per-line list of N rows
//   state save  the same list loaded, its rows as a finished run leaves them (30 % invalid, 70 %
//               valid, every tenth row not yet taken), then "Salva Stato" (the time of the save
//               alone; the peak includes the list it saves)
//   state load  "Carica Stato" of that file into an empty program
//   queue load  "Carica Stato" of a state whose every row was taken and none finished (each row
//               "-2", outcome 30: a run stopped early on a large list), into an empty program
// Each load counts as done only when every row came back, in order, with its address.
// The four alternate, round after round, so that a busy machine weighs on all of them alike.
//   bench_file_stato [ROWS [ROUNDS]]        (1 000 000 rows, 3 rounds by default)
#include "common/Condivisi.h"
#include "engine/Esiti.h"
#include "engine/File_Stato.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Risultati.h"
#include "engine/Stato_Verifica.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvalis;
using Orologio = std::chrono::steady_clock;

double Ms(Orologio::time_point Da, Orologio::time_point A) {
    return std::chrono::duration<double, std::milli>(A - Da).count();
}

// Runs Misura in a child; its result (milliseconds, or a negative number on failure) comes back
// through a pipe, the peak memory from wait4.
std::pair<double, double> In_Un_Figlio(const std::function<double()>& Misura) {
    int tubo[2];
    if (pipe(tubo) != 0) return {-1, 0};
    std::fflush(stdout);
    const pid_t figlio = fork();
    if (figlio == 0) {
        ::close(tubo[0]);
        const double ms = Misura();
        if (::write(tubo[1], &ms, sizeof ms) != sizeof ms) _exit(2);
        _exit(0);
    }
    ::close(tubo[1]);
    double ms = -1;
    if (::read(tubo[0], &ms, sizeof ms) != sizeof ms) ms = -1;
    ::close(tubo[0]);
    int stato = 0;
    rusage u{};
    wait4(figlio, &stato, 0, &u);
    return {ms, static_cast<double>(u.ru_maxrss) / 1024.0};
}

bool Carica_Lista(const std::string& Percorso) {
    static Scelta_Da_Opzioni scelta("", "");
    Porte_Interfaccia porte;
    porte.FrmTabelle = &scelta;
    Installa_Porte_Interfaccia(porte);
    return Apri_File(Percorso);
}

// The rows as a finished run leaves them: every tenth row not taken yet.
void Come_Dopo_Un_Giro() {
    const std::int32_t righe = ListView1.Conta();
    const std::int32_t prese = righe - righe / 10;
    Array_Stato.assign(1, Stato_Indirizzo{});
    Array_Stato.reserve(static_cast<std::size_t>(prese) + 1);
    for (std::int32_t r = 1; r <= prese; ++r) {
        Array_Stato.push_back({});
        Array_Stato.back().Fase = Fasi::MAIL_FROM;
        Array_Stato.back().Esito = Esiti::In_Attesa;
        int categoria = -1;
        const int esito = r % 10 < 3 ? 2 : 0;
        AggiornaRisultatoListView(r, std::string(ListView1.Testo(r)),
                                  "mx." + std::to_string(r % 1000) + ".example.com", esito, categoria);
        Aggiorna_Contatori(categoria);
    }
    Num_Email_Avviate = prese;
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const long righe = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const int giri = argc > 2 ? std::atoi(argv[2]) : 3;
    if (righe < 1 || giri < 1) {
        std::fprintf(stderr, "usage: bench_file_stato [ROWS [ROUNDS]]\n");
        return 2;
    }
    char modello[] = "/tmp/bench_file_stato.XXXXXX";
    if (!mkdtemp(modello)) return 1;
    const std::string dir = modello;
    CartellaProgramma = dir + "/";
    const std::string csv = dir + "/indirizzi.csv", stato = dir + "/stato.dat", coda = dir + "/coda.dat";
    const auto indirizzo = [](long i) {
        return "utente." + std::to_string(i) + "@dominio" + std::to_string(i % 1000) + ".example.com";
    };
    {
        std::ofstream f(csv, std::ios::binary), c(coda, std::ios::binary);
        for (long i = 0; i < righe; ++i) {
            f << indirizzo(i) << "\r\n";
            c << indirizzo(i) << "#_#_#-2#_#_#mx" << i % 1000 << ".example.com#_#_#30\r\n";
        }
    }
    // Every row back, in order, with its address.
    const auto tutte = [&] {
        if (ListView1.Conta() != righe) return false;
        for (long i = 0; i < righe; ++i)
            if (ListView1.Testo(static_cast<std::int32_t>(i + 1)) != indirizzo(i)) return false;
        return true;
    };

    const char* nomi[] = {"CSV load", "state save", "state load", "queue load"};
    const std::function<double()> misure[] = {
        [&] {
            const auto t0 = Orologio::now();
            return Carica_Lista(csv) ? Ms(t0, Orologio::now()) : -1.0;
        },
        [&] {
            if (!Carica_Lista(csv)) return -1.0;
            Come_Dopo_Un_Giro();
            const auto t0 = Orologio::now();
            return Salva_Stato(stato) ? Ms(t0, Orologio::now()) : -1.0;
        },
        [&] {
            const auto t0 = Orologio::now();
            const bool ok = Carica_Stato(stato);
            const double ms = Ms(t0, Orologio::now());
            return ok && tutte() && Num_Email_Avviate == righe - righe / 10 ? ms : -1.0;
        },
        [&] {
            const auto t0 = Orologio::now();
            const bool ok = Carica_Stato(coda);
            const double ms = Ms(t0, Orologio::now());
            return ok && tutte() && Num_Email_Avviate == righe ? ms : -1.0;
        },
    };
    std::map<int, std::vector<double>> tempi, memoria;
    std::printf("%ld rows, %d rounds; CSV %.1f MiB\n", righe, giri,
                static_cast<double>(std::filesystem::file_size(csv)) / 1048576.0);
    for (int g = 1; g <= giri; ++g)
        for (int m = 0; m < 4; ++m) {
            const auto [ms, mib] = In_Un_Figlio(misure[m]);
            std::printf("round %d  %-10s %s %8.0f ms  peak %6.1f MiB\n", g, nomi[m],
                        ms < 0 ? "FAILED" : "ok    ", ms, mib);
            if (ms >= 0) {
                tempi[m].push_back(ms);
                memoria[m].push_back(mib);
            }
        }
    if (std::filesystem::exists(stato))
        std::printf("state file %.1f MiB\n",
                    static_cast<double>(std::filesystem::file_size(stato)) / 1048576.0);
    std::printf("medians:\n");
    for (int m = 0; m < 4; ++m)
        std::printf("  %-10s %8.0f ms  peak %6.1f MiB\n", nomi[m], Mediana(tempi[m]), Mediana(memoria[m]));
    for (int m : {2, 3})
        if (!tempi[0].empty() && !tempi[m].empty())
            std::printf("%s / CSV load: time %.2f  peak memory %.2f\n", nomi[m],
                        Mediana(tempi[m]) / Mediana(tempi[0]), Mediana(memoria[m]) / Mediana(memoria[0]));
    std::filesystem::remove_all(dir);
    return 0;
}
