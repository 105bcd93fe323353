// The map-data readers. The first byte picks the reader: 0 the act container, 1 an area block, 2 the global
// block, 3 the editor's map-data message; bit 2 picks the game map (with its game sections) over the plain
// map; bit 3 reads the demo act into the map first (a later act then replaces a larger one); the rest is the
// input. Whatever loads is written back, must read again, and must write the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Every trigger's name as the game reads an act's trigger from it: an act number only for "Act" and its digits.
void CheckActTriggerNames(ZWMap& map) {
    for (int area = 0; area < kZWMaxAreas; ++area)
        for (int i = 0; i < map.m_triggers.count[area]; ++i) {
            const AreaTrigger* t = map.m_triggers.At(area, i);
            if (!t) continue;
            char name[kZWNameLength + 1];
            ZWCopyName(name, sizeof name, t->name);
            const int32_t act = ActTriggerNumber(name);
            if (act < 0 || (act > 0 && std::string(name).rfind("Act", 0) != 0)) std::abort();
        }
}

// The act the map holds now must read back to itself.
void CheckActRoundTrip(ZWMap& map) {
    CheckActTriggerNames(map);
    const std::vector<uint8_t> written = ZWSaveActData(map);
    if (ZWLoadActData(map, written.data(), written.size()).code != kZWMapDataOk) std::abort();
    if (ZWSaveActData(map) != written) std::abort();
}

std::vector<uint8_t> SaveBlock(ZWMap& map) {
    std::vector<uint8_t> block(ZWGetMapDataSize(map));
    if (ZWSaveMapData(map, block.data(), block.size()) != block.size()) std::abort();
    return block;
}

std::vector<uint8_t> SaveGlobal(ZWMap& map) {
    std::vector<uint8_t> global(ZWGetGlobalDataSize(map));
    if (ZWSaveGlobalData(map, global.data(), global.size()) != global.size()) std::abort();
    return global;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZWMap* plain = new ZWMap;
    static ZWMap* game = new QenMap;
    static const std::vector<uint8_t> demo = ZWMakeDemoActFile();
    if (size < 1) return 0;
    ZWMap* map = (data[0] & 4) ? game : plain;
    MapLoadActivating = 1;
    if ((data[0] & 8) && ZWLoadActData(*map, demo.data(), demo.size()).code != kZWMapDataOk) std::abort();
    const uint8_t* input = data + 1;
    size_t n = size - 1;
    switch (data[0] % 4) {
    case 0:
        if (ZWLoadActData(*map, input, n).code == kZWMapDataOk) CheckActRoundTrip(*map);
        break;
    case 1:
        map->SelectAreaQuiet(3);
        if (ZWLoadMapData(*map, input, n).code == kZWMapDataOk && map->GetRectCount() > 0) {
            // Written once the area is rebuilt (its twins linked, its door leaves made), the block reads back; read
            // once, it writes the same bytes at every further trip. (The first trip may change a content item made
            // at run time: the reader rebuilds bits 11-18 of its attribute word from its flags.)
            map->RebuildEdges();
            const std::vector<uint8_t> first = SaveBlock(*map);
            if (ZWLoadMapData(*map, first.data(), first.size()).code != kZWMapDataOk) std::abort();
            const std::vector<uint8_t> block = SaveBlock(*map);
            if (ZWLoadMapData(*map, block.data(), block.size()).code != kZWMapDataOk) std::abort();
            if (SaveBlock(*map) != block) std::abort();
        }
        break;
    case 3:
        if (ZWLoadEditorMapData(*map, input, n).code == kZWMapDataOk) CheckActRoundTrip(*map);
        break;
    default:
        if (ZWLoadGlobalData(*map, input, n).code == kZWMapDataOk) {
            const std::vector<uint8_t> global = SaveGlobal(*map);
            if (ZWLoadGlobalData(*map, global.data(), global.size()).code != kZWMapDataOk) std::abort();
            if (SaveGlobal(*map) != global) std::abort();
        }
        break;
    }
    map->ClearContents();
    return 0;
}

// The demo act as the act writer makes it; area 0's block (its size is the word at byte 16, the block follows at
// byte 20) alone and as the editor's message (an area index and a reload flag before it).
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    if (act.size() < 20) std::abort();
    const uint32_t size = LoadLE32(act.data() + 16);
    if (20 + uint64_t(size) > act.size()) std::abort();
    const std::vector<uint8_t> block(act.begin() + 20, act.begin() + 20 + size);
    seeds.Add("act", {0}, act);
    seeds.Add("block", {1}, block);
    seeds.Add("message", {3, 2, 0, 0, 0, 1, 0, 0, 0}, block);
    seeds.Add("game-act", {4}, act);
    seeds.Add("game-block", {5}, block);
    seeds.Add("game-message", {7, 2, 0, 0, 0, 1, 0, 0, 0}, block);
    // Smaller acts read over the demo act.
    for (uint32_t seed : {1u, 2u}) {
        std::unique_ptr<ZWMap> map(new ZWMap);
        if (!ZWBuildRandomAct(*map, seed, int(seed), 2)) std::abort();
        seeds.Add("random-" + std::to_string(seed) + "-after-demo", {8}, ZWSaveActData(*map));
        map->ClearContents();
    }
}
