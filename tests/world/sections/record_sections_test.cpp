#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "tests/world/sections/map_data_fixture.h"
#include "world/sections/demo_act.h"
#include "world/sections/graph_elements.h"
#include "world/sections/map_data.h"
#include "world/sections/word_stream.h"
#include "world/sections/map_data_store.h"
#include "world/sections/sound_banks.h"

namespace {


constexpr auto Bits = FloatAsWord;

class MapDataRecords : public MapDataFixture {
protected:
    void TearDown() override {
        g_ZWSoundBankHooks = {};
        MapDataFixture::TearDown();
    }
    // The current area's block, written and read back into the same area.
    ZWMapDataStatus Reread() {
        std::vector<uint8_t> block(ZWGetMapDataSize(*map));
        EXPECT_EQ(ZWSaveMapData(*map, block.data(), block.size()), block.size());
        return ZWLoadMapData(*map, block.data(), block.size());
    }
    static size_t Find(const std::vector<uint8_t>& bytes, const char* text, size_t from = 0) {
        size_t n = std::strlen(text) + 1;  // with its terminator
        for (size_t i = from; i + n <= bytes.size(); ++i)
            if (std::memcmp(bytes.data() + i, text, n) == 0) return i;
        return 0;
    }
    // A map-data message that carries the current area's block for another area.
    std::vector<uint8_t> EditorMessage(uint32_t area, uint32_t reload) {
        std::vector<uint8_t> message(8 + ZWGetMapDataSize(*map));
        StoreLE32(&message[0], area);
        StoreLE32(&message[4], reload);
        ZWSaveMapData(*map, message.data() + 8, message.size() - 8);
        return message;
    }
    template <class T>
    static T* Append(ZWMap& m, ZWAreaColumn<T>& column) {
        int a = m.GetCurrentArea();
        ++column.count[a];
        if (!column.GrowToCount(a, 16)) return nullptr;
        T* t = column.At(a, column.count[a] - 1);
        std::memset(static_cast<void*>(t), 0, sizeof(T));
        return t;
    }

};

TEST_F(MapDataRecords, DemoActCarriesEveryRecordKindIntoTheMapsRecords) {
    const std::vector<uint8_t>& bytes = Demo();
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    const int area = 0;
    EXPECT_EQ(map->FindIndexByUid(kUidSound, 8001), 0);
    EXPECT_FLOAT_EQ(map->m_sounds.At(area, 0)->level, 1.0f);
    EXPECT_FLOAT_EQ(map->m_sounds.At(area, 0)->position.x, 1000.0f);
    EXPECT_EQ(map->FindIndexByUid(kUidWaterSource, 8002), 0);
    EXPECT_FLOAT_EQ(map->m_waterSources.At(area, 0)->runtimeScale, 1.0f);
    EXPECT_FLOAT_EQ(map->m_waterSources.At(area, 0)->vector.z, 1.0f);  // pouring down: +z
    EXPECT_EQ(map->FindIndexByUid(kUidCamera, 8003), 0);
    EXPECT_FLOAT_EQ(map->m_cameras.At(area, 0)->position.z, -250.0f);  // 250 above the floor
    EXPECT_EQ(map->FindIndexByUid(kUidConstraint, 8004), 0);
    const ZWConstraint& c = *map->m_constraints.At(area, 0);
    EXPECT_EQ(c.kind, 10u);
    EXPECT_EQ(c.flags, 0x300u);  // ping-pong and loop; the reader's cleared bits stay clear
    EXPECT_EQ(c.params[4], 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(c.position.x, 850.0f);
    EXPECT_EQ(c.refUid[0], 2007u);  // the crate it carries
    EXPECT_EQ(c.savedRefs[0], 2007u);
    EXPECT_EQ(c.refUid[2], 8011u);  // its first track
    EXPECT_EQ(map->FindIndexByUid(kUidBezier, 8005), 0);
    const ZWBezier& b = *map->m_beziers.At(area, 0);
    ASSERT_EQ(b.pointCount, 3);
    EXPECT_FLOAT_EQ(b.points[1].y, 0.5f);
    EXPECT_STREQ(b.name, "LightFade");
    ASSERT_EQ(map->m_zones[area].Count(), 2);  // with the guards' post in room 2
    EXPECT_EQ(map->FindIndexByUid(kUidZone, 8006), 0);
    EXPECT_EQ(*map->m_zones[area].At(0)->items.At(1), 2002u);
    EXPECT_EQ(map->m_presetRefs.At(area, 0)->presetIndex, 0);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidPresetId, 7201), 0);
    EXPECT_STREQ(map->m_regionNames[area].At(0)->name, "Corridor");
    EXPECT_GE(map->FindIndexByUid(kUidReverb, 8100), 0);
    EXPECT_GE(map->FindIndexByUid(kUidHDR, 8101), 0);
    EXPECT_GE(map->FindIndexByUid(kUidAOSettings, 8102), 0);
    EXPECT_GE(map->FindIndexByUid(kUidWaterParams, 8103), 0);
    EXPECT_EQ(map->m_fogParams.count[area], 1);
    EXPECT_EQ(map->m_reflectors.At(area, 0)->uid, 8104u);
    EXPECT_EQ(map->m_dirtInfo.count[area], 2);  // room 1's settings and its floor decal
    EXPECT_EQ(map->m_valueLists[1][area].Count(), 2);
    EXPECT_EQ(map->m_areaBytes[area].Count(), 8);
    EXPECT_EQ(map->m_trailerRecords[area].Count(), 1);
    EXPECT_EQ(map->m_areaMusic[0], 0);
    EXPECT_EQ(map->m_areaMusic[1], -1);
    // The global block's records.
    // Nine of the rooms and characters, three of the bullet splash, 43 of the water powers' effects, the crush's
    // splat, twelve of the shots' flashes and strikes and the torch's light, the explosions' three layers, a
    // window's three glass debris systems, the four points a fire is laid out as (flame, heat haze, sparks,
    // steam) and room 3's live cable's sparks.
    ASSERT_EQ(map->m_particleSystemDefs.Count(), 9 + 3 + 43 + 1 + 12 + 3 + 3 + 4 + 1);
    EXPECT_EQ(map->m_particleSystemDefs.At(1)->nameHash, HashFileName("drips"));
    for (const char* name : {"Corpse_Smoke", "UW_Blood", "Marra_Wet", "Bullet_Splash", "Bullet_Splash_Base2",
                             "Bullet_Splash_Base", "Water_Power_Fist", "PowerOverload", "BloodSplat",
                             "Water_P_Column", "RingwaveGroundRB", "Pistol_Muzzle_Flash", "Torch_Light", "Bullet_Metal",
                             "Pistol_Muzzle_Smoke"})
        EXPECT_TRUE(map->FindEffectLayerByName(name)) << name;
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidParamBlock, 7001), 0);
    EXPECT_EQ(map->FindIndexByUidAnyArea(kUidDirtSettings, 7101), 0);
    EXPECT_EQ(map->m_dirtSettings.At(0)->words[5], 1u);
    EXPECT_STREQ(map->m_speakerNames.At(0)->name, "Captain");
    ASSERT_EQ(map->m_decalTemplates.Count(), 3);
    EXPECT_STREQ(map->m_decalTemplates.At(0)->name, "rust_streaks");
    EXPECT_FLOAT_EQ(map->m_decalTemplates.At(0)->halfExtents[1][2], 5.0f);
    EXPECT_EQ(map->m_decalTemplates.At(0)->rangeD[1], Bits(1.0f));
    EXPECT_EQ(map->FindIndexByUid(kUidStateBlock, 8008), 0);
    EXPECT_EQ(map->m_stateBlocks[area].At(0)->entries[1].At(0)->words[11], 12u);
    EXPECT_EQ(map->m_stateBlocks[area].At(0)->entries[1].At(0)->words[8], 0u);
    EXPECT_EQ(map->FindIndexByUid(kUidSequence, 8009), 0);
    const ZWSequence* seq = static_cast<const ZWSequence*>(map->m_sequences[area].At(0, sizeof(ZWSequence)));
    ASSERT_EQ(seq->tracks.Count(), 4);  // camera, light, sound and game tracks
    EXPECT_EQ(seq->tracks.At(0)->targetUid, 8003u);
    EXPECT_EQ(seq->tracks.At(1)->targetUid, 3002u);
    const ZWSequenceKey* key = seq->tracks.At(0)->keys.At(1);
    EXPECT_EQ(key->kind, 7);
    EXPECT_EQ(key->size, 32u);  // "Set FOV"
    EXPECT_EQ(key->data[4], 15);
    const ZWScriptRecord* script = map->m_areaHeaders[area].scriptRecords.At(0);
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->name, "deck_a.lua");
    EXPECT_STREQ(script->text, "ScriptVersion = \"1.51\" function OnEnter() end");
    EXPECT_EQ(map->FindIndexByUid(kUidScriptRecord, 1u ^ HashFileName("deck_a.lua")), 0);
    ASSERT_EQ(map->m_areaItems[area].Count(), 1);
    EXPECT_EQ(map->m_areaItems[area].At(0)->keys.At(1)->key, 2003u);
    EXPECT_FLOAT_EQ(map->m_areaItems[area].At(0)->weight, -1.0f);
}

