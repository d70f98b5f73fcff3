// The DNS client against scripted DNS servers on loopback, each test on its own 127.44.0.x address.
#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Log.h"
#include "engine/Esiti.h"
#include "engine/Lettore_DNS.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/QueryMX.h"
#include "engine/Rilevatori.h"
#include "engine/Socket.h"
#include "engine/Stato_Verifica.h"
#include "tests/engine/Finto_DNS.h"
#include "tests/support/Supporto.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {
namespace {

using prova::Domanda_DNS;
using prova::Indirizzo;
using prova::Invio_DNS;
using prova::Pacchetto;
using prova::Server_DNS_Finto;

// Every row's address is at this domain, and each scripted server answers questions about it.
constexpr const char* Dominio = "esempio.test";

// Sends P back as a single datagram. The empty text and port 53 are the source fields that the
// forged cases below change.
std::vector<Invio_DNS> Uno(const Pacchetto& P) {
    return {Invio_DNS{P.Dati(), "", 53}};
}

// Each test starts with a temporary program folder, default settings, Resetta and an empty log
// board. It ends with Resetta and Server_DNS back at 0. messaggi_ collects the messages the code
// shows.
class QueryMX : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir_.Percorso();
        GlobalSetting = Record_GlobalSetting{};
        Resetta();
        Azzera_Lavagna();
    }
    void TearDown() override {
        Resetta();
        Server_DNS = 0;
    }
    // A row taken into a run, waiting for its mail exchanger.
    std::int32_t Riga(std::uint8_t Indice_MX = 0) {
        // Rows start at 1, so Array_Stato is grown to r + 1 entries to have a slot for row r.
        // Num_Email_Avviate is then set to that row.
        const std::int32_t r = ListView1.Aggiungi(std::string("utente@") + Dominio);
        Array_Stato.resize(static_cast<std::size_t>(r) + 1);
        Array_Stato[static_cast<std::size_t>(r)] = Stato_Indirizzo{};
        Array_Stato[static_cast<std::size_t>(r)].Fase = Fasi::In_Coda;
        Array_Stato[static_cast<std::size_t>(r)].Esito = Esiti::In_Attesa;
        Array_Stato[static_cast<std::size_t>(r)].Indice_MX = Indice_MX;
        Num_Email_Avviate = r;
        return r;
    }
    // True when any line on the log board contains Testo.
    bool Nel_Log(const std::string& Testo) const {
        return std::any_of(Lavagna.begin(), Lavagna.end(),
                           [&](const std::string& l) { return l.find(Testo) != std::string::npos; });
    }
    prova::Cartella_Temporanea dir_;
    prova::Messaggi_Registrati messaggi_;
};

// Three lookups against one server. Each query on the wire must equal what Costruisci_Query_DNS
// builds for that query's own ID, with type 15 (MX).
TEST_F(QueryMX, SulFiloLaQueryHaUnIDCasualeEIlRestoComeCostruito) {
    Server_DNS_Finto server("127.44.0.1", [](const Domanda_DNS& d) {
        return Uno(Pacchetto::Risposta_A(d).MX(10, "posta.esempio.test"));
    });
    for (int i = 0; i < 3; ++i) {
        std::int32_t stato = 0;
        EXPECT_EQ(Trova_MX(server.Indirizzo(), Dominio, 5000, stato, 0), "posta.esempio.test");
        EXPECT_EQ(stato, 0);
    }
    const auto domande = server.Domande();
    ASSERT_EQ(domande.size(), 3u);
    for (const auto& d : domande) {
        EXPECT_EQ(d.Byte, Costruisci_Query_DNS(Tipi_Query::MX, Dominio, d.ID));
        EXPECT_EQ(d.Tipo, 15);
    }
    // Only three equal IDs fail the test, since two random IDs may match by chance.
    EXPECT_FALSE(domande[0].ID == domande[1].ID && domande[1].ID == domande[2].ID);
}

struct Caso_Stato {
    std::int32_t Stato;
    const char* Host;
    std::uint8_t Esito;
    std::int16_t Fase;
};

