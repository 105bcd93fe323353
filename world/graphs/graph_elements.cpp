#include "world/graphs/graph_elements.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "world/map.h"

namespace {

std::unique_ptr<GSGraph> s_graphs[kZWMaxAreas];
int s_gatedSwitch = 0;

constexpr int kMaxExpansionDepth = 4;
constexpr size_t kElementGranule = 4096;
constexpr uint32_t kValueOldBytes = 128;

// ---- The parameter arena.

struct Arena {
    uint8_t* chunks[kGSArenaChunks] = {};
    uint32_t used[kGSArenaChunks] = {};
    int count = 0;
    int limit = kGSArenaChunks;
    bool reportedFull = false;
};
Arena s_arena;

uint32_t Round16(uint32_t n) { return (n + 15u) & ~15u; }

}  // namespace

uint8_t* GSParamArenaAlloc(uint32_t size) {
    Arena& a = s_arena;
    const uint32_t bytes = Round16(size + 4);
    if (size > kGSArenaChunkBytes - 4) return nullptr;
    int c = a.count - 1;
    if (c < 0 || !a.chunks[c] || a.used[c] + bytes > kGSArenaChunkBytes) {
        // A fresh chunk: reuse an emptied slot at the end of the table, else take the next one.
        c = a.count;
        if (c > 0 && !a.chunks[c - 1]) c = c - 1;
        if (c >= a.limit) {
            if (!a.reportedFull) ConsolePrint("Graph parameter arena full (%d chunks): elements left without parameters\n", a.limit);
            a.reportedFull = true;
            return nullptr;
        }
        a.chunks[c] = static_cast<uint8_t*>(EngineHeapAllocAligned(kGSArenaChunkBytes, 16));
        if (!a.chunks[c]) {
            EngineCountAllocFailure(kGSArenaChunkBytes);
            return nullptr;
        }
        std::memset(a.chunks[c], 0, kGSArenaChunkBytes);
        a.used[c] = 0;
        a.count = c + 1;
    }
    uint8_t* head = a.chunks[c] + a.used[c];
    a.used[c] += bytes;
    std::memset(head, 0, bytes);
    StoreLE32(head, (uint32_t(c) << 24) | bytes);
    return head + 4;
}

bool GSParamArenaOwns(const void* block) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    for (int c = 0; p && c < s_arena.count; ++c)
        if (s_arena.chunks[c] && p >= s_arena.chunks[c] && p < s_arena.chunks[c] + kGSArenaChunkBytes) return true;
    return false;
}

void GSParamArenaFree(void* block) {
    if (!block || !GSParamArenaOwns(block)) return;
    Arena& a = s_arena;
    uint8_t* head = static_cast<uint8_t*>(block) - 4;
    const uint32_t word = LoadLE32(head);
    const int c = int(word >> 24);
    const uint32_t bytes = word & 0xFFFFFFu;
    if (c >= a.count || !a.chunks[c] || head + bytes != a.chunks[c] + a.used[c]) return;  // out of order: kept
    a.used[c] -= bytes;
    if (a.used[c] == 0) {
        EngineHeapFree(a.chunks[c]);
        a.chunks[c] = nullptr;
    }
    while (a.count > 0 && !a.chunks[a.count - 1]) --a.count;
}

void GSParamArenaReset() {
    for (int c = 0; c < s_arena.count; ++c) EngineHeapFree(s_arena.chunks[c]);
    const int limit = s_arena.limit;
    s_arena = Arena{};
    s_arena.limit = limit;
}

int GSParamArenaChunkCount() { return s_arena.count; }
uint32_t GSParamArenaUsed(int chunk) { return chunk >= 0 && chunk < s_arena.count ? s_arena.used[chunk] : 0; }
void GSParamArenaSetChunkLimit(int chunks) {
    s_arena.limit = chunks > 0 && chunks <= kGSArenaChunks ? chunks : kGSArenaChunks;
    s_arena.reportedFull = false;
}

int GSGetGatedElementSwitch() { return s_gatedSwitch; }
void GSSetGatedElementSwitch(int value) { s_gatedSwitch = value; }

