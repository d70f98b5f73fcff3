// The cost of the activity log: writes entries the way a run writes them for each address (the
// SMTP lines as they come, a success mark, the closing banner) into a fresh folder and prints the
// time per 100 000 entries, the bytes and files written, the lines the log window keeps and the
// peak memory. For the system calls per entry run it under `strace -c -f`.
//
// Usage: bench_log [entries [Log_Max_File_Size in KB]]   (defaults: 100000 entries, 1000000 KB,
// the limit the main window sets; 100 makes the log roll over to new files all along)
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace orvalis;

int main(int argc, char** argv) {
    const long voci = argc > 1 ? std::atol(argv[1]) : 100000;
    const int limite_kb = argc > 2 ? std::atoi(argv[2]) : 1000000;

    std::string cartella = (std::filesystem::temp_directory_path() / "orvalis-bench-log-XXXXXX").string();
    if (!mkdtemp(cartella.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    CartellaProgramma = cartella + "/";
    GlobalSetting.Log_Max_File_Size = limite_kb;
    Azzera_Lavagna();

    // One address's entries, in the proportions of a conversation.
    const std::string righe[] = {
        "220 mx.example.test ESMTP ready\r\n",
        "HELO host.example.org\r\n",
        "250 mx.example.test\r\n",
        "MAIL FROM:<verifica@example.org>\r\n",
        "250 2.1.0 Ok\r\n",
        "RCPT TO:<utente@example.test>\r\n",
        "250 2.1.5 Ok\r\n",
    };
    const auto inizio = std::chrono::steady_clock::now();
    for (long i = 0; i < voci; ++i) {
        const long k = i % 9;
        if (k < 7)
            ScriviLog(righe[k], Tipo_Log::Semplice);
        else if (k == 7)
            ScriviLog("", Tipo_Log::Esito_OK);
        else
            ScriviLog("Fine Verifica indirizzo => utente" + std::to_string(i) + "@example.test",
                      Tipo_Log::Intestazione);
    }
    const double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();

    long long byte = 0;
    int file = 0;
    for (const auto& f : std::filesystem::directory_iterator(cartella)) {
        byte += static_cast<long long>(f.file_size());
        ++file;
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%ld entries, limit %d KB: %.3f s (%.3f s per 100000 entries, %.2f us per entry)\n", voci,
                limite_kb, secondi, secondi * 100000.0 / static_cast<double>(voci),
                secondi * 1e6 / static_cast<double>(voci));
    std::printf("%lld bytes in %d files; the log window keeps %zu lines; peak memory %ld MB\n", byte, file,
                Lavagna.size(), u.ru_maxrss / 1024);
    std::filesystem::remove_all(cartella);
    return 0;
}
