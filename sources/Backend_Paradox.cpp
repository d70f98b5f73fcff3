// Paradox tables (.db, versions 3 to 7), read with pxlib. The connection names a folder and every
// .db file in it is a table named after the file without its extension, in name order. Columns keep
// the table's own order; text comes from the table's DOS code page (or the one forced below) and is
// converted to UTF-8; numbers, dates, times and logical values are written as text. Blobs, graphics
// and bytes are not text and read as null.
//
// pxlib believes the header it reads: record sizes, block numbers and field counts go straight into
// its reads. We check the header against the file before handing it over, and all reading runs in a
// child process (Lettura_Isolata.h), so whatever a damaged file still does to the library ends
// there and becomes an error here.
#include "platform/File.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Data_Ora.h"
#include "sources/Lettura_Isolata.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
extern "C" {
#include <paradox.h>
}

namespace orvalis {

namespace {

// The code page text fields are read in. 0: the one the table's header names. Tables written by
// programs that left the header's code page at its default while storing another one need this.
constexpr int Pagina_Codici_Forzata = 0;
// A child that reads one table never needs more CPU than this; one that only opens a table for the
// catalog needs far less. pxlib walks the chain of data blocks when it opens a table, and in an
// encrypted table that chain cannot be checked beforehand: a damaged one can make it loop, which
// the short limit of the catalog's child ends.
constexpr unsigned Secondi_Cpu = 120;
constexpr unsigned Secondi_Cpu_Catalogo = 2;

Errore_DB Errore_Formato(const std::string& percorso, const std::string& perche) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "': " + perche +
                               ").");
}

std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Follows the data blocks from the first one: every block must be in the file, none visited twice,
// and the records a block says it holds must fit in it. Each block starts with the numbers of the
// next and the previous block and the size of its records after the first, less one record.
std::string Controlla_Catena(const std::string& percorso, unsigned primo, unsigned blocchi,
                             std::uint64_t intestazione, std::uint64_t blocco, unsigned record) {
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "it cannot be read";
    std::vector<bool> visto(blocchi + 1, false);
    std::string perche;
    for (unsigned b = primo; b != 0 && perche.empty();) {
        if (b > blocchi || visto[b]) {
            perche = "the chain of data blocks is broken";
            break;
        }
        visto[b] = true;
        unsigned char testa[6];
        const auto posizione = static_cast<off_t>(intestazione + (b - 1) * blocco);
        if (::pread(fd, testa, sizeof testa, posizione) != static_cast<ssize_t>(sizeof testa)) {
            perche = "a data block is missing";
            break;
        }
        const auto dati = static_cast<std::int16_t>(U16(testa + 4));
        if (dati >= 0 && static_cast<std::uint64_t>(dati) + record > blocco - 6)
            perche = "a data block holds more than fits";
        b = U16(testa);
    }
    ::close(fd);
    return perche;
}

