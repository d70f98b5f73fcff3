/*
 * Turns a Chiave_Registro tree into the line-based store text and back. Scrivi_Archivio_Registro
 * walks the tree depth first through Scrivi_Chiave, writing each key's path line and then its
 * values. Key names pass through Codifica_Nome_Chiave, and value names and data pass through Cita.
 * Leggi_Archivio_Registro reads line by line, decoding with Leggi_Citazione and
 * Decodifica_Nome_Chiave. It links each key to its parent through a map of lower-cased full paths,
 * so a key must follow its parent. The tree is built in a local root and moved into the caller's
 * only after the last line passes.
 */
#include "platform/Archivio_Registro.h"

#include "platform/Registro.h"
#include "platform/Testo_Ascii.h"

#include <unordered_map>
#include <unordered_set>

namespace orvalis {
namespace {

constexpr std::string_view Intestazione = "ORVALIS-REGISTRY 1";
// Deeper trees than the host registry allows are refused, which also bounds every recursion.
constexpr std::size_t Profondita_Massima = 512;

// Gives the digit's value in either case, or -1 for any other character; callers treat -1 as a
// damaged escape.
int Valore_Esadecimale(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only bytes 0x00-0x1F and 0x7F count, so bytes from 0x80 up pass through unescaped.
bool Byte_Di_Controllo(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

const char Cifre[] = "0123456789ABCDEF";

// Byte 0x1B gives \x1B with a backslash prefix and %1B with a percent prefix.
void Aggiungi_Esadecimale(std::string& r, char prefisso, unsigned char c) {
    r += prefisso;
    if (prefisso == '\\') r += 'x';
    r += Cifre[c >> 4];
    r += Cifre[c & 0xF];
}

// The quote, the backslash, NUL, tab, LF and CR get their letter escapes; other control bytes
// become \xHH. Leggi_Citazione accepts exactly these forms.
std::string Cita(std::string_view s) {
    std::string r = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            r += "\\\\";
            break;
        case '"':
            r += "\\\"";
            break;
        case '\0':
            r += "\\0";
            break;
        case '\t':
            r += "\\t";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        default:
            if (Byte_Di_Controllo(c))
                Aggiungi_Esadecimale(r, '\\', c);
            else
                r += ch;
        }
    }
    r += '"';
    return r;
}

// Only '%' and control bytes are escaped, so "a%b" is written "a%25b".
std::string Codifica_Nome_Chiave(std::string_view s) {
    std::string r;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '%' || Byte_Di_Controllo(c))
            Aggiungi_Esadecimale(r, '%', c);
        else
            r += ch;
    }
    return r;
}

