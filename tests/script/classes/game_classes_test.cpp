#include <gtest/gtest.h>

#include <cstdio>

#include "camera/game_cameras.h"

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/map_cameras.h"
#include "camera/sequence/sequence_player.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/actors/actor_manager.h"
#include "ai/target_list.h"
#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "game/editor_words.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/screen_effect_values.h"
#include "game/security_level.h"
#include "placed_object_fixture.h"
#include "script/classes/camera_fx_objects.h"
#include "script/classes/game_objects.h"
#include "script/classes/inventory_objects.h"
#include "script/classes/player_objects.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "script/classes/script_classes.h"
#include "script/game_func_registry.h"
#include "script/script_services.h"
#include "water/water_arcs.h"
#include "water/water_powers.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

template <int N>
void Numbered(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(N);
}
template <int... N>
std::vector<ScriptClassFunc> NumberedFuncs(std::integer_sequence<int, N...>) {
    static std::string names[sizeof...(N)][2];
    std::vector<ScriptClassFunc> funcs;
    ((names[N][0] = "F" + std::to_string(N), names[N][1] = "Wide_F" + std::to_string(N),
      funcs.push_back({names[N][0].c_str(), names[N][1].c_str(), "v i", Numbered<N>, &GameFuncThunkOf<Numbered<N>>})),
     ...);
    return funcs;
}

std::vector<std::string> g_calls;
int g_movieStates[12];

// The game services with recording stand-ins: every video played, every movie command.
// The powers off with power 3 selected, as a level starts them, and no arc emitter running.
void ResetWaterScriptState() {
    GetWaterPowerSystem().SetWaterPowerTarget(1);
    GetWaterPowerSystem().SetWaterPowerTarget(0);
    InitWaterArcs(GetWaterArcs());
}

void InstallStandIns() {
    g_calls.clear();
    std::memset(g_movieStates, 0, sizeof g_movieStates);
    g_movieStates[0] = 5;
    g_movieStates[2] = 4;
    g_movieStates[3] = 2;
    ScriptGameServicesTable& s = g_ScriptGameServices;
    s = {};
    s.playFullScreenVideo = [](const char* path) {
        g_calls.push_back(std::string("play ") + path);
        return true;
    };
    s.findFlashMovie = [](const char* name) { return std::strcmp(name, "flash\\hud") == 0 ? 0 : -1; };
    s.openFlashMovie = [](const char* path) {
        g_calls.push_back(std::string("open ") + path);
        return 7;
    };
    s.preloadFlashMovie = [](const char* path) {
        g_calls.push_back(std::string("preload ") + path);
        return 8;
    };
    s.flashMovieState = [](int slot) { return slot >= 0 && slot < 12 ? g_movieStates[slot] : -1; };
    s.flashMovieSlot = [](int slot) -> void* { return slot >= 0 && slot < 12 ? &g_movieStates[slot] : nullptr; };
    s.showFlashMovie = [](int slot) {
        g_calls.push_back("show " + std::to_string(slot));
        g_movieStates[slot] = 5;
    };
    s.hideFlashMovie = [](int slot) {
        g_calls.push_back("hide " + std::to_string(slot));
        g_movieStates[slot] = 4;
    };
    s.setFlashMovieState = [](int slot, int state) { g_movieStates[slot] = state; };
    s.addExplosion = [](const Vec4& at, float radius, float force) {
        char line[96];
        std::snprintf(line, sizeof line, "explosion %g %g %g %g %g", double(at.x), double(at.y), double(at.z),
                      double(radius), double(force));
        g_calls.push_back(line);
    };
}

std::string Calls() {
    std::string s;
    for (const std::string& c : g_calls) s += (s.empty() ? "" : "; ") + c;
    g_calls.clear();
    return s;
}

