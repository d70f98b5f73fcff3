// The scenario of a simulated mail network: which names the DNS server knows and how it answers,
// which SMTP servers listen and how each one behaves. Read from a line-based text file (README.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::mailsim {

// ---------------------------------------------------------------- DNS

struct MxRecord {
    uint16_t preference = 0;
    std::string exchange; // a host name or a dotted 127.x address
};

// How the DNS server answers for one name.
struct DomainBehaviour {
    std::vector<std::string> names;   // lower case, no trailing dot; "*" is the default for unknown names
    std::vector<MxRecord> mx;         // in the order of the answer
    std::vector<std::string> a;       // IPv4 texts for A queries
    std::vector<std::string> ptr;     // names for PTR queries
    std::optional<std::string> cname; // a CNAME record placed first in the answer
    int rcode = 0;                    // response code in the header
    bool recursionAvailable = true;   // the RA bit
    bool truncatedBit = false;        // the TC bit
    int padTo = 0;                    // > 0: filler records until exchange names lie beyond this offset
    bool pointerLoop = false;         // exchange names become a compression pointer to themselves
    int truncateTo = -1;              // >= 0: cut the datagram to this many bytes
    bool silent = false;              // never answer
    int delayMs = 0;                  // wait before answering
    bool wrongId = false;             // answer with another transaction ID
    std::string fromAddress;          // answer from this 127.x address instead of the server's own
    int line = 0;                     // where the section starts in the scenario file
};

// ---------------------------------------------------------------- SMTP

// The steps of an SMTP conversation at which a behaviour can be chosen.
enum class Step { Greeting, Helo, Mail, Rcpt, Data, Rset, Noop, Quit, Other, Count };
constexpr int kStepCount = static_cast<int>(Step::Count);
const char* StepName(Step step);
std::optional<Step> StepFromName(const std::string& name);

// One reply, before its placeholders are filled. Text lines are split at "\n" escapes; each line but
// the last is sent as "CODE-text", the last as "CODE text". A raw reply is sent exactly as written.
struct ReplyTemplate {
    int code = 0;
    std::vector<std::string> lines;
    bool raw = false;
    std::string rawBytes;
};

// What a server does at one step instead of (or before) replying.
enum class StepAction { Reply, Silent, Close, Reset };

struct StepBehaviour {
    std::optional<ReplyTemplate> reply; // unset: the built-in reply of the step
    StepAction action = StepAction::Reply;
    int delayMs = -1;  // -1: the server-wide delay
    int exactSize = 0; // > 0: the reply is padded to exactly this many bytes, CR LF included
};

struct MailboxRule {
    std::string address; // lower case
    std::optional<ReplyTemplate> reply;
};

struct ServerBehaviour {
    std::vector<std::string> addresses; // dotted 127.x addresses this section listens on
    std::string name;                   // shown in the default greeting
    StepBehaviour steps[kStepCount];
    int delayMs = 0;                            // before every reply
    bool acceptAll = true;                      // unlisted mailboxes are accepted
    std::map<std::string, MailboxRule> mailbox; // by lower-case address
    std::optional<ReplyTemplate> unknownReply;  // for mailboxes that are not accepted
    int greylistCount = 0;                      // first N RCPT attempts per mailbox get the greylist reply
    std::optional<ReplyTemplate> greylistReply;
    int talkMs = 0;      // > 0: stream text without end for this long after connect, then close
    bool refuse = false; // no listener at all: the kernel refuses connections
    // A listener whose queue of connections is kept full and never served: the kernel drops every
    // further SYN, so a client's connection is never made nor refused (a firewall that drops).
    bool blackhole = false;
    int idleLimitMs = 0; // 0: the scenario-wide limit
    int line = 0;
};

struct Scenario {
    std::string dnsAddress = "127.53.0.1";
    int dnsPort = 53;
    int smtpPort = 25;
    int idleLimitMs = 30000; // a connection with no traffic for this long is closed
    std::vector<DomainBehaviour> domains;
    std::vector<ServerBehaviour> servers;

    // The behaviour for a queried name (case-insensitive, trailing dot ignored), the "*" section
    // for unknown names, or nullptr when neither exists (the server then answers NXDOMAIN).
    const DomainBehaviour* FindDomain(const std::string& name) const;
};

struct ParseResult {
    bool ok = false;
    int line = 0;        // line of the first error
    std::string message; // "FILE:LINE: text" when !ok
};

// Reads a scenario from its text. `fileName` only appears in error messages.
ParseResult ParseScenario(const std::string& text, const std::string& fileName, Scenario& out);
// Reads a scenario file; a file that cannot be read is an error at line 0.
ParseResult LoadScenario(const std::string& path, Scenario& out);

// "1.10.0.127.in-addr.arpa" for "127.0.10.1"; empty when the text is not a dotted IPv4 address.
std::string ReverseName(const std::string& ipv4);
bool IsDottedIpv4(const std::string& text);
std::string Lower(std::string text);

} // namespace orvalis::mailsim
