#include "render/services/shallow_water.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Grid {
    WaterSolverRecord r;
    Grid(int32_t columns, int32_t rows) {
        EXPECT_EQ(CreateWaterSolverGrid(r, columns, rows), 1);
        r.cellSize = 10.0f;
        r.courant = 0.45f;
        r.grid.active = 1;
    }
    ~Grid() { ReleaseWaterSolverGrid(r); }
    float& H(int x, int y) { return r.grid.depth[r.bufferIndex][WaterCellIndex(r, x, y)]; }
    float& Bed(int x, int y) { return r.grid.bed[WaterCellIndex(r, x, y)]; }
    float& Wall(int x, int y) { return r.grid.wall[WaterCellIndex(r, x, y)]; }
    float& U(int x, int y) { return r.grid.momentumX[r.bufferIndex][WaterCellIndex(r, x, y)]; }
    float Step(float remaining) { return _mm_cvtss_f32(ShallowWaterStep(r, remaining)); }
};

float MaxSpeed(Grid& g) {
    float m = 0.0f;
    for (int y = 0; y < g.r.rows; ++y)
        for (int x = 0; x < g.r.columns; ++x) {
            const float h = g.H(x, y);
            if (h > 1e-3f) m = std::fmax(m, std::fabs(g.U(x, y)) / h);
        }
    return m;
}

TEST(ShallowWater, DryGridTakesTheWholeTimeAndStaysDry) {
    Grid g(8, 8);
    EXPECT_FLOAT_EQ(g.Step(0.25f), 0.25f);
    EXPECT_EQ(WaterGridTotalDepth(g.r), 0.0);
    EXPECT_EQ(g.r.grid.stepCount[0], 1);
    EXPECT_EQ(g.r.bufferIndex, 1);
}

TEST(ShallowWater, LakeAtRestOverASteppedBedStaysAtRest) {
    for (int mode : {1, 2}) {
        Grid g(16, 12);
        g.r.grid.mode = mode;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                g.Bed(x, y) = float((x / 4) * 3 + (y % 3));  // steps in both directions
                g.H(x, y) = 20.0f - g.Bed(x, y);
            }
        g.Wall(7, 5) = 1.0f;
        g.H(7, 5) = 0.0f;
        for (int i = 0; i < 200; ++i) g.Step(1.0f);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                if (x == 7 && y == 5) continue;
                EXPECT_NEAR(g.H(x, y) + g.Bed(x, y), 20.0f, 1e-3f) << mode << " " << x << "," << y;
            }
        EXPECT_LT(MaxSpeed(g), 1e-3f) << mode;
    }
}

TEST(ShallowWater, MassIsConservedWithWallsAndWaterFlowsDownhill) {
    for (int mode : {1, 2}) {
        Grid g(32, 24);
        g.r.grid.mode = mode;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                g.Bed(x, y) = 0.5f * float(x);              // slope down towards x = 0
                g.H(x, y) = (x > 20 && y < 10) ? 8.0f : 0.0f;  // a block of water high on the slope
            }
        for (int y = 4; y < 20; ++y) g.Wall(12, y) = 1.0f;  // an interior wall
        const double before = WaterGridTotalDepth(g.r);
        double lowBefore = 0.0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 16; ++x) lowBefore += g.H(x, y);
        for (int i = 0; i < 1000; ++i) {
            g.Step(0.05f);
            ASSERT_TRUE(std::isfinite(WaterGridTotalDepth(g.r))) << i;
        }
        EXPECT_NEAR(WaterGridTotalDepth(g.r), before, before * 1e-4) << mode;
        double lowAfter = 0.0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 16; ++x) lowAfter += g.H(x, y);
        EXPECT_GT(lowAfter, lowBefore + before * 0.1) << mode;
        EXPECT_EQ(g.H(12, 10), 0.0f);  // no water in a wall cell
    }
}

TEST(ShallowWater, TheLargestSpeedSetsTheStep) {
    Grid a(8, 8), b(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            a.H(x, y) = 4.0f;
            b.H(x, y) = 8.0f;
        }
    const float dtA = a.Step(10.0f), dtB = b.Step(10.0f);
    EXPECT_NEAR(dtA / dtB, std::sqrt(2.0f), 1e-4f);
    EXPECT_NEAR(dtA, 10.0f / std::sqrt(981.0f * 4.0f) * 0.45f, 1e-5f);
    // A step is never longer than the time left.
    EXPECT_FLOAT_EQ(a.Step(1e-4f), 1e-4f);
}

TEST(ShallowWater, StableAtTheCourantLimitAndRefusedAboveIt) {
    Grid g(16, 16);
    g.r.courant = kWaterMaxCourant;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) g.H(x, y) = (x < 8) ? 30.0f : 1.0f;  // a dam break
    const double before = WaterGridTotalDepth(g.r);
    for (int i = 0; i < 500; ++i) g.Step(1.0f);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_GE(g.H(x, y), -1e-3f);
            EXPECT_LE(g.H(x, y), 30.0f + 1e-2f);
        }
    EXPECT_NEAR(WaterGridTotalDepth(g.r), before, before * 1e-4);

    g.r.courant = kWaterMaxCourant * 1.01f;
    const int32_t buffer = g.r.bufferIndex;
    EXPECT_EQ(g.Step(1.0f), 0.0f);
    EXPECT_EQ(g.r.grid.active, 0);
    EXPECT_EQ(g.r.bufferIndex, buffer);
    EXPECT_EQ(RunWaterGridSimulation(g.r, 1.0f), 0);  // an inactive grid does not loop
}

TEST(ShallowWater, TheGridJobUsesUpTheFrameTime) {
    Grid g(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) g.H(x, y) = 10.0f;
    const float dt = 10.0f / std::sqrt(981.0f * 10.0f) * 0.45f;
    const int32_t steps = RunWaterGridSimulation(g.r, 1.0f / 30.0f);
    EXPECT_EQ(steps, int32_t(std::ceil((1.0f / 30.0f) / dt - 1e-3f)));
    EXPECT_EQ(g.r.grid.remainingTime, 0.0f);
    EXPECT_EQ(g.r.grid.stepCount[0], steps);
    WaterSolverRecord empty;
    empty.grid.active = 1;
    EXPECT_EQ(RunWaterGridSimulation(empty, 1.0f), 0);  // no fields: refused, not read
    EXPECT_EQ(empty.grid.active, 0);
}

}  // namespace
