// Animation states of model instances: the pose pass on the workers, deferred deletion and slot reuse, the
// skeleton cache, playback, bone queries and palettes.
#include "anim/asset_pack_anims.h"
#include "anim/scene_anims.h"
#include "models/scenes/scene_files.h"
#include "world/regions/asset_packs.h"
#include "anim/model_anim_states.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <fstream>

#include <unistd.h>

#include "anim/animated_models.h"
#include "anim/bone.h"
#include "anim/coreskeleton.h"
#include "anim/mixer.h"
#include "anim/model_anim_accessors.h"
#include "anim/model_anim_step.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "anim_fixture.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/batch/batch_services.h"
#include "render/services/model_animation.h"

namespace {

using namespace anim_test;

// A binding block naming the bones (an empty name for a bone the skeleton lacks).
uint8_t* MakeBinding(const std::vector<std::string>& names, uint32_t& bytes) {
    bytes = kSkinBindingHeadBytes + uint32_t(names.size()) * kSkinBoneEntryBytes;
    uint8_t* block = new uint8_t[bytes]();
    StoreLE32(block + 4, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(block + kSkinBindingHeadBytes + i * kSkinBoneEntryBytes, names[i].data(), names[i].size());
    return block;
}

class ModelAnimStates : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitModelInstanceTable(600), 1);
        MakeDemoFigure(kTrackPlain, false, bones, walk);
        skeletonFile = SkeletonBytes(bones);
        walkFile = AnimationBytes(walk);
        for (const KinBoneSource& b : bones) names.push_back(b.name);
        InstallModelAnimHooks();
    }
    void TearDown() override {
        DestroyModelAnimTable();
        ResetSkeletonCache();
        FreeModelInstanceTable();
    }

    ModelInstanceHandle MakeInstance(const std::vector<std::string>& boneNames) {
        ModelInstanceHandle h = CreateModelInstance();
        ModelInstanceRecord* r = ResolveModelInstance(h);
        StoreModelFlags(r, 0);
        r->scale = {1, 1, 1, 1};
        r->forward = {1, 0, 0, 0};
        r->up = {0, 1, 0, 0};
        r->animation.boneNames = MakeBinding(boneNames, r->animation.boneNamesSize);
        PublishModelInstance(h);
        return h;
    }

    // An instance with a scene state over the figure skeleton, the walk added and the runtime model made.
    ModelInstanceHandle MakeFigure() {
        ModelInstanceHandle h = MakeInstance(names);
        ModelAnimIndex index = CreateSceneAnimState(skeletonFile.data(), uint32_t(skeletonFile.size()), "figure.csf", 1);
        EXPECT_NE(index, 0);
        SetAnimationInstanceWord(index, h);
        StoreLE32(GetModelInstance(h)->animation.boneNames, uint32_t(index));
        EXPECT_EQ(InitModelInstanceAnimation(h), 1);
        EXPECT_EQ(AddModelAnimation(h, WalkAnimation()), 1);
        return h;
    }

    KinCoreAnimation* WalkAnimation() {
        uint8_t* block = new uint8_t[walkFile.size()];
        std::memcpy(block, walkFile.data(), walkFile.size());
        return LoadAnimationFromData(block, uint32_t(walkFile.size()), 1);
    }

    // One source and n - 1 clones, each playing the walk from its own start time.
    std::vector<ModelInstanceHandle> MakeCrowd(int n) {
        std::vector<ModelInstanceHandle> crowd{MakeFigure()};
        for (int i = 1; i < n; ++i) {
            ModelInstanceHandle h = MakeInstance(names);
            StoreLE32(GetModelInstance(h)->animation.boneNames, uint32_t(GetModelInstanceSkeletonIndex(crowd[0])));
            EXPECT_EQ(CloneModelAnimState(h, crowd[0]), 1);
            crowd.push_back(h);
        }
        for (int i = 0; i < n; ++i) EXPECT_EQ(PlayModelAnimation(crowd[size_t(i)], 1, 0.001f * float(i)), 1);
        return crowd;
    }

    std::vector<float> Poses(const std::vector<ModelInstanceHandle>& crowd) {
        std::vector<float> out;
        for (ModelInstanceHandle h : crowd) {
            KinSkeleton* s = GetModelSkeleton(h);
            for (int32_t b = 0; b < s->boneCount; ++b) {
                const KinBone* bone = s->bones[b];
                for (float v : {bone->translationAbsolute.x, bone->translationAbsolute.y, bone->translationAbsolute.z,
                                bone->rotationAbsolute.x, bone->rotationAbsolute.y, bone->rotationAbsolute.z,
                                bone->rotationAbsolute.w})
                    out.push_back(v);
            }
            Vec4 p;
            GetModelInstancePosition(h, p);
            out.push_back(p.y);
        }
        return out;
    }

    std::vector<KinBoneSource> bones;
    KinAnimationSource walk;
    std::vector<uint8_t> skeletonFile, walkFile;
    std::vector<std::string> names;
};

