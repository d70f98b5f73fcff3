#include "common/Condivisi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Esiti.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/ModuloVerificaSingola.h"
#include "engine/Politica_Risposte.h"
#include "engine/Risultati.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "tests/engine/Finto_DNS.h"
#include "tests/support/Risposte_Reali.h"
#include "tests/support/Server_SMTP_Finto.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace orvalis {
namespace {

using prova::Server_SMTP_Finto;

TEST(Risposte_SMTP, TabellaDeiCodici) {
    const std::pair<int, int> casi[] = {{220, 0},  {250, 0},  {421, 12}, {450, 12}, {451, 18},
                                        {454, 18}, {530, 18}, {553, 18}, {554, 18}, {571, 18},
                                        {452, 16}, {501, 17}, {511, 2},  {550, 2},  {551, 2},
                                        {552, 13}, {251, 14}, {500, 14}, {999, 14}, {0, 14}};
    for (auto [codice, esito] : casi)
        EXPECT_EQ(Aggiorna_Esito_Verifica(codice), esito) << codice;
}

// The policy on replies written for the cases it tells apart (the real replies are below).
TEST(Risposte_SMTP, PoliticaDelleRisposte) {
    struct Caso {
        std::string risposta;
        int fase; // 0 greeting, 1 HELO, 2 MAIL FROM, 3 RCPT TO
        int esito;
    };
    std::vector<Caso> casi = {
        {"250 2.1.5 Ok\n", 3, 0},
        {"220 mx ESMTP\n", 0, 0},
        {"220 mx ESMTP\n", 3, 0}, // the other designed code of acceptance still counts as 0
        {"550 5.1.1 <x@ab.cd>: Recipient address rejected\n", 3, 2},
        {"550 5.7.1 Relaying denied\n", 3, 18}, // x.7 is policy, whatever the code
        {"450 4.1.1 <x@ab.cd>: User unknown in local table\n", 3, 2},
        {"450User unknown\n", 3, 2},
        {"450 4.2.0 greylisted, come back later\n", 3, 12},
        {"450 4.7.1 <x@ab.cd>: try again later\n", 3, 12}, // a temporary x.7: the next exchanger
        {"451 user unknown\n", 3, 18},                     // only a 450 says so in words
        {"421 4.7.0 try later\n", 0, 12},
        {"550 mail not accepted from blacklisted IP\n", 3, 18},
        {"452 too many recipients\n", 3, 16},
        {"250-first\n250 second\n", 3, 0},
        {"hello\n", 3, 14},
        {"", 3, 14},
        {"552 THE GMAIL USER YOU ARE TRYING TO CONTACT IS RECEIVING mail too fast\n", 3, 12},
        // Whole replies: the words of any line count, the code and enhanced code of the first.
        {"550-5.1.1 mailbox gone\n550 5.1.1 see https://help\n", 3, 2},
        {"550-mailbox gone\n550 your IP is listed at bl.example\n", 3, 18},
        {"553 sorry, that domain isn't in my list of allowed rcpthosts (#5.7.1)\n", 3, 18},
        {"553 5.1.3 bad recipient address syntax\n", 3, 2},
        {"501 5.1.3 Bad recipient address syntax\n", 3, 17},
        {"553 no such user here\n", 3, 2},
        {"553 mailbox name not allowed\n", 3, 18},
        {"552 1 Requested mail action aborted, mailbox not found\n", 3, 14},
        {"552 5.3.4 message size exceeds fixed limit\n", 3, 13},
        {"554 delivery error: dd This user doesn't have an account\n", 3, 18},
        // Nothing said before RCPT TO concerns the mailbox.
        {"550 5.1.1 unknown\n", 1, 18},
        {"501 syntax\n", 2, 18},
        {"450 4.1.1 User unknown\n", 2, 12},
        {"299 what is this\n", 1, 14},
    };
    for (const char* frase : Frasi_Di_Rifiuto)
        casi.push_back({"550 " + std::string(frase) + "\n", 3, 18});
    casi.push_back({"250 ok, but: your IP IS CURRENTLY BLACKLISTED, TRY TO AUTH FIRST\n", 3, 18});
    for (const auto& c : casi)
        EXPECT_EQ(Giudica_Risposta(static_cast<std::int16_t>(c.fase), c.risposta), c.esito)
            << c.risposta << " at " << c.fase << ": "
            << Caso_Della_Risposta(static_cast<std::int16_t>(c.fase), c.risposta);
}

// What real servers said, each at its step: never invalid unless it says the mailbox does not exist.
TEST(Risposte_SMTP, RisposteRealiDeiServer) {
    const auto& reali = prova::Risposte_Reali();
    EXPECT_GE(reali.size(), 40u);
    const std::map<std::string, std::int16_t> fasi = {{"greeting", 0}, {"helo", 1}, {"mail", 2}, {"rcpt", 3}};
    for (const auto& r : reali) {
        std::string testo = r.Testo + "\n";
        testo.erase(std::remove(testo.begin(), testo.end(), '\r'), testo.end());
        const std::int16_t fase = fasi.at(r.Passo);
        EXPECT_EQ(Giudica_Risposta(fase, testo), r.Esito)
            << r.Testo << " (" << r.Fonte << "): " << Caso_Della_Risposta(fase, testo);
    }
}

TEST(Risposte_SMTP, ProvaDellaRisposta) {
    const Prova_Esito p = Prova_Della_Risposta(3, "550-5.1.1 gone\n550 5.1.1 \x01really\n");
    EXPECT_EQ(p.Passo, "RCPT TO");
    EXPECT_EQ(p.Codice, 550);
    EXPECT_EQ(p.Esteso, "5.1.1");
    EXPECT_EQ(p.Testo, "550-5.1.1 gone\\n550 5.1.1 \\x01really");
    const Prova_Esito lunga = Prova_Della_Risposta(0, "421 " + std::string(400, 'x') + "\n");
    EXPECT_EQ(lunga.Passo, "greeting");
    EXPECT_EQ(lunga.Testo.size(), Lunghezza_Massima_Prova);
    EXPECT_EQ(Scomponi_Risposta("250 2.1.5.7 ok").Esteso, "");  // four parts are no enhanced code
    EXPECT_EQ(Scomponi_Risposta("550 4.1.1 mixed").Esteso, ""); // the class must be the code's
    EXPECT_EQ(Prova_Della_Connessione("Connection refused").Passo, "connect");
}

TEST(Risposte_SMTP, RigheDelLog) {
    const std::string lungo(120, 'c');
    EXPECT_EQ(Riga_Log_Invio("HELO ab.cd", "x@ab.cd"),
              "<SEND> - HELO ab.cd" + std::string(100 - 19, ' ') + "(x@ab.cd)\r\n");
    EXPECT_EQ(Riga_Log_Invio(lungo, "x@ab.cd"),
              "<SEND> - " + lungo.substr(0, 86) + std::string(5, ' ') + "(x@ab.cd)\r\n");
    EXPECT_EQ(Riga_Log_Ricezione("250 ok\n", "x@ab.cd"),
              "<RECV> - 250 ok" + std::string(85, ' ') + "(x@ab.cd)\r\n");
    EXPECT_EQ(Riga_Log_Nessuna_Risposta("x@ab.cd"),
              "<B> ? - (il server non ha ancora risposto)" + std::string(58, ' ') + "(x@ab.cd)\r\n");
    EXPECT_EQ(Riga_Log_Fine("250 ok\n", "x@ab.cd"),
              "          250 - Fine Verifica indirizzo => x@ab.cd          ");
}

// One row of the list, its exchanger known, talking to a scripted server.
class Conversazione : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir.Percorso();
        GlobalSetting = {};
        GlobalSetting.Log_Max_File_Size = 100000;
        GlobalSetting.Performance_Response_Time = 400;
        GlobalSetting.General_HELO = "helo.example";
        std::int32_t e = 0;
        SockStartup(e);
        Resetta();
        ListView1.Aggiungi("utente@ab.cd");
        Num_Email_Totali = Num_Email_Avviate = 1;
        Array_Stato.resize(2);
        Array_Stato[1] = Stato_Indirizzo{};
        Array_Stato[1].Fase = Fasi::MX_Noto;
        Array_Stato[1].Esito = Esiti::In_Attesa;
        CreaProgressBar(1, Array_Stato[1].ProgBar);
        Azzera_Lavagna();
    }
    void TearDown() override {
        Stop_Verifica = 0;
        Resetta();
        GlobalSetting = {};
        std::int32_t e = 0;
        SockCleanup(e);
    }
    // Visits row 1 until it leaves the "waiting" state or Visite visits were made.
    std::uint8_t Visita(const std::string& mx, int visite = 1) {
        std::uint8_t esito = Esiti::In_Attesa;
        for (int i = 0; i < visite; ++i) {
            esito = 0;
            Verifica_Email(1, mx, "mittente@example.org", "utente@ab.cd  ", esito, Array_Stato[1].ProgBar);
            if (esito != Esiti::In_Attesa) break;
        }
        return esito;
    }
    std::vector<std::string> Lavagna_Senza_Prefisso() {
        static const std::regex prefisso(R"(^\([^)]*\) )");
        std::vector<std::string> r;
        for (const auto& riga : Lavagna)
            r.push_back(std::regex_replace(riga, prefisso, ""));
        return r;
    }
    prova::Cartella_Temporanea dir;
};

