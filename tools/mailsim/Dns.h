// The DNS side of the simulated network: reading a query datagram (every byte bounds-checked, any
// input is safe) and building the answer the scenario asks for, byte by byte in RFC 1035 wire format.
#pragma once

#include "tools/mailsim/Scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::mailsim {

enum class QueryStatus {
    Ok,
    Ignored,   // too short for a header, or a response rather than a query: dropped without answer
    Malformed, // header readable, question not: answered with FORMERR
};

struct DnsQuery {
    uint16_t id = 0;
    uint8_t flags1 = 0; // QR, opcode, AA, TC, RD
    uint8_t flags2 = 0; // RA, Z, rcode
    uint16_t qdcount = 0;
    std::string name; // labels joined with '.', as sent
    std::vector<std::string> labels;
    uint16_t qtype = 0;
    uint16_t qclass = 0;
    size_t questionEnd = 12; // offset just past QCLASS of the first question
};

QueryStatus ParseQuery(const uint8_t* data, size_t size, DnsQuery& out);

struct DnsAnswer {
    bool send = false; // false: stay silent
    std::vector<uint8_t> bytes;
    int delayMs = 0;
    std::string fromAddress; // empty: from the DNS server's own address
    std::string note;        // one line for the log
};

// The answer to one received datagram under the scenario.
DnsAnswer AnswerQuery(const Scenario& scenario, const uint8_t* data, size_t size);

const char* QueryTypeName(uint16_t qtype);

} // namespace orvalis::mailsim
