// Linking an area's graph after an editor commit: 5,000 elements, of which 200 Graph Function callers inline
// one of 20 function graphs of 12 elements each (2,400 generated elements), parameter blocks from the chunk
// arena and chains built over one growing work list. The baseline links the same elements with one heap block
// per parameter block (the previous expansion's given back one by one) and a recursive chain walk, expanding
// the same callers: "ratio_to_heap" is the link's time over the baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "bench/bench_timing.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr int kFunctions = 20, kFunctionLength = 12, kCallers = 200, kElements = 5000;

// Function graphs first (uids 10000 + 100 f + i, chains), then the callers, then plain chains of 8.
void Build(ZWMap& map) {
    GSGraph& g = *GSMapAreaGraph(map, 0);
    auto add = [&](uint32_t uid, int kind, uint32_t flags, uint32_t next) -> GSElement& {
        GSElement& e = g.elements[size_t(GSAddElement(g, uid))];
        e.flags = flags, e.rectUid = 1;
        GSSetElementKind(g, e, kind);
        if (next) GSAddLink(e, next, 0);
        return e;
    };
    for (int f = 0; f < kFunctions; ++f)
        for (int i = 0; i < kFunctionLength; ++i) {
            const uint32_t uid = 10000 + 100 * uint32_t(f) + uint32_t(i);
            const bool last = i == kFunctionLength - 1;
            add(uid, last ? 85 : 3, 0x10 | (last ? 0x10000u : 0u), last ? 0 : uid + 1);
        }
    for (int c = 0; c < kCallers; ++c) {
        GSElement& r = add(20000 + uint32_t(c), 10, 0, 30000 + uint32_t(c) * 8);
        StoreLE32(r.params, 10000 + 100 * uint32_t(c % kFunctions));
        StoreLE32(r.params + 8, 3000 + uint32_t(c));
    }
    for (uint32_t uid = 30000; g.recordCount < kElements; ++uid)
        add(uid, 69, 0x300, (uid - 30000) % 8 == 7 ? 0 : uid + 1);
}

// The baseline: heap blocks, recursive chains, the same expansion.
struct HeapElement {
    uint32_t uid, flags;
    int kind;
    uint8_t* params;
    uint32_t size;
    std::vector<HeapElement*> links;
    std::vector<uint32_t> linkUids;
    HeapElement *root, *chainNext;
};

HeapElement* Walk(HeapElement* e, HeapElement* root, HeapElement* last) {
    if (e->flags & 0x800) return last;
    e->flags |= 0x800;
    e->root = root;
    if (last) last->chainNext = e;
    last = e;
    for (HeapElement* t : e->links)
        if (t) last = Walk(t, root, last);
    return last;
}

// The map's elements with a heap block each, as the baseline keeps them between links.
void HeapElements(const GSGraph& g, std::vector<HeapElement>& out) {
    out.reserve(size_t(g.recordCount) + kCallers * kFunctionLength);
    for (int i = 0; i < g.recordCount; ++i) {
        const GSElement& r = g.elements[size_t(i)];
        HeapElement e = {};
        e.uid = r.uid, e.flags = r.flags & kGSStoredFlags, e.kind = r.kind;
        e.size = GSGetKindBlockSize(e.kind);
        e.params = static_cast<uint8_t*>(std::calloc(1, e.size));
        if (r.params) std::memcpy(e.params, r.params, std::min(e.size, r.paramSize));
        for (int k = 0; k < r.linkCount; ++k) e.linkUids.push_back(r.links[k].targetUid);
        out.push_back(std::move(e));
    }
}

