// Region walks through doors and vertical openings, and the door route search of the HUD map.
#include "world/regions/region_walk.h"

#include "app/core/console.h"
#include "world/map.h"
#include "world/regions/region_kinds.h"

uint32_t g_ZWPlayerAccessLevel = 0;

namespace {

constexpr int kDoorListSize = 64;

Vec3 DoorCentre(ZWMap& map, int edge) {
    Vec3 c[4];
    map.GetEdgeAssetPlacement(edge, c);
    return MakeVec3((c[0].x + c[1].x + c[2].x + c[3].x) * 0.25f, (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f,
                    (c[0].z + c[1].z + c[2].z + c[3].z) * 0.25f);
}

}  // namespace

void GatherNeighbourRegions(ZWMap& map, int32_t region, ZWRegionWalkList& list) {
    ZWRegionWalkRequest request = {};
    request.seeds[0] = {region, 0.0f, 1, 0, 0};
    request.seedCount = 1;
    request.maxDepth = 1;
    GatherConnectedRegions(map, request, list);
}

void GatherConnectedRegions(ZWMap& map, const ZWRegionWalkRequest& request, ZWRegionWalkList& list) {
    uint32_t n = request.seedCount < 48 ? request.seedCount : 48;
    for (uint32_t s = 0; s < n; ++s) {
        const ZWRegionWalkEntry& seed = request.seeds[s];
        WalkRegions(map, request, {seed.region, -1, -1, 0, seed.distance, seed.seedFlag, 0}, list);
    }
}

void WalkRegions(ZWMap& map, const ZWRegionWalkRequest& req, const ZWRegionWalkStep& s, ZWRegionWalkList& list) {
    if (list.count > kZWWalkMaxEntries) list.count = kZWWalkMaxEntries;
    ZWRegionWalkEntry* found = nullptr;
    for (uint32_t k = 0; k < list.count; ++k)
        if (list.entries[k].region == s.region) found = &list.entries[k];
    if (found) {
        if (s.distance < found->distance) found->distance = s.distance;
        if (s.seedFlag && !found->seedFlag) found->seedFlag = s.seedFlag;
        if (s.depth >= found->depth) return;
        found->seedFlag = s.seedFlag, found->distance = s.distance, found->door = s.door, found->depth = s.depth;
    } else {
        if (list.count >= uint32_t(kZWWalkMaxEntries)) return;
        list.entries[list.count++] = {s.region, s.distance, s.seedFlag, s.door, s.depth};
    }
    ZWRegion* region = s.region >= 0 ? map.GetRegion(s.region) : nullptr;
    if (!region) return;

    int open[kDoorListSize], closed[kDoorListSize], openCount = 0, closedCount = 0;
    for (int k = 0; k < region->edgeRefs.Count(); ++k) {
        int ei = int(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
        const ZWEdge* e = map.GetEdge(ei);
        if (!e || e->assetRef == -1 || ei == s.entryEdge) continue;
        int next = map.GetRectRegion(e->neighbourRect);
        if (next == -1 || next == s.region) continue;
        const ZWDoor* door = map.GetEdgeDesc(e);
        if (!door || door->IsShut()) continue;
        uint32_t closedOut = 1;
        bool passable = map.IsDoorPassable(door, e->assetRef, &closedOut) != 0;
        uint32_t limit = req.maxDepth;
        bool both = (req.flags & kZWWalkPassableDepth) && (req.flags & kZWWalkNoClosedDoors);
        if ((req.flags & kZWWalkPassableDepth) && passable) limit = req.maxPassableDepth;
        else if (both && !passable) continue;
        if (s.depth >= limit) continue;
        if (passable) {
            if (openCount < kDoorListSize) open[openCount++] = ei;
            continue;
        }
        if (req.flags & kZWWalkClosedWithinDistance) {
            if (Vec3DistanceSquared(DoorCentre(map, ei), req.reference) > req.maxDistance * req.maxDistance) continue;
        }
        if (closedCount < kDoorListSize) closed[closedCount++] = ei;
    }
    auto cross = [&](int ei) {
        const ZWEdge* e = map.GetEdge(ei);
        float d = (req.flags & kZWWalkDistances) ? Vec3DistanceSquared(DoorCentre(map, ei), req.reference) : 0.0f;
        WalkRegions(map, req,
                    {map.GetRectRegion(e->neighbourRect), ei, -1, s.depth + 1, d, 0, uint32_t(e->doorRecord + 1)},
                    list);
    };
    for (int k = 0; k < openCount; ++k) cross(open[k]);
    for (int k = 0; k < closedCount; ++k) cross(closed[k]);

    region = map.GetRegion(s.region);
    for (int k = 0; region && k < region->rects.Count(); ++k) {
        int ri = *region->rects.At(k);
        const ZWRect* r = map.GetRect(ri);
        if (!r) continue;
        for (int up = 1; up >= 0; --up) {
            int v = up ? r->above : r->below;
            if (r->assetRef[up ? 0 : 1] != -1 || v == -1 || v == s.verticalOrigin) continue;
            int vr = map.GetRectRegion(v);
            if (vr == s.region || s.depth >= req.maxDepth) continue;
            Vec3 c = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, up ? r->top : r->base);
            float d = (req.flags & kZWWalkDistances) ? Vec3DistanceSquared(c, req.reference) : 0.0f;
            WalkRegions(map, req, {vr, -1, ri, s.depth + 1, d, 0, 0}, list);
            region = map.GetRegion(s.region);
        }
    }
}

int FindRegionRoute(ZWMap& map, const ZWRegionRouteQuery& q, int excludedEdge, int excludedRegion) {
    if (q.fromRegion == -1 || q.toRegion == -1 || !q.result) return 0;
    q.result->Clear();
    q.result->PushBack(q.fromRegion);
    ZWRegion* from = q.fromRegion >= 0 ? map.GetRegion(q.fromRegion) : nullptr;
    if (!from) return 0;
    bool kept = false;
    for (int k = 0; k < from->edgeRefs.Count(); ++k) {
        int ei = int(uint32_t(*from->edgeRefs.At(k)) & 0x3FFFFFFFu);
        const ZWEdge* e = map.GetEdge(ei);
        if (ei == excludedEdge || !e || e->doorRecord == -1 || !map.GetRect(e->rectIndex)) continue;
        if (q.allowedKinds) {
            bool allowed = false;
            for (int a = 0; a < q.allowedKindCount; ++a) allowed |= q.allowedKinds[a] == map.GetRect(e->rectIndex)->word2;
            if (!allowed) continue;
        }
        int g = map.GetRectRegion(e->neighbourRect);
        if (g == -1 || g == q.fromRegion || g == excludedRegion) continue;
        const ZWDoor* d = map.GetEdgeDesc(e);
        if (!d || d->kind == 4 || (d->kind == 2 && (d->flags & kZWDoorNoSecondParam))) continue;
        if (q.mode != 2 && (d->IsShut() || (d->flags & kZWDoorRefused))) continue;
        bool opens = d->kind == 2 ||
                     ((d->flags & 0x20) && !(d->flags & (0x8 | 0x10)) && g_ZWPlayerAccessLevel >= d->accessLevel);
        if (q.mode == 0 && !opens) continue;
        if (g == q.toRegion) {
            q.result->PushBack(g);
            return 1;
        }
        // Depth 0: no further region may be entered, so no other edge of this region can help.
        if (q.depth <= 0) continue;
        KLTArrayOf<int32_t> sub = {};
        ZWRegionRouteQuery next = q;
        next.fromRegion = g;
        next.result = &sub;
        next.depth = q.depth - 1;
        if (FindRegionRoute(map, next, ei, q.fromRegion)) {
            if (!kept) {
                for (int32_t r : sub) q.result->PushBack(r);
                kept = true;
            } else if (sub.Count() + 1 < q.result->Count()) {
                q.result->Clear();
                q.result->PushBack(q.fromRegion);
                for (int32_t r : sub) q.result->PushBack(r);
            }
        }
        sub.Free();
    }
    return kept ? 1 : 0;
}


namespace {
constexpr uint32_t kContentNoBody = 0x4 | 0x800;
}  // namespace

void CollectRegionBodies(ZWMap& map, int a) {
    ZWRegion* region = map.GetRegion(a);
    if (!region) return;
    if (region->objectDescs.ElementSize() != sizeof(ZWObjectDesc)) region->objectDescs.Init(sizeof(ZWObjectDesc));
    region->objectDescs.Clear();
    auto append = [&](const ZWObjectDesc& desc) {
        ZWRegion* r = map.GetRegion(a);
        if (r && r->objectDescs.PushBack(&desc) < 0) ConsolePrint("ZWMap::CollectRegionBodies: out of memory\n");
    };
    for (int k = 0; k < region->edgeRefs.Count(); ++k) {
        int ei = int(uint32_t(*region->edgeRefs.At(k)) & 0x3FFFFFFFu);
        const ZWEdge* e = map.GetEdge(ei);
        const ZWDoor* door = e && e->assetRef != -1 ? map.GetEdgeDesc(e) : nullptr;
        // Both edges of a door pair may lie in one region: the door's own edge speaks for it.
        if (!door || door->region != a || door->edge != ei) continue;
        const ZWAsset* asset = map.GetAssetOfKind(kDoorKindList, e->assetRef);
        if (!asset) continue;
        uint32_t leaves = door->leafCount < 6 ? door->leafCount : 6;
        for (uint32_t leaf = 0; leaf < leaves; ++leaf) {
            if (door->heldMask & (1u << leaf)) continue;
            ZWObjectDesc desc = {};
            map.SetupObjectFromAsset(asset, &desc);
            map.DescribeDoorLeaf(door, int(leaf), &desc);
            append(desc);
        }
        region = map.GetRegion(a);
        if (!region) return;
    }
    for (int k = 0; k < region->content.Count(); ++k) {
        const int index = *region->content.At(k);
        const ZWContent* item = map.GetContent(index);
        if (!item || (item->flags & kContentNoBody)) continue;
        const ZWAsset* asset = map.GetAssetOfKind(kContentKindList, item->assetRef);
        if (!asset) continue;
        ZWObjectDesc desc = {};
        map.SetupObjectFromAsset(asset, &desc);
        map.ApplyContentToObject(index, desc);
        desc.user = 0;
        append(desc);
        region = map.GetRegion(a);
        if (!region) return;
    }
}

const ZWObjectDesc* GetRegionObjectDesc(const ZWRegion& region, int i) {
    return region.objectDescs.ElementSize() == sizeof(ZWObjectDesc) ? static_cast<const ZWObjectDesc*>(region.objectDescs.At(i))
                                                                    : nullptr;
}
