#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decal_material.h"
#include "world/streaming/world_decals.h"

namespace {

class DecalOperations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitWorldDecals(), 1);
        ClearWorldMaterials();
        for (uint32_t id : {11u, 12u}) {
            ZWMapMaterial m = DecalTestMaterial("m", 10.0f);
            m.id = id;
            ASSERT_EQ(AddWorldMaterial(m), 1);
        }
        g_DecalEditSelection = {-1, -1, -1};
    }
    void TearDown() override {
        ClearWorldMaterials();
        FreeDecalScratch();
    }
    // Decals of material m with these keys and handles 100 + their position.
    void Decals(int m, std::vector<int32_t> keys) {
        WorldMaterial* w = GetWorldMaterial(m);
        w->decalCount = int32_t(keys.size());
        for (size_t d = 0; d < keys.size(); ++d) {
            w->decals[d] = {};
            w->decals[d].mapIndex = keys[d];
            w->decals[d].handle = int32_t(100 + d);
            w->decals[d].life = 1.0f;
        }
    }
    std::vector<int32_t> Keys(int m) {
        std::vector<int32_t> out;
        for (int d = 0; d < GetWorldMaterial(m)->decalCount; ++d) out.push_back(GetWorldMaterial(m)->decals[d].mapIndex);
        return out;
    }
};

TEST_F(DecalOperations, KeysAreNumberedAcrossTheTable) {
    EXPECT_EQ(NextFreeDecalKey(), 0);
    Decals(0, {-1, -1});
    EXPECT_EQ(NextFreeDecalKey(), 0);
    Decals(0, {0, 4});
    Decals(1, {1});
    EXPECT_EQ(NextFreeDecalKey(), 5);  // gaps are not refilled
    Decals(0, {0, 2, -1});
    Decals(1, {1, 3});
    CloseDecalKeyGap(1);
    EXPECT_EQ(Keys(0), (std::vector<int32_t>{0, 1, -1}));
    EXPECT_EQ(Keys(1), (std::vector<int32_t>{1, 2}));
    CloseDecalKeyGap(5);
    EXPECT_EQ(Keys(1), (std::vector<int32_t>{1, 2}));
    ClearAllWorldMaterialDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 0);
    EXPECT_EQ(NextFreeDecalKey(), 0);
    ClearWorldMaterials();
    ClearAllWorldMaterialDecals();  // an empty table
    EXPECT_EQ(WorldMaterialCount(), 0);
}

TEST_F(DecalOperations, LookupsOfTheEditSelection) {
    EXPECT_EQ(FindWorldMaterialById(12), 1);
    EXPECT_EQ(FindWorldMaterialById(13), -1);
    WorldMaterial* m = GetWorldMaterial(1);
    m->variantCount = 3;
    m->variantIds[0] = 7, m->variantIds[1] = 9, m->variantIds[2] = 7, m->variantIds[3] = 8;
    const struct {
        int32_t material, variant, expected;
    } cases[] = {{1, 7, 0}, {1, 9, 1}, {1, 8, -1}, {-1, 7, -1}, {2, 7, -1}, {0, 7, -1}};
    for (const auto& c : cases) {
        g_DecalEditSelection = {c.material, c.variant, -1};
        EXPECT_EQ(FindMaterialVariantIndex(), c.expected) << c.material << " " << c.variant;
    }
    // A variant count from outside 0..5 reads no more than five ids.
    m->variantCount = 40;
    m->variantIds[4] = 5;
    g_DecalEditSelection = {1, 5, -1};
    EXPECT_EQ(FindMaterialVariantIndex(), 4);
    m->variantCount = -2;
    EXPECT_EQ(FindMaterialVariantIndex(), -1);

    // The current decal: the first with the key gives its instance and takes the life.
    g_DecalEditSelection = {1, -1, 3};
    EXPECT_EQ(GetCurrentDecalInstance(), -1);  // no decals
    Decals(1, {2, 3, 3});
    EXPECT_EQ(GetCurrentDecalInstance(), 101);
    SetCurrentDecalLife(1, 0.5f);
    EXPECT_EQ(m->decals[1].life, 0.5f);
    EXPECT_EQ(m->decals[2].life, 1.0f);
    // The -1 of a failed lookup reaches nothing.
    g_DecalEditSelection.currentMaterial = FindWorldMaterialById(99);
    EXPECT_EQ(GetCurrentDecalInstance(), -1);
    SetCurrentDecalLife(-1, 0.25f);
    SetCurrentDecalLife(50, 0.25f);
    EXPECT_EQ(m->decals[1].life, 0.5f);
}

