// What a guard perceives of the player in room 2 of the demo act (its walls and door slabs as collision): the
// visibility score from the light at her, her motion, the distance, where the guard recorded her and its alert; and
// the sight test with its view cone, its peripheral band, the line-of-sight cache and the rays from the guard's eye
// to her body, both characters clones of the player's authored ragdoll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actor_perception.h"
#include "ai/aim_bones.h"
#include "ai/grenade_throw.h"
#include "ai/gun_turret.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/los_cache.h"
#include "ai/npc_behaviour_vars.h"
#include "ai/target_list.h"
#include "ai/weapon_handling.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/task.h"
#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "game/game_ray_cast.h"
#include "models/instances/model_instance_table.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "tests/character/character_test_graphs.h"
#include "tests/ai/sight_fixtures.h"
#include "tests/physics/decal_demo_world.h"
#include "tests/physics/physics_fixture.h"
#include "world/map_records.h"
#include "world/uid_table.h"
#include "world/regions/region_kinds.h"

extern ZWMap* g_ZWLiveMap;

namespace {

struct CombatTactic : CTactic {
    int32_t GetKind() const override { return Tactic_Combat; }
};

constexpr int32_t kSneakState = 48;  // one of the player's crouched, sneaking states

class Perception : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(LoadDecalDemoAct(*map), 1);
        ASSERT_GE(BuildDecalDemoPhysics(*map), 0);
        g_ZWLiveMap = map.get();
        for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->state = 1;  // streamed in
        SetGameRayCastHook(PhysicsGameRayCast);
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ResetSightCounters();
        savedTime = AITime;
        AITime = 10.0f;
        guard = CreateNpcActor(ActorType_Cindral, "Guard", 0);
        ASSERT_NE(guard, nullptr);
        guard->m_pController->SetCharacter(&guardBody());
        player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        marra = CreateController(ObjectType_PlayerController);
        ASSERT_NE(marra, nullptr);
        marra->SetPawn(player);
        player->m_pController = marra;
        marra->SetCharacter(&playerBody());
    }
    void TearDown() override {
        GetRaycastCache().Wait();
        GetRaycastCache().Init();
        GetActorManager()->Reset();
        ReleaseAllControllers();
        {
            PhysicsWriteScope write;
            for (auto& c : bodies)
                if (c->GetRagdollInstance()) c->RemoveFromWorld();
            for (auto& c : bodies) c.reset();
        }
        ragdollFile = nullptr;
        CharacterController::ReleaseSharedData();
        AITime = savedTime;
        SetGameRayCastHook(nullptr);
        g_ZWLiveMap = nullptr;
        PhysicsFixture::TearDown();
    }
    // Both characters get the authored ragdoll, its bodies keyframed where the game's pose would hold them.
    void GiveRagdolls() {
        InstallCharacterHooks();
        std::string error;
        BhvRagdollInstance* pattern = LoadPlayerRagdoll(ragdollFile, error);
        ASSERT_NE(pattern, nullptr) << error;
        for (auto& c : bodies) ASSERT_TRUE(GiveRagdollClone(*c, pattern));
    }
    // The actor stands at p (game units, on the floor); its ragdoll, when it has one, moves along.
    void Place(CActor* a, CharacterController& c, float x, float y) {
        a->SetPosition(MakeVec3(x, y, 0), true);
        MoveRagdollOver(c, x, y);
    }
    // Every light of the player's region off but one, that lights her at the level given.
    void LightAt(float level) {
        const int region = map->GetRegionAtFocus(player->GetPosition());
        ASSERT_GE(region, 0);
        const int n = map->GetRegion(region)->lights.Count();
        ASSERT_GT(n, 0);
        for (int k = 0; k < n; ++k) {
            ZWLight* l = map->GetAreaLight(region, k);
            ASSERT_NE(l, nullptr);
            l->state |= kLightOff;
            if (k > 0) continue;
            l->state &= ~kLightOff;
            l->kind = 2;
            l->halfStrength = 0;
            l->savedPosition = Vec4{600, 200, -200, 0};
            l->innerRadius = 5000.0f, l->radius = 5001.0f;
            l->savedColour[0] = level, l->savedColour[1] = l->savedColour[2] = 0.0f, l->savedColour[3] = 1.0f;
        }
    }

    // The guard's aim settled, and the pair's line-of-sight cache tracked (the guard first).
    void TrackTheLineOfFire() {
        guard->m_pController->m_fAimSettleTime = 0.3f;
        TrackInLineOfSightCache({guard, player});
        ASSERT_EQ(GetRaycastCache().TrackedAt(0), guard);
    }
    CharacterController& guardBody() { return *bodies[0]; }
    CharacterController& playerBody() { return *bodies[1]; }

    BhvRef<BhvResource> ragdollFile;
    std::unique_ptr<CharacterController> bodies[2] = {std::make_unique<CharacterController>(),
                                                      std::make_unique<CharacterController>()};
    CActor* guard = nullptr;
    CActor* player = nullptr;
    CAIController* marra = nullptr;
    float savedTime = 0.0f;
};

