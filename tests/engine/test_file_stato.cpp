// State files and the results report, written and read back through the list and Array_Stato as a
// run leaves them.
#include "common/Condivisi.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Esiti.h"
#include "engine/File_Stato.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Politica_Risposte.h"
#include "engine/Rapporto.h"
#include "engine/Risposte_Stato.h"
#include "engine/Risultati.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "tests/support/Supporto.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace orvalis {
namespace {

using prova::Cartella_Temporanea;
using prova::Leggi_File;
using prova::Scrivi_File;

class File_Di_Stato : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 999; ++n)
            TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
        for (int n : {Testi::Messaggio_Stato_Vuoto, Testi::Messaggio_Accetta_Tutto_Mancante})
            TestiLingua[static_cast<std::size_t>(n)] = "T" + std::to_string(n);
        CartellaProgramma = cartella_.Percorso();
        Resetta();
        FrmStart = Stato_FrmStart{};
        messaggi_.Voci.clear();
    }
    void TearDown() override {
        Resetta();
        FrmStart = Stato_FrmStart{};
        TestiLingua = {};
    }

    // A list as a run leaves it: the rows of Esiti taken into the run and finished with those
    // outcomes (30: still in the conversation), the rest only loaded.
    static void Lista_Dopo_Un_Giro(const std::vector<std::string>& Indirizzi, const std::vector<int>& Esiti) {
        for (const auto& i : Indirizzi)
            ListView1.Aggiungi(i);
        Array_Stato.assign(1, Stato_Indirizzo{});
        for (std::size_t r = 1; r <= Esiti.size(); ++r) {
            Array_Stato.push_back({});
            Array_Stato.back().Fase = Fasi::MAIL_FROM;
            Array_Stato.back().Esito = Esiti::In_Attesa;
            int categoria = -1;
            AggiornaRisultatoListView(static_cast<std::int32_t>(r), Indirizzi[r - 1],
                                      "mx" + std::to_string(r), Esiti[r - 1], categoria);
            if (Esiti[r - 1] != Esiti::In_Attesa) Aggiorna_Contatori(categoria);
        }
        Num_Email_Avviate = static_cast<std::int32_t>(Esiti.size());
    }

    Cartella_Temporanea cartella_;
    prova::Messaggi_Registrati messaggi_;
};

