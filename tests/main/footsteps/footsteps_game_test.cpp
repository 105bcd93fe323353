// The demo player's recorded walk in the whole game, started in this process: its walk cycle's animation events
// reach the character sound events with the player's own owner and a growing repeat count, the consumer probes and
// plays them, and the player's steps are heard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "app/startup.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"

namespace {

struct Report {
    int32_t code, repeat, actor;
};
std::vector<Report> g_reports;
int g_playerSteps = 0;  // the sound system's count as play ran (its game end clears it)

// After the safe window (the step was waited for), before the consumer empties the table.
void BeforeConsumer(const GameFrameContext&, void*) {
    g_playerSteps = GameSoundSystem().PlayerStepCount();
    for (int i = 0; i < CharacterSoundEventCount(); ++i) {
        const CharacterSoundEvent* e = GetCharacterSoundEvent(i);
        if (e) g_reports.push_back({e->code, e->repeat, e->actor});
    }
}

TEST(DemoFootsteps, TheWalkingPlayersStepsReachTheFoleyAndAreHeard) {
    TempFolder folder("qentara_footsteps");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    std::filesystem::copy_file(std::string(QENTARA_DEMO_DIR) + "/demo_walk.joy", folder.Path("demo_walk.joy"));
    InstallGameSubsystems();
    g_reports.clear();  // a repeated run in this process sees only its own game
    g_playerSteps = 0;
    ASSERT_TRUE(RegisterGamePhaseHook(kPhasePhysicsSafeWindow, BeforeConsumer, nullptr));
    FixedStepMode = 1;  // the replay's clock: every frame one 1/30 s step
    const char* argv[] = {"qentara", "-nodialog", "-frames:450", "-joy:demo_walk.joy"};
    ASSERT_EQ(RunDemoGame(4, argv), 0);
    FixedStepMode = 0;
    const int32_t player = GameSoundSystem().PlayerObjectIndex();
    ASSERT_GE(player, 0) << "the sound system found the player's record";
    int walkReports = 0, highestRepeat = -1;
    for (const Report& r : g_reports) {
        if (r.actor != player || r.code != 1) continue;
        ++walkReports;
        if (r.repeat > highestRepeat) highestRepeat = r.repeat;
    }
    EXPECT_GE(walkReports, 2) << "one walk-cycle report per cycle, owned by the player's handle";
    EXPECT_GE(highestRepeat, 1) << "the same code in a row counts up";
    EXPECT_GT(g_playerSteps, 0) << "the player's steps were heard";
}

}  // namespace
