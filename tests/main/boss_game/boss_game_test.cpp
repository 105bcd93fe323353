// The end boss's body in the running game, on the boss fixture act that the map tool writes (the demo rooms with the
// body standing in room 1): its character comes from the boss's pool, it activates, and the console's scripted hits
// take it through phases 1 to 4, losing an arm a phase from the second, to its death.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DemoBoss, TheBodyTakesItsCharacterAndScriptedHitsRunItsPhasesToItsDeath) {
    TempFolder folder("qentara_boss_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The fixture act in a developer folder, which the file layer searches before the demo's pack.
    std::filesystem::create_directories(folder.Path("boss"));
    const std::string make = std::string(QENTARA_MAP_TOOL) + " boss " + folder.Path("boss/Act1.dat");
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Ninety hits 0.05 s apart, from the body's first update with its character.
    std::ofstream(folder.Path("zwStartup.txt")) << "qenta.pyrahits 90 0.05 0\n";
    SetDeveloperFolder(folder.Path("boss").c_str());
    InstallGameSubsystems();
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:600"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperFolder(nullptr);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Count(log, "104 \"Pyra\" (Pyra) at (200, 520, 0)"), 1u) << log;
    EXPECT_EQ(Count(log, "Characters: NPC 9110 attached (pool 3)\n"), 1u) << log;
    EXPECT_EQ(Count(log, "AI: boss hits ordered: 90, 0.05 s apart after 0.00 s\n"), 1u) << log;
    // In order: its activation at its first update with its character (the first hit may land in that update), each
    // phase as its health falls, an arm lost with each phase from the second, the
    // hits' own lines on the way and its death in phase 4, where its body falls as its ragdoll.
    const char* expected[] = {
        "AI: boss Pyra activates (phase 0, health ",
        "AI: boss phase 1 at health 0.85 (health, 6 arms)\n",
        "AI: boss phase 2 at health 0.70 (health, 6 arms)\n",
        "AI: boss arm 2 destroyed (model part 8), 5 arms left\n",
        "AI: boss phase 3 at health 0.55 (health, 5 arms)\n",
        "AI: boss arm 3 destroyed (model part 12), 4 arms left\n",
        "AI: boss phase 4 at health 0.52 (health, 4 arms)\n",
        "AI: boss arm 4 destroyed (model part 10), 3 arms left\n",
        "AI: boss hit: health ",
        "Characters: Pyra (104) died: his character falls as a ragdoll (state 7)\n",
        "AI: boss Pyra killed in phase 4\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << log;
        at = found;
    }
    EXPECT_EQ(Count(log, "AI: boss Pyra killed in phase "), 1u) << log;
    // Each lost arm's four bodies (base, mid, top and claw) leave all collision.
    for (const char* arm : {"2", "3", "4"})
        EXPECT_EQ(Count(log, std::string("AI: boss arm ") + arm + ": 4 bodies out of collision (layer 20)\n"), 1u)
            << arm << log;
    EXPECT_EQ(log.find("Characters: Pyra (104) died: his character refused the ragdoll"), std::string::npos) << log;
    // Its arms are set from its six wrists when the activation ends; its main body and its muzzle, read in game units
    // (up is negative z), stand above the place it stands on.
    const char* const arms = "AI: boss arms set from ";
    const size_t armsAt = log.find(arms);
    ASSERT_NE(armsAt, std::string::npos) << log;
    int wrists = 0;
    float bx = 0, by = 0, bz = 0, bodyAbove = 0, muzzleAbove = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + armsAt + std::strlen(arms),
                          "%d wrist bones; main body at (%f, %f, %f), %f above its place; muzzle %f above", &wrists, &bx,
                          &by, &bz, &bodyAbove, &muzzleAbove),
              6)
        << log.substr(armsAt, 160);
    EXPECT_EQ(wrists, 6);
    EXPECT_NEAR(bx, 200.0f, 60.0f) << "over its place";
    EXPECT_NEAR(by, 520.0f, 60.0f) << "over its place";
    EXPECT_LT(bz, 0.0f) << "above the floor at z 0";
    EXPECT_GT(bodyAbove, 50.0f);
    EXPECT_LT(bodyAbove, 400.0f);
    EXPECT_GT(muzzleAbove, 0.0f);
    EXPECT_LT(muzzleAbove, 400.0f);
    // Dead, it stays dead.
    EXPECT_EQ(log.find("AI: \"Pyra\" (104) respawned"), std::string::npos) << log;
}

}  // namespace
