// The actor's body over the demo's player figure and act records: a body held in the right grip follows the hand
// bone while she walks, and drops when it is let go; the hit zones of her ragdoll and the hit-zone table; the
// inventory her NPC record and the guards' name, whose magazine empties by the shots fired and refills from the
// stock; the cartridge, magazine and range of a weapon; the muzzle light that shows for the flash's frames.
#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ai/actor_attach.h"
#include "ai/actor_weapon.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/content_body_notices.h"
#include "ai/actors/actor.h"
#include "app/core/file_layer.h"
#include "bench/bench_marra_on_floor.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "game/game_ray_cast.h"
#include "gameplay/item_table.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_targeting.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "render/light_set.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr float kStep = 1.0f / 30.0f;
constexpr int32_t kMarraRecord = 1, kGuardRecord = 0;

// The act's game records as the live map, and an actor of a type on an NPC record.
class ActorRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QenAddDemoGameRecords(map), 1);
        // Marra's record names no inventory set: the player's set-up gives her the act's "Player Default" (its
        // index stored in her record), as here.
        for (size_t i = 0; i < map.m_inventories.size(); ++i)
            if (std::string(map.m_inventories[i].name) == "Player Default")
                map.m_npcs[kMarraRecord].words[kQenNpcInventoryWord] = uint32_t(i);
        g_ZWLiveMap = &map;
        InstallItemLookups();  // the actors read the act's item table through the gameplay's look-ups
    }
    void TearDown() override { g_ZWLiveMap = nullptr; }
    void MakeActor(int32_t type, int32_t record) {
        actor.m_eType = type;
        actor.m_iId = 100;
        actor.handle = record;
        actor.character = &record_;  // a driven actor: its inventory can be built
    }
    QenMap map;
    CPlayerPawn actor;
    ActorCharacterRecord record_{nullptr};
};

// The player figure in a physics world on a floor, as the character benches load her.
class ActorGrips : public ActorRecords {
protected:
    void SetUp() override {
        ActorRecords::SetUp();
        SetCutsceneAnimationNames(nullptr, 0);
        ResetBehaviourNameLists();
        savedSmooth = CharacterController::SmoothCriticallyDamped;
        scene = std::make_unique<MarraOnFloor>();
        ASSERT_TRUE(scene->Made());
        world = scene->world;
        figure = scene->character.get();
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.getUpRequest = 1;
        MakeActor(ActorType_Player, kMarraRecord);
        record_.controller = figure;
    }
    void TearDown() override {
        if (crate) {
            PhysicsWriteScope lock;
            figure->ClearGripEntries();  // the hands let go before the crate is freed
            world->RemoveBody(crate);
            crate->Release();
        }
        scene.reset();
        CharacterController::ReleaseSharedData();  // the shared set-ups and ragdoll templates hold bodies
        CharacterController::SmoothCriticallyDamped = savedSmooth;
        SetDataRoot("");
        ActorRecords::TearDown();
    }
    void Step() {
        PhysicsWriteScope lock;
        WriteNoWaterInput(*figure, input);
        ASSERT_EQ(figure->PhysicsStep(input), 1);
        world->Step(kStep);
    }
    PhysRigidBody* MakeCrate(const Vec3& at) {
        PhysicsWriteScope lock;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.05f, 0.05f, 0.05f), 0.01f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 2.0f;
        d.position = at;
        crate = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(crate);
        return crate;
    }
    // The right hand's place in the figure's pose (physics metres).
    Vec3 Hand() const {
        const Vec4 p = figure->GetPoseBonePosition(figure->FindBone("Bip01 R Hand"), false);
        return MakeVec3(0.01f * p.x, 0.01f * p.y, 0.01f * p.z);
    }

    std::unique_ptr<MarraOnFloor> scene;
    PhysWorld* world = nullptr;
    PhysRigidBody* crate = nullptr;
    CharacterController* figure = nullptr;
    CharacterStepInput input{};
    decltype(CharacterController::SmoothCriticallyDamped) savedSmooth = nullptr;
};

