// The batch run over real sockets: a scripted DNS server and scripted SMTP servers on 127.58.N.x
// (each test on its own N, since ctest runs the tests of this folder side by side), with the window,
// the front end and the verified copy of the list recorded through their ports.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"
#include "tests/engine/Finto_DNS.h"
#include "tests/support/Server_SMTP_Finto.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace orvalis {
namespace {

using prova::Domanda_DNS;
using prova::Invio_DNS;
using prova::Pacchetto;
using prova::Server_DNS_Finto;
using prova::Server_SMTP_Finto;

constexpr std::uint32_t Minuto_Ms = 60000;

// Waits until Condizione holds, for at most five seconds; false when it never did.
bool Attendi(const std::function<bool()>& Condizione) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Condizione()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the window showed at each notice.
struct Fotografia {
    std::int32_t Avviate;
    std::string Coda, Stato;
    bool Invia, Annulla, Resetta;
};

class Finestra_Registrata final : public Osservatore_Finestra {
public:
    void Finestra_Cambiata() override {
        Foto.push_back({Num_Email_Avviate, FrmStart.LblEmailcoda2, FrmStart.lblStatus,
                        FrmStart.CmdInvia_Abilitato, FrmStart.CmdAnnulla_Abilitato,
                        FrmStart.CmdResetta_Abilitato});
        // A run going on far longer than any case here needs is stopped and reported, instead of
        // running into the time-out of the whole test.
        if (Foto.size() == 2000) {
            ADD_FAILURE() << "the run did not end";
            Stop_Verifica = -1;
        }
        if (Ad_Ogni_Notifica) Ad_Ogni_Notifica();
    }
    std::vector<Fotografia> Foto;
    // Runs inside the loop, as the window's own drawing does.
    std::function<void()> Ad_Ogni_Notifica;
};

class Interfaccia_Registrata final : public Interfaccia_Verifica {
public:
    void MostraMessaggioTray(const std::string& Testo, const std::string& Titolo, int Secondi) override {
        Fumetti.emplace_back(Testo, Titolo, Secondi);
    }
    void Mostra_Riga(std::int32_t Riga) override {
        Righe_Mostrate.push_back(Riga);
        if (Riga == Riga_Che_Fallisce) throw std::runtime_error("the window failed");
    }
    std::vector<std::tuple<std::string, std::string, int>> Fumetti;
    std::vector<std::int32_t> Righe_Mostrate;
    std::int32_t Riga_Che_Fallisce = 0; // showing this row throws, as a failing window would
};

// Each call with what the run looked like at that moment.
class Lista_Registrata final : public Interfaccia_Lista_Verificata {
public:
    struct Chiamata {
        std::string Nome;
        int Esito = -1;
        std::string Indirizzo;
        std::int32_t Riga = 0;
        std::int32_t Avviate = 0, In_Coda = 0, Righe_Finite = 0;
    };
    void Prepara_Lista_Verificata() override { Chiamate.push_back(Fotografa("Prepara")); }
    void Elimina_Email(std::uint8_t Esito, std::int32_t Riga, const std::string& Indirizzo) override {
        Chiamata c = Fotografa("Elimina");
        c.Esito = Esito;
        c.Indirizzo = Indirizzo;
        c.Riga = Riga;
        // The row named is the one whose address is given.
        EXPECT_EQ(std::string(Senza_Blank_Finali(ListView1.Testo(Riga))), Indirizzo);
        Chiamate.push_back(c);
    }
    void Concludi_Lista_Verificata() override { Chiamate.push_back(Fotografa("Concludi")); }
    std::vector<Chiamata> Chiamate;

private:
    static Chiamata Fotografa(const std::string& Nome) {
        Chiamata c;
        c.Nome = Nome;
        c.Avviate = Num_Email_Avviate;
        c.In_Coda = Restituisci_Num_Email_In_Coda();
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
            if (Array_Stato[static_cast<std::size_t>(r)].Fase == Fasi::Finita) ++c.Righe_Finite;
        return c;
    }
};

class Giro_Completo : public ::testing::Test {
protected:
    void SetUp() override {
        testi_ = TestiLingua;
        for (int n = 1; n <= Max_Testi_Lingua; ++n)
            TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
        if (const char* v = std::getenv("ORVALIS_CLOCK_OFFSET"))
            orologio_ = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
        CartellaProgramma = dir_.Percorso();
        GlobalSetting = Record_GlobalSetting{};
        GlobalSetting.Log_Max_File_Size = 100000;
        GlobalSetting.General_DNS_Mode = 1;
        GlobalSetting.General_SMTP_Mode = 1;
        GlobalSetting.General_HELO = "prova.test";
        GlobalSetting.General_MAIL_FROM = "verifica@prova.test";
        GlobalSetting.Performance_Mode = 1;
        GlobalSetting.Performance_Response_Time = 10;
        GlobalSetting.Performance_Final_TimeOut = 1;
        GlobalSetting.Performance_Max_Email = 50;
        GlobalSetting.Performance_Refresh_Email = 10;
        // These tests count the rows' own connections; the accept-all probe is turned on where it
        // is tested.
        GlobalSetting.Performance_AcceptAll_Check = 0;
        Collega_Porte();
        Nuova_Lista({});
    }
    void TearDown() override {
        Imposta_Scostamento_Orologio(orologio_);
        Stop_Verifica = 0;
        finestra_.Ad_Ogni_Notifica = nullptr;
        interfaccia_.Riga_Che_Fallisce = 0;
        Resetta();
        Scollega_Porte();
        FrmStart = Stato_FrmStart{};
        GlobalSetting = Record_GlobalSetting{};
        TestiLingua = testi_;
    }

