// Asset sizes, the corners and boxes of door leaves, and the object description of a leaf.
#include <atomic>
#include <cstring>

#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/door_motion.h"
#include "world/regions/object_descriptions.h"
#include "world/regions/region_kinds.h"

ZWDoorModelServicesTable g_ZWDoorModelServices = {};

namespace {

constexpr int kDoorObjectKind = 34;
constexpr int kFirstLeafVariant = 2;
constexpr uint32_t kDoorOwnerKind = 2;
// The side direction table: +x, +y, -x, -y.
// Model slots whose loaded instances give an asset its size, in the order they are looked at.
constexpr int kSizeSlots[5] = {6, 5, 4, 3, 2};

Vec3 Transform(const Matrix4& m, const Vec3& p) {
    return MakeVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

std::atomic_ref<uint32_t> Word(const uint32_t& w) { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(w)); }

// The model-space box of the packed model that a door asset's variant holds in the pack state; 0 without one.
int DoorAssetIndex(ZWMap& map, int32_t reference) {
    const ZWAssetGroup* g = reference >= 0 && reference < 0x800000 ? map.GetAssetGroup(reference >> 16) : nullptr;
    return g ? g->GetAssetIndexOfKind(kDoorKindList, reference & 0xFFFF) : -1;
}

int PackedBox(ZWMap& map, int32_t reference, int variant, Vec3& lo, Vec3& hi) {
    const int index = DoorAssetIndex(map, reference);
    return index >= 0 && ZWGetAssetPackedBox(map, reference >> 16, index, variant, lo, hi);
}

}  // namespace

uint32_t ZWDoorFlags(const ZWEdgeDesc& door) { return Word(door.flags).load(std::memory_order_acquire); }
void ZWDoorSetFlags(ZWEdgeDesc& door, uint32_t bits) { Word(door.flags).fetch_or(bits, std::memory_order_acq_rel); }
void ZWDoorClearFlags(ZWEdgeDesc& door, uint32_t bits) { Word(door.flags).fetch_and(~bits, std::memory_order_acq_rel); }
uint32_t ZWDoorState(const ZWEdgeDesc& door) { return Word(door.state).load(std::memory_order_acquire); }
void ZWDoorStoreState(ZWEdgeDesc& door, uint32_t state) { Word(door.state).store(state, std::memory_order_release); }

uint32_t ZWDoorLeafModel(ZWMap& map, const ZWEdgeDesc& door, int leaf) {
    if (leaf < 0 || leaf >= 6 || door.firstRegionItem < 0 || !(ZWDoorFlags(door) & kZWDoorSetUp)) return 0;
    ZWRegion* region = map.GetRegion(door.region);
    const ZWRegionItem* item = region ? region->items.At(door.firstRegionItem + leaf) : nullptr;
    return item && item->value > 0 ? uint32_t(item->value) : 0;
}

int ZWMap::GetAssetSize(int32_t reference, Vec4& out) {
    out = {150.0f, 0.0f, 200.0f, 0.0f};
    if (reference == -1 || reference >= 0x800000 || reference < 0) return 0;
    const int slot = reference & 0xFFFF;
    if (slot == 0xFFFF || slot == 0xFFFE) return 0;
    const ZWAsset* asset = GetAssetOfKind(kDoorKindList, reference);
    if (!asset) return 0;
    bool found = false;
    Vec3 lo = {}, hi = {};
    for (int v : kSizeSlots) {
        uint32_t model = asset->GetPart(v)->words[0];
        Vec3 a, b;
        if (!model || !g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(model, a, b)) continue;
        if (!found) {
            lo = a, hi = b, found = true;
            continue;
        }
        lo = MakeVec3(a.x < lo.x ? a.x : lo.x, a.y < lo.y ? a.y : lo.y, a.z < lo.z ? a.z : lo.z);
        hi = MakeVec3(b.x > hi.x ? b.x : hi.x, b.y > hi.y ? b.y : hi.y, b.z > hi.z ? b.z : hi.z);
    }
    if (found) {
        out = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.0f};
        return 1;
    }
    // The packed geometry of variant 8 when the asset has it, else of variant 0; the extents the asset
    // recorded when its model was loaded stand for it when the pack state does not hold it.
    const int variant =
        asset->variantCount >= 9 && ZWGetAssetSlot(*this, reference >> 16, DoorAssetIndex(*this, reference), 0, 8) ? 8 : 0;
    if (PackedBox(*this, reference, variant, lo, hi))
        out = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.0f};
    else if (asset->size[0] != 0.0f || asset->size[1] != 0.0f || asset->size[2] != 0.0f)
        out = {asset->size[0], asset->size[1], asset->size[2], 0.0f};
    return 0;
}

