#include "platform/Orologio.h"

#include <cstdlib>
#include <ctime>

namespace orvalis {
namespace {
std::uint32_t scostamento = [] {
    // ORVALIS_CLOCK_OFFSET lets a test run a whole program close to the wrap of the clock.
    const char* v = std::getenv("ORVALIS_CLOCK_OFFSET");
    return v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : 0u;
}();
} // namespace

std::uint32_t timeGetTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms) + scostamento;
}

void Imposta_Scostamento_Orologio(std::uint32_t Scostamento) {
    scostamento = Scostamento;
}

} // namespace orvalis
