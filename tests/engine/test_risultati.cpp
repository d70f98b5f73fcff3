/*
 * Checks how an outcome code is written into a list row (texts, tooltips, icon, colours, invalid
 * mark and category), that every colour a row can get is readable on white, that the counters add
 * up by category, and that the queue structure agrees with the plain count and lookup. The fixture
 * sets every language text to "T<n>", resets the shared state, then adds one address as row 1 in
 * phase RCPT_TO with one started address. Tests then call the row functions against row 1 and read
 * back ListView1, Array_Stato and FrmStart.
 */
#include "core/Lingua.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/Risultati.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace orvalis {
namespace {

// Every language text reads "T<n>", so the tables can be checked by number.
class Risultati : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 999; ++n)
            TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
        // Resetta runs before the row is added, so the row and counters set after it start from a
        // known state.
        Resetta();
        ListView1.Aggiungi("mario@ab.cd");
        // Rows are addressed from 1, so a size of 2 makes index 1 valid.
        Array_Stato.resize(2);
        Array_Stato[1].Fase = Fasi::RCPT_TO;
        Num_Email_Avviate = 1;
    }
    void TearDown() override {
        // Emptying the texts keeps other tests from seeing the "T<n>" strings.
        TestiLingua = {};
        Resetta();
    }
};

TEST_F(Risultati, TestiIconeEColoriPerEsito) {
    // Black (0) is the colour expected for outcome 30, the pending row.
    const std::uint32_t blu = Colori_Righe::Valida, rosso = Colori_Righe::Non_Verificata,
                        verde = Colori_Righe::Non_Verificata_Rifiuto, grigio = Colori_Righe::Invalida,
                        nero = 0;
    // Expected subitem 1 text and its tag, subitem 2 status, the tag shared by subitems 2 and 3,
    // subitem 3 note, category, icon, colour of subitems 2 and 3, and the invalid mark.
    struct Caso {
        int esito;
        std::string mx, tooltip_mx, stato, spiegazione, nota;
        int categoria, icona;
        std::uint32_t colore;
        bool segno;
    };
    const std::string a = " 'mario@ab.cd' ", d = " 'ab.cd' ";
    const Caso casi[] = {
        {0, "mx.ab.cd", "T83", "OK", "T112" + a + "T113", "T90", 0, 5, blu, false},
        {2, "mx.ab.cd", "", "User 'mario' T100", "T101" + d + "T102 'mario' T103", "T94", 2, 6, grigio, true},
        {3, "T174", "T78" + a + "T79" + d + "T80", "T104" + d + "T105", "T101" + d + "T106", "T94", 2, 6,
         grigio, true},
        {4, "T75", "T76" + a + "T77", "T107", "T108", "T94", 2, 6, grigio, true},
        {8, "mx.ab.cd", "", "T109", "T110", "T91", 1, 7, rosso, false},
        {9, "vecchio.mx", "T82", "T128", "T129", "T94", 2, 6, grigio, true},
        {10, "mx.ab.cd", "", "T114", "T115", "T91", 1, 7, rosso, false},
        {11, "mx.ab.cd", "", "T111", "", "T91", 1, 7, rosso, false},
        {12, "mx.ab.cd", "", "T116", "T117", "T91", 1, 7, rosso, false},
        {13, "mx.ab.cd", "", "T118", "T935", "T934", 1, 7, rosso, false},
        {14, "mx.ab.cd", "", "T119", "", "T91", 1, 7, rosso, false},
        {15, "mx.ab.cd", "", "T122", "T123", "T91", 1, 7, rosso, false},
        {16, "mx.ab.cd", "", "T124", "T125", "T91", 1, 7, rosso, false},
        {17, "mx.ab.cd", "", "T120", "T121", "T94", 2, 6, grigio, true},
        {18, "mx.ab.cd", "", "T126", "T127", "T92", 1, 7, verde, false},
        {19, "T86", "T87", "T130", "T131", "T92", 1, 7, verde, false},
        {31, "T84", "T85", "T130", "T131", "T91", 1, 7, rosso, false},
        {32, "T88", "T89", "T130", "T131", "T92", 1, 7, verde, false},
        {30, "mx.ab.cd", "", "", "T132", "T93", -1, 1, nero, false},
        {77, "mx.ab.cd", "", "", "", "T94", 2, 6, grigio, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.esito);
        // Each case starts with "vecchio.mx" in subitem 1, so outcome 9 shows that it keeps the
        // earlier exchanger text while the others overwrite it.
        ListView1.Imposta_Sotto_Voce(1, 1, "vecchio.mx");
        // Every outcome except 30 sets the phase to Finita, so it is put back before each case.
        Array_Stato[1].Fase = Fasi::RCPT_TO;
        int categoria = -1;
        // categoria starts at -1 and is passed by reference, so the pending case checks that it
        // comes back as -1.
        AggiornaRisultatoListView(1, "mario@ab.cd", "mx.ab.cd", c.esito, categoria);
        EXPECT_EQ(ListView1.Sotto_Voce(1, 1), c.mx);
        EXPECT_EQ(ListView1.Tag_Sotto_Voce(1, 1), c.tooltip_mx);
        EXPECT_EQ(ListView1.Sotto_Voce(1, 2), c.stato);
        EXPECT_EQ(ListView1.Sotto_Voce(1, 3), c.nota);
        EXPECT_EQ(ListView1.Tag_Sotto_Voce(1, 2), c.spiegazione);
        EXPECT_EQ(ListView1.Tag_Sotto_Voce(1, 3), c.spiegazione);
        EXPECT_EQ(categoria, c.categoria);
        EXPECT_EQ(ListView1.Icona(1), c.icona);
        EXPECT_EQ(ListView1.Colore_Sotto_Voce(1, 2), c.colore);
        EXPECT_EQ(ListView1.Colore_Sotto_Voce(1, 3), c.colore);
        EXPECT_EQ(ListView1.Segno_Invalido(1), c.segno);
        EXPECT_EQ(Array_Stato[1].Esito, c.esito);
        // A pending row keeps its phase; every other outcome finishes the row.
        EXPECT_EQ(Array_Stato[1].Fase, c.esito == 30 ? Fasi::RCPT_TO : Fasi::Finita);
        // The -1 of a pending row is not compared with Classifica_Esito.
        if (c.categoria >= 0) {
            EXPECT_EQ(categoria, Classifica_Esito(c.esito));
        }
    }
}

