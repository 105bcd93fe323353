// The game on the demo act, in this process: once the regions of rooms 1 and 2 are meshed, their static collision
// is the mesher's collision output and a piece of each static content item that collides. A ray cast down onto
// room 1's floor hits its tiled floor piece, a box thrown at the wall between the rooms passes through the door
// opening and is stopped by the wall beside it, and level rays stop at room 1's crate and room 2's cargo stack.
#include <gtest/gtest.h>

#include <string>

#include "app/core/engine_locks.h"
#include "app/core/world_axes.h"
#include "app/startup.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kDoorEdgeUid = 1002;  // room 1's side towards room 2
// A layer that meets the static class-0 layer and not the door leaves (the door stays shut).
constexpr uint32_t kThrownBoxLayer = 28;

constexpr uint32_t kRoom1CrateUid = 2001;  // a 60-unit crate standing at (100, 100)

// What a level ray from `from` along `direction` meets first among the regions' static bodies.
struct StaticHit {
    int32_t sourceKind = 0;
    uint32_t sourceId = 0;
    float distance = -1;
};

struct Observed {
    bool checked = false;
    int regionBodies = 0, meshBodies = 0, contentBodies = 0;
    StaticHit crate, stack, pastStack;
    bool floorHit = false;
    int32_t floorSourceKind = 0;
    uint32_t floorSourceId = 0;
    int floorTriangles = 0;
    int32_t floorShapeKey = -1;
    float floorZ = 0;
    float throughX = 0, besideX = 0;
};
Observed g_seen;

// The x a 20-unit box reaches, thrown from room 1 towards +x at (y, height above the floor) for 1.5 seconds.
float ThrowAtWall(float y, float height) {
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.01f);
    d.motion = kPhysMotionBoxInertia;
    d.position = GameToPhysics(MakeVec3(330, y, -height));
    d.filterInfo = kThrownBoxLayer;
    PhysRigidBody* box = PhysRigidBody::Create(d);
    d.shape->Release();
    box->SetLinearVelocity(MakeVec3(4.0f, 0.0f, 0.0f));
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(box);
    }
    for (int i = 0; i < 90; ++i) {
        RequestPhysicsStep(1.0f);
        WaitPhysicsStep();
    }
    const float x = PhysicsToGame(box->GetPosition()).x;
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->RemoveBody(box);
    }
    box->Release();
    return x;
}

StaticHit FirstStatic(const Vec3& from, const Vec3& direction, float length) {
    PhysAllRayCollector hits;
    const Vec3 to = Vec3Add(from, Vec3Scale(direction, length));
    {
        PhysicsReadScope read;
        GetPhysicsWorld()->CastRay(PhysRayInput{GameToPhysics(from), GameToPhysics(to), 0}, hits);
    }
    hits.SortByFraction();
    StaticHit out;
    for (int i = 0; i < hits.HitCount(); ++i) {
        const PhysRayHit& h = hits.HitAt(i);
        const auto* record = static_cast<const RegionBodyRecord*>(h.body->GetUserData());
        if (!h.body->HasProperty(kBodyKeyRegionStatic) || !record) continue;
        out = {record->sourceKind, record->sourceId, h.fraction * length};
        break;
    }
    return out;
}

