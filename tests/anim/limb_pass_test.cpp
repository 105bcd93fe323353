#include "anim/limb_pass.h"

#include "anim/model_anim_accessors.h"
#include "anim/model_anim_states.h"
#include "anim/model_anim_step.h"
#include "anim/model_bone_queries.h"
#include "anim/pose_chain.h"
#include "anim/skeleton_cache.h"
#include "anim_fixture.h"
#include "app/core/byte_io.h"
#include "models/instances/model_instance_table.h"

#include <cmath>

using anim_test::ExpectNear;
using anim_test::ExpectSameTurn;
using anim_test::FigureModel;

namespace {

KinQuaternion TurnX(float a) { return KinQuaternion{-std::sin(a * 0.5f), 0, 0, std::cos(a * 0.5f)}; }

// A creator skeleton of the "Bip01" naming: pelvis at the given bind height, arms of 10 + 10 with
// twist bones, legs of 18 + 18.
std::vector<KinBoneSource> BipedBones(float pelvisHeight) {
    std::vector<KinBoneSource> b;
    auto add = [&](const char* name, int parent, KinVector t) {
        b.push_back({name, parent, t, QuaternionIdentity()});
        return int(b.size()) - 1;
    };
    add("Bip01", -1, MakeVec3(0, 0, pelvisHeight));
    for (int side = 0; side < 2; ++side) {
        const float sx = side ? -1.0f : 1.0f;
        const bool l = side == 0;
        int upper = add(l ? "Bip01 L UpperArm" : "Bip01 R UpperArm", 0, MakeVec3(5 * sx, 0, 20));
        int fore = add(l ? "Bip01 L Forearm" : "Bip01 R Forearm", upper, MakeVec3(10 * sx, 0, 0));
        add(l ? "Bip01 L Hand" : "Bip01 R Hand", fore, MakeVec3(10 * sx, 0, 0));
        add(l ? "Bip01 LUpArmTwist" : "Bip01 RUpArmTwist", upper, MakeVec3(3 * sx, 0, 0));
        add(l ? "Bip01 L ForeTwist" : "Bip01 R ForeTwist", fore, MakeVec3(3 * sx, 0, 0));
        int thigh = add(l ? "Bip01 L Thigh" : "Bip01 R Thigh", 0, MakeVec3(4 * sx, 0, -2));
        int calf = add(l ? "Bip01 L Calf" : "Bip01 R Calf", thigh, MakeVec3(0, 0, -18));
        add(l ? "Bip01 L Foot" : "Bip01 R Foot", calf, MakeVec3(0, 0, -18));
    }
    return b;
}

// Poses the figure as an animation of a smaller body would: every translation 0.9 of the bind
// one, the pelvis at the given height, elbows and knees bent.
void PoseAnimation(KinSkeleton* s, float pelvisZ) {
    s->clearState();
    for (int32_t i = 0; i < s->boneCount; ++i) {
        KinBone* bone = s->bones[i];
        const char* name = bone->coreBone->name;
        bone->translation = Vec3Scale(bone->coreBone->translation, 0.9f);
        bone->rotation = QuaternionIdentity();
        if (std::strstr(name, "Forearm")) bone->rotation = anim_test::TurnZ(std::strstr(name, " L ") ? 0.6f : -0.6f);
        if (std::strstr(name, "Calf")) bone->rotation = TurnX(0.5f);
        bone->accumulatedWeightAbsolute = 1.0f;
    }
    s->bones[0]->translation = MakeVec3(0, 0, pelvisZ);
    s->computeState();
}

// What the creator's marking does to the skeleton.
void LockLimbTranslations(KinSkeleton* s) {
    for (int32_t i = 1; i < s->boneCount; ++i)
        if (std::strncmp(s->bones[i]->coreBone->name, "Bip01", 5) == 0) s->bones[i]->lockTranslation = 1;
}

const char* const kEnds[4] = {"Bip01 L Hand", "Bip01 R Hand", "Bip01 L Foot", "Bip01 R Foot"};

}  // namespace

