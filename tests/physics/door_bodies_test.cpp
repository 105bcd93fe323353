#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/hash.h"
#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/door_bodies.h"
#include "physics/part_breaking.h"
#include "physics/part_hooks.h"
#include "physics/physics_queries.h"
#include "physics_fixture.h"
#include "render/lighting/particles/psys.h"
#include "render/lighting/particles/psys_game.h"
#include "world/regions/particle_starts.h"
#include "world/regions/region_services.h"

namespace {

// Part models are instances of the model-instance table, made on first use of a test's key; their object-space
// boxes come through the map's model services, as the region models give them.
struct ModelBox {
    Vec3 lo, hi;
};
std::map<uint32_t, ModelBox> g_doorModelBoxes;             // real handle -> box
std::map<uint32_t, uint32_t> g_handleOfKey;       // test key -> real handle

int Bounds(uint32_t h, Vec3& lo, Vec3& hi) {
    auto it = g_doorModelBoxes.find(h);
    if (it == g_doorModelBoxes.end() || !IsModelInstanceAlive(ModelInstanceHandle(h))) return 0;
    lo = it->second.lo, hi = it->second.hi;
    return 1;
}
// The model of a key: a 1 m wide, 10 cm thick, 2 m high box centred at game (0, 0, -100), running along x.
uint32_t M(uint32_t key) {
    auto it = g_handleOfKey.find(key);
    if (it != g_handleOfKey.end()) return it->second;
    const ModelInstanceHandle h = CreateModelInstance();
    EXPECT_GT(int32_t(h), 0);
    SetModelInstancePosition(h, Vec4{0, 0, -100, 0});
    SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 1, 0, 0);
    g_doorModelBoxes[uint32_t(h)] = {MakeVec3(-50, -5, -100), MakeVec3(50, 5, 100)};
    return g_handleOfKey[key] = uint32_t(h);
}
void MoveModel(uint32_t handle, float dx, float dy) {
    const ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(handle));
    ASSERT_NE(r, nullptr);
    SetModelInstancePosition(ModelInstanceHandle(handle), Vec4{r->position.x + dx, r->position.y + dy, r->position.z, 0});
}

std::vector<std::string> g_cues;
std::vector<std::pair<int, int>> g_gone;
std::vector<FreePartBodyRequest> g_freeRequests;

void PlayCue(const char* name, const Vec4&, float nearDistance, float farDistance) {
    EXPECT_FLOAT_EQ(nearDistance, 1000.0f);
    EXPECT_FLOAT_EQ(farDistance, 10000.0f);
    g_cues.push_back(name);
}
void DoorPartGone(ZWMap*, int32_t door, int32_t leaf) { g_gone.push_back({door, leaf}); }

// The content bodies' side of a free part: the ready body becomes a dynamic content body.
int AdoptReadyBody(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    PhysRigidBody* body = static_cast<PhysRigidBody*>(d->user);
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = 1;
    r->body = body;
    body->SetCollisionFilterInfo(kDoorPartLayerLeaf);
    body->SetMotionType(kPhysMotionBoxInertia, 1, 1);
    return 1;
}
void ReleaseAdopted(PhysicsBodyRecord* r) {
    if (PhysWorld* w = r->body->World()) w->RemoveBody(r->body);
    r->body->Release();
}
ZWMap* g_map = nullptr;
PhysicsBodyRecord* CreateFree(const FreePartBodyRequest& q) {
    g_freeRequests.push_back(q);
    PhysicsObjectDesc d = {};
    d.motionMode = 1;
    d.contentIndex = q.content;
    d.modelHandle = g_map->GetContent(q.content)->modelInstance;
    d.user = q.readyBody;
    PhysicsBodyRecord* r = CreatePhysicsBodyRecord(kBodyRecordKindContent, AdoptReadyBody, nullptr, nullptr,
                                                   ReleaseAdopted, &d);
    if (r) r->body->ApplyLinearImpulse(q.impulse);
    return r;
}

class DoorBodiesTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        savedModels = g_ZWModelServices;
        g_ZWModelServices.getBounds = Bounds;
        ASSERT_EQ(InitModelInstanceTable(256), 1);
        g_PhysicsPartHooks = {};
        g_PhysicsPartHooks.playCue = PlayCue;
        g_PhysicsPartHooks.doorPartGone = DoorPartGone;
        g_PhysicsPartHooks.createFreePartBody = CreateFree;
        g_map = map.get();
        g_doorModelBoxes.clear(), g_handleOfKey.clear(), g_cues.clear(), g_gone.clear(), g_freeRequests.clear();
        ClearWindowHits();
        GameFlags.changeFlags = 0;
        ZWAsset* a = map->GetAssetGroup(0)->assets.PushBack();
        a->kind = 2;
        a->mass = 20.0f;
        a->hitPoints = 40;
        region = map->AddRegion();
        RegionCollisionInput none = {};
        ASSERT_EQ(BuildRegionCollision(map.get(), region, &none), 1);
        none.Free();
    }
    void TearDown() override {
        ClearBodyRecords();
        g_ZWModelServices = savedModels;
        g_PhysicsPartHooks = {};
        FreeModelInstanceTable();
        PhysicsFixture::TearDown();
    }
    // A set-up door of one part (a leaf of kind 0 or a pane of kind 2) whose model is the handle's.
    int AddDoor(uint32_t kind, uint32_t handle) {
        int edge = map->AddEdge();
        map->GetEdge(edge)->assetRef = 0;
        int d = map->AllocDoor();
        ZWEdgeDesc& door = *map->m_edgeDescs.At(d);
        door.flags = kZWDoorInUse | kDoorSetUpFlag;
        door.kind = kind;
        door.leafCount = 1;
        door.region = region;
        door.edge = edge;
        door.direction = 0;
        door.firstRegionItem = map->AddRegionItem(region, int32_t(handle));
        for (int k = 0; k < 6; ++k) door.leafContent[k] = -1;
        door.leafContent[0] = map->AddContent(Vec4{1, 0, 0, 0}, -1, 0, Vec4{}, Vec4{0, 1, 0, 0}, 0);
        map->GetContent(door.leafContent[0])->flags |= 0x800;
        return d;
    }
    PhysRigidBody* Floor() {
        return AddBody(PhysCreateBox(MakeVec3(10, 10, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), 1);
    }
    ZWModelServicesTable savedModels;
    int region = -1;
};

TEST_F(DoorBodiesTest, AKeyframedLeafPushesABoxOutOfItsWayAsItOpens) {
    Floor();
    int d = AddDoor(0, M(41));
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    PhysicsBodyRecord* leaf = GetPhysicsBodyByHandle(M(41));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->kind, kBodyRecordKindEdge);
    EXPECT_EQ(DoorOfPartRecord(leaf), map->m_edgeDescs.At(d));
    EXPECT_EQ(leaf->body->GetCollisionFilterInfo(), uint32_t(kDoorPartLayerLeaf));
    ASSERT_NE(leaf->secondBody, nullptr);
    EXPECT_EQ(leaf->secondBody->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision));
    EXPECT_EQ(leaf->hitPoints, 40);
    EXPECT_EQ(UpdateDoorPartBodies(map.get()), 0);  // one body per part
    PhysRigidBody* box =
        AddBody(PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.2f), 0.001f), kPhysMotionBoxInertia, MakeVec3(0, 0.3f, 0.2f), 5);
    for (int i = 0; i < 20; ++i) Step();
    float startY = box->GetPosition().y;
    // The door logic slides the leaf's model 80 cm towards +y, 2 cm a frame.
    for (int i = 0; i < 40; ++i) {
        MoveModel(M(41), 0.0f, 2.0f);
        UpdateDoorPartBodies(map.get());
        Step();
    }
    EXPECT_NEAR(leaf->body->GetPosition().y, 0.8f, 0.01f);
    EXPECT_NEAR(leaf->secondBody->GetPosition().y, 0.8f, 0.01f);
    EXPECT_GT(box->GetPosition().y, startY + 0.5f);
    // At rest again, the leaf costs no key-frame call.
    Step();
    Step();
    int32_t calls = GetDoorPartKeyframeCalls();
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(GetDoorPartKeyframeCalls(), calls);
}

