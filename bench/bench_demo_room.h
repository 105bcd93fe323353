#pragma once
// Room 1 of the demo act as a physics world: its walls, floors and door slabs as collision, and the game's ray cast
// answered by the physics queries. Null when the act does not load.
#include <memory>

#include "game/game_ray_cast.h"
#include "physics/physics_queries.h"
#include "physics/physics_world.h"
#include "tests/physics/decal_demo_world.h"
#include "world/map.h"

inline std::unique_ptr<ZWMap> StartDemoRoomPhysics() {
    ResetPhysicsWorldForTests();
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(0);
    StartPhysicsWorld(map.get());
    if (!LoadDecalDemoAct(*map) || BuildDecalDemoPhysics(*map) < 0) return nullptr;
    SetGameRayCastHook(PhysicsGameRayCast);
    return map;
}