TEST(LimbPass, PelvisWeightFadesBelowTheLowHeight) {
    const float cases[][2] = {{30.0f, 1.0f}, {25.0f, 1.0f}, {22.5f, 0.5f}, {20.0f, 0.0f}, {10.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(LimbPelvisWeight(c[0]), c[1]) << c[0];
}

TEST(LimbPass, HandsAndFeetEndWhereTheAnimationPutThem) {
    // Animated pelvis heights above, at half and below the fade.
    const float pelvis[] = {33.0f, 22.5f, 19.0f};
    for (float z : pelvis) {
        SCOPED_TRACE(z);
        FigureModel figure(BipedBones(40.0f));
        ASSERT_TRUE(figure.model.create(&figure.core));
        KinSkeleton* s = figure.model.skeleton;
        LockLimbTranslations(s);
        EXPECT_EQ(s->bones[0]->lockTranslation, 0);
        PoseAnimation(s, z);
        KinVector targets[4];
        KinQuaternion turns[4];
        for (int c = 0; c < 4; ++c) {
            targets[c] = s->boneByName(kEnds[c])->translationAlternate;
            turns[c] = s->boneByName(kEnds[c])->rotationAlternate;
            // The character's own proportions put the end elsewhere before the pass.
            EXPECT_GT(Vec3Length(Vec3Sub(s->boneByName(kEnds[c])->translationAbsolute, targets[c])), 1.0f);
        }
        KinBone* upper = s->boneByName("Bip01 L UpperArm");
        KinBone* twist = s->boneByName("Bip01 LUpArmTwist");
        const KinQuaternion upperBefore = upper->rotation, twistBefore = twist->rotation;

        ASSERT_EQ(SolveBipedLimbsOnSkeleton(s), 1);
        EXPECT_NEAR(s->bones[0]->translationAbsolute.z, z + LimbPelvisWeight(z) * (40.0f - kBipedPelvisHeight), 1e-4f);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(kEnds[c]);
            // Ten relaxation rounds leave the knee or elbow a little off its solution: within 0.1% of
            // the limb's length.
            ExpectNear(s->boneByName(kEnds[c])->translationAbsolute, targets[c], 0.04f);
            ExpectSameTurn(s->boneByName(kEnds[c])->rotationAbsolute, turns[c], 1e-4f);
        }
        // The twist bone takes the upper arm's change of turn.
        ExpectSameTurn(twist->rotation,
                       QuaternionMultiply(QuaternionMultiply(twistBefore, QuaternionConjugate(upperBefore)),
                                          upper->rotation),
                       1e-5f);
        for (int32_t i = 1; i < s->boneCount; ++i) EXPECT_EQ(s->bones[i]->lockTranslation, 1) << i;
    }
}

TEST(LimbPass, SkeletonWithoutTheVariantsBonesIsLeftAlone) {
    std::vector<KinBoneSource> bones = BipedBones(36.417473f);
    bones.back().name = "Bip01 R Toe";
    FigureModel figure(bones);
    ASSERT_TRUE(figure.model.create(&figure.core));
    KinSkeleton* s = figure.model.skeleton;
    LockLimbTranslations(s);
    PoseAnimation(s, 30.0f);
    const KinVector hand = s->boneByName("Bip01 L Hand")->translationAbsolute;
    EXPECT_EQ(SolveBipedLimbsOnSkeleton(s), 0);
    EXPECT_EQ(SolveBodyGeneratorLimbsOnSkeleton(s), 0);
    ExpectNear(s->boneByName("Bip01 L Hand")->translationAbsolute, hand, 0.0f);
    EXPECT_EQ(s->boneByName("Bip01 L Hand")->lockTranslation, 1);
}

namespace {

// The pose PoseAnimation makes, as a two-key animation of one second.
KinAnimationSource BipedAnimation(const std::vector<KinBoneSource>& bones, float pelvisZ) {
    KinAnimationSource a;
    a.name = "creator_pose";
    a.duration = 1.0f;
    for (size_t i = 0; i < bones.size(); ++i) {
        KinTrackSource t;
        t.type = kTrackPlain;
        t.bone = int32_t(i);
        KinVector at = i == 0 ? MakeVec3(0, 0, pelvisZ) : Vec3Scale(bones[i].translation, 0.9f);
        KinQuaternion turn = QuaternionIdentity();
        if (bones[i].name.find("Forearm") != std::string::npos)
            turn = anim_test::TurnZ(bones[i].name.find(" L ") != std::string::npos ? 0.6f : -0.6f);
        if (bones[i].name.find("Calf") != std::string::npos) turn = TurnX(0.5f);
        t.keys = {TrackKey{0.0f, at, turn}, TrackKey{1.0f, at, turn}};
        a.tracks.push_back(t);
    }
    return a;
}

}  // namespace

// The running game's road: the creator marks an animated instance and every pose update runs the pass.
TEST(LimbPass, PoseUpdateOfAMarkedInstanceRunsThePass) {
    ASSERT_EQ(InitModelInstanceTable(64), 1);
    InstallModelAnimHooks();
    InstallLimbPass();
    const std::vector<KinBoneSource> bones = BipedBones(40.0f);
    std::vector<uint8_t> skeletonFile = anim_test::SkeletonBytes(bones);
    const std::vector<uint8_t> animation = anim_test::AnimationBytes(BipedAnimation(bones, 33.0f));

    ModelInstanceHandle h = CreateModelInstance();
    ModelInstanceRecord* r = ResolveModelInstance(h);
    StoreModelFlags(r, 0);
    r->scale = {1, 1, 1, 1};
    r->forward = {1, 0, 0, 0};
    r->up = {0, 1, 0, 0};
    r->animation.boneNamesSize = kSkinBindingHeadBytes;
    std::vector<uint8_t> binding(kSkinBindingHeadBytes);  // the instance's skin binding: no skin bones
    r->animation.boneNames = binding.data();
    PublishModelInstance(h);
    ModelAnimIndex index = CreateSceneAnimState(skeletonFile.data(), uint32_t(skeletonFile.size()), "creator.csf", 1);
    ASSERT_NE(index, 0);
    SetAnimationInstanceWord(index, h);
    StoreLE32(r->animation.boneNames, uint32_t(index));
    ASSERT_EQ(InitModelInstanceAnimation(h), 1);
    uint8_t* block = new uint8_t[animation.size()];
    std::memcpy(block, animation.data(), animation.size());
    ASSERT_EQ(AddModelAnimation(h, LoadAnimationFromData(block, uint32_t(animation.size()), 1)), 1);
    ASSERT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);

    EXPECT_EQ(EnableLimbPass(0), 0);
    ASSERT_EQ(EnableLimbPass(h), 1);
    KinSkeleton* s = GetModelSkeleton(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->boneByName("Bip01 L Hand")->lockTranslation, 1);
    EXPECT_EQ(s->bones[0]->lockTranslation, 0);

    for (int pass = 1; pass >= 0; --pass) {
        SCOPED_TRACE(pass);
        ModelAnimLimbPass = pass ? SolveBipedLimbs : nullptr;
        ASSERT_EQ(UpdateModelInstancePose(h, 1.0f), 1);
        for (const char* end : kEnds) {
            const KinBone* b = s->boneByName(end);
            const float miss = Vec3Length(Vec3Sub(b->translationAbsolute, b->translationAlternate));
            if (pass) EXPECT_LT(miss, 0.04f) << end;
            else EXPECT_GT(miss, 1.0f) << end;
        }
    }
    InstallLimbPass();
    EXPECT_EQ(PoseCreatorModel(0), 0);
    EXPECT_EQ(PoseCreatorModel(index), 1);
    DestroyModelAnimTable();
    ResetSkeletonCache();
    FreeModelInstanceTable();
}
