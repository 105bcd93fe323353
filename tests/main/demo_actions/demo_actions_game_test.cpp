// The demo act's "DemoActions" graph in the running game, on fixed 1/30-s steps: a second into play the
// security level comes from the level script's "fSecurityLevel", the Misc Watch sees it, "DemoBeep" plays
// under its name, and once it has finished the graph counts the run and says so once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "game/security_level.h"
#include "main/game_root.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game_variables.h"
#include "tests/main/demo_game_start.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DemoActions, TheGraphReadsTheScriptPlaysTheBeepAndSaysSoOnce) {
    TempFolder folder("qentara_demo_actions");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    InstallGameSubsystems();
    SetDeveloperOverride(true);
    FixedStepMode = 1;
    const char* argv[] = {"qentara", "-nodialog", "-frames:300"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    FixedStepMode = 0;
    SetDeveloperOverride(false);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Count(log, "] DemoActions: security level 3 from the script, DemoBeep finished\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: GSDbg: ["), Count(log, "] DemoActions: ") + Count(log, "] LampFlicker: ") + Count(log, "] DemoGuardSight: ")) << log;
    EXPECT_EQ(g_SecurityLevel, 3);
    EXPECT_EQ(GSActions::NamedSoundCount(), 2);  // the beep's voice and the vent's hiss, each listed under its name
    float runs = 0.0f;
    EXPECT_EQ(FindGraphVariable("&demoRuns", 0, 0, &runs), 1);
    EXPECT_EQ(runs, 1.0f);
}

}  // namespace