TEST_F(ActorGrips, AWeaponHeldInTheRightGripFollowsTheHandBone) {
    for (int i = 0; i < 10; ++i) Step();
    actor.SetUpGrips();
    // The player's grips that her skeleton has: the right hand is grip 0, the left grip 1, the head grip 7.
    const CharacterController::GripEntry* right = figure->FindGripEntry(0);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->bone, figure->FindBone("Bip01 R Hand"));
    ASSERT_NE(figure->FindGripEntry(1), nullptr);
    EXPECT_EQ(figure->FindGripEntry(1)->bone, figure->FindBone("Bip01 L Hand"));
    EXPECT_EQ(figure->FindGripEntry(7)->bone, figure->FindBone("Bip01 Head"));
    // Her weapon grip's own bone is not in the biped: it holds at the right hand; the device grip's stays absent.
    ASSERT_NE(figure->FindGripEntry(4), nullptr);
    EXPECT_EQ(figure->FindGripEntry(4)->bone, right->bone);
    EXPECT_EQ(figure->FindGripEntry(5), nullptr);

    EXPECT_EQ(actor.AttachBody(0, 0, MakeCrate(MakeVec3(1.0f, 0.0f, 0.2f))), 0) << "uid 0 holds nothing";
    EXPECT_TRUE(actor.m_aAttachments.empty());
    // A grip the skeleton lacks binds nothing, but the record stays for a later rebind.
    EXPECT_EQ(actor.AttachBody(5, 76, crate), 0);
    ASSERT_EQ(actor.m_aAttachments.size(), 1u);
    EXPECT_EQ(actor.m_aAttachments[0].m_hHeld, 0);
    actor.DetachObject(0);
    ASSERT_EQ(actor.AttachBody(0, 77, crate), 1);
    ASSERT_EQ(actor.FindAttachedObject(0), 0);
    EXPECT_EQ(actor.FindAttachmentOfUid(77), 0);
    const Vec3 start = Hand();
    input.stickUp = 0.5f;  // she walks off along +y
    for (int i = 0; i < 60; ++i) {
        Step();
        if (i >= 5) { ASSERT_LT(Vec3Length(Vec3Sub(crate->GetPosition(), Hand())), 0.15f) << "step " << i; }
    }
    EXPECT_GT(Vec3Length(Vec3Sub(Hand(), start)), 0.5f) << "the hand walked on";
    EXPECT_EQ(crate->GetProperty(122).AsInt(), 1) << "held";
}

TEST_F(ActorGrips, ACarriedBodyDropsOnRelease) {
    for (int i = 0; i < 10; ++i) Step();
    actor.SetUpGrips();
    ASSERT_EQ(actor.AttachBody(1, 78, MakeCrate(MakeVec3(0.0f, 0.5f, 1.0f))), 1);
    for (int i = 0; i < 20; ++i) Step();
    const float heldAt = crate->GetPosition().z;
    EXPECT_GT(heldAt, 0.5f) << "carried at the left hand";
    EXPECT_EQ(actor.DetachByKey(5), 0) << "no object at that key";
    EXPECT_EQ(actor.DetachByKey(1), 1);
    EXPECT_TRUE(actor.m_aAttachments.empty());
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionBoxInertia) << "its own motion back";
    EXPECT_EQ(figure->FindGripEntry(1)->body, nullptr);
    for (int i = 0; i < 45; ++i) Step();
    EXPECT_LT(crate->GetPosition().z, heldAt - 0.4f) << "it fell";
    EXPECT_LT(crate->GetPosition().z, 0.2f) << "down to the floor";
}

TEST_F(ActorGrips, TheRagdollsHitZonesWeighTheHeadTrunkPelvisAndLimbs) {
    for (int i = 0; i < 10; ++i) Step();
    actor.BuildHitZones();
    const CharacterController::RagdollBoneSet& s = figure->ragdollBones;
    ASSERT_GE(s.head, 0);
    const struct {
        int32_t bone;
        float weight;
    } zones[] = {{s.head, 1.0f},
                 {s.spineCount > 0 ? s.spine[0] : -1, 1.0f},
                 {s.pelvis, 0.8f},
                 {s.limbs[CharacterController::RagdollBoneSet::kHand][1], 0.2f},
                 {s.limbs[CharacterController::RagdollBoneSet::kThigh][0], 0.2f}};
    for (const auto& z : zones) {
        if (z.bone < 0) continue;
        EXPECT_TRUE(actor.HasHitZone(z.bone)) << z.bone;
        EXPECT_FLOAT_EQ(actor.GetHitZoneWeight(z.bone), z.weight) << z.bone;
    }
    const size_t n = actor.m_aHitZones.size();
    actor.BuildHitZones();
    EXPECT_EQ(actor.m_aHitZones.size(), n) << "built once";
    // The zone nearest a point by the head bone is the head's.
    Vec4 axis, head;
    figure->GetBonePositionAndAxis(s.head, axis, head);
    float d = -1.0f;
    EXPECT_EQ(actor.FindNearestHitZone(MakeVec3(head.x + 2.0f, head.y, head.z), &d), s.head);
    EXPECT_NEAR(d, 2.0f, 0.01f);
}