TEST_F(MapDataRecords, SequencesPairsItemsAndReferencesWrittenAsTheReaderStoresThem) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    ZWSequence* seq = static_cast<ZWSequence*>(map->m_sequences[0].At(0, sizeof(ZWSequence)));
    ZWSequenceKey* key = seq->tracks.At(0)->keys.At(0);
    key->kind = 40;  // outside the camera track's 17 kinds
    key->FreeData();
    key->flags = 0xFF;
    ZWSequenceTrack* unknown = seq->tracks.PushBack();
    unknown->type = 200;
    ZWScriptRecord* script = map->m_areaHeaders[0].scriptRecords.At(0);
    script->key = 0;
    ZWAreaItem* item = map->m_areaItems[0].At(0);
    ZWAreaItemKey* again = item->keys.PushBack();
    again->key = 2001;  // already listed
    map->m_presetRefs.At(0, 0)->presetIndex = 5;  // no such identifier

    ASSERT_EQ(Reread().code, kZWMapDataOk);
    seq = static_cast<ZWSequence*>(map->m_sequences[0].At(0, sizeof(ZWSequence)));
    key = seq->tracks.At(0)->keys.At(0);
    EXPECT_EQ(key->kind, 0);
    EXPECT_EQ(key->flags, 2);
    EXPECT_EQ(key->size, 16u);  // "Activate", zero-filled
    EXPECT_EQ(key->data[0], 0);
    EXPECT_EQ(seq->tracks.At(seq->tracks.Count() - 1)->type, 0u);  // the track pushed last
    script = map->m_areaHeaders[0].scriptRecords.At(0);
    EXPECT_EQ(script->key, 1u ^ HashFileName("deck_a.lua"));
    EXPECT_EQ(map->m_areaItems[0].At(0)->keys.Count(), 2);
    EXPECT_EQ(map->m_presetRefs.At(0, 0)->presetIndex, -1);
    EXPECT_EQ(map->m_presetRefs.At(0, 0)->presetUid, 0u);

    // A payload shorter than its descriptor leaves the rest zero; a longer one is cut.
    ZWSequenceKey k = {};
    k.kind = 7;
    const uint8_t bytes[40] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(k.SetData(1, bytes, 8), 1);
    EXPECT_EQ(k.size, 32u);
    EXPECT_EQ(k.data[7], 9);
    EXPECT_EQ(k.data[8], 0);
    ASSERT_EQ(k.SetData(12, bytes, 40), 1);
    EXPECT_EQ(k.size, 0u);
    k.FreeData();
    EXPECT_EQ(ZWSequenceKeySize(10, 43), 16u);
    EXPECT_EQ(ZWSequenceKeySize(10, 44), 0u);
    EXPECT_EQ(ZWSequenceKeySize(9, 11), 256u);
}