// Checks the fixed part of a table's header against the file itself, before pxlib trusts it: a
// data table, a header that fits in the file and holds its field descriptions, a record size that
// is the sum of the field lengths, blocks that lie within the file, and no more records than the
// blocks can hold; in a table that is not encrypted, also the chain of data blocks, which pxlib
// follows without a check. Empty when the header is sound, else why not.
std::string Controlla_Intestazione(const std::string& percorso, bool* cifrata = nullptr) {
    std::string dati;
    Errore_DB e;
    // The header is at most 64 KiB (its size is a 16-bit count of bytes).
    if (!Leggi_Inizio_File(percorso, 65536, dati, e)) return e.Descrizione;
    struct stat st {};
    if (::stat(percorso.c_str(), &st) != 0) return "it cannot be read";
    const auto dimensione = static_cast<std::uint64_t>(st.st_size);
    if (dati.size() < 0x58) return "the file is too short";
    const auto* h = reinterpret_cast<const unsigned char*>(dati.data());
    const unsigned lunghezza_record = U16(h + 0x00);
    const unsigned lunghezza_intestazione = U16(h + 0x02);
    const unsigned tipo = h[0x04];
    const unsigned blocco_kb = h[0x05];
    const std::uint32_t record = U32(h + 0x06);
    const unsigned blocchi_file = U16(h + 0x0C);
    const unsigned campi = U16(h + 0x21);
    if (tipo != pxfFileTypIndexDB && tipo != pxfFileTypNonIndexDB) return "not a Paradox data table";
    if (blocco_kb < 1 || blocco_kb > 32) return "the block size is wrong";
    if (campi == 0 || campi > 255) return "the number of fields is wrong";
    if (lunghezza_record == 0) return "the record size is wrong";
    if (lunghezza_intestazione < 0x58 || lunghezza_intestazione > dimensione ||
        lunghezza_intestazione > dati.size())
        return "the header does not fit in the file";
    const std::uint64_t blocco = blocco_kb * 1024ULL;
    if (lunghezza_intestazione + blocchi_file * blocco > dimensione + blocco)
        return "the blocks do not fit in the file";
    if (record > 0 && blocco < 6 + lunghezza_record) return "a record does not fit in a block";
    const std::uint64_t per_blocco = (blocco - 6) / lunghezza_record;
    if (record > per_blocco * blocchi_file) return "more records than the blocks hold";
    // The field descriptions: type and length pairs, after the fixed header (longer from version 4
    // on). Their lengths must add up to the record.
    const unsigned versione = h[0x39];
    const std::size_t inizio = versione >= 5 ? 0x78 : 0x58;
    if (inizio + 2 * campi > lunghezza_intestazione) return "the field descriptions do not fit";
    unsigned somma = 0;
    for (unsigned c = 0; c < campi; ++c) {
        const unsigned t = h[inizio + 2 * c], l = h[inizio + 2 * c + 1];
        if (t == 0 || t > pxfNumTypes || l == 0) return "a field description is wrong";
        somma += l;
    }
    if (somma != lunghezza_record) return "the field lengths do not make up the record";
    // The key of an encrypted table: at 0x25, or from version 4 on at 0x5C when 0x25 holds the
    // mark FF00FF00. pxlib takes any other value at 0x25 as a key too.
    const std::uint32_t chiave = U32(h + 0x25);
    const bool protetta = (chiave != 0 && chiave != 0xFF00FF00U) || (versione >= 5 && U32(h + 0x5C) != 0);
    if (cifrata) *cifrata = protetta;
    return protetta ? std::string()
                    : Controlla_Catena(percorso, U16(h + 0x0E), blocchi_file, lunghezza_intestazione, blocco,
                                       lunghezza_record);
}

// The reading functions below hand their tables to an Uscita_Isolata (the pipe of the reading
// child) or to an Uscita_Diretta (memory, when the fuzz targets read in their own process).

struct Tabella_Px {
    pxdoc_t* doc = nullptr;
    ~Tabella_Px() {
        if (doc) {
            PX_close(doc);
            PX_delete(doc);
        }
    }
};

// pxlib reports its failures through this; the return values say the same, so nothing is done.
void Ignora_Errore(pxdoc_t*, int, const char*, void*) {}

const char* Pagina_Iconv(int pagina, char (&nome)[32]) {
    if (pagina == 1252 || pagina == 0)
        std::snprintf(nome, sizeof nome, "CP1252");
    else
        std::snprintf(nome, sizeof nome, "CP%d", pagina);
    return nome;
}

std::string Testo(std::string_view dati, int pagina) {
    char nome[32];
    std::string r;
    if (!Converti_In_Utf8(dati, Pagina_Iconv(pagina, nome), r) && !Converti_In_Utf8(dati, "CP437", r))
        r.clear();
    return r;
}

std::string Testo_Numero(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", d);
    return b;
}

