// Reflectors (chain position 25) and constraints (27) of the area the chain selected.
#include <cmath>
#include <cstring>
#include <string>

#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

using commit_records::Append;
using commit_records::FieldText;
using commit_records::RealUid;

// Both records are runs of 32-bit words that the editor names by word number.
template <class T>
void SetWord(T& record, int w, uint32_t value) {
    static_assert(sizeof(T) % 4 == 0);
    if (w >= 0 && size_t(w) * 4 < sizeof(T)) std::memcpy(reinterpret_cast<uint8_t*>(&record) + 4 * w, &value, 4);
}
// A float truncated to an integer; a value outside the integer range (or NaN) gives 0, never undefined behaviour.
uint32_t Truncated(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return 0;
    return uint32_t(int32_t(f));
}

template <class T>
void RemoveRecord(ZWAreaColumn<T>& column, int area, int table, int i) {
    T* record = column.At(area, i);
    if (!record) return;
    UidTableRemoveAndReindex(table, record->uid, area, 1);
    const int n = column.count[area];
    for (int k = i; k + 1 < n; ++k) column.data[area][k] = column.data[area][k + 1];
    column.data[area][n - 1] = {};
    --column.count[area];
}

void InitReflector(ZWReflector& r) {
    std::memset(&r, 0, sizeof r);
    r.params[0] = 0.2f, r.params[1] = 0.95f, r.params[2] = 5.0f;
    SetWord(r, 3, 1), SetWord(r, 4, 1);
    r.params[5] = 1.0f;
    ZWSetName(r.name, sizeof r.name, "<default>");
}

// Word number of the reflector field each single-value kind sets.
int ReflectorWordOfKind(uint32_t kind) {
    switch (kind) {
    case 0x400002fau: return 0;
    case 0x400002ffu: return 1;
    case 0x40000300u: return 2;
    case 0x40000301u: return 3;
    case 0x40000302u: return 4;
    case 0x400002fbu: return 5;
    case 0x400002feu: return 24;
    case 0x40000309u: return 25;
    case 0x4000030au: return 26;
    case 0x4000030bu: return 27;
    default: return -1;
    }
}

void InitConstraint(ZWConstraint& c) {
    std::memset(&c, 0, sizeof c);
    SetWord(c, 5, 0xFFFFFFFFu);
    SetWord(c, 25, 0xFFFFFFFFu), SetWord(c, 26, 0xFFFFFFFFu);
    SetWord(c, 29, FloatAsWord(0.1f)), SetWord(c, 30, FloatAsWord(50.0f)), SetWord(c, 31, FloatAsWord(1.0f)), SetWord(c, 32, FloatAsWord(800.0f));
}

}  // namespace

void ApplyReflectorCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    const uint32_t k = kind & 0x7FFFu;
    if ((kind >> 28) != 4 || !((k >= 0x2f9 && k <= 0x303) || (k >= 0x309 && k <= 0x30b))) return;
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    if (kind == 0x400002fdu) {  // All Area Reflections Removed: this area's only
        UidTableDropArea(kUidReflector, a);
        map.m_reflectors.count[a] = 0;
        map.ResolveLinks();
        for (int i = 0; i < map.GetContentCount(); ++i)
            if (ZWContent* item = map.GetContent(i)) item->reflector = -1;
        return;
    }
    const uint32_t uid = c.Word(0);
    if (kind == 0x400002f9u) {  // Reflector Added
        if (!c.Has(40) || !RealUid(uid)) return;
        if (map.FindIndexByUid(kUidReflector, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        ZWReflector* r = Append(map, map.m_reflectors, commit_records::kRecordGranule);
        if (!r) return;
        InitReflector(*r);
        r->rectUid = c.Word(4);  // value P: the link pass reads it as the rectangle that holds the reflector
        for (int w = 0; w < 8; ++w) r->floats[w] = c.Float(8 + 4 * uint32_t(w));
        map.ResolveLinks();
        const int i = map.m_reflectors.count[a] - 1;
        map.m_reflectors.At(a, i)->uid = uid;
        UidTableAdd(kUidReflector, uid, i);
        return;
    }
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidReflector, uid) : -1;
    ZWReflector* r = map.m_reflectors.At(a, i);
    if (!r) return;
    if (kind == 0x40000303u) {  // Reflector Deleted
        RemoveRecord(map.m_reflectors, a, kUidReflector, i);
        map.ResolveLinks();
        for (int n = 0; n < map.GetContentCount(); ++n)
            if (ZWContent* item = map.GetContent(n)) {
                if (item->reflector == i) item->reflector = -1;
                else if (item->reflector > i) --item->reflector;
            }
        return;
    }
    if (kind == 0x400002fcu) {  // Reflector Name Changed
        if (c.Has(5)) ZWSetName(r->name, sizeof r->name, FieldText(c, 4, 32).substr(0, kZWNameLength - 1).c_str());
        return;
    }
    const int w = ReflectorWordOfKind(kind);
    if (w >= 0 && c.Has(8)) SetWord(*r, w, c.Word(4));
}

void ApplyConstraintCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000369u: case 0x4000036au: case 0x4000036bu: case 0x4000036cu: case 0x4000036du: case 0x4000036eu:
    case 0x40000375u: case 0x400003b2u: case 0x400003b8u: case 0x400003f8u: case 0x400003f9u: break;
    default: return;
    }
    *kindWord = 0;
    const int a = map.GetCurrentArea();
    if (a < 0 || a >= kZWMaxAreas) return;
    const uint32_t uid = c.Word(0);
    if (kind == 0x40000369u) {  // Added constraint
        if (!c.Has(76) || !RealUid(uid)) return;
        if (map.FindIndexByUid(kUidConstraint, uid) >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        ZWConstraint* n = Append(map, map.m_constraints, commit_records::kRecordGranule);
        if (!n) return;
        InitConstraint(*n);
        SetWord(*n, 2, c.Word(4));
        SetWord(*n, 3, c.Word(8)), SetWord(*n, 4, c.Word(12)), SetWord(*n, 6, c.Word(16)), SetWord(*n, 7, c.Word(20));
        for (int w = 0; w < 12; ++w) SetWord(*n, 9 + w, c.Word(24 + 4 * uint32_t(w)));
        map.ResolveLinks();
        const int i = map.m_constraints.count[a] - 1;
        n = map.m_constraints.At(a, i);
        n->uid = uid;
        UidTableAdd(kUidConstraint, uid, i);
        SetWord(*n, 41, c.Word(72));
        if (c.Has(80)) SetWord(*n, 97, c.Word(76));
        return;
    }
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidConstraint, uid) : -1;
    ZWConstraint* n = map.m_constraints.At(a, i);
    if (!n) return;
    switch (kind) {
    case 0x4000036eu:  // Deleted constraint
        RemoveRecord(map.m_constraints, a, kUidConstraint, i);
        map.ResolveLinks();
        break;
    case 0x4000036au:
        if (c.Has(28))
            for (int w = 0; w < 6; ++w) SetWord(*n, 3 + w, c.Word(4 + 4 * uint32_t(w)));
        break;
    case 0x4000036cu:
        if (c.Has(52))
            for (int w = 0; w < 12; ++w) SetWord(*n, 9 + w, c.Word(4 + 4 * uint32_t(w)));
        break;
    case 0x4000036bu: case 0x40000375u: case 0x400003b2u: {
        if (!c.Has(kind == 0x4000036bu ? 40 : kind == 0x40000375u ? 48 : 52)) break;
        const uint32_t type = c.Word(4);
        SetWord(*n, 41, type), SetWord(*n, 42, c.Word(8));
        SetWord(*n, 27, type == 6 ? Truncated(c.Float(12)) : c.Word(12));
        SetWord(*n, 28, type == 6 ? Truncated(c.Float(16)) : c.Word(16));
        SetWord(*n, 29, type == 12 ? Truncated(c.Float(20)) : c.Word(20));
        SetWord(*n, 30, c.Word(24)), SetWord(*n, 31, c.Word(28));
        SetWord(*n, 33, c.Word(32)), SetWord(*n, 34, c.Word(36));
        if (kind != 0x4000036bu) SetWord(*n, 25, c.Word(40)), SetWord(*n, 32, c.Word(44));
        if (kind == 0x400003b2u) SetWord(*n, 26, c.Word(48));
        break;
    }
    case 0x400003f8u:
        if (c.Has(68))
            for (int w = 0; w < 16; ++w) SetWord(*n, 25 + w, c.Word(4 + 4 * uint32_t(w)));
        break;
    case 0x400003f9u:
        if (c.Has(12)) SetWord(*n, 41, c.Word(4)), SetWord(*n, 42, c.Word(8));
        break;
    case 0x4000036du: case 0x400003b8u:
        if (!c.Has(kind == 0x4000036du ? 32 : 36)) break;
        SetWord(*n, 44, c.Word(4)), SetWord(*n, 43, c.Word(8)), SetWord(*n, 45, c.Word(12)), SetWord(*n, 46, c.Word(16));
        SetWord(*n, 21, c.Word(20)), SetWord(*n, 22, c.Word(24)), SetWord(*n, 23, c.Word(28));
        SetWord(*n, 24, 0);
        if (kind == 0x400003b8u) SetWord(*n, 47, c.Word(32));
        break;
    default: break;
    }
}
