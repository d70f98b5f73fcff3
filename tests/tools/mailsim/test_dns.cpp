// The DNS server over real UDP sockets on 127.77.1.x: answers read back with the tests' own reader.
#include "tests/tools/mailsim/Rete_Di_Prova.h"
#include "tools/mailsim/Dns.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvalis::mailsim {
namespace {

using namespace prova;

// Each test serves on its own DNS address (127.77.1.N), so tests may run side by side.
std::string Rete(int n) {
    // Each '@' becomes the test number and "@@" becomes that number plus 100, a second address
    // used only as the source of other-source.test answers.
    std::string t = R"(dns 127.77.1.@
[domain multi.test]
mx 20 127.0.10.2
mx 10 mx-a.multi.test
mx 10 127.0.10.3
mx 30 mx-b.elsewhere.test
[domain alias.test]
cname real.test
[domain real.test]
mx 10 127.0.10.4
[domain gone.test]
nxdomain
[domain broken.test]
servfail
[domain closed.test]
refused
[domain odd.test]
rcode 9
[domain nomx.test]
[domain nora.test]
mx 10 127.0.10.5
no-ra
[domain far.test]
pad
mx 20 mx2.far.test
mx 10 127.0.10.6
[domain loop.test]
pointer-loop
mx 10 127.0.10.7
[domain cut.test]
truncate 40
mx 10 127.0.10.8
[domain quiet.test]
silent
[domain slow.test]
delay 300
mx 10 127.0.10.9
[domain wrongid.test]
wrong-id
mx 10 127.0.10.10
[domain other-source.test]
from 127.77.1.@@
mx 10 127.0.10.11
[domain host.test]
a 127.0.10.12
[reverse 127.0.0.1]
ptr client.orvalis.test
)";
    size_t at;
    while ((at = t.find("@@")) != std::string::npos)
        t.replace(at, 2, std::to_string(n + 100));
    while ((at = t.find('@')) != std::string::npos)
        t.replace(at, 1, std::to_string(n));
    return t;
}

struct Caso {
    const char* nome;
    uint16_t tipo;
    // verifica also gets the raw exchange, for checks on bytes and sizes the reader does not keep.
    std::function<void(const Risposta_Udp&, const Risposta_Letta&)> verifica;
};

void Mx_Sono(const Risposta_Letta& r, const std::vector<std::pair<int, std::string>>& attesi) {
    // A failed ASSERT ends only this helper; records are compared in the scenario's order, not
    // sorted by preference.
    ASSERT_EQ(r.record.size(), attesi.size());
    for (size_t i = 0; i < attesi.size(); ++i) {
        EXPECT_EQ(r.record[i].tipo, 15);
        EXPECT_EQ(r.record[i].preferenza, attesi[i].first);
        EXPECT_EQ(r.record[i].nome, attesi[i].second);
    }
}

