/*
 * Builds DNS messages byte by byte and runs a scripted UDP DNS server for tests. Pacchetto starts
 * from a zeroed header or from a received query, then grows by appending big-endian fields, names
 * and records while patching the header counts in place. Nome_In_Byte gives every name its wire
 * form. Server_DNS_Finto binds port 53 of one address, and a thread polls it, parses each query's
 * ID, name and type, and stores the query under the mutex. It then sends each datagram the script
 * returns to the asker, from a temporary socket when another source is wanted; the destructor
 * stops the thread before closing the socket.
 */
#include "tests/engine/Finto_DNS.h"

#include "tests/support/Supporto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis::prova {

// With AF_INET, inet_pton returns 1 only for a well-formed dotted IPv4 text; anything else throws
// with the text as the message.
std::uint32_t Indirizzo(const std::string& Testo) {
    in_addr a{};
    if (inet_pton(AF_INET, Testo.c_str(), &a) != 1) throw std::invalid_argument(Testo);
    return a.s_addr;
}

// Each dot-separated label becomes its length byte followed by its characters, and a zero ends the
// name: "mx.a.test" gives 2 m x 1 a 4 t e s t 0. An empty name gives the single zero, and a
// trailing dot adds no empty label.
std::vector<std::uint8_t> Nome_In_Byte(const std::string& N) {
    std::vector<std::uint8_t> b;
    std::size_t inizio = 0;
    while (inizio < N.size()) {
        std::size_t punto = N.find('.', inizio);
        if (punto == std::string::npos) punto = N.size();
        b.push_back(static_cast<std::uint8_t>(punto - inizio));
        b.insert(b.end(), N.begin() + static_cast<long>(inizio), N.begin() + static_cast<long>(punto));
        inizio = punto + 1;
    }
    b.push_back(0);
    return b;
}

Pacchetto Pacchetto::Vuoto() {
    Pacchetto p;
    p.b_.assign(12, 0);
    return p;
}

Pacchetto Pacchetto::Risposta_A(const Domanda_DNS& D) {
    Pacchetto p;
    p.b_ = D.Byte;
    // Opcode, AA and TC are cleared along with the rest of the byte.
    p.b_[2] = static_cast<std::uint8_t>(0x80 | (D.Byte[2] & 0x01)); // QR, and RD as asked
    p.b_[3] = 0x80;                                                 // RA, no error
    // Bytes 6 to 11 are the answer, authority and additional counts. QDCOUNT and the question
    // stay, so offset 12 still names the question. The query must have at least 12 bytes; Servi
    // drops any shorter ones.
    for (int i = 6; i < 12; ++i)
        p.b_[static_cast<std::size_t>(i)] = 0;
    return p;
}

Pacchetto& Pacchetto::Id(std::uint16_t ID) {
    return Scrivi_U16_A(0, ID);
}
Pacchetto& Pacchetto::Rcode(std::uint8_t Codice) {
    b_[3] = static_cast<std::uint8_t>((b_[3] & 0xF0) | (Codice & 0x0F));
    return *this;
}
Pacchetto& Pacchetto::Senza_RA() {
    b_[3] &= 0x7F;
    return *this;
}
Pacchetto& Pacchetto::Conteggio(int Sezione, std::uint16_t N) {
    // Section s has its count at offset 4 + 2s (QD 4, AN 6, NS 8, AR 10). Scrivi_U16_A uses at(),
    // so a packet shorter than its header throws std::out_of_range.
    return Scrivi_U16_A(4 + 2 * static_cast<std::size_t>(Sezione), N);
}
Pacchetto& Pacchetto::Incrementa(int Sezione) {
    const std::size_t p = 4 + 2 * static_cast<std::size_t>(Sezione);
    // Reads the big-endian count and writes it back plus one; 0xFFFF wraps to 0 through the cast.
    return Scrivi_U16_A(p, static_cast<std::uint16_t>(((b_[p] << 8) | b_[p + 1]) + 1));
}

Pacchetto& Pacchetto::Record(int Sezione, std::uint16_t Tipo, const std::vector<std::uint8_t>& RDATA,
                             const std::string& Proprietario) {
    // A record is appended at the end whatever its section, so answers must be added before
    // authority and additional records for the bytes to match the counts.
    if (Proprietario.empty())
        Puntatore(12);
    else
        Nome(Proprietario);
    // TYPE, CLASS 1 (IN), a 32-bit TTL written as the halves 0 and 300 (300 seconds), then
    // RDLENGTH.
    U16(Tipo).U16(1).U16(0).U16(300).U16(static_cast<std::uint16_t>(RDATA.size()));
    b_.insert(b_.end(), RDATA.begin(), RDATA.end());
    return Incrementa(Sezione);
}

Pacchetto& Pacchetto::MX(std::uint16_t Preferenza, const std::string& Scambiatore,
                         const std::string& Proprietario) {
    // MX RDATA: the 16-bit preference, big-endian, followed by the exchange name, uncompressed.
    std::vector<std::uint8_t> r{static_cast<std::uint8_t>(Preferenza >> 8),
                                static_cast<std::uint8_t>(Preferenza)};
    const auto n = Nome_In_Byte(Scambiatore);
    r.insert(r.end(), n.begin(), n.end());
    return Record(1, 15, r, Proprietario);
}
Pacchetto& Pacchetto::CNAME(const std::string& Alias) {
    return Record(1, 5, Nome_In_Byte(Alias));
}
Pacchetto& Pacchetto::PTR(const std::string& N) {
    return Record(1, 12, Nome_In_Byte(N));
}

