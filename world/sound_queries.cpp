#include "world/sound_queries.h"

#include "world/map.h"
#include "world/regions/door_motion.h"

ZWSoundQueryHooks g_ZWSoundQueryHooks = {};

int ZWQuerySoundTransmission(SoundTransmissionRecord& record, int local) {
    void (*cast)(SoundTransmissionRecord*) = local ? g_ZWSoundQueryHooks.localTransmission : g_ZWSoundQueryHooks.transmission;
    if (!cast) return 0;
    cast(&record);
    return 1;
}

namespace {

// The transmission casts turned into the path query's obstacles: a door or window part becomes its
// door's edge (kind 2), the other kinds keep their index; an obstacle that names no record is dropped.
int QueryPath(ZWMap& map, SoundPathQuery& q, int local) {
    SoundTransmissionRecord r = {};
    r.pointA = q.source;
    r.pointB = q.listener;
    r.region = q.region;
    if (!ZWQuerySoundTransmission(r, local)) return 0;
    q.count = 0;
    const int n = r.count < 0 ? 0 : (r.count > kMaxSoundObstacles ? kMaxSoundObstacles : r.count);
    for (int i = 0; i < n; ++i) {
        const SoundTransmissionObstacle& o = r.obstacles[i];
        int32_t index = o.id, kind = o.kind;
        if (kind == kSoundObstacleDoor) index = ZWFindEdgeOfDoorModel(map, uint32_t(o.id));
        if (index < 0 || kind < kSoundObstacleEdge || kind > kSoundObstacleConnected) continue;
        q.obstacles[q.count++] = {index, kind, o.startDistanceSquared, o.endDistanceSquared};
    }
    return 1;
}

}  // namespace

int ZWFindEdgeOfDoorModel(ZWMap& map, uint32_t model) {
    if (!model) return -1;
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        const ZWEdgeDesc* d = e ? map.GetEdgeDesc(e) : nullptr;
        if (!d) continue;
        for (int k = 0; k < 6 && k < int(d->leafCount); ++k)
            if (ZWDoorLeafModel(map, *d, k) == model) return i;
    }
    return -1;
}

int ZWMap::QuerySoundObstacles(SoundPathQuery& query) { return QueryPath(*this, query, 1); }

int ZWMap::QuerySoundPortalPath(SoundPathQuery& query) {
    if (!QueryPath(*this, query, 0)) return 0;
    // The straight cast runs through to the sound: the path ends in the sound's region.
    query.reachedRegion = GetRegionAtFocus(MakeVec3(query.source.x, query.source.y, query.source.z));
    return 1;
}
