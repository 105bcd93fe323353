#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../script/script_fixture.h"
#include "app/input.h"
#include "app/input_keys.h"
#include "expected_rows.h"
#include "game/achievements.h"
#include "game/game_flow.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/script_services.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/region_walk.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"
#include "world/water_surface.h"

namespace {

// The running scripting core with the game functions registered as at game start, and an empty owners table.
class GameFunctions : public ScriptFixture {
protected:
    void SetUp() override {
        m_savedOwners = g_ScriptGameOwners;
        g_ScriptGameOwners = {};
        ResetScriptGameFunctionState();
        g_ScriptServices.registerGlobalGameFuncs = RegisterGameScriptFunctions;
        g_ScriptServices.flashCall = FlashCall;
        ScriptFixture::SetUp();
        RegisterGameScriptFunctions();
        ScriptLogClear();
    }
    void TearDown() override {
        ScriptFixture::TearDown();
        g_ScriptServices.registerGlobalGameFuncs = nullptr;
        g_ScriptServices.flashCall = nullptr;
        g_ScriptGameOwners = m_savedOwners;
    }
    // The value of one expression as Lua's text of it.
    std::string Eval(const std::string& expression) {
        EXPECT_EQ(Run("r = " + expression), 1) << expression;
        return Global("r");
    }
    int Warnings() {
        int n = 0;
        for (const std::string& m : Messages())
            if (m.find("Warning: expected") != std::string::npos) ++n;
        return n;
    }
    ScriptGameOwners m_savedOwners{};
};

// The game's end starts the scripts' per-game values again for the next game in the process and keeps the player's
// settings: the volumes and the sensitivity, as the options set them.
TEST_F(GameFunctions, TheGamesEndKeepsTheVolumesAndSensitivityAndForgetsTheRest) {
    ASSERT_EQ(Run("script_SetVolumeLevel(1, 0.5) script_SetVolumeLevel(3, 0.25) script_SetSensitiveLevel(0.125) "
                  "script_SetButtons(5)"),
              1);
    ScriptGameFunctionState& s = g_ScriptGameFunctionState;
    s.startMode = 1, s.loadProcessing = true, s.loadPeak = 40, s.lastChapterSelect = 3, s.buttonBarState = 1;
    std::snprintf(s.pauseMusic, sizeof s.pauseMusic, "sfx\\music\\Pause");
    const ScriptGameFunctionState before = s;
    EndScriptGameFunctionGame();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.categoryGain[c], before.categoryGain[c]) << c;
    EXPECT_EQ(s.musicGain, before.musicGain);
    EXPECT_EQ(Eval("script_GetVolumeLevel(1)"), "0.5");
    EXPECT_EQ(Eval("script_GetSensitiveLevel()"), "0.125");
    EXPECT_EQ(s.buttonMask, 0u);
    EXPECT_EQ(s.buttonBarState, 3);
    EXPECT_EQ(s.startMode, 0);
    EXPECT_FALSE(s.loadProcessing);
    EXPECT_EQ(s.loadPeak, 0u);
    EXPECT_EQ(s.lastChapterSelect, 0);
    EXPECT_STREQ(s.pauseMusic, "");
}

TEST_F(GameFunctions, RegistryHoldsTheRowsInOrderOnceAfterStartAndEveryReset) {
    for (int round = 0; round < 4; ++round) {
        std::vector<const GameFuncRegistryEntry*> rows;
        for (int i = 0; i < g_LuaManager.gameFuncCount; ++i)
            if (std::strncmp(g_LuaManager.gameFuncRegistry[i].name, "script_", 7) == 0)
                rows.push_back(&g_LuaManager.gameFuncRegistry[i]);
        // After the registration's rows, the controls page's two functions.
        ASSERT_EQ(rows.size(), size_t(kGameScriptFunctionCount + 2)) << "round " << round;
        EXPECT_STREQ(rows[kGameScriptFunctionCount]->name, "script_GetControlCount");
        EXPECT_STREQ(rows[kGameScriptFunctionCount + 1]->name, "script_GetControlText");
        for (const ExpectedGameFunctionRow& e : kExpectedGameFunctionRows) {
            const GameFuncRegistryEntry* r = rows[size_t(e.number - 1)];
            EXPECT_STREQ(r->name, e.name) << e.number;
            EXPECT_STREQ(r->signature, e.signature) << e.number;
            EXPECT_EQ(FindGameFuncByThunk(r->thunk), r) << e.name;
        }
        EXPECT_LT(g_LuaManager.gameFuncCount, kGameFuncSlots);
        for (const auto& [name, signature] : {std::pair{"gotoAndPlay", "s"}, std::pair{"SetFear", "f"}}) {
            int held = 0;
            for (int i = 0; i < g_LuaManager.flashFuncCount; ++i)
                held += std::strcmp(g_LuaManager.flashFuncRegistry[i].name, name) == 0;
            EXPECT_EQ(held, 1) << name;
            ASSERT_NE(FindFlashFunc(name), nullptr);
            EXPECT_STREQ(FindFlashFunc(name)->signature, signature);
        }
        EXPECT_NE(FindGameFunc("ScriptSendBehaviourEvent"), nullptr);
        for (const std::string& m : Messages(0)) EXPECT_EQ(m.find("Couldn't register"), std::string::npos) << m;
        // A reset empties the registries and runs the registrar again; a second run of it adds nothing.
        LuaManager::Shutdown();
        ASSERT_EQ(LuaManager::Init(), 1);
        RegisterGameScriptFunctions();
    }
}