    // Every port the run talks through, wired in one place.
    void Collega_Porte(Pompa_Eventi* Pompa = nullptr) {
        Imposta_Messaggi(&messaggi_);
        Imposta_Interfaccia(&interfaccia_);
        Imposta_Lista_Verificata(&lista_);
        Imposta_Osservatore_Finestra(&finestra_);
        Imposta_Pompa(Pompa);
    }
    void Scollega_Porte() {
        Imposta_Messaggi(nullptr);
        Imposta_Interfaccia(nullptr);
        Imposta_Lista_Verificata(nullptr);
        Imposta_Osservatore_Finestra(nullptr);
        Imposta_Pompa(nullptr);
    }

    // The network 127.58.Rete.x: the DNS server on .53 names the exchanger of each domain by what
    // the domain is called. muto.test: .1, which takes the connection and never says a word (or,
    // once muto_risponde_ is set, .2); valido.test: .2, which accepts every command; ignoto.test:
    // .3, which refuses the recipient with 550; inesistente.test does not exist.
    void Avvia_Rete(int Rete) {
        // The servers of a network started before go first: the new ones take their addresses.
        dns_.reset();
        muto_.reset();
        valido_.reset();
        ignoto_.reset();
        const std::string base = "127.58." + std::to_string(Rete) + ".";
        GlobalSetting.General_DNS1 = base + "53";
        dns_ = std::make_unique<Server_DNS_Finto>(base + "53", [this, base](const Domanda_DNS& d) {
            auto risposta = Pacchetto::Risposta_A(d);
            if (d.Nome == "muto.test") risposta.MX(10, base + (muto_risponde_ ? "2" : "1"));
            if (d.Nome == "valido.test") risposta.MX(10, base + "2");
            if (d.Nome == "ignoto.test") risposta.MX(10, base + "3");
            if (d.Nome == "inesistente.test") risposta.Rcode(3);
            return std::vector<Invio_DNS>{{risposta.Dati(), "", 53}};
        });
        Server_SMTP_Finto::Copione muto;
        muto.Saluto = "";
        muto_ = std::make_unique<Server_SMTP_Finto>(base + "1", muto);
        valido_ = std::make_unique<Server_SMTP_Finto>(base + "2", Server_SMTP_Finto::Copione{});
        Server_SMTP_Finto::Copione ignoto;
        ignoto.Risposte["RCPT"] = "550 5.1.1 no such user here\r\n";
        ignoto_ = std::make_unique<Server_SMTP_Finto>(base + "3", ignoto);
    }

    // A freshly loaded list, with nothing recorded yet.
    void Nuova_Lista(const std::vector<std::string>& Indirizzi) {
        Stop_Verifica = 0;
        Resetta();
        FrmStart = Stato_FrmStart{};
        for (const auto& i : Indirizzi)
            ListView1.Aggiungi(i);
        Azzera_Lavagna();
        finestra_.Foto.clear();
        interfaccia_.Fumetti.clear();
        interfaccia_.Righe_Mostrate.clear();
        lista_.Chiamate.clear();
        messaggi_.Voci.clear();
    }
    static std::vector<std::string> Muti(int N) {
        std::vector<std::string> v;
        for (int i = 1; i <= N; ++i)
            v.push_back("r" + std::to_string(i) + "@muto.test");
        return v;
    }

    // The rows whose server was waited for in vain, one entry per such visit, in the order of the
    // visits: each of them writes one "not answered yet" line naming the address.
    static std::vector<std::int32_t> Visite_Senza_Risposta() {
        std::vector<std::string> righe;
        for (std::int32_t r = 1; r <= ListView1.Conta(); ++r) {
            std::string riga = Riga_Log_Nessuna_Risposta(std::string(ListView1.Testo(r)));
            righe.push_back(riga.substr(0, riga.size() - 2));
        }
        std::vector<std::int32_t> visite;
        for (const auto& l : Lavagna)
            for (std::size_t i = 0; i < righe.size(); ++i)
                if (l.size() >= righe[i].size() &&
                    l.compare(l.size() - righe[i].size(), righe[i].size(), righe[i]) == 0)
                    visite.push_back(static_cast<std::int32_t>(i + 1));
        return visite;
    }
    static int Righe_Con_Esito(std::uint8_t Esito) {
        int n = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
            if (Array_Stato[static_cast<std::size_t>(r)].Fase == Fasi::Finita &&
                Array_Stato[static_cast<std::size_t>(r)].Esito == Esito)
                ++n;
        return n;
    }
    // Every row finished as given up, shown and counted as not verified.
    static void Tutte_Abbandonate(int N) {
        ASSERT_EQ(Num_Email_Avviate, N);
        for (std::int32_t r = 1; r <= N; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita);
            EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Esito, Esiti::Timeout_Finale);
            EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Socket, 0);
            EXPECT_EQ(ListView1.Icona(r), Icone::Non_Verificata);
            EXPECT_EQ(ListView1.Sotto_Voce(r, 3), "T91");
        }
        EXPECT_EQ(Email_Non_Verificate, N);
        EXPECT_EQ(Email_Valide + Email_Invalide, 0);
        EXPECT_EQ(FrmStart.lblEmailNotVerify2, std::to_string(N));
        EXPECT_EQ(FrmStart.LblEmailVerify2, std::to_string(N));
        EXPECT_EQ(FrmStart.Barra_Totale_Valore, N);
        EXPECT_EQ(FrmStart.LblEmailcoda2, "0");
    }
    // Moves the clock the run measures its final time-out with.
    void Sposta_Orologio(std::uint32_t Ms) {
        spostamento_ += Ms;
        Imposta_Scostamento_Orologio(orologio_ + spostamento_);
    }

    prova::Cartella_Temporanea dir_;
    prova::Variabile_Ambiente internet_{"ORVALIS_INTERNET", "1"};
    prova::Messaggi_Registrati messaggi_;
    Finestra_Registrata finestra_;
    Interfaccia_Registrata interfaccia_;
    Lista_Registrata lista_;
    std::atomic<bool> muto_risponde_{false};
    std::unique_ptr<Server_DNS_Finto> dns_;
    std::unique_ptr<Server_SMTP_Finto> muto_, valido_, ignoto_;
    Tabella_Testi testi_;
    std::uint32_t orologio_ = 0, spostamento_ = 0;
};

