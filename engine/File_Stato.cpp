#include "engine/File_Stato.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Barre.h"
#include "engine/Errore_Routine.h"
#include "engine/Esiti.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Risposte_Stato.h"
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

// The outcomes a row of a state file may hold: the final ones of a finished row, and the pending
// one too for a row still to run.
bool Esito_Di_Stato(long long Esito, bool Finita) {
    switch (Esito) {
    case Esiti::Valido:
    case Esiti::Utente_Sconosciuto:
    case Esiti::Dominio_Inesistente:
    case Esiti::Sintassi_Errata:
    case Esiti::Timeout_DNS:
    case Esiti::Altro_Stato_DNS:
        return true;
    case Esiti::In_Attesa:
        return !Finita;
    default:
        return Esito >= Esiti::Nessun_Server_MX && Esito <= Esiti::Errore_DNS;
    }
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
    std::string_view riga;
    for (std::size_t inizio = 0; Prossima_Riga(testo, inizio, riga);) {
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
    // A field ending in "#_" would make a separator with the one written after it, and the line
    // would be split there: a blank keeps them apart.
    if (campo.size() >= 2 && campo.compare(campo.size() - 2, 2, "#_") == 0) campo += ' ';
    return campo;
}

std::string File_Accetta_Tutto(const std::string& Percorso) {
    return Percorso + ".accept-all";
}

bool Salva_Stato(const std::string& Percorso) {
    int passo = 1;
    std::string errore;
    File_Atomico file;
    // The report carries the system's own error number, as the user's support needs it.
    const auto fallito = [&](int Numero) {
        Segnala_Errore_Routine("Salva_Stato", passo, Traduci(Testi::Stato_Non_Scrivibile) + " " + errore,
                               Numero);
        return false;
    };
    // An empty list has no state: a file of no lines would not load again.
    if (ListView1.Conta() == 0) {
        MsgBox(Traduci(Testi::Messaggio_Stato_Vuoto), Icona_Messaggio::Informazione);
        return false;
    }
    try {
        if (!file.Apri(Percorso, errore)) return fallito(file.Numero_Errore());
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
            if (!file.Scrivi(riga, errore)) return fallito(file.Numero_Errore());
        }
        passo = 3;
        if (!file.Conferma(errore)) return fallito(file.Numero_Errore());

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
            if (!Scrivi_File_Atomico(accanto, segnate, errore)) return fallito(errno);
        } else if (std::remove(accanto.c_str()) != 0 && errno != ENOENT) {
            // One left from an earlier save would mark rows this state does not mark.
            const int numero = errno;
            errore = "'" + accanto + "' cannot be removed: " + std::strerror(numero);
            return fallito(numero);
        }
        passo = 5;
        if (!Salva_Risposte(Percorso, righe, errore)) return fallito(errno);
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
    // A state file records only the list, not the source it came from: whatever list was open
    // before is no longer the one shown, and its verified copy must not be made from these rows.
    FrmStart.Dimentica_Sorgente_Lista();

    // A line of a state file is an address and three short fields: one longer than a list's line
    // may be is no row, and reading it whole would only fill memory.
    Lettore_Righe file(Massima_Riga_Stato);
    std::string errore;
    const auto danneggiato = [&] {
        MsgBox(Traduci(Testi::Messaggio_Stato_Danneggiato) + " '" + Percorso + "'" +
                   (errore.empty() ? std::string() : ": " + errore),
               Icona_Messaggio::Critica);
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

    // The rows are about as many as the lines: Array_Stato is sized from the file's size and the
    // mean length of the lines read so far, once 4096 rows are in, and grown by an eighth when that
    // falls short, rather than doubled (which would hold twice the rows a file has).
    bool stimato = false;
    std::uint64_t byte_righe = 0; // of the lines read, with a CR LF each
    std::int32_t righe = 0, finite = 0, linea = 0;
    std::int32_t conteggi[3] = {0, 0, 0};
    const auto conta_categorie = [&] {
        for (int c = 0; c < 3; ++c)
            Aggiungi_Ai_Contatori(c, conteggi[c]);
        conteggi[0] = conteggi[1] = conteggi[2] = 0;
    };
    // Damaged lines are left out; each is named in the log, the first few in one message at the end.
    std::int32_t scartate = 0;
    std::string elenco_scartate;
    const auto scarta = [&](const std::string& perche) {
        const std::string testo = Traduci(Testi::Stato_Riga) + " " + std::to_string(linea) + ": " + perche;
        ScriviLog("'" + Percorso + "': " + testo, Tipo_Log::Semplice);
        if (++scartate <= 5) elenco_scartate += "\n" + testo;
    };
    std::uint32_t ultimo_avanzamento = timeGetTime();
    std::string riga;
    bool prima = true;
    try {
        while (file.Prossima(riga, errore)) {
            ++linea;
            byte_righe += riga.size() + 2;
            if ((linea & 0xFFF) == 0) {
                if (Ms_Trascorsi(ultimo_avanzamento, timeGetTime()) >= 200) {
                    ultimo_avanzamento = timeGetTime();
                    conta_categorie();
                    const auto percento = file.Dimensione() ? file.Letti() * 100 / file.Dimensione() : 100;
                    Imposta_Stato(Traduci(Testi::Log_Caricamento_Indirizzi_Da) + " '" + Percorso + "' " +
                                  std::to_string(percento) + "%");
                    DoEvents();
                }
                if (Pompa().Caricamento_Interrotto()) {
                    conta_categorie();
                    errore = Traduci(Testi::Stato_Caricamento_Interrotto) + " " + std::to_string(linea);
                    return danneggiato();
                }
            }
            // Empty lines make no row (a file written here never holds one).
            if (riga.empty()) continue;
            const std::size_t s1 = Trova_Separatore(riga);
            if (prima && s1 == std::string::npos) {
                MsgBox(Traduci(Testi::Messaggio_Non_File_Di_Stato), Icona_Messaggio::Informazione);
                return false;
            }
            prima = false;
            if (righe >= Massimo_Righe_Sorgente) {
                // Every row is kept or the file is refused: a row is never dropped in silence.
                conta_categorie();
                errore = Traduci(Testi::Stato_Troppe_Righe) + " " + std::to_string(Massimo_Righe_Sorgente);
                return danneggiato();
            }
            const std::int32_t numero = righe + 1;
            std::string_view indirizzo = riga;
            std::string server_mx;
            long long esito = -1, fase = 0;
            if (s1 != std::string::npos) {
                const std::size_t s2 = Trova_Separatore(riga, s1 + Separatore_Stato.size());
                const std::size_t s3 =
                    s2 == std::string::npos ? s2 : Trova_Separatore(riga, s2 + Separatore_Stato.size());
                const std::string_view v(riga);
                if (s3 == std::string::npos ||
                    !Intero(v.substr(s1 + Separatore_Stato.size(), s2 - s1 - Separatore_Stato.size()),
                            fase) ||
                    !Intero(v.substr(s3 + Separatore_Stato.size()), esito)) {
                    scarta(Traduci(Testi::Stato_Riga_Malformata));
                    continue;
                }
                indirizzo = v.substr(0, s1);
                server_mx.assign(v.substr(s2 + Separatore_Stato.size(), s3 - s2 - Separatore_Stato.size()));
                if (!Esito_Di_Stato(esito, fase >= Fasi::Finita)) {
                    scarta(Traduci(Testi::Stato_Esito_Sconosciuto) + " " + std::to_string(esito));
                    continue;
                }
            }
            if (indirizzo.empty() || indirizzo.find('\0') != std::string_view::npos ||
                server_mx.find('\0') != std::string::npos) {
                scarta(Traduci(Testi::Stato_Indirizzo_Non_Valido));
                continue;
            }
            if (esito >= 0) {
                const std::size_t posti = Array_Stato.capacity();
                if (!stimato && numero >= 4096) {
                    stimato = true;
                    const std::uint64_t media =
                        std::max<std::uint64_t>(1, byte_righe / static_cast<std::uint64_t>(linea));
                    const std::uint64_t stima = file.Dimensione() / media;
                    Array_Stato.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                        stima + stima / 32, static_cast<std::uint64_t>(Massimo_Righe_Sorgente) + 1)));
                } else if (stimato && static_cast<std::size_t>(numero) + 1 > posti) {
                    Array_Stato.reserve(posti + posti / 8);
                }
                // Rows of the run that the file gave no state (bare lines among the state lines of
                // a file edited by hand) are queued like any unfinished row, not taken as verified.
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
                // A row to run again gets its bar when the run takes it: a bar for each of millions
                // of queued rows would cost more than the rows themselves.
                if (s.Fase < Fasi::Finita) s.Riconnetti = 1;
                int categoria = -1;
                AggiornaRisultatoListView(numero, std::string(indirizzo), server_mx, static_cast<int>(esito),
                                          categoria, true);
                if (esito != Esiti::In_Attesa && categoria >= 0 && categoria < 3) {
                    ++conteggi[categoria];
                    ++finite;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        errore = Traduci(Testi::Stato_Memoria_Esaurita);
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
    if (scartate > 0)
        MsgBox(Traduci(Testi::Stato_Righe_Scartate) + " '" + Percorso + "': " + std::to_string(scartate) +
                   elenco_scartate + (scartate > 5 ? "\n..." : ""),
               Icona_Messaggio::Esclamazione);

    Segna_Righe_Accetta_Tutto(Percorso, righe);
    Carica_Risposte(Percorso, righe);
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
    } else if (GlobalSetting.MailingList_Create == 1) {
        // The user expects a cleaned copy of the list: say before the run that none is made.
        const std::string testo = Traduci(Testi::Messaggio_Stato_Senza_Copia);
        ScriviLog(testo, Tipo_Log::Semplice);
        MsgBox(testo, Icona_Messaggio::Informazione);
    }
    return true;
}

} // namespace orvalis
