// The player in the running game on the demo act, started in this process: once the player's character exists the
// act's start of "Marra" becomes the player actor, the machine's spawn transition takes it out of
// WaitingForMarraSpawn in the same slot, the chase camera follows it, an action asked for on the console goes
// through the machine (refused while the character has not run yet), and the pistol's quick slot puts it in hand.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "anim/position_trackers.h"
#include "app/startup.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "game/actor_table.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "player/player_character.h"
#include "player/player_game.h"
#include "player/player_guards.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"

namespace {

struct Seen {
    int updates = 0;
    int32_t stateAtSpawn = -1;
    int spawnUpdate = -1;
    int32_t actorId = 0, followedId = 0;
    bool actorAtCharacter = false;
    std::string cameraAfterSpawn;
    int32_t stateAfterRequest = -1;
    int32_t behaviourAtRequest = -2;
    int32_t entries = 0;
    // The player character's effects set up with its model and face.
    uintptr_t trackerContext = 1, playerModel = 0;
    bool trackersSetUp = false;
    // The pistol's quick slot selected and put away through the player's services.
    int32_t heldAfterSelect = -2, weaponKind = -1, heldFlag = -1, holdingPistol = -1, heldAfterPutAway = -2;
};
Seen g_seen;

std::string CameraName() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    return c ? c->GetName() : "";
}

// After the player's slot: what the machine and the actor came to.
void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    CActor* a = g_Player.actor;
    if (a && g_seen.spawnUpdate < 0) {
        g_seen.spawnUpdate = n;
        g_seen.stateAtSpawn = g_PlayerStateMachine.GetState();
        g_seen.actorId = a->runningId;
        g_seen.entries = g_Player.inventory.entryCount;
        const CharacterController* c = GetPlayerCharacterController();
        if (c) {
            g_seen.trackerContext = GetCharacterEffectTables().context[0];
            g_seen.trackersSetUp = GetCharacterEffectTables().manager == &GetCharacterTrackerManager();
            g_seen.playerModel = uintptr_t(c->modelInstance.handle);
            const Vec4& t = c->behaviourCharacter.worldFromModel.translation;
            g_seen.actorAtCharacter = std::abs(a->position.x - t.x * 100.0f) < 0.01f &&
                                      std::abs(a->position.y - t.y * 100.0f) < 0.01f;
        }
    }
    if (g_seen.spawnUpdate < 0 || !a) return;
    const int since = n - g_seen.spawnUpdate;
    if (since == 2) {
        g_seen.followedId = PlayerCameraTargetId();
        g_seen.cameraAfterSpawn = CameraName();
        g_seen.behaviourAtRequest = PlayerBehaviourState();
        QueuePlayerAction("Holster");
        Inventory& inv = g_Player.inventory;
        g_PlayerServices.selectQuickSlot(inv, 0);
        g_seen.heldAfterSelect = a->heldItem;
        g_seen.weaponKind = a->weaponKind;
        g_seen.heldFlag = HeldItemFlag;
        g_seen.holdingPistol = PlayerGuards::IsHoldingPistol();
        g_PlayerServices.putAwayQuickSlot(inv);
        g_seen.heldAfterPutAway = a->heldItem;
    } else if (since == 3) {
        g_seen.stateAfterRequest = g_PlayerStateMachine.GetState();
    }
}

}  // namespace

TEST(DemoPlayer, TheActsStartBecomesThePlayerWhomTheMachineAndTheCamerasFollow) {
    TempFolder folder("qentara_demo_player");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    // After the player's own slot (registered by the player's installation).
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:40"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    ASSERT_GE(g_seen.spawnUpdate, 1) << "the player actor was not made";

    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(g_seen.spawnUpdate, 1) << "the character exists from the start of play";
    EXPECT_EQ(g_seen.stateAtSpawn, kStateDefault) << "the spawn transition in the same slot";
    EXPECT_EQ(g_seen.actorId, 100);
    EXPECT_TRUE(g_seen.actorAtCharacter) << "the actor stands where its character does";
    EXPECT_EQ(g_seen.entries, 3) << "the pistol, the ZEPT and the breathing mask";
    EXPECT_TRUE(g_seen.trackersSetUp) << "the player character's effect trackers set up at its spawn";
    EXPECT_EQ(g_seen.trackerContext, g_seen.playerModel) << "on the player's model (none bound to it yet)";
    EXPECT_NE(log.find("Player: transition table 421 states, 1045 transitions\n"), std::string::npos);
    EXPECT_NE(log.find("Player: Marra spawned in region 0, state Default\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Player: Default: WaitingForMarraSpawn -> Default\n"), std::string::npos);
    EXPECT_EQ(g_seen.followedId, 100) << "the player cameras follow the player";
    EXPECT_EQ(g_seen.cameraAfterSpawn, "MapCam") << "play opens on the map camera";

    // Until the character's first step (its room's collision built) it has no behaviour state, and the draw waits.
    EXPECT_EQ(g_seen.behaviourAtRequest, -1);
    EXPECT_NE(log.find("Player: Holster refused in state Default\n"), std::string::npos) << log;
    EXPECT_EQ(g_seen.stateAfterRequest, kStateDefault);
    EXPECT_EQ(g_seen.heldAfterSelect, 0) << "the pistol's entry in hand";
    EXPECT_EQ(g_seen.weaponKind, 7);
    EXPECT_EQ(g_seen.heldFlag, 1);
    EXPECT_EQ(g_seen.holdingPistol, 1);
    EXPECT_EQ(g_seen.heldAfterPutAway, -1);
}
