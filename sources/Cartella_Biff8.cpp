#include "sources/Cartella_Biff8.h"

#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace orvalis {

namespace {

namespace Tipo {
constexpr std::uint16_t Bof = 0x0809, Eof = 0x000A, Filepass = 0x002F, Boundsheet = 0x0085,
                        Externsheet = 0x0017, Supbook = 0x01AE, Name = 0x0018, Continue = 0x003C,
                        Index = 0x020B, Dbcell = 0x00D7, Dimensions = 0x0200, Row = 0x0208, Blank = 0x0201,
                        Number = 0x0203, Label = 0x0204, Boolerr = 0x0205, Formula = 0x0006, String = 0x0207,
                        Rk = 0x027E, Mulrk = 0x00BD, Mulblank = 0x00BE, Labelsst = 0x00FD, Rstring = 0x00D6,
                        Shrfmla = 0x04BC, Array = 0x0221, Tableop = 0x0236, Mergedcells = 0x00E5,
                        Hlink = 0x01B8, Hlinktooltip = 0x0800, Hpagebreaks = 0x001B, Defcolwidth = 0x0055;
} // namespace Tipo

std::uint32_t U16(std::string_view d, std::size_t p) {
    return static_cast<unsigned char>(d[p]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d[p + 1])) << 8);
}
std::uint32_t U32(std::string_view d, std::size_t p) {
    return U16(d, p) | (U16(d, p + 2) << 16);
}
void Metti_U16(std::string& d, std::size_t p, std::uint32_t v) {
    d[p] = static_cast<char>(v & 0xFF);
    d[p + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Metti_U32(std::string& d, std::size_t p, std::uint32_t v) {
    Metti_U16(d, p, v & 0xFFFF);
    Metti_U16(d, p + 2, v >> 16);
}
void Aggiungi_U16(std::string& d, std::uint32_t v) {
    d += static_cast<char>(v & 0xFF);
    d += static_cast<char>((v >> 8) & 0xFF);
}
void Aggiungi_U32(std::string& d, std::uint32_t v) {
    Aggiungi_U16(d, v & 0xFFFF);
    Aggiungi_U16(d, v >> 16);
}
void Aggiungi_Record(std::string& s, std::uint16_t Tipo, std::string_view Corpo) {
    Aggiungi_U16(s, Tipo);
    Aggiungi_U16(s, static_cast<std::uint32_t>(Corpo.size()));
    s += Corpo;
}

// Records that belong to one cell and carry its row in their first two bytes.
bool Cella(std::uint16_t t) {
    switch (t) {
    case Tipo::Blank:
    case Tipo::Number:
    case Tipo::Label:
    case Tipo::Boolerr:
    case Tipo::Formula:
    case Tipo::Rk:
    case Tipo::Mulrk:
    case Tipo::Mulblank:
    case Tipo::Labelsst:
    case Tipo::Rstring:
        return true;
    default:
        return false;
    }
}
// Records that go with the cell record before them.
bool Al_Seguito(std::uint16_t t) {
    return t == Tipo::String || t == Tipo::Shrfmla || t == Tipo::Array || t == Tipo::Tableop ||
           t == Tipo::Continue;
}

// What in a sheet sits on rows and is not moved with them here.
const char* Non_Spostabile(std::uint16_t t) {
    switch (t) {
    case 0x001C: // NOTE
    case 0x01B6: // TXO
        return "comments";
    case 0x005D: // OBJ
        return "drawings, pictures, charts or controls";
    case 0x01B0:
    case 0x01B1:
    case 0x0879:
    case 0x087A:
    case 0x087B:
        return "conditional formats";
    case 0x01B2:
    case 0x01BE:
        return "data validations";
    case Tipo::Array:
    case Tipo::Tableop:
        return "array formulas or data tables";
    case 0x015F:
        return "label ranges";
    case 0x00AF:
        return "scenarios";
    case 0x0868:
    case 0x0872:
    case 0x0877:
    case 0x0878:
        return "tables or protected ranges";
    case 0x00B0:
    case 0x01AD:
        return "pivot tables or queries";
    default:
        return nullptr;
    }
}

// The references of an expression (the tokens of a formula or a name).
enum class Tipo_Rif { Cella, Area, Esp, Cella_3d, Area_3d, Memoria };
struct Riferimento {
    Tipo_Rif Tipo;
    std::size_t Pos; // the first byte after the token's own
    bool Relativo_N; // a reference of a shared formula: rows may be offsets from the cell
};

// False when the expression holds a token this reader does not know or runs past its end.
bool Riferimenti(std::string_view e, std::vector<Riferimento>& R) {
    R.clear();
    std::size_t p = 0;
    while (p < e.size()) {
        const auto t = static_cast<unsigned char>(e[p]);
        std::size_t n = 0;
        if (t < 0x20) {
            switch (t) {
            case 0x01:
                R.push_back({Tipo_Rif::Esp, p + 1, false});
                n = 4;
                break;
            case 0x02:
                n = 4;
                break;
            case 0x17:
                if (e.size() - p < 3) return false;
                n = 2 + static_cast<unsigned char>(e[p + 1]) * ((e[p + 2] & 1) ? 2u : 1u);
                break;
            case 0x19: {
                if (e.size() - p < 4) return false;
                const unsigned opzioni = static_cast<unsigned char>(e[p + 1]);
                n = 3 + ((opzioni & 0x04) ? 2 * (U16(e, p + 2) + 1) : 0);
                break;
            }
            case 0x1C:
            case 0x1D:
                n = 1;
                break;
            case 0x1E:
                n = 2;
                break;
            case 0x1F:
                n = 8;
                break;
            default:
                if (t < 0x03 || t > 0x16) return false;
                n = 0; // operators, parentheses, a missing argument
            }
        } else {
            const unsigned base = (t & 0x1F) | 0x20;
            const bool n_rel = base == 0x2C || base == 0x2D;
            switch (base) {
            case 0x20:
                n = 7;
                break;
            case 0x21:
            case 0x29:
            case 0x2F:
                n = 2;
                break;
            case 0x22:
                n = 3;
                break;
            case 0x23:
            case 0x2A:
                n = 4;
                break;
            case 0x24:
            case 0x2C:
                R.push_back({Tipo_Rif::Cella, p + 1, n_rel});
                n = 4;
                break;
            case 0x25:
            case 0x2D:
                R.push_back({Tipo_Rif::Area, p + 1, n_rel});
                n = 8;
                break;
            case 0x26:
            case 0x2E:
                // An area kept in the formula's extra data.
                R.push_back({Tipo_Rif::Memoria, p + 1, false});
                n = base == 0x26 ? 6 : 2;
                break;
            case 0x27:
            case 0x28:
            case 0x39:
            case 0x3C:
                n = 6;
                break;
            case 0x2B:
                n = 8;
                break;
            case 0x3A:
                R.push_back({Tipo_Rif::Cella_3d, p + 1, false});
                n = 6;
                break;
            case 0x3B:
                R.push_back({Tipo_Rif::Area_3d, p + 1, false});
                n = 10;
                break;
            case 0x3D:
                n = 10;
                break;
            default:
                return false;
            }
        }
        if (e.size() - p - 1 < n) return false;
        p += 1 + n;
    }
    return true;
}

// Where the expression of a record starts and how long it is; false for a record without one or
// one too short for what it says.
bool Espressione(std::uint16_t Tipo_Record, std::string_view c, std::size_t& Da, std::size_t& N) {
    std::size_t testa = 0;
    if (Tipo_Record == Tipo::Formula)
        testa = 22;
    else if (Tipo_Record == Tipo::Shrfmla)
        testa = 10;
    else if (Tipo_Record == Tipo::Array)
        testa = 14;
    else if (Tipo_Record == Tipo::Name) {
        if (c.size() < 15) return false;
        const std::size_t caratteri = static_cast<unsigned char>(c[3]);
        const bool larghi = static_cast<unsigned char>(c[14]) & 1;
        if (c.size() < 15 + caratteri * (larghi ? 2 : 1) || U16(c, 4) > c.size()) return false;
        Da = 15 + caratteri * (larghi ? 2 : 1);
        N = U16(c, 4);
        return c.size() - Da >= N;
    } else
        return false;
    if (c.size() < testa) return false;
    Da = testa;
    N = U16(c, testa - 2);
    return c.size() - Da >= N;
}

// Where rows go when some are taken out: each row moves up by the rows taken out above it.
class Mappa_Righe {
public:
    explicit Mappa_Righe(const std::vector<bool>& Tolte) : prima_(65537, 0) {
        std::uint32_t n = 0;
        for (std::size_t r = 0; r < 65536; ++r) {
            prima_[r] = n;
            if (r < Tolte.size() && Tolte[r]) ++n;
        }
        prima_[65536] = n;
        tolte_ = Tolte;
    }
    bool Tolta(std::uint32_t r) const { return r < tolte_.size() && tolte_[r]; }
    std::uint32_t operator()(std::uint32_t r) const { return r - prima_[std::min<std::uint32_t>(r, 65536)]; }
    // A range of rows after the cut: what is left of it, moved up; false when nothing is left.
    bool Area(std::uint32_t& a, std::uint32_t& b) const {
        if (a == 0 && b >= 0xFFFF) return true; // whole columns stay whole columns
        const std::uint32_t na = (*this)(a), nb1 = (*this)(b + 1);
        if (nb1 <= na) return false;
        a = na;
        b = nb1 - 1;
        return true;
    }
    std::uint32_t Totale() const { return prima_[65536]; }

private:
    std::vector<std::uint32_t> prima_;
    std::vector<bool> tolte_;
};

// Counts of marked rows, to ask how many lie in a range.
class Conta_Righe {
public:
    explicit Conta_Righe(const std::vector<bool>& Segnate)
        : somme_(Segnate.size() + 1, 0), segnate_(Segnate) {
        for (std::size_t r = 0; r < Segnate.size(); ++r)
            somme_[r + 1] = somme_[r] + (Segnate[r] ? 1 : 0);
    }
    // Whether a marked row other than Propria lies in [a, b].
    bool Tocca(std::int64_t a, std::int64_t b, std::int64_t Propria) const {
        if (a > b) std::swap(a, b);
        a = std::max<std::int64_t>(a, 0);
        b = std::min<std::int64_t>(b, static_cast<std::int64_t>(segnate_.size()) - 1);
        if (a > b) return false;
        std::uint32_t n = somme_[static_cast<std::size_t>(b) + 1] - somme_[static_cast<std::size_t>(a)];
        if (Propria >= a && Propria <= b && segnate_[static_cast<std::size_t>(Propria)]) --n;
        return n > 0;
    }

private:
    std::vector<std::uint32_t> somme_;
    std::vector<bool> segnate_;
};

} // namespace

bool Modifiche_Foglio::Nessuna() const {
    return Celle_Svuotate.empty() &&
           std::none_of(Righe_Tolte.begin(), Righe_Tolte.end(), [](bool b) { return b; });
}

bool Cartella_Biff8::Leggi_Sottoflusso(std::uint32_t Inizio, Sottoflusso& S, Errore_DB& Errore) const {
    const auto danneggiato = [&] {
        Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                 "the workbook stream is damaged (at byte " + std::to_string(Inizio) + ")");
        return false;
    };
    S.Inizio = Inizio;
    S.Record.clear();
    std::size_t p = Inizio;
    int livello = 0;
    while (true) {
        if (flusso_.size() - p < 4 || p > flusso_.size()) return danneggiato();
        Rec_Biff r;
        r.Tipo = static_cast<std::uint16_t>(U16(flusso_, p));
        r.Lunghezza = static_cast<std::uint16_t>(U16(flusso_, p + 2));
        r.Corpo = static_cast<std::uint32_t>(p + 4);
        if (flusso_.size() - p - 4 < r.Lunghezza) return danneggiato();
        if (S.Record.empty() && r.Tipo != Tipo::Bof) return danneggiato();
        if (r.Tipo == Tipo::Bof) ++livello;
        r.Livello = static_cast<std::uint8_t>(std::min(livello, 255));
        S.Record.push_back(r);
        p += 4 + r.Lunghezza;
        if (r.Tipo == Tipo::Eof && --livello == 0) break;
    }
    S.Fine = static_cast<std::uint32_t>(p);
    return true;
}

