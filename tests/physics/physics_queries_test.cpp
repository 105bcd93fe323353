#include <gtest/gtest.h>

#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "game/game_update.h"
#include "physics/physics_game.h"
#include "physics/physics_queries.h"
#include "physics/placement.h"
#include "physics_fixture.h"
#include "world/regions/particle_starts.h"

namespace {

using PhysicsQueriesTest = PhysicsFixture;

TEST_F(PhysicsQueriesTest, GameRayCastsHitInGameUnitsAndClassifyTheBody) {
    AddBody(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), 1)
        ->SetProperty(kBodyKeyRegionStatic, 1);
    PhysRigidBody* crate = AddBody(PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(2, 0, 0.5f), 1);
    crate->SetProperty(kBodyKeyContent, 1);
    // From 2 m up straight down onto the floor: half way.
    EXPECT_NEAR(CastRayGame(MakeVec3(0, 0, 200), MakeVec3(0, 0, -200), 0), 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(CastRayGame(MakeVec3(0, 0, -200), MakeVec3(0, 0, -200), 0), 1.0f);
    EXPECT_FLOAT_EQ(CastRayGame(MakeVec3(0, 0, -300), MakeVec3(0, 0, -200), 0), 1.0f);

    SetGameRayCastHook(PhysicsGameRayCast);
    GameRayHit hit;
    ASSERT_EQ(GameRayCast(MakeVec3(0, 0, -200), MakeVec3(0, 0, 1), 400.0f, 0, &hit), 1);
    EXPECT_EQ(hit.kind, kGameRayHitStatic);
    EXPECT_NEAR(hit.point.z, 0.0f, 0.1f);
    EXPECT_NEAR(hit.distance, 200.0f, 0.1f);
    EXPECT_LT(hit.normal.z, -0.99f);  // up, in game axes
    ASSERT_EQ(GameRayCast(MakeVec3(200, 0, -300), MakeVec3(0, 0, 1), 400.0f, 0, &hit), 1);
    EXPECT_EQ(hit.kind, kGameRayHitContent);
    EXPECT_EQ(hit.object, crate);
    ASSERT_EQ(GameRayCast(MakeVec3(200, 0, -300), MakeVec3(0, 0, 1), 400.0f, 0, &hit, crate), 1);
    EXPECT_EQ(hit.kind, kGameRayHitStatic);  // the ignored body lets the ray through
    EXPECT_EQ(GameRayCast(MakeVec3(900, 0, -300), MakeVec3(0, 0, 1), 100.0f, 0, &hit), 0);
    EXPECT_FLOAT_EQ(hit.fraction, 1.0f);
    EXPECT_NEAR(hit.point.z, -200.0f, 1e-3f);
    SetGameRayCastHook(nullptr);
}

// A ray that meets a character's ragdoll body names the record of the actor holding that character, whether the
// character is the player's or one of the step's rows; the body's character key is only a mark (the impact sounds'
// listener sets it to 1), so a body no character owns is a character hit of no one.
PhysRigidBody* g_herBody = nullptr;
PhysRigidBody* g_hisBody = nullptr;
int g_her = 0, g_him = 0;

TEST_F(PhysicsQueriesTest, ACharacterHitNamesTheActorHoldingTheCharacterWhoseRagdollTheRayMet) {
    g_herBody = AddBody(PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.9f), 0.001f), kPhysMotionKeyframed, MakeVec3(2, 0, 1), 1);
    g_hisBody = AddBody(PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.9f), 0.001f), kPhysMotionKeyframed, MakeVec3(4, 0, 1), 1);
    PhysRigidBody* stray = AddBody(PhysCreateBox(MakeVec3(0.2f, 0.2f, 0.9f), 0.001f), kPhysMotionKeyframed,
                                   MakeVec3(6, 0, 1), 1);
    for (PhysRigidBody* b : {g_herBody, g_hisBody, stray}) b->SetProperty(kBodyKeyCharacter, 1);
    PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    h.player = [] { return static_cast<void*>(&g_her); };
    h.npcRowCount = [] { return 2; };
    h.npcCharacterAt = [](int row) { return row == 1 ? static_cast<void*>(&g_him) : nullptr; };
    h.ragdollBodies = [](void* c, PhysRigidBody** out, int max) {
        if (max < 1 || (c != &g_her && c != &g_him)) return 0;
        out[0] = c == &g_her ? g_herBody : g_hisBody;
        return 1;
    };
    h.findActor = [](void* c, PhysicsActorView* out) {
        if (c != &g_her && c != &g_him) return 0;
        out->characterRecord = c == &g_her ? 7 : 9;
        return 1;
    };
    SetGameRayCastHook(PhysicsGameRayCast);
    const struct {
        float y;  // game units across the ray's start, x = 100 * the body's metres
        int32_t record;
    } cases[] = {{200.0f, 7}, {400.0f, 9}, {600.0f, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        GameRayHit hit{};
        ASSERT_EQ(GameRayCast(MakeVec3(c.y, -200.0f, -100.0f), MakeVec3(0, 1, 0), 400.0f, 0, &hit), 1);
        EXPECT_EQ(hit.kind, kGameRayHitCharacter);
        EXPECT_EQ(hit.objectWords[0], c.record);
        EXPECT_NEAR(hit.point.y, -20.0f, 0.5f);
    }
    SetGameRayCastHook(nullptr);
}

