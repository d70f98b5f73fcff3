// dBase and FoxPro tables (.dbf). The connection names a folder: every .dbf in it is a table named
// by its file name without the extension, in name order. For FoxPro, each database container
// (.dbc) of the folder comes first: the tables it names, under its long table names and long column
// names; the free tables of the folder follow. A connection may also name a .dbc file itself.
//
// shapelib reads the records; what it lacks is done here: the header is checked before shapelib
// sees it (it trusts the sizes it reads), memo text (.dbt, .fpt) is read bounded, the Visual FoxPro
// binary types (I, Y, B, T) are made text, _NullFlags marks nulls, and text is converted from the
// code page of header byte 29 (windows-1252 when the byte names none). Rows marked deleted are
// skipped, as the drivers did. Binary fields (general, picture, varbinary, blob) read as null.
#include "platform/Testo_Ascii.h"
#include "sources/Backend.h"
#include "sources/Data_Ora.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <shapefil.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace orvalis {

namespace {

// The longest memo text read; longer text is cut there.
constexpr std::size_t Massimo_Memo = 1 << 20;

struct Campo_Dbf {
    std::string Nome;
    char Tipo = 'C';
    std::size_t Larghezza = 0, Scostamento = 0;
    bool Sistema = false, Binario = false;
    int Bit_Null = -1, Bit_Lunghezza = -1;
};

struct Intestazione_Dbf {
    unsigned char Versione = 0;
    std::size_t Record = 0, Lunghezza_Intestazione = 0, Lunghezza_Record = 0;
    const char* Code_Page = "WINDOWS-1252";
    std::vector<Campo_Dbf> Campi;
    const Campo_Dbf* Null_Flags = nullptr;
    bool Visual_FoxPro() const { return Versione == 0x30 || Versione == 0x31 || Versione == 0x32; }
    bool Memo_Fpt() const { return Visual_FoxPro() || Versione == 0xF5 || Versione == 0xFB; }
};

std::uint32_t U32_Le(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t U32_Be(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

Errore_DB Errore_Formato(const std::string& percorso, const std::string& perche) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "': " + perche +
                               ").");
}

// The code page marks of header byte 29 and the iconv names of their code pages.
const char* Code_Page_Di(unsigned char segno) {
    struct Voce {
        unsigned char Segno;
        const char* Nome;
    };
    static const Voce voci[] = {
        {0x01, "CP437"},
        {0x02, "CP850"},
        {0x03, "WINDOWS-1252"},
        {0x04, "MACINTOSH"},
        {0x08, "CP865"},
        {0x09, "CP437"},
        {0x0A, "CP850"},
        {0x0B, "CP437"},
        {0x0D, "CP437"},
        {0x0E, "CP850"},
        {0x0F, "CP437"},
        {0x10, "CP850"},
        {0x11, "CP437"},
        {0x12, "CP850"},
        {0x13, "CP932"},
        {0x14, "CP850"},
        {0x15, "CP437"},
        {0x16, "CP850"},
        {0x17, "CP865"},
        {0x18, "CP437"},
        {0x19, "CP437"},
        {0x1A, "CP850"},
        {0x1B, "CP437"},
        {0x1C, "CP863"},
        {0x1D, "CP850"},
        {0x1F, "CP852"},
        {0x22, "CP852"},
        {0x23, "CP852"},
        {0x24, "CP860"},
        {0x25, "CP850"},
        {0x26, "CP866"},
        {0x37, "CP850"},
        {0x40, "CP852"},
        {0x4D, "CP936"},
        {0x4E, "CP949"},
        {0x4F, "CP950"},
        {0x50, "CP874"},
        {0x57, "WINDOWS-1252"},
        {0x58, "WINDOWS-1252"},
        {0x59, "WINDOWS-1252"},
        {0x64, "CP852"},
        {0x65, "CP866"},
        {0x66, "CP865"},
        {0x67, "CP861"},
        {0x6A, "CP737"},
        {0x6B, "CP857"},
        {0x78, "CP950"},
        {0x79, "CP949"},
        {0x7A, "CP936"},
        {0x7B, "CP932"},
        {0x7C, "CP874"},
        {0x7D, "WINDOWS-1255"},
        {0x7E, "WINDOWS-1256"},
        {0x96, "MAC-CYRILLIC"},
        {0x97, "MACCENTRALEUROPE"},
        {0x98, "MACGREEK"},
        {0xC8, "WINDOWS-1250"},
        {0xC9, "WINDOWS-1251"},
        {0xCA, "WINDOWS-1254"},
        {0xCB, "WINDOWS-1253"},
        {0xCC, "WINDOWS-1257"},
    };
    for (const auto& v : voci)
        if (v.Segno == segno) return v.Nome;
    return "WINDOWS-1252";
}

// Checks the header against the file's real size before shapelib reads it: the field descriptors
// end with 0x0D inside the header, every field has a width, the fields fit in a record and the
// records counted are all there.
bool Leggi_Intestazione(const std::string& percorso, Intestazione_Dbf& h, Errore_DB& errore) {
    struct stat st {};
    std::string dati;
    if (!Leggi_Inizio_File(percorso, 65536 + 32, dati, errore)) return false;
    if (::stat(percorso.c_str(), &st) != 0) {
        errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "Could not find file '" + percorso + "'.");
        return false;
    }
    const auto dimensione = static_cast<unsigned long long>(st.st_size);
    const auto* b = reinterpret_cast<const unsigned char*>(dati.data());
    if (dati.size() < 33) {
        errore = Errore_Formato(percorso, "the header is cut short");
        return false;
    }
    static const unsigned char versioni[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43,
                                             0x63, 0x83, 0x8B, 0x8E, 0xCB, 0xE5, 0xF5, 0xFB};
    h.Versione = b[0];
    if (std::find(std::begin(versioni), std::end(versioni), h.Versione) == std::end(versioni)) {
        errore = Errore_Formato(percorso, "not a dBase or FoxPro table");
        return false;
    }
    h.Record = U32_Le(b + 4);
    h.Lunghezza_Intestazione = b[8] | (b[9] << 8);
    h.Lunghezza_Record = b[10] | (b[11] << 8);
    h.Code_Page = Code_Page_Di(b[29]);
    if (h.Lunghezza_Intestazione < 33 || h.Lunghezza_Intestazione > dati.size() || h.Lunghezza_Record < 1) {
        errore = Errore_Formato(percorso, "the header sizes do not fit the file");
        return false;
    }
    std::size_t pos = 32, scostamento = 1;
    int bit = 0;
    while (true) {
        if (pos >= h.Lunghezza_Intestazione) {
            errore = Errore_Formato(percorso, "the field list has no end");
            return false;
        }
        if (b[pos] == 0x0D) break;
        if (pos + 32 > h.Lunghezza_Intestazione) {
            errore = Errore_Formato(percorso, "the field list has no end");
            return false;
        }
        const unsigned char* d = b + pos;
        Campo_Dbf c;
        c.Nome.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        c.Tipo = static_cast<char>(d[11]);
        c.Larghezza = d[16];
        c.Scostamento = scostamento;
        if (h.Visual_FoxPro()) {
            c.Sistema = (d[18] & 0x01) != 0;
            c.Binario = (d[18] & 0x04) != 0;
            if (d[18] & 0x02) c.Bit_Null = bit++;
            if (c.Tipo == 'V' || c.Tipo == 'Q') c.Bit_Lunghezza = bit++;
        }
        if (c.Larghezza == 0) {
            errore = Errore_Formato(percorso, "a field has no width");
            return false;
        }
        scostamento += c.Larghezza;
        h.Campi.push_back(std::move(c));
        pos += 32;
    }
    if (scostamento > h.Lunghezza_Record) {
        errore = Errore_Formato(percorso, "the fields do not fit in a record");
        return false;
    }
    if (h.Record > (dimensione - h.Lunghezza_Intestazione) / h.Lunghezza_Record) {
        errore = Errore_Formato(percorso, "the file is cut short");
        return false;
    }
    for (const auto& c : h.Campi)
        if (c.Tipo == '0' && c.Sistema && Uguale_Senza_Maiuscole(c.Nome, "_NullFlags")) h.Null_Flags = &c;
    // The null flags must hold a bit for every field that uses one.
    if (bit > 0 && (!h.Null_Flags || h.Null_Flags->Larghezza * 8 < static_cast<std::size_t>(bit)))
        h.Null_Flags = nullptr;
    return true;
}

