#pragma once
// The demo act's map data loaded once for a bench and its area 0 selected (the AI benches' level).
#include <memory>
#include <vector>

#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

inline QenMap& BenchDemoActMap() {
    static std::unique_ptr<QenMap> map = [] {
        auto m = std::make_unique<QenMap>();
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ZWLoadActData(*m, act.data(), act.size(), 0);
        m->SelectArea(0);
        return m;
    }();
    return *map;
}
