#include "engine/Messaggio_DNS.h"
#include "tests/engine/Finto_DNS.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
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

using prova::Pacchetto;

constexpr const char* Domanda = "esempio.test";

// The answer to an MX query for Domanda, with no records yet.
Pacchetto Risposta_MX() {
    prova::Domanda_DNS d;
    d.Byte = Costruisci_Query_DNS(Tipi_Query::MX, Domanda, 0x1234);
    return Pacchetto::Risposta_A(d);
}

// An alias record of Proprietario (the question when empty) to Destinazione.
Pacchetto& Alias(Pacchetto& P, const std::string& Proprietario, const std::string& Destinazione) {
    return P.Record(1, 5, prova::Nome_In_Byte(Destinazione), Proprietario);
}

// The TTL field of the record that starts at Inizio (its owner a two-byte pointer) set to Secondi.
Pacchetto& Con_TTL(Pacchetto& P, std::size_t Inizio, std::uint32_t Secondi) {
    return P.Scrivi_U16_A(Inizio + 6, static_cast<std::uint16_t>(Secondi >> 16))
        .Scrivi_U16_A(Inizio + 8, static_cast<std::uint16_t>(Secondi));
}

// An SOA record in the authority section, its TTL and its MINIMUM field as given.
Pacchetto& Con_SOA(Pacchetto& P, std::uint32_t TTL, std::uint32_t Minimo) {
    std::vector<std::uint8_t> rdata = prova::Nome_In_Byte("ns.esempio.test");
    const auto rname = prova::Nome_In_Byte("hostmaster.esempio.test");
    rdata.insert(rdata.end(), rname.begin(), rname.end());
    for (std::uint32_t campo : {2024u, 3600u, 600u, 86400u, Minimo})
        for (int spostamento = 24; spostamento >= 0; spostamento -= 8)
            rdata.push_back(static_cast<std::uint8_t>(campo >> spostamento));
    const std::size_t inizio = P.Posizione();
    P.Record(2, 6, rdata);
    return Con_TTL(P, inizio, TTL);
}

TEST(Secondi_Validita, IlTTLPiuBassoOIlTempoNegativoDelSOA) {
    struct Caso {
        const char* Nome;
        std::function<Pacchetto()> Costruisci;
        std::optional<std::uint32_t> Atteso;
    };
    const Caso casi[] = {
        {"the lowest TTL of the answer records",
         [] {
             auto p = Risposta_MX();
             p.MX(10, "a.mx.test");
             const std::size_t secondo = p.Posizione();
             p.MX(20, "b.mx.test");
             return Con_TTL(p, secondo, 120);
         },
         120u},
        {"a TTL with its top bit set counts as 0",
         [] {
             auto p = Risposta_MX();
             const std::size_t primo = p.Posizione();
             p.MX(10, "a.mx.test");
             return Con_TTL(p, primo, 0x80000000u);
         },
         0u},
        {"a name that does not exist: the SOA's MINIMUM when lower than its TTL",
         [] {
             auto p = Risposta_MX();
             p.Rcode(3);
             return Con_SOA(p, 900, 60);
         },
         60u},
        {"no records of the type: the SOA's TTL when lower than its MINIMUM",
         [] {
             auto p = Risposta_MX();
             return Con_SOA(p, 30, 600);
         },
         30u},
        {"no records and no SOA: no time of its own", [] { return Risposta_MX().Rcode(3); }, std::nullopt},
        {"an answer cut inside its records cannot be read",
         [] {
             auto p = Risposta_MX();
             p.MX(10, "a.mx.test");
             return p.Tronca(p.Posizione() - 4);
         },
         std::nullopt},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Nome);
        EXPECT_EQ(Secondi_Validita(c.Costruisci().Dati()), c.Atteso);
    }
}

TEST(Leggi_A, IlPrimoIndirizzoDopoGliAlias) {
    prova::Domanda_DNS d;
    d.Byte = Costruisci_Query_DNS(Tipi_Query::A, "mx.esempio.test", 0x4321);
    auto a = Pacchetto::Risposta_A(d);
    Alias(a, "", "vero.esempio.test")
        .Record(1, Tipi_Query::A, {192, 0, 2, 7}, "vero.esempio.test")
        .Record(1, Tipi_Query::A, {192, 0, 2, 8}, "vero.esempio.test");
    const auto ip = Leggi_A(a.Dati());
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(*ip, prova::Indirizzo("192.0.2.7"));

    auto vuota = Pacchetto::Risposta_A(d);
    EXPECT_EQ(Leggi_A(vuota.Dati()), std::nullopt);
    // A record whose data is not four bytes long is no address.
    auto storta = Pacchetto::Risposta_A(d);
    storta.Record(1, Tipi_Query::A, {192, 0, 2});
    EXPECT_EQ(Leggi_A(storta.Dati()), std::nullopt);
    auto tagliata = Pacchetto::Risposta_A(d);
    tagliata.Record(1, Tipi_Query::A, {192, 0, 2, 9});
    tagliata.Tronca(tagliata.Posizione() - 2);
    EXPECT_THROW(Leggi_A(tagliata.Dati()), Risposta_DNS_Malformata);
}