// Saved in the middle of a run and loaded back: finished rows with their results and counters,
// the row caught in its conversation queued for a fresh lookup, the rows not reached bare.
TEST_F(File_Di_Stato, SalvatoAMetaGiroERicaricato) {
    Lista_Dopo_Un_Giro({"a@uno.it", "b@due.it", "c@tre.it", "d@quattro.it", "e@cinque.it"}, {0, 2, 30});
    const std::string file = cartella_ / "stato.dat";
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(file), "a@uno.it#_#_#4#_#_#mx1#_#_#0\r\n"
                                "b@due.it#_#_#4#_#_#mx2#_#_#2\r\n"
                                "c@tre.it#_#_#-2#_#_#mx3#_#_#30\r\n"
                                "d@quattro.it\r\n"
                                "e@cinque.it\r\n");
    const std::string colonna_stato_1(ListView1.Sotto_Voce(1, 2)),
        colonna_stato_2(ListView1.Sotto_Voce(2, 2));
    std::vector<std::string> suggerimenti;
    for (std::int32_t r : {1, 2})
        for (int i = 1; i <= 3; ++i)
            suggerimenti.emplace_back(ListView1.Tag_Sotto_Voce(r, i));

    Resetta();
    ASSERT_TRUE(Carica_Stato(file));
    EXPECT_TRUE(messaggi_.Voci.empty());
    ASSERT_EQ(ListView1.Conta(), 5);
    EXPECT_EQ(Num_Email_Totali, 5);
    EXPECT_EQ(Num_Email_Avviate, 3);
    ASSERT_EQ(Array_Stato.size(), 4u);
    EXPECT_EQ(ListView1.Testo(4), "d@quattro.it");
    EXPECT_EQ(ListView1.Sotto_Voce(1, 2), colonna_stato_1);
    EXPECT_EQ(ListView1.Sotto_Voce(2, 2), colonna_stato_2);
    // The tooltips, made when asked for rather than stored for every row, are the same texts; set
    // one, the others stay.
    std::size_t k = 0;
    for (std::int32_t r : {1, 2})
        for (int i = 1; i <= 3; ++i, ++k)
            EXPECT_EQ(ListView1.Tag_Sotto_Voce(r, i), suggerimenti[k]) << r << " " << i;
    ListView1.Imposta_Tag_Sotto_Voce(2, 2, "altro");
    EXPECT_EQ(ListView1.Tag_Sotto_Voce(2, 1), suggerimenti[3]);
    EXPECT_EQ(ListView1.Tag_Sotto_Voce(2, 2), "altro");
    EXPECT_EQ(ListView1.Tag_Sotto_Voce(2, 3), suggerimenti[5]);
    ListView1.Imposta_Tag_Sotto_Voce(2, 2, suggerimenti[4]);
    EXPECT_EQ(ListView1.Icona(1), Icone::Valida);
    EXPECT_EQ(ListView1.Icona(2), Icone::Invalida);
    EXPECT_EQ(ListView1.Icona(4), Icone::Caricata);
    EXPECT_EQ(Array_Stato[1].Fase, Fasi::Finita);
    EXPECT_EQ(Array_Stato[2].Esito, 2);
    EXPECT_EQ(Array_Stato[3].Fase, Fasi::In_Coda);
    EXPECT_EQ(Array_Stato[3].Riconnetti, 1);
    EXPECT_EQ(Array_Stato[3].Esito, Esiti::In_Attesa);
    // Its bar comes when the run takes it.
    EXPECT_EQ(Array_Stato[3].ProgBar, nullptr);
    EXPECT_EQ(FrmStart.LblEmailGood2, "1");
    EXPECT_EQ(FrmStart.LblEmailInvalide2, "1");
    EXPECT_EQ(FrmStart.LblEmailVerify2, "2");
    EXPECT_EQ(FrmStart.LblLoaded2, "5");
    EXPECT_EQ(FrmStart.Barra_Totale_Max, 5);
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, 2);
    EXPECT_EQ(FrmStart.CmdInvia_Caption, "T61");
    EXPECT_TRUE(FrmStart.CmdInvia_Abilitato);
    EXPECT_TRUE(FrmStart.CmdResetta_Abilitato);

    // Saved again, it is the same file.
    const std::string copia = cartella_ / "copia.dat";
    ASSERT_TRUE(Salva_Stato(copia));
    EXPECT_EQ(Leggi_File(copia), Leggi_File(file));
}