// Feeds each lookup status straight to Aggriona_Stato_Server_Exchange. Status 0 with a host moves
// the row on with the host recorded, while 0 without one means no exchanger. Status 3 means a
// nonexistent domain; 1, 2, 4 to 6, 8 and 9 are DNS errors; -1 is a time-out and -3 a send
// failure. Every other status listed gives the other-status result, and only the success leaves
// the row unfinished.
TEST_F(QueryMX, TabellaDegliStati) {
    const Caso_Stato casi[] = {
        {0, "mx.esempio.test", Esiti::In_Attesa, Fasi::MX_Noto},
        {0, "", Esiti::Nessun_Server_MX, Fasi::Finita},
        {1, "", Esiti::Errore_DNS, Fasi::Finita},
        {2, "", Esiti::Errore_DNS, Fasi::Finita},
        {3, "", Esiti::Dominio_Inesistente, Fasi::Finita},
        {4, "", Esiti::Errore_DNS, Fasi::Finita},
        {5, "", Esiti::Errore_DNS, Fasi::Finita},
        {6, "", Esiti::Errore_DNS, Fasi::Finita},
        {8, "", Esiti::Errore_DNS, Fasi::Finita},
        {9, "", Esiti::Errore_DNS, Fasi::Finita},
        {-3, "", Esiti::Invio_Fallito, Fasi::Finita},
        {-1, "", Esiti::Timeout_DNS, Fasi::Finita},
        {-2, "", Esiti::Altro_Stato_DNS, Fasi::Finita},
        {-4, "", Esiti::Altro_Stato_DNS, Fasi::Finita},
        {7, "", Esiti::Altro_Stato_DNS, Fasi::Finita},
        {10, "", Esiti::Altro_Stato_DNS, Fasi::Finita},
        {128, "", Esiti::Altro_Stato_DNS, Fasi::Finita},
    };
    for (const auto& c : casi) {
        const std::int32_t r = Riga();
        std::uint8_t esito = Esiti::In_Attesa;
        Aggriona_Stato_Server_Exchange(r, c.Host, c.Stato, esito);
        EXPECT_EQ(esito, c.Esito) << c.Stato;
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, c.Fase) << c.Stato;
        EXPECT_EQ(ListView1.Sotto_Voce(r, 1), c.Host);
    }
    // No status in the table shows a message.
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// No row has been added, so row 7 does not exist. The update reports an error naming the routine,
// both as a message and on the log, and esito stays pending.
TEST_F(QueryMX, AggrionaSuUnaRigaInesistenteFaIlRapportoDiErrore) {
    std::uint8_t esito = Esiti::In_Attesa;
    Aggriona_Stato_Server_Exchange(7, "mx", 0, esito);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo.rfind("Errore nella routine 'Aggriona_Stato_Server_Exchange' riga ", 0),
              0u);
    EXPECT_TRUE(Nel_Log("Errore nella routine 'Aggriona_Stato_Server_Exchange' riga "));
    EXPECT_EQ(esito, Esiti::In_Attesa);
}

// Each server reply code runs through a full row lookup. Only code 0 carries an MX record.
TEST_F(QueryMX, IlCodiceDiRispostaDelServerDecideLEsitoDellaRiga) {
    std::atomic<int> rcode{0};
    Server_DNS_Finto server("127.44.0.2", [&](const Domanda_DNS& d) {
        auto p = Pacchetto::Risposta_A(d).Rcode(static_cast<std::uint8_t>(rcode.load()));
        if (rcode == 0) p.MX(10, "mx.esempio.test");
        return Uno(p);
    });
    Server_DNS = server.Indirizzo();
    // Only a name error says the domain does not exist; a format error or a server failure says
    // nothing about it.
    const std::pair<int, std::uint8_t> casi[] = {{1, 19}, {2, 19}, {3, 3},  {4, 19}, {5, 19},
                                                 {6, 19}, {7, 32}, {8, 19}, {9, 19}};
    for (const auto& [codice, atteso] : casi) {
        rcode = codice;
        const std::int32_t r = Riga();
        std::uint8_t esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), "");
        EXPECT_EQ(esito, atteso) << codice;
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita);
    }
    rcode = 0;
    const std::int32_t r = Riga();
    std::uint8_t esito = Esiti::In_Attesa;
    EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), "mx.esempio.test");
    EXPECT_EQ(esito, Esiti::In_Attesa);
    EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::MX_Noto);
    EXPECT_EQ(ListView1.Sotto_Voce(r, 1), "mx.esempio.test");
    // Plain DNS codes are not retried: one query per row.
    EXPECT_EQ(server.Domande().size(), std::size(casi) + 1);
}

// A scripted MX answer and the exchanger a row with Indice_MX must get. Alias_Prima puts a CNAME
// ahead of the records. Proprietari_Per_Esteso passes the domain as each record's owner instead of
// an empty owner.
struct Caso_MX {
    const char* Nome;
    std::vector<std::pair<std::uint16_t, std::string>> Record;
    bool Alias_Prima;
    bool Proprietari_Per_Esteso;
    std::uint8_t Indice_MX;
    const char* Atteso;
};

