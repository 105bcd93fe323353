#pragma once
// A generated act: a grid of rooms 200 x 200 x 200, each its own region, joined by a door in the middle of
// every shared wall (or by a plain wall where the pattern says so). Shared by the visibility tests and bench.
#include <cstdint>

#include "world/map.h"

struct ActGrid {
    int nx = 0, ny = 0;
    float size = 200.0f;

    int RoomIndex(int ix, int iy) const { return iy * nx + ix; }
    static uint32_t RectUid(int room) { return uint32_t(room + 1); }
};

// Selects area 1 of the map and builds the grid; wall(ix, iy, side) true leaves that shared side a wall.
// Side 2 joins (ix, iy) to (ix + 1, iy), side 3 to (ix, iy + 1).
template <class WallFn>
inline ActGrid BuildActGrid(ZWMap& map, int nx, int ny, WallFn wall) {
    ActGrid g;
    g.nx = nx, g.ny = ny;
    map.SelectArea(1);
    map.EnableRectGrid();
    ZWAssetGroup& group = map.m_assetGroups[0];
    ZWSetName(group.name, sizeof(group.name), "Doors");
    if (group.assets.Count() == 0) {
        ZWAsset door = {};
        ZWSetName(door.name, sizeof(door.name), "door");
        door.kind = 2;
        door.size[0] = 100.0f, door.size[1] = 150.0f;
        group.assets.PushBack(door);
    }
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            int i = map.AddRect();
            ZWRect* r = map.GetRect(i);
            r->x1 = g.size * float(ix), r->y1 = g.size * float(iy);
            r->x2 = g.size * float(ix + 1), r->y2 = g.size * float(iy + 1);
            r->base = 0.0f, r->top = -g.size;  // up towards -z
            r->uid = ActGrid::RectUid(g.RoomIndex(ix, iy));
            r->assetRef[0] = r->assetRef[1] = 0;
            UidTableAdd(kUidRect, r->uid, i);
        }
    uint32_t edgeUid = 1000;
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            int ri = map.FindIndexByUid(kUidRect, ActGrid::RectUid(g.RoomIndex(ix, iy)));
            for (int side = 0; side < 4; ++side) {
                int e = map.AddEdge(1, ri, side, 0, 0, 0, 0);
                map.GetEdge(e)->uid = edgeUid;
                UidTableAdd(kUidEdge, edgeUid++, e);
                int ox = ix + (side == 2) - (side == 0), oy = iy + (side == 3) - (side == 1);
                bool inside = ox >= 0 && ox < nx && oy >= 0 && oy < ny;
                if (!inside) continue;
                int lx = side == 0 ? ox : ix, ly = side == 1 ? oy : iy;
                bool walled = wall(lx, ly, side == 0 || side == 2 ? 2 : 3);
                if (!walled) map.GetEdge(e)->linkWord = 0, map.GetEdge(e)->assetRef = 0;
            }
        }
    map.RebuildEdges();
    return g;
}

inline ActGrid BuildActGrid(ZWMap& map, int nx, int ny) {
    return BuildActGrid(map, nx, ny, [](int, int, int) { return false; });
}
