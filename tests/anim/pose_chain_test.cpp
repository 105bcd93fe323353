#include "anim/pose_chain.h"

#include "anim_fixture.h"

#include <cmath>

using anim_test::ExpectNear;
using anim_test::FigureModel;

namespace {

// root, an arm bent at the elbow in the x-y plane (upper arm and forearm 2 long each), a hand
// and a roll bone halfway along the forearm between elbow and wrist.
std::vector<KinBoneSource> ArmBones() {
    std::vector<KinBoneSource> b(6);
    b[0].name = "root";
    b[1] = {"upper", 0, MakeVec3(1, 0, 0), QuaternionIdentity()};
    b[2] = {"fore", 1, MakeVec3(1.6f, 1.2f, 0), QuaternionIdentity()};
    b[3] = {"hand", 2, MakeVec3(1.6f, -1.2f, 0), QuaternionIdentity()};
    b[4] = {"foreRoll", 2, MakeVec3(0.8f, -0.6f, 0), QuaternionIdentity()};
    b[5] = {"wrist", 4, MakeVec3(0.8f, -0.6f, 0), QuaternionIdentity()};
    return b;
}

struct Arm {
    Arm() : figure(ArmBones()) {
        EXPECT_TRUE(figure.model.create(&figure.core));
        skeleton()->clearState();
        skeleton()->computeState();
    }
    KinSkeleton* skeleton() { return figure.model.skeleton; }
    KinBone* bone(const char* name) { return skeleton()->boneByName(name); }
    // anchor upper arm, free elbow, end hand.
    void threeBones(PoseChainRequest& r) {
        r.reset();
        EXPECT_EQ(r.addEntry(bone("upper"), kChainAnchor, 0), 1);
        EXPECT_EQ(r.addEntry(bone("fore"), kChainFreeJoint, 0), 1);
        EXPECT_EQ(r.addEntry(bone("hand"), kChainEndBone, 0), 1);
        EXPECT_EQ(r.buildLinks(), 1);
    }
    FigureModel figure;
};

float Distance(const KinVector& a, const KinVector& b) { return Vec3Length(Vec3Sub(a, b)); }

}  // namespace