TEST_F(Perception, TheScoreWeighsLightMotionClarityProximityAlertAndStance) {
    struct Case {
        const char* what;
        float distance, light, speed;
        bool crouch, tracked, torch;
        int32_t alert;
        float sightFactor;
        float score;
    } cases[] = {
        {"still in darkness, standing: the posture alone", 300, 0.0f, 0, false, false, false, AlertStatus_Relaxed, 1, 0.1f},
        {"still in darkness, crouching", 300, 0.0f, 0, true, false, false, AlertStatus_Relaxed, 1, 0.0f},
        {"lit 0.6: 0.4 less a quarter of the lost clarity", 300, 0.6f, 0, false, false, false, AlertStatus_Relaxed, 1,
         0.4f - 0.4f * 0.03f * 0.75f + 0.1f},
        {"cautious adds a tenth", 300, 0.6f, 0, false, false, false, AlertStatus_Cautious, 1,
         (0.4f - 0.4f * 0.03f * 0.75f) * 1.1f + 0.1f},
        {"alert adds nothing", 300, 0.6f, 0, false, false, false, AlertStatus_Alert, 1, 0.4f - 0.4f * 0.03f * 0.75f + 0.1f},
        {"panic adds a fifth", 300, 0.6f, 0, false, false, false, AlertStatus_Panic, 1,
         (0.4f - 0.4f * 0.03f * 0.75f) * 1.2f + 0.1f},
        {"moving fast halves again the light", 300, 0.6f, 8, true, false, false, AlertStatus_Relaxed, 1,
         0.6f - 0.6f * 0.03f * 0.75f},
        {"where it was recorded: proximity 1", 300, 0.0f, 0, true, true, false, AlertStatus_Relaxed, 1, 1.0f},
        {"bright, fast, recorded: clamped", 300, 1.5f, 8, false, true, false, AlertStatus_Relaxed, 1, 1.0f},
        {"brighter than 1.5 counts as 1.5", 300, 3.0f, 0, true, false, false, AlertStatus_Relaxed, 1,
         1.0f - 1.0f * 0.03f * 0.75f},
        {"beyond the sight distance the clarity goes negative", 300, 0.6f, 0, true, false, false, AlertStatus_Relaxed,
         0.02f, 0.0f},
        {"within 200 units: always 1", 150, 0.0f, 0, true, false, false, AlertStatus_Relaxed, 1, 1.0f},
        {"her torch on: 1", 300, 0.0f, 0, true, false, true, AlertStatus_Relaxed, 1, 1.0f},
    };
    for (const Case& c : cases) {
        Place(guard, guardBody(), 600, 40);
        Place(player, playerBody(), 600, 40 + c.distance);
        LightAt(c.light);
        player->m_vVelocity = MakeVec3(c.speed, 0, 0);
        playerBody().currentState = c.crouch ? kSneakState : 0;
        player->torchOn = c.torch;
        guard->m_fNpcSettingA = c.sightFactor;
        CAIController& g = *guard->m_pController;
        g.m_eAlertStatus = c.alert;
        g.m_pTargets->Init();
        if (c.tracked) {
            g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
            const Vec3 at = player->GetPosition();
            g.m_pTargets->Find(player)->seenPosition = Vec4{at.x, at.y, at.z, 0};
        }
        VisibilityFactors f;
        EXPECT_NEAR(GetVisibilityScore(guard, player, &f), c.score, 1e-4f) << c.what;
        EXPECT_NEAR(f.lighting, std::min(c.light, 1.5f) * 0.6666667f, 1e-4f) << c.what;
        EXPECT_NEAR(f.clarity, 1.0f - c.distance / (c.sightFactor * 10000.0f), 1e-4f) << c.what;
    }
    // Both heads under room 3's flood (its surface 80 above the floor): 1, crouching in the dark or not.
    const int room3 = map->GetRegionAtFocus(MakeVec3(1000, 200, -10));
    ASSERT_GE(room3, 0);
    guard->SetPosition(MakeVec3(850, 50, 100), true);
    player->SetPosition(MakeVec3(1150, 350, 100), true);
    guard->m_iRegion = player->m_iRegion = room3;
    player->m_vVelocity = MakeVec3(0, 0, 0);
    player->torchOn = 0;
    playerBody().currentState = kSneakState;
    guard->m_fNpcSettingA = 1.0f;
    guard->m_pController->m_eAlertStatus = AlertStatus_Relaxed;
    guard->m_pController->m_pTargets->Init();
    ASSERT_LT(guard->GetWaterDepth(), -0.05f);
    ASSERT_LT(player->GetWaterDepth(), -0.05f);
    EXPECT_EQ(GetVisibilityScore(guard, player), 1.0f);
    VisibilityFactors none;
    EXPECT_EQ(GetVisibilityScore(guard, nullptr, &none), 0.0f);
    EXPECT_EQ(none.lighting, 0.0f);
    EXPECT_EQ(none.velocity, 0.0f);
    EXPECT_EQ(none.clarity, 1.0f);
    EXPECT_EQ(none.proximity, 0.0f);
}

