// A dead soldier's ragdoll pose kept as his character is released and taken up again: the demo soldier's character
// lies in its ragdoll on a floor; the pose is kept only for a dead body with no respawn left, lying in its ragdoll;
// the character reset at the kept pose starts its behaviour again lying as it lay, where it lay, and the pose is
// used once; a pose that does not fit is refused and dropped. Also the swim bubbles' trackers on the same
// character's limb bodies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "anim/position_trackers.h"
#include "app/core/file_layer.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/game_map.h"
#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr float kPoseStep = 1.0f / 30.0f;

class KeptRagdollPose : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetCutsceneAnimationNames(nullptr, 0);
        ResetBehaviourNameLists();
        SetDataRoot(QENTARA_DEMO_DIR);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
        world = PhysWorld::Create(PhysWorldSettings{});
        ASSERT_NE(world, nullptr);
        CreateCollisionFilter(world)->Release();
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(10.0f, 10.0f, 0.5f), 0.0f);
        d.position = MakeVec3(0.0f, 0.0f, -0.5f);
        d.motion = kPhysMotionFixed;
        floor = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(floor);
        {
            PhysicsWriteScope lock;
            const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
            body = std::make_unique<CharacterController>(world, "havokbehaviour\\Terrorist_SG", "Terrorist",
                                                         "characters\\Terrorist_Ragdoll_v02.hkx",
                                                         "characters\\Terrorist_Ragdoll_v02.hkx", 3, nullptr,
                                                         kGraphSetTerrorist, 2, at);
            ASSERT_TRUE(body->IsSetUp()) << "failure " << body->setUpFailure;
            body->AddToWorld();
            body->Reset(0.0f, at);
        }
        GetActorManager()->Reset();
        ReleaseAllControllers();
        soldier = CreateNpcActor(ActorType_Cindral, "Guard", 0);
        ASSERT_NE(soldier, nullptr);
        soldier->m_pController->SetCharacter(body.get());
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        {
            PhysicsWriteScope lock;
            if (body) body->RemoveFromWorld();
            body.reset();
            if (floor) {
                world->RemoveBody(floor);
                floor->Release();
            }
        }
        CharacterController::ReleaseSharedData();  // the shared set-ups and ragdoll templates hold bodies
        PhysWorld::Destroy(world);
        SetDataRoot("");
    }
    void Step(int n) {
        for (int i = 0; i < n; ++i) {
            PhysicsWriteScope lock;
            WriteNoWaterInput(*body, input);
            ASSERT_EQ(body->PhysicsStep(input), 1);
            world->Step(kPoseStep);
        }
    }
    // The body knocked into its ragdoll and left to lie still.
    void LieDown() {
        Step(5);
        {
            PhysicsWriteScope lock;
            for (int32_t i = 0; i < 3; ++i) body->regionUnderPoint[i] = 5;  // over the map: the ragdoll may start
            ASSERT_EQ(body->RequestEvent(9), 1);  // into the ragdoll
        }
        for (int i = 0; i < 60 && body->currentState != 7; ++i) Step(1);
        ASSERT_EQ(body->currentState, 7);
        Step(45);
    }
    PhysWorld* world = nullptr;
    PhysRigidBody* floor = nullptr;
    std::unique_ptr<CharacterController> body;
    CharacterStepInput input{};
    CActor* soldier = nullptr;
};

TEST_F(KeptRagdollPose, ADeadSoldiersPoseIsKeptAndHisCharacterStartsAgainLyingInIt) {
    LieDown();
    ASSERT_FALSE(HasFatalFailure());
    // Only a dead body with no respawn left keeps its pose.
    soldier->m_iRespawnsLeft = 0;
    EXPECT_FALSE(soldier->StoreRagdollPose()) << "alive";
    soldier->m_fHealth = 0.0f;
    soldier->m_iRespawnsLeft = 1;
    EXPECT_FALSE(soldier->StoreRagdollPose()) << "a respawn is left";
    soldier->m_iRespawnsLeft = 0;
    ASSERT_TRUE(soldier->StoreRagdollPose());
    const int32_t bones = body->GetRagdollBoneCount();
    ASSERT_EQ(soldier->m_aRagdollPose.size(), size_t(bones) * 12u);
    std::vector<BhvQsTransform> lying(static_cast<size_t>(bones));
    BhvQsTransform at{};
    ASSERT_TRUE(body->GetRagdollPoseModelSpace(at, lying.data()));
    EXPECT_FLOAT_EQ(soldier->m_RagdollPoseHeader[0], at.translation.x);

    // The character leaves the ragdoll and stands elsewhere (another actor's use of it); the reset lays it down
    // again in the kept pose where the body lay, with its behaviour started afresh.
    {
        PhysicsWriteScope lock;
        body->Reset(1.0f, Vec4{3.0f, 2.0f, 0.0f, 0.0f});
        // What it did there left its bodies moving and free.
        for (PhysRigidBody* b : body->GetRagdollInstance()->RigidBodies()) {
            b->SetMotionType(kPhysMotionBoxInertia, 0, 0);
            b->SetLinearVelocity(MakeVec3(0.0f, 2.0f, -3.0f));
        }
    }
    ASSERT_TRUE(soldier->ResetCharacterAtPose());
    // It lies still in the pose, held there until its first step, not falling with the speeds of its last use.
    for (PhysRigidBody* b : body->GetRagdollInstance()->RigidBodies()) {
        EXPECT_EQ(b->GetMotionType(), kPhysMotionKeyframed);
        EXPECT_EQ(Vec3LengthSquared(b->GetLinearVelocity()), 0.0f);
    }
    EXPECT_TRUE(soldier->m_aRagdollPose.empty()) << "the pose is used once";
    EXPECT_NE(body->currentState, 7);
    const Vec4& t = body->behaviourCharacter.worldFromModel.translation;
    EXPECT_NEAR(t.x, at.translation.x, 1e-4f);
    EXPECT_NEAR(t.y, at.translation.y, 1e-4f);
    std::vector<BhvQsTransform> after(static_cast<size_t>(bones));
    body->GetRagdollInstance()->GetPoseModelSpace(after.data(), body->behaviourCharacter.worldFromModel);
    for (int32_t b = 0; b < bones; ++b) {
        EXPECT_NEAR(after[size_t(b)].translation.x, lying[size_t(b)].translation.x, 1e-3f) << b;
        EXPECT_NEAR(after[size_t(b)].translation.z, lying[size_t(b)].translation.z, 1e-3f) << b;
    }
    EXPECT_FALSE(soldier->ResetCharacterAtPose()) << "nothing kept any more";

    // A pose of another skeleton's size is refused and dropped.
    soldier->m_aRagdollPose.assign(12u * 3u, 0.0f);
    EXPECT_FALSE(soldier->ResetCharacterAtPose());
    EXPECT_TRUE(soldier->m_aRagdollPose.empty());
}

