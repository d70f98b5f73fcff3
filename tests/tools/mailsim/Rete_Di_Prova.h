// Helpers for the mailsim tests: a simulator running in-process on its own thread, a small DNS
// client with an answer reader of its own (independent of the server's writer), and an SMTP client.
#pragma once

#include "tests/support/Supporto.h"
#include "tools/mailsim/Scenario.h"
#include "tools/mailsim/Server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis::mailsim::prova {

// steady_clock is used so deadlines and measured waits are not moved by changes to the wall clock.
inline int64_t Adesso_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline sockaddr_in Indirizzo(const std::string& ip, int port) {
    // The int port is narrowed to 16 bits; here it is only ever 25 or 53.
    return orvalis::prova::Indirizzo_Socket(ip, static_cast<uint16_t>(port));
}

// A simulator serving `text` until the object goes away.
class Simulatore_In_Corso {
public:
    explicit Simulatore_In_Corso(const std::string& text, FILE* log = nullptr) {
        Scenario sc;
        // A parse failure becomes an exception carrying the parser's message, so a bad scenario
        // fails the test at construction.
        ParseResult r = ParseScenario(text, "test.scn", sc);
        if (!r.ok) throw std::runtime_error(r.message);
        sim_ = std::make_unique<Simulator>(std::move(sc));
        sim_->SetLog(log);
        std::string error;
        // Open runs on the test thread before Run starts, and its failure is thrown before any
        // thread exists.
        if (!sim_->Open(error)) throw std::runtime_error(error);
        // The thread is started last: nothing after it can throw, so a joinable thread_ is never
        // destroyed during unwinding, which would call std::terminate.
        thread_ = std::thread([this] { sim_->Run(); });
    }
    ~Simulatore_In_Corso() {
        // Stop comes before join so Run, on thread_, is asked to end before the join waits for it.
        sim_->Stop();
        thread_.join();
    }
    Simulatore_In_Corso(const Simulatore_In_Corso&) = delete;
    Simulatore_In_Corso& operator=(const Simulatore_In_Corso&) = delete;

private:
    std::unique_ptr<Simulator> sim_;
    std::thread thread_;
};

// ------------------------------------------------------------------ DNS