bool Cartella_Biff8::Leggi(std::string Flusso, Errore_DB& Errore) {
    flusso_ = std::move(Flusso);
    fogli_.clear();
    sotto_.clear();
    xti_.clear();
    libro_interno_ = -1;
    if (flusso_.size() > 0xFFFFFFF0u) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the workbook stream is too large");
        return false;
    }
    if (!Leggi_Sottoflusso(0, globali_, Errore)) return false;
    const std::string_view bof = Corpo(globali_.Record[0]);
    if (bof.size() < 4 || U16(bof, 0) != 0x0600 || U16(bof, 2) != 0x0005) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato,
                                 "the workbook is not in the Excel 97-2003 format (BIFF8), which is the only "
                                 "one the copy is written in");
        return false;
    }
    int libri = 0;
    for (std::size_t i = 0; i < globali_.Record.size(); ++i) {
        const Rec_Biff& r = globali_.Record[i];
        const std::string_view c = Corpo(r);
        if (r.Tipo == Tipo::Filepass) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the workbook is protected by a password");
            return false;
        }
        if (r.Tipo == Tipo::Boundsheet) {
            if (c.size() < 8) {
                Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                         "a sheet entry of the workbook is damaged");
                return false;
            }
            Foglio_Biff f;
            f.Record_Boundsheet = i;
            f.Lavoro = static_cast<unsigned char>(c[5]) == 0;
            const std::size_t caratteri = static_cast<unsigned char>(c[6]);
            const bool larghi = static_cast<unsigned char>(c[7]) & 1;
            const std::size_t byte = caratteri * (larghi ? 2 : 1);
            if (c.size() - 8 >= byte)
                Converti_In_Utf8(c.substr(8, byte), larghi ? "UTF-16LE" : "ISO-8859-1", f.Nome);
            fogli_.push_back(std::move(f));
        } else if (r.Tipo == Tipo::Supbook) {
            if (c.size() == 4 && U16(c, 2) == 0x0401) libro_interno_ = libri;
            ++libri;
        } else if (r.Tipo == Tipo::Externsheet && xti_.empty() && c.size() >= 2) {
            const std::size_t n = U16(c, 0);
            for (std::size_t k = 0; k < n && 2 + 6 * (k + 1) <= c.size(); ++k)
                xti_.push_back({static_cast<std::uint16_t>(U16(c, 2 + 6 * k)),
                                static_cast<std::uint16_t>(U16(c, 4 + 6 * k)),
                                static_cast<std::uint16_t>(U16(c, 6 + 6 * k))});
        }
    }
    // The sheets' substreams, in the order of the stream; two entries naming one place share it.
    std::vector<std::pair<std::uint32_t, std::size_t>> inizi;
    for (std::size_t f = 0; f < fogli_.size(); ++f)
        inizi.emplace_back(
            static_cast<std::uint32_t>(U32(Corpo(globali_.Record[fogli_[f].Record_Boundsheet]), 0)), f);
    std::sort(inizi.begin(), inizi.end());
    std::uint32_t fine = globali_.Fine;
    for (const auto& [inizio, f] : inizi) {
        if (!sotto_.empty() && sotto_.back().Inizio == inizio) {
            fogli_[f].Sottoflusso = sotto_.size() - 1;
            continue;
        }
        if (inizio < fine) {
            Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                     "the sheets of the workbook overlap: the workbook is damaged");
            return false;
        }
        Sottoflusso s;
        if (!Leggi_Sottoflusso(inizio, s, Errore)) return false;
        fine = s.Fine;
        fogli_[f].Sottoflusso = sotto_.size();
        sotto_.push_back(std::move(s));
    }
    return true;
}

