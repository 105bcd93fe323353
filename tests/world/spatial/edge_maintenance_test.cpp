#include <cstring>
#include <vector>

#include "../regions/room_maps.h"
#include "world/spatial/rect_edges.h"

namespace {

std::vector<uint8_t> Blob(const ZWEdge& e, uint32_t* w, uint32_t* r) {
    *w = *r = 0;
    if (!e.dataBlock) return {};
    ZWEdgeBlobHeader h;
    std::memcpy(&h, e.dataBlock, sizeof(h));
    *w = h.width, *r = h.height;
    const uint8_t* b = static_cast<const uint8_t*>(e.dataBlock) + sizeof(h);
    return std::vector<uint8_t>(b, b + size_t(h.width) * h.height);
}

}  // namespace

TEST_F(RoomMapFixture, RemovingAnEdgeMovesTheLastWithItsChainAndTwin) {
    const int joins[] = {1, 1};
    BuildRow(joins, 3);
    ExpectConsistent();
    struct Case {
        const char* name;
        bool last;
    } cases[] = {{"last edge only unlinks", true}, {"middle edge takes the last", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = map->GetEdgeCount();
        // The last edge is room 2's side 3; the open side 0 of room 1 has a twin.
        int victim = c.last ? n - 1 : EdgeOf(1004);
        uint32_t gone = map->GetEdge(victim)->uid, lastUid = map->GetEdge(n - 1)->uid;
        ASSERT_EQ(map->RemoveEdge(1, victim), 1);
        EXPECT_EQ(map->GetEdgeCount(), n - 1);
        EXPECT_EQ(UidTableFind(kUidEdge, 1, gone), -1);
        if (!c.last) {
            EXPECT_EQ(map->GetEdge(victim)->uid, lastUid);
            EXPECT_EQ(map->GetEdge(EdgeOf(1003))->pairedEdge, -1);  // the twin of the removed edge
        }
        ExpectConsistent();
    }
    EXPECT_EQ(map->RemoveEdge(1, 999), 0);
}

TEST_F(RoomMapFixture, SplitEdgeDividesSpanAndDataBlock) {
    int r = AddRoom(0, 0, 200, 200, 0, 200, 1);
    struct Case {
        const char* name;
        int vertical;
        float at, length, height;
        uint32_t w, rows;
        uint32_t newW, newRows, oldW, oldRows;
    } cases[] = {
        {"along, length to the corner", 0, 150, 0, 0, 10, 2, 1, 2, 9, 2},
        {"along, under 99 units moves no bytes", 0, 50, 150, 0, 10, 2, 0, 2, 10, 2},
        {"by height", 1, 150, 0, 0, 3, 4, 3, 1, 3, 3},
        {"negative sizes drop both blocks", 0, 2000, 0, 0, 10, 2, 0, 0, 0, 0},
    };
    uint32_t uid = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int e = AddSideEdge(r, 1, 10, c.length, 5, c.height, false, ++uid);
        map->GetEdge(e)->flags = 0x30;
        std::vector<uint8_t> bytes(size_t(c.w) * c.rows);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k);
        map->GetEdge(e)->SetDataBlob(c.w, c.rows, bytes.data());
        int n = map->SplitEdge(1, e, c.vertical, c.at, ++uid);
        ASSERT_GE(n, 0);
        const ZWEdge* o = map->GetEdge(e);
        const ZWEdge* s = map->GetEdge(n);
        EXPECT_EQ(UidTableFind(kUidEdge, 1, uid), n);
        EXPECT_EQ(s->flags, 0x30u);
        EXPECT_EQ(s->side, 1);
        if (c.vertical) {
            EXPECT_FLOAT_EQ(s->baseOffset, 5);
            EXPECT_FLOAT_EQ(s->height, c.at);
            EXPECT_FLOAT_EQ(o->baseOffset, 5 + c.at);
            EXPECT_FLOAT_EQ(o->height, 0);
        } else {
            EXPECT_FLOAT_EQ(s->offset, 10);
            EXPECT_FLOAT_EQ(s->length, c.at);
            EXPECT_FLOAT_EQ(o->offset, 10 + c.at);
            EXPECT_FLOAT_EQ(o->length, c.length == 0 ? 0 : c.length - c.at);
        }
        uint32_t w, rows;
        std::vector<uint8_t> got = Blob(*s, &w, &rows);
        EXPECT_EQ(w * rows, c.newW * c.newRows);
        if (w != 0 && rows != 0) {
            EXPECT_EQ(w, c.newW);
            EXPECT_EQ(rows, c.newRows);
        }
        std::vector<uint8_t> kept = Blob(*o, &w, &rows);
        EXPECT_EQ(w * rows, c.oldW * c.oldRows);
        if (!got.empty() && !kept.empty()) {
            EXPECT_EQ(got[0], c.vertical ? 0 : uint8_t(c.oldW));
            EXPECT_EQ(c.vertical ? kept[0] : kept[c.oldW], uint8_t(c.w));
        }
    }
    // A uid already in use gives way to a generated one.
    int e = AddSideEdge(r, 0, 0, 0, 0, 0, false, 900);
    int n = map->SplitEdge(1, e, 0, 50, 900);
    EXPECT_GE(map->GetEdge(n)->uid, kZWFirstGeneratedEdgeUid);
    ExpectConsistent();
}

