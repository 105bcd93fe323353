#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_penetration.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kBhvModifiersPi = 3.14159265f;
// The foot IK's ground probe through a physics world.
struct WorldRaycast : BhvRaycastInterface {
    PhysWorld* world = nullptr;
    bool castRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) override {
        PhysClosestRayCollector hit;
        world->CastRay(PhysRayInput{Vec3FromVec4(from), Vec3FromVec4(to), 0}, hit);
        if (!hit.HasHit()) return false;
        fraction = hit.Hit().fraction;
        normal = Vec4{hit.Hit().normal.x, hit.Hit().normal.y, hit.Hit().normal.z, 0};
        return true;
    }
};

class BhvModifiers : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        humanoid = MakeHumanoidSkeleton();
        BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
        setup->animationSkeleton = humanoid;
        setup->ragdollSkeleton = MakeRagdollSkeleton();
        character.setup = setup;
        raycast.world = world;
        character.raycastInterface = &raycast;
        context.character = &character;
        context.world = world;
        output = BhvGeneratorOutput(kHumanoidBoneCount, kRagdollBoneCount, 0, 0, 0, 0);
        Generate();
    }
    // A step's output before the modifiers: the reference pose standing still.
    void Generate() {
        output.ClearForStep();
        for (int32_t bone = 0; bone < kHumanoidBoneCount; ++bone) output.Pose()[bone] = humanoid->referencePose[size_t(bone)];
        output.MarkWritten(BhvGeneratorOutput::kTrackPose);
        output.WorldFromModel() = BhvIdentityTransform();
        output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel);
    }
    BhvQsTransform ModelBone(const char* name) {
        BhvPose pose(humanoid.Get());
        pose.SetLocalPose(output.Pose(), kHumanoidBoneCount);
        return pose.ModelBone(humanoid->FindBone(name));
    }
    int16_t Bone(const char* name) { return humanoid->FindBone(name); }

    BhvRef<BhvSkeleton> humanoid;
    BhvCharacter character;
    WorldRaycast raycast;
    BhvContext context;
    BhvGeneratorOutput output;
};

TEST_F(BhvModifiers, RagdollControlsWriteTheirTracks) {
    BhvKeyframeBonesModifier keyframed;
    keyframed.keyframedBonesList = {0, 3, 40, 16};
    keyframed.Modify(context, output);
    ASSERT_EQ(output.KeyframedBoneCount(), 3);  // the bone past the ragdoll is left out
    EXPECT_EQ(output.KeyframedBones()[2], 16);

    BhvPoweredRagdollControlsModifier powered;
    powered.controlData.maxForce = 250.0f;
    powered.worldFromModelModeData.mode = kBhvWorldFromModelModeCompute;
    powered.worldFromModelModeData.poseMatchingBone1 = 4;
    powered.boneWeights.assign(kRagdollBoneCount - 1, 0.1f);
    powered.Modify(context, output);
    EXPECT_TRUE(output.IsWritten(BhvGeneratorOutput::kTrackPoweredRagdollControls));
    EXPECT_EQ(output.PoweredControls().maxForce, 250.0f);
    EXPECT_EQ(output.PoweredBoneWeights()[3], 0.1f);
    EXPECT_EQ(output.PoweredBoneWeights()[kRagdollBoneCount - 1], 1.0f);
    EXPECT_TRUE(output.IsWritten(BhvGeneratorOutput::kTrackWorldFromModelMode));
    EXPECT_EQ(output.WorldFromModelMode().mode, kBhvWorldFromModelModeCompute);
    EXPECT_EQ(output.WorldFromModelMode().poseMatchingBone1, 4);

    BhvRigidBodyRagdollControlsModifier rigid;
    rigid.controlData.durationToBlend = 1.0f;
    for (int16_t bone = 0; bone < kRagdollBoneCount; ++bone)
        if (bone != 5) rigid.bones.push_back(bone);
    rigid.Modify(context, output);
    EXPECT_TRUE(output.IsWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls));
    EXPECT_EQ(output.RigidBodyControls().durationToBlend, 1.0f);
    EXPECT_EQ(output.RigidBodyBoneWeights()[4], 1.0f);
    EXPECT_EQ(output.RigidBodyBoneWeights()[5], 0.0f);

    BhvFootIkControlsModifier controls;
    controls.gains.groundAscendingGain = 0.7f;
    controls.Modify(context, output);
    EXPECT_TRUE(output.IsWritten(BhvGeneratorOutput::kTrackFootIkControls));
    EXPECT_EQ(output.FootIkControls().gains.groundAscendingGain, 0.7f);

    // A character without a ragdoll gets no ragdoll controls.
    BhvGeneratorOutput noRagdoll(kHumanoidBoneCount, 0, 0, 0, 0, 0);
    powered.Modify(context, noRagdoll);
    rigid.Modify(context, noRagdoll);
    EXPECT_FALSE(noRagdoll.IsWritten(BhvGeneratorOutput::kTrackPoweredRagdollControls));
    EXPECT_FALSE(noRagdoll.IsWritten(BhvGeneratorOutput::kTrackRigidBodyRagdollControls));
}

