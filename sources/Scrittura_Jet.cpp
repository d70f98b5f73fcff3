#include "sources/Scrittura_Jet.h"

#include "platform/File.h"
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

struct Scrittura_Jet::Colonna {
    std::uint8_t Tipo = 0;
    std::uint16_t Numero = 0;    // its bit in a row's null mask
    std::uint16_t Variabile = 0; // its slot in a row's table of variable offsets
    std::uint16_t Fissa = 0;     // where a fixed column starts after the row's column count
    std::uint16_t Lunghezza = 0;
    std::uint8_t Flag = 0;
    std::string Nome;
    bool E_Fissa() const { return (Flag & 0x01) != 0; }
};

struct Scrittura_Jet::Indice {
    std::string Nome;
    std::uint32_t Radice = 0;
    std::uint8_t Flag = 0;
    std::vector<std::uint16_t> Colonne;
};

namespace {

using Colonna = Scrittura_Jet::Colonna;
using Indice = Scrittura_Jet::Indice;
using Posizione = Scrittura_Jet::Posizione;

constexpr std::uint16_t Cancellata = 0x8000;
constexpr std::uint16_t Rimando = 0x4000;
constexpr std::uint16_t Scostamento = 0x1FFF;
constexpr std::uint8_t Tipo_Testo = 0x0A;
constexpr std::uint8_t Pagina_Dati = 0x01;
constexpr std::uint8_t Pagina_Definizione = 0x02;
constexpr std::uint8_t Pagina_Nodo = 0x03;
constexpr std::uint8_t Pagina_Foglia = 0x04;
constexpr std::uint8_t Pagina_Mappa = 0x05;
// Limits well above what Access allows, so that a damaged count cannot make a loop endless.
constexpr std::uint32_t Massimo_Colonne = 4096;
constexpr std::uint32_t Massimo_Indici = 1024;

// Reads little-endian numbers from a buffer; a read past its end gives 0 and clears Ok.
struct Lettore {
    const std::string& B;
    bool Ok = true;
    std::uint32_t U8(std::size_t p) {
        if (p >= B.size()) {
            Ok = false;
            return 0;
        }
        return static_cast<unsigned char>(B[p]);
    }
    std::uint32_t U16(std::size_t p) {
        if (p >= B.size() || B.size() - p < 2) {
            Ok = false;
            return 0;
        }
        return U8(p) | (U8(p + 1) << 8);
    }
    std::uint32_t U32(std::size_t p) {
        if (p >= B.size() || B.size() - p < 4) {
            Ok = false;
            return 0;
        }
        return U16(p) | (U16(p + 2) << 16);
    }
};

void Metti_U16(std::string& b, std::size_t p, std::uint32_t v) {
    b[p] = static_cast<char>(v & 0xFF);
    b[p + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Metti_U32(std::string& b, std::size_t p, std::uint32_t v) {
    Metti_U16(b, p, v & 0xFFFF);
    Metti_U16(b, p + 2, v >> 16);
}

void Aggiungi_Utf8(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Text as Jet keeps it, in UTF-8. Jet 3 keeps single bytes of the Windows code page libmdb reads
// them in (so that a value compares equal to what the reader gave); Jet 4 keeps UCS-2, or the
// compressed form: after 0xFF 0xFE, single bytes for characters below 256, a 0x00 switching
// between those and whole UCS-2 units.
std::string Testo_Jet(std::string_view d, bool jet4) {
    std::string s;
    if (!jet4) {
        if (!Converti_In_Utf8(d, "CP1252", s)) s.assign(d);
        return s;
    }
    std::vector<std::uint32_t> unita;
    if (d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0xFF &&
        static_cast<unsigned char>(d[1]) == 0xFE) {
        bool compresso = true;
        for (std::size_t i = 2; i < d.size();) {
            if (d[i] == 0) {
                compresso = !compresso;
                ++i;
            } else if (compresso) {
                unita.push_back(static_cast<unsigned char>(d[i++]));
            } else if (i + 1 < d.size()) {
                unita.push_back(static_cast<unsigned char>(d[i]) |
                                (static_cast<unsigned char>(d[i + 1]) << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < d.size(); i += 2)
            unita.push_back(static_cast<unsigned char>(d[i]) | (static_cast<unsigned char>(d[i + 1]) << 8));
    }
    for (std::size_t i = 0; i < unita.size(); ++i) {
        std::uint32_t c = unita[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < unita.size() && unita[i + 1] >= 0xDC00 &&
            unita[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unita[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        Aggiungi_Utf8(s, c);
    }
    return s;
}

// The layout of a data page.
struct Formato_Pagina {
    std::size_t Conteggio; // where the number of rows is
    std::size_t Tabella() const { return Conteggio + 2; }
};

// One row of a data page taken apart as libmdb and mdb-reader take it: the column count at its
// start, the null mask at its end, before that the number of variable columns and their offsets
// (from the row's start) in reverse order, the last of them where the variable data ends.
struct Riga_Jet {
    std::size_t Inizio = 0, Fine = 0; // [Inizio, Fine) in the page
    std::uint32_t Colonne = 0;
    std::size_t Maschera = 0; // bytes of the null mask
    std::uint32_t Variabili = 0;
    std::vector<std::uint32_t> Offset; // Variabili + 1 entries
    std::size_t Tabella = 0;           // where the offsets table begins, from the row's start
    std::uint32_t Fisse = 0;
};

bool Analizza_Riga(const std::string& pg, std::size_t inizio, std::size_t fine, bool jet4, bool variabili,
                   Riga_Jet& r) {
    Lettore l{pg};
    r = {};
    r.Inizio = inizio;
    r.Fine = fine;
    const std::size_t intestazione = jet4 ? 2 : 1;
    if (fine > pg.size() || inizio >= fine || fine - inizio < intestazione + 1) return false;
    const std::size_t dimensione = fine - inizio;
    r.Colonne = jet4 ? l.U16(inizio) : l.U8(inizio);
    r.Maschera = (r.Colonne + 7) / 8;
    if (r.Maschera + intestazione >= dimensione) return false;
    r.Tabella = dimensione - r.Maschera;
    if (variabili) {
        if (jet4) {
            if (dimensione < r.Maschera + 2 + intestazione) return false;
            r.Variabili = l.U16(fine - r.Maschera - 2);
            const std::size_t spazio = dimensione - r.Maschera - 2 - intestazione;
            if (spazio / 2 < static_cast<std::size_t>(r.Variabili) + 1) return false;
            for (std::uint32_t i = 0; i <= r.Variabili; ++i)
                r.Offset.push_back(l.U16(fine - r.Maschera - 4 - 2 * static_cast<std::size_t>(i)));
            r.Tabella = dimensione - r.Maschera - 2 - 2 * (static_cast<std::size_t>(r.Variabili) + 1);
        } else {
            const std::size_t fine_riga = dimensione - 1; // the last byte, from the row's start
            r.Variabili = l.U8(fine - r.Maschera - 1);
            std::size_t salti = (dimensione - 1) / 256;
            if (r.Maschera + salti + 1 + 1 + r.Variabili + intestazione > dimensione) return false;
            const std::size_t puntatore = fine_riga - r.Maschera - salti - 1;
            std::size_t usati_max = salti;
            if (salti > 0 && (puntatore - r.Variabili) / 256 < salti) --usati_max;
            std::size_t usati = 0;
            for (std::uint32_t i = 0; i <= r.Variabili; ++i) {
                while (usati < usati_max && i == l.U8(inizio + fine_riga - r.Maschera - usati - 1))
                    ++usati;
                r.Offset.push_back(l.U8(inizio + puntatore - i) + static_cast<std::uint32_t>(usati * 256));
            }
            r.Tabella = puntatore - r.Variabili;
        }
        if (r.Variabili > r.Colonne) return false;
        // The variable data lies between the fixed columns and the offsets table, in order.
        for (std::uint32_t i = 0; i < r.Variabili; ++i)
            if (r.Offset[i] > r.Offset[i + 1]) return false;
        if (r.Offset.front() < intestazione || r.Offset.back() > r.Tabella) return false;
    }
    r.Fisse = r.Colonne - r.Variabili;
    return l.Ok;
}

// Where a column's value is in a row: its bytes and whether it is null.
struct Valore_Riga {
    bool Nullo = true;
    std::size_t Inizio = 0, Lunghezza = 0; // in the page
};

// libmdb's and mdb-reader's rule: fixed columns in definition order, as many as the row holds;
// variable columns by their slot, if the row has it; the null mask by the column's number.
bool Valori_Riga(const std::string& pg, const Riga_Jet& r, const std::vector<Colonna>& colonne, bool jet4,
                 std::vector<Valore_Riga>& valori) {
    valori.assign(colonne.size(), {});
    const std::size_t intestazione = jet4 ? 2 : 1;
    std::uint32_t fisse = 0;
    for (std::size_t k = 0; k < colonne.size(); ++k) {
        const Colonna& c = colonne[k];
        Valore_Riga& v = valori[k];
        const std::size_t byte = c.Numero / 8;
        const bool presente =
            byte < r.Maschera &&
            (static_cast<unsigned char>(pg[r.Fine - r.Maschera + byte]) & (1u << (c.Numero % 8))) != 0;
        if (c.E_Fissa() && fisse < r.Fisse) {
            ++fisse;
            v.Inizio = r.Inizio + intestazione + c.Fissa;
            v.Lunghezza = c.Lunghezza;
            if (v.Inizio + v.Lunghezza > r.Fine) return false;
            v.Nullo = !presente;
        } else if (!c.E_Fissa() && c.Variabile < r.Variabili) {
            v.Inizio = r.Inizio + r.Offset[c.Variabile];
            v.Lunghezza = r.Offset[c.Variabile + 1u] - r.Offset[c.Variabile];
            v.Nullo = !presente;
        }
    }
    return true;
}

// The entries of a single-page index (a leaf page): every entry whole, the shared prefix put
// back in front of the entries after the first.
struct Foglia {
    std::vector<std::string> Voci;
    std::uint32_t Prefisso = 0;
    std::size_t Fine = 0; // where the entries end, from the first one
};

struct Formato_Foglia {
    std::size_t Prefisso, Maschera, Voci, Precedente, Successiva;
};

Formato_Foglia Foglia_Di(bool jet4) {
    return jet4 ? Formato_Foglia{0x18, 0x1B, 0x1E0, 0x0C, 0x10}
                : Formato_Foglia{0x14, 0x16, 0xF8, 0x08, 0x0C};
}

bool Leggi_Foglia(const std::string& pg, bool jet4, Foglia& f) {
    const Formato_Foglia ff = Foglia_Di(jet4);
    Lettore l{pg};
    f = {};
    f.Prefisso = l.U16(ff.Prefisso);
    std::vector<std::size_t> confini{0};
    for (std::size_t b = 0; b < (ff.Voci - ff.Maschera) * 8; ++b)
        if (static_cast<unsigned char>(pg[ff.Maschera + b / 8]) & (1u << (b % 8))) confini.push_back(b);
    if (ff.Voci + confini.back() > pg.size()) return false;
    f.Fine = confini.back();
    for (std::size_t i = 0; i + 1 < confini.size(); ++i) {
        std::string voce = pg.substr(ff.Voci + confini[i], confini[i + 1] - confini[i]);
        if (i > 0) {
            if (f.Voci.front().size() < f.Prefisso) return false;
            voce = f.Voci.front().substr(0, f.Prefisso) + voce;
        }
        // A flag, the key and the row's page (3 bytes, most significant first) and row number.
        if (voce.size() < 5) return false;
        f.Voci.push_back(std::move(voce));
    }
    return l.Ok;
}

// The row an index entry points at.
std::uint32_t Puntatore_Voce(const std::string& voce) {
    const auto* p = reinterpret_cast<const unsigned char*>(voce.data() + voce.size() - 4);
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Writes the entries back into the leaf page: the first whole, the others without the shared
// prefix, the mask of where each starts, the free space, the bytes no entry uses any more zeroed.
void Scrivi_Foglia(std::string& pg, bool jet4, const Foglia& f, std::size_t fine_prima) {
    const Formato_Foglia ff = Foglia_Di(jet4);
    std::fill(pg.begin() + static_cast<std::ptrdiff_t>(ff.Maschera),
              pg.begin() + static_cast<std::ptrdiff_t>(ff.Voci), '\0');
    const std::uint32_t prefisso = f.Voci.empty() ? 0 : f.Prefisso;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < f.Voci.size(); ++i) {
        const std::string parte = i == 0 ? f.Voci[i] : f.Voci[i].substr(prefisso);
        std::memcpy(pg.data() + ff.Voci + pos, parte.data(), parte.size());
        pos += parte.size();
        pg[ff.Maschera + pos / 8] =
            static_cast<char>(static_cast<unsigned char>(pg[ff.Maschera + pos / 8]) | (1u << (pos % 8)));
    }
    if (fine_prima > pos)
        std::fill(pg.begin() + static_cast<std::ptrdiff_t>(ff.Voci + pos),
                  pg.begin() + static_cast<std::ptrdiff_t>(ff.Voci + fine_prima), '\0');
    Lettore l{pg};
    const std::uint32_t libero = l.U16(2);
    Metti_U16(pg, 2, libero + static_cast<std::uint32_t>(fine_prima - pos));
    Metti_U16(pg, ff.Prefisso, prefisso);
}

// The definition of a table, read from its chain of definition pages.
struct Definizione {
    std::uint32_t Variabili = 0;
    std::vector<Colonna> Colonne;
    std::vector<Indice> Indici;
    bool Relazioni = false; // takes part in a relationship with referential integrity
    std::uint32_t Mappa = 0;
};

} // namespace

Scrittura_Jet::Scrittura_Jet() = default;

Scrittura_Jet::~Scrittura_Jet() {
    if (fd_ >= 0) ::close(fd_);
}

Errore_DB Scrittura_Jet::Danno(const std::string& Perche) const {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "Unrecognized database format '" + percorso_ + "' (" + Perche + ").");
}

bool Scrittura_Jet::Leggi_Pagina(std::uint32_t Numero, std::string& Pagina, Errore_DB& Errore) const {
    if (Numero == 0 || Numero >= pagine_) {
        Errore = Danno("a page number outside the file");
        return false;
    }
    Pagina.assign(pagina_, '\0');
    std::size_t letti = 0;
    while (letti < pagina_) {
        const ssize_t n = ::pread(fd_, Pagina.data() + letti, pagina_ - letti,
                                  static_cast<off_t>(Numero) * pagina_ + static_cast<off_t>(letti));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "The file '" + percorso_ + "' could not be read.");
            return false;
        }
        letti += static_cast<std::size_t>(n);
    }
    return true;
}

bool Scrittura_Jet::Scrivi_Pagina(std::uint32_t Numero, const std::string& Pagina, Errore_DB& Errore) {
    std::size_t scritti = 0;
    while (scritti < pagina_) {
        Punto_Di_Interruzione();
        const ssize_t n = ::pwrite(fd_, Pagina.data() + scritti, pagina_ - scritti,
                                   static_cast<off_t>(Numero) * pagina_ + static_cast<off_t>(scritti));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "The file '" + percorso_ +
                                         "' could not be written: " + std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        scritti += static_cast<std::size_t>(n);
    }
    return true;
}

std::unique_ptr<Scrittura_Jet> Scrittura_Jet::Apri(const std::string& Percorso, bool Scrittura,
                                                   Errore_DB& Errore) {
    struct stat st {};
    if (!Controlla_File_Da_Leggere(Percorso, Errore)) return nullptr;
    std::unique_ptr<Scrittura_Jet> j(new Scrittura_Jet());
    j->percorso_ = Percorso;
    j->scrittura_ = Scrittura;
    j->fd_ = ::open(Percorso.c_str(), (Scrittura ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (j->fd_ < 0 || ::fstat(j->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                 "The file '" + Percorso + "' could not be opened" +
                                     (Scrittura ? " for writing" : "") + ": " + std::strerror(errno) + ".");
        return nullptr;
    }
    std::string testa(0x20, '\0');
    if (::pread(j->fd_, testa.data(), testa.size(), 0) != static_cast<ssize_t>(testa.size()) ||
        testa.compare(0, 4, std::string("\0\1\0\0", 4)) != 0 ||
        testa.compare(4, 15, "Standard Jet DB") != 0) {
        Errore = j->Danno("not an Access database");
        return nullptr;
    }
    const auto versione = static_cast<unsigned char>(testa[0x14]);
    if (versione > 1) {
        Errore = Errore_DB::Crea(
            Errori_DB::Non_Supportato,
            "the database is of a format newer than Jet 4, which this writer does not change");
        return nullptr;
    }
    j->jet4_ = versione == 1;
    j->pagina_ = j->jet4_ ? 4096 : 2048;
    j->pagine_ = static_cast<std::uint32_t>(
        std::min<off_t>(st.st_size / static_cast<off_t>(j->pagina_), static_cast<off_t>(0x00FFFFFF)));
    if (j->pagine_ < 3) {
        Errore = j->Danno("the file is too short");
        return nullptr;
    }
    return j;
}

namespace {

// The reader's side of one database: definitions, usage maps and rows, every offset checked.
class Lettura {
public:
    Lettura(bool jet4, std::uint32_t pagina,
            std::function<bool(std::uint32_t, std::string&, Errore_DB&)> leggi,
            std::function<Errore_DB(const std::string&)> danno)
        : jet4_(jet4), pagina_(pagina), leggi_(std::move(leggi)), danno_(std::move(danno)) {}

    Formato_Pagina Dati() const { return {jet4_ ? 0x0Cu : 0x08u}; }

    bool Definizione_Tabella(std::uint32_t tdef, Definizione& d, Errore_DB& e) {
        std::string b, pg;
        std::set<std::uint32_t> viste;
        for (std::uint32_t p = tdef; p != 0;) {
            if (!viste.insert(p).second) {
                e = danno_("a table definition that loops");
                return false;
            }
            if (!leggi_(p, pg, e)) return false;
            if (static_cast<unsigned char>(pg[0]) != Pagina_Definizione) {
                e = danno_("a table definition page of the wrong kind");
                return false;
            }
            b += b.empty() ? pg : pg.substr(8);
            Lettore l{pg};
            p = l.U32(4);
        }
        Lettore l{b};
        const std::size_t o_var = jet4_ ? 0x2B : 0x17, o_col = jet4_ ? 0x2D : 0x19,
                          o_idx = jet4_ ? 0x2F : 0x1B, o_real = jet4_ ? 0x33 : 0x1F,
                          o_mappa = jet4_ ? 0x37 : 0x23, inizio_reali = jet4_ ? 0x3F : 0x2B,
                          voce_reale = jet4_ ? 12 : 8, voce_colonna = jet4_ ? 25 : 18,
                          voce_indice = jet4_ ? 52 : 39, voce_logico = jet4_ ? 28 : 20;
        d.Variabili = l.U16(o_var);
        const std::uint32_t colonne = l.U16(o_col), logici = l.U32(o_idx), reali = l.U32(o_real);
        d.Mappa = l.U32(o_mappa);
        if (!l.Ok || colonne > Massimo_Colonne || logici > Massimo_Indici || reali > Massimo_Indici) {
            e = danno_("a table definition with impossible counts");
            return false;
        }
        std::size_t p = inizio_reali + reali * voce_reale;
        for (std::uint32_t k = 0; k < colonne; ++k, p += voce_colonna) {
            Colonna c;
            c.Tipo = static_cast<std::uint8_t>(l.U8(p));
            c.Numero = static_cast<std::uint16_t>(l.U16(p + (jet4_ ? 5 : 1)));
            c.Variabile = static_cast<std::uint16_t>(l.U16(p + (jet4_ ? 7 : 3)));
            c.Flag = static_cast<std::uint8_t>(l.U8(p + (jet4_ ? 15 : 13)));
            c.Fissa = static_cast<std::uint16_t>(l.U16(p + (jet4_ ? 21 : 14)));
            c.Lunghezza = static_cast<std::uint16_t>(l.U16(p + (jet4_ ? 23 : 16)));
            d.Colonne.push_back(c);
        }
        if (!Nomi(l, b, p, colonne,
                  [&](std::uint32_t k, std::string n) { d.Colonne[k].Nome = std::move(n); }))
            return Fallisci(e, "column names outside the table definition");
        for (std::uint32_t k = 0; k < reali; ++k, p += voce_indice) {
            Indice x;
            const std::size_t base = p + (jet4_ ? 4 : 0);
            for (std::size_t c = 0; c < 10; ++c) {
                const std::uint32_t n = l.U16(base + 3 * c);
                if (n != 0xFFFF) x.Colonne.push_back(static_cast<std::uint16_t>(n));
            }
            x.Radice = l.U32(base + 34);
            x.Flag = static_cast<std::uint8_t>(l.U8(base + 42 - (jet4_ ? 0 : 4)));
            x.Nome = "#" + std::to_string(k + 1);
            d.Indici.push_back(std::move(x));
        }
        std::vector<std::uint32_t> reale_di(logici, 0);
        for (std::uint32_t k = 0; k < logici; ++k, p += voce_logico) {
            const std::size_t base = p + (jet4_ ? 4 : 0);
            reale_di[k] = l.U32(base + 4);
            if (l.U8(base + 19) == 2) d.Relazioni = true;
        }
        if (!l.Ok) return Fallisci(e, "indexes outside the table definition");
        // Each index by the name of a logical index that uses it.
        if (!Nomi(l, b, p, logici, [&](std::uint32_t k, std::string n) {
                if (reale_di[k] < d.Indici.size() && d.Indici[reale_di[k]].Nome.front() == '#')
                    d.Indici[reale_di[k]].Nome = std::move(n);
            }))
            return Fallisci(e, "index names outside the table definition");
        return true;
    }

    // The pages of a usage map (a row of a data page): one that holds the bits itself, or one
    // that lists the pages holding them.
    bool Pagine_Mappa(std::uint32_t puntatore, std::uint32_t pagine, std::vector<std::uint32_t>& elenco,
                      Errore_DB& e) {
        std::string pg;
        std::size_t inizio = 0, fine = 0;
        if (!leggi_(puntatore >> 8, pg, e)) return false;
        std::uint16_t voce = 0;
        if (!Riga_Pagina(pg, puntatore & 0xFF, inizio, fine, voce) || fine - inizio < 1)
            return Fallisci(e, "a table's page map cannot be found");
        Lettore l{pg};
        auto bit = [&](const std::string& b, std::size_t da, std::size_t a, std::uint32_t primo) {
            for (std::size_t i = da; i < a; ++i) {
                const auto v = static_cast<unsigned char>(b[i]);
                if (v == 0) continue;
                for (unsigned k = 0; k < 8; ++k) {
                    const std::uint64_t n = primo + static_cast<std::uint64_t>(i - da) * 8 + k;
                    if ((v & (1u << k)) && n < pagine) elenco.push_back(static_cast<std::uint32_t>(n));
                }
            }
        };
        if (l.U8(inizio) == 0) {
            if (fine - inizio < 5) return Fallisci(e, "a table's page map is too short");
            bit(pg, inizio + 5, fine, l.U32(inizio + 1));
        } else if (l.U8(inizio) == 1) {
            const std::uint32_t per_pagina = (pagina_ - 4) * 8;
            std::string mp;
            for (std::size_t i = inizio + 1, k = 0; i + 4 <= fine; i += 4, ++k) {
                const std::uint32_t n = l.U32(i);
                if (n == 0) continue;
                if (!leggi_(n, mp, e)) return false;
                if (static_cast<unsigned char>(mp[0]) != Pagina_Mappa)
                    return Fallisci(e, "a page map of the wrong kind");
                bit(mp, 4, mp.size(), static_cast<std::uint32_t>(k * per_pagina));
            }
        } else {
            return Fallisci(e, "a table's page map of an unknown kind");
        }
        return true;
    }

    // Where row r of a data page is, with its offset entry. False when the page does not hold it.
    bool Riga_Pagina(const std::string& pg, std::uint32_t r, std::size_t& inizio, std::size_t& fine,
                     std::uint16_t& voce) const {
        Lettore l{pg};
        const Formato_Pagina f = Dati();
        const std::uint32_t righe = l.U16(f.Conteggio);
        if (r >= righe || f.Tabella() + 2 * static_cast<std::size_t>(righe) > pg.size()) return false;
        voce = static_cast<std::uint16_t>(l.U16(f.Tabella() + 2 * r));
        inizio = voce & Scostamento;
        fine = r == 0 ? pg.size() : (l.U16(f.Tabella() + 2 * (r - 1)) & Scostamento);
        return inizio >= f.Tabella() + 2 * static_cast<std::size_t>(righe) && inizio <= fine &&
               fine <= pg.size();
    }

    // Every row offset of a data page in order, each row between the offsets table and the row
    // before it: what a repack of the page needs.
    bool Pagina_Ordinata(const std::string& pg) const {
        Lettore l{pg};
        const std::uint32_t righe = l.U16(Dati().Conteggio);
        std::size_t inizio = 0, fine = 0;
        std::uint16_t voce = 0;
        for (std::uint32_t r = 0; r < righe; ++r)
            if (!Riga_Pagina(pg, r, inizio, fine, voce)) return false;
        return true;
    }

    bool Fallisci(Errore_DB& e, const std::string& perche) const {
        e = danno_(perche);
        return false;
    }

    bool jet4_;
    std::uint32_t pagina_;
    std::function<bool(std::uint32_t, std::string&, Errore_DB&)> leggi_;
    std::function<Errore_DB(const std::string&)> danno_;

private:
    template <typename F>
    bool Nomi(Lettore& l, const std::string& b, std::size_t& p, std::uint32_t quanti, F&& dai) {
        for (std::uint32_t k = 0; k < quanti; ++k) {
            const std::size_t n = jet4_ ? l.U16(p) : l.U8(p);
            p += jet4_ ? 2 : 1;
            if (!l.Ok || p > b.size() || b.size() - p < n) return false;
            dai(k, Testo_Jet(std::string_view(b).substr(p, n), jet4_));
            p += n;
        }
        return l.Ok;
    }
};

} // namespace

bool Scrittura_Jet::Preparata(const std::string& Tabella, const std::string& Campo, bool Svuota) const {
    return pronta_ && svuota_ == Svuota && Uguale_Senza_Maiuscole(tabella_, Tabella) &&
           Uguale_Senza_Maiuscole(campo_, Campo);
}

bool Scrittura_Jet::Prepara(const std::string& Tabella, const std::string& Campo, bool Svuota,
                            Errore_DB& Errore) {
    pronta_ = false;
    righe_.clear();
    indici_.clear();
    colonne_.clear();
    Lettura lt(
        jet4_, pagina_,
        [this](std::uint32_t n, std::string& p, Errore_DB& e) { return Leggi_Pagina(n, p, e); },
        [this](const std::string& p) { return Danno(p); });

    // Every live row of a table, each with the page holding its bytes; the pointers to moved rows
    // are left in puntatori (where the row's bytes are -> the pointer's page and row).
    std::unordered_map<std::uint32_t, std::uint32_t> puntatori;
    auto scorri = [&](const Definizione& d, std::uint32_t tdef,
                      const std::function<bool(const Posizione&, const std::string&, const Riga_Jet&)>& fai,
                      Errore_DB& e) {
        puntatori.clear();
        std::vector<std::uint32_t> elenco;
        if (!lt.Pagine_Mappa(d.Mappa, pagine_, elenco, e)) return false;
        std::string pg;
        for (const std::uint32_t p : elenco) {
            if (!Leggi_Pagina(p, pg, e)) return false;
            Lettore l{pg};
            // Pages the map still lists but that now belong to something else are skipped, as
            // the readers skip them.
            if (static_cast<unsigned char>(pg[0]) != Pagina_Dati || l.U32(4) != tdef) continue;
            if (!lt.Pagina_Ordinata(pg)) return lt.Fallisci(e, "a data page whose rows overlap");
            const std::uint32_t righe = l.U16(lt.Dati().Conteggio);
            for (std::uint32_t r = 0; r < righe; ++r) {
                std::size_t inizio = 0, fine = 0;
                std::uint16_t voce = 0;
                lt.Riga_Pagina(pg, r, inizio, fine, voce);
                // The rows are taken as libmdb and mdb-reader take them, in the same order: an
                // entry flagged as a pointer (a deleted row has that flag too) is no row of its
                // own; a row moved to another page is read where its bytes are (its entry flagged
                // only as Access's readers would skip it), remembered with the pointer that
                // leads to it, which is what a deletion must flag and the indexes name.
                if (voce & Rimando) {
                    if (voce & Cancellata) continue;
                    if (fine - inizio < 4) return lt.Fallisci(e, "a moved row without its pointer");
                    const std::uint32_t dove = l.U32(inizio);
                    puntatori[dove] = (p << 8) | r;
                    continue;
                }
                // An entry of no bytes holds no row: Access leaves such entries behind, and the
                // readers pass over them.
                if (fine == inizio) continue;
                const Posizione pos{p, r, p, r};
                Riga_Jet rj;
                if (!Analizza_Riga(pg, inizio, fine, jet4_, d.Variabili > 0, rj))
                    return lt.Fallisci(e, "a row that cannot be taken apart");
                if (!fai(pos, pg, rj)) return false;
            }
        }
        return true;
    };

    // The table, from the database's own catalog (whose definition is always on page 2).
    Definizione catalogo;
    if (!lt.Definizione_Tabella(2, catalogo, Errore)) return false;
    auto colonna = [](const Definizione& d, std::string_view nome) {
        for (std::size_t k = 0; k < d.Colonne.size(); ++k)
            if (Uguale_Senza_Maiuscole(d.Colonne[k].Nome, nome)) return k;
        return d.Colonne.size();
    };
    const std::size_t c_id = colonna(catalogo, "Id"), c_nome = colonna(catalogo, "Name"),
                      c_tipo = colonna(catalogo, "Type"), c_flag = colonna(catalogo, "Flags");
    if (c_id == catalogo.Colonne.size() || c_nome == catalogo.Colonne.size() ||
        c_tipo == catalogo.Colonne.size())
        return lt.Fallisci(Errore, "a catalog without the usual columns");
    std::uint32_t tdef = 0;
    bool di_sistema = false;
    std::vector<Valore_Riga> valori;
    if (!scorri(
            catalogo, 2,
            [&](const Posizione&, const std::string& pg, const Riga_Jet& r) {
                if (!Valori_Riga(pg, r, catalogo.Colonne, jet4_, valori))
                    return lt.Fallisci(Errore, "a catalog row that cannot be read");
                Lettore l{pg};
                const auto& vt = valori[c_tipo];
                const auto& vi = valori[c_id];
                const auto& vn = valori[c_nome];
                if (vt.Nullo || vi.Nullo || vn.Nullo || vt.Lunghezza < 2 || vi.Lunghezza < 4) return true;
                if (l.U16(vt.Inizio) != 1) return true;
                const std::string nome =
                    Testo_Jet(std::string_view(pg).substr(vn.Inizio, vn.Lunghezza), jet4_);
                if (!Uguale_Senza_Maiuscole(nome, Tabella) || tdef != 0) return true;
                tdef = l.U32(vi.Inizio) & 0x00FFFFFF;
                if (c_flag < valori.size() && !valori[c_flag].Nullo && valori[c_flag].Lunghezza >= 4)
                    di_sistema = (l.U32(valori[c_flag].Inizio) & 0x80000002u) != 0;
                return true;
            },
            Errore))
        return false;
    if (tdef == 0) {
        Errore = Errore_Tabella_Inesistente(Tabella);
        return false;
    }
    auto rifiuta = [&](const std::string& perche) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, perche);
        return false;
    };
    if (di_sistema) return rifiuta("the table '" + Tabella + "' is one of the database's system tables");

    Definizione d;
    if (!lt.Definizione_Tabella(tdef, d, Errore)) return false;
    const std::size_t k = colonna(d, Campo);
    if (k == d.Colonne.size()) {
        Errore = Errore_Campo_Inesistente(Campo);
        return false;
    }
    const Colonna& c = d.Colonne[k];
    if (c.Tipo != Tipo_Testo || c.E_Fissa())
        return rifiuta("the address field '" + Campo + "' is not a text field of variable length");

    if (Svuota) {
        // A cleared value would need a new entry in the index, made with the sort order of the
        // database's language, which this writer does not make. An index names its columns by
        // their number, the one the null mask uses (it differs from their position once a column
        // was deleted).
        for (const auto& x : d.Indici)
            if (std::find(x.Colonne.begin(), x.Colonne.end(), c.Numero) != x.Colonne.end())
                return rifiuta("the address field '" + Campo + "' is covered by the index '" + x.Nome +
                               "', which this writer cannot keep up to date for a cleared value");
    } else {
        if (d.Relazioni)
            return rifiuta("the table '" + Tabella +
                           "' takes part in a relationship with referential integrity, which deleting rows "
                           "could break");
        for (auto& x : d.Indici) {
            std::string pg;
            if (!Leggi_Pagina(x.Radice, pg, Errore)) return false;
            Lettore l{pg};
            const Formato_Foglia ff = Foglia_Di(jet4_);
            const auto tipo = static_cast<unsigned char>(pg[0]);
            if (tipo == Pagina_Nodo)
                return rifiuta("the index '" + x.Nome +
                               "' of the table spans more than one page, which this writer does not keep "
                               "up to date");
            Foglia f;
            if (tipo != Pagina_Foglia || l.U32(4) != tdef || !Leggi_Foglia(pg, jet4_, f))
                return rifiuta("the index '" + x.Nome +
                               "' of the table is of a kind this writer does not know");
            if (l.U32(ff.Precedente) != 0 || l.U32(ff.Successiva) != 0)
                return rifiuta("the index '" + x.Nome +
                               "' of the table spans more than one page, which this writer does not keep "
                               "up to date");
        }
    }

    // Every row of the table, read once, in the readers' order: what the statements find a row
    // by, and a check that every page of the table can be changed.
    const bool mappa = scrittura_;
    if (!scorri(
            d, tdef,
            [&](const Posizione& pos, const std::string& pg, const Riga_Jet& r) {
                if (!Valori_Riga(pg, r, d.Colonne, jet4_, valori))
                    return lt.Fallisci(Errore, "a row that cannot be read");
                if (!mappa) return true;
                const Valore_Riga& v = valori[k];
                Voce_Riga voce{pos, {}, false};
                if (!v.Nullo && v.Lunghezza > 0)
                    voce.Testo = Testo_Jet(std::string_view(pg).substr(v.Inizio, v.Lunghezza), jet4_);
                righe_.push_back(std::move(voce));
                return true;
            },
            Errore))
        return false;
    // A moved row is deleted through its pointer, which the indexes name.
    for (auto& voce : righe_) {
        const auto p = puntatori.find((voce.Pos.Pagina_Dati << 8) | voce.Pos.Riga_Dati);
        if (p == puntatori.end()) continue;
        voce.Pos.Pagina = p->second >> 8;
        voce.Pos.Riga = p->second & 0xFF;
    }
    tdef_ = tdef;
    variabili_ = d.Variabili;
    colonne_ = d.Colonne;
    campo_indice_ = k;
    indici_ = d.Indici;
    tabella_ = Tabella;
    campo_ = Campo;
    svuota_ = Svuota;
    pronta_ = true;
    return true;
}

namespace {

// The row with one variable value replaced and its null bit set as asked, laid out again: the
// column count and fixed columns as they were, the variable data, the bytes between the data and
// the offsets table as they were, then the table (in Jet 3 with its jump table, one entry for
// each 256 bytes the offsets pass), the count of variable columns and the null mask.
bool Nuova_Riga(const std::string& pg, const Riga_Jet& r, const Colonna& c, const std::string& nuovo,
                bool presente, bool jet4, std::string& riga) {
    const std::string vecchia = pg.substr(r.Inizio, r.Fine - r.Inizio);
    const std::uint32_t v = c.Variabile;
    if (v >= r.Variabili) return false;
    const std::uint32_t lunghezza = r.Offset[v + 1] - r.Offset[v];
    if (nuovo.size() > lunghezza) return false;
    const auto meno = static_cast<std::uint32_t>(lunghezza - nuovo.size());
    std::vector<std::uint32_t> offset = r.Offset;
    for (std::uint32_t i = v + 1; i <= r.Variabili; ++i)
        offset[i] -= meno;
    std::string dati = vecchia.substr(0, r.Offset[v]) + nuovo +
                       vecchia.substr(r.Offset[v + 1], r.Offset.back() - r.Offset[v + 1]) +
                       vecchia.substr(r.Offset.back(), r.Tabella - r.Offset.back());
    std::string maschera = vecchia.substr(vecchia.size() - r.Maschera);
    const std::size_t byte = c.Numero / 8;
    if (byte >= maschera.size()) return false;
    if (presente)
        maschera[byte] =
            static_cast<char>(static_cast<unsigned char>(maschera[byte]) | (1u << (c.Numero % 8)));
    else
        maschera[byte] =
            static_cast<char>(static_cast<unsigned char>(maschera[byte]) & ~(1u << (c.Numero % 8)));
    const std::size_t n = r.Variabili;
    if (jet4) {
        riga = dati;
        for (std::size_t i = n + 1; i-- > 0;) {
            riga += static_cast<char>(offset[i] & 0xFF);
            riga += static_cast<char>(offset[i] >> 8);
        }
        riga += static_cast<char>(n & 0xFF);
        riga += static_cast<char>(n >> 8);
        riga += maschera;
        return true;
    }
    // Jet 3: one jump entry for each 256 bytes of the row, the last one a dummy (0xFF) when the
    // offsets table itself starts below the last boundary.
    const std::size_t base = dati.size() + (n + 1) + 1 + maschera.size();
    std::size_t salti = 0;
    while ((base + salti - 1) / 256 != salti)
        salti = (base + salti - 1) / 256;
    const std::size_t usati = salti > 0 && dati.size() / 256 < salti ? salti - 1 : salti;
    if (offset.back() / 256 != usati) return false;
    std::vector<std::uint8_t> salto(salti, 0xFF);
    for (std::size_t s = 0; s < usati; ++s) {
        std::size_t i = 0;
        while (i <= n && offset[i] < (s + 1) * 256)
            ++i;
        salto[s] = static_cast<std::uint8_t>(i);
    }
    riga = dati;
    for (std::size_t i = n + 1; i-- > 0;)
        riga += static_cast<char>(offset[i] & 0xFF);
    for (std::size_t s = salti; s-- > 0;)
        riga += static_cast<char>(salto[s]);
    riga += static_cast<char>(n);
    riga += maschera;
    return riga.size() == base + salti;
}

} // namespace

Scrittura_Jet::Voce_Riga* Scrittura_Jet::Trova(const Riga_Copia& Riga, Errore_DB& Errore) {
    if (Riga.Posizione >= righe_.size()) {
        Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
        return nullptr;
    }
    Voce_Riga& v = righe_[Riga.Posizione];
    if (!v.Fatta &&
        !Riga_Copia_Corrisponde(v.Testo.empty() ? Valore_DB::Null() : Valore_DB::Di(v.Testo), Riga, Errore))
        return nullptr;
    return &v;
}

bool Scrittura_Jet::Elimina(const Riga_Copia& Riga, Errore_DB& Errore) {
    if (!pronta_ || svuota_ || !scrittura_) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the table was not prepared for deleting rows");
        return false;
    }
    Lettura lt(
        jet4_, pagina_,
        [this](std::uint32_t n, std::string& p, Errore_DB& e) { return Leggi_Pagina(n, p, e); },
        [this](const std::string& p) { return Danno(p); });
    Voce_Riga* trovata = Trova(Riga, Errore);
    if (!trovata) return false;
    if (trovata->Fatta) return true;
    {
        const Posizione& pos = trovata->Pos;
        const std::uint32_t puntatore = (pos.Pagina << 8) | pos.Riga;
        // Everything this row changes is made ready first: nothing is written when any part of
        // it cannot be found.
        std::vector<std::pair<std::uint32_t, std::string>> pagine;
        for (const auto& x : indici_) {
            std::string pg;
            if (!Leggi_Pagina(x.Radice, pg, Errore)) return false;
            Foglia f;
            if (static_cast<unsigned char>(pg[0]) != Pagina_Foglia || !Leggi_Foglia(pg, jet4_, f))
                return lt.Fallisci(Errore, "the index '" + x.Nome + "' cannot be read");
            const std::size_t fine = f.Fine;
            const auto voce = std::find_if(f.Voci.begin(), f.Voci.end(), [&](const std::string& v) {
                return Puntatore_Voce(v) == puntatore;
            });
            if (voce == f.Voci.end()) {
                // An index that leaves out nulls has no entry for a row whose key is null.
                if (x.Flag & 0x02) continue;
                return lt.Fallisci(Errore, "the index '" + x.Nome + "' has no entry for a row of the table");
            }
            f.Voci.erase(voce);
            Scrivi_Foglia(pg, jet4_, f, fine);
            pagine.emplace_back(x.Radice, std::move(pg));
        }
        std::string dati, definizione;
        if (!Leggi_Pagina(pos.Pagina, dati, Errore) || !Leggi_Pagina(tdef_, definizione, Errore))
            return false;
        std::size_t inizio = 0, fine = 0;
        std::uint16_t voce = 0;
        if (!lt.Riga_Pagina(dati, pos.Riga, inizio, fine, voce) || (voce & Cancellata))
            return lt.Fallisci(Errore, "a row of the table is no longer where it was");
        // Deleted as Access deletes: both flags on the row's offset, its bytes left in place.
        Metti_U16(dati, lt.Dati().Tabella() + 2 * static_cast<std::size_t>(pos.Riga),
                  voce | Cancellata | Rimando);
        const std::size_t o_righe = jet4_ ? 0x10 : 0x0C;
        Lettore l{definizione};
        const std::uint32_t righe = l.U32(o_righe);
        if (righe > 0) Metti_U32(definizione, o_righe, righe - 1);
        pagine.emplace_back(pos.Pagina, std::move(dati));
        if (pos.Pagina_Dati != pos.Pagina || pos.Riga_Dati != pos.Riga) {
            // A row moved to another page: its bytes there are flagged too. Access reaches them
            // only through the pointer, but libmdb and mdb-reader read such rows where they are.
            const bool stessa = pos.Pagina_Dati == pos.Pagina;
            std::string altra;
            if (!stessa && !Leggi_Pagina(pos.Pagina_Dati, altra, Errore)) return false;
            std::string& bersaglio = stessa ? pagine.back().second : altra;
            if (!lt.Riga_Pagina(bersaglio, pos.Riga_Dati, inizio, fine, voce))
                return lt.Fallisci(Errore, "a moved row is no longer where it was");
            Metti_U16(bersaglio, lt.Dati().Tabella() + 2 * static_cast<std::size_t>(pos.Riga_Dati),
                      voce | Cancellata | Rimando);
            if (!stessa) pagine.emplace_back(pos.Pagina_Dati, std::move(altra));
        }
        pagine.emplace_back(tdef_, std::move(definizione));
        for (const auto& [n, pg] : pagine)
            if (!Scrivi_Pagina(n, pg, Errore)) return false;
    }
    trovata->Fatta = true;
    return true;
}

bool Scrittura_Jet::Svuota(const Riga_Copia& Riga, Valore_Svuotato Nuovo, Errore_DB& Errore) {
    if (!pronta_ || !svuota_ || !scrittura_) {
        Errore =
            Errore_DB::Crea(Errori_DB::Non_Supportato, "the table was not prepared for clearing a field");
        return false;
    }
    Lettura lt(
        jet4_, pagina_,
        [this](std::uint32_t n, std::string& p, Errore_DB& e) { return Leggi_Pagina(n, p, e); },
        [this](const std::string& p) { return Danno(p); });
    const std::string nuovo = Nuovo == Valore_Svuotato::Spazio ? (jet4_ ? std::string(" \0", 2) : " ") : "";
    const bool variabili = variabili_ > 0;
    Voce_Riga* trovata = Trova(Riga, Errore);
    if (!trovata) return false;
    if (trovata->Fatta) return true;
    {
        const Posizione& pos = trovata->Pos;
        std::string pg;
        if (!Leggi_Pagina(pos.Pagina_Dati, pg, Errore)) return false;
        std::size_t inizio = 0, fine = 0;
        std::uint16_t voce = 0;
        Riga_Jet r;
        std::string riga;
        if (!lt.Pagina_Ordinata(pg) || !lt.Riga_Pagina(pg, pos.Riga_Dati, inizio, fine, voce) ||
            !Analizza_Riga(pg, inizio, fine, jet4_, variabili, r) ||
            !Nuova_Riga(pg, r, colonne_[campo_indice_], nuovo, Nuovo != Valore_Svuotato::Null, jet4_, riga))
            return lt.Fallisci(Errore, "a row of the table cannot be written back");
        // The page is packed again: the rows stored below this one move up by what it gave up,
        // each keeping its bytes and flags, and the page's free space grows by as much.
        const std::size_t meno = (fine - inizio) - riga.size();
        Lettore l{pg};
        const Formato_Pagina f = lt.Dati();
        const std::uint32_t righe = l.U16(f.Conteggio);
        std::size_t basso = inizio;
        for (std::uint32_t j = pos.Riga_Dati + 1; j < righe; ++j)
            basso = std::min<std::size_t>(basso, l.U16(f.Tabella() + 2 * j) & Scostamento);
        if (meno > 0) {
            std::memmove(pg.data() + basso + meno, pg.data() + basso, inizio - basso);
            std::fill(pg.begin() + static_cast<std::ptrdiff_t>(basso),
                      pg.begin() + static_cast<std::ptrdiff_t>(basso + meno), '\0');
            for (std::uint32_t j = pos.Riga_Dati + 1; j < righe; ++j) {
                const std::uint32_t o = l.U16(f.Tabella() + 2 * j);
                Metti_U16(pg, f.Tabella() + 2 * j,
                          (o & ~std::uint32_t{Scostamento}) | ((o & Scostamento) + meno));
            }
            Metti_U16(pg, f.Tabella() + 2 * static_cast<std::size_t>(pos.Riga_Dati),
                      (voce & ~Scostamento) | static_cast<std::uint32_t>(inizio + meno));
            Metti_U16(pg, 2, l.U16(2) + static_cast<std::uint32_t>(meno));
        }
        std::memcpy(pg.data() + inizio + meno, riga.data(), riga.size());
        if (!Scrivi_Pagina(pos.Pagina_Dati, pg, Errore)) return false;
    }
    trovata->Fatta = true;
    return true;
}

bool Scrittura_Jet::Sincronizza(Errore_DB& Errore) {
    if (fd_ < 0 || !scrittura_) return true;
    if (::fdatasync(fd_) != 0) {
        Errore =
            Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                            "The file '" + percorso_ + "' could not be written: " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace orvalis