// Indices 0 and 1 both pick the lowest preference, with ties going to the earlier record. Indices
// 2 and 3 pick the second and third in preference order. An index past the records falls back to
// the best one.
TEST_F(QueryMX, SceltaDelloScambiatore) {
    const std::vector<std::pair<std::uint16_t, std::string>> tre{
        {20, "a.mx.test"}, {10, "b.mx.test"}, {10, "c.mx.test"}};
    const Caso_MX casi[] = {
        {"preferenza piu bassa, la prima a parita", tre, false, false, 0, "b.mx.test"},
        {"indice 1 come 0", tre, false, false, 1, "b.mx.test"},
        {"indice 2: il secondo per preferenza", tre, false, false, 2, "c.mx.test"},
        {"indice 3: il terzo per preferenza", tre, false, false, 3, "a.mx.test"},
        {"indice oltre i record: la preferenza piu bassa", tre, false, false, 9, "b.mx.test"},
        {"nomi dei record per esteso", tre, false, true, 0, "b.mx.test"},
        {"nomi per esteso, indice 3", tre, false, true, 3, "a.mx.test"},
        {"preferenze con segno",
         {{10, "a.mx.test"}, {0xFFFF, "meno-uno.mx.test"}},
         false,
         false,
         0,
         "meno-uno.mx.test"},
        {"alias per primo", tre, true, false, 0, ""},
        {"nessun record: il dominio stesso", {}, false, false, 0, Dominio},
    };
    // The server's lambda reads the current case through this pointer, which is set before each
    // lookup.
    const Caso_MX* corrente = nullptr;
    Server_DNS_Finto server("127.44.0.3", [&](const Domanda_DNS& d) {
        auto p = Pacchetto::Risposta_A(d);
        if (corrente->Alias_Prima) p.CNAME("alias.esempio.test");
        for (const auto& [pref, nome] : corrente->Record)
            p.MX(pref, nome, corrente->Proprietari_Per_Esteso ? Dominio : "");
        return Uno(p);
    });
    Server_DNS = server.Indirizzo();
    for (const auto& c : casi) {
        corrente = &c;
        const std::int32_t r = Riga(c.Indice_MX);
        std::uint8_t esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), c.Atteso) << c.Nome;
        // An empty expected name means the row ends with no exchanger and is finished.
        const bool trovato = *c.Atteso != '\0';
        EXPECT_EQ(esito, trovato ? Esiti::In_Attesa : Esiti::Nessun_Server_MX) << c.Nome;
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, trovato ? Fasi::MX_Noto : Fasi::Finita)
            << c.Nome;
    }
}

// The alias ends the list, so z.mx.test (preference 1) after it is ignored. y.mx.test (20) then
// beats x.mx.test (30), and index 4, past the two usable records, falls back to it too.
TEST_F(QueryMX, UnAliasDopoGliMXChiudeLaListaConIlMiglioreFinoraTrovato) {
    Server_DNS_Finto server("127.44.0.4", [](const Domanda_DNS& d) {
        return Uno(Pacchetto::Risposta_A(d)
                       .MX(30, "x.mx.test")
                       .MX(20, "y.mx.test")
                       .CNAME("z.test")
                       .MX(1, "z.mx.test"));
    });
    std::int32_t stato = 0;
    EXPECT_EQ(Trova_MX(server.Indirizzo(), Dominio, 5000, stato, 0), "y.mx.test");
    EXPECT_EQ(Trova_MX(server.Indirizzo(), Dominio, 5000, stato, 4), "y.mx.test");
}

struct Caso_Catena {
    const char* Nome;
    int Alias;        // the chain's length
    bool Con_MX;      // the target's exchanger records follow the chain
    const char* Host; // the exchanger recorded in the row
    std::uint8_t Esito;
};

// The server answers with a chain of CNAME records a1.test, a2.test and so on, then optionally the
// target's MX records. One and two links both reach the target's best exchanger. A chain without
// MX gives its last name. Nine links are too many and give a DNS error with no exchanger.
TEST_F(QueryMX, UnDominioAliasHaGliScambiatoriDellaSuaDestinazione) {
    const Caso_Catena casi[] = {
        {"un alias", 1, true, "mx.destinazione.test", Esiti::In_Attesa},
        {"due alias", 2, true, "mx.destinazione.test", Esiti::In_Attesa},
        {"un alias senza MX: la destinazione stessa", 1, false, "a1.test", Esiti::In_Attesa},
        {"una catena troppo lunga", 9, true, "", Esiti::Errore_DNS},
    };
    const Caso_Catena* corrente = nullptr;
    Server_DNS_Finto server("127.44.0.22", [&](const Domanda_DNS& d) {
        auto p = Pacchetto::Risposta_A(d);
        std::string nome = d.Nome;
        for (int i = 1; i <= corrente->Alias; ++i) {
            const std::string prossimo = "a" + std::to_string(i) + ".test";
            // A type 5 (CNAME) record pointing to the next link. Each link after the first is
            // owned by the previous link's name.
            p.Record(1, 5, prova::Nome_In_Byte(prossimo), i == 1 ? "" : nome);
            nome = prossimo;
        }
        // Preference 10 is added after 20, so the lower preference wins even though it is not the
        // first record.
        if (corrente->Con_MX) p.MX(20, "mx2.destinazione.test", nome).MX(10, "mx.destinazione.test", nome);
        return Uno(p);
    });
    Server_DNS = server.Indirizzo();
    for (const auto& c : casi) {
        corrente = &c;
        const std::int32_t r = Riga();
        std::uint8_t esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), c.Host) << c.Nome;
        EXPECT_EQ(esito, c.Esito) << c.Nome;
        EXPECT_EQ(ListView1.Sotto_Voce(r, 1), c.Host) << c.Nome;
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase,
                  *c.Host != '\0' ? Fasi::MX_Noto : Fasi::Finita)
            << c.Nome;
    }
}