PhysRigidBody* g_bone = nullptr;
PhysRigidBody* g_ragdoll[25];
int g_flips = 0;
int g_character = 1;

TEST_F(PhysicsQueriesTest, BonePositionsAndTheRagdollTablesStayInBounds) {
    g_bone = AddBody(PhysCreateSphere(0.1f), kPhysMotionKeyframed, MakeVec3(1, 2, 3), 0);
    g_PhysicsCharacterHooks.trackedBoneBody = [](void*, int which) { return which == 0 ? g_bone : nullptr; };
    Vec4 first = GetPrimaryBonePosition(&g_character);
    EXPECT_FLOAT_EQ(first.x, 100.0f);
    EXPECT_FLOAT_EQ(first.z, -300.0f);
    Vec4 second = GetSecondaryBonePosition(&g_character);
    EXPECT_EQ(second.x, 0.0f);
    EXPECT_EQ(second.w, 0.0f);
    Vec4 none = GetPrimaryBonePosition(nullptr);
    EXPECT_EQ(none.y, 0.0f);

    // A ragdoll of 25 bodies fills only the 20 entries of the water tables.
    for (PhysRigidBody*& b : g_ragdoll) b = g_bone;
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_character); };
    g_PhysicsCharacterHooks.ragdollBodies = [](void*, PhysRigidBody** out, int max) {
        for (int i = 0; i < max && i < 25; ++i) out[i] = g_ragdoll[i];
        return 25;
    };
    SamplePlayerBonesForWater();
    EXPECT_EQ(GetPlayerBoneSampleCount(), kMaxRagdollSamples);
    EXPECT_FLOAT_EQ(GetPlayerBoneSamplePosition(19).z, 300.0f);  // not negated for the water
}

TEST_F(PhysicsQueriesTest, TransformUpkeepRefreshesTheStatisticEvery51stFrame) {
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_character); };
    g_PhysicsCharacterHooks.flipFrameParity = [](void*) { ++g_flips; };
    g_flips = 0;
    ResetPhysicsTransformCounters();
    GameStateNumber = kStatePlay;
    int refreshedAt[3] = {}, n = 0;
    for (int frame = 1; frame <= 160; ++frame) {
        int before = GetPhysicsStatisticRefreshes();
        UpdatePhysicsTransforms();
        if (GetPhysicsStatisticRefreshes() != before && n < 3) refreshedAt[n++] = frame;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(refreshedAt[0], 51);
    EXPECT_EQ(refreshedAt[1], 102);
    EXPECT_EQ(refreshedAt[2], 153);
    EXPECT_EQ(g_flips, 160);
    GameFlags.editorPlayPause = 1;
    UpdatePhysicsTransforms();
    EXPECT_EQ(g_flips, 160);
    GameFlags.editorPlayPause = 0;
    GameStateNumber = kStateInit;
}

PlacementLight g_lights[4];

