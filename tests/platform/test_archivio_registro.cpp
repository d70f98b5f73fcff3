/*
 * Checks the registry archive text format both ways. A tree written by Scrivi_Archivio_Registro
 * must read back equal and in creation order, whatever bytes its names and data hold. Hand-written
 * text with LF endings, comments and blank lines must read too, and its lookups ignore case.
 * Malformed or too deeply nested text must be refused with a reason.
 */
#include "platform/Archivio_Registro.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

// Appends a new child, names it and returns it, so calls can nest. The reference points at the
// heap object its unique_ptr owns, so it stays valid when later appends grow the vector.
Chiave_Registro& Aggiungi(Chiave_Registro& Padre, const std::string& Nome) {
    Padre.Sottochiavi.push_back(std::make_unique<Chiave_Registro>());
    Padre.Sottochiavi.back()->Nome = Nome;
    return *Padre.Sottochiavi.back();
}

TEST(Archivio_Registro, OgniByteENomeStranoTornaUgualeDopoScritturaELettura) {
    Chiave_Registro radice;
    // The default value has an empty name, and its 12 bytes include the closing NUL, which must
    // survive the round trip.
    radice.Valori.push_back({"", 1, std::string("predefinito\0", 12)});
    auto& software = Aggiungi(radice, "Software");
    // A key name holding percent, brackets, quotes and a UTF-8 pair, characters the key-line
    // syntax could otherwise take for its own.
    auto& strana = Aggiungi(software, "100% [vero] \"citata\" \xC3\xA8");
    std::string tutti;
    // Every byte value from 0 to 255 once, so the binary data covers all of them.
    for (int c = 0; c < 256; ++c)
        tutti += static_cast<char>(c);
    strana.Valori.push_back({"binario \\ \" \t\n\r", 3, tutti});
    strana.Valori.push_back({"dword", 4, std::string("\x40\x9C\0\0", 4)});
    // The largest type that fits in 32 bits, with empty data.
    strana.Valori.push_back({"tipo alto", 0xFFFFFFFFu, ""});
    // zeta gets a child of its own before alfa is added, so the order check below also crosses a
    // nested key.
    Aggiungi(Aggiungi(software, "zeta"), "figlia");
    Aggiungi(software, "alfa");

    const std::string testo = Scrivi_Archivio_Registro(radice);
    Chiave_Registro letta;
    std::string errore;
    ASSERT_TRUE(Leggi_Archivio_Registro(testo, letta, errore)) << errore << "\n" << testo;
    EXPECT_TRUE(letta == radice);
    // Creation order, not alphabetical order.
    ASSERT_EQ(letta.Sottochiavi[0]->Sottochiavi.size(), 3u);
    // Index 0 is the oddly named key, added first.
    EXPECT_EQ(letta.Sottochiavi[0]->Sottochiavi[1]->Nome, "zeta");
    EXPECT_EQ(letta.Sottochiavi[0]->Sottochiavi[2]->Nome, "alfa");
}

TEST(Archivio_Registro, TestoScrittoAManoConLfECommentiSiLegge) {
    const std::string testo = "ORVALIS-REGISTRY 1\n"
                              "# machine settings\n"
                              "\n"
                              "[SOFTWARE]\n"
                              "[SOFTWARE\\Microsoft]\n"
                              "\"ProgramFilesDir\"\t1   \"/opt\\0\"\n";
    Chiave_Registro letta;
    std::string errore;
    ASSERT_TRUE(Leggi_Archivio_Registro(testo, letta, errore)) << errore;
    // Lookups ignore case: "software" finds the key written as SOFTWARE.
    Chiave_Registro* k = letta.Trova_Sottochiave("software");
    ASSERT_NE(k, nullptr);
    k = k->Trova_Sottochiave("MICROSOFT");
    ASSERT_NE(k, nullptr);
    const Valore_Registro* v = k->Trova_Valore("programfilesdir");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Tipo, 1u);
    // The \0 escape in the text becomes a real NUL byte, so the data is five bytes.
    EXPECT_EQ(v->Dati, std::string("/opt\0", 5));
}

TEST(Archivio_Registro, TestoGuastoERifiutatoELasciaLAlberoVuoto) {
    const std::string h = "ORVALIS-REGISTRY 1\r\n";
    const struct {
        const char* caso;
        std::string testo;
    } casi[] = {
        {"empty file", ""},
        {"no header", "[A]\r\n"},
        {"other format", "REGEDIT4\r\n"},
        {"value outside a key", h + "\"a\" 1 \"x\"\r\n"},
        {"key before its parent", h + "[A\\B]\r\n"},
        {"key repeated in another case", h + "[A]\r\n[a]\r\n"},
        {"empty path part", h + "[A]\r\n[A\\]\r\n"},
        {"leading separator", h + "[\\A]\r\n"},
        {"key repeated in another spelling", h + "[AA]\r\n[a%41]\r\n"},
        {"backslash hidden in a key name", h + "[A%5CB]\r\n"},
        {"unterminated key line", h + "[A\r\n"},
        {"bad percent escape", h + "[A%4]\r\n"},
        {"bad hex escape", h + "[A]\r\n\"a\" 1 \"\\xZZ\"\r\n"},
        {"unknown escape", h + "[A]\r\n\"a\" 1 \"\\q\"\r\n"},
        {"unterminated data", h + "[A]\r\n\"a\" 1 \"abc\r\n"},
        {"missing type", h + "[A]\r\n\"a\" \"abc\"\r\n"},
        {"type over 32 bits", h + "[A]\r\n\"a\" 4294967296 \"\"\r\n"},
        {"text after value", h + "[A]\r\n\"a\" 1 \"x\" y\r\n"},
        {"value repeated in another case", h + "[A]\r\n\"a\" 1 \"\"\r\n\"A\" 1 \"\"\r\n"},
        {"raw control byte", h + "[A]\r\n\"a\" 1 \"x\x01\"\r\n"},
        {"garbage line", h + "hello\r\n"},
        {"key name too long", h + "[" + std::string(256, 'k') + "]\r\n"},
    };
    for (const auto& c : casi) {
        Chiave_Registro letta;
        // The tree already holds a key, so each case also shows that a failed read leaves no
        // earlier content behind.
        Aggiungi(letta, "vecchia");
        std::string errore;
        EXPECT_FALSE(Leggi_Archivio_Registro(c.testo, letta, errore)) << c.caso;
        EXPECT_FALSE(errore.empty()) << c.caso;
        EXPECT_TRUE(letta.Sottochiavi.empty()) << c.caso;
    }
}

TEST(Archivio_Registro, AlberoTroppoProfondoERifiutato) {
    std::string testo = "ORVALIS-REGISTRY 1\n";
    std::string percorso;
    // Each line nests one level deeper than the last, with the parent always first: [k], then
    // [k\k], and so on down to 600 levels, so only the depth can make the read fail.
    for (int i = 0; i < 600; ++i) {
        percorso += (i ? "\\k" : "k");
        testo += "[" + percorso + "]\n";
    }
    Chiave_Registro letta;
    std::string errore;
    EXPECT_FALSE(Leggi_Archivio_Registro(testo, letta, errore));
    EXPECT_NE(errore.find("deep"), std::string::npos) << errore;
}

} // namespace
} // namespace orvalis
