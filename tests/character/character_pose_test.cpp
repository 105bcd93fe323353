// Pose samples and held bodies: the alternating bone buffers that the physics upkeep flips and
// fills through the character seams, the sample queries, and bodies carried at a bone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "physics/body_records.h"
#include "character/character_hooks.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "models/instances/model_hooks.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_queries.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_graphs.h"

namespace {

constexpr char kPlayerSkeletonFile[] = "havokbehaviour/marra_m/characters/marra06_skeleton_WN.hkx";

float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Pelvis at the root, a spine 0.5 up and a head 0.3 above it, the spine turned a quarter about z.
BhvRef<BhvCharacterSetup> SmallSetup() {
    BhvRef<BhvSkeleton> skeleton = BhvMake<BhvSkeleton>();
    skeleton->boneNames = {"Pelvis", "Spine", "Head"};
    skeleton->parentIndices = {-1, 0, 1};
    skeleton->referencePose.resize(3);
    skeleton->referencePose[1].translation = Vec4{0.0f, 0.0f, 0.5f, 0.0f};
    skeleton->referencePose[1].rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    skeleton->referencePose[2].translation = Vec4{0.0f, 0.0f, 0.3f, 0.0f};
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = skeleton;
    return setup;
}

void Upkeep(CharacterController& c) {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    ASSERT_NE(h.skipTransforms, nullptr);
    if (h.skipTransforms(&c)) return;
    h.flipFrameParity(&c);
    h.copyTransforms(&c);
}

class CharacterPose : public ::testing::Test {
protected:
    void SetUp() override {
        g_PhysicsCharacterHooks = {};
        g_ModelAnimationHooks = {};
        InstallCharacterHooks();
    }
    void TearDown() override {
        g_PhysicsCharacterHooks = {};
        g_ModelAnimationHooks = {};
    }
};

TEST_F(CharacterPose, TheUpkeepFlipsTheBuffersAndSamplesTheCurrentOne) {
    CharacterController c;
    c.behaviourCharacter.setup = SmallSetup();
    c.behaviourCharacter.worldFromModel.translation = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    const uint32_t stamp = CharacterController::PoseStamp();
    Upkeep(c);
    ASSERT_EQ(c.boneCount, 3);
    EXPECT_EQ(c.poseBufferIndex, 1);
    EXPECT_EQ(g_ModelAnimationHooks.kitPoseStamp(), stamp + 1);

    const CharacterController::PoseSampleJob& job = c.poseSampleJob;
    EXPECT_EQ(job.owner, &c);
    EXPECT_EQ(job.boneCount, 3);
    EXPECT_EQ(job.positions, c.poseBuffers.positions[1].data());
    EXPECT_EQ(job.rotations, c.poseBuffers.rotations[1].data());
    EXPECT_STREQ(job.boneNames[2], "Head");
    EXPECT_FLOAT_EQ(job.rootGame.x, 100.0f);
    EXPECT_FLOAT_EQ(job.rootGame.y, 200.0f);
    EXPECT_FLOAT_EQ(job.rootGame.z, -300.0f);

    // Physics units x 100 with no sign change; the head sits 0.8 above the root.
    const Vec4 head = c.GetPoseBonePosition(2, true);
    EXPECT_FLOAT_EQ(head.x, 100.0f);
    EXPECT_FLOAT_EQ(head.y, 200.0f);
    EXPECT_FLOAT_EQ(head.z, 380.0f);
    const Vec4 physics = c.GetPoseBonePositionPhysics(2);
    EXPECT_FLOAT_EQ(physics.z, 3.8f);
    EXPECT_EQ(physics.w, 0.0f);
    // Rotations are stored conjugated; the negated query gives the world rotation back.
    const Vec4 spin = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    const Vec4 stored = c.GetPoseBoneRotation(1, true), world = c.GetPoseBoneRotationNegated(1);
    EXPECT_NEAR(stored.z, -spin.z, 1e-6f);
    EXPECT_NEAR(world.z, spin.z, 1e-6f);
    EXPECT_NEAR(world.w, spin.w, 1e-6f);

    // Moving the character and sampling again keeps the old sample as the previous one.
    c.behaviourCharacter.worldFromModel.translation = Vec4{1.0f, 2.0f, 4.0f, 0.0f};
    c.poseBuffers.boneFlags[0] = 7;
    Upkeep(c);
    EXPECT_EQ(c.poseBufferIndex, 0);
    EXPECT_EQ(c.poseBuffers.boneFlags[0], 0);  // cleared for each job
    EXPECT_FLOAT_EQ(c.GetPoseBonePosition(2, true).z, 480.0f);
    EXPECT_FLOAT_EQ(c.GetPoseBonePosition(2, false).z, 380.0f);
    EXPECT_FLOAT_EQ(c.GetPoseBonePosition(0, false).z, 300.0f);  // bone 0 has its own position sample
}

// The physics transform phase visits the player and then every non-player row.
CharacterController* g_upkeepCharacters[3] = {};

TEST_F(CharacterPose, ThePhysicsTransformPhaseSamplesEveryCharacterInTheWorld) {
    CharacterController player, soldier, removed;
    for (CharacterController* c : {&player, &soldier, &removed}) c->behaviourCharacter.setup = SmallSetup();
    g_upkeepCharacters[0] = &player;
    g_upkeepCharacters[1] = &soldier;
    g_upkeepCharacters[2] = &removed;
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(g_upkeepCharacters[0]); };
    g_PhysicsCharacterHooks.npcRowCount = [] { return 2; };
    g_PhysicsCharacterHooks.npcCharacterAt = [](int row) { return static_cast<void*>(g_upkeepCharacters[1 + row]); };
    removed.outOfWorld = true;
    const uint32_t stamp = CharacterController::PoseStamp();
    UpdatePhysicsTransforms();
    EXPECT_EQ(CharacterController::PoseStamp(), stamp + 2);
    const struct {
        const CharacterController* c;
        int32_t index, bones;
    } cases[] = {{&player, 1, 3}, {&soldier, 1, 3}, {&removed, 0, 0}};
    for (const auto& k : cases) {
        EXPECT_EQ(k.c->poseBufferIndex, k.index) << (k.c == &removed ? "removed" : "in the world");
        EXPECT_EQ(k.c->boneCount, k.bones) << (k.c == &removed ? "removed" : "in the world");
    }
    EXPECT_FLOAT_EQ(soldier.GetPoseBonePosition(2, true).z, 80.0f);
}

