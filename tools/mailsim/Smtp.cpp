/*
 * Plays the SMTP side of one client connection. Start gives the greeting action, and Command
 * splits each line into a verb and an argument and turns it into an SmtpAction (reply bytes,
 * silence, close, reset or endless talk) that follows the server's behaviour for each step. At is
 * where a step's action, delay, scenario reply, exact size and the close after 421 are all
 * applied; RcptReply handles greylisting and mailbox rules first. Session state is the helo_,
 * mail_ and muted_ flags, plus greylist counts shared with the other sessions of the same
 * listener.
 */
#include "tools/mailsim/Smtp.h"

#include <cctype>

namespace orvalis::mailsim {

// The line Server.cpp repeats into a chunk of at least 16384 bytes for a server that talks without
// end.
const char* const kTalkLine = "220-mailsim keeps talking and never stops to listen to what you say\r\n";

namespace {

std::string Upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "FROM:<a@b>" / "TO: <a@b> SIZE=1": the part after the colon, without angle brackets or parameters.
bool PathArgument(const std::string& arg, const char* keyword, std::string& path) {
    // `keyword` must be upper case, because only the argument is upper-cased for the comparison.
    size_t k = std::char_traits<char>::length(keyword);
    if (arg.size() < k || Upper(arg.substr(0, k)) != keyword) return false;
    std::string rest = arg.substr(k);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? std::string() : rest.substr(b);
    // "TO: <a@b> SIZE=1" gives "a@b", and "a@b SIZE=1" gives "a@b" as well. With no closing '>',
    // everything after the '<' is taken.
    if (!rest.empty() && rest[0] == '<') {
        size_t e = rest.find('>');
        path = rest.substr(1, e == std::string::npos ? std::string::npos : e - 1);
    } else {
        path = rest.substr(0, rest.find_first_of(" \t"));
    }
    return true;
}

} // namespace

SmtpSession::SmtpSession(const ServerBehaviour& behaviour, GreylistState& greylist, std::string serverAddress,
                         std::string client)
    : b_(behaviour), greylist_(greylist), serverAddress_(std::move(serverAddress)),
      client_(std::move(client)) {
    // %n in replies shows the server's name, or its listening address when the scenario gives no
    // name.
    name_ = b_.name.empty() ? serverAddress_ : b_.name;
}

std::string SmtpSession::Render(const ReplyTemplate& t, const std::string& mailbox) const {
    // Placeholders: %m is the mailbox, %n the name, %c the client endpoint, %s the server address
    // and %% a percent sign. Any other pair, and a lone '%' at the end, is copied as it stands.
    auto fill = [&](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            char n = text[++i];
            if (n == 'm')
                out += mailbox;
            else if (n == 'n')
                out += name_;
            else if (n == 'c')
                out += client_;
            else if (n == 's')
                out += serverAddress_;
            else if (n == '%')
                out += '%';
            else {
                out += '%';
                out += n;
            }
        }
        return out;
    };
    // A raw reply gets its placeholders filled but no code and no CR LF.
    if (t.raw) return fill(t.rawBytes);
    std::string out;
    std::string code = std::to_string(t.code);
    for (size_t i = 0; i < t.lines.size(); ++i) {
        std::string text = fill(t.lines[i]);
        // For code 250 and lines {"a", "b"} this gives "250-a\r\n250 b\r\n". An empty last line
        // gives just "250\r\n".
        out += code + (i + 1 < t.lines.size() ? "-" : (text.empty() ? "" : " ")) + text + "\r\n";
    }
    return out;
}

