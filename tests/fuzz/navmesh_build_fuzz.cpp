// Builds navigation meshes from randomised maps. The first byte picks where the map comes from:
// 0 an act image read by the act loader, 1 rooms and edges described by the rest of the input
// (read with the bounded byte reader: any field may be anything, heights and coordinates
// included). The map's first area is selected, so its edges, twins and regions are rebuilt as
// the game does; then every region's mesh and one over the first 32 regions are built and
// asked for paths, rays and points.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

float Coordinate(ByteReader& in) {
    uint8_t mode = 0;
    in.U8(mode);
    if (mode == 0xFF) {
        uint8_t raw[4] = {};
        in.ReadBytes(raw, 4);
        float f;
        std::memcpy(&f, raw, 4);
        return f;  // NaN, infinities and huge values too
    }
    uint16_t v = 0;
    in.U16(v);
    return float(int16_t(v)) * (mode & 1 ? 0.5f : 10.0f);
}

void AddDoorAssets(ZWMap& map) {
    ZWAssetGroup* g = map.GetAssetGroup(0);
    g->assets.Free();
    for (uint32_t flags : {0u, 2u}) {
        ZWAsset* a = g->assets.PushBack();
        if (!a) return;
        a->kind = 2;
        a->flags = flags;
    }
}

void BuildFromBytes(ZWMap& map, ByteReader& in) {
    map.SelectAreaQuiet(0);
    AddDoorAssets(map);
    uint8_t rooms = 0;
    in.U8(rooms);
    for (int k = 0; k < rooms % 48 && !in.Failed(); ++k) {
        int i = map.AddRect();
        ZWRect* r = map.GetRect(i);
        if (!r) return;
        r->uid = uint32_t(k + 1);
        r->x1 = Coordinate(in), r->y1 = Coordinate(in), r->x2 = Coordinate(in), r->y2 = Coordinate(in);
        r->top = Coordinate(in), r->base = r->top - Coordinate(in);
        uint8_t flags = 0, edges = 0;
        in.U8(flags);
        r->flags = flags & 0x3u;
        r->assetRef[0] = r->assetRef[1] = 0;
        UidTableAdd(kUidRect, r->uid, i);
        in.U8(edges);
        for (int n = 0; n < edges % 8 && !in.Failed(); ++n) {
            int ei = map.AddEdge();
            ZWEdge* e = map.GetEdge(ei);
            if (!e) return;
            uint8_t side = 0, join = 0, edgeFlags = 0;
            in.U8(side), in.U8(join), in.U8(edgeFlags);
            e->uid = uint32_t(10000 + k * 8 + n);
            e->rectUid = r->uid;
            e->side = side & 3;
            e->offset = Coordinate(in), e->length = Coordinate(in);
            if (edgeFlags & 0x10) e->baseOffset = Coordinate(in), e->height = Coordinate(in);
            e->linkWord = (join & 1) ? 0 : -1;
            e->assetRef = (join & 1) && (join & 2) ? int32_t((join >> 2) & 1) : -1;
            e->assetLink2 = (join & 8) ? 0 : -1;
            e->flags = edgeFlags & 1u;
            e->placement = uint32_t(join) << 16;
            UidTableAdd(kUidEdge, e->uid, ei);
        }
    }
    map.SelectAreaQuiet(-1);
}

