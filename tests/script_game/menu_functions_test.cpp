#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../script/script_fixture.h"
#include "tests/support/regression_inputs.h"
#include "app/input.h"
#include "app/input_keys.h"
#include "camera/sequence/sequence_player.h"
#include "ai/actors/actor_manager.h"
#include "game/feedback.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/leaderboard.h"
#include "game/menu_state.h"
#include "player/player_record.h"
#include "render/lighting/effects/screen_drops.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/game/score_ripple.h"
#include "script/game_variables.h"
#include "script/script_services.h"
#include "world/map.h"
#include "world/uid_table.h"

extern ZWMap* g_ZWLiveMap;

namespace {

// The running scripting core with the game functions as at game start, an empty owners table, and the menus'
// game state saved and restored around each test.
class MenuFunctions : public ScriptFixture {
protected:
    void SetUp() override {
        m_owners = g_ScriptGameOwners;
        m_options = GameOptions;
        m_input = InputPointerAndMouseState;
        m_storage = OptionStorage;
        m_state = FrontEndState;
        m_difficulty = CurrentDifficulty;
        m_request = GameStartRequest;
        g_ScriptGameOwners = {};
        ResetScriptGameFunctionState();
        ResetMenuState();
        ClearGraphVariables();
        g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
        ScriptFixture::SetUp();
        RegisterGameScriptFunctions();
        ScriptLogClear();
    }
    void TearDown() override {
        ScriptFixture::TearDown();
        g_ScriptServices.registerGlobalGameFuncs = nullptr;
        g_ScriptGameOwners = m_owners;
        GameOptions = m_options;
        InputPointerAndMouseState = m_input;
        OptionStorage = m_storage;
        FrontEndState = m_state;
        CurrentDifficulty = m_difficulty;
        GameStartRequest = m_request;
        ResetMenuState();
        ClearGraphVariables();
        ProfileOptions::SetStorePath("");
    }
    std::string Eval(const std::string& expression) {
        EXPECT_EQ(Run("r = " + expression), 1) << expression;
        return Global("r");
    }
    float EvalFloat(const std::string& expression) { return std::stof(Eval(expression)); }