TEST_F(MapDataRecords, SequenceKeyPayloadSizeCountsWholeWords) {
    // The first key's payload size grows by 3 bytes: still the same words, so the next key reads as written.
    std::vector<uint8_t> bytes = Demo();
    const size_t sizeWord = Find(bytes, "IntroPan") + 64 + 4 + 24 * 4 + 4;
    StoreLE32(&bytes[sizeWord], LoadLE32(&bytes[sizeWord]) + 3);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    const ZWSequence* seq = static_cast<const ZWSequence*>(map->m_sequences[0].At(0, sizeof(ZWSequence)));
    const ZWSequenceKey* key = seq->tracks.At(0)->keys.At(1);
    EXPECT_EQ(key->kind, 7);
    EXPECT_EQ(key->size, 32u);
    EXPECT_EQ(key->data[4], 15);
}

TEST_F(MapDataRecords, ReaderClampsAndFixUps) {
    map->SelectAreaQuiet(0);
    ZWRect* r = map->GetRect(map->AddRect());
    r->uid = 1, r->x2 = 100, r->y2 = 100, r->top = 100;
    for (float level : {1.5f, -0.2f, 0.5f}) Append(*map, map->m_sounds)->level = level;
    struct Constraint {
        uint32_t kind, flags;
        float p4, p5, p6;
    } constraints[] = {{10, 0x1000u | 0x5Fu | 0xF0000u, 0.1f, 50.0f, 1.0f},
                       {10, 0x2000u, 0.2f, 50.0f, 1.0f},
                       {4, 0, 0, 0, 0},
                       {12, 0, 0, 0, 0}};
    for (const Constraint& k : constraints) {
        ZWConstraint* c = Append(*map, map->m_constraints);
        c->kind = k.kind, c->flags = k.flags;
        c->params[4] = Bits(k.p4), c->params[5] = Bits(k.p5), c->params[6] = Bits(k.p6);
        c->refUid[0] = Bits(5), c->refUid[1] = Bits(6), c->refUid[2] = Bits(7);
        c->refTable[0] = 9;
    }
    for (float word2 : {0.0f, -0.0f, 3.0f}) {
        ZWFogParams* f = Append(*map, map->m_fogParams);
        f->params1[1] = word2;
        f->params1[2] = 123.0f;
    }
    Append(*map, map->m_waterSources)->runtimeScale = 7.0f;
    for (uint8_t byte : {1, 2, 3, 4, 5}) map->m_areaBytes[0].PushBack(byte);

    ASSERT_EQ(Reread().code, kZWMapDataOk);
    EXPECT_FLOAT_EQ(map->m_sounds.At(0, 0)->level, 1.0f);
    EXPECT_FLOAT_EQ(map->m_sounds.At(0, 1)->level, 0.0f);
    EXPECT_FLOAT_EQ(map->m_sounds.At(0, 2)->level, 0.5f);
    const ZWConstraint* c = map->m_constraints.At(0, 0);
    EXPECT_EQ(c->flags, 0x11000u);  // bits 0..4, 6 and 16..19 dropped, 0x1000 gives 0x10000
    EXPECT_EQ(c->params[4], 0xFFFFFFFFu);
    EXPECT_EQ(c->params[5], 0xFFFFFFFFu);
    EXPECT_EQ(c->params[6], 0xFFFFFFFFu);
    c = map->m_constraints.At(0, 1);
    EXPECT_EQ(c->flags, 0x22000u);
    EXPECT_EQ(c->params[4], Bits(0.2f));
    EXPECT_EQ(c->params[5], 0xFFFFFFFFu);
    c = map->m_constraints.At(0, 2);
    EXPECT_EQ(c->refTable[0], 58);  // A's table
    EXPECT_EQ(c->refUid[0], Bits(0.0f));
    EXPECT_EQ(c->savedRefs[1], Bits(6.0f));
    EXPECT_EQ(map->m_constraints.At(0, 3)->refTable[1], 38);
    EXPECT_FLOAT_EQ(map->m_fogParams.At(0, 0)->params1[2], 50000.0f);
    EXPECT_FLOAT_EQ(map->m_fogParams.At(0, 1)->params1[2], 50000.0f);
    EXPECT_FLOAT_EQ(map->m_fogParams.At(0, 2)->params1[2], 123.0f);
    EXPECT_FLOAT_EQ(map->m_waterSources.At(0, 0)->runtimeScale, 1.0f);
    ASSERT_EQ(map->m_areaBytes[0].Count(), 8);  // 5 bytes stored as two words
    EXPECT_EQ(*map->m_areaBytes[0].At(4), 5);
    EXPECT_EQ(*map->m_areaBytes[0].At(7), 0);
}

