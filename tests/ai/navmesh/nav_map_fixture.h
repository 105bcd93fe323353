#pragma once
// Generated maps for the navigation mesh: rooms and their edges are made through the map's own
// operations in a source map, written with the map-data writers and read back into the map the
// tests use (area 0 selected, so the edges, twins and regions are rebuilt as the game does).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "models/instances/model_instance_table.h"
#include "world/map.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"

// Holds a lock on a thread of its own for its lifetime, so that every other thread finds it busy.
class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(CriticalSection& lock)
        : m_thread([this, &lock] {
              lock.Enter();
              m_held = 1;
              while (!m_done.load()) std::this_thread::yield();
              lock.Leave();
          }) {
        while (!m_held.load()) std::this_thread::yield();
    }
    ~LockHeldElsewhere() {
        m_done = 1;
        m_thread.join();
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

private:
    std::atomic<int> m_held{0}, m_done{0};
    std::thread m_thread;
};

class NavMapFixture : public ::testing::Test {
protected:
    enum Join { kWall, kOpen, kDoor, kWindow, kStep };
    static constexpr int32_t kDoorRef = 0;    // first asset of the door kind
    static constexpr int32_t kWindowRef = 1;  // second asset of the door kind: a window

    // The map object of the source and of the loaded map (a game map for tests that need its game records).
    virtual ZWMap* NewMap() { return new ZWMap; }

    void SetUp() override {
        source.reset(NewMap());
        source->m_currentArea = 0;
        UidTableSetArea(0);
        ZWAssetGroup* g = source->GetAssetGroup(0);
        ZWSetName(g->name, sizeof g->name, "NavTest");
        AddAsset("nav\\wall", 1, 0);
        AddAsset("nav\\door", 2, 0);
        AddAsset("nav\\window", 2, 2);
    }
    void TearDown() override {
        for (ModelInstanceHandle h : m_models) DeleteModelInstance(h);
        m_models.clear();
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

    // Maps several tests share. A closed room.
    void OneRoom() {
        Room(1, 0, 0, 400, 400, 300);
        Sides(1, kWall, kWall, kWall, kWall);
        Load();
    }
    // Room 1 with room 2 beside it on its high-x side, half as deep, joined by an open edge over
    // room 2's depth: an L-shaped floor with a real corner at (400, 200).
    void LShape() {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 400, 0, 800, 200, 300);
        Edge(1, 0, kWall), Edge(1, 1, kWall), Edge(1, 3, kWall);
        Edge(1, 2, kOpen, 0, 200), Edge(1, 2, kWall, 200, 200);
        Sides(2, kOpen, kWall, kWall, kWall);
        Load();
    }
    // An upper room (floor 300) whose high-y side steps down 100 units into a lower room of the
    // given depth.
    void Stairs(float lowerDepth = 400.0f) {
        Room(1, 0, 0, 400, 400, 300);
        Room(2, 0, 400, 400, 400 + lowerDepth, 400);
        Sides(1, kWall, kWall, kWall, kStep);
        Sides(2, kWall, kOpen, kWall, kWall);
        Load();
    }

    // Writes the source map and reads it into `map`; the source is gone afterwards.
    void Load() {
        std::vector<uint8_t> bytes = ZWSaveActData(*source);
        source->ClearContents();
        source.reset();
        map.reset(NewMap());
        ZWMapDataStatus st = ZWLoadActData(*map, bytes.data(), bytes.size());
        ASSERT_EQ(st.code, kZWMapDataOk);
        map->SelectArea(0);
    }

