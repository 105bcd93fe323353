#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "world/asset_damage.h"
#include "game/acts.h"
#include "game/checkpoint.h"
#include "world/game_map.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "tests/support/regression_inputs.h"
#include "tests/world/sections/map_data_fixture.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/map_effects.h"

namespace {


class MapData : public MapDataFixture {
protected:
    // Writes, reads back into a fresh map and writes again.
    static std::vector<uint8_t> Reload(const std::vector<uint8_t>& bytes) {
        std::unique_ptr<ZWMap> other(new ZWMap);
        ZWMapDataStatus st = ZWLoadActData(*other, bytes.data(), bytes.size());
        EXPECT_EQ(st.code, kZWMapDataOk) << "offset " << st.offset;
        std::vector<uint8_t> again = ZWSaveActData(*other);
        other->ClearContents();
        return again;
    }
    // Offset of the first differing byte, -1 when equal.
    static long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return long(i);
        return a.size() == b.size() ? -1 : long(n);
    }
    static size_t Find(const std::vector<uint8_t>& bytes, const char* text) {
        size_t n = std::strlen(text);
        for (size_t i = 0; i + n <= bytes.size(); ++i)
            if (std::memcmp(bytes.data() + i, text, n) == 0) return i;
        return 0;
    }

};

TEST_F(MapData, DemoActRoundTripsByteForByte) {
    std::vector<uint8_t> bytes = Demo();
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(FirstDifference(Reload(bytes), bytes), -1);

    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    // With the climbing hall and its gallery, the captain's store and the flooded passage beyond it (its landing, the
    // three steps down into its channel, the channel, pool, shelf, six steps and far landing: 14).
    EXPECT_EQ(map->m_areaHeaders[0].rects.Count(), 24);  // with the flooded passage's 15 (its shelf the 15th) and the cypher annex's stairwell and cypher room
    EXPECT_EQ(map->m_areaHeaders[1].rects.Count(), 2);
    EXPECT_EQ(map->m_content.count[0], 30);  // with her device's placed model, the passage's floating boom and box of pistol rounds, room 3's floating crate, room 1's steel ball and loose crate, room 2's camera, the hall's ladder and wall, the player's pistol, its two spare sticky devices and the placed kit of three, room 1's key card and box of pistol rounds, the hall's explosive barrel and the crate of stores beside it, room 2's stack of cargo, the captain's keycard, room 3's breathing mask, the annex's cypher and its flight
    EXPECT_EQ(map->m_connectedContent.count[0], 2);  // the cypher room's conduit: two pieces joined end to end
    EXPECT_EQ(map->m_lights.count[0], 10);  // with room 1's shadow lamp and wall sconce, room 3's corner lamp, room 2's pool lamp and its two working lamps, the store's lamp and the passage's
    EXPECT_EQ(GSMapAreaGraph(*map, 0)->recordCount, 45);  // "LampFlicker" (7), "DemoActions" (8), "DemoCollectable" (4), "DemoObjective" (7), "DemoGuardSight" (3), "DemoStoreObjective" (8), "DemoHackPanel" (4), "DemoCypherHint" (4)
    // A region's graph elements run only while it is active: the store objective's watch inside the store, its
    // "Complete" and its Debug line stand in the store (rectangle 7), the hacking panel's graph in the climbing hall
    // (rectangle 5), the cypher hint's in the annex's stairwell, the rest of the act's elements in room 3.
    const GSGraph* graph = GSMapAreaGraph(*map, 0);
    for (int i = 0; i < graph->recordCount; ++i) {
        const GSElement& e = graph->elements[size_t(i)];
        EXPECT_EQ(e.rectUid, e.uid >= 2195 && e.uid <= 2197   ? 7u
                             : e.uid >= 2210 && e.uid <= 2213 ? 5u
                             : e.uid >= 2230 && e.uid <= 2233 ? kDemoStairwellRect
                                                              : 3u)
            << e.uid;
    }
    EXPECT_EQ(map->m_triggers.count[0], 12);  // with the deck guards' four patrol markers, room 3's water volume, air pocket, entry checkpoint and end trigger, the act's trigger round her start and the climbing hall's hacking panel
    EXPECT_EQ(map->m_waterSources.count[0], 4);  // with room 3's water level, room 2's fountain and the passage's water level
    EXPECT_EQ(map->m_splines.count[0], 3);  // with the opening pan's path
    EXPECT_EQ(map->m_particleSystems.count[1], 1);
    EXPECT_EQ(ZWGetMapEffectLayerCount(*map, ZWFindMapEffect(*map, "SteamVent")), 2);
    EXPECT_STREQ(map->m_soundGroups[0].name, "Demo Ambience");
    EXPECT_EQ(map->GetAssetGroup(0)->assets.Count(), 32);  // with her device "ZEPT", the sticky device her pistol fires, the passage's floating boom, room 2's camera, the climbing hall's ladder and low wall, the key card, the box of rounds, the barrel, the hall's window, the soldiers' shotgun (the weapon objects they ask for), their hand grenade, room 2's stack of cargo, the captain's keycard, room 3's breathing mask, her pistol "LP5", the annex's cypher, its flight and the cypher room's conduit
    // The door edge between the first two rooms keeps its wall and door asset.
    map->SelectAreaQuiet(0);
    int door = map->FindIndexByUid(kUidEdge, 1002);
    ASSERT_GE(door, 0);
    EXPECT_NE(map->GetEdge(door)->linkWord, -1);
    EXPECT_NE(map->GetEdge(door)->assetRef, -1);
    // The climbing hall's window keeps its asset and the strength it breaks at.
    const int window = map->FindIndexByUid(kUidEdge, kDemoWindowEdgeUid);
    ASSERT_GE(window, 0);
    AssetEdgeBreakValues glass;
    ASSERT_EQ(ReadAssetEdgeBreakValues(*map, map->GetEdge(window)->assetRef, glass), 1);
    EXPECT_FLOAT_EQ(glass.strength, 60.0f);
    EXPECT_EQ(glass.assetFlags & 7u, kDemoWindowKind);
    EXPECT_EQ(map->FindIndexByUid(kUidTrigger, 4002), 1);
    const AreaTrigger* water = map->m_triggers.At(0, map->FindIndexByUid(kUidTrigger, 4201));
    ASSERT_NE(water, nullptr);
    EXPECT_STREQ(water->name, "$sdx_2.sdz_1.");
    EXPECT_EQ(water->flags, 0x4000u);
}