// The four swim-bubble points are trackers on the ragdoll bodies of the upper arms and thighs: each starts where its
// body is and follows it, in game units (x100, z negated) with its body's speed; above the water they are let go,
// and the purge then frees them.
TEST_F(KeptRagdollPose, TheSwimBubblesTrackTheirLimbsBodiesUntilTheWaterLetsThemGo) {
    QenMap map;
    ZWMap* const savedMap = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    QenCharacterPositionTrackerManager& trackers = GetCharacterTrackerManager();
    PurgePositionTrackers(trackers);
    const auto listed = [&trackers] {
        int n = 0;
        for (const PositionTrackerNode* node = trackers.list.first; node; node = node->next) ++n;
        return n;
    };
    const int before = listed();
    using Limb = CharacterController::RagdollBoneSet;
    const Limb& limbs = body->ragdollBones;
    const int32_t bones[4] = {limbs.limbs[Limb::kUpperArm][0], limbs.limbs[Limb::kUpperArm][1],
                              limbs.limbs[Limb::kThigh][0], limbs.limbs[Limb::kThigh][1]};
    soldier->StartBubbleEffects();
    EXPECT_EQ(soldier->m_bBubbleEffectsStarted, 1);
    EXPECT_EQ(listed(), before + 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(bones[i], 0) << i;
        KLPositionTracker* t = soldier->m_apBubbleTrackers[i];
        ASSERT_NE(t, nullptr) << i;
        PhysicsWriteScope lock;
        bool hasBody = false;
        const Vec4 at = body->GetBoneBodyPosition(bones[i], &hasBody);
        ASSERT_TRUE(hasBody);
        Vec4 p{};
        ASSERT_EQ(t->GetPosition(p), 1);
        EXPECT_NEAR(p.x, at.x * 100.0f, 0.05f) << i;
        EXPECT_NEAR(p.y, at.y * 100.0f, 0.05f) << i;
        EXPECT_NEAR(p.z, -at.z * 100.0f, 0.05f) << i;
        // Its body set moving: the tracker reports the motion in game units.
        PhysRigidBody* b = body->GetRagdollBodyOfBone(bones[i]);
        b->SetAngularVelocity(MakeVec3(0.0f, 0.0f, 0.0f));
        b->SetLinearVelocity(MakeVec3(0.5f, -1.0f, 2.0f));
        Vec4 v{};
        ASSERT_EQ(t->GetVelocity(v), 1);
        EXPECT_NEAR(v.x, 50.0f, 0.01f) << i;
        EXPECT_NEAR(v.y, -100.0f, 0.01f) << i;
        EXPECT_NEAR(v.z, -200.0f, 0.01f) << i;
    }
    // Started again (each already tracked): no second tracker.
    KLPositionTracker* const first = soldier->m_apBubbleTrackers[0];
    soldier->StartBubbleEffects();
    EXPECT_EQ(soldier->m_apBubbleTrackers[0], first);
    EXPECT_EQ(listed(), before + 4);

    // Out of the water (the soldier stands in no region: his head is not under any surface) the bubbles go with
    // their trackers, which the purge frees; letting go twice is harmless.
    soldier->m_iRegion = -1;
    soldier->UpdateSwimBubbles();
    EXPECT_EQ(soldier->m_bBubbleEffectsStarted, 0);
    for (KLPositionTracker* t : soldier->m_apBubbleTrackers) EXPECT_EQ(t, nullptr);
    soldier->ReleaseBubbleEffects();
    PurgePositionTrackers(trackers);
    EXPECT_EQ(listed(), before);
    g_ZWLiveMap = savedMap;
}

}  // namespace