TEST_F(MapDataRecords, DamagedRecordSectionsAreRefusedAndLeaveTheMapAsItWas) {
    const std::vector<uint8_t> demo = Demo();
    const size_t block = 20;
    const size_t zone = Find(demo, "LowerDeck"), curve = Find(demo, "LightFade"), region = Find(demo, "Corridor");
    const size_t rust = Find(demo, "rust");
    ASSERT_GT(zone, 0u);
    ASSERT_GT(curve, 0u);
    ASSERT_GT(region, 0u);
    ASSERT_GT(rust, 0u);
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE32(&b[at], v); };
    auto fill = [](std::vector<uint8_t>& b, size_t at, size_t n) { std::memset(&b[at], 'Q', n); };
    // Header words 11 and 9 count the sound and camera records; the zone's item count is the
    // word before its name; the curve's point count follows its name and two values.
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> cases = {
        {"sound count past the remaining words", [&](std::vector<uint8_t>& b) { put(b, block + 44, 0x00800000u); }},
        {"camera count past the remaining words", [&](std::vector<uint8_t>& b) { put(b, block + 36, 0xFFFFFFFFu); }},
        {"zone item count past the remaining words", [&](std::vector<uint8_t>& b) { put(b, zone - 4, 0x40000000u); }},
        {"curve point count past the remaining words", [&](std::vector<uint8_t>& b) { put(b, curve + 40, 0x20000000u); }},
        {"curve name without terminator", [&](std::vector<uint8_t>& b) { fill(b, curve, 32); }},
        {"region name without terminator", [&](std::vector<uint8_t>& b) { fill(b, region, 32); }},
        {"dirt setting name without terminator", [&](std::vector<uint8_t>& b) { fill(b, rust, 16); }},
        {"material name without terminator", [&](std::vector<uint8_t>& b) { fill(b, Find(b, "rust_streaks"), 32); }},
        {"list set name without terminator", [&](std::vector<uint8_t>& b) { fill(b, Find(b, "AlarmStates"), 32); }},
        {"sequence name without terminator", [&](std::vector<uint8_t>& b) { fill(b, Find(b, "IntroPan"), 64); }},
        {"named pair text without terminator", [&](std::vector<uint8_t>& b) { fill(b, Find(b, "deck_a.lua"), 12); }},
        {"named pair length past the block", [&](std::vector<uint8_t>& b) { put(b, Find(b, "deck_a.lua") - 4, 0x7FFFFFF0u); }},
        {"sequence key payload past the block",
         [&](std::vector<uint8_t>& b) { put(b, Find(b, "IntroPan") + 64 + 4 + 24 * 4 + 4, 0x40000000u); }},
    };
    ASSERT_EQ(ZWBuildRandomAct(*map, 11, 2, 5), 1);
    map->SelectAreaQuiet(1);
    const std::vector<uint8_t> before = ZWSaveActData(*map);
    for (const auto& [name, damage] : cases) {
        std::vector<uint8_t> bytes = demo;
        damage(bytes);
        Console().clear();
        EXPECT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataCorrupt) << name;
        EXPECT_NE(Console().find("Map data corrupt"), std::string::npos) << name;
        EXPECT_EQ(ZWSaveActData(*map), before) << name;
        EXPECT_EQ(map->GetCurrentArea(), 1) << name;
    }
}

TEST_F(MapDataRecords, NamesThatMayFillTheirFieldAreCut) {
    std::vector<uint8_t> bytes = Demo();
    const size_t zone = Find(bytes, "LowerDeck"), block = Find(bytes, "DeckLighting"), speaker = Find(bytes, "Captain");
    ASSERT_GT(zone, 0u);
    ASSERT_GT(block, 0u);
    std::memset(&bytes[zone], 'Z', 32);
    std::memset(&bytes[block], 'P', 64);
    std::memset(&bytes[speaker], 'S', 32);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    EXPECT_EQ(std::string(map->m_zones[0].At(0)->name), std::string(31, 'Z'));
    EXPECT_EQ(std::string(map->m_paramBlocks.At(0)->name), std::string(63, 'P'));
    EXPECT_EQ(std::string(map->m_speakerNames.At(0)->name, 32), std::string(32, 'S'));
    // A named record without a name is written as "<no name>".
    map->m_paramBlocks.At(0)->name[0] = 0;
    std::vector<uint8_t> again = ZWSaveActData(*map);
    EXPECT_GT(Find(again, "<no name>"), 0u);
}

TEST_F(MapDataRecords, LeaveOutFlagOmitsFlaggedGraphElements) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(0);
    ZWAreaDataStore* as = ZWGetAreaDataStore(*map, 0);
    ASSERT_NE(as, nullptr);
    // Once linked, 901 is a disabled root (left out); 902, disabled too, is reached from 900.
    const std::vector<uint32_t> words = {3,
                                         900, 0, 0, 0, 0x78115038u, 2, 0x10000u | 3, 0, 2, 0x5347u, 1, 902, 0, 0,
                                         901, 0, 0, 8, 0x78115038u, 2, 0x10000u | 3, 0, 2, 0x5347u, 0, 0,
                                         902, 0, 0, 8, 0x78115038u, 2, 0x10000u | 3, 0, 2, 0x5347u, 0, 0};
    std::vector<uint8_t> section(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) StoreLE32(&section[4 * i], words[i]);
    ZWWordReader r(section.data(), section.size());
    ZWReadGraphElements(r, map.get(), 0);
    ASSERT_TRUE(r.Ok());
    GSLinkGraph(map.get(), 0);

    const size_t full = ZWGetMapDataSize(*map, 0, 0), without = ZWGetMapDataSize(*map, 1, 0);
    EXPECT_EQ(full - without, 48u);
    std::vector<uint8_t> out(without);
    ASSERT_EQ(ZWSaveMapData(*map, out.data(), out.size(), 1, 0), without);
    map->SelectAreaQuiet(4);
    ASSERT_EQ(ZWLoadMapData(*map, out.data(), out.size()).code, kZWMapDataOk);
    const GSGraph* graph = GetAreaGraph(4);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->recordCount, 2);
    EXPECT_EQ(graph->elements[0].uid, 900u);
    EXPECT_EQ(graph->elements[1].uid, 902u);
}

TEST_F(MapDataRecords, DumpWritesTheCurrentAreaBlockAlone) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(1);
    // A save rebuilds the area's edges afterwards: its door gets its generated leaf items, which the next save
    // writes too.
    const int content = map->GetContentCount();
    std::vector<uint8_t> first(ZWGetMapDataSize(*map));
    ASSERT_EQ(ZWSaveMapData(*map, first.data(), first.size()), first.size());
    EXPECT_GT(map->GetContentCount(), content);
    std::vector<uint8_t> block(ZWGetMapDataSize(*map));
    ASSERT_GT(block.size(), first.size());
    ASSERT_EQ(ZWWriteAreaBlock(*map, block.data(), block.size()), block.size());
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qentara_mapData_test_" + std::to_string(::getpid()) + ".dat")).string();
    ASSERT_EQ(ZWDumpMapData(*map, path.c_str()), 1);
    std::vector<uint8_t> file(block.size() + 16);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(file, block);
    map->SelectAreaQuiet(9);
    EXPECT_EQ(ZWDumpMapData(*map, path.c_str()), 0);
}

