#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "physics/content_bodies.h"
#include "physics/content_body_models.h"
#include "physics/dynamic_obstacles.h"
#include "game/dynamic_objects.h"
#include "physics/part_hooks.h"
#include "physics/placement.h"
#include "physics/water/body_water_forces.h"
#include "physics/physics_queries.h"
#include "physics_fixture.h"
#include "world/game_map.h"
#include "world/regions/region_services.h"
#include "world/regions/region_walk.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

struct ModelMove {
    uint32_t handle = 0;
    Vec4 position = {};
    int moves = 0;
};
ModelMove g_move;

// Content items of one asset group: a crate that moves (physics kind 2, a box of the model's
// 60-unit bounds) and a barrel that is keyframed (kind 3).
class ContentBodiesTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_move = {};
        g_ContentBodyHooks = {};
        g_ContentBodyHooks.moveModel = [](uint32_t h, const Vec4& p, const Vec4&, const Vec4&) {
            g_move.handle = h, g_move.position = p, ++g_move.moves;
        };
        savedModels = g_ZWModelServices;
        g_ZWModelServices.assetModel = [](const ZWAsset*, int, int) { return 1u; };
        g_ZWModelServices.getBounds = [](uint32_t, Vec3& lo, Vec3& hi) {
            lo = MakeVec3(-30, -30, -30), hi = MakeVec3(30, 30, 30);
            return 1;
        };
        ZWAssetGroup* g = map->GetAssetGroup(0);
        for (uint32_t flags : {0x6u, 0x7u}) {
            ZWAsset* a = g->assets.PushBack();
            *a = ZWAsset{};
            a->kind = 5, a->flags = flags, a->mass = 20.0f;
        }
    }
    void TearDown() override {
        g_ContentBodyHooks = {};
        g_ZWModelServices = savedModels;
        ClearContentShapeCache();
        map->GetAssetGroup(0)->assets.Free();
        PhysicsFixture::TearDown();
    }
    int AddItem(int32_t assetSlot, const Vec4& at, uint32_t uid, uint32_t handle) {
        const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, 1, 0};
        int c = map->AddContent(up, assetSlot, 0, at, forward, 0);
        ZWContent* item = map->GetContent(c);
        item->uid = uid;
        item->modelInstance = handle;
        item->region = -1;
        UidTableAdd(kUidContent, uid, c);
        return c;
    }
    ContentBodyDesc BoxDesc(uint32_t handle, float size) {
        ContentBodyDesc d = {};
        d.base.motionMode = 1;
        d.base.modelHandle = handle;
        d.base.contentIndex = -1;
        d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, 1, 0};
        d.uidKind = kUidKindContent;
        d.assetKind = 5;
        d.assetRef = 0x10000u | handle;
        d.shapeKind = kContentShapeBox;
        d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = size;
        d.filterInfo = kLayerContentBody;
        d.mass = 10.0f;
        return d;
    }
    ZWModelServicesTable savedModels;
};

Vec3 BodyInGame(PhysRigidBody* b) { return PhysicsToGame(b->GetPosition()); }

// A hidden item (flag 4: hidden, destroyed or collected) wants no body; the attribute word's bit 4 is no such mark.
TEST_F(ContentBodiesTest, AHiddenItemGetsNoBodyUntilShown) {
    const int hidden = AddItem(0, {100, 200, -100, 0}, 511, 81), marked = AddItem(0, {300, 200, -100, 0}, 512, 82);
    map->GetContent(hidden)->flags |= 4u;
    map->GetContent(marked)->attributes |= 4u;
    EXPECT_EQ(GetOrCreateContentBody(hidden), nullptr);
    EXPECT_EQ(GetContentRigidBody(hidden), nullptr);
    EXPECT_NE(GetOrCreateContentBody(marked), nullptr);
    map->GetContent(hidden)->flags &= ~4u;
    EXPECT_NE(GetOrCreateContentBody(hidden), nullptr);
}

