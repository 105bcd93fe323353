#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/exports/item_exports.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "models/instances/model_markers.h"
#include "models/instances/model_transforms.h"
#include "world/game_map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"
#include "tests/editorlink/demo_act_map.h"
#include "tests/models/model_fixture.h"

namespace {

std::vector<std::vector<uint8_t>> g_sent;
int g_loggedIn = 1;
void Capture(const void* m, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(m);
    g_sent.emplace_back(b, b + n);
}
int LoggedIn() { return g_loggedIn; }


// The demo act as the live map, with two connected-content items in the first rectangle's region. The map's uid
// tables are process-wide, so a second copy of the act is loaded once the first is gone.
class ItemExports : public ::testing::Test {
protected:
    void SetUp() override {
        SetCommitPlayArea(0);
        g_sent.clear();
        g_loggedIn = 1;
        saved = g_ZWItemCommitSink;
        g_ZWItemCommitSink = {Capture, LoggedIn};
        Load();
    }
    void Load() {
        live = LoadDemoActMap();
        ASSERT_TRUE(live);
        ASSERT_EQ(GetLiveMap(), live.get());
        const ZWRect* r = live->GetRect(0);
        centre = Vec4{(r->x1 + r->x2) / 2, (r->y1 + r->y2) / 2, r->base - 50, 0};
        Apply(*live, CommitAddConnectedContent(0, 0, 0, centre, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 0, 2691, 100.0f));
        Apply(*live, CommitAddConnectedContent(0, 0, 0, Vec4{centre.x + 200, centre.y, centre.z, 0},
                                               Vec4{-1, 0, 0, 0}, Vec4{0, 1, 0, 0}, 0, 2692, 100.0f));
        ZWRegion* region = live->GetRegion(live->GetRectRegion(0));
        ASSERT_NE(region, nullptr);
        for (uint32_t uid : {2691u, 2692u}) region->connectedContent.PushBack(live->FindIndexByUid(kUidConnectedContent, uid));
    }
    void TearDown() override {
        g_ZWItemCommitSink = saved;
        SetCommitPlayArea(-2);
        live->ClearContents();
    }
    static void Apply(ZWMap& m, const ZWMessage& message) { ApplyCommitMessage(m, message.data(), message.size()); }
    ZWConnectedContent* Item(ZWMap& m, uint32_t uid) {
        return m.GetConnectedContent(m.FindIndexByUid(kUidConnectedContent, uid));
    }
    std::unique_ptr<QenMap> live;
    ZWItemCommitSink saved = {};
    Vec4 centre = {};
};

TEST_F(ItemExports, CommitsFromMovedItemsMakeASecondCopyEqual) {
    const uint32_t lightUid = live->m_lights.At(0, 0)->uid;
    const uint32_t contentUid = live->GetContent(0)->uid;
    const float lightAt[4] = {10, 20, -250, 0}, contentAt[4] = {30, 40, -120, 0};
    const float far[4] = {centre.x, centre.y + 500, centre.z, 0};
    ASSERT_EQ(ZWMapSetItemPosition(lightUid, kUidLight, 0, lightAt, nullptr, nullptr, 0), 1);
    ASSERT_EQ(ZWMapSetItemPosition(contentUid, kUidContent, 0, contentAt, nullptr, nullptr, 0), 1);
    int moved = 0;
    ASSERT_EQ(ZWMapSetItemPosition(2692, kUidConnectedContent, 3, far, far, &moved, 0), 1);
    EXPECT_EQ(moved, 1);
    const struct {
        uint32_t uid;
        int table;
        uint32_t id;
        uint32_t payload;
    } cases[] = {{lightUid, kUidLight, 0x40000116u, 100}, {contentUid, kUidContent, 0x4000010Au, 52},
                 {2692, kUidConnectedContent, 0x40000207u, 60}};
    std::vector<std::vector<uint8_t>> commits;
    for (const auto& c : cases) {
        g_sent.clear();
        ASSERT_EQ(ZWMapCommitItemChange(c.uid, c.table, 0, 0), 1) << c.id;
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(CommitKind(LoadLE32(g_sent[0].data())), c.id);
        EXPECT_EQ(LoadLE32(g_sent[0].data() + 4), c.payload);
        commits.push_back(g_sent[0]);
    }
    const ZWLight edited = *live->m_lights.At(0, 0);
    const ZWContent editedContent = *live->GetContent(0);
    const ZWConnectedContent editedItem = *Item(*live, 2692);

    // The commits applied to a second copy of the act make it the same.
    live->ClearContents();
    live.reset();
    Load();
    for (const auto& m : commits) Apply(*live, m);
    const ZWLight* b = live->m_lights.At(0, 0);
    EXPECT_EQ(std::memcmp(&edited.position, &b->position, sizeof b->position), 0);
    EXPECT_EQ(std::memcmp(edited.Colour(), b->Colour(), 16), 0);
    EXPECT_EQ(std::memcmp(edited.values5, b->values5, 32), 0);
    EXPECT_EQ(edited.radius, b->radius);
    EXPECT_EQ(edited.innerRadius, b->innerRadius);
    EXPECT_EQ(editedContent.position.z, live->GetContent(0)->position.z);
    EXPECT_EQ(std::memcmp(&editedContent.orientationA, &live->GetContent(0)->orientationA, 12), 0);
    EXPECT_EQ(editedContent.flags, live->GetContent(0)->flags) << "the flags word rides along";
    EXPECT_EQ(std::memcmp(&editedItem.position, &Item(*live, 2692)->position, 16), 0);
    EXPECT_EQ(editedItem.words2[3], Item(*live, 2692)->words2[3]);

    // Combinations that send nothing answer the index; a missing uid -1; before the login 0.
    EXPECT_EQ(ZWMapCommitItemChange(contentUid, kUidContent, 0, 1), 0) << "index 0";
    EXPECT_EQ(ZWMapCommitItemChange(lightUid, kUidLight, 0, 1), 1);
    EXPECT_EQ(ZWMapCommitItemChange(0xABCDEFu, kUidLight, 0, 0), -1);
    g_loggedIn = 0;
    g_sent.clear();
    EXPECT_EQ(ZWMapCommitItemChange(lightUid, kUidLight, 0, 0), 0);
    EXPECT_EQ(ZWMapCommitItemColour(lightUid, kUidLight, 0, 0), 0);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(ZWMapGetItemSize(0xABCDEFu, kUidLight), 500.0f);
}

// An edge part is placed at the middle of its two end points (its start at the bottom, its end at the top) and
// measures half the distance between them.
// A content item measures by its asset's largest extent, the asset its reference names (whatever the item's cached
// pointer holds); an asset without extents, or an item without an asset, measures 500.
TEST_F(ItemExports, AContentItemMeasuresByTheAssetItsReferenceNames) {
    ZWContent* c = live->GetContent(0);
    ASSERT_NE(c, nullptr);
    ZWAsset* a = live->GetAssetOfKind(5, c->assetRef);
    ASSERT_NE(a, nullptr);
    const float kept[3] = {a->size[0], a->size[1], a->size[2]};
    const ZWAsset* cached = c->assetCache;
    const int32_t reference = c->assetRef;
    a->size[0] = 40.0f, a->size[1] = 120.0f, a->size[2] = 60.0f;
    c->assetCache = nullptr;
    EXPECT_EQ(ZWMapGetItemSize(c->uid, kUidContent), 120.0f);
    a->size[0] = a->size[1] = a->size[2] = 0.0f;
    EXPECT_EQ(ZWMapGetItemSize(c->uid, kUidContent), 500.0f);
    c->assetRef = -1;
    EXPECT_EQ(ZWMapGetItemSize(c->uid, kUidContent), 500.0f);
    c->assetRef = reference;
    c->assetCache = cached;
    std::memcpy(a->size, kept, sizeof kept);
}

TEST_F(ItemExports, AnEdgePartLiesAndMeasuresBetweenItsEndPoints) {
    ASSERT_GT(live->GetEdgeCount(), 0);
    int checked = 0;
    for (int i = 0; i < live->GetEdgeCount(); ++i) {
        const ZWEdge* e = live->GetEdge(i);
        Vec3 low, high;
        if (!e || !e->uid || !e->GetEndpoints(low, high) || live->FindIndexByUid(kUidEdge, e->uid) != i) continue;
        float at[4] = {};
        ASSERT_EQ(ZWMapGetItemPosition(e->uid, kUidEdge, 0, at), 1);
        EXPECT_FLOAT_EQ(at[0], (low.x + high.x) * 0.5f);
        EXPECT_FLOAT_EQ(at[1], (low.y + high.y) * 0.5f);
        EXPECT_FLOAT_EQ(at[2], (low.z + high.z) * 0.5f) << "half way up the part";
        EXPECT_FLOAT_EQ(ZWMapGetItemSize(e->uid, kUidEdge), 0.5f * Vec3Length(Vec3Sub(high, low)));
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(ZWMapGetItemSize(0xFEEDu, kUidEdge), 500.0f) << "no such part";
}

TEST_F(ItemExports, ConnectedEndsSnapWithinFortyUnitsAndStretchWhenDragged) {
    // Item 2691 spans centre +-50 along x; item 2692 (axis -x) spans centre + 150 .. 250.
    const struct {
        float gap;
        bool snaps;
    } cases[] = {{39.0f, true}, {41.0f, false}};
    for (const auto& c : cases) {
        // 2692's end 1 (its low-x end, axis -x) c.gap units past 2691's end 1.
        const float at[4] = {centre.x + 50 + c.gap + 50, centre.y, centre.z, 0};
        ASSERT_EQ(ZWMapSetItemPosition(2692, kUidConnectedContent, 3, at, at, nullptr, 0), 1);
        float end[4] = {}, other[4] = {};
        ZWMapGetItemPosition(2692, kUidConnectedContent, 1, end);
        ZWMapGetItemPosition(2691, kUidConnectedContent, 1, other);
        if (c.snaps)
            EXPECT_NEAR(end[0], other[0], 1e-3f) << c.gap;
        else
            EXPECT_NEAR(end[0] - other[0], c.gap, 1e-3f) << c.gap;
    }
    // Dragging end 2 of 2691 onto 2692's end 2 stretches it: the length grows and the centre moves half way.
    // 2692 spans centre + 10 .. 110 with its end 2 at + 10; 2691 (axis -x) is dragged to end 10 short of it.
    const float other[4] = {centre.x + 60, centre.y, centre.z, 0};
    ZWMapSetItemPosition(2692, kUidConnectedContent, 3, other, other, nullptr, 1);
    Item(*live, 2692)->vectors[0] = Vec4{1, 0, 0, 0};
    Item(*live, 2691)->vectors[0] = Vec4{-1, 0, 0, 0};
    const float dragged[4] = {centre.x - 50, centre.y, centre.z, 0};
    ASSERT_EQ(ZWMapSetItemPosition(2691, kUidConnectedContent, 2, dragged, dragged, nullptr, 0), 1);
    EXPECT_NEAR(ZWMapGetItemSize(2691, kUidConnectedContent), 110.0f, 1e-3f);
    float mid[4] = {}, end2[4] = {};
    ZWMapGetItemPosition(2691, kUidConnectedContent, 0, mid);
    ZWMapGetItemPosition(2691, kUidConnectedContent, 2, end2);
    EXPECT_NEAR(mid[0], centre.x - 45, 1e-3f);
    EXPECT_NEAR(end2[0], centre.x + 10, 1e-3f);
}

}  // namespace

namespace {

// The demo act live, and three published model instances made region items of region 0: an edge part's (kind 3,
// its uid kept), content 0's and content 1's (kind 6, by index; content 1 flagged 0x100).
class RenderHighlight : public ModelTableTest {
protected:
    void SetUp() override {
        ModelTableTest::SetUp();
        map = LoadDemoActMap();
        ASSERT_TRUE(map);
        ASSERT_GE(map->GetContentCount(), 2);
        map->GetContent(1)->flags |= 0x100u;
        edge = MakeInstance(2), first = MakeInstance(1), second = MakeInstance(1);
        ZWRegion* r = map->GetRegion(0);
        ASSERT_NE(r, nullptr);
        r->AppendItem(3, edge, 777);
        r->AppendItem(6, first, 0);
        r->AppendItem(6, second, 1);
        SetModelInstancePartTint(first, 0, 255, 51, 0, 1);
    }
    void TearDown() override {
        map->ClearContents();
        map.reset();
        ModelTableTest::TearDown();
    }
    const float* Tint(ModelInstanceHandle h, int part = 0) {
        return ResolveModelInstance(h)->parts[part].render.material.colour;
    }
    std::unique_ptr<QenMap> map;
    ModelInstanceHandle edge = 0, first = 0, second = 0;
};

TEST_F(RenderHighlight, TheItemsModelsLightUpAndTheOneBeforeGetsItsStoredTintBack) {
    const uint32_t contentUid = map->GetContent(0)->uid;
    const uint32_t counter = ResolveModelInstance(first)->parts[0].render.material.changeCounter;
    ZWSetRenderHighlight(0, contentUid);
    EXPECT_EQ(Tint(first)[0], 4.0f);
    EXPECT_EQ(Tint(first)[3], 1.0f);
    EXPECT_GT(ResolveModelInstance(first)->parts[0].render.material.changeCounter, counter);
    EXPECT_EQ(Tint(second)[0], 1.0f) << "flagged content shows as such";
    EXPECT_EQ(Tint(second)[2], 1.0f);
    EXPECT_EQ(Tint(second)[3], 0.5f);
    EXPECT_NE(Tint(edge)[0], 4.0f);

    ZWSetRenderHighlight(0, 777);
    for (int part : {0, 1}) EXPECT_EQ(Tint(edge, part)[0], 4.0f) << "every part of the edge part's model";
    EXPECT_NEAR(Tint(first)[0], 1.0f, 1e-6f) << "content 0 is back to its stored colour bytes";
    EXPECT_NEAR(Tint(first)[1], 0.2f, 1e-6f);
    EXPECT_EQ(Tint(first)[3], 0.0f);
    EXPECT_EQ(ZWHighlightedUid(), 777u);

    ZWSetRenderHighlight(-1, contentUid);
    EXPECT_EQ(ZWHighlightedUid(), 777u) << "region -1 does nothing";
    EXPECT_EQ(Tint(edge)[0], 4.0f);
}

TEST_F(RenderHighlight, RectanglesAndTheMeshersEdgeModelsLightUpByTheUidTheirItemsKeep) {
    const ModelInstanceHandle floor = MakeInstance(1), wall = MakeInstance(1);
    ZWRegion* r = map->GetRegion(0);
    for (auto [kind, handle, uid] : {std::tuple{4u, floor, 501u}, std::tuple{1u, wall, 502u}}) {
        ZWRegionItem* item = r->items.At(r->AppendItem(kind, handle, 0));
        ASSERT_NE(item, nullptr);
        item->userWords[kZWRegionItemOwnerUidWord] = uid;
    }
    ZWSetRenderHighlight(0, 501);
    EXPECT_EQ(Tint(floor)[0], 4.0f);
    EXPECT_NE(Tint(wall)[0], 4.0f);
    ZWSetRenderHighlight(0, 502);
    EXPECT_EQ(Tint(wall)[0], 4.0f);
    EXPECT_NE(Tint(floor)[0], 4.0f) << "the rectangle's model gets its stored tint back";
}

TEST_F(RenderHighlight, ExtrasAreTheMarkersOfTheItemsModelsInWorldSpaceWhileBitZeroIsSet) {
    const ModelMarker markers[2] = {{{1, 2, 3, 1}, {0, 0, -1, 0}}, {{0, 0, 0, 1}, {1, 0, 0, 0}}};
    ASSERT_EQ(SetModelInstanceMarkers(edge, markers, 2), 1);
    ASSERT_EQ(SetModelInstancePosition(edge, {100, 0, 0, 1}), 1);
    ZWRenderHighlightExtras(0, 777, 1);
    std::vector<ZWHighlightLine> lines = ZWHighlightExtraLines();
    ASSERT_EQ(lines.size(), 2u);
    const float expected[2][2][3] = {{{101, 2, 3}, {101, 2, -7}}, {{100, 0, 0}, {110, 0, 0}}};
    for (int l = 0; l < 2; ++l)
        for (int end = 0; end < 2; ++end) {
            const Vec3& p = lines[size_t(l)].points[end];
            EXPECT_NEAR(p.x, expected[l][end][0], 1e-4f) << l << " " << end;
            EXPECT_NEAR(p.y, expected[l][end][1], 1e-4f) << l << " " << end;
            EXPECT_NEAR(p.z, expected[l][end][2], 1e-4f) << l << " " << end;
        }
    EXPECT_EQ(ZWHighlightExtrasUid(), 777u);

    struct Case {
        const char* what;
        int region;
        uint32_t uid;
        int flags;
    } cases[] = {
        {"bit 0 clear", 0, 777, 2},
        {"region -1", -1, 777, 1},
        {"a model without markers", 0, map->GetContent(0)->uid, 1},
        {"a uid no item has", 0, 12345, 1},
    };
    for (const Case& c : cases) {
        ZWRenderHighlightExtras(0, 777, 1);
        ZWRenderHighlightExtras(c.region, c.uid, c.flags);
        EXPECT_TRUE(ZWHighlightExtraLines().empty()) << c.what << ": the call's lines replace those before";
        EXPECT_EQ(ZWHighlightExtrasUid(), c.uid) << c.what;
    }
}

// The host's thread writes the markers and the extras while the frame's render reads the lines.
TEST_F(RenderHighlight, TheHostWritesTheExtrasWhileTheFrameDrawsThem) {
    const ModelMarker markers[2] = {{{1, 2, 3, 1}, {0, 0, -1, 0}}, {{0, 0, 0, 1}, {1, 0, 0, 0}}};
    std::atomic<bool> bad{false};
    std::thread host([&] {
        for (int k = 0; k < 2000; ++k) {
            SetModelInstanceMarkers(edge, markers, k % 3);
            ZWRenderHighlightExtras(0, 777, k & 1);
        }
    });
    for (int k = 0; k < 2000; ++k) {
        const size_t n = ZWHighlightExtraLines().size();
        if (n > 2 || GetModelInstanceMarkers(edge).size() > 2) bad = true;
    }
    host.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(ZWHighlightExtrasUid(), 777u);
}

}  // namespace
