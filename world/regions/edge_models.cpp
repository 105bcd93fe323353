#include "world/regions/edge_models.h"

#include <cstring>

#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/regions/region_kinds.h"

ZWEdgeModelServicesTable g_ZWEdgeModelServices = {};
int g_ZWRegionModelAbort = 0;
void (*g_ZWRefreshObjectRef)(ZWObjectRef& ref) = nullptr;

namespace {

constexpr uint32_t kDecalTargetDoorLeaf = 4;  // a dirt record's target kind: a door leaf
// Door record word that holds the part mask: bit n shows the parts of model entry n.
constexpr int kDoorPartMaskWord = 0;

uint32_t EntryModel(const ZWAsset& asset, int entry) { return asset.GetPart(entry)->words[0]; }

}  // namespace

void ZWMap::CreateEdgeAssetModels(int edgeIndex, int r) {
    ZWEdge* e = GetEdge(edgeIndex);
    if (!e || e->linkWord == -1) return;
    const ZWAsset* asset = GetAssetOfKind(kDoorKindList, e->assetRef);
    if (!asset || asset->name[0] == '<') {
        ZWAssetGroup* fallback = GetAssetGroup(0);
        asset = fallback ? fallback->GetAsset(0) : nullptr;
    }
    Vec3 low, high;
    GetEdgeAssetSpan(edgeIndex, 0.0f, low, high);
    if (!asset || !EntryModel(*asset, 0)) return;
    const uint32_t orientation = low.x > high.x ? 0 : low.y > high.y ? 1 : low.x < high.x ? 2 : 3;
    ZWDoor* door = GetEdgeDesc(e);
    const uint32_t partMask = door ? door->words11[kDoorPartMaskWord] : 0xFFFFFFFFu;
    ZWRegion* region = GetRegion(r);
    int firstItem = -1, models = 0;
    bool glass = false;
    uint32_t leaves[kZWAssetModelEntries] = {};
    bool glassLeaves[kZWAssetModelEntries] = {};
    for (int m = 0; m < kZWAssetModelEntries && EntryModel(*asset, m); ++m) {
        uint32_t handle =
            g_ZWEdgeModelServices.cloneModelInstance ? g_ZWEdgeModelServices.cloneModelInstance(EntryModel(*asset, m)) : 0;
        if (!handle) {
            g_ZWRegionModelAbort = 1;
            return;
        }
        if (g_ZWEdgeModelServices.setModelOwner) g_ZWEdgeModelServices.setModelOwner(handle, e->uid);
        if (g_ZWEdgeModelServices.showModelParts)
            g_ZWEdgeModelServices.showModelParts(handle, (partMask >> m) & 1u ? 1 : 0);
        if (m == 0) e->modelInstance = handle;
        int item = region ? region->AppendItem(3, int32_t(handle), e->uid) : -1;
        if (m == 0) firstItem = item;
        // The decals of the edge's rectangle region that name this edge as a door leaf lie on each leaf.
        QueueRegionDecals(GetRectRegion(e->rectIndex), kDecalTargetDoorLeaf, e->uid, handle);
        // A leaf the door asset's variants name is glass: its flagged parts get panes and the door its marker.
        if (door && g_ZWEdgeModelServices.createGlassPanes && CheckAssetVariant(e->assetRef, m) &&
            g_ZWEdgeModelServices.createGlassPanes(handle) > 0)
            glass = glassLeaves[m] = true;
        leaves[m] = handle;
        ++models;
    }
    if (!door) {
        AssignDoorLeafProbes(r, leaves, glassLeaves, models);
        return;
    }
    Vec3 corners[4];
    GetEdgeAssetPlacement(edgeIndex, corners);
    door->firstRegionItem = firstItem;
    door->leafCount = uint32_t(models);
    door->region = r;
    door->direction = orientation;
    // The centres of the span's two ends, at the door's foot: the leaves move between them, from
    // the upper end (start-side centre) towards the lower end (end-side centre).
    door->endCentre = {corners[2].x, corners[2].y, corners[2].z, 0.0f};
    door->startCentre = {corners[3].x, corners[3].y, corners[3].z, 0.0f};
    ZWDoorClearFlags(*door, 0x80u);
    ZWDoorSetFlags(*door, kZWDoorSetUp | kZWDoorPlacementPending | (glass ? 0x80u : 0u));
    for (int m = 0; m < models; ++m)
        if (!((partMask >> m) & 1u)) DescribeDoorLeaf(door, m, nullptr);
    if (region) UpdateDoorObjects(*door, region->items.At(0), region->items.Count(), 0, 0, 0, 0, 0);
    AssignDoorLeafProbes(r, leaves, glassLeaves, models);
    if (g_ZWEdgeModelServices.refreshDoorLinks)
        g_ZWEdgeModelServices.refreshDoorLinks(*this, e->doorRecord);
}

