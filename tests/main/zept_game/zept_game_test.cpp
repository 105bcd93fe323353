// The hand-held device in the whole game on the demo act, started in this process: "qenta.zept open site" and
// "qenta.zept camera" given before play wait for it, then the view goes through room 2's security camera (the map
// camera "SecurityCam" bound to the default camera id at the item's place) and "qenta.zept close" gives the view
// back; the device aims its ray every play update meanwhile. Then "qenta.zept map" opens the HUD map at the camera
// on the act's floor, with its walls and the door between rooms 1 and 2; the device's layers are drawn while it is
// open, the map marks the camera and room 3's air pocket from its marker scene and lights its arrow and ring models,
// and front-end state 25 closes the device and the map. While the camera is viewed the scripts' ZEPT rows see the
// device's target (what its ray meets from the camera) as their focus, and its cameras. Then the level script's call
// on the player opens a character's screen on the device movie, and Enter closes it; so too a collectable's panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/console_handler.h"
#include "app/startup.h"
#include "camera/camera_slots.h"
#include "app/core/console.h"
#include "app/input.h"
#include "frontend/flash/front_end.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hudmap/hud_map.h"
#include "frontend/hudmap/hud_map_display.h"
#include "render/light_set.h"
#include "render/lighting/game/game_model_compiler.h"
#include "frontend/zept/zept_effect.h"
#include "frontend/zept/zept_state.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "game/movie_names.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/script_value_block.h"
#include "tests/main/demo_game_start.h"
#include "tests/support/lua_result.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

int g_playUpdates = 0;
int g_viewedUpdates = 0;
std::string g_cameraWhileViewing, g_cameraAfterClose;
Vec3 g_eyeWhileViewing = {};
int g_openAfterClose = -1;
int g_mapRooms = -1, g_mapOpenUpdates = 0, g_mapDoorQuads = -1, g_mapWallQuads = -1;
std::string g_mapLine;
int g_mapBillboards = 0, g_markerImages = 0, g_markerLightSlot = -1, g_markerLightOff = 1;
int g_controlsOff = -1, g_controlsOn = -1;
int g_stateAfterScriptClose = -1, g_selectionAfterClose = 0;
int g_closeAsked = 0, g_openAfterClosedState = -1, g_mapAfterClosedState = -1, g_stateAfterClosed = -1;
int g_mapMovieState = -1, g_mapMovieClosed = -1;

// A character's screen opened by the level script's call on the player after the device closed: the front end's
// state, the device's screen word, the two movies' states, the screen's answer to "ZeptClosed", the front-end keys
// on; Enter closes it through the device's script close, the HUD plays again.
struct NpcScreen {
    int step = 0;
    std::string opened;
    int state = -1, screen = -1, zeptSlot = -1, hudSlot = -1, closedAnswer = -1, keysOn = -1;
    int stateAfterEnter = -1, stateAfterClose = -1, hudAfterClose = -1, zeptAfterClose = -1, closedAfterClose = -1;
    // Then a collectable's panel (the act's deck log 7001) on the device, closed by Enter back to play.
    int panelState = -1, panelZept = -1, panelClosedAnswer = -1;
    int panelStateAfterEnter = -1, panelZeptAfter = -1, panelHudAfter = -1, panelClosedAfter = -1;
} g_npc;

int MovieInteger(const char* movie, const char* function) {
    const int slot = FindFlashMovie(GameFlashMovies(), movie, 0);
    if (slot < 0) return -1;
    char types[8] = {};
    ScriptValueBlock results;
    results.Clear();
    if (!GameFlashMovies().slots[slot].movie.CallFunction(types, "", nullptr, function, nullptr, &results) ||
        results.count < 1)
        return -1;
    return types[0] == 'f' ? int(results.GetFloat(0)) : results.GetInt(0);
}

int SlotState(const char* movie) {
    const int slot = FindFlashMovie(GameFlashMovies(), movie, 0);
    return slot >= 0 ? GameFlashMovies().slots[slot].State() : -1;
}

