#include "tools/qentara-anim/demo_figure.h"

#include "app/core/hash.h"

#include <cmath>

namespace {

// A turn of angle a about the axis, in the runtime's convention (vectors are rotated by R(q)^T).
KinQuaternion Turn(float ax, float ay, float az, float a) {
    float s = std::sin(a * 0.5f);
    return KinQuaternion{-ax * s, -ay * s, -az * s, std::cos(a * 0.5f)};
}

struct Joint {
    const char* name;
    int parent;
    float x, y, z;
    float swing;   // amplitude of the turn about x, radians
    float phase;   // fraction of the cycle
};

constexpr Joint kJoints[] = {
    {"Bip01 Pelvis", -1, 0.0f, 0.0f, 0.95f, 0.0f, 0.0f},
    {"Bip01 Spine", 0, 0.0f, 0.0f, 0.15f, 0.05f, 0.25f},
    {"Bip01 Spine1", 1, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f},
    {"Bip01 Neck", 2, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f},
    {"Bip01 Head", 3, 0.0f, 0.0f, 0.1f, 0.08f, 0.5f},
    {"Bip01 L UpperArm", 2, -0.2f, 0.0f, 0.2f, 0.5f, 0.5f},
    {"Bip01 L Forearm", 5, 0.0f, 0.0f, -0.3f, 0.3f, 0.6f},
    {"Bip01 L Hand", 6, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f},
    {"Bip01 R UpperArm", 2, 0.2f, 0.0f, 0.2f, 0.5f, 0.0f},
    {"Bip01 R Forearm", 8, 0.0f, 0.0f, -0.3f, 0.3f, 0.1f},
    {"Bip01 R Hand", 9, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f},
    {"Bip01 L Thigh", 0, -0.1f, 0.0f, -0.05f, 0.45f, 0.0f},
    {"Bip01 L Calf", 11, 0.0f, 0.0f, -0.45f, 0.5f, 0.15f},
    {"Bip01 L Foot", 12, 0.0f, 0.0f, -0.42f, 0.2f, 0.3f},
    {"Bip01 R Thigh", 0, 0.1f, 0.0f, -0.05f, 0.45f, 0.5f},
    {"Bip01 R Calf", 14, 0.0f, 0.0f, -0.45f, 0.5f, 0.65f},
    {"Bip01 R Foot", 15, 0.0f, 0.0f, -0.42f, 0.2f, 0.8f},
};
constexpr int kKeys = 16;            // over one second, the last key equal to the first
constexpr float kWalkSpeed = 1.4f;   // units per second along +y

}  // namespace

void MakeDemoFigure(int32_t kind, bool boneHashes, std::vector<KinBoneSource>& bones, KinAnimationSource& walk) {
    bones.clear();
    for (const Joint& j : kJoints) {
        KinBoneSource b;
        b.name = j.name;
        b.parent = j.parent;
        b.translation = MakeVec3(j.x, j.y, j.z);
        bones.push_back(b);
    }
    walk = KinAnimationSource{};
    walk.name = "figure_walk";
    walk.duration = 1.0f;
    walk.boneHashes = boneHashes;
    for (int i = 0; i < int(sizeof(kJoints) / sizeof(kJoints[0])); ++i) {
        const Joint& j = kJoints[i];
        KinTrackSource track;
        track.type = kind;
        track.bone = i;
        track.boneHash = HashFileName(j.name);
        track.constantTranslation = MakeVec3(j.x, j.y, j.z);
        for (int k = 0; k < kKeys; ++k) {
            float t = float(k) / float(kKeys - 1);
            float angle = j.swing * std::sin(2.0f * kPi * (t + j.phase));
            KinVector p = MakeVec3(j.x, j.y, j.z);
            // The pelvis bobs twice per cycle.
            if (i == 0) p.z += 0.03f * std::cos(4.0f * kPi * t);
            track.keys.push_back(TrackKey{t, p, Turn(1.0f, 0.0f, 0.0f, angle)});
        }
        walk.tracks.push_back(track);
    }
    KinTrackSource motion;
    motion.type = kTrackPlain;
    motion.bone = kRootMotionBone;
    motion.mode = kTrackModeRootMotion;
    for (int k = 0; k < kKeys; ++k) {
        float t = float(k) / float(kKeys - 1);
        motion.keys.push_back(TrackKey{t, MakeVec3(0.0f, kWalkSpeed * t, 0.0f), QuaternionIdentity()});
    }
    walk.tracks.push_back(motion);
}