namespace {

void AppendLink(GSElement& e, const GSLink& link) {
    if (e.linkStorage != kGSLinkOwned || e.linkCount == e.linkCapacity) {
        const int capacity = std::max(4, e.linkCapacity * 2);
        GSLink* links = static_cast<GSLink*>(std::calloc(size_t(capacity), sizeof(GSLink)));
        if (!links) return;
        if (e.linkCount) std::memcpy(links, e.links, size_t(e.linkCount) * sizeof(GSLink));
        if (e.linkStorage == kGSLinkOwned) std::free(e.links);
        e.links = links;
        e.linkCapacity = capacity;
        e.linkStorage = kGSLinkOwned;
    }
    e.links[e.linkCount++] = link;
    if (link.target) e.flags |= kGSHasOutputs;
}

}  // namespace

GSGraph* GetAreaGraph(int area) {
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    if (!s_graphs[area]) s_graphs[area].reset(new GSGraph);
    return s_graphs[area].get();
}

namespace {

bool AnyBlocksLive() {
    for (const std::unique_ptr<GSGraph>& g : s_graphs)
        for (size_t i = 0; g && i < g->elements.size(); ++i)
            if (g->elements[i].params && GSParamArenaOwns(g->elements[i].params)) return true;
    return false;
}

void EmptyGraph(GSGraph& g) {
    for (size_t i = g.elements.size(); i-- > 0;) FreeElementStorage(g.elements[i]);
    g = GSGraph{};
    // Blocks given back out of order stay taken until the arena is empty of live blocks.
    if (!AnyBlocksLive()) GSParamArenaReset();
}

}  // namespace

GSGraph* GSMapAreaGraph(ZWMap& map, int area) {
    GSGraph* g = GetAreaGraph(area);
    if (g && g->owner != &map) {
        EmptyGraph(*g);
        g->owner = &map;
    }
    return g;
}

void GSDropAreaGraph(const ZWMap& map, int area) {
    GSGraph* g = area >= 0 && area < kZWMaxAreas ? s_graphs[area].get() : nullptr;
    if (g && g->owner == &map) EmptyGraph(*g);
}

void FreeElementStorage(GSElement& e) {
    if (e.linkStorage == kGSLinkOwned) std::free(e.links);
    e.links = nullptr;
    e.linkCount = e.linkCapacity = 0;
    e.linkStorage = 0;
    GSParamArenaFree(e.params);
    e.params = nullptr;
    e.paramSize = 0;
}

// Only an element of a graph still held is released: the graphs are reset at shut-down before the map lets go of
// its records' slots, which then name elements already freed.
void GSReleaseElementSlot(void* slot) {
    GSElement* e = slot ? *static_cast<GSElement**>(slot) : nullptr;
    if (!e) return;
    bool held = false;
    for (const std::unique_ptr<GSGraph>& g : s_graphs)
        if (g && g->IndexOf(e) >= 0) {
            held = true;
            break;
        }
    if (!held) return;
    FreeElementStorage(*e);
    e->uid = 0;
}

void GSResetGraphs() {
    for (std::unique_ptr<GSGraph>& g : s_graphs) {
        if (!g) continue;
        for (size_t i = g->elements.size(); i-- > 0;) FreeElementStorage(g->elements[i]);
        g.reset();
    }
    GSParamArenaReset();
}

namespace {

// Generated uids 1..n are the largest run the uid table holds (the current area); the last goes first.
void RemoveGenerated(GSGraph& graph) {
    const int32_t area = UidTableGetArea();
    uint32_t n = 0;
    while (UidTableFind(kUidGraphElement, area, n + 1) >= 0) ++n;
    for (uint32_t uid = n; uid >= 1; --uid) {
        // An expansion puts uid k at recordCount + k - 1: the table is asked only when it is not there.
        const size_t at = size_t(graph.recordCount) + uid - 1;
        const int i = at < graph.elements.size() && graph.elements[at].uid == uid ? int(at)
                                                                                  : UidTableFind(kUidGraphElement, area, uid);
        if (i >= graph.recordCount && i < graph.Count()) GSRemoveElement(graph, i);
        else UidTableRemoveAndReindex(kUidGraphElement, uid, area, 1);
    }
    // Generated elements the table no longer names (a cleared table) go too.
    while (graph.Count() > graph.recordCount) {
        FreeElementStorage(graph.elements.back());
        graph.elements.pop_back();
    }
}

}  // namespace