TEST_F(CharacterPose, OutOfTheWorldTheBuffersKeepTheirIndex) {
    CharacterController c;
    c.behaviourCharacter.setup = SmallSetup();
    Upkeep(c);
    c.outOfWorld = true;
    EXPECT_EQ(g_PhysicsCharacterHooks.skipTransforms(&c), 1);
    g_PhysicsCharacterHooks.flipFrameParity(&c);
    EXPECT_EQ(c.poseBufferIndex, 1);
    c.outOfWorld = false;
    EXPECT_EQ(g_PhysicsCharacterHooks.skipTransforms(&c), 0);
}

// The step's own sample lands in the buffers the index does not name, in game-scale positions and
// conjugated rotations; the current buffers keep what they hold.
TEST_F(CharacterPose, TheStepSampleFillsTheOtherBuffers) {
    CharacterController c;
    BhvQsTransform pose[2];
    pose[0].translation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    pose[1].translation = Vec4{0.5f, 0.0f, 1.5f, 0.0f};
    pose[1].rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    BhvQsTransform worldFromModel;
    worldFromModel.translation = Vec4{2.0f, 3.0f, 0.0f, 0.0f};
    worldFromModel.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    c.SamplePose(pose, 2, worldFromModel);
    ASSERT_EQ(c.boneCount, 2);
    const std::vector<Vec4>& p = c.poseBuffers.positions[1];
    const std::vector<Vec4>& r = c.poseBuffers.rotations[1];
    EXPECT_NEAR(p[1].x, 200.0f, 1e-3f);  // (0.5, 0) turned a quarter about z is (0, 0.5)
    EXPECT_NEAR(p[1].y, 350.0f, 1e-3f);
    EXPECT_NEAR(p[1].z, 150.0f, 1e-3f);
    // Half a turn in all; the sample holds its conjugate.
    EXPECT_NEAR(std::fabs(r[1].z), 1.0f, 1e-5f);
    EXPECT_NEAR(r[1].w, 0.0f, 1e-5f);
    EXPECT_NEAR(r[0].z, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(c.poseBuffers.positions[0][1].x, 0.0f, 1e-6f);  // the current buffer is untouched
    c.SamplePose(nullptr, 2, worldFromModel);                    // nothing to sample: nothing written
    EXPECT_NEAR(p[1].x, 200.0f, 1e-3f);
}

TEST_F(CharacterPose, QueriesOutsideTheSamplesGiveZeroPositionsAndIdentityRotations) {
    CharacterController bare;  // no setup at all
    CharacterController c;
    c.behaviourCharacter.setup = SmallSetup();
    c.behaviourCharacter.worldFromModel.translation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    // A turned character: bone 0's world rotation is not the identity, yet it reads as one.
    c.behaviourCharacter.worldFromModel.rotation = BhvQuatFromAxisAngle(MakeVec3(1, 0, 0), 0.5f);
    Upkeep(c);
    const struct {
        const CharacterController* controller;
        int32_t bone;
        bool positionZero;
        bool rotationIdentity;
    } cases[] = {
        {&c, 0, false, true},  // bone 0: a position sample, never a zero rotation
        {&c, 1, false, false}, {&c, -1, true, true}, {&c, 3, true, true},
        {&c, 1000, true, true}, {&bare, 1, true, true}, {&bare, 0, true, true},
    };
    for (const auto& k : cases) {
        for (bool current : {true, false}) {
            const Vec4 p = k.controller->GetPoseBonePosition(k.bone, current);
            const Vec4 r = k.controller->GetPoseBoneRotation(k.bone, current);
            const bool zero = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && p.w == 0.0f;
            if (current || k.positionZero) {
                EXPECT_EQ(zero, k.positionZero) << k.bone;
            }
            const bool identity = r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 1.0f;
            if (current || k.rotationIdentity) {
                EXPECT_EQ(identity, k.rotationIdentity) << k.bone;
            }
            EXPECT_NE(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 0.0f) << k.bone;
        }
        const Vec4 n = k.controller->GetPoseBoneRotationNegated(k.bone);
        EXPECT_NE(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w, 0.0f) << k.bone;
    }
}

// --- Held bodies ---

class HeldBodies : public CharacterPose {
protected:
    void SetUp() override {
        CharacterPose::SetUp();
        world = PhysWorld::Create(PhysWorldSettings{});
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.01f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 5.0f;
        d.position = MakeVec3(0.0f, 0.0f, 1.0f);
        d.filterInfo = 7;
        crate = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(crate);
        c.behaviourCharacter.setup = SmallSetup();
        c.collisionGroup = 9;
    }
    void TearDown() override {
        c.ClearGripEntries();
        crate->Release();
        PhysWorld::Destroy(world);
        CharacterPose::TearDown();
    }
    PhysWorld* world = nullptr;
    PhysRigidBody* crate = nullptr;
    CharacterController c;
};

TEST_F(HeldBodies, GripAndReleaseTakeOverAndGiveBackTheBody) {
    c.AddGripEntry(3, -1);  // a missing bone makes no entry
    EXPECT_EQ(c.GripEntryCount(), 0);
    EXPECT_EQ(c.AttachHeldBody(3, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 0);
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionBoxInertia);  // untouched
    EXPECT_EQ(crate->GetCollisionFilterInfo(), 7u);
    EXPECT_EQ(crate->HasProperty(122), 0);

    c.AddGripEntry(3, 2);
    c.AddGripEntry(3, 1);  // the same key is re-aimed, not added
    ASSERT_EQ(c.GripEntryCount(), 1);
    CharacterController::GripEntry* e = c.FindGripEntry(3);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bone, 1);
    EXPECT_EQ(e->rotation.z, 1.0f);
    EXPECT_EQ(e->body, nullptr);
    EXPECT_EQ(c.FindGripEntry(4), nullptr);

    const Vec4 offset{0.1f, 0.0f, 0.0f, 0.0f}, rotation{0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(c.AttachHeldBody(3, crate, rotation, offset), 1);
    EXPECT_EQ(e->body, crate);
    EXPECT_EQ(e->offset.x, 0.1f);
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionKeyframed);
    EXPECT_EQ(crate->GetCollisionFilterInfo(), (9u << 16) | 10u);
    EXPECT_EQ(crate->GetProperty(122).AsInt(), 1);
    // Attaching again (a re-bind) keeps the motion the body had before it was first held.
    EXPECT_EQ(c.AttachHeldBody(3, crate, rotation, offset), 1);

    for (uint32_t key : {147u, 150u, 159u}) crate->AddProperty(key, PhysPropertyValue(1));
    crate->AddProperty(160, PhysPropertyValue(1));
    EXPECT_EQ(c.ReleaseHeldBody(3), 1);
    EXPECT_EQ(c.ReleaseHeldBody(3), 0);  // nothing held any more
    EXPECT_EQ(c.ReleaseHeldBody(4), 0);  // no such entry
    EXPECT_EQ(e->body, nullptr);
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionBoxInertia);
    EXPECT_EQ(crate->GetCollisionFilterInfo(), 13u);
    for (uint32_t key = 147; key <= 159; ++key) EXPECT_EQ(crate->HasProperty(key), 0) << key;
    EXPECT_EQ(crate->HasProperty(122), 0);
    EXPECT_EQ(crate->HasProperty(160), 1);  // not a manipulation key

    // Given its motion back, the crate falls again.
    const float z = crate->GetPosition().z;
    for (int i = 0; i < 10; ++i) world->Step(1.0f / 30.0f);
    EXPECT_LT(crate->GetPosition().z, z - 0.05f);
}