// A soldier on the demo figure, as her aim sees it through the game's tables: the people population offers the
// soldier's own hit zones at their bones (those its zone test passes), a ray's hit on a zone's ragdoll body names
// that zone, and the threat test per zone picks the marker's state.
TEST_F(ActorGrips, HerAimTakesASoldiersOwnHitZonesAtTheirBonesAndTheirThreat) {
    for (int i = 0; i < 10; ++i) Step();
    const PlayerServicesTable savedServices = g_PlayerServices;
    g_PlayerServices.actorZoneTest = [](const CActor* a, int32_t z) { return IsActorZoneAimable(*a, z) ? 1 : 0; };
    g_PlayerServices.actorThreatTest = [](const CActor* a, int32_t z) { return IsActorThreatAtZone(*a, z) ? 1 : 0; };
    CActorManager* m = GetActorManager();
    m->Reset();
    CActor* guard = CreateNpcActor(ActorType_Cindral, "Guard", 7);
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->m_pController, nullptr);
    guard->m_pController->m_pCharacter = figure;
    guard->BuildHitZones();
    ASSERT_GE(guard->m_aHitZones.size(), 4u);
    const CharacterController::RagdollBoneSet& s = figure->ragdollBones;
    const int32_t limb = s.limbs[CharacterController::RagdollBoneSet::kThigh][0];
    int32_t notAZone = 0;
    while (guard->HasHitZone(notAZone)) ++notAZone;
    ASSERT_LT(notAZone, figure->GetBoneCount());
    guard->SetHitZoneWeight(limb, 0.0f);  // a zone a hit no longer counts at

    const struct {
        const char* what;
        int32_t zone;
        bool aimable, threat;
    } zones[] = {
        {"the head", s.head, true, true},
        {"the pelvis", s.pelvis, true, true},
        {"a zone of no weight", limb, false, false},
        {"a bone that is no zone", notAZone, false, false},
        {"past the skeleton", figure->GetBoneCount(), false, false},
        {"no zone: the soldier as a whole", -1, false, true},
    };
    for (const auto& z : zones) {
        EXPECT_EQ(IsActorZoneAimable(*guard, z.zone), z.aimable) << z.what;
        EXPECT_EQ(IsActorThreatAtZone(*guard, z.zone), z.threat) << z.what;
        EXPECT_EQ(Player::GetAimTargetState(AimTargetRecord{kAimTargetPerson, guard->handle, {}, z.zone, {}}),
                  z.threat ? 0 : 1)
            << z.what;
    }

    // The game's people population: the soldier's row gives his zones that pass, each at its bone.
    const PlayerAimPopulations people = GamePlayerAimPopulations();
    auto offered = [&](std::vector<Vec3>* points) {
        Vec3 at[kMaxAimZones];
        for (int32_t row = 0; row < people.personCount(); ++row) {
            int32_t id = -1;
            const int32_t n = people.personZones(row, &id, at, kMaxAimZones);
            if (n == 0) continue;
            EXPECT_EQ(id, guard->handle);
            points->assign(at, at + n);
            return true;
        }
        return false;
    };
    std::vector<Vec3> points;
    ASSERT_TRUE(offered(&points));
    ASSERT_EQ(points.size(), guard->m_aHitZones.size() - 1) << "all but the zone of no weight";
    Vec4 axis, head;
    figure->GetBonePositionAndAxis(s.head, axis, head);
    EXPECT_NEAR(points[0].x, head.x, 1e-3f);
    EXPECT_NEAR(points[0].z, head.z, 1e-3f) << "the head's bone, not a height over the feet";

    // A ray meeting the pelvis's ragdoll body names the pelvis.
    GameRayHit hit{};
    hit.kind = kGameRayHitCharacter;
    hit.objectWords[0] = guard->handle;
    hit.bodyPart = -1;
    hit.object = figure->GetRagdollBodyOfBone(s.pelvis);
    ASSERT_NE(hit.object, nullptr);
    EXPECT_EQ(AimTargetOfHit(hit).zone, s.pelvis);

    // A friend of hers, and a dead soldier, are no threat; the dead one is no longer offered.
    guard->m_eType = ActorType_Engineer;
    EXPECT_FALSE(IsActorThreatAtZone(*guard, s.head)) << "an engineer is her friend";
    guard->m_eType = ActorType_Cindral;
    guard->m_fHealth = 0.0f;
    EXPECT_FALSE(IsActorThreatAtZone(*guard, s.head));
    EXPECT_FALSE(offered(&points));

    guard->m_pController->m_pCharacter = nullptr;
    m->Reset();
    g_PlayerServices = savedServices;
}

TEST_F(ActorGrips, TheBodySetUpArmsHerOnceFromHerKit) {
    for (int i = 0; i < 5; ++i) Step();
    SetUpActorBody(actor);
    EXPECT_NE(figure->FindGripEntry(0), nullptr);
    EXPECT_FALSE(actor.m_aHitZones.empty());
    ASSERT_EQ(actor.m_iWeaponKind, 7);
    EXPECT_EQ(actor.m_iMagazineRounds, 12);
    actor.CountShot(5);
    // Lent her character again, she keeps her magazine, zones and kit.
    const size_t zones = actor.m_aHitZones.size();
    SetUpActorBody(actor);
    EXPECT_EQ(actor.m_iMagazineRounds, 7);
    EXPECT_EQ(actor.m_aHitZones.size(), zones);
    EXPECT_EQ(actor.m_aInventory.size(), 5u) << "the pistol, the ZEPT, the mask, the air tank, the rounds";
}