int Cartella_Biff8::Foglio(const std::string& Nome) const {
    for (std::size_t f = 0; f < fogli_.size(); ++f)
        if (fogli_[f].Lavoro && Uguale_Senza_Maiuscole(fogli_[f].Nome, Nome)) return static_cast<int>(f);
    return -1;
}

int Cartella_Biff8::Foglio_Di_Xti(std::uint16_t Ixti) const {
    if (Ixti >= xti_.size()) return -1;
    const Xti& x = xti_[Ixti];
    if (static_cast<int>(x.Libro) != libro_interno_ || x.Primo >= fogli_.size()) return -1;
    if (x.Primo != x.Ultimo) return -2;
    return x.Primo;
}

int Cartella_Biff8::Foglio_Di_Sottoflusso(std::size_t S) const {
    for (std::size_t f = 0; f < fogli_.size(); ++f)
        if (fogli_[f].Sottoflusso == S) return static_cast<int>(f);
    return -1;
}

std::size_t Cartella_Biff8::Formule() const {
    std::size_t n = 0;
    for (const auto& s : sotto_)
        for (const auto& r : s.Record)
            n += r.Livello == 1 && r.Tipo == Tipo::Formula;
    return n;
}

std::string Cartella_Biff8::Motivo_Celle_Fisse(int F, std::uint16_t Colonna,
                                               const std::vector<bool>& Candidate) const {
    if (F < 0 || static_cast<std::size_t>(F) >= fogli_.size()) return "the sheet is not in the workbook";
    const Sottoflusso& s = sotto_[fogli_[static_cast<std::size_t>(F)].Sottoflusso];
    for (std::size_t i = 0; i + 1 < s.Record.size(); ++i) {
        const Rec_Biff& r = s.Record[i];
        if (r.Livello != 1 || r.Tipo != Tipo::Formula || r.Lunghezza < 4) continue;
        const std::string_view c = Corpo(r);
        const std::uint32_t riga = U16(c, 0);
        if (U16(c, 2) != Colonna || riga >= Candidate.size() || !Candidate[riga]) continue;
        const std::uint16_t dopo = s.Record[i + 1].Tipo == Tipo::String && i + 2 < s.Record.size()
                                       ? s.Record[i + 2].Tipo
                                       : s.Record[i + 1].Tipo;
        if (dopo == Tipo::Shrfmla || dopo == Tipo::Array || dopo == Tipo::Tableop)
            return "the address in row " + std::to_string(riga + 1) +
                   " is the first cell of a formula shared with other cells, which would lose it";
    }
    return {};
}