TEST_F(ModelAnimStates, PosesOnTheWorkersEqualPosesOnOneThread) {
    std::vector<float> poses[2];
    for (int onWorkers = 1; onWorkers >= 0; --onWorkers) {
        std::vector<ModelInstanceHandle> crowd = MakeCrowd(kModelAnimStateCount);
        ASSERT_EQ(ModelAnimHighWater(), kModelAnimStateCount);
        for (int frame = 0; frame < 20; ++frame) EXPECT_EQ(RunModelAnimPosePass(1.0f, onWorkers), kModelAnimStateCount);
        poses[onWorkers] = Poses(crowd);
        TearDown();
        SetUp();
    }
    ASSERT_EQ(poses[0].size(), poses[1].size());
    EXPECT_EQ(poses[0], poses[1]);
    // The crowd walked: the instances moved by root motion and the legs swing.
    EXPECT_NE(poses[0].back(), 0.0f);
}

TEST_F(ModelAnimStates, TheFramesAnimationStepPosesAndFeedsSkinnedPalettes) {
    ModelInstanceHandle h = MakeFigure();
    ASSERT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
    const float ticks = AnimationTickCount;
    AnimationTickCount = 1.0f;
    const float before = GetModelAnimationTime(h);
    UpdateAllModelAnimations();
    AnimationTickCount = ticks;
    EXPECT_FLOAT_EQ(GetModelAnimationTime(h) - before, AnimStateSecondsPerTick);
    // The batch path's palette of a kind-3 skin: the instance's animation block names its binding.
    ModelInstanceRecord* r = GetModelInstance(h);
    const uint32_t numbers[2] = {12, 999};  // the left calf, and a number outside the binding
    Matrix4 palette[2];
    ASSERT_EQ(BuildSkeletonBonePalette(palette, &r->animation, 2, numbers), 1);
    Matrix4 calf, identity;
    Matrix4Identity(identity);
    ASSERT_EQ(GetModelBoneMatrix(h, 12, calf), 1);
    EXPECT_EQ(std::memcmp(&palette[0], &calf, sizeof calf), 0);
    EXPECT_NE(std::memcmp(&palette[0], &identity, sizeof identity), 0);
    EXPECT_EQ(std::memcmp(&palette[1], &identity, sizeof identity), 0);
}

