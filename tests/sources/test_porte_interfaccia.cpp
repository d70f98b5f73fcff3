#include "common/Condivisi.h"
#include "common/Interfacce.h"
#include "core/Log.h"
#include "engine/Barre.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/ModuloVerificaCompleta.h"
#include "engine/Stato_FrmStart.h"
#include "sources/Caricamento.h"
#include "sources/Porte_Interfaccia.h"
#include "tests/support/Supporto.h"

#include <array>
#include <gtest/gtest.h>

namespace orvalis {
namespace {

// One implementation of every port, each noting that it was reached.
struct Finte {
    enum Porta { Messaggi, Pompa, Terminazione, Verifica, Finestra, Barre, Lista, Tabelle, Quante };
    using Raggiunte = std::array<bool, Quante>;

    struct Messaggi_Finti final : Interfaccia_Messaggi {
        Risposta_Messaggio Mostra(const std::string&, const std::string&, Icona_Messaggio,
                                  Pulsanti_Messaggio) override {
            raggiunta = true;
            return Risposta_Messaggio::Ok;
        }
        bool raggiunta = false;
    } messaggi;
    struct Pompa_Finta final : Pompa_Eventi {
        void Esegui() override { raggiunta = true; }
        bool raggiunta = false;
    } pompa;
    struct Verifica_Finta final : Interfaccia_Verifica {
        void MostraMessaggioTray(const std::string&, const std::string&, int) override { raggiunta = true; }
        bool raggiunta = false;
    } verifica;
    struct Finestra_Finta final : Osservatore_Finestra {
        void Finestra_Cambiata() override { raggiunta = true; }
        bool raggiunta = false;
    } finestra;
    struct Barre_Finte final : Osservatore_Barre {
        void Barra_Cambiata(const ClsProgBar_LstView&) override { raggiunta = true; }
        void Barra_Rimossa(std::int32_t) override {}
        bool raggiunta = false;
    } barre;
    struct Lista_Finta final : Interfaccia_Lista_Verificata {
        void Prepara_Lista_Verificata() override { raggiunta = true; }
        bool raggiunta = false;
    } lista;
    struct Tabelle_Finte final : Interfaccia_FrmTabelle {
        void Mostra(Logica_FrmTabelle& Form) override {
            raggiunta = true;
            Form.Annulla();
        }
        bool raggiunta = false;
    } tabelle;
    // A plain function cannot note anything in an object: the handler throws instead of ending.
    static void Termina_Lanciando(int Codice) { throw Codice; }

    Porte_Interfaccia Tutte() {
        Porte_Interfaccia p;
        p.Messaggi = &messaggi;
        p.Pompa = &pompa;
        p.Terminazione = &Termina_Lanciando;
        p.Verifica = &verifica;
        p.Finestra = &finestra;
        p.Barre = &barre;
        p.Lista_Verificata = &lista;
        p.FrmTabelle = &tabelle;
        return p;
    }

    // Goes through every port the way the program does and tells which of these were reached.
    // The termination port is tried only where it is known to throw (Termina_Attesa), since the
    // built-in one ends the process.
    Raggiunte Usa(bool Termina_Attesa) {
        MsgBox("prova");
        DoEvents();
        bool terminazione = false;
        if (Termina_Attesa) {
            try {
                Termina_Programma(7);
            } catch (int codice) {
                terminazione = codice == 7;
            }
        }
        Interfaccia().MostraMessaggioTray("prova", "Orvalis", 1);
        Notifica_Finestra();
        ClsProgBar_LstView* barra = nullptr;
        CreaProgressBar(1, barra);
        Rimuovi_ProgressBar(barra, 1);
        Lista_Verificata().Prepara_Lista_Verificata();
        Apri_File(std::string(ORVALIS_FIXTURES_GENERATI) + "/rubrica.xls");
        Raggiunte r{messaggi.raggiunta, pompa.raggiunta, terminazione,    verifica.raggiunta,
                    finestra.raggiunta, barre.raggiunta, lista.raggiunta, tabelle.raggiunta};
        messaggi.raggiunta = pompa.raggiunta = verifica.raggiunta = finestra.raggiunta = barre.raggiunta =
            lista.raggiunta = tabelle.raggiunta = false;
        return r;
    }
};

constexpr Finte::Raggiunte Nessuna{};
constexpr Finte::Raggiunte Ognuna{true, true, true, true, true, true, true, true};

class Porte : public ::testing::Test {
protected:
    void SetUp() override {
        CartellaProgramma = dir_.Percorso();
        Azzera_Lavagna();
    }
    prova::Cartella_Temporanea dir_;
};

TEST_F(Porte, LaGuardiaInstallaOgniPortaERimetteIPredefiniti) {
    Finte f;
    {
        const Guardia_Porte_Interfaccia guardia(f.Tutte());
        EXPECT_EQ(f.Usa(true), Ognuna);
    }
    EXPECT_EQ(f.Usa(false), Nessuna);
}

// Empty members leave their ports as they are, nullptr puts back the built-in default, and the
// answer of an installation undoes it; guards end in reverse order and put back the set before.
TEST_F(Porte, VuotoLasciaNullptrRimettePredefinito) {
    Finte sotto, sopra;
    const Guardia_Porte_Interfaccia base(sotto.Tutte());

    Porte_Interfaccia parziale;
    parziale.Pompa = &sopra.pompa;
    parziale.Verifica = nullptr;
    {
        const Guardia_Porte_Interfaccia guardia(parziale);
        Finte::Raggiunte attese_sotto = Ognuna;
        attese_sotto[Finte::Pompa] = attese_sotto[Finte::Verifica] = false;
        EXPECT_EQ(sotto.Usa(true), attese_sotto);
        Finte::Raggiunte attese_sopra{};
        attese_sopra[Finte::Pompa] = true;
        EXPECT_EQ(sopra.Usa(false), attese_sopra);
    }
    EXPECT_EQ(sotto.Usa(true), Ognuna);
    EXPECT_EQ(sopra.Usa(false), Nessuna);

    // Without a guard: installing the answer puts back exactly the two ports.
    const Porte_Interfaccia prima = Installa_Porte_Interfaccia(parziale);
    EXPECT_FALSE(prima.Messaggi || prima.Terminazione || prima.Finestra || prima.Barre ||
                 prima.Lista_Verificata || prima.FrmTabelle);
    ASSERT_TRUE(prima.Pompa && prima.Verifica);
    EXPECT_EQ(*prima.Pompa, &sotto.pompa);
    EXPECT_EQ(*prima.Verifica, &sotto.verifica);
    Installa_Porte_Interfaccia(prima);
    EXPECT_EQ(sotto.Usa(true), Ognuna);

    // A default answers as nullptr, so that it can be put back as one.
    Porte_Interfaccia predefinita;
    predefinita.Messaggi = nullptr;
    {
        const Guardia_Porte_Interfaccia senza_messaggi(predefinita);
        const Porte_Interfaccia ancora = Installa_Porte_Interfaccia(predefinita);
        ASSERT_TRUE(ancora.Messaggi);
        EXPECT_EQ(*ancora.Messaggi, nullptr);
        EXPECT_FALSE(sotto.Usa(true)[Finte::Messaggi]);
    }
    EXPECT_EQ(sotto.Usa(true), Ognuna);
}

} // namespace
} // namespace orvalis