TEST_F(GameFunctions, SignatureRuleCountsEachSide) {
    const struct {
        const char* signature;
        int args, results;
    } cases[] = {{"v, i", 0, 1}, {"v, b", 0, 1}, {"fff v ", 3, 0}, {"is s", 2, 1}, {"isi i", 3, 1}, {"v v", 0, 0}};
    for (const auto& c : cases) {
        int32_t a = -1, r = -1;
        CountSignature(c.signature, &a, &r);
        EXPECT_EQ(a, c.args) << c.signature;
        EXPECT_EQ(r, c.results) << c.signature;
    }
    const GameFuncRegistryEntry* cams = FindGameFunc("script_SecurityCamCount");
    ASSERT_NE(cams, nullptr);
    EXPECT_STREQ(cams->signature, "v, i");
    EXPECT_EQ(cams->argCount, 0);
    EXPECT_EQ(cams->resultCount, 1);
}

TEST_F(GameFunctions, DispatchWarnsOnCountsGivesNilForMissingResultsAndDefaultsForWrongTypes) {
    EXPECT_EQ(Eval("script_SecurityCamCount()"), "0");
    EXPECT_EQ(Warnings(), 0);
    EXPECT_EQ(Eval("script_SecurityCamCount(1)"), "0");
    EXPECT_EQ(Warnings(), 1);
    ScriptLogClear();
    EXPECT_EQ(Eval("script_ScoreRipple(1, 2, 3)"), "nil");
    EXPECT_EQ(Warnings(), 0);
    // A boolean result the function leaves out is nil, not false.
    EXPECT_EQ(Eval("script_StartRemapWait(0)"), "nil");
    ScriptLogClear();
    EXPECT_EQ(Eval("script_GetQuickSlotItem(\"two\")"), "0");
    bool mismatch = false;
    for (const std::string& m : Messages()) mismatch |= m.find("mismatch") != std::string::npos;
    EXPECT_TRUE(mismatch);
}

// Every row called with its declared argument kinds and with none answers without an owner.
TEST_F(GameFunctions, EveryRowAnswersWithAnEmptyOwnersTable) {
    for (const GameScriptFunctionRow& row : kGameScriptFunctionRows) {
        std::string args;
        int32_t count = 0, results = 0;
        CountSignature(row.signature, &count, &results);
        for (const char* c = row.signature; *c && *c != ' '; ++c) {
            const char* value = *c == 'i' ? "2" : *c == 'f' ? "0.5" : *c == 'b' ? "true" : *c == 's' || *c == 'S' ? "\"Marra\"" : nullptr;
            if (!value) continue;
            args += (args.empty() ? "" : ", ") + std::string(value);
        }
        ASSERT_EQ(Run(std::string(row.name) + "(" + args + ") " + row.name + "()"), 1) << row.name;
    }
    const struct {
        const char* call;
        const char* answer;
    } least[] = {
        {"script_GetHealth()", "1"}, {"script_GetOxygen()", "1"}, {"script_GetMaskOxygen()", "1"},
        {"script_IsPlayerUnderwater()", "false"}, {"script_GetCindralAlertLevel()", "0"},
        {"script_GetCountdownTime()", ""}, {"script_GetQuickSlotItem(1)", "0"}, {"script_GetSelectedItem()", "0"},
        {"script_SelectionOverlapping()", "-1"}, {"script_GetInventoryItemAttribute(1, \"type\")", "<index doesn't exist>"},
        {"script_NumNearestObjects()", "0"}, {"script_NearestObjectIsLocked(1)", "false"},
        {"script_IsLocked()", "true"}, {"script_DoorFocused()", "false"}, {"script_WaterLevelAtDoor()", "0"},
        {"script_CodeVersion()", "v????"}, {"script_percentLoad()", "0"}, {"script_NumAchievementsUnlocked()", "0"},
        {"script_GetObjectiveAttributeInt(0, \"NumActive\", 0)", "0"},
        {"script_GetObjectiveAttributeInt(0, \"SortedIdx\", 0)", "-1"},
        {"script_GetObjectiveAttributeString(0, \"DirectTitle\")", "nil"}, {"script_hackAbortTime()", "1"},
        {"script_HackWaveLength()", "0.000"},
        {"script_MarraCoverAvailable()", "false"}, {"script_GetPlatform()", "0"},
        // The menus' and the HUD's rows without their owners.
        {"script_MarraLateralCoverAvailable()", "false"}, {"script_MarraLadderClimbAvailable()", "false"},
        {"script_GetButtonTexture(2)", "0"}, {"script_GetButtonTexture(19)", "-1"}, {"script_MiniMapTexture()", "0"},
        {"script_MiniMapRegionName()", "undefined"}, {"script_MiniMapRegionNameIdx()", "-1"},
        {"script_MiniMapRegionUIDStr()", ""}, {"script_MiniMapX()", "0.00\n"}, {"script_MiniMapObjVerticalOff()", "0"},
        {"script_GetNumSubtitles()", "0"}, {"script_GetActScore(1, \"Marra\")", "0"},
        {"script_GetCurrentActTime()", "00:00:00"}, {"script_GetRollingScore()", "0"},
        {"script_GetComboScoreEvent()", "36"}, {"script_GetComboScoreProgress()", "0"},
        {"script_StartRenderModelCollectible(2)", "0"}, {"script_IsRenderModelLoaded()", "false"},
        {"script_RadialMenuMode()", "-1"}, {"script_GetAmmoType()", "nil"},  // no player actor
        {"script_CanSwitchAmmo(\"Marra\")", "nil"}, {"script_InSkippableCutscene()", "false"},  // no kind of that name
        {"script_CutsceneFading()", "false"}, {"script_FeedbackGetNumSubNodes(0)", "0"},
        {"script_IsMoveControllerPaired()", "nil"},
    };
    for (const auto& l : least) EXPECT_EQ(Eval(l.call), l.answer) << l.call;
    for (int i = 0; i < 20; ++i) {
        const float v = std::stof(Eval("script_GetRnd(10)"));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 9.0f);
        EXPECT_EQ(v, float(int(v)));
    }
}