TEST_F(BhvModifiers, FootIkPlantsAFootOnARaisedStep) {
    Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
    Add(PhysCreateBox(MakeVec3(0.25f, 0.5f, 0.075f), 0.001f), kPhysMotionFixed, MakeVec3(-0.30f, 0, 0.075f));  // under the left foot
    BhvFootIkModifier ik;
    for (const char* side : {"L", "R"}) {
        BhvFootIkModifier::Leg leg;
        leg.hipIndex = Bone((std::string("Bip01 ") + side + " Thigh").c_str());
        leg.kneeIndex = Bone((std::string("Bip01 ") + side + " Calf").c_str());
        leg.ankleIndex = Bone((std::string("Bip01 ") + side + " Foot").c_str());
        ik.legs.push_back(leg);
    }
    ik.gains.onOffGain = 0.2f;
    ik.gains.groundAscendingGain = 0.35f;
    ik.gains.groundDescendingGain = 0.3f;
    ik.gains.footRaisedGain = 0.2f;
    ik.Finish();
    ik.Activate(context);

    const Vec4 hip = ModelBone("Bip01 L Thigh").translation;
    ik.Modify(context, output);
    EXPECT_GT(ik.errorOut, 0.05f);  // the step is not reached yet
    for (int step = 0; step < 90; ++step) {
        Generate();
        ik.Modify(context, output);
    }
    const BhvQsTransform left = ModelBone("Bip01 L Foot"), right = ModelBone("Bip01 R Foot");
    EXPECT_NEAR(left.translation.z, 0.08f + 0.15f, 0.01f);
    EXPECT_NEAR(left.translation.x, -0.10f, 0.01f);
    EXPECT_NEAR(right.translation.z, 0.08f, 1e-3f);
    EXPECT_NEAR(std::fabs(left.rotation.w), 1.0f, 1e-4f);  // the foot stays flat
    EXPECT_NEAR(ModelBone("Bip01 L Thigh").translation.z, hip.z, 1e-5f);
    EXPECT_NEAR(ik.errorOut, 0.0f, 0.01f);
    EXPECT_EQ(output.FootIkControls().errorOut, ik.errorOut);

    // Without a ground probe the feet go back to the animation.
    character.raycastInterface = nullptr;
    for (int step = 0; step < 90; ++step) {
        Generate();
        ik.Modify(context, output);
    }
    EXPECT_NEAR(ModelBone("Bip01 L Foot").translation.z, 0.08f, 0.01f);
}

