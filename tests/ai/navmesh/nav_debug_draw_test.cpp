#include "ai/navmesh/nav_debug_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ai/ai_debug_draw.h"
#include "app/core/console_handler.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "nav_map_fixture.h"
#include "tests/render/debug_draw_capture.h"

extern ZWMap* g_ZWLiveMap;

namespace {

// What the null device drew: each ribbon draw's points (the middle of each vertex pair) and each text draw's colour.
struct Drawn {
    std::vector<std::vector<Vec3>> strips;
    std::vector<float> firstHalfWidths;  // half the first vertex pair's spread: the width of a line across the eye
    std::vector<uint32_t> textColours;
    std::vector<float> textHeights;  // the first glyph's height on screen
    int triangles = 0;
};

// The renderer's drawing on the null device, a one-glyph-set debug font and an identity view that keeps every
// waypoint in front of the eye.
class NavMeshDebugDraw : public NavMapFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(capture.Up());  // the room on screen
        NavMapFixture::SetUp();
        GetActorManager()->Reset();
        NewFrame();
    }
    void TearDown() override {
        g_ZWLiveMap = nullptr;
        GetActorManager()->Reset();
        g_AIDebugNavMeshMode.value = 0;
        NavMapFixture::TearDown();
        capture.Down();
    }
    void NewFrame() { capture.Present(); }
    // The player actor whose head the drawing is made for: no character, so 170 above its place.
    void PlacePlayer(float x, float y, float z) {
        CActor* a = GetActorManager()->GetPlayer();
        if (!a) a = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        ASSERT_NE(a, nullptr);
        a->m_vPosition = MakeVec3(x, y, z + 170.0f);
    }
    Drawn Frame() {
        DebugDrawCapture::Frame f = capture.Take();
        Drawn d{std::move(f.strips), std::move(f.firstHalfWidths), {}, {}, f.triangles};
        for (const DebugDrawCapture::Text& t : f.texts) d.textColours.push_back(t.colour), d.textHeights.push_back(t.height);
        return d;
    }
    static bool Near(const Vec3& a, const Vec3& b) { return Vec3LengthSquared(Vec3Sub(a, b)) < 1e-2f; }
    // Two-point strips from a to b.
    static int Lines(const Drawn& d, const Vec3& a, const Vec3& b) {
        int n = 0;
        for (const std::vector<Vec3>& s : d.strips) n += s.size() == 2 && Near(s[0], a) && Near(s[1], b);
        return n;
    }
    static Vec3 Along(const Vec3& p, const Vec3& dir, float length) { return Vec3Add(p, Vec3Scale(dir, length)); }

    DebugDrawCapture capture;
};

}  // namespace