void WatchNpcScreen() {
    NpcScreen& n = g_npc;
    if (n.step == 0 && g_closeAsked == 2 && FrontEndState == kStatePlay) {
        n.step = 1;
        n.opened = RunScriptForResult("npc.lua", "Marra:OpenNPCZept('Guard') r = 'asked'");
        return;
    }
    if (n.step == 1 && FrontEndState == kStateZeptConversation) {
        n.step = 2;
        n.state = FrontEndState;
        n.screen = g_ZeptDevice.screen;
        n.zeptSlot = SlotState(kZeptMovieName);
        n.hudSlot = SlotState(kHudMovieName);
        n.keysOn = InputActionSets.frontEndSet > 0 && g_InputActionMap.IsActionSetEnabled(InputActionSets.frontEndSet);
        return;
    }
    if (n.step == 2) {
        // The queued call has run in the movie's update by now.
        n.step = 3;
        n.closedAnswer = MovieInteger(kZeptMovieName, "ZeptClosed");
        SendFlashKey(13, true);
        SendFlashKey(13, false);
        n.stateAfterEnter = FrontEndState;
        return;
    }
    if (n.step == 3 && FrontEndState == kStatePlay) {
        n.step = 4;
        n.stateAfterClose = FrontEndState;
        n.hudAfterClose = SlotState(kHudMovieName);
        n.zeptAfterClose = SlotState(kZeptMovieName);
        n.closedAfterClose = MovieInteger(kZeptMovieName, "ZeptClosed");
        g_Player.ShowCollectablePanel(false, 7001);
        return;
    }
    if (n.step == 4 && FrontEndState == kStateCollectablePanel) {
        n.step = 5;
        n.panelState = FrontEndState;
        n.panelZept = SlotState(kZeptMovieName);
        return;
    }
    if (n.step == 5) {
        n.step = 6;
        n.panelClosedAnswer = MovieInteger(kZeptMovieName, "ZeptClosed");
        SendFlashKey(13, true);
        SendFlashKey(13, false);
        n.panelStateAfterEnter = FrontEndState;
        n.panelZeptAfter = SlotState(kZeptMovieName);
        n.panelHudAfter = SlotState(kHudMovieName);
        n.panelClosedAfter = MovieInteger(kZeptMovieName, "ZeptClosed");
    }
}

std::string BoundCamera(Vec3* eye = nullptr) {
    ZWMap* map = GetLiveMap();
    ZWCameraObject* camera = map ? GetCameraObject(*map, map->GetCameraSlot(map->m_defaultCameraId)) : nullptr;
    if (!camera) return "";
    if (eye) *eye = camera->GetPosition();
    return camera->GetName();
}

int g_firstViewed = 0;
int g_remoteWhileViewing = -1, g_remoteAfterClose = -1;
int g_cameraFocused = -1, g_doorFocused = -1, g_scriptCameraCount = -1, g_deviceCameraCount = -2, g_targetKind = -1;

int ScriptRow(const char* name, int argument = -1) {
    ScriptValueBlock args, results;
    args.Clear();
    results.Clear();
    if (argument >= 0) args.AddInt(argument);
    RunGameScriptFunction(FindGameScriptFunctionRow(name), args, results);
    return results.count > 0 ? results.GetInt(0) : -1;
}

// The bio scan's name of a character hit, by its handle: the act's guard, the player's own record, and none outside.
std::string g_guardName, g_playerName;
bool g_noNameOutside = false;
void ReadCharacterNames() {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    const auto name = g_ScriptGameOwners.zept.characterName;
    if (!map || !name) return;
    for (size_t i = 0; i < map->m_npcs.size(); ++i) {
        const char* n = name(int(i));
        if (n && std::strcmp(n, "Guard") == 0) g_guardName = n;
        if (n && std::strcmp(n, "Marra") == 0) g_playerName = n;
    }
    g_noNameOutside = !name(-1) && !name(int(map->m_npcs.size()));
}

// The device's word on the act's items: those with a definition it can use, and ammunition among them.
int g_usableItems = -1, g_ammoItems = -1;
void ReadDeviceItems() {
    ZWMap* map = GetLiveMap();
    g_usableItems = g_ammoItems = 0;
    for (int i = 0; map && i < map->GetContentCount(); ++i) {
        ZeptContentInfo c{};
        if (!g_ZeptServices.contentInfo(i, c) || !c.hasItemDef) continue;
        ++g_usableItems;
        g_ammoItems += c.itemClass == 2 ? 1 : 0;
    }
}

