#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "script/game/graphs/graph_debug.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

namespace {

// The display of the parameter types that name map records, over the demo act's records: the record's name
// where the uid resolves, the "none" text where it does not (0, -1, a uid no record has).
TEST(GraphDebugView, ParametersNamingMapRecords) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    const AreaTrigger* trigger = map->m_triggers.At(0, 0);
    const ZWSpline* spline = map->m_splines.At(0, 0);
    const ZWSequence* sequence = static_cast<const ZWSequence*>(map->m_sequences[0].At(0, sizeof(ZWSequence)));
    const ZWScriptRecord* script = map->m_areaHeaders[0].scriptRecords.At(0);
    const ZWRect* rect = map->m_areaHeaders[0].rects.At(0);
    ASSERT_TRUE(trigger && spline && sequence && script && script->name && rect);
    std::string region = map->GetAreaRegionName(rect->uid);
    if (region[0] == '<') {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", rect->uid);
        region = std::string("Region_") + hex;
    }
    const struct {
        int type;
        uint32_t value;
        std::string shown;
    } kCases[] = {
        {4, trigger->uid, trigger->name[0] ? trigger->name : "<Unnamed>"},
        {4, 0, "<None>"},
        {4, 0xFFFFFFFFu, "<None>"},
        {10, sequence->uid, sequence->name},
        {10, 0x7777777u, "<None>"},
        {11, script->key, script->name},
        {11, 0, "<None>"},
        {13, 5, "<none>"},
        {18, rect->uid, region},
        {18, 0, "<None>"},
        {51, 0, "<none>"},
        {51, 0x7777777u, "<none>"},
        {52, 0x7777777u, "<None>"},
        {54, 0x7777777u, "<None>"},
        {55, spline->uid, spline->name},
        {55, 0xFFFFFFFFu, "<None>"},
        {38, 0x00020005u, "(asset 20005:5)"},
        {30, 0xFFFFFFFFu, "<sound>"},
        {43, 0xFFFFFFFFu, "<stream>"},
    };
    for (const auto& c : kCases) {
        uint8_t v[16] = {};
        StoreLE32(v, c.value);
        EXPECT_EQ(std::string(GSFormatParam(v, map.get(), c.type, 0)), c.shown) << c.type << " " << std::hex << c.value;
    }
    // Without a map nothing resolves.
    uint8_t v[16] = {};
    StoreLE32(v, trigger->uid);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 4, 0), "<None>");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 30, 0), "<sound>");
    map->ClearContents();
}

// A preset instance shows as its definition's name (found by uid in any area), its uid and its index + 1; a
// definition the map lacks shows as its uid.
TEST(GraphDebugView, PresetInstancesNameTheirDefinition) {
    std::unique_ptr<QenMap> map(new QenMap);
    map->SelectArea(0);
    ZWPreset preset;
    preset.SetName("crate_stack");
    map->m_presets.push_back(std::move(preset));
    UidTableAdd(kUidPresetId, 0x7301, 0);
    for (auto [uid, definition] : {std::pair{0x7401u, 0x7301u}, {0x7402u, 0x7399u}}) {
        const int i = map->m_presetRefs.count[0]++;
        map->m_presetRefs.GrowToCount(0, 4);
        ZWPresetRef* r = map->m_presetRefs.At(0, i);
        *r = ZWPresetRef{};
        r->uid = uid, r->presetUid = definition;
        UidTableAdd(kUidPresetRef, uid, i);
    }
    const struct {
        uint32_t uid;
        const char* shown;
    } kCases[] = {{0x7401, "crate_stack_7401_1"}, {0x7402, "Preset_7399_7402_2"}, {0x7403, "<None>"}, {0, "<None>"}};
    for (const auto& c : kCases) {
        uint8_t v[16] = {};
        StoreLE32(v, c.uid);
        EXPECT_STREQ(GSFormatParam(v, map.get(), 52, 86), c.shown) << std::hex << c.uid;
    }
    UidTableRemove(kUidPresetId, 0x7301, 0);
    UidTableRemove(kUidPresetRef, 0x7401, 0);
    UidTableRemove(kUidPresetRef, 0x7402, 0);
    map->ClearContents();
}

}  // namespace
