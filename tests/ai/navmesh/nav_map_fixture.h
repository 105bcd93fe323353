#pragma once
// Generated maps for the navigation mesh: rooms and their edges are made through the map's own
// operations in a source map, written with the map-data writers and read back into the map the
// tests use (area 0 selected, so the edges, twins and regions are rebuilt as the game does).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "world/map.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

class NavMapFixture : public ::testing::Test {
protected:
    enum Join { kWall, kOpen, kDoor, kWindow, kStep };
    static constexpr int32_t kDoorRef = 0;    // first asset of the door kind
    static constexpr int32_t kWindowRef = 1;  // second asset of the door kind: a window

    void SetUp() override {
        source.reset(new ZWMap);
        source->m_currentArea = 0;
        UidTableSetArea(0);
        ZWAssetGroup* g = source->GetAssetGroup(0);
        ZWSetName(g->name, sizeof g->name, "NavTest");
        AddAsset("nav\\wall", 1, 0);
        AddAsset("nav\\door", 2, 0);
        AddAsset("nav\\window", 2, 2);
    }
    void TearDown() override {
        if (source) source->ClearContents();
        if (map) map->ClearContents();
    }
    // Starts another map in the same test.
    void Restart() {
        TearDown();
        map.reset();
        SetUp();
    }

    // A room with its floor at `floor` (the larger height) and `height` units of headroom.
    int Room(uint32_t uid, float x0, float y0, float x1, float y1, float floor, float height = 300.0f) {
        int i = source->AddRect();
        ZWRect* r = source->GetRect(i);
        r->uid = uid;
        r->x1 = x0, r->y1 = y0, r->x2 = x1, r->y2 = y1;
        r->top = floor, r->base = floor - height;
        r->assetRef[0] = r->assetRef[1] = 0;
        UidTableAdd(kUidRect, uid, i);
        return i;
    }
    // An edge of a room's side (0 low x, 1 low y, 2 high x, 3 high y); length 0 reaches the corner.
    int Edge(uint32_t rectUid, int side, Join join, float offset = 0.0f, float length = 0.0f, uint32_t flags = 0) {
        int i = source->AddEdge();
        ZWEdge* e = source->GetEdge(i);
        e->uid = m_edgeUid++;
        e->rectUid = rectUid;
        e->side = side;
        e->offset = offset, e->length = length;
        bool wall = join == kWall || join == kDoor || join == kWindow;
        e->linkWord = wall ? 0 : -1;
        e->assetRef = join == kDoor ? kDoorRef : join == kWindow ? kWindowRef : -1;
        e->assetLink2 = join == kStep ? 0 : -1;
        e->flags = (join == kDoor || join == kWindow) ? (flags | 1u) : flags;
        UidTableAdd(kUidEdge, e->uid, i);
        return i;
    }
    // Four full-side edges: joins[side].
    void Sides(uint32_t rectUid, Join s0, Join s1, Join s2, Join s3) {
        const Join joins[4] = {s0, s1, s2, s3};
        for (int side = 0; side < 4; ++side) Edge(rectUid, side, joins[side]);
    }

    // Writes the source map and reads it into `map`; the source is gone afterwards.
    void Load() {
        std::vector<uint8_t> bytes = ZWSaveActData(*source);
        source->ClearContents();
        source.reset();
        map.reset(new ZWMap);
        ZWMapDataStatus st = ZWLoadActData(*map, bytes.data(), bytes.size());
        ASSERT_EQ(st.code, kZWMapDataOk);
        map->SelectArea(0);
    }

    int RectOf(uint32_t uid) { return map->FindIndexByUid(kUidRect, uid); }
    int RegionOf(uint32_t uid) { return NavMap::RectRegion(*map, RectOf(uid)); }

    // A region mesh in the build order, or a mesh over several regions as the AI's own is made.
    void BuildRegion(CNavMesh& mesh, uint32_t roomUid) { NavMesh::BuildRegionMesh(mesh, *map, RegionOf(roomUid), 0); }
    void BuildRegions(CNavMesh& mesh, std::vector<int32_t> regions) {
        mesh.SetMap(map.get());
        NavMesh::BuildCoveredRegions(mesh, regions.data(), int(regions.size()));
        mesh.LinkWaypoints();
        NavMesh::BuildDoorsAndNeighbours(mesh);
    }
    void BuildAll(CNavMesh& mesh) {
        std::vector<int32_t> regions;
        for (int r = 0; r < map->GetRegionCount() && r < kNavCoveredRegionSlots; ++r) regions.push_back(r);
        BuildRegions(mesh, regions);
    }

    int CountType(const CNavMesh& mesh, int type) const {
        int n = 0;
        for (int i = 0; i < mesh.m_waypointCount; ++i) n += mesh.m_waypoints[i]->type == type;
        return n;
    }

    std::unique_ptr<ZWMap> source;
    std::unique_ptr<ZWMap> map;

private:
    void AddAsset(const char* path, int kind, uint32_t flags) {
        ZWAssetGroup* g = source->GetAssetGroup(0);
        ZWMapDataStore* store = ZWGetMapDataStore(*source);
        ZWAsset* a = g->assets.PushBack();
        const char* slash = std::strrchr(path, '\\');
        ZWSetName(a->name, sizeof a->name, slash ? slash + 1 : path);
        a->kind = kind;
        a->flags = flags;
        ZWAssetExtra extra;
        ZWSetName(extra.path, sizeof extra.path, path);
        store->assetExtras[0].push_back(extra);
        store->assetGroupCount = 1;
    }

    uint32_t m_edgeUid = 5000;
};
