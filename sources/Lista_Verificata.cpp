#include "sources/Lista_Verificata.h"

#include "common/Interfacce.h"
#include "core/Impostazioni.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "core/Testi.h"
#include "engine/Esiti.h"
#include "engine/Interfaccia_Verifica.h"
#include "engine/Lista_Indirizzi.h"
#include "engine/Stato_FrmStart.h"
#include "engine/Stato_Verifica.h"
#include "platform/File.h"
#include "platform/Orologio.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend_Excel.h"
#include "sources/Caricamento.h"
#include "sources/Percorsi.h"
#include "sources/Tipi_Sorgente.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

namespace {

const std::string A_Capo = "\r\n";

// The name of the field inside the stored expression "[" + field + "]" (a "]" of the name is
// written "]]" there); empty for "*" or anything else.
std::string Nome_Campo(const std::string& Espressione) {
    if (Espressione.size() < 3 || Espressione.front() != '[' || Espressione.back() != ']') return {};
    std::string nome;
    for (std::size_t i = 1; i + 1 < Espressione.size(); ++i) {
        nome += Espressione[i];
        if (Espressione[i] == ']' && Espressione[i + 1] == ']') ++i;
    }
    return nome;
}

std::string Senza_Estensione(const std::string& Nome) {
    const std::size_t p = Nome.find_last_of('.');
    return p == std::string::npos || p == 0 ? Nome : Nome.substr(0, p);
}

// The name a file of the source gets in the copy: "_Verified" before its last four characters.
std::string Nome_Verificato(const std::string& Percorso) {
    const std::string nome = Nome_Del_Percorso(Percorso);
    const std::size_t taglio = nome.size() >= 4 ? nome.size() - 4 : 0;
    return Cartella_Del_Percorso(Percorso) + Separatore_Del_Percorso(Percorso) + nome.substr(0, taglio) +
           "_Verified" + nome.substr(taglio);
}

// The files a dBase table keeps beside it under its own name: the memo file, which the copy needs
// unchanged, and the production index, which a deletion mark leaves valid.
std::vector<std::string> Compagni_DBase(const std::string& Tabella) {
    std::vector<std::string> trovati;
    const std::string cartella = Cartella_Del_Percorso(Tabella);
    const std::string base = Senza_Estensione(Nome_Del_Percorso(Tabella));
    if (DIR* d = ::opendir(cartella.empty() ? "/" : cartella.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() != base.size() + 4 || !Uguale_Senza_Maiuscole(n.substr(0, base.size()), base) ||
                n[base.size()] != '.')
                continue;
            const std::string ext = Minuscole(n.substr(base.size() + 1));
            if (ext == "dbt" || ext == "fpt" || ext == "cdx" || ext == "mdx")
                trovati.push_back(cartella + Separatore_Del_Percorso(Tabella) + n);
        }
        ::closedir(d);
    }
    return trovati;
}

bool Rimuovi(const std::string& Percorso, std::string& Errore) {
    if (::unlink(Percorso.c_str()) == 0 || errno == ENOENT) return true;
    Errore = std::strerror(errno);
    return false;
}

// Why a copy of this kind cannot be kept; empty when it can be tried.
std::string Motivo_Rifiuto(std::int32_t Tipo, const std::string& Tabella, const std::string& Campo) {
    switch (Tipo) {
    case Tipi::Csv:
    case Tipi::Testo:
        return {};
    case Tipi::Lotus:
        return "there is no writer for this kind of source yet";
    case Tipi::FoxPro:
        return "the tables of a FoxPro database are files of their own, which a copy of the database "
               "file would not include";
    default:
        break;
    }
    // Names go into statements in square brackets; one that holds a closing bracket could end
    // the name early, so it is refused before anything is executed.
    if (Tabella.find(']') != std::string::npos) return "the table name holds a ']'";
    if (Campo.empty()) return "no single address field was chosen";
    if (Campo.find(']') != std::string::npos) return "the field name holds a ']'";
    return {};
}