    ScriptGameOwners m_owners{};
    GameOptionWords m_options{};
    InputPointerAndMouseSettings m_input{};
    OptionStorageState m_storage{};
    int32_t m_state = 0, m_difficulty = 0;
    GameStartRequestWords m_request{};
};

std::vector<uint16_t> Wide(const std::string& text) {
    std::vector<uint16_t> w(text.begin(), text.end());
    w.push_back(0);
    return w;
}
std::string Narrow(const uint16_t* w) {
    std::string s;
    while (w && *w) s += char(*w++);
    return s;
}

// --- Cover, button bar, message box, menu states --------------------------------------------------------------

int s_textures = 13;
ScriptMessageBox s_box{};

TEST_F(MenuFunctions, ButtonBarMaskStateAndTextures) {
    Run("script_SetButtons(1) script_AddButton(4)");
    EXPECT_EQ(g_ScriptGameFunctionState.buttonMask, 5u);
    Run("script_RemoveButton(1)");
    EXPECT_EQ(g_ScriptGameFunctionState.buttonMask, 4u);
    Run("script_ShowButtonBar(true)");
    EXPECT_EQ(g_ScriptGameFunctionState.buttonBarState, 1);
    Run("script_ShowButtonBar()");
    EXPECT_EQ(g_ScriptGameFunctionState.buttonBarState, 3);

    g_ScriptGameOwners.hud.buttonTextureCount = [] { return s_textures; };
    g_ScriptGameOwners.hud.buttonTexture = [](int position) { return 1000 + position; };
    const struct {
        int id, answer;
    } cases[] = {{0, 1000}, {2, 1012}, {3, 1011}, {4, 1002}, {5, 1007}, {10, 1006}, {12, 1010}, {13, 0}, {14, 0},
                 {18, 0},   {19, -1},  {27, -1},  {28, 0},   {34, -1},  {46, -1},   {-1, -1}};
    for (const auto& c : cases)  // 13 textures: positions 13 and above give 0
        EXPECT_EQ(Eval("script_GetButtonTexture(" + std::to_string(c.id) + ")"), std::to_string(c.answer)) << c.id;
    s_textures = 12;
    EXPECT_EQ(Eval("script_GetButtonTexture(2)"), "0");
    s_textures = 40;
    EXPECT_EQ(Eval("script_GetButtonTexture(33)"), "1024");
    EXPECT_EQ(Eval("script_GetButtonTexture(45)"), "1035");
    EXPECT_EQ(Eval("script_GetButtonTexture(14)"), "1013");
    EXPECT_EQ(Eval("script_GetButtonTexture(13)"), "1014");
    s_textures = 13;
    // Without the HUD's list every known id is 0.
    g_ScriptGameOwners.hud = {};
    EXPECT_EQ(Eval("script_GetButtonTexture(2)"), "0");
    EXPECT_EQ(Eval("script_GetButtonTexture(19)"), "-1");
}

TEST_F(MenuFunctions, MessageBoxTakesTheNonEmptyTextsInOrderCutToTheirEntries) {
    g_ScriptGameOwners.hud.showMessageBox = [](const ScriptMessageBox& box) { s_box = box; };
    g_ScriptGameOwners.movies.runningSlot = [] { return 4; };
    const std::string longText(300, 'x');
    const auto title = Wide("Save"), first = Wide(""), second = Wide(longText), third = Wide("Cancel");
    ScriptValueBlock args, results;
    args.Clear();
    results.Clear();
    for (const auto* t : {&title, &first, &second, &third}) ASSERT_EQ(args.AddWideString(t->data()), 1);
    args.AddInt(2);
    args.AddInt(1);
    RunGameScriptFunction(FindGameScriptFunctionRow("script_ShowMessageBox"), args, results);
    EXPECT_EQ(Narrow(s_box.title), "Save");
    ASSERT_EQ(s_box.entryCount, 2);
    EXPECT_EQ(Narrow(s_box.entries[0]), std::string(255, 'x')) << "an empty second text makes the third the first";
    EXPECT_EQ(Narrow(s_box.entries[1]), "Cancel");
    EXPECT_EQ(s_box.owner, 4);
    EXPECT_EQ(s_box.choice, 2);
    EXPECT_EQ(s_box.flag, 1);
    // Lua passes no UTF-16 value (the dispatcher takes no script value for them): the first two script values
    // are the choice and the flag.
    Run("script_ShowMessageBox(3, false)");
    EXPECT_EQ(s_box.entryCount, 0);
    EXPECT_EQ(s_box.choice, 3);
    EXPECT_EQ(s_box.flag, 0);
}

TEST_F(MenuFunctions, ChapterSelectMainMenuAndStates) {
    // The main menu's sequences of the live map: the start sequence playing, the second one part way.
    ZWMap map;
    map.SelectArea(0);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    ResetFrontEndSequenceNames();
    const char* names[3] = {"EP1-MainMenu_PC", "EP1-MainMenuClose_PC", "EP1-MainMenuUp_PC"};
    for (const char* name : names) {
        auto* s = static_cast<ZWSequence*>(map.m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
        std::snprintf(s->name, sizeof s->name, "%s", name);
        s->state.waitCondition = -1;
        s->state.rate = kSequenceStep;
        s->state.time = s->state.previousTime = 3.0f;
    }
    auto seq = [&](int i) -> ZWSequenceState& {
        return static_cast<ZWSequence*>(map.m_sequences[0].At(i, sizeof(ZWSequence)))->state;
    };
    CurrentDifficulty = 2;
    FrontEndState = kStateMainMenu;
    Run("script_ChapterSelect(0)");
    EXPECT_EQ(CurrentDifficulty, 1) << "a chapter of 0 still sets the difficulty";
    EXPECT_EQ(FrontEndState, kStateMainMenu);
    EXPECT_EQ(seq(0).rate, kSequenceStep) << "nothing reset for chapter 0";
    Run("script_ChapterSelect(21)");
    EXPECT_EQ(seq(0).rate, 0.0f) << "the start sequence stopped";
    EXPECT_EQ(seq(0).time, 3.0f);
    EXPECT_EQ(seq(2).rate, 0.0f);
    EXPECT_EQ(seq(2).time, 0.0f) << "the second menu sequence rewound";
    EXPECT_EQ(seq(1).rate, kSequenceStep) << "the closing sequence is not a menu sequence of the reset";
    g_ZWLiveMap = live;
    map.ClearContents();
    EXPECT_EQ(FrontEndState, kStateChapterStart);
    EXPECT_EQ(GameOptions.chapterToStart, 21);
    EXPECT_EQ(GameStartRequest.startFlags[0], 1);
    EXPECT_EQ(Eval("script_GetLastChapterSelect()"), "21");

    Run("script_SetFullScreenMainMenu(true, 2)");
    EXPECT_EQ(GameFlowMenu.fullScreenMenu, 1);
    EXPECT_EQ(GameFlowMenu.fadeTime, 2.0f);
    Run("script_SetFullScreenMainMenu(true, 5)");
    EXPECT_EQ(GameFlowMenu.fadeTime, 2.0f) << "the fade time stays while the menu is on";
    EXPECT_EQ(GameFlowMenu.targetTime, 5.0f);
    Run("script_SetFullScreenMainMenuInstantNoBG(true, 1)");
    EXPECT_EQ(GameFlowMenu.noBackground, 1);
    EXPECT_EQ(GameFlowMenu.instant, 1);
    Run("script_DisableMenuHDR(true)");
    EXPECT_EQ(MenuHdrSwitch, 1);
    Run("script_DisableMenuHDR(false)");
    EXPECT_EQ(MenuHdrSwitch, 0);

    const struct {
        int state;
        const char* paused;
    } pause[] = {{16, "false"}, {17, "true"}, {18, "false"}, {19, "true"}, {21, "true"}, {22, "false"}};
    for (const auto& p : pause) {
        FrontEndState = p.state;
        EXPECT_EQ(Eval("script_InPauseMenu()"), p.paused) << p.state;
    }
    FrontEndState = 33;
    Run("script_OfflineMessageClosed()");
    EXPECT_EQ(FrontEndState, 18);
    Run("script_InGameRestartFromCheckpoint()");
    EXPECT_EQ(FrontEndState, 55);
}

TEST_F(MenuFunctions, KeyNamesFollowTheInputMapsBoundKeys) {
    g_InputActionMap.Reset();
    const char* const actions[] = {"Jump", "Cover", "Action", "TriggerDynamicDevice", "Aiming", "ToggleWaterPowers",
                                   "ActivateItem", "Inventory", "Torch", "RadialTools", "RadialAmmo",
                                   "LadderRelease", "StealthMode", "Dive", "ZEPT", "ZEPTCamPrev", "ZEPTCamNext"};
    std::vector<InputActionDef> defs;
    for (int i = 0; i < int(sizeof actions / sizeof *actions); ++i)
        defs.push_back({actions[i], {kSourceNone, SourceForKey(0x10 + i)}});  // Q, W, E, ...
    const int set = g_InputActionMap.CreateActionSet("InGame", defs.data(), int(defs.size()));
    ASSERT_GT(set, 0);
    const int32_t saved = InputActionSets.playSet;
    InputActionSets.playSet = set;
    auto keyOf = [&](const char* action) {
        for (int i = 0; i < int(defs.size()); ++i)
            if (!std::strcmp(actions[i], action)) return std::string(GetInputCodeName(SourceForKey(0x10 + i)));
        return std::string("?");
    };
    char buf[64] = "";
    GetKeyboardKeyName(buf, 57);
    const std::string space = buf;
    GetKeyboardKeyName(buf, 47);
    const std::string scan47 = buf;
    ASSERT_EQ(space, "Space");
    const MovementKeys move = MovementKeyBindings();
    std::vector<std::string> expected(48, space);
    const struct {
        int id;
        const char* action;
    } bound[] = {{0, "Jump"}, {6, "Jump"}, {1, "Cover"}, {5, "Action"}, {7, "TriggerDynamicDevice"},
                 {27, "TriggerDynamicDevice"}, {8, "Aiming"}, {9, "ToggleWaterPowers"}, {10, "ActivateItem"},
                 {14, "Inventory"}, {15, "Torch"}, {16, "RadialTools"}, {18, "RadialAmmo"}, {23, "LadderRelease"},
                 {24, "StealthMode"}, {26, "StealthMode"}, {25, "Dive"}, {45, "ZEPT"}, {46, "ZEPTCamPrev"},
                 {47, "ZEPTCamNext"}};
    for (const auto& b : bound) expected[b.id] = keyOf(b.action);
    expected[2] = GetInputCodeName(move.forward);
    for (int id : {3, 4, 13, 17}) expected[id] = "nil";
    expected[11] = "the Movement keys";
    expected[12] = expected[28] = "the Mouse";
    expected[19] = GetInputCodeName(move.back);
    expected[20] = GetInputCodeName(move.left);
    expected[21] = GetInputCodeName(move.right);
    expected[29] = "MouseLR";
    expected[30] = "MouseUD";
    expected[31] = "Left Mouse Button";
    expected[32] = "Middle Mouse Button";
    expected[33] = "Right Mouse Button";
    expected[34] = scan47;
    for (int id = 0; id < 48; ++id)
        EXPECT_EQ(Eval("script_GetKeyName(" + std::to_string(id) + ")"), expected[id]) << id;
    EXPECT_EQ(Eval("script_GetKeyName()"), keyOf("Jump")) << "a missing id counts as 0";
    EXPECT_EQ(Eval("script_GetKeyName(-1)"), space);
    EXPECT_EQ(Eval("script_GetKeyName(48)"), space);
    // An action without a bound key names the binding's empty source.
    InputActionSets.playSet = 0;
    EXPECT_EQ(Eval("script_GetKeyName(0)"), GetInputCodeName(kSourceNone));
    InputActionSets.playSet = saved;
    g_InputActionMap.Reset();
}

// --- Minimap and options --------------------------------------------------------------------------------------

ScriptMiniMapState s_minimap{};

TEST_F(MenuFunctions, MiniMapReadsItsOwnerAndKeepsItsLeastAnswers) {
    EXPECT_EQ(Eval("script_MiniMapRegionName()"), "undefined");
    EXPECT_EQ(Eval("script_MiniMapRegionNameIdx()"), "-1");
    EXPECT_EQ(Eval("script_MiniMapX()"), "0.00\n");
    EXPECT_EQ(Eval("script_MiniMapTexture()"), "0");
    g_ScriptGameOwners.minimap.state = [](ScriptMiniMapState* out) { *out = s_minimap; return true; };
    s_minimap = {};
    s_minimap.valid = s_minimap.open = true;
    s_minimap.cursor[0] = 150, s_minimap.offset[0] = 100, s_minimap.cursor[2] = 30;
    s_minimap.regionIndex = 2, s_minimap.regionName = "Hall", s_minimap.regionUid = 0x2a;
    s_minimap.texture = 9;
    EXPECT_EQ(Eval("script_MiniMapX()"), "2.50\n");
    EXPECT_EQ(Eval("script_MiniMapZ()"), "-0.30\n");
    EXPECT_EQ(Eval("script_MiniMapRegionName()"), "Hall");
    EXPECT_EQ(Eval("script_MiniMapRegionUIDStr()"), "<2a>");
    EXPECT_EQ(Eval("script_MiniMapTexture()"), "9");
    const struct {
        float offset;
        const char* dist;
        const char* off;
    } vertical[] = {{150, "0", "0"}, {-250, "2.5", "1"}, {250, "2.5", "-1"}, {-199, "0", "0"}};
    for (const auto& v : vertical) {
        s_minimap.objectiveVerticalOffset = v.offset;
        EXPECT_EQ(Eval("script_MiniMapObjVerticalDist()"), v.dist) << v.offset;
        EXPECT_EQ(Eval("script_MiniMapObjVerticalOff()"), v.off) << v.offset;
    }
    s_minimap.regionIndex = -1;
    s_minimap.regionUid = -1;
    EXPECT_EQ(Eval("script_MiniMapRegionName()"), "undefined");
    EXPECT_EQ(Eval("script_MiniMapRegionUIDStr()"), "");
    // The controls switch goes to the map (without its owner: nothing).
    static int controls = -1;
    Run("script_MiniMapControlsOn(false)");
    g_ScriptGameOwners.minimap.setControlsEnabled = [](bool on) { controls = on ? 1 : 0; };
    Run("script_MiniMapControlsOn(false)");
    EXPECT_EQ(controls, 0);
    Run("script_MiniMapControlsOn(true)");
    EXPECT_EQ(controls, 1);
}

TEST_F(MenuFunctions, GameDisplayPointerAndMouseOptionsReadBack) {
    Run("script_GameOptionsSetYAxis(0, 1)");
    EXPECT_EQ(Eval("script_GameOptionsGetYAxis(0)"), "true");
    EXPECT_EQ(Eval("script_GameOptionsGetYAxis(2)"), "false");
    Run("script_GameOptionsSetYAxis(1, 0) script_GameOptionsSetYAxis(5, 0)");
    EXPECT_EQ(Eval("script_GameOptionsGetYAxis(1)"), "false");
    EXPECT_EQ(GameOptions.invertLook, 0) << "scheme 0 is the cameras' inversion";
    Run("script_GameOptionsSetYAxis(0, 0)");
    EXPECT_EQ(GameOptions.invertLook, 1);

    Run("script_DisplayOptionsSetBrightness(0.9) script_DisplayOptionsSetContrast(0.1)");
    EXPECT_NEAR(EvalFloat("script_DisplayOptionsGetBrightness()"), 0.9f, 1e-6f);
    Run("script_DisplayOptionsResetDefault()");
    EXPECT_EQ(Eval("script_DisplayOptionsGetBrightness()"), "0.5");
    EXPECT_EQ(Eval("script_DisplayOptionsGetContrast()"), "0.5");
    EXPECT_EQ(GameOptions.displayChanged, 1);

    Run("script_SetMoveDeadZoneX(0.5) script_SetMoveDeadZoneY(1)");
    EXPECT_EQ(Eval("script_GetMoveDeadZoneX()"), "0.5");
    EXPECT_EQ(Eval("script_GetMoveDeadZoneWidth()"), "320");
    EXPECT_NEAR(InputPointerAndMouseState.deadZoneY, 0.9f, 1e-6f);
    Run("script_SetMouseSensitivity(1)");
    EXPECT_NEAR(EvalFloat("script_GetMouseSensitivity()"), 1.0f, 1e-6f);
    EXPECT_EQ(InputPointerAndMouseState.mouseSensitivity[0], InputPointerAndMouseState.mouseSensitivity[1]);
    InputPointerAndMouseState.mouseButtonFlags[1] = 0x10;
    EXPECT_EQ(Eval("script_MouseDown()"), "true");
    InputPointerAndMouseState.mouseButtonFlags[1] = 0x20;
    EXPECT_EQ(Eval("script_MouseDown()"), "false");

    Run("script_GameOptionsResetDefault()");
    EXPECT_EQ(InputPointerAndMouseState.deadZoneX, kDefaultPointerDeadZone);
    EXPECT_EQ(InputPointerAndMouseState.mouseSensitivity[0], kDefaultMouseSensitivity);
    EXPECT_EQ(Eval("script_GameOptionsGetYAxis(0)"), "true");

    // Vibration off stops the pad's motors at once.
    PadStates[0].attached = 1;
    const int32_t pad = ActivePadIndex;
    ActivePadIndex = 0;
    Run("script_GameOptionsSetVibration(1)");
    SetPadVibration(0.7f, 0.4f, 0);
    ASSERT_GT(PadStates[0].vibrationLeft, 0.0f);
    Run("script_GameOptionsSetVibration(0)");
    EXPECT_EQ(PadStates[0].vibrationLeft, 0.0f);
    EXPECT_EQ(PadStates[0].vibrationRight, 0.0f);
    EXPECT_EQ(Eval("script_GameOptionsGetVibration()"), "false");
    EXPECT_EQ(InputVibrationEnable, 0);
    InputVibrationEnable = 1;
    ActivePadIndex = pad;
    PadStates[0].attached = 0;
}

// The full-screen menu's cover of the game frame: calls, then updates of the given seconds, then the cover.
TEST_F(MenuFunctions, FullScreenMenuCoverRisesOverItsFade) {
    const struct {
        const char* calls;
        std::vector<float> updates;
        float cover;
    } cases[] = {
        {"", {1.0f}, 0.0f},                                                     // switch off: no cover
        {"script_SetFullScreenMainMenu(true, 2)", {}, 0.0f},                    // the fade starts uncovered
        {"script_SetFullScreenMainMenu(true, 2)", {0.5f}, 0.25f},
        {"script_SetFullScreenMainMenu(true, 2)", {0.5f, 1.0f, 1.0f}, 1.0f},    // and stays covered
        {"script_SetFullScreenMainMenu(true, 2) script_SetFullScreenMainMenu(true, 4)", {1.0f}, 0.75f},
        {"script_SetFullScreenMainMenu(true, 4) script_SetFullScreenMainMenu(true, 2)", {1.0f}, 0.0f},
        {"script_SetFullScreenMainMenuInstant(true, 3)", {}, 1.0f},
        {"script_SetFullScreenMainMenuInstant(true, 3) script_SetFullScreenMainMenu(false, 2)", {1.0f}, 0.0f},
        {"script_SetFullScreenMainMenu(true, 0)", {}, 1.0f},
        {"script_SetFullScreenMainMenu(true, -3)", {1.0f}, 1.0f},
        {"script_SetFullScreenMainMenu(true, 0/0)", {1.0f}, 1.0f},              // NaN: covered, not NaN
        {"script_SetFullScreenMainMenu(true, 2)", {-1.0f, 0.0f / 0.0f}, 0.0f},  // no step back, none of NaN
    };
    for (const auto& c : cases) {
        ResetMenuState();
        if (*c.calls) Run(c.calls);
        float cover = FullScreenMenuCover();
        for (float s : c.updates) cover = UpdateFullScreenMenu(s);
        EXPECT_NEAR(cover, c.cover, 1e-5f) << c.calls;
        EXPECT_EQ(cover, FullScreenMenuCover()) << c.calls;
    }
    Run("script_SetFullScreenMainMenuInstantNoBG(true, 1)");
    EndFullScreenMenu();
    EXPECT_EQ(FullScreenMenuCover(), 0.0f) << "leaving for play ends the full-screen menu";
    EXPECT_EQ(GameFlowMenu.noBackground, 0);
}

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qentara-menu-" + std::to_string(getpid()) + "-" + name;
}

TEST_F(MenuFunctions, OptionsSavedChangedAndLoadedComeBackThroughTheSettingsFile) {
    const std::string path = TempPath("registry.txt");
    std::remove(path.c_str());
    {
        std::ofstream f(path);  // the user's other settings stay in the file
        f << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nREQW=dword:00000500\n; end\n";
    }
    ProfileOptions::SetStorePath(path.c_str());
    Run("script_GameOptionsSetYAxis(1, 0) script_DisplayOptionsSetSubtitles(1) "
        "script_DisplayOptionsSetBrightness(0.75) script_DisplayOptionsSetContrast(0.5) script_SetMoveDeadZoneX(0.5) "
        "script_SetMouseSensitivity(0.2)");
    OptionStorage.unlockedActs = 0x29u;
    ConsoleCapture console;
    Run("script_OptionsSave()");
    EXPECT_TRUE(console.Saw("Options: saved to the settings file (subtitles on, vibration on, y-axis inverted off, "
                            "brightness 0.75, contrast 0.50)"))
        << console.Take();
    Run("script_GameOptionsSetYAxis(1, 1) script_DisplayOptionsSetSubtitles(0) "
        "script_DisplayOptionsSetBrightness(0.1) script_SetMoveDeadZoneX(0) script_SetMouseSensitivity(1)");
    OptionStorage.unlockedActs = 1u;

    EXPECT_EQ(Eval("script_OptionsLoadBusy()"), "false");
    Run("script_OptionsLoad()");
    EXPECT_EQ(Eval("script_OptionsLoadBusy()"), "true");
    EXPECT_EQ(Eval("script_OptionsLoadComplete()"), "false");
    for (int i = 0; i < 3; ++i) UpdateOptionStorage();
    EXPECT_EQ(Eval("script_OptionsLoadComplete()"), "true");
    EXPECT_TRUE(console.Saw("Options: loaded from the settings file (subtitles on, vibration on")) << console.Take();
    EXPECT_EQ(Eval("script_OptionsLoadBusy()"), "false");
    EXPECT_EQ(Eval("script_GameOptionsGetYAxis(1)"), "false");
    EXPECT_EQ(Eval("script_DisplayOptionsGetSubtitles()"), "true");
    EXPECT_NEAR(EvalFloat("script_DisplayOptionsGetBrightness()"), 0.75f, 1e-6f);
    EXPECT_NEAR(EvalFloat("script_GetMoveDeadZoneX()"), 0.5f, 1e-6f);
    EXPECT_NEAR(EvalFloat("script_GetMouseSensitivity()"), 0.2f, 1e-6f);
    EXPECT_EQ(OptionStorage.unlockedActs, 0x29u);
    {
        std::ifstream f(path);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("REQW=dword:00000500"), std::string::npos);
        EXPECT_NE(text.find("[SOFTWARE\\Velloran\\Qentara\\OPTIONS]"), std::string::npos);
    }
    // A damaged file is left alone, and a pending save-store request holds the load back.
    {
        std::ofstream f(path);
        f << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nREQW=dword:00000500\n";
    }
    console.Take();
    Run("script_OptionsSave()");
    EXPECT_TRUE(console.Saw("Options: not saved")) << "a refused write is not reported as saved: " << console.Take();
    {
        std::ifstream f(path);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("OPTIONS"), std::string::npos);
    }
    OptionStorage.loadState = kOptionsLoadIdle;
    SaveStore.requestPending = 1;
    Run("script_OptionsLoad()");
    EXPECT_EQ(OptionStorage.loadState, kOptionsLoadIdle);
    EXPECT_EQ(Eval("script_OptionsLoadBusy()"), "true");
    SaveStore.requestPending = 0;
    std::remove(path.c_str());
}

