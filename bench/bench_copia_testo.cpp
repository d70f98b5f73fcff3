// Writes the verified copy of a CSV list of 1 000 000 rows and three columns (a byte-order mark, a
// header, quoted names) with every third row dropped, and then with every third row's address
// emptied, as a run rewrites it; prints the time of each whole rewrite (flush to disk included).
//   bench_copia_testo [ROWS [ROUNDS]]
#include "sources/Copia_Testo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvalis;
    const long righe = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int giri = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string cartella = std::filesystem::temp_directory_path() / "bench_copia_testo";
    std::filesystem::create_directories(cartella);
    const std::string sorgente = cartella + "/lista.csv", copia = cartella + "/lista_Verified.csv";
    {
        std::ofstream f(sorgente, std::ios::binary);
        f << "\xEF\xBB\xBF"
             "Email,Nome,Note\n";
        for (long i = 0; i < righe; ++i)
            f << "utente" << i << "@esempio.it,\"Nome " << i << "\",nota\n";
    }
    std::vector<Riga_Copia> tolte;
    for (long i = 1; i <= righe; i += 3)
        tolte.push_back({static_cast<std::uint32_t>(i), "utente" + std::to_string(i - 1) + "@esempio.it"});
    std::printf("%ld rows, %zu bytes, %zu rows dropped\n", righe, std::filesystem::file_size(sorgente),
                tolte.size());
    for (int g = 0; g < giri; ++g)
        for (const bool svuota : {false, true}) {
            std::string errore;
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = Scrivi_Copia_Testo(sorgente, copia, tolte, svuota, errore);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            std::printf("round %d, %s: %s, %lld ms\n", g + 1, svuota ? "field emptied" : "rows dropped",
                        ok ? "ok" : errore.c_str(), static_cast<long long>(ms.count()));
        }
    std::filesystem::remove_all(cartella);
    return 0;
}
