/*
 * A scripted SMTP server for tests. The constructor binds a listening socket on the given address
 * at port 25 and starts a thread running Servi, which accepts connections and gives each its own
 * thread running Conversa. Conversa plays the Copione: it sends the greeting, splits what it
 * receives into CR LF lines, records each line under mutex_, and answers by the line's first word
 * until QUIT. Counters and the record of closes let a test check, after the fact, how the client
 * behaved. The destructor sets fine_, which every loop polls at least every 20 ms, and then joins
 * all the threads.
 */
#include "tests/support/Server_SMTP_Finto.h"

#include "tests/support/Supporto.h"

#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis::prova {

// Throws std::runtime_error with the system's reason if bind or listen fails, so a test never runs
// against a server that is not listening.
Server_SMTP_Finto::Server_SMTP_Finto(std::string Indirizzo, Copione C)
    : indirizzo_(std::move(Indirizzo)), copione_(std::move(C)) {
    ascolto_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int uno = 1;
    // SO_REUSEADDR lets a new server bind the same address and port while sockets of an earlier
    // test are still closing.
    setsockopt(ascolto_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    const sockaddr_in a = Indirizzo_Socket(indirizzo_, 25);
    if (bind(ascolto_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(ascolto_, 16) != 0)
        throw std::runtime_error("cannot listen on " + indirizzo_ + ":25: " + std::strerror(errno));
    // The thread is started last: if bind or listen throws, filo_ is still empty and not joinable,
    // so its destruction does not terminate the program.
    filo_ = std::thread([this] { Servi(); });
}

// filo_ is joined before conversazioni_ is walked, because only Servi appends to that vector; once
// it has stopped, no thread can be added during the loop. Each conversation then ends within one
// 20 ms poll of fine_, or after a pending delay or its 5-second limit.
Server_SMTP_Finto::~Server_SMTP_Finto() {
    fine_ = true;
    filo_.join();
    for (auto& t : conversazioni_)
        t.join();
    close(ascolto_);
}

// Returns a copy under the mutex, so the caller gets a snapshot while conversation threads may
// still be appending.
std::vector<Server_SMTP_Finto::Chiusura> Server_SMTP_Finto::Chiusure() {
    std::lock_guard<std::mutex> l(mutex_);
    return chiusure_;
}

std::vector<std::string> Server_SMTP_Finto::Comandi() {
    std::lock_guard<std::mutex> l(mutex_);
    return comandi_;
}

void Server_SMTP_Finto::Servi() {
    while (!fine_) {
        pollfd p{ascolto_, POLLIN, 0};
        // The 20 ms timeout bounds how long the loop takes to notice fine_ when no client
        // connects.
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept(ascolto_, nullptr, nullptr);
        if (fd < 0) continue;
        // connessioni_ counts every accepted connection, aperte_ counts sockets not yet closed,
        // and in_conversazione_ counts conversations that have not reached QUIT.
        ++connessioni_;
        ++aperte_;
        const int aperte = ++in_conversazione_;
        // Raises massimo_aperte_ to the peak without a lock. On failure compare_exchange_weak
        // reloads m, and the loop stops once m is at least aperte. For example, with m 2 and
        // aperte 3 it tries to store 3; if another thread has meanwhile stored 4, m becomes 4 and
        // the loop ends.
        for (int m = massimo_aperte_; aperte > m && !massimo_aperte_.compare_exchange_weak(m, aperte);) {
        }
        // A client that keeps one conversation waiting must not hold up the others.
        conversazioni_.emplace_back([this, fd] {
            bool salutato = false;
            Conversa(fd, salutato);
            close(fd);
            --aperte_;
            // Conversa lowers in_conversazione_ itself only when it handles QUIT and sets
            // salutato; this branch covers every other ending, so each connection lowers it
            // exactly once.
            if (!salutato) --in_conversazione_;
        });
    }
}

void Server_SMTP_Finto::Conversa(int fd, bool& Salutato) {
    if (copione_.Chiudi_Subito) return;
    // Text is sent in pieces split at each '\f', with Pausa_Pezzi_Ms between them, so a reply can
    // reach the client in separate reads. The '\f' itself is never sent: "250-a\r\n\f250 b\r\n"
    // goes out as two sends. Any send error ends the reply silently.
    auto invia = [&](const std::string& testo, bool Con_Ritardo = true) {
        if (testo.empty()) return;
        if (Con_Ritardo && copione_.Ritardo_Ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(copione_.Ritardo_Ms));
        std::size_t inizio = 0;
        // Using <= lets a text that ends in '\f' produce an empty last piece; the break when fine
        // reaches the end stops the loop.
        while (inizio <= testo.size()) {
            std::size_t fine = testo.find('\f', inizio);
            if (fine == std::string::npos) fine = testo.size();
            std::size_t fatto = inizio;
            while (fatto < fine) {
                const ssize_t n = send(fd, testo.data() + fatto, fine - fatto, MSG_NOSIGNAL);
                if (n <= 0) return;
                fatto += static_cast<std::size_t>(n);
            }
            if (fine == testo.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(copione_.Pausa_Pezzi_Ms));
            inizio = fine + 1;
        }
    };
    invia(copione_.Saluto);
    // In this mode the server never reads commands. For at most 5 seconds it pushes 4096-byte
    // blocks without blocking; a full buffer (EAGAIN) is waited out, and any other error ends the
    // conversation.
    if (copione_.Parla_Senza_Fine) {
        const std::string pezzo(4096, 'x');
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fine_ && std::chrono::steady_clock::now() < limite) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (send(fd, pezzo.data(), pezzo.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                return;
        }
        return;
    }
    std::string ricevuto;
    while (!fine_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[1024];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A client close or a receive error ends the conversation with Salutato still false.
        if (n <= 0) return;
        ricevuto.append(buf, static_cast<std::size_t>(n));
        for (auto fine_riga = ricevuto.find("\r\n"); fine_riga != std::string::npos;
             fine_riga = ricevuto.find("\r\n")) {
            const std::string riga = ricevuto.substr(0, fine_riga);
            ricevuto.erase(0, fine_riga + 2);
            {
                std::lock_guard<std::mutex> l(mutex_);
                comandi_.push_back(riga);
            }
            // The verb is everything before the first space or colon, so "MAIL FROM:<x>" looks up
            // "MAIL" and "RCPT TO:<y>" looks up "RCPT". The lookup is case-sensitive.
            const std::string parola = riga.substr(0, riga.find_first_of(" :"));
            auto it = copione_.Risposte.find(parola);
            if (parola == "QUIT") {
                if (copione_.Ritardo_Ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(copione_.Ritardo_Ms));
                Salutato = true;
                // The count drops before the reply is sent, so a client that has read the reply
                // already sees this conversation left out of it.
                --in_conversazione_;
                // The delay was already slept above, so the reply goes out without a second one.
                invia(it == copione_.Risposte.end() ? "221 bye\r\n" : it->second, false);
                // Waits up to 5 seconds and discards any bytes read. A receive of 0 is recorded as
                // Ordinata and an error as Azzerata. If neither happens before the limit or fine_,
                // Mai is recorded.
                if (copione_.Attendi_Chiusura_Del_Client) {
                    // An orderly close reads as the end of the stream, a reset as an error.
                    Chiusura c = Chiusura::Mai;
                    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while (c == Chiusura::Mai && !fine_ && std::chrono::steady_clock::now() < limite) {
                        pollfd q{fd, POLLIN, 0};
                        if (poll(&q, 1, 20) <= 0) continue;
                        char resto[256];
                        const ssize_t r = recv(fd, resto, sizeof resto, 0);
                        if (r == 0) c = Chiusura::Ordinata;
                        if (r < 0) c = Chiusura::Azzerata;
                    }
                    std::lock_guard<std::mutex> l(mutex_);
                    chiusure_.push_back(c);
                }
                return;
            }
            // Any verb the script does not list gets "250 ok", after the usual delay.
            invia(it == copione_.Risposte.end() ? "250 ok\r\n" : it->second);
        }
    }
}

} // namespace orvalis::prova