bool Visibile(const Campo_Dbf& c) {
    return !c.Sistema;
}

// shapelib opens files by a name it makes itself (the base name with ".dbf" or ".DBF", and a .cpg
// beside it). Its file calls go through these hooks instead, which open the one file checked above.
// A write that fails is remembered here: shapelib writes a changed record only when it moves on,
// and does not tell its caller when that fails.
thread_local const std::string* File_Da_Aprire = nullptr;
thread_local bool Scrittura_Fallita = false;

SAFile Apri_Gancio(const char* nome, const char* modo) {
    const std::string n = nome;
    if (!File_Da_Aprire || n.size() < 4 || !Uguale_Senza_Maiuscole(n.substr(n.size() - 4), ".dbf"))
        return nullptr;
    const bool scrittura = std::strchr(modo, '+') != nullptr;
    FILE* f = std::fopen(File_Da_Aprire->c_str(), scrittura ? "rb+" : "rb");
    File_Da_Aprire = nullptr; // the .DBF retry must not open it twice
    return reinterpret_cast<SAFile>(f);
}
SAOffset Leggi_Gancio(void* p, SAOffset dimensione, SAOffset n, SAFile f) {
    return std::fread(p, dimensione, n, reinterpret_cast<FILE*>(f));
}
SAOffset Scrivi_Gancio(void* p, SAOffset dimensione, SAOffset n, SAFile f) {
    const SAOffset scritti = std::fwrite(p, dimensione, n, reinterpret_cast<FILE*>(f));
    if (scritti != n) Scrittura_Fallita = true;
    return scritti;
}
SAOffset Posiziona_Gancio(SAFile f, SAOffset pos, int da) {
    return static_cast<SAOffset>(std::fseek(reinterpret_cast<FILE*>(f), static_cast<long>(pos), da));
}
SAOffset Posizione_Gancio(SAFile f) {
    return static_cast<SAOffset>(std::ftell(reinterpret_cast<FILE*>(f)));
}
int Svuota_Gancio(SAFile f) {
    FILE* file = reinterpret_cast<FILE*>(f);
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) Scrittura_Fallita = true;
    return 0;
}
int Chiudi_Gancio(SAFile f) {
    const int r = std::fclose(reinterpret_cast<FILE*>(f));
    if (r != 0) Scrittura_Fallita = true;
    return r;
}
int Rimuovi_Gancio(const char*) {
    return -1;
}
void Errore_Gancio(const char*) {}
double Atof_Gancio(const char* s) {
    return std::atof(s);
}