struct Caso_Tentativi {
    int Risposte_Senza_RA; // the first N answers lack the recursion-available bit
    std::uint8_t Rcode;
    std::size_t Domande_Attese;
    std::uint8_t Esito;
};

// Statuses of 10 and up are tried up to three times. A server that leaves out the
// recursion-available flag in its first N answers fails those N attempts. Three such answers use
// up every attempt, while fewer let the next attempt succeed: one missing flag costs two queries
// in all.
TEST_F(QueryMX, TreTentativiPerGliStatiDaDieciInSu) {
    const Caso_Tentativi casi[] = {
        {3, 0, 3, Esiti::Altro_Stato_DNS},
        {3, 3, 3, Esiti::Altro_Stato_DNS}, // 131: a name error without RA is still 10 and up
        {2, 0, 3, Esiti::In_Attesa},       // the third answer is good
        {1, 0, 2, Esiti::In_Attesa},
    };
    const Caso_Tentativi* corrente = nullptr;
    std::atomic<int> contate{0};
    Server_DNS_Finto server("127.44.0.5", [&](const Domanda_DNS& d) {
        auto p = Pacchetto::Risposta_A(d).Rcode(corrente->Rcode);
        if (corrente->Rcode == 0) p.MX(10, "mx.esempio.test");
        // contate counts the answers given in the current case and is reset before each row.
        if (contate++ < corrente->Risposte_Senza_RA) p.Senza_RA();
        return Uno(p);
    });
    Server_DNS = server.Indirizzo();
    std::size_t prima = 0;
    for (const auto& c : casi) {
        corrente = &c;
        contate = 0;
        const std::int32_t r = Riga();
        std::uint8_t esito = Esiti::In_Attesa;
        Controlla_ServerMX(Dominio, r, esito);
        EXPECT_EQ(esito, c.Esito) << c.Risposte_Senza_RA;
        // The server keeps every question, so each case's count is the growth since the previous
        // case.
        const std::size_t dopo = server.Domande().size();
        EXPECT_EQ(dopo - prima, c.Domande_Attese) << c.Risposte_Senza_RA;
        prima = dopo;
    }
}

// A server that never answers. Query_DNS must report no answer and leave the reply empty. More
// than five pump runs within 300 ms show the wait is split into short steps.
TEST_F(QueryMX, UnServerMutoDaStatoMenoUnoEUnaSolaQuery) {
    Server_DNS_Finto server("127.44.0.6", [](const Domanda_DNS&) { return std::vector<Invio_DNS>{}; });
    // While it waits, the window's events keep running (between short sleeps, not once at the end).
    struct Contatore final : Pompa_Eventi {
        int n = 0;
        void Esegui() override { ++n; }
    } pompa;
    Imposta_Pompa(&pompa);
    std::vector<std::uint8_t> risposta;
    std::int32_t stato = 0;
    Query_DNS(Tipi_Query::MX, server.Indirizzo(), Dominio, 300, risposta, stato);
    Imposta_Pompa(nullptr);
    EXPECT_EQ(stato, Stati_DNS::Nessuna_Risposta);
    EXPECT_TRUE(risposta.empty());
    EXPECT_GT(pompa.n, 5);

    // The lookup of a row waits its full six seconds, once: a time-out is not retried.
    Server_DNS = server.Indirizzo();
    const std::int32_t r = Riga();
    std::uint8_t esito = Esiti::In_Attesa;
    EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), "");
    EXPECT_EQ(esito, Esiti::Timeout_DNS);
    EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita);
    // One query from the Query_DNS call above, one from the row lookup.
    EXPECT_EQ(server.Domande().size(), 2u);
}

