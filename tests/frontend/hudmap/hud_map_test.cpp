// The HUD map against the small act of hud_map_act.h: selection, route, geometry, navigation from scripted action
// states, the draw buffer's clamp and sort, and the draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "frontend/hudmap/hud_map.h"
#include "tests/frontend/hudmap/hud_map_act.h"

using namespace hudmap_test;

namespace {

class HudMap : public ::testing::Test {
protected:
    void SetUp() override {
        BuildAct();
        InstallOwners();
        map = QenMiniMap{};
        map.Init();
    }
    void TearDown() override { g_MiniMapServices = {}; }
    void Open(const Vec3& at = MakeVec3(500, 500, -100)) {
        map.RequestOpen(at, MakeVec3(1, 0, 0));
        map.Update();
    }
    int Count(const std::vector<MiniMapVertex>& list, int32_t from, int32_t to, uint32_t colour) const {
        int n = 0;
        for (int32_t v = from; v < to; v += 6)
            if ((list[size_t(v)].colour & 0x00FFFFFFu) == (colour & 0x00FFFFFFu)) ++n;
        return n;
    }
    QenMiniMap map;
};

TEST_F(HudMap, RouteRoomsItemsAndAirPocketsFollowTheObjectiveAndTheFloor) {
    struct Case {
        const char* name;
        bool objective;
        Vec3 at;
        std::vector<int32_t> route;
        int routeActive, rooms;
        std::vector<int32_t> marked;  // -1: filtered out
        size_t pickups, airPocketWords;
    } cases[] = {
        // No objective: every room of the floor; nothing filtered.
        {"no objective", false, MakeVec3(500, 500, -100), {0}, 0, 5, {0, 4}, 1, 16},
        // To room 2: the route 0-1-2, room 3 beside it (door), room 5 behind a wall is not shown.
        {"objective", true, MakeVec3(500, 500, -100), {0, 1, 2}, 1, 4, {0, -1}, 1, 16},
        // Upstairs: only room 4 is on that floor.
        {"upper floor", false, MakeVec3(500, 500, -400), {4}, 0, 1, {3}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        a.hasObjective = c.objective;
        a.objective = MakeVec3(2500, 500, -100);
        Open(c.at);
        ASSERT_EQ(map.m_built, 1);
        EXPECT_EQ(map.m_route, c.route);
        EXPECT_EQ(map.m_routeActive, c.routeActive);
        EXPECT_EQ(MiniMapRoomsShown(), c.rooms);
        EXPECT_EQ(map.m_marked, c.marked);
        EXPECT_EQ(map.m_pickups.size(), c.pickups);
        // Nine pockets offered, eight pairs fit; the list never holds half a pair.
        EXPECT_EQ(map.m_airPockets.size(), c.airPocketWords);
        for (size_t k = 0; k + 1 < map.m_airPockets.size(); k += 2) EXPECT_EQ(map.m_airPockets[k], 3);
        EXPECT_EQ(map.m_floorsEnd, c.rooms * 6);
    }
}

TEST_F(HudMap, RouteTriesTheStrictDoorModesFirstAndFallsBackToTheRoomAlone) {
    a.hasObjective = true;
    a.objective = MakeVec3(2500, 500, -100);
    Open();
    EXPECT_EQ(a.routeModes, (std::vector<int>{0, 1, 2}));  // the locked door 1-2 only in mode 2
    EXPECT_EQ(map.m_route, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_NE(std::find(a.calls.begin(), a.calls.end(), "SetObjectiveMode(1)"), a.calls.end());

    SetUp();
    a.hasObjective = true;
    a.objective = MakeVec3(3500, 500, -100);  // room 5: no door leads there
    Open();
    EXPECT_EQ(a.routeModes.size(), 3u);
    EXPECT_EQ(map.m_route, (std::vector<int32_t>{0}));
    EXPECT_EQ(map.m_routeActive, 0);
    EXPECT_NE(std::find(a.calls.begin(), a.calls.end(), "SetObjectiveMode(0)"), a.calls.end());
}

TEST_F(HudMap, QuadsAreSixVerticesWallsFrameDoorsAndDoorsAreColouredByState) {
    const Vec3 c[4] = {MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(1, 1, 0)};
    std::vector<MiniMapVertex> q;
    AppendMiniMapQuad(q, c, 0x11223344u);
    ASSERT_EQ(q.size(), 6u);
    const float xs[6] = {0, 0, 1, 0, 1, 1}, ys[6] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(q[size_t(i)].x == xs[i] && q[size_t(i)].y == ys[i] && q[size_t(i)].v == 0) << i;

    a.collected = {77};  // the keyed door's key: it pulses
    Open();
    const int32_t doors = map.m_rangeMarks[4], boxes = map.m_rangeMarks[5];
    EXPECT_EQ(Count(map.m_triangles, doors, boxes, 0x00FF00), 1);  // the open door
    EXPECT_EQ(Count(map.m_triangles, doors, boxes, 0xFF0000), 1);  // the locked one
    EXPECT_EQ(Count(map.m_triangles, doors, boxes, kMiniMapHighlight), 1);
    EXPECT_EQ(map.m_triangles[size_t(doors) + 12].colour, kMiniMapHighlight);
    EXPECT_EQ(map.m_planOnly.size(), 18u);  // three plan bars, opaque
    for (const MiniMapVertex& v : map.m_planOnly) EXPECT_EQ(v.colour >> 24, 0xFFu);
    EXPECT_EQ(map.m_contentBoxes, 1);
    // Twin edges draw one wall each with a door framed by four quads; a wall side per wall quad.
    EXPECT_EQ(size_t(doors - map.m_rangeMarks[0]) / 6, map.m_wallSides.size());
    EXPECT_GE(map.m_wallSides.size(), 6u * 4u);

    // In 3D from the east, walls whose inward normal looks away get u = -1 and a quarter of their alpha.
    map.m_3d = 1;
    map.m_eye = MakeVec3(10000, 1000, -3000);  // level with the y walls at 1000
    map.UpdateWallShading();
    int away = 0;
    for (int32_t v = map.m_rangeMarks[0], k = 0; v < doors; v += 6, ++k) {
        const MiniMapVertex* w = &map.m_triangles[size_t(v)];
        const bool facingAway = map.m_wallSides[size_t(k)] == 2;  // normal -x
        for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i].u, facingAway ? -1.0f : 0.0f);
        const uint32_t base = v >= map.m_rangeMarks[3] ? 192u : 255u;
        EXPECT_EQ(w[0].colour >> 24, facingAway ? base / 4 : base);
        away += facingAway;
    }
    EXPECT_GT(away, 0);
}

TEST_F(HudMap, StairOpeningsDrawAnOutlineAndTreadsIntoTheLowerRoom) {
    struct Case {
        const char* name;
        int lower;  // -1: the edge has no step
        float rise;
        size_t lines;
        float dirY, run;  // the outline's run along y from the edge at y 0
    } cases[] = {
        {"run of 79: one step, the outline alone", 1, 79.0f / 2.414f, 3, 1.0f, 79.0f},
        {"run of 800: ten steps (capped from 20)", 1, 800.0f / 2.414f, 12, 1.0f, 800.0f},
        {"no rise: to the lower room's far side", 1, 0.0f, 12, 1.0f, 1000.0f},
        {"the lower room across the edge", 3, 100.0f, 8, -1.0f, 241.4f},
        {"no step", -1, 0.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Room 1's open side at y 0 (no wall: stairs are taken from walls and open edges alike).
        MiniMapEdge e = Side(1, 1, -1, -1, -1);
        e.wall = -1, e.stair = 0;
        a.edges.push_back(e);
        const int edge = int(a.edges.size()) - 1;
        if (c.lower >= 0) a.openings.push_back({edge, c.lower, c.rise, 0.0f});
        Open();
        ASSERT_EQ(map.m_lines.size(), 2 * c.lines);
        if (!c.lines) continue;
        const float top = a.rects[size_t(c.lower)].top;
        for (const MiniMapVertex& v : map.m_lines) EXPECT_TRUE(v.colour == 0x80000000u && v.z == top && v.u == 0);
        // Far corner 1 -> edge point 1 -> edge point 2 -> far corner 2.
        const MiniMapVertex* l = map.m_lines.data();
        EXPECT_NEAR(l[0].y, c.dirY * c.run, 0.1f);
        EXPECT_TRUE(l[0].x == 1000 && l[1].x == 1000 && l[1].y == 0 && l[2].y == 0 && l[3].x == 2000);
        EXPECT_NEAR(l[5].y, c.dirY * c.run, 0.1f);
        const size_t n = c.lines - 2;  // steps
        for (size_t k = 1; k < n; ++k) {
            const MiniMapVertex* t = l + 2 * (2 + k);
            EXPECT_NEAR(t[0].y, c.dirY * c.run / float(n) * float(k), 0.1f) << k;
            EXPECT_TRUE(t[0].x == 1000 && t[1].x == 2000 && t[0].y == t[1].y) << k;
        }
    }
}

TEST_F(HudMap, ConnectedContentOfShownRoomsOnTheFloorGetsABoxWhenItsAssetAsksForOne) {
    auto piece = [](int region, float z, uint32_t flags, uint32_t selector) {
        MiniMapConnected c{};
        c.region = region, c.selector = selector, c.position = MakeVec3(500, 500, z);
        c.along = MakeVec3(1, 0, 0), c.across = MakeVec3(0, 1, 0), c.length = 200.0f;
        c.hasAsset = 1, c.assetFlags = flags, c.halfSize = MakeVec3(40, 20, 10);
        return c;
    };
    a.connected = {piece(0, -100, 0x8000000, 0), piece(0, -100, 0, 0), piece(0, -100, 0x8000000, 5),
                   piece(4, -400, 0x8000000, 0), piece(9, -100, 0x8000000, 0)};
    a.connected.push_back(piece(0, -100, 0x8000000, 0));
    a.connected.back().length = 0.0f;  // the asset's length
    Open();
    // The fixture's one content box, then the two pieces that qualify.
    ASSERT_EQ(map.m_contentBoxes, 3);
    const MiniMapVertex* q = &map.m_triangles[size_t(map.m_rangeMarks[5]) + 6];
    EXPECT_TRUE(q[0].x == 400 && q[0].y == 480 && q[5].x == 600 && q[5].y == 520 && q[0].z == -100);
    EXPECT_EQ(q[0].colour, 0x806B7777u);
    EXPECT_TRUE(q[6].x == 460 && q[11].x == 540);
    EXPECT_EQ(map.m_triangles.size(), size_t(map.m_rangeMarks[5]) + 18);
}

struct Board {
    int32_t texture;
    float half;
    uint32_t colour;
    float angle;
};
std::vector<Board> s_boards;
std::vector<std::pair<uint32_t, float>> s_placed;  // model, scale
int s_airShown = 1;

TEST_F(HudMap, MarkersOfTheSceneMarkItemsPickupsAirPocketsAndTheObjective) {
    const int32_t textures[6] = {10, 11, 12, 13, 14, 15};
    const uint32_t models[2] = {20, 21};
    auto install = [&] {
        g_MiniMapServices.drawBillboard = [](int32_t t, float h, uint32_t c, float a, const Vec3&) {
            s_boards.push_back({t, h, c, a});
        };
        g_MiniMapServices.placeMarker = [](uint32_t m, const Vec3&, float, float scale) { s_placed.push_back({m, scale}); };
        g_MiniMapServices.airPocketMarkers = [] { return s_airShown; };
    };
    auto count = [](int32_t texture) {
        return std::count_if(s_boards.begin(), s_boards.end(), [&](const Board& b) { return b.texture == texture; });
    };
    struct Case {
        const char* name;
        bool scene, objective;
        int air;
        long objectives, items, pickups, pockets;
    } cases[] = {
        {"no objective", true, false, 1, 0, 2, 1, 8},
        {"route to room 2: the marked item off the route is dropped", true, true, 1, 2, 1, 1, 8},
        {"the difficulty hides air pockets", true, false, 0, 0, 2, 1, 0},
        {"no marker scene", false, true, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        install();
        s_boards.clear(), s_placed.clear(), s_airShown = c.air;
        if (c.scene) map.SetScene(textures, 6, models, 2);
        a.hasObjective = c.objective;
        a.objective = MakeVec3(2500, 500, -100);
        a.content[2].ammoType = 7;
        Open();
        map.Render();
        EXPECT_EQ(count(14), c.objectives / 2);
        EXPECT_EQ(count(13), c.objectives / 2);
        EXPECT_EQ(count(10), c.items);
        EXPECT_EQ(count(12), c.pickups);
        EXPECT_EQ(count(15), c.pockets);
        EXPECT_EQ(map.m_billboards, int32_t(s_boards.size()));
        for (const Board& b : s_boards) {
            const uint32_t colour = b.texture == 12 ? 0xFFB92302u : b.texture >= 13 && b.texture <= 14 ? 0xFF43FFA8u : 0xFFFFFFFFu;
            const float angle = b.texture == 14 ? map.m_spinAngle : b.texture == 13 ? 360.0f - map.m_spinAngle : 0.0f;
            EXPECT_TRUE(b.colour == colour && b.angle == angle) << b.texture;
        }
        // The ring at 1.5, the arrow pulsing between 2 and 4; lines and geometry are drawn with or without them.
        if (c.scene) {
            ASSERT_EQ(s_placed.size(), 2u);
            EXPECT_TRUE(s_placed[0].first == 21 && s_placed[0].second == 1.5f);
            EXPECT_TRUE(s_placed[1].first == 20 && s_placed[1].second >= 2.0f && s_placed[1].second <= 4.0f);
        } else {
            EXPECT_TRUE(s_placed.empty());
        }
        EXPECT_FALSE(a.draws.empty());
    }
    // The half size follows the zoom, capped at 200.
    for (const auto& [zoom, half] : {std::pair{8000.0f, 200.0f}, std::pair{2000.0f, 75.0f}}) {
        SetUp();
        install();
        s_boards.clear(), s_airShown = 1;
        map.SetScene(textures, 6, models, 2);
        Open();
        map.m_zoom = zoom;
        map.DrawOverlay(1.0);
        ASSERT_FALSE(s_boards.empty());
        for (const Board& b : s_boards) EXPECT_FLOAT_EQ(b.half, half);
    }
    // Indices past the scene's give handle 0.
    map.SetScene(textures, 2, models, 1);
    EXPECT_TRUE(map.MarkerTexture(1) == 11 && map.MarkerTexture(2) == 0 && map.m_ringModel == 0);
}

TEST_F(HudMap, NavigationFromScriptedActions) {
    Open();
    const float fitZoom = map.m_fitZoom, zoom = map.m_zoom;
    auto press = [&](int action) {
        a.states[action] = 0;
        map.Update();
        a.states[action] = 2;
    };
    // 2D pan moves the offset against the input, 60 units per unit.
    a.values[kMiniMapPan][0] = 1.0f;
    map.Update();
    a.values[kMiniMapPan][0] = 0.0f;
    EXPECT_FLOAT_EQ(map.m_focusOffset.x, -60.0f);
    // Into 3D: zoom 6000, yaw and pitch 30; back: the 2D zoom returns.
    press(kMiniMap3DToggle);
    EXPECT_EQ(map.m_3d, 1);
    EXPECT_FLOAT_EQ(map.m_zoom, 6000.0f);
    EXPECT_FLOAT_EQ(map.m_yaw, 30.0f);
    EXPECT_EQ(map.UpVector().z, -1.0f);
    // Zoom is clamped to 500 in 3D; rotation wraps.
    map.m_zoom = 520.0f;
    a.states[kMiniMapZoomIn] = 1;
    map.Update();
    a.states[kMiniMapZoomIn] = 2;
    EXPECT_FLOAT_EQ(map.m_zoom, 500.0f);
    map.m_yaw = 2.0f;
    a.values[kMiniMapRotate][0] = -1.0f;
    map.Update();
    EXPECT_FLOAT_EQ(map.m_yaw, 360.0f);
    map.m_yaw = 358.0f;
    a.values[kMiniMapRotate][0] = 1.0f;
    map.Update();
    EXPECT_FLOAT_EQ(map.m_yaw, 0.0f);
    a.values[kMiniMapRotate][0] = 0.0f;
    // Height: up is towards negative z.
    const float z = map.m_focusOffset.z;
    a.states[kMiniMapHeightUp] = 1;
    map.Update();
    a.states[kMiniMapHeightUp] = 2;
    EXPECT_FLOAT_EQ(map.m_focusOffset.z, z - 60.0f);
    press(kMiniMap3DToggle);
    EXPECT_EQ(map.m_3d, 0);
    EXPECT_FLOAT_EQ(map.m_zoom, std::max(zoom, 2000.0f));
    EXPECT_FLOAT_EQ(map.m_pitch, 30.0f);
    (void)fitZoom;
    // The 2D camera looks straight down from zoom above the target.
    EXPECT_FLOAT_EQ(map.m_eye.z, map.m_target.z - map.m_zoom);
}

TEST_F(HudMap, ResetTransitionsStepAtLeastAHundredUnitsAndLandExactly) {
    struct Case {
        float distance;
        int steps;  // updates until the transition ends
    } cases[] = {{500.0f, 6}, {50.0f, 1}, {6000.0f, 61}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        SetUp();
        Open(MakeVec3(100, 500, -100));
        map.m_targetPoint = MakeVec3(100 + c.distance, 500, -100);
        map.m_boundsMax.x = 1e6f;  // keep the camera clamp out of the way
        a.states[kMiniMapReset] = 0;
        map.Update();
        a.states[kMiniMapReset] = 2;
        ASSERT_EQ(map.m_stepsLeft, 60);
        int updates = 0;
        while (map.m_stepsLeft != -1 && updates < 100) map.Update(), ++updates;
        EXPECT_EQ(updates, c.steps);
        EXPECT_FLOAT_EQ(map.m_focusOffset.x, c.distance);
    }
}

TEST_F(HudMap, ALargeFloorIsCutAtWholeQuadsAndReportedOnce) {
    // 60 rooms of 100 rectangles: 36000 floor vertices.
    a.rects.clear();
    for (int i = 0; i < 6000; ++i) {
        const float x = float(i % 100) * 10, y = float(i / 100) * 10;
        a.rects.push_back(Room(i / 100, x, y, x + 10, y + 10));
    }
    a.edges.clear(), a.content.clear(), a.triggers.clear();
    a.regions = 60;
    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    const ConsoleForwardHook previous = SetConsoleForwardHook([](int, const char* text, int) { sink->push_back(text); });
    Open(MakeVec3(5, 5, -100));
    map.m_drawStale = 1;
    map.RefreshDrawBuffer();
    SetConsoleForwardHook(previous);
    EXPECT_EQ(map.m_triangles.size(), 36000u);
    EXPECT_EQ(map.m_drawCount, 31998);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("do not fit the draw buffer"), std::string::npos);
}

TEST_F(HudMap, DrawsSplitAtThePrimitiveLimitAndBackFacesTakeTheDepthBias) {
    RegisterMiniMapConsole();
    EXPECT_EQ(MiniMapDepthBias(), 1e-05f);
    Open();
    map.m_3d = 1;
    map.m_eye = MakeVec3(10000, 500, -3000);
    map.UpdateWallShading();
    map.RefreshDrawBuffer();
    ASSERT_GT(map.m_backCount, 0);
    // Sorted: front quads (u 0) first, back quads last.
    for (int32_t q = 0; q < map.m_drawCount / 6; ++q)
        EXPECT_EQ(map.m_draw[size_t(q) * 6].u, q >= map.m_firstBack ? -1.0f : 0.0f) << q;
    map.m_primitiveLimit = 64;  // 11 quads a strip
    a.draws.clear();
    map.DrawGeometry();
    int biased = 0, quads = 0;
    for (const auto& d : a.draws) {
        EXPECT_EQ(d.type, 5);
        EXPECT_LE(d.count, 64);
        EXPECT_EQ((d.count + 2) % 6, 0);
        quads += (d.count + 2) / 6;
        if (d.bias != 0.0f) {
            EXPECT_EQ(d.bias, MiniMapDepthBias());
            biased += (d.count + 2) / 6;
        }
    }
    EXPECT_EQ(quads, map.m_drawCount / 6);
    EXPECT_EQ(biased, map.m_backCount);
}

TEST_F(HudMap, HighlightRunAndItsPulse) {
    EXPECT_EQ(QenMiniMap::GetHighlightColour(0.31415927), kMiniMapHighlight & 0xFFFFFFFFu);
    const uint32_t low = QenMiniMap::GetHighlightColour(-0.31415927);  // x = 0.6
    EXPECT_EQ(low >> 24, 0x82u);
    EXPECT_EQ((low >> 16) & 0xFF, 54u);
    EXPECT_EQ((low >> 8) & 0xFF, 3u);
    EXPECT_EQ(low & 0xFF, 103u);
    Open();  // no key collected: nothing pulses
    EXPECT_EQ(map.m_highlightFirst, 0);
    EXPECT_EQ(map.m_highlightEnd, 0);
    SetUp();
    a.collected = {77};
    Open();
    EXPECT_EQ(map.m_highlightEnd - map.m_highlightFirst, 6);
    EXPECT_EQ(map.m_draw[size_t(map.m_highlightFirst)].colour, kMiniMapHighlight);
}

TEST_F(HudMap, RequestsAndScriptQueries) {
    map.RequestClose();  // closed: ignored
    EXPECT_EQ(map.m_closeRequest, 0);
    Open();
    map.RequestOpen(MakeVec3(9, 9, 9), MakeVec3(0, 1, 0));  // open: ignored
    EXPECT_EQ(map.m_openRequest, 0);
    EXPECT_EQ(map.GetFocusRectUid(), 0x100);
    EXPECT_FLOAT_EQ(map.GetFocusCoordinate(0), map.CurrentFocus().x * 0.01f);
    EXPECT_FLOAT_EQ(map.GetFocusCoordinate(2), 1.0f);
    struct V {
        float offset, distance;
        int direction;
    } values[] = {{199, 0, 0}, {-250, 2.5f, 1}, {200, 2, -1}, {-200, 2, 1}};
    for (const V& v : values) {
        map.m_objVerticalOffset = v.offset;
        EXPECT_FLOAT_EQ(map.GetObjVerticalDistance(), v.distance) << v.offset;
        EXPECT_EQ(map.GetObjVerticalDirection(), v.direction) << v.offset;
    }
    map.m_objVerticalOffset = -250.0f;
    map.RequestClose();
    map.Update();
    EXPECT_EQ(map.m_open, 0);
    EXPECT_EQ(map.GetFocusRectUid(), -1);
    // Closed, every query gives its neutral value, whatever offset the last opening left.
    EXPECT_EQ(map.GetObjVerticalDistance(), 0.0f);
    EXPECT_EQ(map.GetObjVerticalDirection(), 0);
    EXPECT_EQ(map.GetFocusCoordinate(0), 0.0f);
    EXPECT_TRUE(map.m_triangles.empty());
}

// The cypher room: the last uncollected cypher on the searched floor whose prerequisite is none or collected; the
// prompt shown at once with waypoints off (and hidden 15 s later), else once on entering the room while closed.
TEST_F(HudMap, CypherPromptFollowsTheCypherItemsOfTheFloor) {
    auto cypher = [](int region, float x, float y, uint32_t id, uint32_t prerequisite) {
        MiniMapContent c = Item(region, x, y, 0);
        c.itemClass = 8, c.storyType = 7, c.collectable = id, c.collectable2 = prerequisite;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<MiniMapContent> items;
        std::vector<uint32_t> collected;
        uint32_t uid;  // the cypher rectangle found from room 0's floor
    } cases[] = {
        {"none", {}, {}, 0},
        {"collected", {cypher(2, 2500, 500, 5, 0)}, {5}, 0},
        {"waits on an uncollected one", {cypher(2, 2500, 500, 5, 6)}, {}, 0},
        {"its prerequisite collected", {cypher(2, 2500, 500, 5, 6)}, {6}, 0x102},
        {"upstairs", {cypher(4, 500, 500, 5, 0)}, {}, 0},
        {"no collectable", {cypher(2, 2500, 500, 0, 0)}, {}, 0},
        {"the last wins", {cypher(2, 2500, 500, 5, 0), cypher(3, 500, 1500, 7, 0)}, {}, 0x103},
    };
    cases[4].items[0].position.z = -400.0f;
    for (Case& c : cases) {
        a.content = c.items, a.collected = c.collected;
        map.m_promptShown = 1;
        map.FindCypherRect(0);
        EXPECT_EQ(map.m_cypherUid, c.uid) << c.what;
        EXPECT_EQ(map.m_promptShown, 0) << c.what;
    }
    a.content = {cypher(2, 2500, 500, 5, 0)};
    a.content[0].selector = 3;  // shown only in another variant of its room
    map.FindCypherRect(0);
    EXPECT_EQ(map.m_cypherUid, 0u);
    a.content[0].selector = 0;
    map.FindCypherRect(-1);
    EXPECT_EQ(map.m_cypherUid, 0u);

    // Waypoints off: the prompt at once, searched from the player's rectangle, hidden after 15 s.
    a.hasPlayer = true, a.player = MakeVec3(500, 500, -100);
    map.ShowCypherRegion();
    EXPECT_EQ(map.m_cypherUid, 0x102u);
    EXPECT_EQ(a.calls, std::vector<std::string>{"Tutorial.gotoAndStop(ZEPT_Mode)"});
    a.now = 15.5;
    map.Update();
    EXPECT_EQ(a.calls.size(), 1u);
    a.now = 16.5;
    map.Update();
    EXPECT_EQ(a.calls.back(), "Tutorial.gotoAndStop(Off)");
    EXPECT_EQ(map.m_promptPending, 0);

    // Waypoints on: nothing at the node; once on entering the cypher room while closed.
    a.calls.clear();
    a.waypoints = true;
    map.ShowCypherRegion();
    EXPECT_TRUE(a.calls.empty());
    a.playerRegion = 1;
    map.Update();
    EXPECT_TRUE(a.calls.empty());
    a.playerRegion = 2;
    map.Update();
    map.Update();
    EXPECT_EQ(a.calls, std::vector<std::string>{"Tutorial.gotoAndStop(ZEPT_Mode)"});
    EXPECT_EQ(map.m_promptShown, 1);

    // A freq-key room names the floor searched, once; an unknown uid is not taken.
    a.content.push_back(cypher(4, 500, 500, 8, 0));
    a.content.back().position.z = -400.0f;
    map.SetFreqKeyRect(0x999);
    EXPECT_EQ(map.m_freqKeyUid, 0u);
    map.SetFreqKeyRect(0x104);
    map.ShowCypherRegion();
    EXPECT_EQ(map.m_cypherUid, 0x104u);
    EXPECT_EQ(map.m_freqKeyUid, 0u);
    map.ShowCypherRegion();
    EXPECT_EQ(map.m_cypherUid, 0x102u);
}

}  // namespace