// Silent servers: every row is taken at once (they are fewer than Performance_Max_Email) and
// connects as soon as its exchanger has room; each connected row gets one visit without reply when
// its first visit period (the response time, at least a second) has passed, in queue order, and
// with a final time-out of 0 it is given up right after it, with the rows waiting for its exchanger.
// Performance_Refresh_Email paces nothing: the same for every value.
TEST_F(Giro_Completo, OgniRigaMutaHaLaSuaVisitaSenzaRispostaEPoiEAbbandonata) {
    Avvia_Rete(1);
    GlobalSetting.Performance_Final_TimeOut = 0;
    struct Caso {
        int Ogni, Righe;
        bool Scorri; // auto-scroll ticked
    };
    const Caso casi[] = {{1, 4, true}, {3, 7, true}, {0, 3, false}};
    for (const auto& c : casi) {
        SCOPED_TRACE("every " + std::to_string(c.Ogni) + " of " + std::to_string(c.Righe) + " rows");
        GlobalSetting.Performance_Refresh_Email = static_cast<std::uint8_t>(c.Ogni);
        Nuova_Lista(Muti(c.Righe));
        FrmStart.ChkScroll = c.Scorri;
        const int connessioni = muto_->Connessioni();

        VerificaCompleta();

        // The rows beyond the exchanger's five conversations wait for a connection, and are given
        // up with the first five: they would wait as long for the same silent server.
        const int in_corso = std::min(c.Righe, Predefinito_Max_Per_Server);
        std::vector<std::int32_t> attese;
        for (int k = 1; k <= in_corso; ++k)
            attese.push_back(k);
        EXPECT_EQ(Visite_Senza_Risposta(), attese);

        Tutte_Abbandonate(c.Righe);
        // One conversation per connected row, every one of them closed by the end.
        EXPECT_TRUE(Attendi([&] { return muto_->Connessioni() - connessioni == in_corso; }));
        EXPECT_TRUE(Attendi([&] { return muto_->Aperte() == 0; }));

        // The window showed the queue after every row taken, and was told of each change.
        for (int k = 1; k <= c.Righe; ++k)
            EXPECT_TRUE(std::any_of(finestra_.Foto.begin(), finestra_.Foto.end(), [&](const Fotografia& f) {
                return f.Avviate == k && f.Coda == std::to_string(k);
            })) << k;
        // While the run went on "Esegui" and "Resetta" were off and "Sospendi" on; at the end
        // "Sospendi" is off, "Resetta" on, and "Esegui" stays off until the list changes.
        const auto fine = std::find_if(finestra_.Foto.begin(), finestra_.Foto.end(),
                                       [](const Fotografia& f) { return !f.Annulla; });
        ASSERT_NE(fine, finestra_.Foto.begin());
        EXPECT_TRUE(std::all_of(finestra_.Foto.begin(), fine,
                                [](const Fotografia& f) { return !f.Invia && !f.Resetta; }));
        // Meanwhile the status line told the progress: rows done, under way, waiting (for the
        // exchanger, which takes five conversations at a time by default), and the rate.
        const std::string avanzamento = "T904 0/" + std::to_string(c.Righe) + "   T905 " +
                                        std::to_string(in_corso) + "   T906 " +
                                        std::to_string(c.Righe - in_corso) + "   T907 0.0";
        EXPECT_TRUE(std::any_of(finestra_.Foto.begin(), fine, [&](const Fotografia& f) {
            return f.Stato == avanzamento;
        })) << avanzamento;
        EXPECT_EQ(finestra_.Foto.back().Stato, "T150");
        EXPECT_FALSE(FrmStart.CmdAnnulla_Abilitato);
        EXPECT_TRUE(FrmStart.CmdResetta_Abilitato);
        EXPECT_FALSE(FrmStart.CmdInvia_Abilitato);

        // Auto-scroll keeps each new row in view; the balloon saying every row has been taken comes
        // once, the one saying the run is over at its end.
        std::vector<std::int32_t> righe;
        for (int r = 1; c.Scorri && r <= c.Righe; ++r)
            righe.push_back(r);
        EXPECT_EQ(interfaccia_.Righe_Mostrate, righe);
        using Fumetto = std::tuple<std::string, std::string, int>;
        EXPECT_EQ(interfaccia_.Fumetti, (std::vector<Fumetto>{{"T148", "T149", 5}, {"T151", "T150", 25}}));
        EXPECT_TRUE(messaggi_.Voci.empty());
    }
}