TEST_F(ContentBodiesTest, CratePushedByAnImpulseTakesItsModelAlong) {
    int c = AddItem(0, {100, 200, -100, 0}, 501, 77);
    PhysicsBodyRecord* r = GetOrCreateContentBody(c);
    ASSERT_NE(r, nullptr);
    PhysRigidBody* body = r->body;
    EXPECT_EQ(r->contentIndex, c);
    EXPECT_EQ(r->motionMode, 1);
    EXPECT_TRUE(body->HasProperty(kBodyKeyContent));
    EXPECT_EQ(GetContentRigidBody(c), body);
    EXPECT_EQ(GetOrCreateContentBody(c), nullptr);  // it has one
    {
        PhysicsWriteScope write;
        body->ApplyLinearImpulse(MakeVec3(40.0f, 0, 0));  // 2 m/s for 20 kg
    }
    for (int i = 0; i < 15; ++i) Step();
    SyncBodyRecords();
    const ZWContent* item = map->GetContent(c);
    ASSERT_EQ(g_move.handle, 77u);
    EXPECT_GT(g_move.position.x, 150.0f);  // about a metre along x in half a second
    EXPECT_NEAR(g_move.position.x, BodyInGame(body).x, 1e-3f);
    EXPECT_NEAR(item->position.x, g_move.position.x, 1e-3f);
    EXPECT_NEAR(item->position.z, g_move.position.z, 1e-3f);
    EXPECT_GT(item->position.z, -100.0f);  // it falls: game z grows downward
    // Unturned, it keeps its axes: forward x, up z (game axes).
    EXPECT_NEAR(item->orientationA.x, 1.0f, 1e-3f);
    EXPECT_NEAR(item->orientationB.z, 1.0f, 1e-3f);
}

TEST_F(ContentBodiesTest, SwitchingMotionKeepsTheBodyOnTheContentRecord) {
    int c = AddItem(0, {0, 0, -200, 0}, 502, 78);
    PhysicsBodyRecord* r = GetOrCreateContentBody(c);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 5; ++i) Step();
    SyncBodyRecords();
    ZWContent* item = map->GetContent(c);
    const Vec3 fallen = MakeVec3(item->position.x, item->position.y, item->position.z);
    SetContentPhysicsState(c, 1);  // keyframed, following the record
    EXPECT_EQ(r->motionMode, 2);
    EXPECT_TRUE(item->flags & kContentKeyframedFlag);
    EXPECT_EQ(r->body->GetMotionType(), int32_t(kPhysMotionKeyframed));
    for (int i = 0; i < 3; ++i) Step();
    SyncBodyRecords();
    Vec3 at = BodyInGame(r->body);
    EXPECT_NEAR(at.x, fallen.x, 0.2f);
    EXPECT_NEAR(at.z, fallen.z, 0.2f);
    // A script moves the item: the body follows within one sub-step; far away it is placed there.
    SetContentPosition(item, {fallen.x + 30.0f, fallen.y, fallen.z, 0});
    Step();
    EXPECT_NEAR(BodyInGame(r->body).x, fallen.x + 30.0f, 0.5f);
    SetContentPosition(item, {fallen.x + 80000.0f, fallen.y, fallen.z, 0});
    Step();
    EXPECT_NEAR(BodyInGame(r->body).x, fallen.x + 80000.0f, 0.5f);
    SetContentPhysicsState(c, 2);  // dynamic again, where it is
    EXPECT_EQ(r->motionMode, 1);
    EXPECT_TRUE(item->flags & kContentDynamicFlag);
    EXPECT_FALSE(item->flags & kContentKeyframedFlag);
    EXPECT_NEAR(BodyInGame(r->body).x, item->position.x, 0.5f);
}