    // A grid of rooms (uids 1..cols*rows, 400 x 400, some only 160 deep as corridors) on floors
    // 300 or 400, each shared side a wall, an opening, a door or a window; sides between
    // floors are stairs (the upper room's edge steps down) or walls; some rooms have a closed
    // room stacked under them (uid 1000 + index).
    void RandomRooms(uint32_t seed, int cols, int rows) {
        uint32_t state = seed * 2654435761u + 12345u;
        auto next = [&](int n) {
            state = state * 1664525u + 1013904223u;
            return int((state >> 8) % uint32_t(n));
        };
        std::vector<float> floors(size_t(cols * rows));
        std::vector<float> depth(size_t(cols * rows));
        for (size_t k = 0; k < floors.size(); ++k) {
            floors[k] = next(4) == 0 ? 400.0f : 300.0f;
            depth[k] = next(5) == 0 ? 160.0f : 400.0f;
        }
        auto uid = [&](int c, int r) { return uint32_t(r * cols + c + 1); };
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                float x = float(c) * 400.0f, y = float(r) * 400.0f;
                size_t k = size_t(r * cols + c);
                Room(uid(c, r), x, y, x + 400.0f, y + depth[k], floors[k]);
            }
        std::vector<Join> right(floors.size(), kWall), up(floors.size(), kWall);
        auto pick = [&](float a, float b, bool full) {
            if (a != b) return next(2) ? kStep : kWall;
            static const Join same[] = {kOpen, kOpen, kDoor, kDoor, kWindow, kWall};
            Join j = same[next(6)];
            return full || j != kDoor ? j : kOpen;
        };
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                size_t k = size_t(r * cols + c);
                if (c + 1 < cols) right[k] = pick(floors[k], floors[k + 1], depth[k] == depth[k + 1]);
                if (r + 1 < rows) up[k] = depth[k] == 400.0f ? pick(floors[k], floors[k + size_t(cols)], true) : kWall;
            }
        // A step goes on the upper room's side only; the lower room's side is open.
        auto sideOf = [&](Join j, float mine, float other) { return j == kStep && mine > other ? kOpen : j; };
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                size_t k = size_t(r * cols + c);
                Join s0 = c > 0 ? sideOf(right[k - 1], floors[k], floors[k - 1]) : kWall;
                Join s2 = c + 1 < cols ? sideOf(right[k], floors[k], floors[k + 1]) : kWall;
                Join s1 = r > 0 ? sideOf(up[k - size_t(cols)], floors[k], floors[k - size_t(cols)]) : kWall;
                Join s3 = r + 1 < rows ? sideOf(up[k], floors[k], floors[k + size_t(cols)]) : kWall;
                // A corridor's side against a deeper neighbour: the shared stretch only.
                if (c > 0 && depth[k] != depth[k - 1]) s0 = kWall;
                if (c + 1 < cols && depth[k] != depth[k + 1]) s2 = kWall;
                Sides(uid(c, r), s0, s1, s2, s3);
            }
        // Some rooms have a closed room stacked under them.
        for (size_t k = 0; k < floors.size(); ++k) {
            if (next(5) != 0) continue;
            float x = float(k % size_t(cols)) * 400.0f, y = float(k / size_t(cols)) * 400.0f;
            Room(uint32_t(1000 + k), x, y, x + 400.0f, y + depth[k], floors[k] + 300.0f);
            Sides(uint32_t(1000 + k), kWall, kWall, kWall, kWall);
        }
    }

    // A content asset (kind 5) of the source map with these flags; its reference for content items.
    int32_t ContentAsset(uint32_t flags) {
        AddAsset("nav\\prop", 5, flags);
        int n = 0;
        for (int i = 0; i < source->GetAssetGroup(0)->assets.Count(); ++i) n += source->GetAssetGroup(0)->assets.At(i)->kind == 5;
        return n - 1;
    }
    // A content item of the source map at p, facing +x with its up towards -z (its model's y axis up).
    void Content(uint32_t uid, const Vec3& p, int32_t asset, uint32_t flags = 0) {
        int i = source->AddContent(Vec4{0, 0, -1, 0}, asset, 0, Vec4{p.x, p.y, p.z, 0}, Vec4{1, 0, 0, 0}, 0);
        ZWContent* c = source->GetContent(i);
        c->uid = uid;
        c->flags = flags;
        UidTableAdd(kUidContent, uid, i);
    }
    // A trigger of the source map's current area.
    void Trigger(uint32_t uid, const char* name, const Vec3& lo, const Vec3& hi, uint32_t flags) {
        const int a = source->GetCurrentArea();
        ++source->m_triggers.count[a];
        ASSERT_TRUE(source->m_triggers.GrowToCount(a, 16));
        const int i = source->m_triggers.count[a] - 1;
        AreaTrigger* t = source->m_triggers.At(a, i);
        ASSERT_NE(t, nullptr);
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        t->uid = uid;
        t->boxMin = Vec4{lo.x, lo.y, lo.z, 0}, t->boxMax = Vec4{hi.x, hi.y, hi.z, 0};
        ZWSetName(t->name, sizeof t->name, name);
        t->flags = flags;
        t->linkWord = t->region = -1;
        UidTableAdd(kUidTrigger, uid, i);
    }
    ZWContent* ContentOf(uint32_t uid) { return map->GetContent(map->FindIndexByUid(kUidContent, uid)); }
    // A model instance of the given bounds for a loaded content item (model x, y, z: world x, up, y).
    void GiveModel(uint32_t uid, const Vec3& size) {
        // Another test may have freed the table or made a smaller one.
        if (GetModelInstanceTableCapacity() < 256) {
            ASSERT_EQ(InitModelInstanceTable(256), 1);
        }
        ModelInstanceHandle h = CreateModelInstance();
        ModelInstanceRecord* r = ResolveModelInstance(h);
        ASSERT_NE(r, nullptr);
        const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
        for (int a = 0; a < 3; ++a) r->boxMin[a] = -half[a], r->boxMax[a] = half[a];
        ZWContent* c = ContentOf(uid);
        ASSERT_NE(c, nullptr);
        c->modelInstance = uint32_t(h);
        m_models.push_back(h);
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

    std::vector<ModelInstanceHandle> m_models;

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

private:
    uint32_t m_edgeUid = 5000;
};
