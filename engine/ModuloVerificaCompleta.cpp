#include "engine/ModuloVerificaCompleta.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/ModuloVerificaEmail.h"
#include "engine/QueryMX.h"
#include "engine/Risultati.h"
#include "engine/Sintassi.h"
#include "engine/Socket.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Orologio.h"
#include "platform/Rete.h"

#include <algorithm>
#include <vector>

namespace orvalis {
namespace {

Interfaccia_Lista_Verificata nessuna_lista;
Interfaccia_Lista_Verificata* lista_verificata = &nessuna_lista;

bool In_Coda(std::int32_t Riga) {
    return Array_Stato[static_cast<std::size_t>(Riga)].Fase < Fasi::Finita;
}

void Chiudi_Connessione(Stato_Indirizzo& s) {
    if (s.Socket > 0) {
        std::int32_t errore = 0;
        SockClose(s.Socket, errore);
    }
    s.Socket = 0;
}

} // namespace

Interfaccia_Lista_Verificata& Lista_Verificata() {
    return *lista_verificata;
}
Interfaccia_Lista_Verificata* Imposta_Lista_Verificata(Interfaccia_Lista_Verificata* L) {
    Interfaccia_Lista_Verificata* prima = lista_verificata == &nessuna_lista ? nullptr : lista_verificata;
    lista_verificata = L ? L : &nessuna_lista;
    return prima;
}

std::int32_t Restituisci_Num_Email_In_Coda() {
    try {
        std::int32_t conta = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r)
            if (In_Coda(r)) ++conta;
        return conta;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Restituisci_Num_Email_In_Coda", 1, e);
        return 0;
    }
}

std::int32_t Trova_Email_In_Coda(std::int32_t Posizione) {
    try {
        std::int32_t trovate = 0, ultima = 0;
        for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
            if (!In_Coda(r)) continue;
            ++trovate;
            ultima = r;
            if (trovate == Posizione) return r;
        }
        return ultima;
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Trova_Email_In_Coda", 1, e);
        return 0;
    }
}

