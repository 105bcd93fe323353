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
#include "models/instances/model_material_tags.h"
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
int g_effectResourcesMade = 0;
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

// Two screens on the device movie after the device closed, each opened by the game's own call and closed by Enter:
// a character's (the level script's call on the player) and the act's deck log 7001 on the panel. Each is read
// open (the front end's state, the two movies' states, the front-end keys, the screen's answer to "ZeptClosed")
// and back in play (the state right after Enter, then the movies and the answer again).
struct ScreenRun {
    int state = -1, zept = -1, hud = -1, keysOn = -1, closedAnswer = -1;
    int stateAfterEnter = -1, stateAfter = -1, zeptAfter = -1, hudAfter = -1, closedAfter = -1;
};
ScreenRun g_screens[2];
int g_screen = 0, g_screenPhase = 0, g_npcScreenWord = -1;
std::string g_npcOpened;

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

void WatchDeviceScreens() {
    if (g_screen >= 2 || g_closeAsked != 2) return;
    ScreenRun& r = g_screens[g_screen];
    const int32_t shown = g_screen == 0 ? kStateZeptConversation : kStateCollectablePanel;
    if (g_screenPhase == 0 && FrontEndState == kStatePlay) {
        g_screenPhase = 1;
        if (g_screen == 0) g_npcOpened = RunScriptForResult("npc.lua", "Marra:OpenNPCZept('Guard') r = 'asked'");
        else g_Player.ShowCollectablePanel(false, 7001);
    } else if (g_screenPhase == 1 && FrontEndState == shown) {
        g_screenPhase = 2;
        r.state = FrontEndState;
        r.zept = SlotState(kZeptMovieName);
        r.hud = SlotState(kHudMovieName);
        r.keysOn = InputActionSets.frontEndSet > 0 && g_InputActionMap.IsActionSetEnabled(InputActionSets.frontEndSet);
        if (g_screen == 0) g_npcScreenWord = g_ZeptDevice.screen;
    } else if (g_screenPhase == 2) {
        // The queued call has run in the movie's update by now.
        g_screenPhase = 3;
        r.closedAnswer = MovieInteger(kZeptMovieName, "ZeptClosed");
        SendFlashKey(13, true);
        SendFlashKey(13, false);
        r.stateAfterEnter = FrontEndState;
    } else if (g_screenPhase == 3 && FrontEndState == kStatePlay) {
        r.stateAfter = FrontEndState;
        r.zeptAfter = SlotState(kZeptMovieName);
        r.hudAfter = SlotState(kHudMovieName);
        r.closedAfter = MovieInteger(kZeptMovieName, "ZeptClosed");
        ++g_screen;
        g_screenPhase = 0;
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

// Her device model as play leaves it: the device entry's placed record's model, shown, its screen part marked for
// the device's view and the effect's held model; her pistol's model shown; the aim point near the device.
struct HeldDevice {
    uint32_t model = 0, effectModel = 0, tinted = 0;
    int shown = -1, screenMarked = -1, pistolShown = -1, aim = -1;
    float aimDistance = -1.0f;
};
HeldDevice g_heldOpen, g_heldClosed;
HeldDevice ReadHeldDevice() {
    HeldDevice h;
    ZWMap* map = GetLiveMap();
    const auto contentOf = [&](int32_t entry) -> const ZWContent* {
        const Inventory::Entry* e = g_Player.inventory.At(entry);
        return map && e && e->content >= 0 ? map->GetContent(e->content) : nullptr;
    };
    const ZWContent* device = contentOf(g_Player.FindItemKind10());
    const ZWContent* pistol = contentOf(g_Player.FindItemOfClass(1));
    h.effectModel = uint32_t(GameZeptEffect().deviceModel);
    h.tinted = g_ZeptDevice.tintedModel;
    if (device && device->modelInstance) {
        h.model = device->modelInstance;
        const ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(h.model));
        h.shown = r ? !(GetModelFlags(r) & kModelFlagHidden) : -1;
        const QenMaterialExtension* tag = GetModelMaterialTag(ModelInstanceHandle(h.model), kZeptScreenPart);
        h.screenMarked = tag ? int(tag->flags & kQenExtDeviceMarked) : 0;
        Vec3 aim{};
        h.aim = g_ZeptServices.heldDeviceAimPoint ? g_ZeptServices.heldDeviceAimPoint(aim) : -1;
        if (h.aim == 1) h.aimDistance = Vec3Length(Vec3Sub(aim, MakeVec3(device->position.x, device->position.y, device->position.z)));
    }
    if (pistol && pistol->modelInstance)
        if (const ModelInstanceRecord* r = GetModelInstance(ModelInstanceHandle(pistol->modelInstance)))
            h.pistolShown = !(GetModelFlags(r) & kModelFlagHidden);
    return h;
}

void Watch(const GameFrameContext&, void*) {
    WatchDeviceScreens();
    if (FrontEndState != kStatePlay) return;
    if (++g_playUpdates == 1) ReadCharacterNames(), ReadDeviceItems();
    g_effectResourcesMade |= GameZeptEffect().ResourcesCreated() ? 1 : 0;
    if (!g_ZeptState.viewingCamera) {
        if (g_firstViewed && !g_cameraAfterClose.size()) {
            g_cameraAfterClose = BoundCamera();
            g_remoteAfterClose = g_GameModelCompilerServices.deviceRemoteCamera();
            g_openAfterClose = g_ZeptState.deviceOpen;
            g_heldClosed = ReadHeldDevice();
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
        // Her inventory's placed items are linked in the first play update, after the device's.
        g_heldOpen = ReadHeldDevice();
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
    g_effectResourcesMade = 0;
    g_playUpdates = g_viewedUpdates = g_mapOpenUpdates = g_mapBillboards = g_markerImages = g_closeAsked = 0;
    g_firstViewed = 0;
    g_cameraWhileViewing.clear(), g_cameraAfterClose.clear(), g_mapLine.clear();
    g_guardName.clear(), g_playerName.clear();
    g_eyeWhileViewing = {};
    g_openAfterClose = g_mapRooms = g_mapDoorQuads = g_mapWallQuads = g_markerLightSlot = -1;
    g_markerLightOff = 1;
    g_controlsOff = g_controlsOn = g_openAfterClosedState = g_mapAfterClosedState = g_stateAfterClosed = -1;
    g_remoteWhileViewing = g_remoteAfterClose = -1;
    g_heldOpen = g_heldClosed = HeldDevice{};
    g_cameraFocused = g_doorFocused = g_scriptCameraCount = g_targetKind = -1;
    g_deviceCameraCount = -2;
    g_noNameOutside = false;
    g_usableItems = g_ammoItems = -1;
    g_stateAfterScriptClose = -1, g_selectionAfterClose = 0;
    for (ScreenRun& r : g_screens) r = ScreenRun{};
    g_screen = g_screenPhase = 0, g_npcScreenWord = -1;
    g_npcOpened.clear();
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
    // Open, her device's own model is in her hand: shown, the device's tinted model and the effect's held model,
    // its screen part marked for the device's view, its aim point on it; her pistol's model hidden meanwhile.
    // Closed, the device model is hidden, no longer the effect's, and the pistol shows again.
    ASSERT_NE(g_heldOpen.model, 0u) << "her device entry holds the act's placed device with its model";
    EXPECT_EQ(g_heldOpen.shown, 1);
    EXPECT_EQ(g_heldOpen.tinted, g_heldOpen.model);
    EXPECT_EQ(g_heldOpen.effectModel, g_heldOpen.model);
    EXPECT_EQ(g_heldOpen.screenMarked, int(kQenExtDeviceMarked));
    EXPECT_EQ(g_heldOpen.pistolShown, 0);
    EXPECT_EQ(g_heldOpen.aim, 1);
    EXPECT_GE(g_heldOpen.aimDistance, 0.0f);
    EXPECT_LT(g_heldOpen.aimDistance, 40.0f) << "the aim point lies on the device in her hand";
    EXPECT_EQ(g_heldClosed.model, g_heldOpen.model);
    EXPECT_EQ(g_heldClosed.shown, 0);
    EXPECT_EQ(g_heldClosed.effectModel, 0u);
    EXPECT_EQ(g_heldClosed.tinted, 0u);
    EXPECT_EQ(g_heldClosed.pistolShown, 1);
    EXPECT_EQ(g_heldClosed.aim, 0);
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
    // store's on the climbing hall's gallery, the flooded passage's in the store's east wall and the cypher annex's
    // in the passage's far landing, added with the annex) and their faces.
    EXPECT_GT(g_mapWallQuads, 12);
    EXPECT_EQ(g_mapDoorQuads, 4);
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
    // The level script's character screen plays on the device movie over the paused HUD in state 24, the act's deck
    // log on its panel in state 26, with the front end's keys on; each answers that a screen is up, and Enter closes
    // it back to play with the HUD playing: the character's through the device's script close (state 25, the device
    // movie hidden), the panel's through the scripts' panel close (the device movie suspended).
    EXPECT_EQ(g_npcOpened, "asked");
    EXPECT_EQ(g_npcScreenWord, 1);
    EXPECT_EQ(g_screen, 2);
    const struct {
        int state, hud, stateAfterEnter, zeptAfter;
    } kScreens[] = {
        {kStateZeptConversation, kFlashSlotPaused, kStateZeptScriptClosed, kFlashSlotHidden},
        {kStateCollectablePanel, kFlashSlotPlaying, kStatePlay, kFlashSlotPaused},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ScreenRun& r = g_screens[i];
        EXPECT_EQ(r.state, kScreens[i].state);
        EXPECT_EQ(r.zept, int(kFlashSlotPlaying));
        EXPECT_EQ(r.hud, kScreens[i].hud);
        EXPECT_EQ(r.keysOn, 1);
        EXPECT_EQ(r.closedAnswer, 0);
        EXPECT_EQ(r.stateAfterEnter, kScreens[i].stateAfterEnter);
        EXPECT_EQ(r.stateAfter, int(kStatePlay));
        EXPECT_EQ(r.zeptAfter, kScreens[i].zeptAfter);
        EXPECT_EQ(r.hudAfter, int(kFlashSlotPlaying));
        EXPECT_EQ(r.closedAfter, 1);
    }
    // The device's layers were drawn in the frames the device was open or a camera viewed.
    EXPECT_GT(GameZeptEffect().layerFrames, 0);
    // Its resources were made in play and are forgotten when the game ends (their fragment ids and textures were
    // that game's); read after the end before, they were kept.
    EXPECT_EQ(g_effectResourcesMade, 1);
    EXPECT_FALSE(GameZeptEffect().ResourcesCreated());
    // Every device variable found room in the game's console table.
    for (const char* name : {"qenta.door_cheat", "qenta.zept_edgedetect_sitescan_r", "qenta.zept_edgedetect_bioscan_b",
                             "qenta.zept_edgedetectedgefactor", "qenta.zept_edgedetectedgestep", "qenta.tripmine_fade",
                             "qenta.zeptseccam", "qenta.zeptseccam2", "qenta.hksoundtransmissions", "qenta.zept"})
        EXPECT_NE(FindConsoleHandler(name), nullptr) << name;
}

}  // namespace