// The two look-ups over the grip entries, one case after the other on the same list.
TEST_F(HeldBodies, GripLookUpsByKeyAndByBody) {
    PhysRigidBody* const none = nullptr;
    int32_t key = -7;
    // No entries: none, 0, the out key untouched (also with no body).
    EXPECT_EQ(c.FindGripEntry(0), nullptr);
    EXPECT_EQ(c.FindGripEntryByBody(crate, &key), 0);
    EXPECT_EQ(c.FindGripEntryByBody(none, &key), 0);
    EXPECT_EQ(key, -7);

    c.AddGripEntry(5, 1);
    c.AddGripEntry(6, 2);
    ASSERT_EQ(c.AttachHeldBody(5, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    struct Case {
        const char* what;
        const PhysRigidBody* body;
        int answer;
        int32_t keyAfter;
    };
    PhysRigidBody* other = reinterpret_cast<PhysRigidBody*>(&key);  // never held, only compared
    const Case held[] = {
        {"the held body", crate, 1, 5},
        {"a body bound to no entry", other, 0, -7},
        {"no body: the first empty entry, the second", none, 1, 6},
    };
    for (const Case& k : held) {
        key = -7;
        EXPECT_EQ(c.FindGripEntryByBody(k.body, &key), k.answer) << k.what;
        EXPECT_EQ(key, k.keyAfter) << k.what;
    }
    EXPECT_EQ(c.FindGripEntryByBody(crate, nullptr), 1) << "no out key asked for";

    // Released, the body is found no more while its key still finds the entry.
    ASSERT_EQ(c.ReleaseHeldBody(5), 1);
    key = -7;
    EXPECT_EQ(c.FindGripEntryByBody(crate, &key), 0);
    EXPECT_EQ(key, -7);
    ASSERT_NE(c.FindGripEntry(5), nullptr);
    EXPECT_EQ(c.FindGripEntry(5)->key, 5);
    EXPECT_EQ(c.FindGripEntryByBody(none, &key), 1);
    EXPECT_EQ(key, 5) << "the first entry is empty now";
}

// A body set aside (its record retired) first leaves every grip that holds it, the player's and the step rows'
// characters' alike, two grips of one character included; other grips stay. Asked with no body, nothing is
// released (the look-up would answer an empty grip).
PhysRigidBody* s_retiredCrate = nullptr;
CharacterController* s_player = nullptr;
CharacterController* s_row = nullptr;
int AdoptCrate(PhysicsBodyRecord* r, const PhysicsObjectDesc*) {
    r->body = s_retiredCrate;
    r->modelHandle = 4242;
    return 1;
}

TEST_F(HeldBodies, ABodySetAsideLeavesEveryGripThatHoldsIt) {
    CharacterController row;
    row.behaviourCharacter.setup = SmallSetup();
    row.collisionGroup = 10;
    c.AddGripEntry(0, 1);
    c.AddGripEntry(1, 2);
    c.AddGripEntry(2, 3);
    row.AddGripEntry(0, 1);
    ASSERT_EQ(c.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    ASSERT_EQ(c.AttachHeldBody(1, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    ASSERT_EQ(row.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    CharacterController* both[] = {&c, &row};
    EXPECT_EQ(ReleaseBodyFromCharacters(nullptr, both, 2), 0);
    EXPECT_EQ(c.FindGripEntry(0)->body, crate);

    const PhysicsCharacterHooks saved = g_PhysicsCharacterHooks;
    InstallCharacterPoseHooks();
    s_player = &c, s_row = &row, s_retiredCrate = crate;
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(s_player); };
    g_PhysicsCharacterHooks.npcRowCount = [] { return 1; };
    g_PhysicsCharacterHooks.npcCharacterAt = [](int) { return static_cast<void*>(s_row); };
    PhysicsObjectDesc d = {};
    const int records = GetBodyRecordCount();
    ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, AdoptCrate, nullptr, nullptr, nullptr, &d), nullptr);
    RetireBodyRecord(crate);
    EXPECT_EQ(c.FindGripEntry(0)->body, nullptr);
    EXPECT_EQ(c.FindGripEntry(1)->body, nullptr) << "the second grip of the same character";
    EXPECT_EQ(row.FindGripEntry(0)->body, nullptr) << "a character of the step rows";
    EXPECT_NE(c.FindGripEntry(2), nullptr) << "the empty grip stays";
    EXPECT_EQ(crate->HasProperty(122), 0) << "no longer marked held";
    StepBodyRecords(0.0f);  // the retired record goes (it does not own the crate)
    EXPECT_EQ(GetBodyRecordCount(), records);
    g_PhysicsCharacterHooks = saved;
    g_BodyReleaseHooks = {};
    row.ClearGripEntries();
}

// An actor's content link ends only when a grip of its controller holds the content's body: asked with the body a
// grip holds (1, the link gone), with one no grip holds or with none while an empty grip exists (0, the link
// kept). A content body set aside ends the links of the actors whose grips hold it, not the others'.
int AdoptLinkedCrate(PhysicsBodyRecord* r, const PhysicsObjectDesc*) {
    r->body = s_retiredCrate;
    r->contentIndex = 7;
    return 1;
}

TEST_F(HeldBodies, AContentLinkEndsOnlyWhenAGripHoldsTheContentsBody) {
    CActor actor{};
    actor.contentIndex = 7;
    c.AddGripEntry(0, 1);
    c.AddGripEntry(1, 2);
    EXPECT_EQ(EndContentLinkIfHeld(actor, &c, nullptr), 0) << "a content without a body";
    EXPECT_EQ(EndContentLinkIfHeld(actor, &c, crate), 0) << "not held";
    EXPECT_EQ(EndContentLinkIfHeld(actor, nullptr, crate), 0) << "no controller";
    EXPECT_EQ(actor.contentIndex, 7);
    ASSERT_EQ(c.AttachHeldBody(1, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    EXPECT_EQ(EndContentLinkIfHeld(actor, &c, nullptr), 0) << "asked with none while grip 0 is empty";
    EXPECT_EQ(actor.contentIndex, 7);
    EXPECT_EQ(EndContentLinkIfHeld(actor, &c, crate), 1);
    EXPECT_EQ(actor.contentIndex, -1);
    EXPECT_EQ(EndContentLinkIfHeld(actor, &c, crate), 0) << "no link left";

    // Through the retire: the player holds the crate and is linked to it; a row's actor is linked to it without
    // holding it.
    CharacterController row;
    row.behaviourCharacter.setup = SmallSetup();
    CActorManager* actors = GetActorManager();
    actors->Reset();
    ReleaseAllControllers();
    ActorCharacterRecord record{&c};
    CActor* player = actors->CreateActor(ActorType_Player, "Marra");
    player->character = &record;
    player->contentIndex = 7;
    CActor* npc = CreateNpcActor(ActorType_Cindral, "Guard", 0);
    ASSERT_NE(npc, nullptr);
    npc->m_pController->SetCharacter(&row);
    npc->contentIndex = 7;
    const PhysicsCharacterHooks saved = g_PhysicsCharacterHooks;
    InstallCharacterPoseHooks();
    s_player = &c, s_row = &row, s_retiredCrate = crate;
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(s_player); };
    g_PhysicsCharacterHooks.npcRowCount = [] { return 1; };
    g_PhysicsCharacterHooks.npcCharacterAt = [](int) { return static_cast<void*>(s_row); };
    PhysicsObjectDesc d = {};
    ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, AdoptLinkedCrate, nullptr, nullptr, nullptr, &d), nullptr);
    RetireBodyRecord(crate);
    EXPECT_EQ(player->contentIndex, -1) << "the holder's link ends";
    EXPECT_EQ(npc->contentIndex, 7) << "an actor that does not hold it keeps its link";
    EXPECT_EQ(c.FindGripEntry(1)->body, nullptr);
    StepBodyRecords(0.0f);
    g_PhysicsCharacterHooks = saved;
    g_BodyReleaseHooks = {};
    npc->m_pController->SetCharacter(nullptr);
    actors->Reset();
    ReleaseAllControllers();
}

TEST_F(HeldBodies, StoppingAndClearingLeaveNoHeldBodyBehind) {
    c.AddGripEntry(0, 1);
    c.AddGripEntry(1, 2);
    ASSERT_EQ(c.AttachHeldBody(1, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    crate->SetLinearVelocity(MakeVec3(1, 2, 3));
    crate->SetAngularVelocity(MakeVec3(0, 0, 2));
    c.StopHeldBodies();
    EXPECT_EQ(Distance(crate->GetLinearVelocity(), MakeVec3(0, 0, 0)), 0.0f);
    EXPECT_EQ(Distance(crate->GetAngularVelocity(), MakeVec3(0, 0, 0)), 0.0f);
    // Leaving the world stops them too.
    crate->SetLinearVelocity(MakeVec3(1, 2, 3));
    c.RemoveFromWorld();
    EXPECT_EQ(Distance(crate->GetLinearVelocity(), MakeVec3(0, 0, 0)), 0.0f);
    c.AddToWorld();

    c.ClearGripEntries();
    EXPECT_EQ(c.GripEntryCount(), 0);
    EXPECT_EQ(crate->HasProperty(122), 0);
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionBoxInertia);
    c.AddGripEntry(0, 1);  // the list is usable again
    EXPECT_EQ(c.GripEntryCount(), 1);
}

TEST_F(HeldBodies, TheDriveReachesNearTargetsByKeyframingAndFarOnesAtOnce) {
    c.behaviourCharacter.worldFromModel.translation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    Upkeep(c);
    Upkeep(c);  // both buffers hold the pose
    const float dt = 1.0f / 30.0f;
    const struct {
        const char* what;
        int32_t bone;
        Vec3 start;
        float maxLinear;
        uint8_t outOfWorld;
        Vec3 target;
        bool placed;  // moved at once rather than given a velocity
    } cases[] = {
        // Bone 1 is turned a quarter about z: the offset (0.1, 0, 0) points along y.
        {"near", 1, {0.0f, 0.05f, 1.45f, 0}, 200.0f, 0, {0.0f, 0.1f, 1.5f, 0}, false},
        {"far", 1, {5.0f, 0.0f, 1.5f, 0}, 10.0f, 0, {0.0f, 0.1f, 1.5f, 0}, true},
        // Bone 0 rotates as the identity (never a zero quaternion).
        {"root", 0, {0.1f, 0.0f, 0.95f, 0}, 200.0f, 0, {0.1f, 0.0f, 1.0f, 0}, false},
        {"out of the world", 1, {0.2f, 0.0f, 0.0f, 0}, 200.0f, 1, {0.0f, 0.1f, 0.0f, 0}, false},
    };
    for (const auto& k : cases) {
        c.AddGripEntry(0, k.bone);
        c.outOfWorld = k.outOfWorld != 0;
        ASSERT_EQ(c.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0.1f, 0.0f, 0.0f, 0.0f}), 1);
        // The first drive of a newly gripped body puts it in the hand (its own test below); the held body's drive
        // is the one after it.
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        crate->SetTransform(PhysTransform{k.start, Vec4{0, 0, 0, 1}});
        crate->SetLinearVelocity(MakeVec3(0, 0, 0));
        crate->SetMaxLinearVelocity(k.maxLinear);
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        if (k.placed) {
            EXPECT_LT(Distance(crate->GetPosition(), k.target), 1e-5f) << k.what;
        } else {
            EXPECT_LT(Distance(crate->GetPosition(), k.start), 1e-6f) << k.what;  // not moved yet
            world->Step(dt);
            EXPECT_LT(Distance(crate->GetPosition(), k.target), 1e-3f) << k.what;
        }
        const Vec4 r = crate->GetRotation();
        EXPECT_TRUE(std::isfinite(r.x + r.y + r.z + r.w)) << k.what;
        EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, 1e-4f) << k.what;
        c.outOfWorld = false;
    }
}

