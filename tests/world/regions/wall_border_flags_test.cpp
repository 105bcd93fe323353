// Wall border bits before saving: computed by the writer, stored in the block, read back as set,
// and the block still round-trips.
#include <map>
#include <vector>

#include "room_maps.h"
#include "world/sections/map_data.h"

namespace {

class WallBorderFlags : public RoomMapFixture {
protected:
    // Rectangle flags (marks and exposed borders) and edge join bits, by uid.
    void Snapshot(std::map<uint32_t, uint32_t>& rects, std::map<uint32_t, uint32_t>& edges) {
        rects.clear(), edges.clear();
        for (int i = 0; i < map->GetRectCount(); ++i) rects[map->GetRect(i)->uid] = map->GetRect(i)->flags & 0xFF10u;
        for (int i = 0; i < map->GetEdgeCount(); ++i) edges[map->GetEdge(i)->uid] = map->GetEdge(i)->flags & 0xF00000u;
    }
    std::vector<uint8_t> Save() {
        std::vector<uint8_t> block(ZWGetMapDataSize(*map));
        EXPECT_EQ(ZWSaveMapData(*map, block.data(), block.size()), block.size());
        return block;
    }
};

}  // namespace

TEST_F(WallBorderFlags, BitsWrittenBeforeSavingReadBackAsSet) {
    const int joins[] = {1, 0};  // an open way, then a wall
    BuildRow(joins, 3);
    // A marking content item in the first room looks along its forward (second) vector into the second.
    ZWAsset marker = {};
    ZWSetName(marker.name, sizeof marker.name, "screen");
    marker.kind = 5;
    marker.flags = 0x10000000u;
    map->m_assetGroups[0].assets.PushBack(marker);
    const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0}, at = {170, 100, -50, 0};
    ASSERT_GE(map->AddContent(forward, 0, 0, at, up, 0), 0);
    // Stale bits everywhere: the writer recomputes them.
    for (int i = 0; i < map->GetRectCount(); ++i) map->GetRect(i)->flags &= ~0xFF10u;
    for (int i = 0; i < map->GetEdgeCount(); ++i) map->GetEdge(i)->flags |= 0xF00000u;
    const std::vector<uint8_t> block = Save();
    ASSERT_FALSE(block.empty());
    std::map<uint32_t, uint32_t> rects, edges;
    Snapshot(rects, edges);
    EXPECT_EQ(rects[2] & 0x10u, 0x10u);  // the room in front of the marker
    EXPECT_EQ(rects[1] & 0x10u, 0u);
    int joined = 0, bottom = 0;
    for (const auto& [uid, bits] : edges) {
        joined += (bits & 0x300000u) ? 1 : 0;
        bottom += (bits & 0x400000u) ? 1 : 0;
    }
    EXPECT_GT(joined, 0);
    EXPECT_EQ(bottom, int(edges.size()));  // every full wall starts at its base

    // The bits come back from the block as they were written, and the block writes again unchanged.
    map->ClearContents();
    map->SelectAreaQuiet(1);
    ASSERT_EQ(ZWLoadMapData(*map, block.data(), block.size()).code, kZWMapDataOk);
    std::map<uint32_t, uint32_t> readRects, readEdges;
    Snapshot(readRects, readEdges);
    EXPECT_EQ(readRects, rects);
    EXPECT_EQ(readEdges, edges);
    map->RebuildEdges();  // as selecting the area does
    EXPECT_EQ(Save(), block);
}