// --- Test owners ----------------------------------------------------------------------------------------------

struct FakeWorld {
    ScriptPlayerActor actor{};
    ScriptPlayerRecord record{};
    ScriptHackState hack{};
    int entries = 3;
    int stack[3] = {4, 1, 7};
    int selected = -1;
    int quick[4] = {2, -1, 0, -1};
    int contextId = -1;
    // Nearest list: a door (edge 5), a body, a pick-up.
    int nearestKind[3] = {2, 3, 0};
    int nearestIndex[3] = {5, 9, 12};
    ScriptDoorRecord door{};
    bool cypherCollected = false;
};
FakeWorld* s_world = nullptr;

void InstallFakeOwners(FakeWorld& w) {
    s_world = &w;
    ScriptGameOwners& o = g_ScriptGameOwners;
    o.player.actor = [](ScriptPlayerActor* out) { *out = s_world->actor; return true; };
    o.player.record = [](ScriptPlayerRecord* out) { *out = s_world->record; return true; };
    o.player.hacking = [](ScriptHackState* out) { *out = s_world->hack; return true; };
    o.inventory.entryCount = [] { return s_world->entries; };
    o.inventory.hasContent = [](int e) { return e >= 0 && e < s_world->entries; };
    o.inventory.entryStack = [](int e) { return s_world->stack[e]; };
    o.inventory.value = [](int, int code) { return code == 28 ? 3 : 0; };  // the weapon kind
    o.inventory.selected = [] { return s_world->selected; };
    o.inventory.setSelected = [](int e) { s_world->selected = e; };
    o.inventory.quickSlot = [](int s) { return s_world->quick[s]; };
    o.nearest.count = [] { return 3; };
    o.nearest.entry = [](int p, int32_t* kind, int32_t* index) {
        if (p < 0 || p >= 3) return false;
        *kind = s_world->nearestKind[p];
        *index = s_world->nearestIndex[p];
        return true;
    };
    o.nearest.contextMessageId = [] { return s_world->contextId; };
    o.nearest.contextIcon = [](int id) { return id * 10; };
    o.nearest.externalItem = [](int p, int item, int32_t* kind, int32_t* sub, int32_t* ammo, int32_t* count) {
        if (p != 1 || item != 0) return false;
        *kind = 2, *sub = 0, *ammo = 6, *count = 17;
        return true;
    };
    o.doors.record = [](int edge, ScriptDoorRecord* out) {
        if (edge != 5) return false;
        *out = s_world->door;
        return true;
    };
    o.collectables.isCollected = [](int id) { return id == 77 && s_world->cypherCollected; };
}

TEST_F(GameFunctions, StatusAndInventoryRowsReadTheirOwners) {
    FakeWorld w;
    w.actor.health = 0.25f;
    w.record.countdownActive = true;
    w.record.countdownDuration = 65.9f;
    InstallFakeOwners(w);
    EXPECT_EQ(Eval("script_GetHealth()"), "0.25");
    EXPECT_EQ(Eval("script_GetCountdownTime()"), "01:05");
    w.record.countdownElapsed = 65.9f;
    EXPECT_EQ(Eval("script_GetCountdownTime()"), "");
    EXPECT_EQ(Eval("script_CountdownTimerActive()"), "true");
    w.actor.health = 0.0f;
    EXPECT_EQ(Eval("script_CountdownTimerActive()"), "false") << "a dead player's countdown is off";

    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"script_GetQuickSlotItem(0)", "0"}, {"script_GetQuickSlotItem(5)", "0"}, {"script_GetQuickSlotItem(1)", "3"},
        {"script_GetQuickSlotItem(2)", "0"}, {"script_GetQuickSlotItem(3)", "1"},
        {"script_GetInventoryItemAttribute(1, \"type\")", "object_0x0"},
        {"script_GetInventoryItemAttribute(0, \"type\")", "<index doesn't exist>"},
        {"script_GetInventoryItemAttribute(3, \"nStacked\")", "7"},
        {"script_GetInventoryItemAttribute(1, \"bogus\")", "<invalid>"},
        {"script_GetInventoryItemAttributeFloat(1, \"nStacked\")", "4"},
        // The ammunition amount is the stock count, the weapon kind is the definition's.
        {"script_GetInventoryItemAttributeInt(1, \"ammoAmount\")", "4"},
        {"script_GetInventoryItemAttributeInt(1, \"weaponType\")", "3"},
        {"script_GetInventoryItemAttributeInt(4, \"nStacked\")", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;
    w.selected = 1;
    EXPECT_EQ(Eval("script_GetSelectedItem()"), "2");
    EXPECT_EQ(Eval("script_SelectItem()"), "true");
    EXPECT_EQ(Eval("script_SelectItem()"), "false");
}

// The modify panel over entries with trigger and explosive definitions: entry 1 a timed plastique charge,
// 2 a motion trigger, 3 a noise generator (list-modifiable, no trigger), 4 a trip trigger on an item without
// an explosive, 5 a remote trigger with an explosive sub-kind outside the name table.
struct ModifyWorld {
    int32_t trigger[5][2] = {{5, 0}, {4, 1}, {-1, -1}, {4, 5}, {4, 2}};
    int32_t explosive[5][2] = {{1, 2}, {1, 6}, {-1, -1}, {-1, -1}, {1, 40}};
    float record[5] = {3.5f, 250.0f, 0.0f, 400.0f, 1.0f};
    int list[5] = {0, 0, 2, 0, 0};
    float spawned[3] = {};
    int dropped = -1;
};
ModifyWorld* s_modify = nullptr;

