#include "camera/sequence/graph_elements.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

// Parameter types (index = type id): byte sizes.
constexpr uint16_t kTypeSizes[kGSParamTypes] = {
    0, 128, 4, 4, 4, 16, 4, 4, 32, 4,   4, 4, 4, 4, 4, 4, 4, 4, 4, 128, 4, 2500, 4, 4, 16, 128, 128, 16, 4, 4,
    4, 16,  16, 4, 4, 32, 32, 4, 4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4,   4, 4,    4, 4, 4, 4,   4,   4,  4, 12};

// The rows the layout holds: the kind rows of the element types the runner reads and the sub-kind
// rows of their families. A selector (15) is followed by its first and end row.
struct Row {
    int16_t row;
    int16_t types[4];
};
constexpr Row kRows[] = {
    // Kind rows.
    {0, {2, 15, 134, 155}},
    {1, {16, 15, 194, 207}},
    {3, {8, 9, 8, 0}},
    {4, {10, 15, 254, 256}},
    {5, {8, 0, 0, 0}},
    {6, {8, 0, 0, 0}},
    {7, {8, 0, 0, 0}},
    {8, {17, 15, 214, 220}},
    {9, {18, 15, 244, 246}},
    {10, {21, 0, 0, 0}},
    {11, {15, 274, 281, 0}},
    {12, {25, 15, 284, 293}},
    {13, {19, 15, 384, 386}},
    {64, {10, 15, 264, 267}},
    {66, {11, 0, 0, 0}},
    {67, {11, 0, 0, 0}},
    {68, {12, 0, 0, 0}},
    {69, {8, 8, 14, 0}},
    {70, {2, 15, 164, 193}},
    {71, {17, 15, 224, 237}},
    {128, {1, 0, 0, 0}},
    {130, {1, 1, 1, 1}},
    // Content Watch: In Region, In Trigger, Playing Animation, Bullet Damaged, Environment Damaged,
    // Health, Is Visible.
    {194, {18, 0, 0, 0}},
    {197, {4, 0, 0, 0}},
    {199, {41, 0, 0, 0}},
    {203, {34, 0, 0, 0}},
    {204, {45, 0, 0, 0}},
    {205, {9, 8, 0, 0}},
    {206, {8, 0, 0, 0}},
    // Door Watch: Position, Position (by index).
    {214, {9, 8, 0, 0}},
    {216, {9, 8, 8, 0}},
    // Door Control: Set Pos, Damage, Weld, Malfunction, Blast, Set Forward, Set Pos (with door index).
    {224, {8, 0, 0, 0}},
    {229, {8, 0, 0, 0}},
    {230, {8, 0, 0, 0}},
    {231, {8, 0, 0, 0}},
    {232, {31, 8, 0, 0}},
    {233, {8, 0, 0, 0}},
    {234, {8, 8, 0, 0}},
    // Water Watch: Level.
    {244, {9, 8, 0, 0}},
    // Sequence Control: Seek.
    {266, {8, 0, 0, 0}},
    // Proximity Watch.
    {274, {2, 5, 9, 8}},
    {275, {2, 2, 9, 8}},
    {276, {2, 16, 9, 8}},
    {277, {16, 5, 9, 8}},
    {278, {16, 16, 9, 8}},
    {279, {37, 5, 9, 8}},
    {280, {37, 2, 9, 8}},
};

// Block sizes of the kinds 0..130 as the element table gives them (fields, largest sub-kind, run-time
// bytes); kinds that name no element type have none.
uint32_t BlockSizeTable(int kind) {
    switch (kind) {
    case 0: case 1: case 9: return 44;
    case 2: case 4: case 15: case 18: return 8;
    case 3: case 69: return 68;
    case 5: return 36;
    case 6: case 16: case 78: case 81: return 32;
    case 7: case 64: case 86: return 40;
    case 8: return 76;
    case 10: return 2500;
    case 11: return 60;
    case 12: case 13: case 20: case 72: case 75: return 132;
    case 14: return 12;
    case 17: case 71: case 73: return 72;
    case 19: case 70: return 48;
    case 65: return 232;
    case 66: case 67: case 68: return 4;
    case 74: return 196;
    case 76: return 24;
    case 77: return 56;
    case 79: return 44;
    case 80: return 516;
    case 83: case 87: return 36;
    case 85: return 152;
    case 128: return 128;
    case 130: return 512;
    default: return 0;
    }
}
uint32_t ExtraBytes(int kind) { return kind == 5 ? 4 : kind == 7 ? 8 : kind == 85 ? 32 : 0; }