TEST_F(DoorBodiesTest, PartsWithoutALiveModelOrSetAsideGetNoBody) {
    int d = AddDoor(0, M(42));
    map->m_edgeDescs.At(d)->heldMask = 1;  // the leaf-disable mask
    EXPECT_EQ(UpdateDoorPartBodies(map.get()), 0);
    map->m_edgeDescs.At(d)->heldMask = 0;
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    // The model goes (its region unloaded): the record is retired, then destroyed by the step.
    DeleteModelInstance(ModelInstanceHandle(M(42)));
    UpdateDoorPartBodies(map.get());
    EXPECT_TRUE(GetPhysicsBodyByHandle(M(42))->retiring);
    Step();
    EXPECT_EQ(GetBodyRecordCount(), 0);
}

// The glass debris as the game starts it: the map's three definitions through the particle manager, each a burst
// of the break's count played once, its particles at the break's speed.
TEST_F(DoorBodiesTest, AWindowPaneShattersIntoDebrisWithItsSound) {
    const char* const kDebris[] = {"Debris_Glass", "Debris_Glass_Small", "Debris_Glass_Tiny"};
    for (const char* name : kDebris) {
        ZWParticleSystemDef* def = map->m_particleSystemDefs.PushBack();
        def->words[0] = def->words[1] = 0xFFFFFFFFu;  // no textures
        def->nameHash = HashFileName(name);
    }
    const ZWParticleSystemHooks savedHooks = g_ZWParticleSystemHooks;
    void (*savedSync)(int) = PSysOwnerSyncHook;
    void (*savedReleased)(int32_t, int32_t) = PSysReleasedHook;
    KLPSysMgr::Start();
    InstallParticleSystems();
    const struct {
        Vec3 impulse;
        float s;  // the impulse across the pane, signed by its edge direction
    } cases[] = {{MakeVec3(0, 3, 0), -3.0f}, {MakeVec3(0, 0, 0), 0.0f}};
    uint32_t key = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        g_cues.clear();
        KLPSysMgr::ReleaseAll();
        GameFlags.changeFlags = 0;
        const uint32_t handle = M(++key);
        int d = AddDoor(kDoorKindWindow, handle);
        ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
        PhysicsBodyRecord* pane = GetPhysicsBodyByHandle(handle);
        EXPECT_EQ(pane->body->GetCollisionFilterInfo(), uint32_t(kDoorPartLayerPane));
        EXPECT_EQ(pane->secondBody, nullptr);
        SpawnContentPartBody(pane, c.impulse);
        UpdateParticleSystemsForFrame(0.01f);
        KLPSysMgr::WaitForUpdate();
        ASSERT_EQ(KLPSysMgr::LiveCount(), 3);
        const struct {
            int32_t count;
            float speed;
        } want[] = {{30, 150}, {60, 300}, {120, 600}};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(kDebris[i]);
            PSysHandle h = {};
            const ZWParticleSystemRecord* r = nullptr;
            for (int k = 0; k < 3 && !r; ++k) {
                h = KLPSysMgr::LiveList()[k];
                r = ZWGetParticleSystem({uint32_t(h.id), uint32_t(h.slot)});
                if (r && r->desc.nameHash != HashFileName(kDebris[i])) r = nullptr;
            }
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->desc.count, want[i].count);
            EXPECT_TRUE(r->flags & uint32_t(kPSysOneShot));
            const PSysInstance* s = KLPSysMgr::Find(h);
            ASSERT_NE(s, nullptr);
            EXPECT_FLOAT_EQ(s->speedMin, want[i].speed * c.s);
            EXPECT_EQ(s->speedRange, 0.0f);
        }
        ASSERT_EQ(g_cues.size(), 1u);
        EXPECT_EQ(g_cues[0], "Window Break");
        EXPECT_NE(IsModelInstanceHidden(ModelInstanceHandle(handle)), 0u) << "the pane's model is hidden";
        EXPECT_EQ(map->m_edgeDescs.At(d)->heldMask, 1u);
        EXPECT_TRUE(GameFlags.changeFlags & kGameChangeWindowBroke);
        EXPECT_TRUE(pane->retiring);
        SpawnContentPartBody(pane, c.impulse);  // retiring already: nothing more
        EXPECT_EQ(g_cues.size(), 1u);
        Step();
        EXPECT_EQ(GetPhysicsBodyByHandle(handle), nullptr);
    }
    EXPECT_TRUE(g_freeRequests.empty());  // glass makes no free body
    KLPSysMgr::Shutdown();
    g_ZWParticleSystemHooks = savedHooks;
    PSysOwnerSyncHook = savedSync;
    PSysReleasedHook = savedReleased;
}

