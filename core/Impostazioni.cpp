/*
 * Loads, checks and saves the program's settings file and models the settings window as a list of
 * named controls. OpenFileGlobal reads the file and hands each record to LeggiRiga through
 * Leggi_Record_Impostazioni, which fills the process-wide GlobalSetting and, unless told
 * otherwise, the matching controls. The setters of FrmGlobalSetting apply the rules that enable,
 * disable or auto-fill related controls, and SaveFileGlobal writes the controls back. Values that
 * travel in SMTP or proxy commands are checked for control characters, length and format. DNS and
 * sender detection are functions installed from outside.
 */
#include "core/Impostazioni.h"

#include "common/Condivisi.h"
#include "common/Spazi.h"
#include "core/Lingua.h"
#include "core/Log.h"
#include "platform/Cartelle.h"
#include "platform/File.h"
#include "platform/Testo_Ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace orvalis {

// Uses the installed file directly when the program folder is writable or unknown; an empty
// program folder gives the bare name GlobalSetting.dat. Otherwise the user gets a copy under the
// configuration folder, made on first use and seeded with the desktop's language.
std::string Percorso_Impostazioni(std::string& Errore) {
    Errore.clear();
    const std::string installato = CartellaProgramma + "GlobalSetting.dat";
    if (CartellaProgramma.empty() || !Cartella_Di_Sola_Lettura(CartellaProgramma)) return installato;
    const std::string cartella = Cartella_Configurazione_Utente() + "/orvalis/";
    const std::string utente = cartella + "GlobalSetting.dat";
    std::error_code ec;
    // symlink_status counts a link as present even when its target is missing, so such a link is
    // returned rather than replaced by a copy.
    if (std::filesystem::exists(std::filesystem::symlink_status(utente, ec))) return utente;
    std::filesystem::create_directories(cartella, ec);
    // Each step runs only if the one before succeeded; whatever fails, the user path is still
    // returned, and Errore says why.
    if (ec)
        Errore = cartella + ": " + ec.message();
    else if (!Copia_File(installato, utente, Errore))
        Errore = utente + ": " + Errore;
    else if (const int lingua = Lingua_Da_Ambiente(); lingua >= 0 && !Salva_Lingua(utente, lingua, Errore))
        // The user's first start: the language is the desktop's, where we have it.
        Errore = utente + ": " + Errore;
    return utente;
}

int Lingua_Da_Ambiente() {
    // The first of LC_ALL, LC_MESSAGES, LANG that is set decides, as for every program.
    std::string valore;
    for (const char* nome : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(nome); v && *v) {
            valore = v;
            break;
        }
    const auto inizia = [&](std::string_view p) { return valore.rfind(p, 0) == 0; };
    // Prefixes are case-sensitive: "en_US.UTF-8" gives 1, while "C" or "POSIX" gives -1, and with
    // -1 Percorso_Impostazioni leaves the copied file's language alone.
    if (inizia("it")) return 0;
    if (inizia("en")) return 1;
    if (inizia("fr")) return 2;
    if (inizia("de")) return 3;
    if (inizia("es")) return 4;
    // Chinese: traditional script for Taiwan, Hong Kong and Macau and where the script is named.
    if (inizia("zh_TW") || inizia("zh_HK") || inizia("zh_MO") || valore.find("Hant") != std::string::npos)
        return 8;
    // Tested after the traditional forms, so "zh_TW.UTF-8" gives 8 and "zh_CN.UTF-8" gives 5.
    if (inizia("zh")) return 5;
    if (inizia("ja")) return 6;
    if (inizia("ru")) return 7;
    return -1;
}

bool Salva_Lingua(const std::string& NomeFile, int Language, std::string& Errore) {
    std::string contenuto;
    // A file that cannot be read is not created; the call fails with the reader's message.
    if (!Leggi_File_Regolare(NomeFile, contenuto, Errore)) return false;
    // Only the line of the key changes; every other byte of the file stays as it is.
    const std::string riga = "Language = " + std::to_string(Language);
    std::size_t inizio = 0;
    bool trovata = false;
    // Only the first line whose key, trimmed and compared without case, is Language is rewritten;
    // any later one stays.
    while (inizio < contenuto.size() && !trovata) {
        std::size_t fine = contenuto.find('\n', inizio);
        if (fine == std::string::npos) fine = contenuto.size();
        std::string_view l(contenuto.data() + inizio, fine - inizio);
        const std::size_t uguale = l.find('=');
        if (uguale != std::string_view::npos &&
            Uguale_Senza_Maiuscole(Senza_Spazi(l.substr(0, uguale)), "Language")) {
            std::size_t taglio = fine;
            // The CR of a CR LF line is kept: "language=2" followed by CR LF becomes "Language =
            // 5" followed by CR LF.
            if (taglio > inizio && contenuto[taglio - 1] == '\r') --taglio;
            contenuto.replace(inizio, taglio - inizio, riga);
            trovata = true;
        }
        inizio = fine + 1;
    }
    if (!trovata) {
        // A last line without its newline first gets CR LF, so the new line does not join it.
        if (!contenuto.empty() && contenuto.back() != '\n') contenuto += "\r\n";
        contenuto += riga + "\r\n";
    }
    return Scrivi_File_Atomico(NomeFile, contenuto, Errore);
}

// The values the rest of the program reads. LeggiRiga writes them as lines are read;
// SaveFileGlobal takes only Language and Performance_Max_Per_Server from here and the rest from
// the controls.
Record_GlobalSetting GlobalSetting;