struct Layout {
    bool built = false;
    int16_t types[kGSParamRows][4] = {};
    int16_t offsets[kGSParamRows][9] = {};
    int16_t fieldTypes[kGSParamRows][9] = {};
    int8_t fieldCount[kGSParamRows] = {};
    int16_t parent[kGSParamRows] = {};  // the kind of a sub-kind row, -1 none
};
Layout& L() {
    static Layout layout;
    return layout;
}

uint32_t RowFieldBytes(const int16_t* types, int from) {
    uint32_t n = 0;
    for (int i = from; i < 4; ++i) n += uint32_t(GSParamTypeSize(types[i]));
    return n;
}

std::unique_ptr<GSGraph> s_graphs[kZWMaxAreas];

}  // namespace

int GSParamTypeSize(int type) { return type >= 0 && type < kGSParamTypes ? kTypeSizes[type] : 0; }

void GSBuildParamLayout() {
    Layout& l = L();
    if (l.built) return;
    std::fill(&l.parent[0], &l.parent[0] + kGSParamRows, int16_t(-1));
    for (const Row& r : kRows) std::memcpy(l.types[r.row], r.types, sizeof r.types);
    // Kind rows: the running offsets of their fields up to and including the selector.
    for (int kind = 0; kind <= kGSMaxKind; ++kind) {
        const int16_t* t = l.types[kind];
        int offset = 0, n = 0;
        for (int i = 0; i < 4 && t[i]; ++i) {
            l.offsets[kind][n] = int16_t(offset), l.fieldTypes[kind][n] = t[i], ++n;
            if (t[i] == kGSSelector) {
                for (int sub = t[i + 1]; sub < t[i + 2] && sub < kGSParamRows; ++sub) l.parent[sub] = int16_t(kind);
                break;
            }
            offset += GSParamTypeSize(t[i]);
        }
        l.fieldCount[kind] = int8_t(n);
    }
    // Sub-kind rows: the parent's offsets through its selector, then their own fields.
    for (int row = kGSMaxKind + 1; row < kGSParamRows; ++row) {
        const int kind = l.parent[row];
        if (kind < 0) continue;
        int n = l.fieldCount[kind];
        std::memcpy(l.offsets[row], l.offsets[kind], sizeof l.offsets[row]);
        std::memcpy(l.fieldTypes[row], l.fieldTypes[kind], sizeof l.fieldTypes[row]);
        int offset = l.offsets[kind][n - 1] + 4;
        for (int i = 0; i < 4 && l.types[row][i] && n < 9; ++i, ++n) {
            l.offsets[row][n] = int16_t(offset), l.fieldTypes[row][n] = l.types[row][i];
            offset += GSParamTypeSize(l.types[row][i]);
        }
        l.fieldCount[row] = int8_t(n);
    }
    l.built = true;
}

int GSParamOffset(int row, int field) {
    GSBuildParamLayout();
    if (row < 0 || row >= kGSParamRows || field < 0 || field >= L().fieldCount[row]) return -1;
    return L().offsets[row][field];
}

int GSParamType(int row, int field) {
    return GSParamOffset(row, field) < 0 ? 0 : L().fieldTypes[row][field];
}

int GSSubKindRow(int kind, int value) {
    GSBuildParamLayout();
    if (kind < 0 || kind > kGSMaxKind) return -1;
    const int16_t* t = L().types[kind];
    for (int i = 0; i < 2; ++i)
        if (t[i] == kGSSelector) {
            const int first = t[i + 1], end = t[i + 2];
            // Compared as a distance from the first row: a value from the map data near the int range would
            // overflow the sum.
            return value >= 0 && value < end - first ? first + value : first;
        }
    return -1;
}

uint32_t GSKindBlockSize(int kind) { return kind < 0 || kind > kGSMaxKind ? 4 : BlockSizeTable(kind); }

uint32_t GSLayoutBlockSize(int kind) {
    GSBuildParamLayout();
    if (kind < 0 || kind > kGSMaxKind || !L().types[kind][0]) return 0;
    const int16_t* t = L().types[kind];
    uint32_t n = 0;
    for (int i = 0; i < 4 && t[i]; ++i) {
        if (t[i] != kGSSelector) {
            n += uint32_t(GSParamTypeSize(t[i]));
            continue;
        }
        uint32_t largest = 0;
        for (int sub = t[i + 1]; sub < t[i + 2] && sub < kGSParamRows; ++sub)
            largest = std::max(largest, RowFieldBytes(L().types[sub], 0));
        n += 4 + largest;
        break;
    }
    return n + ExtraBytes(kind);
}

