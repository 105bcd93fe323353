#include <cmath>

#include "tests/models/model_fixture.h"

namespace {

using ModelTransforms = ModelTableTest;

TEST_F(ModelTransforms, MovesPassTheirThresholds) {
    ModelInstanceHandle h = MakeInstance();
    ModelInstanceRecord* r = GetModelInstance(h);
    SetModelInstancePosition(h, Vec4{0, 0, 0, 0});
    r->lastSignificantPosition = {};
    ComputeModelInstanceMatrix(r, nullptr);
    uint32_t stamp = r->changeStamp;
    struct Case {
        float dx;
        bool moves, stamps;
    } cases[] = {{0.000001f, false, false}, {0.001f, true, false}, {0.7f, true, false}, {0.7f, true, true}};
    float x = 0.0f;
    for (const Case& c : cases) {
        x += c.dx;
        SetModelInstancePosition(h, Vec4{x, 0, 0, 0});
        EXPECT_EQ(r->position.x == x, c.moves) << c.dx;
        EXPECT_EQ(r->changeStamp != stamp, c.stamps) << c.dx;
        if (c.moves) {
            EXPECT_EQ(GetModelFlags(r) & kModelFlagMatrixCached, 0u);
        }
        ComputeModelInstanceMatrix(r, nullptr);
        stamp = r->changeStamp;
    }
}

TEST_F(ModelTransforms, WorldMatrixTurnsAboutThePivot) {
    ModelInstanceHandle h = MakeInstance();
    ModelInstanceRecord* r = GetModelInstance(h);
    SetModelInstanceOrientation(h, 2, 0, 0, 0, 0, 1, 0, 0);
    Matrix4 m;
    ComputeModelInstanceMatrix(r, &m);
    // The third axis is not normalised while |F|^2 >= 0.9.
    EXPECT_FLOAT_EQ(m.m[2][2], 2.0f);
    SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 1, 0, 0);
    SetModelInstancePivot(h, Vec4{0, 1, 0, 0});
    SetModelInstancePosition(h, Vec4{5, 0, 0, 0});
    ComputeModelInstanceMatrix(r, &m);
    EXPECT_FLOAT_EQ(m.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.0f);
    SetModelInstanceZRotationDegrees(h, 90.0f);
    Vec4 pivotWorld;
    TransformPointByModelInstance(r, pivotWorld, Vec4{0, 1, 0, 1});
    EXPECT_NEAR(pivotWorld.x, 5.0f, 1e-5f);
    EXPECT_NEAR(pivotWorld.y, 1.0f, 1e-5f);
    ComputeModelInstanceMatrix(r, &m);
    r->animation.mirrored = 1;
    ClearModelFlags(r, kModelFlagMatrixCached);
    Matrix4 mirrored;
    ComputeModelInstanceMatrix(r, &mirrored);
    for (int row = 0; row < 4; ++row) EXPECT_FLOAT_EQ(mirrored.m[row][0], -m.m[row][0]);
    uint32_t counter = g_ModelChangeCounter;
    SetModelInstanceOrientation(h, r->forward.x, r->forward.y, r->forward.z, 0, r->up.x, r->up.y, r->up.z, 0);
    EXPECT_EQ(g_ModelChangeCounter, counter);
}

TEST_F(ModelTransforms, LevelOfDetailFollowsTheChainByDistance) {
    ModelInstanceHandle a = MakeInstance(), b = MakeInstance(), c = MakeInstance();
    SetModelInstanceNextLod(a, b, 100.0f);
    SetModelInstanceNextLod(b, c, 400.0f);
    EXPECT_EQ(SelectModelInstanceLod(a, std::sqrt(50.0f), 0, 0), a);
    EXPECT_EQ(SelectModelInstanceLod(a, std::sqrt(200.0f), 0, 0), b);
    EXPECT_EQ(SelectModelInstanceLod(a, std::sqrt(500.0f), 0, 0), c);
    // A chain that loops back ends instead of spinning.
    SetModelInstanceNextLod(c, a, 0.0f);
    ModelInstanceHandle chosen = SelectModelInstanceLod(a, 1e6f, 0, 0);
    EXPECT_TRUE(chosen == a || chosen == b || chosen == c);
}