void ZWMap::AssignDoorLeafProbes(int r, const uint32_t* leaves, const bool* glass, int count) {
    for (int m = 0; m < count; ++m) {
        // Each leaf's probe is the one nearest its centre where it stands.
        Vec3 centre = MakeVec3(0, 0, 0);
        if (g_ZWModelServices.getWorldCentre) g_ZWModelServices.getWorldCentre(leaves[m], centre);
        if (!glass[m]) AssignEnvMaps(leaves[m], r, centre);
        else if (g_ZWEdgeModelServices.setGlassPartsProbe)
            g_ZWEdgeModelServices.setGlassPartsProbe(leaves[m], FindNearestEnvMap(r, centre));
    }
}

int ZWMap::AddRegionItem(int r, int32_t value) {
    ZWRegion* region = GetRegion(r);
    if (!region) return -1;
    ZWRegionItem item = {};
    item.value = value;
    item.weight = 1.0f;
    item.flags = 0x8008003u;
    return region->items.PushBack(item);
}

Vec4 ZWMap::GetAssetExtents(const ZWAsset* asset) {
    if (!asset || (asset->size[0] == 0.0f && asset->size[1] == 0.0f && asset->size[2] == 0.0f))
        return {150.0f, 0.0f, 200.0f, 0.0f};
    return {asset->size[0], asset->size[1], asset->size[2], 0.0f};
}

ZWEdge* ZWMap::GetEdgeAt(int i) {
    ZWAreaHeader* h = CurrentHeader();
    if (!h || i < 0 || !h->edges.data) return nullptr;
    if (i < h->edges.Count()) return h->edges.At(i);
    return i == h->edges.Count() && i < h->edges.capacity ? static_cast<ZWEdge*>(h->edges.data) + i : nullptr;
}

int ZWMap::FindSignTextEntry() {
    for (int i = m_nameList.Count() - 1; i >= 0; --i)
        if (std::strncmp(m_nameList.At(i)->name, "SignText", kZWNameLength) == 0) return i;
    return -1;
}

int ZWObjectRefGetPlacement(ZWObjectRef& ref, Vec4& out1, Vec4& out2, int box) {
    if (int32_t(ref.handle) <= 0) return 2;
    const uint32_t kind = ref.kindWord & 0xFu;
    if (kind == 6 && box) {
        Vec3 c[8] = {};
        if (g_ZWEdgeModelServices.getModelBoxCorners) g_ZWEdgeModelServices.getModelBoxCorners(ref.handle, c);
        Vec3 lo = c[0], hi = c[0];
        for (const Vec3& p : c) {
            lo.x = p.x < lo.x ? p.x : lo.x, lo.y = p.y < lo.y ? p.y : lo.y, lo.z = p.z < lo.z ? p.z : lo.z;
            hi.x = p.x > hi.x ? p.x : hi.x, hi.y = p.y > hi.y ? p.y : hi.y, hi.z = p.z > hi.z ? p.z : hi.z;
        }
        out1 = {lo.x, lo.y, lo.z, 0.0f};
        out2 = {hi.x, hi.y, hi.z, 0.0f};
        return 1;
    }
    if (kind == 6 || kind == 0 || kind == 3 || kind == 9 || (kind >= 11 && kind <= 15)) {
        Vec3 centre = {};
        if (g_ZWEdgeModelServices.getModelCentre) g_ZWEdgeModelServices.getModelCentre(ref.handle, centre);
        out1 = {centre.x, centre.y, centre.z, 0.0f};
        return 0;
    }
    if (g_ZWRefreshObjectRef) g_ZWRefreshObjectRef(ref);
    out1 = ref.position;
    out2 = ref.second;
    return 1;
}