// The step writes the moving bodies' boxes into the dynamic-obstacle list: a falling crate is an active box around
// it, a keyframed barrel none; a crate at rest stays in the list inactive; a retired body leaves it; the boxes of
// other writers are kept through every rewrite and clear.
TEST_F(ContentBodiesTest, TheStepListsEveryDynamicBodyAsABoxActiveWhileItMoves) {
    ActiveBoxVolume foreign = {MakeVec3(50, 50, 50), MakeVec3(-900, 0, 0), 3, 1};
    {
        ScopedLock lock(DynamicObjectLock);
        DynamicObjects().boxVolumes.PushBack(&foreign);
    }
    const int crate = AddItem(0, {100, 200, -100, 0}, 511, 91);
    const int barrel = AddItem(1, {-300, 0, -100, 0}, 512, 92);
    PhysicsBodyRecord* r = GetOrCreateContentBody(crate);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(GetOrCreateContentBody(barrel), nullptr);
    const auto own = [](std::vector<ActiveBoxVolume>* boxes) {
        ScopedLock lock(DynamicObjectLock);
        const DynamicObjectLists& lists = DynamicObjects();
        bool foreignKept = false;
        for (int i = 0; i < lists.boxVolumes.Count(); ++i) {
            const ActiveBoxVolume* v = *lists.boxVolumes.At(i);
            if (v->kind == kBoxVolumeKindMovingBody) boxes->push_back(*v);
            foreignKept |= v->kind == 3;
        }
        return foreignKept;
    };
    struct Phase {
        const char* what;
        std::function<void()> act;
        int boxes;
        int active;
    };
    const Phase phases[] = {
        {"falling, read meanwhile as the path following and the mesh build read it",
         [&] {
             std::atomic<bool> done{false};
             std::atomic<int> reads{0};
             std::thread reader([&] {
                 while (!done.load()) {
                     if (!DynamicObjectLock.TryEnter()) continue;
                     const DynamicObjectLists& lists = DynamicObjects();
                     float sum = 0.0f;
                     for (int i = 0; i < lists.boxVolumes.Count(); ++i) sum += (*lists.boxVolumes.At(i))->centre.z;
                     DynamicObjectLock.Leave();
                     reads.fetch_add(sum != 0.0f ? 1 : 0);
                 }
             });
             for (int i = 0; i < 3; ++i) Step();
             while (reads.load() == 0) std::this_thread::yield();
             done.store(true);
             reader.join();
         },
         1, 1},
        {"stopped", [&] {
             {
                 PhysicsWriteScope write;
                 r->body->SetLinearVelocity(MakeVec3(0, 0, 0));
             }
             PhysicsReadScope read;
             PublishDynamicObstacles();
         }, 1, 0},
        {"drifting in the water, which keeps it moving and never lets it rest", [&] {
             {
                 PhysicsWriteScope write;
                 r->body->SetLinearVelocity(MakeVec3(0.5f, 0, 0));
             }
             r->inWater = 1;
             {
                 PhysicsReadScope read;
                 PublishDynamicObstacles();
             }
             r->inWater = 0;
         }, 1, 0},
        {"pushed", [&] {
             PushContentBody(crate, {4000, 0, 0, 0});
             Step();
         }, 1, 1},
        {"retired", [&] {
             RetireBodyRecord(r->body);
             Step();
         }, 0, 0},
    };
    for (const Phase& k : phases) {
        SCOPED_TRACE(k.what);
        k.act();
        std::vector<ActiveBoxVolume> boxes;
        EXPECT_TRUE(own(&boxes));
        int active = 0;
        EXPECT_EQ(DynamicObstacleCount(&active), k.boxes);
        EXPECT_EQ(active, k.active);
        ASSERT_EQ(int(boxes.size()), k.boxes);
        if (boxes.empty()) continue;
        // Around the crate where the step left it, its 60-unit box in game units.
        const Vec3 at = BodyInGame(r->body);
        EXPECT_NEAR(boxes[0].centre.x, at.x, 0.5f);
        EXPECT_NEAR(boxes[0].centre.z, at.z, 0.5f);
        EXPECT_NEAR(boxes[0].halfExtents.x, 30.0f, 1.0f);
        EXPECT_NEAR(boxes[0].halfExtents.z, 30.0f, 1.0f);
        EXPECT_EQ(boxes[0].active, k.active);
    }
    // The world's reset takes this side's boxes out, not the other writer's.
    ClearDynamicObstacles();
    std::vector<ActiveBoxVolume> left;
    EXPECT_TRUE(own(&left));
    EXPECT_TRUE(left.empty());
    ScopedLock lock(DynamicObjectLock);
    DynamicObjects().boxVolumes.Free();
}

