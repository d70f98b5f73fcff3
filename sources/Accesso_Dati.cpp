#include "sources/Accesso_Dati.h"

#include "sources/Backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvalis {

// ---- The backends --------------------------------------------------------------------------------
// Each opener lives in its own file. A new file kind is one more file and one more line here.
using Apri_Backend = std::unique_ptr<Connessione_DB> (*)(const Parametri_Connessione&, Errore_DB&);
std::unique_ptr<Connessione_DB> Apri_Testo(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Html(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Excel(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Access(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_DBase(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_FoxPro(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Paradox(const Parametri_Connessione& P, Errore_DB& Errore);
std::unique_ptr<Connessione_DB> Apri_Lotus(const Parametri_Connessione& P, Errore_DB& Errore);

namespace {

struct Voce_Backend {
    Formato_DB Formato;
    Apri_Backend Apri;
};
const Voce_Backend backend[] = {
    {Formato_DB::Testo, Apri_Testo},     {Formato_DB::Html, Apri_Html},   {Formato_DB::Excel, Apri_Excel},
    {Formato_DB::Access, Apri_Access},   {Formato_DB::DBase, Apri_DBase}, {Formato_DB::FoxPro, Apri_FoxPro},
    {Formato_DB::Paradox, Apri_Paradox}, {Formato_DB::Lotus, Apri_Lotus},
};

char Minuscola(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Minuscole(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        c = Minuscola(c);
    return r;
}

std::string_view Senza_Spazi(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits "key=value;key=value" where a value may be in double or single quotes or in braces (each
// may hold ";"; the closing mark written twice stands for itself), as connection strings are
// written. A key that comes twice keeps its last value.
std::vector<std::pair<std::string, std::string>> Coppie(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> coppie;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t uguale = s.find('=', i);
        const std::size_t punto_virgola = s.find(';', i);
        if (uguale == std::string_view::npos ||
            (punto_virgola != std::string_view::npos && punto_virgola < uguale)) {
            if (punto_virgola == std::string_view::npos) break;
            i = punto_virgola + 1; // a piece without "=": skipped
            continue;
        }
        std::string chiave = Minuscole(Senza_Spazi(s.substr(i, uguale - i)));
        std::size_t j = uguale + 1;
        while (j < s.size() && s[j] == ' ')
            ++j;
        std::string valore;
        if (j < s.size() && (s[j] == '"' || s[j] == '\'' || s[j] == '{')) {
            // Quoted or braced: the closing mark written twice stands for itself.
            const char chiusura = s[j] == '{' ? '}' : s[j];
            ++j;
            while (j < s.size()) {
                if (s[j] == chiusura) {
                    if (j + 1 < s.size() && s[j + 1] == chiusura) {
                        valore += chiusura;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                valore += s[j++];
            }
            const std::size_t dopo = s.find(';', j);
            i = dopo == std::string_view::npos ? s.size() : dopo + 1;
        } else {
            const std::size_t fine = s.find(';', j);
            const std::size_t stop = fine == std::string_view::npos ? s.size() : fine;
            valore = std::string(Senza_Spazi(s.substr(j, stop - j)));
            i = stop == s.size() ? s.size() : stop + 1;
        }
        coppie.emplace_back(std::move(chiave), std::move(valore));
    }
    return coppie;
}

// Reads one bracketed name at s[i] ("[" ... "]", "]]" inside for "]"). Advances i past it.
bool Nome_Tra_Parentesi(std::string_view s, std::size_t& i, std::string& nome) {
    if (i >= s.size() || s[i] != '[') return false;
    nome.clear();
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == ']') {
            if (j + 1 < s.size() && s[j + 1] == ']') {
                nome += ']';
                ++j;
                continue;
            }
            i = j + 1;
            return !nome.empty();
        }
        nome += s[j];
    }
    return false;
}

bool Parola(std::string_view s, std::size_t& i, std::string_view parola) {
    if (s.size() - i < parola.size()) return false;
    for (std::size_t k = 0; k < parola.size(); ++k)
        if (Minuscola(s[i + k]) != parola[k]) return false;
    i += parola.size();
    return true;
}

} // namespace

// ---- The operations a backend may lack ----------------------------------------------------------
namespace {
Errore_DB Non_Supportato() {
    return Errore_DB::Crea(Errori_DB::Non_Supportato,
                           "The operation is not supported by this kind of source.");
}
} // namespace

bool Recordset_DB::Imposta_Campo(std::size_t, const Valore_DB&, Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Recordset_DB::Salva_Riga(Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Elimina_Righe(const std::string&, const std::string&, const std::string&,
                                   Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Svuota_Campo(const std::string&, const std::string&, Valore_Svuotato, const std::string&,
                                  Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}
bool Connessione_DB::Elimina_Tabella(const std::string&, Errore_DB& Errore) {
    Errore = Non_Supportato();
    return false;
}

// ---- Connection strings and recordset texts ------------------------------------------------------
bool Leggi_Stringa_Connessione(const std::string& Stringa, Parametri_Connessione& P, Errore_DB& Errore) {
    P = Parametri_Connessione{};
    P.Stringa_Completa = Stringa;
    std::string provider, driver, origine, dbq, proprieta;
    for (auto& [chiave, valore] : Coppie(Stringa)) {
        if (chiave == "provider")
            provider = Minuscole(valore);
        else if (chiave == "driver")
            driver = Minuscole(valore);
        else if (chiave == "data source")
            origine = valore;
        else if (chiave == "dbq")
            dbq = valore;
        else if (chiave == "extended properties")
            proprieta = valore;
    }
    // The extended properties are a list of their own: the format first, then options.
    std::string formato;
    for (auto& [chiave, valore] : Coppie(proprieta)) {
        if (chiave == "hdr") P.Intestazione = Minuscole(valore) == "yes";
    }
    formato = Minuscole(Senza_Spazi(proprieta.substr(0, proprieta.find(';'))));
    if (!driver.empty()) {
        if (driver.find("text driver") != std::string::npos) {
            P.Formato = Formato_DB::Testo;
            P.Origine = dbq;
        }
    } else if (provider == "microsoft.jet.oledb.4.0") {
        P.Origine = origine;
        if (formato.empty())
            P.Formato = Formato_DB::Access;
        else if (formato.rfind("excel", 0) == 0)
            P.Formato = Formato_DB::Excel;
        else if (formato == "html import")
            P.Formato = Formato_DB::Html;
        else if (formato.rfind("text", 0) == 0)
            P.Formato = Formato_DB::Testo;
        else if (formato.rfind("dbase", 0) == 0)
            P.Formato = Formato_DB::DBase;
        else if (formato.rfind("lotus", 0) == 0)
            P.Formato = Formato_DB::Lotus;
        else if (formato.rfind("paradox", 0) == 0)
            P.Formato = Formato_DB::Paradox;
    } else if (provider == "vfpoledb") {
        P.Formato = Formato_DB::FoxPro;
        P.Origine = origine;
    }
    if (P.Formato == Formato_DB::Nessuno || P.Origine.empty()) {
        Errore = Errore_DB::Crea(Errori_DB::Provider_Mancante,
                                 "Provider cannot be found. It may not be properly installed.");
        return false;
    }
    return true;
}

std::unique_ptr<Connessione_DB> Apri_Connessione(const std::string& Stringa, Errore_DB& Errore,
                                                 bool Scrittura) {
    Parametri_Connessione p;
    if (!Leggi_Stringa_Connessione(Stringa, p, Errore)) return nullptr;
    p.Scrittura = Scrittura;
    for (const auto& b : backend)
        if (b.Formato == p.Formato) {
            auto c = b.Apri(p, Errore);
            if (!c && Errore.Numero == 0)
                Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The source could not be opened.");
            return c;
        }
    Errore = Errore_DB::Crea(Errori_DB::Provider_Mancante,
                             "Provider cannot be found. It may not be properly installed.");
    return nullptr;
}

bool Leggi_Sorgente_Recordset(std::string_view Testo, Richiesta_DB& Richiesta, Errore_DB& Errore) {
    Richiesta = Richiesta_DB{};
    std::size_t i = 0;
    bool ok;
    if (!Testo.empty() && Testo[0] == '[') {
        ok = Nome_Tra_Parentesi(Testo, i, Richiesta.Tabella) && i == Testo.size();
    } else {
        ok = Parola(Testo, i, "select ");
        if (ok) {
            if (i < Testo.size() && Testo[i] == '*')
                ++i;
            else
                ok = Nome_Tra_Parentesi(Testo, i, Richiesta.Campo);
        }
        ok = ok && Parola(Testo, i, " from ") && Nome_Tra_Parentesi(Testo, i, Richiesta.Tabella) &&
             i == Testo.size();
    }
    if (!ok) {
        Richiesta = Richiesta_DB{};
        Errore = Errore_DB::Crea(Errori_DB::Sintassi_Sorgente,
                                 "Syntax error in query: '" + std::string(Testo) + "'.");
    }
    return ok;
}

std::unique_ptr<Recordset_DB> Apri_Recordset(Connessione_DB& Connessione, std::string_view Testo,
                                             Errore_DB& Errore) {
    Richiesta_DB r;
    if (!Leggi_Sorgente_Recordset(Testo, r, Errore)) return nullptr;
    auto rs = Connessione.Apri(r, Errore);
    if (!rs && Errore.Numero == 0)
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The table could not be read.");
    return rs;
}

std::string Tra_Parentesi(std::string_view Nome) {
    std::string r = "[";
    for (char c : Nome) {
        r += c;
        if (c == ']') r += ']';
    }
    return r + "]";
}

bool Stesso_Nome(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (Minuscola(A[i]) != Minuscola(B[i])) return false;
    return true;
}

// ---- Shared by the backends ----------------------------------------------------------------------
bool Leggi_File_Intero(const std::string& Percorso, std::size_t Massimo, std::string& Dati,
                       Errore_DB& Errore) {
    Dati.clear();
    // Opened without blocking and judged on the descriptor: a FIFO or a device in a file's place is
    // refused at once instead of being waited on.
    const int fd = ::open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const bool manca = errno == ENOENT || errno == ENOTDIR;
        Errore =
            Errore_DB::Crea(manca ? Errori_DB::File_Inesistente : Errori_DB::Lettura_Fallita,
                            (manca ? "Could not find file '" : "Could not open file '") + Percorso + "'.");
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Errore =
            Errore_DB::Crea(Errori_DB::Lettura_Fallita, "'" + Percorso + "' is not a file that can be read.");
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > Massimo) {
        ::close(fd);
        Errore = Errore_DB::Crea(Errori_DB::Lettura_Fallita, "The file '" + Percorso + "' is too large.");
        return false;
    }
    Dati.resize(static_cast<std::size_t>(st.st_size));
    std::size_t letti = 0;
    // The size may change under us: read what is there, never beyond the limit.
    while (true) {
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
    Dati.resize(letti);
    return true;
}

bool Leggi_Inizio_File(const std::string& Percorso, std::size_t Quanti, std::string& Dati,
                       Errore_DB& Errore) {
    Dati.clear();
    const int fd = ::open(Percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
    const std::size_t passo = da.rfind("utf-16", 0) == 0 ? 2 : 1;
    Risultato.reserve(Dati.size() + Dati.size() / 2);
    char buffer[16384];
    char* in = const_cast<char*>(Dati.data());
    std::size_t resto = Dati.size();
    while (resto > 0) {
        char* out = buffer;
        std::size_t spazio = sizeof buffer;
        const std::size_t r = ::iconv(cd, &in, &resto, &out, &spazio);
        Risultato.append(buffer, static_cast<std::size_t>(out - buffer));
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        Risultato += "\xEF\xBF\xBD";
        if (errno == EINVAL) break; // incomplete sequence at the end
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
        if (s.size() - i <= n) return false;
        unsigned cp = c & (0x3Fu >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b(i + k) & 0x3Fu);
        }
        if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string Nome_Colonna_Generico(std::size_t Indice) {
    return "F" + std::to_string(Indice + 1);
}

std::size_t Trova_Colonna(const std::vector<std::string>& Colonne, std::string_view Nome) {
    for (std::size_t i = 0; i < Colonne.size(); ++i)
        if (Stesso_Nome(Colonne[i], Nome)) return i;
    return static_cast<std::size_t>(-1);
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
    if (Fine()) return Valore_DB::Null();
    const auto& riga = (*righe_)[riga_];
    const std::size_t k = colonna_ == npos ? Indice : (Indice == 0 ? colonna_ : npos);
    return k < riga.size() ? riga[k] : Valore_DB::Null();
}

bool Recordset_Memoria::Avanza(Errore_DB& Errore) {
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

bool Connessione_Memoria::Catalogo(std::vector<Tabella_Catalogo>& Tabelle, Errore_DB&) {
    Tabelle.clear();
    for (const auto& t : tabelle_)
        Tabelle.push_back(t.Catalogo);
    return true;
}

std::unique_ptr<Recordset_DB> Connessione_Memoria::Apri(const Richiesta_DB& Richiesta, Errore_DB& Errore) {
    for (const auto& t : tabelle_) {
        if (!Stesso_Nome(t.Catalogo.Nome, Richiesta.Tabella)) continue;
        std::size_t colonna = Recordset_Memoria::npos;
        if (!Richiesta.Campo.empty()) {
            colonna = Trova_Colonna(t.Catalogo.Colonne, Richiesta.Campo);
            if (colonna == Recordset_Memoria::npos) {
                Errore = Errore_Campo_Inesistente(Richiesta.Campo);
                return nullptr;
            }
        }
        return std::make_unique<Recordset_Memoria>(t.Righe, colonna, t.Catalogo.Colonne.size());
    }
    Errore = Errore_Tabella_Inesistente(Richiesta.Tabella);
    return nullptr;
}

} // namespace orvalis