TEST_F(MapDataRecords, EditorMapDataMessageLoadsOneAreaThroughTheCheckedPath) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(1);
    std::vector<uint8_t> payload(8 + ZWGetMapDataSize(*map));
    StoreLE32(&payload[0], 5);
    StoreLE32(&payload[4], 1);
    ZWSaveMapData(*map, payload.data() + 8, payload.size() - 8);
    map->SelectAreaQuiet(0);
    const std::vector<uint8_t> before = ZWSaveActData(*map);

    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int code;
    } refused[] = {
        {"area index past the table", 0, 1024, kZWMapDataCorrupt},
        {"newer version", 12, kZWMapDataVersion + 1, kZWMapDataTooNew},
        {"count past the remaining words", 16, 0x01000000u, kZWMapDataCorrupt},
    };
    for (const Case& c : refused) {
        std::vector<uint8_t> bad = payload;
        StoreLE32(&bad[c.at], c.value);
        Console().clear();
        EXPECT_EQ(ZWLoadEditorMapData(*map, bad.data(), bad.size()).code, c.code) << c.name;
        EXPECT_NE(Console().find(ZWMapDataMessage(c.code)), std::string::npos) << c.name;
        EXPECT_EQ(ZWSaveActData(*map), before) << c.name;
    }
    EXPECT_EQ(ZWLoadEditorMapData(*map, payload.data(), 7).code, kZWMapDataCorrupt);

    ASSERT_EQ(ZWLoadEditorMapData(*map, payload.data(), payload.size()).code, kZWMapDataOk);
    EXPECT_EQ(map->GetCurrentArea(), 0);
    EXPECT_EQ(map->m_areaHeaders[0].rects.Count(), 0);  // the reload flag emptied the map
    EXPECT_EQ(map->m_areaHeaders[5].rects.Count(), 2);
    map->SelectAreaQuiet(5);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, 12), 1);
}

TEST_F(MapDataRecords, ClearContentsEmptiesEveryAreaHoweverItWasFilled) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(1);
    const std::vector<uint8_t> payload = EditorMessage(700, 0);
    map->ClearContents();
    // Areas filled by the act reader, by a map-data message for an area never selected and
    // through the header accessor.
    ASSERT_EQ(ZWLoadActData(*map, Demo().data(), Demo().size()).code, kZWMapDataOk);
    ASSERT_EQ(ZWLoadEditorMapData(*map, payload.data(), payload.size()).code, kZWMapDataOk);
    ASSERT_GT(map->m_areaHeaders[700].rects.Count(), 0);
    ASSERT_GE(map->GetAreaHeader(900)->rects.PushBack(ZWRect{}), 0);
    map->ClearContents();
    for (int a = 0; a < kZWMaxAreas; ++a) {
        const ZWAreaHeader& h = map->m_areaHeaders[a];
        const int held = h.rects.Count() + h.edges.Count() + h.scriptRecords.Count() + map->m_content.count[a] +
                         map->m_lights.count[a] + map->m_presetRefs.count[a] + map->m_zones[a].Count() +
                         map->m_sequences[a].Count() + map->m_areaItems[a].Count() + map->m_stateBlocks[a].Count();
        ASSERT_EQ(held, 0) << "area " << a;
    }
    for (int t = 0; t <= kUidTableLast; ++t) EXPECT_EQ(UidTableTripleCount(t), 0) << "table " << t;
    // The current area stays marked: what is added to it without a new selection goes too.
    Vec4 z{};
    ASSERT_GE(map->AddContent(z, 0, 0, z, z, 0), 0);
    map->ClearContents();
    EXPECT_EQ(map->m_content.count[map->GetCurrentArea()], 0);
}

uint32_t g_loads = 0, g_unloads = 0, g_lastUnloaded = 0;
std::string g_bankName;
std::vector<uint8_t> g_bankImage;
uint32_t LoadBank(const char* name, const uint8_t* image, uint32_t size) {
    ++g_loads;
    g_bankName = name;
    g_bankImage.assign(image, image + (image ? size : 0));
    return 40 + g_loads;
}
void UnloadBank(uint32_t handle) {
    ++g_unloads;
    g_lastUnloaded = handle;
}

TEST_F(MapDataRecords, SoundGroupBanksLoadThroughTheHooks) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    g_loads = g_unloads = 0;
    // No sound system: the bank is only recorded as wanted, with one message.
    EXPECT_EQ(map->LoadSoundGroupBank(0), 0u);
    EXPECT_EQ(ZWIsSoundBankWanted(*map, 0), 1);
    EXPECT_NE(Console().find("sfx\\Demo_Ambience.mhw"), std::string::npos);
    EXPECT_EQ(std::count(Console().begin(), Console().end(), '\n'), 1);

    g_ZWSoundBankHooks = {LoadBank, UnloadBank};
    const uint8_t image[4] = {'M', 'H', 'W', 1};
    uint8_t* preloaded = static_cast<uint8_t*>(EngineHeapAlloc(sizeof image));
    std::memcpy(preloaded, image, sizeof image);
    ASSERT_EQ(ZWSetPreloadedSoundBank(*map, 0, preloaded, sizeof image), 1);
    EXPECT_EQ(map->LoadSoundGroupBank(0), 41u);
    EXPECT_EQ(g_bankName, "sfx\\Demo_Ambience.mhw");
    EXPECT_EQ(g_bankImage, std::vector<uint8_t>(image, image + 4));
    EXPECT_EQ(map->m_soundGroups[0].bankHandle, 41u);
    EXPECT_EQ(ZWIsSoundBankWanted(*map, 0), 0);
    EXPECT_EQ(map->m_preloadedBanks[0].data, nullptr);

    // Without an image the bank file is read through the file layer.
    char root[] = "/tmp/qentara_banks_XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::filesystem::create_directories(std::string(root) + "/sfx");
    FILE* f = std::fopen((std::string(root) + "/sfx/Demo_Ambience.mhw").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("BANK", 1, 4, f);
    std::fclose(f);
    SetDataRoot(root);
    EXPECT_EQ(map->LoadSoundGroupBank(0), 42u);
    SetDataRoot("");
    std::filesystem::remove_all(root);
    EXPECT_EQ(g_lastUnloaded, 41u);  // the earlier bank went first
    EXPECT_EQ(std::string(g_bankImage.begin(), g_bankImage.end()), "BANK");

    // A group none of whose sounds needs the bank, and a group out of range, load nothing.
    for (ZWSoundEntry& e : ZWGetMapDataStore(*map)->sounds[0][0]) e.flags |= 0x200u;
    const uint32_t loads = g_loads;
    EXPECT_EQ(map->LoadSoundGroupBank(0), 0u);
    EXPECT_EQ(map->LoadSoundGroupBank(128), 0u);
    EXPECT_EQ(map->LoadSoundGroupBank(-1), 0u);
    EXPECT_EQ(g_loads, loads);

    // Deselected groups give their banks back.
    const uint32_t none[4] = {};
    map->SelectSoundGroups(none);
    EXPECT_EQ(map->m_soundGroups[0].bankHandle, 0u);
    EXPECT_EQ(g_lastUnloaded, 42u);
}

}  // namespace

