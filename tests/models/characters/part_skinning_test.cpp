#include <gtest/gtest.h>

#include <cmath>

#include "app/core/maths.h"
#include "models/characters/part_skinning.h"
#include "render/scene/skin_palette.h"

namespace {

Vec4 AxisAngle(float x, float y, float z, float degrees) {
    const float h = degrees * 0.5f * 3.14159265f / 180.0f, s = std::sin(h);
    return Vec4{x * s, y * s, z * s, std::cos(h)};
}

BhvQsTransform At(float x, float y, float z, const Vec4& rotation = Vec4{0, 0, 0, 1}) {
    BhvQsTransform t;
    t.translation = Vec4{x, y, z, 0.0f};
    t.rotation = rotation;
    return t;
}

// The palette entry the renderer builds from the bone's skin pose, through a one-bone list bound to bone 0.
Matrix4 PaletteOf(const SkeletonBonePose& pose) {
    SkeletonBonePose bone = pose;
    KLSkeletonPose skeleton{1, &bone};
    KLSkinBoneEntry entry{"bone", 0};
    KLSkinBoneList list;
    list.skeleton = &skeleton;
    list.count = 1;
    list.bones = &entry;
    Matrix4 m;
    const uint32_t number = 0;
    EXPECT_EQ(BuildSkinPalette(&m, &list, 1, &number), 1);
    return m;
}

// A vertex of the bind pose (game axes, centimetres: up is -z) goes where the bone now carries it.
TEST(PartSkinning, APoseCarriesBindVerticesWithTheBone) {
    struct Case {
        const char* what;
        BhvQsTransform now, bind;
        Vec3 vertex, expected;
    };
    const Case cases[] = {
        {"bind pose", At(0.1f, 0.2f, 1.4f), At(0.1f, 0.2f, 1.4f), MakeVec3(30, 5, -150), MakeVec3(30, 5, -150)},
        {"bone lifted 20 cm and moved 10 along x", At(0.2f, 0, 1.6f), At(0.1f, 0, 1.4f), MakeVec3(30, 5, -150),
         MakeVec3(40, 5, -170)},
        // The right upper arm at the shoulder (0.17, 0, 1.48) raised 60 degrees: its elbow 30 cm out goes up.
        {"arm raised about y", At(0.17f, 0, 1.48f, AxisAngle(0, 1, 0, -60)), At(0.17f, 0, 1.48f),
         MakeVec3(47, 0, -148), MakeVec3(32, 0, -148 - 25.98f)},
        // The same arm turned forward 90 degrees about the vertical.
        {"turned about z", At(0.17f, 0, 1.48f, AxisAngle(0, 0, 1, 90)), At(0.17f, 0, 1.48f), MakeVec3(47, 0, -148),
         MakeVec3(17, 30, -148)},
        // A bind pose that is turned itself: only the turn since the bind pose counts.
        {"turned bind pose", At(0, 0, 1.0f, AxisAngle(0, 0, 1, 180)), At(0, 0, 1.0f, AxisAngle(0, 0, 1, 90)),
         MakeVec3(10, 0, -100), MakeVec3(0, 10, -100)},
        {"whole character stepped forward", At(0, 0.5f, 0.96f), At(0, 0, 0.96f), MakeVec3(-9, 0, -50),
         MakeVec3(-9, 50, -50)},
    };
    for (const Case& c : cases) {
        const SkeletonBonePose pose = SkinBonePose(c.now, c.bind);
        EXPECT_EQ(pose.computed, 0) << c.what;
        const Vec3 p = Vec3TransformPoint(c.vertex, PaletteOf(pose));
        EXPECT_NEAR(p.x, c.expected.x, 0.05f) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, 0.05f) << c.what;
        EXPECT_NEAR(p.z, c.expected.z, 0.05f) << c.what;
    }
}

}  // namespace
