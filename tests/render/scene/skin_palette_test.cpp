#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render/scene/skin_palette.h"
#include "tests/render/scene/test_model_table.h"

namespace {

Vec4 AxisAngle(Vec3 axis, float angle) {
    axis = Vec3Normalise(axis);
    const float s = std::sin(angle * 0.5f);
    return Vec4{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// The dual part that carries translation t after rotation r: d = 0.5 (t, 0) r.
Vec4 DualOf(const Vec3& t, const Vec4& r) {
    return Vec4{0.5f * (t.x * r.w + t.y * r.z - t.z * r.y), 0.5f * (-t.x * r.z + t.y * r.w + t.z * r.x),
                0.5f * (t.x * r.y - t.y * r.x + t.z * r.w), 0.5f * (-t.x * r.x - t.y * r.y - t.z * r.z)};
}

// Rodrigues' rotation of v about the unit axis k.
Vec3 Rotate(const Vec3& v, Vec3 k, float angle) {
    k = Vec3Normalise(k);
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(k, v), s)), Vec3Scale(k, Vec3Dot(k, v) * (1 - c)));
}

Vec3 MirrorZ(Vec3 v) { return MakeVec3(v.x, v.y, -v.z); }

class SkinPaletteTest : public ::testing::Test {
protected:
    void SetUp() override { SetModelInstanceTable(&table); }
    void TearDown() override {
        RemoveGroupsOfArea(1);
        RemoveGroupsOfArea(2);
        SetModelInstanceTable(nullptr);
    }
    uint32_t Boxed(float lo, float hi) {
        const uint32_t h = table.Add({});
        for (int i = 0; i < 3; ++i) {
            table.Resolve(h)->boxMin[i] = lo;
            table.Resolve(h)->boxMax[i] = hi;
        }
        return h;
    }
    TestModelTable table;
};

TEST_F(SkinPaletteTest, PaletteMatchesRotationAndTranslationWithTheZAxisMirrored) {
    const struct { Vec3 axis; float angle; Vec3 translation, base; } bones[] = {
        {MakeVec3(0, 0, 1), 0.7f, MakeVec3(1, 2, 3), MakeVec3(0, 0, 0)},
        {MakeVec3(1, 1, 0), -1.9f, MakeVec3(-4, 0.5f, 2), MakeVec3(0.25f, -1, 6)},
        {MakeVec3(0.2f, -1, 3), 2.6f, MakeVec3(0, 0, 0), MakeVec3(3, 3, -3)},
    };
    SkeletonBonePose poses[3] = {};
    for (int i = 0; i < 3; ++i) {
        poses[i].rotation = AxisAngle(bones[i].axis, bones[i].angle);
        poses[i].dual = DualOf(bones[i].translation, poses[i].rotation);
        poses[i].basePosition = bones[i].base;
    }
    KLSkeletonPose skeleton{3, poses};
    KLSkinBoneEntry entries[4] = {{"a", 2}, {"b", 0}, {"c", 1}, {"d", -1}};
    KLSkinBoneList list;
    list.skeleton = &skeleton;
    list.count = 4;
    list.bones = entries;
    const uint32_t numbers[6] = {1, 2, 0, 3, 9, 1};
    Matrix4 palette[6];
    ASSERT_EQ(BuildSkinPalette(palette, &list, 6, numbers), 1);

    const Vec3 points[] = {MakeVec3(1, 0, 0), MakeVec3(0.3f, -2, 5), MakeVec3(-1, 4, -2)};
    const int skeletonBone[3] = {0, 1, 2};  // of palette entries 0, 1, 2
    for (int e = 0; e < 3; ++e) {
        const auto& bone = bones[skeletonBone[e]];
        for (const Vec3& p : points) {
            const Vec3 expected =
                MirrorZ(Vec3Add(Vec3Add(Rotate(MirrorZ(p), bone.axis, bone.angle), bone.translation), bone.base));
            const Vec3 got = Vec3TransformPoint(p, palette[e]);
            EXPECT_NEAR(got.x, expected.x, 1e-4f) << e;
            EXPECT_NEAR(got.y, expected.y, 1e-4f) << e;
            EXPECT_NEAR(got.z, expected.z, 1e-4f) << e;
        }
        EXPECT_FLOAT_EQ(palette[e].m[3][3], 1.0f);
    }
    Matrix4 identity;
    Matrix4Identity(identity);
    EXPECT_EQ(std::memcmp(&palette[3], &identity, sizeof identity), 0);  // unbound
    EXPECT_EQ(std::memcmp(&palette[4], &identity, sizeof identity), 0);  // outside the list
    // A bone computed this frame is copied, not computed again.
    EXPECT_EQ(poses[0].computed, 1);
    poses[0].cached.m[0][0] = 42.0f;
    ASSERT_EQ(BuildSkinPalette(palette, &list, 1, numbers), 1);
    EXPECT_FLOAT_EQ(palette[0].m[0][0], 42.0f);
    list.skeleton = nullptr;
    EXPECT_EQ(BuildSkinPalette(palette, &list, 1, numbers), 0);
}