// --- Subtitles, leaderboards, scores ---------------------------------------------------------------------------

struct FakeScores {
    const char* names[3] = {"2nd.ogg", "line-01.wav", "voice.longer"};
    bool movie = false;
    const char* line = nullptr;
    float actTime = 0;
    float comboMax = 0;
    int total = 0;
} s_scores;

TEST_F(MenuFunctions, SubtitleLinesInTheirIdentifierForm) {
    s_scores = {};
    ScriptGameOwners::Video& v = g_ScriptGameOwners.video;
    v.subtitleCount = [] { return 3; };
    v.subtitleName = [](int i) { return i >= 0 && i < 3 ? s_scores.names[i] : nullptr; };
    v.subtitleId = [](int i) { return i == 0 ? "9 lives!" : nullptr; };
    v.moviePlaying = [] { return s_scores.movie; };
    v.movieSubtitleLine = [] { return s_scores.line; };
    GameOptions.subtitles = 1;
    EXPECT_EQ(Eval("script_GetNumSubtitles()"), "3");
    EXPECT_EQ(Eval("script_GetSubtitlesName(0)"), "_2nd");
    EXPECT_EQ(Eval("script_GetSubtitlesName(1)"), "line_01");
    EXPECT_EQ(Eval("script_GetSubtitlesName(2)"), "voice_longer") << "only a four-character extension is cut";
    EXPECT_EQ(Eval("script_GetSubtitlesName(7)"), "");
    EXPECT_EQ(Eval("script_GetSubtitlesID(0)"), "_9_lives_");
    EXPECT_EQ(Eval("script_GetSubtitlesID(1)"), "");
    GameOptions.subtitles = 0;
    EXPECT_EQ(Eval("script_GetNumSubtitles()"), "0");
    s_scores.movie = true;
    EXPECT_EQ(Eval("script_GetNumSubtitles()"), "0");
    s_scores.line = "Hold on, 2 more!";
    EXPECT_EQ(Eval("script_GetNumSubtitles()"), "1");
    EXPECT_EQ(Eval("script_GetSubtitlesName(0)"), "Hold on, 2 more!") << "the movie's line unchanged";
    EXPECT_EQ(Eval("script_GetSubtitlesID(0)"), "");
    EXPECT_EQ(Eval("script_IsFMVPlaying()"), "true");
    FrontEndState = kStateScoreScreen;
    EXPECT_EQ(Eval("script_GetSubtitlesName(0)"), "");
}