void CheckOnceMeshed(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    if (g_seen.checked || !map || !GetPhysicsWorld()) return;
    const int room1 = map->FindIndexByUid(kUidRect, 1), room2 = map->FindIndexByUid(kUidRect, 2);
    const int r1 = map->GetRectRegion(room1), r2 = map->GetRectRegion(room2);
    if (!IsRegionCollisionBuilt(r1) || !IsRegionCollisionBuilt(r2)) return;
    g_seen.checked = true;
    WaitPhysicsStep();
    for (int r : {r1, r2})
        for (int i = 0; i < RegionCollisionBodyCount(r); ++i) {
            PhysRigidBody* body = RegionCollisionBody(r, i);
            const auto* record = static_cast<const RegionBodyRecord*>(body->GetUserData());
            ++g_seen.regionBodies;
            if (record && record->sourceKind == kPieceSourceContent) ++g_seen.contentBodies;
            else g_seen.meshBodies += body->Shape()->Type() == kPhysShapeMesh;
        }
    // Towards -x at 20 up from 150 east of the crate's middle; towards +x at 75 up across the stack's middle (its
    // place, (726, 217), where its model is drawn), 126 west of it; and along y 290, clear of the stack's far face
    // at y 269, to the guard's post.
    g_seen.crate = FirstStatic(MakeVec3(250, 100, -20), MakeVec3(-1, 0, 0), 300.0f);
    g_seen.stack = FirstStatic(MakeVec3(600, 217, -75), MakeVec3(1, 0, 0), 150.0f);
    g_seen.pastStack = FirstStatic(MakeVec3(600, 290, -75), MakeVec3(1, 0, 0), 100.0f);
    // Down (towards +z) from 50 units above room 1's floor.
    PhysAllRayCollector hits;
    const Vec3 from = MakeVec3(200, 200, -50), to = MakeVec3(200, 200, 50);
    {
        PhysicsReadScope read;
        GetPhysicsWorld()->CastRay(PhysRayInput{GameToPhysics(from), GameToPhysics(to), 0}, hits);
    }
    hits.SortByFraction();
    for (int i = 0; i < hits.HitCount(); ++i) {
        const PhysRayHit& h = hits.HitAt(i);
        if (!h.body->HasProperty(kBodyKeyRegionStatic)) continue;
        const auto* record = static_cast<const RegionBodyRecord*>(h.body->GetUserData());
        g_seen.floorHit = true;
        g_seen.floorSourceKind = record ? record->sourceKind : -1;
        g_seen.floorSourceId = record ? record->sourceId : 0;
        g_seen.floorTriangles = h.body->Shape()->Type() == kPhysShapeMesh ? h.body->Shape()->TriangleCount() : 0;
        g_seen.floorShapeKey = h.shapeKey;
        g_seen.floorZ = from.z + (to.z - from.z) * h.fraction;
        break;
    }
    // The door opening's middle, from the door's placement box, and a point of the wall well beside it.
    Vec3 corners[4];
    map->GetEdgeAssetPlacement(map->FindIndexByUid(kUidEdge, kDoorEdgeUid), corners);
    const float doorY = (corners[1].y + corners[2].y) * 0.5f;
    g_seen.throughX = ThrowAtWall(doorY, 60.0f);
    g_seen.besideX = ThrowAtWall(doorY > 200.0f ? 40.0f : 360.0f, 60.0f);
    QuitFlag.store(1);  // checked: end the run as a closed window would
}

}  // namespace

TEST(RegionCollisionInTheGame, MeshedRegionsCollideWithTheMeshersOutput) {
    TempFolder folder("qentara_region_collision");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    g_seen = {};  // a repeat in this process checks its own game

    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlay, CheckOnceMeshed, nullptr));
    // Regions are built against the clock, so a fast machine runs many frames first: the check ends the run.
    const char* argv[] = {"qentara", "-nodialog", "-frames:5000"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    QuitFlag.store(0);
    ASSERT_TRUE(g_seen.checked) << "rooms 1 and 2 were not meshed in 5000 frames";

    EXPECT_GT(g_seen.regionBodies, 0);
    EXPECT_GE(g_seen.contentBodies, 2) << "room 1's crate and room 2's cargo stack at least";
    EXPECT_EQ(g_seen.meshBodies + g_seen.contentBodies, g_seen.regionBodies)
        << "every other static piece is a mesher mesh, no wall box";
    EXPECT_EQ(g_seen.crate.sourceKind, kPieceSourceContent);
    EXPECT_EQ(g_seen.crate.sourceId, kRoom1CrateUid);
    EXPECT_NEAR(g_seen.crate.distance, 120.0f, 1.0f) << "at the crate's east face";
    EXPECT_EQ(g_seen.stack.sourceKind, kPieceSourceContent);
    EXPECT_EQ(g_seen.stack.sourceId, kDemoCargoStackUid);
    EXPECT_NEAR(g_seen.stack.distance, 96.0f, 1.0f) << "at the stack's west face, 30 short of its middle";
    EXPECT_LT(g_seen.pastStack.distance, 0.0f) << "nothing between the door's side and the guard's post";
    ASSERT_TRUE(g_seen.floorHit);
    EXPECT_EQ(g_seen.floorSourceKind, kPieceSourceRect);
    EXPECT_EQ(g_seen.floorSourceId, 1u) << "room 1's rectangle";
    EXPECT_GT(g_seen.floorTriangles, 2) << "the tiled floor piece, not a two-triangle quad";
    EXPECT_GE(g_seen.floorShapeKey, 0);
    EXPECT_LT(g_seen.floorShapeKey, g_seen.floorTriangles);
    EXPECT_NEAR(g_seen.floorZ, 0.0f, 5.0f);
    EXPECT_GT(g_seen.throughX, 420.0f) << "through the door opening into room 2";
    EXPECT_LT(g_seen.besideX, 400.0f) << "stopped by the wall beside the opening";
}