TEST_F(QueryMX, UnErroreDiRicezioneMostraIlTestoDellErrore) {
    // A datagram from the server that does not fit the 4096-byte buffer.
    Server_DNS_Finto server("127.44.0.7", [](const Domanda_DNS&) {
        return std::vector<Invio_DNS>{{std::vector<std::uint8_t>(5000, 0), "", 53}};
    });
    Server_DNS = server.Indirizzo();
    const std::int32_t r = Riga();
    std::uint8_t esito = Esiti::In_Attesa;
    Controlla_ServerMX(Dominio, r, esito);
    EXPECT_EQ(esito, Esiti::Altro_Stato_DNS);
    ASSERT_EQ(messaggi_.Voci.size(), 1u); // status -2 is below 10: no second attempt
    // The message shown is the text of the receive error.
    EXPECT_EQ(messaggi_.Voci[0].Testo, "Message too long.");
}

// Lowers the descriptor limit to 256 and opens /dev/null until open fails, so the query's socket
// cannot be created. The descriptors and the old limit are given back before the checks, so a
// failed expectation cannot leave the process without descriptors.
TEST_F(QueryMX, UnaQueryCheNonPuoEssereInviataDaStatoMenoTre) {
    // No descriptor left for the query's socket.
    rlimit vecchio{};
    getrlimit(RLIMIT_NOFILE, &vecchio);
    rlimit basso = vecchio;
    basso.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &basso), 0);
    std::vector<int> occupati;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        occupati.push_back(fd);
    Server_DNS = Indirizzo("127.44.0.8");
    const std::int32_t r = Riga();
    std::uint8_t esito = Esiti::In_Attesa;
    Controlla_ServerMX(Dominio, r, esito);
    for (int fd : occupati)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &vecchio);
    EXPECT_EQ(esito, Esiti::Invio_Fallito);
    EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita);
}

// Builds an MX whose name ends in a compression pointer to a name placed beyond offset 255. In the
// two pointer bytes, 0xC000 marks a pointer and the low 14 bits hold the offset. The reader must
// use the whole offset to reach the far name.
TEST_F(QueryMX, UnNomeCompressoOltreLOffset255) {
    Server_DNS_Finto server("127.44.0.9", [](const Domanda_DNS& d) {
        // RDATA of the MX: preference, the label "posta" and a pointer patched in below.
        auto p = Pacchetto::Risposta_A(d);
        p.MX(10, "posta.x"); // "x" is replaced by a pointer: same length as label 1 'x' + 0
        const std::size_t puntatore = p.Posizione() - 3; // the 1, 'x', 0 of "x"
        p.Tronca(puntatore).Byte(0).Byte(0).Byte(0);     // room for the pointer plus the old zero
        // Padding, then the far name as the owner of an additional record.
        p.Record(3, 16, std::vector<std::uint8_t>(300, 'z'), Dominio);
        const std::size_t lontano = p.Posizione();
        p.Record(3, 1, {127, 0, 0, 1}, "lontano.esempio.test");
        // Confirms the far name really lies beyond what a one-byte offset can reach.
        EXPECT_GT(lontano, 255u);
        p.Scrivi_U16_A(puntatore, static_cast<std::uint16_t>(0xC000 | lontano));
        return Uno(p);
    });
    // Starts at -9, so the test sees the lookup set stato to 0.
    std::int32_t stato = -9;
    EXPECT_EQ(Trova_MX(server.Indirizzo(), Dominio, 5000, stato, 0), "posta.lontano.esempio.test");
    EXPECT_EQ(stato, 0);
}

struct Caso_Malformato {
    const char* Nome;
    std::function<Pacchetto(const Domanda_DNS&)> Costruisci;
};

