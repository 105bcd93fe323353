// Graph-script elements from map data. The first byte picks the input: 0 one element record (kind word,
// format, flags, then its parameter block) called by a Graph Function element, linked, converted,
// expanded and described; 1 a section-34 list read, linked and described; 2 a Value text through the
// value-reference parser, the "&<...>" expansion and the display of every parameter type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "script/game/graphs/graph_debug.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"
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
        // Every element's block is its kind's, or none.
        const GSElement* e = graph->At(i);
        if (e->params && e->paramSize != GSGetKindBlockSize(e->kind)) std::abort();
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
        std::vector<ZWGraphElementRecord>& records = ZWGetAreaDataStore(map, 0)->graphElements;
        records.clear();
        ZWGraphElementRecord e;
        e.uid = 100;
        e.type = ZWGraphElementType(uint32_t(rest[0] | (rest[1] << 8)) | 0x10000u);
        e.version = rest[2] % 3;
        e.flags = LoadLE32(rest.data() + 4) & kGSStoredFlags;
        e.params.assign(rest.begin() + 8, rest.end());
        // The caller passes its own block (from the same bytes) to the element's exposed fields.
        ZWGraphElementRecord call;
        call.uid = 101;
        call.type = 10;
        call.version = rest[3] % 3;
        call.flags = e.flags & 0x00FF0000u;
        call.params = e.params;
        if (call.params.size() >= 4) StoreLE32(call.params.data(), 100);
        e.flags |= kGSFunction;
        records = {e, call};
        UidTableAdd(kUidGraphElement, 100, 0);
        UidTableAdd(kUidGraphElement, 101, 1);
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
    ZWGraphElementRecord timer, debug;
    timer.uid = 7, timer.type = 5, timer.version = 2, timer.links = {8, 0}, timer.params.assign(36, 0);
    std::memcpy(timer.params.data(), "1", 1);
    debug.uid = 8, debug.type = 128, debug.version = 2, debug.params.assign(128, 0);
    std::memcpy(debug.params.data(), "&<a:7>", 6);
    ZWWordWriter count;
    ZWWriteGraphElementList(count, {timer, debug}, false);
    std::vector<uint8_t> bytes(count.Size(), 0);
    ZWWordWriter w(bytes.data(), bytes.size());
    ZWWriteGraphElementList(w, {timer, debug}, false);
    seeds.Add("timer_debug", {1}, bytes);
    seeds.AddText("ref_g", "\x02g:3:door:vx:open");
    seeds.AddText("ref_expand", "\x02value &<t:12> and &<g:x:s:f:v");
}