// Child: opens one table, its header checked first.
template <class Uscita> pxdoc_t* Apri_Tabella(const std::string& percorso, Tabella_Px& t, Uscita& uscita) {
    const std::string perche = Controlla_Intestazione(percorso);
    if (!perche.empty()) uscita.Errore(Errore_Formato(percorso, perche));
    PX_boot();
    t.doc = PX_new3(Ignora_Errore, nullptr, nullptr, nullptr, nullptr);
    if (!t.doc) uscita.Errore(Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Not enough memory."));
    if (PX_open_file(t.doc, percorso.c_str()) < 0)
        uscita.Errore(Errore_Formato(percorso, "pxlib cannot read it"));
    const pxhead_t* h = t.doc->px_head;
    if (!h || h->px_numfields <= 0 || !h->px_fields || h->px_recordsize <= 0)
        uscita.Errore(Errore_Formato(percorso, "the header cannot be read"));
    return t.doc;
}

int Pagina_Di(const pxdoc_t* doc) {
    if (Pagina_Codici_Forzata != 0) return Pagina_Codici_Forzata;
    return doc->px_head->px_doscodepage > 0 ? doc->px_head->px_doscodepage : 437;
}

Tabella_Catalogo Catalogo_Di(const std::string& nome, const pxdoc_t* doc) {
    Tabella_Catalogo c{nome, "TABLE", {}};
    const pxhead_t* h = doc->px_head;
    for (int k = 0; k < h->px_numfields; ++k) {
        const char* n = h->px_fields[k].px_fname;
        c.Colonne.push_back(n ? Testo(std::string_view(n, strnlen(n, 256)), Pagina_Di(doc))
                              : Nome_Colonna_Generico(static_cast<std::size_t>(k)));
    }
    return c;
}

// A number, date or time field of only zero bytes is empty. pxlib reads some of them (a long
// integer of four zeros) as a value instead.
bool Solo_Zeri(const char* dati, int l) {
    return std::all_of(dati, dati + l, [](char c) { return c == 0; });
}

// One field of a record as text; null when the record holds none or the type is not text.
Valore_DB Valore(pxdoc_t* doc, const pxfield_t& f, char* dati) {
    const int l = f.px_flen;
    if (f.px_ftype != pxfAlpha && Solo_Zeri(dati, l)) return Valore_DB::Null();
    switch (f.px_ftype) {
    case pxfAlpha: {
        char* v = nullptr;
        if (PX_get_data_alpha(doc, dati, l, &v) <= 0 || !v) return Valore_DB::Null();
        std::string t = Testo(std::string_view(v, strnlen(v, static_cast<std::size_t>(l))), Pagina_Di(doc));
        doc->free(doc, v);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(t));
    }
    case pxfShort: {
        short v = 0;
        if (l != 2 || PX_get_data_short(doc, dati, l, &v) <= 0) return Valore_DB::Null();
        return Valore_DB::Di(std::to_string(v));
    }
    case pxfLong:
    case pxfAutoInc: {
        long v = 0;
        if (l != 4 || PX_get_data_long(doc, dati, l, &v) <= 0) return Valore_DB::Null();
        return Valore_DB::Di(std::to_string(v));
    }
    case pxfNumber:
    case pxfCurrency: {
        double v = 0;
        if (l != 8 || PX_get_data_double(doc, dati, l, &v) <= 0 || !std::isfinite(v))
            return Valore_DB::Null();
        return Valore_DB::Di(Testo_Numero(v));
    }
    case pxfLogical: {
        char v = 0;
        if (l != 1 || PX_get_data_byte(doc, dati, l, &v) <= 0) return Valore_DB::Null();
        return Valore_DB::Di(v ? "True" : "False");
    }
    case pxfDate: {
        // Days counted from 0001-01-01 as day 1.
        long v = 0;
        if (l != 4 || PX_get_data_long(doc, dati, l, &v) <= 0) return Valore_DB::Null();
        std::string t = Testo_Data_Ora(static_cast<std::int64_t>(v) - 719163, 0);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(t));
    }
    case pxfTime: {
        long v = 0;
        if (l != 4 || PX_get_data_long(doc, dati, l, &v) <= 0 || v < 0 || v >= 86'400'000)
            return Valore_DB::Null();
        char b[32];
        std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld", v / 3'600'000, v / 60'000 % 60, v / 1000 % 60);
        return Valore_DB::Di(b);
    }
    case pxfTimestamp: {
        // Milliseconds from the start of the same day 1.
        double v = 0;
        if (l != 8 || PX_get_data_double(doc, dati, l, &v) <= 0 || !std::isfinite(v) || v < 0 || v > 4e14)
            return Valore_DB::Null();
        const auto ms = static_cast<std::int64_t>(v);
        std::string t = Testo_Data_Ora(ms / 86'400'000 - 719163, ms % 86'400'000);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(t));
    }
    case pxfBCD: {
        char* v = nullptr;
        if (l != 17 || PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(dati), f.px_fdc, &v) <= 0 || !v)
            return Valore_DB::Null();
        std::string t(v, strnlen(v, 64));
        doc->free(doc, v);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(std::move(t));
    }
    default:
        return Valore_DB::Null();
    }
}

