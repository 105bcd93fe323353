// The benches' meshed generated act in the physics world: the rooms' floors and walls as region
// collision, and small movable crates.
#pragma once

#include <cmath>

#include "physics/content_bodies.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/wall_pieces.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

// One area of the rooms, its collision built region by region.
inline void StartWalledActPhysics(ZWMap& map, uint32_t seed, int rooms) {
    ZWBuildRandomAct(map, seed, 1, rooms);
    map.SelectArea(0);
    map.RebuildEdges();
    StartPhysicsWorld(&map);
    SetRegionPieceSource(FillRegionPiecesWithWalls);
    for (int r = -1; r < map.GetRegionCount(); ++r) BuildRegionCollisionFromSource(&map, r);
}

// The act's widest room: the rectangle whose shorter side is the longest.
inline const ZWRect* WidestRoom(ZWMap& map) {
    auto width = [](const ZWRect* r) { return std::fmin(std::fabs(r->x2 - r->x1), std::fabs(r->y2 - r->y1)); };
    const ZWRect* room = map.GetRect(0);
    for (int i = 1; i < map.GetRectCount(); ++i)
        if (width(map.GetRect(i)) > width(room)) room = map.GetRect(i);
    return room;
}

// A movable 0.5 m crate at the point (game units).
inline void AddBenchCrate(const Vec3& at, uint32_t modelHandle) {
    ContentBodyDesc d = {};
    d.base.motionMode = 3;
    d.base.modelHandle = modelHandle;
    d.base.position = {at.x, at.y, at.z, 0};
    d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, 1, 0};
    d.uidKind = kUidKindContent, d.assetKind = 5, d.assetRef = 1;
    d.shapeKind = kContentShapeBox;
    d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.25f;
    d.filterInfo = kLayerContentBody;
    d.mass = 5.0f;
    CreateContentBody(d);
}
