#include "anim/loader.h"
#include "app/core/hash.h"
#include "tests/anim/anim_fixture.h"

#include <functional>

using namespace anim_test;

namespace {

KinCoreSkeleton* ReadSkeleton(const std::vector<uint8_t>& bytes) {
    KinMemoryFileReader reader(bytes.data(), bytes.size(), "test.csf");
    KinLoader loader;
    return loader.readSkeleton(reader, "test.csf");
}

// A figure: a root with two arms of two bones, turned so that the bind pose is not trivial.
std::vector<KinBoneSource> Figure() {
    std::vector<KinBoneSource> b(5);
    const char* names[] = {"root", "armL", "handL", "armR", "handR"};
    const int parents[] = {-1, 0, 1, 0, 3};
    for (int i = 0; i < 5; ++i) {
        b[size_t(i)].name = names[i];
        b[size_t(i)].parent = parents[i];
        b[size_t(i)].translation = MakeVec3(i % 2 ? 1.0f : -1.0f, 0.5f * float(i), 1.0f);
        b[size_t(i)].rotation = TurnZ(0.3f * float(i));
    }
    b[0].translation = MakeVec3(2, 3, 4);
    return b;
}

TEST(CoreSkeleton, ReadsFilesOfAnyVersionWithBindPoseAndBoneSpace) {
    for (int32_t version : {0, 7, -1}) {
        KinCoreSkeleton* s = ReadSkeleton(SkeletonBytes(Figure(), version));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->boneCount, 5);
        EXPECT_EQ(s->rootCount, 1);
        EXPECT_EQ(s->boneIndex("handR"), 4);
        EXPECT_EQ(s->boneIndex("nobody"), -1);
        // handL = root + R^T chain: check by taking a point of handL's space to model space and back.
        const KinCoreBone* hand = s->boneAt(2);
        KinVector inBone = Vec3Add(QuaternionRotate(hand->translationAbsolute, hand->rotationBoneSpace),
                                   hand->translationBoneSpace);
        ExpectNear(inBone, MakeVec3(0, 0, 0), 1e-5f);
        const KinCoreBone* arm = s->boneAt(1);
        KinVector expect = Vec3Add(QuaternionRotate(hand->translation, arm->rotationAbsolute), arm->translationAbsolute);
        ExpectNear(hand->translationAbsolute, expect, 1e-5f);
        EXPECT_EQ(hand->childCapacity, 4);
        delete s;
    }
}

TEST(CoreSkeleton, FiveRootsKeepOnlyFourAndTheFifthStaysUnposed) {
    std::vector<KinBoneSource> bones = Chain(5);
    for (auto& b : bones) {
        b.parent = -1;
        b.translation = MakeVec3(1, 1, 1);
    }
    KinCoreSkeleton* s = ReadSkeleton(SkeletonBytes(bones));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rootCount, 4);
    ExpectNear(s->boneAt(3)->translationAbsolute, MakeVec3(1, 1, 1), 0.0f);
    delete s;
}

// Byte offsets of the first bone record's fields in a file of Chain(3).
constexpr size_t kFirstName = 12, kNameBytes = 6;  // "bone0" and its terminator
constexpr size_t kFirstParent = kFirstName + 4 + kNameBytes + 56;
constexpr size_t kFirstChildCount = kFirstParent + 4;
// Bones 0 and 1 have one child each (78 bytes), so bone 2 starts at 168.
constexpr size_t kThirdParent = 168 + 4 + kNameBytes + 56;