int GSRemoveElement(GSGraph& graph, int index) {
    if (index < 0 || index >= graph.Count()) return graph.Count();
    // The map's elements stay ahead of the generated ones.
    if (index < graph.recordCount && graph.Count() > graph.recordCount) RemoveGenerated(graph);
    GSElement& e = graph.elements[size_t(index)];
    const int last = graph.Count() - 1;
    FreeElementStorage(e);
    UidTableRemove(kUidGraphElement, e.uid, graph.elements[size_t(last)].uid);
    if (index != last) e = graph.elements[size_t(last)];
    graph.elements.pop_back();
    if (index < graph.recordCount) --graph.recordCount;
    return graph.Count();
}

void GSRemoveGeneratedElements(GSGraph& graph, ZWMap*) { RemoveGenerated(graph); }

int GSAddElement(GSGraph& graph, uint32_t uid) {
    RemoveGenerated(graph);
    GSElement e = {};
    e.uid = uid;
    e.blockFormat = 2;
    e.text = "";
    graph.elements.push_back(e);
    graph.recordCount = graph.Count();
    UidTableAdd(kUidGraphElement, uid, graph.Count() - 1);
    return graph.Count() - 1;
}

uint8_t* GSNewElementBlock(GSGraph& graph, GSElement& e, uint32_t n) {
    const uint8_t* old = e.params;
    GSParamArenaFree(e.params);
    e.params = nullptr;
    e.paramSize = 0;
    if (n <= GSGetKindBlockSize(e.kind)) {
        e.params = GSParamArenaAlloc(n);
    } else {
        // A block past its kind's size lives with the graph; the element's own one is reused, not piled up.
        auto own = std::find_if(graph.heapBlocks.begin(), graph.heapBlocks.end(),
                                [&](const std::vector<uint8_t>& b) { return !b.empty() && b.data() == old; });
        std::vector<uint8_t>& block = own != graph.heapBlocks.end() ? *own : graph.heapBlocks.emplace_back();
        block.assign(n, 0);
        e.params = block.data();
    }
    if (e.params) e.paramSize = n;
    return e.params;
}

void GSSetElementKind(GSGraph& graph, GSElement& e, int kind) {
    if (kind < 0 || kind > kGSMaxKind) kind = 0;
    if (kind == e.kind && e.params) return;
    e.kind = int16_t(kind);
    GSNewElementBlock(graph, e, GSGetKindBlockSize(kind));
    e.storedSize = e.paramSize;
}

void GSSetElementBlock(GSGraph& graph, GSElement& e, const uint8_t* data, uint32_t n) {
    if (n > e.paramSize) {
        std::vector<uint8_t> was(e.params, e.params + e.paramSize);
        if (!GSNewElementBlock(graph, e, n)) return;
        if (!was.empty()) std::memcpy(e.params, was.data(), was.size());
    }
    if (n && data) std::memcpy(e.params, data, n);
    e.storedSize = std::max(e.storedSize, n);
}

void GSSetElementText(GSGraph& graph, GSElement& e, const char* text, uint32_t n) {
    graph.texts.emplace_back(text ? text : "", text ? n : 0);
    e.text = graph.texts.back().c_str();
    e.textSize = uint32_t(graph.texts.back().size());
}

void GSAddLink(GSElement& e, uint32_t targetUid, uint32_t bytes) {
    GSLink l = {};
    l.targetUid = targetUid;
    StoreLE32(l.bytes, bytes);
    AppendLink(e, l);
}

void GSRemoveLink(GSElement& e, int k) {
    if (k < 0 || k >= e.linkCount) return;
    for (int i = k; i + 1 < e.linkCount; ++i) e.links[i] = e.links[i + 1];
    e.links[--e.linkCount] = GSLink{};
}

namespace {

// ---- Conversion of old parameter blocks.

// Copies n bytes from the old block at `from` to the new block at `to`, each bounded by its block; the
// new block is zero-filled, so what the old one lacks stays zero.
void BoundedCopy(GSConvertState& s, int64_t from, uint32_t to, uint32_t n) {
    if (to >= s.newSize) return;
    n = std::min(n, s.newSize - to);
    if (from < 0 || !s.oldBlock || uint64_t(from) >= s.oldSize) return;
    const uint32_t avail = std::min<uint32_t>(n, s.oldSize - uint32_t(from));
    std::memcpy(s.newBlock + to, s.oldBlock + from, avail);
}

uint32_t Words(uint32_t bytes) { return (bytes + 3u) & ~3u; }

GSElement* FunctionRoot(GSGraph& graph, ZWMap* map, const GSElement& caller) {
    if (!map || !caller.params || caller.paramSize < 4) return nullptr;
    return graph.At(map->FindIndexByUid(kUidGraphElement, LoadLE32(caller.params)));
}

int ChainLength(const GSGraph& graph, const GSElement* root) {
    int n = 0;
    for (const GSElement* c = root; c && n <= graph.Count(); c = c->chainNext) ++n;
    return n;
}

}  // namespace

