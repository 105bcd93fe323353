// Door assets on edges: packed asset references through the kind lists, the placement of an
// edge's asset, and the door tests of the region walks.
#include <cmath>
#include <cstring>

#include "world/map.h"
#include "world/map_coordinates.h"
#include "world/regions/region_kinds.h"

namespace {
constexpr float kNoSpan = kZWNowhere;
}  // namespace

int ZWAssetGroup::GetAssetIndexOfKind(int kind, int slot) const {
    if (kind < 1 || kind > 8 || slot < 0 || slot == 0xFFFF || slot == 0xFFFE) return -1;
    int seen = 0;
    for (int i = 0; i < assets.Count(); ++i)
        if (assets.At(i)->kind == kind && seen++ == slot) return i;
    return -1;
}

int ZWAssetGroup::GetKindOrdinal(int asset) const {
    const ZWAsset* a = assets.At(asset);
    if (!a) return -1;
    int before = 0;
    for (int i = 0; i < asset; ++i)
        if (assets.At(i)->kind == a->kind) ++before;
    return before;
}

ZWAsset* ZWMap::GetAssetOfKind(int kind, int32_t reference) {
    if (reference < 0 || reference >= 0x800000 || kind <= 0) return nullptr;
    ZWAssetGroup* g = GetAssetGroup(reference >> 16);
    return g ? g->GetAsset(g->GetAssetIndexOfKind(kind, reference & 0xFFFF)) : nullptr;
}

const ZWAsset* ZWMap::GetAssetForObject(const ZWConnectedContent* object) {
    return object ? GetAssetOfKind(kKindConnected, int32_t(object->words1[0])) : nullptr;
}

int32_t ZWMap::FindAssetByName(const char* groupName, const char* assetName) {
    if (!groupName || !assetName) return -1;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        if (std::strncmp(m_assetGroups[g].name, groupName, kZWNameLength) != 0) continue;
        const int i = m_assetGroups[g].FindAssetByName(assetName);
        return i < 0 ? -1 : (g << 16) | i;
    }
    return -1;
}

int ZWMap::CheckAssetVariant(int32_t reference, int slot) {
    const ZWAsset* a = GetAssetOfKind(kDoorKindList, reference);
    if (!a) return 0;
    if (!a->variants || a->variantWidth <= 2 || a->GetTableEntry(2, 0) == 0) return 1;
    return a->GetTableEntry(slot + 9, 0) != 0 ? 1 : 0;
}

namespace {

// Cells of an edge span: edges of sane maps hold far fewer; a NaN span has none. Clamped before the cast, so an
// absurd or NaN edge places its asset somewhere finite instead of overflowing.
constexpr float kMaxSpanCells = float(1 << 24);

// Places [start, end] of the asset along the edge: 10-unit slot from the edge's middle.
void PlaceAlong(const ZWEdge& e, float width, Vec3& start, Vec3& end) {
    bool alongX = start.y == end.y;
    const float span = std::fabs((start.x + start.y) - (end.x + end.y)) * -0.1f;
    int cells = span >= -kMaxSpanCells ? int(span) : (span < 0.0f ? -int(kMaxSpanCells) : 0);
    int slot = int(int16_t(e.placement & 0xFFFFu));
    float base = float((slot - cells / 2) * 10);
    if (alongX) {
        start.x = start.x + base - width * 0.5f;
        end.x = start.x + width;
    } else {
        start.y = start.y + base - width * 0.5f;
        end.y = start.y + width;
    }
}

}  // namespace

int ZWMap::GetEdgeAssetPlacement(int edge, Vec3 corners[4]) {
    const ZWEdge* e = GetEdge(edge);
    Vec3 low, high;
    if (!e || !e->GetEndpoints(low, high)) {
        for (int k = 0; k < 4; ++k) corners[k] = MakeVec3(0.0f, 0.0f, 0.0f);
        return 0;
    }
    Vec4 size;
    const int loaded = GetAssetSize(e->assetRef, size);
    const float width = size.x, height = size.y;
    PlaceAlong(*e, width, low, high);
    // The door stands on the edge's bottom (the floor end, the larger z), raised by its base height; up is
    // towards -z.
    int32_t down = int32_t(e->placement << 4) >> 20;
    float bottom = low.z - float(down) + e->float1;
    float top = bottom - height;
    corners[0] = MakeVec3(low.x, low.y, top);
    corners[1] = MakeVec3(high.x, high.y, top);
    corners[2] = MakeVec3(low.x, low.y, bottom);
    corners[3] = MakeVec3(high.x, high.y, bottom);
    return loaded;
}

void ZWMap::GetEdgeAssetSpan(int edge, float baseHeight, Vec3& low, Vec3& high) {
    if (edge == -1) {
        low = high = MakeVec3(0.0f, 0.0f, baseHeight);
        return;
    }
    const ZWEdge* e = GetEdge(edge);
    Vec3 s, t;
    if (!e || e->assetRef == -1 || !e->GetEndpoints(s, t)) {
        low = high = MakeVec3(kNoSpan, kNoSpan, kNoSpan);
        return;
    }
    Vec4 size;
    GetAssetSize(e->assetRef, size);
    PlaceAlong(*e, size.x, s, t);
    low = MakeVec3(s.x, s.y, baseHeight);
    high = MakeVec3(t.x, t.y, baseHeight);
}

int ZWEdgeDesc::IsShut() const {
    if (!(flags & kZWDoorShut)) return 0;
    uint32_t n = leafCount < 6 ? leafCount : 6;
    for (uint32_t k = 0; k < n; ++k) {
        if (heldMask & (1u << k)) return 0;
        if (!(flags & kZWDoorIgnoreOpenings) && opening[k] != 0.0f) return 0;
    }
    return 1;
}

int ZWMap::IsDoorPassable(const ZWDoor* door, int32_t assetRef, uint32_t* outClosed) {
    if (!door) return 0;
    uint32_t n = door->leafCount < 6 ? door->leafCount : 6;
    for (uint32_t k = 0; k < n; ++k) {
        if (door->heldMask & (1u << k)) return 1;
        if (door->opening[k] > 0.0f) {
            if (outClosed) *outClosed = 0;
            return 1;
        }
        if (CheckAssetVariant(assetRef, int(k))) return 1;
    }
    return 0;
}