TEST_F(ModelAnimStates, DeletingMarksTheStateAndTheNextStepFreesItsSlotForReuse) {
    ModelInstanceHandle a = MakeFigure();
    ModelInstanceHandle b = MakeFigure();
    const ModelAnimIndex slot = GetModelInstanceSkeletonIndex(a);
    ModelAnimState* state = GetModelAnimStateAt(slot);
    ASSERT_EQ(DeleteModelInstance(a), 1);
    EXPECT_TRUE(state->flags & kAnimStateDeletePending);
    EXPECT_FALSE(state->flags & kAnimStateFree);
    EXPECT_EQ(ModelAnimFreeCount(), 0);
    FlushDeletedModelAnimStates();
    EXPECT_TRUE(state->flags & kAnimStateFree);
    EXPECT_EQ(ModelAnimFreeCount(), 1);
    EXPECT_NE(GetModelAnimState(b), nullptr);
    // The next state takes the freed slot; the high-water mark stays.
    EXPECT_EQ(AllocModelAnimState(), slot);
    EXPECT_EQ(ModelAnimHighWater(), 2);
    // Slot 0 is no slot: refused, and the free list does not take it.
    EXPECT_EQ(FreeModelAnimState(0), 0);
    EXPECT_EQ(ModelAnimFreeCount(), 0);
    // Freeing twice: the second time only collects.
    EXPECT_EQ(FreeModelAnimState(slot), 1);
    EXPECT_EQ(FreeModelAnimState(slot), 1);
    EXPECT_EQ(ModelAnimFreeCount(), 1);
    EXPECT_EQ(FreeModelAnimState(kModelAnimStateCount), 0);
    // A living owner whose state is freed no longer reaches the slot.
    const ModelAnimIndex other = GetModelInstanceSkeletonIndex(b);
    ASSERT_EQ(FreeModelAnimState(other), 1);
    EXPECT_EQ(GetModelInstanceSkeletonIndex(b), 0);
    EXPECT_EQ(GetModelAnimState(b), nullptr);
}

// A binding reaches the state its instance owns, or that of the instance it is merged into; a link word it got from
// anywhere else (a file, a failed clone) reaches nothing.
TEST_F(ModelAnimStates, AnInstanceReachesOnlyItsOwnStateOrThatOfItsMergeParent) {
    ModelInstanceHandle figure = MakeFigure();
    const ModelAnimIndex slot = GetModelInstanceSkeletonIndex(figure);
    ModelInstanceHandle stray = MakeInstance(names);
    StoreLE32(GetModelInstance(stray)->animation.boneNames, uint32_t(slot));
    EXPECT_EQ(GetModelAnimState(stray), nullptr);
    EXPECT_EQ(MarkModelAnimStateDeleted(stray), 0);
    ModelInstanceHandle part = MakeInstance(names);
    ASSERT_EQ(MergeModelInstance(part, figure), 1);
    EXPECT_EQ(GetModelAnimState(part), GetModelAnimState(figure));
    EXPECT_NE(GetModelAnimState(figure), nullptr);
}

TEST_F(ModelAnimStates, TheCreationThreadAndTheMainThreadNeverTakeOneSlotTwice) {
    std::vector<ModelAnimIndex> taken[2];
    auto churn = [](std::vector<ModelAnimIndex>& mine) {
        for (int round = 0; round < 200; ++round) {
            ModelAnimIndex a = AllocModelAnimState(), b = AllocModelAnimState();
            mine.push_back(a);
            FreeModelAnimState(b);
        }
    };
    std::thread creation(churn, std::ref(taken[1]));
    churn(taken[0]);
    creation.join();
    std::vector<ModelAnimIndex> all = taken[0];
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 1);
    EXPECT_LE(ModelAnimHighWater(), kModelAnimStateCount);
}

TEST_F(ModelAnimStates, The513thStateFailsAndAFreedSlotIsTakenAgain) {
    for (int i = 0; i < kModelAnimStateCount; ++i) ASSERT_EQ(AllocModelAnimState(), i + 1);
    EXPECT_EQ(AllocModelAnimState(), 0);
    ASSERT_EQ(FreeModelAnimState(77), 1);
    EXPECT_EQ(AllocModelAnimState(), 77);
}

