// The water windows' strips: a wall window's waterline from its column of cells, the camera window under,
// across and clear of the water, the merge of crossings and the strip's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "water/water_grid_manager.h"
#include "water/water_visuals.h"
#include "water/water_windows.h"
#include "tests/water/water_room.h"

namespace {

// One room's grid, every cell 50 deep over ground 0 (the surface at height 50, z -50), or as deep as given over
// the ground given.
struct WindowGrid {
    explicit WindowGrid(float x1 = 200.0f, float y1 = 160.0f, float ground = 0.0f, float depth = 50.0f) {
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 50.0f;
        EXPECT_EQ(m.AddRegionRecord(1, 1, Room(0, x1, 0, y1), 0), 1);
        grid = m.Grid(0);
        // A long room has several grids.
        for (uint32_t k = 0; k < m.GridCount(); ++k) {
            WaterGrid& g = *m.Grid(int(k));
            const int64_t entries = int64_t(g.Stride()) * (g.rows + 4);
            for (int64_t i = 0; i < entries; ++i) {
                for (float* b : g.savedDepthBuffer) b[i] = depth;
                for (float* b : g.savedGround) b[i] = ground;
                g.StoreGround(i, ground);
            }
            g.enabled.store(1);
            g.waterBoundsMin = {g.originX, g.originY, ground, 0.0f};
            g.waterBoundsMax = {g.originX + g.sizeX, g.originY + g.sizeY, ground + depth, 0.0f};
        }
        m.RebuildCellIndex();
        ResetWaterWindows();
    }
    ~WindowGrid() {
        FreeWaterWindows();
        m.Reset();
        visuals.DestroyMeshes();
    }
    // A vertical quad from (xa, ya) to (xb, yb) between two heights: P0 bottom start, P1 top start, P2 top end,
    // P3 bottom end.
    static void Quad(int32_t key, float xa, float ya, float xb, float yb, float bottom, float top) {
        const float c[16] = {xa, ya, -bottom, 0, xa, ya, -top, 0, xb, yb, -top, 0, xb, yb, -bottom, 0};
        SetWaterWindowQuad(key, c);
    }
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    WaterGrid* grid = nullptr;
};

void ExpectVertex(const WaterWindowMesh& m, int i, float x, float y, float z, const char* what) {
    EXPECT_NEAR(m.vertices[i].position[0], x, 1e-3f) << what << " vertex " << i;
    EXPECT_NEAR(m.vertices[i].position[1], y, 1e-3f) << what << " vertex " << i;
    EXPECT_NEAR(m.vertices[i].position[2], z, 1e-3f) << what << " vertex " << i;
}

TEST(WaterWindows, AWallWindowCoversItsQuadUpToTheWaterline) {
    WindowGrid f;
    CreateWaterWindow(77);
    WindowGrid::Quad(77, 100, 40, 100, 120, 0, 100);
    WaterWindow& w = *FindWaterWindow(77);
    // Rows 1 to 7 of column 5, their y held to the window's span: a waterline vertex and a sill vertex each.
    ASSERT_EQ(BuildWaterWindowMesh(w, &f.m), 14);
    ExpectVertex(*w.mesh, 0, 100, 40, -50, "first column");
    ExpectVertex(*w.mesh, 1, 100, 40, 0, "first column");
    ExpectVertex(*w.mesh, 2, 100, 40, -50, "second row, y held");
    ExpectVertex(*w.mesh, 4, 100, 60, -50, "third row");
    ExpectVertex(*w.mesh, 13, 100, 120, 0, "last row");
    // The strip's indices: the first and the last repeated.
    EXPECT_EQ(w.mesh->indices[0], 0);
    EXPECT_EQ(w.mesh->indices[1], 0);
    EXPECT_EQ(w.mesh->indices[14], 13);
    EXPECT_EQ(w.mesh->indices[15], 13);
    for (int i = 0; i < 14; ++i) EXPECT_FLOAT_EQ(w.mesh->vertices[i].normal[2], 0.0f);

    // Wholly above the water: nothing written, the strip keeps what it had.
    WindowGrid::Quad(77, 100, 40, 100, 120, 60, 100);
    EXPECT_EQ(BuildWaterWindowMesh(w, &f.m), 0);
    EXPECT_EQ(w.mesh->vertexCount, 14);
    ExpectVertex(*w.mesh, 0, 100, 40, -50, "kept");
}

TEST(WaterWindows, TheCameraWindowIsUnderAcrossOrClearOfTheWater) {
    WindowGrid f;
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    // A small quad like the near plane's (8 x 6), facing along y (its normal +y): its vertices lie 0.05 in front.
    const float y = 90.05f;
    struct Case {
        const char* what;
        float bottom, top;
        int submerged, clear, vertices;
    } cases[] = {
        {"fully under", 10, 16, 1, 0, 4},
        {"across the waterline", 46, 52, 0, 0, 6},
        {"above the water", 80, 86, 0, 1, 4},
    };
    for (const Case& c : cases) {
        WindowGrid::Quad(kCameraWaterWindow, 96, 90, 104, 90, c.bottom, c.top);
        EXPECT_EQ(BuildWaterWindowMesh(w, &f.m), c.vertices) << c.what;
        EXPECT_EQ(w.submerged, c.submerged) << c.what;
        EXPECT_EQ(w.clearOfWater, c.clear) << c.what;
        const WaterWindowMesh& m = *w.mesh;
        if (c.submerged) {
            ExpectVertex(m, 0, 96, y, -c.top, c.what);     // P1
            ExpectVertex(m, 1, 96, y, -c.bottom, c.what);  // P0
            ExpectVertex(m, 2, 104, y, -c.top, c.what);    // P2
            ExpectVertex(m, 3, 104, y, -c.bottom, c.what); // P3
        } else if (c.clear) {
            // A strip of no area: P0, P0, P2, P2.
            ExpectVertex(m, 0, 96, y, -c.bottom, c.what);
            ExpectVertex(m, 1, 96, y, -c.bottom, c.what);
            ExpectVertex(m, 2, 104, y, -c.top, c.what);
            ExpectVertex(m, 3, 104, y, -c.top, c.what);
        } else {
            // The cells' sides across the plane y = 90 at x 80, 100 and 120: the inner one found by two cells and
            // kept once, the outer ones held to the quad's edges (a cell whose two crossings both lie past one
            // edge gives none).
            const float surface = f.grid->baseZ - 50.0f;
            for (int k = 0; k < 3; ++k) {
                ExpectVertex(m, 2 * k, 96 + 4.0f * k, y, surface, c.what);
                ExpectVertex(m, 2 * k + 1, 96 + 4.0f * k, y, -c.bottom, c.what);
            }
        }
    }
    // No grid under the camera: clear of the water.
    WindowGrid::Quad(kCameraWaterWindow, 996, 90, 1004, 90, 46, 52);
    BuildWaterWindowMesh(w, &f.m);
    EXPECT_EQ(w.clearOfWater, 1);
    EXPECT_EQ(w.submerged, 0);
}

// Over a raised ground the surface is the ground plus the depth (up is towards negative z): a flooded room's
// water 88 deep over ground 10 stands at height 98, so a low chase camera (height 59) is under it, one at height
// 150 clear of it, and one at 95 to 101 has the waterline at z -98 across it.
TEST(WaterWindows, TheCameraWindowTakesTheSurfaceAsGroundPlusDepth) {
    WindowGrid f(400.0f, 400.0f, 10.0f, 88.0f);
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    struct Case {
        const char* what;
        float bottom, top;
        int submerged, clear;
    } cases[] = {
        {"camera at height 59", 56, 62, 1, 0},
        {"camera at height 150", 147, 153, 0, 1},
        {"camera at the waterline", 95, 101, 0, 0},
    };
    for (const Case& c : cases) {
        WindowGrid::Quad(kCameraWaterWindow, 196, 90, 204, 90, c.bottom, c.top);
        ASSERT_GE(BuildWaterWindowMesh(w, &f.m), 4) << c.what;
        EXPECT_EQ(w.submerged, c.submerged) << c.what;
        EXPECT_EQ(w.clearOfWater, c.clear) << c.what;
        if (!c.submerged && !c.clear)
            for (int k = 0; k < w.mesh->vertexCount; k += 2)
                ExpectVertex(*w.mesh, k, w.mesh->vertices[k].position[0], 90.05f, -98.0f, c.what);
    }
    // At the waterline in the plane of a row of cell corners (y = 100) no side crosses strictly: the quad the
    // camera had under water is not kept, the strip has no area.
    WindowGrid::Quad(kCameraWaterWindow, 196, 100, 204, 100, 56, 62);
    ASSERT_EQ(BuildWaterWindowMesh(w, &f.m), 4);
    ASSERT_EQ(w.submerged, 1);
    WindowGrid::Quad(kCameraWaterWindow, 196, 100, 204, 100, 95, 101);
    EXPECT_EQ(BuildWaterWindowMesh(w, &f.m), 4);
    EXPECT_EQ(w.submerged, 0);
    ExpectVertex(*w.mesh, 0, 196, 100.05f, -95, "waterline not found");
    ExpectVertex(*w.mesh, 1, 196, 100.05f, -95, "waterline not found");
    ExpectVertex(*w.mesh, 2, 204, 100.05f, -101, "waterline not found");
    ExpectVertex(*w.mesh, 3, 204, 100.05f, -101, "waterline not found");
}

TEST(WaterWindows, ALongWaterlineStopsAtTheStripsRoomAndItsIndicesFit) {
    // 1,000 columns: far more crossings than the strip holds.
    WindowGrid f(20000.0f, 60.0f);
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    WindowGrid::Quad(kCameraWaterWindow, 0, 30, 20000, 30, 30, 70);
    const int32_t n = BuildWaterWindowMesh(w, &f.m);
    EXPECT_EQ(n, 2 * kWaterWindowCrossings);
    EXPECT_LE(n + 2, kWaterWindowIndices);
    EXPECT_EQ(w.mesh->indices[n + 1], n - 1);
}

TEST(WaterWindows, DegenerateOrNonFiniteQuadsBuildNothing) {
    WindowGrid f;
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    const float nan = std::nanf("");
    const float quads[][16] = {
        {},
        {nan, 0, 0, 0, nan, 0, -10, 0, 10, 0, -10, 0, 10, 0, 0, 0},
        {10, 0, 0, 0, 10, 0, -10, 0, 10, 0, -10, 0, 10, 0, 0, 0},  // no width
    };
    for (const auto& q : quads) {
        SetWaterWindowQuad(kCameraWaterWindow, q);
        EXPECT_EQ(BuildWaterWindowMesh(w, &f.m), 0);
        EXPECT_EQ(w.clearOfWater, 1);
    }
}

}  // namespace