int GSConvertParamField(int type, GSConvertState& s) {
    const int64_t from = int64_t(s.cursor) + s.difference;
    if (type == kGSTypeValue) {
        BoundedCopy(s, from, s.cursor, 32);
        if (s.cursor + 31 < s.newSize) s.newBlock[s.cursor + 31] = 0;
        s.difference += int32_t(kValueOldBytes - 32);
    } else if (type == kGSTypeGraphFunction) {
        BoundedCopy(s, from, s.cursor, 8);
    } else {
        BoundedCopy(s, from, s.cursor, uint32_t(GSParamTypeSize(type)));
    }
    return 1;
}

int GSConvertParams(const GSElement& e, uint32_t mask, GSConvertState& s, bool onlyExposed) {
    const int kind = e.kind >= 0 && e.kind <= kGSMaxKind ? e.kind : 0;
    const int selector = GSSelectorField(kind);
    int row = kind, copied = 0;
    if (onlyExposed) row = GSElementRow(kind, e.params, e.paramSize);
    for (int m = 0; m < GSRowFieldCount(row) && m < kGSMaxFields; ++m) {
        const int type = GSParamType(row, m);
        const bool copy = !onlyExposed || (m < 8 && (mask & (1u << (kGSExposedShift + m))));
        if (copy) {
            const uint32_t at = s.cursor;
            GSConvertParamField(type, s);
            s.cursor += type == kGSTypeGraphFunction ? 4 : Words(uint32_t(GSParamTypeSize(type)));
            ++copied;
            // The selector just copied picks the sub-kind row of the fields behind it.
            if (!onlyExposed && m == selector)
                row = GSSubKindRow(kind, at + 4 <= s.newSize ? int32_t(LoadLE32(s.newBlock + at)) : 0);
        } else if (!onlyExposed && m == selector) {
            row = GSSubKindRow(kind, 0);
        }
    }
    return copied;
}

namespace {

int ConvertElementParams(GSGraph& graph, const GSElement& e, ZWMap* map, GSConvertState& s) {
    int n = GSConvertParams(e, 0, s, false);
    if (e.kind != kGSKindGraphFunction) return n;
    s.cursor += 4;  // the expansion index word
    const uint32_t uid = s.oldBlock && s.oldSize >= 4 ? LoadLE32(s.oldBlock) : 0;
    const GSElement* root = map ? graph.At(map->FindIndexByUid(kUidGraphElement, uid)) : nullptr;
    int walked = 0;
    for (const GSElement* c = root; c && walked <= graph.Count(); c = c->chainNext, ++walked)
        n += GSConvertParams(*c, c->flags, s, true);
    return n;
}

}  // namespace

void GSConvertParamBlock(GSGraph& graph, GSElement& e, ZWMap* map) {
    if (e.blockFormat > 1) return;
    const uint32_t size = GSGetKindBlockSize(e.kind);
    uint8_t* block = GSParamArenaAlloc(size);
    GSConvertState s = {e.params, e.paramSize, 0, block, block ? size : 0, 0};
    if (block) ConvertElementParams(graph, e, map, s);
    // An old block is either the reader's heap copy (dropped with the graph) or an arena block.
    GSParamArenaFree(e.params);
    e.params = block;
    e.paramSize = block ? size : 0;
    e.storedSize = e.paramSize;
    e.blockFormat = 2;
}

