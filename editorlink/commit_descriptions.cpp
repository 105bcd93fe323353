#include "editorlink/commit_descriptions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/game_data_commits.h"
#include "world/labels.h"
#include "world/map.h"

namespace {

struct DescribedKind {
    uint32_t kind;
    const char* format;
    const char* arguments;
};

constexpr DescribedKind kTable[] = {
#include "editorlink/commit_description_table.inc"
};

constexpr uint32_t kTrailerMarker = 0xDA7E713Eu;

// An argument: a number (its word and whether it is a float) or a text.
struct Arg {
    enum Kind { kWord, kFloat, kText } kind = kWord;
    uint32_t word = 0;
    double value = 0;
    std::string text;
};

Arg WordArg(uint32_t w) { return {Arg::kWord, w, 0, {}}; }
Arg FloatArg(double v) { return {Arg::kFloat, 0, v, {}}; }
Arg TextArg(std::string t) { return {Arg::kText, 0, 0, std::move(t)}; }

class Reader {
public:
    explicit Reader(const ZWCommit& c) : m_c(c) {}
    uint32_t W(uint32_t n) const { return m_c.Word(4 * n); }
    double F(uint32_t n) const { return double(m_c.Float(4 * n)); }
    // The text at word n, to its terminator or the payload's end.
    std::string T(uint32_t n) const {
        if (uint64_t(n) * 4 >= m_c.size) return {};
        const char* p = reinterpret_cast<const char*>(m_c.payload + 4 * n);
        return std::string(p, strnlen(p, m_c.size - 4 * n));
    }
    const ZWCommit& Commit() const { return m_c; }

private:
    const ZWCommit& m_c;
};

// A float argument given to an integer conversion: truncated toward zero and held to the 32-bit range, NaN as 0
// (a payload's float may be any bit pattern: no cast of it may leave the integers' range).
int32_t FloatAsInteger(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// printf over a typed argument list: each conversion takes the next argument and is printed with the type the
// conversion names, so a payload can never pick what is read. Missing arguments print as 0 or "".
std::string Format(const char* format, const std::vector<Arg>& args) {
    std::string out;
    size_t next = 0;
    char spec[16], buf[64];
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* start = p++;
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        if (!*p) break;
        const size_t n = size_t(p - start) + 1;
        if (*p == '%' || n >= sizeof spec - 1) {
            out += '%';
            continue;
        }
        std::memcpy(spec, start, n);
        spec[n] = 0;
        const Arg a = next < args.size() ? args[next] : Arg{};
        ++next;
        const uint32_t word = a.kind == Arg::kFloat ? uint32_t(FloatAsInteger(a.value)) : a.word;
        switch (*p) {
        case 's':
            out += a.kind == Arg::kText ? a.text : std::to_string(int32_t(word));
            continue;
        case 'd': case 'i': std::snprintf(buf, sizeof buf, spec, int(int32_t(word))); break;
        case 'x': case 'X': case 'u': std::snprintf(buf, sizeof buf, spec, unsigned(word)); break;
        case 'c': std::snprintf(buf, sizeof buf, spec, int(word & 0xFF)); break;
        case 'f': case 'g': case 'e': {
            double v = a.kind == Arg::kFloat ? a.value : double(int32_t(word));
            std::snprintf(buf, sizeof buf, spec, v);
            break;
        }
        default: buf[0] = 0; break;
        }
        out += buf;
    }
    return out;
}

// The table's argument list of a kind.
std::vector<Arg> TableArgs(const Reader& r, const char* arguments) {
    std::vector<Arg> args;
    for (const char* p = arguments; *p;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char kind = *p++;
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + uint32_t(*p++ - '0');
        switch (kind) {
        case 'w': args.push_back(WordArg(r.W(n))); break;
        case 'f': args.push_back(FloatArg(r.F(n))); break;
        case 't': args.push_back(TextArg(r.T(n))); break;
        case 'h': args.push_back(WordArg(r.W(n) >> 16)); break;
        case 'l': args.push_back(WordArg(r.W(n) & 0xFFFFu)); break;
        case 'm': args.push_back(FloatArg(r.F(n) * -0.01)); break;
        }
    }
    return args;
}

int NameArea(const ZWMap& map, const ZWCommit& c) {
    const int area = IsMapWideCommitKind(c.id) ? -1 : CommitSlotArea(CommitSlot(c.id));
    return area >= 0 ? area : map.GetCurrentArea();
}

std::string StateBlockName(const ZWMap* map, const ZWCommit& c, uint32_t uid) {
    if (!map) return "<none>";
    const int area = NameArea(*map, c);
    if (area < 0 || area >= kZWMaxAreas) return "<none>";
    for (const ZWListSet& s : map->m_stateBlocks[area])
        if (s.uid == uid) return std::string(s.name, strnlen(s.name, sizeof s.name));
    return "<none>";
}

std::string SequenceName(const ZWMap* map, const ZWCommit& c, uint32_t uid) {
    if (!map) return "<none>";
    const int area = NameArea(*map, c);
    if (area < 0 || area >= kZWMaxAreas) return "<none>";
    const int n = map->m_sequences[area].Count();
    for (int i = 0; i < n; ++i) {
        const auto* s = static_cast<const ZWSequence*>(map->m_sequences[area].At(i, sizeof(ZWSequence)));
        if (s && s->uid == uid) return std::string(s->name, strnlen(s->name, sizeof s->name));
    }
    return "<none>";
}

std::string Named(const char* const* names, uint32_t count, uint32_t op) {
    return op < count ? names[op] : std::to_string(int32_t(op));
}

// The kinds whose body depends on the payload beyond one format. False for a kind these do not know.
bool SpecialBody(const Reader& r, const ZWMap* map, std::string& body) {
    const ZWCommit& c = r.Commit();
    const uint32_t k = CommitKind(c.id);
    auto fmt = [&](const char* f, std::vector<Arg> a) { body = Format(f, a); return true; };
    auto W = [&](uint32_t n) { return WordArg(r.W(n)); };
    auto T = [&](uint32_t n) { return TextArg(r.T(n)); };
    auto F = [&](uint32_t n) { return FloatArg(r.F(n)); };
    auto S = [](std::string s) { return TextArg(std::move(s)); };
    auto seq = [&](const char* f, uint32_t n) { return fmt(f, {S(SequenceName(map, c, r.W(n)))}); };
    auto state = [&](uint32_t n) { return S(StateBlockName(map, c, r.W(n))); };
    switch (k) {
    // The kind's number is its slot's: the text has a place for one and nothing else to show.
    case 0x4000000eu: return fmt("%4.4d Force sound asset rebuild", {WordArg(CommitSlot(c.id))});
    case 0x4000010au: return fmt("Move Content %x (%x)", {W(0), WordArg(r.W(8) == 0x12345678u ? r.W(12) : 0)});
    case 0x40000216u:
        if (r.T(1).rfind("<", 0) == 0) return fmt("Delete Spline %x", {W(0)});
        return fmt("Rename Spline %x to %s", {W(0), T(1)});
    case 0x40000230u: return fmt(r.W(8) ? "Update Zone %s" : "Delete Zone %s", {T(0)});
    case 0x4000023au: return fmt("Add State Block %s", {state(8)});
    case 0x4000023bu: return fmt("Add State to %s", {state(0)});
    case 0x4000023cu: return fmt("Update State [%d,%d] in %s", {W(1), W(2), state(0)});
    case 0x4000023du: return fmt("Delete State from %s", {state(0)});
    case 0x4000026eu:
    case 0x40000331u:
        if (c.size == 32) return fmt("*** %s ***", {T(0)});
        if (r.W(10)) return fmt("%s \r\n%s\r\n[%x]", {T(0), T(11), W(9)});
        return fmt("%s \r\n[%x]", {T(0), W(9)});
    case 0x40000276u: return seq("Add Sequence %s", 16);
    case 0x40000278u: return seq("Delete Sequence %s", 0);
    case 0x40000279u: return seq("Add Track to Sequence %s", 0);
    case 0x4000027au: return seq("Edit Track in Sequence %s", 0);
    case 0x4000027bu: return seq("Delete Track in Sequence %s", 0);
    case 0x4000027cu: return seq("Add Key to Sequence %s", 0);
    case 0x4000027du: return seq("Edit Key in Sequence %s", 0);
    case 0x4000027eu: return seq("Delete Key in Sequence %s", 0);
    case 0x40000284u: return seq("Edit Key Time in Sequence %s", 0);
    case 0x40000285u: return seq("Swap Tracks in Sequence %s", 0);
    case 0x400002ebu: return seq("Clear Sequence %s", 0);
    case 0x400002c7u: return fmt("%s dirt enable", {S(r.W(0) ? "Add" : "Remove")});
    case 0x40000327u: return fmt("Add GS element %x", {W(0)});
    case 0x40000328u: return fmt("Update GS element %x", {W(0)});
    case 0x4000032bu: return fmt("Add GS element link %x", {W(0)});
    case 0x4000032eu: return fmt("Update GS element link %x", {W(0)});
    case 0x40000378u: return fmt("Decal Set Permanent %s %s", {T(0), S(r.W(1) ? "true" : "false")});
    case 0x4000038fu: {
        static const char* const ops[] = {"Add Branch", "Rename Branch", "Delete Branch", "Add Asset to Branch"};
        return fmt("AssetMgr2 %s %x", {S(Named(ops, 4, r.W(0))), W(1)});
    }
    case 0x40000393u: return fmt("%s %x", {S("Add Preset"), W(0)});
    case 0x40000394u: return fmt("%s %x", {S("Update Preset"), W(0)});
    case 0x40000398u:
        if (r.W(1) == 0xFFFFFFFFu) return fmt("Delete preset %x", {W(0)});
        return fmt("Delete item %d from preset %x", {W(1), W(0)});
    case 0x400003afu: return fmt("Content Set To Flash %s", {S(r.W(1) ? "On" : "Off")});
    case 0x400003beu:
        return fmt("Update content %x flash label to '%s' '%s'",
                   {W(0), S(GetLabelDisplayName(int32_t(r.W(1)))), S(GetLabelText(int32_t(r.W(1))))});
    case 0x400003d3u:
    case 0x400003d4u: {
        const char* op = k == 0x400003d3u ? "Add" : r.W(2) == 0xFFFFFFFFu ? "Delete" : "Update";
        return fmt("%s CharacterJoint %x (%s) skel %d bone %d", {S(op), W(0), T(20), W(2), W(3)});
    }
    case 0x400003d9u:
        if (r.W(1) == 0xFFFFFFFFu) return fmt("Delete EdgePart %x", {W(0)});
        return fmt("Update EdgePart %x - %x %x (%1.2f %1.2f %1.2f %1.2f)", {W(0), W(1), W(2), F(3), F(4), F(5), F(6)});
    case 0x400003efu:
        return fmt(r.W(3) == 1 ? "Add Pattern %s to asset %x" : "Update Pattern %s in asset %x", {T(12), W(1)});
    case 0x400003fbu: {
        static const char* const ops[] = {"Add String",   "Update String", "Delete String",
                                          "Add Category", "Update ID",     "Delete All Entries"};
        const uint32_t op = r.W(0);
        // Word positions are walked in 64 bits, so a huge length only reaches past the payload (reading 0).
        uint64_t at = 3 + uint64_t(r.W(2)) / 4;
        auto word = [&](uint64_t n) { return n < c.size / 4 ? r.W(uint32_t(n)) : 0u; };
        if ((op == 0 || op == 1 || op == 4) && (r.W(1) & 0x80000000u)) at += 1 + uint64_t(word(at)) / 4;
        const bool shortForm = op == 3 || op == 5 || word(at) == 0;
        if (shortForm) return fmt("StringManager: %s - %s", {S(Named(ops, 6, op)), T(3)});
        const std::string third = at + 3 < c.size / 4 ? r.T(uint32_t(at + 3)) : std::string();
        return fmt("StringManager: %s - %s - %s", {S(Named(ops, 6, op)), T(3), S(third)});
    }
    case 0x400003fcu: return fmt("%s Reset Selection Set on Exit: ", {S(r.W(0) ? "Add" : "Remove")});
    case 0x40000404u:
        switch (r.W(1)) {
        case 1: return fmt("Add icon %x", {W(0)});
        case 2: return fmt("Update icon %x", {W(0)});
        case 3: return fmt("Delete icon %x", {W(0)});
        default: body.clear(); return true;
        }
    case 0x40000405u:
        if (r.W(1) == 0) return fmt("Set lightmap info for %x", {W(0)});
        if (r.W(1) == 1) return fmt("Delete lightmap info for %x", {W(0)});
        return fmt("Unknown lightmap operation %d on %x", {W(1), W(0)});
    }
    return false;
}

}  // namespace

