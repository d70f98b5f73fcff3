/*
 * Shared helpers for the backends: opening regular files and reading them whole up to a limit or
 * only their first bytes, turning text into UTF-8 through iconv and checking UTF-8 form, finding
 * columns by name, the usual errors worded once, and a connection over tables already in memory.
 * Connessione_Memoria puts each table's rows behind one shared, read-only vector, and Apri finds
 * the table by name and settles the column through Colonna_Richiesta. It then hands those rows to
 * a Recordset_Memoria, which walks them from row 0. Riga_Copia_Corrisponde is the check a writer
 * makes on a row before changing it.
 */
#include "sources/Backend.h"

#include "platform/Testo_Ascii.h"
#include "sources/Caricamento.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

// stat follows links, so a link to a regular file counts as one.
bool File_Regolare(const std::string& Percorso) {
    struct stat st {};
    return ::stat(Percorso.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Controlla_File_Da_Leggere(const std::string& Percorso, Errore_DB& Errore) {
    struct stat st {};
    if (::stat(Percorso.c_str(), &st) != 0) {
        Errore = Errore_DB::Crea(Errori_DB::File_Inesistente, "Could not find file '" + Percorso + "'.");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Errore =
            Errore_DB::Crea(Errori_DB::Lettura_Fallita, "'" + Percorso + "' is not a file that can be read.");
        return false;
    }
    return true;
}

int Apri_File_Da_Leggere(const std::string& Percorso, struct stat& St, Errore_DB& Errore) {
    // Opened without blocking and judged on the descriptor: a FIFO or a device in a file's place is
    // refused at once instead of being waited on, and nothing can take the file's place between the
    // check and the reading.
    const int fd = ::open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is saved at once, before building the message can change it.
        const int codice = errno;
        const bool manca = codice == ENOENT || codice == ENOTDIR;
        // The system's reason (permission denied, ...) goes with it.
        Errore = Errore_DB::Crea(manca ? Errori_DB::File_Inesistente : Errori_DB::Lettura_Fallita,
                                 (manca ? "Could not find file '" : "Could not open file '") + Percorso +
                                     "': " + std::strerror(codice) + ".");
        return -1;
    }
    // Judged on the open descriptor; the descriptor is closed before failing, so none is left
    // open.
    if (::fstat(fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        ::close(fd);
        Errore =
            Errore_DB::Crea(Errori_DB::Lettura_Fallita, "'" + Percorso + "' is not a file that can be read.");
        return -1;
    }
    return fd;
}

bool Leggi_File_Intero(const std::string& Percorso, std::size_t Massimo, std::string& Dati,
                       Errore_DB& Errore) {
    Dati.clear();
    struct stat st {};
    const int fd = Apri_File_Da_Leggere(Percorso, st, Errore);
    if (fd < 0) return false;
    // The size is checked before anything is allocated: a 10 MB file with Massimo at 1 MB is
    // refused without being read.
    if (static_cast<unsigned long long>(st.st_size) > Massimo) {
        ::close(fd);
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The file '" + Percorso + "' is too large.");
        return false;
    }
    Dati.resize(static_cast<std::size_t>(st.st_size));
    std::size_t letti = 0;
    // The size may change under us: read what is there, never beyond the limit.
    while (true) {
        // The buffer is full: it grows by 64 KiB at a time but never past Massimo. For example,
        // with st_size 0 and Massimo 100000 it grows to 65536, then to 100000, and reading stops
        // there.
        if (letti == Dati.size()) {
            if (Dati.size() >= Massimo) break;
            Dati.resize(std::min(Massimo, Dati.size() + 65536));
        }
        const ssize_t n = ::read(fd, Dati.data() + letti, Dati.size() - letti);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            Dati.clear();
            Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "Could not read file '" + Percorso + "'.");
            return false;
        }
        if (n == 0) break;
        letti += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unused tail, so Dati holds exactly the bytes read.
    Dati.resize(letti);
    return true;
}

bool Leggi_Inizio_File(const std::string& Percorso, std::size_t Quanti, std::string& Dati,
                       Errore_DB& Errore) {
    Dati.clear();
    // Opened without blocking and judged on the descriptor: a FIFO or a device in a file's place is
    // refused at once instead of being waited on.
    const int fd = ::open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fd < 0 the || stops before fstat, so errno here still comes from open.
        const bool manca = fd < 0 && (errno == ENOENT || errno == ENOTDIR);
        if (fd >= 0) ::close(fd);
        Errore =
            Errore_DB::Crea(manca ? Errori_DB::File_Inesistente : Errori_DB::Lettura_Fallita,
                            (manca ? "Could not find file '" : "Could not open file '") + Percorso + "'.");
        return false;
    }
    Dati.resize(Quanti);
    std::size_t letti = 0;
    while (letti < Quanti) {
        const ssize_t n = ::read(fd, Dati.data() + letti, Quanti - letti);
        if (n < 0 && errno == EINTR) continue;
        // A read error or end of file ends the loop without failing: what was read so far is
        // returned, possibly fewer than Quanti bytes.
        if (n <= 0) break;
        letti += static_cast<std::size_t>(n);
    }
    ::close(fd);
    Dati.resize(letti);
    return true;
}

