#include "anim/coretracknostl.h"
#include "anim/loader.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "tests/anim/anim_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace anim_test;

namespace {

class CoreAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_anim_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        KinSetEngineFileMode(false);
    }
    void TearDown() override {
        KinSetEngineFileMode(false);
        std::filesystem::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static KinAnimationSource Walk(int32_t kind, bool hashes) {
        std::vector<KinBoneSource> bones;
        KinAnimationSource walk;
        MakeDemoFigure(kind, hashes, bones, walk);
        return walk;
    }
    std::string dir;
};

TEST_F(CoreAnimation, LoadsEveryKindInBothLayoutsIntoOneBlock) {
    const int32_t kinds[] = {kTrackPlain, kTrackCompressed, kTrackRotation, kTrackCompressedRotation};
    for (int32_t kind : kinds) {
        for (KinAnimationLayout layout : {kAnimationLayoutBlock, kAnimationLayoutTagged}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " layout " << layout);
            KinAnimationSource walk = Walk(kind, false);
            std::string path = Write("walk.anm", AnimationBytes(walk, layout));
            KinCoreAnimation a;
            KinLoader loader;
            ASSERT_TRUE(loader.readAnimationFile(path.c_str(), a));
            EXPECT_FLOAT_EQ(a.duration, 1.0f);
            EXPECT_EQ(a.getTrackCount(), int32_t(walk.tracks.size()));
            EXPECT_EQ(a.tracksInArena, layout == kAnimationLayoutBlock);
            const KinCoreBaseTrack* last = a.lastTrack;
            EXPECT_EQ(last->bone, kRootMotionBone);
            EXPECT_EQ(last->mode, layout == kAnimationLayoutBlock ? kTrackModeRootMotion : kTrackModeBlend);
            EXPECT_EQ(a.firstTrack->type, layout == kAnimationLayoutBlock ? kind : kTrackPlain);
            EXPECT_EQ(a.firstTrack->keysBorrowed, layout == kAnimationLayoutBlock);
            a.releaseTracks();
        }
    }
}

TEST_F(CoreAnimation, DamagedFilesFailAndLeaveNothingBuilt) {
    KinAnimationSource walk = Walk(kTrackPlain, false);
    std::vector<uint8_t> good = AnimationBytes(walk);
    const size_t secondTrack = kBlockHeaderBytes + 20 + 36 * walk.tracks[0].keys.size();
    std::vector<std::vector<uint8_t>> damaged;
    // A type-3 second track.
    damaged.push_back(good);
    StoreLE32(damaged.back().data() + secondTrack, 3);
    StoreLE32(damaged.back().data() + secondTrack + 4, 3);
    size_t keyBytes = 0;
    EXPECT_EQ(KinCoreAnimation::measureRecord(damaged.back().data(), damaged.back().size(), &keyBytes), 0u);
    EXPECT_EQ(keyBytes, 36 * walk.tracks[0].keys.size()) << "the first track's keys, counted before the unknown type";
    // A track count past the file, a key count past the file, a cut file, a repeated type that differs.
    damaged.push_back(good);
    StoreLE32(damaged.back().data() + 36, 1000);
    damaged.push_back(good);
    StoreLE32(damaged.back().data() + secondTrack + 16, 0x7FFFFFFF);
    damaged.push_back(good);
    damaged.back().resize(good.size() - 1);
    damaged.push_back(good);
    StoreLE32(damaged.back().data() + secondTrack + 4, 4);
    // A tagged file whose key count runs past the end.
    damaged.push_back(AnimationBytes(walk, kAnimationLayoutTagged));
    StoreLE32(damaged.back().data() + 20, 0x01000000);
    const int32_t registered = KinCoreAnimation::registryCount();
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        std::string path = Write("bad.anm", damaged[i]);
        auto* a = new KinCoreAnimation;
        KinLoader loader;
        KinClearLastError();
        EXPECT_FALSE(loader.readAnimationFile(path.c_str(), *a));
        EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidFormat);
        EXPECT_EQ(KinGetLastError().text, path);
        EXPECT_EQ(a->firstTrack, nullptr);
        EXPECT_EQ(a->block, nullptr);
        delete a;
    }
    EXPECT_EQ(KinCoreAnimation::registryCount(), registered);
    KinCoreAnimation a;
    KinLoader loader;
    EXPECT_FALSE(loader.readAnimationFile((dir + "/missing.anm").c_str(), a));
    EXPECT_EQ(KinGetLastError().code, kKinErrorFileNotFound);
}