// The act's own lamps as loaded: the light factor and the target list's dark mark at her feet, standing on the floor
// and sunk a unit into it (below her room's rectangle) alike.
TEST_F(Perception, HerRoomsLampsLightHerFeetForTheScoreAndTheDarkMark) {
    // The lamps in reach of each place (position, outer radius, colour and intensity; inner radius 50): the level is
    // the length of their summed colours, read 10 units above her feet. Room 2's two working lamps (620, 300 and
    // 620, 100, 210 up, reach 300) light its floor under the pool lamp past the brightest the score takes (1.5),
    // and its far corner (unlit before them) at the east one's edge.
    struct Lamp {
        Vec3 at;
        float reach, r, g, b, intensity;
    };
    const Lamp warm = {MakeVec3(200, 200, -250), 400, 1.0f, 0.85f, 0.6f, 1.5f};
    const Lamp pool = {MakeVec3(600, 200, -230), 260, 0.6f, 0.8f, 1.0f, 1.2f};
    const Lamp east = {MakeVec3(620, 300, -210), 300, 1.0f, 0.92f, 0.8f, 1.8f};
    const Lamp west = {MakeVec3(620, 100, -210), 300, 1.0f, 0.92f, 0.8f, 1.8f};
    const struct {
        const char* where;
        float x, y;
        std::vector<Lamp> lamps;
        float least;  // the level at least (0: none)
    } cases[] = {
        {"room 1 under its warm lamp", 200, 300, {warm}, 0.3f},
        {"room 2 under its pool lamp", 600, 200, {pool, east, west}, 1.5f},
        {"room 2's far corner", 780, 380, {east}, 0.1f},
        {"outside every room", 2000, 2000, {}, 0.0f},
    };
    Place(guard, guardBody(), 600, 40);
    for (const auto& c : cases)
        for (const float sunk : {0.0f, 1.0f}) {
            SCOPED_TRACE(std::string(c.where) + (sunk > 0.0f ? ", sunk into the floor" : ""));
            player->SetPosition(MakeVec3(c.x, c.y, sunk), true);
            float sum[3] = {};
            for (const Lamp& l : c.lamps) {
                const float d = Vec3Length(Vec3Sub(l.at, MakeVec3(c.x, c.y, sunk - 10.0f)));
                const float a = d < l.reach ? (l.reach - d) / (l.reach - 50.0f) * l.intensity : 0.0f;
                sum[0] += l.r * a, sum[1] += l.g * a, sum[2] += l.b * a;
            }
            const float level = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            EXPECT_GE(level, c.least);
            VisibilityFactors f;
            GetVisibilityScore(guard, player, &f);
            EXPECT_NEAR(f.lighting, std::min(level, 1.5f) * 0.6666667f, 1e-4f);
            CAIController& g = *guard->m_pController;
            g.m_pTargets->Init();
            g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
            ASSERT_NE(g.m_pTargets->Find(player), nullptr);
            EXPECT_EQ(g.m_pTargets->Find(player)->inDark != 0, std::min(level, 1.5f) * 0.6666667f < 0.2f);
        }
}

TEST_F(Perception, TheGuardSeesHerThroughItsConeAndRaysOrGlimpsesHerAtTheSide) {
    GiveRagdolls();
    CombatTactic combat;
    // The guard's body has no animation skeleton: it faces +y from (450, 50).
    struct Case {
        const char* what;
        float x, y, light;
        bool fights, cone, crouch;
        float sightFactor;
        bool seen;
        uint8_t peripheral;
        int32_t part;  // the probe a ray reached her by (the torso first), -1 when none did
    } cases[] = {
        {"ahead, lit", 450, 330, 1.5f, false, true, false, 1, true, 0, 1},
        {"ahead, standing in darkness (0.1)", 450, 330, 0.0f, false, true, false, 1, false, 0, 1},
        {"ahead, in darkness, to a fighter", 450, 330, 0.0f, true, true, false, 1, true, 0, 1},
        {"ahead, crouching at light 0.3 (0.196)", 450, 330, 0.3f, false, true, true, 1, false, 0, 1},
        {"ahead, standing at light 0.3 (0.296)", 450, 330, 0.3f, false, true, false, 1, true, 0, 1},
        {"ahead within 200, dark", 450, 200, 0.0f, false, true, true, 1, true, 0, 1},
        {"1.0 rad off: peripheral", 686, 201, 1.5f, false, true, false, 1, false, 1, 1},
        {"1.0 rad off, to a fighter", 686, 201, 1.5f, true, true, false, 1, true, 1, 1},
        {"1.41 rad off: outside the cone", 726, 94, 1.5f, false, true, false, 1, false, 0, -1},
        {"1.41 rad off without the cone: peripheral", 726, 94, 1.5f, false, false, false, 1, false, 1, 1},
        {"beyond the sight distance", 450, 330, 1.5f, true, false, false, 0.02f, false, 0, -1},
        {"in room 1 behind the wall", 200, 100, 1.5f, true, false, false, 1, false, 0, -1},
    };
    for (const Case& c : cases) {
        Place(guard, guardBody(), 450, 50);
        Place(player, playerBody(), c.x, c.y);
        LightAt(c.light);
        playerBody().currentState = c.crouch ? kSneakState : 0;
        guard->m_fNpcSettingA = c.sightFactor;
        guard->m_pController->m_pTactic = c.fights ? &combat : nullptr;
        int32_t part = -1;
        uint8_t peripheral = 0, flag = 7;
        EXPECT_EQ(CanSeeActor(guard, player, &part, c.cone, false, &peripheral, &flag), c.seen) << c.what;
        EXPECT_EQ(peripheral, c.peripheral) << c.what;
        EXPECT_EQ(flag, 0) << c.what;
        EXPECT_EQ(part, c.part) << c.what;
    }
    guard->m_pController->m_pTactic = nullptr;
    // A friendly living character is seen anywhere, through walls.
    CActor* mate = CreateNpcActor(ActorType_Cindral, "Mate", 1);
    CharacterController mateBody;
    mate->m_pController->SetCharacter(&mateBody);
    mate->SetPosition(MakeVec3(200, 100, 0), true);
    EXPECT_TRUE(CanSeeActor(guard, mate, nullptr, true, false));
    mate->m_fHealth = 0.0f;
    EXPECT_FALSE(CanSeeActor(guard, mate, nullptr, true, false)) << "dead: no longer by friendship";
    // A region streamed out sees nothing and is not seen.
    Place(player, playerBody(), 450, 330);
    LightAt(1.5f);
    map->GetRegion(guard->m_iRegion)->state = 0;
    EXPECT_FALSE(CanSeeActor(guard, player, nullptr, true, false));
    map->GetRegion(guard->m_iRegion)->state = 1;
    EXPECT_FALSE(CanSeeActor(nullptr, player, nullptr, true, false));
    EXPECT_FALSE(CanSeeActor(guard, nullptr, nullptr, true, false));
}