// Child: the catalog entry of one table.
template <class Uscita>
void Leggi_Intestazione(const std::string& percorso, const std::string& nome, Uscita& uscita) {
    Tabella_Px t;
    uscita.Tabella(Catalogo_Di(nome, Apri_Tabella(percorso, t, uscita)));
}

// Child: every row of one table.
template <class Uscita>
void Leggi_Righe(const std::string& percorso, const std::string& nome, Uscita& uscita) {
    Tabella_Px t;
    pxdoc_t* doc = Apri_Tabella(percorso, t, uscita);
    const pxhead_t* h = doc->px_head;
    uscita.Tabella(Catalogo_Di(nome, doc));
    std::vector<char> record(static_cast<std::size_t>(h->px_recordsize));
    const int n = PX_get_num_records(doc);
    std::vector<Valore_DB> riga(static_cast<std::size_t>(h->px_numfields));
    for (long r = 0; r < n && r < Massimo_Righe_Sorgente; ++r) {
        if (!PX_get_record(doc, static_cast<int>(r), record.data()))
            uscita.Errore(Errore_Formato(percorso, "record " + std::to_string(r + 1) + " cannot be read"));
        std::size_t posizione = 0;
        for (int k = 0; k < h->px_numfields; ++k) {
            const pxfield_t& f = h->px_fields[k];
            const auto l = static_cast<std::size_t>(f.px_flen);
            if (f.px_flen <= 0 || posizione + l > record.size())
                uscita.Errore(Errore_Formato(percorso, "the fields do not fit in the record"));
            riga[static_cast<std::size_t>(k)] = Valore(doc, f, record.data() + posizione);
            posizione += l;
        }
        uscita.Riga(riga);
    }
}

bool File_Paradox(const std::string& nome) {
    return nome.size() > 3 && Uguale_Senza_Maiuscole(std::string_view(nome).substr(nome.size() - 3), ".db");
}