TEST_F(MenuFunctions, LeaderboardRowsScoresAndCombos) {
    const LeaderboardObject saved = GameLeaderboard;
    LeaderboardObject& b = GameLeaderboard;
    b = LeaderboardObject{};
    b.downloadState = kLeaderboardDone;
    b.windowValid = 1;
    b.firstRank = 11;
    b.count = 64;
    for (int i = 0; i < 64; ++i) {
        b.entries[i].kind = kLeaderboardEntryDownloaded;
        b.entries[i].points = 1000 - i;
        b.entries[i].difficulty = i % 3;
        std::snprintf(b.entries[i].name, sizeof b.entries[i].name, "player%d", i + 11);
    }
    b.entries[1].kind = 0;  // rank 12 not downloaded
    b.lastRank = 500;
    const struct {
        int row;
        const char *name, *points;
        int ipoints, difficulty;
    } rows[] = {{10, "player11", "1000", 1000, 0}, {9, "", "-", 0, -1},     {73, "player74", "937", 937, 0},
                {74, "", "-", 0, -1},              {11, "", "-", 0, -1},    {-5, "", "-", 0, -1},
                {2000000000, "", "-", 0, -1}};
    for (const auto& r : rows) {
        const std::string row = std::to_string(r.row);
        EXPECT_EQ(Eval("script_GetLeaderboardEntryStr(" + row + ", \"Name\")"), r.name) << r.row;
        EXPECT_EQ(Eval("script_GetLeaderboardEntryStr(" + row + ", \"Points\")"), r.points) << r.row;
        EXPECT_EQ(Eval("script_GetLeaderboardEntryInt(" + row + ", \"Points\")"), std::to_string(r.ipoints)) << r.row;
        EXPECT_EQ(Eval("script_GetLeaderboardEntryInt(" + row + ", \"Difficulty\")"), std::to_string(r.difficulty))
            << r.row;
    }
    EXPECT_EQ(Eval("script_GetLeaderboardEntryStr(10, \"Rank\")"), "");
    EXPECT_EQ(Eval("script_GetLeaderboardEntryInt(10, \"Rank\")"), "0");
    EXPECT_EQ(Eval("script_GetNumLeaderboardRanks()"), "64");
    EXPECT_EQ(Eval("script_GetLastLeaderboardRank()"), "500");
    EXPECT_EQ(Eval("script_SetLeaderboardRange(10, 40, false)"), "true");
    EXPECT_EQ(Eval("script_LeaderboardReadFailed()"), "false");
    // Without the platform the look-up fails: the read has failed.
    Run("script_InitLeaderboard(\"Episode1Act2\", 0, 0, 0, 1)");
    EXPECT_EQ(Eval("script_LeaderboardReadFailed()"), "true");
    b = saved;

    s_scores = {};
    ScriptGameOwners::Scoring& s = g_ScriptGameOwners.scoring;
    s.actTime = [] { return s_scores.actTime; };
    s.comboMax = [] { return s_scores.comboMax; };
    s.totalActScore = [] { return s_scores.total; };
    const struct {
        float seconds;
        const char* text;
    } times[] = {{3725.5f, "01:02:05"}, {0.0f, "00:00:00"}, {59.99f, "00:00:59"}, {-3.0f, "00:00:00"}, {NAN, "00:00:00"}};
    for (const auto& t : times) {
        s_scores.actTime = t.seconds;
        EXPECT_EQ(Eval("script_GetCurrentActTime()"), t.text) << t.seconds;
    }
    EXPECT_EQ(Eval("script_GetComboScoreProgress()"), "0") << "no combo scored: 0, not 0 / 0";
    s_scores.comboMax = 40;
    EXPECT_EQ(Eval("script_GetComboScoreProgress()"), "0");
    EXPECT_EQ(Eval("script_GetComboScoreEvent()"), "36");

    s_scores.total = 1200;
    EXPECT_EQ(Eval("script_EndRoundScore()"), "1200");
    WriteGameVariable("v:&nEndRoundBonusCR", 55.9f, 0, 0);
    EXPECT_EQ(Eval("script_EndRoundScore()"), "1255");
    WriteGameVariable("v:$nEndRoundBonusCR", 300.0f, 0, 0);
    EXPECT_EQ(Eval("script_EndRoundScore()"), "1500") << "the current scope's value before the global one";
    EXPECT_EQ(Eval("script_totalActScore()"), "1200");

    GameOptions.chapterToStart = 4;
    EXPECT_EQ(Eval("script_IsChallengeMode()"), "false");
    GameOptions.chapterToStart = 40;
    EXPECT_EQ(Eval("script_IsChallengeMode()") + Eval("script_IsChallengePractice()") + Eval("script_IsChallengeRoom()"),
              "truetrue1");
}