void HeapLink(ZWMap& map, std::vector<HeapElement>& out, size_t records) {
    // The previous expansion goes, block by block, its uids out of the table (kept apart in area 1).
    UidTableSetArea(1);
    while (out.size() > records) {
        UidTableRemove(kUidGraphElement, out.back().uid, out.back().uid);
        std::free(out.back().params);
        out.pop_back();
    }
    UidTableSetArea(0);
    for (HeapElement& e : out) {
        e.flags = (e.flags & ~0x800u) | kGSRoot;
        e.links.clear();
        e.root = e.chainNext = nullptr;
    }
    for (HeapElement& e : out)
        for (uint32_t uid : e.linkUids) {
            const int i = map.FindIndexByUid(kUidGraphElement, uid);
            HeapElement* t = i >= 0 && size_t(i) < out.size() ? &out[size_t(i)] : nullptr;
            e.links.push_back(t);
            if (t) t->flags &= ~kGSRoot;
        }
    for (HeapElement& e : out)
        if (e.flags & kGSRoot) Walk(&e, &e, nullptr);
    const size_t n = out.size();
    for (size_t c = 0; c < n; ++c) {
        HeapElement* caller = &out[c];
        if (caller->kind != 10) continue;
        const int fi = map.FindIndexByUid(kUidGraphElement, LoadLE32(caller->params));
        if (fi < 0) continue;
        std::vector<HeapElement*> sources;
        for (HeapElement* s = &out[size_t(fi)]; s; s = s->chainNext) sources.push_back(s);
        const size_t first = out.size();
        for (HeapElement* s : sources) {
            HeapElement g = {};
            g.uid = uint32_t(out.size() - records + 1), g.kind = s->kind, g.flags = s->flags & ~0x10u;
            g.root = caller->root;
            g.size = s->size;
            g.params = static_cast<uint8_t*>(std::calloc(1, g.size));
            std::memcpy(g.params, s->params, g.size);
            UidTableSetArea(1);
            UidTableAdd(kUidGraphElement, g.uid, int(out.size()));
            UidTableSetArea(0);
            out.push_back(std::move(g));
        }
        // The exposed parameters: the caller's values in chain order, read in each kind's layout.
        uint32_t cursor = 8;
        for (size_t i = 0; i < sources.size(); ++i) {
            HeapElement& g = out[first + i];
            for (int m = 0; m < 8; ++m) {
                const int row = GSElementRow(g.kind, g.params, g.size);
                if (m >= GSRowFieldCount(row)) break;
                if (!(sources[i]->flags & (1u << (kGSExposedShift + m)))) continue;
                const uint32_t bytes = uint32_t(GSParamTypeSize(GSParamType(row, m)));
                const int at = GSParamOffset(row, m);
                if (at >= 0 && uint32_t(at) + bytes <= g.size && cursor + bytes <= caller->size)
                    std::memcpy(g.params + at, caller->params + cursor, bytes);
                cursor += (bytes + 3u) & ~3u;
            }
        }
        for (size_t i = 0; i < sources.size(); ++i)
            for (HeapElement* t : sources[i]->links) {
                const auto at = std::find(sources.begin(), sources.end(), t);
                out[first + i].links.push_back(at == sources.end() ? nullptr : &out[first + size_t(at - sources.begin())]);
            }
        out[first + sources.size() - 1].links.insert(out[first + sources.size() - 1].links.end(), caller->links.begin(),
                                                     caller->links.end());
    }
}

void BM_GraphLink(benchmark::State& state) {
    ZWMap map;
    map.SelectArea(0);
    Build(map);
    std::vector<HeapElement> heap;
    HeapElements(*GetAreaGraph(0), heap);
    const size_t records = heap.size();
    std::vector<void*> pointers;
    int generated = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            // An editor commit: an element added or removed, then the graph linked again.
            GSGraph& g = *GSMapAreaGraph(map, 0);
            if (g.recordCount > kElements) {
                GSRemoveElement(g, g.recordCount - 1);
            } else {
                GSElement& e = g.elements[size_t(GSAddElement(g, 99999))];
                GSSetElementKind(g, e, 69);
            }
            GSLinkGraph(&map, 0);
            generated = GetAreaGraph(0)->Count() - GetAreaGraph(0)->recordCount;
        },
        [&] {
            HeapLink(map, heap, records);
            // The map's element array: one pointer per element.
            pointers.assign(heap.size(), nullptr);
            for (size_t i = 0; i < heap.size(); ++i) pointers[i] = &heap[i];
        });
    for (HeapElement& e : heap) std::free(e.params);
    GSResetGraphs();
    state.counters["generated"] = double(generated);
    state.counters["baseline_elements"] = double(heap.size());
    state.counters["ratio_to_heap"] = s.Ratio();
}
BENCHMARK(BM_GraphLink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