// The files the loader refuses or takes with a message, and how it reads what a file may hold.
TEST_F(File_Di_Stato, CasiDiCaricamento) {
    struct Caso {
        const char* nome;
        std::string contenuto;
        bool caricato;
        std::string messaggio; // "" none; "PATH" stands for " '<file>'"
        Icona_Messaggio icona;
        std::int32_t righe, avviate;
        bool invia;
    };
    const Caso casi[] = {
        {"no run yet: bare lines only", "a@x.it\r\nb@x.it\r\nc@x.it\r\n", false, "T140",
         Icona_Messaggio::Informazione, 0, 0, true},
        {"empty file", "", false, "T140", Icona_Messaggio::Informazione, 0, 0, true},
        {"every row processed", "a@x.it#_#_#4#_#_#mx#_#_#0\r\nb@x.it#_#_#4#_#_#mx#_#_#3\r\n", true, "T141",
         Icona_Messaggio::Informazione, 2, 2, false},
        // A damaged line is left out; the rest loads, and one message names the line and why.
        {"address, one separator, phase only", "a@x.it#_#_#4#_#_#mx#_#_#0\r\nb@x.it#_#_#4\r\n", true,
         "T964PATH: 1\nT960 2: T961", Icona_Messaggio::Esclamazione, 1, 1, false},
        {"two separators", "a@x.it#_#_#4#_#_#mx\r\nb@x.it#_#_#4#_#_#mx#_#_#0\r\n", true,
         "T964PATH: 1\nT960 1: T961", Icona_Messaggio::Esclamazione, 1, 1, false},
        {"phase not a number", "a@x.it#_#_#x#_#_#mx#_#_#0\r\nb@x.it#_#_#-2#_#_#mx#_#_#30\r\n", true,
         "T964PATH: 1\nT960 1: T961", Icona_Messaggio::Esclamazione, 1, 1, true},
        {"outcome not a number", "a@x.it#_#_#4#_#_#mx#_#_#ok\r\nb@x.it#_#_#4#_#_#mx#_#_#0\r\n", true,
         "T964PATH: 1\nT960 1: T961", Icona_Messaggio::Esclamazione, 1, 1, false},
        // Outcomes no row can have, pending saved as final, an address with a NUL or none: each
        // line named, all in one message.
        {"outcomes outside the set, NUL, no address",
         std::string(
             "a@x.it#_#_#4#_#_#mx#_#_#77\r\nb@x.it#_#_#4#_#_#mx#_#_#255\r\nc@x.it#_#_#4#_#_#mx#_#_#30\r\n"
             "d@x.it#_#_#4#_#_#mx#_#_#1\r\ne") +
             '\0' + "@x.it#_#_#4#_#_#mx#_#_#0\r\n#_#_#4#_#_#mx#_#_#0\r\nf@x.it#_#_#4#_#_#mx#_#_#2\r\n",
         true,
         "T964PATH: 6\nT960 1: T962 77\nT960 2: T962 255\nT960 3: T962 30\nT960 4: T962 1\nT960 5: T963\n...",
         Icona_Messaggio::Esclamazione, 1, 1, false},
        // Empty lines make no row, so the rows after them keep the numbers they were saved with.
        {"empty lines skipped",
         "\r\na@x.it#_#_#4#_#_#mx#_#_#0\r\n\r\n\r\nb@x.it#_#_#-2#_#_#mx#_#_#30\r\nc@x.it\r\n", true, "",
         Icona_Messaggio::Nessuna, 3, 2, true},
        {"lines ended by LF or CR alone", "a@x.it#_#_#4#_#_#mx#_#_#0\nb@x.it\rc@x.it", true, "",
         Icona_Messaggio::Nessuna, 3, 1, true},
        // Every row taken into the run, one still in its conversation: it is resumed, not "done".
        {"every row taken, one unfinished", "a@x.it#_#_#4#_#_#mx#_#_#0\r\nb@x.it#_#_#-2#_#_#mx#_#_#30\r\n",
         true, "", Icona_Messaggio::Nessuna, 2, 2, true},
        {"pending row still to run", "a@x.it#_#_#-2#_#_#mx#_#_#30\r\nb@x.it\r\n", true, "",
         Icona_Messaggio::Nessuna, 2, 1, true},
    };
    const std::string file = cartella_ / "stato.dat";
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Resetta();
        FrmStart = Stato_FrmStart{};
        messaggi_.Voci.clear();
        Scrivi_File(file, c.contenuto);
        // As this program saves them: the file of accept-all rows beside it (the loss of that file
        // is a case of its own, below).
        Scrivi_File(File_Accetta_Tutto(file), "");
        EXPECT_EQ(Carica_Stato(file), c.caricato);
        if (c.messaggio.empty()) {
            EXPECT_TRUE(messaggi_.Voci.empty());
        } else {
            std::string atteso = c.messaggio;
            if (const auto p = atteso.find("PATH"); p != std::string::npos)
                atteso.replace(p, 4, " '" + file + "'");
            // A load that leaves every row done says so after any other message.
            const bool fatto = c.caricato && !c.invia && c.messaggio != "T141";
            ASSERT_EQ(messaggi_.Voci.size(), fatto ? 2u : 1u);
            EXPECT_EQ(messaggi_.Voci[0].Testo, atteso);
            EXPECT_EQ(messaggi_.Voci[0].Icona, c.icona);
            if (fatto) {
                EXPECT_EQ(messaggi_.Voci[1].Testo, "T141");
            }
        }
        EXPECT_EQ(ListView1.Conta(), c.righe);
        EXPECT_EQ(Num_Email_Avviate, c.avviate);
        if (c.caricato) {
            EXPECT_EQ(FrmStart.CmdInvia_Abilitato, c.invia);
        }
    }
    // The pending row of the last case is shown, not counted.
    EXPECT_EQ(FrmStart.LblEmailVerify2, "0");
    EXPECT_EQ(FrmStart.Barra_Totale_Valore, 0);

    // A bare line among the state lines (a file edited by hand) is a row of the run still to do,
    // not one verified with outcome 0.
    Resetta();
    Scrivi_File(file, "a@x.it#_#_#4#_#_#mx#_#_#0\r\nb@x.it\r\nc@x.it#_#_#4#_#_#mx#_#_#2\r\n");
    ASSERT_TRUE(Carica_Stato(file));
    ASSERT_EQ(Num_Email_Avviate, 3);
    EXPECT_EQ(Array_Stato[2].Fase, Fasi::In_Coda);
    EXPECT_EQ(Array_Stato[2].Esito, Esiti::In_Attesa);
    EXPECT_EQ(Array_Stato[2].Riconnetti, 1);
    EXPECT_EQ(FrmStart.LblEmailVerify2, "2");
}

