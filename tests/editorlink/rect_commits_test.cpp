#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/placed_commits.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "tests/support/regression_inputs.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/spatial/rect_edges.h"
#include "world/uid_table.h"

namespace {

// What an edit leaves of an area's floor plan: rectangles, edge parts and rectangle-pair records.
struct Plan {
    std::vector<std::vector<float>> rects;
    std::vector<std::vector<float>> edges;
    std::vector<std::vector<uint32_t>> pairs;
    bool operator==(const Plan&) const = default;
};

Plan Snapshot(ZWMap& map) {
    Plan p;
    for (int i = 0; i < map.GetRectCount(); ++i) {
        const ZWRect* r = map.GetRect(i);
        p.rects.push_back({float(r->uid), r->x1, r->y1, r->x2, r->y2, r->top, r->base, float(r->flags & 0xFFu),
                           float(r->assetRef[0]), float(r->assetRef[1]), float(r->dirtRef[0]), float(r->dirtRef[1]),
                           float(map.FindIndexByUid(kUidRect, r->uid))});
    }
    for (int i = 0; i < map.GetEdgeCount(); ++i) {
        const ZWEdge* e = map.GetEdge(i);
        p.edges.push_back({float(e->uid), float(e->rectIndex), float(e->side), e->offset, e->length, e->baseOffset,
                           e->height, float(e->assetRef), float(e->nextEdge)});
    }
    if (ZWAreaHeader* h = map.CurrentHeader())
        for (int i = 0; i < h->pairEdges.Count(); ++i) {
            const ZWRectPairEdge* pe = h->pairEdges.At(i);
            p.pairs.push_back({pe->uid, pe->uidA, pe->uidB, uint32_t(pe->firstA), uint32_t(pe->firstB),
                               uint32_t(pe->value), pe->word2});
        }
    return p;
}

class RectCommits : public ::testing::Test {
protected:
    void SetUp() override { Load(); }
    void TearDown() override {
        SetCommitPlayArea(-2);
        map->ClearContents();
    }
    void Load() {
        if (map) map->ClearContents();
        map.reset(new ZWMap);
        MapLoadActivating = 1;
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        SetCommitPlayArea(0);
    }
    // The plan after the commit, and after the same edit made through the map's own operations on a fresh load.
    void Compare(const char* name, const ZWMessage& commit, const std::function<void(ZWMap&)>& direct,
                 bool expectChange = true) {
        Load();
        const Plan before = Snapshot(*map);
        ASSERT_EQ(ApplyCommitMessage(*map, commit.data(), commit.size()), 1) << name;
        const Plan viaCommit = Snapshot(*map);
        Load();
        direct(*map);
        const Plan viaMap = Snapshot(*map);
        EXPECT_TRUE(viaCommit == viaMap) << name;
        EXPECT_EQ(!(viaCommit == before), expectChange) << name;
    }
    std::unique_ptr<ZWMap> map;
};

int Rect(ZWMap& m, uint32_t uid) { return m.FindIndexByUid(kUidRect, uid); }

TEST_F(RectCommits, EachEditMatchesTheMapsOwnOperations) {
    Compare("adjust", CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {1400, 400, 0, 0}), [](ZWMap& m) {
        ZWRect* r = m.GetRect(Rect(m, 3));
        r->x1 = 800, r->y1 = 0, r->x2 = 1400, r->y2 = 400;
        m.RebuildEdges();
    });
    Compare("add", CommitAddRectangle(0, {1200, 0, 0, 0}, {1600, 400, -300, 0}, 77), [](ZWMap& m) {
        const int i = m.AddRect(0, MakeVec3(1200, 0, 0), MakeVec3(1600, 400, -300));
        m.RebuildEdges();
        m.GetRect(i)->uid = 77;
        UidTableAdd(kUidRect, 77, i);
    });
    Compare("add with equal heights", CommitAddRectangle(0, {1200, 0, 5, 0}, {1600, 400, 5, 0}, 78), [](ZWMap& m) {
        const int i = m.AddRect(0, MakeVec3(1200, 0, 5), MakeVec3(1600, 400, 5));
        EXPECT_EQ(m.GetRect(i)->base, 0.0f);
        EXPECT_EQ(m.GetRect(i)->top, -300.0f);
        m.RebuildEdges();
        m.GetRect(i)->uid = 78;
        UidTableAdd(kUidRect, 78, i);
    });
    for (int mode : {0, 1}) {
        Compare(mode ? "delete with contents" : "delete alone", CommitDeleteRectangle(0, 2, mode), [mode](ZWMap& m) {
            m.DeleteRectWithContents(Rect(m, 2), uint32_t(mode));
            if (mode) m.RebuildEdges();
        });
    }
    Compare("delete in the payload's mode", CommitDeleteRectangle(0, 2, 1, true), [](ZWMap& m) {
        m.DeleteRectWithContents(Rect(m, 2), 1);
        m.RebuildEdges();
    });
    Compare("delete of an unknown uid", CommitDeleteRectangle(0, 999, 0), [](ZWMap&) {}, false);
    const uint32_t flags = 0x1;
    Compare("description", CommitSetRectDesc(0, 1, 5, 6, -200, 100), [](ZWMap& m) {
        ZWRect* r = m.GetRect(Rect(m, 1));
        r->assetRef[0] = 5, r->assetRef[1] = 6, r->base = 100, r->top = -200;
        m.RebuildEdges();
    });
    Compare("description with its flag word", CommitSetRectDesc(0, 1, 5, 6, 100, -200, &flags), [](ZWMap& m) {
        ZWRect* r = m.GetRect(Rect(m, 1));
        r->assetRef[0] = 5, r->assetRef[1] = 6, r->base = 100, r->top = -200, r->flags = 1;
        m.RebuildEdges();
    });
    for (uint32_t slot : {0u, 1u}) {
        Compare("dirt", CommitSetRectDirt(0, 1, slot, 44, 45), [slot](ZWMap& m) {
            ZWRect* r = m.GetRect(Rect(m, 1));
            r->dirtRef[slot] = 44, r->mappingFlags[slot] = 45;
        });
    }
    Compare("dirt in no slot", CommitSetRectDirt(0, 1, 2, 44, 45), [](ZWMap&) {}, false);
}

