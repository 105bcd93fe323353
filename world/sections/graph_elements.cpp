// Section 34 of the per-area block: the graph-script elements of the area. Each stored element is read
// into a `GSElement` of the area's graph (flags masked, the type of older files converted, the block
// from the parameter arena) and entered in uid table 16; the writer writes the graph's elements in the
// marked form, so a section in that form reads back to the same elements and writes the same bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/graph_elements.h"
#include "world/sections/word_stream.h"

namespace {

constexpr uint32_t kMarker = 0x78115038u;
constexpr uint32_t kMaxType = 130;

}  // namespace

uint32_t ZWGraphElementType(uint32_t word) {
    uint32_t type = (word & 0x10000u) ? (word & 0xFFFFu) : ((word & 0xFu) | ((word >> 4) << 6));
    return type > kMaxType ? 0 : type;
}

int GSElementReader(ZWWordReader& r, GSGraph* graph, GSElement& e) {
    e = GSElement{};
    e.text = "";
    e.uid = r.U32();
    r.Skip(2);
    e.flags = r.U32() & kGSStoredFlags;
    const uint32_t w4 = r.U32();
    const bool marked = w4 == kMarker;
    uint32_t version = 0, typeWord = w4;
    if (marked) {
        version = r.U32();
        typeWord = r.U32();
        e.rectUid = r.U32();
    } else {
        // The older form: value A (the old type) follows the flags.
        e.rectUid = w4;
    }
    e.kind = int16_t(ZWGraphElementType(typeWord));
    e.blockFormat = uint8_t(std::min<uint32_t>(version, 2));
    const uint32_t len = r.U32();
    const uint8_t* text = r.PaddedBytes(len);
    const uint32_t links = r.Count(2);
    const uint8_t* linkWords = r.Ok() ? r.Data() + r.Pos() : nullptr;
    r.Skip(uint64_t(links) * 2);
    uint32_t stored = 0;
    const uint8_t* block = nullptr;
    if (marked) {
        stored = r.U32();
        block = r.PaddedBytes(stored);
    }
    if (!r.Ok()) return 0;
    if (!graph) return 1;
    if (text) GSSetElementText(*graph, e, reinterpret_cast<const char*>(text), len);
    for (uint32_t k = 0; k < links && linkWords; ++k)
        GSAddLink(e, LoadLE32(linkWords + 8 * k), LoadLE32(linkWords + 8 * k + 4));
    // A block of format 0 is not kept (its layout is lost); one of format 1 is the old layout the link
    // converts; a stored block larger than its kind's is held whole.
    if (marked && version >= 1) {
        const uint32_t size = std::max(stored, version >= 2 ? GSGetKindBlockSize(e.kind) : 0u);
        if (GSNewElementBlock(*graph, e, size) && block && stored && e.params) std::memcpy(e.params, block, stored);
        e.storedSize = e.params ? stored : 0;
    }
    return 1;
}

void ZWReadGraphElements(ZWWordReader& r, ZWMap* map, int area) {
    const uint32_t n = r.Count(8);
    GSGraph* graph = map ? GSMapAreaGraph(*map, area) : nullptr;
    if (graph) {
        GSDropAreaGraph(*map, area);
        graph->owner = map;
        graph->elements.reserve(r.Ok() ? n : 0);
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        GSElement e;
        if (GSElementReader(r, graph, e) && graph) graph->elements.push_back(e);
    }
    if (!graph) return;
    if (!r.Ok()) {
        GSDropAreaGraph(*map, area);
        return;
    }
    graph->recordCount = graph->Count();
    for (int i = 0; i < graph->Count(); ++i) UidTableAdd(kUidGraphElement, graph->elements[size_t(i)].uid, i);
}

void ZWWriteGraphElements(ZWWordWriter& w, const GSGraph* graph, bool leaveOut) {
    const int count = graph ? std::min(graph->recordCount, graph->Count()) : 0;
    auto left = [&](const GSElement& e) { return leaveOut && (e.flags & 0x8008u) == 0x8008u; };
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) n += left(graph->elements[size_t(i)]) ? 0 : 1;
    w.U32(n);
    std::vector<uint8_t> block;
    for (int i = 0; i < count; ++i) {
        const GSElement& e = graph->elements[size_t(i)];
        if (left(e)) continue;
        const uint32_t head[8] = {e.uid, 0, 0, e.flags & kGSStoredFlags, kMarker, e.blockFormat,
                                  0x10000u | uint32_t(e.kind), e.rectUid};
        w.Words(head, 8);
        w.U32(e.textSize);
        w.PaddedBytes(e.text, e.textSize);
        w.U32(uint32_t(e.linkCount));
        for (int k = 0; k < e.linkCount; ++k) {
            w.U32(e.links[k].targetUid);
            w.U32(LoadLE32(e.links[k].bytes));
        }
        // The block as stored. What the link and the runner write into it is no map data: the kind's run-time
        // bytes (a timer's deadline, a counter) and a Graph Function's expansion index go as zero.
        block.assign(e.storedSize, 0);
        const uint32_t kept = std::min(e.storedSize, e.paramSize);
        if (e.params && kept) std::memcpy(block.data(), e.params, kept);
        if (e.blockFormat >= 2) {
            const uint32_t fields = GSKindMaxBlockSize(e.kind), end = GSGetKindBlockSize(e.kind);
            for (uint32_t b = fields; b < end && b < e.storedSize; ++b) block[b] = 0;
            if (e.kind == kGSKindGraphFunction && e.storedSize >= 8) StoreLE32(block.data() + 4, 0);
        }
        w.U32(e.storedSize);
        w.PaddedBytes(block.data(), block.size());
    }
}

void ZWWriteAreaGraphElements(ZWWordWriter& w, ZWMap& map, int area, bool leaveOut) {
    const GSGraph* graph = GetAreaGraph(area);
    ZWWriteGraphElements(w, graph && graph->owner == &map ? graph : nullptr, leaveOut);
}

const GSElement* ZWFindGraphElement(ZWMap& map, uint32_t uid) {
    const GSGraph* graph = GetAreaGraph(map.GetCurrentArea());
    const int i = map.FindIndexByUid(kUidGraphElement, uid);
    if (!graph || graph->owner != &map || i < 0 || i >= graph->recordCount) return nullptr;
    return &graph->elements[size_t(i)];
}