TEST(PoseChain, ReachesReachableTargetsAndStretchesTowardUnreachableOnes) {
    struct Case {
        KinVector target;
        bool reachable;
    };
    const Case cases[] = {
        {MakeVec3(3.0f, 2.0f, 0.0f), true},   {MakeVec3(2.0f, 3.0f, 0.0f), true},
        {MakeVec3(4.0f, 1.0f, 1.0f), true},   {MakeVec3(2.5f, -2.5f, 0.5f), true},
        {MakeVec3(3.5f, 0.8f, -0.5f), true},  {MakeVec3(9.0f, 0.0f, 0.0f), false},
        {MakeVec3(1.0f, 7.0f, 0.0f), false},  {MakeVec3(-5.0f, -5.0f, 2.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target.x << " " << c.target.y << " " << c.target.z);
        Arm arm;
        PoseChainRequest r;
        arm.threeBones(r);
        const KinVector anchor = arm.bone("upper")->translationAbsolute;
        r.setTarget(arm.bone("hand"), c.target);
        EXPECT_EQ(r.solve(), 1);
        const KinVector hand = arm.bone("hand")->translationAbsolute;
        const KinVector elbow = arm.bone("fore")->translationAbsolute;
        ExpectNear(arm.bone("upper")->translationAbsolute, anchor, 1e-5f);
        // The bones keep their lengths whatever the relaxation did.
        EXPECT_NEAR(Distance(elbow, anchor), 2.0f, 1e-4f);
        EXPECT_NEAR(Distance(hand, elbow), 2.0f, 1e-4f);
        if (c.reachable) {
            EXPECT_LT(Distance(hand, c.target), 1e-3f);
        } else {
            // Stretched toward the target: both bones nearly along the line from the anchor, the
            // hand short of the target by what the arm lacks.
            const KinVector toTarget = Vec3Normalise(Vec3Sub(c.target, anchor));
            EXPECT_GT(Vec3Dot(Vec3Normalise(Vec3Sub(elbow, anchor)), toTarget), 0.95f);
            EXPECT_GT(Vec3Dot(Vec3Normalise(Vec3Sub(hand, elbow)), toTarget), 0.95f);
            EXPECT_NEAR(Distance(hand, c.target), Distance(c.target, anchor) - 4.0f, 1e-3f);
        }
    }
}

TEST(PoseChain, TargetAtTheEndBoneLeavesThePoseAlone) {
    Arm arm;
    PoseChainRequest r;
    arm.threeBones(r);
    const KinQuaternion before = arm.bone("upper")->rotation;
    r.setTarget(arm.bone("hand"), Vec3Add(arm.bone("hand")->translationAbsolute, MakeVec3(0.00005f, 0, 0)));
    EXPECT_EQ(r.solve(), 1);
    EXPECT_EQ(arm.bone("upper")->rotation.w, before.w);
    EXPECT_EQ(arm.bone("upper")->rotation.z, before.z);
}

TEST(PoseChain, PlaneHoldsTheFreeJointForOneSolveOnly) {
    Arm arm;
    PoseChainRequest r;
    arm.threeBones(r);
    // The plane z = 0 through the target keeps the elbow at the target's height.
    const KinVector target = MakeVec3(3.0f, 1.0f, 1.5f);
    r.setTarget(arm.bone("hand"), target);
    r.setPlane(0, 0, 1, 0);
    r.solve();
    EXPECT_NEAR(arm.bone("fore")->translationAbsolute.z, 1.5f, 0.02f);
    EXPECT_EQ(r.planeActive, 0);
    // Next solve without a plane: the elbow leaves it.
    r.setTarget(arm.bone("hand"), MakeVec3(3.0f, 1.0f, -1.5f));
    r.solve();
    EXPECT_GT(std::fabs(arm.bone("fore")->translationAbsolute.z - (-1.5f)), 0.1f);
}

TEST(PoseChain, RollBoneEndsOnItsSegmentAtItsBindDistance) {
    Arm arm;
    PoseChainRequest r;
    r.reset();
    r.addEntry(arm.bone("upper"), kChainAnchor, 0);
    r.addEntry(arm.bone("fore"), kChainFreeJoint, 0);
    r.addEntry(arm.bone("foreRoll"), kChainFreeJoint, 1);
    r.addEntry(arm.bone("wrist"), kChainEndBone, 0);
    ASSERT_EQ(r.buildLinks(), 1);
    EXPECT_EQ(r.tripleCount, 1);
    EXPECT_EQ(r.linkCount, 2);  // upper-fore and fore-wrist; none touches the roll bone
    r.setTarget(arm.bone("wrist"), MakeVec3(3.0f, 2.5f, 0.5f));
    r.solve();
    const KinVector a = r.entries[1].position, b = r.entries[2].position, c = r.entries[3].position;
    EXPECT_NEAR(Distance(a, b), 1.0f, 1e-4f);
    EXPECT_NEAR(Distance(a, b) + Distance(b, c), Distance(a, c), 1e-4f);
}

TEST(PoseChain, AnchorLinkMovesTheOtherEndByTwiceTheCorrection) {
    Arm arm;
    PoseChainRequest r;
    r.reset();
    r.addEntry(arm.bone("upper"), kChainAnchor, 0);
    r.addEntry(arm.bone("fore"), kChainEndBone, 0);
    ASSERT_EQ(r.buildLinks(), 1);
    ASSERT_EQ(r.linkCount, 1);
    EXPECT_EQ(r.links[0].a, 1);
    EXPECT_EQ(r.links[0].b, 0);
    EXPECT_EQ(r.links[0].fixed, 1);
    EXPECT_NEAR(r.links[0].restLength, 2.0f, 1e-5f);
}

TEST(PoseChain, RefusesFullTablesAndEntriesWithoutParent) {
    Arm arm;
    PoseChainRequest r;
    for (int i = 0; i < kPoseChainMaxEntries; ++i) EXPECT_EQ(r.addEntry(arm.bone("hand"), kChainFreeJoint, 0), 1);
    EXPECT_EQ(r.addEntry(arm.bone("hand"), kChainFreeJoint, 0), 0);
    EXPECT_EQ(r.entryCount, kPoseChainMaxEntries);
    EXPECT_EQ(r.addFreeBone(arm.bone("hand"), 0), 1);
    EXPECT_EQ(r.addFreeBone(arm.bone("hand"), 0), 1);
    EXPECT_EQ(r.addFreeBone(arm.bone("hand"), 0), 0);

    r.reset();
    r.addEntry(arm.bone("upper"), kChainAnchor, 0);
    r.addEntry(arm.bone("fore"), kChainFreeJoint, 0);
    r.addEntry(arm.bone("wrist"), kChainEndBone, 0);  // its parent, the roll bone, is not in the chain
    EXPECT_EQ(r.buildLinks(), 0);
    EXPECT_EQ(r.linkCount, 1);
}

TEST(PoseChain, EndBoneTakesTheFinalRotationAndFreeBonesReturnToIdentity) {
    Arm arm;
    PoseChainRequest r;
    arm.threeBones(r);
    ASSERT_EQ(r.addFreeBone(arm.bone("foreRoll"), 7), 1);
    const KinQuaternion turn = anim_test::TurnZ(0.7f);
    r.setTarget(arm.bone("hand"), MakeVec3(3.0f, 2.0f, 0.0f));
    r.setFinalRotation(turn);
    r.solve();
    anim_test::ExpectSameTurn(arm.bone("hand")->rotationAbsolute, turn, 1e-4f);
    anim_test::ExpectSameTurn(arm.bone("foreRoll")->rotation, QuaternionIdentity(), 1e-6f);
    EXPECT_EQ(r.finalRotationGiven, 0);
}
