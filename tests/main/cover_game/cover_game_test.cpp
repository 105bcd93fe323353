// The combat tactic's cover cycle in the running game, on the cover fight fixture act that the map tool writes: the
// demo act with room 2 holding a wide front cover (two solid stacks) and a back stack, the guard south of the front
// cover's far end, the player set down inside the room in his sight. One run: the sighting starts the fight, the guard
// takes the front cover, peeks out and fires, her shots past him pin him down in it for a while, and once more than
// 5 s in cover the end of a peek weighs his position;
// once she has gone back into room 1 the weighing moves him to the back stack, which he walks to and enters. Then,
// her place in the team's zone unseen for some 30 s, the combat tactic orders him to investigate it, and he, the
// team's leader here, says the order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "ai/actors/actor.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

size_t CoverAt(const std::string& log, const std::string& what, size_t from = 0) { return log.find(what, from); }

TEST(DemoTacticsCover, TheGuardTakesTheFrontCoverPeeksAndFiresAndWeighsHisPosition) {
    TempFolder folder("qentara_cover_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    std::filesystem::create_directories(folder.Path("cover"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " cover " + folder.Path("cover/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Room 3's turret is out of play (through the open way it would fire at the guard); the captain waits in his
    // store beyond the climbing hall's gallery, a living member of the team that takes no cover in room 2 (there he
    // took the back stack, which the guard's retreat is to find free; in room 1 he saw her at her start, and acting on
    // it within his half second's reaction he, not the guard, set the team fighting); she stands in room 2 south of
    // the door, 2 s into play, where the guard sees her past the front pair's south end: the one side his cover there
    // opens toward her (the solid stacks shut its other side, and both from her place by the door). She cannot die
    // (she has no one to play her), so the fight runs the whole 90 s. At 27 s she is set down in room 1 (west of its
    // start pad): of room 2's covers against her there only the back stack's far face lies the 500 from her that a
    // retreat keeps (the front pair's far face lies 465 from her). From 6 s to 10 s she fires a shot a second (her
    // pistol drawn by the first): they strike the room's south side and pass within 200 of his chest behind the front
    // cover, close bullets of hers that hold his waits there (pinned down) until 2 to 3 s after the last. Her last
    // shot turns the team to its ranged fight once more (her shots leave from the pistol in her right hand): he
    // leaves the cover, fires, takes it again pinned down and reloads in it until 18 s, and the peek after that, she
    // in his sight, lasts its three limits (it cannot fire: she stands some 25 degrees off his cover's facing, beyond
    // the peek's aim) and ends at 26 s with the weighing; she is moved at 27 s, not 20 s as when her shots left from
    // her hand bone, and the later steps 7 s later with her (47 s, 51 s, 90 s rather than 40, 44 and 80).
    std::ofstream startup(folder.Path("zwStartup.txt"));
    startup << "qenta.killactor 103\nqenta.placeactor 102 550 900 -250 1 0\nqenta.placeactor 100 445 310 0 2 0\n"
               "qenta.placeactor 100 150 300 0 27 0\nqenta.placeactor 100 600 120 0 47 0\n"
               "qenta.atframe 1530 qenta.ai_sight 101 0\n";
    // At 47 s she is set down in room 2 west of the back stack, and at 48 and 49 s she fires twice from there; at 51 s
    // he is blinded (his sight setting 0): her place in the team's zone goes unseen by every member. Behind the back
    // stack he faces where he last saw her in room 1 and does not see her come; her shots past him (under fire) and
    // their gunshots place her for him (her estimate moved to where they were fired, the team told). (Before, the
    // soldiers' step turned them toward her through the stacks and he saw her there; the shots were not needed.)
    for (int frame = 180; frame <= 300; frame += 30) startup << "qenta.atframe " << frame << " qenta.playeraction Fire\n";
    for (int frame : {1440, 1470}) startup << "qenta.atframe " << frame << " qenta.playeraction Fire\n";
    startup.close();
    SetDeveloperFolder(folder.Path("cover").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    PlayerInvulnerable = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:2700"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    PlayerInvulnerable = 0;
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of the run's log to look at by hand, when asked for.
    if (const char* keep = std::getenv("QENTARA_COVER_LOG")) std::ofstream(keep) << log;

    // The sighting: the guard sees her in room 2 and the team fights.
    const size_t seen = CoverAt(log, "AI: actor 101 \"Guard\" in region 1 has a sight line to the player's actor 100");
    const size_t combat = CoverAt(log, "AI: team 0 \"Deck Guards\" tactic Combat\n");
    EXPECT_NE(seen, std::string::npos) << log;
    EXPECT_NE(combat, std::string::npos) << log;
    EXPECT_LT(seen, combat);
    // The take-cover: the front cover's far side, the face of the pair's second stack (the first's is cut by it), the
    // guard's stand point 10 out of it, peeking round the side toward her.
    const size_t taken = CoverAt(log, "AI: \"Guard\" takes tall cover (615 173)-(615 357) at (625 ", combat);
    EXPECT_NE(taken, std::string::npos) << log;
    EXPECT_EQ(CoverAt(log, "AI: \"Guard\" takes tall cover"), taken) << "the front cover is his first";
    // Fired at her from it.
    EXPECT_NE(CoverAt(log, "Bullet: kind 6 of Guard hit Marra", taken), std::string::npos) << log;
    // Her shots past him pin him down in his cover's wait, and in a team of two living he says so.
    const size_t fired = CoverAt(log, "Frame 180: qenta.playeraction Fire");
    EXPECT_NE(CoverAt(log, "Player: Fire: Default -> StoodWeaponDrawAndFire", fired), std::string::npos) << log;
    EXPECT_NE(CoverAt(log, "Sound: speech \"Pinned Down\" of Guard (owner 0)\n", fired), std::string::npos) << log;
    // The team's turns to its ranged fight while she stands by the door give him spells with no spot to fight from,
    // and he taunts her then.
    EXPECT_NE(CoverAt(log, "Sound: speech \"CombatTaunt\" of Guard (owner 0)\n", combat), std::string::npos) << log;
    // The evaluation's line: tag 14, after the take-cover. While she stands in room 2 its retreat search finds no
    // cover 500 from her (the back stack's far face lies 369 from her), so he stays and peeks.
    const size_t weighed = CoverAt(log, "AI: \"Guard\" weighs his position from cover, tag 14: stays and peeks", taken);
    const size_t gone = CoverAt(log, "AI: actor 100 \"Marra\" placed at (150, 300, 0) from the console 27.0 s");
    EXPECT_LT(weighed, gone) << log;
    // With her in room 1 a later evaluation finds the back stack's far face (about 630 from her) and moves him to it
    // with Task_MoveToCover (tag 12); arrived, the tactic gives Task_EnterCover (tag 13), which puts him in cover
    // there and he peeks from it.
    const char* const toBackStack =
        "AI: \"Guard\" weighs his position from cover, tag 14: moves to cover (775 53)-(775 237), tag 12\n";
    const size_t moves = CoverAt(log, toBackStack, gone);
    ASSERT_NE(moves, std::string::npos) << log.substr(gone);
    const size_t reached = CoverAt(log, "AI: team 0 combat: \"Guard\" reaches his new cover, tag 12\n", moves);
    ASSERT_NE(reached, std::string::npos) << log.substr(moves);
    EXPECT_NE(CoverAt(log, "AI: team 0 combat: \"Guard\" enters his new cover, tag 13: in cover, peeks from it\n",
                      reached),
              std::string::npos)
        << log.substr(reached);
    // The level's end: he settled, peeked out and weighed his position from cover (the combat evaluation after a
    // peek's end, more than 5 s in cover). Settled where his side's end is not yet his, he walks along the cover to
    // it and his side opens, so no wait is given up with neither side open and every run peeks at least 3 times (3
    // or 7 seen; before the walk, runs that settled short of the end gave the wait up and peeked twice).
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(log, counts, std::regex("AI: cover: ([0-9]+) covers taken, ([0-9]+) settled, "
                                                         "([0-9]+) entered, ([0-9]+) peeks, ([0-9]+) waits pinned down, "
                                                         "([0-9]+) combat evaluations, .* ([0-9]+) waits given up "
                                                         "with neither side open, ([0-9]+) peek frames wanting shots")))
        << log;
    EXPECT_GE(std::stoi(counts[2]), 1);
    EXPECT_EQ(std::stoi(counts[3]), 1) << "the new cover's entry";
    EXPECT_GE(std::stoi(counts[4]), 3);
    EXPECT_GE(std::stoi(counts[5]), 1) << "a wait pinned down";
    EXPECT_GE(std::stoi(counts[6]), 1);
    EXPECT_EQ(std::stoi(counts[7]), 0);
    // He fires from his covers: at 47 s she stands in the open west of the back stack, in his line of fire, and his
    // peeks at her want shots. (Before, the peek's aim was weighed against his flat view in full, her feet 26 degrees
    // below his gun hand at 175, and no peek of the run ever wanted one.)
    EXPECT_GE(std::stoi(counts[8]), 1) << "no peek fired";
    // The member without a cover order is the captain in his store (the guard always holds one): the combat tactic
    // engages him on the AI frames of his character's slot and he aims at her. All of the run's aims are his; she
    // lies some 130 degrees off his body as he waits, and his aimed stance turns him on the spot to face her on the
    // ground plane, to within the 0.8 rad past which the stance turns. (Before, his stance never turned: every fire
    // check found her some 2.2 rad off.) Still none gives a fire order: the order needs 0.15 rad between his level
    // view and the way to her, and her place lies some 0.15 rad below his eyes alone, besides the 0.07 to 0.36 rad
    // left on the ground plane, which the aimed stance has no turn rate to take up.
    std::smatch engaged;
    ASSERT_TRUE(std::regex_search(log, engaged, std::regex("AI: combat engagements: ([0-9]+) members engaged, ([0-9]+) "
                                                          "aims, .* ([0-9]+) fire checks facing the target\n")))
        << log;
    EXPECT_GE(std::stoi(engaged[1]), 1);
    EXPECT_GE(std::stoi(engaged[2]), 1);
    EXPECT_GE(std::stoi(engaged[3]) * 2, std::stoi(engaged[2])) << "he did not turn to her";
    // Her place in the zone unseen some 30 s by both, the combat tactic sends the guard to investigate it. The
    // captain, bodiless in his store, counts: his entry of her (passed on from the guard) grows old all the same, and
    // a take-cover given him, which never runs, does not make him busy. The order's line is the leader's: the
    // fixture's team is led by the guard (a leader kept bodiless in his store would say nothing), and the team being
    // two he says it as he gives the order, and only then.
    const size_t inZone = CoverAt(log, "AI: actor 100 \"Marra\" placed at (600, 120, 0) from the console 47.0 s");
    ASSERT_NE(inZone, std::string::npos) << log;
    const size_t investigate = CoverAt(log, "AI: team 0 combat: Guard ordered to investigate\n", inZone);
    ASSERT_NE(investigate, std::string::npos) << log.substr(inZone);
    const std::string said = "Sound: speech \"Order Investigate\" of Guard (owner 0)\n";
    const size_t heard = CoverAt(log, said, inZone);
    EXPECT_TRUE(heard < investigate && log.find("AI: ", heard) == investigate) << log.substr(inZone);
    EXPECT_EQ(CoverAt(log, "Sound: speech \"Order Investigate\""), heard) << "said once, with its order";
}

}  // namespace
