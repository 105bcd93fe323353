#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_transform.h"
#include "tests/platform/behaviour/bhv_test_skeletons.h"

namespace {

constexpr float kBhvPosePi = 3.14159265f;

Vec3 Translation(const BhvQsTransform& t) { return MakeVec3(t.translation.x, t.translation.y, t.translation.z); }

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Same rotation (q and -q are one rotation).
void ExpectSameRotation(const Vec4& a, const Vec4& b, float tolerance) {
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    EXPECT_NEAR(d, 1.0f, tolerance + 1e-6f);  // the dot product itself rounds
}

void ExpectNearTransform(const BhvQsTransform& a, const BhvQsTransform& b, float tolerance) {
    ExpectNear(Translation(a), Translation(b), tolerance);
    ExpectSameRotation(a.rotation, b.rotation, tolerance);
    ExpectNear(MakeVec3(a.scale.x, a.scale.y, a.scale.z), MakeVec3(b.scale.x, b.scale.y, b.scale.z), tolerance);
}

BhvQsTransform MakeTransform(Vec3 t, Vec3 axis, float angle, float scale = 1.0f) {
    BhvQsTransform r;
    r.translation = Vec4{t.x, t.y, t.z, 0.0f};
    r.rotation = BhvQuatFromAxisAngle(axis, angle);
    r.scale = Vec4{scale, scale, scale, 0.0f};
    return r;
}

TEST(BhvTransform, ComposeInverseAndPointsAgree) {
    const BhvQsTransform a = MakeTransform(MakeVec3(1.0f, -2.0f, 0.5f), MakeVec3(0.3f, 1.0f, -0.2f), 1.1f, 2.0f);
    const BhvQsTransform b = MakeTransform(MakeVec3(-0.4f, 0.7f, 3.0f), MakeVec3(1.0f, 0.0f, 0.4f), -0.6f, 0.5f);
    const Vec3 p = MakeVec3(0.25f, -1.5f, 2.0f);

    // (a * b) p == a (b p)
    ExpectNear(BhvTransformPoint(BhvCompose(a, b), p), BhvTransformPoint(a, BhvTransformPoint(b, p)), 1e-5f);
    // inverse(a) undoes a, on points and on transforms
    ExpectNear(BhvTransformPoint(BhvInverse(a), BhvTransformPoint(a, p)), p, 1e-5f);
    ExpectNearTransform(BhvCompose(a, BhvComposeInverse(a, b)), b, 1e-5f);
    ExpectNearTransform(BhvCompose(BhvInverse(a), a), BhvIdentityTransform(), 1e-5f);
    // a quarter turn about z takes x to y
    ExpectNear(BhvQuatRotate(BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), kBhvPosePi / 2), MakeVec3(1, 0, 0)),
               MakeVec3(0, 1, 0), 1e-6f);
}

TEST(BhvTransform, QuatBetweenTakesFromOntoTo) {
    const Vec3 cases[][2] = {
        {MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)},
        {MakeVec3(0, 0, 1), MakeVec3(0, 0, 1)},
        {MakeVec3(0, 0, 1), MakeVec3(0, 0, -1)},
        {MakeVec3(1, 0, 0), MakeVec3(-1, 0, 0)},
        {Vec3Normalise(MakeVec3(1, 2, 3)), Vec3Normalise(MakeVec3(-3, 1, 0.5f))},
    };
    for (const auto& c : cases) ExpectNear(BhvQuatRotate(BhvQuatBetween(c[0], c[1]), c[0]), c[1], 1e-5f);
}

