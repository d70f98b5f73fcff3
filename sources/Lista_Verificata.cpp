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
#include "sources/Copia_Testo.h"
#include "sources/Percorsi.h"
#include "sources/Tipi_Sorgente.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// The name a file of the source gets in the copy.
std::string Nome_Verificato(const std::string& Percorso) {
    return Percorso_Verificato(Percorso);
}

std::string Estensione(const std::string& Nome) {
    const std::size_t p = Nome.find_last_of('.');
    return p == std::string::npos || p == 0 ? std::string() : Nome.substr(p);
}

std::string motivo_incompleta;

// The start of the names of the working files of a copy: hidden, beside it, made from its name.
std::string Inizio_Lavoro(const std::string& Copia) {
    return "." + Senza_Estensione(Nome_Del_Percorso(Copia)) + ".lavoro-";
}

// Removes what a crash may have left beside the copy's files: working files and the temporary
// files of atomic writes. Only regular files of those names are touched.
void Rimuovi_Avanzi(const std::vector<std::string>& Copie) {
    for (const auto& copia : Copie) {
        const std::string cartella = Cartella_Del_Percorso(copia);
        const std::string lavoro = Inizio_Lavoro(copia);
        const std::string temporaneo = Nome_Del_Percorso(copia) + ".tmp-";
        DIR* d = ::opendir(cartella.c_str());
        if (!d) continue;
        std::vector<std::string> via;
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind(lavoro, 0) == 0 || n.rfind(temporaneo, 0) == 0) via.push_back(n);
        }
        ::closedir(d);
        for (const auto& n : via) {
            const std::string percorso = cartella + Separatore_Del_Percorso(copia) + n;
            struct stat st {};
            if (::lstat(percorso.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                ::unlink(percorso.c_str());
                ScriviLog("- Removed '" + percorso + "', left by a run that did not end", Tipo_Log::Semplice);
            }
        }
    }
}

// Makes a fresh working name for the copy's file Copia and its companions (same stem).
bool Nomi_Lavoro(const std::vector<std::string>& Copie, std::vector<std::string>& Nomi, std::string& Errore) {
    const std::string& copia = Copie.front();
    const std::string ext = Estensione(Nome_Del_Percorso(copia));
    std::string modello =
        Cartella_Del_Percorso(copia) + Separatore_Del_Percorso(copia) + Inizio_Lavoro(copia) + "XXXXXX" + ext;
    std::vector<char> nome(modello.begin(), modello.end());
    nome.push_back('\0');
    const int fd = ::mkstemps(nome.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        Errore = std::strerror(errno);
        return false;
    }
    ::close(fd);
    const std::string primo = nome.data();
    ::unlink(primo.c_str());
    const std::string stem = primo.substr(0, primo.size() - ext.size());
    Nomi.clear();
    for (const auto& c : Copie)
        Nomi.push_back(stem + Estensione(Nome_Del_Percorso(c)));
    return true;
}

void Sincronizza_Cartella(const std::string& Percorso) {
    const int d = ::open(Cartella_Del_Percorso(Percorso).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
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
    motivo_incompleta =
        "the verified copy " + FrmStart.Percorso_Lista_Verificata + " was not made: " + Descrizione;
    ScriviLog(Traduci(Testi::Lista_Verificata_Errore) + FrmStart.Percorso_Lista_Verificata +
                  " Err: " + Descrizione,
              Tipo_Log::Semplice);
}

} // namespace

const std::string& Motivo_Copia_Incompleta() {
    return motivo_incompleta;
}

void Annota_Copia_Incompleta(const std::string& Motivo) {
    motivo_incompleta = Motivo;
}

bool Riga_Da_Scartare(std::int32_t Riga) {
    if (Riga < 1 || Riga > Num_Email_Avviate || static_cast<std::size_t>(Riga) >= Array_Stato.size())
        return false;
    // A value without "@" is no address: a title, a total, a note. It is never dropped.
    if (ListView1.Testo(Riga).find('@') == std::string_view::npos) return false;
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
    Abbandona_Lavoro();
    sporca_ = false;
    motivo_incompleta =
        "the verified copy " + FrmStart.Percorso_Lista_Verificata +
        " was switched off during the run and holds only what was done before: " + Descrizione;
    ScriviLog("Errore nella routine '" + Routine + "' Riga " + std::to_string(Passo) +
                  " errore: " + Descrizione,
              Tipo_Log::Blocco);
    MsgBox(Traduci(Testi::Lista_Verificata_Non_Aggiornata) + A_Capo + A_Capo +
               FrmStart.Percorso_Lista_Verificata + A_Capo + A_Capo +
               Traduci(Testi::Lista_Verificata_Non_Piu_Aggiornata),
           Icona_Messaggio::Informazione);
}

Copia_Verificata::~Copia_Verificata() {
    Abbandona_Lavoro();
}

