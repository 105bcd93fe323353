#include "render/services/model_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/engine_frame.h"
#include "tests/render/scene/test_model_table.h"

namespace {

Vec3 ModelAnimationV(float x, float y, float z) { return MakeVec3(x, y, z); }

// Two nodes: node 0 moves from x = 0 to x = 10 over key times 0..4 and turns 90 degrees about z; node 1 (child of
// node 0 with the hierarchy flag) stays at y = 5 in node 0's frame with keys at 0 and 2.
struct TwoNodeModel {
    std::vector<NodeTrack> tracks = std::vector<NodeTrack>(2);
    std::vector<NodeKey> keys;
    std::vector<Matrix4> matrices = std::vector<Matrix4>(2);
    std::vector<NodeClip> clips = {NodeClip{3, 0}};
    std::vector<NodeKeyTiming> timings = {{0, 1}, {1, 1}, {2, 1}};
    NodeAnimationState state;
    TwoNodeModel() {
        const float s = std::sqrt(0.5f);
        keys.push_back(NodeKey{0, ModelAnimationV(0, 0, 0), Vec4{0, 0, 0, 1}});
        keys.push_back(NodeKey{4, ModelAnimationV(10, 0, 0), Vec4{0, 0, s, s}});
        keys.push_back(NodeKey{0, ModelAnimationV(0, 5, 0), Vec4{0, 0, 0, 1}});
        keys.push_back(NodeKey{2, ModelAnimationV(0, 5, 0), Vec4{0, 0, 0, 1}});
        for (NodeTrack& t : tracks) Matrix4Identity(t.bind);
        tracks[0] = NodeTrack{tracks[0].bind, -1, 0, 2};
        tracks[1] = NodeTrack{tracks[1].bind, 0, 2, 2};
        state.clipCount = 1;
        state.speed = 128;  // half a key per tick
        state.nodeCount = 2;
        state.tracks = tracks.data();
        state.matrices = matrices.data();
        state.clips = clips.data();
        state.timings = timings.data();
        state.keys = keys.data();
        state.timingCount = int32_t(timings.size());
        state.keyCount = int32_t(keys.size());
        Matrix4Identity(state.base);
    }
};

Vec3 Origin(const Matrix4& m) { return ModelAnimationV(m.m[3][0], m.m[3][1], m.m[3][2]); }

class ModelAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        SetModelInstanceTable(&table);
        g_ModelAnimationServices = ModelAnimationServices{};
        g_ModelAnimationServices.updatePose = [](uint32_t handle, float) { s_posed.push_back(handle); };
        g_ModelAnimationServices.handleOf = [](const ModelInstance& inst) -> uint32_t {
            for (uint32_t h = 1; h <= s_table->entries.size(); ++h)
                if (s_table->Resolve(h) == &inst) return h;
            return 0;
        };
        s_table = &table;
        s_posed.clear();
    }
    void TearDown() override {
        SetModelInstanceTable(nullptr);
        g_ModelAnimationServices = ModelAnimationServices{};
        AnimationTickCount = 1.0f;
    }
    TestModelTable table;
    static inline TestModelTable* s_table = nullptr;
    static inline std::vector<uint32_t> s_posed;
};

TEST_F(ModelAnimation, TwoNodesSampleAtBetweenAndPastTheirKeys) {
    TwoNodeModel m;
    NodeAnimationState& s = m.state;
    struct Case { float time; Vec3 node0; Vec3 node1; } cases[] = {
        {0.0f, ModelAnimationV(0, 0, 0), ModelAnimationV(0, 5, 0)},
        {2.0f, ModelAnimationV(5, 0, 0), ModelAnimationV(5 - 5 * std::sqrt(0.5f), 5 * std::sqrt(0.5f), 0)},  // 45 degrees
        {4.0f, ModelAnimationV(10, 0, 0), ModelAnimationV(5, 0, 0)},
        // Past node 1's last key (2) it keeps that key, and does not read node 0's keys after it.
        {3.0f, ModelAnimationV(7.5f, 0, 0), ModelAnimationV(7.5f - 5 * std::sin(3.14159265f * 3 / 8), 5 * std::cos(3.14159265f * 3 / 8), 0)},
        {9.0f, ModelAnimationV(10, 0, 0), ModelAnimationV(5, 0, 0)},
    };
    for (const Case& c : cases) {
        EvaluateNode(s, kAnimFlagNodeHierarchy, 0, c.time);
        EvaluateNode(s, kAnimFlagNodeHierarchy, 1, c.time);
        for (int i = 0; i < 2; ++i) {
            const Vec3 want = i == 0 ? c.node0 : c.node1;
            const Vec3 got = Origin(m.matrices[size_t(i)]);
            EXPECT_NEAR(got.x, want.x, 2e-3f) << c.time << " node " << i;
            EXPECT_NEAR(got.y, want.y, 2e-3f) << c.time << " node " << i;
        }
    }
    // Without the hierarchy flag node 1 stays in its own frame.
    EvaluateNode(s, 0, 1, 4.0f);
    EXPECT_NEAR(Origin(m.matrices[1]).x, 0.0f, 1e-5f);
    // Two keys at the same time: the first key's pose.
    m.keys[3].time = 0;
    m.keys[3].position = ModelAnimationV(0, 9, 0);
    EvaluateNode(s, 0, 1, 0.0f);
    EXPECT_NEAR(Origin(m.matrices[1]).y, 5.0f, 1e-5f);
}

