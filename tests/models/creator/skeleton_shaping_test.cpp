#include "models/creator/skeleton_shaping.h"

#include "anim/anim_file_writer.h"
#include "app/core/byte_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A root, a "Bip01 Head" under it and a hand helper, each a little apart.
std::vector<KinBoneSource> Bones(float lift, float turn) {
    const float s = std::sin(turn / 2), c = std::cos(turn / 2);
    return {{"Bip01", -1, MakeVec3(0, 0, 0), QuaternionIdentity()},
            {"Bip01 Head", 0, MakeVec3(0, 0, 10 + lift), KinQuaternion{0, 0, s, c}},
            {"BodyGenerator01:LeftHandHelper", 0, MakeVec3(5, lift, 0), QuaternionIdentity()}};
}

CreatorSkeleton Make(float lift = 0, float turn = 0) {
    CreatorSkeleton s(new KinCoreSkeleton);
    EXPECT_TRUE(BuildSkeletonFromSources(Bones(lift, turn), *s));
    RecomputeBonesFromBoneSpace(s.get());
    return s;
}

void ExpectNear(const KinVector& a, const KinVector& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

float Angle(const KinQuaternion& q) { return 2.0f * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), std::fabs(q.w)); }

}  // namespace

TEST(SkeletonShaping, FilesShorterThanTheirHeaderOrDamagedAreRefused) {
    CreatorSkeleton s = Make();
    ByteWriter out;
    WriteSkeletonFile(*s, 1, out);
    const std::vector<uint8_t> bytes = out.Bytes();
    CreatorSkeleton read = ParseCreatorSkeleton(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->boneCount, 3);
    ExpectNear(read->bones[1]->translationAbsolute, s->bones[1]->translationAbsolute, "read back");
    for (size_t n : {size_t(0), size_t(3), size_t(7), size_t(8), size_t(12), bytes.size() / 2})
        EXPECT_FALSE(ParseCreatorSkeleton(bytes.data(), n)) << n << " bytes";
}

TEST(SkeletonShaping, HeadBonesFollowTheWeightedMorphSkeletons) {
    CreatorSkeleton tone = Make(), working = Make(), morph = Make(2.0f, 0.0f), turned = Make(0.0f, 0.8f),
                    other(new KinCoreSkeleton);
    std::vector<KinBoneSource> two = Bones(0, 0);
    two.pop_back();
    ASSERT_TRUE(BuildSkeletonFromSources(two, *other));
    const KinCoreSkeleton* morphs[kCreatorMorphs] = {};
    morphs[5] = morph.get();
    morphs[6] = turned.get();
    morphs[9] = other.get();  // another bone count: never read
    float w[kCreatorMorphs] = {};
    w[9] = 1.0f;

    ASSERT_TRUE(ShapeHeadSkeleton(*tone, morphs, w, nullptr, *working));  // weights 0: the tone skeleton
    for (int i = 0; i < 3; ++i) ExpectNear(working->bones[i]->translationAbsolute, tone->bones[i]->translationAbsolute, "zero");

    w[5] = 1.0f;
    ASSERT_TRUE(ShapeHeadSkeleton(*tone, morphs, w, nullptr, *working));
    ExpectNear(working->bones[1]->translationAbsolute, morph->bones[1]->translationAbsolute, "one morph");
    EXPECT_NEAR(Angle(working->bones[1]->rotationAbsolute), 0.0f, 1e-3f);

    // Rotations blend by their weights' shares: a pair at 0.5 and 0.5 turns half way, one alone turns all the way.
    w[5] = 0.5f;
    w[6] = 0.5f;
    ASSERT_TRUE(ShapeHeadSkeleton(*tone, morphs, w, nullptr, *working));
    EXPECT_NEAR(Angle(working->bones[1]->rotationAbsolute), 0.4f, 2e-3f);
    w[5] = 0.0f;
    ASSERT_TRUE(ShapeHeadSkeleton(*tone, morphs, w, nullptr, *working));
    EXPECT_NEAR(Angle(working->bones[1]->rotationAbsolute), 0.8f, 2e-3f);

    ASSERT_TRUE(ShapeHeadSkeleton(*tone, morphs, w, turned.get(), *working));  // preset: its bones as they are
    EXPECT_NEAR(Angle(working->bones[1]->rotationAbsolute), 0.8f, 2e-3f);
    EXPECT_FALSE(ShapeHeadSkeleton(*tone, morphs, w, nullptr, *other));
}

TEST(SkeletonShaping, BlendedRotationsSlerpByWeightAndIgnoreZeroWeights) {
    float w[kCreatorMorphs] = {};
    KinQuaternion r[kCreatorMorphs];
    for (KinQuaternion& q : r) q = KinQuaternion{0.6f, 0, 0, 0.8f};  // zero-weight entries would pull towards this
    r[20] = QuaternionIdentity();
    r[21] = KinQuaternion{0, 0, std::sin(0.5f), std::cos(0.5f)};
    w[20] = w[21] = 0.5f;
    const KinQuaternion q = BlendMorphRotations(w, r);
    EXPECT_NEAR(q.x, 0.0f, 1e-4f);
    EXPECT_NEAR(q.z, std::sin(0.25f), 1e-3f);
    EXPECT_NEAR(q.w, std::cos(0.25f), 1e-3f);

    float none[kCreatorMorphs] = {};
    KinQuaternion first[kCreatorMorphs];
    for (KinQuaternion& e : first) e = KinQuaternion{0, 1, 0, 0};
    first[0] = QuaternionIdentity();
    EXPECT_EQ(BlendMorphRotations(none, first).w, 1.0f);

    float ow[kCreatorMorphs] = {};
    KinVector o[kCreatorMorphs] = {};
    ow[3] = 0.5f;
    o[3] = MakeVec3(2, 4, -6);
    ExpectNear(BlendMorphOffsets(ow, o), MakeVec3(1, 2, -3), "offsets");
}