// Where a body sees from and looks: the view point is the head's body (the character's second tracked bone), the
// position without a body there; a guard at a mounted item he is linked to looks along the item's forward axis, one
// holding it (his weapon) or linked to nothing along his look. The ragdoll body nearest a point is found with its distance in game units.
TEST_F(Perception, TheViewPointIsTheHeadsBodyAndALinkedItemSetsTheViewDirection) {
    const ActorHooks saved = g_ActorHooks;
    InstallActorBodyHooks();
    Place(guard, guardBody(), 450, 50);
    EXPECT_EQ(guard->FindNearestRagdollBody(MakeVec3(450, 50, -100), nullptr), -1) << "no ragdoll yet";
    const Vec3 standing = guard->GetViewOrigin();
    EXPECT_FLOAT_EQ(standing.z, guard->GetPosition().z) << "a character without a head body sees from its place";
    GiveRagdolls();
    Place(guard, guardBody(), 450, 50);
    CharacterController& c = guardBody();
    const Vec4 head = c.GetBoneBodyPosition(c.headBone);
    const Vec3 eye = guard->GetViewOrigin();
    EXPECT_NEAR(eye.x, head.x * 100.0f, 1e-3f);
    EXPECT_NEAR(eye.y, head.y * 100.0f, 1e-3f);
    EXPECT_NEAR(eye.z, -head.z * 100.0f, 1e-3f);
    EXPECT_LT(eye.z, guard->GetPosition().z - 100.0f) << "well above the feet";
    // The nearest body: at each body's own centre it is that body (or a later one as near), at distance 0; a point
    // 30 beside the head is the head's body, 30 away.
    BhvRagdollInstance* r = c.GetRagdollInstance();
    for (int i = 0; i < r->RigidBodyCount(); ++i) {
        float d = -1.0f;
        const int32_t found = guard->FindNearestRagdollBody(PhysicsToGame(r->RigidBody(i)->GetPosition()), &d);
        EXPECT_GE(found, i);
        EXPECT_NEAR(d, 0.0f, 1e-2f) << i;
    }
    const int32_t headBody = guard->FindNearestRagdollBody(eye, nullptr);
    ASSERT_GE(headBody, 0);
    EXPECT_EQ(r->RigidBody(headBody), c.GetRagdollBodyOfBone(c.headBone));
    float d = 0.0f;
    EXPECT_EQ(guard->FindNearestRagdollBody(MakeVec3(eye.x, eye.y, eye.z - 30.0f), &d), headBody);
    EXPECT_NEAR(d, 30.0f, 0.5f);
    // The view direction: along the linked item's forward axis, normalised; back to the look once it is let go.
    guard->SetLookVector(MakeVec3(0, 1, 0));
    EXPECT_FLOAT_EQ(guard->GetViewDirection().y, 1.0f);
    ASSERT_GT(map->GetContentCount(), 0);
    ZWContent* item = map->GetContent(0);
    const Vec4 savedAxis = item->orientationA;
    item->orientationA = Vec4{3, 0, -4, 0};
    guard->m_iContentLink = 0;
    const Vec3 v = guard->GetViewDirection();
    EXPECT_NEAR(v.x, 0.6f, 1e-5f);
    EXPECT_NEAR(v.z, -0.8f, 1e-5f);
    // The weapon in his hand (linked as his held content) is no mounted item: he looks along his look.
    const uint32_t savedHeld = guard->m_uHeldContent;
    guard->m_uHeldContent = item->uid;
    EXPECT_FLOAT_EQ(guard->GetViewDirection().y, 1.0f);
    guard->m_uHeldContent = savedHeld;
    item->orientationA = Vec4{0, 0, 0, 0};
    EXPECT_FLOAT_EQ(guard->GetViewDirection().y, 1.0f) << "an item without an axis leaves the look";
    guard->m_iContentLink = -1;
    item->orientationA = savedAxis;
    g_ActorHooks = saved;
}

