// A batch run suspended in the middle ("Sospendi" answered Yes while servers are still talking)
// and resumed by a second start: every row gets exactly one final outcome, counted once, and no
// row finished before the stop is contacted again. The engine runs in this process (a suspended
// run resumes from the in-memory model); mailsim runs as a child on 127.88.9.x.
//
// mailsim writes its log when it ends, so each half of the run has its own mailsim (same
// scenario, same addresses): the first one's log is everything the first half sent.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "sources/Porte_Interfaccia.h"
#include "tests/e2e/Rete_Simulata.h"
#include "tests/support/Supporto.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace orvalis::prova {
namespace {

// Asks for the stop, the way a click of "Sospendi" does, once enough rows have ended.
class Pompa_Che_Sospende final : public Pompa_Eventi {
public:
    explicit Pompa_Che_Sospende(std::int32_t Dopo) : dopo_(Dopo) {}
    void Esegui() override {
        if (richiesta_ || Email_Valide + Email_Invalide + Email_Non_Verificate < dopo_) return;
        richiesta_ = true;
        Richiedi_Sospensione();
    }

private:
    std::int32_t dopo_;
    bool richiesta_ = false;
};

class Fumetti_Ignorati final : public Interfaccia_Verifica {
public:
    void MostraMessaggioTray(const std::string&, const std::string&, int) override {}
};

// Each reply comes 30 ms after its command and a visit waits 20 ms at most, so every
// conversation spans several visits and a stop finds some of them half-way.
std::string Scenario() {
    std::string s = "dns 127.88.9.1\n";
    for (int d = 1; d <= 4; ++d) {
        const std::string n = std::to_string(d), server = "127.88.9." + std::to_string(10 + d);
        s += "[domain sosp" + n + ".test]\nmx 10 " + server + "\n[server " + server + "]\ndelay 30\n";
    }
    return s;
}

TEST(Sospensione_Mailsim, RipresaVerificaOgniRigaUnaVolta) {
    Cartella_Temporanea dir;
    Variabile_Ambiente internet("ORVALIS_INTERNET", "1");
    Variabile_Ambiente radice("ORVALIS_ROOT", dir / "radice");
    for (int n = 1; n <= Max_Testi_Lingua; ++n)
        TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
    CartellaProgramma = dir.Percorso();
    GlobalSetting.General_DNS_Mode = 1;
    GlobalSetting.General_SMTP_Mode = 1;
    GlobalSetting.General_DNS1 = "127.88.9.1";
    GlobalSetting.General_DNS2.clear();
    GlobalSetting.General_HELO = "e2e.orvalis.test";
    GlobalSetting.General_MAIL_FROM = "verifica@e2e.orvalis.test";
    GlobalSetting.Performance_Mode = 1;
    GlobalSetting.Performance_Response_Time = 20;
    GlobalSetting.Performance_Final_TimeOut = 1;
    GlobalSetting.Performance_Max_Email = 1000;
    GlobalSetting.Performance_Refresh_Email = 5;
    GlobalSetting.Performance_Verify_Type = 0;
    GlobalSetting.MailingList_Create = 0;
    GlobalSetting.Log_Max_File_Size = 100000;

    Messaggi_Registrati messaggi;
    messaggi.Risposta = Risposta_Messaggio::Si;
    Pompa_Che_Sospende pompa(12);
    Fumetti_Ignorati fumetti;
    Porte_Interfaccia porte;
    porte.Pompa = &pompa;
    porte.Verifica = &fumetti;
    const Guardia_Porte_Interfaccia guardia(porte);
    FrmStart.ChkScroll = false;

    constexpr std::int32_t righe = 40;
    Resetta();
    std::vector<std::string> indirizzi;
    for (std::int32_t r = 1; r <= righe; ++r) {
        indirizzi.push_back("utente" + std::to_string(r) + "@sosp" + std::to_string(1 + r % 4) + ".test");
        ListView1.Aggiungi(indirizzi.back());
    }

    // First half: the run stops at the request.
    std::string log_prima;
    std::set<std::string> finite_prima;
    {
        Mailsim rete(dir.Percorso(), Scenario(), "prima");
        ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
        VerificaCompleta();
        log_prima = rete.Ferma();
    }
    ASSERT_EQ(Stop_Verifica, -1);
    ASSERT_EQ(messaggi.Voci.size(), 1u); // the stop question, and no alarm of any kind
    EXPECT_EQ(messaggi.Voci[0].Testo, "T142");
    EXPECT_EQ(messaggi.Voci[0].Pulsanti, Pulsanti_Messaggio::SiNo);

    std::int32_t in_coda = 0;
    for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
        SCOPED_TRACE(indirizzi[static_cast<std::size_t>(r - 1)]);
        const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase == Fasi::Finita) {
            EXPECT_EQ(s.Esito, Esiti::Valido); // every mailbox exists: any other end is wrong
            finite_prima.insert(indirizzi[static_cast<std::size_t>(r - 1)]);
        } else {
            // Back in the queue for the next start, its connection closed.
            EXPECT_EQ(s.Fase, Fasi::In_Coda);
            EXPECT_EQ(s.Riconnetti, 1);
            EXPECT_EQ(s.Socket, 0);
            EXPECT_EQ(s.Esito, Esiti::In_Attesa);
            ++in_coda;
        }
    }
    EXPECT_GE(finite_prima.size(), 12u);
    EXPECT_GT(in_coda, 0); // the stop came while conversations were under way
    EXPECT_EQ(Email_Valide, static_cast<std::int32_t>(finite_prima.size()));
    EXPECT_EQ(Email_Invalide + Email_Non_Verificate, 0);
    EXPECT_EQ(FrmStart.LblEmailcoda2, std::to_string(in_coda));
    EXPECT_TRUE(FrmStart.CmdInvia_Abilitato);

    // Second half: started again, it runs to the end.
    std::string log_dopo;
    {
        Mailsim rete(dir.Percorso(), Scenario(), "dopo");
        ASSERT_TRUE(rete.Pronto()) << rete.Motivo();
        VerificaCompleta();
        log_dopo = rete.Ferma();
    }
    EXPECT_EQ(Stop_Verifica, 0);
    EXPECT_EQ(messaggi.Voci.size(), 1u);
    ASSERT_EQ(Num_Email_Avviate, righe);
    for (std::int32_t r = 1; r <= righe; ++r) {
        SCOPED_TRACE(indirizzi[static_cast<std::size_t>(r - 1)]);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita);
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Esito, Esiti::Valido);
    }
    // Each row counted once.
    EXPECT_EQ(Email_Valide, righe);
    EXPECT_EQ(Email_Invalide + Email_Non_Verificate, 0);
    EXPECT_EQ(FrmStart.LblEmailVerify2, std::to_string(righe));
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, righe);
    EXPECT_EQ(FrmStart.LblEmailcoda2, "0");

    // What the servers saw. A row that ended before the stop had its one accepted RCPT TO then
    // and is never asked again; any other row gets its accepted RCPT TO after the restart,
    // exactly once. (A row stopped while its RCPT TO reply was on the way may have been asked
    // once before the stop too: that reply was never read, so the row was not final.)
    const auto rcpt_prima = Risposte_RCPT(log_prima), rcpt_dopo = Risposte_RCPT(log_dopo);
    for (const auto& i : indirizzi) {
        SCOPED_TRACE(i);
        const auto p = rcpt_prima.find(i);
        const auto d = rcpt_dopo.find(i);
        if (finite_prima.count(i)) {
            ASSERT_NE(p, rcpt_prima.end());
            EXPECT_EQ(p->second, std::vector<int>{250});
            EXPECT_EQ(d, rcpt_dopo.end());
        } else {
            ASSERT_NE(d, rcpt_dopo.end());
            EXPECT_EQ(d->second, std::vector<int>{250});
            if (p != rcpt_prima.end()) {
                EXPECT_LE(p->second.size(), 1u);
            }
        }
    }
    Resetta();
}

} // namespace
} // namespace orvalis::prova