ZWCommitDescription DescribeCommitMessage(const uint8_t* message, size_t length, const ZWMap* map) {
    ZWCommitDescription d;
    if (!message || length < 8) return d;
    const uint32_t id = LoadLE32(message), size = LoadLE32(message + 4);
    const uint64_t padded = (uint64_t(size) + 3) / 4;
    d.words = uint32_t(std::min<uint64_t>(2 + padded, 0xFFFFFFFFu));
    const uint64_t trailerAt = 8 + padded * 4;
    if (trailerAt + 4 <= length && LoadLE32(message + trailerAt) == kTrailerMarker) d.words += 2;

    // The prefix: the slot with its letter.
    const uint32_t sum = (id >> 16) + 1u;
    const char letter = (id & 0x8000u) ? 'C' : (sum & 0x800u) ? 'F' : 'A';
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%4.4d [%s%c%d] ", 1, "", letter, int(sum & 0x7FFu));
    d.text = prefix;

    const uint32_t available = uint32_t(std::min<uint64_t>(size, length - 8));
    const ZWCommit c = {id, message + 8, available};
    const Reader r(c);
    std::string body;
    const uint32_t kind = CommitKind(id);
    if (SpecialBody(r, map, body)) {
        d.text += body;
        return d;
    }
    // The table is in kind order.
    const DescribedKind* row = std::lower_bound(std::begin(kTable), std::end(kTable), kind,
                                                [](const DescribedKind& k, uint32_t v) { return k.kind < v; });
    if (row != std::end(kTable) && row->kind == kind) {
        d.text += Format(row->format, TableArgs(r, row->arguments));
        return d;
    }
    if (DescribeGameDataCommit(c, body)) {
        d.text += body;
        return d;
    }
    char unknown[40];
    std::snprintf(unknown, sizeof unknown, "Unknown message %x", id);
    d.text += unknown;
    return d;
}