TEST_F(ContentBodiesTest, CollisionFreeBodyMeetsNothing) {
    int c = AddItem(0, {0, 0, -100, 0}, 503, 79);
    PhysicsBodyRecord* r = GetOrCreateContentBody(c);
    ASSERT_NE(r, nullptr);
    PhysRigidBody* body = r->body;
    // A ray of every layer's kind (layer 0 meets all) finds it first.
    const Vec3 from = MakeVec3(0, 0, 5), to = MakeVec3(0, 0, -5);
    PhysicsCaster all = {GetPhysicsWorld(), 5};
    int hit = 0;
    float fraction = 1.0f;
    Vec4 normal = {};
    CastRayClosest(from, all, &hit, to, &fraction, &normal);
    EXPECT_EQ(hit, 1);
    DisableContentCollision(c);
    EXPECT_EQ(body->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision));
    for (uint32_t layer : {1u, 2u, 5u, 11u, 13u, 19u}) {
        PhysicsCaster caster = {GetPhysicsWorld(), layer};
        hit = 0;
        CastRayClosest(from, caster, &hit, to, &fraction, &normal);
        EXPECT_EQ(hit, 0) << layer;
    }
    EXPECT_EQ(GetContentOfRigidBody(body), -1);
    Step();  // the next sub-step destroys it
    EXPECT_EQ(GetBodyRecordCount(), 0);
    EXPECT_EQ(GetContentRigidBody(c), nullptr);
}

TEST_F(ContentBodiesTest, OneLiveBodyPerModelAndAssetsShareTheirShape) {
    ContentBodyDesc a = BoxDesc(90, 0.5f), b = BoxDesc(90, 0.5f);
    PhysicsBodyRecord* first = CreateContentBody(a);
    ASSERT_NE(first, nullptr);
    PhysRigidBody* firstBody = first->body;
    EXPECT_EQ(CreateContentBody(b), nullptr);
    ContentBodyDesc other = BoxDesc(91, 0.5f);
    other.assetRef = a.assetRef;  // the same asset
    PhysicsBodyRecord* second = CreateContentBody(other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->body, firstBody);
    EXPECT_EQ(second->body->Shape(), firstBody->Shape());
    EXPECT_EQ(ContentShapeCacheCount(), 1);
    RetireBodyRecord(firstBody);
    EXPECT_NE(CreateContentBody(b), nullptr);  // the first is retiring
    ContentBodyDesc door = BoxDesc(92, 0.5f), odd = BoxDesc(93, 0.5f);
    door.uidKind = kUidKindDoorObject;  // no door bodies installed
    odd.uidKind = 7;
    EXPECT_EQ(CreateContentBody(door), nullptr);
    EXPECT_EQ(CreateContentBody(odd), nullptr);
}

const float kCube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
const float kBadPoint[] = {-1, -1, -1, 1, NAN, -1, -1, 1, -1, 1, 1, -1};
const int32_t kStrip[] = {0, 1, 2, 3};
const int32_t kPastIndex[] = {0, 1, 9};
const int32_t kLength4[] = {4}, kLength2[] = {2}, kLength3[] = {3};