TEST_F(ModelAnimStates, ClonesShareOneCachedSkeletonThatGoesWithTheLastOfThem) {
    std::vector<ModelInstanceHandle> crowd = MakeCrowd(3);
    KinCoreSkeleton* shared = GetModelInstanceCoreSkeleton(crowd[0]);
    ASSERT_NE(shared, nullptr);
    for (ModelInstanceHandle h : crowd) EXPECT_EQ(GetModelInstanceCoreSkeleton(h), shared);
    EXPECT_EQ(shared->refCount, 3);
    EXPECT_EQ(SkeletonCacheLiveCount(), 1);
    KinCoreAnimation* animation = GetModelCharacterData(crowd[0])->animations[0];
    // The source goes first: its clones keep the skeleton and the animation they play.
    DeleteModelInstance(crowd[0]);
    DeleteModelInstance(crowd[1]);
    FlushDeletedModelAnimStates();
    EXPECT_EQ(SkeletonCacheLiveCount(), 1);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_TRUE(KinCoreAnimation::isLive(animation));
    EXPECT_EQ(RunModelAnimPosePass(1.0f, 1), 1);
    DeleteModelInstance(crowd[2]);
    FlushDeletedModelAnimStates();
    EXPECT_EQ(SkeletonCacheLiveCount(), 0);
    EXPECT_FALSE(KinCoreAnimation::isLive(animation));
}

TEST_F(ModelAnimStates, BodyStatesEachClaimTheirOwnEntryOfTheBodySkeleton) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qentara_body_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "animations" / "characterskeletons");
    std::ofstream(dir / "animations" / "characterskeletons" / "tq3_body.csf", std::ios::binary)
        .write(reinterpret_cast<const char*>(skeletonFile.data()), std::streamsize(skeletonFile.size()));
    const std::string root = GetDataRoot();
    SetDataRoot(dir.c_str());
    ModelInstanceHandle a = MakeInstance(names), b = MakeInstance(names);
    ASSERT_NE(CreateBodyAnimState(a), 0);
    ASSERT_NE(CreateBodyAnimState(b), 0);
    EXPECT_NE(GetModelInstanceCoreSkeleton(a), GetModelInstanceCoreSkeleton(b));
    EXPECT_EQ(SkeletonCacheLiveCount(), 2);
    for (int e = 1; e <= 2; ++e) EXPECT_EQ(GetSkeletonCacheEntry(e)->marks, kSkeletonClaimed);
    DeleteModelInstance(a);
    FlushDeletedModelAnimStates();
    EXPECT_EQ(SkeletonCacheLiveCount(), 1);
    EXPECT_EQ(GetSkeletonCacheEntry(1)->marks & kSkeletonFree, kSkeletonFree);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(b), GetSkeletonCacheEntry(2)->skeleton);
    // The freed entry is taken again by the next skeleton; an instance without binding gets no state.
    ModelInstanceHandle c = MakeInstance(names);
    EXPECT_NE(CreateBodyAnimState(c), 0);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(c), GetSkeletonCacheEntry(1)->skeleton);
    // A creator character: the template's bones grafted onto a fresh body entry, which the next body state claims.
    std::vector<KinBoneSource> hat(2);
    hat[0].name = "Bip01 Head";
    hat[1].name = "Hat";
    hat[1].parent = 0;
    hat[1].translation = MakeVec3(0, 0, 0.2f);
    const std::vector<uint8_t> templateFile = SkeletonBytes(hat);
    std::filesystem::create_directories(dir / "CharCreate" / "skeletons");
    std::ofstream(dir / "CharCreate" / "skeletons" / "template.csf", std::ios::binary)
        .write(reinterpret_cast<const char*>(templateFile.data()), std::streamsize(templateFile.size()));
    const int32_t body = PrepareBodySkeleton();
    ASSERT_NE(body, 0);
    EXPECT_EQ(GetSkeletonCacheEntry(body)->skeleton->boneCount, int32_t(bones.size()) + 1);
    EXPECT_EQ(SkeletonCacheLiveCount(), 3);  // b's, c's and the prepared body; the template entry is gone
    ModelInstanceHandle d = MakeInstance(names);
    ASSERT_NE(CreateBodyAnimState(d), 0);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(d), GetSkeletonCacheEntry(body)->skeleton);
    SetDataRoot(root.c_str());
    std::filesystem::remove_all(dir);
}