// --- Profile and equipment -------------------------------------------------------------------------------------

struct FakeEquipment {
    int tool = 0;
    int switched = 0;
    uint32_t bits = 0;
    bool equipped = false;
} s_equipment;

TEST_F(MenuFunctions, LoadableActsAmmunitionToolsAndDeviceSound) {
    OptionStorage.unlockedActs = 1u | (1u << 5);
    EXPECT_EQ(Eval("script_IsActSubActAvailable(1, 3, false)"), "true") << "without the flag bit 0";
    EXPECT_EQ(Eval("script_IsActSubActAvailable(1, 3, true)"), "false");
    EXPECT_EQ(Eval("script_IsActSubActAvailable(1, 37, true)"), "true") << "37 mod 32 is 5";
    EXPECT_EQ(Eval("script_IsActSubActAvailable(1, -1, true)"), "false");
    EXPECT_EQ(Eval("script_IsActSubActAvailable(1, -27, true)"), "false");
    GameStartRequest.actToLoad = 2.0f;
    Run("script_SelectSaveToLoad(3, 5, true)");
    EXPECT_EQ(GameStartRequest.actToLoad, 1.0f) << "act 3.5 is above 3.3";
    EXPECT_EQ(GameStartRequest.useSubAct, 0);
    GameStartRequest.actToLoad = 2.0f;
    Run("script_SelectSaveToLoad(3, -27, true)");
    EXPECT_EQ(GameStartRequest.actToLoad, 2.0f) << "a negative sub-act selects nothing";
    OptionStorage.unlockedActs = 1u | (1u << 2);
    Run("script_SelectSaveToLoad(3, 2, true)");
    EXPECT_NEAR(GameStartRequest.actToLoad, 3.2f, 1e-5f);
    EXPECT_EQ(GameStartRequest.useSubAct, 1);

    s_equipment = {};
    ScriptGameOwners::Equipment& e = g_ScriptGameOwners.equipment;
    e.currentTool = [] { return s_equipment.tool; };
    e.addBehaviourBits = [](uint32_t bits) { s_equipment.bits |= bits; };
    e.canEquipMask = [] { return true; };
    e.equipMask = [] { s_equipment.equipped = true; };
    // The player's own pistol modes: with the pistol drawn but no pistol item carried no mode is selectable.
    CActor pistolActor{};
    pistolActor.m_iWeaponKind = 7;
    pistolActor.m_iAmmoKind = 1;
    CActor* const savedActor = g_Player.actor;
    g_Player.actor = &pistolActor;
    EXPECT_EQ(Eval("script_CanSwitchAmmo(\"Sticky\")"), "false");
    EXPECT_EQ(Eval("script_CanSwitchAmmo(\"Plasma\")"), "nil");
    Run("script_SwitchAmmo(\"Plasma\") script_SwitchAmmo(\"Energy\")");
    EXPECT_EQ(pistolActor.m_iAmmoKind, 1);
    g_Player.actor = savedActor;
    EXPECT_EQ(Eval("script_GetAmmoType()"), "nil") << "no player actor";
    g_ScriptGameOwners.player.actor = [](ScriptPlayerActor* out) {
        *out = {};
        out->ammoKind = 5;
        return true;
    };
    EXPECT_EQ(Eval("script_GetAmmoType()"), "Unknown");
    s_equipment.tool = 2;
    Run("script_SwitchTool(\"Database\")");
    EXPECT_EQ(g_ScriptGameFunctionState.zeptScreenSelection, 2);
    EXPECT_EQ(s_equipment.tool, 2);
    EXPECT_EQ(Eval("script_GetToolType()"), "nil");
    Run("script_SwitchTool(\"ZEPT\")");
    EXPECT_EQ(s_equipment.bits, 0u) << "already the ZEPT";
    s_equipment.tool = 0;
    Run("script_SwitchTool(\"ZEPT\")");
    EXPECT_EQ(s_equipment.bits, 0x2000u);
    Run("script_SwitchTool(\"BreathingMask\")");
    EXPECT_TRUE(s_equipment.equipped);
    EXPECT_EQ(Eval("script_CanSwitchTool(\"Map\")"), "false");

    ZWMap map;
    map.SelectArea(0);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    const int crate = map.AddContent({0, 0, -1, 0}, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0);
    ASSERT_GE(crate, 0);
    map.GetContent(crate)->uid = 2371;
    UidTableAdd(kUidContent, 2371, crate);
    const uint32_t before = map.GetContent(crate)->secondFlags;
    for (const char* uid : {"0", "-1", "2372"}) {
        Run(std::string("script_PlayDeviceSound(") + uid + ")");
        EXPECT_EQ(map.GetContent(crate)->secondFlags, before) << uid;
    }
    Run("script_PlayDeviceSound(2371)");
    EXPECT_EQ(map.GetContent(crate)->secondFlags, before | kZWContentDeviceSound);
    UidTableRemove(kUidContent, 2371, 0);
    g_ZWLiveMap = live;
    map.ClearContents();
}

