// The SOCKS5 negotiation, without a network: a scripted proxy answers each message the client
// sends, and the client is fed the answers whole, byte by byte, or in the pieces it asks for
// (Byte_Attesi), which must never take a byte past the proxy's replies.
#include "core/Impostazioni.h"
#include "engine/Proxy_SOCKS.h"
#include "engine/Socket.h"
#include "tests/support/Supporto.h"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvalis {
namespace {

using namespace std::string_literals;

// 192.0.2.7 port 25, as the CONNECT request carries them.
const std::string Destinazione_Wire = "\xC0\x00\x02\x07\x00\x19"s;
// The CONNECT request the client must send for that destination: a fixed four-byte head followed
// by the destination bytes above.
const std::string Connect = "\x05\x01\x00\x01"s + Destinazione_Wire;
// A successful CONNECT reply with an IPv4 bound address. It is exactly ten bytes, so whatever
// follows it in the same read belongs to the mail server.
const std::string Risposta_Ok_IPv4 = "\x05\x00\x00\x01\x7F\x5A\x01\x01\x04\x38"s;

// The destination address in network byte order, as inet_pton stores it in s_addr. This is the
// form both Negoziazione_SOCKS5 and Connetti_Tramite_Proxy take.
std::uint32_t Destinazione() {
    in_addr a{};
    inet_pton(AF_INET, "192.0.2.7", &a);
    return a.s_addr;
}

// How Guida hands the proxy's bytes to the client: all that is queued at once, one byte at a time,
// or no more than Byte_Attesi reports.
enum class Modo { Intero, Byte_Per_Byte, Su_Richiesta };

// One scripted exchange and the outcome it must reach. Cases marked solo_intero are run only in
// Modo::Intero, the one mode where their surplus byte arrives in the same read as the reply.
struct Caso {
    const char* nome;
    std::string utente, password;
    std::vector<std::string> risposte; // the proxy's answer to each message the client sends
    bool chiude;                       // the proxy closes once its answers are sent
    std::vector<std::string> inviati;  // what the client must have sent, message by message
    Stato_Negoziazione stato;
    std::string errore; // a part of the error text
    std::string avanzo; // the bytes after the last reply
    bool solo_intero = false;
};

// What Guida saw: each non-empty message the client produced, in order, and the scripted bytes
// never passed back to it.
struct Esito_Guida {
    std::vector<std::string> inviati;
    std::string non_letto; // what stayed in the "socket"
};

// Plays the proxy. Each time the client has a message, the next scripted answer is queued; queued
// bytes are then fed in pieces chosen by the mode. It stops when the negotiation ends, when
// nothing is queued (closing first if the case says so), or when Byte_Attesi asks for zero bytes.
// A cap of 1000 rounds keeps a stuck negotiation from looping.
Esito_Guida Guida(Negoziazione_SOCKS5& n, const Caso& c, Modo m) {
    Esito_Guida e;
    std::string flusso;
    std::size_t prossima = 0;
    for (int giri = 0; giri < 1000 && n.Stato() == Stato_Negoziazione::In_Corso; ++giri) {
        if (std::string d = n.Da_Inviare(); !d.empty()) {
            e.inviati.push_back(d);
            // Answers pair with messages in order; once the script runs out, further messages get
            // nothing queued.
            if (prossima < c.risposte.size()) flusso += c.risposte[prossima++];
        }
        // A failure found while building a message, such as over-long credentials, ends the
        // negotiation before any read.
        if (n.Stato() != Stato_Negoziazione::In_Corso) break;
        if (flusso.empty()) {
            // An empty scripted answer with chiude set stands for a proxy that closes instead of
            // replying.
            if (c.chiude) n.Chiuso();
            break;
        }
        std::size_t quanti = flusso.size();
        if (m == Modo::Byte_Per_Byte) quanti = 1;
        // Taking no more than the client asks for leaves any bytes beyond the proxy's replies in
        // flusso, where they end up in non_letto.
        if (m == Modo::Su_Richiesta) quanti = std::min(flusso.size(), n.Byte_Attesi());
        // Zero means the client wants nothing more, so whatever is still queued stays unread.
        if (quanti == 0) break;
        n.Ricevuti(flusso.substr(0, quanti));
        flusso.erase(0, quanti);
    }
    e.non_letto = flusso;
    return e;
}

// A ten-byte CONNECT reply, the same length as Risposta_Ok_IPv4, with the given reply code in its
// second byte.
std::string Risposta_Connect(std::uint8_t Codice) {
    return "\x05"s + static_cast<char>(Codice) + "\x00\x01\x00\x00\x00\x00\x00\x00"s;
}

// Builds every scripted case. They cover successes with each kind of bound address and with
// surplus bytes, authentication with and without credentials, refused methods, wrong versions,
// closes at each step, and over-long credentials. One further case is added for each failure reply
// code from 1 to 9.
std::vector<Caso> Casi() {
    using S = Stato_Negoziazione;
    // With no user name the greeting offers one method; with one it offers two. So the expected
    // first message depends on each case's credentials.
    const std::string saluto = "\x05\x01\x00"s, saluto_utente = "\x05\x02\x00\x02"s;
    // The user name and password message for bob and secret, with each value preceded by its
    // length (3 and 6).
    const std::string credenziali = "\x01\x03"
                                    "bob"
                                    "\x06"
                                    "secret"s;
    std::vector<Caso> casi = {
        {"senza_autenticazione",
         "",
         "",
         {"\x05\x00"s, Risposta_Ok_IPv4},
         false,
         {saluto, Connect},
         S::Fatta,
         "",
         ""},
        {"saluto_smtp_nella_stessa_lettura",
         "",
         "",
         {"\x05\x00"s, Risposta_Ok_IPv4 + "220 mx ESMTP\r\n"},
         false,
         {saluto, Connect},
         S::Fatta,
         "",
         "220 mx ESMTP\r\n"},
        {"risposta_con_nome",
         "",
         "",
         {"\x05\x00"s, "\x05\x00\x00\x03\x0B"
                       "example.com"
                       "\x00\x19"
                       "220 x"s},
         false,
         {saluto, Connect},
         S::Fatta,
         "",
         "220 x"},
        {"risposta_con_nome_vuoto",
         "",
         "",
         {"\x05\x00"s, "\x05\x00\x00\x03\x00\x00\x19"
                       "2"s},
         false,
         {saluto, Connect},
         S::Fatta,
         "",
         "2"},
        {"risposta_ipv6",
         "",
         "",
         {"\x05\x00"s, "\x05\x00\x00\x04"s + std::string(16, '\x01') +
                           "\x00\x19"
                           "220 y\r\n"s},
         false,
         {saluto, Connect},
         S::Fatta,
         "",
         "220 y\r\n"},
        {"utente_e_password",
         "bob",
         "secret",
         {"\x05\x02"s, "\x01\x00"s, Risposta_Ok_IPv4},
         false,
         {saluto_utente, credenziali, Connect},
         S::Fatta,
         "",
         ""},
        {"versione_5_nella_risposta_alle_credenziali",
         "bob",
         "secret",
         {"\x05\x02"s, "\x05\x00"s, Risposta_Ok_IPv4},
         false,
         {saluto_utente, credenziali, Connect},
         S::Fatta,
         "",
         ""},
        {"utente_ma_il_proxy_non_chiede_nulla",
         "bob",
         "secret",
         {"\x05\x00"s, Risposta_Ok_IPv4},
         false,
         {saluto_utente, Connect},
         S::Fatta,
         "",
         ""},
        {"credenziali_rifiutate",
         "bob",
         "secret",
         {"\x05\x02"s, "\x01\x01"s},
         false,
         {saluto_utente, credenziali},
         S::Fallita,
         "refused the user name and password",
         ""},
        {"nessun_metodo_senza_utente",
         "",
         "",
         {"\x05\xFF"s},
         false,
         {saluto},
         S::Fallita,
         "accepts none of the authentication methods offered (no authentication): it may need a user name",
         ""},
        {"nessun_metodo_con_utente",
         "bob",
         "secret",
         {"\x05\xFF"s},
         false,
         {saluto_utente},
         S::Fallita,
         "accepts none of the authentication methods offered (no authentication, user name and password)",
         ""},
        {"metodo_2_non_offerto",
         "",
         "",
         {"\x05\x02"s},
         false,
         {saluto},
         S::Fallita,
         "authentication method 0x02, which was not offered",
         ""},
        {"metodo_gssapi_non_offerto",
         "bob",
         "secret",
         {"\x05\x01"s},
         false,
         {saluto_utente},
         S::Fallita,
         "authentication method 0x01, which was not offered",
         ""},
        {"non_socks5",
         "",
         "",
         {"HTTP/1.1 400 Bad Request\r\n"s},
         false,
         {saluto},
         S::Fallita,
         "malformed reply from the proxy: version 0x48",
         ""},
        {"versione_errata_alle_credenziali",
         "bob",
         "secret",
         {"\x05\x02"s, "\x07\x00"s},
         false,
         {saluto_utente, credenziali},
         S::Fallita,
         "to the user name and password: version 0x07",
         ""},
        {"versione_errata_al_connect",
         "",
         "",
         {"\x05\x00"s, "\x04\x5A\x00\x19\x00\x00\x00\x00"s},
         false,
         {saluto, Connect},
         S::Fallita,
         "to the connection request: version 0x04",
         ""},
        {"tipo_di_indirizzo_sconosciuto",
         "",
         "",
         {"\x05\x00"s, "\x05\x00\x00\x02\x00\x00\x00\x00\x00\x00"s},
         false,
         {saluto, Connect},
         S::Fallita,
         "address type 0x02",
         ""},
        {"byte_oltre_la_risposta_al_metodo",
         "",
         "",
         {"\x05\x00\x05"s},
         false,
         {saluto},
         S::Fallita,
         "1 bytes more than its reply",
         "",
         true},
        {"chiuso_prima_del_metodo",
         "",
         "",
         {""},
         true,
         {saluto},
         S::Fallita,
         "closed the connection before answering the greeting",
         ""},
        {"chiuso_dopo_le_credenziali",
         "bob",
         "secret",
         {"\x05\x02"s, ""},
         true,
         {saluto_utente, credenziali},
         S::Fallita,
         "closed the connection after the user name and password were sent",
         ""},
        {"chiuso_a_meta_del_connect",
         "",
         "",
         {"\x05\x00"s, "\x05\x00\x00"s},
         true,
         {saluto, Connect},
         S::Fallita,
         "closed the connection before answering the connection request",
         ""},
        {"credenziali_troppo_lunghe",
         std::string(256, 'u'),
         "p",
         {},
         false,
         {},
         S::Fallita,
         "at most 255 bytes",
         ""},
    };
    // Entries are indexed by reply code. Index 0 is never read, since the loop starts at 1. Code 9
    // is expected to be reported as unknown.
    const char* nomi[] = {"",
                          "general SOCKS server failure",
                          "connection not allowed by ruleset",
                          "network unreachable",
                          "host unreachable",
                          "connection refused",
                          "TTL expired",
                          "command not supported",
                          "address type not supported",
                          "unknown reply code 9"};
    for (std::uint8_t codice = 1; codice <= 9; ++codice) {
        // Caso keeps its name as a const char*, so the labels are held in a static vector whose
        // strings live past the return of Casi.
        static std::vector<std::string> etichette(10);
        etichette[codice] = "connect_codice_" + std::to_string(codice);
        casi.push_back({etichette[codice].c_str(),
                        "",
                        "",
                        {"\x05\x00"s, Risposta_Connect(codice)},
                        false,
                        {saluto, Connect},
                        S::Fallita,
                        std::string("the proxy could not connect to the mail server: ") + nomi[codice],
                        ""});
    }
    return casi;
}

// Each case runs in every read mode, or only whole for solo_intero cases, each time with a fresh
// negotiation. A failure must leave no bytes wanted and no rest. On success the surplus must be
// split between Avanzo and what Guida left unread; in the on-request mode all of it stays unread.
TEST(Proxy_SOCKS, Ogni_Caso_In_Ogni_Modo_Di_Lettura) {
    for (const Caso& c : Casi()) {
        for (Modo m : {Modo::Intero, Modo::Byte_Per_Byte, Modo::Su_Richiesta}) {
            if (c.solo_intero && m != Modo::Intero) continue;
            SCOPED_TRACE(std::string(c.nome) + " modo " + std::to_string(static_cast<int>(m)));
            Negoziazione_SOCKS5 n(Destinazione(), 25, c.utente, c.password);
            const Esito_Guida e = Guida(n, c, m);
            EXPECT_EQ(e.inviati, c.inviati);
            // ASSERT, so a wrong final state stops the case before its error text is checked.
            ASSERT_EQ(n.Stato(), c.stato) << n.Errore();
            if (c.stato == Stato_Negoziazione::Fallita) {
                EXPECT_NE(n.Errore().find(c.errore), std::string::npos) << n.Errore();
                EXPECT_EQ(n.Byte_Attesi(), 0u);
                EXPECT_EQ(n.Avanzo(), "");
            } else {
                EXPECT_EQ(n.Errore(), "");
                // A reader that takes only what is asked for leaves the mail server's bytes unread.
                const std::string avanzo = n.Avanzo();
                if (m == Modo::Su_Richiesta) {
                    EXPECT_EQ(avanzo, "");
                    EXPECT_EQ(e.non_letto, c.avanzo);
                } else {
                    EXPECT_EQ(avanzo + e.non_letto, c.avanzo);
                }
                // A second call gives nothing: Avanzo hands the rest over only once.
                EXPECT_EQ(n.Avanzo(), "") << "the rest is given once";
            }
            EXPECT_EQ(n.Da_Inviare(), "") << "nothing more to send once it has ended";
        }
    }
}

// Once ended, a negotiation keeps its outcome. After success, later bytes gather in Avanzo and a
// close still reports Fatta. After failure, more input changes neither the state nor the error
// text, and no rest is kept.
TEST(Proxy_SOCKS, Dopo_La_Fine_Nulla_Cambia) {
    Negoziazione_SOCKS5 n(Destinazione(), 25);
    n.Da_Inviare();
    n.Ricevuti("\x05\x00"s);
    n.Da_Inviare();
    n.Ricevuti(Risposta_Ok_IPv4);
    ASSERT_EQ(n.Stato(), Stato_Negoziazione::Fatta);
    // The mail server's bytes that come later are kept for the caller; a close is no failure now.
    n.Ricevuti("220 ");
    EXPECT_EQ(n.Chiuso(), Stato_Negoziazione::Fatta);
    EXPECT_EQ(n.Avanzo(), "220 ");

    Negoziazione_SOCKS5 f(Destinazione(), 25);
    f.Da_Inviare();
    f.Ricevuti("\x05\xFF"s);
    ASSERT_EQ(f.Stato(), Stato_Negoziazione::Fallita);
    const std::string errore = f.Errore();
    EXPECT_EQ(f.Ricevuti("\x05\x00"s), Stato_Negoziazione::Fallita);
    EXPECT_EQ(f.Errore(), errore);
    EXPECT_EQ(f.Avanzo(), "");
}

// The blocking way through a proxy on a real socket, against a proxy served by a thread of the
// test, each test on an address of its own (127.90.5.1 or .3), since they may run side by side.
class Proxy_Su_Socket : public ::testing::Test {
protected:
    // Binds the listening socket to this test's own loopback address on port 1080, then fills the
    // proxy record to point at it. SO_REUSEADDR lets the port be bound again soon after an earlier
    // test closed it.
    void SetUp() override {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int si = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        const std::string nome = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Only ProxyMutoONonRaggiungibile uses .3, and that test looks for this address in the
        // error text.
        const std::string ip = nome == "ProxyMutoONonRaggiungibile" ? "127.90.5.3" : "127.90.5.1";
        const sockaddr_in a = prova::Indirizzo_Socket(ip, 1080);
        ASSERT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(fd_, 2), 0);
        proxy_.Attivo = true;
        proxy_.Indirizzo = a.sin_addr.s_addr;
        proxy_.Porta = 1080;
        proxy_.Nome = ip + ":1080";
    }
    // Joins the server thread before closing the listening socket it polls.
    void TearDown() override {
        if (filo_.joinable()) filo_.join();
        close(fd_);
    }
    // Starts a thread that waits up to 10 s for one client, hands the connection to F, and closes
    // it after F returns. If no client comes in time, F is never called.
    void Servi(std::function<void(int)> F) {
        filo_ = std::thread([this, F] {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return;
            const int c = accept(fd_, nullptr, nullptr);
            F(c);
            close(c);
        });
    }
    // Waits up to 5 s, then does one recv of at most 256 bytes. A time-out, a close or an error
    // all give an empty string.
    static std::string Leggi(int C) {
        pollfd p{C, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return {};
        char b[256];
        const ssize_t n = recv(C, b, sizeof b, 0);
        return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string();
    }
    int fd_ = -1;
    std::thread filo_;
    Proxy_Risolto proxy_;
};

// The proxy's last reply and the mail server's greeting in one write: the greeting is left in the
// socket for the conversation.
TEST_F(Proxy_Su_Socket, IlSalutoDelServerRestaNelSocket) {
    // The scripted proxy sends the reply together with the greeting only if the CONNECT it got
    // matches. The last Leggi keeps the connection open while the client reads.
    Servi([](int c) {
        Leggi(c);
        send(c, "\x05\x00", 2, MSG_NOSIGNAL);
        const std::string connect = Leggi(c);
        const std::string risposta = Risposta_Ok_IPv4 + "220 mx ESMTP\r\n";
        if (connect == Connect) send(c, risposta.data(), risposta.size(), MSG_NOSIGNAL);
        Leggi(c);
    });
    std::int32_t socket = 0;
    std::string errore;
    ASSERT_TRUE(Connetti_Tramite_Proxy(proxy_, Destinazione(), 25, 5000, socket, errore)) << errore;
    ASSERT_GT(socket, 0);
    std::string letto;
    // Reads until the 14 bytes of the greeting have arrived, over at most 200 rounds of a 50 ms
    // wait.
    for (int i = 0; i < 200 && letto.size() < 14; ++i) {
        SockAttendiLettura(socket, 50);
        std::string pezzo;
        std::int32_t e = 0, porta = 0;
        std::uint32_t indirizzo = 0;
        if (SockReceive(socket, 100, pezzo, e, porta, indirizzo) > 0) letto += pezzo;
    }
    EXPECT_EQ(letto, "220 mx ESMTP\r\n");
    std::int32_t e = 0;
    SockClose(socket, e);
}

// A proxy that never answers is given up after the wait, and said so; one that is not there is
// refused at once.
TEST_F(Proxy_Su_Socket, ProxyMutoONonRaggiungibile) {
    // This proxy accepts the connection and reads the greeting but never replies.
    Servi([](int c) {
        Leggi(c);
        Leggi(c); // until the client gives up and closes
    });
    // Starts non-zero, so the test can see that a failed connect sets the socket back to 0.
    std::int32_t socket = 7;
    std::string errore;
    int codice = 0;
    // Only 300 ms is allowed for an answer. The optional code must come back as -1 here.
    EXPECT_FALSE(Connetti_Tramite_Proxy(proxy_, Destinazione(), 25, 300, socket, errore, &codice));
    EXPECT_EQ(socket, 0);
    EXPECT_EQ(codice, -1);
    EXPECT_NE(errore.find("the proxy 127.90.5.3:1080 did not answer within"), std::string::npos) << errore;

    // A copy of the proxy record pointed at .2, where nothing is bound.
    Proxy_Risolto assente = proxy_;
    assente.Indirizzo = prova::Indirizzo_Socket("127.90.5.2", 1080).sin_addr.s_addr;
    assente.Nome = "127.90.5.2:1080";
    EXPECT_FALSE(Connetti_Tramite_Proxy(assente, Destinazione(), 25, 2000, socket, errore));
    EXPECT_NE(errore.find("cannot connect to the proxy 127.90.5.2:1080"), std::string::npos) << errore;
}

// The proxy of the settings: none, a valid one looked up, and an invalid one refused with why.
TEST(Proxy_Impostazioni, RisoltoUnaVolta) {
    // A default settings record has no proxy. That is a success with an inactive result.
    Record_GlobalSetting g;
    Proxy_Risolto p;
    std::string errore;
    EXPECT_TRUE(Risolvi_Proxy(g, p, errore));
    EXPECT_FALSE(p.Attivo);
    g.General_Proxy = "127.90.5.1:1080";
    g.General_Proxy_User = "bob";
    g.Proxy_Password = "pw";
    ASSERT_TRUE(Risolvi_Proxy(g, p, errore)) << errore;
    EXPECT_TRUE(p.Attivo);
    EXPECT_EQ(p.Indirizzo, prova::Indirizzo_Socket("127.90.5.1", 0).sin_addr.s_addr);
    EXPECT_EQ(p.Porta, 1080);
    EXPECT_EQ(p.Utente, "bob");
    EXPECT_EQ(p.Password, "pw");
    // An address without a port fails and also clears Attivo, so the earlier success does not
    // linger in p.
    g.General_Proxy = "127.90.5.1";
    EXPECT_FALSE(Risolvi_Proxy(g, p, errore));
    EXPECT_FALSE(p.Attivo);
    EXPECT_NE(errore.find("the proxy address '127.90.5.1' is not valid: it has no port"), std::string::npos)
        << errore;
}

} // namespace
} // namespace orvalis