SmtpAction SmtpSession::At(Step step, const ReplyTemplate* chosen, const char* builtIn,
                           const std::string& mailbox, bool normal) {
    const StepBehaviour& sb = b_.steps[static_cast<int>(step)];
    SmtpAction a;
    a.step = step;
    // The delay is worked out before the muted check, so even silent actions carry it.
    a.delayMs = sb.delayMs >= 0 ? sb.delayMs : b_.delayMs;
    if (muted_) {
        a.kind = SmtpAction::Kind::Silent;
        return a;
    }
    switch (sb.action) {
    case StepAction::Silent:
        // Once a step is silent, muted_ stays set and every later command of this session is
        // silent too.
        muted_ = true;
        a.kind = SmtpAction::Kind::Silent;
        return a;
    case StepAction::Close:
        a.kind = SmtpAction::Kind::Close;
        return a;
    case StepAction::Reset:
        a.kind = SmtpAction::Kind::Reset;
        return a;
    case StepAction::Reply:
        break;
    }
    if (!chosen && normal && sb.reply)
        chosen = &*sb.reply; // the scenario's reply replaces the built-in one, not the error replies
    if (chosen) {
        a.bytes = Render(*chosen, mailbox);
    } else {
        ReplyTemplate t;
        // A built-in text starts with a three-digit code and a separator. For "220 %n ESMTP
        // mailsim" the code is 220 and the one line is "%n ESMTP mailsim".
        t.code = std::stoi(std::string(builtIn).substr(0, 3));
        std::string text = std::string(builtIn).size() > 4 ? std::string(builtIn).substr(4) : "";
        size_t start = 0;
        while (true) {
            size_t nl = text.find('\n', start);
            t.lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        a.bytes = Render(t, mailbox);
    }
    if (sb.exactSize > 0 && a.bytes.size() < static_cast<size_t>(sb.exactSize)) {
        // Pad the last line before its CR LF so the whole reply has exactly the chosen length.
        size_t insertAt = a.bytes.size() >= 2 && a.bytes.compare(a.bytes.size() - 2, 2, "\r\n") == 0
                              ? a.bytes.size() - 2
                              : a.bytes.size();
        // For "250 Ok\r\n" (8 bytes) and exactSize 12, need is 4. The byte before the insert point
        // is 'k', so the filler is " xxx", giving "250 Ok xxx\r\n". A reply already at or over the
        // size is left as it is.
        size_t need = static_cast<size_t>(sb.exactSize) - a.bytes.size();
        std::string filler(need, 'x');
        if (insertAt > 0 && a.bytes[insertAt - 1] != ' ') filler[0] = ' ';
        a.bytes.insert(insertAt, filler);
    }
    // The check looks only at the first three bytes, so a scenario reply or raw bytes starting
    // with 421 also end the connection.
    if (a.bytes.size() >= 3 && a.bytes.compare(0, 3, "421") == 0)
        a.closeAfter = true; // 421 means the server is closing the channel
    return a;
}

SmtpAction SmtpSession::Start() {
    if (b_.talkMs > 0) {
        SmtpAction a;
        a.kind = SmtpAction::Kind::Talk;
        a.talkMs = b_.talkMs;
        a.step = Step::Greeting;
        return a;
    }
    return At(Step::Greeting, nullptr, "220 %n ESMTP mailsim", "", true);
}

SmtpAction SmtpSession::RcptReply(const std::string& argument) {
    std::string path;
    if (!PathArgument(argument, "TO:", path))
        return At(Step::Rcpt, nullptr, "501 5.5.4 Syntax: RCPT TO:<address>", "");
    std::string key = Lower(path);
    const StepBehaviour& sb = b_.steps[static_cast<int>(Step::Rcpt)];
    // A silent, closing or resetting RCPT step acts without counting a greylist attempt.
    if (muted_ || sb.action != StepAction::Reply) return At(Step::Rcpt, nullptr, "250 2.1.5 Ok", path, true);
    if (b_.greylistCount > 0) {
        // The count is kept per lower-cased address for the listener and shared by all its
        // connections. With greylistCount 2, the first two RCPTs for a mailbox get the greylist
        // reply and the third goes on to the mailbox rules.
        int& n = greylist_.attempts[key];
        if (n < b_.greylistCount) {
            ++n;
            const ReplyTemplate* g = b_.greylistReply ? &*b_.greylistReply : nullptr;
            return At(Step::Rcpt, g, "450 4.7.1 <%m>: try again later, you are greylisted", path);
        }
    }
    auto it = b_.mailbox.find(key);
    // A mailbox rule with its own reply wins, even over acceptAll. A listed mailbox without a
    // reply is accepted.
    if (it != b_.mailbox.end() && it->second.reply) return At(Step::Rcpt, &*it->second.reply, "", path);
    if (it != b_.mailbox.end() || b_.acceptAll) return At(Step::Rcpt, nullptr, "250 2.1.5 Ok", path, true);
    const ReplyTemplate* u = b_.unknownReply ? &*b_.unknownReply : nullptr;
    return At(Step::Rcpt, u,
              "550 5.1.1 <%m>: Recipient address rejected: User unknown in local recipient table", path);
}

SmtpAction SmtpSession::Command(const std::string& line) {
    size_t sp = line.find_first_of(" \t");
    std::string verb = Upper(line.substr(0, sp));
    std::string arg;
    if (sp != std::string::npos) {
        size_t b = line.find_first_not_of(" \t", sp);
        if (b != std::string::npos) arg = line.substr(b);
    }
    // Syntax and order errors are given only when the step for this verb would reply. A silent,
    // closing or resetting step therefore acts even on a malformed or out-of-order command.
    const bool follows =
        !muted_ &&
        b_.steps[static_cast<int>(StepFromName(verb).value_or(Step::Other))].action == StepAction::Reply;
    if (verb == "HELO" || verb == "EHLO") {
        if (follows && arg.empty())
            return At(Step::Helo, nullptr, ("501 5.5.4 Syntax: " + verb + " hostname").c_str(), "");
        // HELO or EHLO starts over, so a MAIL given earlier has to be sent again.
        helo_ = true;
        mail_ = false;
        return At(Step::Helo, nullptr, verb == "EHLO" ? "250-%n\n250-PIPELINING\n250 8BITMIME" : "250 %n", "",
                  true);
    }
    if (verb == "MAIL") {
        std::string path;
        if (follows && !helo_) return At(Step::Mail, nullptr, "503 5.5.1 Error: send HELO/EHLO first", "");
        if (follows && !PathArgument(arg, "FROM:", path))
            return At(Step::Mail, nullptr, "501 5.5.4 Syntax: MAIL FROM:<address>", "");
        SmtpAction a = At(Step::Mail, nullptr, "250 2.1.0 Ok", path, true);
        // Only a reply starting with '2' opens a transaction, so a scenario reply of 550 to MAIL
        // makes every later RCPT get 503.
        if (a.kind == SmtpAction::Kind::Reply && !a.bytes.empty() && a.bytes[0] == '2') mail_ = true;
        return a;
    }
    if (verb == "RCPT") {
        if (follows && !mail_) return At(Step::Rcpt, nullptr, "503 5.5.1 Error: need MAIL command", "");
        return RcptReply(arg);
    }
    if (verb == "DATA") return At(Step::Data, nullptr, "554 5.7.0 mailsim never accepts a message", "", true);
    if (verb == "RSET") {
        mail_ = false;
        return At(Step::Rset, nullptr, "250 2.0.0 Ok", "", true);
    }
    if (verb == "NOOP") return At(Step::Noop, nullptr, "250 2.0.0 Ok", "", true);
    if (verb == "QUIT") {
        SmtpAction a = At(Step::Quit, nullptr, "221 2.0.0 Bye", "", true);
        // The close comes only after a reply actually goes out; a QUIT step that is silent, closes
        // or resets keeps its own behaviour.
        a.closeAfter = a.kind == SmtpAction::Kind::Reply;
        return a;
    }
    return At(Step::Other, nullptr, "502 5.5.2 Error: command not recognized", "", true);
}

std::string SmtpSession::Describe(const SmtpAction& a) {
    switch (a.kind) {
    case SmtpAction::Kind::Silent:
        return "silent";
    case SmtpAction::Kind::Close:
        return "close";
    case SmtpAction::Kind::Reset:
        return "reset";
    case SmtpAction::Kind::Talk:
        return "talk " + std::to_string(a.talkMs) + " ms";
    case SmtpAction::Kind::Reply:
        break;
    }
    // The log shows the first line, cut to 60 characters, adds the total size only for replies
    // over 80 bytes, and adds the delay when there is one.
    std::string d = a.bytes.substr(0, a.bytes.find('\r'));
    if (d.size() > 60) d = d.substr(0, 60) + "...";
    if (a.bytes.size() > 80) d += " (" + std::to_string(a.bytes.size()) + " bytes)";
    if (a.delayMs > 0) d += " after " + std::to_string(a.delayMs) + " ms";
    return d;
}

} // namespace orvalis::mailsim