// A body just gripped (a weapon a new character takes over at a death among them) is put at the hand and at rest, near
// or far, moving or not: keyframed there it would take the way's speed in one step and keep it once let go. The
// next drive keyframes it again.
TEST_F(HeldBodies, ANewlyGrippedBodyIsPutAtTheHandAtRest) {
    c.behaviourCharacter.worldFromModel.translation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    Upkeep(c);
    Upkeep(c);
    const float dt = 1.0f / 30.0f;
    const Vec3 target{0.0f, 0.1f, 1.5f, 0};  // bone 1 with the offset (0.1, 0, 0), as above
    const struct {
        const char* what;
        Vec3 start, velocity;
        bool taken;  // taken over from another grip of the character
    } cases[] = {
        {"lying 0.7 m below, still", {0.0f, 0.1f, 0.8f, 0}, {0, 0, 0, 0}, false},
        {"far, falling", {3.0f, 0.0f, 0.2f, 0}, {0, 0, -4.0f, 0}, false},
        {"taken over from the other hand", {0.0f, 0.3f, 1.2f, 0}, {1.0f, 0, 0, 0}, true},
    };
    for (const auto& k : cases) {
        c.ClearGripEntries();
        c.AddGripEntry(0, 1);
        c.AddGripEntry(1, 2);
        crate->SetTransform(PhysTransform{k.start, Vec4{0, 0, 0, 1}});
        crate->SetLinearVelocity(k.velocity);
        crate->SetMaxLinearVelocity(200.0f);
        if (k.taken) ASSERT_EQ(c.AttachHeldBody(1, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
        ASSERT_EQ(c.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0.1f, 0.0f, 0.0f, 0.0f}), 1);
        if (k.taken) c.FindGripEntry(1)->body = nullptr;  // handed over: the other grip no longer drives it
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        EXPECT_LT(Distance(crate->GetPosition(), target), 1e-5f) << k.what;
        EXPECT_EQ(Distance(crate->GetLinearVelocity(), MakeVec3(0, 0, 0)), 0.0f) << k.what;
        EXPECT_EQ(Distance(crate->GetAngularVelocity(), MakeVec3(0, 0, 0)), 0.0f) << k.what;
        world->Step(dt);
        EXPECT_LT(Distance(crate->GetPosition(), target), 1e-5f) << k.what << ": still in the hand";
        // Keyframed from then on: moved off the hand, the next drive gives it the way back as a speed.
        crate->SetTransform(PhysTransform{MakeVec3(0.0f, 0.1f, 1.45f), Vec4{0, 0, 0, 1}});
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        EXPECT_NEAR(crate->GetLinearVelocity().z, 0.05f / dt, 1e-2f) << k.what;
        // Let go at rest in the hand: it keeps no speed of its gripping.
        crate->SetTransform(PhysTransform{target, Vec4{0, 0, 0, 1}});
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        ASSERT_EQ(c.ReleaseHeldBody(0), 1);
        EXPECT_LT(Distance(crate->GetLinearVelocity(), MakeVec3(0, 0, 0)), 1e-4f) << k.what;
    }
}