// A file the loader refuses as a whole, with the reason after the path: a line over the bound (the
// bound itself loads), and a stop asked through the event pump while it reads (a signal in
// orvalis-cli), which is looked at every few thousand lines.
TEST_F(File_Di_Stato, RifiutatoConIlMotivo) {
    const std::string file = cartella_ / "stato.dat";
    const std::string lunga(Massima_Riga_Stato + 1, 'a');
    for (const std::string& coda : {lunga + "\r\n", lunga}) {
        messaggi_.Voci.clear();
        Scrivi_File(file, "a@x.it#_#_#4#_#_#mx#_#_#0\r\n" + coda);
        EXPECT_FALSE(Carica_Stato(file));
        ASSERT_EQ(messaggi_.Voci.size(), 1u);
        EXPECT_EQ(messaggi_.Voci[0].Testo, "T137 '" + file + "': a line is longer than " +
                                               std::to_string(Massima_Riga_Stato) + " bytes");
        EXPECT_EQ(messaggi_.Voci[0].Icona, Icona_Messaggio::Critica);
    }
    messaggi_.Voci.clear();
    Scrivi_File(file,
                "a@x.it#_#_#-2#_#_#mx#_#_#30\r\n" + std::string(Massima_Riga_Stato - 5, 'b') + "@x.it\r\n");
    ASSERT_TRUE(Carica_Stato(file));
    EXPECT_EQ(ListView1.Conta(), 2);

    struct Pompa_Fermata final : Pompa_Eventi {
        void Esegui() override {}
        bool Caricamento_Interrotto() override { return true; }
    } pompa;
    Pompa_Eventi* prima = Imposta_Pompa(&pompa);
    std::string testo;
    for (int i = 1; i <= 10000; ++i)
        testo += "r" + std::to_string(i) + "@x.it#_#_#4#_#_#mx#_#_#0\r\n";
    Scrivi_File(file, testo);
    messaggi_.Voci.clear();
    Resetta();
    const bool caricato = Carica_Stato(file);
    Imposta_Pompa(prima);
    EXPECT_FALSE(caricato);
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T137 '" + file + "': T966 4096");
    EXPECT_LT(ListView1.Conta(), 4096);
}

