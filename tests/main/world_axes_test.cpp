// One check per subsystem on the demo act, each reading the world's axes: game units are centimetres and up
// is towards negative z (floors at z 0, ceilings 300 above at z -300).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/navmesh/nav_map.h"
#include "anim/kin_formats.h"
#include "app/core/world_axes.h"
#include "audio/engine/audio_engine_internal.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "tools/qentara-anim/demo_figure.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_view.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/spatial/map_ray.h"
#include "world/streaming/region_geometry.h"

namespace {

class DemoActAxes : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        ASSERT_FALSE(bytes.empty());
        map.reset(new ZWMap);
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        room1 = map->FindIndexByUid(kUidRect, 1);
        ASSERT_GE(room1, 0);
    }
    void TearDown() override { map->ClearContents(); }
    std::unique_ptr<ZWMap> map;
    int room1 = -1;
};

// A dynamic box dropped in room 1 falls onto its floor: its game z grows, then stops at the floor.
void BoxFallsToTheFloor(ZWMap& map, int room1) {
    ResetPhysicsWorldForTests();
    StartPhysicsWorld(&map);
    ASSERT_NE(GetPhysicsWorld(), nullptr);
    SetRegionPieceSource(FillRegionPiecesFromRects);
    const int region = map.GetRectRegion(room1);
    ASSERT_EQ(BuildRegionCollisionFromSource(&map, region), 1);
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.01f);
    d.motion = kPhysMotionBoxInertia;
    d.position = GameToPhysics(MakeVec3(200, 200, -150));
    d.filterInfo = 5;
    PhysRigidBody* box = PhysRigidBody::Create(d);
    d.shape->Release();
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(box);
    }
    const float first = PhysicsToGame(box->GetPosition()).z;
    float z = first, lowest = first;
    for (int i = 0; i < 90; ++i) {
        RequestPhysicsStep(1.0f);
        WaitPhysicsStep();
        z = PhysicsToGame(box->GetPosition()).z;
        if (i == 5) {
            EXPECT_GT(z, first + 5.0f) << "falling: its game z grows";
        }
        lowest = std::max(lowest, z);
    }
    EXPECT_NEAR(z, -20.0f, 2.0f) << "a 40-unit box rests on the floor at z 0";
    EXPECT_LT(lowest, 0.0f) << "never through the floor";
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->RemoveBody(box);
    }
    box->Release();
    RemoveAllRegionCollision();
    ResetPhysicsWorldForTests();
}

}  // namespace