TEST_F(BhvModifiers, LookAtTurnsTheHeadWithinItsLimit) {
    struct Case {
        float degrees;  // of the target off the model's forward
        bool on;
        float expected;
    } cases[] = {
        {30.0f, true, 30.0f},
        {90.0f, true, 60.0f},
        {-45.0f, true, 45.0f},
        {30.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        BhvLookAtModifier look;
        look.headIndex = Bone("Bip01 Head");
        look.neckIndex = Bone("Bip01 Neck");
        look.headForwardHS = Vec4{0, 1, 0, 0};
        look.limitAngleDegrees = 60.0f;
        look.onGain = look.offGain = 0.2f;
        look.isOn = c.on;
        const float a = c.degrees * kBhvModifiersPi / 180.0f;
        look.targetWS = Vec4{5.0f * std::sin(a), 5.0f * std::cos(a), 1.60f, 1.0f};
        look.Activate(context);
        for (int step = 0; step < 120; ++step) {
            Generate();
            look.Modify(context, output);
        }
        const Vec3 forward = BhvQuatRotate(ModelBone("Bip01 Head").rotation, MakeVec3(0, 1, 0));
        EXPECT_NEAR(std::acos(std::fmin(1.0f, forward.y)) * 180.0f / kBhvModifiersPi, c.expected, 1.0f);
        if (c.expected > 0.0f) {
            EXPECT_EQ(forward.x > 0.0f, c.degrees > 0.0f);  // toward the target's side
        }
    }
}

TEST_F(BhvModifiers, HandIkPlacesTheHandAndTurnsItsBack) {
    BhvHandIkModifier ik;
    BhvHandIkModifier::Hand hand;
    hand.shoulderIndex = Bone("Bip01 L UpperArm");
    hand.shoulderSiblingIndex = Bone("Bip01 LUpArmTwist");
    hand.elbowIndex = Bone("Bip01 L Forearm");
    hand.elbowSiblingIndex = Bone("Bip01 L ForeTwist");
    hand.wristIndex = Bone("Bip01 L Hand");
    hand.backHandNormalLS = Vec4{0, -1, 0, 0};
    ik.hands.push_back(hand);
    ik.Finish();
    ik.Activate(context);

    // No control data: the arm keeps the animation.
    ik.Update(context, 1.0f / 30.0f);
    ik.Modify(context, output);
    EXPECT_NEAR(ModelBone("Bip01 L Hand").translation.x, -0.72f, 1e-5f);

    const Vec4 target{-0.50f, 0.30f, 1.30f, 0};
    Generate();
    BhvHandIkControlData& data = output.HandIk(0);
    data.targetPosition = target;
    data.targetNormal = Vec4{0, 0, 1, 0};
    data.positionOnFraction = 1.0f;
    data.normalOnFraction = 1.0f;
    output.HandIkOnFraction(0) = 1.0f;
    output.MarkWritten(BhvGeneratorOutput::kTrackHandIkControls);
    ik.Update(context, 1.0f / 30.0f);
    ik.Modify(context, output);

    const BhvQsTransform wrist = ModelBone("Bip01 L Hand");
    EXPECT_NEAR(wrist.translation.x, target.x, 1e-3f);
    EXPECT_NEAR(wrist.translation.y, target.y, 1e-3f);
    EXPECT_NEAR(wrist.translation.z, target.z, 1e-3f);
    EXPECT_NEAR(BhvQuatRotate(wrist.rotation, MakeVec3(0, -1, 0)).z, 1.0f, 1e-3f);
    // The twist bone under the elbow went along with the forearm.
    const BhvQsTransform elbow = ModelBone("Bip01 L Forearm"), twist = ModelBone("Bip01 L ForeTwist");
    EXPECT_NEAR(Vec3Length(Vec3Sub(Vec3FromVec4(twist.translation), Vec3FromVec4(elbow.translation))), 0.13f, 1e-4f);
    EXPECT_NEAR(ModelBone("Bip01 R Hand").translation.x, 0.72f, 1e-5f);
}

}  // namespace