namespace {

// ---- Function-graph expansion.

// Capacity for `more` further elements; when the storage moves, every pointer into it moves along.
void Reserve(GSGraph& graph, size_t more) {
    const size_t want = graph.elements.size() + more;
    if (want <= graph.elements.capacity()) return;
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(graph.elements.data());
    const uintptr_t oldEnd = oldBase + graph.elements.size() * sizeof(GSElement);
    graph.elements.reserve((want + kElementGranule - 1) / kElementGranule * kElementGranule);
    const uintptr_t newBase = reinterpret_cast<uintptr_t>(graph.elements.data());
    if (newBase == oldBase) return;
    auto fix = [&](GSElement*& p) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        if (p && a >= oldBase && a < oldEnd) p = reinterpret_cast<GSElement*>(newBase + (a - oldBase));
    };
    for (GSElement& e : graph.elements) {
        fix(e.chainNext);
        fix(e.root);
        for (int k = 0; k < e.linkCount; ++k) fix(e.links[k].target);
    }
}



// Inlines one caller's function graph (root at rootIndex) behind the array; returns the elements added.
int ExpandCaller(GSGraph& graph, int callerIndex, int rootIndex, uint32_t& nextUid,
                 std::vector<const GSElement*>& sources) {
    // The pass reserved room for the chain it counted; room again before any pointer is taken, should the
    // chain have grown since.
    Reserve(graph, size_t(ChainLength(graph, graph.At(rootIndex))));
    GSElement* caller = graph.At(callerIndex);
    GSElement* root = graph.At(rootIndex);
    if (!caller || !root || !caller->root) return 0;
    const int first = graph.Count();
    if (caller->paramSize >= 8) StoreLE32(caller->params + 4, uint32_t(first));
    sources.clear();
    for (const GSElement* c = root; c && int(sources.size()) <= graph.Count(); c = c->chainNext) sources.push_back(c);
    // c. One generated element per chain element (the capacity is reserved: no pointer moves).
    GSElement* previous = nullptr;
    for (const GSElement* src : sources) {
        // Made in its place (the capacity is there).
        GSElement& g = graph.elements.emplace_back();
        g.uid = nextUid++;
        g.rectUid = caller->root->rectUid;
        g.kind = int16_t(src->kind >= 0 && src->kind <= kGSMaxKind ? src->kind : 0);
        const uint32_t size = GSGetKindBlockSize(g.kind);
        g.params = GSParamArenaAlloc(size);
        if (g.params) {
            g.paramSize = size;
            if (src->params) std::memcpy(g.params, src->params, std::min(size, src->paramSize));
            // A copied caller leads nowhere until its own expansion: not to where its source's expansion went.
            if (g.kind == kGSKindGraphFunction && g.paramSize >= 8) StoreLE32(g.params + 4, 0xFFFFFFFFu);
        }
        g.blockFormat = src->blockFormat;
        // A copy for a caller that runs in place runs in its place: it leaves the function graph's mark behind (the
        // runner skips marked elements). A copy for a caller inside a function graph keeps it, as its caller does.
        const uint32_t dropped = (caller->flags & kGSFunction) ? 0u : kGSFunction;
        g.flags = (src == root ? caller->flags : src->flags) & ~(dropped | kGSHasOutputs | kGSVisited);
        g.root = caller->root;
        g.storedSize = g.paramSize;
        g.text = src->text;
        g.textSize = src->textSize;
        if (previous) previous->chainNext = &g;
        previous = &g;
        UidTableAdd(kUidGraphElement, g.uid, graph.Count() - 1);
    }
    // d. Exposed parameters: the caller's values in chain order behind its two header words.
    uint32_t cursor = 8;
    int n = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        GSElement& g = graph.elements[size_t(first) + i];
        if (!g.params) continue;
        // The row is made again only after a copy: a copied selector picks another.
        const GSRowLayout* row = GSRowLayoutOf(GSElementRow(g.kind, g.params, g.paramSize));
        for (int m = 0; m < 8; ++m) {
            if (!row || m >= row->count) break;
            if (!(sources[i]->flags & (1u << (kGSExposedShift + m)))) continue;
            const uint32_t bytes = row->sizes[m], at = uint32_t(row->offsets[m]);
            const bool keep = n < 8 && (caller->flags & (1u << (kGSExposedShift + n)));
            if (!keep && at + bytes <= g.paramSize && cursor + bytes <= caller->paramSize) {
                std::memcpy(g.params + at, caller->params + cursor, bytes);
                row = GSRowLayoutOf(GSElementRow(g.kind, g.params, g.paramSize));
            }
            cursor += Words(bytes);
            ++n;
        }
    }
    // e. The exit takes the caller's links: the graph goes on along the caller's outputs.
    int exit = -1;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i]->linkCount != 0) continue;
        if (exit < 0 || sources[i]->kind == kGSKindStart) exit = int(i);
    }
    if (exit >= 0)
        for (int k = 0; k < caller->linkCount; ++k) AppendLink(graph.elements[size_t(first + exit)], caller->links[k]);
    // f. The function graph's own links, redirected to the copies.
    for (size_t i = 0; i < sources.size(); ++i)
        for (int k = 0; k < sources[i]->linkCount; ++k) {
            GSLink l = sources[i]->links[k];
            const auto at = std::find(sources.begin(), sources.end(), l.target);
            l.target = nullptr;
            if (at != sources.end()) {
                l.target = &graph.elements[size_t(first) + size_t(at - sources.begin())];
                l.targetUid = l.target->uid;
            }
            AppendLink(graph.elements[size_t(first) + i], l);
        }
    return int(sources.size());
}

}  // namespace