DBFHandle Apri_Shapelib(const std::string& percorso, bool scrittura = false) {
    SAHooks ganci{};
    ganci.FOpen = Apri_Gancio;
    ganci.FRead = Leggi_Gancio;
    ganci.FWrite = Scrivi_Gancio;
    ganci.FSeek = Posiziona_Gancio;
    ganci.FTell = Posizione_Gancio;
    ganci.FFlush = Svuota_Gancio;
    ganci.FClose = Chiudi_Gancio;
    ganci.Remove = Rimuovi_Gancio;
    ganci.Error = Errore_Gancio;
    ganci.Atof = Atof_Gancio;
    File_Da_Aprire = &percorso;
    DBFHandle h = DBFOpenLL("tabella.dbf", scrittura ? "rb+" : "rb", &ganci);
    File_Da_Aprire = nullptr;
    return h;
}

std::string In_Utf8(std::string_view testo, const char* code_page) {
    if (std::all_of(testo.begin(), testo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(testo);
    std::string r;
    if (!Converti_In_Utf8(testo, code_page, r)) Converti_In_Utf8(testo, "WINDOWS-1252", r);
    return r;
}

// A field is padded with blanks, or with NULs by some writers, at its end; numbers are also
// right-aligned with blanks.
std::string_view Senza_Riempimento_Finale(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}
std::string_view Senza_Riempimento(std::string_view s) {
    s = Senza_Riempimento_Finale(s);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

// The memo file beside a table, read one block at a time and never beyond its end.
class File_Memo {
public:
    File_Memo(const std::string& percorso, bool fpt) : fpt_(fpt) {
        fd_ = ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
        dimensione_ = static_cast<unsigned long long>(st.st_size);
        unsigned char t[512];
        if (!Leggi(0, t, sizeof t)) return;
        blocco_ = fpt_ ? ((t[6] << 8) | t[7]) : 512;
        if (!fpt_ && t[16] != 0x03) {
            // dBase IV keeps its block size in the header; dBase III always uses 512.
            const unsigned b = t[20] | (t[21] << 8);
            if (b >= 64 && b % 64 == 0) blocco_ = b;
        }
    }
    ~File_Memo() {
        if (fd_ >= 0) ::close(fd_);
    }
    File_Memo(const File_Memo&) = delete;
    File_Memo& operator=(const File_Memo&) = delete;

    // The text of a block, nullopt-like false when the block is not there or holds no text.
    bool Testo(unsigned long long numero, std::string& testo) const {
        testo.clear();
        if (fd_ < 0 || blocco_ == 0 || numero == 0) return false;
        const unsigned long long inizio = numero * blocco_;
        if (inizio >= dimensione_) return false;
        if (fpt_) {
            unsigned char t[8];
            if (!Leggi(inizio, t, 8) || U32_Be(t) != 1) return false;
            const std::size_t lunghezza = std::min<std::size_t>(U32_Be(t + 4), Massimo_Memo);
            if (lunghezza > dimensione_ - inizio - 8) return false;
            testo.resize(lunghezza);
            return Leggi(inizio + 8, testo.data(), lunghezza);
        }
        unsigned char t[8];
        if (Leggi(inizio, t, 8) && t[0] == 0xFF && t[1] == 0xFF && t[2] == 0x08 && t[3] == 0x00) {
            const std::uint32_t lunghezza = U32_Le(t + 4);
            if (lunghezza < 8) return false;
            const std::size_t n = std::min<std::size_t>(lunghezza - 8, Massimo_Memo);
            if (n > dimensione_ - inizio - 8) return false;
            testo.resize(n);
            return Leggi(inizio + 8, testo.data(), n);
        }
        // dBase III: the text runs to a 0x1A.
        const std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(Massimo_Memo, dimensione_ - inizio));
        testo.resize(n);
        if (!Leggi(inizio, testo.data(), n)) return false;
        const std::size_t fine = testo.find('\x1A');
        if (fine != std::string::npos) testo.resize(fine);
        return true;
    }

private:
    bool Leggi(unsigned long long pos, void* dove, std::size_t n) const {
        std::size_t letti = 0;
        while (letti < n) {
            const ssize_t r =
                ::pread(fd_, static_cast<char*>(dove) + letti, n - letti, static_cast<off_t>(pos + letti));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            letti += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool fpt_;
    int fd_ = -1;
    unsigned long long dimensione_ = 0;
    unsigned blocco_ = 0;
};

// A file of the folder by name, whatever the case of its letters; empty when there is none.
std::string Trova_Nel_Cartella(const std::string& cartella, const std::string& nome) {
    std::string trovato;
    if (DIR* d = ::opendir(cartella.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (Uguale_Senza_Maiuscole(e->d_name, nome) && (trovato.empty() || nome == e->d_name))
                trovato = e->d_name;
        ::closedir(d);
    }
    return trovato.empty() ? std::string() : cartella + "/" + trovato;
}

std::string Cartella_Di(const std::string& percorso) {
    const std::size_t s = percorso.find_last_of('/');
    return s == std::string::npos ? "." : (s == 0 ? "/" : percorso.substr(0, s));
}
std::string Nome_Di(const std::string& percorso) {
    const std::size_t s = percorso.find_last_of('/');
    return s == std::string::npos ? percorso : percorso.substr(s + 1);
}
std::string Senza_Estensione(const std::string& nome) {
    const std::size_t p = nome.find_last_of('.');
    return p == std::string::npos || p == 0 ? nome : nome.substr(0, p);
}

// One value of a record as the drivers hand it out. Grezzo: memo bytes as they are (the .dbc's
// property lists), for everything else text in UTF-8.
Valore_DB Valore_Campo(const Intestazione_Dbf& h, const Campo_Dbf& c, const unsigned char* record,
                       const File_Memo* memo, bool grezzo) {
    if (h.Null_Flags && c.Bit_Null >= 0) {
        const unsigned char* f = record + h.Null_Flags->Scostamento;
        if (f[c.Bit_Null / 8] & (1u << (c.Bit_Null % 8))) return Valore_DB::Null();
    }
    const auto* p = record + c.Scostamento;
    const std::string_view grezzo_campo(reinterpret_cast<const char*>(p), c.Larghezza);
    const auto testo = [&](std::string_view t) {
        t = Senza_Riempimento_Finale(t);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(In_Utf8(t, h.Code_Page));
    };
    const bool vfp = h.Visual_FoxPro();
    char b[64];
    switch (c.Tipo) {
    case 'C':
        return testo(grezzo_campo);
    case 'V': {
        std::string_view t = grezzo_campo;
        if (h.Null_Flags && c.Bit_Lunghezza >= 0 &&
            (record[h.Null_Flags->Scostamento + c.Bit_Lunghezza / 8] & (1u << (c.Bit_Lunghezza % 8))))
            t = t.substr(0, std::min<std::size_t>(static_cast<unsigned char>(t.back()), t.size() - 1));
        return c.Binario ? Valore_DB::Null() : testo(t);
    }
    case 'N':
    case 'F': {
        const std::string_view t = Senza_Riempimento(grezzo_campo);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(std::string(t));
    }
    case 'L': {
        const char v = static_cast<char>(p[0]);
        if (v == 'T' || v == 't' || v == 'Y' || v == 'y') return Valore_DB::Di("True");
        if (v == 'F' || v == 'f' || v == 'N' || v == 'n') return Valore_DB::Di("False");
        return Valore_DB::Null();
    }
    case 'D': {
        if (c.Larghezza != 8) return Valore_DB::Null();
        int anno = 0, mese = 0, giorno = 0;
        for (int i = 0; i < 8; ++i) {
            if (p[i] < '0' || p[i] > '9') return Valore_DB::Null();
            (i < 4   ? anno
             : i < 6 ? mese
                     : giorno) = (i < 4   ? anno
                                  : i < 6 ? mese
                                          : giorno) *
                                     10 +
                                 (p[i] - '0');
        }
        if (anno == 0 || mese < 1 || mese > 12 || giorno < 1 || giorno > 31) return Valore_DB::Null();
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", anno, mese, giorno);
        return Valore_DB::Di(b);
    }
    case 'I':
        if (c.Larghezza != 4) break;
        return Valore_DB::Di(std::to_string(static_cast<std::int32_t>(U32_Le(p))));
    case 'Y': {
        if (c.Larghezza != 8) break;
        const auto v =
            static_cast<std::int64_t>(U32_Le(p) | (static_cast<std::uint64_t>(U32_Le(p + 4)) << 32));
        const std::uint64_t assoluto =
            v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        std::snprintf(b, sizeof b, "%s%llu.%04llu", v < 0 ? "-" : "",
                      static_cast<unsigned long long>(assoluto / 10000),
                      static_cast<unsigned long long>(assoluto % 10000));
        std::string s = b;
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.') s.pop_back();
        return Valore_DB::Di(s);
    }
    case 'B':
    case 'O':
        if (c.Tipo == 'B' && !vfp) break; // a binary memo in dBase IV
        if (c.Larghezza == 8) {
            double d = 0;
            std::memcpy(&d, p, 8);
            std::snprintf(b, sizeof b, "%.15g", d);
            return Valore_DB::Di(b);
        }
        break;
    case 'T': {
        if (c.Larghezza != 8) break;
        const std::uint32_t giorno = U32_Le(p), ms = U32_Le(p + 4);
        if (giorno == 0) return Valore_DB::Null();
        const std::string t = Testo_Data_Ora(static_cast<std::int64_t>(giorno) - 2440588, ms);
        return t.empty() ? Valore_DB::Null() : Valore_DB::Di(t);
    }
    case 'M': {
        unsigned long long blocco = 0;
        if (c.Larghezza == 4) {
            blocco = U32_Le(p);
        } else {
            const std::string_view t = Senza_Riempimento(grezzo_campo);
            if (t.empty() || t.size() > 10) return Valore_DB::Null();
            for (char k : t) {
                if (k < '0' || k > '9') return Valore_DB::Null();
                blocco = blocco * 10 + static_cast<unsigned>(k - '0');
            }
        }
        std::string m;
        if (!memo || !memo->Testo(blocco, m)) return Valore_DB::Null();
        if (grezzo) return Valore_DB::Di(std::move(m));
        if (c.Binario) return Valore_DB::Null();
        return testo(m);
    }
    default:
        break;
    }
    // Types that hold no text (general, picture, varbinary, blob) and sizes that do not fit them.
    if (c.Tipo == 'G' || c.Tipo == 'P' || c.Tipo == 'Q' || c.Tipo == 'W' || c.Tipo == 'B' || c.Tipo == '0')
        return Valore_DB::Null();
    return testo(grezzo_campo);
}

// Reads a whole table: its visible columns and every row not marked deleted.
bool Leggi_Tabella_Dbf(const std::string& percorso, Tabella_Memoria& t, Errore_DB& errore,
                       bool grezzo = false) {
    Intestazione_Dbf h;
    if (!Leggi_Intestazione(percorso, h, errore)) return false;
    t.Righe.clear();
    t.Catalogo.Colonne.clear();
    for (const auto& c : h.Campi)
        if (Visibile(c)) t.Catalogo.Colonne.push_back(In_Utf8(c.Nome, h.Code_Page));
    std::unique_ptr<File_Memo> memo;
    if (std::any_of(h.Campi.begin(), h.Campi.end(), [](const Campo_Dbf& c) { return c.Tipo == 'M'; })) {
        const std::string base = Senza_Estensione(Nome_Di(percorso));
        const bool dbc = Uguale_Senza_Maiuscole(
            percorso.substr(percorso.size() - std::min<std::size_t>(4, percorso.size())), ".dbc");
        const std::string nome_memo = base + (dbc ? ".dct" : h.Memo_Fpt() ? ".fpt" : ".dbt");
        const std::string p = Trova_Nel_Cartella(Cartella_Di(percorso), nome_memo);
        if (!p.empty()) memo = std::make_unique<File_Memo>(p, h.Memo_Fpt() || dbc);
    }
    DBFHandle dbf = Apri_Shapelib(percorso);
    if (!dbf) {
        errore = Errore_Formato(percorso, "the table cannot be opened");
        return false;
    }
    // What shapelib read must be what was checked; the file may have changed in between.
    if (static_cast<std::size_t>(dbf->nRecordLength) != h.Lunghezza_Record ||
        static_cast<std::size_t>(dbf->nHeaderLength) != h.Lunghezza_Intestazione ||
        static_cast<std::size_t>(DBFGetRecordCount(dbf)) != h.Record) {
        DBFClose(dbf);
        errore = Errore_Formato(percorso, "the table changed while it was read");
        return false;
    }
    const std::size_t righe = std::min<std::size_t>(h.Record, Massimo_Righe_Sorgente);
    for (std::size_t r = 0; r < righe; ++r) {
        const char* record = DBFReadTuple(dbf, static_cast<int>(r));
        if (!record) {
            DBFClose(dbf);
            errore = Errore_Formato(percorso, "a record cannot be read");
            return false;
        }
        if (record[0] == '*') continue; // deleted
        std::vector<Valore_DB> riga;
        riga.reserve(t.Catalogo.Colonne.size());
        for (const auto& c : h.Campi)
            if (Visibile(c))
                riga.push_back(
                    Valore_Campo(h, c, reinterpret_cast<const unsigned char*>(record), memo.get(), grezzo));
        t.Righe.push_back(std::move(riga));
    }
    DBFClose(dbf);
    return true;
}

struct Voce_Tabella {
    std::string Nome, Percorso;
    std::vector<std::string> Nomi_Lunghi; // from a .dbc; empty for free tables
};

// The tables a database container names, with the long names of their columns. The file of each
// table is looked for in the container's folder by the name its properties give (never a path).
bool Leggi_Contenitore(const std::string& percorso, std::vector<Voce_Tabella>& tabelle, Errore_DB& errore) {
    Tabella_Memoria t;
    if (!Leggi_Tabella_Dbf(percorso, t, errore, true)) return false;
    const auto col = [&](const char* n) { return Trova_Colonna(t.Catalogo.Colonne, n); };
    const std::size_t id = col("OBJECTID"), padre = col("PARENTID"), tipo = col("OBJECTTYPE"),
                      nome = col("OBJECTNAME"), proprieta = col("PROPERTY");
    if (id == Recordset_Memoria::npos || padre == Recordset_Memoria::npos ||
        tipo == Recordset_Memoria::npos || nome == Recordset_Memoria::npos ||
        proprieta == Recordset_Memoria::npos) {
        errore = Errore_Formato(percorso, "not a database container");
        return false;
    }
    const std::string cartella = Cartella_Di(percorso);
    std::map<std::string, std::size_t> per_id;
    for (const auto& r : t.Righe) {
        if (r[tipo].Nullo || r[nome].Nullo || r[id].Nullo) continue;
        if (r[tipo].Testo == "Table") {
            // The properties are entries of u32 length, u16, u8 id, value; id 1 is the table's file.
            const std::string& p = r[proprieta].Testo;
            std::string file;
            for (std::size_t i = 0; i + 7 <= p.size();) {
                const std::uint32_t n = U32_Le(reinterpret_cast<const unsigned char*>(p.data() + i));
                if (n < 7 || n > p.size() - i) break;
                if (p[i + 6] == 1) file = std::string(p.data() + i + 7, strnlen(p.data() + i + 7, n - 7));
                i += n;
            }
            if (file.empty()) file = r[nome].Testo + ".dbf";
            std::replace(file.begin(), file.end(), '\\', '/');
            const std::string trovato = Trova_Nel_Cartella(cartella, Nome_Di(file));
            if (trovato.empty()) continue;
            per_id[r[id].Testo] = tabelle.size();
            tabelle.push_back({r[nome].Testo, trovato, {}});
        } else if (r[tipo].Testo == "Field" && !r[padre].Nullo) {
            const auto k = per_id.find(r[padre].Testo);
            if (k != per_id.end()) tabelle[k->second].Nomi_Lunghi.push_back(r[nome].Testo);
        }
    }
    return true;
}

class Connessione_DBase final : public Connessione_DB {
public:
    Connessione_DBase(std::vector<Voce_Tabella> tabelle, bool scrittura)
        : tabelle_(std::move(tabelle)), scrittura_(scrittura) {
        for (auto& v : tabelle_) {
            Tabella_Memoria t;
            Intestazione_Dbf h;
            Errore_DB e;
            if (!Leggi_Intestazione(v.Percorso, h, e)) continue; // damaged: opening it tells why
            Tabella_Catalogo c{v.Nome, "TABLE", {}};
            for (const auto& campo : h.Campi)
                if (Visibile(campo)) c.Colonne.push_back(In_Utf8(campo.Nome, h.Code_Page));
            if (!v.Nomi_Lunghi.empty() && v.Nomi_Lunghi.size() == c.Colonne.size()) c.Colonne = v.Nomi_Lunghi;
            catalogo_.push_back(std::move(c));
        }
    }

    bool Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) override {
        Tabelle = catalogo_;
        return true;
    }

    std::unique_ptr<Recordset_DB> Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) override {
        const Voce_Tabella* voce = nullptr;
        for (const auto& v : tabelle_)
            if (!voce && (Uguale_Senza_Maiuscole(v.Nome, Richiesta.Tabella) ||
                          Uguale_Senza_Maiuscole(Nome_Di(v.Percorso), Richiesta.Tabella)))
                voce = &v;
        if (!voce) {
            Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
            return nullptr;
        }
        Tabella_Memoria t;
        if (!Leggi_Tabella_Dbf(voce->Percorso, t, Errore)) return nullptr;
        if (!voce->Nomi_Lunghi.empty() && voce->Nomi_Lunghi.size() == t.Catalogo.Colonne.size())
            t.Catalogo.Colonne = voce->Nomi_Lunghi;
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(t.Catalogo.Colonne, Richiesta, colonna, Errore)) return nullptr;
        const std::size_t colonne = t.Catalogo.Colonne.size();
        return std::make_unique<Recordset_Memoria>(
            std::make_shared<const std::vector<std::vector<Valore_DB>>>(std::move(t.Righe)), colonna,
            colonne);
    }

    // ---- The verified copy ----------------------------------------------------------------------
    // The copy's table stays open from its first statement to the end of the run, with the record
    // numbers of every address of its field: a run drops addresses one by one, and reading the
    // whole table for each of them would make a run over n rows cost n * n.
    ~Connessione_DBase() override { Chiudi_Scrittura(); }

    bool Scrittura_Possibile(const std::string& Tabella, const std::string& Campo, bool Svuota,
                             Errore_DB& Errore) override {
        Campo_Da_Scrivere c;
        return Trova_Campo(Tabella, Campo, Svuota, c, Errore);
    }

    bool Elimina_Riga(const std::string& Tabella, const std::string& Campo, const Riga_Copia& Riga,
                      Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, false, Valore_Svuotato::Vuoto, Riga, Errore);
    }

    bool Svuota_Campo(const std::string& Tabella, const std::string& Campo, Valore_Svuotato Nuovo,
                      const Riga_Copia& Riga, Errore_DB& Errore) override {
        return Scrivi(Tabella, Campo, true, Nuovo, Riga, Errore);
    }

private:
    struct Campo_Da_Scrivere {
        std::string Percorso, Tabella, Campo;
        Intestazione_Dbf H;
        std::size_t Indice = 0;
    };

    const Voce_Tabella* Voce(const std::string& Tabella) const {
        for (const auto& v : tabelle_)
            if (Uguale_Senza_Maiuscole(v.Nome, Tabella) ||
                Uguale_Senza_Maiuscole(Nome_Di(v.Percorso), Tabella))
                return &v;
        return nullptr;
    }

    // The table's file and the field, and whether the copy can be changed there as asked. Only
    // character fields are written: they are what addresses are kept in, and blanks are their
    // empty value. A production index (.cdx, .mdx) stays valid when records are marked deleted,
    // not when a key field changes, so clearing a field of such a table is refused.
    bool Trova_Campo(const std::string& Tabella, const std::string& Campo, bool Svuota, Campo_Da_Scrivere& c,
                     Errore_DB& Errore) const {
        const Voce_Tabella* v = Voce(Tabella);
        if (!v) {
            Errore = Errore_Tabella_Inesistente(Tabella);
            return false;
        }
        c.Percorso = v->Percorso;
        c.Tabella = Tabella;
        c.Campo = Campo;
        if (!Leggi_Intestazione(v->Percorso, c.H, Errore)) return false;
        std::size_t visibile = 0;
        bool trovato = false;
        for (std::size_t i = 0; i < c.H.Campi.size() && !trovato; ++i) {
            if (!Visibile(c.H.Campi[i])) continue;
            const std::string nome = v->Nomi_Lunghi.size() > visibile
                                         ? v->Nomi_Lunghi[visibile]
                                         : In_Utf8(c.H.Campi[i].Nome, c.H.Code_Page);
            ++visibile;
            if (Uguale_Senza_Maiuscole(nome, Campo)) {
                c.Indice = i;
                trovato = true;
            }
        }
        if (!trovato) {
            Errore = Errore_Campo_Inesistente(Campo);
            return false;
        }
        if (c.H.Campi[c.Indice].Tipo != 'C') {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, std::string("the address field is of type ") +
                                                                    c.H.Campi[c.Indice].Tipo +
                                                                    "; only character fields are written");
            return false;
        }
        std::string inizio;
        if (!Leggi_Inizio_File(v->Percorso, 32, inizio, Errore)) return false;
        if (Svuota && inizio.size() > 28 && (inizio[28] & 0x01)) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato,
                                     "the table has a production index, which would no longer match a "
                                     "cleared field");
            return false;
        }
        return true;
    }

    bool Apri_Scrittura(const std::string& Tabella, const std::string& Campo, bool Svuota,
                        Errore_DB& Errore) {
        if (dbf_ && Uguale_Senza_Maiuscole(aperto_.Tabella, Tabella) &&
            Uguale_Senza_Maiuscole(aperto_.Campo, Campo))
            return true;
        if (!Chiudi_Scrittura(Errore)) return false;
        if (!scrittura_) {
            Errore = Errore_DB::Crea(Errori_DB::Non_Supportato, "the connection was opened for reading only");
            return false;
        }
        if (!Trova_Campo(Tabella, Campo, Svuota, aperto_, Errore)) return false;
        Scrittura_Fallita = false;
        dbf_ = Apri_Shapelib(aperto_.Percorso, true);
        const Intestazione_Dbf& h = aperto_.H;
        if (!dbf_ || static_cast<std::size_t>(dbf_->nRecordLength) != h.Lunghezza_Record ||
            static_cast<std::size_t>(dbf_->nHeaderLength) != h.Lunghezza_Intestazione ||
            static_cast<std::size_t>(DBFGetRecordCount(dbf_)) != h.Record) {
            if (dbf_) DBFClose(dbf_);
            dbf_ = nullptr;
            Errore = Errore_Formato(aperto_.Percorso, "the table cannot be opened for writing");
            return false;
        }
        // The records are changed in place: no end-of-file mark is added, and the header keeps
        // its date of last change as dBase sets it.
        DBFSetWriteEndOfFileChar(dbf_, 0);
        std::time_t ora = std::time(nullptr);
        std::tm t{};
        localtime_r(&ora, &t);
        DBFSetLastModifiedDate(dbf_, t.tm_year, t.tm_mon + 1, t.tm_mday);
        const Campo_Dbf& c = h.Campi[aperto_.Indice];
        righe_.clear();
        for (std::size_t r = 0; r < h.Record; ++r) {
            const char* record = DBFReadTuple(dbf_, static_cast<int>(r));
            if (!record) {
                Chiudi_Scrittura();
                Errore = Errore_Formato(aperto_.Percorso, "a record cannot be read");
                return false;
            }
            if (record[0] == '*') continue;
            // The rows as the reader gives them: the records not marked deleted, in order.
            righe_.push_back(
                {static_cast<int>(r),
                 Valore_Campo(h, c, reinterpret_cast<const unsigned char*>(record), nullptr, false), false});
        }
        return true;
    }

    bool Chiudi_Scrittura(Errore_DB& Errore) {
        if (!dbf_) return true;
        DBFClose(dbf_);
        dbf_ = nullptr;
        righe_.clear();
        if (Scrittura_Fallita) {
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "the table '" + aperto_.Percorso + "' could not be written");
            return false;
        }
        return true;
    }
    void Chiudi_Scrittura() {
        Errore_DB e;
        Chiudi_Scrittura(e);
    }

    bool Scrivi(const std::string& Tabella, const std::string& Campo, bool Svuota, Valore_Svuotato Nuovo,
                const Riga_Copia& Riga, Errore_DB& Errore) {
        if (!Apri_Scrittura(Tabella, Campo, Svuota, Errore)) return false;
        const Intestazione_Dbf& h = aperto_.H;
        const Campo_Dbf& c = h.Campi[aperto_.Indice];
        if (Riga.Posizione >= righe_.size()) return Riga_Copia_Corrisponde(Valore_DB::Null(), Riga, Errore);
        Riga_Dbf& riga = righe_[Riga.Posizione];
        if (riga.Fatta) return true;
        if (!Riga_Copia_Corrisponde(riga.Valore, Riga, Errore)) return false;
        riga.Fatta = true;
        bool ok = true;
        do {
            const int r = riga.Record;
            if (!Svuota) {
                ok = DBFMarkRecordDeleted(dbf_, r, 1) != 0;
                break;
            }
            // A character field holds its width in blanks: '' and ' ' are the same there.
            std::string spazi(c.Larghezza, ' ');
            ok = DBFWriteAttributeDirectly(dbf_, r, static_cast<int>(aperto_.Indice), spazi.data()) != 0;
            if (ok && Nuovo == Valore_Svuotato::Null && h.Null_Flags && c.Bit_Null >= 0) {
                const char* record = DBFReadTuple(dbf_, r);
                if (!record) {
                    ok = false;
                    break;
                }
                std::string bit(record + h.Null_Flags->Scostamento, h.Null_Flags->Larghezza);
                bit[static_cast<std::size_t>(c.Bit_Null / 8)] |= static_cast<char>(1u << (c.Bit_Null % 8));
                const auto indice_bit = static_cast<int>(h.Null_Flags - h.Campi.data());
                ok = DBFWriteAttributeDirectly(dbf_, r, indice_bit, bit.data()) != 0;
            }
        } while (false);
        // Each statement is on disk before the next row of the run is verified.
        DBFUpdateHeader(dbf_);
        if (!ok || Scrittura_Fallita) {
            Chiudi_Scrittura();
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                     "the table '" + aperto_.Percorso + "' could not be written");
            return false;
        }
        return true;
    }

    std::vector<Voce_Tabella> tabelle_;
    std::vector<Tabella_Catalogo> catalogo_;
    bool scrittura_ = false;
    DBFHandle dbf_ = nullptr;
    Campo_Da_Scrivere aperto_;
    struct Riga_Dbf {
        int Record;
        Valore_DB Valore;
        bool Fatta; // already deleted or cleared
    };
    std::vector<Riga_Dbf> righe_;
};

