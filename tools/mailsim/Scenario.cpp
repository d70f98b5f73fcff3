/*
 * Reads a scenario text into a Scenario. Global directives (DNS address, ports, idle limit) come
 * first, then [domain] and [reverse] sections describing DNS answers and [server] sections
 * describing SMTP behaviour for each step. A Parser keeps the current section and the names
 * already used, and sends each trimmed line to Global, Domain or Server, which edit the section
 * most recently pushed by Header. The first error stops the read and comes back as "file:line:
 * message". The file also holds helpers used across the program: step names, lowercasing, IPv4
 * checks, reverse names and domain lookup with a "*" fallback.
 */
#include "tools/mailsim/Scenario.h"

#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace orvalis::mailsim {

namespace {

// Indexed by the Step value, so the order must match the enum; StepName and StepFromName both rely
// on it. "ehlo" is not listed here because StepFromName maps it to Helo itself.
const char* const kStepNames[kStepCount] = {"greeting", "helo", "mail", "rcpt", "data",
                                            "rset",     "noop", "quit", "other"};

// Strips only space, tab and CR from both ends; CR is included so CRLF files parse like LF files.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Splits off the first blank-separated word of `rest`; `rest` keeps what follows, trimmed.
std::string NextWord(std::string& rest) {
    // Splits at space or tab only, e.g. "mx 10 mail.example" gives "mx" and leaves "10
    // mail.example". A leading blank gives an empty word, but the following Trim still consumes
    // that blank, so Words always makes progress.
    size_t i = 0;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t')
        ++i;
    std::string word = rest.substr(0, i);
    rest = Trim(rest.substr(i));
    return word;
}

std::vector<std::string> Words(std::string rest) {
    std::vector<std::string> out;
    while (!rest.empty())
        out.push_back(NextWord(rest));
    return out;
}

// from_chars must consume the whole text, so "12x", " 12" and "+12" are rejected. Out-of-range and
// overflowing values also return false, and `out` is left untouched on any failure.
bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty()) return false;
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

