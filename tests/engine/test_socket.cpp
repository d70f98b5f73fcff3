// The socket layer on real loopback sockets, each test on its own 127.31.0.x address.
#include "common/Interfacce.h"
#include "engine/Socket.h"
#include "platform/Orologio.h"
#include "tests/engine/Finto_DNS.h"
#include "tests/support/Supporto.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvalis {
namespace {

using prova::Indirizzo;

// A listening TCP socket on port 25 of a loopback address.
int Ascolta(const std::string& Testo, int Coda = 8) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int si = 1;
    // SO_REUSEADDR lets a rerun bind the same address and port while connections from an earlier
    // run are still winding down.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    const sockaddr_in a = prova::Indirizzo_Socket(Testo, 25);
    // A failed bind or listen only records a test failure: the descriptor is returned anyway, so
    // the caller keeps going and fails later at connect or accept.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, Coda) != 0) {
        ADD_FAILURE() << "cannot listen on " << Testo << ":25: " << errno;
    }
    return fd;
}

// Receives into Testo until something arrives, the peer closes or an error shows, for at most
// Massimo_Ms. Returns the last result of SockReceive.
std::int32_t Ricevi_Finche(std::int32_t S, std::string& Testo, std::int32_t& Errore,
                           std::uint32_t Massimo_Ms) {
    // The start time bounds the whole loop, so a steady run of "would block" results still stops
    // after Massimo_Ms.
    const std::uint32_t inizio = timeGetTime();
    std::int32_t porta = 0;
    std::uint32_t indirizzo = 0;
    for (;;) {
        const std::int32_t n = SockReceive(S, 2048, Testo, Errore, porta, indirizzo);
        // Data (n > 0), an orderly close (n == 0) or any error other than "would block" ends the
        // wait at once, and the caller reads Errore to tell them apart.
        if (n >= 0 || Errore != Errori_Socket::WSAEWOULDBLOCK) return n;
        if (Ms_Trascorsi(inizio, timeGetTime()) >= Massimo_Ms) return n;
        // Each wait may last the full Massimo_Ms; it ends early as soon as the handle turns
        // readable, and the next pass retries the receive.
        SockAttendiLettura(S, Massimo_Ms);
    }
}

// One row of the expected mapping: a code and the exact text SockErrorText must return for it.
struct Testo_Errore {
    std::int32_t Codice;
    const char* Testo;
};

TEST(SockErrorText, OgniCodiceDellaTabellaHaIlSuoTesto) {
    const Testo_Errore tabella[] = {
        {10004, "Interrupted function call."},
        {10013, "Permission denied."},
        {10014, "Bad address."},
        {10022, "Invalid argument."},
        {10024, "Too many open files."},
        {10035, "Resource temporarily unavailable."},
        {10036, "Operation now in progress."},
        {10037, "Operation already in progress."},
        {10038, "Socket operation on nonsocket."},
        {10039, "Destination address required."},
        {10040, "Message too long."},
        {10041, "Protocol wrong type for socket."},
        {10042, "Bad protocol option."},
        {10043, "Protocol not supported."},
        {10044, "Socket type not supported."},
        {10045, "Operation not supported."},
        {10046, "Protocol family not supported."},
        {10047, "Address family not supported by protocol family."},
        {10048, "Address already in use."},
        {10049, "Cannot assign requested address."},
        {10050, "Network is down."},
        {10051, "Network is unreachable."},
        {10052, "Network dropped connection on reset."},
        {10053, "Software caused connection abort."},
        {10054, "Connection reset by peer."},
        {10055, "No buffer space available."},
        {10056, "Socket is already connected."},
        {10057, "Socket is not connected."},
        {10058, "Cannot send after socket shutdown."},
        {10060, "Connection timed out."},
        {10061, "Connection refused."},
        {10064, "Host is down."},
        {10065, "No route to host."},
        {10067, "Too many processes."},
        {10091, "Network subsystem is unavailable."},
        {10092, "Winsock.dll version out of range."},
        {10093, "Successful WSAStartup not yet performed."},
        {10101, "Graceful shutdown in progress."},
        {10107, "System call failure."},
        {10109, "Class type not found."},
        {11001, "Host not found."},
        {11002, "Nonauthoritative host not found."},
        {11003, "This is a nonrecoverable error."},
        {11004, "Valid name, no data record of requested type."},
        // Codes outside the table, the gaps inside it among them.
        {10059, "Unknown error."},
        {0, "Unknown error."},
        {-1, "Unknown error."},
        {111, "Unknown error."},
    };
    // The code is streamed with each check, so a failure names the row that broke.
    for (const auto& r : tabella)
        EXPECT_EQ(SockErrorText(r.Codice), r.Testo) << r.Codice;
}