void Log_Rifiuto(const std::string& Descrizione) {
    FrmStart.Lista_Verificata_Disattivata = -1;
    ScriviLog(Traduci(Testi::Lista_Verificata_Errore) + FrmStart.Percorso_Lista_Verificata +
                  " Err: " + Descrizione,
              Tipo_Log::Semplice);
}

} // namespace

bool Riga_Da_Scartare(std::int32_t Riga) {
    if (Riga < 1 || Riga > Num_Email_Avviate || static_cast<std::size_t>(Riga) >= Array_Stato.size())
        return false;
    const Stato_Indirizzo& s = Array_Stato[static_cast<std::size_t>(Riga)];
    // A row still pending when the run was suspended has no outcome yet: it stays.
    if (s.Fase < Fasi::Finita || s.Esito == Esiti::In_Attesa) return false;
    const int categoria = Classifica_Esito(s.Esito);
    return (categoria == Categorie::Invalida && GlobalSetting.MailingList_Delete_Ivalid_Addresses == 1) ||
           (categoria == Categorie::Non_Verificata &&
            GlobalSetting.MailingList_Delete_Uncertan_Addresses == 1);
}

void Copia_Verificata::Disattiva_Per_Errore(const std::string& Routine, int Passo,
                                            const std::string& Descrizione) {
    FrmStart.Lista_Verificata_Disattivata = -1;
    Cnn_Lista_Verificata.reset();
    sporca_ = false;
    ScriviLog("Errore nella routine '" + Routine + "' Riga " + std::to_string(Passo) +
                  " errore: " + Descrizione,
              Tipo_Log::Blocco);
    MsgBox(Traduci(Testi::Lista_Verificata_Non_Aggiornata) + A_Capo + A_Capo +
               FrmStart.Percorso_Lista_Verificata + A_Capo + A_Capo +
               Traduci(Testi::Lista_Verificata_Non_Piu_Aggiornata),
           Icona_Messaggio::Informazione);
}