TEST_F(ModelTransforms, MergeChecksBeforeItChangesAnything) {
    ModelInstanceHandle parent = MakeInstance();
    ModelInstanceRecord* p = GetModelInstance(parent);
    p->sphere = {0, 0, 0, 1};
    ModelInstanceHandle child = MakeInstance();
    GetModelInstance(child)->sphere = {10, 0, 0, 20};
    ASSERT_EQ(MergeModelInstance(child, parent), 1);
    EXPECT_FLOAT_EQ(p->sphere.x, 10.0f);
    EXPECT_FLOAT_EQ(p->sphere.w, 20.0f);
    EXPECT_NE(GetModelFlags(GetModelInstance(child)) & kModelFlagMerged, 0u);
    // A parent with a bone table whose link word is 0 refuses, and stays as it was.
    uint8_t table[8] = {};
    p->animation.boneNames = table;
    ModelInstanceHandle refused = MakeInstance();
    EXPECT_EQ(MergeModelInstance(refused, parent), 0);
    EXPECT_EQ(p->childCount, 1);
    EXPECT_EQ(GetModelInstance(refused)->mergeParent, 0);
    EXPECT_EQ(GetModelFlags(GetModelInstance(refused)) & kModelFlagMerged, 0u);
    p->animation.boneNames = nullptr;
    for (int i = 1; i < kMaxMergedChildren; ++i) ASSERT_EQ(MergeModelInstance(MakeInstance(), parent), 1);
    Vec4 before = p->sphere;
    EXPECT_EQ(MergeModelInstance(MakeInstance(), parent), 0);
    EXPECT_EQ(p->childCount, kMaxMergedChildren);
    EXPECT_EQ(p->sphere.w, before.w);
    DetachAllMergedChildren(parent);
    EXPECT_EQ(GetMergedChildCount(parent), 0);
    EXPECT_EQ(GetModelInstance(child)->mergeParent, 0);
}

// The instances a skeleton places are found by their attachment, in slot order: not an instance of another
// parent, nor a deleted one, nor a new instance in a deleted one's slot, nor the children of a deleted parent
// whose slot a new instance took.
TEST_F(ModelTransforms, TheAttachedListHoldsOnlyTheLiveInstancesOfThatParent) {
    const ModelInstanceHandle parent = MakeInstance(), other = MakeInstance(), loose = MakeInstance();
    const ModelInstanceHandle head = MakeInstance(), eyes = MakeInstance(), hat = MakeInstance(), gone = MakeInstance();
    ASSERT_EQ(AttachModelInstanceToSkeleton(head, parent), 1);
    ASSERT_EQ(AttachModelInstanceToSkeleton(eyes, parent), 1);
    ASSERT_EQ(AttachModelInstanceToSkeleton(gone, parent), 1);
    ASSERT_EQ(AttachModelInstanceToSkeleton(hat, other), 1);
    ASSERT_NE(loose, 0);
    ModelInstanceHandle out[4] = {};
    ASSERT_EQ(GetAttachedModelInstances(parent, out, 4), 3);
    EXPECT_EQ(out[0], head);
    EXPECT_EQ(out[1], eyes);
    EXPECT_EQ(out[2], gone);
    DeleteModelInstance(gone);
    const ModelInstanceHandle reused = MakeInstance();
    const auto slot = [](ModelInstanceHandle h) { return (uint32_t(h) - 1u) & 0xFFFu; };
    ASSERT_EQ(slot(reused), slot(gone)) << "the deleted slot is taken again";
    out[1] = 0;
    EXPECT_EQ(GetAttachedModelInstances(parent, out, 1), 2) << "the count, though only one fits";
    EXPECT_EQ(out[0], head);
    EXPECT_EQ(out[1], 0) << "nothing written past the room given";
    EXPECT_EQ(GetAttachedModelInstances(parent, nullptr, 0), 2);
    EXPECT_EQ(GetAttachedModelInstances(loose, out, 4), 0);
    EXPECT_EQ(AttachModelInstanceToSkeleton(gone, parent), 0) << "a deleted child";
    EXPECT_EQ(AttachModelInstanceToSkeleton(loose, gone), 0) << "a deleted parent";
    DeleteModelInstance(other);
    EXPECT_EQ(GetAttachedModelInstances(other, out, 4), 0);
    const ModelInstanceHandle after = MakeInstance();
    ASSERT_EQ(slot(after), slot(other));
    EXPECT_EQ(GetAttachedModelInstances(after, out, 4), 0) << "the hat hung on the deleted parent";
}

TEST_F(ModelTransforms, CentreIsCachedUntilTheNextMove) {
    ModelInstanceHandle h = MakeInstance();
    CompleteModelInstanceBounds(h);
    Vec4 c;
    SetModelInstancePosition(h, Vec4{3, 0, 0, 0});
    GetModelInstanceCentre(c, h, 1);
    EXPECT_FLOAT_EQ(c.x, 3.0f);
    EXPECT_FLOAT_EQ(c.w, std::sqrt(12.0f) * 0.5f);
    SetModelInstancePosition(h, Vec4{7, 0, 0, 0});
    GetModelInstanceCentre(c, h, 1);
    EXPECT_FLOAT_EQ(c.x, 7.0f);
}

}  // namespace