namespace {

// Empty until installed; the Rileva_ functions then leave their arguments unchanged.
Rilevatore_DNS rilevatore_dns;
Rilevatore_Mittente rilevatore_mittente;

// The free-format reader of the settings file: leading blanks are skipped, a record ends at the end
// of its line or at a comma, and a record in double quotes keeps its commas and loses the quotes.
// The records of the file; Con_Virgola (when given) tells, for each, whether a comma ended it, so
// that a value cut by a comma can be told from a whole one.
std::vector<std::string> Leggi_Record(const std::string& contenuto,
                                      std::vector<bool>* Con_Virgola = nullptr) {
    // "Language = 1, x" gives "Language = 1", ended by a comma, and "x"; the quoted "a,b" followed
    // by c,d gives "a,b" and "d".
    std::vector<std::string> record;
    std::size_t i = 0;
    const std::size_t n = contenuto.size();
    auto fine_riga = [&](std::size_t k) { return contenuto[k] == '\n' || contenuto[k] == '\r'; };
    while (i < n) {
        // Only spaces and tabs are skipped, so an empty line, or one of blanks alone, yields one
        // empty record.
        while (i < n && (contenuto[i] == ' ' || contenuto[i] == '\t'))
            ++i;
        if (i >= n) break;
        std::string campo;
        if (contenuto[i] == '"') {
            ++i;
            // An unclosed quote ends at the line's end.
            while (i < n && contenuto[i] != '"' && !fine_riga(i))
                campo += contenuto[i++];
            if (i < n && contenuto[i] == '"') ++i;
            // Whatever follows the closing quote up to the next delimiter is dropped.
            while (i < n && contenuto[i] != ',' && !fine_riga(i))
                ++i;
        } else {
            while (i < n && contenuto[i] != ',' && !fine_riga(i))
                campo += contenuto[i++];
            // An unquoted record loses its trailing spaces and tabs; a quoted one keeps them.
            campo.resize(Senza_Spazi_Finali(campo).size());
        }
        const bool virgola = i < n && contenuto[i] == ',';
        if (virgola) {
            ++i;
        } else if (i < n) {
            // CR LF counts as one line end; a lone CR or LF ends one line each, so "a", CR, CR,
            // "b" gives "a", "" and "b".
            if (contenuto[i] == '\r' && i + 1 < n && contenuto[i + 1] == '\n') ++i;
            ++i;
        }
        record.push_back(std::move(campo));
        if (Con_Virgola) Con_Virgola->push_back(virgola);
    }
    return record;
}

// Takes an optional sign and decimal digits filling the whole text, within T's range: "+42" gives
// 42, while "42 ", "" and, for T = std::uint8_t, "300" are refused and leave risultato unchanged.
template <typename T> bool Converti(const std::string& testo, T& risultato) {
    long long v = 0;
    const char* inizio = testo.data();
    const char* fine = testo.data() + testo.size();
    if (inizio != fine && *inizio == '+') ++inizio;
    auto [p, ec] = std::from_chars(inizio, fine, v);
    if (ec != std::errc() || p != fine || inizio == fine) return false;
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    risultato = static_cast<T>(v);
    return true;
}

std::string Come_Testo(const Variabile_Impostazione& v) {
    return std::visit(
        [](auto* p) -> std::string {
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(p)>, std::string>)
                return *p;
            else
                return std::to_string(static_cast<long long>(*p));
        },
        v);
}

// A text field gives -1, which matches no option index or checkbox value the setters store.
long long Come_Numero(const Variabile_Impostazione& v) {
    return std::visit(
        [](auto* p) -> long long {
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(p)>, std::string>)
                return -1;
            else
                return static_cast<long long>(*p);
        },
        v);
}

// The values that go into an SMTP command line, and the longest each may be: a command line is at
// most 512 octets with its command word and its CR LF (RFC 5321), so "HELO " + value + CR LF
// leaves 505 and "MAIL FROM: <" + value + ">" + CR LF leaves 497.
struct Valore_Di_Comando {
    const char* Chiave;
    std::size_t Lunghezza_Massima;
};
// For General_Proxy, 253 for the host plus 6 for ':' and up to five port digits, as in ":65535".
// The constructor bounds TxtProxy and TxtProxyUser by the same numbers.
constexpr Valore_Di_Comando Valori_Di_Comando[] = {
    {"General_HELO", 512 - 7},
    {"General_MAIL_FROM", 512 - 15},
    // The proxy's values travel in the SOCKS negotiation: a user name of at most 255 bytes, a host
    // name of at most 253 and its port.
    {"General_Proxy", 253 + 6},
    {"General_Proxy_User", 255},
};

// Why a value cannot go into its command line, or "" when it can. A control character (NUL, ESC,
// a tab...) would change or cut the command, and a line over the limit is refused by servers.
std::string Difetto_Valore_Di_Comando(const std::string& Chiave, const std::string& Valore) {
    // Keys not in the table are never refused here. The control-character test comes first and
    // counts positions from 1: "a", tab, "b" gives 0x09 at position 2.
    for (const auto& v : Valori_Di_Comando) {
        if (Chiave != v.Chiave) continue;
        for (std::size_t i = 0; i < Valore.size(); ++i) {
            const auto c = static_cast<unsigned char>(Valore[i]);
            if (c < 0x20 || c == 0x7F) {
                char codice[8];
                std::snprintf(codice, sizeof codice, "0x%02X", c);
                return "it holds the control character " + std::string(codice) + " at position " +
                       std::to_string(i + 1);
            }
        }
        if (Valore.size() > v.Lunghezza_Massima)
            return "it is " + std::to_string(Valore.size()) + " characters long, more than the " +
                   std::to_string(v.Lunghezza_Massima) +
                   (std::string_view(v.Chiave).starts_with("General_Proxy")
                        ? " allowed"
                        : " its SMTP command line leaves");
    }
    return {};
}

