#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "tests/anim/anim_fixture.h"

using namespace anim_test;

namespace {

TEST(RuntimeModel, CreationFailsWholeAndBonesMirrorTheCoreSkeleton) {
    KinModel model;
    KinClearLastError();
    EXPECT_FALSE(model.create(nullptr));
    EXPECT_STREQ(KinGetLastError().source, "model");
    KinCoreModel empty;
    empty.initialise();
    EXPECT_FALSE(model.create(&empty));
    EXPECT_EQ(model.skeleton, nullptr);
    EXPECT_EQ(model.mixer, nullptr);

    FigureModel f(Chain(3));
    ASSERT_TRUE(f.model.create(&f.core));
    EXPECT_EQ(f.model.skeleton->boneCount, 3);
    EXPECT_EQ(f.model.skeleton->boneIndex("bone2"), 2);
    EXPECT_EQ(f.model.skeleton->boneByName("bone1"), f.bone(1));
    EXPECT_EQ(f.model.skeleton->boneAt(-1), nullptr);
    EXPECT_EQ(f.model.skeleton->boneAt(3), nullptr);
    EXPECT_EQ(f.model.skeleton->boneByName("none"), nullptr);
}

TEST(RuntimeModel, UntouchedBonesReturnToBindAndSkinTransformsMapBindToPose) {
    std::vector<KinBoneSource> bones = Chain(3);
    bones[1].rotation = TurnZ(0.4f);
    FigureModel f(bones);
    KinAnimationSource a;
    a.duration = 1.0f;
    KinTrackSource track;
    track.bone = 1;
    track.keys = {TrackKey{0.0f, MakeVec3(0, 0, 1), TurnZ(1.2f)}, TrackKey{1.0f, MakeVec3(0, 0, 1), TurnZ(1.2f)}};
    a.tracks.push_back(track);
    int32_t id = f.add(a);
    ASSERT_TRUE(f.model.create(&f.core));
    ASSERT_TRUE(f.model.mixer->startCycle(id, 0.0f));
    f.model.update(0.0f, false);
    f.model.update(0.5f, false);
    ExpectSameTurn(f.bone(1)->rotationAbsolute, TurnZ(1.2f), 1e-6f);
    // Bone 2 takes its bind transform below the animated bone 1.
    ExpectSameTurn(f.bone(2)->rotation, f.skeleton->bones[2]->rotation, 0.0f);
    ExpectNear(f.bone(2)->translationAbsolute, MakeVec3(0, 0, 2), 1e-5f);
    // A point bound to bone 1 in the bind pose follows the bone's turn.
    KinVector bindPoint = MakeVec3(1, 0, 1);
    const float(&m)[3][4] = f.bone(1)->getSkinMatrix();
    const KinVector& t = f.bone(1)->getTranslationSkin();
    KinVector posed = MakeVec3(m[0][0] * bindPoint.x + m[0][1] * bindPoint.y + m[0][2] * bindPoint.z + t.x,
                               m[1][0] * bindPoint.x + m[1][1] * bindPoint.y + m[1][2] * bindPoint.z + t.y,
                               m[2][0] * bindPoint.x + m[2][1] * bindPoint.y + m[2][2] * bindPoint.z + t.z);
    KinVector expect = Vec3Add(QuaternionRotate(MakeVec3(1, 0, 0), TurnZ(0.8f)), MakeVec3(0, 0, 1));
    ExpectNear(posed, expect, 1e-5f);
    EXPECT_EQ(m[0][3], 0.0f);
    // Stopped, the bone goes back to its bind pose at the next pose.
    f.model.mixer->stopCycle(id, 0.0f);
    f.model.update(0.1f, false);
    f.model.mixer->poseSkeleton(false);
    ExpectSameTurn(f.bone(1)->rotationAbsolute, TurnZ(0.4f), 1e-6f);
    ExpectSameTurn(f.bone(1)->getRotationSkin(), QuaternionIdentity(), 1e-6f);
    ExpectNear(f.bone(1)->getTranslationSkin(), MakeVec3(0, 0, 0), 1e-5f);
}

TEST(RuntimeModel, CommittedPassesClampToTheWeightLeft) {
    FigureModel f(Chain(1));
    ASSERT_TRUE(f.model.create(&f.core));
    KinBone* b = f.bone(0);
    f.model.skeleton->clearState();
    b->accumulate(0.6f, MakeVec3(10, 0, 0), QuaternionIdentity());
    b->commitBlend();
    b->accumulate(0.6f, MakeVec3(0, 10, 0), TurnZ(1.0f));
    b->commitBlend();
    EXPECT_FLOAT_EQ(b->accumulatedWeightAbsolute, 1.0f);
    ExpectNear(b->translation, MakeVec3(6, 4, 0), 1e-5f);
    ExpectSameTurn(b->rotation, QuaternionBlend(QuaternionIdentity(), TurnZ(1.0f), 0.4f), 1e-6f);
    // A third pass has no weight left.
    b->accumulate(1.0f, MakeVec3(50, 50, 50), QuaternionIdentity());
    b->commitBlend();
    ExpectNear(b->translation, MakeVec3(6, 4, 0), 1e-5f);
    // Twist mode moves only the height unless the horizontal is taken; additive adds on top.
    f.model.skeleton->clearState();
    b->accumulate(1.0f, MakeVec3(1, 1, 1), QuaternionIdentity());
    b->accumulateVerticalOnly(1.0f, MakeVec3(3, 3, 3), QuaternionIdentity(), false);
    ExpectNear(b->translationAbsolute, MakeVec3(1, 1, 2), 1e-6f);
    b->accumulateVerticalOnly(2.0f, MakeVec3(5, 6, 2), QuaternionIdentity(), true);
    ExpectNear(b->translationAbsolute, MakeVec3(5, 6, 2), 1e-6f);
    b->accumulateAdditive(MakeVec3(1, 0, 0), TurnZ(0.5f));
    ExpectNear(b->translationAbsolute, MakeVec3(6, 6, 2), 1e-6f);
    EXPECT_FLOAT_EQ(b->accumulatedWeight, 4.0f);
}

TEST(RuntimeModel, RootMotionStepsAccumulateOnlyWithinOneAnimation) {
    RootMotionRecord r;
    KinCoreAnimation a, other;
    auto sample = [&r](const KinCoreAnimation* anim, float y) {
        r.currentAnimation = anim;
        r.currentTranslation = MakeVec3(0, y, 0);
        r.step();
    };
    sample(&a, 1.0f);  // first sample: taken over
    ExpectNear(r.totalTranslation, MakeVec3(0, 0, 0), 0.0f);
    sample(&a, 1.03f);  // squared length 0.0009: not moved
    EXPECT_EQ(r.moved, 0);
    sample(&a, 1.5f);
    EXPECT_EQ(r.moved, 1);
    sample(&other, 7.0f);  // a new animation: nothing accumulates
    ExpectNear(r.totalTranslation, MakeVec3(0, 0.5f, 0), 1e-6f);
    r.totalRotation = TurnZ(1.5707963f);
    sample(&other, 8.0f);  // turned by a quarter: +y becomes -x
    ExpectNear(r.totalTranslation, MakeVec3(-1.0f, 0.5f, 0), 1e-5f);
}

}  // namespace