class Connessione_Paradox final : public Connessione_DB {
public:
    Connessione_Paradox(std::string cartella, std::vector<std::string> file, std::vector<Tabella_Catalogo> c,
                        std::vector<Errore_DB> errori, bool scrittura)
        : cartella_(std::move(cartella)), file_(std::move(file)), catalogo_(std::move(c)),
          errori_(std::move(errori)), scrittura_(scrittura) {}

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) override {
        Tabelle = catalogo_;
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        std::size_t i = 0;
        while (i < catalogo_.size() && !Uguale_Senza_Maiuscole(catalogo_[i].Nome, Richiesta.Tabella))
            ++i;
        if (i == catalogo_.size()) {
            Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
            return nullptr;
        }
        if (errori_[i].Numero != 0) {
            Errore = errori_[i];
            return nullptr;
        }
        const std::string percorso = cartella_ + "/" + file_[i];
        const std::string nome = catalogo_[i].Nome;
        std::vector<Tabella_Memoria> letto;
        if (!Leggi_Isolato(
                percorso, [&](Uscita_Isolata& u) { Leggi_Righe(percorso, nome, u); }, letto, Errore,
                Limiti_Isolati{Secondi_Cpu}))
            return nullptr;
        if (letto.size() != 1) {
            Errore = Errore_Formato(percorso, "the table could not be read");
            return nullptr;
        }
        // The columns as the table has them now (a catalog entry without columns was unreadable then).
        const auto& colonne = letto[0].Catalogo.Colonne;
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(colonne, Richiesta, colonna, Errore)) return nullptr;
        return std::make_unique<Recordset_Memoria>(
            std::make_shared<const std::vector<std::vector<Valore_DB>>>(std::move(letto[0].Righe)), colonna,
            colonne.size());
    }

    // ---- The verified copy ----------------------------------------------------------------------
    // pxlib's own writing calls rewrite the whole header from what the library keeps in memory: on
    // tables written by Paradox they change the file version byte and many other fields, and in a
    // version 3 table, whose header is shorter than the one pxlib writes, they overwrite the first
    // data block. The copy is therefore changed here, in its data blocks, the way pxlib deletes a
    // record: the records after it in its block move up one place, the block's size shrinks by one
    // record and the header's record count goes down by one (a block left empty stays in the chain
    // with the size of an empty block, as pxlib leaves it). A cleared field gets zeros (Paradox's
    // empty text, which is also its null) or one blank. No other byte of the file changes. The
    // changed blocks are kept in memory and the file is rewritten atomically in Salva_Modifiche.
    //
    // Refused before the run: a table protected by a password (its blocks are encrypted), a table
    // with a primary key (its .PX index and its secondary indexes would no longer match, and the
    // copy is made of the table's file alone), a table with memo, binary or graphic fields (their
    // data is in a .MB file beside the table, which the copy does not include) and an address
    // field that is not alphanumeric.

    bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool,
                             Errore_DB& Errore) override {
        Tabella_Da_Scrivere t;
        return Prepara(Tabella, Campo, t, Errore);
    }

    bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                      Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, false, Valore_Svuotato::Vuoto, Riga, Errore);
    }

    // Null and '' are the same in a Paradox alphanumeric field: all zeros.
    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, true, Nuovo, Riga, Errore);
    }

    bool Salva_Modifiche(Errore_DB& Errore) override {
        if (!sporca_) return true;
        const Tabella_Da_Scrivere& t = tabella_;
        std::string errore;
        File_Atomico f;
        const int fd = ::open(t.Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        bool ok = fd >= 0 && f.Apri(t.Percorso, errore) && f.Scrivi(intestazione_, errore);
        // The blocks follow the header; those changed come from memory, the others from the file
        // as they are, and so does whatever the file holds after its last block.
        std::string blocco;
        for (std::uint64_t p = t.Intestazione; ok; p += t.Blocco) {
            blocco.resize(t.Blocco);
            const ssize_t letti = ::pread(fd, blocco.data(), blocco.size(), static_cast<off_t>(p));
            if (letti < 0) {
                errore = std::strerror(errno);
                ok = false;
                break;
            }
            if (letti == 0) break;
            blocco.resize(static_cast<std::size_t>(letti));
            const auto numero = static_cast<unsigned>((p - t.Intestazione) / t.Blocco + 1);
            const auto m = blocchi_.find(numero);
            if (m != blocchi_.end() && m->second.size() != blocco.size()) {
                errore = "the table changed on disk while the copy was kept";
                ok = false;
                break;
            }
            ok = f.Scrivi(m != blocchi_.end() ? m->second : blocco, errore);
        }
        if (fd >= 0) ::close(fd);
        if (ok) ok = f.Conferma(errore);
        if (!ok) {
            if (errore.empty()) errore = std::strerror(errno);
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "the table '" + t.Percorso + "' could not be written: " + errore);
            return false;
        }
        sporca_ = false;
        return true;
    }