std::string Cartella_Biff8::Motivo_Righe_Fisse(int F, const std::vector<bool>& Candidate) const {
    if (F < 0 || static_cast<std::size_t>(F) >= fogli_.size()) return "the sheet is not in the workbook";
    if (std::none_of(Candidate.begin(), Candidate.end(), [](bool b) { return b; })) return {};
    const std::size_t foglio = static_cast<std::size_t>(F);
    const Sottoflusso& s = sotto_[fogli_[foglio].Sottoflusso];
    const Conta_Righe conta(Candidate);
    const auto riga_testo = [](std::int64_t r) { return std::to_string(r + 1); };

    for (const auto& r : s.Record)
        if (r.Livello == 1)
            if (const char* cosa = Non_Spostabile(r.Tipo))
                return std::string("the sheet holds ") + cosa + ", which would not move with its rows";
    // Charts anywhere may draw from the sheet's rows.
    for (const auto& ss : sotto_) {
        const std::string_view b = Corpo(ss.Record[0]);
        if (b.size() >= 4 && U16(b, 2) == 0x0020)
            return "the workbook holds charts, which may draw from rows that move";
        for (const auto& r : ss.Record)
            if (r.Livello > 1) return "the workbook holds charts, which may draw from rows that move";
    }

    // The shared formulas of the sheet, by the cell that holds them.
    std::map<std::uint32_t, const Rec_Biff*> condivise;
    for (std::size_t i = 1; i < s.Record.size(); ++i)
        if (s.Record[i].Tipo == Tipo::Shrfmla && s.Record[i].Livello == 1) {
            std::size_t j = i - 1;
            if (s.Record[j].Tipo == Tipo::String && j > 0) --j;
            if (s.Record[j].Tipo == Tipo::Formula && s.Record[j].Lunghezza >= 4) {
                const std::string_view c = Corpo(s.Record[j]);
                condivise[(U16(c, 0) << 16) | U16(c, 2)] = &s.Record[i];
            }
        }

    // Checks one expression; Riga is the row of the formula in this sheet, or -1. Condivisa: the
    // expression of a shared formula, evaluated for the cell in row Riga.
    const auto controlla = [&](std::string_view e, int Foglio_Formula, std::int64_t Riga, bool Nome_Interno,
                               bool Condivisa) -> std::string {
        std::vector<Riferimento> r;
        if (!Riferimenti(e, r)) return "a formula or name holds parts the copy cannot read";
        for (const auto& x : r) {
            if (x.Tipo == Tipo_Rif::Memoria) return "a formula holds a kind of range the copy cannot move";
            if (x.Tipo == Tipo_Rif::Esp) continue;
            const bool tre_d = x.Tipo == Tipo_Rif::Cella_3d || x.Tipo == Tipo_Rif::Area_3d;
            std::size_t p = x.Pos;
            if (tre_d) {
                const int t = Foglio_Di_Xti(static_cast<std::uint16_t>(U16(e, p)));
                if (t == -2) return "a formula or name refers to several sheets at once";
                if (t != F) continue;
                p += 2;
            } else if (Foglio_Formula != F) {
                continue;
            }
            const bool area = x.Tipo == Tipo_Rif::Area || x.Tipo == Tipo_Rif::Area_3d;
            std::int64_t a = U16(e, p), b = area ? U16(e, p + 2) : a;
            const std::uint32_t ca = U16(e, p + (area ? 4 : 2)), cb = area ? U16(e, p + 6) : ca;
            const bool rel_a = Condivisa && (ca & 0x8000), rel_b = Condivisa && (cb & 0x8000);
            if (Condivisa && tre_d && (rel_a || rel_b))
                return "a formula shared by several cells refers to another sheet by relative rows";
            if (rel_a) a = Riga + static_cast<std::int16_t>(a);
            if (rel_b) b = Riga + static_cast<std::int16_t>(b);
            if (Nome_Interno) continue; // a print area or a filter range shrinks with the rows
            // A shared formula's relative reference keeps its distance from the cell only when no
            // row between them goes.
            const std::int64_t da = rel_a ? std::min(a, Riga) : a, a_fine = rel_b ? std::max(b, Riga) : b;
            if (conta.Tocca(std::min(da, a_fine), std::max(da, a_fine), Foglio_Formula == F ? Riga : -1)) {
                const std::string dove =
                    Foglio_Formula == F && Riga >= 0 ? " in row " + riga_testo(Riga) : "";
                return std::string(Riga < 0 && Foglio_Formula < 0 ? "a name" : "a formula" + dove) +
                       " refers to rows from " + riga_testo(std::min(a, b)) + " to " +
                       riga_testo(std::max(a, b)) + ", among which are rows that may be dropped";
            }
        }
        return {};
    };

    for (const auto& r : globali_.Record) {
        if (r.Tipo != Tipo::Name) continue;
        const std::string_view c = Corpo(r);
        std::size_t da = 0, n = 0;
        if (!Espressione(r.Tipo, c, da, n)) return "a name of the workbook is damaged";
        const bool interno = U16(c, 0) & 0x0020;
        std::vector<Riferimento> x;
        if (!Riferimenti(c.substr(da, n), x)) return "a name holds parts the copy cannot read";
        for (const auto& y : x)
            if (y.Tipo == Tipo_Rif::Cella || y.Tipo == Tipo_Rif::Area)
                return "a name refers to cells without naming their sheet";
        std::string m = controlla(c.substr(da, n), -1, -1, interno, false);
        if (!m.empty()) return m;
    }
    for (std::size_t ss = 0; ss < sotto_.size(); ++ss) {
        const int ff = Foglio_Di_Sottoflusso(ss);
        for (const auto& r : sotto_[ss].Record) {
            if (r.Livello != 1) continue;
            if (r.Tipo != Tipo::Formula && r.Tipo != Tipo::Shrfmla && r.Tipo != Tipo::Array) continue;
            const std::string_view c = Corpo(r);
            std::size_t da = 0, n = 0;
            if (!Espressione(r.Tipo, c, da, n)) return "a formula of the workbook is damaged";
            if (r.Tipo == Tipo::Formula) {
                const std::int64_t riga = U16(c, 0);
                std::string m = controlla(c.substr(da, n), ff, ff == F ? riga : -1, false, false);
                if (!m.empty()) return m;
                if (ff != F || n != 5 || c[da] != 0x01) continue;
                // A cell of a shared formula: its references as this cell sees them.
                const auto k = condivise.find((U16(c, da + 1) << 16) | U16(c, da + 3));
                if (k == condivise.end()) continue; // an array formula: refused above
                const std::string_view cs = Corpo(*k->second);
                std::size_t das = 0, ns = 0;
                if (!Espressione(Tipo::Shrfmla, cs, das, ns))
                    return "a shared formula of the workbook is damaged";
                m = controlla(cs.substr(das, ns), ff, riga, false, true);
                if (!m.empty()) return m;
            } else if (ff != F) {
                // Shared and array formulas of other sheets: only their references to this one.
                std::string m = controlla(c.substr(da, n), ff, -1, false, r.Tipo == Tipo::Shrfmla);
                if (!m.empty()) return m;
            }
        }
    }
    return {};
}