void Verifica_Email_ListView(std::int32_t Riga_ListView, int Tipo_Chiamata, std::uint8_t& EsitoVerifica) {
    int passo = 1;
    try {
        const std::int32_t r = Riga_ListView;
        if (r > Num_Email_Totali || Stop_Verifica) return;
        const bool completa = GlobalSetting.Performance_Verify_Type == 0;
        Stato_Indirizzo& stato = Array_Stato.at(static_cast<std::size_t>(r));

        passo = 2;
        ListView1.Imposta_Icona(r, Icone::In_Corso);
        const std::string indirizzo = std::string(Senza_Blank_Finali(ListView1.Testo(r)));
        const std::string dominio = Dominio_Di(indirizzo);
        ClsProgBar_LstView* barra = nullptr;
        std::string server_mx;
        bool sintassi = true;

        if (Tipo_Chiamata == 0) {
            passo = 3;
            ListView1.Imposta_Sotto_Voce(r, 3, Traduci(Testi::Cella_Verifica_In_Corso));
            ListView1.Imposta_Colore_Sotto_Voce(r, 3, Colori_Righe::In_Verifica);
            sintassi = Controlla_Sintassi(indirizzo);
            if (completa) CreaProgressBar(r, barra);
            if (sintassi) {
                if (completa) {
                    IncrementaProgBar(barra, false);
                    stato.ProgBar = barra;
                }
                ListView1.Imposta_Sotto_Voce(r, 1, Traduci(Testi::Cella_Verifica_In_Corso));
                ListView1.Imposta_Colore_Sotto_Voce(r, 3, Colori_Righe::In_Verifica);
                Imposta_Stato(Traduci(Testi::Barra_Stato_Ricerca_Server_Mx));
                server_mx = Controlla_ServerMX(dominio, r, EsitoVerifica);
            } else {
                EsitoVerifica = Esiti::Sintassi_Errata;
                stato.Fase = Fasi::Finita;
                // A bar made for a row that ends here is let go with the row.
                if (barra && !stato.ProgBar) stato.ProgBar = barra;
            }
        } else {
            passo = 4;
            barra = stato.ProgBar;
            if (!barra && completa) MsgBox("Errore è stato passato un' indice sbagliato");
            server_mx = std::string(ListView1.Sotto_Voce(r, 1));
            if (stato.Riconnetti == 1 && stato.Fase < Fasi::Abbandonata) {
                server_mx = Controlla_ServerMX(dominio, r, EsitoVerifica);
                ListView1.Imposta_Sotto_Voce(r, 1, server_mx);
            }
        }

        passo = 5;
        if (!completa) {
            if (EsitoVerifica != Esiti::Valido && !sintassi) EsitoVerifica = Esiti::Sintassi_Errata;
        } else if (stato.Fase > Fasi::Finita) {
            // Given up by the final time-out: its connection is of no further use.
            EsitoVerifica = Esiti::Timeout_Finale;
            Chiudi_Connessione(stato);
        } else if (sintassi && !server_mx.empty() && stato.Fase < Fasi::Finita) {
            passo = 6;
            Verifica_Email(r, server_mx, GlobalSetting.General_MAIL_FROM, indirizzo, EsitoVerifica, barra);
        }

        if (EsitoVerifica == Esiti::In_Attesa) return;

        passo = 7;
        if (completa) Rimuovi_ProgressBar(stato.ProgBar, r);
        int categoria = -1;
        AggiornaRisultatoListView(r, indirizzo, server_mx, EsitoVerifica, categoria);
        Aggiorna_Contatori(categoria);
        if (EsitoVerifica == Esiti::Invio_Fallito)
            ScriviLog(Traduci(Testi::Log_Errore_Invio), Tipo_Log::Semplice);
        if (GlobalSetting.MailingList_Create == 1 && FrmStart.Lista_Verificata_Disattivata == 0 &&
            !FrmStart.Connessione_Lista_Verificata.empty())
            Lista_Verificata().Elimina_Email(EsitoVerifica, indirizzo);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("Verifica_Email_ListView", passo, e);
    }
}

void Richiedi_Sospensione() {
    if (MsgBox(Traduci(Testi::Domanda_Sospendere_Verifica), Icona_Messaggio::Domanda,
               Pulsanti_Messaggio::SiNo) != Risposta_Messaggio::Si)
        return;
    Stop_Verifica = -1;
    FrmStart.CmdInvia_Abilitato = true;
    FrmStart.CmdInvia_Caption = Traduci(Testi::Pulsante_Continua);
    FrmStart.CmdAnnulla_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = true;
    Notifica_Finestra();
}

