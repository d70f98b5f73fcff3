// What the verified copy of a 65 000-row Excel workbook costs: opening the copy for writing,
// asking whether whole rows can go, dropping every seventh address (whole rows, then in a second
// copy emptied cells) and writing the workbook back, each timed, with the peak memory.
//   bench_copia_excel [ROWS]
// The workbook is written by the repository's xlwt fixture script (needs python3-xlwt).
#include "sources/Accesso_Dati.h"
#include "sources/Tipi_Sorgente.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

// Returns the milliseconds elapsed since Da as a double, read from the steady clock so changes to
// the wall clock do not skew the timings.
double Ms(std::chrono::steady_clock::time_point da) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - da).count();
}

} // namespace

int main(int argc, char** argv) {
    using namespace orvalis;
    // Defaults to 65 000 rows; strtol turns a non-numeric argument into 0, which builds an empty
    // workbook and drops nothing.
    const long righe = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 65000;
    const std::string dir = (std::filesystem::temp_directory_path() / "bench_copia_excel").string();
    std::filesystem::create_directories(dir);
    const std::string sorgente = dir + "/indirizzi.xls";
    // The fixture script is found two directories above this source file's compile-time path, so
    // the source tree must still be there at run time.
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/sources/fixtures/genera_xls.py")
            .string();
    // Any nonzero exit from the generator ends the benchmark with status 1 before anything is
    // timed.
    if (std::system(
            ("/usr/bin/python3 '" + script + "' --righe " + std::to_string(righe) + " '" + sorgente + "'")
                .c_str()) != 0)
        return 1;
    // Each pass starts from a fresh copy of the same source workbook, so the emptied-cells pass
    // does not see the rows the first pass removed.
    for (const bool svuota : {false, true}) {
        const std::string copia = dir + (svuota ? "/celle_Verified.xls" : "/righe_Verified.xls");
        std::filesystem::copy_file(sorgente, copia, std::filesystem::copy_options::overwrite_existing);
        Errore_DB e;
        auto t = std::chrono::steady_clock::now();
        auto cnn = Apri_Connessione(Stringa_Connessione(Tipi::Excel, copia), e, true);
        if (!cnn) return std::printf("open: %s\n", e.Descrizione.c_str()), 1;
        const double apertura = Ms(t);
        t = std::chrono::steady_clock::now();
        // The same check is asked in both modes, with svuota telling it whether rows will be
        // removed or cells emptied.
        if (!cnn->Scrittura_Possibile("Indirizzi", "F1", svuota, e))
            return std::printf("check: %s\n", e.Descrizione.c_str()), 1;
        const double controllo = Ms(t);
        t = std::chrono::steady_clock::now();
        // Every seventh row from 0: with 65 000 rows that is rows 0, 7, …, 64 995, so 9 286 drops.
        for (long r = 0; r < righe; r += 7) {
            char a[64];
            std::snprintf(a, sizeof a, "utente%07ld@dominio%ld.example", r, r % 97);
            const Riga_Copia riga{static_cast<std::uint32_t>(r), a};
            const bool ok = svuota ? cnn->Svuota_Campo("Indirizzi", "F1", Valore_Svuotato::Null, riga, e)
                                   : cnn->Elimina_Riga("Indirizzi", "F1", riga, e);
            if (!ok) return std::printf("drop: %s\n", e.Descrizione.c_str()), 1;
        }
        const double scarto = Ms(t);
        t = std::chrono::steady_clock::now();
        if (!cnn->Salva_Modifiche(e)) return std::printf("save: %s\n", e.Descrizione.c_str()), 1;
        const double salvataggio = Ms(t);
        std::printf(
            "%-14s rows %ld  open %.0f ms  check %.0f ms  drop %.0f ms  save %.0f ms  copy %ju bytes\n",
            svuota ? "emptied cells" : "whole rows", righe, apertura, controllo, scarto, salvataggio,
            static_cast<std::uintmax_t>(std::filesystem::file_size(copia)));
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
    std::printf("peak memory of this process %ld MB (the reading children not counted)\n",
                u.ru_maxrss / 1024);
    std::filesystem::remove_all(dir);
    return 0;
}