int32_t s_maskUid = 0;

// The mask counts as unlocked when the player actor's mask uid names a content item of the live map, or marks a
// mask she carries that was never placed.
TEST_F(MenuFunctions, TheMaskIsUnlockedWhenItsUidNamesAnItemOfTheMap) {
    EXPECT_EQ(Eval("script_MaskUnlocked()"), "false") << "no player actor";
    g_ScriptGameOwners.player.actor = [](ScriptPlayerActor* out) {
        *out = {};
        out->maskUid = s_maskUid;
        return true;
    };
    ZWMap map;
    map.SelectArea(0);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    const int mask = map.AddContent({0, 0, -1, 0}, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, 0);
    ASSERT_GE(mask, 0);
    map.GetContent(mask)->uid = 4410;
    UidTableAdd(kUidContent, 4410, mask);
    const struct {
        int32_t uid;
        const char* unlocked;
    } cases[] = {{4410, "true"}, {4411, "false"}, {0, "false"}, {-1, "false"},
                 {int32_t(CarriedItemUid(2)), "true"}};  // carried from the start, never placed
    for (const auto& c : cases) {
        s_maskUid = c.uid;
        EXPECT_EQ(Eval("script_MaskUnlocked()"), c.unlocked) << c.uid;
    }
    UidTableRemove(kUidContent, 4410, 0);
    g_ZWLiveMap = nullptr;
    s_maskUid = 4410;
    EXPECT_EQ(Eval("script_MaskUnlocked()"), "false") << "no map";
    g_ZWLiveMap = live;
    map.ClearContents();
}

// --- Cut-scenes, cheats, variables, tutorials, challenge room --------------------------------------------------

std::vector<uint32_t> s_stoppedKeys;
int s_flashTexture = 0;