TEST_F(MapData, RandomActsRoundTripAndSizesMatchTheWriters) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        ASSERT_EQ(ZWBuildRandomAct(*map, seed, 3, 14), 1);
        for (int a = 0; a < 3; ++a) {
            map->SelectAreaQuiet(a);
            for (int emptyForm = 0; emptyForm < 2; ++emptyForm) {
                size_t size = ZWGetMapDataSize(*map, 0, emptyForm);
                std::vector<uint8_t> out(size + 64, 0xEE);
                EXPECT_EQ(ZWSaveMapData(*map, out.data(), out.size(), 0, emptyForm), size) << "seed " << seed;
                EXPECT_EQ(out[size], 0xEE);
                EXPECT_EQ(ZWSaveMapData(*map, out.data(), size - 4, 0, emptyForm), 0u);
            }
        }
        size_t global = ZWGetGlobalDataSize(*map);
        std::vector<uint8_t> out(global);
        EXPECT_EQ(ZWSaveGlobalData(*map, out.data(), out.size()), global);
        std::vector<uint8_t> bytes = ZWSaveActData(*map);
        EXPECT_EQ(FirstDifference(Reload(bytes), bytes), -1) << "seed " << seed;
    }
}

TEST_F(MapData, OtherByteOrderLoadsToTheSameMap) {
    std::vector<uint8_t> bytes = Demo();
    std::vector<uint8_t> swapped = bytes;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4) {
        std::swap(swapped[i], swapped[i + 3]);
        std::swap(swapped[i + 1], swapped[i + 2]);
    }
    EXPECT_EQ(FirstDifference(Reload(swapped), bytes), -1);

    // A single block in the other order loads through the block reader as well.
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(1);
    size_t size = ZWGetMapDataSize(*map);
    std::vector<uint8_t> block(size);
    ZWSaveMapData(*map, block.data(), size);
    std::vector<uint8_t> swappedBlock = block;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        std::swap(swappedBlock[i], swappedBlock[i + 3]);
        std::swap(swappedBlock[i + 1], swappedBlock[i + 2]);
    }
    ASSERT_EQ(ZWLoadMapData(*map, swappedBlock.data(), size).code, kZWMapDataOk);
    std::vector<uint8_t> again(size);
    EXPECT_EQ(ZWSaveMapData(*map, again.data(), size), size);
    EXPECT_EQ(FirstDifference(again, block), -1);
}