TEST_F(Conversazione, AccettataDallInizioAllaFine) {
    Server_SMTP_Finto server("127.45.0.1", {});
    EXPECT_EQ(Visita("127.45.0.1"), Esiti::Valido);
    EXPECT_EQ(Array_Stato[1].Fase, Fasi::Finita);
    EXPECT_EQ(Array_Stato[1].Socket, 0);
    EXPECT_EQ(Array_Stato[1].ProgBar->Value(), 80);
    // The QUIT goes out too, but the reset that closes the connection may overtake it at the server.
    auto comandi = server.Comandi();
    comandi.erase(std::remove(comandi.begin(), comandi.end(), "QUIT"), comandi.end());
    EXPECT_EQ(comandi, (std::vector<std::string>{"HELO helo.example", "MAIL FROM: <mittente@example.org>",
                                                 "RCPT TO: <utente@ab.cd>"}));
    int invii = 0, ricezioni = 0;
    for (const auto& riga : Lavagna_Senza_Prefisso()) {
        if (riga.rfind("<SEND> - ", 0) == 0) ++invii;
        if (riga.rfind("<RECV> - ", 0) == 0) ++ricezioni;
    }
    EXPECT_EQ(invii, 3);
    EXPECT_EQ(ricezioni, 4);
    const auto righe = Lavagna_Senza_Prefisso();
    // The end line is a banner: six blanks, then the line itself.
    const std::string fine = "      " + Riga_Log_Fine("250 ok\n", "utente@ab.cd  ");
    EXPECT_NE(std::find(righe.begin(), righe.end(), fine), righe.end());
    const std::string rcpt = "<SEND> - RCPT TO: <utente@ab.cd>";
    EXPECT_NE(std::find(righe.begin(), righe.end(),
                        rcpt + std::string(100 - rcpt.size(), ' ') + "(utente@ab.cd  )"),
              righe.end());
}

