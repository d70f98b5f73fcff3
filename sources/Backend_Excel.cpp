// Excel workbooks (.xls, BIFF2 to BIFF8): every worksheet is a table named as its sheet, the rows
// start at the sheet's first row (no header row) and the columns are F1, F2, ...
#include "sources/Backend.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <freexl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalis {

namespace {

// Numbers as text the way a user reads them in the sheet: integers without a decimal part,
// up to 15 significant digits.
std::string Testo_Numero(double d) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", d);
    return b;
}

Errore_DB Errore_Freexl(int codice, const std::string& percorso) {
    if (codice == FREEXL_FILE_NOT_FOUND)
        return Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not open file '" + percorso + "'.");
    if (codice == FREEXL_INSUFFICIENT_MEMORY)
        return Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Not enough memory to read '" + percorso + "'.");
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "', code " +
                               std::to_string(codice) + ").");
}

} // namespace

namespace {

// freexl has been seen to read outside its buffers on damaged workbooks (found by fuzzing the
// version Debian 12 ships). So the workbook is read in a child process that sends every sheet back
// through a pipe; whatever the library does there, this process only ever sees a stream it checks,
// and a child that dies or says too little becomes an error.
//   'S' u32 length, name      a sheet
//   'D' u32 rows, u32 columns its size, then rows x columns cells:
//   'N'                       null
//   'T' u32 length, text      a value
//   'X' u32 code              freexl failed
//   'E'                       end
void Scrivi(int fd, const std::string& s) {
    std::size_t fatti = 0;
    while (fatti < s.size()) {
        const ssize_t n = ::write(fd, s.data() + fatti, s.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        fatti += static_cast<std::size_t>(n);
    }
}

void Aggiungi_U32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_CON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORVALIS_CON_ASAN)
#define ORVALIS_CON_ASAN 1
#endif
#ifdef ORVALIS_CON_ASAN
extern "C" void __sanitizer_set_death_callback(void (*)(void));
#endif

[[noreturn]] void Leggi_Nel_Figlio(const std::string& percorso, int fd) {
#ifdef ORVALIS_CON_ASAN
    // In sanitizer builds a fault of the library here ends this child only: the hook a fuzzer sets
    // to save the input belongs to the parent, which goes on with an error.
    __sanitizer_set_death_callback(nullptr);
#endif
    std::string buffer;
    const auto svuota = [&](bool sempre) {
        if (sempre || buffer.size() > 65536) {
            Scrivi(fd, buffer);
            buffer.clear();
        }
    };
    const auto fallito = [&](int codice) {
        buffer += 'X';
        Aggiungi_U32(buffer, static_cast<std::uint32_t>(codice));
        svuota(true);
        _exit(0);
    };
    const void* handle = nullptr;
    int r = freexl_open(percorso.c_str(), &handle);
    if (r != FREEXL_OK) fallito(r);
    unsigned protetto = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &protetto) == FREEXL_OK &&
        protetto == FREEXL_BIFF_OBFUSCATED)
        fallito(1);
    unsigned fogli = 0;
    if ((r = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &fogli)) != FREEXL_OK) fallito(r);
    for (unsigned f = 0; f < fogli && f <= 0xFFFF; ++f) {
        const char* nome = nullptr;
        unsigned righe = 0;
        unsigned short colonne = 0;
        r = freexl_get_worksheet_name(handle, static_cast<unsigned short>(f), &nome);
        if (r == FREEXL_OK) r = freexl_select_active_worksheet(handle, static_cast<unsigned short>(f));
        if (r == FREEXL_OK) r = freexl_worksheet_dimensions(handle, &righe, &colonne);
        if (r != FREEXL_OK) fallito(r);
        // A sheet without columns holds nothing, whatever number of rows it claims.
        if (colonne == 0) righe = 0;
        const std::string n = nome ? nome : "";
        buffer += 'S';
        Aggiungi_U32(buffer, static_cast<std::uint32_t>(n.size()));
        buffer += n;
        buffer += 'D';
        Aggiungi_U32(buffer, righe);
        Aggiungi_U32(buffer, colonne);
        // Empty cells go as runs ("R" and their number), so a sheet whose dimensions reach far
        // beyond its few values costs a few bytes a row, not a byte a cell.
        std::uint32_t vuote = 0;
        const auto chiudi_vuote = [&] {
            if (vuote == 0) return;
            buffer += 'R';
            Aggiungi_U32(buffer, vuote);
            vuote = 0;
        };
        for (unsigned riga = 0; riga < righe; ++riga) {
            for (unsigned short c = 0; c < colonne; ++c) {
                FreeXL_CellValue v{};
                if ((r = freexl_get_cell_value(handle, riga, c, &v)) != FREEXL_OK) fallito(r);
                std::string testo;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    testo = std::to_string(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    testo = Testo_Numero(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    testo = v.value.text_value ? v.value.text_value : "";
                    break;
                default:
                    break;
                }
                if (testo.empty()) {
                    ++vuote;
                    continue;
                }
                chiudi_vuote();
                buffer += 'T';
                Aggiungi_U32(buffer, static_cast<std::uint32_t>(testo.size()));
                buffer += testo;
                svuota(false);
            }
            chiudi_vuote();
            svuota(false);
        }
    }
    freexl_close(handle);
    buffer += 'E';
    svuota(true);
    _exit(0);
}