TEST_F(MapData, DamagedActsAreRefusedAndLeaveTheMapAsItWas) {
    const std::vector<uint8_t> demo = Demo();
    const size_t block = 20;  // area 0's block: after the two words, the count and its entry head
    const size_t globalName = Find(demo, "Demo Ambience");
    const size_t triggerName = Find(demo, "DoorApproach");
    const size_t upperDeck = Find(demo, "UpperDeck");
    ASSERT_GT(globalName, 0u);
    ASSERT_GT(triggerName, 0u);
    ASSERT_GT(upperDeck, 0u);
    const size_t firstRectX1 = block + 4 * kZWAreaHeaderWords + 4;  // after the header and the rectangle's uid
    struct Case {
        const char* name;
        int code;
        void (*damage)(std::vector<uint8_t>& b, size_t at);
        size_t at;
    } cases[] = {
        {"bad magic", kZWMapDataCorrupt, [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0x12345678u); }, block},
        {"version + 1", kZWMapDataTooNew, [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], kZWMapDataVersion + 1); }, block + 4},
        {"version - 1", kZWMapDataOutOfDate, [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], kZWMapDataVersion - 1); }, block + 4},
        {"truncated section", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 200); }, block - 4},
        {"count past the remaining words", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0x01000000u); }, block + 8},
        {"name without terminator", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { std::memset(&b[at], 'A', 32); }, triggerName},
        {"sound group past 127", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 129); }, globalName - 12},
        {"file cut short", kZWMapDataCorrupt, [](std::vector<uint8_t>& b, size_t at) { b.resize(at); }, 30},
        {"area index past the table", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 1024); }, 12},
        // Coordinates that are no number, infinite or far outside any map: the record's box is 6 words before
        // a trigger's name.
        {"rectangle corner not a number", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0xFFFFFF00u); }, firstRectX1},
        {"rectangle height infinite", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0x7F800000u); }, firstRectX1 + 16},
        {"trigger corner not a number", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0xFFFFFF00u); }, upperDeck - 24},
        {"trigger corner 10^9 units out", kZWMapDataCorrupt,
         [](std::vector<uint8_t>& b, size_t at) { StoreLE32(&b[at], 0x4E6E6B28u); }, upperDeck - 12},
    };
    ASSERT_EQ(ZWBuildRandomAct(*map, 7, 2, 6), 1);
    map->SelectAreaQuiet(1);
    const std::vector<uint8_t> before = ZWSaveActData(*map);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = demo;
        c.damage(bytes, c.at);
        Console().clear();
        ZWMapDataStatus st = ZWLoadActData(*map, bytes.data(), bytes.size());
        EXPECT_EQ(st.code, c.code) << c.name;
        EXPECT_NE(Console().find(ZWMapDataMessage(c.code)), std::string::npos) << c.name << ": " << Console();
        EXPECT_EQ(map->GetCurrentArea(), 1) << c.name;
        EXPECT_EQ(FirstDifference(ZWSaveActData(*map), before), -1) << c.name;
    }
    EXPECT_NE(Console().find("Map data: trigger 1 of area 0 has a coordinate out of range (1e+09)"), std::string::npos)
        << Console();
}

// An act read into a map that held a larger one: the lists that shrink are no failure.
TEST_F(MapData, SmallerActReadAfterALargerOneLoadsWhole) {
    std::unique_ptr<ZWMap> source(new ZWMap);
    ASSERT_EQ(ZWBuildRandomAct(*source, 1, 1, 2), 1);
    const std::vector<uint8_t> small = ZWSaveActData(*source);
    source->ClearContents();
    for (const std::vector<uint8_t>* act : {&Demo(), &small, &Demo()}) {
        Console().clear();
        ASSERT_EQ(ZWLoadActData(*map, act->data(), act->size()).code, kZWMapDataOk) << Console();
        EXPECT_EQ(Console().find("out of memory"), std::string::npos) << Console();
        EXPECT_EQ(FirstDifference(ZWSaveActData(*map), *act), -1) << act->size();
    }
    EXPECT_LT(small.size(), Demo().size());
}

// An area block's joined-side bits come from the area's own twins as they are when it is written: the block of a
// demo area written after the area was rebuilt (its twins linked) and the block written after reading that block
// back (its twins not yet linked) are the same bytes.
TEST_F(MapData, AreaBlocksWriteTheJoinedSidesOfTheirCurrentTwins) {
    ASSERT_EQ(ZWLoadActData(*map, Demo().data(), Demo().size()).code, kZWMapDataOk);
    for (int area : {1, 0}) {
        map->SelectAreaQuiet(area);
        map->RebuildEdges();
        std::vector<uint8_t> first(ZWGetMapDataSize(*map));
        ASSERT_EQ(ZWSaveMapData(*map, first.data(), first.size()), first.size());
        ASSERT_EQ(ZWLoadMapData(*map, first.data(), first.size()).code, kZWMapDataOk);
        std::vector<uint8_t> again(ZWGetMapDataSize(*map));
        ASSERT_EQ(ZWSaveMapData(*map, again.data(), again.size()), again.size());
        EXPECT_EQ(FirstDifference(again, first), -1) << "area " << area;
    }
}