TEST_F(ContentBodiesTest, ShapeDataIsCheckedAndARefusedShapeLeavesNoBody) {
    struct Case {
        const char* name;
        int32_t kind;
        ContentShapeBlock shape;
        int ok;
    } cases[] = {
        {"box", kContentShapeBox, {{0.3f, 0.3f, 0.3f}, 0, nullptr, 0, nullptr, 0, nullptr}, 1},
        {"thin box", kContentShapeBox, {{0.004f, 1, 1}, 0, nullptr, 0, nullptr, 0, nullptr}, 0},
        {"sphere of NaN", kContentShapeSphere, {{NAN, 1, 1}, 0, nullptr, 0, nullptr, 0, nullptr}, 0},
        {"endless cylinder", kContentShapeCylinder, {{1, 1, INFINITY}, 0, nullptr, 0, nullptr, 0, nullptr}, 0},
        {"hull", kContentShapeHull, {{0, 0, 0}, 8, kCube, 0, nullptr, 0, nullptr}, 1},
        {"hull of 2", kContentShapeHull, {{0, 0, 0}, 2, kCube, 0, nullptr, 0, nullptr}, 0},
        {"hull of a negative count", kContentShapeHull, {{0, 0, 0}, -5, kCube, 0, nullptr, 0, nullptr}, 0},
        {"hull past the limit", kContentShapeHull, {{0, 0, 0}, kMaxHullPoints + 1, kCube, 0, nullptr, 0, nullptr}, 0},
        {"hull with NaN", kContentShapeHull, {{0, 0, 0}, 4, kBadPoint, 0, nullptr, 0, nullptr}, 0},
        {"mesh", kContentShapeMesh, {{0, 0, 0}, 4, kCube, 1, kLength4, 4, kStrip}, 1},
        {"mesh strip of 2", kContentShapeMesh, {{0, 0, 0}, 4, kCube, 1, kLength2, 4, kStrip}, 0},
        {"mesh strip past its indices", kContentShapeMesh, {{0, 0, 0}, 4, kCube, 1, kLength4, 3, kStrip}, 0},
        {"mesh index past its points", kContentShapeMesh, {{0, 0, 0}, 4, kCube, 1, kLength3, 3, kPastIndex}, 0},
        {"kind 4", 4, {{1, 1, 1}, 0, nullptr, 0, nullptr, 0, nullptr}, 0},
    };
    uint32_t handle = 200;
    for (const Case& c : cases) {
        char why[64] = "";
        EXPECT_EQ(CheckContentShape(c.kind, c.shape, why, sizeof why), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_NE(why[0], '\0') << c.name;
        }
        ContentBodyDesc d = BoxDesc(++handle, 1.0f);
        d.shapeKind = c.kind;
        d.shape = c.shape;
        d.base.motionMode = 2;  // meshes are never dynamic
        const int records = GetBodyRecordCount(), bodies = PhysLiveBodyCount();
        PhysicsBodyRecord* r = CreateContentBody(d);
        EXPECT_EQ(r != nullptr, c.ok == 1) << c.name;
        if (!c.ok) {
            EXPECT_EQ(GetBodyRecordCount(), records) << c.name;
            EXPECT_EQ(PhysLiveBodyCount(), bodies) << c.name;
        }
    }
    // A large hull warns and is built all the same.
    std::vector<float> ring;
    for (int i = 0; i < 320; ++i) {
        float t = float(i) * 0.0196f;
        ring.insert(ring.end(), {std::cos(t), std::sin(t), float(i % 2)});
    }
    ContentBodyDesc big = BoxDesc(300, 1.0f);
    big.shapeKind = kContentShapeHull;
    big.shape = {{0, 0, 0}, 320, ring.data(), 0, nullptr, 0, nullptr};
    PendingScreenMessage = nullptr;
    EXPECT_NE(CreateContentBody(big), nullptr);
    ASSERT_NE(PendingScreenMessage, nullptr) << "the warning waits as the on-screen message";
    EXPECT_EQ(std::string(PendingScreenMessage).rfind("convex hull 320 verts group: Unknown list", 0), 0u);
    PendingScreenMessage = nullptr;
}

}  // namespace