void Copia_Verificata::Prepara_Lista_Verificata() {
    Riscritture = 0;
    sporca_ = false;
    testo_ = false;
    Cnn_Lista_Verificata.reset();
    if (GlobalSetting.MailingList_Create != 1 || FrmStart.Lista_Verificata_Disattivata != 0 ||
        FrmStart.Connessione_Lista_Verificata.empty())
        return;
    if (FrmStart.Percorso_Lista_Verificata.empty() || FrmStart.Percorso_Lista.empty()) return;

    const std::int32_t tipo = FrmStart.Tipo_Lista;
    testo_ = tipo == Tipi::Csv || tipo == Tipi::Testo;
    campo_ = Nome_Campo(FrmStart.Campo_Lista);
    campo_excel_ = false;
    bool svuota = GlobalSetting.MailingList_Delete_Mode != 0;

    // What cannot be written is found out before anything is copied.
    std::string motivo = Motivo_Rifiuto(tipo, FrmStart.Tabella_Lista, campo_);
    if (motivo.empty() && !testo_) {
        Errore_DB e;
        auto sorgente = Apri_Connessione(Stringa_Connessione(tipo, FrmStart.Percorso_Lista), e);
        if (!sorgente || !sorgente->Scrittura_Possibile(FrmStart.Tabella_Lista, campo_, svuota, e)) {
            motivo = e.Descrizione;
            // A workbook whose rows cannot be taken out (a formula or a name refers across them)
            // can still have the address cells of those rows emptied, if the user wants that.
            Errore_DB celle;
            if (sorgente && !svuota && tipo == Tipi::Excel &&
                sorgente->Scrittura_Possibile(FrmStart.Tabella_Lista, campo_, true, celle)) {
                ScriviLog("- " + motivo, Tipo_Log::Semplice);
                if (MsgBox(motivo + A_Capo + A_Capo +
                               "Empty the address cells of the rows to drop instead, keeping the rows?",
                           Icona_Messaggio::Domanda, Pulsanti_Messaggio::SiNo) == Risposta_Messaggio::Si) {
                    svuota = campo_excel_ = true;
                    motivo.clear();
                }
            }
        }
    }
    if (!motivo.empty()) {
        Log_Rifiuto(motivo);
        return;
    }

    // The files the copy is made of: the source and, for dBase, its memo and index files.
    std::vector<std::string> file{FrmStart.Percorso_Lista};
    if (tipo == Tipi::DBase)
        for (auto& f : Compagni_DBase(FrmStart.Percorso_Lista))
            file.push_back(f);

    int passo = 1;
    std::string errore;
    bool pronta = false;
    // Only a regular file under the copy's name is a copy: a folder, a link or a device there is
    // neither kept, nor deleted, nor written through.
    struct stat st {};
    if (::lstat(FrmStart.Percorso_Lista_Verificata.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        Log_Rifiuto("it is not a regular file");
        return;
    }
    if (File_Esiste(FrmStart.Percorso_Lista_Verificata)) {
        if (GlobalSetting.MailingList_Overwrite_Mode == 1) {
            pronta = true;
        } else {
            for (const auto& f : file)
                if (!Rimuovi(f == FrmStart.Percorso_Lista ? FrmStart.Percorso_Lista_Verificata
                                                          : Nome_Verificato(f),
                             errore)) {
                    FrmStart.Lista_Verificata_Disattivata = -1;
                    MsgBox(Traduci(Testi::Lista_Verificata_Errore) +
                               Traduci(Testi::Lista_Verificata_Non_Piu_Aggiornata) + A_Capo +
                               " err: " + errore,
                           Icona_Messaggio::Informazione);
                    ScriviLog("Errore nella routine 'VerificaCompleta' Riga " + std::to_string(passo) +
                                  " errore: " + errore,
                              Tipo_Log::Blocco);
                    return;
                }
        }
    }
    passo = 2;
    if (!pronta) {
        pronta = true;
        for (const auto& f : file) {
            const std::string copia =
                f == FrmStart.Percorso_Lista ? FrmStart.Percorso_Lista_Verificata : Nome_Verificato(f);
            if (!Copia_File(f, copia, errore)) {
                pronta = false;
                break;
            }
        }
    }
    if (!pronta) {
        Log_Rifiuto(errore);
        return;
    }

    passo = 4;
    if (testo_) {
        ultima_ = timeGetTime();
        intervallo_ = Intervallo_Riscrittura;
        return;
    }
    // Folder kinds name a table by its file: the copy's table is the copy's file.
    tabella_ = FrmStart.Tabella_Lista;
    if (tipo == Tipi::DBase || tipo == Tipi::Paradox)
        tabella_ = Senza_Estensione(Nome_Del_Percorso(FrmStart.Percorso_Lista_Verificata));
    ultima_ = timeGetTime();
    intervallo_ = Intervallo_Riscrittura;
    Errore_DB e;
    Cnn_Lista_Verificata = Apri_Connessione(FrmStart.Connessione_Lista_Verificata, e, true);
    if (!Cnn_Lista_Verificata || !Cnn_Lista_Verificata->Scrittura_Possibile(tabella_, campo_, svuota, e)) {
        Cnn_Lista_Verificata.reset();
        FrmStart.Lista_Verificata_Disattivata = -1;
        MsgBox(Traduci(Testi::Lista_Verificata_Errore) + Traduci(Testi::Lista_Verificata_Non_Piu_Aggiornata) +
                   A_Capo + " err: " + e.Descrizione,
               Icona_Messaggio::Informazione);
        ScriviLog("Errore nella routine 'VerificaCompleta' Riga " + std::to_string(passo) +
                      " errore: " + e.Descrizione,
                  Tipo_Log::Blocco);
    }
}

bool Copia_Verificata::Riscrivi_Testo(std::string& Errore) {
    const std::uint32_t inizio = timeGetTime();
    const bool riga_vuota = GlobalSetting.MailingList_Delete_Mode != 0;
    File_Atomico f;
    if (!f.Apri(FrmStart.Percorso_Lista_Verificata, Errore)) return false;
    const std::int32_t righe = ListView1.Conta();
    std::string blocco;
    for (std::int32_t r = 1; r <= righe; ++r) {
        if (Riga_Da_Scartare(r)) {
            if (!riga_vuota) continue;
        } else {
            blocco += ListView1.Testo(r);
        }
        blocco += A_Capo;
        if (blocco.size() >= 65536) {
            if (!f.Scrivi(blocco, Errore)) return false;
            blocco.clear();
        }
    }
    if (!f.Scrivi(blocco, Errore) || !f.Conferma(Errore)) return false;
    ++Riscritture;
    sporca_ = false;
    ultima_ = timeGetTime();
    intervallo_ = std::max(Intervallo_Riscrittura, Ms_Trascorsi(inizio, ultima_) * 10);
    return true;
}

void Copia_Verificata::Elimina_Email(std::uint8_t Esito, const std::string& Indirizzo) {
    if (FrmStart.Lista_Verificata_Disattivata != 0) return;
    const int categoria = Classifica_Esito(Esito);
    if (!((categoria == Categorie::Invalida && GlobalSetting.MailingList_Delete_Ivalid_Addresses == 1) ||
          (categoria == Categorie::Non_Verificata &&
           GlobalSetting.MailingList_Delete_Uncertan_Addresses == 1)))
        return;
    if (testo_) {
        sporca_ = true;
        if (Ms_Trascorsi(ultima_, timeGetTime()) < intervallo_) return;
        std::string errore;
        if (!Riscrivi_Testo(errore)) Disattiva_Per_Errore("Elimina_Email", 2, errore);
        return;
    }
    if (!Cnn_Lista_Verificata) return;
    Errore_DB e;
    bool ok;
    if (GlobalSetting.MailingList_Delete_Mode != 0 || campo_excel_) {
        const Valore_Svuotato nuovo =
            GlobalSetting.MailingList_Delete_Only_Field_Mode == 1   ? Valore_Svuotato::Null
            : GlobalSetting.MailingList_Delete_Only_Field_Mode == 2 ? Valore_Svuotato::Spazio
                                                                    : Valore_Svuotato::Vuoto;
        ok = Cnn_Lista_Verificata->Svuota_Campo(tabella_, campo_, nuovo, Indirizzo, e);
    } else {
        ok = Cnn_Lista_Verificata->Elimina_Righe(tabella_, campo_, Indirizzo, e);
    }
    if (!ok) {
        Disattiva_Per_Errore("Elimina_Email", 3, e.Descrizione);
        return;
    }
    // A backend that keeps its changes in memory puts them on disk now and then, as the text
    // copies are rewritten, so that a crash loses at most the last few seconds.
    if (Ms_Trascorsi(ultima_, timeGetTime()) < intervallo_) return;
    const std::uint32_t inizio = timeGetTime();
    if (!Cnn_Lista_Verificata->Salva_Modifiche(e)) {
        Disattiva_Per_Errore("Elimina_Email", 4, e.Descrizione);
        return;
    }
    ultima_ = timeGetTime();
    intervallo_ = std::max(Intervallo_Riscrittura, Ms_Trascorsi(inizio, ultima_) * 10);
}

bool Copia_Verificata::Finalize_ExcelMailingList() {
    Interfaccia().Cursore_Occupato(true);
    int passo = 2;
    Errore_DB e;
    std::vector<bool> tenute;
    bool ok = false;
    // The field of every source row, to pair the rows with the list as the load made it.
    if (auto sorgente = Apri_Connessione(Stringa_Connessione(Tipi::Excel, FrmStart.Percorso_Lista), e)) {
        if (auto rs = sorgente->Apri({FrmStart.Tabella_Lista, campo_}, e)) {
            passo = 5;
            ok = true;
            std::int32_t riga_lista = 0;
            const std::int32_t righe_lista = ListView1.Conta();
            for (std::size_t n = 0; ok && !rs->Fine(); ++n) {
                const Valore_DB v = rs->Campo(0);
                std::string_view testo;
                bool tenuta = true;
                if (n == 0 && Titolo_Di_Colonna(v)) {
                    // The column title stays at the top of the sheet.
                } else if (Testo_Da_Caricare(v, testo)) {
                    ++riga_lista;
                    // A list that is not the one this source gave (changed since it was loaded)
                    // cannot tell which rows to drop: nothing is dropped on a guess.
                    if (riga_lista > righe_lista || ListView1.Testo(riga_lista) != testo) {
                        e = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                                            "the address list no longer matches the rows of the source");
                        ok = false;
                        break;
                    }
                    tenuta = !Riga_Da_Scartare(riga_lista);
                }
                tenute.push_back(tenuta);
                ok = rs->Avanza(e);
            }
            if (ok && riga_lista != righe_lista) {
                e = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                                    "the address list no longer matches the rows of the source");
                ok = false;
            }
        }
    }
    if (ok) {
        passo = 6;
        ok = Ricostruisci_Foglio_Excel(*Cnn_Lista_Verificata, tabella_, FrmStart.Percorso_Lista, tenute, e);
    }
    Interfaccia().Cursore_Occupato(false);
    if (ok) return true;
    // The sheet was left as the run made it, its fields cleared: that much still reaches the disk.
    Errore_DB ignorato;
    Cnn_Lista_Verificata->Salva_Modifiche(ignorato);
    FrmStart.Lista_Verificata_Disattivata = -1;
    ScriviLog("Errore nella routine 'Finalize_ExcelMailingList' Riga " + std::to_string(passo) +
                  " errore: " + e.Descrizione,
              Tipo_Log::Blocco);
    MsgBox(Traduci(Testi::Lista_Verificata_Errore) + Traduci(Testi::Lista_Verificata_Non_Piu_Aggiornata) +
               A_Capo + " err: " + e.Descrizione,
           Icona_Messaggio::Informazione);
    return false;
}

