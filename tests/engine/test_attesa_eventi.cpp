// The batch run's one wait: ready sockets come back with their keys, deadlines earliest first (also
// across the wrap of the millisecond clock), and a wait sleeps no longer than the nearest deadline.
#include "engine/Attesa_Eventi.h"
#include "platform/Orologio.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalis {
namespace {

TEST(Chiave_Evento, ProprietarioSerieENumero) {
    const std::uint64_t k = Chiave_Evento(3, 0x1234567, 0xFFFFFFF0u);
    EXPECT_EQ(Proprietario_Chiave(k), 3);
    EXPECT_EQ(Numero_Chiave(k), 0xFFFFFFF0u);
    EXPECT_EQ(Serie_Chiave(k), 0x234567u);
    // Only the low 24 bits of the serial are kept: keys of one owner differ by it.
    EXPECT_EQ(k, Chiave_Evento(3, 0x0234567, 0xFFFFFFF0u));
    EXPECT_NE(k, Chiave_Evento(3, 0x0234568, 0xFFFFFFF0u));
}

TEST(Attesa_Eventi, ScadenzeInOrdineAncheAcavalloDelGiroDellOrologio) {
    for (const std::uint32_t scostamento : {0u, 0u - 200u - (timeGetTime() & 0xFFFFu)}) {
        SCOPED_TRACE(scostamento);
        Imposta_Scostamento_Orologio(0);
        Imposta_Scostamento_Orologio(scostamento);
        Attesa_Eventi a;
        std::vector<std::uint64_t> pronti;
        std::vector<std::uint64_t> scaduti;
        const std::uint32_t ora = timeGetTime();
        a.Programma(ora + 300, 3);
        a.Programma(ora + 100, 1);
        a.Programma(ora + 300, 4); // same time: after the one set before it
        a.Programma(ora + 200, 2);
        EXPECT_GT(a.Fino_Alla_Prossima(1000), 0u);
        EXPECT_LE(a.Fino_Alla_Prossima(1000), 100u);
        std::vector<std::uint64_t> tutti;
        while (tutti.size() < 4) {
            a.Attendi(1000, pronti, scaduti);
            EXPECT_TRUE(pronti.empty());
            tutti.insert(tutti.end(), scaduti.begin(), scaduti.end());
        }
        EXPECT_EQ(tutti, (std::vector<std::uint64_t>{1, 2, 3, 4}));
        EXPECT_GE(timeGetTime() - ora, 300u);
        EXPECT_EQ(a.Fino_Alla_Prossima(777), 777u);
    }
    Imposta_Scostamento_Orologio(0);
}

TEST(Attesa_Eventi, UnSocketProntoRitornaConLaSuaChiave) {
    int coppia[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, coppia), 0);
    Attesa_Eventi a;
    std::vector<std::uint64_t> pronti;
    std::vector<std::uint64_t> scaduti;
    const std::uint64_t chiave = Chiave_Evento(2, 7, 42);
    // Nothing until the other end writes, then the data is reported with the socket's key.
    a.Osserva(coppia[0], chiave);
    a.Programma(timeGetTime() + 30, 9);
    a.Attendi(1000, pronti, scaduti);
    EXPECT_TRUE(pronti.empty());
    EXPECT_EQ(scaduti, std::vector<std::uint64_t>{9});
    ASSERT_EQ(write(coppia[1], "x", 1), 1);
    a.Attendi(1000, pronti, scaduti);
    EXPECT_EQ(pronti, std::vector<std::uint64_t>{chiave});
    // Watched again under another key: the events carry the new one.
    a.Osserva(coppia[0], chiave + 1);
    a.Attendi(1000, pronti, scaduti);
    EXPECT_EQ(pronti, std::vector<std::uint64_t>{chiave + 1});
    // No longer watched: the data waiting there is not reported again; the other end's close is
    // reported as something to read.
    a.Smetti(coppia[0]);
    a.Programma(timeGetTime() + 30, 10);
    a.Attendi(1000, pronti, scaduti);
    EXPECT_TRUE(pronti.empty());
    int altra[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, altra), 0);
    a.Osserva(altra[0], chiave + 2);
    close(altra[1]);
    a.Attendi(1000, pronti, scaduti);
    EXPECT_EQ(pronti, std::vector<std::uint64_t>{chiave + 2});
    close(altra[0]);
    close(coppia[0]);
    close(coppia[1]);
}

} // namespace
} // namespace orvalis
