#include <gtest/gtest.h>

#include <cmath>

#include "platform/behaviour/bhv_ik.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"

namespace {

Vec3 Position(const BhvPose& pose, int32_t bone) {
    const Vec4& t = pose.ModelBone(bone).translation;
    return MakeVec3(t.x, t.y, t.z);
}

float Distance(const Vec3& a, const Vec3& b) { return Vec3Length(Vec3Sub(a, b)); }

struct Limb {
    const char* first;
    const char* second;
    const char* end;
    Vec3 hinge;
};

// The left leg bends about -x (the foot swings back); the left arm about z.
const Limb kLeg{"Bip01 L Thigh", "Bip01 L Calf", "Bip01 L Foot", MakeVec3(-1, 0, 0)};
const Limb kArm{"Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand", MakeVec3(0, 0, 1)};

BhvTwoBoneIk MakeIk(const BhvSkeleton& s, const Limb& limb) {
    BhvTwoBoneIk ik;
    ik.firstBone = s.FindBone(limb.first);
    ik.secondBone = s.FindBone(limb.second);
    ik.endBone = s.FindBone(limb.end);
    ik.hingeAxisLS = limb.hinge;
    return ik;
}

TEST(BhvTwoBoneIk, ReachesTargetsWithinReachExactly) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    struct Case {
        const Limb* limb;
        Vec3 target;  // model space
    } cases[] = {
        {&kLeg, MakeVec3(-0.10f, 0.0f, 0.20f)},    // knee bent, foot under the hip
        {&kLeg, MakeVec3(-0.10f, 0.30f, 0.30f)},   // foot forward (a step up)
        {&kLeg, MakeVec3(-0.30f, -0.20f, 0.25f)},  // out to the side and back
        {&kLeg, MakeVec3(-0.10f, 0.0f, 0.09f)},    // nearly straight
        {&kArm, MakeVec3(-0.40f, 0.30f, 1.50f)},   // reaching forward
        {&kArm, MakeVec3(-0.25f, 0.0f, 1.10f)},    // hand down by the hip
    };
    for (const Case& c : cases) {
        BhvPose pose(skeleton.Get());
        const BhvTwoBoneIk ik = MakeIk(*skeleton, *c.limb);
        const Vec3 rootBefore = Position(pose, ik.firstBone);
        const float upper = Distance(Position(pose, ik.secondBone), rootBefore);
        const float lower = Distance(Position(pose, ik.endBone), Position(pose, ik.secondBone));

        EXPECT_EQ(ik.Solve(pose, c.target), 1) << c.limb->end;
        EXPECT_LT(Distance(Position(pose, ik.endBone), c.target), 1e-4f) << c.limb->end << " " << c.target.z;
        // Bones keep their lengths; the limb's root stays put.
        EXPECT_NEAR(Distance(Position(pose, ik.secondBone), Position(pose, ik.firstBone)), upper, 1e-5f);
        EXPECT_NEAR(Distance(Position(pose, ik.endBone), Position(pose, ik.secondBone)), lower, 1e-5f);
        EXPECT_LT(Distance(Position(pose, ik.firstBone), rootBefore), 1e-6f);
    }
}

TEST(BhvTwoBoneIk, PointsStraightAtTargetsOutOfReach) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    const Vec3 targets[] = {MakeVec3(-0.10f, 0.5f, -0.5f), MakeVec3(-1.5f, 0.0f, 0.92f), MakeVec3(0.4f, -0.6f, 0.1f)};
    for (const Vec3& target : targets) {
        BhvPose pose(skeleton.Get());
        BhvTwoBoneIk ik = MakeIk(*skeleton, kLeg);
        // Start bent so that straightening is the solver's doing.
        ASSERT_EQ(ik.Solve(pose, MakeVec3(-0.10f, 0.1f, 0.3f)), 1);
        EXPECT_EQ(ik.Solve(pose, target), 0);
        const Vec3 hip = Position(pose, ik.firstBone);
        const Vec3 along = Vec3Normalise(Vec3Sub(target, hip));
        const Vec3 knee = Vec3Add(hip, Vec3Scale(along, 0.42f)), foot = Vec3Add(hip, Vec3Scale(along, 0.84f));
        EXPECT_LT(Distance(Position(pose, ik.secondBone), knee), 1e-4f);
        EXPECT_LT(Distance(Position(pose, ik.endBone), foot), 1e-4f);
    }
}

