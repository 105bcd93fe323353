#pragma once
// Generated maps of rooms: boxes 200 x 200 x 200 in a row along x, joined by open edges or doors; floors at
// z 0, ceilings 200 above (up is towards -z).
#include <vector>

#include "../map_fixture.h"

class RoomMapFixture : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        map->SelectArea(1);  // area 0 keeps no rectangle grid
        map->EnableRectGrid();
        ZWAssetGroup& g = map->m_assetGroups[0];
        ZWSetName(g.name, sizeof(g.name), "Doors");
        ZWAsset door = {};
        ZWSetName(door.name, sizeof(door.name), "door");
        door.kind = 2;
        door.size[0] = 100.0f, door.size[1] = 150.0f;
        g.assets.PushBack(door);
    }
    // Joins: 0 wall, 1 open, 2 door. Every room gets four full-side edges.
    void BuildRow(const int* joins, int rooms, bool reverse = false) {
        for (int k = 0; k < rooms; ++k) {
            int i = reverse ? rooms - 1 - k : k;
            AddRect(200.0f * i, 0, 200.0f * (i + 1), 200, 0, -200, uint32_t(i + 1));
        }
        for (int k = 0; k < rooms; ++k) {
            int ri = map->FindIndexByUid(kUidRect, uint32_t(k + 1));
            for (int side = 0; side < 4; ++side) {
                int e = map->AddEdge(1, ri, side, 0, 0, 0, 0);
                map->GetEdge(e)->uid = uint32_t(1000 + k * 4 + side);
                UidTableAdd(kUidEdge, map->GetEdge(e)->uid, e);
                int join = side == 2 && k + 1 < rooms ? joins[k] : side == 0 && k > 0 ? joins[k - 1] : 0;
                if (join >= 1) map->GetEdge(e)->linkWord = -1;
                if (join == 2) map->GetEdge(e)->linkWord = 0, map->GetEdge(e)->assetRef = 0;
            }
        }
        for (int i = 0; i < map->GetRectCount(); ++i) map->GetRect(i)->assetRef[0] = map->GetRect(i)->assetRef[1] = 0;
        map->RebuildEdges();
    }
    int Room(int k) { return map->FindIndexByUid(kUidRect, uint32_t(k + 1)); }

    // A room with closed top and bottom and no edges.
    int AddRoom(float x1, float y1, float x2, float y2, float base, float top, uint32_t uid) {
        int i = AddRect(x1, y1, x2, y2, base, top, uid);
        map->GetRect(i)->assetRef[0] = map->GetRect(i)->assetRef[1] = 0;
        return i;
    }
    // The current area's first water record, the map's defaults in it, for room k with words 7 and 29 set; null
    // when the column cannot grow.
    ZWWaterParams* AddRoomWaterRecord(int k, uint32_t uid, float word7, float word29) {
        const int a = map->GetCurrentArea();
        map->m_waterParams.count[a] = 1;
        if (!map->m_waterParams.GrowToCount(a, 16)) return nullptr;
        ZWWaterParams& own = *map->m_waterParams.At(a, 0);
        own = map->m_defaultWaterParams;
        own.uid = uid, own.rectUid = map->GetRect(Room(k))->uid;
        own.Word(7) = word7, own.Word(29) = word29;
        return &own;
    }
    // An edge with a uid; open when open is set, else a wall.
    int AddSideEdge(int rect, int side, float offset, float length, float baseOffset, float height, bool open,
                    uint32_t uid) {
        int e = map->AddEdge(1, rect, side, offset, length, baseOffset, height);
        map->GetEdge(e)->uid = uid;
        UidTableAdd(kUidEdge, uid, e);
        if (open) map->GetEdge(e)->linkWord = -1;
        return e;
    }
    // The edge with a uid, -1 when absent.
    int EdgeOf(uint32_t uid) {
        for (int i = 0; i < map->GetEdgeCount(); ++i)
            if (map->GetEdge(i)->uid == uid) return i;
        return -1;
    }
    // Every edge sits once in the side chain of its rectangle; twins name each other across opposite
    // sides; uid table 34 finds every edge at its index.
    void ExpectConsistent() {
        std::vector<int> seen(size_t(map->GetEdgeCount()), 0);
        for (int r = 0; r < map->GetRectCount(); ++r)
            for (int side = 0; side < 4; ++side) {
                int guard = map->GetEdgeCount() + 1;
                for (int t = map->GetRect(r)->sideHead[side]; t != -1 && guard-- > 0; t = map->GetEdge(t)->nextEdge) {
                    ASSERT_NE(map->GetEdge(t), nullptr);
                    EXPECT_EQ(map->GetEdge(t)->rectIndex, r);
                    EXPECT_EQ(map->GetEdge(t)->side, side);
                    ++seen[size_t(t)];
                }
            }
        for (int i = 0; i < map->GetEdgeCount(); ++i) {
            const ZWEdge* e = map->GetEdge(i);
            EXPECT_EQ(seen[size_t(i)], e->rectIndex >= 0 ? 1 : 0) << "edge " << i;
            if (e->uid) {
                EXPECT_EQ(UidTableFind(kUidEdge, 1, e->uid), i) << "edge " << i;
            }
            if (e->pairedEdge < 0) continue;
            const ZWEdge* t = map->GetEdge(e->pairedEdge);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->pairedEdge, i);
            EXPECT_EQ(t->side, e->side ^ 2);
            EXPECT_EQ(e->neighbourRect, t->rectIndex);
        }
    }
};