Pacchetto& Pacchetto::Byte(std::uint8_t B) {
    b_.push_back(B);
    return *this;
}
Pacchetto& Pacchetto::U16(std::uint16_t V) {
    return Byte(static_cast<std::uint8_t>(V >> 8)).Byte(static_cast<std::uint8_t>(V));
}
Pacchetto& Pacchetto::Nome(const std::string& N) {
    const auto n = Nome_In_Byte(N);
    b_.insert(b_.end(), n.begin(), n.end());
    return *this;
}
Pacchetto& Pacchetto::Puntatore(std::uint16_t Posizione) {
    // The two top bits set mark a compression pointer; the offset fills the other 14 bits.
    return U16(static_cast<std::uint16_t>(0xC000 | Posizione));
}
Pacchetto& Pacchetto::Scrivi_U16_A(std::size_t Posizione, std::uint16_t V) {
    b_.at(Posizione) = static_cast<std::uint8_t>(V >> 8);
    b_.at(Posizione + 1) = static_cast<std::uint8_t>(V);
    return *this;
}
Pacchetto& Pacchetto::Tronca(std::size_t Lunghezza) {
    // resize also lengthens, padding with zero bytes.
    b_.resize(Lunghezza);
    return *this;
}

Server_DNS_Finto::Server_DNS_Finto(const std::string& Indirizzo_Ascolto, Copione C)
    : testo_(Indirizzo_Ascolto), indirizzo_(prova::Indirizzo(Indirizzo_Ascolto)), copione_(std::move(C)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int si = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    const sockaddr_in a = Indirizzo_Socket(testo_, 53);
    // On a failed bind the socket is closed and no thread is started, so Servi never polls an
    // unbound socket.
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        throw std::runtime_error("cannot bind " + testo_ + ":53");
    }
    // t_ is the last member declared, so every member the thread reads is set before it starts.
    t_ = std::thread([this] { Servi(); });
}

Server_DNS_Finto::~Server_DNS_Finto() {
    // Servi checks fine_ at least once per 10 ms poll timeout, so the join returns promptly. The
    // socket is closed only after the join, never under the running thread.
    fine_ = true;
    t_.join();
    close(fd_);
}

std::vector<Domanda_DNS> Server_DNS_Finto::Domande() const {
    // Copied under the lock, since Servi appends from its own thread.
    std::lock_guard l(m_);
    return domande_;
}

void Server_DNS_Finto::Servi() {
    while (!fine_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        // 65536 bytes hold any UDP payload. A read under 12 bytes, including a failed one (-1),
        // has no full header and is dropped.
        std::vector<std::uint8_t> b(65536);
        sockaddr_in da{};
        socklen_t l = sizeof da;
        const ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&da), &l);
        if (n < 12) continue;
        b.resize(static_cast<std::size_t>(n));
        Domanda_DNS d;
        d.Byte = b;
        d.ID = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
        d.Porta_Mittente = ntohs(da.sin_port);
        std::size_t i = 12;
        // Labels are read from offset 12 up to the zero byte, each clamped to the bytes left so a
        // cut label never reads past the end. For "a.b" the zero sits at 17 and the type at 18 and
        // 19.
        while (i < b.size() && b[i] != 0) {
            if (!d.Nome.empty()) d.Nome += '.';
            d.Nome.append(reinterpret_cast<const char*>(&b[i + 1]),
                          std::min<std::size_t>(b[i], b.size() - i - 1));
            i += 1 + b[i];
        }
        // Both type bytes must follow the zero; otherwise Tipo stays 0.
        if (i + 2 < b.size()) d.Tipo = static_cast<std::uint16_t>((b[i + 1] << 8) | b[i + 2]);
        {
            // The lock is released before the script runs, so a script may call Domande without
            // deadlock.
            std::lock_guard g(m_);
            domande_.push_back(d);
        }
        for (const Invio_DNS& invio : copione_(d)) {
            const std::string da_testo = invio.Da_Indirizzo.empty() ? testo_ : invio.Da_Indirizzo;
            int fd = fd_;
            if (da_testo != testo_ || invio.Da_Porta != 53) {
                // A forger's socket: another address or port of the loopback network.
                fd = socket(AF_INET, SOCK_DGRAM, 0);
                const int si = 1;
                setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
                const sockaddr_in a = Indirizzo_Socket(da_testo, invio.Da_Porta);
                // A source that cannot be bound drops just that one datagram, silently.
                if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                    close(fd);
                    continue;
                }
            }
            // Every datagram goes to the query's source address and port.
            sendto(fd, invio.Dati.data(), invio.Dati.size(), 0, reinterpret_cast<sockaddr*>(&da), sizeof da);
            if (fd != fd_) close(fd);
        }
    }
}

} // namespace orvalis::prova