void InstallModifyOwners(ModifyWorld& w) {
    s_modify = &w;
    ScriptGameOwners& o = g_ScriptGameOwners;
    o.inventory.entryCount = [] { return 5; };
    o.inventory.hasContent = [](int e) { return e >= 0 && e < 5; };
    o.inventory.flag = [](int e, int code) { return code == 20 && e == 2; };  // only the noise generator is a list
    o.inventory.triggerDef = [](int e, int32_t* kind, int32_t* sub) {
        if (s_modify->trigger[e][0] < 0) return false;
        *kind = s_modify->trigger[e][0], *sub = s_modify->trigger[e][1];
        return true;
    };
    o.inventory.explosiveDef = [](int e, int32_t* kind, int32_t* sub) {
        if (s_modify->explosive[e][0] < 0) return false;
        *kind = s_modify->explosive[e][0], *sub = s_modify->explosive[e][1];
        return true;
    };
    o.inventory.itemDef = [](int e, int32_t* kind, int32_t* sub) {
        *kind = e == 2 ? 5 : 1, *sub = e == 2 ? 11 : 0;
        return true;
    };
    o.inventory.recordValue = [](int e) { return s_modify->record[e]; };
    o.inventory.setRecordValue = [](int e, float v) { s_modify->record[e] = v; };
    o.inventory.listPosition = [](int e) { return s_modify->list[e]; };
    o.inventory.setListPosition = [](int e, int p) { s_modify->list[e] = p; return true; };
    o.inventory.drop = [](int e, const float p[3]) {
        s_modify->dropped = e;
        for (int i = 0; i < 3; ++i) s_modify->spawned[i] = p[i];
    };
}

TEST_F(GameFunctions, ModifyPanelFollowsTheTriggerModeTable) {
    ModifyWorld w;
    InstallModifyOwners(w);
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"script_GetModifyAttribute(1, \"label\")", "Timed Plastique"},
        {"script_GetModifyAttribute(1, \"units\")", "s"},
        {"script_GetModifyAttribute(2, \"label\")", "Motion Shrapnel"},
        {"script_GetModifyAttribute(2, \"units\")", "m"},
        {"script_GetModifyAttribute(3, \"label\")", "Noise Generator"},
        {"script_GetModifyAttribute(3, \"units\")", ""},
        {"script_GetModifyAttribute(4, \"label\")", "Trip "},
        {"script_GetModifyAttribute(4, \"units\")", "m"},
        {"script_GetModifyAttribute(5, \"label\")", "Remote "},
        {"script_GetModifyAttribute(5, \"units\")", ""},
        {"script_GetModifyAttribute(1, \"step\")", "<invalid>"},
        {"script_GetModifyAttribute(6, \"label\")", ""},
        {"script_GetModifyAttributeFloat(1, \"rangeMin\")", "1"},
        {"script_GetModifyAttributeFloat(1, \"rangeMax\")", "10"},
        {"script_GetModifyAttributeFloat(1, \"step\")", "0.5"},
        {"script_GetModifyAttributeFloat(1, \"value\")", "3.5"},
        {"script_GetModifyAttributeFloat(2, \"rangeMax\")", "20"},
        {"script_GetModifyAttributeFloat(2, \"step\")", "1"},
        {"script_GetModifyAttributeFloat(2, \"value\")", "2.5"},
        {"script_GetModifyAttributeFloat(4, \"value\")", "4"},
        {"script_GetModifyAttributeFloat(5, \"rangeMin\")", "0"},
        {"script_GetModifyAttributeFloat(5, \"rangeMax\")", "0"},
        {"script_GetModifyAttributeFloat(5, \"value\")", "1"},
        {"script_GetModifyAttributeFloat(3, \"listVal\")", "2"},
        {"script_GetModifyAttributeFloat(3, \"listNum\")", "5"},
        {"script_GetModifyAttributeFloat(3, \"value\")", "0"},
        {"script_GetModifyAttributeFloat(2, \"listNum\")", "0"},
        {"script_GetModifyListItemLabel(3, 1)", "Quack"},
        {"script_GetModifyListItemLabel(3, 5)", "Alarm"},
        {"script_GetModifyListItemLabel(3, 6)", "nil"},
        {"script_GetModifyListItemLabel(1, 1)", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.call), c.answer) << c.call;

    Run("script_SetModifyAttributeFloat(2, \"value\", 7.5)");
    EXPECT_FLOAT_EQ(w.record[1], 750.0f) << "metres are kept as hundredths";
    Run("script_SetModifyAttributeFloat(1, \"value\", 7.5)");
    EXPECT_FLOAT_EQ(w.record[0], 7.5f);
    Run("script_SetModifyAttributeFloat(3, \"listVal\", 3.9)");
    EXPECT_EQ(w.list[2], 3);
    Run("script_SetModifyAttributeFloat(1, \"listVal\", 4)");
    EXPECT_EQ(w.list[0], 0) << "an entry that is not a list keeps its position";
    Run("script_SetModifyAttributeFloat(1, \"rangeMax\", 4)");
    EXPECT_FLOAT_EQ(w.record[0], 7.5f);
}

TEST_F(GameFunctions, DropItemPlacesTheItemInFrontOfThePlayer) {
    ModifyWorld w;
    InstallModifyOwners(w);
    static const float kPosition[3] = {100.0f, -200.0f, -50.0f}, kFacing[3] = {0.6f, 0.8f, 0.0f};
    g_ScriptGameOwners.player.placement = [](float p[3], float f[3]) {
        for (int i = 0; i < 3; ++i) p[i] = kPosition[i], f[i] = kFacing[i];
        return true;
    };
    Run("script_DropItem(2)");
    EXPECT_EQ(w.dropped, 1);
    EXPECT_FLOAT_EQ(w.spawned[0], 118.0f);
    EXPECT_FLOAT_EQ(w.spawned[1], -176.0f);
    EXPECT_FLOAT_EQ(w.spawned[2], 15.0f);
    for (const char* call : {"script_DropItem(0)", "script_DropItem(6)", "script_DropItem()"}) {
        w.dropped = -1;
        Run(call);
        EXPECT_EQ(w.dropped, -1) << call;
    }
    g_ScriptGameOwners.inventory.flag = [](int e, int code) { return code == 23 && e == 0; };
    Run("script_DropItem(1)");
    EXPECT_EQ(w.dropped, -1) << "a story item stays";
    g_ScriptGameOwners.player.placement = nullptr;
    Run("script_DropItem(3)");
    EXPECT_EQ(w.dropped, 2);
    EXPECT_FLOAT_EQ(w.spawned[2], 65.0f) << "without a player the point is taken from the origin";
}