// The fuzzing finds of the act reader (tests/fuzz/regressions/map_data, selector byte 0): the demo act with a
// rectangle's corner or a trigger's box corner not a number is refused with the record named; a rebuilt block's
// door leaves read back; a smaller act read after the demo act loads whole.
TEST_F(MapData, RegressionInputsAreRefusedWithTheRecordNamedOrLoadWhole) {
    const struct {
        const char* file;
        const char* message;
    } refused[] = {
        {"mapdata_nan_rect", "Map data: rectangle 0 of area 0 has a coordinate out of range"},
        {"mapdata_nan_trigger_box", "Map data: trigger 1 of area 0 has a coordinate out of range"},
    };
    for (const auto& c : refused) {
        const std::vector<uint8_t> act = RegressionInput("map_data", c.file, 1);
        ASSERT_FALSE(act.empty()) << c.file;
        Console().clear();
        EXPECT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataCorrupt) << c.file;
        EXPECT_NE(Console().find(c.message), std::string::npos) << c.file << ": " << Console();
    }
    // Selector byte 1, an area block: door leaves of an edge without a span stand at the map's "no place" value;
    // the block written once the area is rebuilt holds them and reads back.
    const std::vector<uint8_t> block = RegressionInput("map_data", "mapdata_block_door_leaves_nowhere", 1);
    ASSERT_FALSE(block.empty());
    map->SelectAreaQuiet(3);
    ASSERT_EQ(ZWLoadMapData(*map, block.data(), block.size()).code, kZWMapDataOk);
    map->RebuildEdges();
    std::vector<uint8_t> written(ZWGetMapDataSize(*map));
    ASSERT_EQ(ZWSaveMapData(*map, written.data(), written.size()), written.size());
    EXPECT_EQ(ZWLoadMapData(*map, written.data(), written.size()).code, kZWMapDataOk) << Console();
    map->SelectAreaQuiet(0);
    for (const char* file : {"mapdata_asset_shrink_1", "mapdata_asset_shrink_2"}) {
        const std::vector<uint8_t> act = RegressionInput("map_data", file, 1);
        ASSERT_FALSE(act.empty()) << file;
        ASSERT_EQ(ZWLoadActData(*map, Demo().data(), Demo().size()).code, kZWMapDataOk);
        Console().clear();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk) << file << ": " << Console();
        EXPECT_EQ(FirstDifference(ZWSaveActData(*map), act), -1) << file;
    }
}

TEST_F(MapData, RefusedBlockKeepsTheAreaAndItsUids) {
    std::vector<uint8_t> bytes = Demo();
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectAreaQuiet(0);
    size_t size = ZWGetMapDataSize(*map);
    std::vector<uint8_t> block(size);
    ZWSaveMapData(*map, block.data(), size);
    StoreLE32(&block[4], kZWMapDataVersion + 1);
    EXPECT_EQ(ZWLoadMapData(*map, block.data(), size).code, kZWMapDataTooNew);
    EXPECT_EQ(map->FindIndexByUid(kUidRect, 2), 1);
    EXPECT_EQ(map->GetRectCount(), 24);  // area 0's, with the flooded passage's 15 (its shelf the 15th) and the annex's 2
}