class GameClasses : public PlacedObjectFixture {
protected:
    void SetUp() override {
        PlacedObjectFixture::SetUp();
        InstallStandIns();
        g_ScriptContextMessages = {};
        ResetWaterScriptState();
        g_ScreenEffectValues = {};
        g_SecurityLevel = 0;
        ResetFrontEndSequenceNames();
        auto* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
        std::strcpy(s->name, "IntroPan");
        s->state.waitCondition = -1;
        // One key far ahead keeps it playing.
        ZWSequenceTrack* t = s->tracks.PushBack();
        t->target = -1;
        ZWSequenceKey* k = t->keys.PushBack();
        k->start = 50.0f;
        k->end = 100.0f;
        s->state.keyOrder.PushBack(0);
        map->m_cameraTable[3] = &main;
        map->m_cameraTable[4] = &other;
        map->AssignCameraId(3, map->m_defaultCameraId);
        Handle("cam", kScriptObjectCamera, kCameraSlotHandleBase + 3);
        Handle("other", kScriptObjectCamera, kCameraSlotHandleBase + 4);
        Handle("none", kScriptObjectCamera, kCameraSlotHandleBase + 9);
        Handle("light", kScriptObjectLight, 0);
        g_ScriptContextMessages.current = -1;
        savedState = FrontEndState;
        // Readers of the state the calls change.
        Function("GameState", [](lua_State* s) { return Push(s, float(FrontEndState)); });
        Function("ContextCurrent", [](lua_State* s) { return Push(s, float(g_ScriptContextMessages.current)); });
        Function("Area", [](lua_State* s) { return Push(s, float(g_ScriptRunner.map->GetCurrentArea())); });
        Function("Security", [](lua_State* s) { return Push(s, float(g_SecurityLevel)); });
        Function("WaterPower", [](lua_State* s) { return Push(s, float(GetWaterPowerSystem().Power())); });
        Function("Blur", [](lua_State* s) { return Push(s, g_ScreenEffectValues.blur); });
        Function("Drown", [](lua_State* s) { return Push(s, g_ScreenEffectValues.drown[int(lua_tonumber(s, 1)) - 1]); });
        Function("SequenceName", [](lua_State* s) {
            lua_pushstring(s, FrontEndSequenceNames[int(lua_tonumber(s, 1))]);
            return 1;
        });
        Function("SequenceNameLength", [](lua_State* s) {
            return Push(s, float(std::strlen(FrontEndSequenceNames[int(lua_tonumber(s, 1))])));
        });
        Run("string_rep = '" + std::string(300, 'x') + "'");
        ZWAssetGroup* g = map->GetAssetGroup(1);
        std::strcpy(g->name, "DemoAssets");
        ZWAsset a = {};
        std::strcpy(a.name, "assets\\props\\barrel");
        g->assets.PushBack(a);
        std::strcpy(a.name, "assets\\props\\crate");
        g->assets.PushBack(a);
    }
    void TearDown() override {
        FrontEndState = savedState;
        Intro().state.keyOrder.Free();
        Intro().FreeTracks();
        map->m_cameraTable[3] = map->m_cameraTable[4] = nullptr;
        map->GetAssetGroup(1)->assets.Free();
        g_ScriptGameServices = {};
        ResetWaterScriptState();
        PlacedObjectFixture::TearDown();
    }
    ZWSequence& Intro() { return *static_cast<ZWSequence*>(map->m_sequences[0].At(0, sizeof(ZWSequence))); }
    static int Push(lua_State* s, float f) {
        lua_pushnumber(s, f);
        return 1;
    }
    void Function(const char* name, lua_CFunction f) {
        MasterThread().RestoreGlobals();
        lua_pushcfunction(L(), f);
        lua_setglobal(L(), name);
    }
    ZWCameraObject main, other;
    int32_t savedState = 0;
};

