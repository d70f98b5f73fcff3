#include "platform/Testo_Ascii.h"

#include <gtest/gtest.h>
#include <string>

namespace orvalis {
namespace {

TEST(Testo_Ascii, SoloLeLettereAsciiHannoMaiuscole) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char atteso = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        EXPECT_EQ(Minuscola(c), atteso) << b;
    }
    // "ÀÉ" in UTF-8 stays as it is, bytes and all.
    EXPECT_EQ(Minuscole("MiXeD-09_\xC3\x80\xC3\x89"), "mixed-09_\xC3\x80\xC3\x89");
}

TEST(Testo_Ascii, UgualeSenzaMaiuscole) {
    struct Caso {
        const char *a, *b;
        bool uguali;
    };
    const Caso casi[] = {
        {"", "", true},
        {"OptDnsAutodetect", "optdnsautodetect", true},
        {"Tabella.DBF", "tabella.dbf", true},
        {"abc", "abcd", false},
        {"a-b", "a_b", false},
        // '@' and '`' sit next to 'A' and 'a' but are not letters; nor are accented capitals.
        {"@", "`", false},
        {"\xC3\x80", "\xC3\xA0", false},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(Uguale_Senza_Maiuscole(c.a, c.b), c.uguali) << c.a << " / " << c.b;
        EXPECT_EQ(Uguale_Senza_Maiuscole(c.b, c.a), c.uguali) << c.b << " / " << c.a;
    }
}

} // namespace
} // namespace orvalis