bool Con_Estensione(const std::string& nome, std::string_view estensione) {
    return nome.size() > estensione.size() &&
           Uguale_Senza_Maiuscole(std::string_view(nome).substr(nome.size() - estensione.size()), estensione);
}

// The files of the folder with that extension, in name order.
bool File_Della_Cartella(const std::string& cartella, std::string_view estensione,
                         std::vector<std::string>& nomi, Errore_DB& errore) {
    DIR* d = ::opendir(cartella.c_str());
    if (!d) {
        const bool manca = errno == ENOENT || errno == ENOTDIR;
        errore = Errore_DB::Crea(manca ? Errori_DB::File_Inesistente : Errori_DB::Lettura_Fallita,
                                 (manca ? "Could not find folder '" : "Could not open folder '") + cartella +
                                     "'.");
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (Con_Estensione(n, estensione) && File_Regolare(cartella + "/" + n)) nomi.push_back(n);
    }
    ::closedir(d);
    std::sort(nomi.begin(), nomi.end());
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Dbf(const Parametri_Connessione& P, bool contenitori,
                                         Errore_DB& Errore) {
    std::vector<Voce_Tabella> tabelle;
    std::string cartella = P.Origine;
    std::vector<std::string> dbc;
    if (contenitori && Con_Estensione(P.Origine, ".dbc") && File_Regolare(P.Origine)) {
        cartella = Cartella_Di(P.Origine);
        dbc.push_back(Nome_Di(P.Origine));
    } else if (contenitori && !File_Della_Cartella(cartella, ".dbc", dbc, Errore)) {
        return nullptr;
    }
    std::vector<std::string> dbf;
    if (!File_Della_Cartella(cartella, ".dbf", dbf, Errore)) return nullptr;
    const bool solo_contenitore = contenitori && cartella != P.Origine;
    for (const auto& n : dbc) {
        // A container named by the connection must be readable; of the folder's containers, one
        // that is damaged is left out, as a damaged table is, so it cannot keep the others from
        // being opened.
        Errore_DB e;
        if (!Leggi_Contenitore(cartella + "/" + n, tabelle, e) && solo_contenitore) {
            Errore = e;
            return nullptr;
        }
    }
    for (const auto& n : dbf) {
        const std::string p = cartella + "/" + n;
        const bool gia = std::any_of(tabelle.begin(), tabelle.end(),
                                     [&](const Voce_Tabella& v) { return v.Percorso == p; });
        if (!gia && !solo_contenitore) tabelle.push_back({Senza_Estensione(n), p, {}});
    }
    return std::make_unique<Connessione_DBase>(std::move(tabelle), P.Scrittura);
}

} // namespace

std::unique_ptr<Connessione_DB> Apri_DBase(const Parametri_Connessione& P, Errore_DB& Errore) {
    return Apri_Dbf(P, false, Errore);
}

std::unique_ptr<Connessione_DB> Apri_FoxPro(const Parametri_Connessione& P, Errore_DB& Errore) {
    return Apri_Dbf(P, true, Errore);
}

} // namespace orvalis