namespace {

TEST_F(MapDataRecords, SoundTablesReadBackWithTheirRules) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    ZWSoundTables& t = map->m_soundTables;
    ZWStreamCueGroup* group = t.streamCues.At(0);
    ASSERT_NE(group, nullptr);
    group->values.PushBack(5u);  // 5, 7, 5 in the map data
    const float nan = std::nanf("");
    t.music.At(0)->levels.At(0)->words[1] = Bits(nan);
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    const size_t name = Find(bytes, "MasterVolume");
    ASSERT_GT(name, 0u);
    std::memset(&bytes[name], 'V', 32);

    std::unique_ptr<ZWMap> other(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*other, bytes.data(), bytes.size()).code, kZWMapDataOk);
    const ZWSoundTables& u = other->m_soundTables;
    ASSERT_EQ(u.streamCues.Count(), 1);
    ASSERT_EQ(u.streamCues.At(0)->values.Count(), 2);
    EXPECT_EQ(*u.streamCues.At(0)->values.At(1), 7u);
    EXPECT_EQ(u.streamCues.At(0)->extra[1], Bits(-1.0f));
    EXPECT_EQ(u.music.At(0)->levels.At(0)->words[6], Bits(0.8f));
    EXPECT_EQ(u.music.At(0)->levels.At(0)->words[1], 0u);  // not a number: not stored
    EXPECT_STREQ(u.namedValues.At(0)->name, "");           // a full name is not taken
    EXPECT_EQ(u.namedValueWord, 1u);
    EXPECT_STREQ(u.cueLists.At(0)->name, "AmbienceCues");
    EXPECT_EQ(u.cueLists.At(0)->entries.At(0)->words[7], 9u);
    EXPECT_EQ(*u.ducking.At(0)->pairs.At(0), uint64_t(Bits(0.5f)) << 32 | 3u);
    EXPECT_EQ(u.sixWordTable.At(0)->words[5], Bits(0.5f));
    EXPECT_STREQ(u.namedTables.At(0)->name, "Footsteps");
    EXPECT_STREQ(u.cueIds.At(0)->name, "AmbienceHum");

    // A cue name of 28 bytes without its terminator is refused.
    std::vector<uint8_t> damaged = ZWSaveActData(*other);
    const size_t cue = Find(damaged, "AmbienceCues");
    ASSERT_GT(cue, 0u);
    std::memset(&damaged[cue], 'C', 28);
    const std::vector<uint8_t> before = ZWSaveActData(*other);
    EXPECT_EQ(ZWLoadActData(*other, damaged.data(), damaged.size()).code, kZWMapDataCorrupt);
    EXPECT_EQ(ZWSaveActData(*other), before);
    other->ClearContents();
}