TEST(BhvTransform, BlendAndAccumulateAgreeForTwoInputs) {
    const BhvQsTransform a = MakeTransform(MakeVec3(0, 0, 0), MakeVec3(0, 0, 1), 0.2f);
    BhvQsTransform b = MakeTransform(MakeVec3(2, 0, 4), MakeVec3(0, 0, 1), 0.8f, 3.0f);
    // b's rotation on the far hemisphere must still blend the short way
    b.rotation = Vec4{-b.rotation.x, -b.rotation.y, -b.rotation.z, -b.rotation.w};

    const BhvQsTransform half = BhvBlend(a, b, 0.5f);
    ExpectNear(Translation(half), MakeVec3(1, 0, 2), 1e-6f);
    EXPECT_NEAR(half.scale.x, 2.0f, 1e-6f);
    ExpectSameRotation(half.rotation, BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), 0.5f), 1e-5f);
    ExpectNearTransform(BhvBlend(a, b, 0.0f), a, 1e-6f);

    BhvQsTransform acc = BhvZeroTransform();
    BhvBlendAccumulate(acc, a, 1.0f);
    BhvBlendAccumulate(acc, b, 1.0f);
    BhvBlendNormalize(acc, 2.0f);
    ExpectNearTransform(acc, half, 1e-5f);

    BhvQsTransform none = BhvZeroTransform();
    BhvBlendNormalize(none, 0.0f);
    ExpectNearTransform(none, BhvIdentityTransform(), 0.0f);
}

TEST(BhvSkeleton, FindBoneFoldsOnlyAsciiLetters) {
    BhvSkeleton s;
    s.boneNames = {"Bip01 Pelvis", "Bip01 L Foot", "\xc3\xa4rm", "Bip01"};
    s.parentIndices = {-1, 0, 0, -1};
    s.referencePose.resize(4);
    struct Case {
        const char* name;
        int16_t index;
    } cases[] = {
        {"Bip01 Pelvis", 0}, {"BIP01 PELVIS", 0}, {"bip01 l foot", 1}, {"Bip01", 3},
        {"Bip01 Pelvi", -1}, {"Bip01 Pelvis ", -1}, {"\xc3\xa4rm", 2}, {"\xc3\x84RM", -1},
        {"", -1},          {nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(s.FindBone(c.name), c.index) << (c.name ? c.name : "null");
    EXPECT_TRUE(s.IsValid());
    s.parentIndices[1] = 1;  // a bone its own parent
    EXPECT_FALSE(s.IsValid());
    s.parentIndices[1] = 0;
    s.referencePose.pop_back();
    EXPECT_FALSE(s.IsValid());
}

TEST(BhvPose, LocalToModelAndBack) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    ASSERT_TRUE(skeleton->IsValid());
    BhvPose pose(skeleton.Get());
    // The reference pose places every bone at its fixture position.
    for (int32_t i = 0; i < kHumanoidBoneCount; ++i) {
        const TestHumanoidBone& b = kTestHumanoidBones[i];
        ExpectNear(Translation(pose.ModelBone(i)), MakeVec3(b.x, b.y, b.z), 1e-6f);
    }

    std::vector<BhvQsTransform> local = skeleton->referencePose;
    for (size_t i = 0; i < local.size(); ++i)
        local[i].rotation = BhvQuatFromAxisAngle(MakeVec3(float(i % 3), 1.0f, float(i % 2)), 0.1f * float(i));
    pose.SetLocalPose(local.data(), int32_t(local.size()));
    const std::vector<BhvQsTransform> model = pose.ModelPose();

    BhvPose other(skeleton.Get());
    other.SetModelPose(model.data(), int32_t(model.size()));
    for (size_t i = 0; i < local.size(); ++i) ExpectNearTransform(other.LocalBone(int32_t(i)), local[i], 1e-5f);
    // Bones outside the pose read as the identity.
    ExpectNearTransform(other.ModelBone(kHumanoidBoneCount), BhvIdentityTransform(), 0.0f);
    ExpectNearTransform(other.LocalBone(-1), BhvIdentityTransform(), 0.0f);
}

TEST(BhvPose, SettingAModelBoneMovesItsChildren) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvPose pose(skeleton.Get());
    const int16_t upperArm = skeleton->FindBone("Bip01 L UpperArm");
    const int16_t forearm = skeleton->FindBone("Bip01 L Forearm");
    const int16_t hand = skeleton->FindBone("Bip01 L Hand");
    const int16_t rightHand = skeleton->FindBone("Bip01 R Hand");
    const Vec3 rightBefore = Translation(pose.ModelBone(rightHand));
    const BhvQsTransform handLocal = pose.LocalBone(hand);

    // Raise the left arm straight up from the shoulder: the forearm and hand follow.
    BhvQsTransform arm = pose.ModelBone(upperArm);
    arm.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 1, 0), kBhvPosePi / 2);
    pose.SetModelBone(upperArm, arm);

    const Vec3 shoulder = Translation(arm);
    ExpectNear(Translation(pose.ModelBone(forearm)), Vec3Add(shoulder, MakeVec3(0, 0, 0.28f)), 1e-5f);
    ExpectNear(Translation(pose.ModelBone(hand)), Vec3Add(shoulder, MakeVec3(0, 0, 0.54f)), 1e-5f);
    ExpectNearTransform(pose.LocalBone(hand), handLocal, 1e-6f);
    ExpectNear(Translation(pose.ModelBone(rightHand)), rightBefore, 1e-6f);
    ExpectNearTransform(pose.ModelBone(upperArm), arm, 1e-6f);

    pose.SetToReferencePose();
    ExpectNear(Translation(pose.ModelBone(hand)), MakeVec3(-0.72f, 0.0f, 1.45f), 1e-6f);
}