// Impacts found in the step are queued by model handle: a pane that broke and left before the
// breakable-window update is not reached through a stale body.
TEST_F(DoorBodiesTest, ImpactsOnAPaneBreakItInTheWindowUpdate) {
    map->GetAssetGroup(0)->GetAsset(0)->hitPoints = 10;
    AddDoor(kDoorKindWindow, M(61));
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    PhysRigidBody* ball = AddBody(PhysCreateSphere(0.1f), kPhysMotionSphereInertia, MakeVec3(0, -0.6f, 1.0f), 5);
    {
        PhysicsWriteScope write;
        ball->SetLinearVelocity(MakeVec3(0, 3, 0));
    }
    for (int i = 0; i < 20 && PendingWindowHits() == 0; ++i) Step();
    ASSERT_GT(PendingWindowHits(), 0);
    UpdateBreakableWindows();
    EXPECT_EQ(g_cues.size(), 1u);
    EXPECT_TRUE(GetPhysicsBodyByHandle(M(61))->retiring);

    AddDoor(kDoorKindWindow, M(62));
    MoveModel(M(62), 300.0f, 0.0f);
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    PhysRigidBody* second = AddBody(PhysCreateSphere(0.1f), kPhysMotionSphereInertia, MakeVec3(3, -0.6f, 1.0f), 5);
    {
        PhysicsWriteScope write;
        second->SetLinearVelocity(MakeVec3(0, 3, 0));
    }
    for (int i = 0; i < 20 && PendingWindowHits() == 0; ++i) Step();
    ASSERT_GT(PendingWindowHits(), 0);
    SpawnContentPartBody(GetPhysicsBodyByHandle(M(62)), MakeVec3(0, 0, 0));  // records move as others leave
    Step();  // the pane's record and body are gone
    ASSERT_EQ(GetPhysicsBodyByHandle(M(62)), nullptr);
    UpdateBreakableWindows();
    EXPECT_EQ(g_cues.size(), 2u);
    EXPECT_EQ(PendingWindowHits(), 0);
}

// A hit cracks the pane's glass at the contact point, in game units (z negated), with the impulse over the window's
// health as damage; only a hit that leaves at most 0.075 of the health shatters it.
TEST_F(DoorBodiesTest, AHitOnAPaneCracksItsGlassAndANearlyFatalOneShattersIt) {
    struct Hit {
        uint32_t model;
        Vec3 point;
        float damage;
        int shatter;
    };
    static std::vector<Hit> hits;
    hits.clear();
    g_PhysicsPartHooks.windowPaneHit = [](uint32_t model, const Vec3& point, float damage, int shatter) {
        hits.push_back({model, point, damage, shatter});
    };
    const struct {
        int32_t health;
        int shatter;
    } cases[] = {{100000, 0}, {10, 1}};
    uint32_t key = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health);
        hits.clear();
        map->GetAssetGroup(0)->GetAsset(0)->hitPoints = c.health;
        const uint32_t handle = M(++key);
        AddDoor(kDoorKindWindow, handle);
        MoveModel(handle, 600.0f * float(key - 80), 0.0f);
        ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
        const float x = 6.0f * float(key - 80);
        PhysRigidBody* ball = AddBody(PhysCreateSphere(0.1f), kPhysMotionSphereInertia, MakeVec3(x, -0.6f, 1.0f), 5);
        {
            PhysicsWriteScope write;
            ball->SetLinearVelocity(MakeVec3(0, 3, 0));
        }
        for (int i = 0; i < 20 && PendingWindowHits() == 0; ++i) Step();
        ASSERT_GT(PendingWindowHits(), 0);
        UpdateBreakableWindows();
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].model, handle);
        EXPECT_NEAR(hits[0].point.x, x * 100.0f, 15.0f);
        EXPECT_NEAR(hits[0].point.z, -100.0f, 25.0f) << "game z is physics z negated, x100";
        EXPECT_GT(hits[0].damage, 0.0f);
        EXPECT_EQ(hits[0].shatter, c.shatter);
        EXPECT_EQ(GetPhysicsBodyByHandle(handle)->retiring, c.shatter == 1);
    }
}

