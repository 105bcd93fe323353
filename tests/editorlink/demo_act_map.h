#pragma once
// The demo act loaded into a game map, area 0 current: the map the editor-host tests read and edit.
#include <memory>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

inline std::unique_ptr<QenMap> LoadDemoActMap() {
    auto map = std::make_unique<QenMap>();
    MapLoadActivating = 1;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    const bool ok = ZWLoadActData(*map, act.data(), act.size()).code == kZWMapDataOk;
    MapLoadActivating = 0;
    if (!ok) return nullptr;
    map->SelectArea(0);
    return map;
}
