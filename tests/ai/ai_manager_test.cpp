#include "ai/ai_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

class TeamManagers : public ::testing::Test {
protected:
    void TearDown() override {
        AIShutdown();
        g_QenMapGameServices.aiShutdown = nullptr;
        g_QenMapGameServices.createTeamManager = nullptr;
        MapLoadActivating = 0;
    }
    static int ListSizes(int (&out)[kTeamListCount]) {
        int total = 0;
        for (int i = 0; i < kTeamListCount; ++i) total += out[i] = int(TeamManagerList(i).size());
        return total;
    }
};

TEST_F(TeamManagers, EachKindJoinsTheListOfItsClass) {
    const struct {
        int32_t kind;
        int32_t list;  // -1: none made
    } cases[] = {{0, kTeamListIncidental}, {1, -1},  {2, kTeamListCindral}, {3, kTeamListPassenger},
                 {4, kTeamListEngineer},  {5, kTeamListIncidental}, {9, kTeamListIncidental}, {10, -1}, {-1, -1}};
    for (const auto& c : cases) {
        AIShutdown();
        CreateTeamManager(c.kind, 7);
        int sizes[kTeamListCount];
        EXPECT_EQ(ListSizes(sizes), c.list < 0 ? 0 : 1) << c.kind;
        if (c.list < 0) continue;
        ASSERT_EQ(sizes[c.list], 1) << c.kind;
        const CTeamManager* m = TeamManagerList(c.list)[0];
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->teamRecord, 7);
        EXPECT_EQ(m->kind, c.kind);
    }
    EXPECT_TRUE(TeamManagerList(kTeamListCount).empty());
}

TEST_F(TeamManagers, TheActivatingAreaLoadReleasesThemAndMakesOnePerTeam) {
    g_QenMapGameServices.aiShutdown = AIShutdown;
    g_QenMapGameServices.createTeamManager = CreateTeamManager;
    CreateTeamManager(2, 5);
    CreateTeamManager(4, 6);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    std::unique_ptr<QenMap> map(new QenMap);

    // A load that does not activate leaves the AI alone.
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    int sizes[kTeamListCount];
    EXPECT_EQ(ListSizes(sizes), 2);

    // Area 0's teams: "Deck Guards" (kind 3) and "<Unassigned>", which gets none.
    MapLoadActivating = 1;
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size(), 0).code, kZWMapDataOk);
        EXPECT_EQ(ListSizes(sizes), 1) << load;
        ASSERT_EQ(sizes[kTeamListPassenger], 1);
        EXPECT_EQ(TeamManagerList(kTeamListPassenger)[0]->teamRecord, 0);
    }
    map->ClearContents();
}

}  // namespace
