// Graph-script elements from map data. The first byte picks the input: 0 one element (kind word,
// format, flags, then its parameter block) called by a Graph Function element, linked, converted,
// expanded and described; 1 a section-34 list read, linked and described; 2 a Value text through the
// value-reference parser, the "&<...>" expansion and the display of every parameter type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "script/game/graphs/graph_debug.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/sections/graph_elements.h"
#include "world/sections/word_stream.h"

namespace {

ZWMap& Map() {
    static ZWMap* map = [] {
        ZWMap* m = new ZWMap;
        m->SelectArea(0);
        return m;
    }();
    return *map;
}

void DescribeAll(ZWMap& map) {
    GSGraph* graph = GetAreaGraph(0);
    for (int i = 0; graph && i < graph->Count(); ++i) {
        char text[kGSDescribeChars] = "x";
        GSDescribeElement(&map, text, sizeof text, graph->At(i));
        if (std::strlen(text) >= sizeof text) std::abort();
        // Every element's block holds at least its kind's fields, or there is none.
        const GSElement* e = graph->At(i);
        if (e->params && e->paramSize < GSGetKindBlockSize(e->kind)) std::abort();
    }
}

float Zero(const char*, void*) { return 0.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZWMap& map = Map();
    std::vector<uint8_t> rest(data + 1, data + size);
    if (data[0] % 3 == 0) {
        if (rest.size() < 8) return 0;
        GSDropAreaGraph(map, 0);
        GSGraph& g = *GSMapAreaGraph(map, 0);
        const uint32_t flags = LoadLE32(rest.data() + 4) & kGSStoredFlags;
        const uint32_t n = uint32_t(rest.size() - 8);
        // The element's block as given: an old format's as it stands, the current one at least its kind's size.
        auto block = [&](GSElement& e, int format, const uint8_t* bytes) {
            e.blockFormat = uint8_t(format);
            if (format < 2 && GSNewElementBlock(g, e, n)) std::memcpy(e.params, bytes, n);
            else if (format >= 2) GSSetElementBlock(g, e, bytes, n);
        };
        GSElement* e = &g.elements[size_t(GSAddElement(g, 100))];
        e->flags = flags | kGSFunction;
        GSSetElementKind(g, *e, int(ZWGraphElementType(uint32_t(rest[0] | (rest[1] << 8)) | 0x10000u)));
        block(*e, rest[2] % 3, rest.data() + 8);
        // The caller passes its own block (from the same bytes) to the element's exposed fields.
        std::vector<uint8_t> own(rest.begin() + 8, rest.end());
        if (own.size() >= 4) StoreLE32(own.data(), 100);
        GSElement* call = &g.elements[size_t(GSAddElement(g, 101))];
        call->flags = flags & 0x00FF0000u;
        GSSetElementKind(g, *call, kGSKindGraphFunction);
        block(*call, rest[3] % 3, own.data());
        GSLinkGraph(&map, 0);
        DescribeAll(map);
    } else if (data[0] % 3 == 1) {
        ZWWordReader r(rest.data(), rest.size());
        ZWReadGraphElements(r, &map, 0);
        GSLinkGraph(&map, 0);
        DescribeAll(map);
    } else {
        const char* text = reinterpret_cast<const char*>(rest.data());
        GSValueRef ref;
        GSParseValueRef(text, rest.size(), &map, &ref);
        char out[512];
        GSExpandDebugText(text, rest.size(), out, sizeof out, Zero, nullptr);
        if (std::strlen(out) >= sizeof out) std::abort();
        std::vector<uint8_t> value(2500, 0);
        std::memcpy(value.data(), rest.data(), std::min<size_t>(rest.size(), value.size()));
        for (int type = 0; type < kGSParamTypes; ++type)
            if (std::strlen(GSFormatParam(value.data(), &map, type, rest.empty() ? 0 : rest[0])) >= 512) std::abort();
    }
    GSResetGraphs();
    map.ClearContents();
    map.SelectArea(0);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    // An old-format Value-value Comparison with a 127-character text, a Light Control Flicker, a kind above 130.
    std::vector<uint8_t> compare = {3, 0, 0, 2, 0, 0, 1, 0};
    compare.resize(8 + 260, 'a');
    seeds.Add("old_compare", {0}, compare);
    std::vector<uint8_t> flicker = {85, 0, 2, 2, 0, 0, 1, 0};
    flicker.resize(8 + 152, 0);
    seeds.Add("flicker", {0}, flicker);
    seeds.Add("kind_200", {0}, {200, 0, 1, 1, 0, 0, 0, 0, 9, 9, 9, 9});
    // A section-34 list as the map writer writes it: a Timer leading to a Debug element.
    std::unique_ptr<ZWMap> scratch(new ZWMap);
    scratch->SelectArea(0);
    GSGraph& g = *GSMapAreaGraph(*scratch, 0);
    GSElement* timer = &g.elements[size_t(GSAddElement(g, 7))];
    GSSetElementKind(g, *timer, kGSKindTimer);
    GSSetElementBlock(g, *timer, reinterpret_cast<const uint8_t*>("1"), 1);
    GSAddLink(*timer, 8, 0);
    GSElement* debug = &g.elements[size_t(GSAddElement(g, 8))];
    GSSetElementKind(g, *debug, kGSKindDebug);
    GSSetElementBlock(g, *debug, reinterpret_cast<const uint8_t*>("&<a:7>"), 6);
    ZWWordWriter count;
    ZWWriteGraphElements(count, &g, false);
    std::vector<uint8_t> bytes(count.Size(), 0);
    ZWWordWriter w(bytes.data(), bytes.size());
    ZWWriteGraphElements(w, &g, false);
    scratch->ClearContents();
    seeds.Add("timer_debug", {1}, bytes);
    seeds.AddText("ref_g", "\x02g:3:door:vx:open");
    seeds.AddText("ref_expand", "\x02value &<t:12> and &<g:x:s:f:v");
}
