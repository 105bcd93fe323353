// A graph's "Force Save" in the running game on the demo act, started in this process: the save point is set in
// the first room, away from the act's start and from the door's checkpoint; the player's next update saves there,
// and when she dies at the act's start she comes back at the save point with the save read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/startup.h"
#include "ai/actors/actor_manager.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "player/player_record.h"
#include "script/game/graphs/graph_actions.h"
#include "tests/main/demo_game_start.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"

namespace {

struct Seen {
    int updates = 0, spawned = -1, deathFrame = -1, respawned = -1;
    Vec3 respawnedAt{};
} g_seen;

// The Misc Controls element "Force Save" at a point of the first room, facing 90 degrees, value 1.
void ForceSaveAt(float x, float y, float z) {
    const int kind = 80;
    std::vector<uint8_t> block(GSGetKindBlockSize(kind));
    GSElement e = {};
    e.uid = 1;
    e.kind = int16_t(kind);
    e.paramSize = uint32_t(block.size());
    e.params = block.data();
    StoreLE32(e.params + GSParamOffset(kind, GSSelectorField(kind)), 18);
    const float point[4] = {x, y, z, 0.0f}, direction = 90.0f;
    std::memcpy(e.params + GSParamOffset(432, 1), point, sizeof point);
    std::memcpy(e.params + GSParamOffset(432, 2), &direction, sizeof direction);
    std::memcpy(e.params + GSParamOffset(432, 3), "1", 2);
    GSActions::Execute(e.params, 0, GetLiveMap(), kind, &e, 1);
}

void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    CActor* a = g_Player.actor;
    if (!a) return;
    if (g_seen.spawned < 0) {
        g_seen.spawned = n;
        return;
    }
    const int since = n - g_seen.spawned;
    if (since == 30) ForceSaveAt(100.0f, 300.0f, -5.0f);
    if (since == 60) {
        g_Player.dotRate = -5.0f;
        g_Player.dotSecondsLeft = 1.0f;
    }
    if (a->IsDead()) {
        g_seen.deathFrame = n;
        return;
    }
    if (g_seen.deathFrame > 0 && g_seen.respawned < 0) {
        g_seen.respawned = n;
        g_seen.respawnedAt = a->m_vPosition;
    }
}

}  // namespace

TEST(DemoSavePoint, AForcedSaveIsWhereTheDeadPlayerComesBack) {
    TempFolder folder("qentara_demo_save_point");
    g_seen = {};  // a repeated run in this process sees only its own game
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The user's storage of its own: another game running meanwhile writes its checkpoint into the shared one.
    ASSERT_EQ(setenv("XDG_DATA_HOME", folder.Path("user").c_str(), 1), 0);
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:220"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ASSERT_GE(g_seen.spawned, 1) << "the player actor was not made";
    const size_t taken = log.find("Player: save point taken");
    ASSERT_NE(taken, std::string::npos) << log;
    EXPECT_EQ(log.find("Player: save point taken", taken + 1), std::string::npos) << "one request, one save";
    ASSERT_GE(g_seen.deathFrame, 1);
    ASSERT_GE(g_seen.respawned, 1) << log;
    EXPECT_GT(log.find("Player: restored from checkpoint\n"), taken);
    EXPECT_NE(log.find("Player: restored from checkpoint\n"), std::string::npos) << log;
    EXPECT_LT(std::abs(g_seen.respawnedAt.x - 100.0f), 30.0f) << "at the save point, not the act's start";
    EXPECT_LT(std::abs(g_seen.respawnedAt.y - 300.0f), 30.0f);
}