TEST(Codice_Da_Errno, GliErroriPosixDiventanoINumeriDelloStratoSocket) {
    const std::pair<int, std::int32_t> tabella[] = {
        {EAGAIN, 10035},        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036},  {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},    {ETIMEDOUT, 10060},   {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {EBADF, 10038},         {ENOTSOCK, 10038},    {EMSGSIZE, 10040},     {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049}, {EACCES, 10013},      {EPIPE, 10058},        {ENOTCONN, 10057},
        {EMFILE, 10024},        {EINVAL, 10022},      {EINTR, 10004},        {0, 0},
        {ENOENT, 10107}, // no counterpart: a plain system call failure
    };
    // ENOENT has no counterpart, so it shows the fallback to the system-call-failure code, while 0
    // maps to 0 as "no error".
    for (const auto& [e, codice] : tabella)
        EXPECT_EQ(Codice_Da_Errno(e), codice) << e;
}

TEST(SockResolve, UnIndirizzoPuntatoNonChiedeLaRisoluzioneDeiNomi) {
    // The event pump runs only before a name lookup, so a dotted address must leave it untouched.
    struct Contatore final : Pompa_Eventi {
        int n = 0;
        void Esegui() override { ++n; }
    } pompa;
    // The pump is a process-wide hook; the counter records how many times the layer calls it.
    Imposta_Pompa(&pompa);
    std::int32_t errore = 0;
    EXPECT_EQ(SockResolve("127.31.0.9", errore), Indirizzo("127.31.0.9"));
    // The all-zero address resolves to the number 0 and leaves errore at 0, so a zero result alone
    // does not signal failure.
    EXPECT_EQ(SockResolve("0.0.0.0", errore), 0u);
    EXPECT_EQ(pompa.n, 0);
    EXPECT_EQ(errore, 0);
    // A name goes through the system resolver (localhost comes from the hosts file).
    EXPECT_EQ(SockResolve("localhost", errore), Indirizzo("127.0.0.1"));
    EXPECT_GT(pompa.n, 0);
    // The hook is cleared so no later test calls into this stack object after it goes out of
    // scope.
    Imposta_Pompa(nullptr);
}

TEST(SockConnect, UnaConnessioneRifiutataSiVedeAllaPrimaRicezione) {
    std::int32_t errore = 0;
    const std::int32_t s = SockCreateTcp(errore);
    ASSERT_GT(s, 0);
    // The connect is non-blocking: nothing listens on this address, yet SockConnect reports
    // success, and the refusal surfaces only when data is first read.
    EXPECT_TRUE(SockConnect(s, "127.31.0.1", 25, errore));
    EXPECT_EQ(errore, 0);
    std::string testo;
    EXPECT_EQ(Ricevi_Finche(s, testo, errore, 5000), SOCKET_ERROR);
    EXPECT_EQ(errore, Errori_Socket::WSAECONNREFUSED);
    EXPECT_EQ(SockErrorText(errore), "Connection refused.");
    // Closing a socket whose connection was refused still succeeds and leaves errore at 0.
    SockClose(s, errore);
    EXPECT_EQ(errore, 0);
}

TEST(SockConnect, NomeNonRisoltoOPortaNonValida) {
    std::int32_t errore = 0;
    const std::int32_t s = SockCreateTcp(errore);
    ASSERT_GT(s, 0);
    // A host that resolves to nothing and a port of 65535 are both rejected with false, while
    // errore stays 0 because no socket call failed.
    EXPECT_FALSE(SockConnect(s, "", 25, errore));
    EXPECT_EQ(errore, 0);
    EXPECT_FALSE(SockConnect(s, "127.31.0.1", 65535, errore));
    EXPECT_EQ(errore, 0);
    SockClose(s, errore);
}