TEST_F(GameClasses, GameSequencesClockAndState) {
    Run("Game.SequenceStart('introPAN', 2)");
    EXPECT_FLOAT_EQ(Intro().state.rate, 2.0f * kSequenceStep);
    Run("Game.SequenceStart('IntroPan', 0)");
    EXPECT_FLOAT_EQ(Intro().state.rate, kSequenceStep);
    Run("Game.SequenceSeekToAndStart('IntroPan', -5, 1)");
    EXPECT_FLOAT_EQ(Intro().state.previousTime, 0.0f);
    EXPECT_LT(Intro().state.time, 0.1f);
    EngineTickCounter = 0x80000010u;
    RunCases({
        {"", "true false", "Game.IsSequencePlaying('IntroPan'), Game.IsSequencePaused('IntroPan')"},
        {"Game.SequenceStop('IntroPan')", "0 false", "Game.SequenceTime('IntroPan'), Game.IsSequencePlaying('IntroPan')"},
        {"", "nil false", "Game.SequenceTime('Missing'), Game.IsSequencePlaying('Missing')"},
        {"", "true", "Game.Time() > 2.1e7"},
        {"Game.MissionFail(-1)", "34 -1", "GameState(), ContextCurrent()"},
        {"Game.StartMap(5000) Game.StartMap(-1)", "0", "Area()"},
        {"", "false", "Game.ExecuteStateBlock('none')"},
        {"Game.SetSecurityLevel(-3)", "-3", "Security()"},
        {"Game.SetAchievementUnlocked('none') Game.SetObjective('a', true) Game.SetMarraDamage(3) "
         "Game.SetDrownParameters(1, 2, 3, 4, 5)", "false", "Game.IsCutscene()"},
        {"", "nil 0", "Game.GetRegionWaterHeight(7), Game.GetRegionWaterHeight(0)"},
    });
    EXPECT_EQ(Intro().state.heldRate, 0.0f);
    Intro().state.heldRate = kSequenceStep;
    EXPECT_EQ(Eval("Game.IsSequencePaused('IntroPan')"), "true");
    EngineTickCounter = 0;
}

TEST_F(GameClasses, GameMessagesNamesMoviesAndPowers) {
    g_ScriptContextMessages.count = 3;
    RunCases({
        {"", "true true false false false", "Game.ShowContextMessage(64), Game.ShowContextMessage(2), "
                                          "Game.ShowContextMessage(3), Game.ShowContextMessage(71), "
                                          "Game.ShowContextMessage(-1)"},
        {"", "2 -1", "ContextCurrent(), Game.GetContextMessage('Press', 'NoSuchSet')"},
        {"Game.SetSequenceName(0, 'xEP1-MainMenu_B') Game.SetSequenceName(3, 'Scene02') Game.SetSequenceName(4, 'x')",
         "EP1-MainMenu_PC Scene02", "SequenceName(0), SequenceName(3)"},
        {"Game.SetSequenceName(1, string_rep)", "255", "SequenceNameLength(1)"},
        {"", "true true false false false false", "Game.PlayFMV('intro'), Game.PlayFMV('intro.fmv'), "
                                               "Game.PlayFMV('../boot'), Game.PlayFMV('\\\\x'), Game.PlayFMV('c:x'), "
                                               "Game.PlayFMV(string_rep)"},
        {"", "8 7 -1 -1 0 -1", "Game.PreloadFlashMovie('menu'), Game.LoadFlashMovie('menu'), "
                              "Game.LoadFlashMovie('a/../b'), Game.PreloadFlashMovie(''), "
                              "Game.GetFlashMovieIndex('flash\\\\hud'), Game.GetFlashMovieIndex('hud')"},
        // The player's water powers answer: switched off nothing toggles; switched on power 3 is the one selected.
        {"", "false true false true true false", "Game.ToggleWaterPower(3), Game.SetWaterPowers(true) or "
                                             "Game.ToggleWaterPower(2), Game.ToggleWaterPower(2), "
                                             "Game.IsWaterPowerOn(2), Game.ToggleWaterPower(0), "
                                             "Game.ToggleWaterPower(7)"},
        {"", "true 5", "Game.IsWaterPowersEnabled(), WaterPower()"},
        // The water's own emitters: the first free slot, stopped once.
        {"", "0 1 true false", "Game.StartArcEmitter(650, 300, -20, 1, 0.25), Game.StartArcEmitter(0, 0, 0, 1, 1), "
                               "Game.StopArcEmitter(0), Game.StopArcEmitter(0)"},
    });
    EXPECT_EQ(Calls(), "play fmv\\intro.fmv; play fmv\\intro.fmv; preload flash\\menu; open flash\\menu");
    int methods = 0;
    Run("n = 0 for k, v in pairs(Game) do if type(v) == 'function' then n = n + 1 end end");
    methods = std::stoi(Global("n"));
    EXPECT_EQ(methods, 38 + 2);  // and GetClassname, GetClass
}