// A NaN or an infinity from the editor never reaches the floor plan (the act reader would refuse the map written
// after it, and the navigation mesh would be built from it): the commit is refused with a message and changes nothing.
TEST_F(RectCommits, NonFiniteCornersHeightsAndPointsAreRefusedWithAMessage) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const uint32_t uids[3] = {91, 92, 93};
    const struct {
        const char* name;
        ZWMessage commit;
    } cases[] = {
        {"adjust, NaN corner", CommitAdjustRectangle(0, 3, {800, nan, 0, 0}, {1400, 400, 0, 0})},
        {"adjust, infinite corner", CommitAdjustRectangle(0, 3, {800, 0, 0, 0}, {-inf, 400, 0, 0})},
        {"add, infinite corner", CommitAddRectangle(0, {1200, 0, 0, 0}, {1600, inf, -300, 0}, 77)},
        {"add, NaN height", CommitAddRectangle(0, {1200, 0, nan, 0}, {1600, 400, -300, 0}, 77)},
        {"set desc, NaN height", CommitSetRectDesc(0, 3, 0, 0, nan, -300.0f)},
        {"split, infinite point", CommitSplitRectangle(0, 3, {inf, 100, 0, 0}, 0, uids, 3)},
    };
    for (const auto& c : cases) {
        Load();
        const Plan before = Snapshot(*map);
        ConsoleCapture console;
        ASSERT_EQ(ApplyCommitMessage(*map, c.commit.data(), c.commit.size()), 1) << c.name;
        EXPECT_TRUE(Snapshot(*map) == before) << c.name;
        EXPECT_TRUE(console.Saw("refused: ")) << c.name;
        EXPECT_TRUE(console.Saw("is not a finite number")) << c.name;
        const std::vector<uint8_t> written = ZWSaveActData(*map);
        ZWMap again;
        EXPECT_EQ(ZWLoadActData(again, written.data(), written.size()).code, kZWMapDataOk) << c.name;
        again.ClearContents();
        map->SelectArea(0);
    }
}