// The game's act load makes the checkpoints it saves belong to the loaded map data (its version and file stamp):
// such a checkpoint reads back while that act is loaded and is refused once other map data is; the start block,
// made at the game's start before any act, reads back under either.
TEST_F(MapData, TheGamesActLoadGivesCheckpointsTheMapDataTheyBelongTo) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qentara_act_identity_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> other = Demo();
    const size_t team = Find(other, "Deck Guards");
    ASSERT_GT(team, 0u);
    other[team] = 'd';  // the same act but for one letter of a team's name: other map data
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("Act1.dat", Demo());
    write("Act2.dat", other);
    const std::string root = GetDataRoot();
    SetDataRoot(dir.string().c_str());
    struct Restore {
        std::string root;
        std::filesystem::path dir;
        ~Restore() {
            SetDataRoot(root.c_str());
            SetCheckpointMapIdentity(0, 0);
            std::filesystem::remove_all(dir);
        }
    } restore{root, dir};
    SetCheckpointMapIdentity(0, 0);
    std::vector<uint8_t> start, first;
    ASSERT_EQ(WriteCheckpointBlob(start), 1);
    ZWMap* live = GetLiveMap();
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(ZWLoadActFile("Act1.dat", -1), 1) << Console();
    ASSERT_EQ(WriteCheckpointBlob(first), 1);
    EXPECT_EQ(LoadLE32(first.data() + 8), live->GetDataVersion());
    const uint64_t stamp = uint64_t(LoadLE32(first.data() + 12)) | uint64_t(LoadLE32(first.data() + 16)) << 32;
    EXPECT_EQ(stamp, ActFileStamp(Demo().data(), Demo().size()));
    EXPECT_NE(stamp, ActFileStamp(other.data(), other.size()));
    EXPECT_EQ(ReadCheckpointBlob(first.data(), uint32_t(first.size())), 1) << Console();
    EXPECT_EQ(ReadCheckpointBlob(start.data(), uint32_t(start.size())), 1) << Console();
    ASSERT_EQ(ZWLoadActFile("Act2.dat", -1), 1) << Console();
    Console().clear();
    EXPECT_EQ(ReadCheckpointBlob(first.data(), uint32_t(first.size())), 0);
    EXPECT_NE(Console().find("Checkpoint refused: made for other map data"), std::string::npos) << Console();
    EXPECT_EQ(ReadCheckpointBlob(start.data(), uint32_t(start.size())), 1) << Console();
    live->ClearContents();
}

// The game's act load over an act in use (play's load after the main menu's, a new game after play) leaves no area
// current, as the first load does, and the start's selection builds the area again: room 1's point lies in its
// region and the edges are linked as after the first load. Kept current unbuilt, the point lay in no region.
TEST_F(MapData, TheGamesActLoadOverAnActInUseIsBuiltAgainByTheStartsSelection) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qentara_act_again_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Act1.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(Demo().data()), std::streamsize(Demo().size()));
    const std::string root = GetDataRoot();
    SetDataRoot(dir.string().c_str());
    ZWMap* live = GetLiveMap();
    ASSERT_NE(live, nullptr);
    const Vec3 inRoom1 = MakeVec3(200, 300, 0);
    int edges = -1;
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(ZWLoadActFile("Act1.dat", -1), 1) << Console();
        EXPECT_EQ(live->GetCurrentArea(), -1) << "load " << load;
        live->SelectArea(0);
        EXPECT_EQ(live->GetRegionAtFocus(inRoom1), 0) << "load " << load;
        if (load == 0) edges = live->GetEdgeCount();
        EXPECT_EQ(live->GetEdgeCount(), edges) << "load " << load;
    }
    EXPECT_GT(edges, 0);
    live->SelectArea(-1);
    live->ClearContents();
    SetDataRoot(root.c_str());
    SetCheckpointMapIdentity(0, 0);
    std::filesystem::remove_all(dir);
}

TEST_F(MapData, EmptyFormHasNoCountedRecordsAndLoads) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    size_t size = ZWGetMapDataSize(*map, 0, 1);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(ZWSaveMapData(*map, block.data(), size, 0, 1), size);
    for (int w = 2; w < kZWAreaHeaderWords; ++w) EXPECT_EQ(LoadLE32(&block[4 * w]), 0u) << "header word " << w;
    map->SelectAreaQuiet(5);
    ASSERT_EQ(ZWLoadMapData(*map, block.data(), size).code, kZWMapDataOk);
    EXPECT_EQ(map->GetRectCount(), 0);
}