TEST_F(ModelAnimStates, SkeletonCacheIsFullAt96AndKeepsDataItDoesNotOwn) {
    std::vector<std::vector<uint8_t>> files(kSkeletonCacheEntries + 1, skeletonFile);
    for (int i = 0; i < kSkeletonCacheEntries; ++i)
        ASSERT_EQ(AddSkeletonToCache(files[size_t(i)].data(), uint32_t(skeletonFile.size()), 7), i + 1);
    for (int i = 1; i <= kSkeletonCacheEntries; ++i) GetSkeletonCacheEntry(i)->dataNotOwned = 1;
    EXPECT_EQ(AddSkeletonToCache(files.back().data(), uint32_t(skeletonFile.size()), 7), 0);
    // Nobody claimed them: the collection frees them all and leaves the blocks to their owner.
    CollectUnusedSkeletons();
    EXPECT_EQ(SkeletonCacheLiveCount(), 0);
    EXPECT_EQ(GetSkeletonCacheEntry(1)->data, files[0].data());
    // A damaged file builds nothing and takes no entry.
    uint8_t damaged[12] = {};
    EXPECT_EQ(AddSkeletonToCache(damaged, sizeof damaged, 7), 0);
    EXPECT_EQ(GetSkeletonCacheEntry(1)->marks & kSkeletonFree, kSkeletonFree);
}

