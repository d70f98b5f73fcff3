/*
 * Runs the simulated network on one thread. Open binds a UDP DNS socket, extra UDP sockets for
 * answers sent from other addresses, one TCP listener per server address and the blackhole
 * listeners; Run then loops around poll(). Each turn first fires the timers (delayed DNS answers,
 * delayed SMTP actions, talker and idle deadlines), drops dead connections, and then reads DNS
 * queries, accepts clients and reads or writes connections. Each received line goes to an
 * SmtpSession, and the SmtpAction it returns is run at once or kept as the connection's pending
 * action until its due time. Stop writes to a pipe that wakes poll and ends Run.
 */
#include "tools/mailsim/Server.h"

#include "tools/mailsim/Dns.h"
#include "tools/mailsim/Smtp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orvalis::mailsim {

namespace {

// Monotonic milliseconds, used only for deadlines, so a change of the wall clock moves no timer.
// For example, 5 s and 250000000 ns give 5250.
int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string Endpoint(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// A command as it goes into the log: printable, one line, not too long.
std::string Printable(const std::string& s) {
    // Each byte outside printable ASCII becomes a four-character escape, so CR becomes "\x0D". The
    // output stops growing at 200 characters. Because escapes are longer than one byte, fewer than
    // 200 input bytes may be shown; "..." is added only when the input itself is over 200 bytes.
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < 200; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (s.size() > 200) out += "...";
    return out;
}

// Fails with a message both when the text is not a dotted IPv4 address and when bind itself fails;
// `kind` only names the protocol in that message.
bool BindSocket(int fd, const std::string& address, int port, std::string& error, const char* kind) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = std::string("cannot bind ") + kind + " " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        return false;
    }
    return true;
}

// A line without a newline is handed over in pieces of this size, so one endless line cannot grow
// the buffer without bound.
constexpr size_t kMaxLine = 8192;       // a longer "line" is handed over as it is
// Read appends only while the buffer is under this size, so one read can still take it up to 16384
// bytes past the limit.
constexpr size_t kMaxPending = 1 << 20; // input kept while a reply is due; more is dropped

} // namespace

// All state of the running simulator. Connections are held by unique_ptr, so the Conn* taken in
// Run stays valid while Accept pushes new connections and the vector grows.
struct Simulator::Impl {
    struct Listener {
        int fd = -1;
        const ServerBehaviour* behaviour = nullptr;
        std::string address;
        // Shared by every session on this listener: SmtpSession keeps a reference to it, so
        // greylist counts survive across connections. Open fills `listeners` before any session
        // exists; it must not grow afterwards.
        GreylistState greylist;
    };
    struct Conn {
        int fd = -1;
        size_t listener = 0;
        std::unique_ptr<SmtpSession> session;
        std::string client;
        // `in` holds received bytes not yet handed to the session; `out` holds reply bytes that
        // send has not yet taken.
        std::string in, out;
        // While pending is set, `action` is held until `due`, and no further input is processed,
        // so replies keep the order of the commands.
        bool pending = false;
        int64_t due = 0;
        SmtpAction action;
        // When set, the connection is closed quietly once `out` is empty (after a QUIT reply or a
        // 421).
        bool closing = false;
        bool talking = false;
        int64_t talkEnd = 0;
        int64_t lastActivity = 0;
        // Set by CloseConn once the descriptor is closed. The Conn is erased at the start of the
        // next loop turn, never during a pass over `conns`.
        bool dead = false;
    };
    struct DelayedDns {
        int64_t due;
        // Set to -1 by RunTimers once sent, which marks the entry for removal.
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    Scenario sc;
    FILE* log = nullptr;
    int wake[2] = {-1, -1};
    int dnsFd = -1;
    // One UDP socket per distinct source address other than the DNS address, bound to the DNS
    // port, so the client sees the answer arrive from that address.
    std::map<std::string, int> fromFds; // answers "from another source" leave through these
    std::vector<Listener> listeners;
    std::vector<int> blackholes; // the never-served listeners and the connections filling them
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<DelayedDns> delayed;
    // While in the future, the listeners are left out of poll. Otherwise a level-triggered
    // listener that cannot accept would wake poll again at once.
    int64_t acceptPausedUntil = 0;
    // Filled by the constructor with copies of kTalkLine up to at least 16384 bytes and sent as a
    // whole on each write chance of a talker.
    std::string talkChunk;