TEST_F(GameFunctions, StartGameRaisesTheStartFlagsAndStepsTheFrontEnd) {
    static int cleared = 0;
    cleared = 0;
    g_ScriptGameOwners.flow.clearHudMapPrompt = [] { ++cleared; };
    const int32_t state = FrontEndState;
    const struct {
        int32_t from, to;
        const char* call;
        int32_t mode, graphStart;
    } cases[] = {
        {39, 42, "script_StartGame(false)", 0, 1}, {40, 42, "script_StartGame()", 0, 1},
        {41, 42, "script_StartGame(true)", 1, 0},  {2, 37, "script_StartGame(true)", 1, 0},
        {43, 37, "script_StartGame(false)", 0, 1},
    };
    for (const auto& c : cases) {
        GameStartRequest = {};
        GameStartRequest.actToLoad = 2.2f;
        GameStartRequest.useSubAct = 1;
        GameOptions.chapterToStart = 31;
        g_ScriptGameFunctionState.loadProcessing = true;
        g_ScriptGameFunctionState.buttonBarState = 1;
        FrontEndState = c.from;
        Run(c.call);
        EXPECT_EQ(FrontEndState, c.to) << c.from;
        EXPECT_EQ(g_ScriptGameFunctionState.buttonBarState, 3) << "the button bar hidden";
        EXPECT_EQ(g_ScriptGameFunctionState.startMode, c.mode) << c.call;
        EXPECT_FALSE(g_ScriptGameFunctionState.loadProcessing);
        EXPECT_EQ(GameStartRequest.requested[0] + GameStartRequest.requested[1], 2);
        EXPECT_EQ(GameStartRequest.graphScriptStart, c.graphStart) << c.call;
        EXPECT_EQ(GameStartRequest.startFlags[0] + GameStartRequest.startFlags[1], 2);
        EXPECT_FLOAT_EQ(GameStartRequest.actToLoad, 1.0f);
        EXPECT_EQ(GameStartRequest.useSubAct, 0);
        EXPECT_FLOAT_EQ(GameStartRequest.startValue, 0.01f);
        EXPECT_EQ(GameOptions.chapterToStart, 0);
    }
    EXPECT_EQ(cleared, 5);
    GameStartRequest = {};
    FrontEndState = state;
}

TEST_F(GameFunctions, AttributeNamesMapToTheirCodes) {
    const char* names[] = {"type", "width", "height", "rotation", "xpos", "ypos", "combines", "isBreakable",
                           "isEquipable", "isUseable", "isDropable", "nStacked", "isContainer", "nComponents",
                           "isComponent", "isModifiable", "description", "iconSmall", "iconLarge", "modifyType",
                           "isAmmo", "isWeapon", "isStory", "isInventory", "isBreathMask", "isAirCapsule", "ammoType",
                           "weaponType", "storyItemIndex", "ammoAmount", "storyItemType", "numLootables",
                           "numLootablesAtIndex"};
    for (int i = 0; i < 33; ++i) EXPECT_EQ(GetInventoryAttributeCode(names[i]), i + 1) << names[i];
    for (const char* other : {"Type", "", "ammoamount", "numLootablesAtIndex "}) EXPECT_EQ(GetInventoryAttributeCode(other), 0);
    const char* modify[] = {"label", "units", "rangeMin", "rangeMax", "step", "value", "listVal", "listNum", "listItem"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(GetModifyAttributeCode(modify[i]), i + 1) << modify[i];
    EXPECT_EQ(GetModifyAttributeCode("Label"), 0);
}

TEST_F(GameFunctions, NearestDoorsPromptsAndOtherInventories) {
    FakeWorld w;
    w.record.zeptSecurityLevel = 3;
    w.door.securityLevel = 2;
    InstallFakeOwners(w);
    EXPECT_EQ(Eval("script_NumNearestObjects()"), "3");
    EXPECT_EQ(Eval("script_NearestObjectIsDoor(1)"), "true");
    EXPECT_EQ(Eval("script_NearestObjectIsDoor(2)"), "false");
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "false");
    w.door.flags = 0x40;
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "true") << "flag 0x40 locks whatever the clearance";
    w.door.flags = 0;
    w.door.securityLevel = 4;
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "true");
    EXPECT_EQ(Eval("script_NearestObjectSecurityLevel(1)"), "4");
    EXPECT_EQ(Eval("script_NearestObjectDoorIsEncrypted(1)"), "0");
    w.door.cypherId = 77;
    EXPECT_EQ(Eval("script_NearestObjectDoorIsEncrypted(1)"), "1");
    w.cypherCollected = true;
    EXPECT_EQ(Eval("script_NearestObjectDoorIsEncrypted(1)"), "2");
    EXPECT_EQ(Eval("script_GetExternalInventoryAttributeInt(2, \"ammoAmount\", 1)"), "17");
    EXPECT_EQ(Eval("script_GetExternalInventoryAttributeInt(2, \"ammoType\", 1)"), "6");
    EXPECT_EQ(Eval("script_GetExternalInventoryAttributeBool(2, \"isAmmo\", 1)"), "true");
    EXPECT_EQ(Eval("script_GetExternalInventoryAttributeInt(1, \"ammoAmount\", 1)"), "0") << "a door is no character";
    EXPECT_EQ(Eval("script_GetNearestObjectAttributeBool(2, \"isInventory\")"), "true");
    w.contextId = 66;
    EXPECT_EQ(Eval("script_NumNearestObjects()"), "1");
    EXPECT_EQ(Eval("script_IsNearInteractableAttributeBool(\"isdoor\")"), "true");
    EXPECT_EQ(Eval("script_IsNearInteractableAttributeBool(\"IsAction\")"), "false");
    EXPECT_EQ(Eval("script_GetNearestObjectIcon(1)"), "660");
    w.contextId = 71;
    EXPECT_EQ(Eval("script_GetNearestObjectIcon(1)"), "0");
}