TEST(SkeletonNameKey, CutsFoldersDriveAndLowerCaseEndingAndBoundsLongNames) {
    const uint32_t key = HashFileName("tq3_body");
    const struct {
        const char* path;
        bool same;
    } cases[] = {
        {"animations\\characterskeletons\\tq3_body.csf", true},
        {"c:tq3_body.csf", true},
        {"tq3_body", true},
        {"tq3_body.CSF", false},
        {"csf", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SkeletonNameKey(c.path) == key, c.same) << c.path;
    EXPECT_EQ(SkeletonNameKey("csf"), HashFileName("csf"));
    // A name past 63 characters is cut there (so its ending is not seen).
    const std::string longName = std::string(200, 'a') + ".csf";
    EXPECT_EQ(SkeletonNameKey(("folder\\" + longName).c_str()), HashFileName(std::string(63, 'a').c_str()));
}

TEST_F(ModelAnimStates, PlaybackRefusesUnknownAnimationsAndAnIdleStateCostsNothing) {
    ModelInstanceHandle h = MakeFigure();
    EXPECT_EQ(PlayModelAnimation(h, 0, 0.0f), 0);
    EXPECT_EQ(PlayModelAnimation(h, 2, 0.0f), 0);
    EXPECT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
    EXPECT_EQ(PlayModelAnimation(0, 1, 0.0f), 0);
    EXPECT_FLOAT_EQ(GetModelAnimationRemaining(h), 1.0f);
    for (int frame = 0; frame < 80; ++frame) UpdateModelInstancePose(h, 1.0f);
    EXPECT_FLOAT_EQ(GetModelAnimationRemaining(h), 0.0f);
    // Finished: no work until it plays again; ticks 0 still recomputes.
    EXPECT_EQ(UpdateModelInstancePose(h, 1.0f), 0);
    EXPECT_EQ(UpdateModelInstancePose(h, 0.0f), 1);
    EXPECT_EQ(SkipModelAnimationToEnd(h), 1);
    EXPECT_EQ(ResetModelAnimation(h), 1);
    EXPECT_EQ(GetModelAnimState(h)->currentAnimation, -1);
    // A state that is not ready is skipped with success.
    GetModelAnimState(h)->flags |= kAnimStateNotReady;
    EXPECT_EQ(UpdateModelInstancePose(h, 1.0f), 1);
}

TEST_F(ModelAnimStates, BoneQueriesPalettesAndBounds) {
    std::vector<std::string> bound = names;
    bound[1] = "No Such Bone";
    ModelInstanceHandle h = MakeInstance(bound);
    ModelAnimIndex index = CreateSceneAnimState(skeletonFile.data(), uint32_t(skeletonFile.size()), "figure.csf", 1);
    SetAnimationInstanceWord(index, h);
    StoreLE32(GetModelInstance(h)->animation.boneNames, uint32_t(index));
    ASSERT_EQ(InitModelInstanceAnimation(h), 1);
    uint32_t bytes = 0;
    const uint8_t* binding = GetModelSkinBinding(h, &bytes);
    const uint32_t list[3] = {0, 1, 4};
    Matrix4 palette[3], identity;
    Matrix4Identity(identity);
    ASSERT_EQ(FillSkinPaletteFromList(binding, bytes, 3, list, palette), 1);
    EXPECT_EQ(std::memcmp(&palette[1], &identity, sizeof identity), 0);  // the name the skeleton lacks
    // The bind pose's skinning is the identity; the head bone's world position is its bind position.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(palette[2].m[i][j], identity.m[i][j], 1e-5f);
    float head[4];
    ASSERT_EQ(GetModelBoneWorldPosition(4, h, head), 1);
    const KinVector bind = GetModelSkeleton(h)->bones[4]->translationAbsolute;
    EXPECT_NEAR(head[2], -bind.z, 1e-5f);
    EXPECT_FLOAT_EQ(head[3], 1.0f);
    // Index at the bone count: refused, nothing written.
    Matrix4 untouched = identity;
    untouched.m[0][0] = 7.0f;
    EXPECT_EQ(GetModelBoneMatrix(h, GetModelSkeleton(h)->boneCount, untouched), 0);
    EXPECT_EQ(untouched.m[0][0], 7.0f);
    EXPECT_EQ(GetModelBoneWorldPosition(-1, h, head), 0);
    // A scaled bone takes the product path and gives the plain matrix up to the scale.
    KinBone* spine = GetModelSkeleton(h)->bones[2];
    Matrix4 plain, scaled;
    ComputeBoneSkinMatrix(*spine, plain, nullptr);
    spine->scale = MakeVec3(1.0f, 1.0f, 1.0001f);
    ComputeBoneSkinMatrix(*spine, scaled, nullptr);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(plain.m[i][j], scaled.m[i][j], 2e-4f) << i << j;
    spine->scale = MakeVec3(1, 1, 1);
    // Bounds around the bones, 2 units wider; the instance without a state gives its centre.
    Vec4 sphere, rect;
    ASSERT_EQ(GetModelAnimBounds(sphere, h, rect), 1);
    EXPECT_TRUE(GetModelAnimState(h)->boundsValid);
    EXPECT_GT(sphere.w, 2.0f);
    EXPECT_NEAR(sphere.z, -0.865f, 0.01f);
}

TEST_F(ModelAnimStates, TheSphereOfASingleBoneSkeletonIsTwo) {
    std::vector<KinBoneSource> one(bones.begin(), bones.begin() + 1);
    std::vector<uint8_t> file = SkeletonBytes(one);
    ModelInstanceHandle h = MakeInstance({bones[0].name});
    GetModelInstance(h)->position = {10, 20, 30, 0};
    ModelAnimIndex index = CreateSceneAnimState(file.data(), uint32_t(file.size()), "one.csf", 1);
    SetAnimationInstanceWord(index, h);
    StoreLE32(GetModelInstance(h)->animation.boneNames, uint32_t(index));
    ASSERT_EQ(InitModelInstanceAnimation(h), 1);
    Vec4 sphere, rect;
    GetModelAnimBounds(sphere, h, rect);
    EXPECT_FLOAT_EQ(sphere.w, 2.0f);
    EXPECT_FLOAT_EQ(rect.z, 2.0f);
    EXPECT_FLOAT_EQ(sphere.x, 10.0f);
}

TEST_F(ModelAnimStates, AccessorsOfTheInstanceAnimation) {
    ModelInstanceHandle h = MakeFigure();
    ModelAnimState* s = GetModelAnimState(h);
    EXPECT_EQ(GetModelAnimationPlayer(h), s->model.mixer);
    EXPECT_EQ(GetModelSkeleton(0), nullptr);
    ASSERT_EQ(MarkModelBipedBones(h), 1);
    EXPECT_EQ(s->limbPass, 1);
    EXPECT_EQ(s->model.skeleton->bones[0]->lockTranslation, 0);  // the first bone stays free
    EXPECT_EQ(s->model.skeleton->bones[1]->lockTranslation, 1);
    GetModelInstance(h)->animation.mirrored = 1;
    ASSERT_EQ(SetModelAnimationOffsets(h, 1.0f, 2.0f, 3.0f), 1);
    const KinVector t = GetModelAnimationRecord(h)->totalTranslation;
    EXPECT_EQ(t.x, -1.0f);
    EXPECT_EQ(t.z, -3.0f);
    EXPECT_EQ(ClearBoneMarks(s->model.skeleton), int32_t(bones.size()));
    EXPECT_EQ(FindSlotRecord(SkeletonNameKey("figure.csf")), 1);
    EXPECT_EQ(GetSlotRecordValue(1), s->core.coreSkeleton);
    EXPECT_EQ(CountLiveSlotRecords(), 1);
    // A stale handle reaches nothing.
    DeleteModelInstance(h);
    EXPECT_EQ(GetModelAnimationPlayer(h), nullptr);
    EXPECT_EQ(GetModelInstanceSkeletonIndex(h), 0);
}

}  // namespace

