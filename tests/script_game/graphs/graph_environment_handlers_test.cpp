#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "script/game/graphs/graph_handlers.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// Elements on arena blocks over the demo act; every owner routine records the row it is handed.
class GraphEnvironmentHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectAreaQuiet(0);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        routed = 0;
        for (GSObjectRoutine* p : {&g_GSObjectRoutines.waterCommand, &g_GSObjectRoutines.contentCommand,
                                   &g_GSObjectRoutines.miscCommand})
            *p = [](int row, GSElement*, ZWMap*) { return routed = row, 1; };
    }
    void TearDown() override {
        g_GSObjectRoutines = {};
        GSParamArenaReset();
        GetWaterGridManager().Reset();
    }
    GSElement Make(int kind, int sub) {
        GSElement e = {};
        e.uid = 1;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        StoreLE32(e.params + GSParamOffset(kind, GSSelectorField(kind)), uint32_t(sub));
        return e;
    }
    void SetText(GSElement& e, int row, int field, const char* t) {
        std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t);
    }
    std::unique_ptr<ZWMap> map;
    static inline int routed = 0;
};

// "Set Fog RGB" gives the map its fog colour; a colour with a part that is no number leaves it.
TEST_F(GraphEnvironmentHandlers, SetFogRgbStoresTheMapsFogColour) {
    GSElement e = Make(kGSKindMiscControls, 16);
    const float colour[2][4] = {{0.2f, 0.4f, 0.6f, 1.0f}, {0.9f, NAN, 0.9f, 1.0f}};
    for (const float* c : colour) {
        std::memcpy(e.params + GSParamOffset(430, 1), c, 16);
        EXPECT_EQ(GSMiscControls(&e, map.get()), 1);
    }
    EXPECT_FLOAT_EQ(map->m_fogColour.x, 0.2f);
    EXPECT_FLOAT_EQ(map->m_fogColour.z, 0.6f);
    EXPECT_FLOAT_EQ(map->m_fogColour.w, 1.0f);
    EXPECT_EQ(routed, 0);
}

// "Wet Bump Transition": a non-zero Value starts the item's transition at the game's clock, zero ends it.
TEST_F(GraphEnvironmentHandlers, WetBumpTransitionStartsAtTheGameClock) {
    ASSERT_GT(map->m_content.count[0], 0);
    ZWContent* c = map->GetContent(0);
    GSElement e = Make(77, 20);
    StoreLE32(e.params + GSParamOffset(77, 0), c->uid);
    const uint32_t saved = GameClock.load();
    GameClock.store(1234);
    for (auto [value, start] : {std::pair{"1", 1234u}, {"0", 0u}, {"-2.5", 1234u}}) {
        SetText(e, 374, 2, value);
        EXPECT_EQ(GSContentControl(&e, map.get()), 1);
        EXPECT_EQ(c->wetBumpStart, start) << value;
    }
    GameClock.store(saved);
    EXPECT_EQ(routed, 0);
}

// "Set Turbulence": the water records of the region of the element's own rectangle take the Value; an element
// whose rectangle names no region changes nothing.
TEST_F(GraphEnvironmentHandlers, SetTurbulenceReachesTheRegionOfTheElementsRectangle) {
    ZWWaterSource* source = map->m_waterSources.At(0, 0);
    ASSERT_NE(source, nullptr);
    map->RebuildEdges();
    const uint32_t room = 3;  // the third room's rectangle
    const int region = map->GetRectAreaByUid(room);
    ASSERT_GE(region, 0);
    QenWaterGridManager& m = GetWaterGridManager();
    ASSERT_EQ(m.AddRegionRecord(region, 1, {{{0.0f, 200.0f, 0.0f, 200.0f, 0.0f, 300.0f, 0}}, {}, {}, {}}, 0), 1);
    GSElement e = Make(73, 3);
    StoreLE32(e.params + GSParamOffset(73, 0), source->uid);
    SetText(e, 307, 2, "0.6");
    for (auto [rectUid, turbulence] : {std::pair{0xFFFFFFFFu, 0.0f}, {room, 0.6f}}) {
        e.rectUid = rectUid;
        EXPECT_EQ(GSWaterControl(&e, map.get()), 1);
        EXPECT_FLOAT_EQ(GetRegionWaterTurbulence(m, region), turbulence) << rectUid;
    }
    EXPECT_EQ(routed, 0);
}

}  // namespace
