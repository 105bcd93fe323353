#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/random.h"
#include "water/water_frame.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_particulates.h"

namespace {

// A room of still water, 800 x 800 (two grids, split at y 400), floor 0, its surface at `level` (heights up).
struct Pool {
    QenWaterGridManager m;
    std::unique_ptr<WaterParticulates> p = std::make_unique<WaterParticulates>();
    explicit Pool(float level = 250.0f) {
        m.RegionEntry(1).level = level;
        const WaterRegionShape room{{{0.0f, 800.0f, 0.0f, 800.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
        EXPECT_EQ(m.AddRegionRecord(1, 1, room, 0), 1);
        EXPECT_EQ(m.RebuildCellIndex(), 1);
        for (uint32_t i = 0; i < m.GridCount(); ++i) m.Grid(int(i))->enabled = 1;
        // One water frame: the grids' water tops and saved frames as the game has them.
        m.StartJobs(nullptr, 1.0f / 30.0f);
        WaitForWaterAll();
        RandomState = 12345u;
        InitWaterParticulates(*p);
    }
    // A view from the eye (z down) along +y; the near plane is halfW x halfH either side of its centre, the far
    // plane (1000 away) as wide as the perspective makes it, or as wide as the near one for a parallel view.
    static void View(Vec3 out[8], Vec3 eye, float halfW, float halfH, float nearD, bool parallel = false) {
        const float farD = 1000.0f, k = parallel ? 1.0f : farD / nearD;
        auto corner = [&](float d, float sx, float sh, float scale) {
            // Up is -z.
            return MakeVec3(eye.x + sx * halfW * scale, eye.y + d, eye.z - sh * halfH * scale);
        };
        const float s[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};  // bottom left, bottom right, top left, top right
        for (int c = 0; c < 4; ++c) {
            out[c] = corner(nearD, s[c][0], s[c][1], 1.0f);
            out[4 + c] = corner(farD, s[c][0], s[c][1], k);
        }
    }
    // The first build has no copy of the offsets yet: it sets the box the copy is taken around.
    void Build(const Vec3 view[8], float density = 1.5f, int paused = 0, bool publish = true) {
        if (publish) {
            BuildWaterParticulates(*p, m, view, paused, density);
            PublishWaterParticulateFrame(*p, m);
        }
        BuildWaterParticulates(*p, m, view, paused, density);
    }
    std::vector<float> Specks() const {
        std::vector<float> out;
        for (int32_t i = 0; i < p->count; ++i)
            out.insert(out.end(), {p->specks[i].x, p->specks[i].y, p->specks[i].height, float(p->specks[i].slot)});
        return out;
    }
};

TEST(WaterParticulates, ACellShowsTheSameSpecksEveryFrameInTheWaterAheadAndTheSharedGeneratorIsLeftAlone) {
    Pool pool;
    Vec3 view[8];
    Pool::View(view, MakeVec3(400.0f, 300.0f, -120.0f), 6.0f, 4.0f, 10.0f);
    pool.Build(view);
    const std::vector<float> first = pool.Specks();
    ASSERT_GT(pool.p->count, 10);
    const WaterParticulates& p = *pool.p;
    const Vec3 nearCentre = MakeVec3(400.0f, 310.0f, -120.0f);
    for (int32_t i = 0; i < p.count; ++i) {
        const ParticulateSpeck& s = p.specks[i];
        const float along = Vec3Dot(p.viewDirection, Vec3Sub(MakeVec3(s.x, s.y, -s.height), nearCentre));
        EXPECT_GT(along, kParticulateNearCut) << "closer specks are dropped";
        EXPECT_LT(along, kParticulateReach + 2.0f * 20.0f) << "the view is filled only to its first 100 units";
        EXPECT_GE(s.height, -20.0f);
        EXPECT_LE(s.height, 250.0f) << "the specks lie in the water";
        EXPECT_NEAR(Vec3Length(MakeVec3(p.normals[i].x, p.normals[i].y, p.normals[i].z)), 1.0f, 1e-4f);
    }
    // Later frames, whatever the shared generator holds, hash the same specks and leave its state be.
    for (uint32_t state : {0u, 77u, 0xDEADBEEFu}) {
        RandomState = state;
        pool.Build(view);
        EXPECT_EQ(pool.Specks(), first);
        EXPECT_EQ(RandomState.load(), state) << "the build does not reseed the shared generator";
    }
    // The strip: four vertices and six indices a speck, one batch per grid with specks.
    EXPECT_EQ(p.vertices.size(), size_t(4 * p.count));
    EXPECT_EQ(p.indices.size(), size_t(6 * p.count));
    int32_t indexed = 0;
    for (const ParticulateBatch& b : p.batches) {
        EXPECT_EQ(b.firstIndex, indexed);
        indexed += b.indexCount;
    }
    EXPECT_EQ(indexed, int32_t(p.indices.size()));
}

TEST(WaterParticulates, DensityIsFourTenthsOfTheLevelsAtLeastAFifthAndTheSpecksStopAt2048) {
    const struct {
        float level, density;
    } cases[] = {{0.0f, 0.2f}, {0.25f, 0.2f}, {1.5f, 0.6f}, {-3.0f, 0.2f}, {NAN, 0.2f}, {10.0f, 4.0f}};
    Vec3 view[8];
    Pool::View(view, MakeVec3(400.0f, 300.0f, -120.0f), 6.0f, 4.0f, 10.0f);
    int32_t last = 0;
    for (const auto& c : cases) {
        Pool pool;
        pool.Build(view, c.level);
        EXPECT_FLOAT_EQ(pool.p->density, c.density) << c.level;
        if (c.level == 0.0f) {
            EXPECT_GT(pool.p->count, 0) << "a density of 0 still shows specks";
        }
        if (c.level == 10.0f) {
            EXPECT_GT(pool.p->count, last) << "a higher density shows more";
        }
        last = pool.p->count;
    }
    // A wide near plane in deep water holds more than the limit: the build stops at 2048 committed specks.
    Pool deep;
    Pool::View(view, MakeVec3(400.0f, 100.0f, -120.0f), 300.0f, 100.0f, 10.0f, true);
    deep.Build(view, 10.0f);
    EXPECT_EQ(deep.p->count, kParticulateMaxSpecks);
    EXPECT_EQ(deep.p->vertices.size(), size_t(kParticulateMaxVertices));
    EXPECT_EQ(deep.p->indices.size(), size_t(kParticulateMaxIndices));
    EXPECT_EQ(deep.p->peak, kParticulateMaxSpecks);
}

TEST(WaterParticulates, PausedSlotsKeepTheirAnglesWhileTheBuildRunsAndTurnOtherwise) {
    Pool pool;
    Vec3 view[8];
    Pool::View(view, MakeVec3(400.0f, 300.0f, -120.0f), 6.0f, 4.0f, 10.0f);
    pool.Build(view, 1.5f, 1);
    float before[kParticulateSlots];
    std::memcpy(before, pool.p->slotAngles, sizeof before);
    const std::vector<ParticulateVertex> quads = pool.p->vertices;
    pool.Build(view, 1.5f, 1);
    EXPECT_EQ(std::memcmp(before, pool.p->slotAngles, sizeof before), 0);
    EXPECT_GT(pool.p->count, 0) << "the build still runs";
    ASSERT_EQ(pool.p->vertices.size(), quads.size());
    EXPECT_EQ(std::memcmp(quads.data(), pool.p->vertices.data(), quads.size() * sizeof(ParticulateVertex)), 0);
    BuildWaterParticulates(*pool.p, pool.m, view, 0, 1.5f);
    for (int s = 0; s < kParticulateSlots; ++s) {
        float want = before[s] + 5.0f * pool.p->slotSpeeds[s];
        if (want > 360.0f) want -= 360.0f;
        EXPECT_FLOAT_EQ(pool.p->slotAngles[s], want) << s;
    }
}

TEST(WaterParticulates, OnlyGridsWithForcePointsAdvectAndOnlyUnderTheJobsBox) {
    Pool pool;
    WaterGrid& near = *pool.m.Grid(0);
    WaterGrid& far = *pool.m.Grid(1);
    ASSERT_LT(near.originY, far.originY);
    near.forcePoints[0] = {400.0f, 200.0f, -120.0f, 1000.0f, MakeVec3(30.0f, -12.0f, 0.0f)};
    near.forcePointCount = 1;
    // The view's box straddles both grids.
    Vec3 view[8];
    Pool::View(view, MakeVec3(400.0f, 340.0f, -120.0f), 6.0f, 4.0f, 10.0f);
    pool.Build(view);
    ASSERT_GT(pool.p->jobBox.maxY, far.originY);
    const int64_t n0 = near.Entries(), n1 = far.Entries();
    const std::vector<float> nearX(near.driftX, near.driftX + n0), farX(far.driftX, far.driftX + n1);
    const std::vector<float> nearY(near.driftY, near.driftY + n0);
    pool.m.stepTime = 0.1f;
    for (int r = 0; r < pool.m.RecordCount(); ++r) AdvectWaterParticulates(*pool.p, pool.m, r);
    EXPECT_EQ(std::memcmp(farX.data(), far.driftX, size_t(n1) * 4), 0) << "a grid without force points keeps them";
    const ParticulateBox& b = pool.p->jobBox;
    const int32_t cell = int32_t((400.0f - near.originX) / near.cellSize), row = int32_t((370.0f - near.originY) / 20.0f);
    ASSERT_TRUE(near.Inside(cell, row));
    const int64_t e = near.Index(cell, row);
    const float d = std::hypot(near.originX + float(cell) * 20.0f - 400.0f, near.originY + float(row) * 20.0f - 200.0f,
                               -b.meanHeight + 120.0f);
    EXPECT_NEAR(near.driftX[e] - nearX[size_t(e)], 30.0f * 0.1f * (1.0f - d / 1000.0f), 1e-3f);
    EXPECT_NEAR(near.driftY[e] - nearY[size_t(e)], -12.0f * 0.1f * (1.0f - d / 1000.0f), 1e-3f);
    const int64_t outside = near.Index(0, 0);
    EXPECT_EQ(near.driftX[outside], nearX[size_t(outside)]) << "a cell away from the box is not advected";
    // A record out of range, and a job box never taken, advect nothing.
    AdvectWaterParticulates(*pool.p, pool.m, 7);
    Pool fresh;
    fresh.p->jobBox = ParticulateBox{};
    const std::vector<float> freshX(fresh.m.Grid(0)->driftX, fresh.m.Grid(0)->driftX + fresh.m.Grid(0)->Entries());
    fresh.m.Grid(0)->forcePoints[0] = near.forcePoints[0];
    fresh.m.Grid(0)->forcePointCount = 1;
    fresh.m.stepTime = 0.1f;
    AdvectWaterParticulates(*fresh.p, fresh.m, 0);
    EXPECT_EQ(std::memcmp(freshX.data(), fresh.m.Grid(0)->driftX, freshX.size() * 4), 0);
}

// The chain's sub-steps and advection jobs write the offsets while the pre-render builds: a build made while the
// chain runs must equal one made just before it started, both from the copy taken with the chain idle.
TEST(WaterParticulates, ABuildWhileTheChainRunsReadsTheOffsetsCopiedBeforeIt) {
    Pool pool;
    pool.m.particulates = pool.p.get();
    for (uint32_t i = 0; i < pool.m.GridCount(); ++i) {
        WaterGrid& g = *pool.m.Grid(int(i));
        g.forcePoints[0] = {400.0f, 300.0f, -120.0f, 2000.0f, MakeVec3(300.0f, 200.0f, 0.0f)};
        g.forcePointCount = 1;
    }
    Vec3 view[8];
    Pool::View(view, MakeVec3(400.0f, 300.0f, -120.0f), 6.0f, 4.0f, 10.0f);
    pool.Build(view);
    for (int frame = 0; frame < 6; ++frame) {
        PublishWaterParticulateFrame(*pool.p, pool.m);
        BuildWaterParticulates(*pool.p, pool.m, view, 1, 1.5f);
        const std::vector<float> before = pool.Specks();
        pool.m.StartJobs(nullptr, 1.0f / 30.0f);
        BuildWaterParticulates(*pool.p, pool.m, view, 1, 1.5f);
        EXPECT_EQ(before, pool.Specks()) << frame;
        WaitForWaterAll();
    }
    // And the offsets moved: the current carries the specks along.
    const std::vector<float> moved = pool.Specks();
    PublishWaterParticulateFrame(*pool.p, pool.m);
    pool.m.StartJobs(nullptr, 1.0f / 30.0f);
    WaitForWaterAll();
    PublishWaterParticulateFrame(*pool.p, pool.m);
    BuildWaterParticulates(*pool.p, pool.m, view, 1, 1.5f);
    EXPECT_NE(moved, pool.Specks());
}

}  // namespace