// Performance_Max_Email bounds the rows under way: the rows beyond it are taken only as earlier
// ones end, so no more conversations than that wait for a verdict from a slow server (every reply
// after 250 ms, well within a visit period), whatever the server's own limit. (A conversation that
// has its verdict and says QUIT no longer holds a place: it counts only against the exchanger.)
TEST_F(Giro_Completo, PerformanceMaxEmailLimitaLeRigheInCorso) {
    const std::string base = "127.58.2.";
    GlobalSetting.General_DNS1 = base + "53";
    GlobalSetting.Performance_Max_Per_Server = 20;
    Server_DNS_Finto dns(base + "53", [&](const Domanda_DNS& d) {
        return std::vector<Invio_DNS>{{Pacchetto::Risposta_A(d).MX(10, base + "1").Dati(), "", 53}};
    });
    struct Caso {
        int Righe, Massimo;
    };
    const Caso casi[] = {{5, 3}, {4, 1}, {3, 5}};
    for (const auto& c : casi) {
        SCOPED_TRACE(std::to_string(c.Righe) + " rows, at most " + std::to_string(c.Massimo));
        Server_SMTP_Finto::Copione lento;
        lento.Ritardo_Ms = 250;
        Server_SMTP_Finto server(base + "1", lento);
        GlobalSetting.Performance_Max_Email = c.Massimo;
        std::vector<std::string> indirizzi;
        for (int i = 1; i <= c.Righe; ++i)
            indirizzi.push_back("r" + std::to_string(i) + "@lento.test");
        Nuova_Lista(indirizzi);
        int in_corso_massime = 0, connesse_massime = 0;
        finestra_.Ad_Ogni_Notifica = [&] {
            int connesse = 0, finite = 0;
            for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
                if (Array_Stato[static_cast<std::size_t>(r)].Socket > 0) ++connesse;
                if (Array_Stato[static_cast<std::size_t>(r)].Fase == Fasi::Finita) ++finite;
            }
            in_corso_massime = std::max(in_corso_massime, Num_Email_Avviate - finite);
            connesse_massime = std::max(connesse_massime, connesse);
        };

        VerificaCompleta();
        finestra_.Ad_Ogni_Notifica = nullptr;

        EXPECT_EQ(in_corso_massime, std::min(c.Righe, c.Massimo));
        EXPECT_EQ(connesse_massime, std::min(c.Righe, c.Massimo));
        EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), c.Righe);
        EXPECT_TRUE(Visite_Senza_Risposta().empty());
        EXPECT_TRUE(messaggi_.Voci.empty());
    }
}