TEST_F(HeldBodies, TheDriveRunsInsideTheWritingStep) {
    Upkeep(c);
    c.AddGripEntry(0, 1);
    ASSERT_EQ(c.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    // The step holds the lock as writer while it drives held bodies; the drive takes it again.
    PhysicsWriteScope step;
    c.DriveHeldBody(*c.FindGripEntry(0), 1.0f / 30.0f);
    EXPECT_EQ(GetPhysicsWorldLock().ReaderCount(), 0);
}

// A crate held at the player's right hand while a clip raises the arm over 60 steps.
TEST_F(HeldBodies, ACrateAtTheRightHandFollowsTheRaisedArm) {
    std::string error;
    BhvRef<BhvResource> file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerSkeletonFile), error);
    ASSERT_TRUE(file) << error;
    BhvRef<BhvCharacterSetup> setup = BhvRef<BhvCharacterSetup>::Share(file->FindObject<BhvCharacterSetup>());
    if (!setup) {
        setup = BhvMake<BhvCharacterSetup>();
        setup->animationSkeleton = BhvRef<BhvSkeleton>::Share(file->FindObject<BhvSkeleton>());
    }
    ASSERT_TRUE(setup->animationSkeleton);
    const BhvSkeleton& skeleton = *setup->animationSkeleton;
    c.behaviourCharacter.setup = setup;
    const int32_t hand = skeleton.FindBone("Bip01 R Hand"), arm = skeleton.FindBone("Bip01 R UpperArm");
    ASSERT_GE(hand, 0);
    ASSERT_GE(arm, 0);

    // The clip: the reference pose with the upper arm swung by up to 100 degrees.
    const int32_t bones = skeleton.BoneCount(), frames = 61;
    std::vector<BhvQsTransform> samples;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t b = 0; b < bones; ++b) {
            BhvQsTransform t = skeleton.referencePose[size_t(b)];
            if (b == arm)
                t.rotation = BhvQuatMul(t.rotation, BhvQuatFromAxisAngle(MakeVec3(0, 1, 0), 1.745f * float(f) / 60.0f));
            samples.push_back(t);
        }
    BhvRef<BhvAnimation> clip = BhvMake<BhvAnimation>();
    ASSERT_EQ(clip->EncodeKeys(samples, frames, bones), 1);
    BhvGeneratorOutput output(bones, 0, 0, 0, 0, 0);
    c.behaviourCharacter.generatedPose = &output;
    c.behaviourCharacter.worldFromModel.translation = Vec4{0.0f, 0.0f, 1.0f, 0.0f};

    const float dt = 1.0f / 30.0f;
    const Vec4 offset{0.05f, 0.0f, 0.0f, 0.0f};
    auto handTarget = [&]() {
        const Vec4 p = c.GetPoseBonePositionPhysics(hand), q = c.GetPoseBoneRotationNegated(hand);
        const Vec3 o = BhvQuatRotate(q, MakeVec3(offset.x, offset.y, offset.z));
        return MakeVec3(p.x + o.x, p.y + o.y, p.z + o.z);
    };
    clip->SampleTracks(0.0f, output.Pose(), bones);
    Upkeep(c);
    Upkeep(c);
    c.AddGripEntry(0, hand);
    crate->SetTransform(PhysTransform{handTarget(), Vec4{0, 0, 0, 1}});
    ASSERT_EQ(c.AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, offset), 1);
    const Vec3 start = handTarget();
    float worst = 0.0f;
    for (int32_t step = 1; step < frames; ++step) {
        clip->SampleTracks(float(step) * dt, output.Pose(), bones);
        Upkeep(c);
        c.DriveHeldBody(*c.FindGripEntry(0), dt);
        world->Step(dt);
        worst = std::fmax(worst, Distance(crate->GetPosition(), handTarget()));
    }
    EXPECT_GT(Distance(handTarget(), start), 0.3f);  // the hand did travel
    EXPECT_LT(worst, 0.05f);                          // one step behind at most

    ASSERT_EQ(c.ReleaseHeldBody(0), 1);
    EXPECT_EQ(crate->GetMotionType(), kPhysMotionBoxInertia);
}