// The global block's reader rules, on a block put together word by word: the asset modes and small counts, a part
// entry's flags taken from its ninth word, the tables' bit 0, hashed sound entries and the sign-text keys.
TEST_F(MapData, GlobalBlockReaderRules) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { b.resize(b.size() + 4), StoreLE32(&b[b.size() - 4], v); };
    auto name = [&](const char* text, size_t field) {
        size_t at = b.size();
        b.resize(at + field, 0);
        std::memcpy(&b[at], text, std::strlen(text));
    };
    struct AssetCase {
        uint32_t flags, small, mode;
    } assets[] = {{0x400 | 0x800, 0, 1}, {0x400 | 0x80000, 9, 3}, {0x800, 8, 2}, {0, 3, 7}};
    u32(1);
    u32(4), u32(0), name("grp", 32);
    uint32_t second = 0x10;  // word 67, the second flag word: 0x10, 0x11 ...
    for (const AssetCase& a : assets) {
        name("props\\crate", 256);
        u32(1), u32(a.flags);
        for (int w = 66; w <= 96; ++w) u32(w == 67 ? second++ : 0);
        u32(a.small), u32(0), u32(7);  // words 97, 98, 99
        const bool withPart = a.flags == 0;
        u32(withPart ? 1u << 2 : 0);
        if (withPart) {
            u32(1);
            for (uint32_t w : {1u, 2u, 3u, 0xAAAAu, 4u, 5u, 6u, 0xBBBBu, 0x55u}) u32(w);
        }
        u32(0);  // no 44-byte records
    }
    b.resize(b.size() + 16384, 0);
    u32(1);
    u32(1), u32(1), name("snd", 32), u32(3);
    name("sfx\\<quiet", 256), u32(1), u32(5), u32(6);
    name("sfx\\boom", 256), u32(2), u32(7), u32(8);
    b.resize(b.size() + 16384, 0);
    for (int s = 5; s <= 16; ++s) {
        u32(0);
        if (s == 9 || s == 13) u32(0);
    }
    u32(2), name("sign a", 64), name("b-2", 64);

    ASSERT_EQ(ZWLoadGlobalData(*map, b.data(), b.size()).code, kZWMapDataOk);
    ZWMapDataStore* store = ZWGetMapDataStore(*map);
    ASSERT_EQ(store->assetExtras[0].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(store->assetExtras[0][i].words[34], assets[i].mode) << i;
        EXPECT_EQ(store->assetExtras[0][i].words[32], assets[i].small == 8 || assets[i].small == 3 ? assets[i].small : 0u)
            << i;
        EXPECT_EQ(map->GetAssetGroup(0)->assets.At(int(i))->secondFlags, 0x10u + i) << i;
    }
    const std::vector<uint32_t>& part = store->assetExtras[0][3].parts[2];
    ASSERT_EQ(part.size(), 9u);
    EXPECT_EQ(part[3], 0x55u);
    EXPECT_EQ(part[7], 0u);
    EXPECT_EQ(store->tables[0][0] & 1u, 1u);
    EXPECT_EQ(store->tables[1][4] & 1u, 1u);
    const ZWSoundEntry& hashed = store->sounds[0][0][0];
    EXPECT_EQ(hashed.flags, 0x301u);
    EXPECT_EQ(hashed.hash, HashFileName("<quiet"));
    EXPECT_STREQ(store->sounds[0][1][0].name, "boom");
    EXPECT_EQ(store->signKeys, (std::vector<std::string>{"SIGN_A", "B_2"}));

    // Written back: the part entry carries its flags twice, the hashed entry its name beside its hash (the demo act
    // is written by the game and read again, so a bank sound must not lose its name); one known by hash alone would
    // be written as "Hash".
    const size_t size = ZWGetGlobalDataSize(*map);
    std::vector<uint8_t> out(size);
    ASSERT_EQ(ZWSaveGlobalData(*map, out.data(), size), size);
    const size_t entry = 4 + 40 + 3 * 408 + 256 + 144 + 4 + 4;
    EXPECT_EQ(LoadLE32(&out[entry + 12]), 0x55u);
    EXPECT_EQ(LoadLE32(&out[entry + 28]), 0u);
    EXPECT_EQ(LoadLE32(&out[4 + 40 + 256 + 12]), 0x10u) << "the first asset's second flag word";
    EXPECT_NE(Find(out, "<quiet"), 0u);
    store->sounds[0][0][0].name[0] = 0;
    ASSERT_EQ(ZWSaveGlobalData(*map, out.data(), size), size);
    EXPECT_NE(Find(out, "Hash"), 0u);
    EXPECT_EQ(Find(out, "quiet"), 0u);
}

TEST_F(MapData, ReaderFixUpsOfRectanglesTriggersAndSplines) {
    map->SelectAreaQuiet(0);
    int thin = map->AddRect();
    ZWRect* r = map->GetRect(thin);
    r->uid = 1, r->x1 = 10, r->x2 = 11, r->y2 = 100, r->top = 50;
    int wide = map->AddRect();
    r = map->GetRect(wide);
    r->uid = 2, r->x1 = 0, r->x2 = 1.02f, r->y1 = 1.02f, r->y2 = 0, r->top = 50;
    ++map->m_triggers.count[0];
    ASSERT_TRUE(map->m_triggers.GrowToCount(0, 16));
    AreaTrigger* t = map->m_triggers.At(0, 0);
    *t = {};
    t->uid = 9;
    t->boxMin = {100, 0, 10, 0};
    t->boxMax = {0, 5, 20, 0};
    ++map->m_splines.count[0];
    ASSERT_TRUE(map->m_splines.GrowToCount(0, 16));
    *map->m_splines.At(0, 0) = {};
    map->m_splines.At(0, 0)->flags = 0x20000000u;

    size_t size = ZWGetMapDataSize(*map);
    std::vector<uint8_t> block(size);
    ZWSaveMapData(*map, block.data(), size);
    ASSERT_EQ(ZWLoadMapData(*map, block.data(), size).code, kZWMapDataOk);
    EXPECT_TRUE(map->GetRect(0)->flags & 2u);
    EXPECT_FALSE(map->GetRect(1)->flags & 2u);
    t = map->m_triggers.At(0, 0);
    EXPECT_FLOAT_EQ(t->boxMin.x, 0);
    EXPECT_FLOAT_EQ(t->boxMax.x, 100);
    EXPECT_FLOAT_EQ(t->boxMax.y, 20);  // raised to 20 wide
    EXPECT_FLOAT_EQ(t->boxMin.z, 0);   // lowered to 20 tall
    EXPECT_EQ(map->m_splines.At(0, 0)->flags, 0x60000000u);
}

