// A web page written by another program (SheetJS's table export), read through the layer.
#include "sources/Accesso_Dati.h"
#include "tests/sources/Supporto_Sorgenti.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

const std::string Pagina = std::string(ORVALIS_FIXTURES_GENERATI) + "/lotus/rubrica.html";

TEST(Html_SheetJS, CatalogoEValori) {
    Errore_DB errore;
    auto cnn = prova::Apri_File(Pagina, errore);
    ASSERT_TRUE(cnn) << errore.Descrizione;
    std::vector<Tabella_Catalogo> tabelle;
    ASSERT_TRUE(cnn->Catalogo(tabelle, errore)) << errore.Descrizione;
    ASSERT_EQ(tabelle.size(), 1u);
    // No caption and no header cells: the first table's own name and numbered columns.
    EXPECT_EQ(tabelle[0].Nome, "Table1");
    EXPECT_EQ(tabelle[0].Tipo, "TABLE");
    EXPECT_EQ(tabelle[0].Colonne, (std::vector<std::string>{"F1", "F2", "F3"}));

    struct Caso {
        const char* campo;
        std::vector<Valore_DB> valori;
    };
    const auto N = Valore_DB::Null();
    auto V = [](const char* t) { return Valore_DB::Di(t); };
    const Caso casi[] = {
        // The title row is data here; empty cells are null; UTF-8 letters arrive as they are.
        {"F1", {V("Nome"), V("M\xC3\xBCller"), N, V("Jos\xC3\xA9"), N, V("\xC3\x89milie")}},
        {"F3", {V("Punti"), V("12.5"), V("-3"), V("1234567.125"), N, V("7")}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.campo);
        auto rs = cnn->Apri({"Table1", c.campo}, errore);
        ASSERT_TRUE(rs) << errore.Descrizione;
        std::vector<Valore_DB> letti;
        while (!rs->Fine()) {
            letti.push_back(rs->Campo(0));
            ASSERT_TRUE(rs->Avanza(errore)) << errore.Descrizione;
        }
        EXPECT_EQ(letti, c.valori);
    }
    // The addresses column: the blank cell is not an address, whatever it reads as.
    auto rs = cnn->Apri({"Table1", "F2"}, errore);
    ASSERT_TRUE(rs);
    std::vector<std::string> indirizzi;
    while (!rs->Fine()) {
        const auto v = rs->Campo(0);
        if (!v.Nullo && v.Testo.find('@') != std::string::npos) indirizzi.push_back(v.Testo);
        ASSERT_TRUE(rs->Avanza(errore));
    }
    EXPECT_EQ(indirizzi, (std::vector<std::string>{"mueller@example.de", "emilie@example.fr"}));
}

} // namespace
} // namespace orvalis