TEST_F(GameFunctions, ZeptFocusGivesDoorAndCameraReadOuts) {
    FakeWorld w;
    InstallFakeOwners(w);
    static ScriptZeptFocus focus;
    focus = {true, 2, 40};
    g_ScriptGameOwners.zept.focus = [](ScriptZeptFocus* out) { *out = focus; return true; };
    g_ScriptGameOwners.zept.cameraSecurity = [](int content) { return content == 40 ? 9 : 0; };
    EXPECT_EQ(Eval("script_CameraFocused()"), "true");
    EXPECT_EQ(Eval("script_DoorFocused()"), "false");
    EXPECT_EQ(Eval("script_DoorOpen()"), "false");
    EXPECT_EQ(Eval("script_SecurityLevel()"), "9");
    focus = {true, 1, 5};
    w.door = {0, 0x20u | 0x100u, 1, 1, 0};
    w.record.zeptSecurityLevel = 5000;
    EXPECT_EQ(Eval("script_DoorFocused()"), "true");
    EXPECT_EQ(Eval("script_IsLocked()"), "true") << "a malfunctioning door stays locked";
    w.door.flags = 0x20u;
    w.door.securityLevel = 5000;
    EXPECT_EQ(Eval("script_IsLocked()"), "false");
    EXPECT_EQ(Eval("script_DoorMalfunction()"), "false");
}

TEST_F(GameFunctions, LoadingPercentClampsAndHackingFormats) {
    const struct {
        uint32_t peak, pending;
        int percent;
        uint32_t peakAfter;
    } cases[] = {
        {0, 0, 0, 0}, {100, 20, 100, 100}, {100, 60, 50, 100}, {100, 0, 100, 100},
        {100, 105, 0, 100},  // above the peak by up to ten: none done, never negative
        {100, 150, 0, 150}, {0, 5, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t peak = c.peak;
        EXPECT_EQ(LoadingPercent(peak, c.pending), c.percent) << c.peak << " " << c.pending;
        EXPECT_EQ(peak, c.peakAfter);
    }
    FakeWorld w;
    w.hack = {1, 3.0f, 10.0f, 40.0f, 0.5f, 15.0f, 2, 5, 5, -1.0f};
    InstallFakeOwners(w);
    EXPECT_EQ(Eval("script_HackWaveLength()"), "2.500");
    EXPECT_EQ(Eval("script_HackAmplitude()"), "0.500");
    EXPECT_EQ(Eval("script_HackSweetSpot()"), "0.5");
    EXPECT_EQ(Eval("script_HackCurrentWave()"), "0");
    EXPECT_EQ(Eval("script_hackAbortTime()"), "-1");
}

TEST_F(GameFunctions, VolumesSensitivityFlowAndPauseMusic) {
    static float s_set[4] = {-1, -1, -1, -1};
    static float s_music = -1;
    g_ScriptGameOwners.sound.setCategoryGain = [](int c, float g) { s_set[c] = g; };
    g_ScriptGameOwners.sound.categoryGain = [](int c) { return s_set[c]; };
    g_ScriptGameOwners.sound.setMusicGain = [](float g) { s_music = g; };
    Run("script_SetDefaultVolumeLevels()");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Eval("script_GetVolumeLevel(" + std::to_string(c) + ")"), "0.8") << c;
    Run("script_SetVolumeLevel(2, 1.2)");
    EXPECT_FLOAT_EQ(s_set[2], 0.52f);
    Run("script_SetVolumeLevel(1, 0.8)");
    EXPECT_NEAR(s_set[1], 0.4912f, 1e-4f);
    EXPECT_NEAR(s_music, 0.09824f, 1e-5f);
    Run("script_SetVolumeLevel(1, 0.5)");
    EXPECT_EQ(Eval("script_GetVolumeLevel(1)"), "0.5");
    Run("script_SetSensitiveLevel(0.3)");
    EXPECT_EQ(Eval("script_GetSensitiveLevel()"), "0.3");
    EXPECT_EQ(Eval("script_PlaySound(0)"), "nil");

    const int32_t state = FrontEndState, difficulty = CurrentDifficulty;
    FrontEndState = 40;
    Run("script_StartGame(false)");
    EXPECT_EQ(FrontEndState, 42);
    FrontEndState = 2;
    Run("script_StartGame(true)");
    EXPECT_EQ(FrontEndState, 37);
    Run("script_SetDifficultyLevel(2)");
    EXPECT_EQ(Eval("script_GetDifficultyLevel()"), "2");
    FrontEndState = state;
    CurrentDifficulty = difficulty;

    Run("script_StartPauseMusic(\"Calm\")");
    EXPECT_STREQ(g_ScriptGameFunctionState.pauseMusic, "sfx\\music\\Calm");
    ScriptLogClear();
    ASSERT_EQ(Run("script_StartPauseMusic(\"" + std::string(200, 'x') + "\")"), 1);
    EXPECT_STREQ(g_ScriptGameFunctionState.pauseMusic, "sfx\\music\\Calm") << "a name too long is refused";
    EXPECT_EQ(Messages(1).size(), 1u);
    ASSERT_EQ(Run("script_StartPauseMusic(\"" + std::string(117, 'y') + "\")"), 1);
    EXPECT_EQ(std::strlen(g_ScriptGameFunctionState.pauseMusic), 127u);
    Run("script_EndPauseMusic()");
    EXPECT_STREQ(g_ScriptGameFunctionState.pauseMusic, "");
}