    // Writes one line "HH:MM:SS.mmm kind server client text" in local wall-clock time. Run flushes
    // the log once per loop turn.
    void Log(const char* kind, const std::string& server, const std::string& client,
             const std::string& text) {
        if (!log) return;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm t{};
        localtime_r(&ts.tv_sec, &t);
        std::fprintf(log, "%02d:%02d:%02d.%03ld %s %s %s %s\n", t.tm_hour, t.tm_min, t.tm_sec,
                     ts.tv_nsec / 1000000, kind, server.c_str(), client.c_str(), text.c_str());
    }

    // A server's own limit wins when it is positive; 0 falls back to the scenario-wide limit.
    int IdleLimit(const Conn& c) const {
        int own = listeners[c.listener].behaviour->idleLimitMs;
        return own > 0 ? own : sc.idleLimitMs;
    }

    // Safe to call twice because of `dead`. With reset, SO_LINGER set to on with a zero timeout
    // makes close send an RST instead of a FIN. A null `why` closes without a log line.
    void CloseConn(Conn& c, bool reset, const char* why) {
        if (c.dead) return;
        if (reset) {
            linger l{1, 0};
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        close(c.fd);
        c.dead = true;
        if (why) Log("smtp", listeners[c.listener].address, c.client, why);
    }

    // Sends until the buffer is empty or the socket would block. Run asks for POLLOUT while `out`
    // is not empty, so the remainder goes on the next writable wake-up. Any other send error
    // closes the connection.
    void TryWrite(Conn& c) {
        while (!c.dead && !c.out.empty()) {
            ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, static_cast<size_t>(n));
                c.lastActivity = NowMs();
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return;
            } else {
                CloseConn(c, false, "(send failed, closed)");
                return;
            }
        }
        // A reply that asked to close is fully sent before the close, so the client still reads
        // it.
        if (!c.dead && c.closing && c.out.empty()) CloseConn(c, false, nullptr);
    }