// The skip rows read the current area's sequences as their update leaves them: the area's skip-checked word and
// the skip progress of its first playing sequence that carries the check.
TEST_F(MenuFunctions, TheSkipRowsReadTheCurrentAreasPlayingSequence) {
    const auto savedMovie = g_ScriptGameOwners.video.moviePlaying;
    g_ScriptGameOwners.video.moviePlaying = nullptr;
    ZWMap map;
    map.SelectArea(0);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    EXPECT_EQ(Eval("script_InSkippableCutscene()"), "false");
    EXPECT_EQ(Eval("script_CutsceneSkipProgress()"), "0");
    // Only a playing sequence with the check that is not being skipped counts; the largest progress of those.
    map.m_sequences[0].AddZeroed(4, sizeof(ZWSequence));
    auto sequence = [&](int i) { return static_cast<ZWSequence*>(map.m_sequences[0].At(i, sizeof(ZWSequence))); };
    ZWSequence *stopped = sequence(0), *playing = sequence(1), *skipping = sequence(2), *slower = sequence(3);
    stopped->state.skipChecked = 1, stopped->state.skipProgress = 0.75f;
    for (ZWSequence* s : {playing, skipping, slower}) s->state.rate = 1.0f, s->state.skipChecked = 1;
    playing->state.skipProgress = 0.25f;
    skipping->state.skipTarget = 4.0f, skipping->state.skipProgress = 0.5f;
    slower->state.skipProgress = 0.125f;
    map.m_areaSequenceSkipChecked[0] = 1;
    EXPECT_EQ(Eval("script_InSkippableCutscene()"), "true");
    EXPECT_EQ(Eval("script_CutsceneSkipProgress()"), "0.25");
    playing->state.skipChecked = slower->state.skipChecked = 0;
    map.m_areaSequenceSkipChecked[0] = 0;
    EXPECT_EQ(Eval("script_InSkippableCutscene()"), "false");
    EXPECT_EQ(Eval("script_CutsceneSkipProgress()"), "0");
    g_ZWLiveMap = live;
    map.ClearContents();
    g_ScriptGameOwners.video.moviePlaying = savedMovie;
}

TEST_F(MenuFunctions, CheatsVariablesTutorialsAndChallengeRoom) {
    const std::string before = Eval("script_IsInvincible()");
    Run("script_ToggleInvincible() script_ToggleInvincible()");
    EXPECT_EQ(Eval("script_IsInvincible()"), before);
    Run("script_ToggleInvincible()");
    EXPECT_NE(Eval("script_IsInvincible()"), before);
    EXPECT_EQ(InvincibleSwitch, 1);

    WriteGameVariable("v:$x", 2.5f, 0, 0);
    WriteGameVariable("v:&x", 7.0f, 0, 0);
    WriteGameVariable("v:&onlyGlobal", 3.0f, 0, 0);
    EXPECT_EQ(Eval("script_GetGSVariable(\"x\")"), "2.5");
    EXPECT_EQ(Eval("script_GetGSVariable(\"X\")"), "2.5") << "names compare without case";
    EXPECT_EQ(Eval("script_GetGSVariable(\"onlyGlobal\")"), "3");
    EXPECT_EQ(Eval("script_GetGSVariable(\"missing\")"), "0");
    const std::string name62(62, 'n'), name63(63, 'n');
    WriteGameVariable(("v:&" + std::string(60, 'n')).c_str(), 4.0f, 0, 0);
    EXPECT_EQ(Eval("script_GetGSVariable(\"" + name62 + "\")"), "0");
    ScriptLogClear();
    EXPECT_EQ(Eval("script_GetGSVariable(\"" + name63 + "\")"), "0");
    int refusals = 0;
    for (const std::string& m : Messages())
        if (m.find("longer than 62") != std::string::npos) ++refusals;
    EXPECT_EQ(refusals, 1);

    EXPECT_EQ(Eval("script_getTutorialStringTitle()"), "Error");
    WriteGameVariable("v:&tutorialIndex", 3.9f, 0, 0);
    EXPECT_EQ(Eval("script_getTutorialStringTitle()"), "STR_TUTORIAL_3_TITLE");
    EXPECT_EQ(Eval("script_getTutorialStringBody()"), "STR_TUTORIAL_3_BODY");
    float finished = 0.0f;
    Run("script_setTutorialFinished()");
    EXPECT_FALSE(FindGraphVariable("&tutorialFinished", 0, 0, &finished)) << "set only when it exists";
    WriteGameVariable("v:&tutorialFinished", 0.0f, 0, 0);
    Run("script_setTutorialFinished()");
    ASSERT_TRUE(FindGraphVariable("&tutorialFinished", 0, 0, &finished));
    EXPECT_EQ(finished, 1.0f);

    GameOptions.chapterToStart = 5;
    FrontEndState = 2;
    Run("script_SwitchChallengeToPractice()");
    EXPECT_EQ(FrontEndState, 55);
    EXPECT_EQ(GameOptions.chapterToStart, 5);
    GameOptions.chapterToStart = 41;
    EXPECT_EQ(Eval("script_IsChallengeRoom()"), "2");
    Run("script_SwitchChallengeToPractice()");
    EXPECT_EQ(GameOptions.chapterToStart, 40);
    Run("script_SwitchPracticeToChallenge()");
    EXPECT_EQ(GameOptions.chapterToStart, 41);

    s_stoppedKeys.clear();
    s_flashTexture = 17;
    ScriptGameOwners::Video& v = g_ScriptGameOwners.video;
    v.stopKey = [](uint32_t key) { s_stoppedKeys.push_back(key); };
    v.flashVideoTexture = [] { return s_flashTexture; };
    v.clearFlashVideoTexture = [] { s_flashTexture = 0; };
    EXPECT_EQ(Eval("script_GetFlashVideoTexture()"), "17");
    Run("script_StopTutorialVideo()");
    EXPECT_EQ(s_stoppedKeys, std::vector<uint32_t>{42});
    EXPECT_EQ(Eval("script_GetFlashVideoTexture()"), "0");
}

TEST_F(MenuFunctions, ScoreRippleSpreadsFromThePointInItsOwnLayer) {
    ResetScreenDrops();
    Run("script_ScoreRipple(0.5, 0.25, 9)");
    ASSERT_EQ(ScreenDropLayers.layerCount, 1);
    const ScreenDropLayer& layer = ScreenDropLayers.layers[0];
    ASSERT_EQ(layer.count, 1);
    const ScreenDrop& d = layer.drops[0];
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, 0.25f);
    EXPECT_EQ(d.width, 0.0f);
    EXPECT_EQ(d.widthGrowth, 1.0f);
    EXPECT_EQ(d.heightGrowth, 1.0f);
    EXPECT_EQ(d.colour, 0xFFA0FFD0u);
    EXPECT_EQ(d.lifetime, 50u);
    EXPECT_EQ(d.drag, 1.5f);
    Run("script_ScoreRipple(0.1, 0.1, 0)");
    EXPECT_EQ(ScreenDropLayers.layerCount, 1) << "one layer for every ripple";
    EXPECT_EQ(layer.count, 2);
    ResetScreenDrops();
    Run("script_ScoreRipple(0.1, 0.1, 0)");
    EXPECT_EQ(ScreenDropLayers.layerCount, 1) << "registered again after a reset";
    EXPECT_EQ(ScreenDropLayers.layers[0].count, 1);
    ResetScreenDrops();
}

