#include <algorithm>
#include <tuple>
#include <vector>

#include "../regions/room_maps.h"

namespace {

// (start, end, base, top, rect uid, neighbour uid or 0) of the pieces on one line, heights in game z (a
// piece's top above its base, a smaller z); a shared piece names the smaller uid first.
using Piece = std::tuple<float, float, float, float, uint32_t, uint32_t>;

}  // namespace

TEST_F(RoomMapFixture, ComputedPiecesCutSharedSpansAndSteps) {
    struct Case {
        const char* name;
        float small[6];  // x1, y1, x2, y2, base, top of the room against the large one's x = 400 side
        std::vector<Piece> line;
    } cases[] = {
        {"small room inside a long side", {400, 100, 600, 300, 0, -200},
         {{0, 100, 0, -200, 1, 0}, {100, 300, 0, -200, 1, 2}, {300, 400, 0, -200, 1, 0}}},
        {"raised floor leaves a step piece", {400, 0, 600, 400, -50, -200},
         {{0, 400, 0, -50, 1, 0}, {0, 400, -50, -200, 1, 2}}},
        {"lower ceiling leaves a lintel piece", {400, 0, 600, 400, 0, -120},
         {{0, 400, 0, -120, 1, 2}, {0, 400, -120, -200, 1, 0}}},
        {"touching end to end only", {400, 400, 600, 600, 0, -200},
         {{0, 400, 0, -200, 1, 0}, {400, 600, 0, -200, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->ClearContents();
        map->SelectAreaQuiet(1);
        map->m_computedEdges = 1;
        AddRoom(0, 0, 400, 400, 0, -200, 1);
        AddRoom(c.small[0], c.small[1], c.small[2], c.small[3], c.small[4], c.small[5], 2);
        map->RebuildEdges();
        const QenRectList* list = map->GetRectList(1);
        std::vector<Piece> got;
        for (int i = 0; i < list->PieceCount(); ++i) {
            const RectEdge& e = *list->pieces.At(i);
            if (e.axis != 0 || e.line != 400.0f || !(e.start < e.end) || !(e.top < e.base)) continue;
            uint32_t n = e.neighbour >= 0 ? map->GetRect(e.neighbour)->uid : 0;
            got.push_back({e.start, e.end, e.base, e.top, map->GetRect(e.rect)->uid, n});
        }
        std::sort(got.begin(), got.end());
        std::vector<Piece> want = c.line;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    map->m_computedEdges = 0;
}

TEST_F(RoomMapFixture, TwinsAcrossUnequalSpansAndHeights) {
    // A large room; a small room against the middle of its high-x side; a low room against the
    // lower half of its high-y side.
    int big = AddRoom(0, 0, 400, 400, 0, 200, 1);
    int small = AddRoom(400, 100, 600, 300, 0, 200, 2);
    int low = AddRoom(0, 400, 400, 600, 0, 100, 3);
    AddSideEdge(big, 2, 0, 100, 0, 0, false, 10);
    int bigOpen = AddSideEdge(big, 2, 100, 200, 0, 0, true, 11);
    AddSideEdge(big, 2, 300, 0, 0, 0, false, 12);
    int bigLow = AddSideEdge(big, 3, 0, 0, 0, 100, true, 13);
    AddSideEdge(big, 3, 0, 0, 100, 0, false, 14);
    int smallOpen = AddSideEdge(small, 0, 0, 0, 0, 0, true, 20);
    int lowOpen = AddSideEdge(low, 1, 0, 0, 0, 0, true, 30);
    for (int side : {0, 1}) AddSideEdge(big, side, 0, 0, 0, 0, false, 40u + uint32_t(side));
    map->RebuildEdges();
    ExpectConsistent();
    EXPECT_EQ(map->GetEdge(bigOpen)->pairedEdge, smallOpen);
    EXPECT_EQ(map->GetEdge(bigLow)->pairedEdge, lowOpen);
    EXPECT_EQ(map->GetRect(big)->region, map->GetRect(small)->region);
    EXPECT_EQ(map->GetRect(big)->region, map->GetRect(low)->region);
    EXPECT_EQ(map->GetEdge(EdgeOf(12))->pairedEdge, -1);
}
