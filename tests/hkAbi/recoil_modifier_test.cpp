// The recoil modifier on a rig character: requests through "Recoil_Flag", the rise and fall of the
// weight, kind 3's jitter, the weaker kick while hanging, and graphs without the variable.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "character/character_cover.h"
#include "hkAbi/recoil_modifier.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

class Recoil : public ::testing::Test {
protected:
    void Request(int32_t kind) { rig.SetInt(kVarRecoilKind, kind); }
    void Step() {
        recoil->Update(rig.Context(), kDt);
        rig.ResetPose();
        recoil->Modify(rig.Context(), rig.output);
    }
    NodeRig rig{6, nullptr, {{kVarRecoilKind, kBhvVariableInt32}}};
    BhvRef<hkABIRecoilModifier> recoil = BhvMake<hkABIRecoilModifier>();
};

TEST(RecoilWeight, RisesToOneAndFallsToZero) {
    EXPECT_NEAR(RecoilWeight(0.0f, 0.1f, 0.2f), 0.0f, 1e-6f);
    EXPECT_NEAR(RecoilWeight(0.1f, 0.1f, 0.2f), 1.0f, 1e-6f);
    EXPECT_NEAR(RecoilWeight(0.2f, 0.1f, 0.2f), std::sin(3.14159265f * 0.75f), 1e-6f);
    EXPECT_NEAR(RecoilWeight(0.3f, 0.1f, 0.2f), 0.0f, 1e-6f);
}

TEST_F(Recoil, ARequestStartsARecoilAndANewOneRestartsIt) {
    recoil->Activate(rig.Context());
    Request(1);
    Step();
    EXPECT_EQ(hkABIBehavUtils::getVariableInt(kVarRecoilKind, rig.Context()), 0) << "the request is taken";
    EXPECT_NEAR(recoil->timeRemaining, 0.26f, 1e-6f);
    EXPECT_NEAR(recoil->recoilTime, kDt, 1e-6f);
    EXPECT_FLOAT_EQ(rig.output.HandIkOnFraction(0), 1.0f);
    EXPECT_NEAR(rig.output.HandIk(0).positionOnFraction, RecoilWeight(kDt, 0.1f, 0.16f), 1e-6f);
    EXPECT_FLOAT_EQ(rig.output.HandIk(0).targetPosition.w, 1.0f);
    Request(2);
    recoil->Update(rig.Context(), kDt);
    EXPECT_EQ(recoil->recoilTime, 0.0f);
    EXPECT_NEAR(recoil->timeRemaining, 0.3f, 1e-6f);
    // Without a further request the recoil runs out and the hand is left alone.
    for (int i = 0; i < 12; ++i) Step();
    rig.ResetPose();
    recoil->Update(rig.Context(), kDt);
    recoil->Modify(rig.Context(), rig.output);
    EXPECT_EQ(rig.output.HandIkOnFraction(0), 0.0f);
}

TEST_F(Recoil, KindThreeHoldsFullWeightWithRandomSides) {
    recoil->Activate(rig.Context());
    int positive[2] = {}, negative[2] = {};
    for (int shot = 0; shot < 16; ++shot) {
        Request(3);
        for (int i = 0; i < 3; ++i) {
            Step();
            EXPECT_FLOAT_EQ(rig.output.HandIk(0).positionOnFraction, 1.0f);
            // The hand's axes in the rig's reference pose are the world's: the kick is s along each.
            const Vec4 k = recoil->lastKick;
            EXPECT_NEAR(k.x, 0.01f, 1e-6f);
            for (int a = 0; a < 2; ++a) {
                const float v = a == 0 ? k.y : k.z;
                EXPECT_NEAR(std::fabs(v), 0.01f, 1e-6f);
                (v > 0 ? positive : negative)[a]++;
            }
        }
    }
    for (int a = 0; a < 2; ++a) EXPECT_TRUE(positive[a] > 0 && negative[a] > 0) << "axis " << a;
}

TEST_F(Recoil, HangingKicksAtFourTenths) {
    recoil->Activate(rig.Context());
    rig.SetInt(kBhvVarCurrentState, 113);
    Request(4);
    Step();
    EXPECT_NEAR(recoil->lastKick.x, 0.4f * 0.02f, 1e-6f);
    EXPECT_NEAR(recoil->lastKick.z, 0.4f * 0.02f, 1e-6f);
}

// While hanging the hand is taken from the controller's own skeleton, not from the pose being made: a hand
// sampled at (1, 2, 3.6) and turned a quarter about up kicks back along its own turned axes.
TEST_F(Recoil, HangingMeasuresTheKickFromTheControllersOwnSkeleton) {
    CharacterController& c = rig.controller;
    c.animationPartMap.hands = {2, 3};
    c.behaviourCharacter.setup = rig.Character().setup;
    BhvQsTransform world;
    world.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 1.5707964f);
    world.translation = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    std::vector<BhvQsTransform> pose(6);
    for (size_t b = 0; b < pose.size(); ++b) pose[b].translation = Vec4{0.0f, 0.0f, 0.2f * float(b), 0.0f};
    c.SamplePose(pose.data(), 6, world);
    c.poseBufferIndex ^= 1;  // the step's upkeep makes the new sample current
    recoil->Activate(rig.Context());
    rig.SetInt(kBhvVarCurrentState, 113);
    Request(4);
    Step();
    const float s = 0.4f * 0.02f;
    const BhvHandIkControlData& ik = rig.output.HandIk(0);
    // The hand's x axis now points along +y and its y axis along -x; its z axis stays up.
    EXPECT_NEAR(ik.targetPosition.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ik.targetPosition.y, 2.0f - s, 1e-5f);
    EXPECT_NEAR(ik.targetPosition.z, 3.6f - s, 1e-5f);
    EXPECT_NEAR(ik.targetNormal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ik.targetNormal.y, 0.0f, 1e-5f);
}

TEST_F(Recoil, OtherKindsAreTakenWithoutEffect) {
    recoil->Activate(rig.Context());
    for (int32_t kind : {7, -1, 5}) {
        Request(kind);
        Step();
        EXPECT_EQ(hkABIBehavUtils::getVariableInt(kVarRecoilKind, rig.Context()), 0) << kind;
        EXPECT_LE(recoil->timeRemaining, 0.0f) << kind;
        EXPECT_EQ(rig.output.HandIkOnFraction(0), 0.0f) << kind;
    }
}

TEST(RecoilWithoutTheVariable, TheGraphIsLeftAlone) {
    NodeRig rig;
    BhvRef<hkABIRecoilModifier> recoil = BhvMake<hkABIRecoilModifier>();
    recoil->Activate(rig.Context());
    recoil->Update(rig.Context(), kDt);
    recoil->Modify(rig.Context(), rig.output);
    EXPECT_EQ(recoil->timeRemaining, 0.0f);
    EXPECT_EQ(rig.output.HandIkOnFraction(0), 0.0f);
}

}  // namespace