TEST_F(MapData, GameSectionsBehindTheBaseSectionsAreKept) {
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectAreaQuiet(1);
    size_t size = ZWGetMapDataSize(*map);
    std::vector<uint8_t> block(size);
    ZWSaveMapData(*map, block.data(), size);
    const uint32_t game[3] = {2, 0xCAFEF00Du, 0x12345678u};
    for (uint32_t w : game) block.resize(block.size() + 4), StoreLE32(&block[block.size() - 4], w);
    ASSERT_EQ(ZWLoadMapData(*map, block.data(), block.size()).code, kZWMapDataOk);
    std::vector<uint8_t> again(ZWGetMapDataSize(*map));
    ZWSaveMapData(*map, again.data(), again.size());
    EXPECT_EQ(FirstDifference(again, block), -1);
}

TEST_F(MapData, RequestedAreaReadsAreaZeroAndThatAreaWithRoomForContent) {
    std::vector<uint8_t> bytes = Demo();
    map->SelectAreaQuiet(7);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size(), 1).code, kZWMapDataOk);
    EXPECT_EQ(map->GetCurrentArea(), 7);
    EXPECT_EQ(map->m_areaHeaders[0].rects.Count(), 24);  // with the flooded passage's 15 (its shelf the 15th) and the annex's 2
    EXPECT_EQ(map->m_areaHeaders[1].rects.Count(), 2);
    EXPECT_GE(map->m_content.capacity[1], 17152);
    EXPECT_EQ(map->m_content.count[1], 1);
}

TEST_F(MapData, LoadedActAnswersRectangleQueriesFromTheGrid) {
    std::vector<uint8_t> bytes = Demo();
    std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + 40);
    ASSERT_NE(ZWLoadActData(*map, damaged.data(), damaged.size()).code, kZWMapDataOk);
    EXPECT_EQ(map->m_rectGrid.valid, 0) << "a refused act leaves the grid off";

    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(1);
    ASSERT_EQ(map->IsRectGridReady(), 1);
    const Vec3 inSecondRoom = MakeVec3(800, 200, -100);
    const int room = map->FindIndexByUid(kUidRect, 12);
    EXPECT_EQ(map->FindGridRectAtPoint(inSecondRoom), room);
    EXPECT_EQ(map->FindRectAtPoint(inSecondRoom, -100, -100), room);
    // Area 0 has no grid: its queries scan.
    map->SelectArea(0);
    EXPECT_EQ(map->IsRectGridReady(), 0);
    EXPECT_EQ(map->FindRectAtPoint(MakeVec3(600, 200, -100), -100, -100), map->FindIndexByUid(kUidRect, 2));
}

TEST(MapEffects, TextFormScannerAndOrigin) {
    int32_t a = 0, b = 0;
    void* ptrs[] = {&a, &b};
    EXPECT_EQ(ScanText("12(6):", "%d(%d):", ptrs, 2), 6);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(ScanText("x", "%d(%d):", ptrs, 2), 0);
    char s[32];
    void* sp[] = {s};
    ScanText("\"a b\" c", "%s", sp, 1);
    EXPECT_STREQ(s, "a b");
    float f = 0;
    ParseFloat("-1.25e2", &f);
    EXPECT_FLOAT_EQ(f, -125.0f);
    ParseFloat("1.#INF", &f);
    EXPECT_FLOAT_EQ(f, 1.0f);

    ZWEffectLayer layer;
    ParseEffectLayerLine(layer, 1,
                         "SrcUid:1f 1 2 3 - ar1 0 0 0 - ar2 0 0 0 - acc 0 0 0 - spread 0 0 0 - angles 0.5 0.25 - "
                         "burstPc 0 - emitPc 1 - #ptcls 5 #burst 0 #emit 2 - system fire - burst b - emit e");
    EXPECT_EQ(layer.record.uid, 0x1Fu);
    EXPECT_EQ(layer.record.particleCount, 5u);
    EXPECT_STREQ(layer.record.systemName, "fire");
    EXPECT_FLOAT_EQ(layer.record.angles[2], 0.5f);

    ZWMapEffect effect;
    for (float z : {5.0f, 20.0f, 20.0f}) {
        ZWEffectLayer l;
        l.record.position = {1, 2, z, 0};
        effect.layers.push_back(l);
    }
    ZWNormaliseEffect(effect);
    EXPECT_FLOAT_EQ(effect.layers[1].record.position.z, 0);
    EXPECT_FLOAT_EQ(effect.layers[0].record.position.z, -15);
    effect.name = "Sparks";
    std::vector<ZWMapEffect> list = {effect};
    ZWWordWriter counter;
    ZWWriteMapEffects(counter, &list);
    EXPECT_EQ(counter.Size(), 4u + 8u + 8u + 3u * 252u);
}