bool Lettera_Cifra(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A domain name as HELO and an address carry it: labels of letters, digits and hyphens, 1 to 63
// long, neither starting nor ending with a hyphen, at most 253 in all, an optional final dot.
bool Nome_Di_Dominio(std::string_view Nome) {
    // One final dot is allowed and removed: "mail.example.com." passes, "a..b" fails on its empty
    // label, "-a.com" and "a_b.com" on the label rule.
    if (!Nome.empty() && Nome.back() == '.') Nome.remove_suffix(1);
    if (Nome.empty() || Nome.size() > 253) return false;
    std::size_t inizio = 0;
    // Ends once fine reaches the end, since inizio then passes the size.
    while (inizio <= Nome.size()) {
        const std::size_t fine = std::min(Nome.find('.', inizio), Nome.size());
        const std::string_view e = Nome.substr(inizio, fine - inizio);
        if (e.empty() || e.size() > 63 || e.front() == '-' || e.back() == '-' ||
            !std::all_of(e.begin(), e.end(), [](char c) { return Lettera_Cifra(c) || c == '-'; }))
            return false;
        inizio = fine + 1;
    }
    return true;
}

// An address literal of RFC 5321: [IPv4] or [IPv6:address].
bool Letterale_Di_Indirizzo(std::string_view Testo) {
    if (Testo.size() < 3 || Testo.front() != '[' || Testo.back() != ']') return false;
    const std::string dentro(Testo.substr(1, Testo.size() - 2));
    unsigned char buffer[16];
    if (dentro.rfind("IPv6:", 0) == 0) return inet_pton(AF_INET6, dentro.c_str() + 5, buffer) == 1;
    return inet_pton(AF_INET, dentro.c_str(), buffer) == 1;
}

// An address as MAIL FROM carries it: a dot-atom local part (RFC 5321's atext), "@", a domain name
// or an address literal.
bool Indirizzo_Mittente(std::string_view Testo) {
    const std::size_t chiocciola = Testo.rfind('@');
    if (chiocciola == std::string_view::npos || chiocciola == 0 || chiocciola > 64) return false;
    const std::string_view locale = Testo.substr(0, chiocciola), dominio = Testo.substr(chiocciola + 1);
    if (locale.front() == '.' || locale.back() == '.' || locale.find("..") != std::string_view::npos)
        return false;
    constexpr std::string_view altri = "!#$%&'*+-/=?^_`{|}~.";
    for (const char c : locale)
        if (!Lettera_Cifra(c) && altri.find(c) == std::string_view::npos) return false;
    return Nome_Di_Dominio(dominio) || Letterale_Di_Indirizzo(dominio);
}

} // namespace

// Only the two sender keys are checked; any other key gives "". An empty HELO is refused here, an
// empty MAIL FROM accepted as the null sender; LeggiRiga calls this only for non-empty values.
std::string Difetto_Mittente(const std::string& Chiave, const std::string& Valore) {
    if (Chiave == "General_HELO") {
        if (Nome_Di_Dominio(Valore) || Letterale_Di_Indirizzo(Valore)) return {};
        return "it is not a domain name or an address literal such as [192.0.2.1]";
    }
    if (Chiave == "General_MAIL_FROM") {
        if (Valore.empty() || Indirizzo_Mittente(Valore)) return {};
        return "it is not an address such as name@example.com (empty for the null sender <>)";
    }
    return {};
}

// Host and Porta are cleared first, so a refused address leaves them empty and 0. The port is
// checked before the host: ":1080" fails for the missing host, "host:" for the port. The last ':'
// splits, and no label allows ':', so an IPv6 address is refused.
bool Leggi_Indirizzo_Proxy(const std::string& Testo, std::string& Host, std::uint16_t& Porta,
                           std::string& Errore) {
    Host.clear();
    Porta = 0;
    const std::size_t due_punti = Testo.rfind(':');
    if (due_punti == std::string::npos) {
        Errore = "it has no port: write host:port, for example proxy.example.com:1080";
        return false;
    }
    const std::string host = Testo.substr(0, due_punti), porta = Testo.substr(due_punti + 1);
    std::uint16_t numero = 0;
    // No sign is accepted; Converti into 16 bits refuses 65536 and negatives, and 0 is refused
    // separately.
    if (porta.empty() || porta[0] == '+' || !Converti(porta, numero) || numero == 0) {
        Errore = "the port '" + porta + "' is not a number from 1 to 65535";
        return false;
    }
    if (host.empty()) {
        Errore = "the host is missing before ':'";
        return false;
    }
    if (host.size() > 253) {
        Errore = "the host name is longer than 253 characters";
        return false;
    }
    // A DNS name: labels of letters, digits and hyphens, 1 to 63 long, not starting or ending with
    // a hyphen. A name of digits and dots alone must be a whole dotted IPv4 address.
    std::size_t inizio = 0;
    // Unlike Nome_Di_Dominio, a final dot is not allowed: "proxy.example.com." ends with an empty
    // label and is refused.
    while (inizio <= host.size()) {
        const std::size_t fine = std::min(host.find('.', inizio), host.size());
        const std::string_view etichetta(host.data() + inizio, fine - inizio);
        const bool valida =
            !etichetta.empty() && etichetta.size() <= 63 && etichetta.front() != '-' &&
            etichetta.back() != '-' && std::all_of(etichetta.begin(), etichetta.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            });
        if (!valida) {
            Errore = "'" + host + "' is not a host name or an IPv4 address";
            return false;
        }
        inizio = fine + 1;
    }
    in_addr a{};
    if (std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
        inet_pton(AF_INET, host.c_str(), &a) != 1) {
        Errore = "'" + host + "' is not a valid IPv4 address";
        return false;
    }
    Host = host;
    Porta = numero;
    Errore.clear();
    return true;
}

// Replaces the detector installed before; an empty function turns detection off.
void Imposta_Rilevatore_DNS(Rilevatore_DNS Funzione) {
    rilevatore_dns = std::move(Funzione);
}
void Imposta_Rilevatore_Mittente(Rilevatore_Mittente Funzione) {
    rilevatore_mittente = std::move(Funzione);
}
void Rileva_Server_DNS(std::string& Primario, std::string& Secondario) {
    if (rilevatore_dns) rilevatore_dns(Primario, Secondario);
}
void Rileva_HELO_E_MAIL_FROM(std::string& HELO, std::string& MAIL_FROM) {
    if (rilevatore_mittente) rilevatore_mittente(HELO, MAIL_FROM);
}

