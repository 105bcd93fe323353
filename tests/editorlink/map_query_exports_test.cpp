#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/export_table.h"
#include "editorlink/exports/map_query_exports.h"
#include "game/acts.h"
#include "game/editor_words.h"
#include "world/game_map.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"
#include "tests/editorlink/demo_act_map.h"

namespace {

// The exports read the demo act as the live map.
class MapQueryExports : public ::testing::Test {
protected:
    void SetUp() override {
        map = LoadDemoActMap();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(GetLiveMap(), map.get());
    }
    void TearDown() override {
        g_ZWRegionDisplayFlags = 0;
        g_ZWHiddenEdgeDisplay = 0;
        map->ClearContents();
    }
    std::unique_ptr<QenMap> map;
};

TEST_F(MapQueryExports, EachRecordReadsAsTheMapHoldsIt) {
    ASSERT_GT(map->GetRectCount(), 0);
    EXPECT_EQ(ZWMapGetArea(), 0);
    EXPECT_EQ(ZWMapGetRectangleCount(), map->GetRectCount());
    for (int i = 0; i < map->GetRectCount(); ++i) {
        const ZWRect* r = map->GetRect(i);
        EXPECT_EQ(ZWMapGetRectangleUid(i), r->uid);
        EXPECT_EQ(ZWMapGetIndexFromUid(r->uid, kUidRect), i);
        EXPECT_EQ(ZWMapGetRectangleAsset(i, 1), r->assetRef[1]);
        EXPECT_EQ(ZWMapGetRectangleRegion(i), r->region);
        float a[4] = {}, b[4] = {};
        ASSERT_EQ(ZWMapGetRectangleVectors(i, a, b), 1);
        EXPECT_EQ(a[2], r->top);
        EXPECT_EQ(b[0], r->x2);
        const float centre[4] = {(r->x1 + r->x2) / 2, (r->y1 + r->y2) / 2, (r->top + r->base) / 2, 0};
        const int at = ZWMapRectAtPoint(centre);
        ASSERT_GE(at, 0);
        EXPECT_EQ(ZWMapRegionAtPoint(centre), map->GetRectRegion(at));
    }
    EXPECT_EQ(ZWMapGetEdgeCount(), map->GetEdgeCount());
    EXPECT_EQ(ZWMapGetEdgeCountForArea(0), map->GetEdgeCount());
    for (int i = 0; i < map->GetEdgeCount(); ++i) {
        EXPECT_EQ(ZWMapGetEdgeUid(i), map->GetEdge(i)->uid);
        EXPECT_EQ(ZWMapGetEdgeParent(i), map->GetEdge(i)->rectIndex);
        float s[4] = {}, e[4] = {};
        EXPECT_EQ(ZWMapGetEdgeVectors(i, s, e), ZWMapGetEdgeVectorsForArea(0, i, s, e));
        Vec3 low, high;
        if (map->GetEdge(i)->GetEndpoints(low, high)) {
            EXPECT_EQ(s[0], low.x);
            EXPECT_EQ(s[1], low.y);
            EXPECT_EQ(s[2], low.z);
            EXPECT_EQ(e[0], high.x);
            EXPECT_EQ(e[1], high.y);
            EXPECT_EQ(e[2], high.z) << "the end point at the top";
        }
    }
    ASSERT_GT(map->GetContentCount(), 0);
    for (int i = 0; i < map->GetContentCount(); ++i) {
        EXPECT_EQ(ZWMapGetContentUid(i), map->GetContent(i)->uid);
        float p[4] = {}, a[4] = {}, b[4] = {};
        ASSERT_EQ(ZWMapGetContentPosition(i, p), 1);
        EXPECT_EQ(p[1], map->GetContent(i)->position.y);
        ASSERT_EQ(ZWMapGetContentOrientation(i, a, b), 1);
        EXPECT_EQ(b[2], map->GetContent(i)->orientationB.z);
    }
    ASSERT_GT(map->m_lights.count[0], 0);
    for (int i = 0; i < map->m_lights.count[0]; ++i) {
        const ZWLight* l = map->m_lights.At(0, i);
        EXPECT_EQ(ZWMapGetLightUid(i), l->uid);
        float p[4] = {};
        ASSERT_EQ(ZWMapGetLightPos(i, p), 1);
        EXPECT_EQ(p[0], l->position.x);
        EXPECT_EQ(ZWMapGetLightSize(i), l->radius);
    }
    int mapWideLights = 0;
    if (ZWRegion* r = map->GetRegion(-1)) mapWideLights = r->lights.Count();
    EXPECT_EQ(ZWMapGetRegionLightCount(-1), mapWideLights);
    EXPECT_EQ(ZWMapGetRegionLightCount(map->GetRegionCount()), 0);
}

TEST_F(MapQueryExports, IndexesOutsideTheirArraysAreNotFound) {
    float v[4] = {7, 7, 7, 7};
    for (int bad : {-1, 1 << 20}) {
        EXPECT_EQ(ZWMapGetLightUid(bad), 0u);
        EXPECT_EQ(ZWMapGetLightPos(bad, v), 0);
        EXPECT_EQ(ZWMapGetLightRGB(bad), 0u);
        ZWMapSetLightRGB(bad, 0x123456);
        EXPECT_EQ(ZWMapGetContentUid(bad), 0u);
        EXPECT_EQ(ZWMapGetConnectedContentPosition(bad, v, 1), 0);
        EXPECT_EQ(ZWMapGetEdgeParent(bad), -1);
        EXPECT_EQ(ZWMapGetEdgeAsset(bad), -1);
        EXPECT_EQ(ZWMapGetRectangleAsset(bad, 0), -1);
        EXPECT_EQ(ZWMapGetRectangleRegion(bad), -1);
        EXPECT_EQ(ZWMapGetRegionLightIndex(-1, bad), -1);
        EXPECT_EQ(ZWMapGetEdgeCountForArea(bad), 0);
    }
    EXPECT_EQ(ZWMapGetRectangleAsset(0, 2), -1);
    EXPECT_EQ(v[0], 7.0f);
    EXPECT_EQ(ZWMapGetIndexFromUid(0xFFFFFFFFu, kUidRect), -1);
}

TEST_F(MapQueryExports, LightColoursAndDisplaySwitchesRoundTrip) {
    EditorRefreshRequests[1] = 0;
    ZWMapSetLightRGB(0, 0x00FF8000u);
    EXPECT_EQ(ZWMapGetLightRGB(0), 0xFFFF8000u);
    EXPECT_EQ(EditorRefreshRequests[1], 1);
    ZWMapSetLightIntensity(0, 2.5f);
    EXPECT_EQ(ZWMapGetLightIntensity(0), 2.5f);
    EXPECT_EQ(ZWMapGetLightRGB(0), 0xFFFF8000u) << "the intensity leaves the colour";
    EXPECT_EQ(map->m_lights.At(0, 0)->savedColour[3], 2.5f);

    ZWMapSetConnectedContentDisplay(1);
    EXPECT_EQ(ZWMapGetConnectedContentDisplay(), 4);
    EXPECT_EQ(ZWMapGetContentDisplay(), 0);
    ZWMapSetContentDisplay(1);
    ZWMapSetConnectedContentDisplay(0);
    EXPECT_EQ(map->m_editorPicking.displayFlags, 1u);
    ZWMapSetHiddenEdgeDisplay(5);
    EXPECT_EQ(ZWMapGetHiddenEdgeDisplay(), 1);
}

TEST_F(MapQueryExports, ARegionsModelsAreItsItemsInUseUpToTheCapacity) {
    ZWRegion* region = map->GetRegion(0);
    ASSERT_NE(region, nullptr);
    const int first = region->AppendItem(4, 71, 0);
    region->AppendItem(5, 72, 0);
    region->AppendItem(3, 73, 0);
    region->items.At(first)->value = 0;  // released
    uint32_t handles[8] = {};
    const int n = ZWMapGetRegionModels(0, handles, 8);
    std::vector<uint32_t> listed(handles, handles + n);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 71u), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 72u), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 73u), 1);
    EXPECT_EQ(ZWMapGetRegionModels(0, handles, 1), 1);
    for (int r : {-1, map->GetRegionCount()}) EXPECT_EQ(ZWMapGetRegionModels(r, handles, 8), 0);
    EXPECT_EQ(ZWMapGetRegionModels(0, nullptr, 8), 0);
}

TEST(ExportTable, NamesEveryExportOnce) {
    size_t count = 0;
    const ZWExportEntry* table = ZWExportTable(&count);
    ASSERT_EQ(count, 86u);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j) EXPECT_STRNE(table[i].name, table[j].name);
}

}  // namespace