bool Converti_In_Utf8(std::string_view Dati, const char* Da, std::string& Risultato) {
    Risultato.clear();
    iconv_t cd = ::iconv_open("UTF-8", Da);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Units that an invalid sequence is skipped by: two bytes for UTF-16, one otherwise.
    const std::string da = Minuscole(Da);
    // "UTF-16LE" lowercases to "utf-16le", which starts with "utf-16", so an invalid unit is
    // skipped two bytes at a time.
    const std::size_t passo = da.rfind("utf-16", 0) == 0 ? 2 : 1;
    Risultato.reserve(Dati.size() + Dati.size() / 2);
    char buffer[16384];
    // iconv takes a char** for its input; it moves the pointer and resto forward as it converts.
    char* in = const_cast<char*>(Dati.data());
    std::size_t resto = Dati.size();
    while (resto > 0) {
        char* out = buffer;
        std::size_t spazio = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &resto, &out, &spazio);
        // Whatever was converted before a stop is kept, even when the call ends in an error.
        Risultato.append(buffer, static_cast<std::size_t>(out - buffer));
        if (r != static_cast<std::size_t>(-1)) break;
        // E2BIG only means the buffer filled up; the next round starts with an empty one.
        if (errno == E2BIG) continue;
        Risultato += "\xEF\xBF\xBD";
        if (errno == EINVAL) break; // incomplete sequence at the end
        // The skip never goes past the end, even when fewer bytes than a unit remain.
        const std::size_t salto = std::min(passo, resto);
        in += salto;
        resto -= salto;
    }
    char* out = buffer;
    std::size_t spazio = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &out, &spazio);
    Risultato.append(buffer, static_cast<std::size_t>(out - buffer));
    ::iconv_close(cd);
    return true;
}

bool Utf8_Valido(std::string_view s) {
    std::size_t i = 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = b(i);
        std::size_t n;
        unsigned minimo;
        // The lead byte gives the number of continuation bytes n (1 to 3) and the smallest code
        // point that length may carry. A stray continuation byte, or a byte of 0xF8 or above, is
        // refused.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            minimo = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            minimo = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            minimo = 0x10000;
        } else {
            return false;
        }
        // The lead and its n continuations need n+1 bytes. A lone "\xC3" at the end leaves 1 byte
        // with n = 1, so it is refused.
        if (s.size() - i <= n) return false;
        // 0x3F >> n keeps the lead byte's payload: 0x1F for n = 1, 0x0F for n = 2, 0x07 for n = 3.
        unsigned cp = c & (0x3Fu >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b(i + k) & 0x3Fu);
        }
        // minimo refuses overlong forms: C0 80 gives 0, which is below 0x80. Surrogates and values
        // above U+10FFFF are refused too.
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string Nome_Colonna_Generico(std::size_t Indice) {
    // Indice counts from 0, so column 0 is named "F1".
    return "F" + std::to_string(Indice + 1);
}

std::size_t Trova_Colonna(const std::vector<std::string>& Colonne, std::string_view Nome) {
    for (std::size_t i = 0; i < Colonne.size(); ++i)
        if (Uguale_Senza_Maiuscole(Colonne[i], Nome)) return i;
    return static_cast<std::size_t>(-1);
}

