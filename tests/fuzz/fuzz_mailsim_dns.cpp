// Any datagram that reaches mailsim's DNS port: the query reader and the answer built for it must
// never read or write out of bounds, whatever the bytes are.
#include "tools/mailsim/Dns.h"
#include "tools/mailsim/Scenario.h"

#include <cstddef>
#include <cstdint>

namespace {

const orvalis::mailsim::Scenario& Rete() {
    static orvalis::mailsim::Scenario sc = [] {
        orvalis::mailsim::Scenario s;
        orvalis::mailsim::ParseScenario("[domain a.test]\nmx 10 127.0.10.1\nmx 20 mx.a.test\n"
                                        "[domain pad.test]\npad 300\nmx 10 mx1.pad.test\nmx 20 127.0.10.2\n"
                                        "[domain alias.test]\ncname a.test\nmx 5 127.0.10.3\n"
                                        "[domain loop.test]\npointer-loop\nmx 1 x.loop.test\n"
                                        "[domain cut.test]\ntruncate 20\nmx 1 x.cut.test\n"
                                        "[reverse 127.0.0.1]\nptr client.test\n[domain *]\nservfail\n",
                                        "fuzz.scn", s);
        return s;
    }();
    return sc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalis::mailsim::DnsQuery q;
    orvalis::mailsim::ParseQuery(data, size, q);
    orvalis::mailsim::DnsAnswer a = orvalis::mailsim::AnswerQuery(Rete(), data, size);
    // An answer always carries at least a header, and the ID it was asked with.
    if (a.send && a.bytes.size() >= 2 && size >= 2 && !(a.bytes[0] == data[0] && a.bytes[1] == data[1]))
        __builtin_trap();
    return 0;
}
