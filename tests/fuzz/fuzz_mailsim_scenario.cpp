// Any scenario text: the reader must end with a result or an error with its line, never a crash.
// A scenario it accepts also drives an SMTP session through a fixed conversation.
#include "tools/mailsim/Scenario.h"
#include "tools/mailsim/Smtp.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    orvalis::mailsim::Scenario sc;
    orvalis::mailsim::ParseResult r = orvalis::mailsim::ParseScenario(text, "fuzz.scn", sc);
    if (!r.ok) {
        if (r.line < 1 || r.message.find("fuzz.scn:") != 0) __builtin_trap();
        return 0;
    }
    for (const auto& server : sc.servers) {
        orvalis::mailsim::GreylistState grey;
        orvalis::mailsim::SmtpSession s(server, grey, server.addresses.at(0), "127.0.0.1:1025");
        s.Start();
        for (const char* c : {"EHLO x.test", "MAIL FROM:<a@b.test>", "RCPT TO:<c@d.test>", "RCPT TO:<%m@x>",
                              "DATA", "RSET", "NOOP", "HELO", "QUIT"}) {
            orvalis::mailsim::SmtpAction a = s.Command(c);
            // DATA is never accepted, whatever the scenario says.
            if (std::string(c) == "DATA" && a.kind == orvalis::mailsim::SmtpAction::Kind::Reply &&
                (a.bytes.empty() || a.bytes[0] == '2' || a.bytes[0] == '3'))
                __builtin_trap();
        }
    }
    return 0;
}
