// Graph-script elements (chain position 19): the elements of the area's graph with their flags, type, parameter
// block and links, found through uid table 16. The commit's follow-up links the graph again (the links
// re-resolved, the function graphs expanded anew); the map data's section is written from the elements.
#include <algorithm>
#include <cstring>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/logic_commits.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

using commit_records::RealUid;

constexpr uint32_t kDataMarker = 0x78115038u;
constexpr uint32_t kIgnoredUid = 0x9998u;
// Element lists and their blocks are bounded: a block larger than this is refused.
constexpr uint32_t kMaxBlockBytes = 1u << 20;

// The type of a type code: bit 16 set, its low 16 bits; else the older form, ((code / 16) << 6) | (code & 0xf).
uint32_t TypeOfCode(uint32_t code) {
    const int64_t c = int32_t(code);
    const int64_t type = (code & 0x10000u) ? int64_t(code & 0xFFFFu) : ((c / 16) << 6) | (c & 0xF);
    return type >= 0 && type <= kGSMaxKind ? uint32_t(type) : 0;
}

void SetElementData(GSGraph& graph, GSElement& e, const ZWCommit& c) {
    if (e.kind < 0 || e.kind > kGSMaxKind) return;
    const bool marked = c.Has(8) && c.Word(4) == kDataMarker;
    if (marked && !c.Has(12)) return;
    const int32_t mode = marked ? int32_t(c.Word(8)) : 0;
    const uint32_t start = marked ? 12 : 4;
    if (!c.Has(start)) return;
    const uint32_t available = c.size - start;
    if (mode <= 0) {
        // The data is the rest of the payload; more than the type's size takes a new block of its length (so a
        // block grown before holds no bytes of the earlier data past it).
        if (available > kMaxBlockBytes) return;
        if (available > GSGetKindBlockSize(e.kind)) {
            if (!GSNewElementBlock(graph, e, available)) return;
            e.storedSize = available;
        }
        GSSetElementBlock(graph, e, c.payload + start, available);
    } else {
        // A length word, then the data: at most what the payload holds, cut to the block.
        if (available < 4) return;
        const int32_t length = int32_t(c.Word(start));
        if (length < 0 || uint32_t(length) > available - 4) return;
        const uint32_t n = std::min(uint32_t(length), e.paramSize);
        if (n) GSSetElementBlock(graph, e, c.payload + start + 4, n);
    }
    e.blockFormat = uint8_t(uint32_t(mode) & 0xFFu);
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
    GSGraph* graph = GSMapAreaGraph(map, map.GetCurrentArea());
    if (!graph) return;
    InitParamTypeSizes();
    const uint32_t uid = c.Word(0);
    if ((kind == 0x40000327u || kind == 0x40000328u) && (uid == kIgnoredUid || !c.Has(24))) return;
    if (kind == 0x40000327u) {
        if (!RealUid(uid) || map.FindIndexByUid(kUidGraphElement, uid) >= 0 || graph->recordCount >= kZWCommitListCap)
            return;
        GSAddElement(*graph, uid);
    }
    const int i = RealUid(uid) ? map.FindIndexByUid(kUidGraphElement, uid) : -1;
    if (i < 0 || i >= graph->recordCount || graph->elements[size_t(i)].uid != uid) return;
    GSElement& e = graph->elements[size_t(i)];
    switch (kind) {
    case 0x40000327u:
    case 0x40000328u:
        e.flags = (e.flags & ~kGSStoredFlags) | (c.Word(12) & kGSStoredFlags);
        GSSetElementKind(*graph, e, int(TypeOfCode(c.Word(16))));
        e.rectUid = c.Word(20);
        break;
    case 0x40000329u: GSRemoveElement(*graph, i); break;
    case 0x4000032du: SetElementData(*graph, e, c); break;
    case 0x4000032bu:
        if (!c.Has(12) || e.linkCount >= kZWCommitListCap) return;
        GSAddLink(e, c.Word(4), c.Word(8));
        break;
    case 0x4000032eu:
        if (!c.Has(12)) return;
        for (int k = 0; k < e.linkCount; ++k)
            if (e.links[k].targetUid == c.Word(4)) {
                StoreLE32(e.links[k].bytes, c.Word(8));
                break;
            }
        break;
    case 0x4000032cu:
        if (!c.Has(8) || c.Word(4) >= uint32_t(e.linkCount)) return;
        GSRemoveLink(e, int(c.Word(4)));
        break;
    default: return;  // the description and label texts are not kept
    }
}
