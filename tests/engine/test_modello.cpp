/*
 * Checks the verification model: how every result code is classed, how the address list stores
 * rows, cells and flags and reports changes to an observer, and how Resetta brings the shared run
 * state back to its starting values. The tests use global objects (ListView1, Array_Stato, the
 * counters, FrmStart, TestiLingua) directly. Resetta clears most of them. The language text set
 * for Resetta is cleared by the test itself.
 */
#include "core/Lingua.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvalis {
namespace {

// Walks every code from 0 to 255. Code 0 must be class 0, the twelve listed codes class 1, and
// every other code class 2.
TEST(Classifica_Esito, OgniCodice) {
    for (int codice = 0; codice <= 255; ++codice) {
        int atteso = 2;
        if (codice == 0) atteso = 0;
        for (int nv : {8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 31, 32})
            if (codice == nv) atteso = 1;
        EXPECT_EQ(Classifica_Esito(codice), atteso) << codice;
    }
    // Pending rows are never counted, yet the function puts them with the invalid ones.
    EXPECT_EQ(Classifica_Esito(Esiti::In_Attesa), 2);
}

// Records each notice the list sends, so the test can check which row ranges were reported added,
// which rows changed, and how many times the list was emptied.
class Osservatore_Di_Prova : public Osservatore_Lista {
public:
    std::vector<std::pair<int, int>> aggiunte;
    std::vector<int> cambiate;
    int svuotate = 0;
    void Righe_Aggiunte(std::int32_t p, std::int32_t u) override { aggiunte.emplace_back(p, u); }
    void Riga_Cambiata(std::int32_t r) override { cambiate.push_back(r); }
    void Lista_Svuotata() override { ++svuotate; }
};

// One list of 70001 rows covers row text, per-cell values, bounds and the observer. The single
// Aggiungi before Inizia_Aggiunte is reported alone. The 70000 additions between Inizia_Aggiunte
// and Fine_Aggiunte come as one notice, so the observer holds exactly two entries.
TEST(Lista_Indirizzi, RigheCelleEAvvisi) {
    Lista_Indirizzi lista;
    Osservatore_Di_Prova oss;
    lista.Aggiungi_Osservatore(&oss);

    // Rows are numbered from 1, so the first address added gets row 1.
    EXPECT_EQ(lista.Aggiungi("  primo@ab.cd  "), 1);
    lista.Inizia_Aggiunte();
    for (int i = 0; i < 70000; ++i)
        lista.Aggiungi("utente" + std::to_string(i) + "@ab.cd");
    lista.Fine_Aggiunte();
    ASSERT_EQ(lista.Conta(), 70001);
    ASSERT_EQ(oss.aggiunte.size(), 2u);
    // The batch notice covers rows 2 through 70001: the first batch row follows the single row
    // added before it.
    EXPECT_EQ(oss.aggiunte[1], std::make_pair(2, 70001));

    // Text kept exactly as added, across the row blocks.
    EXPECT_EQ(lista.Testo(1), "  primo@ab.cd  ");
    // Row numbers are i + 2 for the loop counter i, so row 65537 holds the address made with i =
    // 65535.
    EXPECT_EQ(lista.Testo(65537), "utente65535@ab.cd");
    // A freshly added row carries the Caricata icon until it is changed.
    EXPECT_EQ(lista.Icona(70001), Icone::Caricata);

    // Cells start empty, black, unmarked.
    EXPECT_EQ(lista.Sotto_Voce(5, 1), "");
    EXPECT_EQ(lista.Colore_Sotto_Voce(5, 2), 0u);
    EXPECT_FALSE(lista.Segno_Invalido(5));

    // Rows 5 and 6 get the same text, so each row's cell is checked to hold its own value.
    lista.Imposta_Sotto_Voce(5, 1, "mx.ab.cd");
    lista.Imposta_Sotto_Voce(6, 1, "mx.ab.cd");
    lista.Imposta_Sotto_Voce(5, 3, "nota");
    // Tag and text of a sub-item are kept apart: sub-item 2 gets only a tag and a colour, and its
    // text still reads empty below.
    lista.Imposta_Tag_Sotto_Voce(5, 2, "spiegazione");
    lista.Imposta_Colore_Sotto_Voce(5, 2, RGB(0, 130, 255));
    lista.Imposta_Colore_Sotto_Voce(5, 3, RGB(160, 160, 160));
    lista.Imposta_Icona(5, Icone::Valida);
    lista.Imposta_Segno_Invalido(5, true);
    lista.Imposta_Tag(5, "riga");
    EXPECT_EQ(lista.Sotto_Voce(5, 1), "mx.ab.cd");
    EXPECT_EQ(lista.Sotto_Voce(6, 1), "mx.ab.cd");
    EXPECT_EQ(lista.Sotto_Voce(5, 2), "");
    EXPECT_EQ(lista.Sotto_Voce(5, 3), "nota");
    EXPECT_EQ(lista.Tag_Sotto_Voce(5, 2), "spiegazione");
    EXPECT_EQ(lista.Tag_Sotto_Voce(5, 3), "");
    EXPECT_EQ(lista.Colore_Sotto_Voce(5, 2), RGB(0, 130, 255));
    EXPECT_EQ(lista.Colore_Sotto_Voce(5, 3), RGB(160, 160, 160));
    EXPECT_EQ(lista.Icona(5), Icone::Valida);
    EXPECT_TRUE(lista.Segno_Invalido(5));
    EXPECT_EQ(lista.Tag(5), "riga");
    // Setting an empty string clears a cell that had text.
    lista.Imposta_Sotto_Voce(5, 1, "");
    EXPECT_EQ(lista.Sotto_Voce(5, 1), "");
    // Each change is reported with its row number; the last change made was to row 5.
    EXPECT_FALSE(oss.cambiate.empty());
    EXPECT_EQ(oss.cambiate.back(), 5);

    // Rows and sub-items outside the list are errors, not reads of stray memory.
    EXPECT_THROW((void)lista.Testo(0), std::out_of_range);
    EXPECT_THROW((void)lista.Testo(70002), std::out_of_range);
    EXPECT_THROW((void)lista.Sotto_Voce(1, 4), std::out_of_range);
    EXPECT_THROW(lista.Imposta_Sotto_Voce(1, 0, "x"), std::out_of_range);

    // Svuota removes every row and sends one notice. Numbering then starts again at 1, and the new
    // row's cells are blank.
    lista.Svuota();
    EXPECT_EQ(lista.Conta(), 0);
    EXPECT_EQ(oss.svuotate, 1);
    EXPECT_EQ(lista.Aggiungi("nuovo@ab.cd"), 1);
    EXPECT_EQ(lista.Sotto_Voce(1, 1), "");
    // The observer is detached before the test ends; being declared after the list, it is
    // destroyed first.
    lista.Rimuovi_Osservatore(&oss);
}

// A 5 MiB text (5 << 20 bytes) sits between two short ones. All three read back unchanged, so the
// long text must not spill into its neighbours.
TEST(Lista_Indirizzi, TestoPiuLungoDiUnBlocco) {
    Lista_Indirizzi lista;
    const std::string lungo(5u << 20, 'x');
    lista.Aggiungi("a@ab.cd");
    lista.Aggiungi(lungo);
    lista.Aggiungi("b@ab.cd");
    EXPECT_EQ(lista.Testo(1), "a@ab.cd");
    EXPECT_EQ(lista.Testo(2), lungo);
    EXPECT_EQ(lista.Testo(3), "b@ab.cd");
}

// Fills the shared state with values that are not the starting ones, then calls Resetta once.
// Afterwards: the list is empty, Array_Stato is cut to one zeroed entry, the counters and the six
// count labels read zero, the status shows language text 60, and the log and total bar are
// cleared.
TEST(Resetta, TornaAlloStatoDiAvvio) {
    // Resetta's status line is taken from TestiLingua[60], so that entry gets a known value here
    // and is emptied at the end.
    TestiLingua[60] = "Ready.";
    ListView1.Aggiungi("a@ab.cd");
    ListView1.Aggiungi("b@ab.cd");
    Array_Stato.resize(3);
    Array_Stato[2].Fase = Fasi::RCPT_TO;
    Num_Email_Avviate = 2;
    Email_Valide = 4;
    Email_Invalide = 1;
    FrmStart.LblEmailGood2 = "4";
    FrmStart.LblLoaded2 = "2";
    FrmStart.txtlog = "x";
    FrmStart.Barra_Totale_Valore = 2;

    Resetta();
    EXPECT_EQ(ListView1.Conta(), 0);
    ASSERT_EQ(Array_Stato.size(), 1u);
    EXPECT_EQ(Array_Stato[0].Fase, 0);
    EXPECT_EQ(Array_Stato[0].Esito, 0);
    EXPECT_EQ(Num_Email_Avviate, 0);
    EXPECT_EQ(Email_Valide + Email_Invalide + Email_Non_Verificate, 0);
    for (const auto* e : {&FrmStart.LblLoaded2, &FrmStart.LblEmailVerify2, &FrmStart.LblEmailGood2,
                          &FrmStart.LblEmailInvalide2, &FrmStart.lblEmailNotVerify2, &FrmStart.LblEmailcoda2})
        EXPECT_EQ(*e, "0");
    EXPECT_EQ(FrmStart.lblStatus, "Ready.");
    EXPECT_EQ(FrmStart.txtlog, "");
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, 0);
    TestiLingua[60].clear();
}

} // namespace
} // namespace orvalis
