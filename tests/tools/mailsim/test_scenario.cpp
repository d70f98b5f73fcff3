// Reading scenario files: what a good file turns into, and where a bad one is rejected.
#include "tests/support/Supporto.h"
#include "tools/mailsim/Scenario.h"

#include <functional>
#include <gtest/gtest.h>

namespace orvalis::mailsim {
namespace {

// One accepted file: a name for the trace, the scenario text, and the checks run on what it parses
// into.
struct Caso_Buono {
    const char* nome;
    const char* testo;
    std::function<void(const Scenario&)> verifica;
};

// Steps are indexed by their Step value cast to int. The reply is dereferenced, so callers use
// this only for steps that have one.
const ReplyTemplate& Risposta(const ServerBehaviour& s, Step step) {
    return *s.steps[static_cast<int>(step)].reply;
}

TEST(MailsimScenario, GoodFilesBecomeTheirBehaviours) {
    const Caso_Buono casi[] = {
        {"globals and defaults",
         "# a comment\n\ndns 127.77.9.9\ndns-port 5353\nsmtp-port 2525\nidle-limit 700\n",
         [](const Scenario& s) {
             // A comment line and a blank line are skipped; the four global settings land in their
             // fields and no domain is created.
             EXPECT_EQ(s.dnsAddress, "127.77.9.9");
             EXPECT_EQ(s.dnsPort, 5353);
             EXPECT_EQ(s.smtpPort, 2525);
             EXPECT_EQ(s.idleLimitMs, 700);
             EXPECT_TRUE(s.domains.empty());
         }},
        {"mx records keep their order, names are folded and lose the final dot",
         "[domain Example.COM. other.test]\nmx 20 127.0.10.2\nmx 10 MX1.Example.com.\nmx 10 127.0.10.3\n",
         [](const Scenario& s) {
             // MX records stay in file order, not preference order (20 before 10). Names are
             // lowercased and lose a trailing dot, and FindDomain matches any of a section's names
             // after the same folding.
             ASSERT_EQ(s.domains.size(), 1u);
             const auto& d = s.domains[0];
             EXPECT_EQ(d.names, (std::vector<std::string>{"example.com", "other.test"}));
             ASSERT_EQ(d.mx.size(), 3u);
             EXPECT_EQ(d.mx[0].preference, 20);
             EXPECT_EQ(d.mx[1].exchange, "mx1.example.com");
             EXPECT_EQ(d.mx[2].exchange, "127.0.10.3");
             EXPECT_EQ(s.FindDomain("OTHER.test."), &d);
             EXPECT_EQ(s.FindDomain("nowhere.test"), nullptr);
         }},
        {"dns faults",
         "[domain a.test]\ncname b.test\nrcode 9\nno-ra\ntc\npad\npointer-loop\ntruncate 40\n"
         "silent\ndelay 250\nwrong-id\nfrom 127.77.9.2\n[domain *]\nservfail\n",
         [](const Scenario& s) {
             // A bare pad means 256. The catch-all [domain *] section answers names that no other
             // section lists, and servfail on it sets rcode 2.
             const auto& d = s.domains[0];
             EXPECT_EQ(d.cname, "b.test");
             EXPECT_EQ(d.rcode, 9);
             EXPECT_FALSE(d.recursionAvailable);
             EXPECT_TRUE(d.truncatedBit && d.pointerLoop && d.silent && d.wrongId);
             EXPECT_EQ(d.padTo, 256);
             EXPECT_EQ(d.truncateTo, 40);
             EXPECT_EQ(d.delayMs, 250);
             EXPECT_EQ(d.fromAddress, "127.77.9.2");
             EXPECT_EQ(s.FindDomain("unknown.test"), &s.domains[1]);
             EXPECT_EQ(s.domains[1].rcode, 2);
         }},
        {"reverse sections name the in-addr.arpa domain", "[reverse 127.0.10.1]\nptr mx1.example.com\n",
         [](const Scenario& s) {
             EXPECT_EQ(s.domains[0].names[0], "1.10.0.127.in-addr.arpa");
             EXPECT_EQ(s.domains[0].ptr[0], "mx1.example.com");
         }},
        {"server replies, escapes and multi-line texts",
         "[server 127.77.9.1 127.77.9.2]\nname mx.test\ngreeting 421 4.7.0 Too busy\n"
         "EHLO 250 mx.test\\nPIPELINING\\n8BITMIME\nraw mail 2\\x35\\x30 odd\\r\\n\nsize rcpt 2048\n"
         "delay 50\ndelay rcpt 400\nsilent quit\n",
         [](const Scenario& s) {
             // The EHLO keyword sets the Helo step. The \n escape splits a reply into lines after
             // the code. raw keeps its bytes after the \x and \r\n escapes are resolved, size
             // gives an exact length, delay without a step applies to the whole server, and delay
             // rcpt touches only that step.
             const auto& v = s.servers[0];
             EXPECT_EQ(v.addresses, (std::vector<std::string>{"127.77.9.1", "127.77.9.2"}));
             EXPECT_EQ(v.name, "mx.test");
             EXPECT_EQ(Risposta(v, Step::Greeting).code, 421);
             EXPECT_EQ(Risposta(v, Step::Helo).lines,
                       (std::vector<std::string>{"mx.test", "PIPELINING", "8BITMIME"}));
             EXPECT_TRUE(Risposta(v, Step::Mail).raw);
             EXPECT_EQ(Risposta(v, Step::Mail).rawBytes, "250 odd\r\n");
             EXPECT_EQ(v.steps[static_cast<int>(Step::Rcpt)].exactSize, 2048);
             EXPECT_EQ(v.delayMs, 50);
             EXPECT_EQ(v.steps[static_cast<int>(Step::Rcpt)].delayMs, 400);
             // Steps that are not named keep the Reply action, as the greeting does here.
             EXPECT_EQ(v.steps[static_cast<int>(Step::Quit)].action, StepAction::Silent);
             EXPECT_EQ(v.steps[static_cast<int>(Step::Greeting)].action, StepAction::Reply);
         }},
        {"mailboxes, greylisting and connection faults",
         "[server 127.77.9.1]\naccept Anna@A.test bruno@a.test\nmailbox carla@a.test 450 4.1.1 User unknown\n"
         "unknown 551 not here\ngreylist 3\n[server 127.77.9.3]\nclose\ntalk 300\nrefuse\nreset rcpt\n",
         [](const Scenario& s) {
             // Listing mailboxes turns acceptAll off, and addresses are stored lowercased. An
             // accepted address carries no reply of its own, while a mailbox reply keeps its
             // enhanced code and text as the first line. unknown sets the reply for every unlisted
             // address.
             const auto& v = s.servers[0];
             EXPECT_FALSE(v.acceptAll);
             EXPECT_EQ(v.mailbox.count("anna@a.test"), 1u);
             EXPECT_FALSE(v.mailbox.at("bruno@a.test").reply.has_value());
             EXPECT_EQ(v.mailbox.at("carla@a.test").reply->lines[0], "4.1.1 User unknown");
             EXPECT_EQ(v.unknownReply->code, 551);
             EXPECT_EQ(v.greylistCount, 3);
             const auto& w = s.servers[1];
             // On the second server, close without a step applies to the greeting, while reset
             // rcpt acts only at RCPT.
             EXPECT_EQ(w.steps[static_cast<int>(Step::Greeting)].action, StepAction::Close);
             EXPECT_EQ(w.steps[static_cast<int>(Step::Rcpt)].action, StepAction::Reset);
             EXPECT_EQ(w.talkMs, 300);
             EXPECT_TRUE(w.refuse);
         }},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Scenario s;
        // Each case parses into a fresh Scenario; the file name only appears in messages.
        ParseResult r = ParseScenario(c.testo, "good.scn", s);
        ASSERT_TRUE(r.ok) << r.message;
        c.verifica(s);
    }
}

// One rejected file: its text, the 1-based line the error must name, and a fragment of the
// message.
struct Caso_Cattivo {
    std::string testo;
    int riga;
    const char* frammento;
};

TEST(MailsimScenario, BadFilesAreRejectedAtTheirLine) {
    // 64 characters is one more than a DNS label may hold.
    const std::string lungo(64, 'x');
    const std::string etichetta_lunga = "[domain a.test]\nmx 10 " + lungo + ".test\n";
    const std::string nul = std::string("[domain a.test]\nmx 10 b", 23) + '\0' + ".test\n";
    // Line numbers count comment and blank lines too, as the second and tenth cases show.
    // Duplicates are found after folding case and the final dot, reply codes need three digits (99
    // and 2500 fail), and a reply for DATA is refused in plain and raw form.
    const Caso_Cattivo casi[] = {
        {"mx 10 a.test\n", 1, "before the first section"},
        {"# fine\n[domain]\n", 2, "at least one name"},
        {"[server 10.0.0.1]\n", 1, "not a 127.x.y.z loopback address"},
        {"dns 192.168.1.1\n", 1, "loopback"},
        {"dns-port 70000\n", 1, "a port"},
        {"[domain a.test]\nmx ten b.test\n", 2, "a preference"},
        {"[domain a.test]\nmx 10\n", 2, "preference and an exchanger name"},
        {etichetta_lunga, 2, "not a valid DNS name"},
        {"[domain a.test]\nrcode 16\n", 2, "rcode"},
        {"[domain a.test]\n\n[domain A.TEST.]\n", 3, "described twice"},
        {"[server 127.77.9.1]\n[server 127.77.9.1]\n", 2, "described twice"},
        {"[domain a.test]\npad 9000\n", 2, "an offset"},
        {"[server 127.77.9.1]\ndata 354 go ahead\n", 2, "DATA is always refused"},
        {"[server 127.77.9.1]\nraw data 354\n", 2, "DATA is always refused"},
        {"[server 127.77.9.1]\nrcpt 99 short\n", 2, "reply code"},
        {"[server 127.77.9.1]\nhelo 2500 long\n", 2, "reply code"},
        {"[server 127.77.9.1]\nsilent banana\n", 2, "unknown step"},
        {"[server 127.77.9.1]\ndelay helo\n", 2, "milliseconds"},
        {"[server 127.77.9.1]\naccept nobody\n", 2, "no '@'"},
        {"[server 127.77.9.1]\nmx 10 a.test\n", 2, "in a server section"},
        {"[domain a.test]\ngreeting 220 hi\n", 2, "in a domain section"},
        {"[mailbox x]\n", 1, "unknown section"},
        {"[server 127.77.9.1\n", 1, "must end with ']'"},
        {nul, 2, "NUL"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        Scenario s;
        ParseResult r = ParseScenario(c.testo, "bad.scn", s);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line, c.riga);
        EXPECT_NE(r.message.find("bad.scn:" + std::to_string(c.riga) + ": "), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(c.frammento), std::string::npos) << r.message;
    }
}

TEST(MailsimScenario, AMissingFileIsAnError) {
    Scenario s;
    ParseResult r = LoadScenario("/nonexistent/mailsim/none.scn", s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("cannot read"), std::string::npos);
}

TEST(MailsimScenario, TheDemoScenarioCoversTheDemoList) {
    Scenario s;
    // ORVALIS_SOURCE_DIR is a string literal joined to the path at compile time.
    ParseResult r = LoadScenario(ORVALIS_SOURCE_DIR "/tools/mailsim/scenari/demo.scn", s);
    ASSERT_TRUE(r.ok) << r.message;
    // Every address of the demo list belongs to a domain the demo network describes, apart from
    // the ones meant to show an unknown domain.
    std::string lista = prova::Leggi_File(ORVALIS_SOURCE_DIR "/data/demo/lista_demo.csv");
    ASSERT_FALSE(lista.empty());
    size_t start = 0, sconosciuti = 0, righe = 0;
    // Splits the list on \n, drops a trailing \r and blank lines, and looks up the text after the
    // first '@' of each line.
    while (start < lista.size()) {
        size_t nl = lista.find('\n', start);
        std::string riga = lista.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? lista.size() : nl + 1;
        if (!riga.empty() && riga.back() == '\r') riga.pop_back();
        if (riga.empty()) continue;
        ++righe;
        size_t at = riga.find('@');
        ASSERT_NE(at, std::string::npos) << riga;
        if (!s.FindDomain(riga.substr(at + 1))) ++sconosciuti;
    }
    // There must be at least 24 addresses, at least one unknown domain, and fewer than a quarter
    // unknown. With 24 lines, righe / 4 is 6, so 1 to 5 unknown pass.
    EXPECT_GE(righe, 24u);
    EXPECT_GE(sconosciuti, 1u);
    EXPECT_LT(sconosciuti, righe / 4);
}

} // namespace
} // namespace orvalis::mailsim

