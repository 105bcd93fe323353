// The benches' generated act: a 45 x 45 grid of 200-unit rooms (2,025 rectangles) in rows of nine
// rooms joined by open edges; each room is one rectangle of area 1 with its four edges.
#pragma once

#include "world/map.h"
#include "world/uid_table.h"

constexpr int kBenchGridSide = 45;

// Adds the room at grid cell (x, y); its rectangle's index.
inline int AddBenchGridRoom(ZWMap& map, int x, int y) {
    int i = map.AddRect(1, MakeVec3(200.0f * x, 200.0f * y, 0), MakeVec3(200.0f * x + 200, 200.0f * y + 200, 200));
    ZWRect* r = map.GetRect(i);
    r->uid = uint32_t(i + 1);
    r->assetRef[0] = r->assetRef[1] = 0;
    UidTableAdd(kUidRect, r->uid, i);
    for (int side = 0; side < 4; ++side) {
        int e = map.AddEdge(1, i, side, 0, 0, 0, 0);
        ZWEdge* edge = map.GetEdge(e);
        edge->uid = uint32_t(100000 + i * 4 + side);
        UidTableAdd(kUidEdge, edge->uid, e);
        bool open = (side == 2 && x % 9 != 8) || (side == 0 && x % 9 != 0);
        edge->linkWord = open ? -1 : 0;
    }
    return i;
}