TEST(ActorHitZones, TheTableSetsGetsAndRemovesByBoneKey) {
    CActor a;
    EXPECT_EQ(a.FindNearestHitZone(MakeVec3(0, 0, 0), nullptr), -1) << "no character";
    EXPECT_EQ(a.SetHitZoneWeight(-1, 1.0f), 0);
    EXPECT_EQ(a.SetHitZoneWeight(4, 0.5f), 1);
    EXPECT_EQ(a.SetHitZoneWeight(9, 0.2f), 1);
    EXPECT_EQ(a.SetHitZoneWeight(4, 0.7f), 1);  // overwritten, not added
    ASSERT_EQ(a.m_aHitZones.size(), 2u);
    EXPECT_FLOAT_EQ(a.GetHitZoneWeight(4), 0.7f);
    EXPECT_FLOAT_EQ(a.GetHitZoneWeight(5), 0.0f);
    a.RemoveHitZone(4);
    EXPECT_FALSE(a.HasHitZone(4));
    EXPECT_TRUE(a.HasHitZone(9));
}

TEST(ActorHeldPlacement, RowsByModelActorTypeAndGrip) {
    const struct {
        const char* model;
        int32_t type, key, style;
        Vec4 offset;
        float rotationW;
    } rows[] = {
        {"LP5", ActorType_Player, 0, -1, {0.15f, 0.03f, 0.03f, 0}, 1.0f},
        {"ShotGun", ActorType_Cindral, 0, -1, {0.29f, 0.05f, 0.015f, 0}, 1.0f},
        {"assault_riffle", ActorType_Engineer, 1, -1, {0.29f, 0.05f, -0.015f, 0}, 1.0f},
        {"ShotGun", ActorType_Incidental, 0, -1, {0, 0, 0, 0}, 1.0f},  // only soldiers and engineers hold it so
        {"object_aihandgun", ActorType_Cindral, 0, -1, {0.12f, 0.03f, 0.03f, 0}, std::cos(0.25f * 3.14159265f)},
        // y a quarter, z a half, then x a twentieth of a turn back: w = sin(pi / 20) / sqrt(2).
        {"anything", ActorType_Cindral, 2, 0, {0.0225f, 0.1425f, 0, 0}, std::sin(0.05f * 3.14159265f) * 0.70710678f},
        {"anything", ActorType_Cindral, 2, 1, {0.035f, 0.1425f, 0, 0}, std::sin(0.05f * 3.14159265f) * 0.70710678f},
        {"anything", ActorType_Player, 6, -1, {0.05f, 0, 0.06f, 0}, std::cos(0.25f * 3.14159265f)},
        {nullptr, ActorType_Cindral, 0, -1, {0, 0, 0, 0}, 1.0f},
    };
    for (const auto& r : rows) {
        const HeldPlacement p = GetHeldPlacement(r.model, r.type, r.key, r.style);
        EXPECT_NEAR(p.offset.x, r.offset.x, 1e-6f) << (r.model ? r.model : "none") << " " << r.key;
        EXPECT_NEAR(p.offset.y, r.offset.y, 1e-6f) << (r.model ? r.model : "none") << " " << r.key;
        EXPECT_NEAR(p.offset.z, r.offset.z, 1e-6f) << (r.model ? r.model : "none") << " " << r.key;
        EXPECT_NEAR(std::fabs(p.rotation.w), std::fabs(r.rotationW), 1e-5f) << (r.model ? r.model : "none") << " " << r.key;
        const float l = p.rotation.x * p.rotation.x + p.rotation.y * p.rotation.y + p.rotation.z * p.rotation.z +
                        p.rotation.w * p.rotation.w;
        EXPECT_NEAR(l, 1.0f, 1e-5f);
    }
}

using ActorInventory = ActorRecords;

