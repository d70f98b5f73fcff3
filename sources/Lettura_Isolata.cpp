/*
 * Runs a reading function in a forked child that encodes tables and rows as tagged records on a
 * pipe, then decodes them in the parent. Uscita_Isolata buffers records in the child and writes
 * them out when the buffer passes 64 KiB, when a failure is reported, and when the reading ends;
 * the child then writes 'E' and exits with status 0. The parent reads everything until end of
 * file, waits for the child, and decodes only if the child exited normally with status 0. Decoding
 * succeeds on reaching 'E', reports the child's own error on a complete 'X', and turns anything
 * else into the damaged-file error.
 */
#include "sources/Lettura_Isolata.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_ISOLATA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORVALIS_ISOLATA_ASAN)
#define ORVALIS_ISOLATA_ASAN 1
#endif
#ifdef ORVALIS_ISOLATA_ASAN
extern "C" void __sanitizer_set_death_callback(void (*)(void));
#endif

namespace orvalis {

// The stream, little-endian lengths:
//   'T' text name, text type, u32 n, n texts   a table and its columns
//   'R' u32 n, n cells                          a row; a cell is 'N' (null) or 'V' text
//   'X' u32 number, text                        the reading failed
//   'E'                                         end
// A text is u32 length and the bytes.

namespace {

// Loops because write may be interrupted or accept only part of the buffer; exiting with status 3
// makes the parent see a nonzero status and report the file as damaged.
void Scrivi_Tutto(int fd, const std::string& s) {
    std::size_t fatti = 0;
    while (fatti < s.size()) {
        const ssize_t n = ::write(fd, s.data() + fatti, s.size() - fatti);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3); // the parent went away
        fatti += static_cast<std::size_t>(n);
    }
}

class Lettore_Flusso {
public:
    explicit Lettore_Flusso(std::string_view s) : s_(s) {}
    bool Byte(char& c) {
        if (pos_ >= s_.size()) return false;
        c = s_[pos_++];
        return true;
    }
    bool U32(std::uint32_t& v) {
        // Comparing the remaining size with 4 cannot overflow, since pos_ never passes the end;
        // for example, bytes 01 00 00 00 decode to 1.
        if (s_.size() - pos_ < 4) return false;
        v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool Testo(std::string& t) {
        std::uint32_t n = 0;
        // A length larger than the remaining bytes fails here instead of reading past the end of
        // the stream.
        if (!U32(n) || s_.size() - pos_ < n) return false;
        t.assign(s_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    std::size_t Resto() const { return s_.size() - pos_; }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

Errore_DB Errore_Danneggiato(const std::string& percorso) {
    return Errore_DB::Crea(Errori_DB::Formato_Non_Riconosciuto,
                           "External table is not in the expected format ('" + percorso +
                               "': the file is damaged).");
}

} // namespace

void Uscita_Isolata::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        buffer_ += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Uscita_Isolata::Testo(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    buffer_ += s;
}

void Uscita_Isolata::Svuota() {
    Scrivi_Tutto(fd_, buffer_);
    buffer_.clear();
}

void Uscita_Isolata::Tabella(const Tabella_Catalogo& T) {
    buffer_ += 'T';
    Testo(T.Nome);
    Testo(T.Tipo);
    U32(static_cast<std::uint32_t>(T.Colonne.size()));
    for (const auto& c : T.Colonne)
        Testo(c);
}

void Uscita_Isolata::Riga(const std::vector<Valore_DB>& Valori) {
    buffer_ += 'R';
    U32(static_cast<std::uint32_t>(Valori.size()));
    for (const auto& v : Valori) {
        if (v.Nullo) {
            buffer_ += 'N';
        } else {
            buffer_ += 'V';
            Testo(v.Testo);
        }
    }
    // Flushing once the buffer passes 64 KiB keeps a large table from being held whole in the
    // child before any of it is sent.
    if (buffer_.size() > 65536) Svuota();
}

void Uscita_Isolata::Errore(const Errore_DB& E) {
    buffer_ += 'X';
    U32(static_cast<std::uint32_t>(E.Numero));
    Testo(E.Descrizione);
    Svuota();
    // Status 0 makes the parent decode the stream and find this 'X' record; _exit skips the
    // destructors and exit handlers the child inherited from the parent.
    _exit(0);
}

bool Leggi_Isolato(const std::string& Percorso, const std::function<void(Uscita_Isolata&)>& Leggi,
                   std::vector<Tabella_Memoria>& Tabelle, Errore_DB& Errore, Limiti_Isolati Limiti) {
    Tabelle.clear();
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not start reading '" + Percorso + "'.");
        return false;
    }
    const pid_t figlio = ::fork();
    if (figlio < 0) {
        ::close(tubo[0]);
        ::close(tubo[1]);
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not start reading '" + Percorso + "'.");
        return false;
    }
    if (figlio == 0) {
#ifdef ORVALIS_ISOLATA_ASAN
        // A fault of the library ends this child only: the hook a fuzzer sets to save its input
        // belongs to the parent, which goes on with an error.
        __sanitizer_set_death_callback(nullptr);
#endif
        ::close(tubo[0]);
        // On reaching the soft limit the kernel sends SIGXCPU, whose default action ends the
        // child; the parent then sees an abnormal exit.
        const rlimit cpu{Limiti.Secondi_Cpu, Limiti.Secondi_Cpu};
        ::setrlimit(RLIMIT_CPU, &cpu);
        Uscita_Isolata uscita(tubo[1]);
        Leggi(uscita);
        uscita.Svuota();
        Scrivi_Tutto(tubo[1], "E");
        _exit(0);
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
    // A child ended by a signal, by the CPU limit, or by status 3 from a failed write lands here.
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
        Errore = Errore_Danneggiato(Percorso);
        return false;
    }

    Lettore_Flusso l(flusso);
    char c = 0;
    while (l.Byte(c)) {
        if (c == 'E') return true;
        if (c == 'X') {
            std::uint32_t numero = 0;
            std::string descrizione;
            if (!l.U32(numero) || !l.Testo(descrizione)) break;
            Errore = Errore_DB::Crea(static_cast<std::int32_t>(numero), descrizione);
            Tabelle.clear();
            return false;
        }
        if (c == 'T') {
            Tabella_Memoria t;
            std::uint32_t n = 0;
            // Each column name takes at least 4 bytes, so a count above the remaining bytes is
            // rejected before resize could allocate for it; for example, n = 0xFFFFFFFF with 10
            // bytes left stops here.
            if (!l.Testo(t.Catalogo.Nome) || !l.Testo(t.Catalogo.Tipo) || !l.U32(n) || n > l.Resto()) break;
            t.Catalogo.Colonne.resize(n);
            bool ok = true;
            for (auto& nome : t.Catalogo.Colonne)
                ok = ok && l.Testo(nome);
            if (!ok) break;
            Tabelle.push_back(std::move(t));
            continue;
        }
        // A row that arrives before any table does not match this test, so it reaches the final
        // break and counts as damage.
        if (c == 'R' && !Tabelle.empty()) {
            std::uint32_t n = 0;
            if (!l.U32(n) || n > l.Resto()) break;
            std::vector<Valore_DB> riga(n);
            bool ok = true;
            for (auto& v : riga) {
                char k = 0;
                // Any marker other than 'N' or 'V', or a truncated text, makes ok false.
                ok = ok && l.Byte(k) && (k == 'N' || (k == 'V' && l.Testo(v.Testo)));
                v.Nullo = k != 'V';
            }
            if (!ok) break;
            Tabelle.back().Righe.push_back(std::move(riga));
            continue;
        }
        break;
    }
    // Reached on every break and when the stream ends without 'E', for example when the output was
    // cut short; tables decoded so far are discarded.
    Tabelle.clear();
    Errore = Errore_Danneggiato(Percorso);
    return false;
}

} // namespace orvalis
