#include "ai/navmesh/nav_debug_draw.h"

#include <map>
#include <vector>

#include "ai/ai_debug_draw.h"
#include "app/core/console_handler.h"
#include "nav_map_fixture.h"

namespace {

struct Drawn {
    std::map<uint32_t, int> lines;  // strips by colour
    std::vector<int> stripSizes;
    int texts = 0;
};
Drawn g_drawn;
Vec3 g_viewer;
bool g_haveFrustum;
ConvexVolume g_frustum;

void CaptureStrip(int n, const Vec3*, float width, uint32_t colour, uint32_t, uint32_t) {
    EXPECT_EQ(width, 2.0f);
    ++g_drawn.lines[colour];
    g_drawn.stripSizes.push_back(n);
}
void CaptureText(const Vec3&, const char*, uint32_t, uint32_t, float size) {
    EXPECT_EQ(size, 40.0f);
    ++g_drawn.texts;
}

}  // namespace

class NavMeshDebugDraw : public NavMapFixture {
protected:
    void SetUp() override {
        NavMapFixture::SetUp();
        g_drawn = {};
        g_haveFrustum = false;
        g_AIDebugDrawHooks = {CaptureStrip, CaptureText,
                              [](ConvexVolume& out) {
                                  out = g_frustum;
                                  return g_haveFrustum ? 1 : 0;
                              },
                              [](Vec3& out) {
                                  out = g_viewer;
                                  return 1;
                              }};
    }
    void TearDown() override {
        g_AIDebugDrawHooks = {};
        g_AIDebugNavMeshMode.value = 0;
        NavMapFixture::TearDown();
    }
};

TEST_F(NavMeshDebugDraw, DrawsNearWaypointsTheirLinksAndEveryEdge) {
    OneRoom();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_waypointCount, 4);
    ASSERT_EQ(mesh.m_edgeCount, 4);
    g_viewer = MakeVec3(200, 200, 130);
    mesh.DebugDraw();
    EXPECT_EQ(g_drawn.texts, 4);
    EXPECT_EQ(g_drawn.lines[0xFF00FFFFu], 4);      // path offsets
    EXPECT_EQ(g_drawn.lines[0xFFFF0000u], 4 * 3);  // links
    EXPECT_EQ(g_drawn.lines[0xFF33CCFFu], 4);      // edges
    EXPECT_EQ(g_drawn.lines[0xFFAA0000u], 4);      // their normals in mode 0

    g_drawn = {};
    g_AIDebugNavMeshMode.value = 1;
    g_viewer = MakeVec3(5000, 200, 130);  // every waypoint out of range
    mesh.DebugDraw();
    EXPECT_EQ(g_drawn.texts, 0);
    EXPECT_EQ(g_drawn.lines[0xFF33CCFFu], 4);
    EXPECT_EQ(g_drawn.lines[0xFFAA0000u], 0);

    // A view volume that holds nothing but the low-x half.
    g_drawn = {};
    g_viewer = MakeVec3(200, 200, 130);
    g_haveFrustum = true;
    g_frustum.Clear();
    g_frustum.AddPlane(VolumePlane{Vec4{0, 0, 0, 0}, Plane{-1, 0, 0, 200}});
    mesh.DebugDraw();
    EXPECT_EQ(g_drawn.texts, 2);

    // Without a viewer nothing is drawn.
    g_drawn = {};
    g_AIDebugDrawHooks.playerHeadPosition = nullptr;
    mesh.DebugDraw();
    EXPECT_EQ(g_drawn.texts + int(g_drawn.stripSizes.size()), 0);
}

TEST_F(NavMeshDebugDraw, PathDrawsDropsJoinsAndEndMarkers) {
    NavPath path;
    for (int i = 0; i < 4; ++i) path.AppendPosition(MakeVec3(float(i) * 100.0f, 0, 0));
    NavMesh::DebugDrawPath(path);
    EXPECT_EQ(g_drawn.lines[0xFFFFFFFFu], 4);
    EXPECT_EQ(g_drawn.lines[0xFFFF00FFu], 3);
    EXPECT_EQ(g_drawn.lines[0xFFFF0000u], 1);  // the start
    EXPECT_EQ(g_drawn.lines[0xFF00FF00u], 1);  // the goal
    EXPECT_EQ(g_drawn.stripSizes.back(), 9);   // eight segments
    EXPECT_NE(FindConsoleHandler("qenta.AIDebugNavMeshMode"), nullptr);
}