// The demo act's materials, particle instances and map effects read back into their fields, and
// the words the runtime does not use survive a save as record fields.
TEST(MapDataFields, MaterialsParticlesAndEffectsReadIntoTheirFields) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);

    // The rust streaks fade; the floor's grime (the dust sprite of group 0) lasts; a blast's scorch (group 0's soot
    // texture, after the three sprites) fades slowly.
    ASSERT_EQ(map->m_decalTemplates.Count(), 3);
    const ZWMapMaterial& grime = *map->m_decalTemplates.At(1);
    EXPECT_STREQ(grime.name, "floor_grime");
    EXPECT_EQ(grime.id, 2u);
    EXPECT_EQ(grime.textures[0], 2);
    EXPECT_EQ(grime.fades[0], 0u);
    const ZWMapMaterial& scorch = *map->m_decalTemplates.At(2);
    EXPECT_STREQ(scorch.name, "Scorch");
    EXPECT_EQ(scorch.id, 3u);
    EXPECT_EQ(scorch.textures[0], 4);
    EXPECT_EQ(scorch.fades[0], Bits(0.001f));
    const ZWMapMaterial& m = *map->m_decalTemplates.At(0);
    EXPECT_EQ(m.id, 1u);
    EXPECT_STREQ(m.name, "rust_streaks");
    EXPECT_EQ(m.textures[0], 0);
    EXPECT_EQ(m.textures[1], -1);
    EXPECT_EQ(m.textures[2], -1);
    EXPECT_EQ(m.level, 2u);
    EXPECT_EQ(m.fades[0], Bits(0.1f));
    for (int k = 0; k < 5; ++k) {
        bool used = k < 2;
        EXPECT_EQ(m.halfExtents[k][0], used ? 25.0f : 0.0f) << k;
        EXPECT_EQ(m.halfExtents[k][2], used ? 5.0f : 0.0f) << k;
        EXPECT_EQ(m.rangeB[k], used ? Bits(1.0f) : 0u) << k;
        EXPECT_EQ(m.rangeD[k], used ? Bits(1.0f) : 0u) << k;
        EXPECT_EQ(m.rangeA[k] | m.rangeC[k] | m.valueE[k], 0u) << k;
    }

    ZWParticleSystemInstance* p = nullptr;
    for (int i = 0; i < map->m_particleSystems.count[0]; ++i)
        if (map->m_particleSystems.At(0, i)->uid == 6001u) p = map->m_particleSystems.At(0, i);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->systemName, "steam");
    EXPECT_EQ(p->position.x, 1000.0f);
    EXPECT_EQ(p->position.y, 100.0f);
    EXPECT_EQ(p->acceleration.z, 9.8f);  // falling: down is +z
    EXPECT_EQ(p->particleCount, 64u);
    EXPECT_EQ(p->emissionPercent, 1.0f);
    EXPECT_EQ(p->region, -1);
    EXPECT_TRUE(p->flags & 8u);
    // The steam's sound block: start, loop and stop of the group "Demo Machinery" (4), volume 1, near 300, far 2500.
    ASSERT_TRUE(p->soundBlock);
    uint32_t block[6];
    std::memcpy(block, p->soundBlock, sizeof block);
    const uint32_t expected[6] = {4u << 16 | 3, 4u << 16 | 4, 4u << 16 | 5, Bits(1.0f), Bits(300.0f), Bits(2500.0f)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(block[k], expected[k]) << "word " << k;
    EXPECT_EQ(p->worldPosition.x, p->position.x);

    ZWMapDataStore* ms = ZWGetMapDataStore(*map);
    ASSERT_TRUE(ms);
    // The steam vent and the explosions' three groups (the barrel's grenade-sized blast, the default, the barrel).
    ASSERT_EQ(ms->effects.size(), 4u);
    // The effects read are the map's effect groups, written and read alike, every layer's system a definition.
    ASSERT_EQ(map->GetEffectGroupCount(), 4);
    for (int g = 0; g < 4; ++g) {
        const ZWEffectGroup* group = map->GetEffectGroup(g);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(ms->effects[size_t(g)].name, group->name);
        ASSERT_EQ(group->layers.size(), ms->effects[size_t(g)].layers.size());
        for (size_t l = 0; l < group->layers.size(); ++l) {
            EXPECT_EQ(std::memcmp(&group->layers[l], &ms->effects[size_t(g)].layers[l].record,
                                  sizeof(ZWParticleSystemInstance)), 0);
            if (g > 0) { EXPECT_NE(map->FindEffectLayerByName(group->layers[l].systemName), nullptr); }
        }
    }
    const ZWEffectGroup* grenade = map->GetEffectGroup(map->FindEffectGroup("Grenade_Explosion2"));
    ASSERT_NE(grenade, nullptr);
    ASSERT_EQ(grenade->layers.size(), 3u);
    EXPECT_STREQ(grenade->layers[0].systemName, "Explosion_Fireball");
    EXPECT_EQ(grenade->layers[1].position.z, -40.0f);  // the smoke above the fireball, the lowest layer the origin
    ZWMapEffect& e = ms->effects[0];
    EXPECT_EQ(e.name, "SteamVent");
    ASSERT_EQ(e.layers.size(), 2u);
    const char* systems[2] = {"steam", "drips"};
    const char* emits[2] = {"puff", "drop"};
    const uint32_t uids[2] = {0x51, 0x52}, counts[2] = {64, 16}, emitCounts[2] = {16, 4};
    const float z[2] = {0.0f, -30.0f};  // relative to the highest layer
    for (int l = 0; l < 2; ++l) {
        const ZWParticleSystemInstance& r = e.layers[size_t(l)].record;
        EXPECT_EQ(r.uid, uids[l]);
        EXPECT_STREQ(r.systemName, systems[l]);
        EXPECT_STREQ(r.emissionName, emits[l]);
        EXPECT_STREQ(r.burstName, "none");
        EXPECT_EQ(r.particleCount, counts[l]);
        EXPECT_EQ(r.emissionCount, emitCounts[l]);
        EXPECT_EQ(r.position.z, z[l]);
        EXPECT_EQ(r.directionMax.z, l == 0 ? 2.0f : 1.0f);
        EXPECT_EQ(r.spread.x, l == 0 ? 5.0f : 2.0f);
        EXPECT_TRUE(r.flags & 8u);
        EXPECT_EQ(e.layers[size_t(l)].sound[3], Bits(1.0f));
    }

    // Words only stored are record fields: set on both kinds, they come back after a save.
    p->tag = 11, p->valueA = 12, p->angles[2] = 0.5f, p->angles[3] = -0.25f, p->valueD = 13, p->valueE = 14, p->word = 15;
    ZWParticleSystemInstance& q = e.layers[1].record;
    q.tag = 21, q.valueA = 22, q.angles[2] = 1.5f, q.angles[3] = 2.5f, q.valueD = 23, q.valueE = 24, q.word = 25;
    std::vector<uint8_t> saved = ZWSaveActData(*map);
    std::unique_ptr<ZWMap> other(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*other, saved.data(), saved.size()).code, kZWMapDataOk);
    other->SelectAreaQuiet(0);
    const ZWParticleSystemInstance* p2 = nullptr;
    for (int i = 0; i < other->m_particleSystems.count[0]; ++i)
        if (other->m_particleSystems.At(0, i)->uid == 6001u) p2 = other->m_particleSystems.At(0, i);
    ASSERT_TRUE(p2);
    const ZWParticleSystemInstance& q2 = ZWGetMapDataStore(*other)->effects.at(0).layers.at(1).record;
    const ZWParticleSystemInstance* both[2] = {p2, &q2};
    for (int k = 0; k < 2; ++k) {
        const ZWParticleSystemInstance& r = *both[k];
        uint32_t base = k == 0 ? 10 : 20;
        EXPECT_EQ(r.tag, base + 1) << k;
        EXPECT_EQ(r.valueA, base + 2) << k;
        EXPECT_EQ(r.valueD, base + 3) << k;
        EXPECT_EQ(r.valueE, base + 4) << k;
        EXPECT_EQ(r.word, base + 5) << k;
    }
    EXPECT_EQ(p2->angles[2], 0.5f);
    EXPECT_EQ(p2->angles[3], -0.25f);
    EXPECT_EQ(q2.angles[2], 1.5f);
    EXPECT_EQ(q2.angles[3], 2.5f);
    EXPECT_EQ(ZWSaveActData(*other), saved);
    other->ClearContents();
    map->ClearContents();
}

}  // namespace