namespace {

// Moves the rows of the references of an expression (in place). Mappe: by sheet, null where no
// row moves. Foglio_Formula: the sheet the expression lives in (-1 for names).
struct Spostamento {
    const std::vector<const Mappa_Righe*>& Mappe;
    const std::function<int(std::uint16_t)>& Foglio_Di_Xti;
    bool Sposta(std::string& c, std::size_t Da, std::size_t N, int Foglio_Formula, bool Condivisa) const {
        std::vector<Riferimento> r;
        if (!Riferimenti(std::string_view(c).substr(Da, N), r)) return false;
        for (const auto& x : r) {
            std::size_t p = Da + x.Pos;
            const Mappa_Righe* m = nullptr;
            if (x.Tipo == Tipo_Rif::Cella_3d || x.Tipo == Tipo_Rif::Area_3d) {
                const int t = Foglio_Di_Xti(static_cast<std::uint16_t>(U16(c, p)));
                if (t >= 0 && static_cast<std::size_t>(t) < Mappe.size())
                    m = Mappe[static_cast<std::size_t>(t)];
                p += 2;
            } else if (x.Tipo != Tipo_Rif::Memoria && Foglio_Formula >= 0 &&
                       static_cast<std::size_t>(Foglio_Formula) < Mappe.size()) {
                m = Mappe[static_cast<std::size_t>(Foglio_Formula)];
            }
            if (!m) continue;
            if (x.Tipo == Tipo_Rif::Memoria) return false;
            if (x.Tipo == Tipo_Rif::Esp) {
                Metti_U16(c, p, (*m)(U16(c, p)));
                continue;
            }
            const bool area = x.Tipo == Tipo_Rif::Area || x.Tipo == Tipo_Rif::Area_3d;
            const std::uint32_t ca = U16(c, p + (area ? 4 : 2)), cb = area ? U16(c, p + 6) : ca;
            const bool rel_a = Condivisa && (ca & 0x8000), rel_b = Condivisa && (cb & 0x8000);
            if (!area) {
                if (!rel_a) Metti_U16(c, p, (*m)(U16(c, p)));
                continue;
            }
            std::uint32_t a = U16(c, p), b = U16(c, p + 2);
            if (rel_a || rel_b) {
                if (!rel_a) Metti_U16(c, p, (*m)(a));
                if (!rel_b) Metti_U16(c, p + 2, (*m)(b));
                continue;
            }
            if (!m->Area(a, b)) b = a = (*m)(a); // nothing left: a name's range shrinks to one row
            Metti_U16(c, p, a);
            Metti_U16(c, p + 2, b);
        }
        return true;
    }
};

} // namespace