TEST(BhvPose, NormalizeRotationsMakesUnitQuaternions) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvPose pose(skeleton.Get());
    BhvQsTransform t = pose.LocalBone(3);
    t.rotation = Vec4{0.0f, 0.0f, 2.0f, 2.0f};
    pose.SetLocalBone(3, t);
    t.rotation = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    pose.SetLocalBone(4, t);
    pose.NormalizeRotations();
    ExpectSameRotation(pose.LocalBone(3).rotation, BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), kBhvPosePi / 2), 1e-6f);
    ExpectSameRotation(pose.LocalBone(4).rotation, Vec4{0, 0, 0, 1}, 0.0f);
    ExpectSameRotation(pose.ModelBone(4).rotation, BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), kBhvPosePi / 2), 1e-6f);
}

TEST(BhvSkeletonMapper, MapsTheHumanoidOntoTheRagdollAndBack) {
    const BhvRef<BhvSkeleton> humanoid = MakeHumanoidSkeleton();
    const BhvRef<BhvSkeleton> ragdoll = MakeRagdollSkeleton();
    ASSERT_TRUE(ragdoll->IsValid());
    const BhvRef<BhvSkeletonMapper> toRagdoll = MakeHumanoidToRagdollMapper(humanoid, ragdoll);
    const BhvRef<BhvSkeletonMapper> toHumanoid = MakeRagdollToHumanoidMapper(ragdoll, humanoid);
    ASSERT_EQ(toRagdoll->pairs.size(), size_t(kRagdollBoneCount));

    // A bent pose: every bone turned a little about its own axis.
    BhvPose animated(humanoid.Get());
    for (int32_t i = 1; i < kHumanoidBoneCount; ++i) {
        BhvQsTransform t = animated.LocalBone(i);
        t.rotation = BhvQuatFromAxisAngle(MakeVec3(float(i % 2), float(i % 3), 1.0f), 0.05f * float(i));
        animated.SetLocalBone(i, t);
    }

    BhvPose ragdollPose(ragdoll.Get());
    toRagdoll->MapPose(animated, ragdollPose);
    for (const TestRagdollBone& b : kTestRagdollBones)
        ExpectNearTransform(ragdollPose.ModelBone(ragdoll->FindBone(b.name)),
                            animated.ModelBone(humanoid->FindBone(b.humanoidBone)), 1e-5f);

    BhvPose back(humanoid.Get());
    toHumanoid->MapPose(ragdollPose, back);
    for (const TestRagdollBone& b : kTestRagdollBones) {
        const int16_t bone = humanoid->FindBone(b.humanoidBone);
        ExpectNearTransform(back.ModelBone(bone), animated.ModelBone(bone), 1e-5f);
    }
    // Unmapped bones keep their reference local transforms.
    for (const char* name : {"Bip01", "Bip01 L Clavicle", "Bip01 Spine2", "Bip01 RUpArmTwist"}) {
        const int16_t bone = humanoid->FindBone(name);
        ExpectNearTransform(back.LocalBone(bone), humanoid->referencePose[size_t(bone)], 1e-5f);
    }
}