TEST_F(CoreAnimation, FilesWithMoreTrackObjectsThanTheArenaHoldsAreRefused) {
    // At least 128 plain or 96 other tracks fit; files past the arena are refused whole.
    for (auto [kind, count, fits] : {std::tuple{kTrackPlain, 128, true}, std::tuple{kTrackCompressed, 96, true},
                                     std::tuple{kTrackCompressed, 160, false}, std::tuple{kTrackPlain, 300, false}}) {
        SCOPED_TRACE(testing::Message() << kind << " x " << count);
        KinAnimationSource a;
        a.duration = 1.0f;
        for (int i = 0; i < count; ++i) a.tracks.push_back(Track(kind, i, {0.0f, 1.0f}));
        std::vector<uint8_t> file = AnimationBytes(a);
        KinCoreAnimation animation;
        bool built = animation.buildFromBlock(ArenaBlock(file), kAnimationArenaBytes + file.size(), true, true) != nullptr;
        EXPECT_EQ(built, fits);
        EXPECT_EQ(animation.getTrackCount(), fits ? count : 0);
        animation.releaseTracks();
    }
}

TEST_F(CoreAnimation, RegistryGrowsAndModelsHoldSixtyFourAnimations) {
    const int32_t before = KinCoreAnimation::registryCount();
    std::vector<KinCoreAnimation*> many;
    for (int i = 0; i < 700; ++i) many.push_back(new KinCoreAnimation);
    EXPECT_EQ(KinCoreAnimation::registryCount(), before + 700);
    EXPECT_TRUE(many[699]->isRegistered());
    KinCoreModel model;
    model.initialise();
    EXPECT_STREQ(model.name, "Body");
    for (int i = 0; i < kCoreModelAnimations; ++i) EXPECT_EQ(model.registerAnimation(many[size_t(i)]), i + 1);
    EXPECT_EQ(model.registerAnimation(many[64]), 0);
    EXPECT_EQ(model.getAnimationCount(), 64);
    EXPECT_EQ(model.animationAt(63), many[63]);
    EXPECT_EQ(model.animationAt(64), nullptr);
    EXPECT_EQ(model.animationAt(-1), nullptr);
    EXPECT_EQ(KinGetLastError().code, kKinErrorInvalidHandle);
    for (auto* a : many) delete a;
    EXPECT_EQ(KinCoreAnimation::registryCount(), before);
}

TEST_F(CoreAnimation, NamesKeepTheirLastThirtyOneCharacters) {
    KinCoreAnimation a;
    a.setName("animations\\characters\\walk_01.anm");  // 34 characters
    EXPECT_STREQ(a.name, "imations\\characters\\walk_01.anm");
    a.setName("short");
    EXPECT_STREQ(a.name, "short");
}

TEST_F(CoreAnimation, BoneHashesResolveAgainstTheModelSkeleton) {
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackPlain, true, bones, walk);
    // One track names a bone the skeleton lacks.
    walk.tracks[3].boneHash = HashFileName("no such bone");
    std::vector<uint8_t> skeletonBytes = SkeletonBytes(bones);
    KinLoader loader;
    for (bool fromImage : {false, true}) {
        KinCoreSkeleton* skeleton = nullptr;
        if (fromImage) {
            skeleton = loader.buildSkeletonFromImage(skeletonBytes.data(), skeletonBytes.size());
        } else {
            KinMemoryFileReader reader(skeletonBytes.data(), skeletonBytes.size());
            skeleton = loader.readSkeleton(reader, "mem");
        }
        ASSERT_NE(skeleton, nullptr);
        std::vector<uint8_t> file = AnimationBytes(walk);
        KinCoreAnimation a;
        ASSERT_NE(a.buildFromBlock(ArenaBlock(file), kAnimationArenaBytes + file.size(), true, true), nullptr);
        EXPECT_TRUE(a.needsBoneResolve);
        KinCoreModel model;
        model.initialise();
        model.setSkeleton(skeleton);
        EXPECT_EQ(skeleton->refCount, 1);
        model.registerAnimation(&a);
        EXPECT_FALSE(a.needsBoneResolve);
        int index = 0;
        for (const KinCoreBaseTrack* t = a.firstTrack; t; t = t->next, ++index) {
            if (index == 3) EXPECT_EQ(uint32_t(t->bone), HashFileName("no such bone"));
            else if (t->boneKey == kRootMotionBone) EXPECT_EQ(t->bone, kRootMotionBone);
            else EXPECT_EQ(t->bone, index);
        }
        a.releaseTracks();
        EXPECT_EQ(model.dropSkeleton(), skeleton);
        EXPECT_EQ(skeleton->refCount, 0);
        delete skeleton;
    }
}

