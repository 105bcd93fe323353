#pragma once
// The demo act's area 0 in the physics world for the decal layer: the rooms' floors and walls, a thin slab in
// every doorway (the wall pieces leave door edges open; the mesher's door frames stand there in the game) and
// room 1's crate (uid 2001) as a 60-unit keyframed box. The physics world must be started on the map.
#include <cmath>
#include <vector>

#include "physics/content_bodies.h"
#include "physics/region_collision.h"
#include "physics/wall_pieces.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

inline int DecalDemoWallsAndDoors(ZWMap* map, int region, RegionCollisionInput* out) {
    if (!FillRegionPiecesWithWalls(map, region, out)) return 0;
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        Vec3 low, high;
        if (!e || !e->rect || e->rect->region != region || e->assetRef == -1 || !e->GetEndpoints(low, high)) continue;
        RegionPhysicsPiece* p = out->pieces.PushBack();
        if (!p) break;
        *p = RegionPhysicsPiece{};
        const bool xSide = e->side == 0 || e->side == 2;
        const float along = std::fabs(xSide ? high.y - low.y : high.x - low.x) * 0.005f;
        const float tall = std::fabs(high.z - low.z) * 0.005f;
        p->position = MakeVec3((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
        p->size = xSide ? MakeVec3(kWallPieceHalfThickness, along, tall) : MakeVec3(along, kWallPieceHalfThickness, tall);
        p->forward = MakeVec3(1, 0, 0), p->up = MakeVec3(0, 1, 0);
        p->sourceKind = kPieceSourceEdge, p->sourceId = uint32_t(i);
        p->cacheKind = p->cacheKey = p->firstSharedVertex = -1;
        p->shapeKind = kPieceBox;
        p->friction = 0.8f;
    }
    return 1;
}

// Loads the demo act into the map (area 0 selected). 1 when loaded.
inline int LoadDecalDemoAct(ZWMap& map) {
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    map.SelectArea(-1);
    if (ZWLoadActData(map, bytes.data(), bytes.size()).code != kZWMapDataOk) return 0;
    map.SelectArea(0);
    return 1;
}

// Builds the collision and the crate's body in the started world; the crate's content index, or -1.
inline int BuildDecalDemoPhysics(ZWMap& map) {
    SetRegionPieceSource(DecalDemoWallsAndDoors);
    for (int r = -1; r < map.GetRegionCount(); ++r) BuildRegionCollisionFromSource(&map, r);
    SetRegionPieceSource(FillRegionPiecesFromRects);
    const int crate = map.FindIndexByUid(kUidContent, 2001);
    if (crate < 0 || !CreateBoxContentBody(crate, 0.3f, 2, 10.0f)) return -1;
    return crate;
}