namespace {

// What the run's loop carries from one turn to the next.
struct Giro_Verifica {
    std::int32_t Ogni = 1; // queued rows are revisited every this many started rows
    std::uint32_t Timeout_Finale_Ms = 0;
    Coda_Righe Coda;
    std::int32_t Conta_Coda = 0, Posizione = 0;
    bool Intake_Finita = false, Passata_Registrata = false, Fumetto_Mostrato = false;
    std::uint32_t Fine_Intake = 0, Ultima_Passata = 0;
};

// A run needs the Internet and a list to verify; false, after telling the user, when one is missing.
bool Verifica_Possibile() {
    if (!Connessione_Internet()) {
        MsgBox(Traduci(Testi::Messaggio_Nessuna_Connessione), Icona_Messaggio::Informazione);
        return false;
    }
    Num_Email_Totali = ListView1.Conta();
    if (Num_Email_Totali == 0) {
        MsgBox(Traduci(Testi::Messaggio_Lista_Vuota), Icona_Messaggio::Informazione);
        return false;
    }
    return true;
}

// The overall bar, the run's values and the buttons as a run starts.
void Inizia_Esecuzione() {
    FrmStart.Barra_Totale_Max = Num_Email_Totali;
    if (Num_Email_Avviate == 0) FrmStart.Barra_Totale_Valore = 0;
    Prepara_Verifica();

    Stop_Verifica = 0;
    FrmStart.CmdAnnulla_Abilitato = true;
    FrmStart.CmdInvia_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = false;
    Notifica_Finestra();
}

// The loop's settings and queue. A run resumed with every row already started goes straight to
// passing through the queue.
void Prepara_Giro(Giro_Verifica& G) {
    G.Ogni = std::max<std::int32_t>(1, GlobalSetting.Performance_Refresh_Email);
    G.Timeout_Finale_Ms =
        static_cast<std::uint32_t>(std::max(0, GlobalSetting.Performance_Final_TimeOut)) * 60000u;
    G.Coda.Ricostruisci(Num_Email_Totali);
    if (Num_Email_Avviate == Num_Email_Totali) {
        G.Conta_Coda = 1;
        G.Intake_Finita = true;
        G.Fine_Intake = timeGetTime();
    }
}

// Every thousand started rows the socket layer is started afresh.
void Rinnova_Socket() {
    std::int32_t errore = 0;
    SockCleanup(errore);
    SockStartup(errore);
}

// Whether this turn carries a queued row on rather than starting the next one: always once every
// row is started, before that every Ogni started rows until the queue has been passed through.
bool Turno_Della_Coda(const Giro_Verifica& G) {
    return G.Conta_Coda > 0 && (Num_Email_Avviate == Num_Email_Totali ||
                                (Num_Email_Avviate % G.Ogni == 0 && G.Posizione < G.Conta_Coda));
}

// Carries the queued row at the current position one step on. Once every row is started, the first
// row of a pass is given up while the queue holds the most rows allowed, and any row once the final
// time-out has passed between the end of the intake and the last pass.
void Rivisita_In_Coda(Giro_Verifica& G) {
    const std::int32_t riga = G.Coda.Riga_Alla_Posizione(G.Posizione);
    ++G.Posizione;
    if (riga > 0) {
        if (G.Intake_Finita &&
            ((G.Conta_Coda >= GlobalSetting.Performance_Max_Email && G.Posizione == 2) ||
             (G.Passata_Registrata && Ms_Trascorsi(G.Fine_Intake, G.Ultima_Passata) > G.Timeout_Finale_Ms)))
            Array_Stato[static_cast<std::size_t>(riga)].Fase = Fasi::Abbandonata;
        std::uint8_t esito = 0;
        Verifica_Email_ListView(riga, 1, esito);
        G.Coda.Aggiorna(riga);
    }
    if (Num_Email_Avviate == Num_Email_Totali) {
        // Past the last queued row the pass starts again from the first. (Going back as soon as the
        // position reaches the count would never visit the last queued row while the ones before
        // it wait on silent servers.)
        if (G.Posizione > G.Conta_Coda) G.Posizione = 1;
        G.Ultima_Passata = timeGetTime();
        G.Passata_Registrata = true;
        if (!G.Fumetto_Mostrato && G.Conta_Coda > 0) {
            G.Fumetto_Mostrato = true;
            Interfaccia().MostraMessaggioTray(Traduci(Testi::Fumetto_Indirizzi_Avviati),
                                              Traduci(Testi::Fumetto_Verifica_In_Corso), 5);
        }
    }
}

// Takes the next row of the list into the run and starts its verification.
void Avvia_Prossima_Riga(Giro_Verifica& G) {
    G.Posizione = 1;
    Array_Stato.push_back(Stato_Indirizzo{});
    ++Num_Email_Avviate;
    Array_Stato.back().Fase = Fasi::In_Coda;
    Array_Stato.back().Esito = Esiti::In_Attesa;
    const std::int32_t riga = Num_Email_Avviate;
    G.Coda.Aggiorna(riga);
    std::uint8_t esito = 0;
    Verifica_Email_ListView(riga, 0, esito);
    G.Coda.Aggiorna(riga);
    if (FrmStart.ChkScroll) Interfaccia().Mostra_Riga(riga);
    if (riga == Num_Email_Totali) {
        G.Intake_Finita = true;
        G.Fine_Intake = timeGetTime();
    }
}

// Rows left unfinished (a suspension, possibly in the middle of a conversation) go back to the
// queue: a later run looks their exchanger up again over a new connection. Their current
// connections are closed here rather than left open.
void Rimetti_In_Coda_Le_Incompiute() {
    for (std::int32_t r = 1; r <= Num_Email_Avviate; ++r) {
        Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase >= Fasi::Finita) continue;
        Chiudi_Connessione(s);
        s.Fase = Fasi::In_Coda;
        s.Riconnetti = 1;
        if (s.ProgBar) s.ProgBar->Imposta_Value(20);
    }
    FrmStart.LblEmailcoda2 = std::to_string(Restituisci_Num_Email_In_Coda());
}