bool Colonna_Richiesta(const std::vector<std::string>& Colonne, const Richiesta_DB& Richiesta,
                       std::size_t& Colonna, Errore_DB& Errore) {
    // npos is set first, so when no field is named the caller reads every column.
    Colonna = static_cast<std::size_t>(-1);
    if (Richiesta.Campo.empty()) return true;
    Colonna = Trova_Colonna(Colonne, Richiesta.Campo);
    if (Colonna != static_cast<std::size_t>(-1)) return true;
    Errore = Errore_Campo_Inesistente(Richiesta.Campo);
    return false;
}

Errore_DB Errore_Riga_Copia(const Riga_Copia& Riga) {
    return Errore_DB::Crea(Errori_DB::Argomento_Non_Valido,
                           "the copy no longer holds '" + Riga.Testo + "' in row " +
                               std::to_string(std::uint64_t{Riga.Posizione} + 1) +
                               " of the table: the list no longer matches the rows of the source");
}

bool Riga_Copia_Corrisponde(const Valore_DB& Valore, const Riga_Copia& Riga, Errore_DB& Errore) {
    std::string_view testo;
    // The stored text is compared first; otherwise the text Testo_Da_Caricare makes of the value
    // is compared. A null value can only match through that second test.
    if (!Valore.Nullo && Valore.Testo == Riga.Testo) return true;
    if (Testo_Da_Caricare(Valore, testo) && testo == Riga.Testo) return true;
    Errore = Errore_Riga_Copia(Riga);
    return false;
}

Errore_DB Errore_Tabella_Inesistente(const std::string& Tabella) {
    return Errore_DB::Crea(Errori_DB::Tabella_Inesistente, "The database engine could not find the object '" +
                                                               Tabella +
                                                               "'. Make sure the object exists and that you "
                                                               "spell its name and the path name correctly.");
}

Errore_DB Errore_Campo_Inesistente(const std::string& Campo) {
    return Errore_DB::Crea(Errori_DB::Campo_Inesistente,
                           "Item cannot be found in the collection corresponding to the requested name or "
                           "ordinal: '" +
                               Campo + "'.");
}

Recordset_Memoria::Recordset_Memoria(std::shared_ptr<const std::vector<std::vector<Valore_DB>>> Righe,
                                     std::size_t Colonna, std::size_t Colonne)
    : righe_(std::move(Righe)), colonna_(Colonna), colonne_(Colonne) {}

Valore_DB Recordset_Memoria::Campo(std::size_t Indice) const {
    // With no current row, every field reads as null.
    if (Fine()) return Valore_DB::Null();
    const auto& riga = (*righe_)[riga_];
    // With one column chosen, only index 0 maps to it and any other index maps to npos, which
    // gives null. For example, with colonna_ 2, Campo(0) gives riga[2] and Campo(1) gives null. A
    // row shorter than k also gives null.
    const std::size_t k = colonna_ == npos ? Indice : (Indice == 0 ? colonna_ : npos);
    return k < riga.size() ? riga[k] : Valore_DB::Null();
}

bool Recordset_Memoria::Avanza(Errore_DB& Errore) {
    // Stepping onto the end is allowed, and Fine() then turns true; stepping once more is the
    // error.
    if (Fine()) {
        Errore = Errore_DB::Crea(Errori_DB::Nessuna_Riga_Corrente,
                                 "Either BOF or EOF is True, or the current record has been deleted.");
        return false;
    }
    ++riga_;
    return true;
}

Connessione_Memoria::Connessione_Memoria(std::vector<Tabella_Memoria> Tabelle) {
    for (auto& t : Tabelle)
        tabelle_.push_back({std::move(t.Catalogo),
                            std::make_shared<const std::vector<std::vector<Valore_DB>>>(std::move(t.Righe))});
}

// Never fails; the tables come back in the order they were given.
bool Connessione_Memoria::Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) {
    Tabelle.clear();
    for (const auto& t : tabelle_)
        Tabelle.push_back(t.Catalogo);
    return true;
}

std::unique_ptr<Recordset_DB> Connessione_Memoria::Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) {
    for (const auto& t : tabelle_) {
        // The first table whose name matches without regard to case is opened.
        if (!Uguale_Senza_Maiuscole(t.Catalogo.Nome, Richiesta.Tabella)) continue;
        std::size_t colonna = 0;
        if (!Colonna_Richiesta(t.Catalogo.Colonne, Richiesta, colonna, Errore)) return nullptr;
        return std::make_unique<Recordset_Memoria>(t.Righe, colonna, t.Catalogo.Colonne.size());
    }
    Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
    return nullptr;
}

} // namespace orvalis
