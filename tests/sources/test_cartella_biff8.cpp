// The record-level editor of workbook streams on streams built here record by record, for what the
// workbooks of the other tests' writers do not hold: Excel's row index (INDEX and DBCELL records),
// names, references from other sheets and the refusals.
#include "sources/Cartella_Biff8.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace orvalis {
namespace {

void U16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void U32(std::string& s, std::uint32_t v) {
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}
unsigned L16(const std::string& s, std::size_t p) {
    return static_cast<unsigned char>(s[p]) |
           (static_cast<unsigned>(static_cast<unsigned char>(s[p + 1])) << 8);
}
std::uint32_t L32(const std::string& s, std::size_t p) {
    return L16(s, p) | (static_cast<std::uint32_t>(L16(s, p + 2)) << 16);
}
void Rec(std::string& s, unsigned tipo, const std::string& corpo) {
    U16(s, tipo);
    U16(s, static_cast<unsigned>(corpo.size()));
    s += corpo;
}
std::string Bof(unsigned tipo) {
    std::string d;
    U16(d, 0x0600);
    U16(d, tipo);
    U32(d, 0);
    U32(d, 0);
    U32(d, 0);
    return d;
}

struct Record_Letto {
    unsigned Tipo;
    std::size_t Pos; // of the header
    std::string Corpo;
};
std::vector<Record_Letto> Records(const std::string& s, std::size_t da) {
    std::vector<Record_Letto> r;
    for (std::size_t p = da; p + 4 <= s.size();) {
        const unsigned t = L16(s, p), n = L16(s, p + 2);
        r.push_back({t, p, s.substr(p + 4, n)});
        p += 4 + n;
        if (t == 0x000A) break;
    }
    return r;
}

// A workbook of two sheets: "Lista" with an address-like label in column 0 of rows 0..69 (two
// rows a block apart have none), a number and a formula of its row in columns 1 and 2, Excel's row
// index, a merged range over rows 10..12; "Altro" with a formula referring to Lista!B61 (row 60).
// A name refers to Lista!A1:A5 (rows 0..4), which holds no row that may go in these tests.
std::string Cartella(bool Con_Somma) {
    std::string globali;
    Rec(globali, 0x0809, Bof(0x0005));
    std::string d;
    U16(d, 1);
    U16(d, 0x0401);
    Rec(globali, 0x01AE, d); // SUPBOOK: this workbook
    d.clear();
    U16(d, 2);
    for (unsigned f : {0u, 1u}) {
        U16(d, 0);
        U16(d, f);
        U16(d, f);
    }
    Rec(globali, 0x0017, d); // EXTERNSHEET: 0 = Lista, 1 = Altro
    // NAME "Capi": Lista!$A$1:$A$5 (tArea3d).
    d.clear();
    U16(d, 0);
    d += '\0';
    d += '\x04';
    U16(d, 11);
    U16(d, 0);
    U16(d, 0);
    d += std::string(4, '\0');
    d += '\0';
    d += "Capi";
    d += '\x3B';
    U16(d, 0);
    U16(d, 0);
    U16(d, 4);
    U16(d, 0);
    U16(d, 0);
    Rec(globali, 0x0018, d);
    std::vector<std::size_t> boundsheet;
    for (const std::string nome : {"Lista", "Altro"}) {
        d.clear();
        U32(d, 0);
        d += '\0';
        d += '\0';
        d += static_cast<char>(nome.size());
        d += '\0';
        d += nome;
        boundsheet.push_back(globali.size() + 4);
        Rec(globali, 0x0085, d);
    }
    Rec(globali, 0x000A, "");

    // Lista, as Excel lays it out: blocks of 32 rows, ROW records, cells, DBCELL.
    std::string lista;
    Rec(lista, 0x0809, Bof(0x0010));
    const std::size_t indice = lista.size();
    Rec(lista, 0x020B, std::string(16 + 4 * 3, '\0'));
    const std::size_t larghezza = lista.size();
    d.clear();
    U16(d, 8);
    Rec(lista, 0x0055, d);
    d.clear();
    U32(d, 0);
    U32(d, 70);
    U16(d, 0);
    U16(d, 3);
    U16(d, 0);
    Rec(lista, 0x0200, d);
    std::vector<std::size_t> dbcell;
    for (unsigned blocco = 0; blocco * 32 < 70; ++blocco) {
        const unsigned da = blocco * 32, a = std::min(70u, da + 32);
        const std::size_t prima_riga = lista.size();
        for (unsigned r = da; r < a; ++r) {
            d.clear();
            U16(d, r);
            U16(d, 0);
            U16(d, 3);
            U16(d, 0xFF);
            U16(d, 0);
            U16(d, 0);
            U32(d, 0x000F0100);
            Rec(lista, 0x0208, d);
        }
        for (unsigned r = da; r < a; ++r) {
            if (r != 33 && r != 34) {
                d.clear();
                U16(d, r);
                U16(d, 0);
                U16(d, 15);
                U32(d, r); // a shared string index: the test needs no table of texts
                Rec(lista, 0x00FD, d);
            }
            d.clear();
            U16(d, r);
            U16(d, 1);
            U16(d, 15);
            const double v = r;
            std::string b(8, '\0');
            std::memcpy(b.data(), &v, 8);
            d += b;
            Rec(lista, 0x0203, d);
            // =B<r+1>*2: tRef to its own row, tInt 2, tMul.
            std::string e;
            e += '\x44';
            U16(e, r);
            U16(e, 0xC001);
            e += '\x1E';
            U16(e, 2);
            e += '\x05';
            if (Con_Somma && r == 69) { // =SUM(B1:B69) over every other row
                e.clear();
                e += '\x25';
                U16(e, 0);
                U16(e, 68);
                U16(e, 1);
                U16(e, 1);
                e += '\x19';
                e += '\x10';
                U16(e, 0);
            }
            d.clear();
            U16(d, r);
            U16(d, 2);
            U16(d, 15);
            d += b;
            U16(d, 0);
            U32(d, 0);
            U16(d, static_cast<unsigned>(e.size()));
            d += e;
            Rec(lista, 0x0006, d);
        }
        d.clear();
        U32(d, static_cast<std::uint32_t>(lista.size() - prima_riga));
        for (unsigned r = da; r < a; ++r)
            U16(d, 0); // not checked by readers; recomputed by the editor
        dbcell.push_back(lista.size());
        Rec(lista, 0x00D7, d);
    }
    d.clear();
    U16(d, 1);
    for (unsigned v : {10u, 12u, 0u, 1u})
        U16(d, v);
    Rec(lista, 0x00E5, d);
    Rec(lista, 0x000A, "");

    std::string altro;
    Rec(altro, 0x0809, Bof(0x0010));
    std::string e;
    e += '\x3A';
    U16(e, 0);
    U16(e, 60);
    U16(e, 1);
    d.clear();
    U16(d, 0);
    U16(d, 0);
    U16(d, 15);
    d += std::string(8, '\0');
    U16(d, 0);
    U32(d, 0);
    U16(d, static_cast<unsigned>(e.size()));
    d += e;
    Rec(altro, 0x0006, d);
    Rec(altro, 0x000A, "");

    const std::size_t inizio_lista = globali.size(), inizio_altro = inizio_lista + lista.size();
    for (int k = 0; k < 4; ++k) {
        globali[boundsheet[0] + static_cast<std::size_t>(k)] =
            static_cast<char>((inizio_lista >> (8 * k)) & 0xFF);
        globali[boundsheet[1] + static_cast<std::size_t>(k)] =
            static_cast<char>((inizio_altro >> (8 * k)) & 0xFF);
    }
    std::string idx;
    U32(idx, 0);
    U32(idx, 0);
    U32(idx, 70);
    U32(idx, static_cast<std::uint32_t>(inizio_lista + larghezza));
    for (std::size_t p : dbcell)
        U32(idx, static_cast<std::uint32_t>(inizio_lista + p));
    lista.replace(indice + 4, idx.size(), idx);
    return globali + lista + altro;
}

// Checks the row index of a sheet starting at Inizio and gives its rows, each with the columns of
// its cells, as laid out.
std::map<unsigned, std::vector<unsigned>> Controlla_Indice(const std::string& s, std::size_t Inizio) {
    const auto r = Records(s, Inizio);
    std::map<std::size_t, const Record_Letto*> a;
    for (const auto& x : r)
        a[x.Pos] = &x;
    std::map<unsigned, std::vector<unsigned>> righe;
    const Record_Letto* indice = nullptr;
    for (const auto& x : r) {
        if (x.Tipo == 0x020B) indice = &x;
        if (x.Tipo == 0x00FD || x.Tipo == 0x0203 || x.Tipo == 0x0006)
            righe[L16(x.Corpo, 0)].push_back(L16(x.Corpo, 2));
    }
    EXPECT_TRUE(indice);
    if (!indice) return righe;
    const auto larghezza = a.find(L32(indice->Corpo, 12));
    EXPECT_TRUE(larghezza != a.end() && larghezza->second->Tipo == 0x0055);
    EXPECT_EQ(L32(indice->Corpo, 4), righe.empty() ? 0u : righe.begin()->first);
    EXPECT_EQ(L32(indice->Corpo, 8), righe.empty() ? 0u : righe.rbegin()->first + 1);
    for (std::size_t p = 16; p + 4 <= indice->Corpo.size(); p += 4) {
        const auto db = a.find(L32(indice->Corpo, p));
        EXPECT_TRUE(db != a.end() && db->second->Tipo == 0x00D7) << "INDEX entry " << (p - 16) / 4;
        if (db == a.end()) continue;
        const std::string& c = db->second->Corpo;
        const auto prima = a.find(db->second->Pos - L32(c, 0));
        EXPECT_TRUE(prima != a.end() && prima->second->Tipo == 0x0208);
        if (prima == a.end()) continue;
        // The first cell of each row of the block, as the offsets say.
        std::size_t da = prima->second->Pos + 20;
        for (std::size_t k = 4, riga = 0; k + 2 <= c.size(); k += 2, ++riga) {
            da += L16(c, k);
            const auto cella = a.find(da);
            const unsigned attesa = L16(a.at(prima->second->Pos + 20 * riga)->Corpo, 0);
            EXPECT_TRUE(cella != a.end() && L16(cella->second->Corpo, 0) == attesa)
                << "row " << attesa << ": its first cell is not where the DBCELL says";
        }
    }
    return righe;
}

TEST(Cartella_Biff8, RigheTolteConIndiceDiExcel) {
    Cartella_Biff8 c;
    Errore_DB e;
    ASSERT_TRUE(c.Leggi(Cartella(false), e)) << e.Descrizione;
    ASSERT_EQ(c.Foglio("lista"), 0);
    EXPECT_EQ(c.Formule(), 71u);
    // Rows 5 (in the first block), 11 (inside the merged range), 31 and 32 (both sides of a block
    // boundary) go: the rows below them move up by 1, 2 and 4.
    Modifiche_Foglio m;
    m.Righe_Tolte.assign(70, false);
    for (unsigned r : {5u, 11u, 31u, 32u})
        m.Righe_Tolte[r] = true;
    EXPECT_EQ(c.Motivo_Righe_Fisse(0, m.Righe_Tolte), "");
    std::string s;
    ASSERT_TRUE(c.Scrivi({{0, m}}, s, e)) << e.Descrizione;
    const auto globali = Records(s, 0);
    std::vector<std::size_t> inizi;
    for (const auto& r : globali)
        if (r.Tipo == 0x0085) inizi.push_back(L32(r.Corpo, 0));
    ASSERT_EQ(inizi.size(), 2u);
    for (std::size_t i : inizi)
        ASSERT_EQ(L16(s, i), 0x0809u) << "a sheet entry does not point at its sheet";
    const auto righe = Controlla_Indice(s, inizi[0]);
    ASSERT_EQ(righe.size(), 66u);
    EXPECT_EQ(righe.rbegin()->first, 65u);
    // Every cell kept its columns, its formula its own row, the labels their texts' order.
    for (const auto& x : Records(s, inizi[0])) {
        if (x.Tipo == 0x00FD) {
            const unsigned r = L16(x.Corpo, 0), prima = L32(x.Corpo, 6);
            EXPECT_EQ(r, prima - (prima > 5) - (prima > 11) - (prima > 31) - (prima > 32));
        }
        if (x.Tipo == 0x0006) {
            EXPECT_EQ(L16(x.Corpo, 23), L16(x.Corpo, 0)) << "a formula lost its own row";
        }
        if (x.Tipo == 0x00E5) {
            EXPECT_EQ(L16(x.Corpo, 2), 9u);
            EXPECT_EQ(L16(x.Corpo, 4), 10u);
        }
        if (x.Tipo == 0x0200) {
            EXPECT_EQ(L32(x.Corpo, 4), 66u);
        }
    }
    // The other sheet's reference to row 60 now names row 56; the name's rows stay.
    const auto altro = Records(s, inizi[1]);
    ASSERT_GE(altro.size(), 2u);
    EXPECT_EQ(L16(altro[1].Corpo, 25), 56u);
    for (const auto& r : globali) {
        if (r.Tipo == 0x0018) {
            EXPECT_EQ(L16(r.Corpo, 24), 4u);
        }
    }

    // Cells emptied in place: a blank, or a text of one blank, keeping the cell format.
    Modifiche_Foglio v;
    v.Celle_Svuotate[(7u << 16) | 0] = Valore_Svuotato::Null;
    v.Celle_Svuotate[(40u << 16) | 0] = Valore_Svuotato::Spazio;
    ASSERT_TRUE(c.Scrivi({{0, v}}, s, e)) << e.Descrizione;
    Controlla_Indice(s, inizi[0]);
    int trovate = 0;
    for (const auto& x : Records(s, inizi[0])) {
        if (x.Tipo == 0x0201 && L16(x.Corpo, 0) == 7) ++trovate;
        if (x.Tipo == 0x0204 && L16(x.Corpo, 0) == 40 && x.Corpo.substr(6) == std::string("\x01\x00\x00 ", 4))
            ++trovate;
        if (x.Tipo == 0x00FD) {
            EXPECT_TRUE(L16(x.Corpo, 0) != 7 && L16(x.Corpo, 0) != 40);
        }
    }
    EXPECT_EQ(trovate, 2);
}

// Rows that a formula or a name refers to, or that a range of a formula crosses, are refused with
// the reason, and the same rows are refused when the stream is written anyway.
TEST(Cartella_Biff8, RigheChePortanoValori) {
    Cartella_Biff8 senza, con;
    Errore_DB e;
    ASSERT_TRUE(senza.Leggi(Cartella(false), e)) << e.Descrizione;
    ASSERT_TRUE(con.Leggi(Cartella(true), e)) << e.Descrizione;
    struct Caso {
        const Cartella_Biff8& cartella;
        unsigned riga;
        const char* motivo;
    };
    const Caso casi[] = {
        {senza, 3, "a name refers to rows from 1 to 5, among which are rows that may be dropped"},
        {senza, 60, "a formula refers to rows from 61 to 61, among which are rows that may be dropped"},
        {con, 20,
         "a formula in row 70 refers to rows from 1 to 69, among which are rows that may be dropped"},
    };
    for (const auto& k : casi) {
        SCOPED_TRACE(k.riga);
        std::vector<bool> tolte(70, false);
        tolte[k.riga] = true;
        EXPECT_EQ(k.cartella.Motivo_Righe_Fisse(0, tolte), k.motivo);
        std::string s;
        Modifiche_Foglio m;
        m.Righe_Tolte = tolte;
        EXPECT_FALSE(k.cartella.Scrivi({{0, m}}, s, e));
        EXPECT_EQ(e.Descrizione, k.motivo);
    }
    // The formula's own row may go with it.
    std::vector<bool> ultima(70, false);
    ultima[69] = true;
    EXPECT_EQ(con.Motivo_Righe_Fisse(0, ultima), "");
}

// Damaged streams are refused, never read past their end.
TEST(Cartella_Biff8, FlussiDanneggiati) {
    const std::string buono = Cartella(false);
    Errore_DB e;
    for (std::size_t taglio :
         {std::size_t{0}, std::size_t{3}, std::size_t{30}, buono.size() / 2, buono.size() - 1}) {
        Cartella_Biff8 c;
        EXPECT_FALSE(c.Leggi(buono.substr(0, taglio), e)) << taglio;
    }
    std::string biff5 = buono;
    biff5[5] = 0x05; // BIFF5
    Cartella_Biff8 c;
    EXPECT_FALSE(c.Leggi(biff5, e));
    EXPECT_NE(e.Descrizione.find("BIFF8"), std::string::npos);
}

} // namespace
} // namespace orvalis