void BuildAndQuery(ZWMap& map) {
    map.SelectArea(0);
    int32_t regions[kNavCoveredRegionSlots];
    int covered = 0;
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        CNavMesh mesh;
        NavMesh::BuildRegionMesh(mesh, map, r, 0);
        if (covered < kNavCoveredRegionSlots) regions[covered++] = r;
    }
    CNavMesh all;
    all.SetMap(&map);
    NavMesh::BuildCoveredRegions(all, regions, covered);
    all.LinkWaypoints();
    NavMesh::BuildDoorsAndNeighbours(all);
    NavMesh::PruneBlockedLinks(all);
    for (int i = 0; i < map.GetRectCount() && i < 8; ++i) {
        const ZWRect* a = map.GetRect(i);
        const ZWRect* b = map.GetRect(map.GetRectCount() - 1 - i);
        Vec3 s = MakeVec3((a->x1 + a->x2) * 0.5f, (a->y1 + a->y2) * 0.5f, a->top);
        Vec3 e = MakeVec3((b->x1 + b->x2) * 0.5f, (b->y1 + b->y2) * 0.5f, b->top);
        NavPath path;
        all.FindPath(NavPathRequest{s, e, uint8_t(i & 1), 0.0f}, path);
        all.PushPathAwayFromWalls(path);
        all.TestRay(s, e, i & 1, 0, 20.0f, nullptr);
        all.IsPointOutsideMesh(-1, s);
        all.FindWaypointForPoint(e.x, e.y, e.z, 0, 1);
        all.FindNearestWaypointInRegion(s.x, s.y, s.z);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* map = new ZWMap;
    if (size < 1) return 0;
    map->SelectAreaQuiet(-1);
    if (data[0] % 2 == 0) {
        if (ZWLoadActData(*map, data + 1, size - 1).code == kZWMapDataOk) BuildAndQuery(*map);
    } else {
        ByteReader in(data + 1, size - 1);
        BuildFromBytes(*map, in);
        BuildAndQuery(*map);
    }
    map->ClearContents();
    return 0;
}

namespace {

// The inverse of Coordinate: tens and halves fit the short forms, anything else is written raw.
void PutCoordinate(ByteWriter& w, float v) {
    for (auto [mode, scale] : {std::pair<uint8_t, float>{0, 10.0f}, {1, 0.5f}}) {
        const float n = v / scale;
        if (std::isfinite(n) && n == std::floor(n) && n >= -32768.0f && n <= 32767.0f) {
            w.U8(mode);
            w.U16(uint16_t(int16_t(n)));
            return;
        }
    }
    w.U8(0xFF);
    w.F32(v);
}

struct SeedEdge {
    uint8_t side, join, flags;
    float offset, length, baseOffset, height;
};

struct SeedRoom {
    float x1, y1, x2, y2, top, depth;
    uint8_t flags;
    std::vector<SeedEdge> edges;
};

std::vector<uint8_t> Rooms(const std::vector<SeedRoom>& rooms) {
    ByteWriter w;
    w.U8(1);
    w.U8(uint8_t(rooms.size()));
    for (const SeedRoom& r : rooms) {
        for (float v : {r.x1, r.y1, r.x2, r.y2, r.top, r.depth}) PutCoordinate(w, v);
        w.U8(r.flags);
        w.U8(uint8_t(r.edges.size()));
        for (const SeedEdge& e : r.edges) {
            w.U8(e.side), w.U8(e.join), w.U8(e.flags);
            PutCoordinate(w, e.offset), PutCoordinate(w, e.length);
            if (e.flags & 0x10) PutCoordinate(w, e.baseOffset), PutCoordinate(w, e.height);
        }
    }
    return w.Bytes();
}

}  // namespace

// The demo act; rooms side by side joined by an open edge, a door and a window; a step up to a third room; rooms
// with coordinates that are not numbers or past any map.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("act", {0}, ZWMakeDemoActFile());

    const SeedEdge open = {1, 1, 0, 0, 400, 0, 0}, openBack = {3, 1, 0, 0, 400, 0, 0};
    const SeedEdge door = {1, 1 | 2, 0, 100, 100, 0, 0}, doorBack = {3, 1 | 2 | 4, 0, 100, 100, 0, 0};
    const SeedEdge window = {0, 8, 0x10 | 1, 50, 200, 90.5f, 120}, wall = {2, 0, 1, 0, 400, 0, 0};
    seeds.Add("two-rooms", Rooms({{0, 0, 400, 400, 0, 300, 0, {open, window, wall}},
                                  {400, 0, 800, 400, 0, 300, 0, {openBack}}}));
    seeds.Add("door-and-step", Rooms({{0, 0, 400, 400, 0, 300, 0, {door}},
                                      {400, 0, 800, 400, 0, 300, 1, {doorBack, open}},
                                      {800, 0, 1200, 400, 30, 300, 2, {openBack}}}));
    const float nan = std::numeric_limits<float>::quiet_NaN(), huge = 3.0e38f;
    seeds.Add("odd-numbers", Rooms({{nan, 0, 400, huge, 0, -300, 3, {open}},
                                    {400, 0, 400, 400, 0.25f, 0, 0, {openBack, wall}}}));
}
