#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/instances/vertex_formats.h"
#include "render/deferred_objects.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"
#include "world/streaming/streaming_model_services.h"
#include "tests/water/water_room.h"

namespace {

// One simulated room's grid with the saved depth and ground of chosen cells written by hand.
struct MeshGrid {
    MeshGrid() : saved(g_StreamingModelServices) {
        // The rings' buffers go back as the model runtime's service gives them back in the game.
        g_StreamingModelServices.releaseDynamicRing = [](void* ring) {
            ReleaseDynamicBuffers(static_cast<ModelDynamicMesh*>(ring));
        };
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 50.0f;
        EXPECT_EQ(m.AddRegionRecord(1, 1, Room(0, 200, 0, 160), 0), 1);
        grid = m.Grid(0);
    }
    ~MeshGrid() {
        m.Reset();
        visuals.DestroyMeshes();
        g_StreamingModelServices = saved;
    }
    void Set(int32_t x, int32_t y, float depth, float ground) {
        const int64_t i = grid->Index(x, y);
        for (float* b : grid->savedDepthBuffer) b[i] = depth;
        for (float* b : grid->savedGround) b[i] = ground;
        grid->StoreGround(i, ground);
    }
    StreamingModelServicesTable saved;
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    WaterGrid* grid = nullptr;
};

TEST(WaterMesh, VertexHeightsFollowDepthGroundAndTheLimits) {
    MeshGrid f;
    WaterGrid& g = *f.grid;
    ASSERT_GT(g.cols, 2);
    ASSERT_GT(g.rows, 2);
    const int32_t C = g.cols, R = g.rows;
    struct Case {
        const char* what;
        int32_t j, i;
        float depth, ground;
        // The inner neighbour that limits a last column or row: its depth and ground.
        float innerDepth, innerGround;
        float height;
    };
    const float top = g.top;
    const Case cases[] = {
        {"wet cell", 1, 1, 30.0f, 5.0f, 0, 0, 35.0f},
        {"just wet", 2, 1, 0.5f, 5.0f, 0, 0, 5.5f},
        {"dry cell sinks 2 under the ground", 1, 2, 0.2f, 5.0f, 0, 0, 3.2f},
        {"capped 10 above the top", 2, 2, top + 100.0f, 0.0f, 0, 0, top + 10.0f},
        {"last column under a wall takes the inner surface", C, 1, 0.0f, 80.0f, 10.0f, 20.0f, 30.0f},
        {"last column over the inner ground", C, 2, 0.1f, 10.0f, 40.0f, 20.0f, 20.0f},
        {"last column keeps a higher own surface", C, 1, 50.0f, 10.0f, 10.0f, 20.0f, 60.0f},
        {"last row under a wall", 1, R, 0.0f, 80.0f, 5.0f, 30.0f, 35.0f},
    };
    for (const Case& c : cases) {
        f.Set(c.j, c.i, c.depth, c.ground);
        if (c.j == C) f.Set(C - 1, c.i, c.innerDepth, c.innerGround);
        if (c.i == R) f.Set(c.j, R - 1, c.innerDepth, c.innerGround);
        EXPECT_FLOAT_EQ(WaterMeshVertexHeight(g, c.j, c.i), c.height) << c.what;
    }
    // The corner takes the column rule and then the row rule.
    f.Set(C, R, 0.0f, 90.0f);
    f.Set(C - 1, R, 20.0f, 40.0f);
    f.Set(C, R - 1, 0.0f, 45.0f);
    EXPECT_FLOAT_EQ(WaterMeshVertexHeight(g, C, R), 45.0f);
}

TEST(WaterMesh, VerticesCarryPositionNormalSplashAndDepthAlpha) {
    MeshGrid f;
    WaterGrid& g = *f.grid;
    f.Set(1, 1, 30.0f, 5.0f);
    f.Set(2, 1, 0.3f, 5.0f);
    f.Set(3, 1, 1.0f, 5.0f);
    float* n = g.normals + g.Index(1, 1) * 4;
    n[0] = 0.6f, n[1] = 0.0f, n[2] = 0.8f;
    const int32_t W = g.cols + 1;
    std::vector<WaterMeshVertex> v(size_t((g.rows + 1) * W));
    WriteWaterMeshVertices(g, g.originX, g.originY, v.data());
    const WaterMeshVertex& a = v[size_t(W + 1)];
    EXPECT_FLOAT_EQ(a.x, g.originX + g.cellSize);
    EXPECT_FLOAT_EQ(a.y, g.originY + g.cellSize);
    EXPECT_FLOAT_EQ(a.z, -35.0f);
    EXPECT_FLOAT_EQ(a.nx, 0.6f);
    EXPECT_FLOAT_EQ(a.nz, -0.8f) << "the normal's z points down in the world";
    EXPECT_EQ(a.colour, 0xFFFFFFFFu) << "depth 30 x 100 clamps to 255";
    EXPECT_EQ(v[size_t(W + 2)].colour >> 24, 30u) << "alpha below 50 for a dry cell";
    EXPECT_EQ(v[size_t(W + 2)].colour & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(v[size_t(W + 3)].colour >> 24, 100u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f) << "the focus maps to the splash map's centre";
    EXPECT_FLOAT_EQ(a.u, 0.5f + 0.5f * g.cellSize / 1000.0f);
}

TEST(WaterMesh, SplashCoordinatesAreLinearThenCompressedThenClamped) {
    struct Case {
        float offset, coordinate;
    } cases[] = {{0.0f, 0.5f},   {0.25f, 0.625f}, {-0.25f, 0.375f}, {0.5f, 0.75f},
                 {1.0f, 0.9375f}, {1.5f, 1.0f},    {-1.5f, 0.0f},    {9.0f, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(WaterSplashCoordinate(c.offset), c.coordinate, 1e-6f) << c.offset;
    // Continuous where the pieces meet.
    EXPECT_NEAR(WaterSplashCoordinate(0.4999f), WaterSplashCoordinate(0.5f), 1e-3f);
    EXPECT_NEAR(WaterSplashCoordinate(1.4999f), WaterSplashCoordinate(1.5f), 1e-3f);
}

// Every triangle of the strip is either degenerate or a triangle of two neighbouring lattice rows and columns,
// and every cell is covered by two real triangles.
void CheckStrip(int32_t rows, int32_t columns) {
    int32_t vertices, count, primitives;
    WaterMeshCounts(rows, columns, vertices, count, primitives);
    std::vector<uint16_t> idx(size_t(count) + 8, 0xBEEF);
    ASSERT_EQ(WriteWaterMeshIndices(rows, columns, idx.data()), count) << rows << " x " << columns;
    EXPECT_EQ(idx[size_t(count)], 0xBEEF) << "nothing past the count";
    const int32_t W = columns + 1;
    std::vector<int> covered(size_t(rows * columns), 0);
    for (int32_t t = 0; t + 2 < count; ++t) {
        const int a = idx[size_t(t)], b = idx[size_t(t + 1)], c = idx[size_t(t + 2)];
        ASSERT_LT(std::max({a, b, c}), vertices);
        if (a == b || b == c || a == c) continue;
        const int r0 = std::min({a, b, c}) / W, r1 = std::max({a, b, c}) / W;
        const int c0 = std::min({a % W, b % W, c % W}), c1 = std::max({a % W, b % W, c % W});
        ASSERT_EQ(r1 - r0, 1) << "a joining triangle that is not degenerate at " << t;
        ASSERT_EQ(c1 - c0, 1) << "a joining triangle that is not degenerate at " << t;
        ++covered[size_t(r0 * columns + c0)];
    }
    for (int n : covered) EXPECT_EQ(n, 2);
}

TEST(WaterMesh, TheStripCoversEveryCellAndJoinsBandsDegenerately) {
    // rows + 1 = 8n + 1 ends with a band of one vertex row: CheckStrip refuses any of its triangles that is
    // not degenerate (they would lie on one lattice row).
    for (auto [rows, columns] : {std::pair{8, 4}, {16, 3}, {7, 5}, {10, 1}, {1, 1}, {24, 2}}) CheckStrip(rows, columns);
}

// The jobs on the deferred buffers (no device needed: a buffer not yet made locks its staging copy).
TEST(WaterMesh, IndicesAreRewrittenOnThreeBuildsAndDyingNodesAreLeftAlone) {
    MeshGrid f;
    WaterMeshNode* node = f.visuals.meshes;
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->indexRebuildCount, 3);
    f.grid->enabled.store(1);
    for (int build = 1; build <= 4; ++build) {
        BuildWaterMeshGeometry(*node, 0.0f, 0.0f);
        EXPECT_EQ(node->indexRebuildCount, std::max(0, 3 - build)) << "build " << build;
        EXPECT_EQ(node->geometry->ring->lockState, 0u) << "unlocked after each build";
    }
    ASSERT_NE(node->geometry->ring->indexBuffer, nullptr);
    // A reset gives the node three rebuilds again.
    NotifyDeviceUsersLost();
    NotifyDeviceUsersReset();
    EXPECT_EQ(node->indexRebuildCount, 3);
    BuildWaterMeshGeometry(*node, 0.0f, 0.0f);
    EXPECT_EQ(node->indexRebuildCount, 2);
    // A grid being rebuilt, and a node counting down, are not built.
    f.grid->touched = 1;
    BuildWaterMeshGeometry(*node, 0.0f, 0.0f);
    EXPECT_EQ(node->indexRebuildCount, 2);
    f.grid->touched = 0;
    f.m.Reset();
    ASSERT_EQ(node->removalCountdown, 3);
    BuildWaterMeshGeometry(*node, 0.0f, 0.0f);
    EXPECT_EQ(node->indexRebuildCount, 2);
    FlushDeferredQueues(0, kVLNoBudget);
}

}  // namespace

namespace {

// The refraction view draws only while a live mesh of an enabled grid exists.
TEST(WaterMesh, TheRefractionViewNeedsALiveMeshOfAnEnabledGrid) {
    {
        MeshGrid f;
        f.grid->enabled.store(0);
        EXPECT_EQ(f.visuals.HasLiveMesh(), 0) << "the grid is not enabled";
        f.grid->enabled.store(1);
        EXPECT_EQ(f.visuals.HasLiveMesh(), 1);
        f.m.Reset();
        EXPECT_EQ(f.visuals.HasLiveMesh(), 0) << "a dying node does not count";
        f.visuals.RenderViews();
        EXPECT_EQ(f.visuals.refraction.drawnFrames, 0u) << "nothing before Init, and nothing drawn without a mesh";
    }
    FlushDeferredQueues(0, kVLNoBudget);
}

}  // namespace