void Watch(const GameFrameContext&, void*) {
    WatchNpcScreen();
    if (FrontEndState != kStatePlay) return;
    if (++g_playUpdates == 1) ReadCharacterNames(), ReadDeviceItems();
    if (!g_ZeptState.viewingCamera) {
        if (g_firstViewed && !g_cameraAfterClose.size()) {
            g_cameraAfterClose = BoundCamera();
            g_remoteAfterClose = g_GameModelCompilerServices.deviceRemoteCamera();
            g_openAfterClose = g_ZeptState.deviceOpen;
            static ConsoleForwardHook previous;
            previous = SetConsoleForwardHook([](int, const char* text, int) {
                if (std::strncmp(text, "HUD map:", 8) == 0) g_mapLine = text;
            });
            RunConsoleLine(0, "qenta.zept map");
            SetConsoleForwardHook(previous);
            g_mapRooms = g_MiniMap.m_built ? MiniMapRoomsShown() : 0;
            g_mapWallQuads = (g_MiniMap.m_rangeMarks[4] - g_MiniMap.m_rangeMarks[0]) / 6;
            g_mapDoorQuads = (g_MiniMap.m_rangeMarks[5] - g_MiniMap.m_rangeMarks[4]) / 6;
            // The device's menu opened on its map page with the map: its movie plays, its screen is up.
            g_mapMovieState = SlotState(kZeptMovieName);
        }
        if (g_MiniMap.m_open && g_MiniMap.m_built) {
            if (++g_mapOpenUpdates == 2) g_mapMovieClosed = g_ZeptServices.callMovie(kZeptMovieName, "ZeptClosed", "", nullptr, 1);
            g_mapBillboards = std::max(g_mapBillboards, g_MiniMap.m_billboards);
            g_markerImages = MiniMapMarkerImages();
            g_markerLightSlot = MiniMapLightSlot();
            if (g_markerLightSlot >= 1) g_markerLightOff &= (g_LightSet.records[g_markerLightSlot].flags & kLightFlagOff) ? 1 : 0;
            // The script switch of the map's controls reaches the open map.
            if (g_mapOpenUpdates == 5) {
                ScriptRow("script_MiniMapControlsOn", 0);
                g_controlsOff = g_MiniMap.m_controlsEnabled;
                ScriptRow("script_MiniMapControlsOn", 1);
                g_controlsOn = g_MiniMap.m_controlsEnabled;
            }
        }
        if (g_closeAsked == 1) {
            g_closeAsked = 2;
            g_stateAfterClosed = FrontEndState;
            g_openAfterClosedState = g_ZeptState.deviceOpen;
            g_mapAfterClosedState = g_MiniMap.m_open;
        }
        // The device's screens shown (their movie plays, so its functions exist) before the script closes them.
        if (g_mapOpenUpdates == 8) {
            const int slot = FindFlashMovie(GameFlashMovies(), "flash\\zept", 0);
            if (slot >= 0) ShowFlashMovie(nullptr, GameFlashMovies().slots[slot], 0.0f);
        }
        if (g_mapOpenUpdates == 15 && !g_closeAsked) {
            // The device screen closed by script: its movie's "Close" answers 1, the inventory's selection goes and
            // front-end state 25 closes the device and the map.
            RunConsoleLine(0, "qenta.zept open site");
            g_closeAsked = 1;
            g_Player.inventory.selection = 0;
            ScriptRow("script_CloseZEPT");
            g_stateAfterScriptClose = FrontEndState;
            g_selectionAfterClose = g_Player.inventory.selection;
        }
        return;
    }
    if (++g_viewedUpdates == 1) {
        g_firstViewed = g_playUpdates;
        g_cameraWhileViewing = BoundCamera(&g_eyeWhileViewing);
        g_remoteWhileViewing = g_GameModelCompilerServices.deviceRemoteCamera();
    }
    if (g_viewedUpdates == 2) {
        g_cameraFocused = ScriptRow("script_CameraFocused");
        g_doorFocused = ScriptRow("script_DoorFocused");
        g_scriptCameraCount = ScriptRow("script_SecurityCamCount");
        g_deviceCameraCount = g_ZeptState.cameraCount;
        g_targetKind = g_ZeptState.targetKind;
    }
    if (g_viewedUpdates == 3) RunConsoleLine(0, "qenta.zept close");
}

