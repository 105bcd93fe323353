// The player's life in the running game on the demo act, started in this process: the player is put in the door's
// trigger, which the act's level script makes a checkpoint that the game takes; then she is put back at the act's
// start and dies there. Her death steps run once, the game goes to its death state and, two seconds on, respawns
// her at the door with the checkpoint's state read back. Then the water there stands over her head: her breath
// runs out at the act's drown settings, she drowns, and comes back at the door once more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "app/startup.h"
#include "character/character_controller.h"
#include "ai/actor_health.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/objectives.h"
#include "main/game_root.h"
#include "physics/physics_lock.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "tests/main/demo_game_start.h"
#include "world/water_surface.h"

namespace {

struct Seen {
    int updates = 0;
    int spawned = -1, atDoor = -1, died = -1, respawned = -1;
    Vec3 start{};
    int32_t savedLevelBeforeDeath = 0;
    int deathStepRuns = 0;
    int deathFrame = -1;
    uint32_t deathTicks = 0, respawnTicks = 0;
    Vec3 respawnedAt{};
    // The drowning: when the water rose over her, the breath seen half-way, when she died and came back.
    int flooded = -1, drowned = -1, respawnedDry = -1;
    int tanksAtFlood = -1, tanksAtDrown = -1;
    float breathMidway = -1.0f, breathSeconds = 0.0f;
    uint32_t drownDamageTime = 0;
    Vec3 drownedAt{};
    // At the respawn: the running ids of the live actors with a controller, and the id the cameras follow.
    std::vector<int32_t> respawnedIds;
    int32_t cameraTarget = 0;
    bool playerControllerHasCharacter = false;
} g_seen;

// The water over the player's head: within 150 units of where she drowns, the surface lies 1000 up.
float (*g_waterSurface)(ZWMap&, const Vec3&) = nullptr;
float DeepWaterAtTheDoor(ZWMap& map, const Vec3& p) {
    if (std::abs(p.x - g_seen.drownedAt.x) < 150.0f && std::abs(p.y - g_seen.drownedAt.y) < 150.0f) return 1000.0f;
    return g_waterSurface ? g_waterSurface(map, p) : kNoWaterSurface;
}

// Stands the player's character at a game point.
void PutCharacterAt(const Vec3& p) {
    CharacterController* c = PlayerCharacter();
    if (!c) return;
    const Vec3 q = GameToPhysics(p);
    PhysicsWriteScope write;
    c->Reset(c->GetHeadingAngle(), Vec4{q.x, q.y, q.z, 0.0f});
}

void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    CActor* a = g_Player.actor;
    if (!a) return;
    if (g_seen.spawned < 0) {
        g_seen.spawned = n;
        g_seen.start = a->m_vPosition;
        return;
    }
    if (g_seen.died < 0 || (g_seen.deathFrame < 0 && !a->IsDead())) {
        const int since = n - g_seen.spawned;
        if (since == 60) PutCharacterAt(MakeVec3(400.0f, 200.0f, -5.0f));  // in "DoorApproach"
        if (since == 90) {
            PutCharacterAt(g_seen.start);
            // Play goes on after the checkpoint: a level the checkpoint does not know.
            g_seen.savedLevelBeforeDeath = g_Player.savedLevel;
            g_Player.savedLevel = 7;
        }
        // A second of damage over time, enough to kill: she dies within the player's own update.
        if (since == 100) {
            g_seen.died = n;
            g_Player.dotRate = -5.0f;
            g_Player.dotSecondsLeft = 1.0f;
        }
        return;
    }
    if (a->IsDead()) {
        g_seen.deathStepRuns = g_Player.deathStepsRun;
        g_seen.deathFrame = n;
        g_seen.deathTicks = GameClock.load();
        return;
    }
    if (g_seen.deathFrame > 0 && g_seen.respawned < 0) {
        g_seen.respawned = n;
        g_seen.respawnTicks = GameClock.load();
        g_seen.respawnedAt = a->m_vPosition;
        for (const CActor& live : GetActorManager()->Actors())
            if (live.m_pController && live.m_pController->m_pPawn == &live) g_seen.respawnedIds.push_back(live.m_iId);
        g_seen.cameraTarget = PlayerCameraTargetId();
        g_seen.playerControllerHasCharacter = a->m_pController && a->m_pController->m_pCharacter == PlayerCharacter();
        return;
    }
    // Ten frames after she came back the water rises over her; the act's drown settings give her breath.
    if (g_seen.respawned > 0 && g_seen.flooded < 0 && n - g_seen.respawned == 10) {
        g_seen.flooded = n;
        g_seen.drownedAt = a->m_vPosition;
        g_seen.breathSeconds = DrownTimesOf(*a).breath;
        g_seen.tanksAtFlood = g_Player.spareAirTanks;
        g_waterSurface = g_WaterSurfaceHooks.surfaceHeight;
        ScopedLock lock(WaterGridLock);
        g_WaterSurfaceHooks.surfaceHeight = DeepWaterAtTheDoor;
        return;
    }
    if (g_seen.flooded > 0 && g_seen.drowned < 0) {
        if (n - g_seen.flooded == 30) g_seen.breathMidway = a->m_fBreath;
        return;
    }
    // The player's slot does not run in the death state: the next frame it runs she is back.
    if (g_seen.drowned > 0 && g_seen.respawnedDry < 0 && !a->IsDead()) g_seen.respawnedDry = n;
}