// The item in a guard's hand touches his target: her contact reaction runs (the side she was touched from is set, a
// standing body bumps) when her body nearest the item's model centre lies within its radius and 50, she stands
// ahead of him, and the item has a body and a model; nothing without a current target.
int s_bumps = 0;
TEST_F(Perception, TheItemInTheGuardsHandTouchesHerWithinReachOfHerBody) {
    GiveRagdolls();
    const ActorHooks saved = g_ActorHooks;
    g_ActorHooks.bodyBumped = [](CActor&) { ++s_bumps; };
    const int crate = map->FindIndexByUid(kUidContent, 2001);
    ASSERT_GE(crate, 0);
    ZWContent* item = map->GetContent(crate);
    const uint32_t savedModel = item->modelInstance;
    // The crate gets a model, and a body made for that model (a content body is found through its model).
    ASSERT_EQ(InitModelInstanceTable(16), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    ASSERT_GT(model, 0);
    item->modelInstance = uint32_t(model);
    ASSERT_NE(CreateBoxContentBody(crate, 0.1f, 2, 1.0f), nullptr);
    ASSERT_NE(GetContentRigidBody(crate), nullptr);
    ModelInstanceRecord* r = ResolveModelInstance(model);
    Place(guard, guardBody(), 450, 50);
    Place(player, playerBody(), 450, 150);
    guard->m_vFacing = MakeVec3(0, 1, 0);
    CAIController& g = *guard->m_pController;
    const Vec3 head = player->GetHeadPosition();
    struct Case {
        const char* what;
        float ahead;  // the item centre's offset from her head along -y (toward him), radius 10
        bool targeted, linked, faces, touches;
    } cases[] = {
        {"at her head", 0, true, true, true, true},
        {"55 before her head", 55, true, true, true, true},
        {"70 before her head", 70, true, true, true, false},
        {"at her head, no target", 0, false, true, true, false},
        {"at her head, nothing linked", 0, true, false, true, false},
        {"at her head, he faces away", 0, true, true, false, false},
    };
    for (const Case& c : cases) {
        s_bumps = 0;
        player->m_fContactSide = 0.5f;
        g.m_pTargets->Clear();
        if (c.targeted) g.m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
        guard->m_iContentLink = c.linked ? crate : -1;
        r->position = Vec4{head.x, head.y - c.ahead, head.z, 0};
        r->sphere = Vec4{0, 0, 0, 10};
        StoreModelFlags(r, GetModelFlags(r) & ~kModelFlagCentreCached);  // the model moved
        guard->m_vFacing = MakeVec3(0, c.faces ? 1.0f : -1.0f, 0);
        guard->CheckHeldItemContact();
        EXPECT_EQ(s_bumps, c.touches ? 1 : 0) << c.what;
        EXPECT_EQ(player->m_fContactSide != 0.5f, c.touches) << c.what;
    }
    guard->m_iContentLink = -1;
    item->modelInstance = savedModel;
    FreeModelInstanceTable();
    g_ActorHooks = saved;
}

std::string s_sightOrderSaid;
void CollectSightOrderLines(int, const char* text, int) { s_sightOrderSaid += text; }

// The console's sight order sets an NPC's sight setting, which decides whether the guard sees her ahead of him in the
// light; a bad number, a negative factor or an actor without a controller only says how the order is used.
TEST_F(Perception, TheConsoleSightOrderSetsWhetherTheGuardSeesHer) {
    GiveRagdolls();
    ASSERT_EQ(RegisterSightOrderCommand(), 1);
    KSLConsoleHandler* command = FindConsoleHandler("qenta.ai_sight");
    ASSERT_TRUE(command);
    Place(guard, guardBody(), 450, 50);
    Place(player, playerBody(), 450, 330);
    LightAt(1.5f);
    guard->m_fNpcSettingA = 1.0f;
    const std::string id = std::to_string(guard->m_iId);
    struct Case {
        std::string args;
        float factor;  // the guard's setting afterwards
        bool seen, usage;
    } cases[] = {
        {id + " 0", 0.0f, false, false},        {id + " 1", 1.0f, true, false},
        {id + " 0.02", 0.02f, false, false},    {id + " -1", 0.02f, false, true},
        {id + " nan", 0.02f, false, true},      {id, 0.02f, false, true},
        {"999 1", 0.02f, false, true},          {std::to_string(player->m_iId) + " 1", 0.02f, false, true},
        {id + " 1.5", 1.5f, true, false},
    };
    const ConsoleForwardHook before = SetConsoleForwardHook(CollectSightOrderLines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        s_sightOrderSaid.clear();
        command->Execute(c.args.c_str());
        EXPECT_EQ(guard->m_fNpcSettingA, c.factor);
        EXPECT_EQ(s_sightOrderSaid.find("qenta.ai_sight ID FACTOR") != std::string::npos, c.usage) << s_sightOrderSaid;
        EXPECT_EQ(s_sightOrderSaid.find("sight setting") != std::string::npos, !c.usage) << s_sightOrderSaid;
        EXPECT_EQ(CanSeeActor(guard, player, nullptr, true, false), c.seen);
    }
    SetConsoleForwardHook(before);
    guard->m_fNpcSettingA = 1.0f;
}

TEST_F(Perception, AFreshCachedAnswerIsUsedWithoutRaysForOneSecond) {
    GiveRagdolls();
    Place(guard, guardBody(), 450, 50);
    Place(player, playerBody(), 450, 330);
    LightAt(1.5f);
    TrackInLineOfSightCache({guard, player});
    RaycastCache& cache = GetRaycastCache();
    ASSERT_EQ(cache.TrackedAt(0), guard);
    struct Case {
        const char* what;
        int code;
        float age;
        bool firstTwo;
        bool seen;
        int32_t part;
        bool rays;
    } cases[] = {
        {"cached head", 2, 0.0f, false, true, 2, false},
        {"cached head a second old", 2, 1.0f, false, true, 2, false},
        {"cached upper arm, first two probes only", 3, 0.5f, true, false, -1, false},
        {"cached: not visible, though she stands in the open", 0, 0.5f, false, false, -1, false},
        {"stale: cast again, the torso", 0, 1.5f, false, true, 1, true},
        {"stale, first two probes", 3, 1.5f, true, true, 1, true},
    };
    for (const Case& c : cases) {
        cache.Store(0, 1, c.code, AITime - c.age, true);
        const uint32_t rays = GetSightCounters().rays;
        int32_t part = -1;
        EXPECT_EQ(CanSeeActor(guard, player, &part, true, c.firstTwo), c.seen) << c.what;
        EXPECT_EQ(part, c.part) << c.what;
        EXPECT_EQ(GetSightCounters().rays > rays, c.rays) << c.what;
    }
    // An entry no pair job has written is no answer, even in the first second of AI time (its stamp is 0).
    AITime = 0.5f;
    cache.Store(0, 1, 0, 0.0f, false);
    const uint32_t rays = GetSightCounters().rays;
    EXPECT_TRUE(CanSeeActor(guard, player, nullptr, true, false));
    EXPECT_GT(GetSightCounters().rays, rays);
}


// The trigger aims at the body point the sighting reached: 2 to 6 the head, the upper arms and the thighs (left and
// right apart), anything else the upper body 25 below the head.
TEST_F(Perception, TheAimPointIsTheBonePartTheSightReachedElseTheUpperBody) {
    GiveRagdolls();
    Place(player, playerBody(), 450, 330);
    const CharacterController& c = playerBody();
    using Limb = CharacterController::RagdollBoneSet;
    const struct {
        int32_t part, bone;
    } cases[] = {
        {2, c.ragdollBones.head},
        {3, c.ragdollBones.limbs[Limb::kUpperArm][0]},
        {4, c.ragdollBones.limbs[Limb::kThigh][0]},
        {5, c.ragdollBones.limbs[Limb::kUpperArm][1]},
        {6, c.ragdollBones.limbs[Limb::kThigh][1]},
    };
    for (const auto& k : cases) {
        ASSERT_GE(k.bone, 0) << k.part;
        EXPECT_EQ(AimBoneOf(*player, k.part), k.bone) << k.part;
        const Vec4 b = c.GetBoneBodyPosition(k.bone);
        const Vec3 at = AimPointOf(*player, k.part);
        EXPECT_NEAR(at.x, b.x * 100.0f, 1e-3f) << k.part;
        EXPECT_NEAR(at.y, b.y * 100.0f, 1e-3f) << k.part;
        EXPECT_NEAR(at.z, -b.z * 100.0f, 1e-3f) << k.part;
    }
    EXPECT_GT(Vec3Length(Vec3Sub(AimPointOf(*player, 3), AimPointOf(*player, 5))), 10.0f);
    for (int32_t part : {0, 1, 7, -1}) {
        EXPECT_EQ(AimBoneOf(*player, part), -1) << part;
        const Vec3 head = player->GetHeadPosition(), at = AimPointOf(*player, part);
        EXPECT_NEAR(at.z, head.z + 25.0f, 1e-3f) << part;
        EXPECT_NEAR(at.x, head.x, 1e-3f) << part;
    }
}

// The graph's aim yaw (26) and pitch (27) follow the body point the sighting reached, as the trigger pull aims: with
// her close and to his left, a thigh sighted pitches the aim down and a right arm turns it, where the head would not.
TEST_F(Perception, TheGraphsAimVariablesFollowTheBodyPointTheSightingReached) {
    GiveRagdolls();
    Place(guard, guardBody(), 450, 50);
    Place(player, playerBody(), 420, 190);
    guardBody().forwardAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    CAIController& g = *guard->m_pController;
    const Vec3 grip = guard->GetGripPosition();
    const AimBoneCounts counts = g_AimBoneCounts;
    float pitchOfHead = 0.0f;
    for (const int32_t part : {2, 3, 4, 5, 6, 0}) {
        g.m_pTargets->Clear();
        g.m_pTargets->UpdateTarget(player, true, part, nullptr, nullptr, nullptr, true);
        ASSERT_NE(g.m_pTargets->GetCurrent(), nullptr);
        const Vec3 d = Vec3Normalise(Vec3Sub(AimPointOf(*player, part, false), grip));
        const float yaw = std::atan2(d.x, d.y), pitch = 0.5f + std::asin(d.z);
        // A second long enough for both to reach their targets from 0 (26 moves 2, 27 moves 3 a second); the
        // body has no graph, so each update starts from 0.
        NpcVariableWrites w = {};
        UpdateBehaviourVariables(*guard, 1.0f, &w);
        ASSERT_NE(w.Find(26), nullptr);
        ASSERT_NE(w.Find(27), nullptr);
        EXPECT_NEAR(w.Find(26)->value, 0.045f - yaw * 0.63661975f, 1e-4f) << part;
        EXPECT_NEAR(w.Find(27)->value, pitch, 1e-4f) << part;
        if (part == 2) pitchOfHead = pitch;
        if (part == 4 || part == 6) {
            EXPECT_GT(pitch - pitchOfHead, 0.1f) << "a thigh lies well below the head";
        }
    }
    EXPECT_EQ(g_AimBoneCounts.bones, counts.bones) << "the graph's aim is no shot";
    EXPECT_EQ(g_AimBoneCounts.defaults, counts.defaults);
}

// Whether a friend blocks the line of fire: a fresh cached line-of-sight answer decides without a ray (even against
// the open room between them); a stale one casts the head-to-head ray.
TEST_F(Perception, TheLineOfFireTakesTheCachedAnswerWhileItIsFresh) {
    GiveRagdolls();
    Place(guard, guardBody(), 450, 50);
    Place(player, playerBody(), 450, 330);
    guard->m_vLook = guard->m_vFacing = MakeVec3(0, 1, 0);
    ASSERT_NO_FATAL_FAILURE(TrackTheLineOfFire());
    RaycastCache& cache = GetRaycastCache();
    const struct {
        const char* what;
        int code;
        float age;
        bool blocks, cached;
    } cases[] = {
        {"cached: not visible", 0, 0.0f, false, true},
        {"cached: the torso seen", 1, 0.5f, true, true},
        {"stale: the head-to-head ray decides", 0, 1.5f, false, false},
    };
    for (const auto& k : cases) {
        cache.Store(0, 1, k.code, AITime - k.age, true);
        const int32_t before = g_WeaponHandlingCounts.cachedLines;
        const bool blocks = BlocksLineOfFire(*guard, *player);
        // (This world's rays name no character: her body met by the ray is no line to her.)
        if (k.cached) { EXPECT_EQ(blocks, k.blocks) << k.what; }
        EXPECT_EQ(g_WeaponHandlingCounts.cachedLines > before, k.cached) << k.what;
    }
    // Behind him she blocks nothing, whatever the cache says.
    guard->m_vLook = guard->m_vFacing = MakeVec3(0, -1, 0);
    cache.Store(0, 1, 1, AITime, true);
    EXPECT_FALSE(BlocksLineOfFire(*guard, *player));
}


// A friend standing in the line of fire is weighed from the ground points under both as they now stand: ahead in
// the aim she blocks it, off to the side or behind she does not, and after either of them moves the line follows.
// (A fresh cached sight of her stands for the ray, so only where they stand decides.)
TEST_F(Perception, AMateStandingInTheLineOfFireBlocksItWhereverTheyMove) {
    ASSERT_NO_FATAL_FAILURE(TrackTheLineOfFire());
    RaycastCache& cache = GetRaycastCache();
    const struct {
        const char* what;
        float gx, gy, px, py;
        bool blocks;
    } cases[] = {
        {"ahead in the aim", 300, 50, 300, 330, true},
        {"ahead, a little aside", 300, 50, 330, 330, true},
        {"well aside", 300, 50, 600, 120, false},
        {"behind him", 300, 330, 300, 50, false},
        {"he walked on past her", 300, 350, 300, 330, false},
        {"she stepped back into the line", 300, 350, 300, 380, true},
    };
    for (const auto& k : cases) {
        Place(guard, guardBody(), k.gx, k.gy);
        Place(player, playerBody(), k.px, k.py);
        guard->m_vLook = guard->m_vFacing = MakeVec3(0, 1, 0);
        cache.Store(0, 1, 1, AITime, true);
        EXPECT_EQ(BlocksLineOfFire(*guard, *player), k.blocks) << k.what;
    }
}

// The sight of a content item from the eyes: room 1's crate seen across the room within the cone; the ray that meets
// the crate itself sees it even behind his back; from room 2 the wall hides it. An index the map lacks is never
// seen. The content shot asks for the sight only of an item more than 700 from him, and clears its flag else.
TEST_F(Perception, TheCrateIsSeenWhereTheRayMeetsItAndTheContentShotWantsItFar) {
    GiveRagdolls();
    const int crate = map->FindIndexByUid(kUidContent, 2001);
    ASSERT_GE(crate, 0);
    Place(guard, guardBody(), 300, 300);  // room 1, the crate at (100, 100) on its floor
    guard->m_vFacing = guard->m_vLook = Vec3Normalise(MakeVec3(-1, -1, 0));
    EXPECT_TRUE(guard->CanSeeContent(crate));
    guard->m_vFacing = guard->m_vLook = Vec3Normalise(MakeVec3(1, 1, 0));
    EXPECT_TRUE(guard->CanSeeContent(crate));
    EXPECT_FALSE(guard->CanSeeContent(-1));
    EXPECT_FALSE(guard->CanSeeContent(map->GetContentCount()));
    Place(guard, guardBody(), 700, 100);  // room 2, behind the wall at x 400
    guard->m_vFacing = guard->m_vLook = MakeVec3(-1, 0, 0);
    EXPECT_FALSE(guard->CanSeeContent(crate));
    // The content shot: an item near him is not aimed at, and the flag stays clear.
    Place(guard, guardBody(), 300, 300);
    const ActorBulletHooks saved = g_ActorBulletHooks;
    g_ActorBulletHooks.nearestDamageableContent = [](const Vec3&, float, Vec3* at) {
        *at = MakeVec3(100, 100, 0);
        return int32_t(GetLiveMap()->FindIndexByUid(kUidContent, 2001));
    };
    CAIController* c = guard->m_pController;
    c->m_bContentShot = 1;
    Vec3 d = MakeVec3(0, 1, 0);
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(c->AimAtDamageableContent(*player, d, guard->GetGripPosition()));
    EXPECT_EQ(c->m_bContentShot, 0);
    EXPECT_FLOAT_EQ(d.y, 1.0f);
    g_ActorBulletHooks.nearestDamageableContent = nullptr;
    EXPECT_FALSE(c->AimAtDamageableContent(*player, d, guard->GetGripPosition()));
    g_ActorBulletHooks = saved;
}

// A turret round her: from in front or behind, a line to the middle of her body's box ends in the gap between her
// legs below her pelvis, before it meets any of her. Its line to her (the scan's, the tracking's and the aim's point)
// ends inside her body wherever it hangs, so it takes her and keeps her.
// The game's ray with her ragdoll's bodies named as hers (the game tags them at her character's set-up).
CharacterController* s_taggedBody = nullptr;
int32_t s_taggedRecord = -1;
int RayNamingHerBodies(const Vec3& start, const Vec3& direction, float length, uint32_t filter, const void* ignore,
                       int reader, GameRayHit* out) {
    const int found = PhysicsGameRayCast(start, direction, length, filter, ignore, reader, out);
    BhvRagdollInstance* r = s_taggedBody ? s_taggedBody->GetRagdollInstance() : nullptr;
    if (found && r)
        for (PhysRigidBody* body : r->RigidBodies())
            if (body == out->object) out->kind = kGameRayHitCharacter, out->objectWords[0] = s_taggedRecord;
    return found;
}

TEST_F(Perception, TheTurretsLineToHerEndsInHerBodyFromEverySide) {
    GiveRagdolls();
    s_taggedBody = &playerBody(), s_taggedRecord = player->GetHandle();
    SetGameRayCastHook(RayNamingHerBodies);
    Place(player, playerBody(), 450, 330);
    player->UpdateBounds();
    Vec3 middle, half;
    ASSERT_TRUE(player->GetVectorPairIfSet(middle, half));
    marra->m_iNpcRecord = player->GetHandle();  // the record a ray's hit on her names
    uint32_t settings[kTurretSettingsWords] = {};
    const auto set = [&settings](int i, float v) { std::memcpy(&settings[i], &v, 4); };
    set(kTurretRange, 2000.0f), set(kTurretViewCone, 90.0f);
    SetGunTurretSettingsOverride(settings);
    auto* pawn = static_cast<CGunTurretPawn*>(CreateNpcActor(ActorType_GunTurret, "Turret", 2));
    ASSERT_NE(pawn, nullptr);
    auto* turret = dynamic_cast<CGunTurretAIController*>(pawn->m_pController);
    ASSERT_NE(turret, nullptr);
    pawn->m_iHeadContent = 0, pawn->m_iBaseContent = 1;
    const Vec3 at = player->GetPosition();
    struct Case {
        const char* what;
        float dx, dy, dz;     // from her place
        bool middleMeetsHer;  // a line to her box middle meets her body
    } cases[] = {
        {"in front, level with her hips", 0, -200, -84, false},
        {"in front and high", 0, -100, -150, false},
        {"behind, level with her hips", 0, 100, -84, false},
        {"in front, aside and high above", 100, -100, -250, false},
        {"aside, level with her hips", 100, 0, -84, true},
        {"aside and high", 200, 0, -150, true},
    };
    for (const Case& c : cases) {
        const Vec3 from = Vec3Add(at, MakeVec3(c.dx, c.dy, c.dz));
        pawn->SetPosition(from, true);
        const Vec3 d = Vec3Sub(middle, from);
        const float l = Vec3Length(d);
        GameRayHit hit = {};
        GameRayCast(Vec3Add(from, Vec3Scale(d, 30.0f / l)), Vec3Scale(d, 1.0f / l), l - 30.0f, 11, &hit);
        EXPECT_EQ(hit.kind == kGameRayHitCharacter, c.middleMeetsHer) << c.what;
        const Vec3 toward = Vec3Normalise(Vec3Sub(middle, from));
        EXPECT_EQ(turret->FindTarget(2000.0f, from, toward, player->m_iRegion, 45.0f), player) << c.what;
        turret->m_pTarget = player;
        turret->Track();
        EXPECT_EQ(turret->m_pTarget, player) << c.what;
    }
    turret->m_pTarget = nullptr;
    SetGunTurretSettingsOverride(nullptr);
    s_taggedBody = nullptr;
}

}  // namespace