TEST_F(SkinPaletteTest, BonesBindToSkeletonNamesAndTheInstanceBecomesAMeshSkin) {
    static const char* const kNames[] = {"Hips", "Spine", "Head"};
    KLSkeletonBoneNames names{3, kNames};
    KLSkinBoneEntry entries[3] = {{"Spine", 0}, {"Tail", 0}, {"Hips", 2}};
    KLSkinBoneList list;
    list.count = 3;
    list.bones = entries;
    KLSkeletonPose pose;
    const uint32_t h = table.Add({});
    ModelInstance& instance = *table.Resolve(h);
    instance.boneList = &list;
    instance.animationLink = &pose;
    instance.flags |= kInstanceCentreCached;

    EXPECT_EQ(ResetSkinBoneBindings(h), 0);
    EXPECT_EQ(BindSkinBonesByName(h, nullptr), 0);
    ASSERT_EQ(BindSkinBonesByName(h, &names), 1);
    EXPECT_EQ(entries[0].binding, 1);
    EXPECT_EQ(entries[1].binding, -1);
    EXPECT_EQ(entries[2].binding, 0);
    EXPECT_EQ(instance.skinningKind, kSkinMesh);
    EXPECT_EQ(instance.skeletonPose, &pose);
    EXPECT_EQ(instance.animationLink, nullptr);
    EXPECT_EQ(list.skeleton, &pose);
    EXPECT_EQ(instance.flags & kInstanceCentreCached, 0u);
    EXPECT_EQ(ResetSkinBoneBindings(h), 1);
    EXPECT_EQ(entries[0].binding, -1);
    table.Find(h)->alive = 0;
    EXPECT_EQ(BindSkinBonesByName(h, &names), 0);
}