TEST_F(DoorBodiesTest, ALeafBreaksOffAndFallsWithItsModel) {
    int d = AddDoor(0, M(71));
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    PhysicsBodyRecord* leaf = GetPhysicsBodyByHandle(M(71));
    PhysRigidBody* second = leaf->secondBody;
    Vec3 at = leaf->body->GetPosition();
    int content = map->m_edgeDescs.At(d)->leafContent[0];
    SpawnContentPartBody(leaf, MakeVec3(0, 40, 0));
    ZWContent* item = map->GetContent(content);
    EXPECT_EQ(item->flags & 0x800u, 0u);
    EXPECT_EQ(item->modelInstance, M(71));
    EXPECT_NEAR(item->position.z, -100.0f, 1e-3f);  // the leaf's last place, in game units
    EXPECT_EQ(map->m_edgeDescs.At(d)->heldMask, 1u);
    EXPECT_EQ(map->GetRegion(region)->GetItem(map->m_edgeDescs.At(d)->firstRegionItem)->value, 0);
    ASSERT_EQ(g_gone.size(), 1u);
    EXPECT_EQ(g_gone[0], std::make_pair(d, 0));
    ASSERT_EQ(g_freeRequests.size(), 1u);
    EXPECT_EQ(g_freeRequests[0].readyBody, second);
    EXPECT_EQ(g_freeRequests[0].filterInfo, uint32_t(kDoorPartLayerLeaf));
    EXPECT_TRUE(leaf->retiring);
    EXPECT_EQ(leaf->secondBody, nullptr);
    SpawnContentPartBody(leaf, MakeVec3(0, 40, 0));  // the same leaf again: no second body
    EXPECT_EQ(g_freeRequests.size(), 1u);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(GetBodyRecordCount(), 1);  // the free body's record; the leaf's went
    EXPECT_LT(second->GetPosition().z, at.z - 0.5f);
    EXPECT_GT(second->GetPosition().y, at.y);  // pushed along the impulse
    EXPECT_EQ(UpdateDoorPartBodies(map.get()), 0);  // the gone leaf gets no new body
}

}  // namespace

namespace {

// A cast's hit holds a leaf body while the leaf breaks off: the body stays whole (out of collision)
// until the next sub-step, and a look-up with the hit afterwards compares it and reads nothing.
TEST_F(DoorBodiesTest, AHitOnABrokenLeafIsSafeUntilAndAfterTheNextSubStep) {
    AddDoor(0, M(81));
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    PhysAllRayCollector hits;
    {
        PhysicsReadScope read;
        GetPhysicsWorld()->CastRay({MakeVec3(0, -2, 1), MakeVec3(0, 2, 1), 1}, hits);
    }
    ASSERT_EQ(hits.HitCount(), 1);
    PhysRigidBody* held = hits.HitAt(0).body;
    EXPECT_NE(GetDoorObjectOfRigidBody(held), nullptr);
    SpawnContentPartBody(GetPhysicsBodyByHandle(M(81)), MakeVec3(0, 10, 0));
    EXPECT_EQ(held->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision));
    EXPECT_EQ(held->World(), GetPhysicsWorld());
    Step();
    EXPECT_EQ(FindBodyRecordOfRigidBody(held), nullptr);
    EXPECT_EQ(GetDoorObjectOfRigidBody(held), nullptr);
}

}  // namespace