// A row whose server lets a visit period pass in silence waits in the queue without holding a place
// among the rows under way: with Performance_Max_Email 2, six rows on a silent server end up all
// connected at once, and the row after them, whose server answers, is verified while they wait.
TEST_F(Giro_Completo, LeRigheMuteNonTengonoIlPostoDelleAltre) {
    Avvia_Rete(12);
    GlobalSetting.Performance_Max_Email = 2;
    GlobalSetting.Performance_Max_Per_Server = 20;
    auto indirizzi = Muti(6);
    indirizzi.push_back("x@valido.test");
    Nuova_Lista(indirizzi);
    int connesse_allora = -1;
    finestra_.Ad_Ogni_Notifica = [&] {
        if (connesse_allora >= 0 || Num_Email_Avviate < 7 || Array_Stato[7].Fase != Fasi::Finita) return;
        connesse_allora = 0;
        for (std::size_t r = 1; r <= 6; ++r)
            if (Array_Stato[r].Socket > 0) ++connesse_allora;
        Sposta_Orologio(Minuto_Ms + 1000); // the final time-out ends the silent ones
    };

    VerificaCompleta();
    finestra_.Ad_Ogni_Notifica = nullptr;

    EXPECT_EQ(connesse_allora, 6);
    EXPECT_EQ(Array_Stato[7].Esito, Esiti::Valido);
    EXPECT_EQ(Righe_Con_Esito(Esiti::Timeout_Finale), 6);
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// When the final time-out gives up a conversation, the rows waiting for a connection to the same
// exchanger are given up with it instead of each waiting as long again: with two conversations
// allowed, the silent server sees two connections for five rows.
TEST_F(Giro_Completo, IlServerMutoLasciaAndareLeRigheCheLoAspettano) {
    Avvia_Rete(13);
    GlobalSetting.Performance_Max_Per_Server = 2;
    Nuova_Lista(Muti(5));
    bool spostato = false;
    finestra_.Ad_Ogni_Notifica = [&] {
        if (spostato || Num_Email_Avviate < 5 || muto_->Aperte() != 2) return;
        spostato = true;
        Sposta_Orologio(Minuto_Ms + 1000);
    };

    VerificaCompleta();
    finestra_.Ad_Ogni_Notifica = nullptr;

    ASSERT_TRUE(spostato);
    Tutte_Abbandonate(5);
    EXPECT_EQ(muto_->Connessioni(), 2);
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// Rows still unanswered are given up once Performance_Final_TimeOut minutes have passed since their
// connection was made (here every row connects as it is taken). The clock is moved forward as the
// last row has been taken; when that leaves the rows waiting, each is visited twice more (a visit
// period apiece) before the clock is moved past the time-out.
TEST_F(Giro_Completo, IlTimeOutFinaleSiContaInMinutiDallaConnessione) {
    Avvia_Rete(3);
    struct Caso {
        int Minuti;
        std::uint32_t Salto_Ms;
        bool Abbandonate_Subito;
    };
    const Caso casi[] = {
        {1, 55000, false},
        {1, 65000, true},
        {2, 115000, false},
        {2, 125000, true},
    };
    constexpr int Righe = 3;
    for (const auto& c : casi) {
        SCOPED_TRACE(std::to_string(c.Minuti) + " min, clock moved by " + std::to_string(c.Salto_Ms) + " ms");
        GlobalSetting.Performance_Final_TimeOut = c.Minuti;
        Nuova_Lista(Muti(Righe));
        bool spostato = false, di_nuovo = false;
        int abbandonate_prima = -1;
        std::size_t visite_allora = 0;
        finestra_.Ad_Ogni_Notifica = [&] {
            if (!spostato && Num_Email_Avviate == Righe && FrmStart.LblEmailcoda2 == std::to_string(Righe) &&
                muto_->Aperte() == Righe) {
                spostato = true;
                visite_allora = Visite_Senza_Risposta().size();
                Sposta_Orologio(c.Salto_Ms);
            } else if (spostato && !di_nuovo && Visite_Senza_Risposta().size() - visite_allora >= 2 * Righe) {
                di_nuovo = true;
                abbandonate_prima = Righe_Con_Esito(Esiti::Timeout_Finale);
                Sposta_Orologio(static_cast<std::uint32_t>(c.Minuti) * Minuto_Ms);
            }
        };

        VerificaCompleta();
        finestra_.Ad_Ogni_Notifica = nullptr;

        const auto visite = Visite_Senza_Risposta();
        const std::vector<std::int32_t> dopo(visite.begin() + static_cast<std::ptrdiff_t>(visite_allora),
                                             visite.end());
        if (c.Abbandonate_Subito) {
            // Past the time-out at once: the visit period that had passed comes first for each row,
            // in queue order, then every row goes.
            EXPECT_FALSE(di_nuovo);
            EXPECT_EQ(dopo, (std::vector<std::int32_t>{1, 2, 3}));
        } else {
            EXPECT_TRUE(di_nuovo);
            EXPECT_EQ(abbandonate_prima, 0);
            // Every period visits every waiting row, in queue order.
            ASSERT_GE(dopo.size(), 2u * Righe);
            EXPECT_EQ(std::vector<std::int32_t>(dopo.begin(), dopo.begin() + 2 * Righe),
                      (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3}));
        }
        Tutte_Abbandonate(Righe);
        EXPECT_TRUE(Attendi([&] { return muto_->Aperte() == 0; }));
        EXPECT_TRUE(messaggi_.Voci.empty());
    }
}

// The verified copy is prepared before the first row is taken, told of every row's final outcome
// with the address as the list shows it without trailing blanks (when a copy is kept), and
// concluded after the last row.
TEST_F(Giro_Completo, LaCopiaVerificataSegueIlGiro) {
    Avvia_Rete(4);
    GlobalSetting.Performance_Final_TimeOut = 0;
    struct Caso {
        const char* Nome;
        std::uint8_t Crea;
        std::int16_t Disattivata;
        const char* Connessione;
        bool Eliminazioni;
    };
    const Caso casi[] = {
        {"copy kept", 1, 0, "copia.csv", true},
        {"no copy asked for", 0, 0, "copia.csv", false},
        {"copy turned off by an earlier failure", 1, -1, "copia.csv", false},
        {"no connection to the copy", 1, 0, "", false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Nome);
        GlobalSetting.MailingList_Create = c.Crea;
        Nuova_Lista({"a@valido.test  ", "b@ignoto.test", "indirizzo.senza.chiocciola", "c@inesistente.test",
                     "d@muto.test"});
        FrmStart.Lista_Verificata_Disattivata = c.Disattivata;
        FrmStart.Connessione_Lista_Verificata = c.Connessione;

        VerificaCompleta();

        const auto& chiamate = lista_.Chiamate;
        ASSERT_GE(chiamate.size(), 2u);
        EXPECT_EQ(chiamate.front().Nome, "Prepara");
        EXPECT_EQ(chiamate.front().Avviate, 0);
        EXPECT_EQ(chiamate.back().Nome, "Concludi");
        EXPECT_EQ(chiamate.back().Righe_Finite, 5);
        EXPECT_EQ(chiamate.back().In_Coda, 0);

        std::vector<std::pair<int, std::string>> eliminate;
        for (std::size_t i = 1; i + 1 < chiamate.size(); ++i) {
            EXPECT_EQ(chiamate[i].Nome, "Elimina");
            // Told once the row's result is recorded.
            EXPECT_GE(chiamate[i].Righe_Finite, static_cast<std::int32_t>(i));
            eliminate.emplace_back(chiamate[i].Esito, chiamate[i].Indirizzo);
        }
        std::sort(eliminate.begin(), eliminate.end());
        const std::vector<std::pair<int, std::string>> attese = {
            {Esiti::Valido, "a@valido.test"},
            {Esiti::Utente_Sconosciuto, "b@ignoto.test"},
            {Esiti::Dominio_Inesistente, "c@inesistente.test"},
            {Esiti::Sintassi_Errata, "indirizzo.senza.chiocciola"},
            {Esiti::Timeout_Finale, "d@muto.test"}};
        EXPECT_EQ(eliminate, c.Eliminazioni ? attese : decltype(attese){});

        // When the copy is kept, its own message ends the run instead of the balloon.
        const bool fumetto = std::any_of(interfaccia_.Fumetti.begin(), interfaccia_.Fumetti.end(),
                                         [](const auto& f) { return std::get<0>(f) == "T151"; });
        EXPECT_EQ(fumetto, !(c.Crea == 1 && *c.Connessione)) << "end balloon";
        EXPECT_EQ(FrmStart.lblStatus, "T150");
        EXPECT_EQ(Email_Valide, 1);
        EXPECT_EQ(Email_Invalide, 3);
        EXPECT_EQ(Email_Non_Verificate, 1);
        EXPECT_TRUE(messaggi_.Voci.empty());
    }
}

// "Sospendi" while rows are waiting: the run stops, the copy is concluded all the same, the rows
// taken go back to the queue with their connections closed; "Esegui" again looks their exchanger
// up anew and goes on with the rows not taken yet.
TEST_F(Giro_Completo, SospesoERipresoDaCapo) {
    Avvia_Rete(5);
    GlobalSetting.MailingList_Create = 1;
    Nuova_Lista(Muti(4));
    FrmStart.Connessione_Lista_Verificata = "copia.csv";
    // The click comes in while the socket layer lets window events run, during the third row.
    class Pompa_Che_Sospende final : public Pompa_Eventi {
    public:
        void Esegui() override {
            if (!cliccato && Num_Email_Avviate == 3) {
                cliccato = true;
                Richiedi_Sospensione();
            }
        }
        bool cliccato = false;
    } pompa;
    Collega_Porte(&pompa);
    messaggi_.Risposta = Risposta_Messaggio::Si;

    VerificaCompleta();

    ASSERT_TRUE(pompa.cliccato);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T142");
    EXPECT_EQ(messaggi_.Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);
    EXPECT_EQ(Num_Email_Avviate, 3);
    for (std::int32_t r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::In_Coda);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Riconnetti, 1);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Socket, 0);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Esito, Esiti::In_Attesa);
    }
    EXPECT_EQ(FrmStart.LblEmailcoda2, "3");
    EXPECT_EQ(FrmStart.lblStatus, "T152");
    EXPECT_TRUE(FrmStart.CmdInvia_Abilitato);
    EXPECT_EQ(FrmStart.CmdInvia_Caption, "T61");
    EXPECT_FALSE(FrmStart.CmdAnnulla_Abilitato);
    EXPECT_TRUE(FrmStart.CmdResetta_Abilitato);
    ASSERT_EQ(lista_.Chiamate.size(), 2u);
    EXPECT_EQ(lista_.Chiamate[0].Nome, "Prepara");
    EXPECT_EQ(lista_.Chiamate[1].Nome, "Concludi");
    EXPECT_EQ(lista_.Chiamate[1].In_Coda, 3);
    EXPECT_TRUE(Attendi([&] { return muto_->Aperte() == 0; }));
    EXPECT_EQ(Email_Valide + Email_Non_Verificate + Email_Invalide, 0);

    // The stopped run asked for its domain once, for its three rows (the server may record the
    // query a moment after the run has gone).
    EXPECT_TRUE(Attendi([&] { return dns_->Domande().size() == 1; })) << dns_->Domande().size();
    // Now the domain's exchanger answers: only a fresh lookup finds it.
    muto_risponde_ = true;
    const std::size_t domande = dns_->Domande().size();
    Collega_Porte();
    VerificaCompleta();

    // One lookup serves the domain's four rows: the one resumed and the three taken up again.
    EXPECT_EQ(dns_->Domande().size() - domande, 1u);
    EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), 4);
    EXPECT_EQ(FrmStart.LblEmailGood2, "4");
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, 4);
    EXPECT_EQ(FrmStart.lblStatus, "T150");
    ASSERT_EQ(lista_.Chiamate.size(), 8u);
    EXPECT_EQ(lista_.Chiamate[2].Nome, "Prepara");
    EXPECT_EQ(lista_.Chiamate[2].Avviate, 3);
    std::vector<std::string> eliminate;
    for (std::size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(lista_.Chiamate[i].Nome, "Elimina");
        EXPECT_EQ(lista_.Chiamate[i].Esito, Esiti::Valido);
        eliminate.push_back(lista_.Chiamate[i].Indirizzo);
    }
    std::sort(eliminate.begin(), eliminate.end());
    EXPECT_EQ(eliminate, Muti(4));
    EXPECT_EQ(lista_.Chiamate[7].Nome, "Concludi");
    EXPECT_EQ(messaggi_.Voci.size(), 1u);
}