TEST(SkeletonShaping, BodyShapeMovesTheHeadOffsetButNotTheHandHelpers) {
    CreatorSkeleton ref = Make(), working = Make(), fat = Make(3.0f, 0.0f), tall = Make(0.0f, 0.0f);
    const KinCoreSkeleton* shapes[2] = {fat.get(), tall.get()};
    KinVector head;
    float zero[2] = {0, 0};
    ASSERT_TRUE(ShapeBodySkeleton(*ref, shapes, zero, *working, head));
    ExpectNear(head, MakeVec3(0, 0, 0), "sliders 0");
    for (int i = 0; i < 3; ++i) ExpectNear(working->bones[i]->translationAbsolute, ref->bones[i]->translationAbsolute, "ref");

    float half[2] = {0.5f, 0};
    ASSERT_TRUE(ShapeBodySkeleton(*ref, shapes, half, *working, head));
    ExpectNear(head, MakeVec3(0, 0, -1.5f), "head offset, z negated");
    ExpectNear(working->bones[1]->translationAbsolute, MakeVec3(0, 0, 11.5f), "head bone");
    ExpectNear(working->bones[2]->translationAbsolute, ref->bones[2]->translationAbsolute, "hand helper");

    CreatorSkeleton shortSkeleton(new KinCoreSkeleton);
    std::vector<KinBoneSource> two = Bones(0, 0);
    two.pop_back();
    ASSERT_TRUE(BuildSkeletonFromSources(two, *shortSkeleton));
    const KinCoreSkeleton* bad[2] = {shortSkeleton.get(), nullptr};
    EXPECT_FALSE(ShapeBodySkeleton(*ref, bad, half, *working, head));
    ExpectNear(head, MakeVec3(0, 0, 0), "refused");
}

// The shape reaches the body's runtime skeleton: the head bones' translations by name (the runtime carries the
// face bones grafted after the body's), the body bones' transforms by index, and bone spaces that undo the new
// bind pose, so a vertex at rest stays where the shaped vertices put it.
TEST(SkeletonShaping, TheShapeIsWrittenIntoTheRuntimeSkeletonByNameAndByIndex) {
    const KinQuaternion q = QuaternionIdentity();
    const std::vector<KinBoneSource> bodyBones = {{"Bip01", -1, MakeVec3(0, 0, 0), q},
                                                  {"Bip01 Head", 0, MakeVec3(0, 0, 10), q}};
    CreatorSkeleton runtime(new KinCoreSkeleton), body(new KinCoreSkeleton), head(new KinCoreSkeleton);
    std::vector<KinBoneSource> withFace = bodyBones;
    withFace.push_back({"Face Jaw", 1, MakeVec3(0, 1, -1), q});
    ASSERT_TRUE(BuildSkeletonFromSources(withFace, *runtime));
    std::vector<KinBoneSource> tall = bodyBones;
    tall[1].translation.z = 14;
    ASSERT_TRUE(BuildSkeletonFromSources(tall, *body));
    ASSERT_TRUE(BuildSkeletonFromSources({{"Bip01 Head", -1, MakeVec3(0, 0, 10), q},
                                          {"Face Jaw", 0, MakeVec3(0, 3, -2), q},
                                          {"Face Brow", 0, MakeVec3(0, 1, 1), q}},
                                         *head));
    const std::vector<int32_t> map = MapCreatorHeadBones(*head, *runtime);
    EXPECT_EQ(map, (std::vector<int32_t>{1, 2, -1}));

    EXPECT_EQ(WriteCreatorShapeToRuntime(head.get(), map, body.get(), *runtime), 4);  // two head bones, two body bones
    ExpectNear(runtime->bones[1]->translationAbsolute, MakeVec3(0, 0, 14), "body bone by index");
    ExpectNear(runtime->bones[2]->translation, MakeVec3(0, 3, -2), "face bone by name");
    ExpectNear(runtime->bones[2]->translationAbsolute, MakeVec3(0, 3, 12), "face bone follows the taller head");
    for (int32_t i = 0; i < runtime->boneCount; ++i) {
        const KinCoreBone* b = runtime->bones[i];
        // The runtime's skin transform of a bone at its bind pose: no move.
        ExpectNear(Vec3Add(QuaternionRotate(b->translationBoneSpace, b->rotationAbsolute), b->translationAbsolute),
                   MakeVec3(0, 0, 0), "bone space undoes the bind pose");
    }

    // A body skeleton of other bones, or a head skeleton the map was not built for, writes nothing of theirs.
    CreatorSkeleton other(new KinCoreSkeleton);
    ASSERT_TRUE(BuildSkeletonFromSources({{"Root", -1, MakeVec3(0, 0, 0), q}, {"Spine", 0, MakeVec3(0, 0, 50), q}},
                                         *other));
    EXPECT_EQ(WriteCreatorShapeToRuntime(other.get(), map, other.get(), *runtime), 0);
    ExpectNear(runtime->bones[1]->translationAbsolute, MakeVec3(0, 0, 14), "kept");
}
