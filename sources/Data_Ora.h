// Dates and times of database files as text: "YYYY-MM-DD", or "YYYY-MM-DD HH:MM:SS" when the value
// has a time of day. Shared by the backends whose files store dates as day numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvalis {

// Days since 1970-01-01 (negative before) and milliseconds into the day. Empty outside the years
// 1 to 9999, which no date field holds.
inline std::string Testo_Data_Ora(std::int64_t Giorni, std::int64_t Millisecondi) {
    if (Giorni < -719162 || Giorni > 2932896 || Millisecondi < 0 || Millisecondi >= 86'400'000) return {};
    // Civil date from a day number (proleptic Gregorian calendar).
    const std::int64_t z = Giorni + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t giorno = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t mese = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t anno = yoe + era * 400 + (mese <= 2 ? 1 : 0);
    char b[160];
    const std::int64_t s = Millisecondi / 1000;
    if (s == 0)
        std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld", static_cast<long long>(anno),
                      static_cast<long long>(mese), static_cast<long long>(giorno));
    else
        std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(anno),
                      static_cast<long long>(mese), static_cast<long long>(giorno),
                      static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                      static_cast<long long>(s % 60));
    return b;
}

} // namespace orvalis