TEST(DemoZept, TheConsoleOpensTheDeviceViewsTheSecurityCameraAndCloses) {
    TempFolder folder("qentara_zept_game");
    // A repeated run in this process sees only its own game.
    g_playUpdates = g_viewedUpdates = g_mapOpenUpdates = g_mapBillboards = g_markerImages = g_closeAsked = 0;
    g_firstViewed = 0;
    g_cameraWhileViewing.clear(), g_cameraAfterClose.clear(), g_mapLine.clear();
    g_guardName.clear(), g_playerName.clear();
    g_eyeWhileViewing = {};
    g_openAfterClose = g_mapRooms = g_mapDoorQuads = g_mapWallQuads = g_markerLightSlot = -1;
    g_markerLightOff = 1;
    g_controlsOff = g_controlsOn = g_openAfterClosedState = g_mapAfterClosedState = g_stateAfterClosed = -1;
    g_remoteWhileViewing = g_remoteAfterClose = -1;
    g_cameraFocused = g_doorFocused = g_scriptCameraCount = g_targetKind = -1;
    g_deviceCameraCount = -2;
    g_noNameOutside = false;
    g_usableItems = g_ammoItems = -1;
    g_stateAfterScriptClose = -1, g_selectionAfterClose = 0;
    g_npc = NpcScreen{};
    g_mapMovieState = g_mapMovieClosed = -1;
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdate6, Watch, nullptr));
    ASSERT_EQ(RunConsoleLine(0, "qenta.zept open site"), 1);
    ASSERT_EQ(RunConsoleLine(0, "qenta.zept camera"), 1);
    const char* argv[] = {"qentara", "-nodialog", "-frames:120"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    ASSERT_GT(g_playUpdates, 4);
    EXPECT_EQ(g_cameraWhileViewing, "SecurityCam");
    EXPECT_NEAR(g_eyeWhileViewing.x, 790.0f, 1.0f);
    EXPECT_NEAR(g_eyeWhileViewing.y, 20.0f, 1.0f);
    EXPECT_NEAR(g_eyeWhileViewing.z, -270.0f, 1.0f);
    EXPECT_LE(g_firstViewed, 2) << "the waiting commands run in the first play update";
    EXPECT_EQ(g_viewedUpdates, 3) << "viewed until the close";
    EXPECT_TRUE(g_targetKind == kZeptTargetDoor || g_targetKind == kZeptTargetCamera) << g_targetKind;
    EXPECT_EQ(g_doorFocused, g_targetKind == kZeptTargetDoor ? 1 : 0) << "a door focus names its edge's door record";
    EXPECT_EQ(g_cameraFocused, g_targetKind == kZeptTargetCamera ? 1 : 0);
    EXPECT_GE(g_scriptCameraCount, 1);
    EXPECT_EQ(g_scriptCameraCount, g_deviceCameraCount);
    EXPECT_NE(g_cameraAfterClose, "SecurityCam");
    EXPECT_FALSE(g_cameraAfterClose.empty());
    EXPECT_EQ(g_openAfterClose, 0);
    // The model compiler sees the device's remote camera while the security camera is viewed, and no longer after.
    EXPECT_EQ(g_remoteWhileViewing, 1);
    EXPECT_EQ(g_remoteAfterClose, 0);
    EXPECT_EQ(g_guardName, "Guard");
    EXPECT_EQ(g_playerName, "Marra");
    EXPECT_TRUE(g_noNameOutside);
    EXPECT_GE(g_ammoItems, 1) << "the box of pistol rounds has its definition";
    EXPECT_GT(g_usableItems, g_ammoItems);
    // The HUD map opened on the ground floor's rooms and stays built while open; its action sets exist.
    EXPECT_GE(g_mapRooms, 3) << g_mapLine;
    EXPECT_EQ(g_MiniMap.m_primitiveLimit, 0xFFFFF) << "the recording null device's primitive limit, read at Init";
    EXPECT_EQ(g_mapLine.rfind("HUD map: open, ", 0), 0u) << g_mapLine;
    EXPECT_GT(g_mapOpenUpdates, 10);
    EXPECT_EQ(g_mapMovieState, int(kFlashSlotPlaying)) << "the device's menu plays with the map";
    EXPECT_EQ(g_mapMovieClosed, 0) << "its map page is up";
    EXPECT_EQ(g_controlsOff, 0);
    EXPECT_EQ(g_controlsOn, 1);
    // The walls of the three rooms, the sliding doors framed in their walls (between rooms 1 and 2, the captain's
    // store's on the climbing hall's gallery and the flooded passage's in the store's east wall) and their faces.
    EXPECT_GT(g_mapWallQuads, 12);
    EXPECT_EQ(g_mapDoorQuads, 3);
    EXPECT_GT(g_InputActionMap.FindActionSet("MiniMap"), 0);
    EXPECT_GT(g_InputActionMap.FindActionSet("ZEPT"), 0);
    EXPECT_NE(FindConsoleHandler("qenta.minimapdepthbias"), nullptr);
    // The marker scene was bound at start-up; the map marks the security camera and room 3's air pocket.
    EXPECT_TRUE(g_MiniMap.SceneLoaded());
    EXPECT_GT(g_MiniMap.MarkerTexture(5), 0);
    EXPECT_GE(g_mapBillboards, 2);
    // The arrow and ring were lit into the map's image while it was open, by a light record that went back off.
    EXPECT_GT(g_markerImages, 5);
    EXPECT_GE(g_markerLightSlot, 1);
    EXPECT_EQ(g_markerLightOff, 1);
    EXPECT_EQ(g_stateAfterScriptClose, int(kStateZeptScriptClosed));
    EXPECT_EQ(g_selectionAfterClose, -1);
    EXPECT_EQ(g_closeAsked, 2);
    EXPECT_EQ(g_stateAfterClosed, int(kStatePlay)) << "state 25 goes back to play";
    EXPECT_EQ(g_openAfterClosedState, 0);
    EXPECT_EQ(g_mapAfterClosedState, 0);
    // The level script's character screen: the device movie plays it over the paused HUD in state 24 with the
    // front end's keys on, answers that a screen is up, and Enter closes it back to play with the HUD playing.
    EXPECT_EQ(g_npc.opened, "asked");
    EXPECT_GE(g_npc.step, 4);
    EXPECT_EQ(g_npc.state, int(kStateZeptConversation));
    EXPECT_EQ(g_npc.screen, 1);
    EXPECT_EQ(g_npc.zeptSlot, int(kFlashSlotPlaying));
    EXPECT_EQ(g_npc.hudSlot, int(kFlashSlotPaused));
    EXPECT_EQ(g_npc.keysOn, 1);
    EXPECT_EQ(g_npc.closedAnswer, 0);
    EXPECT_EQ(g_npc.stateAfterEnter, int(kStateZeptScriptClosed));
    EXPECT_EQ(g_npc.stateAfterClose, int(kStatePlay));
    EXPECT_EQ(g_npc.hudAfterClose, int(kFlashSlotPlaying));
    EXPECT_EQ(g_npc.zeptAfterClose, int(kFlashSlotHidden));
    EXPECT_EQ(g_npc.closedAfterClose, 1);
    // The act's deck log on the device's panel: the movie plays it in state 26, and Enter closes it through the
    // scripts' panel close (play again, the HUD shown, the device movie suspended).
    EXPECT_EQ(g_npc.step, 6);
    EXPECT_EQ(g_npc.panelState, int(kStateCollectablePanel));
    EXPECT_EQ(g_npc.panelZept, int(kFlashSlotPlaying));
    EXPECT_EQ(g_npc.panelClosedAnswer, 0);
    EXPECT_EQ(g_npc.panelStateAfterEnter, int(kStatePlay));
    EXPECT_EQ(g_npc.panelZeptAfter, int(kFlashSlotPaused));
    EXPECT_EQ(g_npc.panelHudAfter, int(kFlashSlotPlaying));
    EXPECT_EQ(g_npc.panelClosedAfter, 1);
    // The device's layers were drawn in the frames the device was open or a camera viewed.
    EXPECT_GT(GameZeptEffect().layerFrames, 0);
    EXPECT_TRUE(GameZeptEffect().ResourcesCreated());
    // Every device variable found room in the game's console table.
    for (const char* name : {"qenta.door_cheat", "qenta.zept_edgedetect_sitescan_r", "qenta.zept_edgedetect_bioscan_b",
                             "qenta.zept_edgedetectedgefactor", "qenta.zept_edgedetectedgestep", "qenta.tripmine_fade",
                             "qenta.zeptseccam", "qenta.zeptseccam2", "qenta.hksoundtransmissions", "qenta.zept"})
        EXPECT_NE(FindConsoleHandler(name), nullptr) << name;
}

}  // namespace