// Each case goes in turn to the one simulator of this test; id, question echo and sender are
// checked before the case's own checks.
TEST(MailsimDns, AnswersAsTheScenarioSays) {
    Simulatore_In_Corso rete(Rete(1));
    const Caso casi[] = {
        {"multi.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             EXPECT_EQ(r.rcode(), 0);
             EXPECT_TRUE(r.ra());
             EXPECT_TRUE(r.flag1 & 0x80) << "QR";
             // RD is expected back because Domanda_Dns always sets it.
             EXPECT_TRUE(r.flag1 & 0x01) << "RD copied";
             Mx_Sono(r, {{20, "127.0.10.2"},
                         {10, "mx-a.multi.test"},
                         {10, "127.0.10.3"},
                         {30, "mx-b.elsewhere.test"}});
             for (const auto& rec : r.record) {
                 EXPECT_EQ(rec.proprietario, "multi.test");
             }
         }},
        {"MuLtI.TeSt", 15, // matched without regard to case, question echoed as asked
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             EXPECT_EQ(r.domanda, "MuLtI.TeSt");
             EXPECT_EQ(r.record.size(), 4u);
         }},
        {"alias.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             ASSERT_EQ(r.record.size(), 1u);
             EXPECT_EQ(r.record[0].tipo, 5);
             EXPECT_EQ(r.record[0].nome, "real.test");
         }},
        {"gone.test", 15, [](const Risposta_Udp&, const Risposta_Letta& r) { EXPECT_EQ(r.rcode(), 3); }},
        {"never-described.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             // A name absent from the scenario gets NXDOMAIN (3) with no records, as gone.test
             // does.
             EXPECT_EQ(r.rcode(), 3);
             EXPECT_EQ(r.an, 0);
         }},
        {"broken.test", 15, [](const Risposta_Udp&, const Risposta_Letta& r) { EXPECT_EQ(r.rcode(), 2); }},
        {"closed.test", 15, [](const Risposta_Udp&, const Risposta_Letta& r) { EXPECT_EQ(r.rcode(), 5); }},
        {"odd.test", 15, [](const Risposta_Udp&, const Risposta_Letta& r) { EXPECT_EQ(r.rcode(), 9); }},
        {"nomx.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             // A described domain without mx lines answers without error but with an empty answer
             // section.
             EXPECT_EQ(r.rcode(), 0);
             EXPECT_EQ(r.an, 0);
         }},
        {"nora.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             EXPECT_FALSE(r.ra());
             EXPECT_EQ(r.rcode(), 0);
             Mx_Sono(r, {{10, "127.0.10.5"}});
         }},
        {"far.test", 15,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             // Filler records first; the real records come last and reach their names through a
             // pointer to an offset beyond 255.
             ASSERT_GE(r.record.size(), 2u);
             // The last two records are the scenario's two mx lines, in the scenario's order.
             const auto& last = r.record.back();
             const auto& before = r.record[r.record.size() - 2];
             EXPECT_EQ(before.preferenza, 20);
             EXPECT_EQ(before.nome, "mx2.far.test");
             EXPECT_EQ(last.preferenza, 10);
             EXPECT_EQ(last.nome, "127.0.10.6");
             for (const auto* rec : {&before, &last}) {
                 ASSERT_FALSE(rec->salti.empty());
                 EXPECT_GT(rec->salti.front(), 255u);
             }
             for (size_t i = 0; i + 2 < r.record.size(); ++i)
                 EXPECT_EQ(r.record[i].preferenza, 32767) << "fillers never win the choice";
         }},
        {"loop.test", 15,
         [](const Risposta_Udp& u, const Risposta_Letta& r) {
             // The reader stops inside the exchange name, yet Leggi_Risposta has already stored
             // that record.
             EXPECT_EQ(r.errore, "pointer loop");
             ASSERT_EQ(r.record.size(), 1u);
             size_t at = r.record[0].posizione_nome;
             ASSERT_LT(at + 1, u.byte.size());
             // The two pointer bytes at posizione_nome decode to posizione_nome itself, so
             // following them never ends.
             EXPECT_EQ(((u.byte[at] & 0x3F) << 8 | u.byte[at + 1]), static_cast<int>(at))
                 << "points at itself";
         }},
        {"cut.test", 15,
         [](const Risposta_Udp& u, const Risposta_Letta& r) {
             // The datagram is cut to 40 bytes while its header still counts one answer, so the
             // reader must fail partway.
             EXPECT_EQ(u.byte.size(), 40u);
             EXPECT_EQ(r.an, 1);
             EXPECT_FALSE(r.errore.empty());
         }},
        {"host.test", 1,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             ASSERT_EQ(r.record.size(), 1u);
             EXPECT_EQ(r.record[0].indirizzo, "127.0.10.12");
         }},
        {"1.0.0.127.in-addr.arpa", 12,
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             ASSERT_EQ(r.record.size(), 1u);
             EXPECT_EQ(r.record[0].tipo, 12);
             EXPECT_EQ(r.record[0].nome, "client.orvalis.test");
         }},
        {"multi.test", 12, // a type the name has no records of: an empty answer
         [](const Risposta_Udp&, const Risposta_Letta& r) {
             EXPECT_EQ(r.rcode(), 0);
             EXPECT_EQ(r.an, 0);
         }},
    };
    // Ids start at 0x11E0, one higher per case, so an answer to an earlier case would fail the id
    // check.
    uint16_t id = 0x11DF;
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.nome) + " type " + std::to_string(c.tipo));
        ++id;
        Risposta_Udp u = Scambio_Udp("127.77.1.1", Domanda_Dns(c.nome, c.tipo, id));
        ASSERT_TRUE(u.arrivata);
        // Answers must come from the queried address; other-source.test in the next test checks
        // the opposite.
        EXPECT_EQ(u.mittente, "127.77.1.1");
        Risposta_Letta r = Leggi_Risposta(u.byte);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.qd, 1);
        EXPECT_EQ(r.domanda, c.nome);
        EXPECT_EQ(r.tipo_domanda, c.tipo);
        c.verifica(u, r);
    }
}