namespace {

TEST_F(ContentBodiesTest, BrokenOffPartBecomesADynamicBodyOfItsItemOrIsGivenBack) {
    int c = AddItem(0, {0, 0, -100, 0}, 504, 95);
    auto ready = [] {
        PhysBodyDesc b;
        b.shape = PhysCreateBox(MakeVec3(0.5f, 0.05f, 1.0f), 0.001f);
        b.motion = kPhysMotionKeyframed;
        b.position = MakeVec3(0, 0, 1);
        PhysRigidBody* body = PhysRigidBody::Create(b);
        b.shape->Release();
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(body);  // the world's reference and the one handed over
        return body;
    };
    const int before = PhysLiveBodyCount();
    FreePartBodyRequest q = {c, ready(), MakeVec3(0, 600, 0), MakeVec3(0, 0, 0), kLayerDoorLeaf};  // N s on 200 kg
    PhysicsBodyRecord* r = CreateFreePartContentBody(q);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->body, q.readyBody);
    EXPECT_EQ(r->motionMode, 1);
    EXPECT_EQ(r->body->GetMotionType(), int32_t(kPhysMotionBoxInertia));
    EXPECT_EQ(r->body->GetCollisionFilterInfo(), uint32_t(kLayerDoorLeaf));
    EXPECT_NEAR(r->body->GetMass(), 200.0f, 0.5f);
    EXPECT_NEAR(r->body->GetLinearVelocity().y, 3.0f, 1e-2f);
    EXPECT_EQ(GetContentRigidBody(c), r->body);
    // A second part for the same model finds its record taken: its body is given back.
    FreePartBodyRequest again = {c, ready(), MakeVec3(0, 0, 0), MakeVec3(0, 0, 0), kLayerDoorLeaf};
    EXPECT_EQ(CreateFreePartContentBody(again), nullptr);
    EXPECT_EQ(PhysLiveBodyCount(), before + 1);
    RetireBodyRecord(r->body);
    Step();
    EXPECT_EQ(PhysLiveBodyCount(), before);
}

}  // namespace

namespace {

TEST_F(ContentBodiesTest, StaticItemsSwitchTheLayerOfTheirRegionBody) {
    ZWAssetGroup* g = map->GetAssetGroup(0);
    for (uint32_t flags : {0x0u, 0x1u, 0x40000001u}) {  // static without and with collision; breakable
        ZWAsset* a = g->assets.PushBack();
        *a = ZWAsset{};
        a->kind = 5, a->flags = flags;
    }
    RegionCollisionInput in = {};
    for (uint32_t uid : {601u, 602u, 603u}) {
        RegionPhysicsPiece p = {};
        p.size = MakeVec3(0.3f, 0.3f, 0.3f);
        p.position = MakeVec3(float(uid - 600) * 100.0f, 0, -30);
        p.forward = MakeVec3(1, 0, 0), p.up = MakeVec3(0, 1, 0);
        p.sourceKind = kPieceSourceContent, p.sourceId = uid;
        p.cacheKind = p.cacheKey = p.firstSharedVertex = -1;
        p.shapeKind = kPieceBox;
        in.pieces.PushBack(p);
    }
    ASSERT_EQ(BuildRegionCollision(map.get(), -1, &in), 1);
    in.Free();
    struct Case {
        int32_t slot;
        uint32_t uid;
        uint32_t layer;  // after the item asks for its body
        bool collisionOff;
    } cases[] = {{2, 601, kLayerNoCollision, true}, {3, 602, kLayerStaticClass0, false}, {4, 603, kLayerStaticClass3, false}};
    for (const Case& c : cases) {
        int item = AddItem(c.slot, {float(c.uid - 600) * 100.0f, 0, -30, 0}, c.uid, 0);
        PhysRigidBody* body = FindContentStaticBody(-1, c.uid);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(GetOrCreateContentBody(item), nullptr) << c.uid;  // static assets get no body of their own
        EXPECT_EQ(body->GetCollisionFilterInfo(), c.layer) << c.uid;
        EXPECT_EQ(static_cast<RegionBodyRecord*>(body->GetUserData())->filterInfo, c.layer) << c.uid;
        EXPECT_EQ((map->GetContent(item)->flags & kContentCollisionOffFlag) != 0, c.collisionOff) << c.uid;
        DisableContentCollision(item);
        EXPECT_EQ(body->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision)) << c.uid;
        EXPECT_TRUE(map->GetContent(item)->flags & kContentCollisionOffFlag) << c.uid;
    }
    // A movable item's mass goes to its body.
    int crate = AddItem(0, {0, 500, -100, 0}, 604, 96);
    ASSERT_NE(GetOrCreateContentBody(crate), nullptr);
    EXPECT_FLOAT_EQ(GetContentRigidBody(crate)->GetMass(), 20.0f);
    SetContentBodyMass(crate, 55.0f);
    EXPECT_FLOAT_EQ(GetContentRigidBody(crate)->GetMass(), 55.0f);
}

}  // namespace