namespace orvalis::mailsim {
namespace {

// The complete example of the README is a scenario the reader accepts, as printed.
TEST(MailsimScenario, TheReadmeExampleIsAValidScenario) {
    std::string readme = prova::Leggi_File(ORVALIS_SOURCE_DIR "/tools/mailsim/README.md");
    // The example is the text from the line after the heading up to the phrase that follows it.
    // Four leading spaces, the code-block indent, are removed, and other lines are kept as they
    // are, so the whole stretch must parse.
    size_t start = readme.find("## A complete example");
    ASSERT_NE(start, std::string::npos);
    size_t end = readme.find("The demo network", start);
    std::string esempio;
    size_t pos = readme.find('\n', start) + 1;
    while (pos < end) {
        size_t nl = readme.find('\n', pos);
        std::string riga = readme.substr(pos, nl - pos);
        esempio += (riga.rfind("    ", 0) == 0 ? riga.substr(4) : riga) + "\n";
        pos = nl + 1;
    }
    Scenario s;
    ParseResult r = ParseScenario(esempio, "README.md", s);
    ASSERT_TRUE(r.ok) << r.message;
    // Seven domain sections and six server sections. An arbitrary name still finds a domain, the
    // catch-all, whose rcode is 2.
    EXPECT_EQ(s.domains.size(), 7u);
    EXPECT_EQ(s.servers.size(), 6u);
    EXPECT_EQ(s.FindDomain("whatever.test")->rcode, 2);
}

} // namespace
} // namespace orvalis::mailsim