TEST_F(PhysicsQueriesTest, AttachedLightsAreSwitchedOnlyInTheirOwnSlot) {
    SetPlacementLightLookup([](uint32_t slot) { return slot < 4 ? &g_lights[slot] : nullptr; });
    g_lights[2] = KLLight();
    g_lights[2].id = 9;
    g_lights[2].InitKind(kLightOmni);
    struct Case {
        uint32_t slot, generation;
        bool switched;
    } cases[] = {{0, 9, false}, {1025, 9, false}, {2, 8, false}, {2, 9, true}};
    for (const Case& c : cases) {
        ZWParticleSystemInstance object = {};
        object.systemSlot = c.slot;
        object.systemId = c.generation;
        SetAttachedLightEnabled(&object, 0);
        EXPECT_EQ(object.flags & 1u, 1u);
        EXPECT_EQ((g_lights[2].flags & kLightOffFlag) != 0, c.switched) << c.slot << " " << c.generation;
        SetAttachedLightEnabled(&object, 1);
        EXPECT_EQ(g_lights[2].flags & kLightOffFlag, 0u);
        const uint32_t stamp = g_lights[2].changeStamp;
        SetAttachedLightPosition(&object, Vec4{1, 2, 3, 0});
        EXPECT_EQ(g_lights[2].position.y == 2.0f, c.switched);
        // A moved light is restamped, so the light lists that hold it are gathered again.
        EXPECT_EQ(g_lights[2].changeStamp != stamp, c.switched);
        g_lights[2].position = {};
    }
    g_lights[2].flags |= kLightFixedFlag;
    SetDynamicLightEnabled(&g_lights[2], 0);
    EXPECT_EQ(g_lights[2].flags & kLightOffFlag, 0u);
    SetPlacementLightLookup(nullptr);

    int c = map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{0, 0, 0, 0}, Vec4{1, 0, 0, 0}, 0);
    ZWContent* item = map->GetContent(c);
    SetContentOrientation(Vec4{1, 0, 0, 0}, Vec4{0, 0, -1, 0}, item);
    EXPECT_FLOAT_EQ(item->orientationA.z, -1.0f);
    EXPECT_FLOAT_EQ(item->orientationB.x, 1.0f);
    SetContentPosition(item, Vec4{5, 6, 7, 0});
    EXPECT_FLOAT_EQ(item->position.y, 6.0f);
    item->assetCache = nullptr;
    item->assetRef = 0x00800001;  // group 128: no such group
    EXPECT_EQ(GetContentAssetCached(map.get(), item), nullptr);
    void* address = &c;
    EXPECT_EQ(GetAreaItem(-1, map.get(), 0, &address), -1);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(GetAssetOfKind(0, 0, map->GetAssetGroup(0)), nullptr);
}

PlacementLight g_attached;
uint32_t g_attachedSlot = 0;

// The map's switch of a placed particle system reaches the light that rides on its running system.
TEST_F(PhysicsQueriesTest, MapParticleSwitchTurnsTheAttachedLight) {
    InstallPhysicsHooks();
    ZWParticleSystemHandle running;
    ASSERT_EQ(ZWCreateParticleSystem(ZWParticleSystemDesc{}, running), 1);
    g_attached = KLLight();
    g_attached.id = int32_t(running.id);
    g_attached.InitKind(kLightOmni);
    g_attachedSlot = running.slot;
    SetPlacementLightLookup([](uint32_t slot) { return slot == g_attachedSlot ? &g_attached : nullptr; });
    auto& column = map->m_particleSystems;
    ++column.count[0];
    ASSERT_TRUE(column.GrowToCount(0, 16));
    ZWParticleSystemInstance* instance = column.At(0, 0);
    *instance = {};
    instance->systemId = running.id;
    instance->systemSlot = running.slot;

    map->EnableParticleSystem(0, 0);
    EXPECT_TRUE(g_attached.flags & kLightOffFlag);
    map->EnableParticleSystem(0, 1);
    EXPECT_FALSE(g_attached.flags & kLightOffFlag);

    SetPlacementLightLookup(nullptr);
    ZWReleaseParticleSystem(running.id, running.slot, 1);
    ClearGamePhaseHooks();
    g_ZWMapServices = {};
}

}  // namespace