// --- Seams ---

TEST_F(CharacterPose, TrackedBonesAndTheBodyListComeFromTheRagdoll) {
    std::string error;
    BhvRef<BhvResource> file;
    BhvRagdollInstance* ragdoll = LoadPlayerRagdoll(file, error);
    ASSERT_NE(ragdoll, nullptr) << error;
    BhvRagdollDriver driver(ragdoll);
    CharacterController c;
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    PhysRigidBody* list[64] = {};
    EXPECT_EQ(h.trackedBoneBody(&c, 0), nullptr);  // no ragdoll
    EXPECT_EQ(h.ragdollBodies(&c, list, 64), 0);

    c.behaviourCharacter.ragdollDriver = &driver;
    int32_t mapped = -1, unmapped = -1;
    FirstMappedAndUnmappedBones(*ragdoll, mapped, unmapped);
    ASSERT_GE(mapped, 0);
    const struct {
        int16_t pelvis, head;
        int which;
        PhysRigidBody* body;
    } cases[] = {
        {int16_t(mapped), -1, 0, ragdoll->BodyOfBone(mapped)},
        {int16_t(mapped), -1, 1, nullptr},  // a missing second bone
        {-1, int16_t(mapped), 1, ragdoll->BodyOfBone(mapped)},
        {-1, int16_t(mapped), 0, nullptr},
        {int16_t(unmapped), int16_t(mapped), 0, nullptr},
        {int16_t(mapped), int16_t(mapped), 2, nullptr},
    };
    for (const auto& k : cases) {
        c.pelvisBone = k.pelvis;
        c.headBone = k.head;
        EXPECT_EQ(h.trackedBoneBody(&c, k.which), k.body) << k.pelvis << " " << k.head << " " << k.which;
    }

    const int n = ragdoll->RigidBodyCount();
    ASSERT_GT(n, 2);
    EXPECT_EQ(h.ragdollBodies(&c, list, 64), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(list[i], ragdoll->RigidBody(i)) << i;
    PhysRigidBody* two[3] = {};
    EXPECT_EQ(h.ragdollBodies(&c, two, 2), n);  // the count it has, written up to the room given
    EXPECT_EQ(two[1], ragdoll->RigidBody(1));
    EXPECT_EQ(two[2], nullptr);
}

TEST_F(CharacterPose, AnInstancePosedByACharacterTakesItsCentreFromTheSamples) {
    Vec4 centre{};
    {
        CharacterController c;
        c.behaviourCharacter.setup = SmallSetup();
        c.behaviourCharacter.worldFromModel.translation = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
        c.BindModelInstance(41);
        EXPECT_EQ(g_ModelAnimationHooks.skeletonCentre(41, centre), 0);  // nothing sampled yet
        Upkeep(c);
        EXPECT_EQ(g_ModelAnimationHooks.skeletonCentre(40, centre), 0);  // not bound
        ASSERT_EQ(g_ModelAnimationHooks.skeletonCentre(41, centre), 1);
        // Bones from z 3.0 to 3.8: the centre 3.4 up, in game units with z negated.
        EXPECT_FLOAT_EQ(centre.x, 100.0f);
        EXPECT_FLOAT_EQ(centre.y, 200.0f);
        EXPECT_FLOAT_EQ(centre.z, -340.0f);
        EXPECT_FLOAT_EQ(centre.w, 40.0f);
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(41), &c);
    }
    EXPECT_EQ(CharacterController::ModelInstanceCharacter(41), nullptr);  // gone with its controller
    EXPECT_EQ(g_ModelAnimationHooks.skeletonCentre(41, centre), 0);
}

TEST_F(CharacterPose, PartModelsFollowOneSkeletonAtATimeAndGoWithTheirController) {
    CharacterController a;
    {
        CharacterController b;
        a.BindModelInstance(50);
        a.BindPartModel(51);
        a.BindPartModel(52);
        a.BindPartModel(52);  // bound once
        EXPECT_EQ(a.BoundPartModels().size(), 2u);
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(51), &a);
        b.BindPartModel(52);  // taken over: a lets it go
        b.BindPartModel(50);  // a's own instance too
        EXPECT_EQ(a.BoundPartModels().size(), 1u);
        EXPECT_EQ(a.modelInstance.handle, 0);
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(52), &b);
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(50), &b);
        a.UnbindPartModel(52);  // not a's: b keeps it
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(52), &b);
        a.UnbindPartModel(51);
        EXPECT_EQ(CharacterController::ModelInstanceCharacter(51), nullptr);
        a.BindPartModel(51);
    }
    EXPECT_EQ(CharacterController::ModelInstanceCharacter(52), nullptr);  // gone with b
    EXPECT_EQ(CharacterController::ModelInstanceCharacter(50), nullptr);
    EXPECT_EQ(CharacterController::ModelInstanceCharacter(51), &a);
}

}  // namespace