TEST_F(CoreAnimation, RecordBuildsCopyKeysAndFollowTheirRecordWhenMoved) {
    KinAnimationSource walk = Walk(kTrackCompressed, false);
    walk.tracks.push_back(Track(kTrackCompressedRotation, 2, {0.0f, 0.5f, 1.0f}));
    std::vector<uint8_t> file = AnimationBytes(walk);
    size_t keyBytes = 0;
    const size_t need = KinCoreAnimation::measureRecord(file.data(), file.size(), &keyBytes);
    ASSERT_GT(need, keyBytes);
    EXPECT_EQ(KinCoreAnimation::measureRecord(file.data(), file.size() - 1), 0u);
    std::vector<uint8_t> tagged = AnimationBytes(walk, kAnimationLayoutTagged);
    EXPECT_EQ(KinCoreAnimation::measureRecord(tagged.data(), tagged.size()), 0u);

    auto* first = static_cast<uint8_t*>(EngineHeapAllocAligned(need, 16));
    auto* second = static_cast<uint8_t*>(EngineHeapAllocAligned(need, 16));
    EXPECT_EQ(KinCoreAnimation::buildInRecord(file.data(), file.size(), first, need - 16, nullptr), nullptr);
    KinCoreAnimation* a = KinCoreAnimation::buildInRecord(file.data(), file.size(), first, need, this);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ownerData, this);
    KinVector before;
    KinQuaternion q;
    a->lastTrack->sampleAt(0.7f, before, q);
    std::fill(file.begin(), file.end(), 0);  // the record no longer needs the file
    a->removeFromRegistry();
    a->relocateRecord(second);
    std::memcpy(second, first, need);
    std::memset(first, 0xCD, need);
    auto* moved = reinterpret_cast<KinCoreAnimation*>(second);
    moved->addToRegistry();
    EXPECT_EQ(moved->getTrackCount(), int32_t(walk.tracks.size()));
    KinVector after;
    moved->lastTrack->sampleAt(0.7f, after, q);
    ExpectNear(after, before, 0.0f);
    for (const KinCoreBaseTrack* t = moved->firstTrack; t; t = t->next) {
        EXPECT_GE(t->keys, second);
        EXPECT_LE(t->keys, second + need);
    }
    moved->releaseTracks();
    moved->~KinCoreAnimation();
    EngineHeapFree(first);
    EngineHeapFree(second);
}

TEST_F(CoreAnimation, RootMotionSplitsFromTheRootTrack) {
    KinAnimationSource a;
    a.duration = 1.0f;
    KinTrackSource root = Track(kTrackPlain, 0, {0.0f, 0.5f, 1.0f});
    a.tracks.push_back(Track(kTrackPlain, 1, {0.0f, 1.0f}));
    a.tracks.push_back(root);
    std::vector<uint8_t> file = AnimationBytes(a);
    KinCoreAnimation animation;
    ASSERT_NE(animation.buildFromBlock(ArenaBlock(file), kAnimationArenaBytes + file.size(), true, true), nullptr);
    ASSERT_TRUE(animation.extractRootMotion());
    ASSERT_EQ(animation.getTrackCount(), 3);
    const KinCoreBaseTrack* newRoot = animation.firstTrack->next;
    const KinCoreBaseTrack* motion = animation.lastTrack;
    EXPECT_EQ(newRoot->bone, 0);
    EXPECT_EQ(motion->bone, kRootMotionBone);
    EXPECT_EQ(motion->mode, kTrackModeRootMotion);
    TrackKey k;
    motion->readKey(2, k);
    ExpectNear(k.translation, MakeVec3(2, 4, -2), 1e-6f);
    newRoot->readKey(2, k);
    ExpectNear(k.translation, MakeVec3(0, 0, 0), 1e-6f);
    ExpectSameTurn(k.rotation, TurnZ(0.2f), 1e-6f);
    EXPECT_TRUE(animation.rotateRootTrack(0.5f));
    animation.releaseTracks();
    EXPECT_FALSE(animation.rotateRootTrack(0.5f));
}

TEST_F(CoreAnimation, EngineFileModeReadsThroughTheFileLayer) {
    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    MakeDemoFigure(kTrackCompressedRotation, true, bones, walk);
    Write("animations/characterskeletons/tq3_body.csf", SkeletonBytes(bones));
    Write("animations/Demo/Figure_Walk.anm", AnimationBytes(walk));
    const std::string root = GetDataRoot();
    SetDataRoot(dir.c_str());
    KinSetEngineFileMode(true);
    KinCoreModel model;
    model.initialise();
    EXPECT_TRUE(model.loadBodySkeleton());
    ASSERT_NE(model.getCoreSkeleton(), nullptr);
    EXPECT_EQ(model.getCoreSkeleton()->boneCount, int32_t(bones.size()));
    KinCoreAnimation a;
    KinLoader loader;
    EXPECT_TRUE(loader.readAnimationFile("animations\\demo\\figure_walk.anm", a));
    EXPECT_EQ(a.getTrackCount(), int32_t(walk.tracks.size()));
    a.releaseTracks();
    delete model.dropSkeleton();
    std::filesystem::remove(dir + "/animations/characterskeletons/tq3_body.csf");
    EXPECT_FALSE(model.loadBodySkeleton());
    EXPECT_EQ(KinGetLastError().code, kKinErrorFileNotFound);
    EXPECT_STREQ(KinGetLastError().text, kBodySkeletonPath);
    SetDataRoot(root.c_str());
}

}  // namespace