void Copia_Verificata::Abbandona_Lavoro() {
    for (const auto& [lavoro, copia] : lavoro_)
        ::unlink(lavoro.c_str());
    lavoro_.clear();
}

void Copia_Verificata::Prepara_Lista_Verificata() {
    Riscritture = 0;
    sporca_ = false;
    testo_ = false;
    Cnn_Lista_Verificata.reset();
    Abbandona_Lavoro();
    if (GlobalSetting.MailingList_Create == 1 && FrmStart.Lista_Verificata_Disattivata == 0)
        motivo_incompleta.clear();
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
                if (MsgBox(motivo + A_Capo + A_Capo + Traduci(Testi::Domanda_Svuota_Celle_Excel),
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

    std::vector<std::string> copie;
    for (const auto& f : file)
        copie.push_back(f == FrmStart.Percorso_Lista ? FrmStart.Percorso_Lista_Verificata
                                                     : Nome_Verificato(f));
    Rimuovi_Avanzi(copie);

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
    // A copy an earlier version named the old way ("page._Verifiedhtml") is taken over under the
    // name of today when it is to be updated further.
    const std::string vecchio = Percorso_Verificato_Vecchio(FrmStart.Percorso_Lista);
    struct stat sv {};
    if (GlobalSetting.MailingList_Overwrite_Mode == 1 && vecchio != FrmStart.Percorso_Lista_Verificata &&
        ::lstat(FrmStart.Percorso_Lista_Verificata.c_str(), &st) != 0 && ::lstat(vecchio.c_str(), &sv) == 0 &&
        S_ISREG(sv.st_mode)) {
        if (::rename(vecchio.c_str(), FrmStart.Percorso_Lista_Verificata.c_str()) == 0)
            ScriviLog("- '" + vecchio + "' renamed '" + FrmStart.Percorso_Lista_Verificata + "'",
                      Tipo_Log::Semplice);
    }
    if (File_Esiste(FrmStart.Percorso_Lista_Verificata)) {
        if (GlobalSetting.MailingList_Overwrite_Mode == 1) {
            pronta = true;
        } else {
            for (const auto& c : copie)
                if (!Rimuovi(c, errore)) {
                    FrmStart.Lista_Verificata_Disattivata = -1;
                    motivo_incompleta = "the old verified copy " + c + " could not be deleted: " + errore;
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
        for (std::size_t i = 0; i < file.size(); ++i)
            if (!Copia_File(file[i], copie[i], errore)) {
                pronta = false;
                break;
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
    // The run changes working files; the copy itself is only ever replaced whole.
    std::vector<std::string> lavoro;
    Errore_DB e;
    bool ok = Nomi_Lavoro(copie, lavoro, errore);
    for (std::size_t i = 0; ok && i < copie.size(); ++i) {
        // A companion an earlier copy lacks comes from the source.
        ok = Copia_File(File_Esiste(copie[i]) ? copie[i] : file[i], lavoro[i], errore);
        if (ok) lavoro_.emplace_back(lavoro[i], copie[i]);
    }
    if (!ok) e = Errore_DB::Crea(Errori_DB::Lettura_Fallita, errore);
    // Folder kinds name a table by its file: the copy's table is the working file. Other kinds
    // reach the working file through the copy's connection string, its path replaced.
    tabella_ = FrmStart.Tabella_Lista;
    std::string connessione = FrmStart.Connessione_Lista_Verificata;
    if (tipo == Tipi::DBase || tipo == Tipi::Paradox) {
        tabella_ = ok ? Senza_Estensione(Nome_Del_Percorso(lavoro.front())) : std::string();
    } else if (ok) {
        const std::string da = Valore_Connessione(FrmStart.Percorso_Lista_Verificata);
        const std::size_t dove = connessione.find(da);
        if (dove == std::string::npos)
            ok = false, e = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                                            "the connection string does not name the copy");
        else
            connessione.replace(dove, da.size(), Valore_Connessione(lavoro.front()));
    }
    ultima_ = timeGetTime();
    intervallo_ = Intervallo_Riscrittura;
    if (ok) Cnn_Lista_Verificata = Apri_Connessione(connessione, e, true);
    if (!Cnn_Lista_Verificata || !Cnn_Lista_Verificata->Scrittura_Possibile(tabella_, campo_, svuota, e)) {
        Cnn_Lista_Verificata.reset();
        Abbandona_Lavoro();
        FrmStart.Lista_Verificata_Disattivata = -1;
        motivo_incompleta = "the verified copy " + FrmStart.Percorso_Lista_Verificata +
                            " cannot be written: " + e.Descrizione;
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
    // The lines to drop, by their place in the source.
    std::vector<Riga_Copia> righe;
    const std::int32_t conta = ListView1.Conta();
    for (std::int32_t r = 1; r <= conta; ++r) {
        if (!Riga_Da_Scartare(r)) continue;
        const std::uint32_t posizione = Posizione_Sorgente(r);
        if (posizione == Nessuna_Posizione) {
            Errore = "the address list no longer matches the rows of the source";
            return false;
        }
        righe.push_back({posizione, std::string(ListView1.Testo(r))});
    }
    if (!Scrivi_Copia_Testo(FrmStart.Percorso_Lista, FrmStart.Percorso_Lista_Verificata, righe,
                            GlobalSetting.MailingList_Delete_Mode != 0, Errore))
        return false;
    ++Riscritture;
    sporca_ = false;
    ultima_ = timeGetTime();
    intervallo_ = std::max(Intervallo_Riscrittura, Ms_Trascorsi(inizio, ultima_) * 10);
    return true;
}

bool Copia_Verificata::Pubblica(bool Finale, std::string& Errore) {
    for (const auto& [lavoro, copia] : lavoro_) {
        if (Finale) {
            Punto_Di_Interruzione();
            if (::rename(lavoro.c_str(), copia.c_str()) != 0) {
                Errore = "'" + copia + "' could not be replaced: " + std::strerror(errno);
                return false;
            }
            Sincronizza_Cartella(copia);
        } else if (!Sostituisci_Con_Copia(lavoro, copia, Errore)) {
            Errore = "'" + copia + "' could not be replaced: " + Errore;
            return false;
        }
    }
    if (Finale) lavoro_.clear();
    return true;
}

void Copia_Verificata::Elimina_Email(std::uint8_t Esito, std::int32_t Riga, const std::string& Indirizzo) {
    if (FrmStart.Lista_Verificata_Disattivata != 0) return;
    const int categoria = Classifica_Esito(Esito);
    if (!((categoria == Categorie::Invalida && GlobalSetting.MailingList_Delete_Ivalid_Addresses == 1) ||
          (categoria == Categorie::Non_Verificata &&
           GlobalSetting.MailingList_Delete_Uncertan_Addresses == 1)))
        return;
    // A value without "@" is no address: a title, a total, a note. It is never dropped.
    if (Indirizzo.find('@') == std::string::npos) return;
    if (testo_) {
        sporca_ = true;
        if (Ms_Trascorsi(ultima_, timeGetTime()) < intervallo_) return;
        std::string errore;
        if (!Riscrivi_Testo(errore)) Disattiva_Per_Errore("Elimina_Email", 2, errore);
        return;
    }
    if (!Cnn_Lista_Verificata) return;
    Errore_DB e;
    bool ok = false;
    const Riga_Copia riga{Posizione_Sorgente(Riga),
                          Riga >= 1 && Riga <= ListView1.Conta() ? std::string(ListView1.Testo(Riga)) : ""};
    if (riga.Posizione == Nessuna_Posizione) {
        e = Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                            "the address list no longer matches the rows of the source");
    } else if (GlobalSetting.MailingList_Delete_Mode != 0 || campo_excel_) {
        const Valore_Svuotato nuovo =
            GlobalSetting.MailingList_Delete_Only_Field_Mode == 1   ? Valore_Svuotato::Null
            : GlobalSetting.MailingList_Delete_Only_Field_Mode == 2 ? Valore_Svuotato::Spazio
                                                                    : Valore_Svuotato::Vuoto;
        ok = Cnn_Lista_Verificata->Svuota_Campo(tabella_, campo_, nuovo, riga, e);
    } else {
        ok = Cnn_Lista_Verificata->Elimina_Riga(tabella_, campo_, riga, e);
    }
    if (!ok) {
        Disattiva_Per_Errore("Elimina_Email", 3, e.Descrizione);
        return;
    }
    // A backend that keeps its changes in memory puts them on disk now and then, as the text
    // copies are rewritten, so that a crash loses at most the last few seconds.
    if (Ms_Trascorsi(ultima_, timeGetTime()) < intervallo_) return;
    const std::uint32_t inizio = timeGetTime();
    std::string errore;
    if (!Cnn_Lista_Verificata->Salva_Modifiche(e) || !Pubblica(false, errore)) {
        Disattiva_Per_Errore("Elimina_Email", 4, errore.empty() ? e.Descrizione : errore);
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
    std::string non_pubblicata;
    if (Cnn_Lista_Verificata->Salva_Modifiche(ignorato)) {
        Cnn_Lista_Verificata.reset();
        Pubblica(true, non_pubblicata);
    }
    FrmStart.Lista_Verificata_Disattivata = -1;
    motivo_incompleta = "the rows of the verified copy " + FrmStart.Percorso_Lista_Verificata +
                        " were cleared but not removed: " + e.Descrizione;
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
        std::string errore;
        if (!Cnn_Lista_Verificata->Salva_Modifiche(e)) {
            Disattiva_Per_Errore("Concludi_Lista_Verificata", 3, e.Descrizione);
        } else {
            // The working files take the copy's place once nothing holds them open.
            Cnn_Lista_Verificata.reset();
            if (!Pubblica(true, errore)) Disattiva_Per_Errore("Concludi_Lista_Verificata", 4, errore);
        }
    }
    Abbandona_Lavoro();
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