TEST(MapNames, SanitiseAndInventoryTextureNamesStayInBounds) {
    char text[64] = "9 lives";
    ZWSanitiseName(text, sizeof text);
    EXPECT_STREQ(text, "__LIVES");
    char sub[64] = "subtitle one";
    ZWSanitiseName(sub, sizeof sub);
    EXPECT_STREQ(sub, "subtitle one");

    char first[256], second[256];
    EXPECT_EQ(ZWMakeInventoryTextureNames("props\\crate", first, second, sizeof first), 1);
    EXPECT_STREQ(first, "crate_inv1");
    EXPECT_STREQ(second, "crate_inv2");
    EXPECT_EQ(ZWMakeInventoryTextureNames("crate", first, second, sizeof first), 0);
    std::string longName = "a\\" + std::string(400, 'x');
    EXPECT_EQ(ZWMakeInventoryTextureNames(longName.c_str(), first, second, sizeof first), 1);
    EXPECT_EQ(std::strlen(first), 255u);
    EXPECT_STREQ(first + 250, "_inv1");
    EXPECT_STREQ(second + 250, "_inv2");
}

}  // namespace

namespace {

// The demo act as the data build writes it is the act as a save leaves it: a save of the loaded act gives its bytes,
// a second save of the same map the same bytes (the rebuild after a save adds nothing the act lacked), and a save
// of the act read back from that save the same bytes again, in the plain map, the game map as a tool or the editor
// loads it and the game map as the game's own act load reads it.
TEST(DemoActFile, SavingLoadingAndSavingAgainKeepsEveryByte) {
    const std::vector<uint8_t> file = ZWMakeDemoActFile();
    ASSERT_GT(file.size(), 100u);
    struct Case {
        const char* name;
        bool game;
        int32_t activating;
    };
    struct Restore {
        ~Restore() { MapLoadActivating = 0; }
    } restore;
    for (const Case& c : {Case{"plain map", false, 0}, Case{"game map", true, 0}, Case{"activating game map", true, 1}}) {
        SCOPED_TRACE(c.name);
        MapLoadActivating = c.activating;
        std::unique_ptr<ZWMap> map(c.game ? new QenMap : new ZWMap);
        ASSERT_EQ(ZWLoadActData(*map, file.data(), file.size()).code, kZWMapDataOk);
        const std::vector<uint8_t> first = ZWSaveActData(*map);
        const std::vector<uint8_t> second = ZWSaveActData(*map);
        std::unique_ptr<ZWMap> other(c.game ? new QenMap : new ZWMap);
        ASSERT_EQ(ZWLoadActData(*other, first.data(), first.size()).code, kZWMapDataOk);
        const std::vector<uint8_t> third = ZWSaveActData(*other);
        MapLoadActivating = 0;
        auto differs = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
            const size_t n = std::min(a.size(), b.size());
            for (size_t i = 0; i < n; ++i)
                if (a[i] != b[i]) return long(i);
            return a.size() == b.size() ? -1L : long(n);
        };
        EXPECT_EQ(differs(first, file), -1) << first.size() << " bytes saved, " << file.size() << " in the file";
        EXPECT_EQ(differs(second, first), -1) << second.size() << " then " << first.size();
        EXPECT_EQ(differs(third, first), -1) << third.size() << " then " << first.size();
        if (c.game) {
            // The NPC definitions keep their names (a load that is not the activating one once left them empty).
            const QenMap& game = static_cast<const QenMap&>(*map);
            ASSERT_GE(game.m_npcs.size(), 3u);
            EXPECT_STREQ(game.m_npcs[2].Name(), "Guard Captain");
        }
        other->ClearContents();
        map->ClearContents();
    }
}

}  // namespace
