#include "physics/wall_pieces.h"

#include <cmath>

#include "physics/region_collision.h"
#include "world/map.h"

int AppendEdgeWallPieces(ZWMap* map, int region, RegionCollisionInput* out) {
    if (!map || !out) return 0;
    int made = 0;
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (!e || !e->rect || e->rect->region != region || e->linkWord == -1 || e->assetRef != -1) continue;
        if (e->pairedEdge >= 0 && e->pairedEdge < i) continue;
        Vec3 low, high;
        if (!e->GetEndpoints(low, high)) continue;
        // The end points drop an upward (negative) height and run to the ceiling; the wall stands only as high
        // as the edge, so a gallery's face leaves its lip open above the gallery's floor.
        low.z = e->GetBottom(), high.z = e->GetTop();
        float along = std::fabs((e->side == 0 || e->side == 2) ? high.y - low.y : high.x - low.x) * 0.005f;
        float tall = std::fabs(high.z - low.z) * 0.005f;
        if (!(along > 0.0f) || !(tall > 0.0f)) continue;
        RegionPhysicsPiece* p = out->pieces.PushBack();
        if (!p) break;
        *p = RegionPhysicsPiece{};
        p->position = MakeVec3((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
        p->size = (e->side == 0 || e->side == 2) ? MakeVec3(kWallPieceHalfThickness, along, tall)
                                                 : MakeVec3(along, kWallPieceHalfThickness, tall);
        p->forward = MakeVec3(1, 0, 0);
        p->up = MakeVec3(0, 1, 0);
        p->sourceKind = kPieceSourceEdge;
        p->sourceId = uint32_t(i);
        p->cacheKind = p->cacheKey = -1;
        p->firstSharedVertex = -1;
        p->shapeKind = kPieceBox;
        p->collisionClass = 0;
        p->restitution = 0.2f;
        p->friction = 0.8f;
        ++made;
    }
    return made;
}

int FillRegionPiecesWithWalls(ZWMap* map, int region, RegionCollisionInput* out) {
    if (!FillRegionPiecesFromRects(map, region, out)) return 0;
    AppendEdgeWallPieces(map, region, out);
    return 1;
}
