// CPU time the SMTP probe spends on conversations whose servers never say a word: 50 list rows,
// each connected through Verifica_Email to its own loopback server that accepts the connection and
// never greets, visited in turn through Verifica_Email the way the batch run visits pending rows.
// Prints wall and CPU time (user + system, from getrusage) for two ways a run visits them:
//
//   every row taken   the run has taken every row, so each visit waits the whole response time
//                     (Performance_Response_Time, 2000 ms here) for the greeting
//   rows still coming the run is still taking new rows, so a visit of a row already connected
//                     waits 1 ms only and the run cycles through the 50 rows as fast as it can
//
// A row visited ten times without reply would be moved to its next exchanger; here each row's
// visit counter (Tentativi) is put back to 0 before each visit, so every visit is a plain wait on
// the same connection and the measurement is of waiting only.
//
// Usage: bench_conversazioni_mute [seconds per way]   (root: it listens on port 25 of 127.67.0.x)
#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "engine/Barre.h"
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace orvalis;

namespace {

constexpr int Righe = 50;

double Cpu_Secondi() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Indirizzo_Server(int Riga) {
    return "127.67.0." + std::to_string(Riga);
}

int Ascolta(const std::string& Indirizzo) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int si = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(25);
    inet_pton(AF_INET, Indirizzo.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
        std::perror(("cannot listen on " + Indirizzo).c_str());
        std::exit(1);
    }
    return fd;
}

void Visita(int Riga, std::uint8_t& Esito) {
    Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(Riga)];
    Esito = Esiti::In_Attesa;
    Verifica_Email(Riga, Indirizzo_Server(Riga), GlobalSetting.General_MAIL_FROM,
                   std::string(ListView1.Testo(Riga)), Esito, s.ProgBar);
}

// Visits the rows in turn for Durata_Ms; returns the visits made.
long Misura(const char* Nome, std::uint32_t Durata_Ms) {
    const double cpu_inizio = Cpu_Secondi();
    const std::uint32_t inizio = timeGetTime();
    long visite = 0;
    while (Ms_Trascorsi(inizio, timeGetTime()) < Durata_Ms) {
        for (int r = 1; r <= Righe && Ms_Trascorsi(inizio, timeGetTime()) < Durata_Ms; ++r) {
            Array_Stato[static_cast<std::size_t>(r)].Tentativi = 0;
            std::uint8_t esito = 0;
            Visita(r, esito);
            ++visite;
            if (esito != Esiti::In_Attesa || Array_Stato[static_cast<std::size_t>(r)].Fase != Fasi::Saluto) {
                std::fprintf(stderr, "row %d left the wait: outcome %d, phase %d\n", r, esito,
                             Array_Stato[static_cast<std::size_t>(r)].Fase);
                std::exit(1);
            }
        }
    }
    const double muro = Ms_Trascorsi(inizio, timeGetTime()) / 1000.0;
    const double cpu = Cpu_Secondi() - cpu_inizio;
    std::printf("%-18s %d silent conversations, %.2f s wall: CPU %.3f s (%.2f%% of one core), %ld visits\n",
                Nome, Righe, muro, cpu, 100.0 * cpu / muro, visite);
    return visite;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint32_t durata_ms = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1]) * 1000) : 10000;

    // The activity log goes to a folder of its own.
    std::string cartella = (std::filesystem::temp_directory_path() / "orvalis-bench-XXXXXX").string();
    if (!mkdtemp(cartella.data())) return 1;
    CartellaProgramma = cartella + "/";
    GlobalSetting = {};
    GlobalSetting.Log_Max_File_Size = 1000000;
    GlobalSetting.General_HELO = "helo.orvalis.test";
    GlobalSetting.General_MAIL_FROM = "verifica@orvalis.test";
    std::int32_t errore = 0;
    SockStartup(errore);
    Resetta();

    std::vector<int> server;
    Array_Stato.resize(Righe + 1);
    for (int r = 1; r <= Righe; ++r) {
        server.push_back(Ascolta(Indirizzo_Server(r)));
        ListView1.Aggiungi("utente" + std::to_string(r) + "@orvalis.test");
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        s.Fase = Fasi::MX_Noto;
        s.Esito = Esiti::In_Attesa;
        CreaProgressBar(r, s.ProgBar);
    }
    Num_Email_Totali = Num_Email_Avviate = Righe;

    // The first visit of each row connects; a short wait keeps the set-up short. Each server then
    // accepts its connection and keeps it, silent.
    GlobalSetting.Performance_Response_Time = 1;
    std::vector<int> accettate;
    for (int r = 1; r <= Righe; ++r) {
        std::uint8_t esito = 0;
        Visita(r, esito);
        if (esito != Esiti::In_Attesa || Array_Stato[static_cast<std::size_t>(r)].Socket <= 0) {
            std::fprintf(stderr, "row %d did not connect: outcome %d\n", r, esito);
            return 1;
        }
        int a = -1;
        for (int prova = 0; prova < 1000 && a < 0; ++prova) {
            a = accept4(server[static_cast<std::size_t>(r - 1)], nullptr, nullptr, SOCK_CLOEXEC);
            if (a < 0) usleep(1000);
        }
        if (a < 0) {
            std::fprintf(stderr, "server %d saw no connection\n", r);
            return 1;
        }
        accettate.push_back(a);
    }

    GlobalSetting.Performance_Response_Time = 2000;
    Misura("every row taken", durata_ms);
    Num_Email_Totali = Righe + 1;
    Misura("rows still coming", durata_ms);

    for (int r = 1; r <= Righe; ++r)
        SockClose(Array_Stato[static_cast<std::size_t>(r)].Socket, errore);
    for (const int fd : accettate)
        close(fd);
    for (const int fd : server)
        close(fd);
    Resetta();
    std::filesystem::remove_all(cartella);
    return 0;
}