    // Sends one chunk per write chance and keeps nothing back, so a partial send simply loses the
    // rest of that chunk. Only a real error ends the talker early; the deadline in RunTimers ends
    // it otherwise.
    void Talk(Conn& c) {
        ssize_t n = send(c.fd, talkChunk.data(), talkChunk.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            CloseConn(c, false, "(talker: client went away)");
        else if (n > 0)
            c.lastActivity = NowMs();
    }

    // Runs an action now. Silent does nothing, so the connection stays open until the client
    // leaves or the idle limit closes it.
    void Execute(Conn& c, const SmtpAction& a) {
        switch (a.kind) {
        case SmtpAction::Kind::Reply:
            c.out += a.bytes;
            if (a.closeAfter) c.closing = true;
            TryWrite(c);
            break;
        case SmtpAction::Kind::Close:
            CloseConn(c, false, "(closed by the server)");
            break;
        case SmtpAction::Kind::Reset:
            CloseConn(c, true, "(reset by the server)");
            break;
        case SmtpAction::Kind::Talk:
            c.talking = true;
            c.talkEnd = NowMs() + a.talkMs;
            Talk(c);
            break;
        case SmtpAction::Kind::Silent:
            break;
        }
    }

    // Silent is not kept as pending, so input processing goes on after it. A positive delay defers
    // the action and blocks further commands until RunTimers executes it.
    void Schedule(Conn& c, const SmtpAction& a) {
        if (a.kind == SmtpAction::Kind::Silent) return;
        if (a.delayMs > 0) {
            c.pending = true;
            c.due = NowMs() + a.delayMs;
            c.action = a;
            return;
        }
        Execute(c, a);
    }

    // Hands the buffered command lines to the session, one at a time, while no reply is due.
    void ProcessInput(Conn& c) {
        // Stops while a reply is due, a close is coming or the server is talking. Input that waits
        // here is resumed by RunTimers after a due action runs.
        while (!c.dead && !c.pending && !c.closing && !c.talking) {
            size_t nl = c.in.find('\n');
            std::string line;
            if (nl == std::string::npos) {
                // A partial line shorter than kMaxLine waits for more bytes.
                if (c.in.size() < kMaxLine) return;
                line = c.in.substr(0, kMaxLine);
                c.in.erase(0, kMaxLine);
            } else {
                line = c.in.substr(0, nl);
                c.in.erase(0, nl + 1);
                // Only a CR right before the LF is removed, so both CR LF and bare LF end a
                // command.
                if (!line.empty() && line.back() == '\r') line.pop_back();
            }
            SmtpAction a = c.session->Command(line);
            Log("smtp", listeners[c.listener].address, c.client,
                Printable(line) + " -> " + SmtpSession::Describe(a));
            Schedule(c, a);
        }
    }

    // The listener is non-blocking, so the loop accepts every queued client and ends at EAGAIN.
    void Accept(size_t li) {
        Listener& l = listeners[li];
        while (true) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                // On a shortage of descriptors or memory the listeners are paused for 100 ms;
                // other errors just end this round.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    acceptPausedUntil = NowMs() + 100;
                    Log("smtp", l.address, "-", std::string("(accept paused: ") + std::strerror(errno) + ")");
                }
                return;
            }
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->listener = li;
            c->client = Endpoint(peer);
            c->session = std::make_unique<SmtpSession>(*l.behaviour, l.greylist, l.address, c->client);
            c->lastActivity = NowMs();
            // The greeting, or the talk action, is scheduled like any reply, so a greeting delay
            // also holds back the client's first command.
            SmtpAction a = c->session->Start();
            Log("smtp", l.address, c->client, "(connect) -> " + SmtpSession::Describe(a));
            Schedule(*c, a);
            conns.push_back(std::move(c));
        }
    }

    void Read(Conn& c) {
        char buf[16384];
        // A bounded number of reads per wake-up, so a client that floods cannot starve the others.
        for (int reads = 0; !c.dead && reads < 16; ++reads) {
            ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.lastActivity = NowMs();
                // Bytes that arrive while the server talks or is closing are thrown away, but they
                // still count as activity.
                if (c.talking || c.closing) continue;
                if (c.in.size() < kMaxPending) c.in.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0) {
                // On end of input, the complete lines already buffered are still handed to the
                // session, and their replies are tried once before the close. A partial line at
                // the end is dropped.
                ProcessInput(c);
                CloseConn(c, false, "(closed by the client)");
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            CloseConn(c, false, "(connection reset by the client)");
            return;
        }
        ProcessInput(c);
    }

    void SendDns(int fd, const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void ReadDns() {
        // Reads at most 256 datagrams per wake-up, so a flood of queries cannot hold up the SMTP
        // side. The non-blocking socket returns an error once it is empty.
        for (int i = 0; i < 256; ++i) {
            uint8_t buf[65536];
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            ssize_t n = recvfrom(dnsFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
            if (n < 0) return;
            // AnswerQuery decides what to send. Here only the choice of source socket and the
            // timing are handled.
            DnsAnswer a = AnswerQuery(sc, buf, static_cast<size_t>(n));
            if (a.delayMs > 0 && a.send) a.note += ", after " + std::to_string(a.delayMs) + " ms";
            Log("dns", sc.dnsAddress, Endpoint(peer), a.note);
            if (!a.send) continue;
            int fd = dnsFd;
            // A source address that has no socket of its own in fromFds, such as the DNS address
            // itself, falls back to the main DNS socket.
            if (!a.fromAddress.empty()) {
                auto it = fromFds.find(a.fromAddress);
                if (it != fromFds.end()) fd = it->second;
            }
            if (a.delayMs > 0)
                delayed.push_back(DelayedDns{NowMs() + a.delayMs, fd, peer, std::move(a.bytes)});
            else
                SendDns(fd, peer, a.bytes);
        }
    }

    // Timers: due replies, delayed DNS answers, talkers that have talked enough, idle connections.
    int64_t RunTimers() {
        // The result is the earliest deadline, never later than one second from now. For example,
        // with an idle limit of 30000 ms, lastActivity 10000 and now 25000, the connection adds
        // 40000, so the starting value now + 1000 = 26000 wins.
        int64_t now = NowMs();
        int64_t next = now + 1000;
        for (auto& d : delayed)
            if (d.due <= now) {
                SendDns(d.fd, d.to, d.bytes);
                d.fd = -1;
            } else {
                next = std::min(next, d.due);
            }
        delayed.erase(
            std::remove_if(delayed.begin(), delayed.end(), [](const DelayedDns& d) { return d.fd < 0; }),
            delayed.end());
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = *conns[i];
            if (c.dead) continue;
            // A due action runs first, and then any input that queued behind it is processed. That
            // input may schedule the next pending action.
            if (c.pending && c.due <= now) {
                c.pending = false;
                Execute(c, c.action);
                ProcessInput(c);
            }
            if (c.dead) continue;
            if (c.talking && now >= c.talkEnd) {
                CloseConn(c, false, "(talker: time is up, closed)");
                continue;
            }
            // Talkers are not checked for idleness; their own talkEnd closes them.
            if (!c.talking && now - c.lastActivity >= IdleLimit(c)) {
                CloseConn(c, false, "(idle limit reached, closed)");
                continue;
            }
            if (c.pending) next = std::min(next, c.due);
            if (c.talking)
                next = std::min(next, c.talkEnd);
            else
                next = std::min(next, c.lastActivity + IdleLimit(c));
        }
        if (acceptPausedUntil > now) next = std::min(next, acceptPausedUntil);
        return next;
    }

    void Run() {
        std::vector<pollfd> fds;
        std::vector<Conn*> byIndex;
        while (true) {
            int64_t next = RunTimers();
            // Dead connections are erased only here, after the timers, which can close some too,
            // and before the poll set is built, so every entry in byIndex is open when poll
            // starts.
            conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->dead; }),
                        conns.end());
            if (log) std::fflush(log);
            fds.clear();
            byIndex.clear();
            // Fixed layout: slot 0 is the wake pipe, slot 1 the DNS socket, then one slot per
            // listener, then one per connection. The index arithmetic below depends on this order.
            fds.push_back({wake[0], POLLIN, 0});
            fds.push_back({dnsFd, POLLIN, 0});
            size_t firstListener = fds.size();
            int64_t now = NowMs();
            bool accepting = acceptPausedUntil <= now;
            for (auto& l : listeners)
                fds.push_back({accepting ? l.fd : -1, POLLIN, 0});
            size_t firstConn = fds.size();
            for (auto& c : conns) {
                short ev = POLLIN;
                if (!c->out.empty() || c->talking) ev |= POLLOUT;
                fds.push_back({c->fd, ev, 0});
                byIndex.push_back(c.get());
            }
            // The wait is clamped to 0 to 1000 ms, so a deadline already past polls without
            // waiting.
            int timeout = static_cast<int>(std::clamp<int64_t>(next - now, 0, 1000));
            int r = poll(fds.data(), fds.size(), timeout);
            if (r < 0 && errno != EINTR) break;
            // A timeout or EINTR goes straight back to the timers.
            if (r <= 0) continue;
            if (fds[0].revents) {
                char b[64];
                // The pipe is non-blocking, so draining stops when it is empty. Any wake-up ends
                // Run.
                while (read(wake[0], b, sizeof b) > 0) {
                }
                break;
            }
            if (fds[1].revents & POLLIN) ReadDns();
            for (size_t i = 0; i < listeners.size(); ++i)
                if (fds[firstListener + i].revents & POLLIN) Accept(i);
            // Connections accepted in this turn are not in byIndex and are first polled next turn.
            for (size_t i = 0; i < byIndex.size(); ++i) {
                Conn& c = *byIndex[i];
                short re = fds[firstConn + i].revents;
                if (c.dead || re == 0) continue;
                // POLLHUP and POLLERR also go through Read, where recv reports the end of input or
                // the error.
                if (re & (POLLIN | POLLHUP | POLLERR)) Read(c);
                if (!c.dead && (re & POLLOUT)) {
                    if (c.talking)
                        Talk(c);
                    else
                        TryWrite(c);
                }
            }
        }
        // Closes without log lines. Listeners and the DNS sockets stay open for the destructor.
        for (auto& c : conns)
            CloseConn(*c, false, nullptr);
        conns.clear();
        if (log) std::fflush(log);
    }
};

