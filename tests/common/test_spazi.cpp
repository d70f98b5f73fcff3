#include "common/Spazi.h"

#include <gtest/gtest.h>
#include <string_view>

namespace orvalis {
namespace {

// Each helper drops exactly its own characters at its own ends: a tab is a blank only to the
// Spazi helpers, and the ends the name does not mention keep what they have.
TEST(Spazi, OgniFunzioneTogliSoloIlSuo) {
    struct Caso {
        std::string_view testo, blank, blank_finali, spazi, spazi_iniziali, spazi_finali;
    };
    const Caso casi[] = {
        {"", "", "", "", "", ""},
        {"   ", "", "", "", "", ""},
        {" \t ", "\t", " \t", "", "", ""},
        {"  a b  ", "a b", "  a b", "a b", "a b  ", "  a b"},
        {"\ta b\t", "\ta b\t", "\ta b\t", "a b", "a b\t", "\ta b"},
        {" \tx\t ", "\tx\t", " \tx\t", "x", "x\t ", " \tx"},
        {"x", "x", "x", "x", "x", "x"},
        {"\n x \r", "\n x \r", "\n x \r", "\n x \r", "\n x \r", "\n x \r"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string("'") + std::string(c.testo) + "'");
        EXPECT_EQ(Senza_Blank(c.testo), c.blank);
        EXPECT_EQ(Senza_Blank_Finali(c.testo), c.blank_finali);
        EXPECT_EQ(Senza_Spazi(c.testo), c.spazi);
        EXPECT_EQ(Senza_Spazi_Iniziali(c.testo), c.spazi_iniziali);
        EXPECT_EQ(Senza_Spazi_Finali(c.testo), c.spazi_finali);
    }
}

} // namespace
} // namespace orvalis