TEST(SockConnect, UnServerCheAccettaDopoPiuDiUnSecondo) {
    // A listener whose accept queue is full drops new SYNs; the client's retransmission gets in
    // only after the queue is emptied, well past SockConnect's one-second wait.
    const int l = Ascolta("127.31.0.2", 0);
    const int riempitivo = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = prova::Indirizzo_Socket("127.31.0.2", 25);
    ASSERT_EQ(connect(riempitivo, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);

    std::int32_t errore = 0;
    const std::int32_t s = SockCreateTcp(errore);
    ASSERT_GT(s, 0);
    EXPECT_TRUE(SockConnect(s, "127.31.0.2", 25, errore));
    EXPECT_EQ(errore, 0);
    // SockWritable false means the non-blocking connect has not completed; SockConnect returned
    // true while still pending.
    EXPECT_FALSE(SockWritable(s)) << "the connection should still be pending";

    std::thread server([&] {
        // The first accept takes the filler's connection and closes it at once, which frees a
        // queue slot for the client's retransmitted SYN.
        close(accept(l, nullptr, nullptr)); // frees the queue
        const int c = accept(l, nullptr, nullptr);
        const char saluto[] = "220 pronto\r\n";
        send(c, saluto, sizeof saluto - 1, 0);
        char b[16];
        // The blocking recv holds the server connection open until SockClose on the client side
        // ends it, so the greeting cannot be lost to an early close.
        recv(c, b, sizeof b, 0); // until the client goes
        close(c);
    });
    std::string testo;
    // 12 is the length of "220 pronto\r\n" without the terminating NUL; the 10-second limit covers
    // the SYN retransmission delay.
    EXPECT_EQ(Ricevi_Finche(s, testo, errore, 10000), 12);
    EXPECT_EQ(testo, "220 pronto\r\n");
    SockClose(s, errore);
    server.join();
    close(riempitivo);
    close(l);
}

// Each test calls Connetti with its own address; TearDown closes only what was opened, so a test
// that fails halfway still releases its descriptors.
class Connessione : public ::testing::Test {
protected:
    void Connetti(const std::string& Testo) {
        // Order matters: the listener must exist before SockConnect, and accept then yields the
        // server end of the same connection.
        l_ = Ascolta(Testo);
        std::int32_t errore = 0;
        s_ = SockCreateTcp(errore);
        ASSERT_GT(s_, 0);
        ASSERT_TRUE(SockConnect(s_, Testo, 25, errore));
        c_ = accept(l_, nullptr, nullptr);
        ASSERT_GE(c_, 0);
    }
    void TearDown() override {
        std::int32_t errore = 0;
        // A handle of 0 means "no socket", so tests that close s_ themselves set it to 0 to avoid
        // a second close here.
        if (s_ > 0) SockClose(s_, errore);
        if (c_ >= 0) close(c_);
        if (l_ >= 0) close(l_);
    }
    // Reads until Quanti bytes have arrived or the peer closes or fails; a short result shows that
    // fewer bytes came.
    std::string Leggi_Server(std::size_t Quanti) {
        std::string r;
        char b[256];
        while (r.size() < Quanti) {
            const ssize_t n = recv(c_, b, sizeof b, 0);
            if (n <= 0) break;
            r.append(b, static_cast<std::size_t>(n));
        }
        return r;
    }
    int l_ = -1, c_ = -1;
    std::int32_t s_ = 0;
};

TEST_F(Connessione, InviaABlocchiEAbbassaLaLunghezzaDellUltimo) {
    Connetti("127.31.0.3");
    std::int32_t blocco = 5, errore = 0;
    // blocco is both input and output: it gives the chunk size and comes back holding the size of
    // the last chunk sent.
    EXPECT_EQ(SockSend(s_, "QUIT\r\n", blocco, 5000, errore), 6);
    EXPECT_EQ(errore, 0);
    EXPECT_EQ(blocco, 1); // 5 bytes, then the single remaining one
    EXPECT_EQ(Leggi_Server(6), "QUIT\r\n");

    const std::vector<std::uint8_t> byte{0, 1, 2, 250, 255};
    blocco = 4096;
    EXPECT_EQ(SockSend(s_, std::span<const std::uint8_t>(byte), blocco, 5000, errore), 5);
    // With a chunk larger than the data, one chunk of 5 bytes is sent and blocco shrinks to 5.
    EXPECT_EQ(blocco, 5);
    EXPECT_EQ(Leggi_Server(5), std::string("\0\1\2\xFA\xFF", 5));
}

TEST_F(Connessione, RiceveTestoEByteEVedeLaChiusura) {
    Connetti("127.31.0.4");
    std::int32_t errore = 0, porta = 0;
    std::uint32_t indirizzo = 0;
    std::string testo;
    // Nothing sent yet: one attempt, no waiting, "would block".
    EXPECT_EQ(SockReceive(s_, 2048, testo, errore, porta, indirizzo), SOCKET_ERROR);
    EXPECT_EQ(errore, Errori_Socket::WSAEWOULDBLOCK);

    send(c_, "250 ok\r\n", 8, 0);
    EXPECT_EQ(Ricevi_Finche(s_, testo, errore, 5000), 8);
    EXPECT_EQ(testo, "250 ok\r\n");

    send(c_, "\x01\x02\x03", 3, 0);
    std::vector<std::uint8_t> byte;
    // A handle is the descriptor plus one (see the SockHandle test), so poll needs s_ - 1 to watch
    // the real socket.
    pollfd p{s_ - 1, POLLIN, 0};
    poll(&p, 1, 5000);
    EXPECT_EQ(SockReceive(s_, 2, byte, errore, porta, indirizzo), 2); // at most the buffer's size
    EXPECT_EQ(byte, (std::vector<std::uint8_t>{1, 2}));
    // The third byte stayed queued from the previous call; it arrives alone, and the count reports
    // 1.
    EXPECT_EQ(SockReceive(s_, 2, byte, errore, porta, indirizzo), 1);

    shutdown(c_, SHUT_WR);
    // After the server's half-close the receive returns 0 and errore stays 0: end of stream, not
    // an error.
    EXPECT_EQ(Ricevi_Finche(s_, testo, errore, 5000), 0);
    EXPECT_EQ(errore, 0);
}

TEST_F(Connessione, LaChiusuraAzzeraLaConnessione) {
    // Zero linger: the server sees a reset, not an orderly end of stream.
    Connetti("127.31.0.5");
    std::int32_t errore = 0;
    SockClose(s_, errore);
    // s_ is cleared at once so TearDown does not close the same handle again.
    s_ = 0;
    EXPECT_EQ(errore, 0);
    char b[8];
    pollfd p{c_, POLLIN, 0};
    poll(&p, 1, 5000);
    EXPECT_EQ(recv(c_, b, sizeof b, 0), -1);
    // The reset is seen as ECONNRESET on recv instead of a 0-byte read, which shows that SockClose
    // aborts the connection.
    EXPECT_EQ(errno, ECONNRESET);
}

TEST_F(Connessione, SenzaSpazioNelBufferIlTimeoutZeroFaUnSoloTentativo) {
    Connetti("127.31.0.6");
    // Fill the connection until the kernel takes no more (the server reads nothing).
    std::string blocco_grande(65536, 'x');
    std::int32_t blocco = 65536, errore = 0;
    // 4096 sends of 64 KiB bound the loop; with a timeout of 0 each send stops as soon as the
    // kernel buffers are full and returns a negative value.
    for (int i = 0; i < 4096; ++i) {
        blocco = 65536;
        if (SockSend(s_, blocco_grande, blocco, 0, errore) < 0) break;
    }
    blocco = 100;
    // -2 marks a send that could not proceed within the timeout; -1 (see the next test) marks a
    // real socket error.
    EXPECT_EQ(SockSend(s_, "RCPT TO: <a@b.cc>\r\n", blocco, 0, errore), -2);
    EXPECT_EQ(errore, 0); // "would block" is not an error
}

TEST(SockSend, UnaConnessioneAzzerataEUnErrore) {
    const int l = Ascolta("127.31.0.7");
    std::int32_t errore = 0;
    const std::int32_t s = SockCreateTcp(errore);
    ASSERT_TRUE(SockConnect(s, "127.31.0.7", 25, errore));
    const int c = accept(l, nullptr, nullptr);
    // Linger enabled with a zero timeout makes close send a reset instead of a FIN.
    linger z{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &z, sizeof z);
    close(c); // reset
    std::string testo;
    // The result is ignored: this receive only gives the client time to take in the reset before
    // the send below.
    Ricevi_Finche(s, testo, errore, 5000);
    std::int32_t blocco = 6;
    EXPECT_EQ(SockSend(s, "QUIT\r\n", blocco, 5000, errore), -1);
    // Whether the reset was already consumed decides which of these codes the failing send
    // reports, so any of the three is accepted.
    EXPECT_TRUE(errore == Errori_Socket::WSAECONNRESET || errore == Errori_Socket::WSAESHUTDOWN ||
                errore == Errori_Socket::WSAENOTCONN)
        << errore;
    SockClose(s, errore);
    close(l);
}

TEST(SockUdp, DatagrammiConMittenteEDatagrammaTroppoLungo) {
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = prova::Indirizzo_Socket("127.31.0.8", 53);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);

    std::int32_t errore = 0;
    // The family, type and protocol are passed through, as for socket(2).
    const std::int32_t s = SockCreateUdp(AF_INET, SOCK_DGRAM, 0, errore);
    ASSERT_GT(s, 0);
    std::int32_t blocco = 4096;
    // The two extra arguments give the destination port and address, so this send goes out as a
    // datagram to that peer.
    EXPECT_EQ(SockSend(s, "domanda", blocco, 1000, errore, 53, Indirizzo("127.31.0.8")), 7);
    char b[64];
    sockaddr_in da{};
    socklen_t l = sizeof da;
    ASSERT_EQ(recvfrom(server, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&da), &l), 7);
    EXPECT_EQ(std::string(b, 7), "domanda");

    sendto(server, "risposta", 8, 0, reinterpret_cast<sockaddr*>(&da), l);
    std::vector<std::uint8_t> ricevuti;
    std::int32_t porta = 0;
    std::uint32_t indirizzo = 0;
    SockAttendiLettura(s, 5000);
    // Up to 1000 retries with 5 ms waits cover a reply that is slow to arrive; a negative result
    // means nothing was read yet.
    for (int i = 0; i < 1000 && SockReceive(s, 4096, ricevuti, errore, porta, indirizzo) < 0; ++i)
        SockAttendiLettura(s, 5);
    EXPECT_EQ(std::string(ricevuti.begin(), ricevuti.end()), "risposta");
    // porta and indirizzo come back holding the sender of the datagram just read.
    EXPECT_EQ(porta, 53);
    EXPECT_EQ(indirizzo, Indirizzo("127.31.0.8"));

    // Longer than the buffer: an error, as the original socket library reported it.
    const std::string lungo(5000, 'z');
    sendto(server, lungo.data(), lungo.size(), 0, reinterpret_cast<sockaddr*>(&da), l);
    // porta is cleared first so that the check below proves the failing receive still writes the
    // sender.
    porta = 0;
    std::int32_t n = SOCKET_ERROR;
    for (int i = 0; i < 1000; ++i) {
        n = SockReceive(s, 4096, ricevuti, errore, porta, indirizzo);
        // Only "would block" repeats the loop; the oversized datagram ends it with its own error.
        if (errore != Errori_Socket::WSAEWOULDBLOCK) break;
        SockAttendiLettura(s, 5);
    }
    EXPECT_EQ(n, SOCKET_ERROR);
    // A 5000-byte datagram does not fit a 4096-byte buffer: the receive fails with the
    // message-size error instead of returning a truncated datagram.
    EXPECT_EQ(errore, Errori_Socket::WSAEMSGSIZE);
    EXPECT_EQ(porta, 53);
    SockClose(s, errore);
    close(server);
}