// Reads a quoted text starting at Pos (on the opening quote); leaves Pos after the closing one.
bool Leggi_Citazione(std::string_view Riga, std::size_t& Pos, std::string& Uscita) {
    Uscita.clear();
    if (Pos >= Riga.size() || Riga[Pos] != '"') return false;
    ++Pos;
    while (Pos < Riga.size()) {
        const char c = Riga[Pos++];
        if (c == '"') return true;
        // An unescaped control byte other than tab marks the text damaged; a literal tab is
        // accepted even though Cita always writes \t.
        if (Byte_Di_Controllo(static_cast<unsigned char>(c)) && c != '\t') return false;
        if (c != '\\') {
            Uscita += c;
            continue;
        }
        if (Pos >= Riga.size()) return false;
        // After a backslash, only the escapes Cita produces are accepted; any other character
        // fails.
        switch (Riga[Pos++]) {
        case '\\':
            Uscita += '\\';
            break;
        case '"':
            Uscita += '"';
            break;
        case '0':
            Uscita += '\0';
            break;
        case 't':
            Uscita += '\t';
            break;
        case 'n':
            Uscita += '\n';
            break;
        case 'r':
            Uscita += '\r';
            break;
        case 'x': {
            // \x needs two more characters on the line, so a line ending in \x4 fails.
            if (Pos + 2 > Riga.size()) return false;
            const int a = Valore_Esadecimale(Riga[Pos]), b = Valore_Esadecimale(Riga[Pos + 1]);
            if (a < 0 || b < 0) return false;
            Uscita += static_cast<char>(a * 16 + b);
            Pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    // Reaching the end of the line with no closing quote is damage.
    return false;
}

bool Decodifica_Nome_Chiave(std::string_view s, std::string& Uscita) {
    Uscita.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (Byte_Di_Controllo(static_cast<unsigned char>(c))) return false;
        if (c != '%') {
            Uscita += c;
            continue;
        }
        // A '%' needs two digits after it: for "a%4", i is 1 and 1 + 2 >= 3, so it fails.
        if (i + 2 >= s.size()) return false;
        const int a = Valore_Esadecimale(s[i + 1]), b = Valore_Esadecimale(s[i + 2]);
        if (a < 0 || b < 0) return false;
        Uscita += static_cast<char>(a * 16 + b);
        i += 2;
    }
    // Refuses an empty decoded name, one that is too long, and one holding a backslash (for
    // example from %5C), since written back it would split the path.
    return !Uscita.empty() && Uscita.size() <= Lunghezza_Massima_Nome_Chiave &&
           Uscita.find('\\') == std::string::npos;
}

void Salta_Spazi(std::string_view Riga, std::size_t& Pos) {
    while (Pos < Riga.size() && (Riga[Pos] == ' ' || Riga[Pos] == '\t'))
        ++Pos;
}

// Writes the path line, the values in stored order, then each subkey recursively with its encoded
// name appended. The root's path is empty, so its children get no leading backslash.
void Scrivi_Chiave(const Chiave_Registro& Chiave, const std::string& Percorso, std::string& Uscita) {
    Uscita += '[';
    Uscita += Percorso;
    Uscita += "]\r\n";
    for (const auto& v : Chiave.Valori) {
        Uscita += Cita(v.Nome);
        Uscita += ' ';
        Uscita += std::to_string(v.Tipo);
        Uscita += ' ';
        Uscita += Cita(v.Dati);
        Uscita += "\r\n";
    }
    for (const auto& s : Chiave.Sottochiavi) {
        const std::string figlio = Percorso.empty() ? Codifica_Nome_Chiave(s->Nome)
                                                    : Percorso + "\\" + Codifica_Nome_Chiave(s->Nome);
        Scrivi_Chiave(*s, figlio, Uscita);
    }
}

} // namespace

// Linear scan in which the first case-insensitive match wins.
Chiave_Registro* Chiave_Registro::Trova_Sottochiave(std::string_view Nome_Cercato) const {
    for (const auto& s : Sottochiavi)
        if (Uguale_Senza_Maiuscole(s->Nome, Nome_Cercato)) return s.get();
    return nullptr;
}

// Linear scan; the first value whose name matches ignoring case is returned.
Valore_Registro* Chiave_Registro::Trova_Valore(std::string_view Nome_Cercato) {
    for (auto& v : Valori)
        if (Uguale_Senza_Maiuscole(v.Nome, Nome_Cercato)) return &v;
    return nullptr;
}

// Compares names, value fields and subkeys exactly and in order, case included. Two trees that
// differ only in order or letter case are therefore unequal.
bool Chiave_Registro::operator==(const Chiave_Registro& Altra) const {
    if (Nome != Altra.Nome || Valori.size() != Altra.Valori.size() ||
        Sottochiavi.size() != Altra.Sottochiavi.size())
        return false;
    for (std::size_t i = 0; i < Valori.size(); ++i) {
        const auto &a = Valori[i], &b = Altra.Valori[i];
        if (a.Nome != b.Nome || a.Tipo != b.Tipo || a.Dati != b.Dati) return false;
    }
    for (std::size_t i = 0; i < Sottochiavi.size(); ++i)
        if (!(*Sottochiavi[i] == *Altra.Sottochiavi[i])) return false;
    return true;
}

bool Leggi_Archivio_Registro(std::string_view Testo, Chiave_Registro& Radice, std::string& Errore) {
    // Emptied first so that every failing return leaves Radice empty; the tree grows in nuova
    // instead.
    Radice = Chiave_Registro{};
    Chiave_Registro nuova;
    // Full paths in lower case -> key, so that parents and repeated keys are found at once.
    std::unordered_map<std::string, Chiave_Registro*> chiavi;
    // Lower-cased names of the values already read in the current key; cleared at each key line.
    std::unordered_set<std::string> valori_della_chiave;
    Chiave_Registro* corrente = nullptr;
    bool radice_vista = false, intestazione_vista = false;
    std::size_t numero_riga = 0;
    std::string nome, dati;

    // Stores the 1-based number of the current line with the reason and returns false, so callers
    // can return it directly.
    auto guasto = [&](const std::string& perche) {
        Errore = "line " + std::to_string(numero_riga) + ": " + perche;
        return false;
    };

    std::size_t inizio = 0;
    while (inizio < Testo.size()) {
        // Splits on LF; a last line with no LF is still read.
        std::size_t fine = Testo.find('\n', inizio);
        std::string_view riga =
            Testo.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio);
        inizio = fine == std::string_view::npos ? Testo.size() : fine + 1;
        ++numero_riga;
        // Dropping a trailing CR makes CR LF and LF lines read alike.
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);

        // The first line must match the header exactly; comments and blank lines are only skipped
        // after it.
        if (!intestazione_vista) {
            if (riga != Intestazione) return guasto("not a registry store");
            intestazione_vista = true;
            continue;
        }
        if (riga.empty() || riga.front() == '#') continue;

        if (riga.front() == '[') {
            if (riga.back() != ']' || riga.size() < 2) return guasto("unterminated key line");
            const std::string_view percorso = riga.substr(1, riga.size() - 2);
            valori_della_chiave.clear();
            // "[]" selects the root itself, allowed once; values may follow it.
            if (percorso.empty()) {
                if (radice_vista) return guasto("root key repeated");
                radice_vista = true;
                corrente = &nuova;
                continue;
            }
            // Parents and repeats are found by the decoded names in lower case, so that two
            // spellings of one key ("A%41", "aa") are caught as the same key.
            std::string canonico, canonico_genitore;
            std::size_t profondita = 0, inizio_parte = 0;
            // Splits at backslashes, decoding each part. For "[A\b%25c]" the parts decode to "A"
            // and "b%c", giving canonico "a\b%c" and canonico_genitore "a".
            while (true) {
                const std::size_t fine_parte = percorso.find('\\', inizio_parte);
                const std::string_view parte = percorso.substr(
                    inizio_parte, fine_parte == std::string_view::npos ? std::string_view::npos
                                                                       : fine_parte - inizio_parte);
                if (!Decodifica_Nome_Chiave(parte, nome)) return guasto("bad key name");
                // Checked before the key is added, this bounds the recursion in Scrivi_Chiave and
                // operator== too.
                if (++profondita > Profondita_Massima) return guasto("keys nested too deep");
                canonico_genitore = canonico;
                if (profondita > 1) canonico += '\\';
                canonico += Minuscole(nome);
                if (fine_parte == std::string_view::npos) break;
                inizio_parte = fine_parte + 1;
            }
            // A one-part path hangs under the root; a deeper one needs its parent already read.
            Chiave_Registro* padre = &nuova;
            if (profondita > 1) {
                const auto trovato = chiavi.find(canonico_genitore);
                if (trovato == chiavi.end()) return guasto("key before its parent");
                padre = trovato->second;
            }
            // Repeats are caught on the case-folded decoded path, so "[Ab]" after "[aB]" fails.
            if (chiavi.count(canonico)) return guasto("key repeated");
            std::string chiave_mappa = std::move(canonico);
            auto figlia = std::make_unique<Chiave_Registro>();
            // nome still holds the last part's decoded name from the split loop, with its case
            // kept.
            figlia->Nome = nome;
            corrente = figlia.get();
            padre->Sottochiavi.push_back(std::move(figlia));
            // The raw pointer stays valid after the unique_ptr moves into Sottochiavi, because the
            // key object itself does not move.
            chiavi.emplace(std::move(chiave_mappa), corrente);
            continue;
        }

        // Any other non-empty line must be a value line; one before any key line, "[]" included,
        // fails.
        if (riga.front() != '"') return guasto("unexpected text");
        if (!corrente) return guasto("value outside any key");
        std::size_t pos = 0;
        if (!Leggi_Citazione(riga, pos, nome)) return guasto("bad value name");
        Salta_Spazi(riga, pos);
        // Digits are summed in 64 bits and refused once past 0xFFFFFFFF, so 4294967295 fits and
        // 4294967296 fails. At most one digit beyond the limit is ever added, so the sum cannot
        // overflow.
        std::uint64_t tipo = 0;
        const std::size_t inizio_tipo = pos;
        while (pos < riga.size() && riga[pos] >= '0' && riga[pos] <= '9') {
            tipo = tipo * 10 + static_cast<std::uint64_t>(riga[pos] - '0');
            if (tipo > 0xFFFFFFFFu) return guasto("bad value type");
            ++pos;
        }
        // At least one digit is needed; the spaces around the type are optional.
        if (pos == inizio_tipo) return guasto("bad value type");
        Salta_Spazi(riga, pos);
        if (!Leggi_Citazione(riga, pos, dati)) return guasto("bad value data");
        // Nothing may follow the closing quote of the data, not even spaces.
        if (pos != riga.size()) return guasto("text after the value");
        if (nome.size() > Lunghezza_Massima_Nome_Valore) return guasto("value name too long");
        // Repeated value names are caught ignoring case, and only within the current key.
        if (!valori_della_chiave.insert(Minuscole(nome)).second) return guasto("value repeated");
        corrente->Valori.push_back({nome, static_cast<std::uint32_t>(tipo), dati});
    }
    // Reached only for an empty text, where the loop never ran.
    if (!intestazione_vista) return guasto("not a registry store");
    Radice = std::move(nuova);
    return true;
}

std::string Scrivi_Archivio_Registro(const Chiave_Registro& Radice) {
    std::string uscita(Intestazione);
    uscita += "\r\n";
    Scrivi_Chiave(Radice, "", uscita);
    return uscita;
}

} // namespace orvalis