TEST_F(NavMeshDebugDraw, DrawsNearWaypointsTheirLinksAndEveryEdge) {
    OneRoom();
    CNavMesh mesh;
    BuildRegion(mesh, 1);
    ASSERT_EQ(mesh.m_waypointCount, 4);
    ASSERT_EQ(mesh.m_edgeCount, 4);

    // Without a player there is no viewer: nothing is drawn.
    mesh.DebugDraw();
    EXPECT_TRUE(MainDevice.device->GetInspection()->GetFrameLog().empty());

    // Every line is one of the kinds the mesh gives (edges run where links do: each segment is taken once).
    PlacePlayer(200, 200, 130);
    mesh.DebugDraw();
    Drawn d = Frame();
    EXPECT_EQ(d.textColours, std::vector<uint32_t>(4, 0xFFFFFFFFu));  // the waypoints' indices
    struct Segment {
        Vec3 a, b;
        const char* kind;
    };
    std::vector<Segment> expected;
    int links = 0;
    for (int i = 0; i < 4; ++i) {
        const NavWaypoint& w = *mesh.m_waypoints[i];
        expected.push_back({w.position, Along(w.position, w.pathOffset, 20.0f), "path offset"});
        for (int k = 0; k < kNavLinkSlots && w.links[k]; ++k, ++links)
            expected.push_back({w.position, w.links[k]->position, "link"});
    }
    EXPECT_EQ(links, 4 * 3);
    for (int i = 0; i < 4; ++i) {
        const NavEdge& e = *mesh.m_edges[i];
        const Vec3 mid = Vec3Scale(Vec3Add(e.start, e.end), 0.5f);
        expected.push_back({e.start, e.end, "edge"});
        expected.push_back({mid, Along(mid, e.normal, 20.0f), "edge normal"});  // mode 0 only
    }
    std::vector<std::vector<Vec3>> left = d.strips;
    for (const Segment& s : expected) {
        auto it = std::find_if(left.begin(), left.end(), [&](const std::vector<Vec3>& p) {
            return p.size() == 2 && Near(p[0], s.a) && Near(p[1], s.b);
        });
        EXPECT_NE(it, left.end()) << s.kind << " not drawn";
        if (it != left.end()) left.erase(it);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " lines of no kind";
    // The edges lie across the eye's line: width 2. The indices are 3D text of size 40 in the debug font.
    for (size_t i = 0; i < d.strips.size(); ++i)
        if (std::fabs(d.strips[i][0].z - d.strips[i][1].z) < 1e-3f) { EXPECT_NEAR(d.firstHalfWidths[i], 2.0f, 1e-3f); }
    const Vec3 first = mesh.m_waypoints[0]->position;
    DrawDebugText3D(MakeVec3(first.x, first.y, first.z + 30.0f), "0", 0xFFFFFFFFu, 1, 40.0f);
    const Drawn reference = Frame();
    ASSERT_EQ(reference.textHeights.size(), 1u);
    ASSERT_GT(reference.textHeights[0], 0.0f);
    for (float h : d.textHeights) EXPECT_FLOAT_EQ(h, reference.textHeights[0]);

    // Mode 1, every waypoint out of range: the edges alone.
    g_AIDebugNavMeshMode.value = 1;
    PlacePlayer(5000, 200, 130);
    mesh.DebugDraw();
    d = Frame();
    EXPECT_TRUE(d.textColours.empty());
    EXPECT_EQ(int(d.strips.size()), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Lines(d, mesh.m_edges[i]->start, mesh.m_edges[i]->end), 1) << "edge " << i;

    // The live map's current camera, at the viewer looking along -x: its view volume holds the low-x waypoints.
    g_AIDebugNavMeshMode.value = 0;
    PlacePlayer(200, 200, 130);
    g_ZWLiveMap = map.get();
    InstallCameraServices();  // the map frees its cameras through them
    ASSERT_EQ(CreateGameCameras(*map), 1);
    ZWCameraObject* camera = GetCurrentGameCamera(*map);
    ASSERT_NE(camera, nullptr);
    camera->current.position = MakeVec3(200, 200, 130);
    camera->current.target = MakeVec3(100, 200, 130);
    camera->current.up = MakeVec3(0, 0, -1);
    camera->current.fov = 2.0f;
    ConvexVolume volume;
    ASSERT_EQ(GetCurrentViewFrustum(volume), 1);
    int inView = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = mesh.m_waypoints[i]->position;
        EXPECT_EQ(volume.ContainsPoint(p), p.x < 200.0f) << "waypoint " << i;
        inView += p.x < 200.0f;
    }
    EXPECT_EQ(inView, 2);
    mesh.DebugDraw();
    EXPECT_EQ(int(Frame().textColours.size()), 2);
}

TEST_F(NavMeshDebugDraw, PathDrawsDropsJoinsAndEndMarkers) {
    NavPath path;
    for (int i = 0; i < 4; ++i) path.AppendPosition(MakeVec3(float(i) * 100.0f, 0, 0));
    NavMesh::DebugDrawPath(path);
    const Drawn d = Frame();
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = MakeVec3(float(i) * 100.0f, 0, 0);
        EXPECT_EQ(Lines(d, p, MakeVec3(p.x, p.y, p.z + 20.0f)), 1) << "drop " << i;
        if (i > 0) { EXPECT_EQ(Lines(d, MakeVec3(p.x - 100.0f, 0, 0), p), 1) << "join " << i; }
    }
    // An end circle of eight segments (nine points) of radius 20 around each end of the path.
    std::vector<float> centres;
    for (const std::vector<Vec3>& s : d.strips) {
        if (s.size() != 9) continue;
        Vec3 centre = MakeVec3(0, 0, 0);
        for (int k = 0; k < 8; ++k) centre = Vec3Add(centre, Vec3Scale(s[size_t(k)], 0.125f));
        EXPECT_NEAR(std::sqrt(Vec3LengthSquared(Vec3Sub(s[0], centre))), 20.0f, 1e-3f);
        centres.push_back(centre.x);
    }
    std::sort(centres.begin(), centres.end());
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_NEAR(centres[0], 0.0f, 1e-3f);    // the start
    EXPECT_NEAR(centres[1], 300.0f, 1e-3f);  // the goal
    EXPECT_EQ(int(d.strips.size()), 4 + 3 + 2);
    EXPECT_NE(FindConsoleHandler("qenta.AIDebugNavMeshMode"), nullptr);
}