// Each malformed answer must end the row as a DNS error, clear the exchanger cell set beforehand,
// and log the failure, with no message shown. The same lookup on row 0, which no list row ever
// has, still gives a DNS error.
TEST_F(QueryMX, UnaRispostaIllegibileEUnErroreDNSDellaRiga) {
    const Caso_Malformato casi[] = {
        {"puntatore a se stesso",
         [](const Domanda_DNS& d) {
             auto p = Pacchetto::Risposta_A(d);
             p.MX(10, "x");
             const std::size_t nome = p.Posizione() - 3;
             // The name is a pointer to its own position: a loop of one.
             p.Tronca(nome).Puntatore(static_cast<std::uint16_t>(nome)).Byte(0);
             return p;
         }},
        {"due puntatori in cerchio",
         [](const Domanda_DNS& d) {
             auto p = Pacchetto::Risposta_A(d);
             p.MX(10, "x");
             const std::size_t nome = p.Posizione() - 3;
             // Two pointers, each pointing at the other.
             p.Tronca(nome)
                 .Puntatore(static_cast<std::uint16_t>(nome + 2))
                 .Puntatore(static_cast<std::uint16_t>(nome));
             return p;
         }},
        {"puntatore fuori dal datagramma",
         [](const Domanda_DNS& d) {
             auto p = Pacchetto::Risposta_A(d);
             p.MX(10, "x");
             // Offset 4000 lies past the end of the datagram.
             return p.Tronca(p.Posizione() - 3).Puntatore(4000).Byte(0);
         }},
        {"meno record di quanti annunciati",
         [](const Domanda_DNS& d) { return Pacchetto::Risposta_A(d).MX(10, "a.mx.test").Conteggio(1, 2); }},
        {"record tagliato a meta",
         [](const Domanda_DNS& d) {
             auto p = Pacchetto::Risposta_A(d).MX(10, "a.mx.test");
             // Cuts the last five bytes off the MX record.
             return p.Tronca(p.Posizione() - 5);
         }},
        {"etichetta oltre la fine",
         [](const Domanda_DNS& d) {
             auto p = Pacchetto::Risposta_A(d).MX(10, "a.mx.test");
             // Replaces the final zero with a label length of 60, which runs past the end.
             return p.Tronca(p.Posizione() - 1).Byte(60);
         }},
    };
    const Caso_Malformato* corrente = nullptr;
    Server_DNS_Finto server("127.44.0.10",
                            [&](const Domanda_DNS& d) { return Uno(corrente->Costruisci(d)); });
    Server_DNS = server.Indirizzo();
    for (const auto& c : casi) {
        corrente = &c;
        // The log is cleared for each case, so Nel_Log sees only this case's line.
        Azzera_Lavagna();
        const std::int32_t r = Riga();
        ListView1.Imposta_Sotto_Voce(r, 1, "in ricerca");
        std::uint8_t esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(Dominio, r, esito), "") << c.Nome;
        EXPECT_EQ(esito, Esiti::Errore_DNS) << c.Nome;
        EXPECT_EQ(Array_Stato[static_cast<std::size_t>(r)].Fase, Fasi::Finita) << c.Nome;
        EXPECT_EQ(ListView1.Sotto_Voce(r, 1), "") << c.Nome;
        EXPECT_TRUE(Nel_Log(std::string("Error while checking ServerMX ") + Dominio)) << c.Nome;

        esito = Esiti::In_Attesa;
        EXPECT_EQ(Controlla_ServerMX(Dominio, 0, esito), "") << c.Nome;
        EXPECT_EQ(esito, Esiti::Errore_DNS) << c.Nome;
    }
    EXPECT_TRUE(messaggi_.Voci.empty());
}

struct Caso_Falso {
    const char* Nome;
    std::function<Invio_DNS(const Domanda_DNS&)> Falso;
};

// Each forged datagram is sent before the real reply. The lookup must skip it and return the real
// exchanger. The forged datagram alone must then leave the wait to run out.
TEST_F(QueryMX, LeRisposteContraffatteSonoScartate) {
    auto falsa = [](const Domanda_DNS& d) { return Pacchetto::Risposta_A(d).MX(1, "falso.esempio.test"); };
    const Caso_Falso casi[] = {
        {"ID diverso",
         [&](const Domanda_DNS& d) {
             return Invio_DNS{falsa(d).Id(static_cast<std::uint16_t>(d.ID + 1)).Dati(), "", 53};
         }},
        {"porta di origine diversa",
         [&](const Domanda_DNS& d) {
             return Invio_DNS{falsa(d).Dati(), "", 5353};
         }},
        {"indirizzo di origine diverso",
         [&](const Domanda_DNS& d) {
             return Invio_DNS{falsa(d).Dati(), "127.44.0.99", 53};
         }},
        {"domanda su un altro nome",
         [&](const Domanda_DNS& d) {
             Domanda_DNS altra = d;
             altra.Byte[13] = 'X'; // 'e' of "esempio" becomes another letter
             return Invio_DNS{Pacchetto::Risposta_A(altra).MX(1, "falso.esempio.test").Dati(), "", 53};
         }},
        {"domanda di un altro tipo",
         [&](const Domanda_DNS& d) {
             Domanda_DNS altra = d;
             altra.Byte[altra.Byte.size() - 3] = 1; // type A
             return Invio_DNS{Pacchetto::Risposta_A(altra).MX(1, "falso.esempio.test").Dati(), "", 53};
         }},
        {"nessuna domanda",
         [&](const Domanda_DNS& d) {
             // The question count is set to zero, so the reply carries no question to match.
             return Invio_DNS{falsa(d).Conteggio(0, 0).Dati(), "", 53};
         }},
    };
    const Caso_Falso* corrente = nullptr;
    std::atomic<bool> anche_vera{true};
    Server_DNS_Finto server("127.44.0.11", [&](const Domanda_DNS& d) {
        std::vector<Invio_DNS> invii{corrente->Falso(d)};
        if (anche_vera)
            invii.push_back({Pacchetto::Risposta_A(d).MX(10, "vero.esempio.test").Dati(), "", 53});
        return invii;
    });
    for (const auto& c : casi) {
        corrente = &c;
        anche_vera = true;
        std::int32_t stato = -9;
        EXPECT_EQ(Trova_MX(server.Indirizzo(), Dominio, 5000, stato, 0), "vero.esempio.test") << c.Nome;
        EXPECT_EQ(stato, 0) << c.Nome;
        // Alone, the forged datagram is not an answer at all: the wait runs to its deadline.
        anche_vera = false;
        std::vector<std::uint8_t> risposta;
        Query_DNS(Tipi_Query::MX, server.Indirizzo(), Dominio, 200, risposta, stato);
        EXPECT_EQ(stato, Stati_DNS::Nessuna_Risposta) << c.Nome;
    }
    // A server may echo the question in other letter case; that is still the answer.
    corrente = nullptr;
    // Upper-cases letters from byte 12, just past the 12-byte header, up to the last four bytes,
    // which hold type and class. Only the question's name is changed.
    Server_DNS_Finto maiuscolo("127.44.0.12", [](const Domanda_DNS& d) {
        Domanda_DNS eco = d;
        for (std::size_t i = 12; i < eco.Byte.size() - 4; ++i)
            if (eco.Byte[i] >= 'a' && eco.Byte[i] <= 'z')
                eco.Byte[i] = static_cast<std::uint8_t>(eco.Byte[i] - 32);
        return Uno(Pacchetto::Risposta_A(eco).MX(10, "vero.esempio.test"));
    });
    std::int32_t stato = -9;
    EXPECT_EQ(Trova_MX(maiuscolo.Indirizzo(), Dominio, 5000, stato, 0), "vero.esempio.test");
}