// WCAG 2 contrast of a 0x00BBGGRR colour against white.
double Contrasto_Su_Bianco(std::uint32_t Colore) {
    // Takes the low byte of c and turns that sRGB channel into linear light: 0 gives 0, 255 gives
    // 1.
    auto lineare = [](std::uint32_t c) {
        const double v = static_cast<double>(c & 0xFF) / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Red is the low byte of 0x00BBGGRR, so the unshifted value is red, >>8 is green and >>16 is
    // blue.
    const double luminanza =
        0.2126 * lineare(Colore) + 0.7152 * lineare(Colore >> 8) + 0.0722 * lineare(Colore >> 16);
    // Ratio (1 + 0.05) / (L + 0.05): white (L = 1) gives 1, black (L = 0) gives 21.
    return 1.05 / (luminanza + 0.05);
}

// The hue in degrees, -1 for a grey.
double Tinta(std::uint32_t Colore) {
    const double r = Colore & 0xFF, g = (Colore >> 8) & 0xFF, b = (Colore >> 16) & 0xFF;
    const double massimo = std::max({r, g, b}), minimo = std::min({r, g, b}), d = massimo - minimo;
    // A grey has max equal to min; returning early avoids dividing by zero.
    if (d == 0) return -1;
    // Picks the sector by the largest channel: pure green gives (0-0)/255+2 = 2, which is 120
    // degrees. fmod keeps the sign, so for r=255, g=0, b=128 it gives -0.502.
    double h = massimo == r ? std::fmod((g - b) / d, 6.0) : massimo == g ? (b - r) / d + 2 : (r - g) / d + 4;
    // The negative case is wrapped: -0.502*60+360 is about 329.9 degrees.
    return h < 0 ? h * 60 + 360 : h * 60;
}

TEST_F(Risultati, ColoriLeggibiliSuBianco) {
    // The formula against known values: black 21:1, white 1:1, pure green about 1.37:1.
    EXPECT_NEAR(Contrasto_Su_Bianco(RGB(0, 0, 0)), 21.0, 1e-9);
    EXPECT_NEAR(Contrasto_Su_Bianco(RGB(255, 255, 255)), 1.0, 1e-9);
    // Pure green has luminance 0.7152, and 1.05/0.7652 is about 1.372.
    EXPECT_NEAR(Contrasto_Su_Bianco(RGB(0, 255, 0)), 1.372, 1e-3);
    // A mid grey of 160 falls below 4.5, which shows the threshold can fail.
    EXPECT_LT(Contrasto_Su_Bianco(RGB(160, 160, 160)), 4.5);

    // Every text colour the rows are given, readable on white.
    for (std::uint32_t c : Colori_Righe::Tutti)
        EXPECT_GE(Contrasto_Su_Bianco(c), 4.5) << std::hex << c;

    // Every colour an outcome actually paints, none missing from the table above.
    std::set<std::uint32_t> usati;
    // All 256 codes are swept, so colours of unlisted codes that fall into a default case are
    // caught too.
    for (int esito = 0; esito <= 255; ++esito) {
        Array_Stato[1].Fase = Fasi::RCPT_TO;
        int categoria = -1;
        AggiornaRisultatoListView(1, "mario@ab.cd", "mx.ab.cd", esito, categoria);
        usati.insert(ListView1.Colore_Sotto_Voce(1, 2));
        usati.insert(ListView1.Colore_Sotto_Voce(1, 3));
    }
    for (std::uint32_t c : usati) {
        EXPECT_GE(Contrasto_Su_Bianco(c), 4.5) << std::hex << c;
        EXPECT_NE(std::find(std::begin(Colori_Righe::Tutti), std::end(Colori_Righe::Tutti), c),
                  std::end(Colori_Righe::Tutti))
            << std::hex << c;
    }
    // The five are blue, red, green, grey and the black of the pending row.
    EXPECT_GE(usati.size(), 5u); // every category and the pending row

    // The hues stay those the rows always had; only the lightness went down.
    const std::pair<std::uint32_t, std::uint32_t> tinte[] = {
        {RGB(0, 130, 255), Colori_Righe::Valida},
        {RGB(255, 0, 0), Colori_Righe::Non_Verificata},
        {RGB(0, 255, 0), Colori_Righe::Non_Verificata_Rifiuto},
        {RGB(160, 160, 160), Colori_Righe::Invalida},
    };
    // Each table colour must keep the hue of its reference colour within half a degree while
    // giving strictly more contrast.
    for (const auto& [disegno, in_uso] : tinte) {
        SCOPED_TRACE(std::to_string(disegno));
        EXPECT_NEAR(Tinta(in_uso), Tinta(disegno), 0.5);
        EXPECT_GT(Contrasto_Su_Bianco(in_uso), Contrasto_Su_Bianco(disegno));
    }
}

TEST_F(Risultati, CasiParticolari) {
    int categoria = -1;
    // Outcome 9 without an exchanger name.
    AggiornaRisultatoListView(1, "mario@ab.cd", "", 9, categoria);
    // With an empty exchanger name, outcome 9 writes T81 instead of keeping the previous text.
    EXPECT_EQ(ListView1.Sotto_Voce(1, 1), "T81");
    // Outcome 2 for a text without "@": the domain is the whole text, the local part empty.
    std::string stato, spiegazione;
    // Dominio_Di returns the whole text when there is no "@", as the expected explanation shows.
    Testi_Esito(2, "abcd", Dominio_Di("abcd"), stato, spiegazione);
    EXPECT_EQ(stato, "User '' T100");
    EXPECT_EQ(spiegazione, "T101 'abcd' T102 '' T103");
    // Nothing after "@", failed syntax: recorded like any outcome 4, and counted as invalid.
    AggiornaRisultatoListView(1, "mario@", "", 4, categoria);
    EXPECT_EQ(ListView1.Sotto_Voce(1, 1), "T75");
    EXPECT_EQ(ListView1.Sotto_Voce(1, 3), "T94");
    EXPECT_EQ(categoria, 2);
}

TEST_F(Risultati, Contatori) {
    // The bar starts at 0, so its final value equals the categorised calls counted below.
    FrmStart.Barra_Totale_Valore = 0;
    for (int c : {0, 0, 1, 2, 2, 2})
        Aggiorna_Contatori(c);
    Aggiorna_Contatori(-1); // a pending row is never counted
    EXPECT_EQ(FrmStart.LblEmailGood2, "2");
    EXPECT_EQ(FrmStart.lblEmailNotVerify2, "1");
    EXPECT_EQ(FrmStart.LblEmailInvalide2, "3");
    // Two 0s, one 1 and three 2s give a total of 6; the -1 adds nothing.
    EXPECT_EQ(FrmStart.LblEmailVerify2, "6");
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, 6);
    // Resetta puts each of the four labels back to "0".
    Resetta();
    for (const auto* e : {&FrmStart.LblEmailGood2, &FrmStart.lblEmailNotVerify2, &FrmStart.LblEmailInvalide2,
                          &FrmStart.LblEmailVerify2})
        EXPECT_EQ(*e, "0");
}