TEST_F(ActorInventory, TheMagazineEmptiesByTheShotsFiredAndReloadsFromTheStock) {
    // Marra's set "Player Default": the pistol (12 a clip), the ZEPT, the mask, the air tank and 24 rounds (the
    // fifth entry); the guard's: the shotgun (8 a magazine) and 16 shells.
    const struct {
        int32_t type, record, weaponKind, magazine, stock;
        size_t entries;
        int32_t rounds;  // the entry of the rounds
    } cases[] = {{ActorType_Player, kMarraRecord, 7, 12, 24, 5, 4}, {ActorType_Cindral, kGuardRecord, 6, 8, 16, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        actor.ClearInventory();
        MakeActor(c.type, c.record);
        ASSERT_EQ(actor.BuildInventory(), 1);
        EXPECT_EQ(actor.BuildInventory(), 0) << "built once";
        ASSERT_EQ(actor.m_aInventory.size(), c.entries);
        ASSERT_TRUE(actor.ArmFromInventory());
        EXPECT_EQ(actor.m_iWeaponKind, c.weaponKind);
        EXPECT_EQ(actor.m_iMagazineRounds, c.magazine);
        // Every bullet the actor fires takes a round; an empty magazine stays empty.
        const GameRayHit none{};
        for (int32_t i = 1; i <= c.magazine + 2; ++i) {
            ASSERT_TRUE(actor.FireBullet(MakeVec3(0, 0, -150), MakeVec3(0, 0, -150), MakeVec3(0, 1, 0), none));
            EXPECT_EQ(actor.m_iMagazineRounds, std::max(c.magazine - i, 0));
        }
        EXPECT_EQ(actor.ReloadFromInventory(), c.magazine);
        EXPECT_EQ(actor.m_iMagazineRounds, c.magazine);
        EXPECT_EQ(actor.GetEntryCount(c.rounds), c.stock - c.magazine);
        EXPECT_EQ(actor.ReloadFromInventory(), 0) << "a full magazine takes nothing";
        actor.CountShot(3);
        EXPECT_EQ(actor.ReloadFromInventory(), std::min(3, c.stock - c.magazine));
        EXPECT_EQ(actor.GetEntryCount(c.rounds), std::max(c.stock - c.magazine - 3, 0));
        // Another ammunition kind's shots keep the magazine.
        const int32_t before = actor.m_iMagazineRounds;
        actor.m_iAmmoKind = 1;
        EXPECT_EQ(actor.CountShot(1), before);
    }
}

// The controller's magazine is the clip of its pawn's ammunition definition (the guard's shotgun: 8), 1 without a
// weapon; the tactics reload at 0.3 of it, truncated; a reset of the weapon state refills it, and without a weapon
// keeps the rounds in hand as the magazine.
TEST_F(ActorInventory, TheControllersMagazineIsItsPawnsClipAndAResetRefillsIt) {
    MakeActor(ActorType_Cindral, kGuardRecord);
    ASSERT_EQ(actor.BuildInventory(), 1);
    ASSERT_TRUE(actor.ArmFromInventory());
    CAIController c;
    c.SetPawn(&actor);
    EXPECT_EQ(c.GetMagazineSize(), 8);
    c.m_iAmmo = 2;
    c.ResetWeaponState();
    EXPECT_EQ(c.m_iAmmo, 8);
    EXPECT_EQ(c.m_iMagazineSize, 8);
    EXPECT_EQ(c.GetScaledMagazineSize(), 2);
    actor.m_iWeaponKind = 0;
    EXPECT_EQ(c.GetMagazineSize(), 1);
    c.m_iAmmo = 5;
    c.ResetWeaponState();
    EXPECT_EQ(c.m_iAmmo, 5);
    EXPECT_EQ(c.m_iMagazineSize, 5);
    c.m_iMagazineSize = 1;
    EXPECT_EQ(c.GetScaledMagazineSize(), 0);
    c.SetPawn(nullptr);
}

TEST_F(ActorInventory, ListEntriesCountAndUseTheirStock) {
    // A set of the mask (usable), the pistol (not usable) both without a count, and 5 shells.
    QenInventory set;
    const uint32_t mask = 12;  // "Breathing mask"
    ASSERT_EQ(map.m_items[mask].words[kItemDefClassWord], 12u);
    const uint32_t shells = uint32_t(map.m_items.size() - 2);
    ASSERT_EQ(map.m_items[shells].words[kItemDefClassWord], 2u);
    set.items = {{mask, 0, 4}, {1, 0, 0}, {shells, 5, 0}};
    map.m_inventories.push_back(set);
    map.m_npcs[kGuardRecord].words[kQenNpcInventoryWord + 2] = uint32_t(map.m_inventories.size() - 1);
    map.m_npcs[kGuardRecord].words[kQenNpcInventoryWord + 3] = 99;  // no such set: nothing
    MakeActor(ActorType_Cindral, kGuardRecord);
    EXPECT_EQ(actor.GetEntryCount(0), 0) << "not built";
    ASSERT_EQ(actor.BuildInventory(), 1);
    ASSERT_EQ(actor.m_aInventory.size(), 5u);
    const int32_t counts[] = {1, 16, 1, -1, 5};  // the kit's shotgun, shells, then the set's
    for (int i = 0; i < 5; ++i) EXPECT_EQ(actor.m_aInventory[size_t(i)].m_iCount, counts[i]) << i;
    EXPECT_EQ(actor.GetEntryCount(3), 1) << "unlimited";
    EXPECT_EQ(actor.GetEntryCount(9), 0);
    EXPECT_EQ(actor.UseInventoryEntry(3, 4), 1) << "unlimited stays";
    EXPECT_EQ(actor.UseInventoryEntry(4, 7), 0) << "never below 0";
    EXPECT_EQ(actor.CountUsableInventory(), 2) << "the shells of the kit and the mask";
    EXPECT_EQ(actor.CountEntriesOfClass(1), 2);
    EXPECT_EQ(actor.FindEntryOfClass(2, 1), 3);
    EXPECT_EQ(actor.FindEntryOfClass(3, 1), -1);
    int32_t count = 0, extra = 0;
    EXPECT_EQ(actor.GetInventoryItem(1, &count, &extra, true), int32_t(mask));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(extra, 4);
    EXPECT_EQ(actor.GetEntryCount(2), 0) << "consumed";
    EXPECT_EQ(actor.GetInventoryItem(1, &count, &extra, false), -1);
    actor.MarkInventoryChanged();
    EXPECT_EQ(actor.m_bInventoryChanged, 1);
    // The throw range of the last carried object: its item's ammunition-kind value x 100, 250 without one.
    EXPECT_FLOAT_EQ(actor.GetCarriedRange(), 250.0f);
    map.m_items[mask].words[kItemDefAmmoKindWord] = 6;
    actor.m_iCarriedCount = 1;
    actor.m_aiCarriedEntry[0] = 2;
    EXPECT_FLOAT_EQ(actor.GetCarriedRange(), 600.0f);
    EXPECT_FALSE(actor.HasCarriedObject()) << "its uid is in no map";
}

TEST_F(ActorInventory, CartridgesMagazinesAndRangeByWeaponAndAmmunition) {
    const struct {
        int32_t weaponKind, ammoKind;
        const char *cartridge, *magazine;
    } rows[] = {{5, 0, "Cartridge_AR", nullptr}, {5, 4, "Cartridge_AR", nullptr}, {6, 0, "Cartridge_SS", nullptr},
                {7, 2, "Cartridge_AP", "Magazine_AP"}, {7, 3, "Cartridge_RF", "Magazine_RF"},
                {7, 4, "Cartridge_HE", "Magazine_HE"}, {7, 9, nullptr, nullptr}, {3, 2, nullptr, nullptr}};
    for (const auto& r : rows) {
        actor.m_iWeaponKind = r.weaponKind;
        actor.SelectAmmoType(r.ammoKind);
        EXPECT_EQ(actor.m_iAmmoKind, r.ammoKind);
        EXPECT_STREQ(GetItemTypeName(actor.m_iCartridgeItem), r.cartridge) << r.weaponKind << " " << r.ammoKind;
        EXPECT_STREQ(GetItemTypeName(actor.m_iMagazineItem), r.magazine) << r.weaponKind << " " << r.ammoKind;
    }
    actor.m_iWeaponKind = 6;
    actor.m_iAmmoKind = int32_t(kDemoShellType);
    EXPECT_FLOAT_EQ(actor.GetWeaponRange(), 3000.0f) << "the shotgun's 30 m";
    actor.m_iWeaponKind = 5;
    EXPECT_FLOAT_EQ(actor.GetWeaponRange(), 10000.0f) << "no ammunition item";
    // The front point of a shotgun 29 along b, 2.5 along a and -7 along b x a.
    const Vec3 f = GetWeaponFrontPoint(MakeVec3(1, 2, 3), MakeVec3(0, 0, 1), MakeVec3(1, 0, 0), 6);
    EXPECT_NEAR(f.x, 30.0f, 1e-4f);
    EXPECT_NEAR(f.y, 2.0f + 7.0f, 1e-4f);
    EXPECT_NEAR(f.z, 5.5f, 1e-4f);
    EXPECT_EQ(GetWeaponSidePoint(MakeVec3(1, 2, 3), MakeVec3(0, 0, 1), MakeVec3(1, 0, 0), 5).x, 1.0f);
}

TEST(ActorMuzzleLight, ShowsForTheFlashFramesInTheLightTable) {
    g_ZWLiveMap = nullptr;
    ResetLightSet();
    // Frames of 1/30 s the light stays on after the shot: the flash object's eighth of a second, the one frame of
    // the kinds that flash with particles.
    const struct {
        int32_t weaponKind, framesLit;
    } rows[] = {{3, 3}, {0, 3}, {7, 0}, {6, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.weaponKind);
        CActor a;
        a.m_iId = 101;
        a.m_iWeaponKind = r.weaponKind;
        const Vec3 muzzle = MakeVec3(10, 20, -150), aim = MakeVec3(0, 1, 0);
        a.ShowMuzzleFlash(muzzle, aim, MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
        ASSERT_EQ(a.m_iMuzzleLight, kMuzzleLightFirstRecord) << "the highest record below the region lights";
        const LightRecord& l = g_LightSet.records[a.m_iMuzzleLight];
        EXPECT_FALSE(l.flags & kLightFlagOff);
        EXPECT_EQ(l.kind, kLightOmni);
        EXPECT_EQ(l.viewMask, 0xFFFFFFFFu) << "drawn in every view";
        EXPECT_FLOAT_EQ(l.position.y, 20.0f);
        EXPECT_FLOAT_EQ(l.outerRadius, 150.0f);
        a.ShowMuzzleFlash(muzzle, aim, MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
        EXPECT_EQ(a.m_iMuzzleLight, kMuzzleLightFirstRecord) << "a second shot keeps its record";
        float reach = l.outerRadius;
        for (int32_t f = 0; f < r.framesLit; ++f) {
            a.UpdateMuzzleFlash(kStep);
            ASSERT_EQ(a.m_iMuzzleLight, kMuzzleLightFirstRecord) << "frame " << f;
            EXPECT_LT(l.outerRadius, reach) << "it shrinks";
            reach = l.outerRadius;
        }
        a.UpdateMuzzleFlash(kStep);
        EXPECT_EQ(a.m_iMuzzleLight, -1) << "gone";
        EXPECT_TRUE(l.flags & kLightFlagOff);
    }
    // No muzzle-flash object: nothing at all; every record in use: a shot without light.
    CActor none;
    none.m_uMuzzleFlashContent = 0xFFFFFFFFu;
    none.ShowMuzzleFlash(MakeVec3(0, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
    EXPECT_EQ(none.m_iMuzzleLight, -1);
    for (int32_t i = 1; i < kLightSetRecords; ++i) g_LightSet.records[i].flags &= ~kLightFlagOff;
    CActor busy;
    busy.m_iId = 102;
    busy.ShowMuzzleFlash(MakeVec3(0, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, -1), MakeVec3(1, 0, 0));
    EXPECT_EQ(busy.m_iMuzzleLight, -1);
    ResetLightSet();
}

// Between shots a shooter of the sonic rounds (ammunition kind 1) keeps its light lit at its weapon's front point
// while the player's weapon value (her pistol's charge) x 2/3 is above 0, reaching that value x 0.08 x 150; the
// weapon's frame is the record of the item in hand. Another kind, or no charge, puts the light out; without a record
// to stand at, the light record is held but not lit.
float s_glowWeaponValue = 0.0f;

TEST_F(ActorRecords, ASonicShootersGlowStandsAtItsWeaponsFrontWhileTheChargeLasts) {
    ResetLightSet();
    const ActorBulletHooks saved = g_ActorBulletHooks;
    g_ActorBulletHooks.playerWeaponValue = +[] { return s_glowWeaponValue; };
    map.SelectArea(0);
    // Her pistol: forward +x, up -z (so its right is +y).
    const int pistol = map.AddContent({0, 0, -1, 0}, 0, 0, {100, 0, -50, 0}, {1, 0, 0, 0}, 0);
    ASSERT_GE(pistol, 0);
    const struct {
        int32_t ammoKind;
        float value;
        bool held, lit;
    } rows[] = {{1, 0.9f, true, true}, {1, 0.0f, false, false}, {0, 0.9f, false, false}, {1, -0.5f, false, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.ammoKind << " value " << r.value);
        CActor a;
        a.m_iId = 100;
        a.m_iWeaponKind = 7;
        a.m_iAmmoKind = r.ammoKind;
        a.contentIndex = pistol;
        s_glowWeaponValue = r.value;
        a.UpdateMuzzleFlash(kStep);
        EXPECT_EQ(a.m_iMuzzleLight != -1, r.held);
        if (!r.held) continue;
        const LightRecord& l = g_LightSet.records[a.m_iMuzzleLight];
        EXPECT_EQ(!(l.flags & kLightFlagOff), r.lit);
        // Kind 7's front point: 12 along the forward, -5 along forward x up.
        EXPECT_NEAR(l.position.x, 112.0f, 1e-3f);
        EXPECT_NEAR(l.position.y, -5.0f, 1e-3f);
        EXPECT_NEAR(l.position.z, -50.0f, 1e-3f);
        EXPECT_NEAR(l.outerRadius, r.value * 0.6666667f * 0.08f * 150.0f, 1e-3f);
        // The charge spent, it goes out and the record is free again.
        s_glowWeaponValue = 0.0f;
        a.UpdateMuzzleFlash(kStep);
        EXPECT_EQ(a.m_iMuzzleLight, -1);
        EXPECT_TRUE(l.flags & kLightFlagOff);
    }
    // No item in hand: the record is held, nothing is lit.
    CActor bare;
    bare.m_iId = 101;
    bare.m_iAmmoKind = 1;
    s_glowWeaponValue = 0.9f;
    bare.UpdateMuzzleFlash(kStep);
    ASSERT_NE(bare.m_iMuzzleLight, -1);
    EXPECT_TRUE(g_LightSet.records[bare.m_iMuzzleLight].flags & kLightFlagOff);
    bare.ReleaseMuzzleLight();
    g_ActorBulletHooks = saved;
    ResetLightSet();
}

// A body a soldier holds goes away and comes back (its region unloaded and loaded again): the step's notices, from
// its own thread, reach the soldier on the AI update's take; the lost body leaves his attachment unbound, the new one
// is bound to his grip at once, and notices of an item he does not hold change nothing.
int AdoptCrate(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->contentIndex = d->contentIndex;
    r->modelHandle = d->modelHandle;
    r->body = static_cast<PhysRigidBody*>(d->user);
    return 1;
}
void KeepCrate(PhysicsBodyRecord*) {}  // the fixture frees it

TEST_F(ActorGrips, TheStepsBodyNoticesUnbindAndRebindWhatASoldierHolds) {
    for (int i = 0; i < 10; ++i) Step();
    map.SelectArea(0);
    const int held = map.AddContent({0, 1, 0, 0}, 0, 0, {100, 0, -50, 0}, {1, 0, 0, 0}, 0);
    const int other = map.AddContent({0, 1, 0, 0}, 0, 0, {300, 0, -50, 0}, {1, 0, 0, 0}, 0);
    ASSERT_GE(held, 0);
    ASSERT_GE(other, 0);
    map.GetContent(held)->uid = map.NewContentUid(held);
    map.GetContent(other)->uid = map.NewContentUid(other);
    // The item was put away out of sight (its model hidden): the hand that takes it shows it.
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle model = CreateModelInstance();
    PublishModelInstance(model);
    ASSERT_EQ(SetModelInstanceHidden(model, 1), 1);
    map.GetContent(held)->modelInstance = uint32_t(model);
    PhysicsObjectDesc d = {};
    d.contentIndex = held;
    d.modelHandle = uint32_t(model);
    d.user = MakeCrate(MakeVec3(0.5f, 0.0f, 1.0f));
    ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, AdoptCrate, nullptr, nullptr, KeepCrate, &d), nullptr);
    ASSERT_EQ(GetContentRigidBody(held), crate);

    CActor* soldier = CreateNpcActor(ActorType_Cindral, "Soldier", kGuardRecord);
    ASSERT_TRUE(soldier && soldier->m_pController);
    soldier->m_pController->SetCharacter(figure);
    soldier->SetUpGrips();
    ASSERT_EQ(soldier->AttachObject(0, map.GetContent(held)->uid), 1);
    EXPECT_EQ(IsModelInstanceHidden(model), 0u);
    EXPECT_EQ(map.GetContent(held)->flags & 0x241u, 0x241u) << "held by an actor, bound";
    InstallContentBodyNotices();
    ASSERT_NE(g_ContentBodyHooks.contentBodyChanged, nullptr);

    const struct Case {
        const char* what;
        int content;
        bool made;
        int changed;
        bool heldAfter;
    } cases[] = {
        {"the body goes: unbound", held, false, 1, false},
        {"an item he does not hold", other, true, 0, false},
        {"the body is back: bound again", held, true, 1, true},
        {"the same body again: nothing to bind", held, true, 0, true},
        {"an item he does not hold goes", other, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread step([&] { g_ContentBodyHooks.contentBodyChanged(c.content, c.made ? crate : nullptr); });
        step.join();
        EXPECT_EQ(PendingContentBodyNoticeCount(), 1);
        EXPECT_EQ(TakeContentBodyNotices(), c.changed);
        ASSERT_EQ(soldier->m_aAttachments.size(), 1u);
        EXPECT_EQ(soldier->m_aAttachments[0].m_hHeld != 0, c.heldAfter);
    }
    // The level's end drops what was not taken.
    g_ContentBodyHooks.contentBodyChanged(held, nullptr);
    DropContentBodyNotices();
    EXPECT_EQ(TakeContentBodyNotices(), 0);
    EXPECT_NE(soldier->m_aAttachments[0].m_hHeld, 0);

    {
        PhysicsWriteScope lock;
        figure->ClearGripEntries();
    }
    soldier->m_aAttachments.clear();
    soldier->m_pController->SetCharacter(nullptr);
    ClearBodyRecords();
    g_ContentBodyHooks.contentBodyChanged = nullptr;
    ReleaseAllControllers();
    GetActorManager()->Reset();
    map.GetContent(held)->modelInstance = 0;
    DeleteModelInstance(model);
    FreeModelInstanceTable();
}

}  // namespace
