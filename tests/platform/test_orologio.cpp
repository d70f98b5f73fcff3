#include "platform/Orologio.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace orvalis {
namespace {

TEST(Orologio, TrascorsiGiustoAttraversoIlGiro) {
    const struct {
        std::uint32_t inizio, ora, attesi;
    } casi[] = {
        {1000, 1500, 500},
        {0xFFFFFF00u, 0x00000100u, 0x200},
        {0xFFFFFFFFu, 0, 1},
        {42, 42, 0},
    };
    for (const auto& c : casi)
        EXPECT_EQ(Ms_Trascorsi(c.inizio, c.ora), c.attesi) << c.inizio << " " << c.ora;
}

TEST(Orologio, LetturaVicinoAlGiroResta) {
    // Put the clock a few milliseconds before its wrap: readings wrap, elapsed time does not.
    const std::uint32_t adesso = timeGetTime();
    Imposta_Scostamento_Orologio(0u - adesso - 5u);
    const std::uint32_t prima = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t dopo = timeGetTime();
    Imposta_Scostamento_Orologio(0);
    EXPECT_GT(prima, 0xFFFF0000u);
    EXPECT_LT(dopo, prima); // the raw value wrapped
    EXPECT_GE(Ms_Trascorsi(prima, dopo), 20u);
    EXPECT_LT(Ms_Trascorsi(prima, dopo), 10000u);
}

} // namespace
} // namespace orvalis