// Reads the child's stream, checking every length against what is there.
class Lettore_Flusso {
public:
    explicit Lettore_Flusso(std::string_view s) : s_(s) {}
    bool Byte(char& c) {
        if (pos_ >= s_.size()) return false;
        c = s_[pos_++];
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (s_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |=
                static_cast<std::uint32_t>(static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]))
                << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Testo(std::string& t) {
        std::uint32_t n = 0;
        if (!U32(n) || s_.size() - pos_ < n) return false;
        t.assign(s_.substr(pos_, n));
        pos_ += n;
        return true;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

Errore_DB Errore_Formato(const std::string& percorso, const std::string& perche) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso + "': " + perche +
                               ").");
}

} // namespace

std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore) {
    struct stat st {};
    if (::stat(P.Origine.c_str(), &st) != 0) {
        Errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "Could not find file '" + P.Origine + "'.");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita,
                                 "'" + P.Origine + "' is not a file that can be read.");
        return nullptr;
    }
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not start reading '" + P.Origine + "'.");
        return nullptr;
    }
    const pid_t figlio = ::fork();
    if (figlio < 0) {
        ::close(tubo[0]);
        ::close(tubo[1]);
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not start reading '" + P.Origine + "'.");
        return nullptr;
    }
    if (figlio == 0) {
        ::close(tubo[0]);
        Leggi_Nel_Figlio(P.Origine, tubo[1]);
    }
    ::close(tubo[1]);
    std::string flusso;
    char blocco[65536];
    while (true) {
        const ssize_t n = ::read(tubo[0], blocco, sizeof blocco);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        flusso.append(blocco, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    int stato = 0;
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
        Errore = Errore_Formato(P.Origine, "the workbook is damaged");
        return nullptr;
    }

    std::vector<Tabella_Memoria> tabelle;
    Lettore_Flusso l(flusso);
    char c = 0;
    while (l.Byte(c)) {
        if (c == 'E') return std::make_unique<Connessione_Memoria>(std::move(tabelle));
        if (c == 'X') {
            std::uint32_t codice = 0;
            l.U32(codice);
            if (codice == 1) {
                Errore = Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                                         "Could not decrypt file '" + P.Origine +
                                             "': it is protected by a password.");
            } else {
                Errore = Errore_Freexl(static_cast<int>(codice), P.Origine);
            }
            return nullptr;
        }
        Tabella_Memoria t;
        std::uint32_t righe = 0, colonne = 0;
        char d = 0;
        if (c != 'S' || !l.Testo(t.Catalogo.Nome) || !l.Byte(d) || d != 'D' || !l.U32(righe) ||
            !l.U32(colonne) || colonne > 0xFFFF || (colonne == 0 && righe > 0))
            break;
        t.Catalogo.Tipo = "TABLE";
        for (std::uint32_t k = 0; k < colonne; ++k)
            t.Catalogo.Colonne.push_back(Nome_Colonna_Generico(k));
        // A row keeps its cells up to its last value; the empty ones after it read as null.
        bool ok = true;
        for (std::uint32_t r = 0; ok && r < righe; ++r) {
            std::vector<Valore_DB> riga;
            std::uint32_t vuote = 0;
            for (std::uint32_t k = 0; ok && k < colonne;) {
                char tipo = 0;
                std::string testo;
                std::uint32_t n = 0;
                if (!l.Byte(tipo)) {
                    ok = false;
                } else if (tipo == 'R') {
                    ok = l.U32(n) && n > 0 && n <= colonne - k;
                    vuote += n;
                    k += n;
                } else if (tipo == 'T' && l.Testo(testo)) {
                    riga.resize(riga.size() + vuote, Valore_DB::Null());
                    vuote = 0;
                    riga.push_back(Valore_DB::Di(std::move(testo)));
                    ++k;
                } else {
                    ok = false;
                }
            }
            t.Righe.push_back(std::move(riga));
        }
        if (!ok) break;
        tabelle.push_back(std::move(t));
    }
    Errore = Errore_Formato(P.Origine, "the workbook could not be read to its end");
    return nullptr;
}

} // namespace orvalis
