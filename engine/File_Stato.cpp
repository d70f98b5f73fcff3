#include "engine/File_Stato.h"

#include "common/Interfacce.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Risultati.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"
#include "platform/Orologio.h"
#include "platform/Testo_Ascii.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvalis {

namespace {

// Where the separator starts in Testo from Da on, in any case; npos when nowhere.
std::size_t Trova_Separatore(std::string_view Testo, std::size_t Da = 0) {
    // The separator has no letters, so its case cannot differ: a plain search is a case-blind one.
    return Testo.find(Separatore_Stato, Da);
}

bool Intero(std::string_view Testo, long long& Valore) {
    std::string_view t = Testo;
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), Valore);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Marks again the rows the file beside the state file names, where they still are valid rows with
// the same address.
// A state with valid rows always has that file beside it (empty when none is marked): when it is
// missing the marks are lost, and the user is told once, with the name looked for.
void Segna_Righe_Accetta_Tutto(const std::string& Percorso, std::int32_t Righe) {
    std::string testo, errore;
    const std::string accanto = File_Accetta_Tutto(Percorso);
    if (!Leggi_File_Regolare(accanto, testo, errore)) {
        bool valide = false;
        for (std::size_t r = 1; r < Array_Stato.size() && !valide; ++r)
            valide = Array_Stato[r].Fase == Fasi::Finita && Array_Stato[r].Esito == Esiti::Valido;
        if (valide)
            MsgBox(Traduci(Testi::Messaggio_Accetta_Tutto_Mancante) + " '" + accanto + "'",
                   Icona_Messaggio::Informazione);
        return;
    }
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        std::size_t fine = testo.find('\n', inizio);
        if (fine == std::string::npos) fine = testo.size();
        std::string_view riga(testo.data() + inizio, fine - inizio);
        inizio = fine + 1;
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        const std::size_t tab = riga.find('\t');
        long long numero = 0;
        if (tab == std::string_view::npos || !Intero(riga.substr(0, tab), numero) || numero < 1 ||
            numero > Righe || static_cast<std::size_t>(numero) >= Array_Stato.size())
            continue;
        const auto r = static_cast<std::int32_t>(numero);
        const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
        if (s.Fase == Fasi::Finita && s.Esito == Esiti::Valido && !s.Accetta_Tutto &&
            ListView1.Testo(r) == riga.substr(tab + 1))
            Segna_Accetta_Tutto(r, false);
    }
}

} // namespace

std::string Campo_Stato(std::string_view Testo) {
    std::string campo(Testo);
    for (std::size_t p = Trova_Separatore(campo); p != std::string::npos; p = Trova_Separatore(campo, p))
        campo.insert(p + 3, 1, ' ');
    return campo;
}

std::string File_Accetta_Tutto(const std::string& Percorso) {
    return Percorso + ".accept-all";
}

bool Salva_Stato(const std::string& Percorso) {
    int passo = 1;
    std::string errore;
    File_Atomico file;
    const auto fallito = [&] {
        Segnala_Errore_Routine("Salva_Stato", passo, errore, 0);
        return false;
    };
    // An empty list has no state: a file of no lines would not load again.
    if (ListView1.Conta() == 0) {
        MsgBox(Traduci(Testi::Messaggio_Stato_Vuoto), Icona_Messaggio::Informazione);
        return false;
    }
    try {
        if (!file.Apri(Percorso, errore)) return fallito();
        passo = 2;
        const std::int32_t righe = ListView1.Conta();
        std::string riga;
        for (std::int32_t r = 1; r <= righe; ++r) {
            riga = Campo_Stato(ListView1.Testo(r));
            if (r <= Num_Email_Avviate && static_cast<std::size_t>(r) < Array_Stato.size()) {
                const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
                riga += Separatore_Stato;
                riga += s.Fase >= Fasi::Finita ? "4" : "-2";
                riga += Separatore_Stato;
                riga += Campo_Stato(ListView1.Sotto_Voce(r, 1));
                riga += Separatore_Stato;
                riga += std::to_string(s.Esito);
            }
            riga += "\r\n";
            if (!file.Scrivi(riga, errore)) return fallito();
        }
        passo = 3;
        if (!file.Conferma(errore)) return fallito();

        passo = 4;
        std::string segnate;
        bool valide = false;
        for (std::int32_t r = 1; r <= std::min(righe, Num_Email_Avviate); ++r) {
            if (static_cast<std::size_t>(r) >= Array_Stato.size()) break;
            const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(r)];
            const bool valida = s.Fase >= Fasi::Finita && s.Esito == Esiti::Valido;
            valide |= valida;
            if (s.Accetta_Tutto && valida)
                ((segnate += std::to_string(r)) += '\t').append(ListView1.Testo(r)) += "\r\n";
        }
        // Written whenever a row could be marked, even with none marked, so that its absence at
        // loading tells marks that were lost.
        const std::string accanto = File_Accetta_Tutto(Percorso);
        if (valide) {
            if (!Scrivi_File_Atomico(accanto, segnate, errore)) return fallito();
        } else if (std::remove(accanto.c_str()) != 0 && errno != ENOENT) {
            // One left from an earlier save would mark rows this state does not mark.
            errore = "'" + accanto + "' cannot be removed: " + std::strerror(errno);
            return fallito();
        }
        return true;
    } catch (const std::exception& e) {
        file.Abbandona();
        Segnala_Errore_Routine("Salva_Stato", passo, e);
        return false;
    }
}