TEST(CoreSkeleton, DamagedFilesFailWithTheFormatErrorAndNothingBuilt) {
    const std::vector<uint8_t> good = SkeletonBytes(Chain(3));
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"bad magic", [](auto& b) { b[3] = 1; }},
        {"zero bones", [](auto& b) { StoreLE32(b.data() + 8, 0); }},
        {"bone count past the file", [](auto& b) { StoreLE32(b.data() + 8, 1000000); }},
        {"negative child count", [](auto& b) { StoreLE32(b.data() + kFirstChildCount, 0xFFFFFFFFu); }},
        {"child count past the file", [](auto& b) { StoreLE32(b.data() + kFirstChildCount, 0x40000000u); }},
        {"negative child index", [](auto& b) { StoreLE32(b.data() + kFirstChildCount + 4, 0xFFFFFFFFu); }},
        {"child index past the bones", [](auto& b) { StoreLE32(b.data() + kFirstChildCount + 4, 3); }},
        {"parent past the bones", [](auto& b) { StoreLE32(b.data() + kFirstParent, 9); }},
        {"parent chain leaving the bones",
         [](auto& b) {
             StoreLE32(b.data() + kFirstParent, 2);
             StoreLE32(b.data() + kThirdParent, 9);
         }},
        {"child naming another parent", [](auto& b) { StoreLE32(b.data() + kFirstChildCount + 4, 2); }},
        {"name length past the file", [](auto& b) { StoreLE32(b.data() + kFirstName, 0x7FFFFFFF); }},
        {"negative name length", [](auto& b) { StoreLE32(b.data() + kFirstName, 0x80000000u); }},
        {"cut short", [](auto& b) { b.resize(b.size() - 3); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        KinClearLastError();
        EXPECT_EQ(ReadSkeleton(bytes), nullptr) << c.what;
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidFormat) << c.what;
        EXPECT_STREQ(KinGetLastError().text, "test.csf") << c.what;
        KinLoader loader;
        EXPECT_EQ(loader.buildSkeletonFromImage(bytes.data(), bytes.size()), nullptr) << c.what;
    }
}

TEST(CoreSkeleton, RefusesNamesLongerThanTheirField) {
    std::vector<KinBoneSource> bones = Chain(2);
    // 47 characters fit a file, 45 an image; one more is refused.
    bones[1].name = std::string(47, 'n');
    std::vector<uint8_t> bytes = SkeletonBytes(bones);
    KinCoreSkeleton* s = ReadSkeleton(bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->boneAt(1)->name), bones[1].name);
    delete s;
    KinCoreSkeleton image;
    EXPECT_EQ(image.buildFromImage(bytes.data() + 8, bytes.size() - 8), nullptr);

    // Grow the name by hand: 48 characters and the terminator.
    std::vector<uint8_t> longer = SkeletonBytes(Chain(1));
    std::vector<uint8_t> name(49, 'x');
    name[48] = 0;
    StoreLE32(longer.data() + kFirstName, 49);
    longer.erase(longer.begin() + kFirstName + 4, longer.begin() + kFirstName + 4 + kNameBytes);
    longer.insert(longer.begin() + kFirstName + 4, name.begin(), name.end());
    EXPECT_EQ(ReadSkeleton(longer), nullptr);
}

TEST(CoreSkeleton, ImagesBuildLikeFilesWithNameHashes) {
    std::vector<uint8_t> bytes = SkeletonBytes(Figure());
    KinCoreSkeleton s;
    const uint8_t* end = s.buildFromImage(bytes.data() + 8, bytes.size() - 8);
    EXPECT_EQ(end, bytes.data() + bytes.size());
    ASSERT_EQ(s.boneCount, 5);
    EXPECT_EQ(s.boneAt(3)->nameHash, HashFileName("armR"));
    EXPECT_EQ(s.boneAt(3)->fromImage, 1);
    KinCoreSkeleton* file = ReadSkeleton(bytes);
    ExpectNear(s.boneAt(4)->translationAbsolute, file->boneAt(4)->translationAbsolute, 0.0f);
    EXPECT_EQ(file->boneAt(4)->nameHash, 0u);
    delete file;
    // A skeleton that has bones is left alone.
    EXPECT_EQ(s.buildFromImage(bytes.data() + 8, bytes.size() - 8), nullptr);
    EXPECT_EQ(s.boneCount, 5);
}