struct Caso_Alias {
    const char* Nome;
    std::function<Pacchetto()> Costruisci;
    std::uint8_t Indice_MX;
    const char* Atteso; // nullptr: the answer cannot be read
};

TEST(Scegli_MX, GliAliasInTestaPortanoAgliScambiatoriDellaDestinazione) {
    const Caso_Alias casi[] = {
        {"un alias, poi gli MX della destinazione",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "alias.test").MX(20, "a.mx.test", "alias.test").MX(10, "b.mx.test", "alias.test");
             return p;
         },
         0, "b.mx.test"},
        {"un alias, indice 2: il secondo scambiatore dopo l'alias",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "alias.test").MX(10, "a.mx.test", "alias.test").MX(20, "b.mx.test", "alias.test");
             return p;
         },
         2, "b.mx.test"},
        {"catena di due alias",
         [] {
             auto p = Risposta_MX();
             Alias(Alias(p, "", "uno.test"), "uno.test", "due.test").MX(10, "mx.due.test", "due.test");
             return p;
         },
         0, "mx.due.test"},
        {"nomi in maiuscole diverse",
         [] {
             auto p = Risposta_MX();
             Alias(p, "ESEMPIO.test", "Alias.Test").MX(10, "mx.alias.test", "alias.TEST");
             return p;
         },
         0, "mx.alias.test"},
        {"solo l'alias: la destinazione stessa",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "alias.test");
             return p;
         },
         0, "alias.test"},
        {"l'alias di un altro nome chiude la lista",
         [] {
             auto p = Risposta_MX();
             Alias(p, "altro.test", "alias.test").MX(10, "mx.alias.test", "alias.test");
             return p;
         },
         0, ""},
        {"catena interrotta",
         [] {
             auto p = Risposta_MX();
             Alias(Alias(p, "", "uno.test"), "altro.test", "due.test").MX(10, "mx.due.test", "due.test");
             return p;
         },
         0, ""},
        {"dopo l'alias un MX di un altro nome chiude la lista",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "alias.test")
                 .MX(10, "mx.alias.test", "alias.test")
                 .MX(5, "mx.altro.test", "altro.test");
             return p;
         },
         0, "mx.alias.test"},
        {"otto alias: il limite",
         [] {
             auto p = Risposta_MX();
             std::string nome = Domanda;
             for (int i = 1; i <= 8; ++i) {
                 const std::string prossimo = "a" + std::to_string(i) + ".test";
                 Alias(p, nome, prossimo);
                 nome = prossimo;
             }
             return p.MX(10, "mx.finale.test", nome);
         },
         0, "mx.finale.test"},
        {"nove alias: illeggibile",
         [] {
             auto p = Risposta_MX();
             std::string nome = Domanda;
             for (int i = 1; i <= 9; ++i) {
                 const std::string prossimo = "a" + std::to_string(i) + ".test";
                 Alias(p, nome, prossimo);
                 nome = prossimo;
             }
             return p.MX(10, "mx.finale.test", nome);
         },
         0, nullptr},
        {"alias in cerchio",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "giro.test");
             for (int i = 0; i < 10; ++i)
                 Alias(Alias(p, "giro.test", Domanda), Domanda, "giro.test");
             return p;
         },
         0, nullptr},
        {"alias tagliato a meta",
         [] {
             auto p = Risposta_MX();
             Alias(p, "", "alias.test");
             return p.Tronca(p.Posizione() - 4);
         },
         0, nullptr},
    };
    for (const auto& c : casi) {
        const std::vector<std::uint8_t> risposta = c.Costruisci().Dati();
        if (c.Atteso == nullptr)
            EXPECT_THROW(Scegli_MX(risposta, c.Indice_MX), Risposta_DNS_Malformata) << c.Nome;
        else
            EXPECT_EQ(Scegli_MX(risposta, c.Indice_MX), c.Atteso) << c.Nome;
    }
}

} // namespace
} // namespace orvalis