// The mark of a valid row whose domain accepts any address: kept in the file beside the state file
// (number and address of each marked row), the state file itself as it always is; read back with
// its note and counter where the row is still a valid one with that address, else passed over.
TEST_F(File_Di_Stato, SegnoDelDominioCheAccettaTutto) {
    TestiLingua[Testi::Nota_Dominio_Accetta_Tutto] = "T909";
    Lista_Dopo_Un_Giro({"a@tutto.it", "b@altro.it", "c@tutto.it"}, {0, 0, 2});
    Segna_Accetta_Tutto(1);
    const std::string file = cartella_ / "stato.dat", accanto = File_Accetta_Tutto(file);
    ASSERT_TRUE(Salva_Stato(file));
    const std::string stato = "a@tutto.it#_#_#4#_#_#mx1#_#_#0\r\n"
                              "b@altro.it#_#_#4#_#_#mx2#_#_#0\r\n"
                              "c@tutto.it#_#_#4#_#_#mx3#_#_#2\r\n";
    EXPECT_EQ(Leggi_File(file), stato);
    EXPECT_EQ(Leggi_File(accanto), "1\ta@tutto.it\r\n");
    struct Caso {
        const char* nome;
        const char* accanto; // nullptr: no such file
        std::vector<bool> segnate;
    };
    const Caso casi[] = {
        {"as saved", "1\ta@tutto.it\r\n", {true, false, false}},
        {"none marked", "", {false, false, false}},
        {"none beside it", nullptr, {false, false, false}},
        {"an invalid row", "3\tc@tutto.it\r\n", {false, false, false}},
        {"another address", "1\tz@tutto.it\r\n", {false, false, false}},
        {"lines that say nothing",
         "9\ta@tutto.it\r\nx\r\n\r\n-1\tb@altro.it\r\n2\tb@altro.it",
         {false, true, false}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Resetta();
        FrmStart = Stato_FrmStart{};
        messaggi_.Voci.clear();
        Scrivi_File(file, stato);
        std::filesystem::remove(accanto);
        if (c.accanto) Scrivi_File(accanto, c.accanto);
        ASSERT_TRUE(Carica_Stato(file));
        // Without the file beside it the marks are gone, and that is said once, naming it.
        const std::string mancante = "T973 '" + accanto + "'";
        int detto = 0;
        for (const auto& v : messaggi_.Voci)
            detto += v.Testo == mancante;
        EXPECT_EQ(detto, c.accanto ? 0 : 1);
        int quante = 0;
        for (std::size_t r = 1; r <= c.segnate.size(); ++r) {
            EXPECT_EQ(Array_Stato[r].Accetta_Tutto, c.segnate[r - 1]) << r;
            EXPECT_EQ(ListView1.Sotto_Voce(static_cast<std::int32_t>(r), 3) == "T909", c.segnate[r - 1]) << r;
            quante += c.segnate[r - 1];
        }
        EXPECT_EQ(Email_Accetta_Tutto, quante);
        EXPECT_EQ(FrmStart.LblEmailAcceptAll2, std::to_string(quante));
    }
    // Saved again with valid rows none of them marked, the file beside it is emptied (one left from
    // before would mark rows of this state); with no valid row it goes.
    Resetta();
    Lista_Dopo_Un_Giro({"a@tutto.it"}, {0});
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(accanto), "");
    Resetta();
    Lista_Dopo_Un_Giro({"c@tutto.it", "d@tutto.it"}, {2});
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_FALSE(std::filesystem::exists(accanto));
    // A state of valid rows loads without a word when the file is there.
    Resetta();
    Lista_Dopo_Un_Giro({"a@tutto.it", "e@altro.it"}, {0});
    ASSERT_TRUE(Salva_Stato(file));
    Resetta();
    messaggi_.Voci.clear();
    ASSERT_TRUE(Carica_Stato(file));
    EXPECT_TRUE(messaggi_.Voci.empty());
}

// An empty list has no state to save: refused with a message, no file written (it could not be
// loaded again), an older file left as it was.
TEST_F(File_Di_Stato, ListaVuotaNonSiSalva) {
    const std::string file = cartella_ / "vuoto.dat";
    EXPECT_FALSE(Salva_Stato(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    Scrivi_File(file, "a@x.it#_#_#4#_#_#mx#_#_#2\r\n");
    EXPECT_FALSE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(file), "a@x.it#_#_#4#_#_#mx#_#_#2\r\n");
    ASSERT_EQ(messaggi_.Voci.size(), 2u);
    EXPECT_EQ(messaggi_.Voci[0].Testo, "T972");
    EXPECT_EQ(messaggi_.Voci[0].Icona, Icona_Messaggio::Informazione);
}

// The reply that decided each row: kept in the file beside the state file (the state file as it
// always is) and given back on load to the finished rows that still have that address.
TEST_F(File_Di_Stato, RisposteAccantoAlFileDiStato) {
    Lista_Dopo_Un_Giro({"a@x.it", "b@x.it", "c@x.it"}, {2, 0, 11});
    Prova_Esito p;
    p.Passo = "RCPT TO";
    p.Codice = 550;
    p.Esteso = "5.1.1";
    p.Testo = "550 5.1.1 <a@x.it>: no such user\\n550 tab\\x09here";
    Array_Stato[1].Prova = std::make_shared<const Prova_Esito>(p);
    Array_Stato[3].Prova = std::make_shared<const Prova_Esito>(Prova_Della_Connessione("Connection refused"));
    const std::string file = cartella_ / "stato.dat", accanto = File_Risposte(file);
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(file), "a@x.it#_#_#4#_#_#mx1#_#_#2\r\nb@x.it#_#_#4#_#_#mx2#_#_#0\r\n"
                                "c@x.it#_#_#4#_#_#mx3#_#_#11\r\n");
    EXPECT_EQ(Leggi_File(accanto), "1\tRCPT TO\t550\t5.1.1\t" + p.Testo +
                                       "\ta@x.it\r\n"
                                       "3\tconnect\t0\t\tConnection refused\tc@x.it\r\n");
    Resetta();
    ASSERT_TRUE(Carica_Stato(file));
    ASSERT_TRUE(Array_Stato[1].Prova);
    EXPECT_EQ(Array_Stato[1].Prova->Passo, "RCPT TO");
    EXPECT_EQ(Array_Stato[1].Prova->Codice, 550);
    EXPECT_EQ(Array_Stato[1].Prova->Esteso, "5.1.1");
    EXPECT_EQ(Array_Stato[1].Prova->Testo, p.Testo);
    EXPECT_FALSE(Array_Stato[2].Prova);
    ASSERT_TRUE(Array_Stato[3].Prova);
    EXPECT_EQ(Array_Stato[3].Prova->Passo, "connect");
    // A row whose address changed is passed over, and so are lines that say nothing.
    Scrivi_File(accanto, "1\tRCPT TO\t550\t5.1.1\tx\tz@x.it\r\nbad\r\n9\tHELO\t1\t\tx\ta@x.it\r\n");
    Resetta();
    ASSERT_TRUE(Carica_Stato(file));
    for (std::size_t r = 1; r <= 3; ++r)
        EXPECT_FALSE(Array_Stato[r].Prova) << r;
    // Saved again with no reply to keep, the file beside it goes.
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_FALSE(std::filesystem::exists(accanto));
}