namespace {
// The sight act's rooms to the planner: a ceiling 300 up over every point.
bool SightActCeiling(const Vec3&, float& base, void*) {
    base = -300.0f;
    return true;
}
}  // namespace

// A grenade leaves the thrower's hand past his own body: thrown across it (the target on the far side of his middle
// from the hand) the grip's launch line runs through his body, and the item starts past his reach and past his other
// arm on the hand's line instead, at the hand's height; a throw the hand leads goes from the grip. His body is the
// authored ragdoll in its bind pose, arms held out.
using ThrowerBody = Perception;
TEST_F(ThrowerBody, AGrenadeThrownAcrossHisBodyStartsPastIt) {
    GiveRagdolls();
    Place(guard, guardBody(), 600, 150);
    Place(player, playerBody(), 650, 350);  // out of every throw's way
    const Vec3 middle = guard->GetPosition();
    const Vec3 grip = guard->GetGripPosition();
    // The authored pose faces +y and holds the throwing hand out to +x: room 1 lies across his body.
    ASSERT_GT(grip.x - middle.x, 15.0f);
    const struct {
        const char* what;
        Vec3 target;
        bool across;
    } cases[] = {
        {"across his body, through the door into room 1", MakeVec3(200, 200, -1), true},
        {"across his body, along room 2", MakeVec3(430, 200, -1), true},
        {"the hand's way", MakeVec3(760, 320, -1), false},
        {"ahead of him", MakeVec3(600, 380, -1), false},
    };
    // How near the launch line's first 150 units (the arc bends little so near the hand) passes the middle of one of
    // his ragdoll's bodies, the throwing hand's own left out.
    using Limb = CharacterController::RagdollBoneSet;
    const void* hand = guardBody().GetRagdollBodyOfBone(guardBody().ragdollBones.limbs[Limb::kHand][1]);
    const auto nearest = [&](const Vec3& from, const GrenadeThrow& plan) {
        const Vec3 v = Vec3FromVec4(plan.velocity);
        const Vec3 u = Vec3Scale(v, 1.0f / Vec3Length(v));
        float best = 1e9f;
        for (PhysRigidBody* body : guardBody().GetRagdollInstance()->RigidBodies()) {
            if (body == hand) continue;
            const Vec3 p = body->GetPosition();
            const Vec3 d = Vec3Sub(MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f), from);
            const float t = std::clamp(Vec3Dot(d, u), 0.0f, 150.0f);
            best = std::min(best, Vec3Length(Vec3Sub(d, Vec3Scale(u, t))));
        }
        return best;
    };
    for (const auto& k : cases) {
        const Vec3 release = GrenadeReleasePoint(*guard, k.target);
        GrenadeThrow plan{};
        ASSERT_TRUE(SolveGrenadeThrow(release, k.target, plan, false, SightActCeiling)) << k.what;
        const float moved = Vec3Length(Vec3Sub(release, grip));
        if (k.across) {
            // Clear of his parts by the item's half size and a part's (15 + 10).
            EXPECT_GT(nearest(release, plan), 25.0f) << k.what << ": the item flies into him";
            // From the grip the same throw runs into him: the case shows the fault.
            GrenadeThrow fromGrip{};
            ASSERT_TRUE(SolveGrenadeThrow(grip, k.target, fromGrip, false, SightActCeiling)) << k.what;
            EXPECT_LT(nearest(grip, fromGrip), 10.0f) << k.what << ": the grip's own throw misses him";
            EXPECT_GT(moved, 30.0f) << k.what;
            EXPECT_FLOAT_EQ(release.z, grip.z) << k.what << ": the hand's height";
        } else {
            EXPECT_FLOAT_EQ(moved, 0.0f) << k.what;
        }
    }
}