Simulator::Simulator(Scenario scenario) : impl_(std::make_unique<Impl>()) {
    impl_->sc = std::move(scenario);
    // A failed pipe leaves both ends at -1, and Open then refuses to start.
    if (pipe2(impl_->wake, O_NONBLOCK | O_CLOEXEC) != 0) impl_->wake[0] = impl_->wake[1] = -1;
    while (impl_->talkChunk.size() < 16384)
        impl_->talkChunk += kTalkLine;
}

Simulator::~Simulator() {
    // Connections closed by Run are marked dead and are not closed a second time here.
    for (auto& c : impl_->conns)
        if (!c->dead) close(c->fd);
    for (auto& l : impl_->listeners)
        close(l.fd);
    for (int fd : impl_->blackholes)
        close(fd);
    for (auto& [a, fd] : impl_->fromFds)
        close(fd);
    if (impl_->dnsFd >= 0) close(impl_->dnsFd);
    for (int fd : impl_->wake)
        if (fd >= 0) close(fd);
}

void Simulator::SetLog(FILE* log) {
    impl_->log = log;
}

const Scenario& Simulator::scenario() const {
    return impl_->sc;
}

int Simulator::WakeFd() const {
    return impl_->wake[1];
}

void Simulator::Stop() {
    if (impl_->wake[1] >= 0) {
        // One byte is enough to wake poll. If the non-blocking pipe is full, a byte is already
        // waiting, so the result can be ignored.
        ssize_t ignored = write(impl_->wake[1], "x", 1);
        (void)ignored;
    }
}

