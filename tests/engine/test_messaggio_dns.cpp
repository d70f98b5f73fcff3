#include "engine/Messaggio_DNS.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace orvalis {
namespace {

TEST(Costruisci_Query_DNS, IlMessaggioBytePerByte) {
    const std::vector<std::uint8_t> attesa{0x11, 0xDF, 0x01, 0,   0,   1,   0,   0,   0, 0,   0,   0, //
                                           7,    'e',  's',  'e', 'm', 'p', 'i', 'o', 3, 'c', 'o', 'm',
                                           0,    0,    15,   0,   1};
    EXPECT_EQ(Costruisci_Query_DNS(Tipi_Query::MX, "esempio.com", 0x11DF), attesa);

    const auto ptr = Costruisci_Query_DNS(Tipi_Query::PTR, "4.3.2.1.IN-ADDR.ARPA", 0xBEEF);
    ASSERT_EQ(ptr.size(), 17u + 21u);
    EXPECT_EQ(ptr[0], 0xBE);
    EXPECT_EQ(ptr[1], 0xEF);
    EXPECT_EQ(ptr[ptr.size() - 3], 12);
    // Every piece between dots becomes one label; an empty name has none.
    EXPECT_EQ(Costruisci_Query_DNS(Tipi_Query::PTR, "", 1).size(), 17u);
    // A name that does not fit the 4001-byte buffer is a run-time error of the lookup.
    EXPECT_THROW(Costruisci_Query_DNS(Tipi_Query::MX, std::string(5000, 'a'), 1), std::length_error);
}

} // namespace
} // namespace orvalis