GSGraph* GetAreaGraph(int area) {
    if (area < 0 || area >= kZWMaxAreas) return nullptr;
    if (!s_graphs[area]) s_graphs[area].reset(new GSGraph);
    return s_graphs[area].get();
}

void GSResetGraphs() {
    for (std::unique_ptr<GSGraph>& g : s_graphs) g.reset();
}

namespace {

// The records' elements with their links and blocks; a relink of the same elements keeps their flags,
// counts and blocks (waits keep their deadlines, counters their counts).
void BuildElements(GSGraph& graph, const std::vector<ZWGraphElementRecord>& records) {
    bool same = graph.Count() == int(records.size());
    for (size_t i = 0; same && i < records.size(); ++i)
        same = graph.elements[i].uid == records[i].uid && graph.elements[i].kind == int16_t(records[i].type);
    size_t links = 0;
    for (const ZWGraphElementRecord& r : records) links += r.links.size() / 2;
    graph.links.assign(links, GSLink{});
    graph.texts.clear();
    for (const ZWGraphElementRecord& r : records) graph.texts.push_back(r.text);
    if (!same) {
        size_t bytes = 0;
        for (const ZWGraphElementRecord& r : records)
            bytes += (std::max<size_t>(r.params.size(), GSKindBlockSize(int(r.type))) + 15) & ~size_t(15);
        graph.params.assign(bytes, 0);
        graph.elements.assign(records.size(), GSElement{});
        uint8_t* block = graph.params.data();
        for (size_t i = 0; i < records.size(); ++i) {
            const ZWGraphElementRecord& r = records[i];
            GSElement& e = graph.elements[i];
            e.uid = r.uid;
            e.flags = r.flags;
            e.kind = int16_t(r.type);
            e.blockFormat = uint8_t(r.version > 2 ? 2 : r.version);
            e.paramSize = uint32_t(std::max<size_t>(r.params.size(), GSKindBlockSize(e.kind)));
            e.params = block;
            if (!r.params.empty()) std::memcpy(block, r.params.data(), r.params.size());
            block += (e.paramSize + 15) & ~uint32_t(15);
        }
    }
    GSLink* link = graph.links.data();
    for (size_t i = 0; i < records.size(); ++i) {
        const ZWGraphElementRecord& r = records[i];
        GSElement& e = graph.elements[i];
        e.rectUid = r.valueA;
        e.text = graph.texts[i].c_str();
        e.links = link;
        e.linkCount = int32_t(r.links.size() / 2);
        for (int k = 0; k < e.linkCount; ++k, ++link) {
            link->targetUid = r.links[size_t(2 * k)];
            const uint32_t fields = r.links[size_t(2 * k + 1)];
            std::memcpy(link->bytes, &fields, 4);
        }
    }
}

}  // namespace

void GSLinkGraph(ZWMap* map, int area) {
    GSGraph* graph = map ? GetAreaGraph(area) : nullptr;
    ZWAreaDataStore* store = graph ? ZWGetAreaDataStore(*map, area) : nullptr;
    if (!store) return;
    BuildElements(*graph, store->graphElements);
    const int n = graph->Count();
    // 1. Every element a root until a link shows otherwise; links find their targets.
    for (GSElement& e : graph->elements) {
        e.flags = (e.flags & ~(kGSVisited | kGSHasOutputs)) | kGSRoot;
        e.chainNext = e.root = nullptr;
        for (int k = 0; k < e.linkCount; ++k) {
            const int i = map->FindIndexByUid(kUidGraphElement, e.links[k].targetUid);
            e.links[k].target = graph->At(i);
            if (e.links[k].target) e.flags |= kGSHasOutputs;
        }
    }
    // 2, 3. Elements a link leads to are no roots; the roots are active.
    for (GSElement& e : graph->elements)
        for (int k = 0; k < e.linkCount; ++k)
            if (e.links[k].target) e.links[k].target->flags &= ~kGSRoot;
    for (GSElement& e : graph->elements)
        if (e.flags & kGSRoot) e.flags |= kGSActive;
    // 4. Each root's chain, breadth-first; an element reached from several roots joins the first.
    std::vector<GSElement*> work;
    for (GSElement& root : graph->elements) {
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
    // The map's element array of the area: one pointer per element.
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