TEST_F(Conversazione, EsitiPerRisposta) {
    struct Caso {
        const char* nome;
        Server_SMTP_Finto::Copione copione;
        int esito;
        int fase;
        int comandi; // commands the server received besides QUIT
    };
    auto con = [](std::map<std::string, std::string> r) {
        Server_SMTP_Finto::Copione c;
        c.Risposte = std::move(r);
        return c;
    };
    Server_SMTP_Finto::Copione saluto_421;
    saluto_421.Saluto = "421 4.3.2 busy, try later\r\n";
    const Caso casi[] = {
        {"550 without fixed texts", con({{"RCPT", "550 5.1.1 no such user here\r\n"}}), 2, 4, 3},
        {"450 User unknown", con({{"RCPT", "450 4.1.1 <utente@ab.cd>: User unknown\r\n"}}), 2, 4, 3},
        {"450 other text: next exchanger", con({{"RCPT", "450 4.2.0 greylisted\r\n"}}), 30, -2, 3},
        {"MAIL FROM 554", con({{"MAIL", "554 5.7.1 sender blocked\r\n"}}), 18, 4, 2},
        {"550 5.7.1", con({{"RCPT", "550 5.7.1 relaying denied\r\n"}}), 18, 4, 3},
        {"greeting 421: next exchanger", saluto_421, 30, -2, 0},
        {"blacklist reply ends at once", con({{"HELO", "550 mail not accepted from blacklisted hosts\r\n"}}),
         18, 1, 1},
        {"501 to MAIL FROM says nothing of the mailbox", con({{"MAIL", "501 syntax\r\n"}}), 18, 4, 2},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Array_Stato[1].Fase = Fasi::MX_Noto;
        Array_Stato[1].Riconnetti = 0;
        Array_Stato[1].Indice_MX = 0;
        Server_SMTP_Finto server("127.45.0.2", c.copione);
        EXPECT_EQ(Visita("127.45.0.2"), c.esito);
        EXPECT_EQ(Array_Stato[1].Fase, c.fase);
        auto comandi = server.Comandi();
        EXPECT_EQ(
            std::count_if(comandi.begin(), comandi.end(), [](const std::string& r) { return r != "QUIT"; }),
            c.comandi);
        if (c.fase == -2) {
            EXPECT_EQ(Array_Stato[1].Riconnetti, 1);
            EXPECT_EQ(Array_Stato[1].Indice_MX, 1);
            EXPECT_EQ(Array_Stato[1].ProgBar->Value(), 20);
        }
    }
}