// A push on a whole door: each part still in place breaks off, fanned about the vertical when there are two or
// more, the impulse's z turned to the physics world's; a part set aside is left alone.
TEST_F(DoorBodiesTest, APushOnTheWholeDoorBreaksOffEachPartInPlaceFannedOut) {
    struct Case {
        int leaves;
        uint32_t held;
        std::vector<float> wantX;  // of each request in turn, for the impulse (0, 100, 50)
    };
    const float fan = 100.0f * std::sin(7.5f * 0.017453292f);
    const Case cases[] = {
        {1, 0u, {0.0f}},
        {2, 0u, {fan, -fan}},
        {2, 1u, {-fan}},  // the first set aside
    };
    for (const Case& c : cases) {
        ClearBodyRecords();
        g_freeRequests.clear();
        const uint32_t key = 90 + 2 * uint32_t(&c - cases);
        const int d = AddDoor(0, M(key));
        ZWEdgeDesc& door = *map->m_edgeDescs.At(d);
        if (c.leaves == 2) {
            MoveModel(M(key + 1), 100.0f, 0.0f);
            ASSERT_EQ(map->AddRegionItem(region, int32_t(M(key + 1))), door.firstRegionItem + 1);
            door.leafCount = 2;
            door.leafContent[1] = map->AddContent(Vec4{1, 0, 0, 0}, -1, 0, Vec4{}, Vec4{0, 1, 0, 0}, 0);
            map->GetContent(door.leafContent[1])->flags |= 0x800;
        }
        door.heldMask = c.held;
        UpdateDoorPartBodies(map.get());
        PushDoorParts(*map, door, MakeVec3(0, 100, 50));
        ASSERT_EQ(g_freeRequests.size(), c.wantX.size()) << c.leaves << " " << c.held;
        for (size_t i = 0; i < c.wantX.size(); ++i) {
            EXPECT_NEAR(g_freeRequests[i].impulse.x, c.wantX[i], 1e-3f) << i;
            EXPECT_NEAR(Vec3Length(g_freeRequests[i].impulse), std::sqrt(100.0f * 100.0f + 50.0f * 50.0f), 1e-3f);
            EXPECT_FLOAT_EQ(g_freeRequests[i].impulse.z, -50.0f) << "physics z";
        }
        EXPECT_EQ(door.heldMask, c.leaves == 2 ? 3u : 1u);
        PushDoorParts(*map, door, MakeVec3(0, 100, 50));  // nothing left in place
        EXPECT_EQ(g_freeRequests.size(), c.wantX.size());
    }
}

// Damage on a whole door: each part in place loses the amount (rounded up) from its hit points; a part set
// aside and an amount that is no number change nothing.
TEST_F(DoorBodiesTest, DamageOnTheWholeDoorLowersEachPartInPlace) {
    ClearBodyRecords();
    const int d = AddDoor(0, M(130));
    ZWEdgeDesc& door = *map->m_edgeDescs.At(d);
    UpdateDoorPartBodies(map.get());
    PhysicsBodyRecord* r = GetPhysicsBodyByHandle(DoorPartModelHandle(*map, door, 0));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->kind, kBodyRecordKindEdge);
    const int32_t before = r->hitPoints;
    DamageDoorParts(*map, door, 2.5f);
    EXPECT_EQ(r->hitPoints, before - 3);
    DamageDoorParts(*map, door, std::nanf(""));
    DamageDoorParts(*map, door, 1e30f);
    EXPECT_EQ(r->hitPoints, before - 3);
    door.heldMask = 1;
    DamageDoorParts(*map, door, 4.0f);
    EXPECT_EQ(r->hitPoints, before - 3);
}

// The parts' models take the damage too: the share of the part's whole hit points goes onto the model's damage
// level, kept within 0..1; an amount that takes nothing leaves the model as it was.
TEST_F(DoorBodiesTest, DamageMarksEachPartsModelWithItsShareOfTheHitPoints) {
    ClearBodyRecords();
    const ModelInstanceHandle h = ModelInstanceHandle(M(140));
    const int d = AddDoor(0, uint32_t(h));
    ZWEdgeDesc& door = *map->m_edgeDescs.At(d);
    UpdateDoorPartBodies(map.get());
    PhysicsBodyRecord* r = GetPhysicsBodyByHandle(uint32_t(h));
    ModelInstanceRecord* m = GetModelInstance(h);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    r->maxHitPoints = r->hitPoints = 10;
    for (auto [amount, level, damaged] : {std::tuple{0.0f, 0.0f, 0}, {-3.0f, 0.0f, 0}, {2.5f, 0.25f, 1},
                                          {std::nanf(""), 0.25f, 1}, {20.0f, 1.0f, 1}}) {
        DamageDoorParts(*map, door, amount);
        EXPECT_FLOAT_EQ(m->damageLevel, level) << amount;
        EXPECT_EQ(m->damaged, damaged) << amount;
    }
}