// Every word of a content item, a connected-content record and a light lands in a record field:
// values set in memory survive a save and load, and the second save is byte-identical.
TEST(MapDataFields, ContentConnectedContentAndLightWordsAreRecordFields) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    ZWContent* c = map->m_content.At(0, 0);
    ZWLight* l = map->m_lights.At(0, 0);
    ASSERT_TRUE(c && l);
    c->lastWord = 0x7001;  // the preset instance of the item, read by the preset link lists
    c->words1[0] = 2, c->words1[1] = 31, c->words1[2] = 38;
    for (int k = 0; k < 6; ++k) c->fileValues[k] = uint32_t(39 + k);
    c->wordAfterPairs = 77;
    for (int k = 0; k < 4; ++k) c->liveValues[k] = uint32_t(78 + k);

    l->fileValue1 = 1, l->valueA = 2, l->halfStrength = 1, l->valueD = 5, l->valueE = 6, l->valueF = 8;
    l->boundUid = 0x9009;
    l->innerRadius = 40.0f, l->radius = 250.0f, l->kind1Radii[0] = 10.0f, l->kind1Radii[1] = 20.0f;
    for (int k = 0; k < 5; ++k) l->values[k] = uint32_t(31 + k), l->tailValues[k] = uint32_t(54 + k);
    for (int k = 0; k < 18; ++k) l->keptValues[k] = uint32_t(36 + k);

    int a = 0;
    ++map->m_connectedContent.count[a];
    ASSERT_TRUE(map->m_connectedContent.GrowToCount(a, 16));
    ZWConnectedContent* cc = map->m_connectedContent.At(a, map->m_connectedContent.count[a] - 1);
    std::memset(static_cast<void*>(cc), 0, sizeof *cc);
    cc->uid = 0x5151;
    cc->tag = 1, cc->words1[0] = 2, cc->words1[1] = 3, cc->words2[0] = 5, cc->words2[1] = 4;
    cc->words2[2] = 15, cc->words2[3] = 16, cc->valuesGH[0] = 17, cc->valuesGH[1] = 18;
    cc->position = {1, 2, 3, 0};

    std::vector<uint8_t> saved = ZWSaveActData(*map);
    std::unique_ptr<ZWMap> other(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*other, saved.data(), saved.size()).code, kZWMapDataOk);
    other->SelectAreaQuiet(0);
    const ZWContent* c2 = other->m_content.At(0, 0);
    EXPECT_EQ(c2->lastWord, 0x7001u);
    EXPECT_EQ(c2->words1[1], 31u);
    EXPECT_EQ(c2->words1[2], 38u);
    EXPECT_EQ(c2->fileValues[5], 44u);
    EXPECT_EQ(c2->wordAfterPairs, 77u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c2->savedValues[k], uint32_t(78 + k));

    const ZWLight* l2 = other->m_lights.At(0, 0);
    EXPECT_EQ(l2->fileValue1, 1u);
    EXPECT_EQ(l2->halfStrength, 1u);
    EXPECT_EQ(l2->boundUid, 0x9009u);
    EXPECT_EQ(l2->innerRadius, 40.0f);
    EXPECT_EQ(l2->radius, 250.0f);
    EXPECT_EQ(l2->savedRadii[3], 20.0f);
    EXPECT_EQ(l2->savedValues[4], 35u);
    EXPECT_EQ(l2->keptValues[17], 53u);
    EXPECT_EQ(l2->PresetInstanceUid(), 58u);

    const ZWConnectedContent* cc2 = other->m_connectedContent.At(a, other->m_connectedContent.count[a] - 1);
    EXPECT_EQ(cc2->uid, 0x5151u);
    EXPECT_EQ(cc2->tag, 1u);
    EXPECT_EQ(cc2->words1[0], 2u);
    EXPECT_EQ(cc2->words2[0], 5u);
    EXPECT_EQ(cc2->words2[1], 4u);
    EXPECT_EQ(cc2->valuesGH[1], 18u);
    EXPECT_EQ(ZWSaveActData(*other), saved);
    other->ClearContents();
    map->ClearContents();
}

// A content record's loaded rounds are bytes of its words 15-17 in slot order, low byte first, whatever the
// machine; the other reserved words stay 0. A file whose words there are 0 (every file written before the rounds)
// reads 0 rounds.
TEST(MapDataFields, ContentRoundsAreLittleEndianBytesOfTheReservedWords) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    ZWContent* c = map->m_content.At(0, 0);
    ASSERT_TRUE(c);
    const uint8_t rounds[kZWContentWeaponSlots] = {2, 0, 0, 7, 5, 0, 0, 0, 255};
    std::memcpy(c->slotRounds, rounds, sizeof rounds);
    const std::vector<uint8_t> saved = ZWSaveActData(*map);

    // The record: its uid word, and 60 bytes on the rounds and the zero words after them.
    std::vector<uint8_t> want(15 * 4, 0);
    std::memcpy(want.data(), rounds, sizeof rounds);
    size_t at = 0;
    int found = 0;
    for (size_t i = 0; i + 64 <= saved.size(); i += 4)
        if (LoadLE32(saved.data() + i) == c->uid && std::equal(want.begin(), want.end(), saved.begin() + long(i) + 60))
            at = i, ++found;
    ASSERT_EQ(found, 1);

    std::unique_ptr<ZWMap> other(new ZWMap);
    ASSERT_EQ(ZWLoadActData(*other, saved.data(), saved.size()).code, kZWMapDataOk);
    other->SelectAreaQuiet(0);
    EXPECT_EQ(std::memcmp(other->m_content.At(0, 0)->slotRounds, rounds, sizeof rounds), 0);
    EXPECT_EQ(ZWSaveActData(*other), saved);

    std::vector<uint8_t> old = saved;
    std::fill(old.begin() + long(at) + 60, old.begin() + long(at) + 72, uint8_t(0));
    ASSERT_EQ(ZWLoadActData(*other, old.data(), old.size()).code, kZWMapDataOk);
    other->SelectAreaQuiet(0);
    for (int k = 0; k < kZWContentWeaponSlots; ++k) EXPECT_EQ(other->m_content.At(0, 0)->slotRounds[k], 0) << k;
    other->ClearContents();
    map->ClearContents();
}