// Builds every control with its starting value but applies none of the enabling rules; those run
// only when an option or the list box is set later. opzioni adds one control per index under one
// name, with only scelta on: OptDnsAutodetect starts at index 1. Text controls have index -1, and
// a Lunghezza_Max of 0 means no limit.
FrmGlobalSetting::FrmGlobalSetting() {
    using T = Tipo_Controllo;
    using F = Controllo::Filtro;
    auto opzioni = [&](const std::string& nome, int quante, int scelta, const std::string& contenitore = {}) {
        for (int i = 0; i < quante; ++i)
            controlli_.push_back({nome, i, T::Opzione, {}, i == scelta ? 1 : 0, true, contenitore});
    };
    auto testo = [&](const std::string& nome, const std::string& iniziale, int max, F filtro) {
        Controllo c{nome, -1, T::Testo, iniziale, 0, true, {}};
        c.Lunghezza_Max = max;
        c.Filtro_Tasti = filtro;
        controlli_.push_back(c);
    };
    auto casella = [&](const std::string& nome, const std::string& contenitore = {}) {
        controlli_.push_back({nome, -1, T::Casella, {}, 0, true, contenitore});
    };
    auto etichetta = [&](const std::string& nome) {
        controlli_.push_back({nome, -1, T::Etichetta, {}, 0, true, {}});
    };

    // Tab "Generale".
    opzioni("OptDnsAutodetect", 2, 1);
    etichetta("Label3");
    testo("TxtDnsP", "", 0, F::Cifre_E_Punto);
    etichetta("Label4");
    testo("TxtDNSs", "", 0, F::Cifre_E_Punto);
    opzioni("OptSmtpAutodetect", 2, 1);
    etichetta("Label5");
    testo("TxtHelo", "", 0, F::Nessuno);
    etichetta("Label6");
    testo("TxtMailFrom", "", 0, F::Nessuno);
    etichetta("Label1");
    testo("txtLog", "100", 4, F::Cifre);
    casella("ChkLog");
    // Tab "Prestazioni".
    opzioni("OptPrestazioni", 2, 1);
    for (int i = 7; i <= 14; ++i)
        etichetta("Label" + std::to_string(i));
    testo("TxtResponseTime", "500", 4, F::Cifre);
    testo("TxtFinalTimeout", "10", 4, F::Cifre);
    testo("txtRefreshEmail", "10", 2, F::Cifre);
    testo("TxtMaxEmail", "50", 3, F::Cifre);
    opzioni("OptVerifyType", 2, 0);
    casella("ChkAcceptAll");
    controlli_.back().Valore = 1; // on unless the file says otherwise
    // Tab "Lista verificata".
    casella("ChkCreateMailingList");
    // FrmInvisible2 sits inside FrmInvisible1, so Utilizzabile climbs two frames for
    // OptDeleteFieldValueType.
    controlli_.push_back({"FrmInvisible1", -1, T::Cornice, {}, 0, true, {}});
    casella("ChkDeleteInvalidAdresses", "FrmInvisible1");
    casella("ChkDeleteUncertainAddress", "FrmInvisible1");
    opzioni("OptDeleteType", 2, 0, "FrmInvisible1");
    controlli_.push_back({"FrmInvisible2", -1, T::Cornice, {}, 0, true, "FrmInvisible1"});
    opzioni("OptDeleteFieldValueType", 3, 2, "FrmInvisible2");
    casella("ChkOverwrite");
    // Tab "Generale", the proxy. The password box is never written to the file.
    etichetta("LblProxy");
    testo("TxtProxy", "", 253 + 6, F::Nessuno);
    etichetta("LblProxyUser");
    testo("TxtProxyUser", "", 255, F::Nessuno);
    etichetta("LblProxyPassword");
    testo("TxtProxyPassword", "", 255, F::Nessuno);
}

// Matches the name without case and the index exactly; the first match wins.
Controllo* FrmGlobalSetting::Trova_(const std::string& Nome, int Indice) {
    for (auto& c : controlli_)
        if (Uguale_Senza_Maiuscole(c.Nome, Nome) && c.Indice == Indice) return &c;
    return nullptr;
}

const Controllo* FrmGlobalSetting::Trova(const std::string& Nome, int Indice) const {
    return const_cast<FrmGlobalSetting*>(this)->Trova_(Nome, Indice);
}

// A control is usable when it and each container above it are enabled: ChkDeleteInvalidAdresses
// needs itself and FrmInvisible1. A missing control or container gives false. After eight levels
// the walk stops, which ends a loop of containers, and answers true.
bool FrmGlobalSetting::Utilizzabile(const std::string& Nome, int Indice) const {
    const Controllo* c = Trova(Nome, Indice);
    for (int profondita = 0; c && profondita < 8; ++profondita) {
        if (!c->Abilitato) return false;
        if (c->Contenitore.empty()) return true;
        c = Trova(c->Contenitore);
    }
    return c != nullptr;
}

// Each setter ends here once per change, so a listener can refresh the view.
void FrmGlobalSetting::Notifica() {
    if (Al_Cambiamento) Al_Cambiamento();
}

// Reaches every index of an option group at once.
void FrmGlobalSetting::Abilita(const std::string& Nome, bool Stato) {
    for (auto& c : controlli_)
        if (Uguale_Senza_Maiuscole(c.Nome, Nome)) c.Abilitato = Stato;
}

// An unknown name or index changes nothing and does not notify.
void FrmGlobalSetting::Seleziona_Opzione(const std::string& Nome, int Indice) {
    if (!Trova_(Nome, Indice)) return;
    // Only the chosen index ends on; the rules run before the notification, so the listener sees
    // the states they set.
    for (auto& c : controlli_)
        if (c.Tipo == Tipo_Controllo::Opzione && Uguale_Senza_Maiuscole(c.Nome, Nome))
            c.Valore = c.Indice == Indice ? 1 : 0;
    Applica_Regole_Opzione(Nome, Indice);
    Notifica();
}

// Any non-zero value is stored as 1.
void FrmGlobalSetting::Imposta_Casella(const std::string& Nome, int Valore) {
    Controllo* c = Trova_(Nome, -1);
    if (!c || c->Tipo != Tipo_Controllo::Casella) return;
    c->Valore = Valore ? 1 : 0;
    if (Uguale_Senza_Maiuscole(Nome, "ChkCreateMailingList")) Applica_Regola_Lista();
    Notifica();
}