namespace {

TEST_F(ContentBodiesTest, APushedCrateCarriesItsModelInstance) {
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    ModelInstanceHandle h = CreateModelInstance();
    ModelInstanceRecord* m = ResolveModelInstance(h);
    ASSERT_NE(m, nullptr);
    m->scale = {1, 1, 1, 1}, m->forward = {1, 0, 0, 0}, m->up = {0, 0, 1, 0};
    m->sphere = {0, 0, 10, 30};  // the model's local centre sits 10 units off its origin
    InstallContentBodyModelServices();
    int c = AddItem(0, {100, 200, -100, 0}, 505, uint32_t(h));
    PhysicsBodyRecord* r = GetOrCreateContentBody(c);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(m->pivot.z, 10.0f);  // the pivot goes to the local centre
    EXPECT_FLOAT_EQ(r->centreOffsetW, 30.0f);
    {
        PhysicsWriteScope write;
        r->body->ApplyLinearImpulse(MakeVec3(0, 60.0f, 0));  // 3 m/s along y
    }
    for (int i = 0; i < 10; ++i) Step();
    SyncBodyRecords();
    Vec4 pivot = {};
    ASSERT_EQ(GetModelInstancePivotWorld(h, pivot), 1);
    const Vec3 body = PhysicsToGame(r->body->GetPosition());
    EXPECT_GT(pivot.y, 280.0f);
    EXPECT_NEAR(pivot.x, body.x, 1e-2f);
    EXPECT_NEAR(pivot.y, body.y, 1e-2f);
    EXPECT_NEAR(pivot.z, body.z, 1e-2f);
    RetireBodyRecord(r->body);
    Step();
    FreeModelInstanceTable();
}

// A content record moved and turned in place (a turret's head, a graph's or script's move) takes its model along:
// the model's pivot goes to the record's place and its axes to the record's forward and up.
TEST_F(ContentBodiesTest, AContentMovedInPlaceTakesItsModelAlong) {
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    ModelInstanceHandle h = CreateModelInstance();
    ModelInstanceRecord* m = ResolveModelInstance(h);
    ASSERT_NE(m, nullptr);
    m->scale = {1, 1, 1, 1}, m->forward = {1, 0, 0, 0}, m->up = {0, 0, 1, 0};
    const int c = AddItem(0, {100, 200, -100, 0}, 506, uint32_t(h));
    ZWContent* item = map->GetContent(c);
    ASSERT_NE(item, nullptr);
    const struct {
        Vec4 at, forward, up;
    } moves[] = {{{300, -40, -220, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}},
                 {{945, 300, -155, 0}, {-0.70710678f, 0, 0.70710678f, 0}, {0, 1, 0, 0}}};
    for (const auto& mv : moves) {
        SetContentPosition(item, mv.at);
        SetContentOrientation(mv.forward, mv.up, item);
        ApplyContentTransformToModel(item);
        Vec4 pivot = {}, forward = {}, up = {};
        ASSERT_EQ(GetModelInstancePivotWorld(h, pivot), 1);
        EXPECT_NEAR(pivot.x, mv.at.x, 1e-3f);
        EXPECT_NEAR(pivot.y, mv.at.y, 1e-3f);
        EXPECT_NEAR(pivot.z, mv.at.z, 1e-3f);
        ASSERT_EQ(GetModelInstanceOrientation(h, forward, up), 1);
        EXPECT_EQ(forward.x, mv.forward.x);
        EXPECT_EQ(forward.z, mv.forward.z);
        EXPECT_EQ(up.y, mv.up.y);
    }
    FreeModelInstanceTable();
}

}  // namespace