TEST_F(RectCommits, SplitsTakeTheirUidBlockShortOrLong) {
    const uint32_t uids[6] = {101, 102, 103, 104, 105, 106};
    for (uint32_t axis : {0u, 1u}) {
        for (int count : {3, 6}) {
            Compare("split", CommitSplitRectangle(0, 1, {200, 200, 0, 0}, axis, uids, count), [&](ZWMap& m) {
                uint32_t block[6] = {101, 102, 103, 0, 0, 0};
                if (count == 6) block[3] = 104, block[4] = 105, block[5] = 106;
                m.SplitRect(Vec4{200, 200, 0, 0}, Rect(m, 1), int(axis), block, 6);
            });
        }
    }
}

TEST_F(RectCommits, EdgeDescriptionsAndEdgePartsFollowTheEdgeMode) {
    const uint32_t words[4] = {1, 2, 3, 4};
    // Computed-edge mode: a new pair record, sorted, and the rectangle of the description's uid a connector.
    Load();
    map->m_computedEdges = 1;
    auto m = CommitSetEdgeDesc(0x40000202u, 0, 3, 2, words, 1);
    ApplyCommitMessage(*map, m.data(), m.size());
    ZWAreaHeader* h = map->CurrentHeader();
    ASSERT_GT(h->pairEdges.Count(), 0);
    const ZWRectPairEdge* pe = h->pairEdges.At(map->FindIndexByUid(kUidEdgeLink, 1));
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->uidA, 2u);
    EXPECT_EQ(pe->uidB, 3u);
    EXPECT_EQ(pe->firstA, 1);
    EXPECT_EQ(pe->word2, 4u);
    EXPECT_TRUE(map->GetRect(Rect(*map, 1))->flags & 2u);
    // A zero rectangle uid changes nothing.
    const int pairs = h->pairEdges.Count();
    m = CommitSetEdgeDesc(0x40000202u, 0, 0, 2, words, 5);
    ApplyCommitMessage(*map, m.data(), m.size());
    EXPECT_EQ(h->pairEdges.Count(), pairs);
    // Any edge-part kind leaves the map in edge-part mode.
    m = CommitEdgePart(0x400003d8u, 0, 9001, 1, 2, 10, 100, 0, 0);
    ApplyCommitMessage(*map, m.data(), m.size());
    EXPECT_EQ(map->m_computedEdges, 0u);

    Compare("add edge part", CommitEdgePart(0x400003d8u, 0, 9001, 1, 2, 10, 100, 0, 0), [](ZWMap& m) {
        m.m_computedEdges = 0;
        const int i = m.AddEdge(0, Rect(m, 1), 2, 10, 100, 0, 0);
        m.GetEdge(i)->uid = 9001;
        UidTableAdd(kUidEdge, 9001, i);
        m.RebuildEdges();
    });
    Load();
    m = CommitEdgePart(0x400003d8u, 0, 9001, 1, 2, 10, 100, 0, 0);
    ApplyCommitMessage(*map, m.data(), m.size());
    const int e = map->FindIndexByUid(kUidEdge, 9001);
    ASSERT_GE(e, 0);
    // Update on its own rectangle keeps the side; a negative offset is stored as 0.
    m = CommitEdgePart(0x400003d9u, 0, 9001, 1, 3, -5, 50, 0, 0);
    ApplyCommitMessage(*map, m.data(), m.size());
    const ZWEdge* edge = map->GetEdge(map->FindIndexByUid(kUidEdge, 9001));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->side, 2);
    EXPECT_EQ(edge->offset, 0.0f);
    EXPECT_EQ(edge->length, 50.0f);
    // Paint: a grid the payload does not hold is refused; one it holds is taken.
    const uint8_t cells[6] = {1, 2, 3, 4, 5, 6};
    auto paint = CommitEdgePartPaint(0, 9001, 3, 2, cells);
    auto shortPaint = paint;
    StoreLE32(shortPaint.data() + 8 + 8, 3);  // rows 3: 9 cells, 8 bytes there
    ApplyCommitMessage(*map, shortPaint.data(), shortPaint.size());
    EXPECT_EQ(map->GetEdge(map->FindIndexByUid(kUidEdge, 9001))->dataBlock, nullptr);
    StoreLE32(shortPaint.data() + 8 + 4, 0x10000);
    StoreLE32(shortPaint.data() + 8 + 8, 0x10000);  // the product overflows 32 bits
    ApplyCommitMessage(*map, shortPaint.data(), shortPaint.size());
    EXPECT_EQ(map->GetEdge(map->FindIndexByUid(kUidEdge, 9001))->dataBlock, nullptr);
    ApplyCommitMessage(*map, paint.data(), paint.size());
    EXPECT_NE(map->GetEdge(map->FindIndexByUid(kUidEdge, 9001))->dataBlock, nullptr);
    // Rectangle uid 0xffffffff deletes the part.
    const int count = map->GetEdgeCount();
    m = CommitEdgePart(0x400003d9u, 0, 9001, 0xFFFFFFFFu, 0, 0, 0, 0, 0);
    ApplyCommitMessage(*map, m.data(), m.size());
    EXPECT_EQ(map->GetEdgeCount(), count - 1);
    EXPECT_LT(map->FindIndexByUid(kUidEdge, 9001), 0);
}

