// The HUD map against a small act of test owners: six rooms on two floors joined by doors (open, locked, keyed),
// one room behind a plain wall, air-pocket triggers, marked items, a box and an ammunition pickup; the route owner
// refuses the locked door in its strict modes. Navigation runs from scripted action states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "frontend/hudmap/hud_map.h"

namespace {

struct Trigger {
    int region;
    std::string name;
};

struct Act {
    std::vector<MiniMapRect> rects;
    std::vector<MiniMapEdge> edges;
    std::vector<MiniMapEdgeDesc> descs;
    std::vector<MiniMapContent> content;
    std::vector<Trigger> triggers;
    std::vector<uint32_t> collected;
    std::vector<int> routeModes;
    int regions = 0;
    bool hasObjective = false;
    Vec3 objective{};
    int states[kMiniMapActionCount];
    float values[kMiniMapActionCount][2] = {};
    int scheme = 0;
    int primitiveLimit = 65535;
    std::vector<std::string> calls;
    struct Draw {
        int type, count;
        float bias;
    };
    std::vector<Draw> draws;
} a;

constexpr uint32_t kFloor = 1, kUpper = 2;

MiniMapRect Room(int region, float x1, float y1, float x2, float y2, uint32_t level = kFloor) {
    const float top = level == kFloor ? -300.0f : -600.0f;
    return MiniMapRect{uint32_t(0x100 + region), level, region, x1, y1, x2, y2, top, top + 300.0f, 1};
}

// An edge of rect on a side; with a neighbour and a door reference when door >= 0.
MiniMapEdge Side(int rect, int side, int neighbour, int door, int desc) {
    const MiniMapRect& r = a.rects[size_t(rect)];
    MiniMapEdge e{rect, neighbour, side, 0, door, -1, desc, {}, {}, r.base, r.top};
    const float x = side == 0 ? r.x1 : side == 2 ? r.x2 : 0, y = side == 1 ? r.y1 : side == 3 ? r.y2 : 0;
    if (side % 2 == 0) e.start = MakeVec3(x, r.y1, r.base), e.end = MakeVec3(x, r.y2, r.base);
    else e.start = MakeVec3(r.x1, y, r.base), e.end = MakeVec3(r.x2, y, r.base);
    return e;
}

MiniMapContent Item(int region, float x, float y, uint32_t assetFlags) {
    MiniMapContent c{};
    c.region = region, c.live = 1, c.hasAsset = 1, c.assetFlags = assetFlags;
    c.position = MakeVec3(x, y, -100.0f), c.halfSize = MakeVec3(20, 20, 20);
    return c;
}

// Rooms 0 | 1 | 2 | 5 in a row (x), room 3 below room 0 (y), room 4 upstairs over room 0. Doors: 0-1 open,
// 1-2 locked, 0-3 keyed (key 77); 2-5 a plain wall.
void BuildAct() {
    a = Act{};
    std::fill(std::begin(a.states), std::end(a.states), 2);
    a.rects = {Room(0, 0, 0, 1000, 1000),     Room(1, 1000, 0, 2000, 1000), Room(2, 2000, 0, 3000, 1000),
               Room(3, 0, 1000, 1000, 2000),  Room(4, 0, 0, 1000, 1000, kUpper), Room(5, 3000, 0, 4000, 1000)};
    a.regions = 6;
    a.descs = {{0, 0, 0, 0, 0, "door_a"}, {2, 0, 0x10, 5, 0, "door_b"}, {4, 0, 0, 0, 77, "door_c"}};
    a.edges = {Side(0, 2, 1, 0, 0), Side(1, 0, 0, 0, 0), Side(1, 2, 2, 1, 1), Side(2, 0, 1, 1, 1),
               Side(0, 3, 3, 2, 2), Side(3, 1, 0, 2, 2), Side(0, 0, -1, -1, -1), Side(4, 0, -1, -1, -1),
               Side(2, 2, 5, -1, -1), Side(5, 0, 2, -1, -1)};
    a.content = {Item(2, 2500, 500, 0x8000), Item(3, 500, 1500, 0x8000000), Item(0, 200, 200, 0),
                 Item(4, 500, 500, 0x8000), Item(5, 3500, 500, 0x8000)};
    a.content[2].isAmmo = 1, a.content[2].flags = 0x80;
    a.content[3].position.z = -400.0f;  // upstairs
    for (int i = 0; i < 9; ++i) a.triggers.push_back({3, "breathehole" + std::to_string(i)});
    a.triggers.push_back({3, "doorway"});
}

int DoorsBetween(int ra, int rb, int mode) {
    for (const MiniMapEdge& e : a.edges) {
        if (e.door < 0 || e.neighbour < 0) continue;
        if (a.rects[size_t(e.rect)].region != ra || a.rects[size_t(e.neighbour)].region != rb) continue;
        if (mode < 2 && a.descs[size_t(e.desc)].lock) return 0;
        return 1;
    }
    return 0;
}

void InstallOwners() {
    MiniMapServicesTable& s = g_MiniMapServices;
    s = {};
    s.rectCount = []() { return int32_t(a.rects.size()); };
    s.rect = [](int32_t i, MiniMapRect& out) {
        if (i < 0 || size_t(i) >= a.rects.size()) return 0;
        out = a.rects[size_t(i)];
        return 1;
    };
    s.findRect = [](const Vec3& p) {
        for (size_t i = 0; i < a.rects.size(); ++i) {
            const MiniMapRect& r = a.rects[i];
            if (p.x >= r.x1 && p.x < r.x2 && p.y >= r.y1 && p.y < r.y2 && p.z >= r.top && p.z <= r.base) return int32_t(i);
        }
        return int32_t(-1);
    };
    s.regionCount = []() { return int32_t(a.regions); };
    s.regionRects = [](int32_t region, int32_t* out, int32_t max) {
        int32_t n = 0;
        for (size_t i = 0; i < a.rects.size() && n < max; ++i)
            if (a.rects[i].region == region) out[n++] = int32_t(i);
        return n;
    };
    s.regionEdges = [](int32_t region, int32_t* out, int32_t max) {
        int32_t n = 0;
        for (size_t i = 0; i < a.edges.size() && n < max; ++i)
            if (a.rects[size_t(a.edges[i].rect)].region == region) out[n++] = int32_t(i);
        return n;
    };
    s.regionSelector = [](int32_t) { return uint32_t(0); };
    s.edgeCount = []() { return int32_t(a.edges.size()); };
    s.edge = [](int32_t i, MiniMapEdge& out) {
        if (i < 0 || size_t(i) >= a.edges.size()) return 0;
        out = a.edges[size_t(i)];
        return 1;
    };
    s.edgeDesc = [](int32_t i, MiniMapEdgeDesc& out) {
        if (i < 0 || size_t(i) >= a.descs.size()) return 0;
        out = a.descs[size_t(i)];
        return 1;
    };
    s.doorPlacement = [](int32_t i, Vec3 c[4]) {
        const MiniMapEdge& e = a.edges[size_t(i)];
        const Vec3 m = Vec3Lerp(e.start, e.end, 0.5f);
        const Vec3 along = Vec3Scale(Vec3Normalise(Vec3Sub(e.end, e.start)), 60.0f);
        const Vec3 lo = Vec3Sub(m, along), hi = Vec3Add(m, along);
        c[0] = MakeVec3(lo.x, lo.y, e.top + 100), c[1] = MakeVec3(hi.x, hi.y, e.top + 100);
        c[2] = MakeVec3(lo.x, lo.y, e.bottom), c[3] = MakeVec3(hi.x, hi.y, e.bottom);
        return 1;
    };
    s.contentCount = []() { return int32_t(a.content.size()); };
    s.content = [](int32_t i, MiniMapContent& out) {
        if (i < 0 || size_t(i) >= a.content.size()) return 0;
        out = a.content[size_t(i)];
        return 1;
    };
    s.triggerCount = [](int32_t region) {
        return int32_t(std::count_if(a.triggers.begin(), a.triggers.end(), [&](const Trigger& t) { return t.region == region; }));
    };
    s.trigger = [](int32_t region, int32_t index, const char*& name, Vec3& lo, Vec3& hi) {
        int32_t k = 0;
        for (const Trigger& t : a.triggers)
            if (t.region == region && k++ == index) {
                name = t.name.c_str();
                lo = MakeVec3(100, 1100, -200), hi = MakeVec3(200, 1200, -100);
                return 1;
            }
        return 0;
    };
    // Breadth-first over the doors; the locked door only in mode 2.
    s.findRoute = [](int32_t from, int32_t to, int32_t mode, uint32_t level, int32_t* out, int32_t max) {
        a.routeModes.push_back(mode);
        std::map<int, int> parent{{from, -1}};
        std::vector<int> queue{from};
        for (size_t q = 0; q < queue.size(); ++q)
            for (int r = 0; r < a.regions; ++r)
                if (!parent.count(r) && a.rects[size_t(r)].level == level && DoorsBetween(queue[q], r, mode))
                    parent[r] = queue[q], queue.push_back(r);
        if (!parent.count(to)) return int32_t(0);
        std::vector<int> path;
        for (int r = to; r != -1; r = parent[r]) path.insert(path.begin(), r);
        int32_t n = 0;
        for (int r : path)
            if (n < max) out[n++] = r;
        return n;
    };
    s.objective = [](Vec3& p) {
        p = a.objective;
        return a.hasObjective ? 1 : 0;
    };
    s.isCollected = [](uint32_t id) {
        return std::find(a.collected.begin(), a.collected.end(), id) != a.collected.end() ? 1 : 0;
    };
    s.callMovie = [](const char*, const char* function, const char*, const char* arg) {
        a.calls.push_back(std::string(function) + (arg ? std::string("(") + arg + ")" : ""));
    };
    s.actionState = [](int32_t action) { return a.states[action]; };
    s.actionValue = [](int32_t action, float& x, float& y) { x = a.values[action][0], y = a.values[action][1]; };
    s.controlScheme = []() { return int32_t(a.scheme); };
    s.now = []() { return 1.0; };
    s.draw = [](int32_t type, int32_t count, const MiniMapVertex*, float bias) { a.draws.push_back({type, count, bias}); };
    s.primitiveLimit = []() { return int32_t(a.primitiveLimit); };
}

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
    const float xs[6] = {0, 0, 1, 1, 0, 0}, ys[6] = {0, 0, 0, 1, 1, 1};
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
    a.primitiveLimit = 64;  // 11 quads a strip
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
    map.RequestClose();
    map.Update();
    EXPECT_EQ(map.m_open, 0);
    EXPECT_EQ(map.GetFocusRectUid(), -1);
    EXPECT_TRUE(map.m_triangles.empty());
}

}  // namespace
