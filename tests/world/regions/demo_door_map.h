#pragma once
// The demo act loaded into a game map, area 0 selected with its edges rebuilt, and the door
// between its first two rooms (edge uid 1002).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

class DemoDoorMap : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new QenMap);
        std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
        map->SelectAreaQuiet(0);
        map->RebuildEdges();
        edge = map->FindIndexByUid(kUidEdge, 1002);
        ASSERT_GE(edge, 0);
    }
    void TearDown() override { map->ClearContents(); }
    std::unique_ptr<QenMap> map;
    int edge = -1;
};