// Reverse lookup. The address's octets are reversed under IN-ADDR.ARPA and sent with type 12. A
// name error gives an empty name with stato 3.
TEST_F(QueryMX, RisoluzioneInversa) {
    std::atomic<std::uint8_t> rcode{0};
    Server_DNS_Finto server("127.44.0.13", [&](const Domanda_DNS& d) {
        auto p = Pacchetto::Risposta_A(d).Rcode(rcode);
        if (rcode == 0) p.PTR("host.esempio.test");
        return Uno(p);
    });
    std::int32_t stato = -9;
    EXPECT_EQ(Risolvi_Inverso(server.Indirizzo(), "192.0.2.7", 5000, stato), "host.esempio.test");
    EXPECT_EQ(stato, 0);
    rcode = 3;
    EXPECT_EQ(Risolvi_Inverso(server.Indirizzo(), "192.0.2.7", 5000, stato), "");
    EXPECT_EQ(stato, 3);
    // Not an address: the query goes out for the empty name.
    EXPECT_EQ(Risolvi_Inverso(server.Indirizzo(), "non un indirizzo", 5000, stato), "");
    const auto domande = server.Domande();
    ASSERT_EQ(domande.size(), 3u);
    EXPECT_EQ(domande[0].Nome, "7.2.0.192.IN-ADDR.ARPA");
    EXPECT_EQ(domande[0].Tipo, 12);
    EXPECT_EQ(domande[2].Nome, "");
}

struct Caso_Resolv {
    const char* Contenuto;
    const char* Primario;
    const char* Secondario;
};

// ORVALIS_RESOLV_CONF points the system-server reader at a file of the test. The first two
// nameserver lines give the primary and secondary, and a third is ignored. With one line the
// secondary is left as it was. With none the primary is emptied while the secondary is left alone.
TEST_F(QueryMX, ServerDNSDelSistema) {
    const Caso_Resolv casi[] = {
        {"nameserver 127.44.0.14\nnameserver 127.44.0.15\nnameserver 127.44.0.16\n", "127.44.0.14",
         "127.44.0.15"},
        {"search esempio.test\nnameserver 127.44.0.14\n", "127.44.0.14", "prima"},
        {"# nessuno\n", "", "prima"},
    };
    const std::string file = dir_ / "resolv.conf";
    prova::Variabile_Ambiente resolv("ORVALIS_RESOLV_CONF", file);
    // Installs the hooks through which Rileva_Server_DNS reaches the same reader. The DNS hook is
    // removed at the end.
    Installa_Rilevatori_Rete();
    for (const auto& c : casi) {
        prova::Scrivi_File(file, c.Contenuto);
        std::string p = "prima", s = "prima";
        Trova_Server_DNS(p, s);
        EXPECT_EQ(p, c.Primario) << c.Contenuto;
        EXPECT_EQ(s, c.Secondario) << c.Contenuto;
        // The settings reader gets the same through its hook.
        p = s = "prima";
        Rileva_Server_DNS(p, s);
        EXPECT_EQ(p, c.Primario);
        EXPECT_EQ(s, c.Secondario);
    }
    Imposta_Rilevatore_DNS(nullptr);
}