TEST_F(GameClasses, CamerasEffectsAndMovies) {
    main.SetPosition(MakeVec3(100, 0, 0));
    main.SetTarget(MakeVec3(100, 0, 0));
    RunCases({
        {"cam:SetFOV(90)", "90", "cam:GetFOV()"},
        {"cam:SetFOV(0) cam:SetFOV(180) cam:SetFOV(-5) cam:SetFOV(0/0)", "90", "cam:GetFOV()"},
        {"", "0,0,0 1,0,0", "cam:GetDirection(), cam:GetPosition()"},
        {"cam:SetLook({1, 0, -2})", "0,0,-1", "cam:GetDirection()"},
        {"cam:SetPosition({0/0, 0, 0})", "1,0,0", "cam:GetPosition()"},
        {"", "true false nil nil", "cam:IsCurrent(), other:IsCurrent(), none:IsCurrent(), CameraObject.GetFOV(light)"},
        {"other:GC()", "true", "cam:IsCurrent()"},
        {"other:SetCurrent()", "false true", "cam:IsCurrent(), other:IsCurrent()"},
        {"", "false nil", "cam:IsShaking(), cam:ToString()"},
        {"FX.SetBlur(1.5)", "1", "Blur()"},
        {"FX.SetBlur(-2) FX.SetBlur(0/0)", "0", "Blur()"},
        {"FX.SetDrownBlendRGB(0.2, 2, -1)", "0.2 1 0", "Drown(1), Drown(2), Drown(3)"},
        {"FX.SetDrownBlend(0.5)", "0.5 0.5 0.5", "Drown(1), Drown(2), Drown(3)"},
        {"m2 = Game.GetFlashMovie(2) m2:Pause(false)", "true false", "m2:IsPlaying(), m2:IsPaused()"},
        {"m2:Pause(true)", "false true", "m2:IsPlaying(), m2:IsPaused()"},
        {"m0 = Game.GetFlashMovie(0) m0:Stop()", "false", "m0:IsPlaying()"},
        {"m0:Play()", "true", "m0:IsPlaying()"},
        {"m3 = Game.GetFlashMovie(3) m12 = Game.GetFlashMovie(12)", "true nil nil", "m3:IsPreloading(), "
                                                                                 "m12:IsPlaying(), Game.GetFlashMovie(-1)"},
    });
    EXPECT_FLOAT_EQ(main.current.fov, 1.5707963f);
    EXPECT_FLOAT_EQ(main.requested.fov, 1.5707963f);
    EXPECT_EQ(Calls(), "hide 0; show 0");  // Pause queued no command
    // A script's explosion: at the point in game units (z down), radius and force x 100; a point or value that is
    // no number starts none.
    RunCases({{"FX.DoExplosion({1, 2, 3}, 2, 5) FX.DoExplosion({0/0, 0, 0}, 1, 1) FX.DoExplosion({1, 1, 1}, 1/0, 1)", "true",
               "true"}});
    EXPECT_EQ(Calls(), "explosion 100 200 -300 200 500");
    Vec4 d = ScriptCameraDirection(MakeVec3(1, 1, 1), MakeVec3(1, 1, 1));
    EXPECT_EQ(d.x + d.y + d.z, 0.0f);
}