// An asset pack's skeleton entry gives the asset's instance a state over a copy of the image; its animation
// entries join the state's core model; the cached skeleton goes with the instance.
TEST_F(ModelAnimStates, AssetPackSkeletonsAndAnimationsBindToTheAssetsInstance) {
    InstallAssetPackAnimHooks();
    ASSERT_TRUE(g_ZWAssetPackHooks.attachSkeleton && g_ZWAssetPackHooks.addAnimation);
    ModelInstanceHandle h = MakeInstance(names);
    std::vector<uint8_t> image = skeletonFile;
    ASSERT_NE(g_ZWAssetPackHooks.attachSkeleton(h, image.data(), uint32_t(image.size())), 0u);
    std::fill(image.begin(), image.end(), 0);  // the pack's bytes may go once the load ends
    ASSERT_NE(GetModelInstanceCoreSkeleton(h), nullptr);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(h)->boneCount, int32_t(bones.size()));
    EXPECT_NE(g_ZWAssetPackHooks.addAnimation(h, "figure_box004", walkFile.data(), uint32_t(walkFile.size())), 0u);
    // A content animation carries its root bone's motion on a root-motion track: one of its own
    // is kept, one without gets it from the root bone.
    KinAnimationSource inPlace = walk;
    inPlace.tracks.pop_back();
    const std::vector<uint8_t> inPlaceFile = AnimationBytes(inPlace);
    EXPECT_NE(g_ZWAssetPackHooks.addAnimation(h, "figure_box005", inPlaceFile.data(), uint32_t(inPlaceFile.size())), 0u);
    for (int32_t id : {0, 1}) {
        const KinCoreAnimation* added = GetModelAnimState(h)->core.animationAt(id);
        ASSERT_NE(added, nullptr);
        int rootMotionTracks = 0, rootTracks = 0;
        for (const KinCoreBaseTrack* t = added->firstTrack; t; t = t->next) {
            rootMotionTracks += t->bone == kRootMotionBone && t->mode == kTrackModeRootMotion;
            rootTracks += t->bone == 0;
        }
        EXPECT_EQ(rootMotionTracks, 1) << id;
        EXPECT_EQ(rootTracks, 1) << id;
        EXPECT_EQ(added->getTrackCount(), int32_t(walk.tracks.size())) << id;
    }
    EXPECT_EQ(PlayModelAnimation(h, 1, 0.0f), 1);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(g_ZWAssetPackHooks.addAnimation(h, "bad", junk, sizeof junk), 0u);

    ModelInstanceHandle plain = MakeInstance({});
    EXPECT_EQ(g_ZWAssetPackHooks.attachSkeleton(plain, skeletonFile.data(), uint32_t(skeletonFile.size())), 0u);
    ModelInstanceHandle damaged = MakeInstance(names);
    EXPECT_EQ(g_ZWAssetPackHooks.attachSkeleton(damaged, junk, sizeof junk), 0u);
    EXPECT_EQ(SkeletonCacheLiveCount(), 1);

    DeleteModelInstance(h);
    FlushDeletedModelAnimStates();
    EXPECT_EQ(SkeletonCacheLiveCount(), 0);
    g_ZWAssetPackHooks = {};
}