// Neither the key filter nor the length limit applies here, unlike in Digita; Filtra_Testo is the
// way to filter pasted text.
void FrmGlobalSetting::Imposta_Testo(const std::string& Nome, const std::string& Testo) {
    Controllo* c = Trova_(Nome, -1);
    if (!c || (c->Tipo != Tipo_Controllo::Testo && c->Tipo != Tipo_Controllo::Combo)) return;
    c->Testo = Testo;
    Notifica();
}

// Returns whether the key was taken. Backspace is taken on any text control, even an empty one. A
// refused key changes nothing and does not notify: with txtLog at "1000" and its limit of 4, '5'
// is refused.
bool FrmGlobalSetting::Digita(const std::string& Nome, char Tasto) {
    Controllo* c = Trova_(Nome, -1);
    if (!c || c->Tipo != Tipo_Controllo::Testo) return false;
    if (Tasto == '\b') {
        if (!c->Testo.empty()) c->Testo.pop_back();
        Notifica();
        return true;
    }
    if (!Ammesso(Nome, Tasto)) return false;
    if (c->Lunghezza_Max > 0 && static_cast<int>(c->Testo.size()) >= c->Lunghezza_Max) return false;
    c->Testo += Tasto;
    Notifica();
    return true;
}

namespace {

// Control characters are refused by every filter; bytes from 0x80 up pass Nessuno, so UTF-8 text
// can be typed there.
bool Ammesso_Da(Controllo::Filtro Filtro, char Carattere) {
    const auto u = static_cast<unsigned char>(Carattere);
    if (u < 0x20 || u == 0x7F) return false;
    const bool cifra = Carattere >= '0' && Carattere <= '9';
    switch (Filtro) {
    case Controllo::Filtro::Cifre:
        return cifra;
    case Controllo::Filtro::Cifre_E_Punto:
        return cifra || Carattere == '.';
    case Controllo::Filtro::Nessuno:
        break;
    }
    return true;
}

} // namespace

bool FrmGlobalSetting::Ammesso(const std::string& Nome, char Carattere) const {
    const Controllo* c = Trova(Nome, -1);
    return c && c->Tipo == Tipo_Controllo::Testo && Ammesso_Da(c->Filtro_Tasti, Carattere);
}

// Drops refused characters one by one and keeps the rest in order, without cutting to the length
// limit: on a digits-and-dot box "192.168.1.x" gives "192.168.1.". A name that is no text control
// gives "".
std::string FrmGlobalSetting::Filtra_Testo(const std::string& Nome, const std::string& Testo) const {
    const Controllo* c = Trova(Nome, -1);
    if (!c || c->Tipo != Tipo_Controllo::Testo) return {};
    std::string filtrato;
    filtrato.reserve(Testo.size());
    for (char ch : Testo)
        if (Ammesso_Da(c->Filtro_Tasti, ch)) filtrato += ch;
    return filtrato;
}

// Index 0 is the automatic choice of each group: its boxes are filled, by detection or by the
// presets, and disabled with their labels, while index 1 enables them for editing. The Trova_
// results are used unchecked, so these names must stay in the constructor's list.
void FrmGlobalSetting::Applica_Regole_Opzione(const std::string& Nome, int Indice) {
    if (Uguale_Senza_Maiuscole(Nome, "OptDnsAutodetect")) {
        if (Indice == 0) {
            // Detection starts from the current texts, so a detector that finds nothing leaves
            // them as they were.
            std::string p = Trova_("TxtDnsP", -1)->Testo, s = Trova_("TxtDNSs", -1)->Testo;
            Rileva_Server_DNS(p, s);
            Trova_("TxtDnsP", -1)->Testo = p;
            Trova_("TxtDNSs", -1)->Testo = s;
        }
        for (const char* n : {"TxtDnsP", "TxtDNSs", "Label3", "Label4"})
            Abilita(n, Indice != 0);
    } else if (Uguale_Senza_Maiuscole(Nome, "OptSmtpAutodetect")) {
        if (Indice == 0) {
            std::string h = Trova_("TxtHelo", -1)->Testo, m = Trova_("TxtMailFrom", -1)->Testo;
            Rileva_HELO_E_MAIL_FROM(h, m);
            Trova_("TxtHelo", -1)->Testo = h;
            Trova_("TxtMailFrom", -1)->Testo = m;
        }
        for (const char* n : {"TxtHelo", "TxtMailFrom", "Label5", "Label6"})
            Abilita(n, Indice != 0);
    } else if (Uguale_Senza_Maiuscole(Nome, "OptPrestazioni")) {
        if (Indice == 0) {
            Trova_("TxtResponseTime", -1)->Testo = std::to_string(Preset_Response_Time);
            Trova_("txtRefreshEmail", -1)->Testo = std::to_string(Preset_Refresh_Email);
            Trova_("TxtFinalTimeout", -1)->Testo = std::to_string(Preset_Final_TimeOut);
            Trova_("TxtMaxEmail", -1)->Testo = std::to_string(Preset_Max_Email);
        }
        for (const char* n : {"TxtResponseTime", "txtRefreshEmail", "TxtFinalTimeout", "TxtMaxEmail"})
            Abilita(n, Indice != 0);
        for (int i = 7; i <= 14; ++i)
            Abilita("Label" + std::to_string(i), Indice != 0);
    } else if (Uguale_Senza_Maiuscole(Nome, "OptDeleteType")) {
        Applica_Regola_Tipo_Cancellazione();
    }
}

void FrmGlobalSetting::Applica_Regola_Lista() {
    // The names below are compared with case, unlike in Abilita.
    const bool attiva = Trova_("ChkCreateMailingList", -1)->Valore != 0;
    for (auto& c : controlli_)
        if (c.Nome == "FrmInvisible1" || c.Contenitore == "FrmInvisible1" || c.Contenitore == "FrmInvisible2")
            c.Abilitato = attiva;
    // When the list is off, this rule may still enable FrmInvisible2, but Utilizzabile finds it
    // unusable through FrmInvisible1.
    Applica_Regola_Tipo_Cancellazione();
}

void FrmGlobalSetting::Applica_Regola_Tipo_Cancellazione() {
    const bool solo_campo = Trova_("OptDeleteType", 1)->Valore != 0;
    Abilita("FrmInvisible2", solo_campo);
    Abilita("OptDeleteFieldValueType", solo_campo);
}