// Camera_SetCurrent on the first-person camera ("other", slot 4) toggles first-person mode, on another camera leaves
// it; while the free camera (slot 4 as the map's active camera) is the view the main camera's handle acts on it, and
// a map camera record's handle gets a live camera, which GC gives the current id back from to the free camera.
TEST_F(GameClasses, TheFirstPersonCameraTogglesItsModeAndTheFreeCameraStandsForTheMainOne) {
    const GameCameraSlots saved = g_GameCameraSlots;
    const ZWCameraServicesTable services = g_ZWCameraServices;
    InstallCameraServices();
    g_GameCameraSlots.thirdPerson = 3;
    g_GameCameraSlots.zept = 4;
    GameFlags.firstPersonMode = GameFlags.firstPersonRequest = 0;
    Function("FirstPerson", [](lua_State* s) { return Push(s, float(GameFlags.firstPersonMode)); });
    RunCases({
        {"other:SetCurrent()", "1 true", "FirstPerson(), other:IsCurrent()"},
        {"other:SetCurrent()", "0 true", "FirstPerson(), other:IsCurrent()"},
        {"other:SetCurrent() cam:SetCurrent()", "0 true", "FirstPerson(), cam:IsCurrent()"},
    });
    EXPECT_EQ(GameFlags.firstPersonRequest, 0);
    g_GameCameraSlots.zept = 0;
    ZWCameraRecord* record = Append(map->m_cameras);
    record->position = Vec4{100, 200, -300, 0};
    record->vectors[0] = Vec4{0, 1, 0, 0};
    record->vectors[1] = Vec4{0, 0, -1, 0};
    Handle("rec", kScriptObjectCamera, 0);
    Handle("gone", kScriptObjectCamera, 1);
    const int active = map->m_activeCameraSlot;
    map->m_activeCameraSlot = 4;
    FreeCameraView = 1;
    RunCases({
        {"cam:SetFOV(30)", "30", "other:GetFOV()"},
        {"rec:SetCurrent()", "true false nil", "rec:IsCurrent(), cam:IsCurrent(), gone:IsCurrent()"},
        {"rec:GC()", "false true", "rec:IsCurrent(), other:IsCurrent()"},
    });
    FreeCameraView = 0;
    map->m_activeCameraSlot = active;
    const int live = GetScriptCameraSlot(map.get(), 0);
    ASSERT_GT(live, 0);
    EXPECT_STREQ(static_cast<ZWCameraObject*>(map->GetCameraBySlot(live))->GetName(), "LiveCam");
    ResetLiveCameras(map.get());
    --map->m_cameras.count[map->GetCurrentArea()];
    g_ZWCameraServices = services;
    g_GameCameraSlots = saved;
}

// The sequencer camera is active while the current camera (the one bound to the map's current id, "cam" in slot 3)
// is one of the two sequence cameras; an empty or out-of-range slot is none.
TEST_F(GameClasses, TheSequencerCameraIsActiveWhileASequenceCameraIsCurrent) {
    const GameCameraSlots saved = g_GameCameraSlots;
    const struct {
        int32_t sequence1, sequence2;
        const char* active;
    } kCases[] = {{0, 0, "false"}, {4, 0, "false"}, {4, 3, "true"}, {3, 0, "true"}, {67, 0, "false"}};
    for (const auto& c : kCases) {
        g_GameCameraSlots.sequence1 = c.sequence1;
        g_GameCameraSlots.sequence2 = c.sequence2;
        RunCases({{"", c.active, "Game.IsSequencerCamActive()"}});
    }
    g_GameCameraSlots = saved;
}

TEST_F(GameClasses, InventoryAnswersEmptyAndRequestsAssets) {
    int group = -1, asset = -1;
    EXPECT_TRUE(FindScriptAsset(map.get(), "DemoAssets", "assets\\props\\crate", &group, &asset));
    EXPECT_EQ(group, 1);
    EXPECT_EQ(asset, 1);
    EXPECT_FALSE(FindScriptAsset(map.get(), "demoassets", "assets\\props\\crate", &group, &asset));
    RunCases({
        {"Inventory.LoadAsset('DemoAssets', 'assets\\\\props\\\\crate') Inventory.LoadAsset('DemoAssets', "
         "'assets\\\\props\\\\crate') Inventory.LoadAsset('DemoAssets', 'nothing') "
         "Inventory.LoadAsset('demoassets', 'assets\\\\props\\\\barrel')",
         "false", "Inventory.IsAssetLoaded('DemoAssets', 'assets\\\\props\\\\crate')"},
        {"", "0 -1 false false false false", "Inventory.NumItems(), Inventory.FindItemByType('crate', 1), "
                                                 "Inventory.GiveItem('Weapons', 'LP5'), "
                                                 "Inventory.SetQuickslotItem(1, light), Inventory.ContainsItem(light), "
                                                 "Inventory.ContainsAsset('DemoAssets', 'assets\\\\props\\\\crate')"},
    });
    ASSERT_EQ(map->m_staging.extraWantedIds.Count(), 1);
    EXPECT_EQ(*map->m_staging.extraWantedIds.At(0), (1u << 16) | 1u);
    EXPECT_EQ(ScriptQuickSlotIndex(0), -1);
    EXPECT_EQ(ScriptQuickSlotIndex(1), 0);
    EXPECT_EQ(ScriptQuickSlotIndex(4), 3);
    EXPECT_EQ(ScriptQuickSlotIndex(5), -1);
}