void Copia_Verificata::Concludi_Lista_Verificata() {
    if (testo_ && sporca_ && FrmStart.Lista_Verificata_Disattivata == 0) {
        std::string errore;
        if (!Riscrivi_Testo(errore)) Disattiva_Per_Errore("Concludi_Lista_Verificata", 1, errore);
    }
    // Whether the run was suspended or not, an Excel copy in whole-row mode gets its sheet rebuilt
    // without the dropped rows; before the end notice, so that a failure shows there.
    if (GlobalSetting.MailingList_Create == 1 && GlobalSetting.MailingList_Delete_Mode == 0 &&
        FrmStart.Tipo_Lista == Tipi::Excel && FrmStart.Lista_Verificata_Disattivata == 0 && !campo_excel_ &&
        Cnn_Lista_Verificata)
        Finalize_ExcelMailingList();
    if (Cnn_Lista_Verificata && FrmStart.Lista_Verificata_Disattivata == 0) {
        Errore_DB e;
        if (!Cnn_Lista_Verificata->Salva_Modifiche(e))
            Disattiva_Per_Errore("Concludi_Lista_Verificata", 3, e.Descrizione);
    }
    if (Stop_Verifica == 0 && GlobalSetting.MailingList_Create == 1 &&
        !FrmStart.Connessione_Lista_Verificata.empty()) {
        const std::string due = A_Capo + A_Capo;
        const std::string testo =
            FrmStart.Lista_Verificata_Disattivata != 0
                ? Traduci(Testi::Lista_Verificata_Non_Completata) + due + FrmStart.Percorso_Lista_Verificata +
                      due + Traduci(Testi::Lista_Verificata_Spenta_Durante) + due +
                      Traduci(Testi::Fumetto_Lista_Verificata)
                : Traduci(Testi::Lista_Verificata_Creata) + due + FrmStart.Percorso_Lista_Verificata + due +
                      Traduci(Testi::Lista_Verificata_Ripulita);
        Interfaccia().MostraMessaggioTray(testo, Traduci(Testi::Verifica_Completata), 25);
    }
    // Closing the connection is what puts the last changes of the copy on disk.
    Cnn_Lista_Verificata.reset();
}

} // namespace orvalis