TEST(CoreSkeleton, BoneAtChecksBothBounds) {
    KinCoreSkeleton* s = ReadSkeleton(SkeletonBytes(Chain(2)));
    for (int32_t bad : {-1, 2, -100000}) {
        KinClearLastError();
        EXPECT_EQ(s->boneAt(bad), nullptr);
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidHandle);
        EXPECT_STREQ(KinGetLastError().source, "coreskeleton");
    }
    delete s;
}

TEST(CoreSkeleton, GraftJoinsAtTheMatchedBoneWhereverItIs) {
    KinCoreSkeleton* body = ReadSkeleton(SkeletonBytes(Figure()));
    // The attachment's matched bone "handL" is its bone 1, after a bone of its own.
    std::vector<KinBoneSource> extra(4);
    extra[0] = {"prop", 1, MakeVec3(0, 0, 1), QuaternionIdentity()};
    extra[1] = {"handL", -1, MakeVec3(0, 0, 0), QuaternionIdentity()};
    extra[2] = {"finger", 1, MakeVec3(0.1f, 0, 0), QuaternionIdentity()};
    extra[3] = {"nail", 2, MakeVec3(0.05f, 0, 0), QuaternionIdentity()};
    KinCoreSkeleton* attachment = ReadSkeleton(SkeletonBytes(extra));
    ASSERT_NE(attachment, nullptr);
    const KinVector hand = body->boneAt(2)->translationAbsolute;
    ASSERT_EQ(body->graft(*attachment), 1);
    ASSERT_EQ(body->boneCount, 8);
    EXPECT_EQ(body->boneIndex("prop"), 5);
    EXPECT_EQ(body->boneIndex("finger"), 6);
    EXPECT_EQ(body->boneAt(5)->parent, 2);
    EXPECT_EQ(body->boneAt(6)->parent, 2);
    EXPECT_EQ(body->boneAt(7)->parent, 6);
    EXPECT_TRUE(body->isConsistent());
    ExpectNear(body->boneAt(2)->translationAbsolute, hand, 1e-4f);
    KinVector nail = body->boneAt(7)->translationAbsolute;
    KinVector expect = Vec3Add(QuaternionRotate(MakeVec3(0.05f, 0, 0), body->boneAt(6)->rotationAbsolute),
                               body->boneAt(6)->translationAbsolute);
    ExpectNear(nail, expect, 1e-5f);
    EXPECT_EQ(attachment->boneCount, 4);

    KinCoreSkeleton* stranger = ReadSkeleton(SkeletonBytes(Chain(2)));
    EXPECT_EQ(body->graft(*stranger), 0);
    EXPECT_EQ(body->boneCount, 8);
    delete stranger;
    delete attachment;
    delete body;
}

TEST(CoreSkeleton, GraftGrowsTheJoinedBoneChildListPastSixtyFour) {
    KinCoreSkeleton* body = ReadSkeleton(SkeletonBytes(Chain(2)));
    std::vector<KinBoneSource> fan(1);
    fan[0] = {"bone1", -1, MakeVec3(0, 0, 0), QuaternionIdentity()};
    for (int i = 0; i < 100; ++i) fan.push_back({"leaf" + std::to_string(i), 0, MakeVec3(float(i), 0, 0), QuaternionIdentity()});
    KinCoreSkeleton* attachment = ReadSkeleton(SkeletonBytes(fan));
    ASSERT_NE(attachment, nullptr);
    ASSERT_EQ(body->graft(*attachment), 1);
    EXPECT_EQ(body->boneCount, 102);
    EXPECT_EQ(body->boneAt(1)->childCount, 100);
    EXPECT_TRUE(body->isConsistent());
    ExpectNear(body->boneAt(101)->translationAbsolute, MakeVec3(99, 0, 1), 1e-4f);
    delete attachment;
    delete body;
}

}  // namespace