// The entries' rows read the player's inventory through the content items it holds: a content's asset is its
// group and its slot among the group's content assets (kind 5).
TEST_F(GameClasses, InventoryFindsItsEntriesByTheirContentItemsAndAssets) {
    ZWAssetGroup* g = map->GetAssetGroup(1);
    for (int i = 0; i < g->assets.Count(); ++i) g->assets.At(i)->kind = 5;
    const int32_t crate = 1 << 16 | 1, barrel = 1 << 16 | 0;
    for (int32_t ref : {crate, barrel, crate, crate})
        map->AddContent(Vec4{0, 1, 0, 0}, ref, 0, Vec4{0, 0, 0, 0}, Vec4{1, 0, 0, 0}, 0);
    Handle("c0", kScriptObjectContent, 0);
    Handle("c2", kScriptObjectContent, 2);
    Handle("c3", kScriptObjectContent, 3);  // a crate she does not carry
    Inventory& inv = g_Player.inventory;
    const Inventory kept = inv;
    inv.Clear(&g_Player);
    // Entry 0 the barrel, 1 and 2 crates, 3 an item never placed.
    for (int32_t content : {1, 0, 2, -1}) inv.Add(content, 0);
    const PlayerServicesTable saved = g_PlayerServices;
    static std::vector<std::pair<int32_t, int32_t>> s_assigned;  // entry, slot
    s_assigned.clear();
    g_PlayerServices.assignQuickSlot = [](Inventory&, int32_t entry, int32_t slot) {
        s_assigned.push_back({entry, slot});
        return 1;
    };
    RunCases({
        {"", "1 2 -1 -1 -1", "Inventory.FindItemByType('assets\\\\props\\\\crate', 1), "
                             "Inventory.FindItemByType('assets\\\\props\\\\crate', 2), "
                             "Inventory.FindItemByType('assets\\\\props\\\\crate', 3), "
                             "Inventory.FindItemByType('assets\\\\props\\\\crate', 0), "
                             "Inventory.FindItemByType('crate', 1)"},
        {"", "true false false", "Inventory.ContainsItem(c0), Inventory.ContainsItem(c3), Inventory.ContainsItem(light)"},
        {"", "true true false", "Inventory.ContainsAsset('DemoAssets', 'assets\\\\props\\\\crate'), "
                                "Inventory.ContainsAsset('DemoAssets', 'assets\\\\props\\\\barrel'), "
                                "Inventory.ContainsAsset('DemoAssets', 'assets\\\\props\\\\drum')"},
        {"", "true false false false", "Inventory.SetQuickslotItem(2, c2), Inventory.SetQuickslotItem(0, c2), "
                                       "Inventory.SetQuickslotItem(1, c3), Inventory.SetQuickslotItem(1, light)"},
    });
    ASSERT_EQ(s_assigned.size(), 1u);
    EXPECT_EQ(s_assigned[0], std::make_pair(2, 1)) << "entry 2 into script slot 2";
    inv.Clear(&g_Player);
    RunCases({{"", "false", "Inventory.ContainsAsset('DemoAssets', 'assets\\\\props\\\\crate')"}});
    g_PlayerServices = saved;
    inv = kept;
    for (int i = 3; i >= 0; --i) map->DeleteContent(i, 0);
}