void GSExpandFunctionGraphs(GSGraph& graph, ZWMap* map) {
    GSRemoveGeneratedElements(graph, map);
    // A caller left unexpanded leads nowhere: its expansion index names no element.
    for (GSElement& e : graph.elements)
        if (e.kind == kGSKindGraphFunction && e.params && e.paramSize >= 8) StoreLE32(e.params + 4, 0xFFFFFFFFu);
    uint32_t nextUid = 1;
    int start = 0;
    for (int pass = 0; pass < kMaxExpansionDepth; ++pass) {
        const int end = graph.Count();
        // a, b. Room for the chains of the callers whose function resolves now.
        size_t add = 0;
        for (int i = start; i < end; ++i) {
            const GSElement& e = graph.elements[size_t(i)];
            if (e.kind != kGSKindGraphFunction) continue;
            if (const GSElement* root = FunctionRoot(graph, map, e)) add += size_t(ChainLength(graph, root));
        }
        Reserve(graph, add);
        // c. Every caller with a root, its function looked up as the pass reaches it (a function the pass itself
        // made resolves too; the expansion makes room for it).
        int expanded = 0;
        std::vector<const GSElement*> sources;
        for (int i = start; i < end; ++i) {
            const GSElement& e = graph.elements[size_t(i)];
            if (e.kind != kGSKindGraphFunction || !e.root) continue;
            const GSElement* root = FunctionRoot(graph, map, e);
            if (!root) continue;
            ExpandCaller(graph, i, graph.IndexOf(root), nextUid, sources);
            ++expanded;
        }
        // g. A pass that expanded nothing ends the expansion.
        if (expanded == 0) break;
        start = end;
    }
}

void GSLinkElements(GSGraph& graph, ZWMap* map) {
    GSRemoveGeneratedElements(graph, map);
    // 1. Every element a root until a link shows otherwise; links find their targets.
    for (GSElement& e : graph.elements) {
        e.flags = (e.flags & ~(kGSVisited | kGSHasOutputs)) | kGSRoot;
        e.chainNext = e.root = nullptr;
        for (int k = 0; k < e.linkCount; ++k) {
            const int i = map ? map->FindIndexByUid(kUidGraphElement, e.links[k].targetUid) : -1;
            e.links[k].target = graph.At(i);
            if (e.links[k].target) e.flags |= kGSHasOutputs;
        }
    }
    // 2, 3. Elements a link leads to are no roots; the roots are active.
    for (GSElement& e : graph.elements)
        for (int k = 0; k < e.linkCount; ++k)
            if (e.links[k].target) e.links[k].target->flags &= ~kGSRoot;
    for (GSElement& e : graph.elements)
        if (e.flags & kGSRoot) e.flags |= kGSActive;
    // 4. Each root's chain, breadth-first over a growing work list; an element reached from several
    // roots joins the first.
    std::vector<GSElement*> work;
    for (GSElement& root : graph.elements) {
        if (!(root.flags & kGSRoot)) continue;
        work.assign(1, &root);
        GSElement* last = nullptr;
        for (size_t w = 0; w < work.size(); ++w) {
            GSElement* e = work[w];
            if (e->flags & kGSVisited) continue;
            e->flags |= kGSVisited;
            e->root = &root;
            e->chainNext = nullptr;
            if (last) last->chainNext = e;
            last = e;
            for (int k = 0; k < e->linkCount; ++k)
                if (GSElement* t = e->links[k].target; t && !(t->flags & kGSVisited)) work.push_back(t);
        }
    }
    // 5. Old parameter blocks in the current layout. 6. Function graphs inlined.
    for (GSElement& e : graph.elements) GSConvertParamBlock(graph, e, map);
    GSExpandFunctionGraphs(graph, map);
}