TEST_F(GameFunctions, KeyNamesAndUnmappedRowsComeFromTheInputMap) {
    g_InputActionMap.Reset();
    const InputActionDef defs[] = {
        {"Jump", {kSourceNone, SourceForKey(0x39)}},
        {"Back", {kSourceNone, kSourceNone}},
    };
    const int set = g_InputActionMap.CreateActionSet("InGame", defs, 2);
    ASSERT_EQ(set, 1);
    const int32_t saved = InputActionSets.playSet;
    InputActionSets.playSet = set;
    const char* key = g_InputActionMap.GetKeyNameForAction(0);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(std::string(key), "");
    EXPECT_EQ(Eval("script_GetKeyForAction(0)"), key);
    EXPECT_EQ(Eval("script_CheckUnmapped()"), std::to_string(g_InputActionMap.FindUnmappedAction()));
    EXPECT_EQ(Eval("script_CheckUnmapped()"), "1");
    InputActionSets.playSet = saved;
    g_InputActionMap.Reset();
}

TEST_F(GameFunctions, TheControllerRowsReadTheControlSchemeAndTheFourJoypadSlots) {
    g_InputActionMap.SetControlScheme(1);
    EXPECT_EQ(Eval("script_UsingController()"), "false") << "keyboard and mouse";
    g_InputActionMap.SetControlScheme(0);
    EXPECT_EQ(Eval("script_UsingController()"), "true");
    const PadState saved[5] = {PadStates[0], PadStates[1], PadStates[2], PadStates[3], PadStates[4]};
    for (int pad = 0; pad < 5; ++pad) PadStates[pad].attached = pad == 4;
    EXPECT_EQ(Eval("script_GetControllerAttached()"), "false") << "slot 4 is not one of the four";
    PadStates[3].attached = 1;
    EXPECT_EQ(Eval("script_GetControllerAttached()"), "true");
    for (int pad = 0; pad < 5; ++pad) PadStates[pad] = saved[pad];
    g_InputActionMap.Reset();
}

// --- FlashCall ---------------------------------------------------------------------------------------------

struct MovieCall {
    std::string movie, path, function, letters;
    int count = 0;
    float first = 0.0f;
    std::string text;
};
std::vector<MovieCall> s_calls;
bool s_hudLoaded = true;

int FakeMovieCall(const char* name, const char* path, const char* function, const char* letters,
                  const ScriptValueBlock* args, char* resultTypes, int resultTypesSize, ScriptValueBlock* results) {
    if (!s_hudLoaded) return 0;
    MovieCall c{name, path, function, letters, args->count, 0.0f, ""};
    if (args->count && letters[0] == 'f') c.first = args->GetFloat(0);
    if (args->count && letters[0] == 's') c.text = args->GetString(0);
    s_calls.push_back(c);
    if (resultTypesSize >= 2) std::strcpy(resultTypes, "f");
    results->AddFloat(7.0f);
    return 1;
}

TEST_F(GameFunctions, FlashCallPassesArgumentsBySignature) {
    g_ScriptGameOwners.movies.call = FakeMovieCall;
    s_calls.clear();
    s_hudLoaded = true;
    EXPECT_EQ(Eval("FlashCall(\"HUD\", \"HUD1\", \"SetFear\", 0.5)"), "7");
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].movie, "flash\\hud_fullscreen");
    EXPECT_EQ(s_calls[0].path, "HUD1");
    EXPECT_EQ(s_calls[0].letters, "f");
    EXPECT_EQ(s_calls[0].count, 1);
    EXPECT_FLOAT_EQ(s_calls[0].first, 0.5f);
    Run("FlashCall(\"Inventory\", \"\", \"Unknown\", 1, 2, 3)");
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[1].movie, "flash\\zept");
    EXPECT_EQ(s_calls[1].count, 0) << "an unregistered function gets no argument";
    EXPECT_EQ(Eval("FlashCall(\"hud\", \"\", \"SetFear\", 0.5)"), "nil");
    EXPECT_EQ(Eval("FlashCall(\"HUD\", \"\")"), "nil");
    EXPECT_EQ(s_calls.size(), 2u);
    ScriptLogClear();
    s_hudLoaded = false;
    EXPECT_EQ(Eval("FlashCall(\"HUD\", \"\", \"SetFear\", 0.5)"), "nil");
    EXPECT_TRUE(Messages().empty()) << "a movie that is not loaded prints nothing";
    // A text longer than the block is cut to it with one message.
    s_hudLoaded = true;
    ASSERT_EQ(Run("FlashCall(\"HUD\", \"\", \"gotoAndPlay\", \"" + std::string(3000, 'f') + "\")"), 1);
    ASSERT_EQ(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[2].count, 1);
    EXPECT_LT(s_calls[2].text.size(), size_t(kScriptValueBytes));
    EXPECT_GT(s_calls[2].text.size(), 1000u);
}

TEST_F(GameFunctions, OwnerImplementationsServeTheirRows) {
    static int calls = 0;
    calls = 0;
    ASSERT_EQ(SetGameScriptFunctionOwner("script_StartGame", [](ScriptValueBlock&, ScriptValueBlock&) { ++calls; }), 1);
    EXPECT_EQ(SetGameScriptFunctionOwner("Game_PreloadFlashMovie", nullptr), 0);
    Run("script_StartGame(true)");
    EXPECT_EQ(calls, 1);
    SetGameScriptFunctionOwner("script_StartGame", nullptr);
}

}  // namespace

