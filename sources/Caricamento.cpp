#include "sources/Caricamento.h"

#include "common/Interfacce.h"
#include "common/Spazi.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Icone_Colori.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Sintassi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Lettore_Csv.h"
#include "sources/Lista_Verificata.h"
#include "sources/Percorsi.h"
#include "sources/Tipi_Sorgente.h"

#include <algorithm>
#include <new>
#include <utility>

namespace orvalis {

std::unique_ptr<Connessione_DB> Cnn_Lista_Verificata;

namespace {

Interfaccia_FrmTabelle* frm_tabelle = nullptr;

// The places of the list rows in the source, kept as runs: a run starts at a list row and says
// how far the source's place is ahead of the row's own number there. A load where every row gives
// a list row needs one run, whatever its size.
struct Tratto {
    std::int32_t Prima;
    std::uint32_t Scarto;
};
std::vector<Tratto> tratti;
std::int32_t righe_mappate = 0;

void Mappa_Riga(std::int32_t Riga, std::uint32_t Posizione) {
    const std::uint32_t scarto = Posizione - static_cast<std::uint32_t>(Riga - 1);
    if (tratti.empty() || tratti.back().Scarto != scarto) tratti.push_back({Riga, scarto});
    righe_mappate = Riga;
}

void Dimentica_Posizioni() {
    tratti.clear();
    tratti.shrink_to_fit();
    righe_mappate = 0;
}

Errore_DB Errore_Memoria() {
    return Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Not enough memory to read the source.");
}

std::size_t Conta_Caratteri(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Replaces every occurrence of Cosa in Testo, ignoring ASCII case.
std::string Sostituisci_Senza_Maiuscole(const std::string& Testo, const std::string& Cosa,
                                        const std::string& Con) {
    if (Cosa.empty()) return Testo;
    std::string r;
    std::size_t i = 0;
    while (i < Testo.size()) {
        if (Testo.size() - i >= Cosa.size() &&
            Uguale_Senza_Maiuscole(std::string_view(Testo).substr(i, Cosa.size()), Cosa)) {
            r += Con;
            i += Cosa.size();
        } else {
            r += Testo[i++];
        }
    }
    return r;
}

std::string Elenco_Tabelle(const std::vector<Tabella_Catalogo>& Catalogo) {
    std::string r;
    for (const auto& t : Catalogo) {
        r += t.Nome + "\t" + t.Tipo + "\t";
        for (std::size_t i = 0; i < t.Colonne.size(); ++i)
            r += (i ? "," : "") + t.Colonne[i];
        r += "\n";
    }
    return r;
}

void Mostra_FrmTabelle(Logica_FrmTabelle& Form) {
    if (frm_tabelle) {
        frm_tabelle->Mostra(Form);
        return;
    }
    Scelta_Da_Opzioni senza_opzioni("", "");
    senza_opzioni.Mostra(Form);
    if (!senza_opzioni.Messaggio.empty())
        Messaggi().Mostra(senza_opzioni.Messaggio, "Orvalis", Icona_Messaggio::Informazione,
                          Pulsanti_Messaggio::Ok);
}

} // namespace

std::uint32_t Posizione_Sorgente(std::int32_t Riga) {
    if (Riga < 1 || Riga > righe_mappate) return Nessuna_Posizione;
    const auto dopo = std::upper_bound(tratti.begin(), tratti.end(), Riga,
                                       [](std::int32_t r, const Tratto& t) { return r < t.Prima; });
    if (dopo == tratti.begin()) return Nessuna_Posizione;
    return static_cast<std::uint32_t>(Riga - 1) + std::prev(dopo)->Scarto;
}

Interfaccia_FrmTabelle* Imposta_FrmTabelle(Interfaccia_FrmTabelle* Nuova) {
    return std::exchange(frm_tabelle, Nuova);
}

// ---- The chooser ---------------------------------------------------------------------------------
bool Logica_FrmTabelle::Init(Connessione_DB& Cnn, Errore_DB& Errore) {
    cnn_ = &Cnn;
    *this = Logica_FrmTabelle{};
    cnn_ = &Cnn;
    FrmStart.Tabella_DB.clear();
    FrmStart.Campo_DB.clear();
    if (!Cnn.Catalogo(Catalogo, Errore)) return false;
    // Only user tables are offered; system tables, views and the like are not.
    for (const auto& t : Catalogo)
        if (t.Tipo == "TABLE") CmbTabella_Voci.push_back(t.Nome);
    // A source of one table (of any type) needs no choice of table.
    if (Catalogo.size() == 1) {
        CmbTabella_Testo = Catalogo[0].Nome;
        CmbTabella_Abilitata = false;
        CmbTabella_LostFocus();
    }
    return true;
}

bool Logica_FrmTabelle::Scegli_Tabella(const std::string& Nome) {
    if (!CmbTabella_Abilitata) return false;
    if (std::find(CmbTabella_Voci.begin(), CmbTabella_Voci.end(), Nome) == CmbTabella_Voci.end())
        return false;
    CmbTabella_Testo = Nome;
    return true;
}

bool Logica_FrmTabelle::Scegli_Campo(const std::string& Nome) {
    if (std::find(CmbCampo_Voci.begin(), CmbCampo_Voci.end(), Nome) != CmbCampo_Voci.end()) {
        CmbCampo_Testo = Nome;
        return true;
    }
    // A text file's columns answer to F1, F2, ... also where its header names them.
    for (std::size_t i = 0; testo_ && i < CmbCampo_Voci.size(); ++i)
        if (Uguale_Senza_Maiuscole(Nome, Nome_Colonna_Generico(i))) {
            CmbCampo_Testo = CmbCampo_Voci[i];
            return true;
        }
    return false;
}

void Logica_FrmTabelle::Init_Testo(Connessione_DB& Cnn, const std::string& Tabella,
                                   const std::vector<std::string>& Colonne, const std::string& Proposto) {
    *this = Logica_FrmTabelle{};
    cnn_ = &Cnn;
    FrmStart.Tabella_DB.clear();
    FrmStart.Campo_DB.clear();
    Catalogo = {{Tabella, "TABLE", Colonne}};
    CmbTabella_Voci = {Tabella};
    CmbTabella_Testo = Tabella;
    CmbTabella_Abilitata = false;
    Campo_Proposto = Proposto;
    testo_ = true;
    CmbTabella_LostFocus();
}

void Logica_FrmTabelle::CmbTabella_LostFocus() {
    if (CmbTabella_Testo.empty()) return;
    CmbCampo_Voci.clear();
    CmbCampo_Testo.clear();
    for (auto& t : Catalogo)
        if (t.Nome == CmbTabella_Testo) {
            if (t.Colonne.empty() && cnn_) {
                // A text table is named by its catalog without being read: its columns come from
                // its own first rows, read now that it is the one chosen.
                Errore_DB errore;
                if (auto rs = Apri_Recordset(*cnn_, Tra_Parentesi(t.Nome), errore))
                    for (std::size_t i = 0; i < rs->Numero_Campi(); ++i)
                        t.Colonne.push_back(Nome_Colonna_Generico(i));
            }
            CmbCampo_Voci = t.Colonne;
            if (std::find(CmbCampo_Voci.begin(), CmbCampo_Voci.end(), Campo_Proposto) != CmbCampo_Voci.end())
                CmbCampo_Testo = Campo_Proposto;
            break;
        }
}

bool Logica_FrmTabelle::Conferma() {
    if (CmbTabella_Testo.empty() || CmbCampo_Testo.empty()) {
        MsgBox(Traduci(Testi::Messaggio_Scegliere_Tabella_Campo), Icona_Messaggio::Informazione);
        return false;
    }
    if (!cnn_ || !Chk_Database(*cnn_, CmbTabella_Testo, CmbCampo_Testo)) {
        MsgBox(Traduci(Testi::Messaggio_Nessun_Indirizzo_Nei_Dati), Icona_Messaggio::Informazione);
        return false;
    }
    FrmStart.Tabella_DB = CmbTabella_Testo;
    FrmStart.Campo_DB = CmbCampo_Testo;
    Chiusa = true;
    return true;
}

bool Chk_Database(Connessione_DB& Cnn, const std::string& Tabella, const std::string& Campo) {
    int passo = 1;
    const std::string espressione = Campo.empty() ? "*" : Tra_Parentesi(Campo);
    DoEvents();
    Errore_DB errore;
    passo = 3;
    auto rs = Apri_Recordset(Cnn, "SELECT " + espressione + " FROM " + Tra_Parentesi(Tabella), errore);
    if (rs) {
        passo = 4;
        for (int righe = 0; righe < 5 && !rs->Fine(); ++righe) {
            const Valore_DB v = rs->Campo(0);
            if (!v.Nullo && Controlla_Sintassi(v.Testo)) return true;
            if (!rs->Avanza(errore)) break;
        }
        if (errore.Numero == 0) return false;
    }
    MsgBox("Error while opening database.", Icona_Messaggio::Informazione);
    ScriviLog("Error in Routine 'Chk_Database' Line " + std::to_string(passo) + " (" + errore.Descrizione +
                  ")",
              Tipo_Log::Semplice);
    return false;
}

void Scelta_Da_Opzioni::Mostra(Logica_FrmTabelle& Form) {
    Messaggio.clear();
    std::string motivo;
    if (!tabella_.empty() && Form.CmbTabella_Abilitata && !Form.Scegli_Tabella(tabella_))
        motivo = "The source has no table '" + tabella_ + "'.";
    else if (!tabella_.empty() && !Form.CmbTabella_Abilitata && tabella_ != Form.CmbTabella_Testo)
        motivo = "The source has no table '" + tabella_ + "'.";
    else if (Form.CmbTabella_Testo.empty())
        motivo = "The source needs a choice of table and field.";
    if (motivo.empty()) {
        Form.CmbTabella_LostFocus();
        // Without a field named, the one the chooser proposes (a text file's address column).
        if (campo_.empty() && !Form.CmbCampo_Testo.empty()) {
            if (!Form.Conferma())
                motivo = "The field '" + Form.CmbCampo_Testo + "' holds no address in its first rows.";
        } else if (campo_.empty())
            motivo = "The source needs a choice of field.";
        else if (!Form.Scegli_Campo(campo_))
            motivo = "The table '" + Form.CmbTabella_Testo + "' has no field '" + campo_ + "'.";
        else if (!Form.Conferma())
            motivo = "The field '" + campo_ + "' holds no address in its first rows.";
    }
    if (!motivo.empty()) {
        Messaggio = motivo + " Tables (name, type, fields):\n" + Elenco_Tabelle(Form.Catalogo);
        Form.Annulla();
    }
}

// ---- Loading -------------------------------------------------------------------------------------
bool Connetti_Database(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione) {
    ScriviLog("- Connessione al database '" + Percorso + "' ...", Tipo_Log::Semplice);
    Errore_DB errore;
    std::unique_ptr<Connessione_DB> cnn;
    std::vector<Tabella_Catalogo> catalogo;
    bool ok = false;
    try {
        cnn = Apri_Connessione(Connessione, errore);
        ok = cnn && cnn->Catalogo(catalogo, errore);
    } catch (const std::bad_alloc&) {
        // A source too large for the memory left is a source that cannot be opened.
        cnn.reset();
        errore = Errore_Memoria();
    }
    if (ok) {
        ScriviLog("", Tipo_Log::Esito_OK);
        Logica_FrmTabelle form;
        switch (Tipo) {
        case Tipi::DBase:
        case Tipi::FoxPro:
        case Tipi::Paradox:
            FrmStart.Tabella_DB = Nome_Del_Percorso(Percorso);
            [[fallthrough]];
        case Tipi::Access:
        case Tipi::Excel:
        case Tipi::Html:
        case Tipi::Lotus:
            ok = form.Init(*cnn, errore);
            if (ok) Mostra_FrmTabelle(form);
            break;
        case Tipi::Csv:
        case Tipi::Testo: {
            // The file is the table. A file of one column needs no choice; for more the chooser
            // offers its columns, the one holding addresses already chosen.
            Esame_Testo esame;
            ok = Esamina_File_Testo(Percorso, esame, errore);
            if (!ok) break;
            FrmStart.Formato_Testo_Separatore = esame.Formato.Separatore;
            FrmStart.Formato_Testo_Virgolette = esame.Formato.Virgolette;
            const std::string tabella = Nome_Del_Percorso(Percorso);
            if (esame.Colonne.size() <= 1 || !esame.Tabellare) {
                FrmStart.Tabella_DB = tabella;
                FrmStart.Campo_DB = "*";
                break;
            }
            form.Init_Testo(*cnn, tabella, esame.Colonne, esame.Colonne[esame.Colonna_Indirizzi]);
            Mostra_FrmTabelle(form);
            break;
        }
        default:
            break;
        }
    }
    cnn.reset();
    if (!ok) {
        MsgBox(Traduci(Testi::Messaggio_Errore_Connessione) + " '" + Percorso + "' (" + errore.Descrizione +
                   ")",
               Icona_Messaggio::Informazione);
        ScriviLog("Errore durante la connessione al database '" + Percorso + "' (" + errore.Descrizione +
                      ") N° " + std::to_string(errore.Numero),
                  Tipo_Log::Blocco);
        return false;
    }
    return !FrmStart.Tabella_DB.empty() && !FrmStart.Campo_DB.empty();
}

void Registra_Lista_Verificata(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione,
                               const std::string& Tabella, const std::string& Espressione) {
    FrmStart.Lista_Verificata_Disattivata = -1;
    Annota_Copia_Incompleta("");
    if (GlobalSetting.MailingList_Create != 1) return;

    FrmStart.Lista_Verificata_Disattivata = 0;
    FrmStart.Percorso_Lista_Verificata = Percorso_Verificato(Percorso);
    FrmStart.Tabella_Lista = Tabella;
    FrmStart.Campo_Lista = Espressione;
    FrmStart.Percorso_Lista = Percorso;
    FrmStart.Tipo_Lista = Tipo;
    // The path stands in the string as a connection-string value (quoted when it must be): the
    // copy's path replaces it in that same form.
    FrmStart.Connessione_Lista_Verificata = Sostituisci_Senza_Maiuscole(
        Connessione, Valore_Connessione(Percorso), Valore_Connessione(FrmStart.Percorso_Lista_Verificata));
    // Text and CSV copies are rewritten from the list and never opened through a connection. The
    // kinds whose connection names only the folder (dBase, FoxPro, Paradox) reach the copy through
    // that same folder, where the copy's file is a table of its own: the copy decides at the start
    // of a run whether it can write it. Any other kind whose string does not name the copy cannot
    // be pointed at it.
    const bool cartella = Tipo == Tipi::Csv || Tipo == Tipi::Testo || Tipo == Tipi::DBase ||
                          Tipo == Tipi::FoxPro || Tipo == Tipi::Paradox;
    if (FrmStart.Connessione_Lista_Verificata == Connessione && !cartella) {
        const std::string testo = "Error while generated connection string for add new mailing list.";
        MsgBox(testo, Icona_Messaggio::Informazione);
        ScriviLog(testo, Tipo_Log::Semplice);
        FrmStart.Lista_Verificata_Disattivata = -1;
        Annota_Copia_Incompleta("the verified copy is switched off: " + testo);
    }
}

bool Carica_Database(std::int32_t Tipo, const std::string& Percorso, const std::string& Connessione) {
    const std::string tabella = FrmStart.Tabella_DB;
    const std::string campo = FrmStart.Campo_DB.empty() ? "*" : FrmStart.Campo_DB;
    const std::string espressione = campo == "*" ? "*" : Tra_Parentesi(campo);
    FrmStart.Tabella_DB.clear();
    FrmStart.Campo_DB.clear();

    ScriviLog("- " + Traduci(Testi::Log_Caricamento_Indirizzi_Da) + " '" + Percorso + "' ...",
              Tipo_Log::Semplice);
    Errore_DB errore;
    bool nascosta = false;
    const auto fallito = [&] {
        if (nascosta) {
            ListView1.Fine_Aggiunte();
            ListView1.Imposta_Visibile(true);
        }
        // The reason is said where the user looks, not only in the log.
        MsgBox(Traduci(Testi::Messaggio_Errore_Caricamento) + " '" + Percorso + "' (" + errore.Descrizione +
                   ")",
               Icona_Messaggio::Informazione);
        ScriviLog("Errore durante il caricamento del database '" + Percorso + "' (" + errore.Descrizione +
                      ") N° " + std::to_string(errore.Numero),
                  Tipo_Log::Blocco);
        return false;
    };
    std::unique_ptr<Connessione_DB> cnn;
    std::unique_ptr<Recordset_DB> rs;
    std::int32_t lette = 0, senza_indirizzo = 0;
    Dimentica_Posizioni();
    try {
        cnn = Apri_Connessione(Connessione, errore);
        if (!cnn) return fallito();
        rs = Apri_Recordset(*cnn, "SELECT " + espressione + " FROM " + Tra_Parentesi(tabella), errore);
        if (!rs) return fallito();

        // A first value without "@" is a column title.
        std::int32_t titolo = 0;
        if (!rs->Fine()) {
            const Valore_DB primo = rs->Campo(0);
            if (Titolo_Di_Colonna(primo)) {
                if (!rs->Avanza(errore)) return fallito();
                titolo = 1;
            }
        }

        ListView1.Imposta_Visibile(false);
        ListView1.Inizia_Aggiunte();
        nascosta = true;
        while (!rs->Fine() && lette < Massimo_Righe_Sorgente) {
            const Valore_DB v = rs->Campo(0);
            if (!rs->Avanza(errore)) return fallito();
            ++lette;
            // A stop asked for (orvalis-cli: a signal) ends a long load here, not after it.
            if ((lette & 0xFFFF) == 0 && Pompa().Caricamento_Interrotto()) {
                errore.Descrizione = "the load was interrupted at row " + std::to_string(lette);
                return fallito();
            }
            if (!v.Nullo && v.Testo.find('\0') != std::string::npos) {
                // A NUL is no character of an address: the value would be cut short wherever it
                // is shown, sent or written back. The row is left out and the log says which.
                ScriviLog("Riga " + std::to_string(titolo + lette) + " del database '" + Percorso +
                              "' ignorata: il valore contiene un carattere NUL",
                          Tipo_Log::Semplice);
                continue;
            }
            std::string_view testo;
            if (Testo_Da_Caricare(v, testo)) {
                const std::int32_t riga = ListView1.Aggiungi(testo, Icone::Caricata);
                Mappa_Riga(riga, static_cast<std::uint32_t>(titolo + lette - 1));
                if (testo.find('@') == std::string_view::npos) ++senza_indirizzo;
            }
        }
        rs.reset();
        cnn.reset();
    } catch (const std::bad_alloc&) {
        // The memory ran out (a list larger than the machine can hold): the design's load error,
        // with the rows read so far left in the list.
        rs.reset();
        cnn.reset();
        errore = Errore_Memoria();
        return fallito();
    }
    ScriviLog("", Tipo_Log::Esito_OK);
    ListView1.Fine_Aggiunte();
    ListView1.Imposta_Visibile(true);

    if (senza_indirizzo == ListView1.Conta()) {
        MsgBox(Traduci(Testi::Messaggio_Nessun_Indirizzo_Nei_Dati), Icona_Messaggio::Informazione);
        Resetta();
    }

    Registra_Lista_Verificata(Tipo, Percorso, Connessione, tabella, espressione);
    return true;
}

bool Titolo_Di_Colonna(const Valore_DB& Primo) {
    return !Primo.Nullo && Primo.Testo.find('@') == std::string::npos;
}

bool Testo_Da_Caricare(const Valore_DB& V, std::string_view& Testo) {
    if (V.Nullo || V.Testo.find('\0') != std::string::npos) return false;
    Testo = Senza_Blank(std::string_view(V.Testo));
    // An address followed by a blank and a person's name gives the address alone.
    Testo = Testo.substr(0, Testo.find(' '));
    return Conta_Caratteri(Testo) > 2;
}

void Dimentica_Lista_Caricata() {
    FrmStart.Dimentica_Sorgente_Lista();
    Cnn_Lista_Verificata.reset();
    Dimentica_Posizioni();
}

bool Apri_File(const std::string& Percorso_Scelto) {
    // Loading replaces the list a running loop still works on.
    if (Verifica_In_Corso()) return false;
    Dimentica_Lista_Caricata();
    if (Percorso_Scelto.empty()) return false;

    Resetta();
    const std::int32_t tipo = Tipo_Sorgente(Percorso_Scelto);
    const std::string connessione = Stringa_Connessione(tipo, Percorso_Scelto);
    if (!Connetti_Database(tipo, Percorso_Scelto, connessione)) return false;
    if (!Carica_Database(tipo, Percorso_Scelto, connessione)) return false;
    FrmStart.LblLoaded2 = std::to_string(ListView1.Conta());
    Notifica_Finestra();
    return true;
}

} // namespace orvalis
