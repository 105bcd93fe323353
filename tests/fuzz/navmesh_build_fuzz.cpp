// Builds navigation meshes from randomised maps. The first byte picks where the map comes from:
// 0 an act image read by the act loader, 1 rooms and edges described by the rest of the input
// (read with the bounded byte reader: any field may be anything, heights and coordinates
// included), followed by a water level, triggers (flags, 32 name bytes, box) and content items
// (position, model size, asset flags). The map's first area is selected, so its edges, twins and
// regions are rebuilt as the game does; the map is flooded to the level through the water seam;
// then every region's mesh is built with all its stages (obstacles and the underwater graph) and
// asked for paths, swim paths, rays and points, and one over the first 32 regions is built.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <algorithm>
#include <utility>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/navmesh/nav_water.h"
#include "app/core/byte_io.h"
#include "models/instances/model_instance_table.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/water_surface.h"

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

// The flooded level the water seam answers everywhere (-1e8: no water).
float g_waterLevel = kNoWaterSurface;
float FuzzSurface(ZWMap&, const Vec3&) { return g_waterLevel; }

// The model instances of this input's content items.
std::vector<ModelInstanceHandle> g_models;

void AddTriggersAndContent(ZWMap& map, ByteReader& in) {
    g_waterLevel = Coordinate(in);
    if (in.Failed()) g_waterLevel = kNoWaterSurface;
    const int area = map.GetCurrentArea();
    uint8_t triggers = 0;
    in.U8(triggers);
    for (int k = 0; k < triggers % 8 && !in.Failed(); ++k) {
        uint16_t flags = 0;
        in.U16(flags);
        char name[kZWNameLength];
        in.ReadBytes(reinterpret_cast<uint8_t*>(name), sizeof name);
        Vec4 lo = {Coordinate(in), Coordinate(in), Coordinate(in), 0}, hi = {Coordinate(in), Coordinate(in), Coordinate(in), 0};
        if (in.Failed()) return;
        ++map.m_triggers.count[area];
        if (!map.m_triggers.GrowToCount(area, 16)) {
            --map.m_triggers.count[area];
            return;
        }
        const int i = map.m_triggers.count[area] - 1;
        AreaTrigger* t = map.m_triggers.At(area, i);
        if (!t) return;
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        t->uid = uint32_t(20000 + k);
        t->boxMin = lo, t->boxMax = hi;
        std::memcpy(t->name, name, sizeof name);  // possibly without a terminator
        t->flags = uint32_t(flags) << (flags & 1 ? 2 : 0);
        t->linkWord = t->region = -1;
        UidTableAdd(kUidTrigger, t->uid, i);
    }
    uint8_t items = 0, assetFlags = 0;
    in.U8(items), in.U8(assetFlags);
    ZWAsset* asset = map.GetAssetGroup(0)->assets.PushBack();
    if (!asset) return;
    asset->kind = 5;
    asset->flags = assetFlags & 0x3u;
    for (int k = 0; k < items % 6 && !in.Failed(); ++k) {
        const Vec4 p = {Coordinate(in), Coordinate(in), Coordinate(in), 0};
        const float size[3] = {Coordinate(in), Coordinate(in), Coordinate(in)};
        uint8_t turn = 0;
        in.U8(turn);
        if (in.Failed()) return;
        const float a = float(turn) * 0.0245f;
        int c = map.AddContent(Vec4{0, 0, -1, 0}, 0, 0, p, Vec4{std::cos(a), std::sin(a), 0, 0}, 0);
        ZWContent* item = map.GetContent(c);
        if (!item) return;
        item->uid = uint32_t(30000 + k);
        ModelInstanceHandle h = CreateModelInstance();
        if (ModelInstanceRecord* r = ResolveModelInstance(h)) {
            for (int j = 0; j < 3; ++j) r->boxMin[j] = -size[j] * 0.5f, r->boxMax[j] = size[j] * 0.5f;
            item->modelInstance = uint32_t(h);
            g_models.push_back(h);
        }
        UidTableAdd(kUidContent, item->uid, c);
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
    AddTriggersAndContent(map, in);
    map.SelectAreaQuiet(-1);
}

// Paths over a region's walking and swimming graphs between its first and last points.
void AskRegionMesh(const CNavMesh& mesh) {
    if (mesh.m_waypointCount > 1) {
        NavPath path;
        const Vec3 a = mesh.m_waypoints[0]->position, b = mesh.m_waypoints[mesh.m_waypointCount - 1]->position;
        mesh.FindPath(NavPathRequest{a, b, kNavPathPartial, 0.0f}, path);
    }
    const int n = mesh.m_swimPoints.Count();
    if (n < 1) return;
    const Vec3 a = mesh.m_swimPoints.At(0)->position, b = mesh.m_swimPoints.At(n - 1)->position;
    NavPath swim;
    NavMesh::FindSwimPath(mesh, swim, NavPathRequest{Vec3Add(a, MakeVec3(7, 3, 5)), b, kNavPathPartial, 0.0f});
    NavMesh::FindSwimPath(mesh, swim, NavPathRequest{b, a, 0, 1000.0f});
    NavMesh::FindNearestSwimPoint(1, a, mesh);
    Vec3 out;
    NavMesh::FindWaterEscapePoint(mesh, &out, b);
}

void BuildAndQuery(ZWMap& map) {
    map.SelectArea(0);
    int32_t regions[kNavCoveredRegionSlots];
    int covered = 0;
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        CNavMesh mesh;
        NavMesh::BuildRegionMesh(mesh, map, r, 0);
        AskRegionMesh(mesh);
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
    static const int once = (InitModelInstanceTable(256), NavMesh::InstallBuildStages(),
                             g_WaterSurfaceHooks.surfaceHeight = FuzzSurface, 1);
    (void)once;
    if (size < 1) return 0;
    map->SelectAreaQuiet(-1);
    if (data[0] % 2 == 0) {
        // An act image flooded by the selector's other bits (0: no water).
        g_waterLevel = data[0] >> 1 ? float(data[0] >> 1) * 8.0f - 200.0f : kNoWaterSurface;
        if (ZWLoadActData(*map, data + 1, size - 1).code == kZWMapDataOk) BuildAndQuery(*map);
    } else {
        ByteReader in(data + 1, size - 1);
        BuildFromBytes(*map, in);
        BuildAndQuery(*map);
    }
    map->ClearContents();
    for (ModelInstanceHandle h : g_models) DeleteModelInstance(h);
    g_models.clear();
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

struct SeedTrigger {
    uint16_t flags;
    const char* name;
    float lo[3], hi[3];
};
struct SeedItem {
    float at[3], size[3];
    uint8_t turn;
};
struct SeedExtras {
    float level;
    std::vector<SeedTrigger> triggers;
    uint8_t assetFlags;
    std::vector<SeedItem> items;
};

std::vector<uint8_t> Rooms(const std::vector<SeedRoom>& rooms, const SeedExtras* extras = nullptr) {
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
    if (extras) {
        PutCoordinate(w, extras->level);
        w.U8(uint8_t(extras->triggers.size()));
        for (const SeedTrigger& t : extras->triggers) {
            w.U16(t.flags);
            uint8_t name[kZWNameLength] = {};
            std::memcpy(name, t.name, std::min(std::strlen(t.name), sizeof name));
            w.Bytes(name, sizeof name);
            for (float v : t.lo) PutCoordinate(w, v);
            for (float v : t.hi) PutCoordinate(w, v);
        }
        w.U8(uint8_t(extras->items.size()));
        w.U8(extras->assetFlags);
        for (const SeedItem& item : extras->items) {
            for (float v : item.at) PutCoordinate(w, v);
            for (float v : item.size) PutCoordinate(w, v);
            w.U8(item.turn);
        }
    }
    return w.Bytes();
}

}  // namespace

// The demo act; rooms side by side joined by an open edge, a door and a window; a step up to a third room; rooms
// with coordinates that are not numbers or past any map.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("act", {0}, ZWMakeDemoActFile());
    seeds.Add("act-flooded", {2 * 44}, ZWMakeDemoActFile());  // flooded 152 units up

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
    // A flooded room with a water-volume trigger, an obstacle trigger and two crates (flags 0x4000 is
    // 0x1000 shifted by 2: odd flag words are shifted).
    const SeedExtras flooded = {150,
                                {{0x1001, "$sdx_2.sdz_1.", {150, 150, -100}, {250, 250, 0}},
                                 {0x80, "Blocker", {50, 250, -200}, {100, 350, 0}},
                                 {0x4000, "$nowps_1.sdx_99999999999999.", {300, 50, -60}, {350, 100, 0}}},
                                1,
                                {{{100, 100, 0}, {60, 60, 60}, 0}, {{300, 300, 0}, {200, 50, 100}, 40}}};
    const std::vector<SeedEdge> walls = {{0, 0, 1, 0, 400, 0, 0}, {1, 0, 1, 0, 400, 0, 0}, {2, 0, 1, 0, 400, 0, 0},
                                         {3, 0, 1, 0, 400, 0, 0}};
    seeds.Add("flooded-room", Rooms({{0, 0, 400, 400, 0, 300, 0, walls}}, &flooded));
}
