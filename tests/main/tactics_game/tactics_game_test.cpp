// The tactics in the running game, on the tactics fixture act that the map tool writes: the demo act with a patrol
// team in the climbing hall and the guards of room 2 ordered through the closed door into room 1, every soldier
// blind to the player standing at her start. One run: the patrol's route, the door entry's stages and the search
// the entry hands over to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

size_t At(const std::string& log, const std::string& what, size_t from = 0) { return log.find(what, from); }

TEST(DemoTactics, ThePatrolSweepsItsPointsAndTheGuardsEnterAndSearch) {
    TempFolder folder("qentara_tactics_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    std::filesystem::create_directories(folder.Path("tactics"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " tactics " + folder.Path("tactics/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The patrol team (the second Cindral team) patrols; the guards go through the door 12 s into play, breaching it.
    std::ofstream(folder.Path("zwStartup.txt")) << "qenta.ai_tactic 1 2\nqenta.ai_doorentry 0 12 2\n";
    SetDeveloperFolder(folder.Path("tactics").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:2400"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of the run's log to look at by hand, when asked for.
    if (const char* keep = std::getenv("QENTARA_TACTICS_LOG")) std::ofstream(keep) << log;
    // Patrol: the hall's four markers, its window and the two doors (room 1's and the captain's store's on the
    // gallery) are the team's points; each member reaches several in turn (a point counts as reached once in sight:
    // the fixture's range mode 0), never the same point twice running, and the team is never alerted.
    EXPECT_NE(At(log, "AI: team 1 ordered from the console to Tactic_Patrol"), std::string::npos) << log;
    EXPECT_NE(At(log, "AI: team 1 \"Deck Patrol\" points of interest: 2 doors, 1 window, 4 markers"), std::string::npos)
        << log;
    const std::regex arrival("AI: team 1 patrol: (Patrol North|Patrol South) at point ([0-9]+) side [0-2], "
                             "\\(-?[0-9]+, -?[0-9]+, -?[0-9]+\\), region 0\n");
    std::map<std::string, std::vector<int>> route;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), arrival); it != std::sregex_iterator(); ++it)
        route[(*it)[1]].push_back(std::stoi((*it)[2]));
    for (const char* name : {"Patrol North", "Patrol South"}) {
        const std::vector<int>& points = route[name];
        SCOPED_TRACE(name);
        EXPECT_GE(points.size(), 4u) << log;
        EXPECT_GE(std::set<int>(points.begin(), points.end()).size(), 3u) << log;
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_LT(points[k], 7) << "point " << k;
            if (k > 0) {
                EXPECT_NE(points[k], points[k - 1]) << "arrival " << k << " repeats its point";
            }
        }
    }
    for (const char* fight : {"AI: team 1 \"Deck Patrol\" tactic Combat", "AI: team 1 \"Deck Patrol\" tactic RangedCombat"})
        EXPECT_EQ(At(log, fight), std::string::npos) << log;
    // Door entry: ordered, stacked up beside the door, breached, in, and nobody found; the team then searches.
    const std::vector<std::string> stages = {
        "AI: team 0 ordered from the console through the door nearest its leader, entry mode 2\n",
        "AI: team 0 door entry: 2 stacked up at door 0 along ",
        "AI: team 0 door entry: the door is breached\n",
        "AI: team 0 door entry: in; nobody found\n",
        "AI: team 0 \"Deck Guards\" tactic Search\n",
    };
    size_t from = 0;
    for (const std::string& stage : stages) {
        const size_t at = At(log, stage, from);
        EXPECT_NE(at, std::string::npos) << stage << "\n" << log;
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(At(log, "AI: team 0 door entry: the door is breached"), log.rfind("AI: team 0 door entry: the door is breached"))
        << "one breach";
    // The point man goes through into room 1 (region 0) before the team reports the room.
    const size_t breach = At(log, "AI: team 0 door entry: the door is breached");
    const size_t report = At(log, "AI: team 0 door entry: in; nobody found");
    const size_t through = At(log, "AI: actor 101 \"Guard\" walks from region 1 into region 0", breach);
    EXPECT_TRUE(breach != std::string::npos && through != std::string::npos && through < report) << log;
    // Search: its points over the region's edges, each spotted at most once by a member, in a sector of the set-up,
    // and the end once every point is searched.
    std::smatch setUp;
    const std::string tail = from < log.size() ? log.substr(from) : std::string();
    // The room searched is the one entered.
    ASSERT_TRUE(std::regex_search(tail, setUp, std::regex("AI: team 0 search of region 0: ([0-9]+) points \\([0-9]+ "
                                                          "left out\\), ([0-9]+) exits, ([0-9]+) sectors\n")))
        << log;
    const int points = std::stoi(setUp[1]), exits = std::stoi(setUp[2]), sectors = std::stoi(setUp[3]);
    EXPECT_GT(points, 0);
    EXPECT_GE(exits, 1);
    EXPECT_GE(sectors, 1);
    std::set<int> seen;
    const std::regex sees("AI: team 0 search: (Guard|Guard Captain) sees point ([0-9]+) of sector ([0-9]+)\n");
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), sees); it != std::sregex_iterator(); ++it) {
        const int point = std::stoi((*it)[2]), sector = std::stoi((*it)[3]);
        EXPECT_TRUE(seen.insert(point).second) << "point " << point << " seen twice";
        EXPECT_LT(point, points);
        EXPECT_LT(sector, sectors);
    }
    EXPECT_NE(At(tail, "AI: team 0 search complete: " + std::to_string(points) + " of " + std::to_string(points) +
                           " points searched\n"),
              std::string::npos)
        << log;
}

}  // namespace