TEST_F(GameClasses, PlayerAndCindralRowsFindActorsOnlyByPlayerObjects) {
    CActorManager& actors = *GetActorManager();
    actors.Reset();
    CActor* player = actors.CreateActor(ActorType_Player, "Marra");
    CActor* guard = actors.CreateActor(ActorType_Cindral, "Guard");
    CActor* other = actors.CreateActor(ActorType_Cindral, "Other");
    ASSERT_TRUE(player && guard && other);
    player->m_vPosition = MakeVec3(100, 200, -300);
    player->m_fBreath = 0.5f;
    guard->m_vPosition = MakeVec3(100, 600, -300);
    other->m_vPosition = MakeVec3(100, 250, -300);
    other->m_fHealth = 0.0f;
    Handle("player", kScriptObjectPlayer, uint32_t(player->m_iId));
    Handle("guard", kScriptObjectPlayer, uint32_t(guard->m_iId));
    Handle("other", kScriptObjectPlayer, uint32_t(other->m_iId));
    Handle("fake", kScriptObjectLight, uint32_t(player->m_iId));  // a light handle holding the same word
    Handle("gone", kScriptObjectPlayer, 999);
    RunCases({
        {"", "1,2,3 Marra 1 0.5", "player:GetPosition(), tostring(player), player:GetHealth(), player:GetOxygen()"},
        {"", "1,2,4.7", "player:GetHeadPosition()"},
        {"", "4 0", "player:GetCindralProximity(), player:GetCindralAlertLevel()"},
        {"", "false true", "guard:IsDead(), other:IsDead()"},
        {"player:AdjustHealth(-0.25) player:AdjustHealth(0/0) PlayerObject.AdjustHealth(fake, -0.5)", "0.75",
         "player:GetHealth()"},
        {"", "nil 0 0 false", "player:GetAccuracy(), guard:GetAccuracy(), guard:GetRateOfFire(), guard:IsFiring()"},
        {"", "false nil nil nil", "player:TriggerAnim('Idle'), gone:GetPosition(), PlayerObject.GetHealth(fake), "
                                  "PlayerObject.GetPosition(light)"},
        {"", "false false", "player:Moved(), player:IsHeadUnderwater()"},
    });
    // With the surface 500 up both heads (170 above their places at 300 up) lie 30 under it; while the free camera
    // is the view the player's counts as dry, the guard's does not.
    const WaterSurfaceHooksTable water = g_WaterSurfaceHooks;
    g_WaterSurfaceHooks.surfaceHeight = [](ZWMap&, const Vec3&) { return 500.0f; };
    EXPECT_EQ(Eval("player:IsHeadUnderwater(), guard:IsHeadUnderwater()"), "true true");
    FreeCameraView = 1;
    EXPECT_EQ(Eval("player:IsHeadUnderwater(), guard:IsHeadUnderwater()"), "false true");
    FreeCameraView = 0;
    g_WaterSurfaceHooks = water;
    // Her mask holds her air while she wears it and the kept level while it is off; a guard wears none.
    CActor* const wearer = g_Player.actor;
    const uint32_t modes = g_Player.modeFlags;
    const float kept = g_Player.maskAir;
    g_Player.actor = player;
    g_Player.maskAir = 0.75f;
    g_Player.modeFlags = modes | kModeMask;
    EXPECT_EQ(Eval("player:GetMaskOxygen(), guard:GetMaskOxygen()"), "0.5 1");
    g_Player.modeFlags = modes & ~uint32_t(kModeMask);
    EXPECT_EQ(Eval("player:GetMaskOxygen(), player:GetOxygen()"), "0.75 0.5");
    g_Player.actor = wearer;
    g_Player.modeFlags = modes;
    g_Player.maskAir = kept;
    // The Cindral's tactic kind through its controller; 0 without a controller or a tactic, and for the player.
    struct ScriptTactic : CTactic {
        int32_t GetKind() const override { return Tactic_Script; }
    } tactic;
    CAIController* brain = CreateController(ObjectType_CindralAI);
    ASSERT_NE(brain, nullptr);
    EXPECT_EQ(Eval("guard:GetTactic()"), "0");
    guard->m_pController = brain;
    EXPECT_EQ(Eval("guard:GetTactic()"), "0");
    brain->m_pTactic = &tactic;
    EXPECT_EQ(Eval("guard:GetTactic(), player:GetTactic()"), "8 0");
    brain->m_pTactic = nullptr;
    // Its accuracy and clip are the controller's; a move to a script point becomes its task of kind 4 at the world
    // point, and a fire task makes it want to fire (and fire while it is the first).
    brain->m_iAmmo = 5;
    RunCases({
        {"guard:SetAccuracy(0.25)", "0.25 5 0 0 false false", "guard:GetAccuracy(), guard:GetAmmoInClip(), "
                                                              "guard:GetRateOfFire(), guard:GetCurrentTask(), "
                                                              "guard:IsWantingToFire(), guard:IsFiring()"},
        {"guard:SetCurrentAccuracy(0.5) guard:SetAmmoInClip(2) guard:MoveToCombatLocation({1, 2, 3})", "0.5 2 4",
         "guard:GetAccuracy(), guard:GetAmmoInClip(), guard:GetCurrentTask()"},
    });
    EXPECT_EQ(Eval("guard:SetRateOfFire(3) or guard:GetRateOfFire(), player:GetRateOfFire()"), "3 nil");
    // She is hidden from him in the water cover under water while he has not sensed her; the body's state names
    // her state, and an event her graph set does not name is no request.
    CharacterController body;
    ActorCharacterRecord record = {&body};
    player->character = &record;
    body.FillStateNames();
    body.currentState = kStateWaterManipulateIdle;
    const std::string state = CharacterController::StateNameOf(body.graphSet, body.currentState);
    ASSERT_FALSE(state.empty());
    const struct {
        uint8_t swimCover;
        bool sensed;
        const char* hidden;
    } kHiding[] = {{1, false, "true"}, {0, false, "false"}, {1, true, "false"}};
    for (const auto& h : kHiding) {
        body.swimCover = h.swimCover;
        if (h.sensed) brain->m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(Eval("guard:IsEnemyHidden(player), player:IsEnemyHidden(guard)"), std::string(h.hidden) + " false");
    }
    brain->m_pTargets->Clear();
    EXPECT_EQ(Eval("player:GetAnimState(), guard:GetAnimState(), guard:TriggerAnim('NoSuchEvent')"),
              state + " nil false");
    body.currentState = -1;
    EXPECT_EQ(Eval("player:GetAnimState()"), "nil");
    player->character = nullptr;
    const AITask* move = brain->GetTaskSlot(0);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->tag, 3);
    EXPECT_FLOAT_EQ(move->targetPosition.x, 100.0f);
    EXPECT_FLOAT_EQ(move->targetPosition.y, 200.0f);
    EXPECT_FLOAT_EQ(move->targetPosition.z, -300.0f);
    AITask fire;
    MakeAITask(&fire, 1, Task_Fire, nullptr, 1.0f, nullptr, nullptr, 0, false, 5, kAITaskKeepAnimation, nullptr);
    brain->AddTask(fire, false);
    EXPECT_EQ(Eval("guard:IsWantingToFire(), guard:IsFiring(), guard:GetCurrentTask()"), "true false 4");
    brain->RemoveAllTasks();
    guard->m_pController = nullptr;
    ReleaseAllControllers();
    guard->m_fHealth = 0.0f;
    EXPECT_EQ(Eval("player:GetCindralProximity()"), "-0.01");  // no living Cindral character
    actors.Reset();
    EXPECT_EQ(Eval("PlayerObject.GetCindralProximity()"), "-0.01");  // no player
}