TEST_F(RectCommits, EdgeDirtAndWetBumpWriteTheRecordOfTheEdgeMode) {
    const uint32_t words[4] = {1, 2, 3, 4};
    const uint32_t spd = 0x3F000000u, envMod = 0x3F800000u, str = 0x40000000u, ttime = 0x40400000u;
    // Edge-description mode writes the description (table 2), edge-part mode the part (table 34).
    struct Case {
        const char* name;
        bool descMode;
        uint32_t uid, slot;
        int expectSlot;  // the record's slot written, -1 nothing
    } cases[] = {
        {"description side 0", true, 1, 0, 0},   {"description side 1", true, 1, 1, 1},
        {"description slot 2", true, 1, 2, -1},  {"unknown description", true, 77, 0, -1},
        {"part slot 0", false, 9001, 0, 0},      {"part slot 2", false, 9001, 2, 2},
        {"part slot 1", false, 9001, 1, -1},     {"unknown part", false, 77, 0, -1},
    };
    for (const Case& k : cases) {
        Load();
        auto m = CommitEdgePart(0x400003d8u, 0, 9001, 1, 2, 10, 100, 0, 0);
        ApplyCommitMessage(*map, m.data(), m.size());
        map->m_computedEdges = 1;
        m = CommitSetEdgeDesc(0x40000202u, 0, 3, 2, words, 1);
        ApplyCommitMessage(*map, m.data(), m.size());
        map->m_computedEdges = k.descMode ? 1u : 0u;
        ZWRectPairEdge* pe = map->CurrentHeader()->pairEdges.At(map->FindIndexByUid(kUidEdgeLink, 1));
        ZWEdge* e = map->GetEdge(map->FindIndexByUid(kUidEdge, 9001));
        ASSERT_TRUE(pe && e) << k.name;
        EXPECT_EQ(pe->wetBump[kWetClr], 0xFFFFFFu) << k.name;
        EXPECT_EQ(e->wetBump[kWetClr], 0xFFFFFFu) << k.name;
        const std::vector<uint32_t> descBefore(&pe->dirt[0][0], &pe->dirt[0][0] + 4);
        const std::vector<uint32_t> partBefore(e->words4, e->words4 + 4);

        m = CommitWords(0x40000259u, 0, {k.uid, k.slot, 0xD1u, 0xD2u});
        ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1) << k.name;
        std::vector<uint32_t> descWant = descBefore, partWant = partBefore;
        if (k.expectSlot >= 0) {
            std::vector<uint32_t>& want = k.descMode ? descWant : partWant;
            const int at = k.descMode ? 2 * k.expectSlot : k.expectSlot;
            want[at] = 0xD1u, want[at + 1] = 0xD2u;
        }
        EXPECT_EQ(std::vector<uint32_t>(&pe->dirt[0][0], &pe->dirt[0][0] + 4), descWant) << k.name;
        EXPECT_EQ(std::vector<uint32_t>(e->words4, e->words4 + 4), partWant) << k.name;

        // The wet-bump payload order (spd, envMod, str) lands in the block's own order.
        m = CommitWords(0x400003c7u, 0, {k.uid, spd, envMod, str, 0x123456u, 7u, ttime});
        ASSERT_EQ(ApplyCommitMessage(*map, m.data(), m.size()), 1) << k.name;
        const std::vector<uint32_t> block = {str, spd, envMod, 0x123456u, 7u, ttime};
        const std::vector<uint32_t> untouched = {0, 0, 0, 0xFFFFFFu, 0, 0};
        const bool found = k.uid != 77;
        EXPECT_EQ(std::vector<uint32_t>(pe->wetBump, pe->wetBump + 6), found && k.descMode ? block : untouched) << k.name;
        EXPECT_EQ(std::vector<uint32_t>(e->wetBump, e->wetBump + 6), found && !k.descMode ? block : untouched) << k.name;
        // A short payload changes nothing.
        m = CommitWords(0x400003c7u, 0, {k.uid, 0, 0, 0});
        ApplyCommitMessage(*map, m.data(), m.size());
        EXPECT_EQ(std::vector<uint32_t>(e->wetBump, e->wetBump + 6), found && !k.descMode ? block : untouched) << k.name;
    }
}