int ZWMap::GetDoorLeafCorners(int edgeIndex, int leaf, Vec3 c[4]) {
    const ZWEdge* e = GetEdge(edgeIndex);
    const ZWDoor* door = e ? GetEdgeDesc(e) : nullptr;
    if (!door) return 0;
    const ZWRegion* region = GetRegion(door->region);
    if (!region || region->items.Count() <= 0 || !(ZWDoorFlags(*door) & kZWDoorSetUp)) return 0;
    const uint32_t model = ZWDoorLeafModel(*this, *door, leaf);
    if (!model) return 0;
    Vec3 s, t;
    // The leaf's ends are the corners of the box of its packed model (the asset's leaf variants d01..d06 follow
    // the frame, the jamb); a leaf whose asset's pack does not hold it gives its model's bounds.
    if (!PackedBox(*this, e->assetRef, kFirstLeafVariant + leaf, s, t)) {
        if (!g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(model, s, t)) return 0;
    }
    Matrix4 world;
    if (!g_ZWDoorModelServices.getWorldMatrix || !g_ZWDoorModelServices.getWorldMatrix(model, world)) return 0;
    Vec3 S = Transform(world, s), E = Transform(world, t);
    if (e->side & 1)
        S.y = E.y = (S.y + E.y) * 0.5f;
    else
        S.x = E.x = (S.x + E.x) * 0.5f;
    c[0] = MakeVec3(E.x, E.y, E.z);
    c[1] = MakeVec3(E.x, E.y, S.z);
    c[2] = MakeVec3(S.x, S.y, S.z);
    c[3] = MakeVec3(S.x, S.y, E.z);
    return 1;
}

int ZWMap::GetDoorBounds(const ZWDoor* door, Vec3 boxes[][4], int perLeaf) {
    if (!door) return 0;
    const uint32_t flags = ZWDoorFlags(*door);
    const uint32_t leaves = door->leafCount < 6 ? door->leafCount : 6;
    bool moving = false;
    for (uint32_t k = 0; k < leaves; ++k) moving |= door->opening[k] > 0.0f || (door->heldMask & (1u << k));
    const ZWEdge* e = GetEdge(door->edge);
    if (door->kind == kZWDoorRevolving || !perLeaf || (!(flags & kZWDoorIgnoreOpenings) && moving)) {
        Vec3 p[4];
        GetEdgeAssetPlacement(door->edge, p);
        boxes[0][0] = p[0], boxes[0][1] = p[2], boxes[0][2] = p[3], boxes[0][3] = p[1];
        return 1;
    }
    int count = 0;
    for (uint32_t k = 0; e && k < leaves; ++k) {
        if (!CheckAssetVariant(e->assetRef, int(k))) continue;
        if (GetDoorLeafCorners(door->edge, int(k), boxes[count])) ++count;
    }
    return count;
}

void ZWMap::FillDoorLeafObjectDesc(int edgeIndex, int32_t itemValue, int leaf, ZWObjectDescription& d) {
    const ZWEdge* e = GetEdge(edgeIndex);
    if (!e) return;
    Vec3 p[4];
    GetEdgeAssetPlacement(edgeIndex, p);
    // The middle of the placed span (the start corner moved half way towards the end corner).
    const Vec3 at = Vec3Add(p[0], Vec3Scale(Vec3Sub(p[1], p[0]), 0.5f));
    const ZWDoor* door = GetEdgeDesc(e);
    const float* dir = kSideDirection[door ? door->direction & 3u : 0];
    const ZWAsset* asset = GetAssetOfKind(kDoorKindList, e->assetRef);
    SetupObjectFromAsset(asset, &d);
    const float placement[12] = {at.x, at.y, at.z, 0.0f, dir[0], dir[1], 0.0f, 0.0f, dir[0], -dir[1], 0.0f, 0.0f};
    std::memcpy(d.placement, placement, sizeof placement);
    std::memset(d.second, 0, sizeof d.second);
    d.refs[0] = uint32_t(leaf);
    d.refs[1] = uint32_t(itemValue);
    ComputeObjectHalfExtents(1, asset, d, 1, leaf);
    d.kind = kDoorObjectKind;
    d.ownerUid = e->uid;
    d.ownerKind = kDoorOwnerKind;
    d.refs[2] = uint32_t(e->assetRef);
}

int QenMap::DescribeDoorLeaf(const ZWEdgeDesc* door, int leaf, void* description) {
    if (!door || leaf < 0 || leaf >= 6 || !(ZWDoorFlags(*door) & kZWDoorSetUp)) return 0;
    const ZWRegion* region = GetRegion(door->region);
    const ZWRegionItem* item =
        region && door->firstRegionItem >= 0 ? region->items.At(door->firstRegionItem + leaf) : nullptr;
    ZWObjectDescription own = {};
    ZWObjectDescription& d = description ? *static_cast<ZWObjectDescription*>(description) : own;
    FillDoorLeafObjectDesc(door->edge, item ? item->value : 0, leaf, d);
    // The device view shows the door's models as the door.
    TagRegionModels(door->region, door->firstRegionItem, int(door->leafCount), ZWDoorFlags(*door), door);
    return FindObjectByUid(d);
}
