#include "engine/Sintassi.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

struct Caso {
    const char* indirizzo;
    bool accettato;
};

TEST(Controlla_Sintassi, RegoleDeiCaratteri) {
    const Caso casi[] = {
        {"mario.rossi@example.com", true},
        {"MARIO.Rossi@EXAMPLE.COM", true}, // lower-cased before the tests
        {"a@bc.de", true},
        {"9lives@ab.cd", true},
        {"a..b@ab.cd", true}, // two dots in a row in the local part
        {"ab.@ab.cd", true},  // dot as last character of the local part
        {"ab_@ab.cd", true},
        {"a-b_c.d@ab.cd", true},
        {"a@-ab-.c-d", true}, // hyphens anywhere in a label
        {"a@sub.domain.example.org", true},
        {"_ab@ab.cd", false}, // local part starting with _ . -
        {".ab@ab.cd", false},
        {"-ab@ab.cd", false},
        {"@ab.cd", false},    // empty local part
        {"ab@a.cd", false},   // one-character first label
        {"ab@ab.c", false},   // one-character last label
        {"ab@ab..cd", false}, // empty label
        {"ab@.ab.cd", false},
        {"ab@ab.cd.", false},
        {"ab@abcd", false},   // no dot in the domain
        {"ab@@ab.cd", false}, // two "@"
        {"a@b@ab.cd", false},
        {"abcd", false}, // no "@"
        {"", false},
        {"a+b@ab.cd", false}, // "+" in the local part
        {"ab@a_b.cd", false}, // "_" in the domain
        {"a b@ab.cd", false}, // blanks anywhere
        {" ab@ab.cd", false},
        {"ab@ab.cd ", false},
        {"ab@", false},
        {"\xC3\xA8@ab.cd", false}, // non-ASCII letter
        {"ab@\xC3\xA8\xC3\xA8.cd", false},
        {"ab@ab.\xC3\x89\xC3\x89", false}, // upper-case non-ASCII stays non-ASCII
        {"ab@12.34", true},                // digits-only labels are plain characters here
    };
    for (const auto& c : casi)
        EXPECT_EQ(Controlla_Sintassi(c.indirizzo), c.accettato) << "'" << c.indirizzo << "'";
}

} // namespace
} // namespace orvalis