TEST_F(Risultati, CodaComeLaContaIlDisegno) {
    // The run's fast queue must agree with the plain count and lookup at every step.
    std::mt19937 caso(7);
    const int righe = 300;
    Resetta();
    for (int i = 0; i < righe; ++i)
        ListView1.Aggiungi("x@ab.cd");
    Coda_Righe coda;
    Num_Email_Avviate = 0;
    coda.Ricostruisci(righe);
    // With nothing started, both the queue and the plain lookup answer 0 for position 1.
    EXPECT_EQ(coda.Riga_Alla_Posizione(1), 0);
    EXPECT_EQ(Trova_Email_In_Coda(1), 0);
    for (int passo = 0; passo < 3000; ++passo) {
        // About one step in three, while rows remain, starts the next row in phase In_Coda and
        // reports that row to the queue.
        if (Num_Email_Avviate < righe && caso() % 3 == 0) {
            Array_Stato.push_back(Stato_Indirizzo{});
            Array_Stato.back().Fase = Fasi::In_Coda;
            coda.Aggiorna(++Num_Email_Avviate);
        } else if (Num_Email_Avviate > 0) {
            // r is taken from 1 to Num_Email_Avviate, matching the 1-based rows.
            const int r = 1 + static_cast<int>(caso() % static_cast<unsigned>(Num_Email_Avviate));
            // caso()%8 - 2 gives a phase from -2 to 5, so rows enter and leave the queued phase at
            // random; Aggiorna must follow every change.
            Array_Stato[static_cast<std::size_t>(r)].Fase = static_cast<std::int16_t>(caso() % 8) - 2;
            coda.Aggiorna(r);
        }
        // ASSERT stops at the first mismatch instead of repeating it for the remaining steps.
        ASSERT_EQ(coda.Conta(), Restituisci_Num_Email_In_Coda());
        // Positions cover none, first, second, middle, last and one past the end.
        for (int n : {0, 1, 2, coda.Conta() / 2, coda.Conta(), coda.Conta() + 1})
            ASSERT_EQ(coda.Riga_Alla_Posizione(n), Trova_Email_In_Coda(n)) << "position " << n;
    }
    // Rebuilt from Array_Stato as it stands, as a resumed run does.
    Coda_Righe ricostruita;
    // A queue rebuilt from scratch must count what the updated one counts.
    ricostruita.Ricostruisci(righe);
    EXPECT_EQ(ricostruita.Conta(), coda.Conta());
}

} // namespace
} // namespace orvalis
