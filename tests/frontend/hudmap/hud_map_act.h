#pragma once
// A small act of test owners for the HUD map: six rooms on two floors joined by doors (open, locked, keyed), one
// room behind a plain wall, air-pocket triggers, marked items, a box and an ammunition pickup; the route owner
// refuses the locked door in its strict modes. Action states and values are scripted.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frontend/hudmap/hud_map.h"

namespace hudmap_test {

struct Trigger {
    int region;
    std::string name;
};

// A scripted step: the edge leads down into rect lower, whose floor lies at lowerFloor, from otherFloor.
struct Opening {
    int edge, lower;
    float lowerFloor, otherFloor;
};

struct Act {
    std::vector<MiniMapRect> rects;
    std::vector<Opening> openings;
    std::vector<MiniMapConnected> connected;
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
    std::vector<std::string> calls;
    double now = 1.0;
    bool waypoints = false, hasPlayer = false;
    Vec3 player{};
    int playerRegion = -1;
    struct Draw {
        int type, count;
        float bias;
    };
    std::vector<Draw> draws;
};
inline Act a;

inline constexpr uint32_t kFloor = 1, kUpper = 2;

inline MiniMapRect Room(int region, float x1, float y1, float x2, float y2, uint32_t level = kFloor) {
    const float top = level == kFloor ? -300.0f : -600.0f;
    return MiniMapRect{uint32_t(0x100 + region), level, region, x1, y1, x2, y2, top, top + 300.0f, 1};
}

// An edge of rect on a side; with a neighbour and a door reference when door >= 0.
inline MiniMapEdge Side(int rect, int side, int neighbour, int door, int desc) {
    const MiniMapRect& r = a.rects[size_t(rect)];
    MiniMapEdge e{rect, neighbour, side, 0, door, -1, desc, {}, {}, r.base, r.top};
    const float x = side == 0 ? r.x1 : side == 2 ? r.x2 : 0, y = side == 1 ? r.y1 : side == 3 ? r.y2 : 0;
    if (side % 2 == 0) e.start = MakeVec3(x, r.y1, r.base), e.end = MakeVec3(x, r.y2, r.base);
    else e.start = MakeVec3(r.x1, y, r.base), e.end = MakeVec3(r.x2, y, r.base);
    return e;
}

inline MiniMapContent Item(int region, float x, float y, uint32_t assetFlags) {
    MiniMapContent c{};
    c.region = region, c.live = 1, c.hasAsset = 1, c.assetFlags = assetFlags;
    c.position = MakeVec3(x, y, -100.0f), c.halfSize = MakeVec3(20, 20, 20);
    return c;
}

// Rooms 0 | 1 | 2 | 5 in a row (x), room 3 below room 0 (y), room 4 upstairs over room 0. Doors: 0-1 open,
// 1-2 locked, 0-3 keyed (key 77); 2-5 a plain wall.
inline void BuildAct() {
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

inline int DoorsBetween(int ra, int rb, int mode) {
    for (const MiniMapEdge& e : a.edges) {
        if (e.door < 0 || e.neighbour < 0) continue;
        if (a.rects[size_t(e.rect)].region != ra || a.rects[size_t(e.neighbour)].region != rb) continue;
        if (mode < 2 && a.descs[size_t(e.desc)].lock) return 0;
        return 1;
    }
    return 0;
}

inline void InstallOwners() {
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
    s.edgeOpening = [](int32_t edge, float& lowerFloor, float& otherFloor) {
        for (const Opening& o : a.openings)
            if (o.edge == edge) {
                lowerFloor = o.lowerFloor, otherFloor = o.otherFloor;
                return int32_t(o.lower);
            }
        return int32_t(-1);
    };
    s.connectedCount = []() { return int32_t(a.connected.size()); };
    s.connected = [](int32_t i, MiniMapConnected& out) {
        if (i < 0 || size_t(i) >= a.connected.size()) return 0;
        out = a.connected[size_t(i)];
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
    s.now = []() { return a.now; };
    s.waypointsOn = []() { return a.waypoints ? 1 : 0; };
    s.playerPosition = [](Vec3& p) {
        p = a.player;
        return a.hasPlayer ? 1 : 0;
    };
    s.playerRegion = []() { return int32_t(a.playerRegion); };
    s.draw = [](int32_t type, int32_t count, const MiniMapVertex*, float bias) { a.draws.push_back({type, count, bias}); };
}

}  // namespace hudmap_test