TEST_F(Conversazione, ConnessioneRifiutata) {
    // Nothing listens on this address: the connection is started, and the refusal shows up at the
    // first receive. It says nothing of the mailbox: the row moves on to the domain's next exchanger
    // (the second, without trying the refusing one again), with the refusal as its evidence.
    EXPECT_EQ(Visita("127.45.0.3"), Esiti::In_Attesa);
    EXPECT_EQ(Array_Stato[1].Socket, 0);
    EXPECT_EQ(Array_Stato[1].Fase, Fasi::In_Coda);
    EXPECT_EQ(Array_Stato[1].Riconnetti, 1);
    EXPECT_EQ(Array_Stato[1].Indice_MX, 2);
    ASSERT_TRUE(Array_Stato[1].Prova);
    EXPECT_EQ(Array_Stato[1].Prova->Passo, "connect");
    EXPECT_EQ(Array_Stato[1].Prova->Testo, SockErrorText(Errori_Socket::WSAECONNREFUSED));
}

TEST_F(Conversazione, ServerLentoRestaInCodaEPoiRisponde) {
    Server_SMTP_Finto::Copione lento;
    lento.Ritardo_Ms = 250;
    Server_SMTP_Finto server("127.45.0.4", lento);
    // A server slower than the wait: the visit ends without reply.
    GlobalSetting.Performance_Response_Time = 100;
    EXPECT_EQ(Visita("127.45.0.4"), Esiti::In_Attesa);
    EXPECT_EQ(Array_Stato[1].Fase, Fasi::Saluto);
    EXPECT_EQ(Array_Stato[1].Tentativi, 1);
    EXPECT_GT(Array_Stato[1].Socket, 0);
    const auto prima = Lavagna_Senza_Prefisso();
    EXPECT_NE(std::find_if(prima.begin(), prima.end(),
                           [](const std::string& r) { return r.rfind("<B> ? - ", 0) == 0; }),
              prima.end());
    // While rows are still being taken a continuing visit waits 1 ms only.
    Num_Email_Totali = 5;
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(Visita("127.45.0.4"), Esiti::In_Attesa);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::milliseconds(90));
    EXPECT_EQ(Array_Stato[1].Tentativi, 2);
    // Once every row has been taken, visits wait the whole response time and the conversation goes
    // on over the same connection to its end.
    Num_Email_Totali = 1;
    GlobalSetting.Performance_Response_Time = 400;
    EXPECT_EQ(Visita("127.45.0.4", 3), Esiti::Valido);
    EXPECT_EQ(server.Connessioni(), 1);
}

TEST_F(Conversazione, DieciVisiteSenzaRispostaPortanoAlProssimoServer) {
    Server_SMTP_Finto::Copione muto;
    muto.Saluto = "";
    Server_SMTP_Finto server("127.45.0.5", muto);
    GlobalSetting.Performance_Response_Time = 1;
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(Visita("127.45.0.5"), Esiti::In_Attesa);
        EXPECT_EQ(Array_Stato[1].Tentativi, i);
    }
    // The tenth visit without reply moves the row on (the conversation counts them itself).
    EXPECT_EQ(Visita("127.45.0.5"), Esiti::In_Attesa);
    EXPECT_EQ(Array_Stato[1].Tentativi, 0);
    EXPECT_EQ(Array_Stato[1].Fase, Fasi::In_Coda);
    EXPECT_EQ(Array_Stato[1].Riconnetti, 1);
    EXPECT_EQ(Array_Stato[1].Socket, 0);
}

