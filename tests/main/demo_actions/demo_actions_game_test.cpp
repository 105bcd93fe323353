// The demo act's "DemoActions" graph in the first 300 frames of the shared run on fixed 1/30-s steps: a second into
// play the security level comes from the level script's "fSecurityLevel", the Misc Watch sees it, "DemoBeep" plays
// under its name, and once it has finished the graph counts the run and says so once.
#include <gtest/gtest.h>

#include <string>

#include "game/game_update.h"
#include "game/security_level.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game_variables.h"
#include "tests/main/shared_play/shared_play.h"

namespace demo_actions_block {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr uint32_t kFrames = 300;

// The graph's state as the last of the block's frames left it.
struct State {
    int securityLevel = -1, namedSounds = -1, runsFound = 0;
    float runs = 0.0f;
};
State g_state;

void Look(const GameFrameContext&, void*) {
    if (!WithinFrames(kFrames)) return;
    g_state.securityLevel = g_SecurityLevel;
    g_state.namedSounds = GSActions::NamedSoundCount();
    g_state.runsFound = FindGraphVariable("&demoRuns", 0, 0, &g_state.runs);
}

bool Install() {
    g_state = {};  // a repeated run in this process sees only its own game
    return AddSharedPlayHook(kPhaseUpdateAlways, Look);
}

void Check(const SharedPlayRun& run) {
    const std::string log = run.LogUpToFrame(kFrames);
    EXPECT_EQ(Count(log, "] DemoActions: security level 3 from the script, DemoBeep finished\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: GSDbg: ["), Count(log, "] DemoActions: ") + Count(log, "] LampFlicker: ") + Count(log, "] DemoGuardSight: ")) << log;
    EXPECT_EQ(g_state.securityLevel, 3);
    EXPECT_EQ(g_state.namedSounds, 2);  // the beep's voice and the vent's hiss, each listed under its name
    EXPECT_EQ(g_state.runsFound, 1);
    EXPECT_EQ(g_state.runs, 1.0f);
}

}  // namespace demo_actions_block

extern const SharedPlayBlock kDemoActionsBlock = {"DemoActions.TheGraphReadsTheScriptPlaysTheBeepAndSaysSoOnce",
                                                  demo_actions_block::Install, demo_actions_block::Check};