TEST(SockHandle, NessunHandleEZero) {
    std::int32_t errore = 0;
    // Handle 0 never names a socket, so closing or reading it fails with the not-a-socket code.
    SockClose(0, errore);
    EXPECT_EQ(errore, Errori_Socket::WSAENOTSOCK);
    std::string t;
    std::int32_t porta = 0;
    std::uint32_t indirizzo = 0;
    EXPECT_EQ(SockReceive(0, 10, t, errore, porta, indirizzo), SOCKET_ERROR);
    EXPECT_EQ(errore, Errori_Socket::WSAENOTSOCK);
    // Descriptor 0 is a valid one; its handle is not 0.
    const int salvato = dup(0);
    close(0);
    const std::int32_t s = SockCreateTcp(errore);
    EXPECT_EQ(s, 1);
    SockClose(s, errore);
    EXPECT_EQ(errore, 0);
    // The saved descriptor is put back on fd 0 so later tests have their standard input again.
    dup2(salvato, 0);
    close(salvato);
}

TEST(SockStartup, LaPuliziaSenzaAvvioEUnErrore) {
    // Other tests start the layer too: first undo every start-up so far.
    std::int32_t errore = 0;
    // Start-ups are counted; cleaning up until the not-initialised error appears resets the count
    // whatever other tests did, and 100000 bounds the loop.
    for (int i = 0; i < 100000 && errore == 0; ++i)
        SockCleanup(errore);
    EXPECT_EQ(errore, Errori_Socket::WSANOTINITIALISED);
    EXPECT_TRUE(SockStartup(errore));
    // A second start-up succeeds and raises the count to 2, so two cleanups succeed and the third
    // fails.
    EXPECT_TRUE(SockStartup(errore));
    SockCleanup(errore);
    EXPECT_EQ(errore, 0);
    SockCleanup(errore);
    EXPECT_EQ(errore, 0);
    SockCleanup(errore);
    EXPECT_EQ(errore, Errori_Socket::WSANOTINITIALISED);
}

} // namespace
} // namespace orvalis