TEST(MailsimDns, TimingAndSourceFaults) {
    Simulatore_In_Corso rete(Rete(2));
    // A silent domain gets no answer within 400 ms.
    Risposta_Udp silenzio = Scambio_Udp("127.77.1.2", Domanda_Dns("quiet.test", 15, 7), 400);
    EXPECT_FALSE(silenzio.arrivata);

    // With a 150 ms wait the 300 ms delay has not run out; that late answer is addressed to this
    // exchange's socket, closed by then, while the next exchange waits up to 3000 ms.
    Risposta_Udp lento_presto = Scambio_Udp("127.77.1.2", Domanda_Dns("slow.test", 15, 8), 150);
    EXPECT_FALSE(lento_presto.arrivata) << "the 300 ms delay is kept";
    Risposta_Udp lento = Scambio_Udp("127.77.1.2", Domanda_Dns("slow.test", 15, 9), 3000);
    ASSERT_TRUE(lento.arrivata);
    EXPECT_EQ(Leggi_Risposta(lento.byte).record.size(), 1u);

    Risposta_Udp altro_id = Scambio_Udp("127.77.1.2", Domanda_Dns("wrongid.test", 15, 0x11DF));
    ASSERT_TRUE(altro_id.arrivata);
    EXPECT_NE(Leggi_Risposta(altro_id.byte).id, 0x11DF);

    Risposta_Udp altra_fonte = Scambio_Udp("127.77.1.2", Domanda_Dns("other-source.test", 15, 10));
    ASSERT_TRUE(altra_fonte.arrivata);
    EXPECT_EQ(altra_fonte.mittente, "127.77.1.102");
    EXPECT_EQ(Leggi_Risposta(altra_fonte.byte).id, 10);
}

TEST(MailsimDns, HostileDatagramsNeverStopTheServer) {
    Simulatore_In_Corso rete(Rete(3));
    using B = std::vector<uint8_t>;
    struct Ostile {
        const char* nome;
        B byte;
        bool formerr; // answered with FORMERR, otherwise dropped
    };
    // Twelve zero bytes with byte 5 making the question count 1; then 300 labels "abc" of 4 bytes
    // each add 1200 bytes of name, far past 255.
    B lunghissimo(12, 0);
    lunghissimo[5] = 1;
    for (int i = 0; i < 300; ++i)
        lunghissimo.insert(lunghissimo.end(), {3, 'a', 'b', 'c'});
    const Ostile casi[] = {
        {"empty", {}, false},
        {"short header", {0x12, 0x34, 1, 0, 0}, false},
        {"a response", {0, 1, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 1}, false},
        {"no question", {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"two questions", {0, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 15, 0, 1}, true},
        {"label past the end", {0, 4, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 40, 'a', 'b'}, true},
        {"pointer in the question", {0, 5, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 15, 0, 1}, true},
        {"no type", {0, 6, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0}, true},
        {"name longer than 255", lunghissimo, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        // Datagrams expected to be dropped get only 200 ms, since no answer is awaited.
        Risposta_Udp u = Scambio_Udp("127.77.1.3", c.byte, c.formerr ? 2000 : 200);
        EXPECT_EQ(u.arrivata, c.formerr);
        if (u.arrivata) {
            Risposta_Letta r = Leggi_Risposta(u.byte);
            EXPECT_EQ(r.rcode(), 1);
            // The FORMERR answer must echo the id taken from the first two bytes sent.
            EXPECT_EQ(r.id, static_cast<uint16_t>(c.byte[0] << 8 | c.byte[1]));
        }
        // After every hostile datagram a normal question must still be answered, showing the
        // server kept serving.
        Risposta_Udp dopo = Scambio_Udp("127.77.1.3", Domanda_Dns("real.test", 15, 99));
        ASSERT_TRUE(dopo.arrivata);
        EXPECT_EQ(Leggi_Risposta(dopo.byte).record.size(), 1u);
    }
}

} // namespace
} // namespace orvalis::mailsim