TEST(BhvSkeletonMapper, BuildByNamePairsSharedNamesAndRefusesBadPairs) {
    const BhvRef<BhvSkeleton> humanoid = MakeHumanoidSkeleton();
    BhvRef<BhvSkeleton> part = BhvMake<BhvSkeleton>();
    part->boneNames = {"bip01 pelvis", "Tail", "BIP01 HEAD"};
    part->parentIndices = {-1, 0, 0};
    part->referencePose.resize(3);
    BhvSkeletonMapper mapper;
    mapper.skeletonA = humanoid;
    mapper.skeletonB = part;
    mapper.BuildByName();
    ASSERT_EQ(mapper.pairs.size(), 2u);
    EXPECT_EQ(mapper.pairs[0].boneA, humanoid->FindBone("Bip01 Pelvis"));
    EXPECT_EQ(mapper.pairs[1].boneB, 2);
    EXPECT_EQ(mapper.AddPair(0, 3), 0);
    EXPECT_EQ(mapper.AddPair(-1, 0), 0);
    EXPECT_EQ(mapper.pairs.size(), 2u);
}

}  // namespace

namespace {

// Slerp in double precision with the library's own trigonometry, for comparison.
Vec4 ReferenceSlerp(const Vec4& a, Vec4 b, double t) {
    double d = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    if (d < 0.0) {
        b = Vec4{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    const double theta = std::acos(std::fmin(d, 1.0));
    double wa = 1.0 - t, wb = t;
    if (theta > 1e-9) {
        wa = std::sin((1.0 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    return Vec4{float(wa * a.x + wb * b.x), float(wa * a.y + wb * b.y), float(wa * a.z + wb * b.z),
                float(wa * a.w + wb * b.w)};
}

constexpr int32_t kClipFrames = 5;
constexpr int32_t kClipTracks = 3;

// Track 0 turns and moves, track 1 only turns, track 2 stands still.
std::vector<BhvQsTransform> ClipSamples() {
    std::vector<BhvQsTransform> samples;
    for (int32_t f = 0; f < kClipFrames; ++f) {
        const float a = 0.4f * float(f);
        samples.push_back(MakeTransform(MakeVec3(0.1f * f, 0.0f, 1.0f - 0.05f * f * f), MakeVec3(1, 0.5f, f), a));
        samples.push_back(MakeTransform(MakeVec3(0.0f, 0.2f, 0.0f), MakeVec3(0, 0, 1), -a, 2.0f));
        samples.push_back(MakeTransform(MakeVec3(0.3f, 0.0f, 0.0f), MakeVec3(0, 1, 0), 0.7f));
    }
    return samples;
}

BhvRef<BhvAnimation> MakePoseClip() {
    BhvRef<BhvAnimation> clip = BhvMake<BhvAnimation>();
    EXPECT_EQ(clip->EncodeKeys(ClipSamples(), kClipFrames, kClipTracks), 1);
    return clip;
}

TEST(BhvAnimation, SamplesAtAndBetweenKeys) {
    const BhvRef<BhvAnimation> clip = MakePoseClip();
    const std::vector<BhvQsTransform> samples = ClipSamples();
    EXPECT_FLOAT_EQ(clip->duration, float(kClipFrames - 1) / 30.0f);
    ASSERT_EQ(clip->FrameCount(), kClipFrames);
    ASSERT_EQ(clip->DecodedTrackCount(), kClipTracks);

    const auto sample = [&](int32_t f, int32_t t) { return samples[size_t(f * kClipTracks + t)]; };
    BhvQsTransform out[kClipTracks];
    for (int32_t f = 0; f < kClipFrames; ++f) {
        clip->SampleTracks(float(f) / 30.0f, out, kClipTracks);
        for (int32_t t = 0; t < kClipTracks; ++t) ExpectNearTransform(out[t], sample(f, t), 1e-6f);
    }
    for (const float between : {0.25f, 0.5f, 0.9f}) {
        for (int32_t f = 0; f + 1 < kClipFrames; ++f) {
            clip->SampleTracks((float(f) + between) / 30.0f, out, kClipTracks);
            for (int32_t t = 0; t < kClipTracks; ++t) {
                const BhvQsTransform a = sample(f, t), b = sample(f + 1, t);
                const Vec4 q = ReferenceSlerp(a.rotation, b.rotation, between);
                EXPECT_NEAR(out[t].rotation.x, q.x, 2e-4f);
                EXPECT_NEAR(out[t].rotation.y, q.y, 2e-4f);
                EXPECT_NEAR(out[t].rotation.z, q.z, 2e-4f);
                EXPECT_NEAR(out[t].rotation.w, q.w, 2e-4f);
                ExpectNear(Translation(out[t]), Vec3Lerp(Translation(a), Translation(b), between), 1e-6f);
                EXPECT_NEAR(out[t].scale.x, a.scale.x + (b.scale.x - a.scale.x) * between, 1e-6f);
            }
        }
    }
    // Times outside the clip give its first and last frames.
    ExpectNearTransform(clip->SampleTrack(0, -1.0f), sample(0, 0), 1e-6f);
    ExpectNearTransform(clip->SampleTrack(0, 5.0f), sample(kClipFrames - 1, 0), 1e-6f);
    ExpectNearTransform(clip->SampleTrack(kClipTracks, 0.0f), BhvIdentityTransform(), 0.0f);
}

TEST(BhvAnimation, ConstantChannelsStoreOneSample) {
    const BhvRef<BhvAnimation> clip = MakePoseClip();
    constexpr size_t kHeader = 4, kQuat = 16, kVec = 12;
    const size_t track0 = kHeader + kClipFrames * (kQuat + kVec) + kVec;  // scale constant
    const size_t track1 = kHeader + kClipFrames * kQuat + 2 * kVec;       // turns only
    const size_t track2 = kHeader + kQuat + 2 * kVec;                     // constant
    ASSERT_EQ(clip->keys.size(), track0 + track1 + track2);
    EXPECT_EQ(clip->keys[0], BhvAnimation::kRotationAnimated | BhvAnimation::kTranslationAnimated);
    EXPECT_EQ(clip->keys[track0], BhvAnimation::kRotationAnimated);
    EXPECT_EQ(clip->keys[track0 + track1], 0);

    // The stored fields alone rebuild the same clip.
    BhvAnimation copy;
    copy.duration = clip->duration;
    copy.trackCount = clip->trackCount;
    copy.keys = clip->keys;
    copy.Finish();
    ASSERT_EQ(copy.DecodedTrackCount(), kClipTracks);
    for (const float time : {0.0f, 0.021f, 0.1f})
        for (int32_t t = 0; t < kClipTracks; ++t)
            ExpectNearTransform(copy.SampleTrack(t, time), clip->SampleTrack(t, time), 0.0f);
}

TEST(BhvAnimation, FinishRefusesDamagedKeys) {
    const BhvRef<BhvAnimation> clip = MakePoseClip();
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        void (*damage)(BhvAnimation&, float);
    } cases[] = {
        {"one byte short", [](BhvAnimation& a, float) { a.keys.pop_back(); }},
        {"one byte over", [](BhvAnimation& a, float) { a.keys.push_back(0); }},
        {"a track more", [](BhvAnimation& a, float) { ++a.trackCount; }},
        {"a track less", [](BhvAnimation& a, float) { --a.trackCount; }},
        {"negative tracks", [](BhvAnimation& a, float) { a.trackCount = -1; }},
        {"huge track count", [](BhvAnimation& a, float) { a.trackCount = 0x7fffffff; }},
        {"longer duration", [](BhvAnimation& a, float) { a.duration += 1.0f / 30.0f; }},
        {"negative duration", [](BhvAnimation& a, float) { a.duration = -1.0f; }},
        {"duration not finite", [](BhvAnimation& a, float n) { a.duration = n; }},
        {"unknown flag", [](BhvAnimation& a, float) { a.keys[0] |= 0x80; }},
        {"reserved byte set", [](BhvAnimation& a, float) { a.keys[2] = 1; }},
        {"value not finite", [](BhvAnimation& a, float n) { std::memcpy(&a.keys[8], &n, 4); }},
    };
    for (const Case& c : cases) {
        BhvAnimation a;
        a.duration = clip->duration;
        a.trackCount = clip->trackCount;
        a.keys = clip->keys;
        c.damage(a, nan);
        a.Finish();
        EXPECT_EQ(a.DecodedTrackCount(), 0) << c.what;
        EXPECT_FALSE(a.HasSamples()) << c.what;
        BhvQsTransform out = MakeTransform(MakeVec3(9, 9, 9), MakeVec3(0, 0, 1), 1.0f);
        const BhvQsTransform before = out;
        a.SampleTracks(0.05f, &out, 1);
        ExpectNearTransform(out, before, 0.0f);
    }
    BhvAnimation short1;
    EXPECT_EQ(short1.EncodeKeys(ClipSamples(), kClipFrames + 1, kClipTracks), 0);
    EXPECT_EQ(short1.trackCount, 0);
}

TEST(BhvAnimation, ReferenceFrameBlendsNeighbouringFrames) {
    BhvAnimation clip;
    clip.duration = 2.0f / 30.0f;
    clip.referenceFrames = {BhvIdentityTransform(), MakeTransform(MakeVec3(0, 0.1f, 0), MakeVec3(0, 0, 1), 0.2f),
                            MakeTransform(MakeVec3(0, 0.3f, 0), MakeVec3(0, 0, 1), 0.4f)};
    ExpectNearTransform(clip.SampleReferenceFrame(0.0f), BhvIdentityTransform(), 0.0f);
    ExpectNearTransform(clip.SampleReferenceFrame(1.5f / 30.0f),
                        MakeTransform(MakeVec3(0, 0.2f, 0), MakeVec3(0, 0, 1), 0.3f), 1e-5f);
    ExpectNearTransform(clip.SampleReferenceFrame(1.0f), clip.referenceFrames[2], 0.0f);
    clip.referenceFrames.clear();
    ExpectNearTransform(clip.SampleReferenceFrame(0.03f), BhvIdentityTransform(), 0.0f);
}

TEST(BhvAnimation, BindingDrivesMappedBonesOnly) {
    const BhvRef<BhvSkeleton> skeleton = MakeHumanoidSkeleton();
    BhvAnimationBinding binding;
    binding.animation = MakePoseClip();
    const int16_t head = skeleton->FindBone("Bip01 Head");
    binding.transformTrackToBoneIndices = {head, -1, 400};

    std::vector<BhvQsTransform> local(static_cast<size_t>(kHumanoidBoneCount));
    BhvSampleBinding(binding, *skeleton, 0.05f, local.data());
    for (int32_t b = 0; b < kHumanoidBoneCount; ++b) {
        const BhvQsTransform expected = b == head ? binding.animation->SampleTrack(0, 0.05f) : skeleton->referencePose[size_t(b)];
        ExpectNearTransform(local[size_t(b)], expected, 0.0f);
    }
    // Without a map track i drives bone i.
    binding.transformTrackToBoneIndices.clear();
    BhvSampleBinding(binding, *skeleton, 0.05f, local.data());
    ExpectNearTransform(local[2], binding.animation->SampleTrack(2, 0.05f), 0.0f);
    ExpectNearTransform(local[3], skeleton->referencePose[3], 0.0f);
}

TEST(BhvAnimation, PoseClassesAreRegisteredByName) {
    BhvRegisterBuiltInClasses();
    for (const char* name :
         {"BhvSkeleton", "BhvAnimation", "BhvAnimationBinding", "BhvAnimationContainer", "BhvSkeletonMapper"}) {
        BhvObject* object = BhvClassRegistry::Get().Create(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->ClassName(), name);
        object->RemoveReference();
    }
}

}  // namespace