// A scene's skeleton record becomes a set over a copy of the image; its animation records join that set; the first
// skinned model naming the set animates on it, a second one on a state of its own over the same core model.
TEST_F(ModelAnimStates, SceneSkeletonsAndAnimationsReachTheirSkinnedModels) {
    InstallSceneAnimHooks();
    const SceneServices& scene = GetSceneServices();
    ASSERT_TRUE(scene.loadSkeleton && scene.loadAnimation && scene.bindAnimationSet);
    std::vector<uint8_t> image = skeletonFile;
    const int32_t set = scene.loadSkeleton("figure.csf", image.data(), image.size());
    ASSERT_NE(set, 0);
    std::fill(image.begin(), image.end(), 0);  // the loader frees the record after the call
    EXPECT_EQ(scene.loadAnimation("walk", walkFile.data(), walkFile.size(), uint32_t(set)), 1);
    EXPECT_EQ(scene.loadAnimation("walk", walkFile.data(), walkFile.size(), 0), 0);
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(scene.loadSkeleton("junk.csf", junk, sizeof junk), 0);
    EXPECT_EQ(scene.loadAnimation("junk", junk, sizeof junk, uint32_t(set)), 0);

    const ModelInstanceHandle first = MakeInstance(names), second = MakeInstance(names), plain = MakeInstance({});
    ASSERT_EQ(scene.bindAnimationSet(first, uint32_t(set)), 1);
    EXPECT_EQ(GetModelInstanceSkeletonIndex(first), set);
    ASSERT_NE(GetModelInstanceCoreSkeleton(first), nullptr);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(first)->boneCount, int32_t(bones.size()));
    EXPECT_EQ(GetModelAnimState(first)->core.animationCount, 1);
    EXPECT_EQ(PlayModelAnimation(first, 1, 0.0f), 1);
    ASSERT_EQ(scene.bindAnimationSet(second, uint32_t(set)), 1);
    EXPECT_NE(GetModelInstanceSkeletonIndex(second), set);
    EXPECT_EQ(GetModelInstanceCoreSkeleton(second), GetModelInstanceCoreSkeleton(first));
    EXPECT_EQ(PlayModelAnimation(second, 1, 0.0f), 1);
    EXPECT_EQ(scene.bindAnimationSet(plain, uint32_t(set)), 0);
    EXPECT_EQ(scene.bindAnimationSet(first, 0), 0);
    EXPECT_EQ(SkeletonCacheLiveCount(), 1);
    GetSceneServices() = SceneServices{};
}