// The actors' death hook, watched: the player's drowning death (she dies in the AI update, after her slot).
void (*g_died)(CActor&, int32_t) = nullptr;
void WatchDeaths(CActor& actor, int32_t kind) {
    if (actor.m_eType == ActorType_Player && g_seen.flooded > 0 && g_seen.drowned < 0) {
        g_seen.drowned = g_seen.updates;
        g_seen.drownDamageTime = actor.m_uLastDrownDamageTime;
        g_seen.tanksAtDrown = g_Player.spareAirTanks;
        ScopedLock lock(WaterGridLock);
        g_WaterSurfaceHooks.surfaceHeight = g_waterSurface;
    }
    if (g_died) g_died(actor, kind);
}

}  // namespace

TEST(DemoPlayerLife, ACheckpointAtTheDoorIsWhereTheDeadPlayerComesBack) {
    TempFolder folder("qentara_demo_player_life");
    g_seen = {};  // a repeated run in this process sees only its own game
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The user's storage of its own: another game running meanwhile writes its checkpoint into the shared one.
    ASSERT_EQ(setenv("XDG_DATA_HOME", folder.Path("user").c_str(), 1), 0);
    InstallGameSubsystems();
    g_died = g_ActorHooks.died;
    g_ActorHooks.died = WatchDeaths;
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:600"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    g_ActorHooks.died = g_died;
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ASSERT_GE(g_seen.spawned, 1) << "the player actor was not made";
    // The section holds the act's two objectives and the inventory's block with a record for each of her three
    // carried items (the pistol, the ZEPT, the mask): 16 bytes an objective and 44 an item.
    const size_t taken = log.find("Player: checkpoint section written, 388 bytes\n");
    EXPECT_NE(log.find("Lua: Demo objects: checkpoint at DoorApproach\n"), std::string::npos) << log;
    ASSERT_NE(taken, std::string::npos) << log;
    EXPECT_EQ(log.find("Player: checkpoint section written", taken + 1), std::string::npos) << "taken once";
    ASSERT_GE(g_seen.died, 1);
    EXPECT_GE(g_seen.respawnTicks - g_seen.deathTicks, 200u) << "the death state waits its two seconds";
    EXPECT_EQ(g_seen.deathStepRuns, 1);
    ASSERT_GE(g_seen.respawned, 1) << log;
    const size_t restored = log.find("Player: restored from checkpoint\n");
    EXPECT_NE(restored, std::string::npos) << log;
    EXPECT_GT(restored, taken);
    EXPECT_EQ(g_Player.savedLevel, g_seen.savedLevelBeforeDeath) << "the checkpoint's level came back";
    EXPECT_LT(std::abs(g_seen.respawnedAt.x - 400.0f), 30.0f) << "at the door, not the act's start";
    EXPECT_LT(std::abs(g_seen.respawnedAt.y - 200.0f), 30.0f);
    EXPECT_NE(log.find("Player: Default: Abort -> Default\n", restored), std::string::npos)
        << "the machine waited in Abort for the character to settle";
    // Drowned: the breath ran out at the rate of the act's drown settings (values 2 and 4: 4 s), a second's share
    // gone a second in; she died of it and came back at the door's checkpoint again.
    ASSERT_GE(g_seen.flooded, 1) << log;
    ASSERT_GT(g_seen.breathSeconds, 1.0f);
    EXPECT_NEAR(g_seen.breathMidway, 1.0f - 1.0f / g_seen.breathSeconds, 0.05f);
    ASSERT_GE(g_seen.drowned, 1) << "she did not drown";
    // Her worn mask's spare tanks each refill her breath once before the water takes her (the mask goes on under
    // water by itself; the act gives her one tank).
    const int tanksUsed = g_seen.tanksAtFlood - g_seen.tanksAtDrown;
    EXPECT_EQ(tanksUsed, g_seen.tanksAtFlood) << "every spare tank was used before she drowned";
    EXPECT_NEAR(float(g_seen.drowned - g_seen.flooded), g_seen.breathSeconds * 30.0f * float(1 + tanksUsed), 3.0f)
        << "her breath's seconds at 30 frames a second, once and once more for each tank";
    EXPECT_NE(g_seen.drownDamageTime, 0u) << "the death was the drowning's";
    ASSERT_GE(g_seen.respawnedDry, 1) << log;
    size_t restores = 0;
    for (size_t at = log.find("Player: restored from checkpoint\n"); at != std::string::npos;
         at = log.find("Player: restored from checkpoint\n", at + 1))
        ++restores;
    EXPECT_EQ(restores, 2u) << "the drowned player comes back from the checkpoint";
    // Each restore rebuilds her inventory from the checkpoint's block, after the respawn gave her the starting set
    // again: her three items come back, none lost, and her pistol is in her hand again. The pistol is placed
    // content (the act's "LP5" item): its entry is carried at once, so the rebuild completes within the restore,
    // and the content queue makes the pistol anew some frames later, when her grip takes it, before the next restore
    // (the rebuild waited for the pistol before, which left the block written meanwhile without it).
    for (size_t at = log.find("Player: restored from checkpoint\n"); at != std::string::npos;
         at = log.find("Player: restored from checkpoint\n", at + 1)) {
        const size_t next = log.find("Player: restored from checkpoint\n", at + 1);
        const size_t rebuilt = log.rfind("Inventory: rebuilt, 3 entries, 0 lost\n", at);
        const size_t set = log.rfind("Inventory: starting set \"Player Default\": 5 of 5 items", at);
        ASSERT_NE(set, std::string::npos) << log;
        EXPECT_TRUE(rebuilt != std::string::npos && rebuilt > set) << log;
        const size_t held = log.find("Player: her weapon (content ", at);
        ASSERT_NE(held, std::string::npos) << log.substr(at);
        EXPECT_LT(held, next);
        EXPECT_NE(log.substr(held, log.find('\n', held) - held).find(") held at her grip 4"), std::string::npos);
    }
    // The act's objective, started before the checkpoint, is active again after the restores: its words went into
    // the player's section and came back.
    EXPECT_LT(log.find("Objectives: \"REACH_ROOM3\" state 4\n"), taken) << log;
    EXPECT_TRUE(QenObjectives::Get().IsActive("reach_room3"));
    // The level's scripts stay loaded once through the respawn: the heartbeat's load-time body (its arc emitter)
    // does not run a second time.
    // The respawn runs the AI's level calls: the level's actors are made again, the player's actor 100 with her
    // character under its player controller, the two soldiers, room 3's turret and its robot (the fifth since the
    // robot stands in the act), and the cameras follow the new actor 100.
    const std::string actors = "AI: level actors: 100 \"Marra\" (player) at (40, 0, 80), 101 \"Guard\" (Cindral) at "
                               "(700, 320, 0), 102 \"Guard Captain\" (Cindral) at (740, 120, 0), 103 \"Room Turret\" "
                               "(GunTurret) at (945, 300, -155), 104 \"Construction Robot\" (ConstructionBot) at "
                               "(1150, 360, 0)\n";
    const size_t first = log.find(actors);
    ASSERT_NE(first, std::string::npos) << log;
    const size_t again = log.find(actors, first + 1);
    EXPECT_NE(again, std::string::npos) << log;
    EXPECT_LT(again, restored) << "made again before the checkpoint is read back into them";
    EXPECT_EQ(g_seen.respawnedIds, (std::vector<int32_t>{100, 101, 102, 103, 104}));
    EXPECT_TRUE(g_seen.playerControllerHasCharacter);
    EXPECT_EQ(g_seen.cameraTarget, 100);
    for (const char* once : {"Lua: Demo heartbeat: loaded", "Lua: Demo heartbeat: arc emitter"}) {
        size_t count = 0;
        for (size_t at = log.find(once); at != std::string::npos; at = log.find(once, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << once << "\n" << log;
    }
}
