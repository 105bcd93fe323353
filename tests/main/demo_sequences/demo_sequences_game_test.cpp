// The demo act's sequence and graph in the first 330 frames of the shared run on fixed 1/30-s steps: the level
// script starts "FigureWalk", whose Content track walks the figure along the patrol route through the door, and the
// level script "DemoObjects", handed the door by the game, opens and closes it every 4 s with its own line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anim/model_anim_states.h"
#include "game/game_update.h"
#include "tests/main/shared_play/shared_play.h"
#include "world/map.h"

namespace demo_sequences_block {

struct Seen {
    Vec3 figure;
    float walk;  // the time of the figure's walk
};
std::vector<Seen> g_seen;

ZWContent* Figure(ZWMap& map) {
    for (int i = 0; i < map.GetContentCount(); ++i)
        if (ZWContent* c = map.GetContent(i); c && c->uid == 2004) return c;
    return nullptr;
}

// 330 updates of 1/30 s: the walk reaches the middle of room 2, the door opens at 4 s and closes at 8 s.
constexpr uint32_t kFrames = 330;

void LookInPlay(const GameFrameContext&, void*) {
    if (!WithinFrames(kFrames)) return;
    ZWMap* map = GetLiveMap();
    const ZWContent* c = map ? Figure(*map) : nullptr;
    if (!c) return;
    g_seen.push_back({MakeVec3(c->position.x, c->position.y, c->position.z),
                      GetModelAnimationTime(int32_t(c->modelInstance))});
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool Install() {
    g_seen.clear();  // a repeated run in this process sees only its own game
    return AddSharedPlayHook(kPhaseUpdateAlways, LookInPlay);
}

void Check(const SharedPlayRun& run) {
    const std::string log = run.LogUpToFrame(kFrames);
    ASSERT_GE(g_seen.size(), 300u) << log;
    EXPECT_EQ(Count(log, "Sequences: \"FigureWalk\" started\n"), 1u) << log;

    // Along the route (y near 200, the figure's feet 10 above the floor, so its middle, its place, 100 up), on at
    // about 54 units a second.
    float last = 0.0f, shortest = 1e9f, longest = -1e9f;
    int throughDoor = -1;
    for (size_t i = 10; i < g_seen.size(); ++i) {
        const Seen& s = g_seen[i];
        EXPECT_NEAR(s.figure.y, 200.0f, 30.0f) << i;
        EXPECT_FLOAT_EQ(s.figure.z, -100.0f) << i;
        EXPECT_GT(s.figure.x, last) << i;
        last = s.figure.x;
        shortest = std::min(shortest, s.walk), longest = std::max(longest, s.walk);
        if (throughDoor < 0 && s.figure.x > 400.0f) throughDoor = int(i);
    }
    EXPECT_GT(throughDoor, 150);
    EXPECT_LT(throughDoor, 210);
    EXPECT_GT(g_seen.back().figure.x, 650.0f);
    // Its walk plays through its 1-s cycle the whole way, as the key's time runs on past the cycle's length.
    EXPECT_LT(shortest, 0.2f);
    EXPECT_GT(longest, 0.8f);
    EXPECT_LT(longest, 1.0f);

    // The objects the game hands the script are the act's: the far lamp, the trigger by the door, the patrol route.
    EXPECT_EQ(Count(log, "Lua: Demo objects: light Light_ubba is Omni, intensity 1.6\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: Demo objects: trigger DoorApproach, player inside false\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: Demo objects: route PatrolRoute middle at "), 1u) << log;
    // The script: its line and a door move at 4 s and at 8 s, and no second driver.
    EXPECT_EQ(Count(log, "Lua: Demo objects: door Door_u3ea taken at target 0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: Demo objects: door Door_u3ea opening\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Lua: Demo objects: door Door_u3ea closing\n"), 1u) << log;
    EXPECT_EQ(Count(log, "DoorCycle"), 0u) << log;
    EXPECT_EQ(Count(log, "Doors: door 0 opening\n") + Count(log, "Doors: door 0 moving"), 1u) << log;
    EXPECT_EQ(Count(log, "Doors: door 0 closing\n"), 1u) << log;
    EXPECT_EQ(Count(log, "Doors: door 0 open, opening 1.00"), 1u) << log;
}

}  // namespace demo_sequences_block

extern const SharedPlayBlock kDemoSequencesBlock = {"DemoSequences.TheFigureWalksItsRouteAndTheLevelScriptCyclesTheDoor",
                                                    demo_sequences_block::Install, demo_sequences_block::Check};
