// CPU time spent while the engine waits on silent servers: 50 TCP connections to loopback
// listeners that accept and never say a word, visited in turn the way the batch run visits pending
// rows (single receive attempts, the socket layer's sliced wait between them) for 10 seconds; then
// one DNS query to a silent server. Prints wall and CPU time (user + system, from getrusage).
//
// Usage: bench_attesa_socket [seconds]   (run as root: it listens on port 25 of 127.50.0.x)
#include "engine/QueryMX.h"
#include "engine/Socket.h"
#include "platform/Orologio.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace orvalis;

namespace {

double Cpu_Secondi() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Ascolta(const std::string& Indirizzo, int Tipo, std::uint16_t Porta) {
    const int fd = socket(AF_INET, Tipo, 0);
    const int si = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Porta);
    inet_pton(AF_INET, Indirizzo.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (Tipo == SOCK_STREAM && listen(fd, 4) != 0)) {
        std::perror(("cannot listen on " + Indirizzo).c_str());
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint32_t durata_ms = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1]) * 1000) : 10000;
    constexpr int Connessioni = 50;
    constexpr std::uint32_t Attesa_Per_Visita_Ms = 200;

    std::vector<int> server;
    std::vector<std::int32_t> socket_client;
    std::int32_t errore = 0;
    for (int i = 1; i <= Connessioni; ++i) {
        const std::string indirizzo = "127.50.0." + std::to_string(i);
        server.push_back(Ascolta(indirizzo, SOCK_STREAM, 25));
        const std::int32_t s = SockCreateTcp(errore);
        if (!SockConnect(s, indirizzo, 25, errore)) {
            std::fprintf(stderr, "connect %s failed: %d\n", indirizzo.c_str(), errore);
            return 1;
        }
        socket_client.push_back(s);
    }

    const double cpu_inizio = Cpu_Secondi();
    const std::uint32_t inizio = timeGetTime();
    long tentativi = 0, visite = 0;
    std::string risposta;
    while (Ms_Trascorsi(inizio, timeGetTime()) < durata_ms) {
        for (const std::int32_t s : socket_client) {
            // One visit: receive attempts until the visit's wait is over, sleeping in between.
            const std::uint32_t inizio_visita = timeGetTime();
            for (;;) {
                std::int32_t porta = 0;
                std::uint32_t origine = 0;
                ++tentativi;
                if (SockReceive(s, 2048, risposta, errore, porta, origine) >= 0 ||
                    errore != Errori_Socket::WSAEWOULDBLOCK) {
                    std::fprintf(stderr, "unexpected reply or error %d\n", errore);
                    return 1;
                }
                const std::uint32_t trascorsi = Ms_Trascorsi(inizio_visita, timeGetTime());
                if (trascorsi >= Attesa_Per_Visita_Ms) break;
                SockAttendiLettura(s, Attesa_Per_Visita_Ms - trascorsi);
            }
            ++visite;
            if (Ms_Trascorsi(inizio, timeGetTime()) >= durata_ms) break;
        }
    }
    const double muro = Ms_Trascorsi(inizio, timeGetTime()) / 1000.0;
    const double cpu = Cpu_Secondi() - cpu_inizio;
    std::printf(
        "%d silent connections, %.2f s waited: CPU %.3f s (%.2f%% of one core), %ld visits, %ld receive "
        "attempts\n",
        Connessioni, muro, cpu, 100.0 * cpu / muro, visite, tentativi);

    // One DNS query to a server that never answers: the resolver's wait.
    const int dns = Ascolta("127.50.1.1", SOCK_DGRAM, 53);
    std::vector<std::uint8_t> byte;
    std::int32_t stato = 0;
    const double cpu_dns = Cpu_Secondi();
    const std::uint32_t inizio_dns = timeGetTime();
    in_addr a{};
    inet_pton(AF_INET, "127.50.1.1", &a);
    Query_DNS(Tipi_Query::MX, a.s_addr, "esempio.test", 6000, byte, stato);
    std::printf("DNS query to a silent server: status %d after %.2f s, CPU %.3f s\n", stato,
                Ms_Trascorsi(inizio_dns, timeGetTime()) / 1000.0, Cpu_Secondi() - cpu_dns);

    for (const std::int32_t s : socket_client)
        SockClose(s, errore);
    for (const int fd : server)
        close(fd);
    close(dns);
    return 0;
}