struct Buffers {
    std::unique_ptr<DecalProjectionBuffers> b{new DecalProjectionBuffers};
    // A pool of n points: point i at (i, 10 i, 100 i), its value (-i, 0, 1).
    explicit Buffers(int n) {
        b->poolPointCount = n;
        b->insidePointCount = b->insideIndexCount = b->crossingIndexCount = 0;
        for (int i = 0; i < n; ++i) {
            b->poolPositions[i][0] = float(i), b->poolPositions[i][1] = 10.0f * float(i), b->poolPositions[i][2] = 100.0f * float(i);
            b->poolValues[i][0] = -float(i), b->poolValues[i][1] = 0.0f, b->poolValues[i][2] = 1.0f;
        }
    }
    void Inside(std::vector<uint32_t> list) {
        b->insideIndexCount = int32_t(list.size());
        for (size_t i = 0; i < list.size(); ++i) b->insideIndices[i] = list[i];
    }
    void Crossing(std::vector<uint32_t> list) {
        b->crossingIndexCount = int32_t(list.size());
        for (size_t i = 0; i < list.size(); ++i) b->crossingIndices[i] = list[i];
    }
    std::vector<uint32_t> List(const uint32_t* at, int n) { return std::vector<uint32_t>(at, at + n); }
};

TEST_F(DecalOperations, CompactionsKeepThePointsInTheirOrderOfFirstUse) {
    const std::vector<uint32_t> list = {5, 2, 5, 7, 2, 9}, compact = {0, 1, 0, 2, 1, 3};
    const float used[4] = {5, 2, 7, 9};
    {
        Buffers t(10);
        t.Inside(list);
        CompactInsideTriangleList(*t.b);
        EXPECT_EQ(t.b->insidePointCount, 4);
        EXPECT_EQ(t.List(t.b->insideIndices, 6), compact);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(t.b->insidePositions[k][2], 100.0f * used[k]);
            EXPECT_EQ(t.b->insideValues[k][0], -used[k]);
        }
        EXPECT_EQ(t.b->poolPointCount, 10);  // the pool is unchanged
        EXPECT_EQ(t.b->poolPositions[5][0], 5.0f);
    }
    {
        Buffers t(10);
        t.Crossing(list);
        CompactCrossingTriangleList(*t.b);
        EXPECT_EQ(t.b->poolPointCount, 4);
        EXPECT_EQ(t.List(t.b->crossingIndices, 6), compact);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(t.b->poolPositions[k][1], 10.0f * used[k]);
            EXPECT_EQ(t.b->poolValues[k][0], -used[k]);
        }
    }
    {
        Buffers t(10);
        CompactInsideTriangleList(*t.b);
        CompactCrossingTriangleList(*t.b);
        EXPECT_EQ(t.b->insidePointCount, 0);
        EXPECT_EQ(t.b->poolPointCount, 0);
    }
    {
        // Shared points: the inside list takes the pool as the projection left it.
        Buffers t(10);
        t.Inside({9, 8, 7});
        t.Crossing({7, 9, 3});
        CompactInsideTriangleList(*t.b);
        CompactCrossingTriangleList(*t.b);
        EXPECT_EQ(t.b->insidePositions[0][0], 9.0f);
        EXPECT_EQ(t.b->insidePositions[2][0], 7.0f);
        EXPECT_EQ(t.List(t.b->crossingIndices, 3), (std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ(t.b->poolPositions[0][0], 7.0f);
        EXPECT_EQ(t.b->poolPositions[2][0], 3.0f);
    }
}

// A part that brings the whole capacity of points: the crossing compaction gathers them without
// passing the pool's end (slots n + k would lie past it).
TEST_F(DecalOperations, ACrossingCompactionOfAFullPoolStaysInsideIt) {
    Buffers t(kDecalScratch);
    std::vector<uint32_t> list;
    for (int i = kDecalScratch - 1; i >= kDecalScratch - 3000; --i) list.push_back(uint32_t(i));
    list.push_back(uint32_t(kDecalScratch + 5));  // past the pool: names no point
    t.Crossing(list);
    CompactCrossingTriangleList(*t.b);
    EXPECT_EQ(t.b->poolPointCount, 3000);
    EXPECT_EQ(t.b->poolPositions[0][0], float(kDecalScratch - 1));
    EXPECT_EQ(t.b->poolPositions[2999][0], float(kDecalScratch - 3000));
    EXPECT_EQ(t.b->crossingIndices[2999], 2999u);
    EXPECT_EQ(t.b->crossingIndices[3000], 0u);
}

}  // namespace
