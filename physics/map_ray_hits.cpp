#include "physics/map_ray_hits.h"

#include <algorithm>
#include <vector>

#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

class AllHitsCollector : public PhysRayCollector {
public:
    void AddRayHit(const PhysRayHit& hit) override { hits.push_back(hit); }
    std::vector<PhysRayHit> hits;
};

// The map item a body stands for: entry kind (1 wall edge, 2 door edge, 3 bottom, 4 top, 5 content,
// 6 connected content) and index in the current area; false for bodies of no map item.
bool ItemOfBody(ZWMap& map, const PhysRigidBody* body, const Vec3& at, uint32_t* kind, int32_t* index) {
    if (!body) return false;
    int content = GetContentOfRigidBody(body);
    if (content >= 0) {
        *kind = 5, *index = content;
        return true;
    }
    if (!body->HasProperty(kBodyKeyRegionStatic)) return false;
    const auto* record = static_cast<const RegionBodyRecord*>(body->GetUserData());
    if (!record) return false;
    switch (record->sourceKind) {
    case kPieceSourceEdge: {
        int e = map.FindIndexByUid(kUidEdge, record->sourceId);
        const ZWEdge* edge = map.GetEdge(e);
        if (!edge) return false;
        *kind = edge->assetRef != -1 ? 2u : 1u, *index = e;
        return true;
    }
    case kPieceSourceRect:
    case kPieceSourceRectB: {
        int r = map.FindIndexByUid(kUidRect, record->sourceId);
        const ZWRect* rect = map.GetRect(r);
        if (!rect) return false;
        // A rectangle has a floor and a ceiling piece: the nearer height tells which was hit.
        *kind = std::abs(at.z - rect->top) < std::abs(at.z - rect->base) ? 4u : 3u, *index = r;
        return true;
    }
    case kPieceSourceContent: {
        int c = map.FindIndexByUid(kUidContent, record->sourceId);
        if (c < 0) return false;
        *kind = 5, *index = c;
        return true;
    }
    case kPieceSourceConnected: {
        int c = map.FindIndexByUid(kUidConnectedContent, record->sourceId);
        if (c < 0) return false;
        *kind = 6, *index = c;
        return true;
    }
    default:
        return false;
    }
}

int Cast(ZWMap& map, ZWRayHitRequest& request, bool all) {
    PhysWorld* world = GetPhysicsWorld();
    if (!world) return 0;
    AllHitsCollector collector;
    {
        PhysicsReadScope read;
        PhysRayInput ray = {GameToPhysics(request.start), GameToPhysics(request.end), 0};
        world->CastRay(ray, collector);
    }
    std::sort(collector.hits.begin(), collector.hits.end(),
              [](const PhysRayHit& a, const PhysRayHit& b) { return a.fraction < b.fraction; });
    const Vec3 d = Vec3Sub(request.end, request.start);
    for (const PhysRayHit& h : collector.hits) {
        if (request.hitCount >= uint32_t(kZWMaxRayHits)) break;
        const Vec3 at = Vec3Add(request.start, Vec3Scale(d, h.fraction));
        uint32_t kind = 0;
        int32_t index = -1;
        if (!ItemOfBody(map, h.body, at, &kind, &index)) continue;
        bool listed = false;
        for (uint32_t k = 0; k < request.hitCount; ++k)
            listed |= request.hits[k].kind == kind && request.hits[k].index == index;
        if (listed) continue;
        request.hits[request.hitCount++] = {index, kind, Vec3DistanceSquared(at, request.start),
                                            Vec3DistanceSquared(at, request.end)};
        if (!all) break;
    }
    return 1;
}

}  // namespace

int PhysicsPickRayHits(ZWMap& map, ZWRayHitRequest& request) { return Cast(map, request, false); }

int PhysicsCollectRayHits(ZWMap& map, ZWRayHitRequest& request) { return Cast(map, request, true); }