namespace {

// Door rows over the edge descriptions of a map: a breachable door (kind 4) on edge 1 needing access level 3.
TEST_F(GameFunctions, DoorRowsReadTheMapsEdgeDescriptions) {
    static ZWMap* s_map = nullptr;
    ZWMap doors;
    doors.SelectArea(0);
    for (int e = 0; e < 2; ++e) doors.GetEdge(doors.AddEdge())->doorRecord = -1;
    ZWEdgeDesc desc = {};
    desc.edge = 1;
    desc.region = -1;
    desc.kind = 4;
    desc.flags = 0x20;
    desc.state = 2;
    desc.accessLevel = 3;
    doors.GetEdge(1)->doorRecord = doors.m_edgeDescs.PushBack(desc);
    ScriptDoorRecord record{};
    ASSERT_TRUE(ReadMapDoorRecord(&doors, 1, &record));
    EXPECT_EQ(record.type, 4);
    EXPECT_EQ(record.flags, 0x20u);
    EXPECT_EQ(record.openState, 2);
    EXPECT_EQ(record.securityLevel, 3);
    EXPECT_EQ(record.cypherId, 0);
    for (int edge : {0, 2, -1, 1000}) EXPECT_FALSE(ReadMapDoorRecord(&doors, edge, &record)) << edge;
    EXPECT_FALSE(ReadMapDoorRecord(nullptr, 1, &record));

    FakeWorld w;
    w.nearestIndex[0] = 1;  // the nearest door is edge 1
    InstallFakeOwners(w);
    g_ScriptGameOwners.player.record = nullptr;  // the clearance is the world's player access level
    s_map = &doors;
    g_ScriptGameOwners.doors.record = [](int edge, ScriptDoorRecord* out) { return ReadMapDoorRecord(s_map, edge, out); };
    const uint32_t level = g_ZWPlayerAccessLevel;
    g_ZWPlayerAccessLevel = 2;
    EXPECT_EQ(Eval("script_NearestObjectIsDoor(1)"), "true");
    EXPECT_EQ(Eval("script_NearestObjectIsBreachable(1)"), "true");
    EXPECT_EQ(Eval("script_NearestObjectSecurityLevel(1)"), "3");
    EXPECT_EQ(Eval("script_NearestObjectDoorIsOpen(1)"), "true");
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "true");
    g_ZWPlayerAccessLevel = 3;
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "false");
    doors.m_edgeDescs.At(0)->flags |= 0x40;
    EXPECT_EQ(Eval("script_NearestObjectIsLocked(1)"), "true") << "a shut door is locked whatever the clearance";
    g_ZWPlayerAccessLevel = level;
    doors.ClearContents();
}

}  // namespace

namespace {

// The water at a door in the demo act's live map: room 3's level marker over a wall edge of room 3 (floor 0,
// ceiling -300) through the owner start-up installs, the device's door focus giving the edge: the share of the
// door's height under the surface, clamped to 0..100 and whole; no water there, an edge without a rectangle and a
// surface below the door's bottom give "0".
TEST_F(GameFunctions, WaterLevelAtDoorIsTheShareOfTheDoorUnderTheSurface) {
    std::unique_ptr<ZWMap> map(new ZWMap);  // far too large for the stack
    map->Reset();                           // the live map
    ASSERT_EQ(GetLiveMap(), map.get());
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    map->RebuildEdges();
    map->ResolveLinks();
    InstallGameScriptFunctions();
    ASSERT_NE(g_ScriptGameOwners.doors.waterPercent, nullptr);
    const int room3 = map->FindIndexByUid(kUidRect, 3);
    int edge = -1;
    for (int i = 0; i < map->GetEdgeCount() && edge < 0; ++i) {
        const ZWEdge* e = map->GetEdge(i);
        if (e && e->rectIndex == room3 && e->rect && e->height == 0.0f && e->baseOffset == 0.0f) edge = i;
    }
    ASSERT_GE(edge, 0) << "room 3 has a full-height edge";
    ZWWaterSource* marker = map->m_waterSources.At(0, map->FindIndexByUid(kUidWaterSource, 8201));
    ASSERT_NE(marker, nullptr);
    static int s_edge;
    s_edge = edge;
    g_ScriptGameOwners.doors.record = [](int e, ScriptDoorRecord* out) {
        *out = {};
        return e == s_edge;
    };
    static ScriptZeptFocus s_focus;
    g_ScriptGameOwners.zept.focus = [](ScriptZeptFocus* out) { *out = s_focus; return true; };
    const struct {
        int target;     // the focused edge, -1 the room 3 edge
        float surface;  // the marker's z
        const char* text;
    } cases[] = {
        {-1, -80.0f, "27"},  // 80 of 300
        {-1, -150.0f, "50"},
        {-1, -310.0f, "100"},
        {-1, 20.0f, "0"},    // below the floor
        {100000, -150.0f, "0"},
    };
    for (const auto& c : cases) {
        marker->position.z = c.surface;
        s_focus = {true, 1, c.target < 0 ? edge : c.target};
        if (c.target >= 0) s_edge = c.target;
        EXPECT_EQ(Eval("script_WaterLevelAtDoor()"), c.text) << c.surface;
        s_edge = edge;
    }
    EXPECT_FLOAT_EQ(MapDoorWaterPercent(map.get(), edge), 50.0f);
    EXPECT_EQ(MapDoorWaterPercent(nullptr, edge), 0.0f);
    SetWaterSourceFlags(*marker, 0);  // no longer a level marker: no water
    EXPECT_EQ(MapDoorWaterPercent(map.get(), edge), 0.0f);
    map->ClearContents();
}

}  // namespace