TEST_F(RoomMapFixture, FindEdgeAcrossSkipsPartialLinksAndEmptySpace) {
    const int joins[] = {1};
    BuildRow(joins, 2);
    EXPECT_EQ(map->FindEdgeAcross(EdgeOf(1002)), EdgeOf(1004));
    EXPECT_EQ(map->FindEdgeAcross(EdgeOf(1000)), -1);  // nothing beyond the row
    map->GetEdge(EdgeOf(1004))->linkWord = 0;
    map->GetEdge(EdgeOf(1004))->assetLink2 = -1;
    EXPECT_EQ(map->FindEdgeAcross(EdgeOf(1002)), -1);
    map->GetEdge(EdgeOf(1004))->assetRef = 0;  // a door in that wall: the edge across is there again
    EXPECT_EQ(map->FindEdgeAcross(EdgeOf(1002)), EdgeOf(1004));
}

TEST_F(RoomMapFixture, EdgeLinksApplyToWallSegmentsAndPairRecordsAttach) {
    // Rooms with uids 9 and 4: the segment between them is oriented from the smaller uid.
    AddRoom(0, 0, 200, 200, 0, -200, 9);
    AddRoom(200, 0, 400, 200, 0, -200, 4);
    ZWAreaHeader* h = map->CurrentHeader();
    auto link = [&](int32_t p0, int32_t p1, uint32_t extra) {
        ZWEdgeLink* l = h->edgeLinks.PushBack();
        l->rectUidA = 4, l->rectUidB = 9;
        l->properties[0] = p0, l->properties[1] = p1, l->properties[2] = -999, l->properties[3] = -999;
        l->extraWord = extra;
        return h->edgeLinks.Count() - 1;
    };
    int quiet = link(-999, -999, 0xFFFFFFFFu);
    map->RebuildWallSegments(1);
    ASSERT_GT(h->wallSegmentCount, 0);
    int shared = -1;
    for (int i = 0; i < h->wallSegmentCount; ++i)
        if (h->wallSegments[i].rectB != -1) shared = i;
    ASSERT_GE(shared, 0);
    const ZWWallSegment& s = h->wallSegments[shared];
    EXPECT_EQ(map->GetRect(s.rectA)->uid, 4u);
    EXPECT_EQ(s.orientation, 1);  // the piece lies on the low-x side of the uid-4 room after the swap
    EXPECT_EQ(s.appliedLink, quiet);
    EXPECT_EQ(h->edgeLinks.At(quiet)->appliedSegment, shared);
    const int32_t defaults[4] = {0, 0, -1, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.properties[k], defaults[k]);

    int loud = link(-1, 7, 3);
    map->ApplyEdgeLinks(1);
    EXPECT_EQ(h->edgeLinks.At(quiet)->appliedSegment, -1);  // detached by the later link
    EXPECT_EQ(h->wallSegments[shared].appliedLink, loud);
    EXPECT_EQ(h->wallSegments[shared].properties[0], -1);
    EXPECT_EQ(h->wallSegments[shared].properties[1], 7);
    EXPECT_EQ(h->wallSegments[shared].extraWord, 3u);

    // Pair records: (4, 9) takes the first slot, (9, 4) the second; a zero size ends the list.
    const uint32_t words[] = {12, 4, 9, 16, 9, 4, 77, 0, 4, 9};
    h->pairList.Init(4);
    for (uint32_t w : words) h->pairList.PushBackValue(w);
    map->AttachPairRecords();
    EXPECT_EQ(h->wallSegments[shared].attached[0], 0);
    EXPECT_EQ(h->wallSegments[shared].attached[1], 12);
    EXPECT_EQ(FindLinkEntry(h->pairList, 9, 4), 12);
    EXPECT_EQ(FindLinkEntry(h->pairList, 1, 2), -1);
    h->pairList.Free();
}
