// The tactics in the running game, on the tactics fixture act that the map tool writes: the demo act with a patrol
// team in the climbing hall and the guards of room 2, a team of four guarding it, ordered through the closed door
// into room 1, every soldier blind to the player standing in room 1. One run: the patrol's route, the door entry's stages, the
// search the entry hands over to, and then the guards, two of them seeing again, fighting her and searching once they
// have lost her, the fourth of them guarding an exit of the searched region.
#include <gtest/gtest.h>

#include <algorithm>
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
    // The patrol team (the second Cindral team) patrols by its leader's record; the guards go through the door 12 s
    // into play, breaching it.
    // Once the search is over (about 37 s into play) the team's four are set down in room 2 facing the open doorway
    // (the two further ones, who stay blind, by room 2's side walls), the player in room 1 before them, and the guard
    // and the captain see again (their sight setting, 0 in the act, back to 1); a second later she stands in the
    // climbing hall against its wall with room 2. The soldiers react within the second: the captain follows her into
    // room 1 at once and keeps her in sight anywhere in the hall, so at 43 s, with her place in the hall known to the
    // team, both are blind again; the team, fighting, loses her (about 74 s) and searches, and at 81 s they see again
    // and find her in the hall, outside the team's zone, which the ranged fight takes on. (With the soldiers' old
    // reaction of 29.5 s no one followed her and the hall hid her from room 2; the run was 2400 frames.)
    // Since the soldiers turn only where their AI turns them, with her pistol in hand and the soldiers' hit zones, the
    // combat's two grenade orders (72 and 80 s; see below) end without a throw and the team reports her lost only at
    // about 88 s, once the captain sees again and misses her; the ranged fight then starts at 91 s, not 81 s. The run
    // is 3300 frames (2850 before) so that fight lasts some 15 s again: in its 4 s no member emptied a magazine, so no
    // reload drew.
    // Guard Aft is set down at (620, 290), not (620, 340): beside room 2's hinged sign (at (600, 380), 184 up), which
    // was still a moving body from 41 s to 88 s, every walk of his and the guard's past it stopped short, and no guard
    // walked to a cover in the ranged fight.
    std::ofstream(folder.Path("zwStartup.txt"))
        << "qenta.killactor 103\nqenta.placeactor 100 250 420 0 1 0\nqenta.ai_doorentry 0 12 2\nqenta.ai_grenade 107 66 carry\n"
           "qenta.placeactor 101 520 250 0 40 180\nqenta.placeactor 102 520 150 0 40 180\nqenta.placeactor 107 620 290 0 40 180\n"
           "qenta.placeactor 108 740 60 0 40 180\nqenta.placeactor 100 200 200 0 40.2 0\n"
           "qenta.atframe 1212 qenta.ai_sight 101 1\nqenta.atframe 1212 qenta.ai_sight 102 1\n"
           "qenta.placeactor 100 360 700 0 41.5\n"
           "qenta.atframe 1290 qenta.ai_sight 101 0\nqenta.atframe 1290 qenta.ai_sight 102 0\n"
           "qenta.atframe 2430 qenta.ai_sight 101 1\nqenta.atframe 2430 qenta.ai_sight 102 1\n"
           "qenta.placeactor 107 545 298 0 72 0 2.5\n";
    SetDeveloperFolder(folder.Path("tactics").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:3300"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of the run's log to look at by hand, when asked for.
    if (const char* keep = std::getenv("QENTARA_TACTICS_LOG")) std::ofstream(keep) << log;
    EXPECT_NE(At(log, "AI: actor 103 \"Room Turret\" killed from the console"), std::string::npos) << log;
    // Patrol: the hall's four markers, its window and the two doors (room 1's and the captain's store's on the
    // gallery) are the team's points; each member walks to several in turn (a point counts as reached once in sight
    // and nearer than half the distance at the last order: the fixture's range mode 1), arriving at places apart,
    // never at the point just reached unless a walk failed between (the next choice skips only the point of the
    // last order), and the team is never alerted. The patrol is the team's first tactic, taken from its leader's
    // record with no order.
    EXPECT_EQ(At(log, "AI: team 1 ordered from the console"), std::string::npos) << log;
    const size_t patrol = At(log, "AI: team 1 \"Deck Patrol\" tactic ");
    EXPECT_EQ(patrol, At(log, "AI: team 1 \"Deck Patrol\" tactic Patrol\n")) << log;
    EXPECT_NE(At(log, "AI: team 1 \"Deck Patrol\" points of interest: 2 doors, 1 window, 4 markers"), std::string::npos)
        << log;
    // Each member's arrivals (point, x, y) and failed walks (point -1) in the log's order.
    const std::regex step("AI: (?:team 1 patrol: (Patrol North|Patrol South) at point ([0-9]+) side [0-2], "
                          "\\((-?[0-9]+), (-?[0-9]+), -?[0-9]+\\), region 0|actor 10[56] \"(Patrol North|Patrol South)\" "
                          "Task_MoveTo to .* failed)");
    struct Step {
        int point, x, y;
    };
    std::map<std::string, std::vector<Step>> route;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), step); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) route[m[1]].push_back({std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])});
        else route[m[5]].push_back({-1, 0, 0});
    }
    for (const char* name : {"Patrol North", "Patrol South"}) {
        SCOPED_TRACE(name);
        std::vector<int> points;
        int left = 1 << 20, right = -(1 << 20), near = 1 << 20, far = -(1 << 20);
        bool failedSince = true;
        for (const Step& s : route[name]) {
            if (s.point < 0) {
                failedSince = true;
                continue;
            }
            EXPECT_LT(s.point, 7) << "arrival " << points.size();
            if (!points.empty() && !failedSince) {
                EXPECT_NE(s.point, points.back()) << "arrival " << points.size() << " repeats its point";
            }
            points.push_back(s.point);
            failedSince = false;
            left = std::min(left, s.x), right = std::max(right, s.x), near = std::min(near, s.y), far = std::max(far, s.y);
        }
        EXPECT_GE(points.size(), 4u) << log;
        EXPECT_GE(std::set<int>(points.begin(), points.end()).size(), 3u) << log;
        EXPECT_GE(std::max(right - left, far - near), 100) << "the arrivals lie apart: the member walks";
    }
    // Never alerted until the guards fight her: their sighting is relayed by radio to the patrol, a team of their kind
    // in the region she is in.
    const size_t shown = At(log, "AI: actor 100 \"Marra\" placed at (200, 200, 0)");
    EXPECT_NE(shown, std::string::npos);
    for (const char* fight : {"AI: team 1 \"Deck Patrol\" tactic Combat", "AI: team 1 \"Deck Patrol\" tactic RangedCombat"})
        EXPECT_GT(At(log, fight), shown) << log;
    // The guards' records name no tactic here (the act's soldiers patrol): idle, the team takes the guard tactic, and
    // each member is on his post before the order at 12 s.
    const size_t guarding = At(log, "AI: team 0 \"Deck Guards\" tactic ");
    EXPECT_EQ(guarding, At(log, "AI: team 0 \"Deck Guards\" tactic Guard\n")) << log;
    const size_t ordered = At(log, "AI: team 0 ordered from the console");
    for (const char* post : {"AI: team 0 guard: 101 \"Guard\" on its post at (",
                             "AI: team 0 guard: 102 \"Guard Captain\" on its post at ("})
        EXPECT_LT(At(log, post, guarding), ordered) << post << "\n" << log;
    // Door entry: ordered, stacked up beside the door, breached, in, and nobody found; the team then searches.
    const std::vector<std::string> stages = {
        "AI: team 0 ordered from the console through the door nearest its leader, entry mode 2\n",
        "AI: team 0 door entry: 4 stacked up at door 0 along ",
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
    // Both go through into room 1 (region 0) before the team reports the room: the point man, and the captain behind
    // him, whose way passes the door's frame.
    const size_t breach = At(log, "AI: team 0 door entry: the door is breached");
    const size_t report = At(log, "AI: team 0 door entry: in; nobody found");
    // Through is the walk's crossing line, or a walk's arrival in region 0: some runs arrive there with no crossing
    // line (the captain's second walk after the breach, before the report).
    for (const char* who : {"AI: actor 101 \"Guard\"", "AI: actor 102 \"Guard Captain\""}) {
        const std::regex into(std::string(who) + " (walks from region 1 into region 0|Task_MoveTo to [^\n]* succeeded "
                                                 "\\(arrived\\): [^\n]*, region 0\n)");
        std::smatch m;
        const size_t through = breach == std::string::npos ? std::string::npos
                               : std::regex_search(log.cbegin() + breach, log.cend(), m, into)
                                   ? breach + size_t(m.position(0))
                                   : std::string::npos;
        EXPECT_TRUE(breach != std::string::npos && through != std::string::npos && through < report) << who << "\n"
                                                                                                      << log;
    }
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
    const size_t complete = At(tail, "AI: team 0 search complete: " + std::to_string(points) + " of " +
                                         std::to_string(points) + " points searched\n");
    EXPECT_NE(complete, std::string::npos) << log;
    const std::string first = tail.substr(0, complete);
    std::set<int> seen;
    const std::regex sees("AI: team 0 search: (Guard|Guard Captain|Guard Aft) sees point ([0-9]+) of sector ([0-9]+)\n");
    for (auto it = std::sregex_iterator(first.begin(), first.end(), sees); it != std::sregex_iterator(); ++it) {
        const int point = std::stoi((*it)[2]), sector = std::stoi((*it)[3]);
        EXPECT_TRUE(seen.insert(point).second) << "point " << point << " seen twice";
        EXPECT_LT(point, points);
        EXPECT_LT(sector, sectors);
    }
    // Her place unseen for 30 s: the order to throw at it, and its line said by the team's leader. The team orders the
    // grenade from a member who does not face her place (one who does goes to look, or reports her lost when it lies
    // outside the team's zone): Guard Aft, still facing it at 72 s, is set down at 72 s facing +x, stunned for 2.5 s,
    // just before the order. (Set down at 70 s, his aimed stance now turns him on the spot back toward her place
    // within the second, so facing it he got no order and the leader reported her lost at 72 s.) His task takes the ordered place, out of his sight, as its target; from
    // room 2 no arc reaches it (the hall's wall stands between, and the planner keeps under the ceilings), so the task
    // ends there without a throw: the count of throws at a tactic's order stays 0 in this run (the unit tests of the
    // grenade task throw one).
    const size_t order = At(log, "AI: team 0 combat: Guard Aft ordered to throw a grenade\n");
    EXPECT_NE(order, std::string::npos) << log;
    EXPECT_NE(At(log, "Sound: speech \"Order Grenade\" of Guard Captain (owner 2)\n"), std::string::npos) << log;
    {
        const size_t lobbed = At(log, "AI: Guard Aft (107) throws at the ordered place (360, 700, ", order);
        EXPECT_TRUE(order != std::string::npos && lobbed != std::string::npos) << log;
        EXPECT_NE(At(log, "AI: Guard Aft (107) finds no arc to (360, 700, ", lobbed), std::string::npos) << log;
        EXPECT_NE(At(log, "AI: grenades: 0 tasks, 0 thrown, 1 tasks ended without a throw, 0 wishes held back by a "
                          "blocked arc, 0 thrown at a tactic's order\n"),
                  std::string::npos)
            << log;
    }
    // In the fight the soldiers of both teams stand in region 0, and a member's reload there is called to his mates
    // now and then (one in four): the patrol's records speak the guard's speech set. Each draw is told with what came
    // of it; a draw won with mates by him is said (its call heard just before), and no call is heard without one. (A
    // check of the call heard alone rested on one draw in this run: any change of play could turn it.)
    const std::regex draw("AI: ([A-Za-z ]+) reloads \\((combat|ranged|cover)\\); his call to the mates: "
                          "(won, said|won, no mates by him|lost)\n");
    const std::string heard = "Sound: speech \"CombatTeamReload\" of ";
    int draws = 0, said = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), draw); it != std::sregex_iterator(); ++it) {
        ++draws;
        if ((*it)[3] != "won, said") continue;
        ++said;
        const size_t call = log.rfind(heard + (*it)[1].str() + " (owner ", size_t(it->position(0)));
        EXPECT_TRUE(call != std::string::npos && log.find("AI: ", call) == size_t(it->position(0)))
            << (*it)[0] << ": not heard just before";
    }
    EXPECT_GE(draws, 1) << "no reload drew for its call";
    int calls = 0;
    for (size_t at = At(log, heard); at != std::string::npos; at = At(log, heard, at + 1)) ++calls;
    EXPECT_EQ(calls, said) << "a call heard without a won draw";
    // Losing her: seen and fought, then unseen; the team reports her lost and searches the region she was last seen
    // in (room 1 and the hall are region 0).
    // The ranged fight: a guard's walk to the cover his search found (Task_MoveToCover) ends in its entry
    // (Task_EnterCover, the tactic's tag 162), and he fights from it (ranged state 10, then 1).
    std::smatch entered;
    EXPECT_TRUE(std::regex_search(log, entered, std::regex("AI: \"(Guard[A-Za-z ]*)\" enters (low|tall) cover \\([-0-9 ]+"
                                                           "\\)-\\([-0-9 ]+\\) at \\([-0-9 ]+\\), tag 162, peeking")))
        << log;
    if (!entered.empty()) {
        const std::string who = entered[1];
        const size_t entry = At(log, "AI: team 0 ranged state 10 for " + who + " (from 5)\n");
        EXPECT_NE(entry, std::string::npos) << who;
        EXPECT_NE(At(log, "AI: team 0 ranged state 1 for " + who + " (from 10)\n", entry), std::string::npos) << who;
    }
    if (complete == std::string::npos) return;
    const std::vector<std::string> lost = {
        "AI: team 0 \"Deck Guards\" tactic Combat\n",
        "AI: team 0 \"Deck Guards\" lost actor 100 \"Marra\", last seen at (",
        "AI: team 0 \"Deck Guards\" tactic Search\n",
        "AI: team 0 search of region 0: ",
    };
    size_t after = complete;
    for (const std::string& line : lost) {
        const size_t at = At(tail, line, after);
        EXPECT_NE(at, std::string::npos) << line << "\n" << tail;
        if (at != std::string::npos) after = at;
    }
    // The exits: in each search the team's fourth member ("Guard Fore", set down at 40 s more than 200 from room 1's
    // door into room 2) takes an exit of region 0 and searches no point; the others search. In the search after losing
    // her he walks to his exit, 150 beyond its door, and holds it facing out of the region.
    const std::regex guards("AI: team 0 search: ([A-Za-z ]+) guards exit ([0-9]+) \\(door [0-9]+, priority [1-3]\\) at "
                            "\\((-?[0-9]+), (-?[0-9]+), -?[0-9]+\\)\n");
    const std::regex holds("AI: team 0 search: ([A-Za-z ]+) holds exit ([0-9]+) at \\(-?[0-9]+, -?[0-9]+, -?[0-9]+\\) "
                           "facing \\((-?[0-9.]+), (-?[0-9.]+)\\)\n");
    const std::string second = after < tail.size() ? tail.substr(after) : std::string();
    for (const std::string* part : {&first, &second}) {
        SCOPED_TRACE(part == &first ? "the search after the entry" : "the search after losing her");
        std::smatch g;
        ASSERT_TRUE(std::regex_search(*part, g, guards)) << *part;
        EXPECT_EQ(g[1], "Guard Fore");
        EXPECT_LT(std::stoi(g[2]), exits);
        EXPECT_EQ(part->find("Guard Fore sees point"), std::string::npos);
        for (auto it = std::sregex_iterator(part->begin(), part->end(), guards); it != std::sregex_iterator(); ++it)
            EXPECT_EQ((*it)[1], "Guard Fore") << "only the fourth member guards";
        if (part != &second) continue;
        std::smatch h;
        ASSERT_TRUE(std::regex_search(*part, h, holds)) << *part;
        EXPECT_EQ(h[1], "Guard Fore");
        EXPECT_EQ(h[2], g[2]);
        // Room 1's door into room 2 faces along +x out of region 0.
        if (std::stoi(g[3]) > 400) {
            EXPECT_GT(std::stof(h[3]), 0.9f);
        }
    }
    // In the fights, the soldiers without a cover order are engaged on the AI frames of their characters' slots:
    // they aim at her and fire once their aim is on her.
    std::smatch engaged;
    ASSERT_TRUE(std::regex_search(log, engaged, std::regex("AI: combat engagements: ([0-9]+) members engaged, ([0-9]+) "
                                                          "aims, ([0-9]+) fire orders, ")))
        << log;
    EXPECT_GE(std::stoi(engaged[1]), 1);
    EXPECT_GE(std::stoi(engaged[2]), 1);
    EXPECT_GE(std::stoi(engaged[3]), 1);
}

}  // namespace