TEST(MenuTexts, Utf8ToWideReadsNoFurtherThanItsBytes) {
    const struct {
        const char* text;
        int bytes;
        std::vector<uint16_t> wide;
    } cases[] = {
        {"abc", 3, {'a', 'b', 'c'}},
        {"abcdef", 2, {'a', 'b'}},                              // a field without a terminator
        {"\xc3\xa9x", 3, {0xE9, 'x'}},
        {"\xe2\x82\xac", 3, {0x20AC}},
        {"\xf0\x9f\x98\x80", 4, {0xD83D, 0xDE00}},            // a surrogate pair
        {"a\xe2\x82\xac", 3, {'a', 0xFFFD}},                  // a sequence cut by the field's end
        {"\x80z", 2, {0xFFFD, 'z'}},                            // a stray continuation byte
        {"\xc3z", 2, {0xFFFD, 'z'}},                            // a lead byte without its continuation
        {"\xff", 1, {0xFFFD}},
        {"ab\0cd", 5, {'a', 'b'}},
        {nullptr, 4, {}},
    };
    for (const auto& c : cases) {
        uint16_t out[8];
        const int n = Utf8ToWide(out, 8, c.text, c.bytes);
        EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.wide) << (c.text ? c.text : "null");
        EXPECT_EQ(out[n], 0);
    }
    uint16_t small[3];
    EXPECT_EQ(Utf8ToWide(small, 3, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 8), 2) << "a pair that does not fit stays out";
    EXPECT_EQ(Utf8ToWide(small, 3, "abcdef", 6), 2);
    EXPECT_EQ(small[2], 0);
}

// --- Feedback and the fixed rows ------------------------------------------------------------------------------

// A loopback listener that accepts nothing: sends to it stay busy until they time out.
struct SilentListener {
    int fd = -1, port = 0;
    bool Listen() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) return false;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        return true;
    }
    ~SilentListener() {
        if (fd >= 0) close(fd);
    }
};

TEST_F(MenuFunctions, FeedbackTreeIsReadWithinItsFieldsAndSentToAFreeSlot) {
    const FeedbackTopicTree saved = FeedbackTopics;
    FeedbackTopics = {};
    FeedbackTopics.enabled = 1;
    FeedbackTopics.count = 2;
    FeedbackTopicNode& root = FeedbackTopics.nodes[0];
    root.id = 70;
    std::memset(root.title, 'T', sizeof root.title);  // no terminator in the field
    std::strcpy(root.label, "Caf\xc3\xa9");
    root.subNodeCount = 2;
    root.subNodes[0] = 1;
    root.subNodes[1] = 1;
    root.subNodes[2] = 9;  // past the count
    root.parent = -1;
    FeedbackTopics.nodes[1].id = 71;
    FeedbackTopics.nodes[1].parent = 0;

    ScriptValueBlock args, results;
    auto call = [&](const char* name, int node) {
        args.Clear();
        results.Clear();
        args.AddInt(node);
        RunGameScriptFunction(FindGameScriptFunctionRow(name), args, results);
        std::vector<uint16_t> text;
        for (const uint16_t* w = results.GetWideString(0);; ++w) {
            text.push_back(*w);
            if (!*w) break;
        }
        return text;
    };
    std::vector<uint16_t> title = call("script_FeedbackGetTitle", 0);
    EXPECT_EQ(Narrow(title.data()), std::string(128, 'T')) << "the whole 128-byte field, and no further";
    std::vector<uint16_t> label = call("script_FeedbackGetLabel", 0);
    ASSERT_EQ(label.size(), 5u);
    EXPECT_EQ(label[3], 0xE9);
    for (int node : {-1, 2, 64, 1000}) EXPECT_EQ(call("script_FeedbackGetTitle", node)[0], 0) << node;

    EXPECT_EQ(Eval("script_FeedbackGetNumSubNodes(0)"), "2");
    EXPECT_EQ(Eval("script_FeedbackGetNumSubNodes(5)"), "0");
    EXPECT_EQ(Eval("script_FeedbackGetSubNodeIdx(0, 1)"), "1");
    const struct {
        int node, i;
    } outside[] = {{0, 2}, {0, 7}, {0, -1}, {0, 1000}, {-1, 0}, {2, 0}};
    for (const auto& o : outside)
        EXPECT_EQ(Eval("script_FeedbackGetSubNodeIdx(" + std::to_string(o.node) + ", " + std::to_string(o.i) + ")"), "0")
            << o.node << " " << o.i;
    EXPECT_EQ(Eval("script_FeedbackGetParent(1)"), "0");
    EXPECT_EQ(Eval("script_FeedbackGetParent(0)"), "-1");
    EXPECT_EQ(Eval("script_FeedbackGetParent(3)"), "0");
    EXPECT_EQ(Eval("script_HttpFeedbackEnabled()"), "true");
    EXPECT_EQ(Eval("script_IsMoveControllerPaired()"), "nil");
    EXPECT_EQ(Eval("script_PointerCalibrationComplete()"), "nil");
    EXPECT_EQ(Eval("script_IsMoveControllerDetected()"), "false");

    // Eight sends to a listener that never answers hold the eight slots; a ninth is dropped.
    SilentListener server;
    ASSERT_TRUE(server.Listen());
    ASSERT_EQ(SetFeedbackEndpoint(("http://127.0.0.1:" + std::to_string(server.port)).c_str()), 1);
    SetFeedbackTimeoutMs(3000);
    Run("script_FeedbackSendFeedback(-1) script_FeedbackSendFeedback(2)");
    for (int s = 0; s < kFeedbackSlotCount; ++s) EXPECT_EQ(FeedbackSlotStatus(s), kFeedbackFree) << "invalid nodes";
    FeedbackTopics.enabled = 0;
    Run("script_FeedbackSendFeedback(0)");
    EXPECT_EQ(FeedbackSlotStatus(0), kFeedbackFree) << "feedback disabled";
    FeedbackTopics.enabled = 1;
    Run("script_FeedbackSendFeedback(0)");
    EXPECT_EQ(FeedbackSlotStatus(0), kFeedbackBusy);
    EXPECT_EQ(FeedbackSlotStatus(1), kFeedbackFree);
    for (int i = 1; i < kFeedbackSlotCount; ++i) Run("script_FeedbackSendFeedback(1)");
    for (int s = 0; s < kFeedbackSlotCount; ++s) EXPECT_EQ(FeedbackSlotStatus(s), kFeedbackBusy) << s;
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(SendFeedbackTopic(1, zero, zero), -1) << "every slot busy: dropped";
    WaitFeedbackReports();
    ReleaseFinishedFeedbackSlots();
    SetFeedbackTimeoutMs(kFeedbackDefaultTimeoutMs);
    SetFeedbackEndpoint("");
    FeedbackTopics = saved;
}

}  // namespace