TEST_F(Conversazione, RispostaDiEsattamente2048Byte) {
    // The greeting fills the buffer exactly; the receive after it brings the rest, whose last piece
    // is what gets judged.
    Server_SMTP_Finto::Copione c;
    c.Saluto = "220-" + std::string(2042, 'a') + "\r\n" + "220 done\r\n";
    Server_SMTP_Finto server("127.45.0.6", c);
    EXPECT_EQ(Visita("127.45.0.6"), Esiti::Valido);

    Server_SMTP_Finto::Copione solo;
    solo.Saluto = "220-" + std::string(2042, 'a') + "\r\n";
    Array_Stato[1].Fase = Fasi::MX_Noto;
    Server_SMTP_Finto altro("127.45.0.7", solo);
    GlobalSetting.Performance_Response_Time = 300;
    // A full buffer and nothing after it: the receive after it finds nothing, so when the wait is
    // over the server counts as not having answered yet.
    EXPECT_EQ(Visita("127.45.0.7"), Esiti::In_Attesa);
}

// A greeting of exactly Lunghezza bytes: continuation lines of 100 bytes, then the final line.
std::string Saluto_Di(std::size_t Lunghezza) {
    std::string s;
    while (Lunghezza - s.size() > 200)
        s += "220-" + std::string(94, 'a') + "\r\n";
    const std::size_t resto = Lunghezza - s.size();
    return s + "220 " + std::string(resto - 6, 'b') + "\r\n";
}

TEST_F(Conversazione, LaRispostaIntieraEGiudicataQualunqueSiaLaSuaLunghezza) {
    struct Caso {
        const char* nome;
        Server_SMTP_Finto::Copione copione;
        int esito;
    };
    auto saluto = [](std::string s) {
        Server_SMTP_Finto::Copione c;
        c.Saluto = std::move(s);
        return c;
    };
    Server_SMTP_Finto::Copione a_pezzi;
    a_pezzi.Pausa_Pezzi_Ms = 60;
    a_pezzi.Saluto = "220-finto.example\f ESMTP\r\n\f220 ready\r\n";
    // The policy text comes in the last piece: a reply judged on its first piece alone would make
    // the address unknown instead of refused by policy.
    a_pezzi.Risposte["RCPT"] = "550-5.1.1 <utente@ab.cd>: the mailbox\r\n\f550-is not\f here\r\n\f"
                               "550 Recipient address rejected: Access denied\r\n";
    // Some servers end their final line without CR LF: once nothing more comes, it is judged.
    Server_SMTP_Finto::Copione rcpt_senza_fine;
    rcpt_senza_fine.Pausa_Pezzi_Ms = 60;
    rcpt_senza_fine.Risposte["RCPT"] = "55\f0-5.1.1 the mailbox\r\n550 is not here";
    const Caso casi[] = {
        {"saluto di 2048 byte", saluto(Saluto_Di(2048)), Esiti::Valido},
        {"saluto di 4096 byte", saluto(Saluto_Di(4096)), Esiti::Valido},
        {"saluto di 2048 byte su una riga", saluto("220 " + std::string(2042, 'c') + "\r\n"), Esiti::Valido},
        {"saluto di 6,6 KB su piu righe", saluto(Saluto_Di(6600)), Esiti::Valido},
        {"risposte a pezzi con pause", a_pezzi, Esiti::Rifiuto_Politica},
        {"l'ultima riga senza CR LF", rcpt_senza_fine, Esiti::Utente_Sconosciuto},
        // Beyond 64 KiB without an end the reply is judged, as before, on the last piece read.
        {"una riga oltre 64 KiB", saluto("220 " + std::string(70 * 1024, 'd') + "\r\n"),
         Esiti::Risposta_Inattesa},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Array_Stato[1].Fase = Fasi::MX_Noto;
        Array_Stato[1].Riconnetti = 0;
        Array_Stato[1].Tentativi = 0;
        Server_SMTP_Finto server("127.45.0.11", c.copione);
        EXPECT_EQ(Visita("127.45.0.11"), c.esito);
        EXPECT_EQ(Array_Stato[1].Fase, Fasi::Finita);
    }
}

TEST_F(Conversazione, ServerCheNonSmetteDiParlare) {
    Server_SMTP_Finto::Copione c;
    c.Parla_Senza_Fine = true;
    c.Saluto = "220 hi\r\n";
    Server_SMTP_Finto server("127.45.0.8", c);
    GlobalSetting.Performance_Response_Time = 200;
    const auto inizio = std::chrono::steady_clock::now();
    const auto esito = Visita("127.45.0.8");
    // Bounded: judged on the last piece read (no reply code in it), well before the talker stops.
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(4));
    EXPECT_NE(esito, Esiti::Valido);
}