TEST_F(SkinPaletteTest, GroupBoundsEncloseTheirMembers) {
    ModelInstanceGroupParameters parameters;
    ModelInstanceGroup* group = CreateModelInstanceGroup(3, parameters, 1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(FindModelInstanceGroup(3, 1), group);
    EXPECT_EQ(FindModelInstanceGroup(3, 2), nullptr);
    ASSERT_EQ(AddInstanceToGroup(group, Boxed(-1, 2)), 1);
    EXPECT_FLOAT_EQ(group->boxMin[0], -1.0f);
    EXPECT_FLOAT_EQ(group->boxMax[2], 2.0f);
    AddInstanceToGroup(group, Boxed(0, 1));  // inside: unchanged
    EXPECT_FLOAT_EQ(group->boxMin[1], -1.0f);
    EXPECT_FLOAT_EQ(group->boxMax[1], 2.0f);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    while (group->memberCount < kMaxGroupMembers) {
        const float a = coordinate(random), b = coordinate(random);
        AddInstanceToGroup(group, Boxed(std::min(a, b), std::max(a, b)));
    }
    for (int32_t i = 0; i < group->memberCount; ++i) {
        const ModelInstance* m = table.Resolve(group->members[i]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(group->boxMin[c], m->boxMin[c]);
            EXPECT_GE(group->boxMax[c], m->boxMax[c]);
        }
    }
    EXPECT_EQ(AddInstanceToGroup(group, Boxed(0, 1)), 0);  // the 101st member
    EXPECT_EQ(group->memberCount, kMaxGroupMembers);

    Matrix4 flip;
    Matrix4Identity(flip);
    flip.m[0][0] = -1.0f;
    flip.m[3][0] = 10.0f;
    Aabb box;
    TransformGroupBox(flip, box, *group);
    EXPECT_FLOAT_EQ(box.min.x, 10.0f - group->boxMax[0]);
    EXPECT_FLOAT_EQ(box.max.x, 10.0f - group->boxMin[0]);
}

TEST_F(SkinPaletteTest, GroupsKeepALiveRepresentativeAndLeaveWithTheirArea) {
    ModelInstanceGroupParameters parameters;
    const uint32_t first = Boxed(0, 1), second = Boxed(0, 1), third = Boxed(0, 1);
    ASSERT_EQ(AddInstanceToAreaGroup(5, 1, parameters, first), 1);
    ModelInstanceGroup* group = FindModelInstanceGroup(5, 1);
    EXPECT_EQ(group->representative, int32_t(first));
    EXPECT_EQ(GroupRepresentativeVisible(group), 1);
    AddInstanceToAreaGroup(5, 1, parameters, second);
    EXPECT_EQ(group->representative, int32_t(first));
    table.Find(first)->alive = 0;
    EXPECT_EQ(GroupRepresentativeVisible(group), 0);
    AddInstanceToAreaGroup(5, 1, parameters, third);
    EXPECT_EQ(group->representative, int32_t(third));

    CreateModelInstanceGroup(6, parameters, 2);
    CreateModelInstanceGroup(7, parameters, 1);
    ASSERT_EQ(ModelInstanceGroupCount(), 3);
    RemoveGroupsOfArea(1);
    ASSERT_EQ(ModelInstanceGroupCount(), 1);
    EXPECT_EQ(GetModelInstanceGroup(0)->groupIndex, 6);
    while (ModelInstanceGroupCount() < kMaxInstanceGroups) CreateModelInstanceGroup(8, parameters, 2);
    EXPECT_EQ(CreateModelInstanceGroup(9, parameters, 2), nullptr);
}

TEST_F(SkinPaletteTest, AttachmentPointIsCarriedIntoTheWorld) {
    SkeletonBonePose poses[2] = {};
    poses[1].basePosition = MakeVec3(0, 0, 2);
    KLSkeletonPose skeleton{2, poses};
    static const char* const kNames[] = {"a"};
    KLSkeletonBoneNames names{1, kNames};
    KLSkinBoneList list;
    list.skeleton = &skeleton;
    list.names = &names;
    list.attachmentBone = 1;
    list.attachmentOffset[0] = 1.0f;
    const uint32_t h = table.Add({});
    table.Resolve(h)->boneList = &list;
    table.Resolve(h)->attachmentValue = 0.5f;
    table.Find(h)->world.m[3][1] = 3.0f;
    float point[4];
    ASSERT_EQ(GetInstanceAttachmentPoint(h, point), 1);
    EXPECT_FLOAT_EQ(point[0], 1.0f);
    EXPECT_FLOAT_EQ(point[1], 3.0f);
    EXPECT_FLOAT_EQ(point[2], 2.0f);
    EXPECT_FLOAT_EQ(point[3], 0.5f);
    list.names = nullptr;
    EXPECT_EQ(GetInstanceAttachmentPoint(h, point), 0);
    EXPECT_FLOAT_EQ(point[1], 0.0f);
}

}  // namespace