// Prepara_Verifica fills empty DNS settings from the system and uses the primary unless it
// resolves to 0. If no server is found, it shows an information message and leaves Server_DNS as
// it was. An empty HELO is filled, together with MAIL FROM, through the sender hook.
TEST_F(QueryMX, PreparaVerifica) {
    const std::string file = dir_ / "resolv.conf";
    prova::Variabile_Ambiente resolv("ORVALIS_RESOLV_CONF", file);
    GlobalSetting.General_HELO = "esempio.test";

    // No primary: found from the system.
    prova::Scrivi_File(file, "nameserver 127.44.0.17\nnameserver 127.44.0.18\n");
    Prepara_Verifica();
    EXPECT_EQ(GlobalSetting.General_DNS1, "127.44.0.17");
    EXPECT_EQ(GlobalSetting.General_DNS2, "127.44.0.18");
    EXPECT_EQ(Server_DNS, Indirizzo("127.44.0.17"));

    // A primary that resolves to 0: the secondary.
    GlobalSetting.General_DNS1 = "0.0.0.0";
    Prepara_Verifica();
    EXPECT_EQ(Server_DNS, Indirizzo("127.44.0.18"));

    // Nothing found at all: the message, and Server_DNS is left alone.
    GlobalSetting.General_DNS1.clear();
    GlobalSetting.General_DNS2.clear();
    prova::Scrivi_File(file, "");
    // A marker value, to show that Server_DNS is left alone.
    Server_DNS = 12345;
    Prepara_Verifica();
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "Errore durante la ricerca dei server DNS");
    EXPECT_EQ(messaggi_.Voci[0].Icona, Icona_Messaggio::Informazione);
    EXPECT_EQ(Server_DNS, 12345u);

    // An empty HELO is filled through the sender detection.
    GlobalSetting.General_DNS1 = "127.44.0.17";
    GlobalSetting.General_HELO.clear();
    Imposta_Rilevatore_Mittente([](std::string& H, std::string& M) {
        H = "rilevato.test";
        M = "io@rilevato.test";
    });
    Prepara_Verifica();
    Imposta_Rilevatore_Mittente(nullptr);
    EXPECT_EQ(GlobalSetting.General_HELO, "rilevato.test");
    EXPECT_EQ(GlobalSetting.General_MAIL_FROM, "io@rilevato.test");
}

// Runs Corpo in a child process with its own mount namespace, where the given files stand in for
// /etc/hosts and /etc/resolv.conf; returns the child's exit code.
int In_Spazio_Privato(const std::string& Hosts, const std::string& Resolv,
                      const std::function<int()>& Corpo) {
    // In the child, any failed setup step exits with 100. The parent returns 200 when the child
    // did not exit normally. Making / recursively private keeps the bind mounts inside the child's
    // namespace.
    const pid_t figlio = fork();
    if (figlio == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(Hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            mount(Resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(100);
        // _exit passes Corpo's result out as the exit code without running the child's copy of the
        // exit handlers.
        _exit(Corpo());
    }
    int stato = 0;
    waitpid(figlio, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : 200;
}

// The primary's name is missing from the hosts file and the only DNS server is silent, so it
// cannot be resolved. Prepara_Verifica must then take the secondary, which the hosts file maps to
// .19. Next, that same name given as primary must be kept even though the secondary is usable.
// Exit codes 1 and 2 tell which step failed.
TEST_F(QueryMX, UnPrimarioCheNonSiRisolvePassaAlSecondario) {
    // The name resolver sees only a hosts file and a DNS server address where nothing listens, so
    // no lookup leaves the loopback network.
    const std::string hosts = dir_ / "hosts", resolv = dir_ / "resolv.conf";
    prova::Scrivi_File(hosts, "127.0.0.1 localhost\n127.44.0.19 dns-secondario.test\n");
    // One attempt with a one-second time-out keeps the failed lookup of the primary short.
    prova::Scrivi_File(resolv, "nameserver 127.44.0.20\noptions attempts:1 timeout:1\n");
    // GlobalSetting and Server_DNS change only in the forked child, so the parent's values are
    // untouched.
    const int codice = In_Spazio_Privato(hosts, resolv, [] {
        GlobalSetting.General_HELO = "esempio.test";
        GlobalSetting.General_DNS1 = "dns-primario.test";
        GlobalSetting.General_DNS2 = "dns-secondario.test";
        Prepara_Verifica();
        if (Server_DNS != Indirizzo("127.44.0.19")) return 1;
        // A usable primary stays.
        GlobalSetting.General_DNS1 = "dns-secondario.test";
        GlobalSetting.General_DNS2 = "127.44.0.21";
        Prepara_Verifica();
        return Server_DNS == Indirizzo("127.44.0.19") ? 0 : 2;
    });
    EXPECT_EQ(codice, 0);
}

} // namespace
} // namespace orvalis
