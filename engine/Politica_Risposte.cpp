#include "engine/Politica_Risposte.h"

#include "engine/Esiti.h"
#include "engine/ModuloVerificaEmail.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

namespace orvalis {
namespace {

// ---- Words a reply is read for ---------------------------------------------------------------------
// Searched anywhere in the whole reply, every line, without regard to letter case.

// A refusal of us, not of the mailbox: a blocklist, a reputation, a policy, our address or HELO,
// a rate, a temporary condition. A reply that names one never makes an address invalid.
constexpr std::array Parole_Blocco = {
    "block",
    "blacklist",
    "black list",
    "denylist",
    "deny list",
    "rbl",
    "dnsbl",
    "spamhaus",
    "spamcop",
    "sorbs",
    "cloudmark",
    "barracuda",
    "reputation",
    "banned",
    "policy",
    "policies",
    "spam",
    "junk",
    "abuse",
    "rate limit",
    "ratelimit",
    "rate-limit",
    "too many",
    "too fast",
    "relay access",
    "relaying",
    "not permitted to relay",
    "access denied",
    "client host",
    "your ip",
    "ip address",
    "listed",
    "listing",
    "sender",
    "spf",
    "dmarc",
    "dkim",
    "helo",
    "ehlo",
    "reverse dns",
    "rdns",
    "ptr record",
    "greylist",
    "graylist",
    "try again",
    "try later",
    "temporar",
    "deferred",
    "authenticat",
    "not authorized",
    "unauthorized",
    "dynamic ip",
    "dial-up",
    "dialup",
    "residential",
    "service unavailable",
};

// A full mailbox: it exists, it cannot take mail now.
constexpr std::array Parole_Casella_Piena = {
    "quota",          "mailbox full",   "mailbox is full", "full mailbox",     "inbox is full",
    "inbox full",     "out of storage", "storage space",   "exceeded storage", "mailbox size exceeded",
    "account is full"};

// A mailbox that does not exist, said in words by servers that give no enhanced code.
constexpr std::array Parole_Utente_Sconosciuto = {
    "user unknown",        "unknown user",       "no such user",      "no such mailbox",   "does not exist",
    "doesn't exist",       "recipient unknown",  "unknown recipient", "mailbox not found", "user not found",
    "recipient not found", "address unknown",    "invalid recipient", "no mailbox",        "unknown mailbox",
    "not a valid mailbox", "unrouteable address"};

// A temporary reply says the mailbox does not exist only with the designed phrase.
constexpr std::array Parole_Utente_Sconosciuto_Temporaneo = {"user unknown"};

constexpr std::array Frase_Gmail = {"The Gmail user you are trying to contact is receiving"};
// A reply that begins so ends the conversation at once.
constexpr std::string_view Frase_Lista_Nera = "550 mail not accepted from bl";

bool Contiene(std::string_view Testo, std::string_view Cercato) {
    if (Cercato.empty()) return true;
    return std::search(Testo.begin(), Testo.end(), Cercato.begin(), Cercato.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != Testo.end();
}

template <std::size_t N> bool Contiene_Una(std::string_view Testo, const std::array<const char*, N>& Parole) {
    return std::any_of(Parole.begin(), Parole.end(), [&](const char* p) { return Contiene(Testo, p); });
}

// ---- The table --------------------------------------------------------------------------------------

// Steps a case applies to.
enum Passi : std::uint8_t {
    Saluto = 1,
    HELO = 2,
    MAIL_FROM = 4,
    RCPT_TO = 8,
    Prima_Di_RCPT = Saluto | HELO | MAIL_FROM,
    Ogni_Passo = Saluto | HELO | MAIL_FROM | RCPT_TO,
};

// What the text must say for a case to apply.
enum class Testo : std::uint8_t {
    Qualsiasi,
    Blocco,                        // names a block, a policy, a rate or a temporary condition
    Casella_Piena,                 // names a full mailbox
    Utente_Sconosciuto,            // says the mailbox does not exist
    Utente_Sconosciuto_Temporaneo, // the designed phrase of a temporary "user unknown"
    Frasi_Di_Rifiuto,              // one of the designed rejection phrases
    Gmail,                         // the designed phrase of a mailbox receiving too fast
    Lista_Nera,                    // the designed blacklist reply
};

// The outcome by code alone, as the designed code table gives it, but never invalid: used where the
// reply said nothing that tells the mailbox does not exist.
constexpr std::uint8_t Secondo_Il_Codice = 255;

struct Caso {
    const char* Nome;
    std::uint8_t Passi;
    // Codes, blank-separated: "550", or a class "4xx", or "*" for any.
    const char* Codici;
    // Enhanced codes, blank-separated: "x.1.1" (any class), "x.7.*" (a whole subject), "*" any, "-"
    // none or a generic one (x.0.*, x.2.0, x.5.0: they say nothing of their own).
    const char* Esteso;
    Testo Dice;
    std::uint8_t Esito;
};

// Read top down; the first case that applies decides.
constexpr Caso Tabella[] = {
    // The designed fixed texts, at any step and whatever the code.
    {"blacklist reply", Ogni_Passo, "*", "*", Testo::Lista_Nera, Esiti::Rifiuto_Politica},
    {"designed rejection phrase", Ogni_Passo, "*", "*", Testo::Frasi_Di_Rifiuto, Esiti::Rifiuto_Politica},
    {"receiving too fast", Ogni_Passo, "*", "*", Testo::Gmail, Esiti::Rifiuto_Temporaneo},
    // Accepted (the designed codes of acceptance, whichever was expected).
    {"accepted", Ogni_Passo, "220 250", "*", Testo::Qualsiasi, Esiti::Valido},
    // Before RCPT TO nothing is said about the mailbox.
    {"temporary refusal before RCPT", Prima_Di_RCPT, "421 450", "*", Testo::Qualsiasi,
     Esiti::Rifiuto_Temporaneo},
    {"refused before RCPT", Prima_Di_RCPT, "4xx 5xx", "*", Testo::Qualsiasi, Esiti::Rifiuto_Politica},
    {"unexpected before RCPT", Prima_Di_RCPT, "*", "*", Testo::Qualsiasi, Esiti::Risposta_Inattesa},
    // RCPT TO: a full mailbox exists.
    {"mailbox full (x.2.2)", RCPT_TO, "4xx 5xx", "x.2.2", Testo::Qualsiasi, Esiti::Risposta_552},
    {"mailbox full (words)", RCPT_TO, "4xx 5xx", "*", Testo::Casella_Piena, Esiti::Risposta_552},
    {"552 naming no full mailbox", RCPT_TO, "552", "*", Testo::Utente_Sconosciuto, Esiti::Risposta_Inattesa},
    {"552 exceeded storage", RCPT_TO, "552", "*", Testo::Qualsiasi, Esiti::Risposta_552},
    // Security and policy, blocks of us.
    {"security or policy (x.7.x)", RCPT_TO, "5xx", "x.7.*", Testo::Qualsiasi, Esiti::Rifiuto_Politica},
    {"permanent refusal naming a block", RCPT_TO, "5xx", "*", Testo::Blocco, Esiti::Rifiuto_Politica},
    {"temporary reply naming a block", RCPT_TO, "4xx", "*", Testo::Blocco, Secondo_Il_Codice},
    // The mailbox does not exist.
    {"bad mailbox syntax (501)", RCPT_TO, "501", "x.1.3 -", Testo::Qualsiasi, Esiti::Risposta_501},
    {"no such mailbox (enhanced)", RCPT_TO, "5xx", "x.1.0 x.1.1 x.1.3 x.1.6 x.1.10 x.2.1", Testo::Qualsiasi,
     Esiti::Utente_Sconosciuto},
    {"no such mailbox, temporary (x.1.1)", RCPT_TO, "4xx", "x.1.1", Testo::Qualsiasi,
     Esiti::Utente_Sconosciuto},
    {"user unknown, temporary", RCPT_TO, "450", "-", Testo::Utente_Sconosciuto_Temporaneo,
     Esiti::Utente_Sconosciuto},
    {"any other temporary reply", RCPT_TO, "4xx", "*", Testo::Qualsiasi, Secondo_Il_Codice},
    {"no such mailbox (511 550 551)", RCPT_TO, "511 550 551", "-", Testo::Qualsiasi,
     Esiti::Utente_Sconosciuto},
    {"no such mailbox (553 in words)", RCPT_TO, "553", "-", Testo::Utente_Sconosciuto,
     Esiti::Utente_Sconosciuto},
    {"refused for another reason", RCPT_TO, "5xx", "*", Testo::Qualsiasi, Secondo_Il_Codice},
    {"unexpected reply", RCPT_TO, "*", "*", Testo::Qualsiasi, Esiti::Risposta_Inattesa},
};

bool Codice_Applicabile(const char* Codici, int Codice) {
    std::string_view resto(Codici);
    while (!resto.empty()) {
        const auto fine = std::min(resto.find(' '), resto.size());
        const std::string_view p = resto.substr(0, fine);
        resto.remove_prefix(std::min(fine + 1, resto.size()));
        if (p == "*") return true;
        if (p.size() == 3 && p.substr(1) == "xx" && Codice / 100 == p[0] - '0') return true;
        if (p.size() == 3 && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            Codice == (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0'))
            return true;
    }
    return false;
}

// The enhanced code's subject and detail ("5.1.10" -> "1", "10").
void Parti_Esteso(std::string_view Esteso, std::string_view& Soggetto, std::string_view& Dettaglio) {
    const auto p1 = Esteso.find('.');
    const auto p2 = Esteso.find('.', p1 + 1);
    Soggetto = Esteso.substr(p1 + 1, p2 - p1 - 1);
    Dettaglio = Esteso.substr(p2 + 1);
}

bool Esteso_Generico(std::string_view Esteso) {
    if (Esteso.empty()) return true;
    std::string_view s, d;
    Parti_Esteso(Esteso, s, d);
    return s == "0" || (s == "2" && d == "0") || (s == "5" && d == "0");
}

bool Esteso_Applicabile(const char* Modelli, std::string_view Esteso) {
    std::string_view resto(Modelli);
    while (!resto.empty()) {
        const auto fine = std::min(resto.find(' '), resto.size());
        const std::string_view p = resto.substr(0, fine);
        resto.remove_prefix(std::min(fine + 1, resto.size()));
        if (p == "*") return true;
        if (p == "-") {
            if (Esteso_Generico(Esteso)) return true;
            continue;
        }
        if (Esteso.empty()) continue;
        std::string_view s, d, ms, md;
        Parti_Esteso(Esteso, s, d);
        Parti_Esteso(p, ms, md);
        if (s == ms && (md == "*" || d == md)) return true;
    }
    return false;
}

bool Testo_Applicabile(Testo Dice, std::string_view T) {
    switch (Dice) {
    case Testo::Qualsiasi:
        return true;
    case Testo::Blocco:
        return Contiene_Una(T, Parole_Blocco);
    case Testo::Casella_Piena:
        return Contiene_Una(T, Parole_Casella_Piena);
    case Testo::Utente_Sconosciuto:
        return Contiene_Una(T, Parole_Utente_Sconosciuto);
    case Testo::Utente_Sconosciuto_Temporaneo:
        return Contiene_Una(T, Parole_Utente_Sconosciuto_Temporaneo);
    case Testo::Frasi_Di_Rifiuto:
        return Contiene_Una(T, Frasi_Di_Rifiuto);
    case Testo::Gmail:
        return Contiene_Una(T, Frase_Gmail);
    case Testo::Lista_Nera:
        return T.rfind(Frase_Lista_Nera, 0) == 0;
    }
    return false;
}

std::uint8_t Passo_Di(std::int16_t Fase) {
    switch (Fase) {
    case 0:
        return Saluto;
    case 1:
        return HELO;
    case 2:
        return MAIL_FROM;
    default:
        return RCPT_TO;
    }
}

bool Cifra(char c) {
    return c >= '0' && c <= '9';
}

// An enhanced code at P of T: class.subject.detail, 1 to 3 digits each, not followed by a digit or
// a dot.
std::string Esteso_A(std::string_view T, std::size_t P, int Classe) {
    if (P >= T.size() || T[P] - '0' != Classe || P + 1 >= T.size() || T[P + 1] != '.') return {};
    std::size_t i = P + 2;
    auto cifre = [&](std::size_t& j) {
        std::size_t n = 0;
        while (j < T.size() && Cifra(T[j]) && n < 4) {
            ++j;
            ++n;
        }
        return n;
    };
    const std::size_t n1 = cifre(i);
    if (n1 == 0 || n1 > 3 || i >= T.size() || T[i] != '.') return {};
    ++i;
    const std::size_t n2 = cifre(i);
    if (n2 == 0 || n2 > 3) return {};
    if (i < T.size() && (Cifra(T[i]) || T[i] == '.')) return {};
    return std::string(T.substr(P, i - P));
}

const Caso* Trova_Caso(std::int16_t Fase, std::string_view Risposta) {
    const Risposta_SMTP r = Scomponi_Risposta(Risposta);
    if (r.Codice < 0) return nullptr;
    const std::uint8_t passo = Passo_Di(Fase);
    for (const Caso& c : Tabella) {
        if (!(c.Passi & passo)) continue;
        if (!Codice_Applicabile(c.Codici, r.Codice)) continue;
        if (!Esteso_Applicabile(c.Esteso, r.Esteso)) continue;
        if (!Testo_Applicabile(c.Dice, r.Testo)) continue;
        return &c;
    }
    return nullptr;
}

} // namespace

Risposta_SMTP Scomponi_Risposta(std::string_view Risposta) {
    Risposta_SMTP r;
    r.Testo = Risposta;
    if (Risposta.size() < 3 || !Cifra(Risposta[0]) || !Cifra(Risposta[1]) || !Cifra(Risposta[2])) return r;
    r.Codice = (Risposta[0] - '0') * 100 + (Risposta[1] - '0') * 10 + (Risposta[2] - '0');
    // The enhanced code follows the code and its separator on the first line ("550 5.1.1 ..." or
    // "550-5.1.1 ..."); servers that put it elsewhere write it as "(#5.1.1)" (qmail).
    std::size_t p = 3;
    if (p < Risposta.size() && (Risposta[p] == ' ' || Risposta[p] == '-')) ++p;
    while (p < Risposta.size() && Risposta[p] == ' ')
        ++p;
    r.Esteso = Esteso_A(Risposta, p, r.Codice / 100);
    if (r.Esteso.empty()) {
        const std::string_view prima = Risposta.substr(0, Risposta.find('\n'));
        if (const auto h = prima.find("(#"); h != std::string_view::npos)
            r.Esteso = Esteso_A(Risposta, h + 2, r.Codice / 100);
    }
    return r;
}

std::uint8_t Giudica_Risposta(std::int16_t Fase, std::string_view Risposta) {
    const Caso* c = Trova_Caso(Fase, Risposta);
    if (!c) return Esiti::Risposta_Inattesa;
    if (c->Esito != Secondo_Il_Codice) return c->Esito;
    const std::uint8_t e = Aggiorna_Esito_Verifica(Scomponi_Risposta(Risposta).Codice);
    return e == Esiti::Utente_Sconosciuto || e == Esiti::Valido ? Esiti::Rifiuto_Politica : e;
}

std::string Testo_Per_Prova(std::string_view Testo) {
    static constexpr char Esa[] = "0123456789abcdef";
    std::string t;
    // A reply ends with its line end: it is no part of what it said.
    while (!Testo.empty() && (Testo.back() == '\n' || Testo.back() == '\r'))
        Testo.remove_suffix(1);
    for (const char c : Testo) {
        const auto b = static_cast<unsigned char>(c);
        std::string pezzo;
        if (c == '\n')
            pezzo = "\\n";
        else if (b < 0x20 || b == 0x7f)
            pezzo = std::string("\\x") + Esa[b >> 4] + Esa[b & 15];
        else
            pezzo = std::string(1, c);
        if (t.size() + pezzo.size() > Lunghezza_Massima_Prova) break;
        t += pezzo;
    }
    return t;
}

Prova_Esito Prova_Della_Risposta(std::int16_t Fase, std::string_view Risposta) {
    static constexpr const char* Passi_Nomi[] = {"greeting", "HELO", "MAIL FROM", "RCPT TO"};
    Prova_Esito p;
    p.Passo = Passi_Nomi[std::clamp<int>(Fase, 0, 3)];
    const Risposta_SMTP r = Scomponi_Risposta(Risposta);
    p.Codice = std::max(r.Codice, 0);
    p.Esteso = r.Esteso;
    p.Testo = Testo_Per_Prova(Risposta);
    return p;
}

Prova_Esito Prova_Della_Connessione(std::string_view Motivo) {
    Prova_Esito p;
    p.Passo = "connect";
    p.Testo = Testo_Per_Prova(Motivo);
    return p;
}

const char* Caso_Della_Risposta(std::int16_t Fase, std::string_view Risposta) {
    const Caso* c = Trova_Caso(Fase, Risposta);
    return c ? c->Nome : "no reply code";
}

} // namespace orvalis