void GSLinkGraph(ZWMap* map, int area) {
    GSGraph* graph = map ? GSMapAreaGraph(*map, area) : nullptr;
    if (!graph) return;
    GSLinkElements(*graph, map);
    // The map's element array of the area: one pointer per element.
    const int n = graph->Count();
    KLTCompactArray& list = map->m_graphElements[area];
    list.Clear();
    if (n > 0 && list.AddZeroed(n, sizeof(void*)))
        for (int i = 0; i < n; ++i) *static_cast<GSElement**>(list.At(i, sizeof(void*))) = graph->At(i);
}

uint32_t GSElementRect(ZWMap* map, int element) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    const GSElement* e = graph ? graph->At(element) : nullptr;
    return e ? e->rectUid : 0;
}

namespace {

void AddOnce(KLTArrayOf<uint32_t>& set, uint32_t value) {
    for (uint32_t v : set)
        if (v == value) return;
    set.PushBack(value);
}

// A word of the element's block at field n of the row, or fallback when the block does not reach it.
uint32_t BlockWord(const GSElement& e, int row, int field, uint32_t fallback) {
    const int at = GSParamOffset(row, field);
    return at >= 0 && e.params && uint32_t(at) + 4 <= e.paramSize ? LoadLE32(e.params + at) : fallback;
}

constexpr uint32_t kNoReference = 0xFFFFFFFFu;
constexpr int kContentAssetKind = 5;
constexpr int kOverrideTextureRow = 361, kContentSpawnRow = 418;

}  // namespace

int GSElementSoundReference(const GSElement& e, uint32_t* sound) {
    constexpr int kSoundControl = 74;
    const int selector = e.kind == kSoundControl ? GSSelectorField(kSoundControl) : -1;
    const int at = selector >= 0 ? GSParamOffset(kSoundControl, selector) : -1;
    if (at < 0 || !e.params || uint32_t(at) + 4 > e.paramSize) return 0;
    const int32_t operation = int32_t(LoadLE32(e.params + at));
    if (operation != 0 && operation != 1 && operation != 8 && operation != 9) return 0;
    const int row = GSSubKindRow(kSoundControl, operation);
    const int field = row >= 0 ? GSParamOffset(row, 1) : -1;
    if (field < 0 || uint32_t(field) + 4 > e.paramSize) return 0;
    if (sound) *sound = LoadLE32(e.params + field);
    return 1;
}

void GSCollectRegionGraphAssets(ZWMap* map, int region, KLTArrayOf<uint32_t>& set) {
    GSGraph* graph = map ? GetAreaGraph(map->GetCurrentArea()) : nullptr;
    int count = 0;
    const int32_t* list = graph ? map->GetRegionGraphList(region, &count) : nullptr;
    for (int i = 0; list && i < count; ++i) {
        const GSElement* e = graph->At(list[i]);
        if (!e) continue;
        if (e->kind == kGSKindContentControl && GSElementRow(e->kind, e->params, e->paramSize) == kOverrideTextureRow) {
            const uint32_t ref = BlockWord(*e, kOverrideTextureRow, 3, kNoReference);
            if (ref == kNoReference || (ref >> 16) > 127) continue;
            const ZWAssetGroup* g = map->GetAssetGroup(int(ref >> 16));
            AddOnce(set, g ? uint32_t(int32_t(ref) + g->baseIndex) : ref);
        } else if (e->kind == kGSKindMiscControls && GSElementRow(e->kind, e->params, e->paramSize) == kContentSpawnRow) {
            const uint32_t ref = BlockWord(*e, kContentSpawnRow, 1, kNoReference);
            const ZWAssetGroup* g = (ref >> 16) <= 127 ? map->GetAssetGroup(int(ref >> 16)) : nullptr;
            const int index = g ? g->GetAssetIndexOfKind(kContentAssetKind, int(ref & 0xFFFFu)) : -1;
            if (index >= 0) AddOnce(set, (ref & 0xFFFF0000u) | uint32_t(index));
        }
    }
}