namespace {

// A listener with a queue of length 0, filled by one connection of our own and never served: the
// kernel then drops every further SYN to it, so clients wait for a connection that never comes,
// as behind a firewall that drops. Both descriptors are kept (in Fds) until the simulator ends.
bool OpenBlackhole(const std::string& Address, int Port, std::vector<int>& Fds, std::string& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // Each descriptor is recorded as soon as it exists, so the destructor closes it even when a
    // later step fails.
    Fds.push_back(fd);
    int one = 1;
    // SO_REUSEADDR lets the address be bound again while connections of an earlier run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!BindSocket(fd, Address, Port, error, "TCP")) return false;
    if (listen(fd, 0) != 0) {
        error = "cannot listen on " + Address + ": " + std::strerror(errno);
        return false;
    }
    // This descriptor is the client side of the one connection that fills the queue. It must stay
    // open for as long as the blackhole should hold.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    Fds.push_back(filler);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Port));
    inet_pton(AF_INET, Address.c_str(), &to.sin_addr);
    // On loopback the handshake is done within the call: the queue is full once it returns.
    if (connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error = "cannot fill the queue of " + Address + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool Simulator::Open(std::string& error) {
    Impl& m = *impl_;
    if (m.wake[0] < 0) {
        error = "cannot create the wake-up pipe";
        return false;
    }
    m.dnsFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Sockets are opened in a fixed order: DNS first, then the extra DNS sources, then the SMTP
    // listeners. The first failure stops Open.
    if (m.dnsFd < 0 || !BindSocket(m.dnsFd, m.sc.dnsAddress, m.sc.dnsPort, error, "UDP")) return false;
    // A set, so that several domains answering from the same address share one socket.
    std::set<std::string> from;
    for (const auto& d : m.sc.domains)
        if (!d.fromAddress.empty() && d.fromAddress != m.sc.dnsAddress) from.insert(d.fromAddress);
    for (const auto& a : from) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        m.fromFds[a] = fd;
        if (!BindSocket(fd, a, m.sc.dnsPort, error, "UDP")) return false;
    }
    for (const auto& s : m.sc.servers) {
        // No socket at all for a refusing server, so the kernel answers connection attempts with a
        // refusal.
        if (s.refuse) continue;
        if (s.blackhole) {
            for (const auto& a : s.addresses)
                if (!OpenBlackhole(a, m.sc.smtpPort, m.blackholes, error)) return false;
            continue;
        }
        for (const auto& a : s.addresses) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                error = std::string("cannot create a socket: ") + std::strerror(errno);
                return false;
            }
            Impl::Listener l;
            l.fd = fd;
            // Points into m.sc.servers, which does not change after construction, so the pointer
            // stays valid for the life of the simulator.
            l.behaviour = &s;
            l.address = a;
            // Stored before bind and listen, so the destructor closes the descriptor even when
            // these fail.
            m.listeners.push_back(std::move(l));
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (!BindSocket(fd, a, m.sc.smtpPort, error, "TCP")) return false;
            if (listen(fd, SOMAXCONN) != 0) {
                error = "cannot listen on " + a + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    return true;
}

void Simulator::Run() {
    impl_->Run();
}

} // namespace orvalis::mailsim
