// Graph-script elements (chain position 19): the area's element records with their flags, type, parameter block
// and links, found through uid table 16. The records are what the map data keeps and what the graph runtime
// links from after the commit's follow-up (the links re-resolved); the kept form of the section follows each edit.
#include <cstring>

#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data_store.h"
#include "world/uid_table.h"

namespace {

using commit_records::RealUid;

constexpr uint32_t kDataMarker = 0x78115038u;
constexpr uint32_t kIgnoredUid = 0x9998u;
// The block format of the current parameter layout: a block an add gives is zeroed in that layout.
constexpr uint32_t kCurrentBlockFormat = 2;
// Element lists and their blocks are bounded: a block larger than this is refused.
constexpr uint32_t kMaxBlockBytes = 1u << 20;

// The type of a type code: bit 16 set, its low 16 bits; else the older form, ((code / 16) << 6) | (code & 0xf).
uint32_t TypeOfCode(uint32_t code) {
    const int64_t c = int32_t(code);
    const int64_t type = (code & 0x10000u) ? int64_t(code & 0xFFFFu) : ((c / 16) << 6) | (c & 0xF);
    return type >= 0 && type <= kGSMaxKind ? uint32_t(type) : 0;
}

// A type outside 0-130 becomes 0; the same type with a block keeps it; else a zeroed block of the type's size.
void SetElementType(ZWGraphElementRecord& e, uint32_t type) {
    if (type > uint32_t(kGSMaxKind)) type = 0;
    if (type == e.type && !e.params.empty()) return;
    e.params.assign(GSGetKindBlockSize(int(type)), 0);
    e.type = type;
}

void SetElementData(ZWGraphElementRecord& e, const ZWCommit& c) {
    if (e.type > uint32_t(kGSMaxKind)) return;
    const bool marked = c.Has(8) && c.Word(4) == kDataMarker;
    if (marked && !c.Has(12)) return;
    const int32_t mode = marked ? int32_t(c.Word(8)) : 0;
    const uint32_t start = marked ? 12 : 4;
    if (!c.Has(start)) return;
    const uint32_t available = c.size - start;
    if (mode <= 0) {
        // The data is the rest of the payload; a block too small for it grows to its length.
        if (available > kMaxBlockBytes) return;
        if (available > e.params.size()) e.params.assign(available, 0);
        if (available) std::memcpy(e.params.data(), c.payload + start, available);
    } else {
        // A length word, then the data: at most what the payload holds, cut to the block.
        if (available < 4) return;
        const int32_t length = int32_t(c.Word(start));
        if (length < 0 || uint32_t(length) > available - 4) return;
        const size_t n = uint32_t(length) < e.params.size() ? uint32_t(length) : e.params.size();
        if (n) std::memcpy(e.params.data(), c.payload + start + 4, n);
    }
    e.version = uint32_t(mode) & 0xFFu;
}

}  // namespace

void ApplyGraphScriptCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x40000327u: case 0x40000328u: case 0x40000329u: case 0x4000032au: case 0x40000371u: case 0x4000032du:
    case 0x4000032bu: case 0x4000032eu: case 0x4000032cu: break;
    default: return;
    }
    *kindWord = 0;
    const int area = map.GetCurrentArea();
    ZWAreaDataStore* store = ZWGetAreaDataStore(map, area);
    if (!store) return;
    InitParamTypeSizes();
    std::vector<ZWGraphElementRecord>& list = store->graphElements;
    const uint32_t uid = c.Word(0);
    if ((kind == 0x40000327u || kind == 0x40000328u) && (uid == kIgnoredUid || !c.Has(24))) return;
    if (kind == 0x40000327u) {
        if (!RealUid(uid) || map.FindIndexByUid(kUidGraphElement, uid) >= 0 || list.size() >= size_t(kZWCommitListCap))
            return;
        ZWGraphElementRecord& e = list.emplace_back();
        e.uid = uid;
        e.version = kCurrentBlockFormat;
        UidTableAdd(kUidGraphElement, uid, int(list.size()) - 1);
    }
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidGraphElement, uid) : -1;
    if (i < 0 || size_t(i) >= list.size() || list[size_t(i)].uid != uid) return;
    ZWGraphElementRecord& e = list[size_t(i)];
    std::vector<uint32_t>& links = e.links;  // pairs: target, the four link bytes as one word
    switch (kind) {
    case 0x40000327u:
    case 0x40000328u:
        e.flags = c.Word(12) & kGSStoredFlags;
        SetElementType(e, TypeOfCode(c.Word(16)));
        e.valueA = c.Word(20);
        break;
    case 0x40000329u: DeleteGSElement(list, i); break;
    case 0x4000032du: SetElementData(e, c); break;
    case 0x4000032bu:
        if (!c.Has(12) || links.size() / 2 >= size_t(kZWCommitListCap)) return;
        links.push_back(c.Word(4));
        links.push_back(c.Word(8));
        break;
    case 0x4000032eu:
        if (!c.Has(12)) return;
        for (size_t k = 0; k + 1 < links.size(); k += 2)
            if (links[k] == c.Word(4)) {
                links[k + 1] = c.Word(8);
                break;
            }
        break;
    case 0x4000032cu: {
        const uint32_t k = c.Word(4);
        if (!c.Has(8) || k >= links.size() / 2) return;
        links.erase(links.begin() + ptrdiff_t(2 * k), links.begin() + ptrdiff_t(2 * k + 2));
        break;
    }
    default: return;  // the description and label texts are not kept
    }
    ZWKeepGraphElementBytes(map, area);
}