// A row whose text holds the separator (never an address) is written so that it cannot split its
// line; every other row of the file is as it always is, and the file loads whole.
TEST_F(File_Di_Stato, SeparatoreNelTesto) {
    Lista_Dopo_Un_Giro({"a@x.it", "strano#_#_#testo", "b@x.it", "ancora#_#_#4#_#_#"}, {0, 2});
    const std::string file = cartella_ / "stato.dat";
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(file), "a@x.it#_#_#4#_#_#mx1#_#_#0\r\n"
                                "strano#_# _#testo#_#_#4#_#_#mx2#_#_#2\r\n"
                                "b@x.it\r\n"
                                "ancora#_# _#4#_# _#\r\n");
    ASSERT_TRUE(Carica_Stato(file));
    EXPECT_TRUE(messaggi_.Voci.empty());
    ASSERT_EQ(ListView1.Conta(), 4);
    EXPECT_EQ(ListView1.Testo(2), "strano#_# _#testo");
    EXPECT_EQ(Num_Email_Avviate, 2);
    EXPECT_EQ(ListView1.Testo(3), "b@x.it");

    // A text ending in "#_" would make a separator with the one after it.
    Resetta();
    Lista_Dopo_Un_Giro({"fine#_", "c@x.it"}, {2, 0});
    ASSERT_TRUE(Salva_Stato(file));
    EXPECT_EQ(Leggi_File(file), "fine#_ #_#_#4#_#_#mx1#_#_#2\r\nc@x.it#_#_#4#_#_#mx2#_#_#0\r\n");
    ASSERT_TRUE(Carica_Stato(file));
    ASSERT_EQ(ListView1.Conta(), 2);
    EXPECT_EQ(Num_Email_Avviate, 2);
    EXPECT_EQ(ListView1.Sotto_Voce(1, 1), "mx1");
    EXPECT_EQ(ListView1.Testo(2), "c@x.it");
}

// A save that fails half-way (here: the file size limit, as a full disk) leaves the old file as it
// was and nothing else behind, and says so with the routine error report.
TEST_F(File_Di_Stato, SalvataggioFallitoLasciaIlVecchioFile) {
    std::vector<std::string> molti;
    for (int i = 0; i < 20000; ++i)
        molti.push_back("indirizzo" + std::to_string(i) + "@esempio.it");
    Lista_Dopo_Un_Giro(molti, {0});
    const std::string file = cartella_ / "stato.dat";
    Scrivi_File(file, "vecchio#_#_#4#_#_#mx#_#_#0\r\n");
    {
        rlimit prima{};
        getrlimit(RLIMIT_FSIZE, &prima);
        const auto segnale = std::signal(SIGXFSZ, SIG_IGN);
        rlimit piccolo = prima;
        piccolo.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &piccolo);
        const bool scritto = Salva_Stato(file);
        setrlimit(RLIMIT_FSIZE, &prima);
        std::signal(SIGXFSZ, segnale);
        EXPECT_FALSE(scritto);
    }
    EXPECT_EQ(Leggi_File(file), "vecchio#_#_#4#_#_#mx#_#_#0\r\n");
    for (const auto& f : std::filesystem::directory_iterator(cartella_.Percorso()))
        EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();
    ASSERT_EQ(messaggi_.Voci.size(), 1u);
    EXPECT_EQ(messaggi_.Voci[0].Testo.rfind("Errore nella routine 'Salva_Stato' riga ", 0), 0u)
        << messaggi_.Voci[0].Testo;
}

