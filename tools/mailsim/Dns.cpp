/*
 * Builds the simulator's DNS reply to one UDP datagram from the scenario's domain behaviours.
 * ParseQuery reads the 12-byte header and the single question through Reader, which bounds every
 * read. AnswerQuery then either gives up (ignored or silent), sends a header-only error (FORMERR,
 * NOTIMP, NXDOMAIN), or writes a full response with Writer: header, the question copied byte for
 * byte, then CNAME, MX, A and PTR records. Writer keeps a map from lowercase name suffixes to
 * offsets so that later names compress against the question and earlier records. Padding, a wrong
 * ID, a self-pointing name, truncation, a delay and another source address are applied on top, and
 * the note describes the outcome for the log.
 */
#include "tools/mailsim/Dns.h"

#include <cstdio>
#include <map>

namespace orvalis::mailsim {

namespace {

// DNS type codes handled here; a question of any other type gets at most the CNAME record.
constexpr uint16_t kTypeA = 1, kTypeCname = 5, kTypePtr = 12, kTypeMx = 15, kTypeAny = 255;
// TTL in seconds given to every record written.
constexpr uint32_t kTtl = 300;
constexpr uint16_t kFillerPreference = 32767; // the highest preference that is still positive as int16

// Every read goes through here: a read past the end fails instead of touching memory.
class Reader {
public:
    // Reads big-endian values; pos_ moves only when a read succeeds, and Bytes compares n with
    // what remains rather than adding to pos_, so a huge n cannot wrap the sum.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U8(uint8_t& v) {
        if (pos_ + 1 > size_) return false;
        v = data_[pos_++];
        return true;
    }
    bool U16(uint16_t& v) {
        if (pos_ + 2 > size_) return false;
        v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool Bytes(size_t n, std::string& out) {
        if (n > size_ - pos_) return false;
        out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    size_t Pos() const { return pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A question name: plain labels only. A query has nothing before its question that a compression
// pointer could sensibly point to, so a pointer (or a reserved label type) makes the query malformed.
bool ReadQueryName(Reader& r, std::string& name, std::vector<std::string>& labels) {
    // wire counts each length byte plus its label, and a total over 255 makes the query malformed.
    // The top two bits of a length byte mark a pointer or a reserved type, so len & 0xC0 rejects
    // both. A lone zero byte is the root, which gives an empty name and no labels.
    name.clear();
    labels.clear();
    size_t wire = 0;
    while (true) {
        uint8_t len = 0;
        if (!r.U8(len)) return false;
        ++wire;
        if (len == 0) return true;
        if (len & 0xC0) return false;
        std::string label;
        if (!r.Bytes(len, label)) return false;
        wire += len;
        if (wire > 255) return false;
        labels.push_back(label);
        if (!name.empty()) name += '.';
        name += label;
    }
}

// Builds the message in b; targets_ maps each lowercase name suffix already written to its offset,
// which is what lets Name emit compression pointers.
class Writer {
public:
    std::vector<uint8_t> b;

    void U8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(unsigned v) {
        U8((v >> 8) & 0xFF);
        U8(v & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    // Two bytes with the top two bits set and the offset in the low 14 bits.
    void Pointer(size_t offset) { U16(0xC000 | static_cast<unsigned>(offset & 0x3FFF)); }

    // Writes a name, reusing an earlier copy of any suffix through a compression pointer when
    // `compress` is set. Every suffix written here becomes a target for later names (`remember`
    // replaces earlier targets, so a later copy is preferred).
    void Name(const std::string& name, bool compress = true, bool remember = false) {
        // For mx.example.test it tries mx.example.test, then example.test, then test; the first
        // one found in targets_ becomes a pointer that ends the name, otherwise every label is
        // written followed by the zero byte. A suffix is recorded only while b is below 0x3FFF,
        // the largest offset a pointer can hold.
        std::vector<std::string> labels = Split(name);
        for (size_t i = 0; i < labels.size(); ++i) {
            std::string suffix = Join(labels, i);
            if (compress) {
                auto it = targets_.find(suffix);
                if (it != targets_.end()) {
                    Pointer(it->second);
                    return;
                }
            }
            if (b.size() < 0x3FFF && (remember || !targets_.count(suffix)))
                targets_[suffix] = static_cast<uint16_t>(b.size());
            U8(static_cast<unsigned>(labels[i].size()));
            b.insert(b.end(), labels[i].begin(), labels[i].end());
        }
        U8(0);
    }

    // The question name of the query sits at offset 12; its suffixes become targets (unless a label
    // holds a dot, when the text form no longer tells where the labels are).
    void RememberQuestion(const std::vector<std::string>& labels) {
        // Offsets follow the wire form: for a.test at 12, a.test maps to 12 and test to 14.
        // emplace keeps any entry already there.
        for (const auto& l : labels)
            if (l.empty() || l.find('.') != std::string::npos) return;
        size_t offset = 12;
        for (size_t i = 0; i < labels.size(); ++i) {
            targets_.emplace(Join(labels, i), static_cast<uint16_t>(offset));
            offset += 1 + labels[i].size();
        }
    }

    // Record header with the owner name; returns where RDLENGTH goes, to be filled by EndRecord.
    size_t BeginRecord(const std::string& owner, uint16_t type) {
        // Class 1 (IN) and the fixed TTL; RDLENGTH is written as 0 and its position is returned
        // for EndRecord.
        Name(owner);
        U16(type);
        U16(1);
        U32(kTtl);
        size_t at = b.size();
        U16(0);
        return at;
    }
    void EndRecord(size_t at) {
        // The length is everything written after the two RDLENGTH bytes, stored big-endian.
        size_t len = b.size() - at - 2;
        b[at] = static_cast<uint8_t>(len >> 8);
        b[at + 1] = static_cast<uint8_t>(len & 0xFF);
    }

private:
    // Empty labels from doubled or trailing dots are dropped, and a label longer than 63 bytes is
    // cut to 63, the most a label length may be.
    static std::vector<std::string> Split(const std::string& name) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start <= name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) dot = name.size();
            if (dot > start) out.push_back(name.substr(start, std::min<size_t>(dot - start, 63)));
            start = dot + 1;
        }
        return out;
    }
    // Labels are lowercased so suffix lookups ignore case.
    static std::string Join(const std::vector<std::string>& labels, size_t from) {
        std::string s;
        for (size_t i = from; i < labels.size(); ++i) {
            if (!s.empty()) s += '.';
            s += Lower(labels[i]);
        }
        return s;
    }
    std::map<std::string, uint16_t> targets_;
};

// First flag byte: the response bit, the query's opcode, authoritative, TC when asked, and the
// query's recursion-desired bit. Second byte: RA and the low four bits of rcode. The authority and
// additional counts are always 0.
void Header(Writer& w, uint16_t id, uint8_t queryFlags1, bool tc, bool ra, int rcode, unsigned qd,
            unsigned an) {
    w.U16(id);
    uint8_t opcode = queryFlags1 & 0x78;
    w.U8(0x80 | opcode | 0x04 | (tc ? 0x02 : 0) | (queryFlags1 & 0x01));
    w.U8((ra ? 0x80 : 0) | (rcode & 0x0F));
    w.U16(qd);
    w.U16(an);
    w.U16(0);
    w.U16(0);
}

// Codes 0 to 5 have names; any other code gives RCODE, and AnswerQuery appends the number, e.g.
// RCODE9.
const char* RcodeName(int rcode) {
    static const char* const names[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED"};
    return rcode >= 0 && rcode < 6 ? names[rcode] : "RCODE";
}

} // namespace

const char* QueryTypeName(uint16_t qtype) {
    switch (qtype) {
    case kTypeA:
        return "A";
    case kTypeCname:
        return "CNAME";
    case kTypePtr:
        return "PTR";
    case kTypeMx:
        return "MX";
    case kTypeAny:
        return "ANY";
    default:
        return "TYPE";
    }
}

QueryStatus ParseQuery(const uint8_t* data, size_t size, DnsQuery& out) {
    // Fewer than 12 bytes, or a datagram with the response bit set, is Ignored and gets no reply.
    // Once the header has been read, the ID and flags are set, so even a Malformed query can be
    // answered with its own ID.
    out = DnsQuery{};
    Reader r(data, size);
    uint16_t an = 0, ns = 0, ar = 0;
    if (!r.U16(out.id) || !r.U8(out.flags1) || !r.U8(out.flags2) || !r.U16(out.qdcount) || !r.U16(an) ||
        !r.U16(ns) || !r.U16(ar))
        return QueryStatus::Ignored;
    if (out.flags1 & 0x80)
        return QueryStatus::Ignored; // a response: answering it could start a loop between servers
    if (out.qdcount != 1) return QueryStatus::Malformed;
    if (!ReadQueryName(r, out.name, out.labels) || !r.U16(out.qtype) || !r.U16(out.qclass))
        return QueryStatus::Malformed;
    // questionEnd lets AnswerQuery copy the question exactly as it was received.
    out.questionEnd = r.Pos();
    return QueryStatus::Ok;
}

DnsAnswer AnswerQuery(const Scenario& scenario, const uint8_t* data, size_t size) {
    DnsAnswer ans;
    DnsQuery q;
    QueryStatus st = ParseQuery(data, size, q);
    if (st == QueryStatus::Ignored) {
        ans.note = "ignored datagram of " + std::to_string(size) + " bytes";
        return ans;
    }
    Writer w;
    if (st == QueryStatus::Malformed) {
        // FORMERR carries no question section, since the question could not be read.
        Header(w, q.id, q.flags1, false, true, 1, 0, 0);
        ans.send = true;
        ans.bytes = std::move(w.b);
        ans.note = "malformed query -> FORMERR";
        return ans;
    }
    // For a type without a name the number is appended, e.g. TYPE99 for qtype 99.
    std::string what = std::string(QueryTypeName(q.qtype)) +
                       (q.qtype == kTypeA || q.qtype == kTypeCname || q.qtype == kTypePtr ||
                                q.qtype == kTypeMx || q.qtype == kTypeAny
                            ? ""
                            : std::to_string(q.qtype)) +
                       " " + q.name;
    const DomainBehaviour* d = scenario.FindDomain(q.name);
    // A nonzero opcode (bits 0x78 of the first flag byte) gets NOTIMP whatever the name is.
    if ((q.flags1 & 0x78) != 0) {
        Header(w, q.id, q.flags1, false, true, 4, 1, 0);
        w.b.insert(w.b.end(), data + 12, data + q.questionEnd);
        ans.send = true;
        ans.bytes = std::move(w.b);
        ans.note = what + " -> NOTIMP (opcode)";
        return ans;
    }
    if (!d) {
        Header(w, q.id, q.flags1, false, true, 3, 1, 0);
        w.b.insert(w.b.end(), data + 12, data + q.questionEnd);
        ans.send = true;
        ans.bytes = std::move(w.b);
        ans.note = what + " -> NXDOMAIN (unknown name)";
        return ans;
    }
    // A silent domain produces no datagram at all.
    if (d->silent) {
        ans.note = what + " -> silent";
        return ans;
    }

    // Which records go into the answer section, in order.
    const bool mxWanted = q.qtype == kTypeMx || q.qtype == kTypeAny;
    const bool aWanted = q.qtype == kTypeA || q.qtype == kTypeAny;
    const bool ptrWanted = q.qtype == kTypePtr || q.qtype == kTypeAny;
    std::vector<std::string> carriers; // exchanger names copied beyond the padding offset
    unsigned fillers = 0;
    size_t recordCount = 0;
    // Records are counted before writing because the header comes first; the count is patched in
    // at offset 6 at the end. Only rcode 0 carries records.
    if (d->rcode == 0) {
        if (d->cname) ++recordCount;
        if (mxWanted) {
            recordCount += d->mx.size();
            // Padding needs MX records and is skipped with pointerLoop. carriers keeps each
            // exchanger name once, compared without case.
            if (d->padTo > 0 && !d->mx.empty() && !d->pointerLoop) {
                for (const auto& m : d->mx) {
                    bool seen = false;
                    for (const auto& c : carriers)
                        seen = seen || Lower(c) == Lower(m.exchange);
                    if (!seen) carriers.push_back(m.exchange);
                }
            }
        }
        if (aWanted) recordCount += d->a.size();
        if (ptrWanted) recordCount += d->ptr.size();
    }

    // The wrong ID wraps in 16 bits, e.g. ID 0xF000 becomes 0x0111.
    uint16_t id = d->wrongId ? static_cast<uint16_t>(q.id + 0x1111) : q.id;
    Header(w, id, q.flags1, d->truncatedBit, d->recursionAvailable, d->rcode, 1, 0);
    w.b.insert(w.b.end(), data + 12, data + q.questionEnd);
    // Targets start at the question, so an owner equal to the question name is written as a 2-byte
    // pointer to offset 12.
    w.RememberQuestion(q.labels);

    std::string owner = q.name;
    if (d->rcode == 0) {
        if (d->cname) {
            size_t at = w.BeginRecord(owner, kTypeCname);
            w.Name(*d->cname);
            w.EndRecord(at);
            // Later records are owned by the CNAME target.
            owner = *d->cname;
        }
        if (mxWanted && !d->mx.empty()) {
            if (!carriers.empty()) {
                // Filler records until the write position passes the chosen offset, then one copy
                // of each exchanger name there, so the real records point beyond it.
                while (w.b.size() < static_cast<size_t>(d->padTo)) {
                    size_t at = w.BeginRecord(owner, kTypeMx);
                    w.U16(kFillerPreference);
                    w.Name("filler-" + std::to_string(++fillers) + ".mailsim.invalid", false);
                    w.EndRecord(at);
                }
                for (const auto& c : carriers) {
                    size_t at = w.BeginRecord(owner, kTypeMx);
                    w.U16(kFillerPreference);
                    // Written uncompressed but with remember set, so this copy, which lies beyond
                    // padTo, replaces earlier targets for its suffixes, and the real records below
                    // point to it.
                    w.Name(c, false, true);
                    w.EndRecord(at);
                }
            }
            for (const auto& m : d->mx) {
                size_t at = w.BeginRecord(owner, kTypeMx);
                w.U16(m.preference);
                if (d->pointerLoop)
                    w.Pointer(w.b.size()); // a name that continues at itself
                else
                    w.Name(m.exchange);
                w.EndRecord(at);
            }
        }
        if (aWanted)
            for (const auto& a : d->a) {
                size_t at = w.BeginRecord(owner, kTypeA);
                unsigned v[4] = {0, 0, 0, 0};
                // Octets missing from the text stay 0.
                std::sscanf(a.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
                for (unsigned x : v)
                    w.U8(x);
                w.EndRecord(at);
            }
        if (ptrWanted)
            for (const auto& p : d->ptr) {
                size_t at = w.BeginRecord(owner, kTypePtr);
                w.Name(p);
                w.EndRecord(at);
            }
    }
    // Fillers and carriers are added only now, because their number is known only after writing.
    recordCount += fillers + carriers.size();
    w.b[6] = static_cast<uint8_t>(recordCount >> 8);
    w.b[7] = static_cast<uint8_t>(recordCount & 0xFF);

    ans.note = what + " -> " + RcodeName(d->rcode);
    if (d->rcode > 5) ans.note += std::to_string(d->rcode);
    ans.note += " " + std::to_string(recordCount) + " records";
    // Truncation happens after the count is patched, so the header can announce records that are
    // cut off; a negative truncateTo means no cut.
    if (d->truncateTo >= 0 && static_cast<size_t>(d->truncateTo) < w.b.size()) {
        w.b.resize(static_cast<size_t>(d->truncateTo));
        ans.note += ", cut to " + std::to_string(d->truncateTo) + " bytes";
    }
    if (d->wrongId) ans.note += ", wrong ID";
    if (!d->recursionAvailable) ans.note += ", no RA";
    ans.send = true;
    ans.bytes = std::move(w.b);
    // Only the delay and the source address are recorded here; AnswerQuery itself neither waits
    // nor sends.
    ans.delayMs = d->delayMs;
    ans.fromAddress = d->fromAddress;
    if (!ans.fromAddress.empty()) ans.note += ", from " + ans.fromAddress;
    return ans;
}

} // namespace orvalis::mailsim