// The socket layer, the window and the verified copy at the end of a run, completed or suspended.
void Concludi_Esecuzione(bool Sospesa) {
    std::int32_t errore = 0;
    SockCleanup(errore);
    FrmStart.CmdAnnulla_Abilitato = false;
    FrmStart.CmdResetta_Abilitato = true;
    if (Sospesa) {
        Imposta_Stato(Traduci(Testi::Barra_Stato_Verifica_Sospesa));
    } else {
        Imposta_Stato(Traduci(Testi::Verifica_Completata));
        if (!(GlobalSetting.MailingList_Create == 1 && !FrmStart.Connessione_Lista_Verificata.empty()))
            Interfaccia().MostraMessaggioTray(Traduci(Testi::Fumetto_Lista_Verificata),
                                              Traduci(Testi::Verifica_Completata), 25);
    }
    Lista_Verificata().Concludi_Lista_Verificata();
    Notifica_Finestra();
}

} // namespace

void VerificaCompleta() {
    // A second run started from inside the first one's wait would take the first one's rows.
    if (Verifica_In_Corso()) return;
    const Guardia_Verifica_In_Corso guardia;
    int passo = 1;
    bool iniziata = false;
    try {
        if (!Verifica_Possibile()) return;
        passo = 2;
        iniziata = true;
        Inizia_Esecuzione();

        Giro_Verifica giro;
        Prepara_Giro(giro);
        Lista_Verificata().Prepara_Lista_Verificata();
        Array_Stato.reserve(static_cast<std::size_t>(Num_Email_Totali) + 1);

        do {
            // A fault in one turn is reported and the run goes on with the next one, as the per-row
            // visit does with its own faults; the turns that follow still move the run on.
            try {
                passo = 3;
                if (Num_Email_Avviate % 1000 == 0) Rinnova_Socket();
                passo = 4;
                if (Turno_Della_Coda(giro))
                    Rivisita_In_Coda(giro);
                else
                    Avvia_Prossima_Riga(giro);
                if (Stop_Verifica) break;
                passo = 5;
                giro.Conta_Coda = giro.Coda.Conta();
                FrmStart.LblEmailcoda2 = std::to_string(giro.Conta_Coda);
                Notifica_Finestra();
            } catch (const std::exception& e) {
                Segnala_Errore_Routine("VerificaCompleta", passo, e);
                if (Stop_Verifica) break;
                giro.Conta_Coda = giro.Coda.Conta();
            }
        } while (giro.Conta_Coda > 0 || Num_Email_Avviate < Num_Email_Totali);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("VerificaCompleta", passo, e);
    }

    // The run ends the same way whatever happened above: unfinished rows back in the queue, the
    // buttons and the verified copy brought to their end-of-run state.
    if (!iniziata) return;
    passo = 6;
    try {
        const bool sospesa = Stop_Verifica != 0;
        Rimetti_In_Coda_Le_Incompiute();
        Concludi_Esecuzione(sospesa);
    } catch (const std::exception& e) {
        Segnala_Errore_Routine("VerificaCompleta", passo, e);
    }
}

} // namespace orvalis