// The index of the selected option, or 255 when none is on or the name is unknown; SaveFileGlobal
// writes that 255 as it is.
std::uint8_t FrmGlobalSetting::Return_Opt_Value(const std::string& NomeOption) const {
    for (const auto& c : controlli_)
        if (c.Tipo == Tipo_Controllo::Opzione && Uguale_Senza_Maiuscole(c.Nome, NomeOption) && c.Valore)
            return static_cast<std::uint8_t>(c.Indice);
    return 255;
}

// Handles one record against one key; a record not starting with Costante is left alone, so the
// caller can offer every record to every key. The field in GlobalSetting is written first. Then,
// unless IgnoraOggetti is set or there is no control name, the control of that name is set or,
// with StatoUscitaForm, only compared, and DatiModificati is raised where file and form differ.
void FrmGlobalSetting::LeggiRiga(const std::string& StrCorrente, const std::string& Costante,
                                 Variabile_Impostazione Variabile, const std::string& NomeOggetto,
                                 bool& DatiModificati, bool StatoUscitaForm, bool IgnoraOggetti) {
    // A prefix match, so "General_Proxy" also matches General_Proxy_User records; the caller keeps
    // them apart.
    if (StrCorrente.compare(0, Costante.size(), Costante) != 0) return;

    // Skips the key and the three characters of " = " as SaveFileGlobal writes them: "Language =
    // 5" gives "5".
    std::string valore =
        StrCorrente.size() > Costante.size() + 3 ? StrCorrente.substr(Costante.size() + 3) : std::string();
    valore = std::string(Senza_Spazi_Iniziali(valore));

    // A line that is left out is said in the log: at once when this line is read alone, after the
    // whole file when it is read as part of one.
    auto segnala = [&](std::string testo) {
        if (Righe_Ignorate_)
            Righe_Ignorate_->push_back(std::move(testo));
        else
            ScriviLog(testo, Tipo_Log::Semplice);
    };
    bool convertito = true, ignorato = false;
    std::visit(
        [&](auto* campo) {
            using Tipo = std::remove_pointer_t<decltype(campo)>;
            if constexpr (std::is_same_v<Tipo, std::string>) {
                // Control characters and length are checked for every text key in the table, the
                // sender format only for a non-empty HELO or MAIL FROM.
                std::string difetto = Difetto_Valore_Di_Comando(Costante, valore);
                if (difetto.empty() && !valore.empty()) difetto = Difetto_Mittente(Costante, valore);
                if (!difetto.empty() && Valori_Rifiutati_ &&
                    (Costante == "General_HELO" || Costante == "General_MAIL_FROM")) {
                    // What the probe says of itself goes on the wire as it is: a value that is not
                    // one refuses the settings rather than fall back to another sender.
                    Valori_Rifiutati_->push_back("the setting " + Costante + " is refused: " + difetto);
                    ignorato = true;
                } else if (!difetto.empty()) {
                    // The value would reach the wire as it is: it is left out, the field keeps its
                    // value. The line itself is not copied into the log, for what it holds.
                    segnala("GlobalSetting.dat: ignored the value of " + Costante + " (" + difetto + ")");
                    ignorato = true;
                } else if (!valore.empty()) {
                    *campo = valore;
                }
            } else if (valore.empty()) {
                *campo = 0;
            } else {
                // A number refused by Converti, out of range or with other characters, leaves the
                // field as it was; an empty number is stored as 0, while an empty text leaves its
                // field unchanged.
                Tipo numero{};
                if (Converti(valore, numero))
                    *campo = numero;
                else
                    convertito = false;
            }
        },
        Variabile);
    if (!convertito) {
        // A value that is not a number of the key's range is left out; the field keeps its value.
        segnala("GlobalSetting.dat: ignored line '" + StrCorrente + "' (the value of " + Costante +
                " is not a valid number)");
        return;
    }
    if (ignorato) return;

    // The field now holds the file's value; only the form remains.
    if (IgnoraOggetti || NomeOggetto.empty()) return;
    const std::string testo_campo = Come_Testo(Variabile);
    const long long numero_campo = Come_Numero(Variabile);
    // Each control of the name is visited, so an option group is scanned index by index; a value
    // with no matching index, such as 7 for a two-option group, changes no control.
    for (auto& c : controlli_) {
        if (!Uguale_Senza_Maiuscole(c.Nome, NomeOggetto)) continue;
        switch (c.Tipo) {
        case Tipo_Controllo::Opzione:
            if (c.Indice != numero_campo) continue;
            // In compare mode a difference returns at once, leaving the form as the user left it.
            if (!c.Valore) {
                DatiModificati = true;
                if (StatoUscitaForm) return;
            }
            // Selecting runs the group's rules, detection for index 0 included.
            Seleziona_Opzione(c.Nome, c.Indice);
            return;
        case Tipo_Controllo::Testo:
        case Tipo_Controllo::Combo:
            // A disabled box, such as a detected DNS server, is not compared, so its differing
            // from the file does not mark the form modified.
            if (c.Abilitato && c.Testo != testo_campo) {
                DatiModificati = true;
                if (StatoUscitaForm) return;
            }
            c.Testo = testo_campo;
            Notifica();
            break;
        case Tipo_Controllo::Casella:
            if (c.Valore != numero_campo) {
                DatiModificati = true;
                if (StatoUscitaForm) return;
            }
            // Through Imposta_Casella, so ChkCreateMailingList applies its rule.
            Imposta_Casella(c.Nome, static_cast<int>(numero_campo));
            break;
        default:
            break;
        }
    }
}

