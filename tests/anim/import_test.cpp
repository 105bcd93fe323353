// Real animation data made by someone else: Debian's Assimp sample models, imported by the
// writer's Assimp path, loaded and posed by the runtime and compared with Assimp's own
// evaluation of the source file.
#include "anim/loader.h"
#include "anim/mixer.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "tests/anim/anim_fixture.h"
#include "tools/qentara-anim/assimp_import.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <filesystem>
#include <map>

using namespace anim_test;

namespace {

// World transform of every node at time t (ticks), from the channels as Assimp's keys give them.
class AssimpPose {
public:
    explicit AssimpPose(const std::string& path) { scene = importer.ReadFile(path, 0); }
    const aiScene* scene = nullptr;

    aiMatrix4x4 Local(const aiNode* node, double tick) const {
        const aiAnimation* a = scene->mAnimations[0];
        for (unsigned i = 0; i < a->mNumChannels; ++i) {
            const aiNodeAnim* ch = a->mChannels[i];
            if (ch->mNodeName != node->mName) continue;
            aiVector3D p = Lerp(ch->mPositionKeys, ch->mNumPositionKeys, tick);
            aiQuaternion q = Slerp(ch->mRotationKeys, ch->mNumRotationKeys, tick);
            aiMatrix4x4 m(aiVector3D(1, 1, 1), q, p);
            return m;
        }
        return node->mTransformation;
    }
    void Walk(const aiNode* node, const aiMatrix4x4& parent, double tick, std::map<std::string, aiVector3D>& out) const {
        aiMatrix4x4 world = parent * Local(node, tick);
        out[node->mName.C_Str()] = aiVector3D(world.a4, world.b4, world.c4);
        for (unsigned i = 0; i < node->mNumChildren; ++i) Walk(node->mChildren[i], world, tick, out);
    }
    std::map<std::string, aiVector3D> At(double seconds) const {
        double tps = scene->mAnimations[0]->mTicksPerSecond > 0 ? scene->mAnimations[0]->mTicksPerSecond : 25.0;
        std::map<std::string, aiVector3D> out;
        Walk(scene->mRootNode, aiMatrix4x4(), seconds * tps, out);
        return out;
    }

private:
    template <class Key>
    static size_t End(const Key* keys, unsigned n, double t) {
        size_t e = 0;
        while (e < n && keys[e].mTime <= t) ++e;
        return e;
    }
    static aiVector3D Lerp(const aiVectorKey* keys, unsigned n, double t) {
        size_t e = End(keys, n, t);
        if (e == 0) return keys[0].mValue;
        if (e >= n) return keys[n - 1].mValue;
        float f = float((t - keys[e - 1].mTime) / (keys[e].mTime - keys[e - 1].mTime));
        return keys[e - 1].mValue + (keys[e].mValue - keys[e - 1].mValue) * f;
    }
    static aiQuaternion Slerp(const aiQuatKey* keys, unsigned n, double t) {
        size_t e = End(keys, n, t);
        if (e == 0) return keys[0].mValue;
        if (e >= n) return keys[n - 1].mValue;
        aiQuaternion q;
        aiQuaternion::Interpolate(q, keys[e - 1].mValue, keys[e].mValue,
                                  float((t - keys[e - 1].mTime) / (keys[e].mTime - keys[e - 1].mTime)));
        return q.Normalize();
    }
    Assimp::Importer importer;
};

struct Source {
    const char* file;
    float end;        // seconds imported
    float tolerance;  // of a bone position, in the file's units
};

void PoseMatchesAssimp(const Source& source, int32_t kind, bool tagged, bool hashes) {
    const std::string path = std::string(ASSIMP_MODELS) + "/" + source.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    SCOPED_TRACE(testing::Message() << source.file << " kind " << kind << (tagged ? " tagged" : "") << (hashes ? " hashes" : ""));
    AnimImportOptions options;
    options.endSeconds = source.end;
    options.kind = kind;
    options.boneHashes = hashes;
    std::vector<KinBoneSource> bones;
    KinAnimationSource animation;
    std::string error;
    ASSERT_TRUE(ImportAnimationFile(path.c_str(), options, bones, animation, error)) << error;
    std::vector<uint8_t> skeletonFile = SkeletonBytes(bones);
    std::vector<uint8_t> animationFile = AnimationBytes(animation, tagged ? kAnimationLayoutTagged : kAnimationLayoutBlock);

    KinLoader loader;
    KinMemoryFileReader reader(skeletonFile.data(), skeletonFile.size());
    KinCoreSkeleton* skeleton = loader.readSkeleton(reader, source.file);
    ASSERT_NE(skeleton, nullptr);
    KinCoreModel core;
    core.initialise();
    core.setSkeleton(skeleton);
    auto* core_animation = new KinCoreAnimation;
    ASSERT_NE(core_animation->buildFromBlock(ArenaBlock(animationFile), kAnimationArenaBytes + animationFile.size(), true, true),
              nullptr);
    int32_t id = core.registerAnimation(core_animation) - 1;
    KinModel model;
    ASSERT_TRUE(model.create(&core));
    ASSERT_TRUE(model.mixer->startCycle(id, 0.0f));
    model.update(0.0f, false);

    AssimpPose reference(path);
    ASSERT_NE(reference.scene, nullptr);
    const float duration = animation.duration;
    float worst = 0.0f;
    float previous = 0.0f;
    // Times at keys, between keys and at the end.
    for (float t : {0.0f, 0.0123f, duration * 0.25f, duration * 0.5f + 0.003f, duration * 0.77f, duration}) {
        model.update(t - previous, false);
        previous = t;
        std::map<std::string, aiVector3D> expect = reference.At(t);
        for (int32_t i = 0; i < model.skeleton->boneCount; ++i) {
            const KinBone* b = model.skeleton->bones[i];
            const aiVector3D& e = expect.at(b->coreBone->name);
            float d = std::max({std::fabs(b->translationAbsolute.x - e.x), std::fabs(b->translationAbsolute.y - e.y),
                                std::fabs(b->translationAbsolute.z - e.z)});
            worst = std::max(worst, d);
            EXPECT_LE(d, source.tolerance) << b->coreBone->name << " at " << t;
        }
    }
    testing::Test::RecordProperty("worst_error", std::to_string(worst));
    model.destroy();
    core_animation->releaseTracks();
    delete core_animation;
    core.dropSkeleton();
    delete skeleton;
}

const Source kMotionCapture{"BVH/01_01.bvh", 1.0f, 0.02f};
const Source kSkinnedGltf{"glTF2/simple_skin/simple_skin.gltf", -1.0f, 0.005f};

TEST(ImportedAnimation, MotionCapturePosesLikeAssimpInEveryKindAndLayout) {
    PoseMatchesAssimp(kMotionCapture, kTrackPlain, false, false);
    PoseMatchesAssimp(kMotionCapture, kTrackPlain, false, true);
    PoseMatchesAssimp(kMotionCapture, kTrackPlain, true, false);
    PoseMatchesAssimp(kMotionCapture, kTrackCompressed, false, false);
}

TEST(ImportedAnimation, RotationKindsPoseLikeAssimpOverConstantTranslations) {
    // The motion capture's root moves, which rotation tracks cannot carry: the glTF turns one joint.
    PoseMatchesAssimp(kSkinnedGltf, kTrackRotation, false, false);
    PoseMatchesAssimp(kSkinnedGltf, kTrackCompressedRotation, false, true);
    PoseMatchesAssimp(kSkinnedGltf, kTrackPlain, true, false);
}

}  // namespace
