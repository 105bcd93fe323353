// Section 34 of the per-area block: the graph-script elements of the area. Each element is read
// into its record (flags masked, the type of older files converted) and entered in uid table 16;
// the section is kept in the marked form the writer writes. The parameter block of an element
// type is kept as its bytes: its layout belongs to the graph-script runtime.
#include <cstring>

#include "app/core/byte_io.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"

namespace {

constexpr uint32_t kMarker = 0x78115038u;
constexpr uint32_t kFlagMask = 0x70FF2398u;
constexpr uint32_t kMaxType = 130;

}  // namespace

uint32_t ZWGraphElementType(uint32_t word) {
    uint32_t type = (word & 0x10000u) ? (word & 0xFFFFu) : ((word & 0xFu) | ((word >> 4) << 6));
    return type > kMaxType ? 0 : type;
}

void ZWReadGraphElements(ZWWordReader& r, ZWMap* map, int area) {
    uint32_t n = r.Count(8);
    std::vector<ZWGraphElementRecord> elements(r.Ok() ? n : 0);
    for (ZWGraphElementRecord& e : elements) {
        if (!r.Ok()) break;
        e.uid = r.U32();
        r.Skip(2);
        e.flags = r.U32() & kFlagMask;
        uint32_t w4 = r.U32();
        const bool marked = w4 == kMarker;
        uint32_t typeWord = w4;
        if (marked) {
            e.version = r.U32();
            typeWord = r.U32();
            e.valueA = r.U32();
        } else {
            // The older form: value A (the old type) follows the flags.
            e.version = 0;
            e.valueA = w4;
        }
        e.type = ZWGraphElementType(typeWord);
        uint32_t len = r.U32();
        const uint8_t* text = r.PaddedBytes(len);
        if (text) e.text.assign(reinterpret_cast<const char*>(text), len);
        uint32_t links = r.Count(2);
        e.links.assign(size_t(links) * 2, 0);
        r.Words(e.links.data(), e.links.size());
        if (marked) {
            uint32_t b = r.U32();
            const uint8_t* params = r.PaddedBytes(b);
            if (params && e.version >= 1) e.params.assign(params, params + b);
        }
    }
    if (!map || !r.Ok()) return;
    ZWAreaDataStore* as = ZWGetAreaDataStore(*map, area);
    if (!as) return;
    for (size_t i = 0; i < elements.size(); ++i) UidTableAdd(kUidGraphElement, elements[i].uid, int(i));
    as->graphElements = std::move(elements);
    ZWKeepGraphElementBytes(*map, area);
}

void ZWKeepGraphElementBytes(ZWMap& map, int area) {
    ZWAreaDataStore* as = ZWGetAreaDataStore(map, area);
    if (!as) return;
    // The section as the writer writes it.
    ZWWordWriter count;
    ZWWriteGraphElementList(count, as->graphElements, false);
    as->kept[34].assign(count.Size(), 0);
    ZWWordWriter w(as->kept[34].data(), as->kept[34].size());
    ZWWriteGraphElementList(w, as->graphElements, false);
}

void DeleteGSElement(std::vector<ZWGraphElementRecord>& list, int index) {
    if (index < 0 || size_t(index) >= list.size()) return;
    const size_t last = list.size() - 1;
    UidTableRemove(kUidGraphElement, list[size_t(index)].uid, list[last].uid);
    if (size_t(index) != last) list[size_t(index)] = std::move(list[last]);
    list.pop_back();
}

void ZWWriteGraphElementList(ZWWordWriter& w, const std::vector<ZWGraphElementRecord>& elements, bool leaveOut) {
    auto left = [&](const ZWGraphElementRecord& e) { return leaveOut && (e.flags & 0x8008u) == 0x8008u; };
    uint32_t n = 0;
    for (const ZWGraphElementRecord& e : elements) n += left(e) ? 0 : 1;
    w.U32(n);
    for (const ZWGraphElementRecord& e : elements) {
        if (left(e)) continue;
        const uint32_t head[8] = {e.uid, 0, 0, e.flags, kMarker, 2, 0x10000u | e.type, e.valueA};
        w.Words(head, 8);
        w.U32(uint32_t(e.text.size()));
        w.PaddedBytes(e.text.data(), e.text.size());
        w.U32(uint32_t(e.links.size() / 2));
        w.Words(e.links.data(), e.links.size() / 2 * 2);
        w.U32(uint32_t(e.params.size()));
        w.PaddedBytes(e.params.data(), e.params.size());
    }
}

const ZWGraphElementRecord* ZWFindGraphElement(ZWMap& map, uint32_t uid) {
    int area = map.GetCurrentArea();
    ZWAreaDataStore* as = ZWGetAreaDataStore(map, area);
    int i = map.FindIndexByUid(kUidGraphElement, uid);
    if (!as || i < 0 || size_t(i) >= as->graphElements.size()) return nullptr;
    return &as->graphElements[size_t(i)];
}