// Rows waiting on silent servers hold up nobody: a row whose server answers at once, taken after
// twenty whose servers stay silent, ends while those twenty wait with their connections open, and
// before any of them has been waited on for one visit period (the response time).
TEST_F(Giro_Completo, UnaRigaVeloceNonAspettaLeMute) {
    Avvia_Rete(11);
    GlobalSetting.Performance_Response_Time = 1500;
    GlobalSetting.Performance_Final_TimeOut = 1;
    GlobalSetting.Performance_Max_Per_Server = 20; // room for every silent row at once
    auto indirizzi = Muti(20);
    indirizzi.push_back("x@valido.test");
    Nuova_Lista(indirizzi);
    int connesse_allora = -1;
    finestra_.Ad_Ogni_Notifica = [&] {
        if (connesse_allora >= 0 || Num_Email_Avviate < 21 || Array_Stato[21].Fase != Fasi::Finita) return;
        connesse_allora = 0;
        for (std::size_t r = 1; r <= 20; ++r)
            if (Array_Stato[r].Socket > 0) ++connesse_allora;
        Sposta_Orologio(Minuto_Ms + 1000); // the final time-out ends the silent ones
    };

    VerificaCompleta();
    finestra_.Ad_Ogni_Notifica = nullptr;

    EXPECT_EQ(connesse_allora, 20);
    EXPECT_EQ(Array_Stato[21].Esito, Esiti::Valido);
    EXPECT_EQ(Righe_Con_Esito(Esiti::Timeout_Finale), 20);
    const auto prima = [](const std::string& Testo) {
        return std::find_if(Lavagna.begin(), Lavagna.end(),
                            [&](const std::string& l) { return l.find(Testo) != std::string::npos; });
    };
    const auto fine_valida = prima("Fine Verifica indirizzo => x@valido.test");
    ASSERT_NE(fine_valida, Lavagna.end());
    EXPECT_LT(fine_valida, prima("<B> ? - (il server non ha ancora risposto)"));
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// At most Performance_Max_Per_Server conversations at once with one exchanger, each counted until
// the server has answered its QUIT: two slow exchangers with eight rows each get three apiece at any
// time (six in all, so the limit is per exchanger), and every row is verified.
TEST_F(Giro_Completo, AlPiuNConversazioniPerServer) {
    const std::string base = "127.58.7.";
    GlobalSetting.General_DNS1 = base + "53";
    GlobalSetting.Performance_Max_Per_Server = 3;
    Server_DNS_Finto dns(base + "53", [&](const Domanda_DNS& d) {
        auto r = Pacchetto::Risposta_A(d);
        r.MX(10, base + (d.Nome == "uno.test" ? "1" : "2"));
        return std::vector<Invio_DNS>{{r.Dati(), "", 53}};
    });
    Server_SMTP_Finto::Copione lento;
    lento.Ritardo_Ms = 60;
    Server_SMTP_Finto uno(base + "1", lento), due(base + "2", lento);
    std::vector<std::string> indirizzi;
    for (int i = 1; i <= 8; ++i) {
        indirizzi.push_back("u" + std::to_string(i) + "@uno.test");
        indirizzi.push_back("u" + std::to_string(i) + "@due.test");
    }
    Nuova_Lista(indirizzi);
    int connesse_massime = 0;
    finestra_.Ad_Ogni_Notifica = [&] {
        int connesse = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
            if (Array_Stato[static_cast<std::size_t>(r)].Socket > 0) ++connesse;
        connesse_massime = std::max(connesse_massime, connesse);
    };

    VerificaCompleta();
    finestra_.Ad_Ogni_Notifica = nullptr;

    EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), 16);
    for (const Server_SMTP_Finto* s : {&uno, &due}) {
        EXPECT_EQ(s->Massimo_Aperte(), 3);
        EXPECT_EQ(s->Connessioni(), 8);
    }
    EXPECT_EQ(connesse_massime, 6);
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// One lookup for a domain serves all of its rows within a run: ten rows of one domain and five of
// another make two queries.
TEST_F(Giro_Completo, UnaRicercaPerDominio) {
    Avvia_Rete(8);
    std::vector<std::string> indirizzi;
    for (int i = 1; i <= 10; ++i) {
        indirizzi.push_back("a" + std::to_string(i) + "@valido.test");
        if (i % 2 == 0) indirizzi.push_back("b" + std::to_string(i) + "@ignoto.test");
    }
    Nuova_Lista(indirizzi);

    VerificaCompleta();

    EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), 10);
    EXPECT_EQ(Righe_Con_Esito(Esiti::Utente_Sconosciuto), 5);
    std::map<std::string, int> domande;
    for (const auto& d : dns_->Domande())
        ++domande[d.Nome];
    EXPECT_EQ(domande, (std::map<std::string, int>{{"ignoto.test", 1}, {"valido.test", 1}}));
}

