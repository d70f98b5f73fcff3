#include "engine/Messaggio_DNS.h"
#include "tests/engine/Finto_DNS.h"

#include <functional>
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