TEST_F(Conversazione, SospensioneAMetaNonRendeLaRigaFinale) {
    // A stop requested while the conversation is under way (here: as the greeting is read) must
    // leave the row pending, not valid because HELO happened to be accepted.
    class Pompa_Che_Sospende : public Pompa_Eventi {
    public:
        void Esegui() override {
            if (++chiamate == 3) Stop_Verifica = -1;
        }
        int chiamate = 0;
    } pompa;
    Server_SMTP_Finto server("127.45.0.9", {});
    Imposta_Pompa(&pompa);
    const auto esito = Visita("127.45.0.9");
    Imposta_Pompa(nullptr);
    EXPECT_EQ(esito, Esiti::In_Attesa);
    EXPECT_LT(Array_Stato[1].Fase, Fasi::Finita);
    EXPECT_EQ(Array_Stato[1].Tentativi, 0);
    // And with the stop already set before the visit: nothing is read, the row stays pending.
    Array_Stato[1].Fase = Fasi::MX_Noto;
    Array_Stato[1].Riconnetti = 0;
    Stop_Verifica = -1;
    EXPECT_EQ(Visita("127.45.0.9"), Esiti::In_Attesa);
    EXPECT_LT(Array_Stato[1].Fase, Fasi::Finita);
}

TEST_F(Conversazione, HeloConAcapoNonAggiungeComandi) {
    GlobalSetting.General_HELO = "ab.cd\r\nRSET";
    Server_SMTP_Finto server("127.45.0.10", {});
    EXPECT_EQ(Visita("127.45.0.10"), Esiti::Valido);
    const auto comandi = server.Comandi();
    ASSERT_FALSE(comandi.empty());
    EXPECT_EQ(comandi[0], "HELO ab.cd");
    EXPECT_EQ(std::count(comandi.begin(), comandi.end(), "RSET"), 0);
}

struct Caso_Singola {
    const char* Nome;
    const char* Scambiatore;
};

// The single check against an exchanger that cannot be reached: its box says the connection
// failed (the socket error), whether the failure shows at once or at the first receive.
TEST(Verifica_Singola, UnaConnessioneFallitaMostraIlTestoDellaConnessione) {
    const Caso_Singola casi[] = {
        {"nessuno in ascolto: rifiutata al primo ricevere", "127.45.0.3"},
        {"irraggiungibile: fallita subito", "127.255.255.255"},
    };
    prova::Cartella_Temporanea dir;
    CartellaProgramma = dir.Percorso();
    prova::Variabile_Ambiente internet("ORVALIS_INTERNET", "1");
    prova::Messaggi_Registrati messaggi;
    const Caso_Singola* corrente = nullptr;
    prova::Server_DNS_Finto dns("127.45.0.12", [&](const prova::Domanda_DNS& d) {
        return std::vector<prova::Invio_DNS>{
            {prova::Pacchetto::Risposta_A(d).MX(10, corrente->Scambiatore).Dati(), "", 53}};
    });
    std::string stato, spiegazione;
    Testi_Esito(Esiti::Errore_Socket, "utente@ab.cd", "ab.cd", stato, spiegazione);
    // A connection that cannot be made is how a network blocking port 25 shows: the message says so.
    const std::string atteso =
        (spiegazione.empty() ? stato : spiegazione) + ".\n\n" + Traduci(Testi::Fumetto_Porta_25_Bloccata);
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Nome);
        corrente = &c;
        GlobalSetting = {};
        GlobalSetting.General_DNS1 = "127.45.0.12";
        GlobalSetting.General_HELO = "helo.example";
        GlobalSetting.General_MAIL_FROM = "mittente@example.org";
        Resetta();
        messaggi.Voci.clear();
        const Risultato_Verifica_Singola r = Verifica_Singola("utente@ab.cd");
        EXPECT_EQ(r.ServerMX, c.Scambiatore);
        EXPECT_EQ(r.Esito, Esiti::Errore_Socket);
        EXPECT_TRUE(r.Server_Irraggiungibile);
        EXPECT_EQ(r.Messaggio, atteso);
        ASSERT_EQ(messaggi.Voci.size(), 1u);
        EXPECT_EQ(messaggi.Voci[0].Testo, atteso);
        EXPECT_EQ(Array_Stato[0].Socket, 0);
    }
    GlobalSetting = {};
    Resetta();
}

} // namespace
} // namespace orvalis
