#pragma once
// Files made by the project's writer for the animation tests.
#include "anim/anim_file_writer.h"
#include "anim/coremodel.h"
#include "anim/coreskeleton.h"
#include "anim/loader.h"
#include "anim/model.h"
#include "anim/skeleton.h"
#include "anim/platformPC.h"
#include "app/core/byte_io.h"
#include "tools/qentara-anim/demo_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace anim_test {

inline std::vector<uint8_t> SkeletonBytes(const std::vector<KinBoneSource>& bones, int32_t version = 0) {
    KinCoreSkeleton skeleton;
    EXPECT_TRUE(BuildSkeletonFromSources(bones, skeleton));
    ByteWriter out;
    WriteSkeletonFile(skeleton, version, out);
    return out.Bytes();
}

inline std::vector<uint8_t> AnimationBytes(const KinAnimationSource& animation,
                                           KinAnimationLayout layout = kAnimationLayoutBlock) {
    ByteWriter out;
    WriteAnimationFile(animation, layout, out);
    return out.Bytes();
}

// A chain of n bones, each one unit above its parent.
inline std::vector<KinBoneSource> Chain(int n) {
    std::vector<KinBoneSource> bones;
    for (int i = 0; i < n; ++i) {
        KinBoneSource b;
        b.name = "bone" + std::to_string(i);
        b.parent = i - 1;
        b.translation = MakeVec3(0, 0, i ? 1.0f : 0.0f);
        bones.push_back(b);
    }
    return bones;
}

// The runtime's turn of angle a about z.
inline KinQuaternion TurnZ(float a) { return KinQuaternion{0, 0, -std::sin(a * 0.5f), std::cos(a * 0.5f)}; }

// A track of the kind with keys at the times, translations (i, 2i, -i) and turns of 0.1 i about z.
inline KinTrackSource Track(int32_t kind, int32_t bone, const std::vector<float>& times) {
    KinTrackSource t;
    t.type = kind;
    t.bone = bone;
    t.constantTranslation = MakeVec3(0.5f, 0.25f, 0.125f);
    for (size_t i = 0; i < times.size(); ++i) {
        float f = float(i);
        t.keys.push_back(TrackKey{times[i], MakeVec3(f, 2 * f, -f), TurnZ(0.1f * f)});
    }
    return t;
}

// An animation block (arena + file bytes) ready for buildFromBlock; released by the animation.
inline uint8_t* ArenaBlock(const std::vector<uint8_t>& file) {
    uint8_t* block = new uint8_t[kAnimationArenaBytes + file.size()];
    std::memcpy(block + kAnimationArenaBytes, file.data(), file.size());
    return block;
}

inline void ExpectNear(const KinVector& a, const KinVector& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Same orientation (q and -q alike, and whatever their lengths: blends are only nearly unit).
inline void ExpectSameTurn(const KinQuaternion& a, const KinQuaternion& b, float tol) {
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) /
              std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) * (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w));
    EXPECT_NEAR(d, 1.0f, tol);
}

// A core model over a skeleton built from bones, the animations added to it, and a runtime model.
class FigureModel {
public:
    explicit FigureModel(const std::vector<KinBoneSource>& bones) {
        std::vector<uint8_t> bytes = SkeletonBytes(bones);
        KinLoader loader;
        skeleton = loader.buildSkeletonFromImage(bytes.data(), bytes.size());
        core.initialise();
        core.setSkeleton(skeleton);
    }
    ~FigureModel() {
        model.destroy();
        for (KinCoreAnimation* a : animations) {
            a->releaseTracks();
            delete a;
        }
        core.dropSkeleton();
        delete skeleton;
    }
    // The animation's id in the core model.
    int32_t add(const KinAnimationSource& source) {
        std::vector<uint8_t> file = AnimationBytes(source);
        auto* a = new KinCoreAnimation;
        EXPECT_NE(a->buildFromBlock(ArenaBlock(file), kAnimationArenaBytes + file.size(), true, true), nullptr);
        animations.push_back(a);
        return core.registerAnimation(a) - 1;
    }
    KinBone* bone(int i) { return model.skeleton->bones[i]; }

    KinCoreSkeleton* skeleton = nullptr;
    KinCoreModel core;
    KinModel model;
    std::vector<KinCoreAnimation*> animations;
};

}  // namespace anim_test