bool Cartella_Biff8::Scrivi(const std::map<int, Modifiche_Foglio>& Modifiche, std::string& Flusso,
                            Errore_DB& Errore) const {
    const auto fallisce = [&](const std::string& Motivo) {
        Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, Motivo);
        return false;
    };
    // Which sheets lose rows, and where their rows go.
    std::vector<std::unique_ptr<Mappa_Righe>> proprie(fogli_.size());
    std::vector<const Mappa_Righe*> mappe(fogli_.size(), nullptr);
    std::vector<const Modifiche_Foglio*> per_foglio(fogli_.size(), nullptr);
    for (const auto& [f, m] : Modifiche) {
        if (f < 0 || static_cast<std::size_t>(f) >= fogli_.size())
            return fallisce("the sheet is not in the workbook");
        if (m.Nessuna()) continue;
        per_foglio[static_cast<std::size_t>(f)] = &m;
        if (std::any_of(m.Righe_Tolte.begin(), m.Righe_Tolte.end(), [](bool b) { return b; })) {
            const std::string motivo = Motivo_Righe_Fisse(f, m.Righe_Tolte);
            if (!motivo.empty()) return fallisce(motivo);
            proprie[static_cast<std::size_t>(f)] = std::make_unique<Mappa_Righe>(m.Righe_Tolte);
            mappe[static_cast<std::size_t>(f)] = proprie[static_cast<std::size_t>(f)].get();
        }
        std::map<std::uint16_t, std::vector<bool>> svuotate; // by column, its rows
        for (const auto& voce : m.Celle_Svuotate) {
            auto& righe = svuotate[static_cast<std::uint16_t>(voce.first & 0xFFFF)];
            const std::size_t riga = voce.first >> 16;
            if (righe.size() <= riga) righe.resize(riga + 1);
            righe[riga] = true;
        }
        for (const auto& [colonna, righe] : svuotate) {
            const std::string motivo = Motivo_Celle_Fisse(f, colonna, righe);
            if (!motivo.empty()) return fallisce(motivo);
        }
    }
    const bool righe_spostate =
        std::any_of(mappe.begin(), mappe.end(), [](const Mappa_Righe* m) { return m; });
    const std::function<int(std::uint16_t)> di_xti = [this](std::uint16_t i) { return Foglio_Di_Xti(i); };
    const Spostamento spostamento{mappe, di_xti};

    Flusso.clear();
    Flusso.reserve(flusso_.size());
    std::string c;
    // The globals keep their size: only references in names move, and sheet offsets are set last.
    for (const auto& r : globali_.Record) {
        c.assign(Corpo(r));
        if (r.Tipo == Tipo::Name && righe_spostate) {
            std::size_t da = 0, n = 0;
            if (!Espressione(r.Tipo, c, da, n) || !spostamento.Sposta(c, da, n, -1, false))
                return fallisce("a name of the workbook cannot be read");
        }
        Aggiungi_Record(Flusso, r.Tipo, c);
    }
    std::vector<std::uint32_t> nuovi_inizi(sotto_.size(), 0);
    std::uint32_t fine_precedente = globali_.Fine;
    for (std::size_t ss = 0; ss < sotto_.size(); ++ss) {
        const Sottoflusso& s = sotto_[ss];
        Flusso.append(flusso_, fine_precedente, s.Inizio - fine_precedente); // bytes between substreams
        fine_precedente = s.Fine;
        const std::uint32_t inizio = static_cast<std::uint32_t>(Flusso.size());
        nuovi_inizi[ss] = inizio;
        const int ff = Foglio_Di_Sottoflusso(ss);
        const Modifiche_Foglio* mod = ff >= 0 ? per_foglio[static_cast<std::size_t>(ff)] : nullptr;
        const Mappa_Righe* mappa = ff >= 0 ? mappe[static_cast<std::size_t>(ff)] : nullptr;
        // The expressions of a record moved with the rows of the sheets that lose some.
        const auto formule = [&](const Rec_Biff& r, std::string& corpo) {
            if (!righe_spostate || r.Livello != 1) return true;
            if (r.Tipo != Tipo::Formula && r.Tipo != Tipo::Shrfmla && r.Tipo != Tipo::Array) return true;
            std::size_t da = 0, n = 0;
            return Espressione(r.Tipo, corpo, da, n) &&
                   spostamento.Sposta(corpo, da, n, ff, r.Tipo == Tipo::Shrfmla);
        };
        if (!mod) {
            // A sheet kept as it is, but for references to moved rows and the absolute offsets of
            // its row index, which follow the sheet to its new place.
            const std::int64_t delta = static_cast<std::int64_t>(inizio) - s.Inizio;
            for (const auto& r : s.Record) {
                c.assign(Corpo(r));
                if (!formule(r, c)) return fallisce("a formula of the workbook cannot be read");
                if (r.Tipo == Tipo::Index && r.Livello == 1 && c.size() >= 16)
                    for (std::size_t p = 12; p + 4 <= c.size(); p += 4)
                        if (U32(c, p) != 0) Metti_U32(c, p, static_cast<std::uint32_t>(U32(c, p) + delta));
                Aggiungi_Record(Flusso, r.Tipo, c);
            }
            continue;
        }

        // A sheet that changes: the records before its first row or cell stay in their order, the
        // rows and cells are laid out again (blocks of 32 rows, each ended by its DBCELL where the
        // sheet had them), and the other records follow in their order.
        struct Unita {
            std::uint32_t Riga = 0; // after the move
            bool Riga_Record = false;
            std::vector<std::size_t> Record; // the cell record and what goes with it
            std::vector<std::string> Corpi;
            std::uint16_t Nuovo_Tipo = 0; // the cell record's new type, when it changes
        };
        std::vector<std::size_t> prima, dopo;
        std::vector<Unita> unita;
        bool aveva_dbcell = false, in_tabella = false;
        std::size_t indice = SIZE_MAX, larghezza = SIZE_MAX;
        for (std::size_t i = 0; i < s.Record.size(); ++i) {
            const Rec_Biff& r = s.Record[i];
            const bool cella = r.Livello == 1 && (Cella(r.Tipo) || r.Tipo == Tipo::Row);
            if (r.Livello == 1 && r.Tipo == Tipo::Dbcell) {
                aveva_dbcell = true;
                in_tabella = true;
                continue;
            }
            if (cella) {
                in_tabella = true;
                if (r.Lunghezza < 4) return fallisce("a cell of the sheet is damaged");
                Unita u;
                u.Riga = U16(Corpo(r), 0);
                u.Riga_Record = r.Tipo == Tipo::Row;
                u.Record.push_back(i);
                unita.push_back(std::move(u));
                continue;
            }
            if (r.Livello == 1 && Al_Seguito(r.Tipo) && !unita.empty() && i > 0 &&
                (unita.back().Record.back() == i - 1)) {
                unita.back().Record.push_back(i);
                continue;
            }
            if (!in_tabella) {
                if (r.Tipo == Tipo::Index && r.Livello == 1) indice = prima.size();
                if (r.Tipo == Tipo::Defcolwidth && r.Livello == 1) larghezza = prima.size();
                prima.push_back(i);
            } else {
                dopo.push_back(i);
            }
        }

        // Rows taken out, rows moved, cells emptied.
        std::vector<Unita> tenute;
        tenute.reserve(unita.size());
        for (const auto& originale : unita) {
            const Rec_Biff& r = s.Record[originale.Record[0]];
            if (mappa && mappa->Tolta(originale.Riga)) continue;
            Unita u = originale;
            for (std::size_t k : u.Record) {
                u.Corpi.emplace_back(Corpo(s.Record[k]));
                if (!formule(s.Record[k], u.Corpi.back()))
                    return fallisce("a formula of the sheet cannot be read");
            }
            const std::uint32_t vecchia = u.Riga;
            if (!u.Riga_Record && r.Lunghezza >= 6) {
                const std::uint32_t colonna = U16(u.Corpi[0], 2);
                const auto svuota = mod->Celle_Svuotate.find((vecchia << 16) | colonna);
                if (svuota != mod->Celle_Svuotate.end() &&
                    (r.Tipo == Tipo::Labelsst || r.Tipo == Tipo::Label || r.Tipo == Tipo::Rstring ||
                     r.Tipo == Tipo::Formula)) {
                    for (std::size_t k = 1; k < u.Record.size(); ++k)
                        if (s.Record[u.Record[k]].Tipo != Tipo::String &&
                            s.Record[u.Record[k]].Tipo != Tipo::Continue)
                            return fallisce(Motivo_Celle_Fisse(ff, static_cast<std::uint16_t>(colonna),
                                                               std::vector<bool>(vecchia + 1, true)));
                    // The cell keeps its format: an empty cell, or a text of one blank written in
                    // the cell itself (the workbook's table of texts stays as it is).
                    std::string nuovo = u.Corpi[0].substr(0, 6);
                    const bool spazio = svuota->second == Valore_Svuotato::Spazio;
                    if (spazio) {
                        Aggiungi_U16(nuovo, 1);
                        nuovo += '\0';
                        nuovo += ' ';
                    }
                    u.Record.resize(1);
                    u.Corpi.assign(1, std::move(nuovo));
                    u.Nuovo_Tipo = spazio ? Tipo::Label : Tipo::Blank;
                }
            }
            if (mappa) {
                u.Riga = (*mappa)(vecchia);
                Metti_U16(u.Corpi[0], 0, u.Riga);
            }
            tenute.push_back(std::move(u));
        }
        // Shared formulas whose first cell was taken out move to the first cell left of them.
        if (mappa) {
            std::map<std::uint32_t, std::size_t> ospiti; // old first cell → unit index holding the SHRFMLA
            std::map<std::uint32_t, std::vector<std::size_t>> membri;
            for (std::size_t i = 0; i < unita.size(); ++i) {
                const auto& u = unita[i];
                if (u.Riga_Record) continue;
                const Rec_Biff& r = s.Record[u.Record[0]];
                if (r.Tipo != Tipo::Formula) continue;
                const std::string_view cr = Corpo(r);
                std::size_t da = 0, n = 0;
                if (!Espressione(r.Tipo, cr, da, n) || n != 5 || cr[da] != 0x01) continue;
                membri[(U16(cr, da + 1) << 16) | U16(cr, da + 3)].push_back(i);
                for (std::size_t k : u.Record)
                    if (s.Record[k].Tipo == Tipo::Shrfmla) ospiti[(u.Riga << 16) | U16(cr, 2)] = i;
            }
            // The units kept, by their old row and column.
            std::map<std::uint32_t, std::size_t> tenuta_di;
            for (std::size_t i = 0; i < tenute.size(); ++i) {
                const Rec_Biff& r = s.Record[tenute[i].Record[0]];
                if (tenute[i].Riga_Record || tenute[i].Nuovo_Tipo || r.Tipo != Tipo::Formula) continue;
                tenuta_di[(U16(Corpo(r), 0) << 16) | U16(Corpo(r), 2)] = i;
            }
            for (const auto& [ospite, quale] : ospiti) {
                const auto m = membri.find(ospite);
                std::vector<std::size_t> rimasti; // indices in tenute
                if (m != membri.end())
                    for (std::size_t i : m->second) {
                        const Rec_Biff& r = s.Record[unita[i].Record[0]];
                        const auto t = tenuta_di.find((U16(Corpo(r), 0) << 16) | U16(Corpo(r), 2));
                        if (t != tenuta_di.end()) rimasti.push_back(t->second);
                    }
                // Where the shared formula now is and what it covers.
                std::size_t k_shr = SIZE_MAX;
                const auto& uo = unita[quale];
                for (std::size_t k = 0; k < uo.Record.size(); ++k)
                    if (s.Record[uo.Record[k]].Tipo == Tipo::Shrfmla) k_shr = k;
                if (k_shr == SIZE_MAX) continue;
                std::string shr(Corpo(s.Record[uo.Record[k_shr]]));
                if (!formule(s.Record[uo.Record[k_shr]], shr))
                    return fallisce("a shared formula cannot be read");
                // Remove the SHRFMLA from wherever it is among the kept units.
                for (std::size_t i : rimasti) {
                    auto& u = tenute[i];
                    for (std::size_t k = 1; k < u.Record.size(); ++k)
                        if (s.Record[u.Record[k]].Tipo == Tipo::Shrfmla) {
                            u.Record.erase(u.Record.begin() + static_cast<std::ptrdiff_t>(k));
                            u.Corpi.erase(u.Corpi.begin() + static_cast<std::ptrdiff_t>(k));
                            break;
                        }
                }
                if (rimasti.empty()) continue;
                std::sort(rimasti.begin(), rimasti.end());
                auto& nuovo_ospite = tenute[rimasti.front()];
                const std::uint32_t riga_o = nuovo_ospite.Riga, colonna_o = U16(nuovo_ospite.Corpi[0], 2);
                std::uint32_t r_min = 0xFFFF, r_max = 0, c_min = 0xFF, c_max = 0;
                for (std::size_t i : rimasti) {
                    auto& u = tenute[i];
                    std::size_t da = 0, n = 0;
                    Espressione(Tipo::Formula, u.Corpi[0], da, n);
                    Metti_U16(u.Corpi[0], da + 1, riga_o);
                    Metti_U16(u.Corpi[0], da + 3, colonna_o);
                    r_min = std::min(r_min, u.Riga);
                    r_max = std::max(r_max, u.Riga);
                    c_min = std::min<std::uint32_t>(c_min, U16(u.Corpi[0], 2));
                    c_max = std::max<std::uint32_t>(c_max, U16(u.Corpi[0], 2));
                }
                Metti_U16(shr, 0, r_min);
                Metti_U16(shr, 2, r_max);
                shr[4] = static_cast<char>(c_min);
                shr[5] = static_cast<char>(c_max);
                shr[7] = static_cast<char>(std::min<std::size_t>(rimasti.size(), 255));
                // Right after the formula of the new first cell, before the text of its value.
                const std::size_t dove = 1;
                nuovo_ospite.Record.insert(nuovo_ospite.Record.begin() + static_cast<std::ptrdiff_t>(dove),
                                           uo.Record[k_shr]);
                nuovo_ospite.Corpi.insert(nuovo_ospite.Corpi.begin() + static_cast<std::ptrdiff_t>(dove),
                                          shr);
            }
        }
        std::stable_sort(tenute.begin(), tenute.end(), [](const Unita& a, const Unita& b) {
            if (a.Riga / 32 != b.Riga / 32) return a.Riga < b.Riga;
            if (a.Riga_Record != b.Riga_Record) return a.Riga_Record; // a block's ROW records first
            return a.Riga < b.Riga;
        });

        // The other records of the sheet, moved with the rows where they sit on rows.
        const auto sposta_altro = [&](const Rec_Biff& r, std::string& corpo) -> bool {
            if (!formule(r, corpo)) return false;
            if (!mappa || r.Livello != 1) return true;
            if (r.Tipo == Tipo::Dimensions && corpo.size() >= 8) {
                std::uint32_t a = U32(corpo, 0), b = U32(corpo, 4);
                if (b > a) {
                    a = (*mappa)(std::min<std::uint32_t>(a, 65536));
                    b = (*mappa)(std::min<std::uint32_t>(b, 65536));
                    Metti_U32(corpo, 0, a);
                    Metti_U32(corpo, 4, std::max(a, b));
                }
            } else if (r.Tipo == Tipo::Mergedcells && corpo.size() >= 2) {
                std::string nuovo(2, '\0');
                std::uint32_t n = 0;
                for (std::size_t k = 0; k < U16(corpo, 0) && 2 + 8 * (k + 1) <= corpo.size(); ++k) {
                    std::uint32_t a = U16(corpo, 2 + 8 * k), b = U16(corpo, 4 + 8 * k);
                    if (!mappa->Area(a, b)) continue;
                    const std::uint32_t ca = U16(corpo, 6 + 8 * k), cb = U16(corpo, 8 + 8 * k);
                    if (a == b && ca == cb) continue; // one cell left: no longer merged
                    Aggiungi_U16(nuovo, a);
                    Aggiungi_U16(nuovo, b);
                    Aggiungi_U16(nuovo, ca);
                    Aggiungi_U16(nuovo, cb);
                    ++n;
                }
                Metti_U16(nuovo, 0, n);
                corpo = n ? nuovo : std::string();
            } else if ((r.Tipo == Tipo::Hlink && corpo.size() >= 4) ||
                       (r.Tipo == Tipo::Hlinktooltip && corpo.size() >= 6)) {
                const std::size_t p = r.Tipo == Tipo::Hlink ? 0 : 2;
                std::uint32_t a = U16(corpo, p), b = U16(corpo, p + 2);
                if (!mappa->Area(a, b)) {
                    corpo.clear();
                    return true;
                }
                Metti_U16(corpo, p, a);
                Metti_U16(corpo, p + 2, b);
            } else if (r.Tipo == Tipo::Hpagebreaks && corpo.size() >= 2) {
                std::string nuovo(2, '\0');
                std::uint32_t n = 0;
                for (std::size_t k = 0; k < U16(corpo, 0) && 2 + 6 * (k + 1) <= corpo.size(); ++k) {
                    const std::uint32_t riga = U16(corpo, 2 + 6 * k);
                    if (mappa->Tolta(riga)) continue;
                    Aggiungi_U16(nuovo, (*mappa)(riga));
                    nuovo.append(corpo, 4 + 6 * k, 4);
                    ++n;
                }
                Metti_U16(nuovo, 0, n);
                corpo = nuovo;
            }
            return true;
        };

        // The rows and cells, laid out in blocks.
        std::string tabella;
        std::vector<std::uint32_t> dbcell; // their places in the table
        std::uint32_t prima_riga = 0xFFFFFFFF, ultima_riga = 0;
        for (std::size_t i = 0; i < tenute.size();) {
            const std::uint32_t blocco = tenute[i].Riga / 32;
            std::size_t j = i;
            std::vector<std::uint32_t> pos_righe, primo_di_riga;
            std::map<std::uint32_t, std::uint32_t> prima_cella; // row → where its first cell is
            for (; j < tenute.size() && tenute[j].Riga / 32 == blocco; ++j) {
                const Unita& u = tenute[j];
                prima_riga = std::min(prima_riga, u.Riga);
                ultima_riga = std::max(ultima_riga, u.Riga);
                const auto pos = static_cast<std::uint32_t>(tabella.size());
                if (u.Riga_Record)
                    pos_righe.push_back(pos), primo_di_riga.push_back(u.Riga);
                else
                    prima_cella.try_emplace(u.Riga, pos);
                for (std::size_t k = 0; k < u.Record.size(); ++k) {
                    const std::uint16_t t =
                        k == 0 && u.Nuovo_Tipo ? u.Nuovo_Tipo : s.Record[u.Record[k]].Tipo;
                    Aggiungi_Record(tabella, t, u.Corpi[k]);
                }
            }
            if (aveva_dbcell) {
                const auto pos = static_cast<std::uint32_t>(tabella.size());
                std::string d;
                Aggiungi_U32(d, pos_righe.empty() ? 0 : pos - pos_righe[0]);
                // The first cell of each row: the first from the second ROW record, every other
                // from the first cell of the row before.
                std::uint32_t da = pos_righe.empty() ? 0 : pos_righe[0] + 20;
                for (std::size_t k = 0; k < primo_di_riga.size(); ++k) {
                    const auto pc = prima_cella.find(primo_di_riga[k]);
                    const std::uint32_t dove = pc == prima_cella.end() ? da : pc->second;
                    Aggiungi_U16(d, dove >= da ? dove - da : 0);
                    da = dove;
                }
                dbcell.push_back(pos);
                Aggiungi_Record(tabella, Tipo::Dbcell, d);
            }
            i = j;
        }

        std::string testa;
        std::size_t pos_indice = SIZE_MAX, pos_larghezza = SIZE_MAX;
        for (std::size_t k = 0; k < prima.size(); ++k) {
            const Rec_Biff& r = s.Record[prima[k]];
            c.assign(Corpo(r));
            if (!sposta_altro(r, c)) return fallisce("a record of the sheet cannot be read");
            if (k == indice) {
                pos_indice = testa.size() + 4;
                c.resize(16 + 4 * dbcell.size(), '\0');
            }
            if (k == larghezza) pos_larghezza = testa.size();
            Aggiungi_Record(testa, r.Tipo, c);
        }
        if (pos_indice != SIZE_MAX) {
            const bool vuoto = prima_riga == 0xFFFFFFFF;
            Metti_U32(testa, pos_indice + 4, vuoto ? 0 : prima_riga);
            Metti_U32(testa, pos_indice + 8, vuoto ? 0 : ultima_riga + 1);
            Metti_U32(testa, pos_indice + 12,
                      pos_larghezza == SIZE_MAX ? 0 : inizio + static_cast<std::uint32_t>(pos_larghezza));
            for (std::size_t k = 0; k < dbcell.size(); ++k)
                Metti_U32(testa, pos_indice + 16 + 4 * k,
                          inizio + static_cast<std::uint32_t>(testa.size()) + dbcell[k]);
        }
        Flusso += testa;
        Flusso += tabella;
        for (std::size_t i : dopo) {
            const Rec_Biff& r = s.Record[i];
            c.assign(Corpo(r));
            if (!sposta_altro(r, c)) return fallisce("a record of the sheet cannot be read");
            if (c.empty() &&
                (r.Tipo == Tipo::Mergedcells || r.Tipo == Tipo::Hlink || r.Tipo == Tipo::Hlinktooltip) &&
                r.Lunghezza)
                continue; // nothing left of it
            Aggiungi_Record(Flusso, r.Tipo, c);
        }
        if (Flusso.size() > 0xFFFFFFF0u) return fallisce("the workbook is too large");
    }
    Flusso.append(flusso_, fine_precedente, std::string::npos);
    // Every sheet entry names where its substream now starts.
    for (const auto& f : fogli_) {
        const Rec_Biff& r = globali_.Record[f.Record_Boundsheet];
        Metti_U32(Flusso, r.Corpo, nuovi_inizi[f.Sottoflusso]);
    }
    return true;
}

} // namespace orvalis
