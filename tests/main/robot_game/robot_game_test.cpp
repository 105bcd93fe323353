// The construction robot in the running game, on the robot fixture act that the map tool writes (the demo act with
// a robot in room 1's corner): its character comes from the robot's pool, and with the player standing at her start
// in its reach it turns its arm to her (the graph's blend of the robot's clips), lights its beam, winds up, strikes
// and recovers, and strikes again. Late in the run she is set down against its body, and its touch throws and hurts
// her.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"
#include "world/sections/demo_act.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DemoRobot, TheRobotTurnsLightsAndStrikesAtThePlayerInItsReach) {
    TempFolder folder("qentara_robot_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The fixture act in a developer folder, which the file layer searches before the demo's pack.
    std::filesystem::create_directories(folder.Path("robot"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " robot " + folder.Path("robot/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Late in the run she is set down against the robot's body (running id 100 is hers), after its strikes.
    std::ofstream(folder.Path("zwStartup.txt")) << "qenta.placeactor 100 95 40 0 24\n";
    SetDeveloperFolder(folder.Path("robot").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:900"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Up to her placement she stands where she started; the robot's cycle is checked on that part.
    const std::string log = full.substr(0, full.find("AI: actor 100 \"Marra\" placed at"));
    EXPECT_EQ(Count(log, "104 \"Construction Robot\" (ConstructionBot) at (40, 40, 0)"), 1u) << log;
    EXPECT_EQ(Count(log, "Characters: NPC 9105 attached (pool 4)\n"), 1u) << log;
    // The states in their order: the player stays where she started, in the arm's reach and window.
    const std::regex cycle("AI: robot 104 arm aim \\([^\\n]*\\n(?:[^\\n]*\\n)*?AI: robot 104 beam on \\(cone [3-6]\\.[0-9], "
                           "yaw error [0-8]\\.[0-9], player at [0-9]+\\)\\n(?:[^\\n]*\\n)*?AI: robot 104 arm wind-up "
                           "\\([^\\n]*\\n(?:[^\\n]*\\n)*?AI: robot 104 arm strike \\([^\\n]*\\n(?:[^\\n]*\\n)*?AI: robot 104 "
                           "arm recover \\([^\\n]*\\n(?:[^\\n]*\\n)*?AI: robot 104 beam off [^\\n]*\\n(?:[^\\n]*\\n)*?AI: "
                           "robot 104 arm idle ");
    EXPECT_TRUE(std::regex_search(log, cycle)) << log;
    // Every wind-up strikes; the last may strike after her placement, where the log is cut.
    const size_t windUps = Count(log, "AI: robot 104 arm wind-up ("), struck = Count(log, "AI: robot 104 arm strike (");
    EXPECT_LE(struck, windUps) << log;
    EXPECT_GE(struck + 1, windUps) << log;
    EXPECT_GE(Count(full, "AI: robot 104 arm strike ("), windUps) << full;
    // The beam is the robot's carried light: it goes dark after each switch off (a fade of 0.15 s), never more often.
    const std::regex out("AI: Construction Robot \\([0-9]+\\) carried light out\n");
    const size_t dark = size_t(std::distance(std::sregex_iterator(log.begin(), log.end(), out), std::sregex_iterator()));
    EXPECT_GE(dark, 1u) << log;
    EXPECT_LE(dark, Count(log, " beam off (")) << log;
    // Each strike: the arm lined up within 5 degrees of her bearing inside the window, its reach her distance over
    // the strike range (800). In the 24 s before her placement the 7-s strike comes round at least three times.
    // The arm's pose is the graph's blend of the robot's clips by the controller's variables: at each strike the hand
    // stands out from the column toward her, and the strike brings it down by the time the arm recovers.
    const std::regex strike("AI: robot 104 arm strike \\(yaw (-?[0-9.]+) to (-?[0-9.]+), reach ([0-9.]+), height [0-9.]+, "
                            "player at ([0-9]+), bearing (-?[0-9.]+), hand at (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)\\)\n"
                            "(?:[^\\n]*\\n)*?AI: robot 104 arm recover \\([^\\n]*hand at -?[0-9]+ -?[0-9]+ (-?[0-9]+)\\)");
    const float toHer = std::atan2(kDemoPlayerStartY - 40.0f, kDemoPlayerStartX - 40.0f);
    int strikes = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), strike); it != std::sregex_iterator(); ++it, ++strikes) {
        const std::smatch& m = *it;
        const float yaw = std::stof(m[1]), reach = std::stof(m[3]), distance = std::stof(m[4]), bearing = std::stof(m[5]);
        EXPECT_LT(std::fabs(yaw - bearing), 5.0f) << m[0];
        EXPECT_LE(std::fabs(bearing), 70.0f) << m[0];
        EXPECT_NEAR(reach, distance / 800.0f, 0.05f) << m[0];
        const float hx = std::stof(m[6]) - 40.0f, hy = std::stof(m[7]) - 40.0f;
        EXPECT_GT(std::hypot(hx, hy), 60.0f) << "the hand out from the column: " << m[0];
        float off = std::fabs(std::atan2(hy, hx) - toHer) * 57.29578f;
        if (off > 180.0f) off = 360.0f - off;
        EXPECT_LT(off, 10.0f) << "the hand toward her: " << m[0];
        // Game z is down: the struck hand's z is the larger.
        EXPECT_GT(std::stof(m[9]), std::stof(m[8]) + 20.0f) << "the strike brings the hand down: " << m[0];
    }
    EXPECT_GE(strikes, 3) << log;
    // Set down against its body, she touches it: each touch is handed to both actors, and the robot throws her
    // into ragdoll and hurts her by its contact damage (0.3 of her full health) each time. Getting up beside it she
    // may touch it again, so the count of touches varies from run to run.
    const size_t placed = full.find("AI: actor 100 \"Marra\" placed at (95, 40, 0) from the console");
    ASSERT_NE(placed, std::string::npos) << full;
    const size_t touch = full.find("AI: actors 100 and 104 touch\n", placed);
    ASSERT_NE(touch, std::string::npos) << full;
    EXPECT_EQ(log.find(" 104 touch"), std::string::npos) << full;
    EXPECT_EQ(full.find("AI: robot 104 touches "), full.find("AI: robot 104 touches Marra (100): thrown, hurt to ", touch))
        << full;
    const std::regex reaction("AI: robot 104 touches Marra \\(100\\): (not )?thrown, hurt to ([0-9.]+)\n");
    // The contact comes at every step the bodies touch, but one touch hurts once: each later reaction waits until
    // she has left the ragdoll the one before threw her into, and none comes once her health is 0.
    float before = 1.0f;
    int reactions = 0;
    size_t previous = std::string::npos;
    for (auto it = std::sregex_iterator(full.begin(), full.end(), reaction); it != std::sregex_iterator(); ++it) {
        const float health = std::stof((*it)[2]);
        const size_t at = size_t(it->position());
        EXPECT_GT(before, 0.0f) << (*it)[0] << full;
        EXPECT_EQ((*it)[1], "") << "every touch throws her" << full;
        if (previous != std::string::npos) {
            EXPECT_LT(full.find("Characters: player state 7 \"Ragdoll\" -> ", previous), at)
                << full.substr(previous, at - previous);
        }
        EXPECT_NEAR(health, std::max(0.0f, before - 0.3f), 0.011f) << (*it)[0] << full;
        before = health, ++reactions, previous = at;
    }
    EXPECT_GE(reactions, 1) << full;
    EXPECT_EQ(size_t(reactions), Count(full, "AI: robot 104 touches ")) << full;
    // The pairs' own line is printed for the first eight contacts of a level, also for a step's contact while she
    // still lies thrown, which the robot passes over.
    const size_t pairs = Count(full, "AI: actors 100 and 104 touch\n");
    EXPECT_LE(pairs, 8u) << full;
    EXPECT_LE(size_t(std::min(reactions, 8)), pairs) << full;
    EXPECT_NE(full.find("Characters: player state 7 \"Ragdoll\" -> 13 \"Get_Up\"", touch), std::string::npos) << full;
}

TEST(DemoRobot, TheDemoActsRobotInRoomThreeStrikesAtHerAndItsTouchThrowsHer) {
    TempFolder folder("qentara_robot_act_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // Early she is set down in room 3 in its reach and window, 240 south-west of its column (out of its arm's reach), and the soldiers of rooms
    // 2 and 3 are stunned where they stand (their shots would hurt her too); after its first strikes she is set down
    // against its body, west of its column.
    std::ofstream(folder.Path("zwStartup.txt")) << "qenta.placeactor 101 700 320 0 1 180 60\n"
                                                   "qenta.placeactor 102 740 120 0 1 180 60\n"
                                                   "qenta.placeactor 100 932 259 0 2\n"
                                                   "qenta.placeactor 100 1095 360 0 12\n";
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:750"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    std::ifstream in(folder.Path("qentara.log"));
    const std::string full((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One robot in the act's start list. Set down against its body she is thrown again at each get-up (the arm's
    // bodies stand where its pose puts them; they no longer fought their joints and the floor, which had pushed the
    // arm up and about), so she may die of it and the level start again: only the first start's list is counted.
    const std::string firstStart = full.substr(0, full.find("Player: she is dead"));
    EXPECT_EQ(Count(firstStart, "104 \"Construction Robot\" (ConstructionBot) at (1150, 360, 0)"), 1u) << full;
    // Nothing of the robot's reaches her at her start in room 1, 950 away.
    const size_t first = full.find("AI: actor 100 \"Marra\" placed at (932, 259, 0) from the console");
    ASSERT_NE(first, std::string::npos) << full;
    EXPECT_EQ(full.rfind("AI: robot 104 arm aim (", first), std::string::npos) << full.substr(0, first);
    const size_t placed = full.find("AI: actor 100 \"Marra\" placed at (1095, 360, 0) from the console", first);
    ASSERT_NE(placed, std::string::npos) << full;
    const std::string before = full.substr(first, placed - first);
    // In room 3 (240 away, 65 degrees off its arm's rest, clear of the steam vent's scald) she is in its range and window.
    EXPECT_GE(Count(before, "AI: robot 104 arm strike ("), 1u) << before;
    EXPECT_NE(before.find("AI: robot 104 beam on ("), std::string::npos) << before;
    EXPECT_EQ(before.find(" 104 touch"), std::string::npos) << before;
    // Room 3's turret hangs over (945, 300) looking east and 45 degrees down: at (932, 259), under it and a little west,
    // she stands behind its cone and it never takes her; at (1095, 360) it takes her, tracks her and fires at her.
    EXPECT_EQ(before.find("AI: turret 103 state 2 Tracking"), std::string::npos) << before;
    const size_t tracked = full.find("AI: turret 103 state 2 Tracking, target Marra\n", placed);
    ASSERT_NE(tracked, std::string::npos) << full.substr(placed);
    const size_t burst = full.find("AI: turret 103 state 3 BurstFire, target Marra\n", tracked);
    ASSERT_NE(burst, std::string::npos) << full.substr(tracked);
    EXPECT_NE(full.find("AI: turret 103 fires at Marra from (", burst), std::string::npos) << full.substr(burst);
    // Its shots flash: armed, it takes the act's muzzle effect, its flash object is made, and each shot shows it at
    // the muzzle for its eighth of a second, drawn by the turret's render step (the soldiers, stunned, never fire,
    // and she does not shoot). The counts are told at each level end: summed over the lives.
    size_t shown = 0, drawn = 0;
    const std::regex flashes(R"(AI: muzzle-flash objects: \d+ asked for, \d+ made, \d+ failed, (\d+) shown, drawn in (\d+) )");
    for (std::sregex_iterator m(full.begin(), full.end(), flashes), end; m != end; ++m)
        shown += std::stoul((*m)[1]), drawn += std::stoul((*m)[2]);
    EXPECT_NE(full.find(" (103) has its muzzle-flash object (content "), std::string::npos) << full;
    EXPECT_GE(shown, 1u) << full;
    EXPECT_GE(drawn, shown) << "each shown flash is drawn for a few frames";
    // Against its body: its touch throws her and hurts her by its contact damage, and she gets up.
    const size_t touch = full.find("AI: robot 104 touches Marra (100): thrown, hurt to 0.70\n", placed);
    ASSERT_NE(touch, std::string::npos) << full.substr(placed);
    EXPECT_NE(full.find("Characters: player state 7 \"Ragdoll\" -> 13 \"Get_Up\"", touch), std::string::npos)
        << full.substr(touch);
}

}  // namespace