// Ignored lines are collected in a local list while reading and logged only at the end. The
// Raccolta guard clears Righe_Ignorate_ however the function is left, so a later lone LeggiRiga
// logs at once again.
void FrmGlobalSetting::Leggi_Record_Impostazioni(const std::string& Contenuto, bool& DatiModificati,
                                                 bool StatoUscitaForm, bool IgnoraOggetti) {
    auto& g = GlobalSetting;
    std::vector<std::string> ignorate;
    struct Raccolta {
        std::vector<std::string>*& Destinazione;
        ~Raccolta() { Destinazione = nullptr; }
    } raccolta{Righe_Ignorate_};
    Righe_Ignorate_ = &ignorate;
    // A file without the proxy lines connects directly, whatever was read before it.
    g.General_Proxy.clear();
    g.General_Proxy_User.clear();
    // A file without the key (older than the check) has it on.
    g.Performance_AcceptAll_Check = 1;
    // In compare mode, or without controls, the box keeps what the user set.
    if (!IgnoraOggetti && !StatoUscitaForm) Imposta_Casella("ChkAcceptAll", 1);
    // The conditions are evaluated per record, so the mode lines govern the lines after them.
    std::vector<bool> con_virgola;
    const std::vector<std::string> record = Leggi_Record(Contenuto, &con_virgola);
    // Each record is offered to every key. The mode conditions read GlobalSetting as it stands, so
    // a value line placed before its mode line is judged by the mode held before this read.
    for (std::size_t i = 0; i < record.size(); ++i) {
        const std::string& r = record[i];
        auto leggi = [&](const char* chiave, Variabile_Impostazione v, const char* controllo) {
            LeggiRiga(r, chiave, v, controllo, DatiModificati, StatoUscitaForm, IgnoraOggetti);
        };
        if (g.General_SMTP_Mode == 1 && con_virgola[i] && Valori_Rifiutati_)
            for (const char* chiave : {"General_HELO", "General_MAIL_FROM"})
                if (r.compare(0, std::strlen(chiave), chiave) == 0 && r.size() > std::strlen(chiave) &&
                    (r[std::strlen(chiave)] == ' ' || r[std::strlen(chiave)] == '='))
                    Valori_Rifiutati_->push_back(std::string("the setting ") + chiave +
                                                 " is refused: a comma cuts its value");
        leggi("General_DNS_Mode", &g.General_DNS_Mode, "OptDnsAutodetect");
        leggi("General_SMTP_Mode", &g.General_SMTP_Mode, "OptSmtpAutodetect");
        // Read only in manual mode; in automatic mode OpenFileGlobal runs detection after the
        // file.
        if (g.General_DNS_Mode == 1) {
            leggi("General_DNS1", &g.General_DNS1, "TxtDnsP");
            leggi("General_DNS2", &g.General_DNS2, "TxtDNSs");
        }
        if (g.General_SMTP_Mode == 1) {
            leggi("General_HELO", &g.General_HELO, "TxtHelo");
            leggi("General_MAIL_FROM", &g.General_MAIL_FROM, "TxtMailFrom");
        }
        leggi("Log_Update_Mode", &g.Log_Update_Mode, "ChkLog");
        leggi("Log_Max_File_Size", &g.Log_Max_File_Size, "txtLog");
        // No control: the language and the per-server limit live only in GlobalSetting.
        leggi("Language", &g.Language, "");
        leggi("Performance_Mode", &g.Performance_Mode, "OptPrestazioni");
        // With Performance_Mode 0 these lines are skipped, so the empty values saved from disabled
        // boxes are never read as 0.
        if (g.Performance_Mode == 1) {
            leggi("Performance_Response_Time", &g.Performance_Response_Time, "TxtResponseTime");
            leggi("Performance_Final_TimeOut", &g.Performance_Final_TimeOut, "TxtFinalTimeout");
            leggi("Performance_Max_Email", &g.Performance_Max_Email, "TxtMaxEmail");
            leggi("Performance_Refresh_Email", &g.Performance_Refresh_Email, "txtRefreshEmail");
        }
        leggi("Performance_Verify_Type", &g.Performance_Verify_Type, "OptVerifyType");
        leggi("Performance_Max_Per_Server", &g.Performance_Max_Per_Server, "");
        leggi("Performance_AcceptAll_Check", &g.Performance_AcceptAll_Check, "ChkAcceptAll");
        leggi("MailingList_Create", &g.MailingList_Create, "ChkCreateMailingList");
        leggi("MailingList_Delete_Ivalid_Addresses", &g.MailingList_Delete_Ivalid_Addresses,
              "ChkDeleteInvalidAdresses");
        leggi("MailingList_Delete_Uncertan_Addresses", &g.MailingList_Delete_Uncertan_Addresses,
              "ChkDeleteUncertainAddress");
        leggi("MailingList_Delete_Mode", &g.MailingList_Delete_Mode, "OptDeleteType");
        leggi("MailingList_Delete_Only_Field_Mode", &g.MailingList_Delete_Only_Field_Mode,
              "OptDeleteFieldValueType");
        leggi("MailingList_Overwrite_Mode", &g.MailingList_Overwrite_Mode, "ChkOverwrite");
        // "General_Proxy" is the start of "General_Proxy_User" too. An address that is not valid is
        // kept as it is: the run refuses it with its reason rather than connect directly.
        if (r.compare(0, 14, "General_Proxy_") != 0) leggi("General_Proxy", &g.General_Proxy, "TxtProxy");
        leggi("General_Proxy_User", &g.General_Proxy_User, "TxtProxyUser");
    }
    // Logged now that the whole file is read: at start-up the size limit of the log file is known
    // only from here on, and with it unknown every entry would start a file of its own.
    Righe_Ignorate_ = nullptr;
    for (const std::string& testo : ignorate)
        ScriviLog(testo, Tipo_Log::Semplice);
}

// Zero or a negative value in the file means the default.
std::int32_t Max_Per_Server() {
    return GlobalSetting.Performance_Max_Per_Server >= 1 ? GlobalSetting.Performance_Max_Per_Server
                                                         : Predefinito_Max_Per_Server;
}