bool Carica_Stato(const std::string& Percorso) {
    if (Verifica_In_Corso()) return false;
    FrmStart.Barra_Totale_Max = 0;
    Resetta();

    Lettore_Righe file;
    std::string errore;
    const auto danneggiato = [&] {
        MsgBox(Traduci(Testi::Messaggio_Stato_Danneggiato) + " '" + Percorso + "'", Icona_Messaggio::Critica);
        if (!errore.empty()) ScriviLog("'" + Percorso + "': " + errore, Tipo_Log::Semplice);
        return false;
    };
    if (!file.Apri(Percorso, errore)) return danneggiato();

    // The rows are appended in one batch with the list hidden, and the window hears of the counters
    // at each progress step only: a file of a million rows loads about as fast as a list does.
    ListView1.Imposta_Visibile(false);
    ListView1.Inizia_Aggiunte();
    struct Fine_Caricamento {
        ~Fine_Caricamento() {
            ListView1.Fine_Aggiunte();
            ListView1.Imposta_Visibile(true);
            Notifica_Finestra();
        }
    } fine_caricamento;

    std::int32_t righe = 0, finite = 0;
    std::int32_t conteggi[3] = {0, 0, 0};
    const auto conta_categorie = [&] {
        for (int c = 0; c < 3; ++c)
            Aggiungi_Ai_Contatori(c, conteggi[c]);
        conteggi[0] = conteggi[1] = conteggi[2] = 0;
    };
    std::uint32_t ultimo_avanzamento = timeGetTime();
    std::string riga;
    bool prima = true;
    try {
        while (file.Prossima(riga, errore)) {
            // Empty lines make no row (a file written here never holds one).
            if (riga.empty()) continue;
            const std::size_t s1 = Trova_Separatore(riga);
            if (prima && s1 == std::string::npos) {
                MsgBox(Traduci(Testi::Messaggio_Non_File_Di_Stato), Icona_Messaggio::Informazione);
                return false;
            }
            prima = false;
            if (righe >= Massimo_Righe_Sorgente) break;
            const std::int32_t numero = righe + 1;
            std::string_view indirizzo = riga;
            std::string server_mx;
            long long esito = -1;
            if (s1 != std::string::npos) {
                const std::size_t s2 = Trova_Separatore(riga, s1 + Separatore_Stato.size());
                const std::size_t s3 =
                    s2 == std::string::npos ? s2 : Trova_Separatore(riga, s2 + Separatore_Stato.size());
                long long fase = 0;
                const std::string_view v(riga);
                if (s3 == std::string::npos ||
                    !Intero(v.substr(s1 + Separatore_Stato.size(), s2 - s1 - Separatore_Stato.size()),
                            fase) ||
                    !Intero(v.substr(s3 + Separatore_Stato.size()), esito) || esito < 0 || esito > 255) {
                    errore = "line " + std::to_string(numero) + " is not a row of a state file";
                    return danneggiato();
                }
                indirizzo = v.substr(0, s1);
                server_mx.assign(v.substr(s2 + Separatore_Stato.size(), s3 - s2 - Separatore_Stato.size()));
                // Rows between the last finished one and the end of the run start again from the
                // exchanger lookup over a new connection, whatever step they had reached.
                // Rows of the run that the file gave no state (bare lines among the state lines of a
                // file edited by hand) are queued like any unfinished row, not taken as verified.
                Stato_Indirizzo in_coda;
                in_coda.Fase = Fasi::In_Coda;
                in_coda.Esito = Esiti::In_Attesa;
                in_coda.Riconnetti = 1;
                Array_Stato.resize(static_cast<std::size_t>(numero) + 1, in_coda);
                Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(numero)];
                s.Fase = fase >= Fasi::Finita ? Fasi::Finita : Fasi::In_Coda;
                s.Esito = static_cast<std::uint8_t>(esito);
                Num_Email_Avviate = numero;
            }
            ListView1.Aggiungi(indirizzo, Icone::Caricata);
            righe = numero;
            if (esito >= 0) {
                Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(numero)];
                if (s.Fase < Fasi::Finita) {
                    s.Riconnetti = 1;
                    ClsProgBar_LstView* barra = nullptr;
                    CreaProgressBar(numero, barra);
                    IncrementaProgBar(barra, false);
                    s.ProgBar = barra;
                }
                int categoria = -1;
                AggiornaRisultatoListView(numero, std::string(indirizzo), server_mx, static_cast<int>(esito),
                                          categoria);
                if (esito != Esiti::In_Attesa && categoria >= 0 && categoria < 3) {
                    ++conteggi[categoria];
                    ++finite;
                }
            }
            if ((numero & 0xFFF) == 0 && Ms_Trascorsi(ultimo_avanzamento, timeGetTime()) >= 200) {
                ultimo_avanzamento = timeGetTime();
                conta_categorie();
                const auto percento = file.Dimensione() ? file.Letti() * 100 / file.Dimensione() : 100;
                Imposta_Stato(Traduci(Testi::Log_Caricamento_Indirizzi_Da) + " '" + Percorso + "' " +
                              std::to_string(percento) + "%");
                DoEvents();
            }
        }
    } catch (const std::bad_alloc&) {
        errore = "not enough memory";
        conta_categorie();
        return danneggiato();
    }
    conta_categorie();
    if (file.Fallito()) return danneggiato();
    if (prima) {
        // An empty file is no state file either.
        MsgBox(Traduci(Testi::Messaggio_Non_File_Di_Stato), Icona_Messaggio::Informazione);
        return false;
    }

    Segna_Righe_Accetta_Tutto(Percorso, righe);
    Num_Email_Totali = righe;
    FrmStart.Barra_Totale_Max = Num_Email_Totali;
    FrmStart.Barra_Totale_Valore = finite;
    FrmStart.LblLoaded2 = std::to_string(Num_Email_Totali);
    FrmStart.CmdInvia_Caption = Traduci(Testi::Pulsante_Continua);
    FrmStart.CmdInvia_Abilitato = true;
    FrmStart.CmdResetta_Abilitato = true;
    FrmStart.lblStatus = Traduci(Testi::Barra_Stato_Pronto);
    // Every row had a state and none is left to do: nothing remains to run. (A row caught in its
    // conversation when the state was saved still needs its run, even when every row had one.)
    std::int32_t in_coda = 0;
    for (std::size_t r = 1; r < Array_Stato.size(); ++r)
        in_coda += Array_Stato[r].Fase < Fasi::Finita;
    const bool da_fare = in_coda > 0;
    // The rows taken and not finished are the queue the run left, as its counter showed it.
    FrmStart.LblEmailcoda2 = std::to_string(in_coda);
    if (static_cast<std::int32_t>(Array_Stato.size()) - 1 == Num_Email_Totali && !da_fare) {
        MsgBox(Traduci(Testi::Messaggio_Stato_Gia_Elaborato), Icona_Messaggio::Informazione);
        FrmStart.CmdInvia_Abilitato = false;
    }
    return true;
}

} // namespace orvalis