// A name the DNS server can put on the wire: labels of 1 to 63 bytes, at most 253 in all.
bool IsEncodableName(const std::string& name) {
    // Each label between dots is checked: an empty label (from "a..b" or a leading dot) fails, and
    // so does any byte at or below space or at or above 0x7f. For example "mail.example" passes
    // with labels of 4 and 7 bytes.
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        size_t len = (dot == std::string::npos ? name.size() : dot) - start;
        if (len == 0 || len > 63) return false;
        for (size_t i = start; i < start + len; ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c <= ' ' || c >= 0x7f) return false;
        }
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// Lowercases the name and drops one trailing dot, so "Mail.Example." becomes "mail.example". A
// lone "." is kept as it is, and it then fails IsEncodableName, which is why the mx directive
// tests for "." separately.
std::string NormaliseName(std::string name) {
    name = Lower(std::move(name));
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

// Checks the full IPv4 syntax first, then the textual "127." prefix.
bool IsLoopback(const std::string& text) {
    return IsDottedIpv4(text) && text.rfind("127.", 0) == 0;
}

// Text escapes: "\n" separates reply lines (kept as '\n'), "\r" and "\t" are themselves, "\xHH" a
// byte, "\\" a backslash. Any other backslash stays as it is.
std::string Unescape(const std::string& text) {
    // A backslash at the very end, or one followed by an unknown letter or an incomplete \x
    // escape, is copied as is. The next character is then handled on the following pass.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char n = text[i + 1];
        if (n == 'n') {
            out += '\n';
            ++i;
        } else if (n == 'r') {
            out += '\r';
            ++i;
        } else if (n == 't') {
            out += '\t';
            ++i;
        } else if (n == '\\') {
            out += '\\';
            ++i;
        } else if (n == 'x' && i + 3 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            // The two hex digits after "\x" become one byte, and i skips past all three escape
            // characters.
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

// Holds the Scenario being filled and the current line number, which ParseScenario advances. The
// two sets span all sections, so a domain or server address repeated anywhere in the file is an
// error.
struct Parser {
    explicit Parser(Scenario& scenario) : sc(scenario) {}
    Scenario& sc;
    int line = 0;
    std::string error;
    enum class Section { Global, Domain, Server } section = Section::Global;
    std::set<std::string> domainNames, serverAddresses;

    // Keeps only the first message and returns false, so callers can write `return Fail(...)`.
    bool Fail(const std::string& text) {
        if (error.empty()) error = text;
        return false;
    }

    bool Number(const std::string& word, long long low, long long high, long long& out, const char* what) {
        if (!ParseInt(word, low, high, out))
            return Fail(std::string("expected ") + what + " (" + std::to_string(low) + " to " +
                        std::to_string(high) + "), found '" + word + "'");
        return true;
    }

    bool Address(const std::string& word, std::string& out) {
        if (!IsLoopback(word)) return Fail("'" + word + "' is not a 127.x.y.z loopback address");
        out = word;
        return true;
    }

    // Stores the normalised form but quotes the word as written in the error.
    bool Name(const std::string& word, std::string& out) {
        std::string n = NormaliseName(word);
        if (!IsEncodableName(n))
            return Fail("'" + word + "' is not a valid DNS name (labels of 1 to 63 characters, 253 in all)");
        out = n;
        return true;
    }

    // "CODE TEXT": a three-digit code from 200 to 599 and the text after it.
    bool Reply(std::string rest, ReplyTemplate& out) {
        // The three-character check rejects forms like "0250" that parse to an accepted value. The
        // text is unescaped and split on newlines: "250 ok\nsize" gives lines "ok" and "size". An
        // empty text gives one empty line, and a trailing "\n" gives an empty last line.
        std::string codeWord = NextWord(rest);
        long long code = 0;
        if (!ParseInt(codeWord, 200, 599, code) || codeWord.size() != 3)
            return Fail("expected a reply code from 200 to 599, found '" + codeWord + "'");
        out = ReplyTemplate{};
        out.code = static_cast<int>(code);
        std::string text = Unescape(rest);
        size_t start = 0;
        while (true) {
            size_t nl = text.find('\n', start);
            out.lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return true;
    }

    bool StepWord(const std::string& word, Step& out) {
        auto s = StepFromName(word);
        if (!s)
            return Fail("unknown step '" + word +
                        "' (greeting, helo, ehlo, mail, rcpt, data, rset, noop, quit or other)");
        out = *s;
        return true;
    }

    // The ports and the idle limit parse the whole rest, so any extra word after the number fails
    // ParseInt.
    bool Global(const std::string& key, const std::string& rest) {
        long long n = 0;
        if (key == "dns") {
            auto w = Words(rest);
            if (w.size() != 1) return Fail("'dns' takes one address");
            return Address(w[0], sc.dnsAddress);
        }
        if (key == "dns-port" || key == "smtp-port") {
            if (!Number(rest, 1, 65535, n, "a port")) return false;
            (key == "dns-port" ? sc.dnsPort : sc.smtpPort) = static_cast<int>(n);
            return true;
        }
        if (key == "idle-limit") {
            if (!Number(rest, 1, 3600000, n, "milliseconds")) return false;
            sc.idleLimitMs = static_cast<int>(n);
            return true;
        }
        return Fail("unknown directive '" + key + "' before the first section");
    }

    bool Domain(const std::string& key, std::string rest) {
        // back() is valid here because the Domain section is only entered through Header, which
        // pushes a DomainBehaviour; if Header fails instead, parsing has already stopped.
        DomainBehaviour& d = sc.domains.back();
        auto w = Words(std::move(rest));
        long long n = 0;
        // The flag directives below set their field before calling noArgs; a stray value still
        // ends the parse, so the early write has no effect.
        auto noArgs = [&]() { return w.empty() ? true : Fail("'" + key + "' takes no value"); };
        auto oneArg = [&]() { return w.size() == 1 ? true : Fail("'" + key + "' takes one value"); };
        if (key == "mx") {
            if (w.size() != 2) return Fail("'mx' takes a preference and an exchanger name");
            MxRecord r;
            // "." is the root: "mx 0 ." is the null MX of RFC 7505 (the domain accepts no mail).
            if (!Number(w[0], 0, 65535, n, "a preference") || (w[1] != "." && !Name(w[1], r.exchange)))
                return false;
            // The preference was range-checked to 0..65535, so the narrowing is exact. For "." the
            // exchange keeps its default value.
            r.preference = static_cast<uint16_t>(n);
            d.mx.push_back(r);
            return true;
        }
        if (key == "a") {
            if (!oneArg()) return false;
            if (!IsDottedIpv4(w[0])) return Fail("'" + w[0] + "' is not a dotted IPv4 address");
            d.a.push_back(w[0]);
            return true;
        }
        if (key == "ptr" || key == "cname") {
            std::string name;
            if (!oneArg() || !Name(w[0], name)) return false;
            if (key == "ptr")
                d.ptr.push_back(name);
            else
                d.cname = name;
            return true;
        }
        if (key == "rcode") {
            if (!oneArg()) return false;
            // Names are matched case-insensitively. Anything else must be a number from 0 to 15,
            // the span of the four-bit rcode field.
            static const std::map<std::string, int> names = {{"noerror", 0},  {"formerr", 1}, {"servfail", 2},
                                                             {"nxdomain", 3}, {"notimp", 4},  {"refused", 5}};
            auto it = names.find(Lower(w[0]));
            if (it != names.end()) {
                d.rcode = it->second;
                return true;
            }
            if (!Number(w[0], 0, 15, n, "an rcode or noerror/formerr/servfail/nxdomain/notimp/refused"))
                return false;
            d.rcode = static_cast<int>(n);
            return true;
        }
        if (key == "nxdomain" || key == "servfail" || key == "refused") {
            // These shorthands write the same rcode field as "rcode", so whichever line comes last
            // wins.
            d.rcode = key == "nxdomain" ? 3 : key == "servfail" ? 2 : 5;
            return noArgs();
        }
        if (key == "no-ra") {
            d.recursionAvailable = false;
            return noArgs();
        }
        if (key == "tc") {
            d.truncatedBit = true;
            return noArgs();
        }
        if (key == "pointer-loop") {
            d.pointerLoop = true;
            return noArgs();
        }
        if (key == "silent") {
            d.silent = true;
            return noArgs();
        }
        if (key == "wrong-id") {
            d.wrongId = true;
            return noArgs();
        }
        if (key == "pad") {
            if (w.size() > 1) return Fail("'pad' takes at most one offset");
            // With no argument the padding target is 256; an argument replaces it with a value
            // from 1 to 3000.
            d.padTo = 256;
            if (w.size() == 1) {
                if (!Number(w[0], 1, 3000, n, "an offset")) return false;
                d.padTo = static_cast<int>(n);
            }
            return true;
        }
        if (key == "truncate") {
            if (!oneArg() || !Number(w[0], 0, 65535, n, "a byte count")) return false;
            d.truncateTo = static_cast<int>(n);
            return true;
        }
        if (key == "delay") {
            if (!oneArg() || !Number(w[0], 0, 600000, n, "milliseconds")) return false;
            d.delayMs = static_cast<int>(n);
            return true;
        }
        if (key == "from") {
            if (!oneArg()) return false;
            return Address(w[0], d.fromAddress);
        }
        return Fail("unknown directive '" + key + "' in a domain section");
    }

    bool Server(const std::string& key, std::string rest) {
        ServerBehaviour& s = sc.servers.back();
        long long n = 0;
        // Step names are tried before the other keys; none of the server directive names below is
        // a step name, so the two sets never clash.
        if (auto step = StepFromName(key)) {
            ReplyTemplate r;
            if (!Reply(rest, r)) return false;
            // A DATA reply must be a refusal, so codes from 200 to 399 are rejected here and raw
            // replies for DATA are rejected below.
            if (*step == Step::Data && r.code < 400)
                return Fail("DATA is always refused: its reply code must be 400 or more");
            s.steps[static_cast<int>(*step)].reply = r;
            return true;
        }
        if (key == "raw") {
            std::string stepWord = NextWord(rest);
            Step step{};
            if (!StepWord(stepWord, step)) return false;
            if (step == Step::Data) return Fail("DATA is always refused: it cannot have a raw reply");
            if (rest.empty()) return Fail("'raw' needs the bytes to send");
            ReplyTemplate r;
            r.raw = true;
            // Raw bytes are unescaped but not split into lines, unlike a CODE TEXT reply.
            r.rawBytes = Unescape(rest);
            s.steps[static_cast<int>(step)].reply = r;
            return true;
        }
        if (key == "size") {
            auto w = Words(rest);
            Step step{};
            if (w.size() != 2) return Fail("'size' takes a step and a byte count");
            // The exact size must fall between 6 bytes and 1<<20 (1048576) bytes.
            if (!StepWord(w[0], step) || !Number(w[1], 6, 1 << 20, n, "a byte count")) return false;
            s.steps[static_cast<int>(step)].exactSize = static_cast<int>(n);
            return true;
        }
        if (key == "delay") {
            auto w = Words(rest);
            // A single number sets the delay for the whole server; a step followed by a number
            // sets only that step's delay.
            if (w.size() == 1) {
                if (!Number(w[0], 0, 600000, n, "milliseconds")) return false;
                s.delayMs = static_cast<int>(n);
                return true;
            }
            Step step{};
            if (w.size() != 2) return Fail("'delay' takes milliseconds, or a step and milliseconds");
            if (!StepWord(w[0], step) || !Number(w[1], 0, 600000, n, "milliseconds")) return false;
            s.steps[static_cast<int>(step)].delayMs = static_cast<int>(n);
            return true;
        }
        if (key == "silent" || key == "close" || key == "reset") {
            auto w = Words(rest);
            // With no step given, the action applies to the greeting. A later silent, close or
            // reset line for the same step overwrites the earlier one.
            Step step = Step::Greeting;
            if (w.size() > 1) return Fail("'" + key + "' takes at most one step");
            if (w.size() == 1 && !StepWord(w[0], step)) return false;
            s.steps[static_cast<int>(step)].action = key == "silent"  ? StepAction::Silent
                                                     : key == "close" ? StepAction::Close
                                                                      : StepAction::Reset;
            return true;
        }
        if (key == "name") {
            // The name must be a single word and keeps its case as written.
            if (rest.empty() || rest.find_first_of(" \t") != std::string::npos)
                return Fail("'name' takes one host name");
            s.name = rest;
            return true;
        }
        if (key == "accept") {
            auto w = Words(rest);
            if (w.empty()) return Fail("'accept' takes 'all' or a list of mailboxes");
            // "all" in any case sets acceptAll. A list clears acceptAll and adds lowercased
            // mailboxes with no reply of their own; any mailbox rules already present are kept in
            // both cases.
            if (w.size() == 1 && Lower(w[0]) == "all") {
                s.acceptAll = true;
                return true;
            }
            s.acceptAll = false;
            for (auto& m : w) {
                if (m.find('@') == std::string::npos) return Fail("'" + m + "' is not a mailbox (no '@')");
                std::string key2 = Lower(m);
                s.mailbox[key2] = MailboxRule{key2, std::nullopt};
            }
            return true;
        }
        if (key == "mailbox") {
            // An empty or '@'-less address is refused. The optional reply after it is read as CODE
            // TEXT, and a later line for the same lowercased address replaces this rule.
            std::string m = NextWord(rest);
            if (m.find('@') == std::string::npos) return Fail("'" + m + "' is not a mailbox (no '@')");
            MailboxRule rule{Lower(m), std::nullopt};
            if (!rest.empty()) {
                ReplyTemplate r;
                if (!Reply(rest, r)) return false;
                rule.reply = r;
            }
            s.mailbox[rule.address] = rule;
            return true;
        }
        if (key == "unknown") {
            ReplyTemplate r;
            if (!Reply(rest, r)) return false;
            s.unknownReply = r;
            return true;
        }
        if (key == "greylist") {
            // The attempt count comes first, from 1 to 1000000; the refusal reply after it is
            // optional.
            std::string count = NextWord(rest);
            if (!Number(count, 1, 1000000, n, "a number of attempts")) return false;
            s.greylistCount = static_cast<int>(n);
            if (!rest.empty()) {
                ReplyTemplate r;
                if (!Reply(rest, r)) return false;
                s.greylistReply = r;
            }
            return true;
        }
        if (key == "talk") {
            auto w = Words(rest);
            // With no value the talk time is 2000 ms; a value from 1 to 600000 replaces it.
            s.talkMs = 2000;
            if (w.size() > 1) return Fail("'talk' takes at most one duration");
            if (w.size() == 1) {
                if (!Number(w[0], 1, 600000, n, "milliseconds")) return false;
                s.talkMs = static_cast<int>(n);
            }
            return true;
        }
        if (key == "refuse") {
            if (!rest.empty()) return Fail("'refuse' takes no value");
            s.refuse = true;
            return true;
        }
        if (key == "blackhole") {
            if (!rest.empty()) return Fail("'blackhole' takes no value");
            s.blackhole = true;
            return true;
        }
        if (key == "idle-limit") {
            if (!Number(rest, 1, 3600000, n, "milliseconds")) return false;
            s.idleLimitMs = static_cast<int>(n);
            return true;
        }
        return Fail("unknown directive '" + key + "' in a server section");
    }

    bool Header(const std::string& inside) {
        std::string rest = Trim(inside);
        std::string kind = Lower(NextWord(rest));
        auto names = Words(rest);
        if (names.empty()) return Fail("section [" + kind + "] needs at least one name or address");
        // The section kind is matched in lowercase. Names from both [domain] and [reverse] go into
        // the same set, so a name cannot appear in two sections of either kind.
        if (kind == "domain" || kind == "reverse") {
            section = Section::Domain;
            DomainBehaviour d;
            d.line = line;
            for (auto& w : names) {
                std::string n;
                if (kind == "reverse") {
                    // A reverse section lists IPv4 addresses, stored as their in-addr.arpa names.
                    // "*" is accepted only in [domain], since it is not an address.
                    n = ReverseName(w);
                    if (n.empty()) return Fail("'" + w + "' is not a dotted IPv4 address");
                } else if (w == "*") {
                    n = "*";
                } else if (!Name(w, n)) {
                    return false;
                }
                if (!domainNames.insert(n).second) return Fail("domain '" + n + "' is described twice");
                d.names.push_back(n);
            }
            sc.domains.push_back(d);
            return true;
        }
        if (kind == "server") {
            section = Section::Server;
            ServerBehaviour s;
            s.line = line;
            for (auto& w : names) {
                std::string a;
                // Server addresses must be loopback and appear only once across all server
                // sections.
                if (!Address(w, a)) return false;
                if (!serverAddresses.insert(a).second) return Fail("server " + a + " is described twice");
                s.addresses.push_back(a);
            }
            sc.servers.push_back(s);
            return true;
        }
        return Fail("unknown section [" + kind + "] (domain, reverse or server)");
    }

    bool Line(const std::string& raw) {
        std::string text = Trim(raw);
        // A '#' comment must begin the trimmed line; a '#' later in a line is part of the value.
        if (text.empty() || text[0] == '#') return true;
        if (text[0] == '[') {
            if (text.back() != ']') return Fail("a section header must end with ']'");
            // "[]" reaches Header as an empty string and fails for want of a name. A lone "["
            // fails the ']' test above, so substr always has at least two characters to strip.
            return Header(text.substr(1, text.size() - 2));
        }
        std::string rest = text;
        // Keys are lowercased, so directives are case-insensitive, while the rest of the line
        // keeps its case.
        std::string key = Lower(NextWord(rest));
        switch (section) {
        case Section::Global:
            return Global(key, rest);
        case Section::Domain:
            return Domain(key, rest);
        case Section::Server:
            return Server(key, rest);
        }
        // Not reached for the three sections above.
        return false;
    }
};

} // namespace

const char* StepName(Step step) {
    int i = static_cast<int>(step);
    // Returns "?" for any value outside the table.
    return i >= 0 && i < kStepCount ? kStepNames[i] : "?";
}

// Case-insensitive match, and "ehlo" is an alias for Helo.
std::optional<Step> StepFromName(const std::string& name) {
    std::string n = Lower(name);
    if (n == "ehlo") return Step::Helo;
    for (int i = 0; i < kStepCount; ++i)
        if (n == kStepNames[i]) return static_cast<Step>(i);
    return std::nullopt;
}

std::string Lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsDottedIpv4(const std::string& text) {
    in_addr a{};
    if (text.empty() || text.size() > 15 || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    return true;
}

std::string ReverseName(const std::string& ipv4) {
    in_addr a{};
    // `a` is filled again here because IsDottedIpv4 converts into its own local copy.
    if (!IsDottedIpv4(ipv4) || inet_pton(AF_INET, ipv4.c_str(), &a) != 1) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    return std::to_string(b[3]) + "." + std::to_string(b[2]) + "." + std::to_string(b[1]) + "." +
           std::to_string(b[0]) + ".in-addr.arpa";
}

// An exact match is returned at once, wherever it sits, and beats "*". The duplicate check in
// Header allows at most one "*" section, and nullptr comes back when neither matches.
const DomainBehaviour* Scenario::FindDomain(const std::string& name) const {
    std::string n = NormaliseName(name);
    const DomainBehaviour* fallback = nullptr;
    for (const auto& d : domains)
        for (const auto& dn : d.names) {
            if (dn == n) return &d;
            if (dn == "*") fallback = &d;
        }
    return fallback;
}

ParseResult ParseScenario(const std::string& text, const std::string& fileName, Scenario& out) {
    // The output is reset before parsing. On an error it keeps whatever the earlier lines built,
    // and ok is set only after every line has parsed.
    out = Scenario{};
    Parser p(out);
    std::istringstream in(text);
    std::string raw;
    ParseResult r;
    while (std::getline(in, raw)) {
        ++p.line;
        // A line holding a NUL byte is refused outright, before any directive parsing.
        if (raw.find('\0') != std::string::npos) {
            p.Fail("the line holds a NUL byte");
        } else {
            p.Line(raw);
        }
        if (!p.error.empty()) {
            r.line = p.line;
            r.message = fileName + ":" + std::to_string(p.line) + ": " + p.error;
            return r;
        }
    }
    r.ok = true;
    return r;
}

ParseResult LoadScenario(const std::string& path, Scenario& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ParseResult r;
        r.message = path + ":0: cannot read the scenario file";
        return r;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    return ParseScenario(ss.str(), path, out);
}

} // namespace orvalis::mailsim
