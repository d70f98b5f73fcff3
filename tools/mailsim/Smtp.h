// The SMTP side of the simulated network: one conversation as a state machine without sockets. The
// server loop feeds it the connect and each command line, and carries out the action it returns.
#pragma once

#include "tools/mailsim/Scenario.h"

#include <map>
#include <string>

namespace orvalis::mailsim {

struct SmtpAction {
    enum class Kind {
        Reply,  // send `bytes` after `delayMs`, then close if `closeAfter`
        Silent, // say nothing, now or ever again on this connection
        Close,  // close the connection (FIN) after `delayMs`
        Reset,  // close with a reset (RST) after `delayMs`
        Talk,   // stream text without end for `talkMs`, then close
    };
    Kind kind = Kind::Reply;
    std::string bytes;
    int delayMs = 0;
    bool closeAfter = false;
    int talkMs = 0;
    Step step = Step::Other;
};

// Attempts per mailbox, kept by each server across its connections for greylisting.
struct GreylistState {
    std::map<std::string, int> attempts;
};

class SmtpSession {
public:
    SmtpSession(const ServerBehaviour& behaviour, GreylistState& greylist, std::string serverAddress,
                std::string client);

    // What to do when the connection has been accepted.
    SmtpAction Start();
    // What to do with one received command line (without its line end).
    SmtpAction Command(const std::string& line);
    bool Muted() const { return muted_; }

    // A short description of an action for the log ("250", "silent", "close", ...).
    static std::string Describe(const SmtpAction& action);

private:
    SmtpAction At(Step step, const ReplyTemplate* chosen, const char* builtIn, const std::string& mailbox,
                  bool normal = false);
    std::string Render(const ReplyTemplate& t, const std::string& mailbox) const;
    SmtpAction RcptReply(const std::string& argument);

    const ServerBehaviour& b_;
    GreylistState& greylist_;
    std::string serverAddress_, client_, name_;
    bool helo_ = false, mail_ = false, muted_ = false;
};

// The text that a talking server streams, one line of it.
extern const char* const kTalkLine;

} // namespace orvalis::mailsim