TEST_F(RectCommits, AConnectorCoveredByANewRectangleGoesAndItsUidFollows) {
    map->m_computedEdges = 1;
    // A thin connector along y between x 1200 and 1201, a pair record naming it.
    const int c = map->AddRect(0, MakeVec3(1200, 0, 0), MakeVec3(1201, 400, -300));
    ASSERT_GE(c, 0);
    map->GetRect(c)->uid = 50;
    map->GetRect(c)->flags |= 2u;
    UidTableAdd(kUidRect, 50, c);
    ZWRectPairEdge::Add(*map, 0, 3, 50, -1, -1, -1, 0);
    // Covering only its upper half shortens it.
    auto m = CommitAddRectangle(0, {1150, 200, 0, 0}, {1250, 400, -300, 0}, 60);
    ApplyCommitMessage(*map, m.data(), m.size());
    const ZWRect* conn = map->GetRect(Rect(*map, 50));
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->MinY(), 0.0f);
    EXPECT_EQ(conn->MaxY(), 200.0f);
    // Covering it whole deletes it; the pair record names the new rectangle.
    m = CommitAddRectangle(0, {1150, -10, 0, 0}, {1250, 500, -300, 0}, 61);
    ApplyCommitMessage(*map, m.data(), m.size());
    EXPECT_LT(Rect(*map, 50), 0);
    bool renamed = false;
    ZWAreaHeader* h = map->CurrentHeader();
    for (int i = 0; i < h->pairEdges.Count(); ++i) renamed |= h->pairEdges.At(i)->uidB == 61 || h->pairEdges.At(i)->uidA == 61;
    EXPECT_TRUE(renamed);
    EXPECT_GE(Rect(*map, 61), 0);
}

}  // namespace
