// The navigation benches' region: a 9 x 9 grid of 240-unit rooms 400 apart, joined by corridors (120 wide, entering a
// room 60..180 along its side), all of area 1 and one region, whose corners fill the mesh's 896-waypoint table.
#pragma once

#include "world/map.h"
#include "world/uid_table.h"

constexpr int kCorridorGridCells = 9;
constexpr float kCorridorGridCell = 400.0f;
constexpr float kCorridorGridRoom = 240.0f;
constexpr float kCorridorGridMouth = 60.0f;

inline int AddCorridorGridBox(ZWMap& map, float x0, float y0, float x1, float y1) {
    int i = map.AddRect();
    ZWRect* r = map.GetRect(i);
    r->x1 = x0, r->y1 = y0, r->x2 = x1, r->y2 = y1;
    r->base = 0.0f, r->top = 300.0f, r->uid = uint32_t(i + 1);
    r->assetRef[0] = r->assetRef[1] = 0;
    UidTableAdd(kUidRect, r->uid, i);
    return i;
}

// A side: a wall, a wall with an opening over the corridor's mouth, or open all along. Each wall edge made goes to
// `wall` (when given) to be finished.
enum CorridorGridSide { kCorridorGridWall, kCorridorGridMouthSide, kCorridorGridOpen };
inline void AddCorridorGridSide(ZWMap& map, int rect, int side, CorridorGridSide kind, float length,
                                void (*wall)(ZWMap&, int edge)) {
    auto finish = [&](int e) {
        if (wall) wall(map, e);
    };
    if (kind == kCorridorGridWall) {
        finish(map.AddEdge(1, rect, side, 0, 0, 0, 0));
        return;
    }
    if (kind == kCorridorGridOpen) {
        map.GetEdge(map.AddEdge(1, rect, side, 0, 0, 0, 0))->linkWord = -1;
        return;
    }
    const float mouth = kCorridorGridMouth;
    finish(map.AddEdge(1, rect, side, 0, mouth, 0, 0));
    map.GetEdge(map.AddEdge(1, rect, side, mouth, kCorridorGridRoom - 2 * mouth, 0, 0))->linkWord = -1;
    finish(map.AddEdge(1, rect, side, length - mouth, 0, 0, 0));
}

// The grid in the map's area 1 (selected, with its rectangle grid), its edges numbered and rebuilt.
inline void BuildCorridorGrid(ZWMap& map, void (*wall)(ZWMap&, int edge) = nullptr) {
    constexpr int n = kCorridorGridCells;
    constexpr float cell = kCorridorGridCell, room = kCorridorGridRoom, mouth = kCorridorGridMouth;
    map.SelectArea(1);
    map.EnableRectGrid();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float x = cell * float(c), y = cell * float(r);
            const int box = AddCorridorGridBox(map, x, y, x + room, y + room);
            AddCorridorGridSide(map, box, 0, c > 0 ? kCorridorGridMouthSide : kCorridorGridWall, room, wall);
            AddCorridorGridSide(map, box, 1, r > 0 ? kCorridorGridMouthSide : kCorridorGridWall, room, wall);
            AddCorridorGridSide(map, box, 2, c + 1 < n ? kCorridorGridMouthSide : kCorridorGridWall, room, wall);
            AddCorridorGridSide(map, box, 3, r + 1 < n ? kCorridorGridMouthSide : kCorridorGridWall, room, wall);
            if (c + 1 < n) {
                const int corridor = AddCorridorGridBox(map, x + room, y + mouth, x + cell, y + room - mouth);
                for (int side = 0; side < 4; ++side)
                    AddCorridorGridSide(map, corridor, side, side % 2 ? kCorridorGridWall : kCorridorGridOpen, 0, wall);
            }
            if (r + 1 < n) {
                const int corridor = AddCorridorGridBox(map, x + mouth, y + room, x + room - mouth, y + cell);
                for (int side = 0; side < 4; ++side)
                    AddCorridorGridSide(map, corridor, side, side % 2 ? kCorridorGridOpen : kCorridorGridWall, 0, wall);
            }
        }
    for (int e = 0; e < map.GetEdgeCount(); ++e) map.GetEdge(e)->uid = uint32_t(100000 + e);
    map.RebuildEdges();
}