// A DNS server that never answers costs each domain one time-out, all of them waited out at once,
// not one per row; the log says so once, and every row ends as a DNS time-out, as before.
TEST_F(Giro_Completo, UnServerDnsMutoCostaUnTimeoutPerDominio) {
    const std::string server = "127.58.9.53";
    GlobalSetting.General_DNS1 = server;
    Server_DNS_Finto dns(server, [](const Domanda_DNS&) { return std::vector<Invio_DNS>{}; });
    std::vector<std::string> indirizzi;
    for (int i = 1; i <= 4; ++i) {
        indirizzi.push_back("u" + std::to_string(i) + "@uno.test");
        indirizzi.push_back("u" + std::to_string(i) + "@due.test");
    }
    Nuova_Lista(indirizzi);

    VerificaCompleta();

    EXPECT_EQ(Righe_Con_Esito(Esiti::Timeout_DNS), 8);
    EXPECT_EQ(dns.Domande().size(), 2u);
    const std::string detto = "T908 '" + server + "'";
    EXPECT_EQ(std::count_if(Lavagna.begin(), Lavagna.end(),
                            [&](const std::string& l) { return l.find(detto) != std::string::npos; }),
              1);
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// Every conversation that ends says QUIT as one command and closes its connection only once the
// server has answered: the server sees an orderly close, never a reset, whatever the outcome.
TEST_F(Giro_Completo, QuitEPoiUnaChiusuraOrdinata) {
    const std::string base = "127.58.10.";
    GlobalSetting.General_DNS1 = base + "53";
    Server_DNS_Finto dns(base + "53", [&](const Domanda_DNS& d) {
        auto r = Pacchetto::Risposta_A(d);
        r.MX(10, base + (d.Nome == "sono.test" ? "1" : "2"));
        return std::vector<Invio_DNS>{{r.Dati(), "", 53}};
    });
    Server_SMTP_Finto::Copione accetta, rifiuta;
    accetta.Attendi_Chiusura_Del_Client = rifiuta.Attendi_Chiusura_Del_Client = true;
    rifiuta.Risposte["RCPT"] = "550 5.1.1 no such user here\r\n";
    Server_SMTP_Finto si(base + "1", accetta), no(base + "2", rifiuta);
    Nuova_Lista({"a@sono.test", "b@sono.test", "c@nessuno.test", "d@sono.test"});

    VerificaCompleta();

    EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), 3);
    EXPECT_EQ(Righe_Con_Esito(Esiti::Utente_Sconosciuto), 1);
    using C = Server_SMTP_Finto::Chiusura;
    EXPECT_TRUE(Attendi([&] { return si.Chiusure().size() == 3 && no.Chiusure().size() == 1; }));
    EXPECT_EQ(si.Chiusure(), (std::vector<C>{C::Ordinata, C::Ordinata, C::Ordinata}));
    EXPECT_EQ(no.Chiusure(), std::vector<C>{C::Ordinata});
    for (Server_SMTP_Finto* s : {&si, &no}) {
        const auto comandi = s->Comandi();
        EXPECT_EQ(std::count(comandi.begin(), comandi.end(), "QUIT"), s->Connessioni());
    }
}

// Inside the run's loop (here: from the window's drawing, which runs inside its waits) a second run
// and "Resetta" are refused: they would take or free the rows the loop still works on. A fault of the
// loop's own (here: the window failing to show a row) is reported with the routine error report and
// the run goes on to the end with every row verified once.
TEST_F(Giro_Completo, IlGiroNonSiRientraESopravviveAiSuoiErrori) {
    Avvia_Rete(6);
    Nuova_Lista({"a@valido.test", "b@ignoto.test", "c@valido.test", "d@ignoto.test", "e@valido.test"});
    interfaccia_.Riga_Che_Fallisce = 2;
    int rientri = 0;
    finestra_.Ad_Ogni_Notifica = [&] {
        if (!Verifica_In_Corso() || Num_Email_Avviate < 1) return;
        ++rientri;
        const std::size_t righe = Array_Stato.size();
        const std::int32_t avviate = Num_Email_Avviate;
        VerificaCompleta();
        Resetta();
        EXPECT_EQ(Array_Stato.size(), righe);
        EXPECT_EQ(Num_Email_Avviate, avviate);
        EXPECT_EQ(ListView1.Conta(), 5);
    };

    VerificaCompleta();

    EXPECT_GT(rientri, 0);
    EXPECT_FALSE(Verifica_In_Corso());
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo,
              "Errore nella routine 'VerificaCompleta' riga 4 the window failed code: 0");
    EXPECT_EQ(Righe_Con_Esito(Esiti::Valido), 3);
    EXPECT_EQ(Email_Valide, 3);
    EXPECT_EQ(Email_Invalide, 2);
    EXPECT_EQ(FrmStart.LblEmailVerify2, "5");
    EXPECT_EQ(FrmStart.lblStatus, "T150");
    EXPECT_FALSE(FrmStart.CmdAnnulla_Abilitato);
    EXPECT_TRUE(FrmStart.CmdResetta_Abilitato);
    EXPECT_EQ(std::count(interfaccia_.Righe_Mostrate.begin(), interfaccia_.Righe_Mostrate.end(), 2), 1);
}