TEST_F(DemoActAxes, EverySubsystemReadsUpAsNegativeZ) {
    const ZWRect* r1 = map->GetRect(room1);
    ASSERT_NE(r1, nullptr);
    ZWViewPoint start;
    ASSERT_EQ(ZWGetStartView(*map, start), 1);
    const struct {
        const char* what;
        std::function<void()> check;
    } checks[] = {
        {"the act: floors at 0, ceilings above at -300, the camera above the floor with its up towards -z",
         [&] {
             EXPECT_EQ(r1->base, 0.0f);
             EXPECT_EQ(r1->top, -300.0f);
             EXPECT_LT(start.eye.z, r1->base);
             EXPECT_GT(start.eye.z, r1->top);
             EXPECT_LT(start.up.z, -0.8f) << "the record's up, square to its look, points up";
             EXPECT_NEAR(Vec3Dot(start.up, Vec3Sub(start.target, start.eye)), 0.0f, 1e-4f);
             EXPECT_GT(start.target.z, start.eye.z) << "looking down";
         }},
        {"physics: a dropped box", [&] { BoxFallsToTheFloor(*map, room1); }},
        {"map: the region 50 above the floor is room 1's, 50 below none",
         [&] {
             EXPECT_EQ(map->GetRegionAtFocus(MakeVec3(200, 200, -50)), map->GetRectRegion(room1));
             EXPECT_EQ(map->FindRectAtPoint(MakeVec3(200, 200, 50), 0, 0), -1);
         }},
        {"map: the rectangle under the start camera, found by its base",
         [&] {
             const int below = map->FindRectBelow(start.eye);
             EXPECT_EQ(below, room1);
             EXPECT_EQ(map->GetRect(below)->base, 0.0f);
             // In a window that reaches the room stacked above, just under that room's floor: the floor below the
             // point is room 1's, not the nearer one above it.
             EXPECT_EQ(map->FindRectBelowPoint(MakeVec3(start.eye.x, start.eye.y, -290), -400, 100), room1);
         }},
        {"map ray: straight down from the camera hits the floor",
         [&] {
             ZWMapRay ray = {start.eye, MakeVec3(start.eye.x, start.eye.y, start.eye.z + 1000), 0};
             ZWMapRayHit hit = {};
             const float t = map->CastRay(ray, hit);
             ASSERT_LT(t, 1.0f);
             EXPECT_EQ(hit.kind, 2u) << "the rectangle's bottom surface";
             EXPECT_EQ(hit.index, room1);
             // The thick-wall cast meets the floor 10 units into the room.
             EXPECT_NEAR(start.eye.z + 1000 * t, r1->base - 10.0f, 1.0f);
         }},
        {"mesher: room 1's floor asks for the floor tile set, its ceiling for the ceiling set",
         [&] {
             static std::vector<ZWMeshRequest> requests;
             requests.clear();
             const ZWRegionMesherTable saved = g_ZWRegionMesher;
             g_ZWRegionMesher = {};
             g_ZWRegionMesher.submit = [](const ZWMeshRequest& q) {
                 requests.push_back(q);
                 return int32_t(requests.size());
             };
             map->m_regionBuild.progress[2] = 0;
             map->BuildRegionSurfaces(map->GetRectRegion(room1), 1);
             g_ZWRegionMesher = saved;
             int floors = 0, ceilings = 0;
             for (const ZWMeshRequest& q : requests) {
                 if (q.x[0] != r1->x1 || q.y[0] != r1->y1) continue;
                 if (q.z[0] == r1->base) floors += TileSetOfFace(q.normal) == kSlotFloorTiles;
                 if (q.z[0] == r1->top) ceilings += TileSetOfFace(q.normal) == kSlotCeilingTiles;
             }
             EXPECT_EQ(floors, 1);
             EXPECT_EQ(ceilings, 1);
         }},
        {"navigation: a rectangle's floor is its base, its ceiling its top",
         [&] {
             EXPECT_EQ(NavMap::Floor(*r1), 0.0f);
             EXPECT_EQ(NavMap::Ceiling(*r1), -300.0f);
         }},
        {"animation: the figure stands on the floor, its head above its feet",
         [&] {
             std::vector<KinBoneSource> bones;
             KinAnimationSource walk;
             MakeDemoFigure(kTrackPlain, false, bones, walk);
             std::vector<Vec3> at(bones.size());
             float lowest = -1e9f, head = 0.0f;
             for (size_t i = 0; i < bones.size(); ++i) {
                 const Vec3 local = bones[i].translation;
                 at[i] = bones[i].parent < 0 ? local : Vec3Add(at[size_t(bones[i].parent)], local);
                 const Vec3 game = KinToGame(at[i]);
                 lowest = std::max(lowest, game.z);
                 if (bones[i].name == "Bip01 Head") head = game.z;
             }
             EXPECT_NEAR(lowest, r1->base, 0.1f) << "the feet on the floor";
             EXPECT_LT(head, lowest - 1.0f) << "the head above the feet";
         }},
        {"audio: a sound above the listener has a positive elevation",
         [&] {
             const AudioVector3 listener = ToAudioAxes(MakeVec3(200, 200, -150));
             const AudioVector3 top = ToAudioAxes(MakeVec3(0, 0, -1));
             const AudioVector3 above = ToAudioAxes(MakeVec3(200, 200, -250));
             const float elevation = (above.x - listener.x) * top.x + (above.y - listener.y) * top.y +
                                     (above.z - listener.z) * top.z;
             EXPECT_GT(elevation, 0.0f);
         }},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}
