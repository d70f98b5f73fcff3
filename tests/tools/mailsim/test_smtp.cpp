// SMTP servers over real TCP sockets on 127.77.2.x, one conversation script per behaviour.
#include "tests/tools/mailsim/Rete_Di_Prova.h"

#include <cstring>
#include <gtest/gtest.h>

namespace orvalis::mailsim {
namespace {

using namespace prova;

// One scenario for the conversation table: DNS at .250 and one server per behaviour at 127.77.2.x.
// In mailbox replies %m becomes the address asked for, as the expected texts below show.
const char* const kRete = R"(dns 127.77.2.250
[server 127.77.2.1]
name mx-accept.test
[server 127.77.2.2]
accept anna@list.test Bruno@List.test
mailbox carla@list.test 450 4.1.1 <%m>: User unknown
mailbox dario@list.test 550 5.7.1 <%m>: Relaying denied
[server 127.77.2.3]
greylist 2
[server 127.77.2.4]
greeting 421 4.7.0 Too many connections to this listener.
[server 127.77.2.5]
delay 300
[server 127.77.2.6]
silent
[server 127.77.2.7]
silent rcpt
[server 127.77.2.8]
close
[server 127.77.2.9]
reset
[server 127.77.2.11]
helo 250 mx.test\nPIPELINING\nSIZE 10240000\n8BITMIME
size mail 5000
size rcpt 2048
[server 127.77.2.13]
mail 554 5.7.1 sender rejected
reset rcpt
idle-limit 300
[server 127.77.2.14]
delay rcpt 300
raw quit 221 bye without a line end
)";

// One step: send comando if it is set, then read for up to attesa_ms and compare the outcome. The
// empty defaults of inizio and contiene match any text.
struct Passo {
    const char* comando; // nullptr: send nothing, only read
    Esito_Lettura atteso;
    const char* inizio = ""; // the text received must begin with this
    int attesa_ms = 2000;
    size_t byte = 0; // > 0: exactly this many bytes
    const char* contiene = "";
};

// A named script of steps, run over one new connection to the server address.
struct Conversazione {
    const char* nome;
    const char* server;
    std::vector<Passo> passi;
};

// Short names keep the table readable: reply, silence, orderly close, reset.
constexpr auto R = Esito_Lettura::Risposta;
constexpr auto S = Esito_Lettura::Silenzio;
constexpr auto C = Esito_Lettura::Chiusa;
constexpr auto X = Esito_Lettura::Reset;

TEST(MailsimSmtp, ConversationsFollowTheirServersBehaviour) {
    // One simulator serves every conversation. Each conversation opens its own connection, so the
    // SMTP state starts afresh for it.
    Simulatore_In_Corso rete(kRete);
    // The default greeting is 220 followed by the name and ESMTP mailsim, and DATA always gets
    // 554. Commands out of order get 503 and unknown ones 502. With greylist 2 a mailbox gets 450
    // twice and 250 on its third try, counted per address. delay 300 shows as 150 ms of silence
    // followed by the reply. The sized replies are exactly 5000 and 2048 bytes. idle-limit 300
    // closes a quiet connection well within 3000 ms, and on .14 the 150 ms waits show that only
    // RCPT is delayed.
    const Conversazione casi[] = {
        {"accepts every mailbox, refuses DATA, says goodbye",
         "127.77.2.1",
         {{nullptr, R, "220 mx-accept.test ESMTP mailsim\r\n"},
          {"HELO orvalis.test", R, "250 mx-accept.test\r\n"},
          {"MAIL FROM: <probe@orvalis.test>", R, "250 "},
          {"RCPT TO: <anyone@anywhere.test>", R, "250 "},
          {"DATA", R, "554 "},
          {"QUIT", R, "221 "},
          {nullptr, C}}},
        {"commands out of order are refused",
         "127.77.2.1",
         {{nullptr, R, "220 "},
          {"MAIL FROM:<a@b.test>", R, "503 "},
          {"EHLO orvalis.test", R, "250-mx-accept.test\r\n"},
          {"RCPT TO:<a@b.test>", R, "503 "},
          {"MAIL FROM:<a@b.test>", R, "250 "},
          {"XYZZY", R, "502 "}}},
        {"listed mailboxes", // unlisted ones are unknown; some have their own reply
         "127.77.2.2",
         {{nullptr, R, "220 "},
          {"HELO orvalis.test", R, "250 "},
          {"MAIL FROM:<probe@orvalis.test>", R, "250 "},
          {"RCPT TO:<ANNA@list.test>", R, "250 "},
          {"RCPT TO:<bruno@list.test>", R, "250 "},
          {"RCPT TO:<nobody@list.test>", R, "550 ", 2000, 0, "User unknown"},
          {"RCPT TO:<carla@list.test>", R, "450 4.1.1 <carla@list.test>: User unknown\r\n"},
          {"RCPT TO:<dario@list.test>", R, "550 5.7.1 <dario@list.test>: Relaying denied\r\n"}}},
        {"greylisting counts attempts per mailbox",
         "127.77.2.3",
         {{nullptr, R, "220 "},
          {"HELO orvalis.test", R, "250 "},
          {"MAIL FROM:<probe@orvalis.test>", R, "250 "},
          {"RCPT TO:<grey@grey.test>", R, "450 "},
          {"RCPT TO:<other@grey.test>", R, "450 "},
          {"RCPT TO:<grey@grey.test>", R, "450 "},
          {"RCPT TO:<grey@grey.test>", R, "250 "}}},
        {"greeting with 421 and close",
         "127.77.2.4",
         {{nullptr, R, "421 4.7.0 Too many connections"}, {nullptr, C}}},
        {"slow replies",
         "127.77.2.5",
         {{nullptr, S, "", 150}, {nullptr, R, "220 "}, {"HELO x.test", S, "", 150}, {nullptr, R, "250 "}}},
        {"silent after connect", "127.77.2.6", {{nullptr, S, "", 300}, {"HELO x.test", S, "", 200}}},
        {"silent at RCPT",
         "127.77.2.7",
         {{nullptr, R, "220 "},
          {"HELO orvalis.test", R, "250 "},
          {"MAIL FROM:<probe@orvalis.test>", R, "250 "},
          {"RCPT TO:<a@b.test>", S, "", 300},
          {"QUIT", S, "", 200}}},
        {"closed at once after accept", "127.77.2.8", {{nullptr, C}}},
        {"reset at once after accept", "127.77.2.9", {{nullptr, X}}},
        {"multi-line and long replies of exact sizes",
         "127.77.2.11",
         {{nullptr, R, "220 "},
          {"EHLO orvalis.test", R, "250-mx.test\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250 8BITMIME\r\n"},
          {"MAIL FROM:<probe@orvalis.test>", R, "250 2.1.0 Ok", 2000, 5000},
          {"RCPT TO:<a@b.test>", R, "250 2.1.5 Ok", 2000, 2048}}},
        {"policy refusal of the sender, reset at RCPT, idle limit",
         "127.77.2.13",
         {{nullptr, R, "220 "},
          {"HELO orvalis.test", R, "250 "},
          {"MAIL FROM:<probe@orvalis.test>", R, "554 5.7.1 sender rejected\r\n"},
          {"RCPT TO:<a@b.test>", X}}},
        {"idle connections are closed", "127.77.2.13", {{nullptr, R, "220 "}, {nullptr, C, "", 3000}}},
        {"a delay at one step only; a raw reply",
         "127.77.2.14",
         {{nullptr, R, "220 ", 150},
          {"HELO orvalis.test", R, "250 ", 150},
          {"MAIL FROM:<probe@orvalis.test>", R, "250 ", 150},
          {"RCPT TO:<a@b.test>", S, "", 150},
          {nullptr, R, "250 "},
          {"QUIT", C, "221 bye without a line end"}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Client_Smtp client(c.server);
        ASSERT_TRUE(client.Connesso()) << std::strerror(client.errno_connessione);
        // Each step sends, reads, then checks the outcome, the prefix, the exact size when byte is
        // set, and the contained text.
        for (const auto& p : c.passi) {
            SCOPED_TRACE(p.comando ? p.comando : "(read)");
            if (p.comando) client.Invia(p.comando);
            Lettura l = client.Leggi(p.attesa_ms);
            // The enum is compared as int so that a mismatch prints numbers.
            EXPECT_EQ(static_cast<int>(l.esito), static_cast<int>(p.atteso)) << l.testo.substr(0, 200);
            EXPECT_EQ(l.testo.rfind(p.inizio, 0), 0u) << l.testo.substr(0, 200);
            if (p.byte) {
                EXPECT_EQ(l.testo.size(), p.byte);
            }
            EXPECT_NE(l.testo.find(p.contiene), std::string::npos) << l.testo;
            // After an unexpected outcome the connection is in a different state than the script
            // assumes, so the rest of this conversation is skipped.
            if (l.esito != p.atteso) break;
        }
    }
}

// The tests below serve on addresses of their own (127.77.5.x), so tests may run side by side.
TEST(MailsimSmtp, GreylistingLastsAcrossConnections) {
    // With greylist 2 the same mailbox gets 450 on two connections and 250 on the third and
    // fourth. The count therefore survives the end of a connection, and acceptance stays granted
    // once reached.
    Simulatore_In_Corso rete("dns 127.77.5.250\n[server 127.77.5.3]\ngreylist 2\n");
    const char* const attesi[] = {"450 ", "450 ", "250 ", "250 "};
    for (const char* atteso : attesi) {
        Client_Smtp client("127.77.5.3");
        ASSERT_TRUE(client.Connesso());
        ASSERT_EQ(client.Leggi().esito, R);
        client.Invia("HELO orvalis.test");
        ASSERT_EQ(client.Leggi().esito, R);
        client.Invia("MAIL FROM:<probe@orvalis.test>");
        ASSERT_EQ(client.Leggi().esito, R);
        client.Invia("RCPT TO:<later@grey.test>");
        Lettura l = client.Leggi();
        EXPECT_EQ(l.testo.rfind(atteso, 0), 0u) << l.testo;
    }
}

TEST(MailsimSmtp, NoListenerMeansTheKernelRefuses) {
    // refuse leaves the address without a listener, so connect itself fails with ECONNREFUSED.
    Simulatore_In_Corso rete("dns 127.77.5.251\n[server 127.77.5.10]\nrefuse\n");
    Client_Smtp client("127.77.5.10");
    EXPECT_FALSE(client.Connesso());
    EXPECT_EQ(client.errno_connessione, ECONNREFUSED);
}

TEST(MailsimSmtp, AnEndlessTalkerStopsByItself) {
    // talk keeps sending without waiting for commands. The read must still end in an orderly close
    // within 10 s, after more than 2048 bytes.
    Simulatore_In_Corso rete("dns 127.77.5.252\n[server 127.77.5.12]\ntalk 300\n");
    Client_Smtp client("127.77.5.12");
    ASSERT_TRUE(client.Connesso());
    size_t letti = 0;
    EXPECT_EQ(client.Leggi_Fino_Alla_Fine(10000, letti), C);
    EXPECT_GT(letti, 2048u) << "more than one receive buffer of the client";
}

// Every refusal text the verifier recognises must come back from the server verbatim.
TEST(MailsimSmtpTexts, RefusalTextsComeBackVerbatim) {
    // Each pair is a reply code and a text. The texts hold digits, angle brackets, colons,
    // semicolons and other punctuation, all of which must reach the client unchanged.
    const std::pair<int, const char*> testi[] = {
        {554, "Your e-mail was rejected for policy reasons on this gateway. Reasons for rejection may be "
              "related to "
              "content"},
        {550, "The recipient cannot be verified. Please check all recipients of this 550 message to verify "
              "they are "
              "valid."},
        {554, "Submission from dynamic IP requires authentication"},
        {550, "5.0.0 Dial-Up IP address rejected"},
        {554, "5.7.1 Rejected 192.0.2.45 listed at zen.dnsbl.example"},
        {450, "temporarily deferred - 4.16.50. Please refer to https://help.mail.example/defer"},
        {550, "Recipient Rejected: Access Denied:"},
        {554, "<x@y.test>: Recipient address rejected: Access denied"},
        {550, "Recipient address rejected: Mail appeared to be SPAM or forged. Ask your postmaster"},
        {450, "Recipient address rejected: temporarily blocked because of previous errors"},
        {554, "Recipient address rejected: Your MTA is listed in too many DNSBLs"},
        {550, "Email blocked by SORBS"},
        {550, "This sender host is blacklisted."},
        {550, "Mail from your IP address is currently blocked based on RBL listing"},
        {450, "4.2.0 <x@y.test>: Recipient address rejected: Greylisted for 300 seconds"},
        {451, "Too many connections to this listener."},
        {530, "your ip is currently blacklisted, try to auth first"},
        {452, "4.3.2 Too many open connections."},
        {554, "mail not accepted - session from this IP blocked."},
        {550, "5.7.1 Service unavailable; client host blocked"},
        {550, "mail not accepted from blocked hosts"},
        {450,
         "4.2.1 The Gmail user you are trying to contact is receiving mail at a rate that prevents delivery"},
        {450, "4.1.1 <x@y.test>: User unknown"},
    };
    std::string scenario = "dns 127.77.5.253\n[server 127.77.5.100]\n";
    for (size_t i = 0; i < std::size(testi); ++i)
        scenario += "mailbox t" + std::to_string(i) + "@texts.test " + std::to_string(testi[i].first) + " " +
                    testi[i].second + "\n";
    Simulatore_In_Corso rete(scenario);
    Client_Smtp client("127.77.5.100");
    ASSERT_TRUE(client.Connesso());
    ASSERT_EQ(client.Leggi().esito, R);
    client.Invia("HELO orvalis.test");
    ASSERT_EQ(client.Leggi().esito, R);
    client.Invia("MAIL FROM:<probe@orvalis.test>");
    ASSERT_EQ(client.Leggi().esito, R);
    // All recipients go in one transaction. Each reply must equal the code, a space, the text and
    // CRLF, with nothing added.
    for (size_t i = 0; i < std::size(testi); ++i) {
        client.Invia("RCPT TO:<t" + std::to_string(i) + "@texts.test>");
        Lettura l = client.Leggi();
        ASSERT_EQ(l.esito, R);
        EXPECT_EQ(l.testo, std::to_string(testi[i].first) + " " + testi[i].second + "\r\n");
    }
}

} // namespace
} // namespace orvalis::mailsim