TEST_F(GameClasses, ClassTablesHoldEveryFunctionAndReportARefusedOne) {
    std::vector<ScriptClassFunc> funcs = NumberedFuncs(std::make_integer_sequence<int, 40>());
    funcs.push_back(QEN_SCRIPT_FUNC("Bad", "Wide_Bad", "iiiiiiiii v", Numbered<99>));
    ScriptLogClear();
    RegisterScriptClassFuncs(L(), "Wide", funcs.data(), int(funcs.size()), nullptr, 0);
    EXPECT_EQ(LastMessage(0), "Wide: Wide_Bad was refused and is not in the class");
    EXPECT_EQ(Eval("Wide.F0(), Wide.F33(), Wide.F39(), Wide.Bad"), "0 33 39 nil");
}

TEST_F(GameClasses, DataPathsAreBoundedAndStayInTheirFolder) {
    char path[kScriptDataPathSize];
    EXPECT_TRUE(BuildScriptDataPath(path, sizeof path, "fmv\\", "a.fmvx", ".fmv"));
    EXPECT_STREQ(path, "fmv\\a.fmvx");  // the name holds ".fmv" already
    for (const char* bad : {"", "..", "a\\..\\b", "/abs", "\\abs", "d:\\x"}) {
        EXPECT_FALSE(BuildScriptDataPath(path, sizeof path, "flash\\", bad, nullptr)) << bad;
        EXPECT_STREQ(path, "");
    }
    std::string fits(kScriptDataPathSize - 7, 'n'), over(kScriptDataPathSize - 6, 'n');
    EXPECT_TRUE(BuildScriptDataPath(path, sizeof path, "flash\\", fits.c_str(), nullptr));
    EXPECT_FALSE(BuildScriptDataPath(path, sizeof path, "flash\\", over.c_str(), nullptr));
}

}  // namespace