TEST(Rapporto, CategoriePerEsito) {
    for (int esito = 0; esito <= 255; ++esito) {
        SCOPED_TRACE(esito);
        const int attesa = esito == 0 ? Categorie_Rapporto::Valida
                           : (esito == 2 || esito == 3 || esito == 4 || esito == 9 || esito == 17)
                               ? Categorie_Rapporto::Invalida
                               : Categorie_Rapporto::Non_Verificata;
        EXPECT_EQ(Categoria_Rapporto(esito), attesa);
    }
    // A connection that failed everywhere, a full mailbox, a server short of room: never invalid,
    // in the report as on the counters.
    for (int esito : {11, 13, 16}) {
        EXPECT_EQ(Classifica_Esito(esito), Categorie::Non_Verificata);
        EXPECT_EQ(Categoria_Rapporto(esito), Categorie_Rapporto::Non_Verificata);
    }
}

TEST_F(File_Di_Stato, RigheEScelteDelRapporto) {
    const std::string sessanta(60 - 5, 'x');
    struct Riga {
        std::string indirizzo, stato;
        bool solo;
        std::string attesa;
    };
    const Riga righe[] = {
        {"a@b.it", "OK", false, "a@b.it" + std::string(54, ' ') + "===> OK"},
        {sessanta + "@b.it", "OK", false, sessanta + "@b.it===> OK"},
        {sessanta + "x@b.it", "OK", false, sessanta + "x@b.it===> OK"},
        {"a@b.it", "", false, "a@b.it" + std::string(54, ' ') + "===> T165"},
        {"àè@b.it", "OK", false, "àè@b.it" + std::string(53, ' ') + "===> OK"},
        {"a@b.it", "OK", true, "a@b.it"},
    };
    for (const auto& r : righe)
        EXPECT_EQ(Riga_Rapporto(r.indirizzo, r.stato, r.solo), r.attesa);

    Lista_Dopo_Un_Giro({"v@x.it", "i@x.it", "n@x.it", "p@x.it", "fuori@x.it"}, {0, 3, 10, 30});
    const auto riga = [](std::int32_t r) {
        return Riga_Rapporto(ListView1.Testo(r), ListView1.Sotto_Voce(r, 2), false) + "\r\n";
    };
    struct Scelta {
        Scelta_Rapporto scelta;
        std::string attesa;
    };
    const Scelta scelte[] = {
        {{true, false, false, false}, riga(1)},
        {{true, false, false, true}, "v@x.it\r\n"},
        {{false, true, false, false}, riga(2)},
        {{false, false, true, false}, riga(3) + riga(4)},
        {{true, true, true, false}, riga(1) + riga(2) + riga(3) + riga(4)},
    };
    const std::string file = cartella_ / "rapporto.txt";
    for (const auto& s : scelte) {
        std::string errore;
        ASSERT_TRUE(Scrivi_Rapporto(file, s.scelta, errore)) << errore;
        EXPECT_EQ(Leggi_File(file), s.attesa);
    }

    // No run started: an empty file. A folder that is not there: an error and no file.
    Num_Email_Avviate = 0;
    std::string errore;
    ASSERT_TRUE(Scrivi_Rapporto(file, {}, errore));
    EXPECT_EQ(Leggi_File(file), "");
    EXPECT_FALSE(Scrivi_Rapporto(cartella_ / "manca/rapporto.txt", {}, errore));
    EXPECT_FALSE(errore.empty());
    EXPECT_FALSE(std::filesystem::exists(cartella_ / "manca"));
}

} // namespace
} // namespace orvalis