TEST_F(ModelAnimation, NodeAnimatedInstancesStopOnTheirLastKey) {
    TwoNodeModel m;
    const uint32_t h = table.Add({});
    ModelInstance& inst = *table.Resolve(h);
    inst.nodeAnimation = &m.state;
    inst.flags |= kAnimFlagAnimating;
    // Bind and base matrices apply: bind moves by (0, 0, 1), base by (100, 0, 0).
    m.tracks[0].bind.m[3][2] = 1.0f;
    m.state.base.m[3][0] = 100.0f;
    EXPECT_EQ(ClassifyModelInstanceAnimation(h, 1, 1), 1);
    AnimationTickCount = 1.0f;
    UpdateAllModelAnimations();
    EXPECT_NEAR(Origin(m.matrices[0]).x, 100.0f, 1e-4f);
    EXPECT_NEAR(Origin(m.matrices[0]).z, 1.0f, 1e-4f);
    EXPECT_EQ(m.state.keyIndex, 0);
    EXPECT_EQ(m.state.time, 128);
    UpdateAllModelAnimations();  // 256: on to key 1
    EXPECT_EQ(m.state.keyIndex, 1);
    EXPECT_EQ(m.state.time, 0);
    UpdateAllModelAnimations();
    EXPECT_NEAR(Origin(m.matrices[0]).x, 100.0f + 2.5f * 1.0f, 1e-3f);  // key time 1: a quarter of the way
    for (int i = 0; i < 10; ++i) UpdateAllModelAnimations();
    EXPECT_EQ(m.state.keyIndex, 2);
    EXPECT_EQ(inst.flags & kAnimFlagAnimating, 0u);
    EXPECT_EQ(GetModelAnimationCounters().nodeAnimated, 1);
}

TEST_F(ModelAnimation, ClassificationAndTheDeferredPoseList) {
    KLSkeletonPose pose;
    std::vector<uint32_t> handles;
    for (int i = 0; i < 70; ++i) {
        const uint32_t h = table.Add({});
        table.Resolve(h)->animationLink = &pose;
        table.Resolve(h)->animationFlags = kAnimAuxDeferPose;
        handles.push_back(h);
    }
    const uint32_t plain = table.Add({});
    table.Resolve(plain)->animationLink = &pose;
    const uint32_t external = table.Add({});
    table.Resolve(external)->animationLink = &pose;
    table.Resolve(external)->kind = kInstanceKindExternalPose;
    const uint32_t kept = table.Add({});
    table.Resolve(kept)->animationLink = &pose;
    table.Resolve(kept)->flags |= kAnimFlagNotAnimated;
    const uint32_t none = table.Add({});

    EXPECT_EQ(ClassifyModelInstanceAnimation(handles[0], 1, 1), 3);
    EXPECT_EQ(ClassifyModelInstanceAnimation(handles[0], 1, 0), 4);
    EXPECT_EQ(ClassifyModelInstanceAnimation(handles[0], 0, 1), 4);
    EXPECT_EQ(ClassifyModelInstanceAnimation(plain, 1, 1), 4);
    EXPECT_EQ(ClassifyModelInstanceAnimation(external, 1, 1), 0);
    EXPECT_EQ(ClassifyModelInstanceAnimation(kept, 1, 1), 0);
    EXPECT_EQ(ClassifyModelInstanceAnimation(none, 1, 1), 0);
    EXPECT_EQ(ClassifyModelInstanceAnimation(9999, 1, 1), 0);

    AnimationTickCount = 0.0f;
    UpdateAllModelAnimations();
    EXPECT_TRUE(s_posed.empty());  // frame time 0: nothing runs

    AnimationTickCount = 1.0f;
    UpdateAllModelAnimations();
    // 64 deferred (run after the lock, in list order), the 65th to 70th and the plain one at once.
    EXPECT_EQ(GetDeferredPoseCount(), kMaxDeferredPoses);
    ASSERT_EQ(s_posed.size(), 71u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s_posed[size_t(i)], handles[size_t(64 + i)]);
    EXPECT_EQ(s_posed[6], plain);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s_posed[size_t(7 + i)], handles[size_t(i)]);
    EXPECT_EQ(GetModelAnimationLockNesting(), 0);
}

TEST_F(ModelAnimation, AffineProductsKeepTheirOrder) {
    Matrix4 a, b, out, full;
    Matrix4Identity(a);
    Matrix4Identity(b);
    a.m[0][0] = 2.0f;   // scale x
    b.m[3][0] = 3.0f;   // then move? b x a: b first
    MultiplyAffine(a, b, out);
    EXPECT_FLOAT_EQ(out.m[3][0], 6.0f);  // the move of b is scaled by a
    MatrixProduct4x4(b, a, full);
    EXPECT_FLOAT_EQ(full.m[3][0], 6.0f);
    EXPECT_FLOAT_EQ(out.m[3][3], 1.0f);
}

}  // namespace