std::vector<uint32_t> DescribedCommitKinds() {
    // The kinds with a payload rule, then the table's.
    static const uint32_t kSpecial[] = {
        0x4000000eu, 0x4000010au, 0x40000216u, 0x40000230u, 0x4000023au, 0x4000023bu, 0x4000023cu, 0x4000023du,
        0x4000026eu, 0x40000276u, 0x40000278u, 0x40000279u, 0x4000027au, 0x4000027bu, 0x4000027cu, 0x4000027du,
        0x4000027eu, 0x40000284u, 0x40000285u, 0x400002c7u, 0x400002ebu, 0x40000327u, 0x40000328u, 0x4000032bu,
        0x4000032eu, 0x40000331u, 0x40000378u, 0x4000038fu, 0x40000393u, 0x40000394u, 0x40000398u, 0x400003afu,
        0x400003beu, 0x400003d3u, 0x400003d4u, 0x400003d9u, 0x400003efu, 0x400003fbu, 0x400003fcu, 0x40000404u,
        0x40000405u
    };
    std::vector<uint32_t> kinds(std::begin(kSpecial), std::end(kSpecial));
    for (const DescribedKind& k : kTable) kinds.push_back(k.kind);
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

std::vector<std::vector<uint8_t>> DescriptionSeedCommits() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t kind : DescribedCommitKinds()) {
        ZWMessageWriter w(CommitId(kind, 2));
        for (uint32_t n = 0; n < 40; ++n) w.U32(48 + n);
        out.push_back(w.Frame());
    }
    for (auto& seed : GameDataSeedCommits()) out.push_back(std::move(seed.second));
    return out;
}

std::string EscapedDescription(const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    return out;
}