private:
    // The table being changed: its layout, where each of its records is now, and the records of
    // every address of the field (a run drops addresses one by one, and reading the table for each
    // of them would make a run over n rows cost n * n).
    struct Tabella_Da_Scrivere {
        std::string Tabella, Campo, Percorso;
        std::size_t Lunghezza_Record = 0;
        std::uint64_t Intestazione = 0, Blocco = 0; // sizes of the header and of a block
        std::size_t Posizione_Campo = 0, Lunghezza_Campo = 0;
        std::vector<unsigned> Blocco_Di;                // record (as read) -> its block
        std::vector<std::vector<std::uint32_t>> Ordine; // block -> its records, in their places now
        std::vector<Valore_DB> Valori;                  // record (as read) -> the field's value
        std::vector<bool> Fatti;                        // record (as read) -> already deleted or cleared
    };

    static Errore_DB Non_Scrivibile(const std::string& perche) {
        return Errore_DB::Crea(Errori_DB::Non_Supportato, perche);
    }

    bool Prepara(const std::string& Tabella, const std::string& Campo, Tabella_Da_Scrivere& t,
                 Errore_DB& Errore) {
        std::size_t i = 0;
        while (i < catalogo_.size() && !Uguale_Senza_Maiuscole(catalogo_[i].Nome, Tabella))
            ++i;
        if (i == catalogo_.size()) {
            Errore = Errore_Tabella_Inesistente(Tabella);
            return false;
        }
        if (errori_[i].Numero != 0) {
            Errore = errori_[i];
            return false;
        }
        t = {};
        t.Tabella = Tabella;
        t.Campo = Campo;
        t.Percorso = cartella_ + "/" + file_[i];
        bool cifrata = false;
        const std::string perche = Controlla_Intestazione(t.Percorso, &cifrata);
        if (!perche.empty()) {
            Errore = Errore_Formato(t.Percorso, perche);
            return false;
        }
        if (cifrata) {
            Errore = Non_Scrivibile("the table is protected by a password, so its blocks are encrypted");
            return false;
        }
        std::string dati;
        if (!Leggi_Inizio_File(t.Percorso, 65536, dati, Errore)) return false;
        const auto* h = reinterpret_cast<const unsigned char*>(dati.data());
        if (h[0x04] == pxfFileTypIndexDB) {
            Errore = Non_Scrivibile("the table has a primary key, whose index files would no longer match "
                                    "the table");
            return false;
        }
        t.Lunghezza_Record = U16(h);
        t.Intestazione = U16(h + 0x02);
        t.Blocco = h[0x05] * 1024ULL;
        const std::uint32_t record = U32(h + 0x06);
        const unsigned blocchi = U16(h + 0x0C);
        const unsigned campi = U16(h + 0x21);
        const std::size_t descrizioni = h[0x39] >= 5 ? 0x78 : 0x58;
        const std::size_t colonna = Trova_Colonna(catalogo_[i].Colonne, Campo);
        if (colonna == static_cast<std::size_t>(-1) || colonna >= campi) {
            Errore = Errore_Campo_Inesistente(Campo);
            return false;
        }
        // The header was checked: the field descriptions are within it and add up to the record.
        for (unsigned c = 0; c < campi; ++c) {
            const unsigned tipo = h[descrizioni + 2 * c], lunghezza = h[descrizioni + 2 * c + 1];
            if (tipo == pxfMemoBLOb || tipo == pxfBLOb || tipo == pxfFmtMemoBLOb || tipo == pxfOLE ||
                tipo == pxfGraphic) {
                Errore = Non_Scrivibile("the table has memo, binary or graphic fields, whose data is in a "
                                        ".MB file beside it that the copy does not include");
                return false;
            }
            if (c < colonna) t.Posizione_Campo += lunghezza;
            if (c == colonna) {
                t.Lunghezza_Campo = lunghezza;
                if (tipo != pxfAlpha) {
                    Errore = Non_Scrivibile("the address field is of type " + std::to_string(tipo) +
                                            "; only alphanumeric fields are written");
                    return false;
                }
            }
        }
        // The field's values as the reader gives them, record by record.
        auto rs = Apri({Tabella, ""}, Errore);
        if (!rs) return false;
        std::vector<Valore_DB> valori;
        while (!rs->Fine()) {
            valori.push_back(rs->Campo(colonna));
            if (!rs->Avanza(Errore)) return false;
        }
        // Where each record is: the chain of blocks from the first one (checked above: within the
        // file, no block twice), each holding its size plus one record.
        const int fd = ::open(t.Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            Errore = Errore_Formato(t.Percorso, "it cannot be read");
            return false;
        }
        t.Ordine.assign(blocchi + 1, {});
        std::string perche_catena;
        for (unsigned b = U16(h + 0x0E); b != 0 && perche_catena.empty();) {
            unsigned char testa[6];
            if (b > blocchi || !t.Ordine[b].empty() ||
                ::pread(fd, testa, sizeof testa, static_cast<off_t>(t.Intestazione + (b - 1) * t.Blocco)) !=
                    static_cast<ssize_t>(sizeof testa)) {
                perche_catena = "the chain of data blocks is broken";
                break;
            }
            const long dimensione = static_cast<std::int16_t>(U16(testa + 4));
            const auto l = static_cast<long>(t.Lunghezza_Record);
            if (dimensione != -l && (dimensione < 0 || dimensione % l != 0)) {
                perche_catena = "a data block's size is not a whole number of records";
                break;
            }
            for (long r = 0; r < dimensione / l + 1 && dimensione >= 0; ++r) {
                t.Ordine[b].push_back(static_cast<std::uint32_t>(t.Blocco_Di.size()));
                t.Blocco_Di.push_back(b);
            }
            b = U16(testa);
        }
        ::close(fd);
        if (perche_catena.empty() && (t.Blocco_Di.size() != record || valori.size() != record))
            perche_catena = "its data blocks do not hold the records its header counts";
        if (!perche_catena.empty()) {
            Errore = Errore_Formato(t.Percorso, perche_catena);
            return false;
        }
        t.Fatti.assign(valori.size(), false);
        t.Valori = std::move(valori);
        return true;
    }

    // A block of the table in memory, read from the file the first time it is changed.
    std::string* Blocco(unsigned Numero, Errore_DB& Errore) {
        auto it = blocchi_.find(Numero);
        if (it != blocchi_.end()) return &it->second;
        std::string b;
        const int fd = ::open(tabella_.Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        ssize_t letti = -1;
        if (fd >= 0) {
            b.resize(tabella_.Blocco);
            letti = ::pread(fd, b.data(), b.size(),
                            static_cast<off_t>(tabella_.Intestazione + (Numero - 1) * tabella_.Blocco));
            ::close(fd);
        }
        // The records the block holds must be there, even in a last block cut short.
        if (letti < static_cast<ssize_t>(6 + tabella_.Ordine[Numero].size() * tabella_.Lunghezza_Record)) {
            Errore = Errore_Formato(tabella_.Percorso, "a data block cannot be read");
            return nullptr;
        }
        b.resize(static_cast<std::size_t>(letti));
        return &blocchi_.emplace(Numero, std::move(b)).first->second;
    }

    bool Scrivi(const std::string& Tabella, const std::string& Campo, bool Svuota, Valore_Svuotato Nuovo,
                const Riga_Copia& Riga, Errore_DB& Errore) {
        if (!scrittura_) {
            Errore = Non_Scrivibile("the connection was opened for reading only");
            return false;
        }
        if (!pronta_ || !Uguale_Senza_Maiuscole(tabella_.Tabella, Tabella) ||
            !Uguale_Senza_Maiuscole(tabella_.Campo, Campo)) {
            if (!blocchi_.empty()) {
                Errore = Non_Scrivibile("another table or field of the folder was already changed");
                return false;
            }
            pronta_ = false;
            if (!Prepara(Tabella, Campo, tabella_, Errore) ||
                !Leggi_Inizio_File(tabella_.Percorso, tabella_.Intestazione, intestazione_, Errore))
                return false;
            if (intestazione_.size() != tabella_.Intestazione) {
                Errore = Errore_Formato(tabella_.Percorso, "the header cannot be read");
                return false;
            }
            pronta_ = true;
        }
        Tabella_Da_Scrivere& t = tabella_;
        const std::uint32_t numero = Riga.Posizione;
        if (numero >= t.Valori.size()) return Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
        if (t.Fatti[numero]) return true;
        if (!Riga_Copia_Corrisponde(t.Valori[numero], Riga, Errore)) return false;
        {
            const unsigned b = t.Blocco_Di[numero];
            auto& ordine = t.Ordine[b];
            const auto posto = std::find(ordine.begin(), ordine.end(), numero);
            if (posto == ordine.end()) return Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
            std::string* blocco = Blocco(b, Errore);
            if (!blocco) return false;
            const auto indice = static_cast<std::size_t>(posto - ordine.begin());
            char* record = blocco->data() + 6 + indice * t.Lunghezza_Record;
            if (Svuota) {
                std::memset(record + t.Posizione_Campo, 0, t.Lunghezza_Campo);
                if (Nuovo == Valore_Svuotato::Spazio) record[t.Posizione_Campo] = ' ';
            } else {
                const std::size_t dopo = ordine.size() - indice - 1;
                std::memmove(record, record + t.Lunghezza_Record, dopo * t.Lunghezza_Record);
                // The place left free holds no trace of the record.
                std::memset(record + dopo * t.Lunghezza_Record, 0, t.Lunghezza_Record);
                ordine.erase(posto);
                const long dimensione =
                    (static_cast<long>(ordine.size()) - 1) * static_cast<long>(t.Lunghezza_Record);
                const auto d = static_cast<std::uint16_t>(static_cast<std::int16_t>(dimensione));
                (*blocco)[4] = static_cast<char>(d & 0xFF);
                (*blocco)[5] = static_cast<char>(d >> 8);
                auto* n = reinterpret_cast<unsigned char*>(intestazione_.data() + 6);
                const std::uint32_t record_rimasti = U32(n) - 1;
                for (int k = 0; k < 4; ++k)
                    n[k] = static_cast<unsigned char>(record_rimasti >> (8 * k));
            }
            t.Fatti[numero] = true;
            sporca_ = true;
        }
        return true;
    }

    std::string cartella_;
    std::vector<std::string> file_;
    std::vector<Tabella_Catalogo> catalogo_;
    std::vector<Errore_DB> errori_; // why a table could not be opened for the catalog
    bool scrittura_ = false;
    bool pronta_ = false;
    Tabella_Da_Scrivere tabella_;
    std::string intestazione_;                // the table's header, as it is to be written
    std::map<unsigned, std::string> blocchi_; // the changed blocks, by number
    bool sporca_ = false;
};

} // namespace