// Gives false with GlobalSetting untouched when the file cannot be read, and false when a sender
// value is refused, though every other value of the file is by then stored. Errore, when given,
// gets the first reason; every refusal is logged.
bool FrmGlobalSetting::OpenFileGlobal(const std::string& NomeFile, bool& DatiModificati, bool StatoUscitaForm,
                                      bool IgnoraOggetti, std::string* Errore) {
    DatiModificati = false;
    // Only a regular file is read: a folder or a FIFO given in its place is refused, never waited on.
    std::string contenuto, errore;
    if (!Leggi_File_Regolare(NomeFile, contenuto, errore)) {
        if (Errore) *Errore = "the settings file '" + NomeFile + "' cannot be read: " + errore;
        ScriviLog("GlobalSetting.dat: cannot open '" + NomeFile + "': " + errore, Tipo_Log::Semplice);
        return false;
    }
    std::vector<std::string> rifiutati;
    // Set only for this read, so LeggiRiga refuses bad sender values here; a lone LeggiRiga call
    // only logs and skips them.
    Valori_Rifiutati_ = &rifiutati;
    Leggi_Record_Impostazioni(contenuto, DatiModificati, StatoUscitaForm, IgnoraOggetti);
    Valori_Rifiutati_ = nullptr;
    if (!rifiutati.empty()) {
        if (Errore) *Errore = "in the settings file '" + NomeFile + "', " + rifiutati.front();
        for (const std::string& r : rifiutati)
            ScriviLog("GlobalSetting.dat: " + r, Tipo_Log::Semplice);
        return false;
    }

    auto& g = GlobalSetting;
    // Automatic modes override whatever the file held, once the whole file is read.
    if (g.General_DNS_Mode == 0) Rileva_Server_DNS(g.General_DNS1, g.General_DNS2);
    if (g.General_SMTP_Mode == 0) Rileva_HELO_E_MAIL_FROM(g.General_HELO, g.General_MAIL_FROM);
    if (g.Performance_Mode == 0) {
        g.Performance_Response_Time = Preset_Response_Time;
        g.Performance_Final_TimeOut = Preset_Final_TimeOut;
        g.Performance_Max_Email = Preset_Max_Email;
        g.Performance_Refresh_Email = Preset_Refresh_Email;
    }
    RiempiArrayLingua();
    return true;
}

// A control that is disabled, or sits in a disabled frame, saves as empty text.
std::string FrmGlobalSetting::Testo_Se_Abilitato(const std::string& Nome) const {
    const Controllo* c = Trova(Nome);
    return (c && Utilizzabile(Nome)) ? c->Testo : std::string();
}

// Builds the whole file from the form in a fixed order with CR LF line ends; GlobalSetting is not
// changed. Options save their selected index, checkboxes 0 or 1, texts only when usable.
bool FrmGlobalSetting::SaveFileGlobal(const std::string& NomeFile) {
    // The Trova results are used unchecked, so every name listed must exist in the constructor.
    auto valore = [&](const char* nome) { return std::to_string(Trova(nome)->Valore); };
    auto opzione = [&](const char* nome) { return std::to_string(Return_Opt_Value(nome)); };
    const std::pair<const char*, std::string> righe[] = {
        {"General_DNS_Mode", opzione("OptDnsAutodetect")},
        {"General_SMTP_Mode", opzione("OptSmtpAutodetect")},
        {"General_DNS1", Testo_Se_Abilitato("TxtDnsP")},
        {"General_DNS2", Testo_Se_Abilitato("TxtDNSs")},
        {"General_HELO", Testo_Se_Abilitato("TxtHelo")},
        {"General_MAIL_FROM", Testo_Se_Abilitato("TxtMailFrom")},
        {"Performance_Mode", opzione("OptPrestazioni")},
        {"Performance_Response_Time", Testo_Se_Abilitato("TxtResponseTime")},
        {"Performance_Final_TimeOut", Testo_Se_Abilitato("TxtFinalTimeout")},
        {"Performance_Max_Email", Testo_Se_Abilitato("TxtMaxEmail")},
        {"Performance_Refresh_Email", Testo_Se_Abilitato("txtRefreshEmail")},
        {"Performance_Verify_Type", opzione("OptVerifyType")},
        {"MailingList_Create", valore("ChkCreateMailingList")},
        {"MailingList_Delete_Ivalid_Addresses", valore("ChkDeleteInvalidAdresses")},
        {"MailingList_Delete_Uncertan_Addresses", valore("ChkDeleteUncertainAddress")},
        {"MailingList_Delete_Mode", opzione("OptDeleteType")},
        {"MailingList_Delete_Only_Field_Mode", opzione("OptDeleteFieldValueType")},
        {"MailingList_Overwrite_Mode", valore("ChkOverwrite")},
        {"Language", std::to_string(GlobalSetting.Language)},
        {"Log_Update_Mode", valore("ChkLog")},
        {"Log_Max_File_Size", Testo_Se_Abilitato("txtLog")},
        // After the design's lines, so that they stay as they were.
        {"Performance_AcceptAll_Check", valore("ChkAcceptAll")},
    };
    std::string contenuto;
    for (const auto& [chiave, v] : righe)
        contenuto += std::string(chiave) + " = " + v + "\r\n";
    // Written only when the box holds more than spaces and tabs, and trimmed; a file without them
    // reads as a direct connection.
    for (const auto& [chiave, controllo] :
         {std::pair{"General_Proxy", "TxtProxy"}, std::pair{"General_Proxy_User", "TxtProxyUser"}})
        if (const Controllo* c = Trova(controllo); c && !Senza_Spazi(c->Testo).empty())
            contenuto += std::string(chiave) + " = " + std::string(Senza_Spazi(c->Testo)) + "\r\n";
    // Written only for a value other than the default, so a file without the line keeps following
    // the default.
    if (GlobalSetting.Performance_Max_Per_Server >= 1 &&
        GlobalSetting.Performance_Max_Per_Server != Predefinito_Max_Per_Server)
        contenuto +=
            "Performance_Max_Per_Server = " + std::to_string(GlobalSetting.Performance_Max_Per_Server) +
            "\r\n";
    std::string errore;
    // A failed write is logged and gives false; the form keeps its values.
    if (!Scrivi_File_Atomico(NomeFile, contenuto, errore)) {
        ScriviLog("GlobalSetting.dat: cannot write '" + NomeFile + "': " + errore, Tipo_Log::Semplice);
        return false;
    }
    return true;
}

} // namespace orvalis
