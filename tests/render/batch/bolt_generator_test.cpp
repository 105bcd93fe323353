// The branching bolt generator: same seed, same bolt; lengths and branch counts within the style; the pull to the
// target; an exhausted pool.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/core/random.h"
#include "render/batch/bolt_generator.h"

namespace {

void SetStyle(float lengthMin, float lengthMax, float split, float wander, float pullMin = 0.3f, float pullMax = 0.6f) {
    float* s = BoltEffectTables.styles[1];
    s[kBoltLengthMin] = lengthMin;
    s[kBoltLengthMax] = lengthMax;
    s[kBoltSplitChance] = split;
    s[kBoltWander] = wander;
    s[kBoltSplitRatioMin] = 0.2f;
    s[kBoltSplitRatioMax] = 0.5f;
    s[kBoltPullMin] = pullMin;
    s[kBoltPullMax] = pullMax;
    BoltEffectTables.typeStyle[3] = 1;
}

float Distance(const Vec4& a, const Vec4& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

struct Grown {
    int result;
    int32_t root;
    Vec3 boxMin, boxMax;
};

Grown Grow(uint32_t seed, float length, int pull = 0, Vec3 target = MakeVec3(0, 0, 0)) {
    ResetBoltSegments();
    RandomState = seed;
    BoltEffectTables.pull = pull;
    BoltEffectTables.target = {target.x, target.y, target.z, 1.0f};
    Grown g{};
    g.root = StartBoltSegment(MakeVec3(0, 0, 0), 1.0f);
    g.boxMin = g.boxMax = MakeVec3(0, 0, 0);
    g.result = GenerateBoltBranch(MakeVec3(1, 0, 0), g.root, length, 3, g.boxMin, g.boxMax);
    return g;
}

// Sum of segment lengths along every path from the root, and the leaves.
void Walk(int32_t i, float sum, std::vector<float>& leaves, int& segments) {
    const BoltSegment& s = BoltEffectTables.segments[i];
    if (s.childCount == 0) {
        leaves.push_back(sum);
        return;
    }
    for (int k = 0; k < s.childCount; ++k) {
        const int32_t c = s.children[k];
        ++segments;
        Walk(c, sum + Distance(s.end, BoltEffectTables.segments[c].end), leaves, segments);
    }
}

TEST(BoltGenerator, SameSeedGivesTheSameBolt) {
    SetStyle(5, 15, 0.3f, 0.4f);
    Grown a = Grow(1234, 200);
    std::vector<BoltSegment> first(BoltEffectTables.segments, BoltEffectTables.segments + kBoltSegmentPool);
    Grown b = Grow(1234, 200);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(b.result, 1);
    for (int i = 0; i < kBoltSegmentPool; ++i) {
        EXPECT_EQ(first[size_t(i)].active, BoltEffectTables.segments[i].active);
        EXPECT_EQ(first[size_t(i)].end.x, BoltEffectTables.segments[i].end.x);
        EXPECT_EQ(first[size_t(i)].childCount, BoltEffectTables.segments[i].childCount);
    }
    Grow(99, 200);
    bool differs = false;
    for (int i = 0; i < kBoltSegmentPool; ++i) differs |= first[size_t(i)].end.x != BoltEffectTables.segments[i].end.x;
    EXPECT_TRUE(differs);
}

TEST(BoltGenerator, BranchesShareTheLengthWithinTheStyle) {
    SetStyle(5, 15, 0.4f, 0.5f);
    for (uint32_t seed : {1u, 7u, 4242u}) {
        SCOPED_TRACE(seed);
        Grown g = Grow(seed, 300);
        ASSERT_EQ(g.result, 1);
        int segments = 0;
        std::vector<float> leaves;
        Walk(g.root, 0.0f, leaves, segments);
        EXPECT_GT(leaves.size(), 1u);
        for (int i = 0; i < kBoltSegmentPool; ++i) {
            const BoltSegment& s = BoltEffectTables.segments[i];
            if (!s.active || s.parent < 0) continue;
            EXPECT_LE(s.childCount, 2);
            EXPECT_LE(Distance(s.end, BoltEffectTables.segments[s.parent].end), 15.0f + 1e-3f);
            EXPECT_GE(s.end.x, g.boxMin.x);
            EXPECT_LE(s.end.x, g.boxMax.x);
        }
        // No path runs longer than the bolt's length.
        for (float l : leaves) EXPECT_LE(l, 300.0f + 1e-2f);
    }
}

TEST(BoltGenerator, WithoutSplitsAChainAddsUpToTheLength) {
    SetStyle(5, 15, 0.0f, 0.0f);
    Grown g = Grow(5, 123);
    ASSERT_EQ(g.result, 1);
    int segments = 0;
    std::vector<float> leaves;
    Walk(g.root, 0.0f, leaves, segments);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_NEAR(leaves[0], 123.0f, 1e-3f);
    // No wander and no pull: straight along the direction.
    for (int i = 0; i < kBoltSegmentPool; ++i)
        if (BoltEffectTables.segments[i].active) {
            EXPECT_FLOAT_EQ(BoltEffectTables.segments[i].end.y, 0.0f);
        }

    // Grown from again and again, the root keeps to its two child slots.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(GenerateBoltBranch(MakeVec3(0, 1, 0), g.root, 20, 3, g.boxMin, g.boxMax), 1);
    const BoltSegment& root = BoltEffectTables.segments[g.root];
    EXPECT_EQ(root.childCount, 1);
    EXPECT_EQ(BoltEffectTables.segments[root.children[0]].parent, g.root);
    EXPECT_EQ(root.children[1], -1);
}

TEST(BoltGenerator, PullReachesTheTargetAndAnEmptyPoolStops) {
    SetStyle(5, 15, 0.0f, 0.2f, 0.5f, 0.9f);
    Grown g = Grow(11, 400, 1, MakeVec3(100, 40, 0));
    ASSERT_EQ(g.result, 1);
    EXPECT_EQ(BoltEffectTables.pull, 0);
    bool onTarget = false;
    for (int i = 0; i < kBoltSegmentPool; ++i)
        onTarget |= BoltEffectTables.segments[i].active && BoltEffectTables.segments[i].end.x == 100.0f &&
                    BoltEffectTables.segments[i].end.y == 40.0f;
    EXPECT_TRUE(onTarget);

    // A start already within the snap distance lands on the target at once.
    Grown near = Grow(3, 400, 1, MakeVec3(4, 0, 0));
    EXPECT_EQ(near.result, 1);
    EXPECT_EQ(BoltEffectTables.segments[near.root].end.x, 4.0f);
    EXPECT_EQ(BoltEffectTables.segments[near.root].childCount, 0);

    ResetBoltSegments();
    const int32_t root = StartBoltSegment(MakeVec3(0, 0, 0), 1.0f);
    BoltEffectTables.freeCount = 3;
    BoltEffectTables.pull = 0;
    Vec3 lo = MakeVec3(0, 0, 0), hi = lo;
    EXPECT_EQ(GenerateBoltBranch(MakeVec3(1, 0, 0), root, 1000, 3, lo, hi), 0);
    EXPECT_EQ(BoltEffectTables.freeCount, 0);
}

} // namespace