// A run that cannot start says why and touches nothing, the verified copy included.
TEST_F(Giro_Completo, GiroCheNonParte) {
    struct Caso {
        const char* Internet;
        std::vector<std::string> Righe;
        const char* Messaggio;
    };
    const Caso casi[] = {{"0", {"a@valido.test"}, "T146"}, {"1", {}, "T147"}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.Messaggio);
        prova::Variabile_Ambiente internet{"ORVALIS_INTERNET", c.Internet};
        Nuova_Lista(c.Righe);

        VerificaCompleta();

        ASSERT_EQ(messaggi_.Voci.size(), 1u);
        EXPECT_EQ(messaggi_.Voci[0].Testo, c.Messaggio);
        EXPECT_EQ(messaggi_.Voci[0].Icona, Icona_Messaggio::Informazione);
        EXPECT_TRUE(lista_.Chiamate.empty());
        EXPECT_EQ(Num_Email_Avviate, 0);
        EXPECT_TRUE(FrmStart.CmdInvia_Abilitato);
        EXPECT_FALSE(FrmStart.CmdAnnulla_Abilitato);
    }
}

// The accept-all probe: the server that takes every mailbox is asked once for a made-up one, over
// a connection of its own that waits its turn under the per-server limit, and every valid row of
// its domain is marked, those finished before the probe concluded too. The server that refuses
// unknown mailboxes has no valid row, so nothing probes it.
TEST_F(Giro_Completo, LaSondaDelDominioRispettaIlLimitePerServerESegnaOgniRigaValida) {
    Avvia_Rete(14);
    GlobalSetting.Performance_AcceptAll_Check = 1;
    GlobalSetting.Performance_Max_Per_Server = 1;
    Nuova_Lista({"a@valido.test", "b@VALIDO.test", "x@ignoto.test", "c@valido.test", "d@valido.test"});

    VerificaCompleta();

    EXPECT_EQ(Email_Valide, 4);
    EXPECT_EQ(Email_Accetta_Tutto, 4);
    EXPECT_EQ(FrmStart.LblEmailAcceptAll2, "4");
    for (std::int32_t r : {1, 2, 4, 5}) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(Array_Stato[static_cast<std::size_t>(r)].Accetta_Tutto);
        EXPECT_EQ(ListView1.Sotto_Voce(r, 3), "T909");
    }
    EXPECT_FALSE(Array_Stato[3].Accetta_Tutto);
    EXPECT_EQ(Email_Invalide, 1);
    EXPECT_EQ(valido_->Connessioni(), 5);
    EXPECT_EQ(valido_->Massimo_Aperte(), 1);
    std::vector<std::string> sonde;
    for (const auto& c : valido_->Comandi())
        if (c.rfind("RCPT TO: <", 0) == 0 && c.find("@valido.test>") == 30) sonde.push_back(c);
    ASSERT_EQ(sonde.size(), 1u);
    EXPECT_EQ(sonde[0].find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 10), 30u) << sonde[0];
    EXPECT_EQ(ignoto_->Connessioni(), 1);
    // The probe's conversation is in the activity log like a row's, with its own address.
    const std::string indirizzo = sonde[0].substr(10, 32);
    std::string attesa = Riga_Log_Invio(sonde[0], indirizzo);
    attesa.resize(attesa.size() - 2);
    EXPECT_TRUE(std::any_of(Lavagna.begin(), Lavagna.end(), [&](const std::string& l) {
        return l.size() >= attesa.size() && l.compare(l.size() - attesa.size(), attesa.size(), attesa) == 0;
    }));
}

// A run suspended while a probe is under way drops it: the valid row keeps its plain note, the
// probe's conversation ends before its RCPT TO, and the run does not wait for it.
TEST_F(Giro_Completo, LaSospensioneLasciaCadereLaSondaInCorso) {
    Avvia_Rete(15);
    valido_.reset();
    Server_SMTP_Finto::Copione lento;
    lento.Ritardo_Ms = 300;
    valido_ = std::make_unique<Server_SMTP_Finto>("127.58.15.2", lento);
    GlobalSetting.Performance_AcceptAll_Check = 1;
    Nuova_Lista({"a@valido.test"});
    finestra_.Ad_Ogni_Notifica = [&] {
        if (Email_Valide == 1 && valido_->Connessioni() == 2) Stop_Verifica = -1;
    };

    VerificaCompleta();
    finestra_.Ad_Ogni_Notifica = nullptr;

    EXPECT_EQ(Email_Valide, 1);
    EXPECT_EQ(Email_Accetta_Tutto, 0);
    EXPECT_FALSE(Array_Stato[1].Accetta_Tutto);
    EXPECT_EQ(ListView1.Sotto_Voce(1, 3), "T90");
    EXPECT_EQ(valido_->Connessioni(), 2);
    int rcpt = 0;
    for (const auto& c : valido_->Comandi())
        rcpt += c.rfind("RCPT", 0) == 0;
    EXPECT_EQ(rcpt, 1);
}

} // namespace
} // namespace orvalis