// The reading of one table in this process, for the fuzz target only: it must see the faults of
// the library that the child hides. False with Errore when the table cannot be read.
bool Leggi_Paradox_Diretto(const std::string& Percorso, std::vector<Tabella_Memoria>& Tabelle,
                           Errore_DB& Errore) {
    Uscita_Diretta u{Tabelle};
    try {
        Leggi_Righe(Percorso, "tabella", u);
    } catch (const Errore_DB& e) {
        Errore = e;
        return false;
    }
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Paradox(const Parametri_Connessione& P, Errore_DB& Errore) {
    std::string cartella = P.Origine;
    while (cartella.size() > 1 && cartella.back() == '/')
        cartella.pop_back();
    DIR* d = ::opendir(cartella.c_str());
    if (!d) {
        const bool manca = errno == ENOENT || errno == ENOTDIR;
        Errore = Errore_DB::Crea(manca ? Errori_DB::File_Inesistente : Errori_DB::Lettura_Fallita,
                                 (manca ? "Could not find folder '" : "Could not open folder '") + cartella +
                                     "'.");
        return nullptr;
    }
    std::vector<std::string> file;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (File_Paradox(n) && File_Regolare(cartella + "/" + n)) file.push_back(n);
    }
    ::closedir(d);
    std::sort(file.begin(), file.end());
    // Each table is opened in a child of its own: a damaged one is still listed, without columns,
    // and opening it gives the error it gave here.
    std::vector<Tabella_Catalogo> catalogo;
    std::vector<Errore_DB> errori;
    for (const auto& n : file) {
        const std::string nome = n.substr(0, n.size() - 3);
        const std::string percorso = cartella + "/" + n;
        std::vector<Tabella_Memoria> letto;
        Errore_DB e;
        if (Leggi_Isolato(
                percorso, [&](Uscita_Isolata& u) { Leggi_Intestazione(percorso, nome, u); }, letto, e,
                Limiti_Isolati{Secondi_Cpu_Catalogo}) &&
            letto.size() == 1) {
            catalogo.push_back(std::move(letto[0].Catalogo));
            errori.emplace_back();
        } else {
            catalogo.push_back({nome, "TABLE", {}});
            errori.push_back(e.Numero != 0 ? e : Errore_Formato(percorso, "the table could not be read"));
        }
    }
    return std::make_unique<Connessione_Paradox>(cartella, std::move(file), std::move(catalogo),
                                                 std::move(errori), P.Scrittura);
}

} // namespace orvalis