inline std::vector<uint8_t> Domanda_Dns(const std::string& name, uint16_t qtype, uint16_t id) {
    // DNS header as in RFC 1035: the id in two big-endian bytes, a flags byte of 0x01 that sets
    // RD, then counts of one question and no answer, authority or additional records.
    std::vector<uint8_t> q = {
        static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        // Each dot-separated part becomes a label, its length byte then its bytes: "mx.a" gives 2
        // 'm' 'x' 1 'a'.
        q.push_back(static_cast<uint8_t>(dot - start));
        q.insert(q.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    // A zero byte ends the name; the query type and class 1 (IN) follow, both big-endian.
    q.push_back(0);
    q.push_back(static_cast<uint8_t>(qtype >> 8));
    q.push_back(static_cast<uint8_t>(qtype));
    q.push_back(0);
    q.push_back(1);
    return q;
}

struct Risposta_Udp {
    bool arrivata = false;
    std::vector<uint8_t> byte;
    std::string mittente; // source address of the answer
    // Measured from just before sending to just after the answer arrived or the wait ran out.
    int64_t attesa_ms = 0;
};

// Sends one datagram to port 53 of `server` and waits up to `attesa_ms` for one datagram back.
inline Risposta_Udp Scambio_Udp(const std::string& server, const std::vector<uint8_t>& datagram,
                                int attesa_ms = 2000) {
    Risposta_Udp r;
    // Each exchange opens and closes its own socket.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = Indirizzo(server, 53);
    int64_t start = Adesso_Ms();
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    // One poll only: the first datagram that arrives is taken, whatever its source, and its sender
    // is reported in mittente rather than checked.
    if (poll(&p, 1, attesa_ms) == 1) {
        uint8_t buf[8192];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            r.arrivata = true;
            r.byte.assign(buf, buf + n);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            r.mittente = text;
        }
    }
    r.attesa_ms = Adesso_Ms() - start;
    close(fd);
    return r;
}

// The answer as read by the tests' own reader. Names follow compression pointers with a bound on
// the number of jumps; `errore` tells why reading stopped early.
struct Record_Letto {
    std::string proprietario;
    uint16_t tipo = 0;
    uint16_t preferenza = 0;
    std::string nome;          // MX exchange, CNAME or PTR target
    std::string indirizzo;     // A record
    size_t posizione_nome = 0; // offset of the exchange / target name field
    std::vector<size_t> salti; // pointer targets followed while reading that name
};

struct Risposta_Letta {
    std::string errore; // empty when the whole answer was read
    uint16_t id = 0;
    uint8_t flag1 = 0, flag2 = 0;
    uint16_t qd = 0, an = 0, ns = 0, ar = 0;
    std::string domanda;
    uint16_t tipo_domanda = 0;
    std::vector<Record_Letto> record;
    // rcode is the low four bits of the second flag byte and RA is its top bit, as laid out in the
    // DNS header.
    int rcode() const { return flag2 & 0x0F; }
    bool ra() const { return (flag2 & 0x80) != 0; }
};

class Lettore {
public:
    explicit Lettore(const std::vector<uint8_t>& b) : b_(b) {}
    bool U8(size_t at, uint8_t& v) const {
        if (at >= b_.size()) return false;
        v = b_[at];
        return true;
    }
    bool U16(size_t& at, uint16_t& v) const {
        if (at + 2 > b_.size()) return false;
        // Big-endian, so bytes 0x01 0x05 read as 261; at advances only when both bytes exist.
        v = static_cast<uint16_t>(b_[at] << 8 | b_[at + 1]);
        at += 2;
        return true;
    }
    // Reads a name at `at`, leaving `at` after it in the record; an error text on failure.
    std::string Nome(size_t& at, std::string& out, std::vector<size_t>* salti = nullptr) const {
        out.clear();
        size_t pos = at;
        bool saltato = false;
        // Labels are joined with dots. A length byte with its top two bits set starts a pointer
        // whose 14-bit target is its low six bits followed by the next byte: C1 05 points at
        // offset 261. After the first jump `at` is fixed two bytes past that pointer and never
        // moved again, since the rest of the name lies elsewhere.
        for (int jumps = 0;;) {
            uint8_t len = 0;
            if (!U8(pos, len)) return "name runs past the end";
            if ((len & 0xC0) == 0xC0) {
                uint8_t low = 0;
                if (!U8(pos + 1, low)) return "pointer runs past the end";
                if (!saltato) at = pos + 2;
                saltato = true;
                pos = static_cast<size_t>((len & 0x3F) << 8 | low);
                if (salti) salti->push_back(pos);
                // More than 32 jumps end with "pointer loop": a pointer to its own offset is
                // followed 33 times, leaving 33 entries in salti.
                if (++jumps > 32) return "pointer loop";
                continue;
            }
            // Top bits 01 or 10 are label types this reader rejects.
            if (len & 0xC0) return "reserved label type";
            if (len == 0) {
                // With no jump the name ends at its zero byte, so `at` moves just past it.
                if (!saltato) at = pos + 1;
                return "";
            }
            if (pos + 1 + len > b_.size()) return "label runs past the end";
            if (!out.empty()) out += '.';
            out.append(reinterpret_cast<const char*>(b_.data() + pos + 1), len);
            pos += 1 + len;
        }
    }

private:
    // Only a reference is held: the vector must outlive the Lettore, as it does inside
    // Leggi_Risposta.
    const std::vector<uint8_t>& b_;
};

inline Risposta_Letta Leggi_Risposta(const std::vector<uint8_t>& b) {
    Risposta_Letta r;
    Lettore l(b);
    size_t at = 0;
    uint16_t flags = 0;
    // The header is six 16-bit fields, twelve bytes; fewer gives "short header" with nothing else
    // filled.
    if (!l.U16(at, r.id) || !l.U16(at, flags) || !l.U16(at, r.qd) || !l.U16(at, r.an) || !l.U16(at, r.ns) ||
        !l.U16(at, r.ar)) {
        r.errore = "short header";
        return r;
    }
    r.flag1 = static_cast<uint8_t>(flags >> 8);
    r.flag2 = static_cast<uint8_t>(flags);
    // One question is read when qd is non-zero; its class is read and dropped.
    if (r.qd > 0) {
        uint16_t cls = 0;
        r.errore = l.Nome(at, r.domanda);
        if (r.errore.empty() && (!l.U16(at, r.tipo_domanda) || !l.U16(at, cls)))
            r.errore = "question runs past the end";
        if (!r.errore.empty()) return r;
    }
    for (unsigned i = 0; i < r.an; ++i) {
        Record_Letto rec;
        uint16_t cls = 0, ttl1 = 0, ttl2 = 0, len = 0;
        r.errore = l.Nome(at, rec.proprietario);
        if (!r.errore.empty()) return r;
        // The TTL is read as two halves and dropped; the data length must fit inside the buffer
        // before any of the data is touched.
        if (!l.U16(at, rec.tipo) || !l.U16(at, cls) || !l.U16(at, ttl1) || !l.U16(at, ttl2) ||
            !l.U16(at, len) || at + len > b.size()) {
            r.errore = "record runs past the end";
            return r;
        }
        // end is kept so the cursor moves to the next record whatever the data reader consumed,
        // for instance a two-byte pointer inside a longer field.
        size_t end = at + len;
        // Type 15 (MX) carries its preference before the exchange name.
        if (rec.tipo == 15 && !l.U16(at, rec.preferenza)) {
            r.errore = "record runs past the end";
            return r;
        }
        if (rec.tipo == 15 || rec.tipo == 5 || rec.tipo == 12) {
            rec.posizione_nome = at;
            r.errore = l.Nome(at, rec.nome, &rec.salti);
            // The record is stored even when its name failed, so a test can inspect posizione_nome
            // of the bad name; reading then stops with the error.
            r.record.push_back(rec);
            if (!r.errore.empty()) return r;
        } else if (rec.tipo == 1 && len == 4) {
            rec.indirizzo = std::to_string(b[at]) + "." + std::to_string(b[at + 1]) + "." +
                            std::to_string(b[at + 2]) + "." + std::to_string(b[at + 3]);
            r.record.push_back(rec);
        }
        at = end;
    }
    return r;
}

// ------------------------------------------------------------------ SMTP

enum class Esito_Lettura { Risposta, Silenzio, Chiusa, Reset };

struct Lettura {
    Esito_Lettura esito = Esito_Lettura::Silenzio;
    std::string testo; // everything received
};

class Client_Smtp {
public:
    // Connects to port 25 of `server`; `errno_connessione` holds the failure when not connected.
    explicit Client_Smtp(const std::string& server) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Indirizzo(server, 25);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // errno is saved before close, which may change it.
            errno_connessione = errno;
            close(fd_);
            fd_ = -1;
        }
    }
    ~Client_Smtp() {
        if (fd_ >= 0) close(fd_);
    }
    Client_Smtp(const Client_Smtp&) = delete;
    Client_Smtp& operator=(const Client_Smtp&) = delete;

    bool Connesso() const { return fd_ >= 0; }
    int errno_connessione = 0;

    void Invia(const std::string& riga) {
        std::string s = riga + "\r\n";
        // MSG_NOSIGNAL keeps a send on a connection the peer has closed from raising SIGPIPE in
        // the test process; the result is ignored, and a later Leggi reports the closure.
        ssize_t n = send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
        (void)n;
    }

    // Reads until a complete reply (a last line "DDD " or "DDD" + CR LF), the end of the
    // connection, or `attesa_ms` without a complete reply.
    Lettura Leggi(int attesa_ms = 2000) {
        Lettura r;
        // One deadline covers the whole reply: each poll waits only for what remains, so a reply
        // split over several segments still gets attesa_ms in all.
        int64_t fine = Adesso_Ms() + attesa_ms;
        while (true) {
            // Checked before polling, so bytes that complete the reply end the read without
            // waiting for more.
            if (Completa(r.testo)) {
                r.esito = Esito_Lettura::Risposta;
                return r;
            }
            int64_t resto = fine - Adesso_Ms();
            pollfd p{fd_, POLLIN, 0};
            if (resto <= 0 || poll(&p, 1, static_cast<int>(resto)) != 1) {
                // A timeout counts as Silenzio even when testo already holds part of a reply.
                r.esito = Esito_Lettura::Silenzio;
                return r;
            }
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                r.testo.append(buf, static_cast<size_t>(n));
                continue;
            }
            r.esito = n == 0 ? Esito_Lettura::Chiusa : Esito_Lettura::Reset;
            // Only ECONNRESET is reported as Reset; other receive errors count as Chiusa.
            if (n < 0 && errno != ECONNRESET) r.esito = Esito_Lettura::Chiusa;
            return r;
        }
    }

    // Reads everything until the server closes, for at most `attesa_ms`; total bytes in `letti`.
    Esito_Lettura Leggi_Fino_Alla_Fine(int attesa_ms, size_t& letti) {
        letti = 0;
        int64_t fine = Adesso_Ms() + attesa_ms;
        char buf[65536];
        while (true) {
            int64_t resto = fine - Adesso_Ms();
            pollfd p{fd_, POLLIN, 0};
            if (resto <= 0 || poll(&p, 1, static_cast<int>(resto)) != 1) return Esito_Lettura::Silenzio;
            // Bytes are counted and dropped; unlike Leggi, any failed receive counts as Reset, and
            // a timeout gives Silenzio even after bytes arrived.
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0)
                letti += static_cast<size_t>(n);
            else
                return n == 0 ? Esito_Lettura::Chiusa : Esito_Lettura::Reset;
        }
    }

    static bool Completa(const std::string& t) {
        // A reply must end in CR LF and be at least 5 bytes, as "250\r\n" is.
        if (t.size() < 5 || t.compare(t.size() - 2, 2, "\r\n") != 0) return false;
        // The search starts before the final CR LF to find the break before the last line: in
        // "250-a\r\n250 ok\r\n" it finds offset 5, the last line is "250 ok\r\n" and its fourth
        // byte is a space, so the reply is complete; "250-a\r\n" alone has '-' there and is not.
        // The digits themselves are not checked.
        size_t start = t.rfind("\r\n", t.size() - 3);
        start = start == std::string::npos ? 0 : start + 2;
        std::string last = t.substr(start);
        return last.size() >= 5 && (last[3] == ' ' || last[3] == '\r');
    }

private:
    // -1 when connect failed.
    int fd_ = -1;
};

} // namespace orvalis::mailsim::prova