TEST(BhvTwoBoneIk, WeightAndBadChains) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvPose pose(skeleton.Get());
    BhvTwoBoneIk ik = MakeIk(*skeleton, kLeg);
    const Vec3 footBefore = Position(pose, ik.endBone);
    EXPECT_EQ(ik.Solve(pose, MakeVec3(-0.10f, 0.2f, 0.3f), 0.0f), 1);
    EXPECT_LT(Distance(Position(pose, ik.endBone), footBefore), 1e-6f);

    BhvTwoBoneIk crossed = ik;
    crossed.secondBone = skeleton->FindBone("Bip01 R Calf");  // not between the thigh and the foot
    EXPECT_EQ(crossed.Solve(pose, MakeVec3(0, 0, 0)), -1);
    BhvTwoBoneIk outside = ik;
    outside.endBone = 99;
    EXPECT_EQ(outside.Solve(pose, MakeVec3(0, 0, 0)), -1);
}

TEST(BhvCcdIk, ConvergesWithinEightIterations) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvCcdIk arm;
    for (const char* bone : {"Bip01 L Clavicle", "Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand"})
        ASSERT_EQ(arm.AddBone(skeleton->FindBone(bone)), 1);
    const int16_t hand = skeleton->FindBone("Bip01 L Hand");
    // The arm starts bent (a straight arm is the solver's slowest case); the targets are reaches
    // of 10 to 17 cm from the hand, well inside the arm's span.
    const Vec3 offsets[] = {MakeVec3(0.07f, 0.14f, -0.02f), MakeVec3(-0.04f, -0.10f, -0.04f),
                            MakeVec3(0.10f, 0.06f, -0.04f), MakeVec3(0.14f, -0.01f, 0.09f)};
    for (const Vec3& offset : offsets) {
        const auto bentArm = [&] {
            BhvPose pose(skeleton.Get());
            EXPECT_EQ(MakeIk(*skeleton, kArm).Solve(pose, MakeVec3(-0.40f, 0.25f, 1.30f)), 1);
            return pose;
        };
        const Vec3 target = Vec3Add(Position(bentArm(), hand), offset);
        float previous = Vec3Length(offset);
        for (int32_t passes = 1; passes <= 8; ++passes) {
            BhvPose pose = bentArm();
            float distance = 1.0f;
            EXPECT_EQ(arm.Solve(pose, target, passes, 0.5f, &distance), passes);
            EXPECT_LT(distance, previous) << passes;
            EXPECT_NEAR(Distance(Position(pose, hand), target), distance, 1e-6f);
            previous = distance;
        }
        EXPECT_LT(previous, 0.01f) << offset.x << " " << offset.y << " " << offset.z;
    }
    // Already there: no pass runs.
    BhvPose pose(skeleton.Get());
    EXPECT_EQ(arm.Solve(pose, Position(pose, hand), 8, 0.5f), 0);

    BhvCcdIk broken;
    broken.AddBone(hand);
    broken.AddBone(skeleton->FindBone("Bip01 L Clavicle"));  // the wrong way up
    EXPECT_EQ(broken.Solve(pose, MakeVec3(0, 0, 0)), -1);
}

TEST(BhvLookAt, TurnsTheHeadWithinItsLimit) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvLookAt lookAt;
    lookAt.headBone = skeleton->FindBone("Bip01 Head");
    lookAt.neckBone = skeleton->FindBone("Bip01 Neck");
    lookAt.limitRadians = kPi / 3.0f;
    struct Case {
        float yaw;     // of the target around the head, from forward (+y) towards +x
        float gain;
        float turned;  // expected
    } cases[] = {
        {kPi / 6.0f, 1.0f, kPi / 6.0f},
        {kPi / 2.0f, 1.0f, kPi / 3.0f},
        {kPi / 2.0f, 0.5f, kPi / 6.0f},
        {0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        BhvPose pose(skeleton.Get());
        const Vec3 head = Position(pose, lookAt.headBone);
        const Vec3 target = Vec3Add(head, MakeVec3(3.0f * std::sin(c.yaw), 3.0f * std::cos(c.yaw), 0.0f));
        EXPECT_NEAR(lookAt.Solve(pose, target, c.gain), c.turned, 1e-4f);
        const Vec3 forward = BhvQuatRotate(pose.ModelBone(lookAt.headBone).rotation, lookAt.forwardHS);
        EXPECT_NEAR(std::atan2(forward.x, forward.y), c.turned, 1e-3f) << c.yaw;
    }
    BhvLookAt bad = lookAt;
    bad.neckBone = skeleton->FindBone("Bip01 L Hand");
    BhvPose pose(skeleton.Get());
    EXPECT_EQ(bad.Solve(pose, MakeVec3(1, 1, 1), 1.0f), -1.0f);
}

}  // namespace