namespace {

// An item's fixed pairs give its body a mass of its own and the water's property keys.
TEST_F(ContentBodiesTest, FixedPairsGiveTheBodyItsMassAndWaterKeys) {
    int c = AddItem(0, {0, 0, -100, 0}, 511, 91);
    ZWContent* item = map->GetContent(c);
    item->SetPair(1, kContentPairBodyMass, 35.0f);
    item->SetPair(2, kBodyWaterFloats, 1.0f);
    item->SetPair(3, kBodyWaterAxisA, -3.0f);
    item->SetPair(4, kBodyWaterCap10, 1.0f);
    item->SetPair(5, 9, 4.0f);  // not a water key
    PhysicsBodyRecord* r = GetOrCreateContentBody(c);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->body->GetMass(), 35.0f);
    EXPECT_EQ(r->body->GetProperty(kBodyWaterFloats).AsInt(), 1);
    EXPECT_EQ(r->body->GetProperty(kBodyWaterAxisA).AsInt(), -3);
    EXPECT_TRUE(r->body->HasProperty(kBodyWaterCap10));
    EXPECT_FALSE(r->body->HasProperty(9));
    EXPECT_EQ(ReadBodyWaterProperties(r->body).cap10, 1);
    // Without a pair the asset's mass stands; a pair below 1 kg is not taken.
    int d = AddItem(0, {300, 0, -100, 0}, 512, 92);
    map->GetContent(d)->SetPair(0, kContentPairBodyMass, 0.2f);
    PhysicsBodyRecord* plain = GetOrCreateContentBody(d);
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->body->GetMass(), 20.0f);
    EXPECT_FALSE(plain->body->HasProperty(kBodyWaterFloats));
    // A selector far out of range picks no axis (and converts without overflow).
    int e = AddItem(0, {600, 0, -100, 0}, 513, 93);
    map->GetContent(e)->SetPair(0, kBodyWaterAxisB, 3e30f);
    PhysicsBodyRecord* far = GetOrCreateContentBody(e);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->body->GetProperty(kBodyWaterAxisB).AsInt(), 4);
    far->body->SetProperty(kBodyWaterFloats, 1);
    UpdateFloaterExtentProperties(far->body, 1, 0.1f, 0.2f, 0.3f);
    EXPECT_FALSE(far->body->HasProperty(kBodyWaterExtentB));
}

}  // namespace

namespace {

// A region's content comes into play once the region is loaded: the items its object-description list names get
// their bodies (the movable ones), each once, and the list empties; an unloaded region keeps its list.
TEST(RegionContentInPlay, ALoadedRegionsListedItemsGetTheirBodiesOnce) {
    ResetPhysicsWorldForTests();
    std::unique_ptr<QenMap> map(new QenMap);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    StartPhysicsWorld(map.get());
    ASSERT_NE(GetPhysicsWorld(), nullptr);
    const int crate = map->FindIndexByUid(kUidContent, 2010);  // room 1's loose crate
    ASSERT_GE(crate, 0);
    const int region = map->GetContent(crate)->region;
    ASSERT_GE(region, 0);
    // No model is loaded here: the crate stands for one of 60 units.
    const ZWModelServicesTable savedModels = g_ZWModelServices;
    g_ZWModelServices.assetModel = [](const ZWAsset*, int, int) { return 1u; };
    g_ZWModelServices.getBounds = [](uint32_t, Vec3& lo, Vec3& hi) {
        lo = MakeVec3(-30, -30, -30), hi = MakeVec3(30, 30, 30);
        return 1;
    };
    map->GetContent(crate)->modelInstance = 96;
    ZWRegion* r = map->GetRegion(region);
    CollectRegionBodies(*map, region);
    ASSERT_GT(r->objectDescs.Count(), 0);
    r->loaded = 0;
    EXPECT_EQ(ActivateLoadedRegionContent(*map), 0);
    EXPECT_GT(r->objectDescs.Count(), 0) << "not loaded: kept";
    r->loaded = 1;
    const int made = ActivateLoadedRegionContent(*map);
    EXPECT_GT(made, 0);
    EXPECT_EQ(r->objectDescs.Count(), 0);
    EXPECT_NE(GetContentRigidBody(crate), nullptr) << "the loose crate";
    CollectRegionBodies(*map, region);
    EXPECT_EQ(ActivateLoadedRegionContent(*map), 0) << "each once";
    g_ZWModelServices = savedModels;
    ClearBodyRecords();
    ClearContentShapeCache();
    ResetPhysicsWorldForTests();
    map->ClearContents();
}

}  // namespace
