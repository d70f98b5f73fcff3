// Loads a 1 000 000-row CSV file and a 65 000-row Excel workbook into the address list through
// "Apri File" and prints, for each, the time taken and the peak memory of the process that loaded it
// (each load runs in a child process of its own, so one does not count in the other's peak).
//   bench_sorgenti [CSV_ROWS [XLS_ROWS]]
// The workbook is written by the repository's xlwt fixture script (needs python3-xlwt).
#include "common/Condivisi.h"
#include "engine/Lista_Indirizzi.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Carica(const std::string& percorso, const char* descrizione) {
    using namespace orvalis;
    std::fflush(stdout); // the child must not print what the parent has buffered
    const pid_t figlio = fork();
    if (figlio == 0) {
        Scelta_Da_Opzioni scelta("Indirizzi", "F1");
        Porte_Interfaccia porte;
        porte.FrmTabelle = &scelta;
        Installa_Porte_Interfaccia(porte);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = Apri_File(percorso);
        const auto t1 = std::chrono::steady_clock::now();
        std::printf("%-28s %s  rows %d  %.0f ms\n", descrizione, ok ? "ok " : "FAILED", ListView1.Conta(),
                    std::chrono::duration<double, std::milli>(t1 - t0).count());
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int stato = 0;
    rusage u{};
    wait4(figlio, &stato, 0, &u);
    std::printf("%-28s peak memory %.1f MiB (file %.1f MiB)\n", descrizione,
                static_cast<double>(u.ru_maxrss) / 1024.0,
                static_cast<double>(std::filesystem::file_size(percorso)) / 1048576.0);
}

} // namespace

int main(int argc, char** argv) {
    const long righe_csv = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const long righe_xls = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 65000;
    char modello[] = "/tmp/bench_sorgenti.XXXXXX";
    if (!mkdtemp(modello)) return 1;
    const std::string dir = modello;
    orvalis::CartellaProgramma = dir + "/";

    const std::string csv = dir + "/indirizzi.csv";
    {
        std::ofstream f(csv, std::ios::binary);
        f << "Email,Nome\r\n";
        for (long i = 0; i < righe_csv; ++i)
            f << "\"utente." << i << "@dominio" << i % 1000 << ".example.com\",Persona " << i << "\r\n";
    }
    const std::string xls = dir + "/indirizzi.xls";
    // The script sits in the source tree this file comes from.
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/sources/fixtures/genera_xls.py")
            .string();
    const std::string comando =
        "/usr/bin/python3 '" + script + "' --righe " + std::to_string(righe_xls) + " '" + xls + "'";
    if (std::system(comando.c_str()) != 0) std::fprintf(stderr, "could not write the workbook\n");

    Carica(csv, "CSV");
    if (std::filesystem::exists(xls)) Carica(xls, "Excel (.xls)");
    std::filesystem::remove_all(dir);
    return 0;
}
