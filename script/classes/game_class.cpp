// The "Game" script class: the global game services that level scripts call without an object
// (the clock, input buttons, context messages, cutscenes, movies, state blocks, sequences, areas,
// Flash movies, water heights and powers, the security level, objectives and achievements).
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_player.h"
#include "game/achievements.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/security_level.h"
#include "script/classes/game_objects.h"
#include "script/classes/script_classes.h"
#include "script/script_log.h"
#include "script/script_object.h"
#include "script/script_runner.h"
#include "script/script_services.h"
#include "water/water_arcs.h"
#include "water/water_powers.h"
#include "world/map.h"
#include "world/water_surface.h"

ScriptGameServicesTable g_ScriptGameServices = {};
ScriptContextMessages g_ScriptContextMessages = {};
ScriptContextMessageHooks g_ScriptContextMessageHooks;

namespace {

constexpr int kReservedMessageFirst = 64, kReservedMessageLast = 70;
constexpr float kSequenceNoTime = 1e23f;

ZWMap* GameMap() { return g_ScriptRunner.map ? g_ScriptRunner.map : GetLiveMap(); }

ZWSequence* Sequence(const char* name) { return FindScriptSequence(GameMap(), name); }

float StepOf(float rate) {
    float step = rate * kSequenceStep;
    return step == 0.0f ? kSequenceStep : step;
}

// The named action of the current set: its index, -1 when the set does not hold it.
int Action(const ScriptValueBlock& a) { return FindInputActionByName(CurrentActionSet, a.GetString(0), &g_InputActionMap); }

void GameTime(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(float(double(EngineTickCounter) * 0.01)); }
void ButtonInState(ScriptValueBlock& a, ScriptValueBlock& r, int state) {
    int action = Action(a);
    r.AddInt(action >= 0 && GetActionState(CurrentActionSet, action) == state ? 1 : 0);
}
void GameIsButtonPressed(ScriptValueBlock& a, ScriptValueBlock& r) { ButtonInState(a, r, 0); }
void GameIsButtonHeld(ScriptValueBlock& a, ScriptValueBlock& r) { ButtonInState(a, r, 1); }
void GameIsButtonReleased(ScriptValueBlock& a, ScriptValueBlock& r) { ButtonInState(a, r, 2); }
void GameAnalogButton(ScriptValueBlock& a, ScriptValueBlock& r) {
    int action = Action(a);
    InputValue v = {};
    if (action >= 0 && g_InputActionMap.IsActionSetEnabled(CurrentActionSet)) v = GetActionValue(CurrentActionSet, action);
    r.AddFloat(v.x);
    r.AddFloat(v.y);
}
void GameGetContextMessage(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(GetContextMessageIndex(a.GetString(0), a.GetString(1)));
}
void GameShowContextMessage(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddInt(ShowContextMessage(a.GetInt(0)) ? 1 : 0); }
void GameSetCutscene(ScriptValueBlock& a, ScriptValueBlock&) { SetCutsceneState(a.GetBool(0) ? 1 : 0, a.GetBool(1) ? 1 : 0); }
void GameIsCutscene(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(CutsceneActive ? 1 : 0); }
void GameIsInteractive(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(CutsceneActive && CutsceneInteractive ? 1 : 0); }
void GameMissionFailed(ScriptValueBlock& a, ScriptValueBlock&) {
    int32_t n = a.GetInt(0);
    if (n >= 0) ShowContextMessage(n);
    FrontEndState = kStateLoadAndRestart;
}
void GamePlayFMV(ScriptValueBlock& a, ScriptValueBlock& r) {
    char path[kScriptDataPathSize];
    bool ok = BuildScriptDataPath(path, sizeof path, "fmv\\", a.GetString(0), ".fmv");
    r.AddInt(ok && g_ScriptGameServices.playFullScreenVideo && g_ScriptGameServices.playFullScreenVideo(path) ? 1 : 0);
}
void GameExecuteStateBlock(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWMap* map = GameMap();
    int area = map ? map->GetCurrentArea() : -1;
    const char* name = a.GetString(0);
    int i = area >= 0 && area < kZWMaxAreas ? map->m_stateBlocks[area].FindByNameNoCase(name) : -1;
    if (i >= 0 && g_ScriptGameServices.applyStateBlock) g_ScriptGameServices.applyStateBlock(name);
    else if (i >= 0) ScriptLog(1, "State block %s: nothing applied yet", name);
    r.AddInt(i >= 0 ? 1 : 0);
}
void GameSequenceStart(ScriptValueBlock& a, ScriptValueBlock&) {
    const char* name = a.GetString(0);
    ZWSequence* s = Sequence(name);
    if (!s) {
        ScriptLog(0, "Unable to find sequence '%s'", name);
        return;
    }
    SequencePlay(s, GameMap(), 0.0f, StepOf(a.GetFloat(1)));
    ConsolePrint("Sequences: \"%.64s\" started\n", s->name);
}
void GameSequenceSeekToAndStart(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWSequence* s = Sequence(a.GetString(0));
    float start = a.GetFloat(1);
    if (!s || !IsFiniteScriptNumber(start)) return;
    SequencePlay(s, GameMap(), start < 0.0f ? 0.0f : start, StepOf(a.GetFloat(2)));
}
void GameSequenceTime(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWSequence* s = Sequence(a.GetString(0))) r.AddFloat(s->state.time);
}
void GameSequenceStop(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWSequence* s = Sequence(a.GetString(0));
    if (!s) return;
    // One pass at the no-time marker lets every key see the stop.
    ZWSequenceState& st = s->state;
    st.previousTime = 0.0f;
    st.rate = kSequenceStep;
    st.time = kSequenceNoTime;
    AdvanceSequence(s, GameMap(), 1.0f);
    st.time = st.rate = st.heldRate = st.skipTarget = 0.0f;
}
void GameIsSequencePlaying(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWSequence* s = Sequence(a.GetString(0));
    r.AddInt(s && s->state.rate != 0.0f ? 1 : 0);
}
void GameIsSequencePaused(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWSequence* s = Sequence(a.GetString(0));
    r.AddInt(s && s->state.rate == 0.0f && s->state.heldRate != 0.0f ? 1 : 0);
}
void GameStartMap(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWMap* map = GameMap();
    int32_t area = a.GetInt(0);
    // Only an area the map holds.
    if (!map || area < 0 || area >= kZWMaxAreas || map->NextUsedArea(area - 1) != area) return;
    map->SelectArea(area);
}
void GameSetSequenceName(ScriptValueBlock& a, ScriptValueBlock&) {
    int32_t i = a.GetInt(0);
    const char* name = a.GetString(1);
    if (i < 0 || i >= kFrontEndSequenceSlots || std::strstr(name, "EP1-MainMenu")) return;
    std::snprintf(FrontEndSequenceNames[i], kFrontEndSequenceNameSize, "%s", name);
}
// Accepted and ignored: their game systems answer nothing to a script.
void GameSetMarraDamage(ScriptValueBlock&, ScriptValueBlock&) {}
void GameSetDrownParameters(ScriptValueBlock&, ScriptValueBlock&) {}
void GameSetObjective(ScriptValueBlock& a, ScriptValueBlock&) {
    if (g_ScriptGameServices.setObjective) g_ScriptGameServices.setObjective(a.GetString(0), a.GetBool(1));
}
void GamePreloadFlashMovie(ScriptValueBlock& a, ScriptValueBlock& r) {
    char path[kScriptDataPathSize];
    bool ok = BuildScriptDataPath(path, sizeof path, "flash\\", a.GetString(0), nullptr);
    r.AddInt(ok && g_ScriptGameServices.preloadFlashMovie ? g_ScriptGameServices.preloadFlashMovie(path) : -1);
}
void GameLoadFlashMovie(ScriptValueBlock& a, ScriptValueBlock& r) {
    char path[kScriptDataPathSize];
    bool ok = BuildScriptDataPath(path, sizeof path, "flash\\", a.GetString(0), nullptr);
    r.AddInt(ok && g_ScriptGameServices.openFlashMovie ? g_ScriptGameServices.openFlashMovie(path) : -1);
}
void GameGetFlashMovieIndex(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(g_ScriptGameServices.findFlashMovie ? g_ScriptGameServices.findFlashMovie(a.GetString(0)) : -1);
}
void GameGetFlashMovie(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t n = a.GetInt(0);
    if (n >= 0) r.AddObjectRef(uint32_t(n), kScriptObjectFlashMovie, 0);
}
void GameGetRegionWaterHeight(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWMap* map = GameMap();
    int32_t region = a.GetInt(0);
    if (!map || region < 0 || region >= map->GetRegionCount()) return;
    r.AddFloat(RegionWaterHeight(*map, region));
}
// The current camera (bound to the map's current camera id) is one of the two sequence cameras the sequences' camera
// keys drive; an empty or out-of-range slot is none.
void GameIsSequencerCamActive(ScriptValueBlock&, ScriptValueBlock& r) {
    ZWMap* map = GameMap();
    const void* current = map ? map->GetCamera(0xFFFFFFFFu) : nullptr;
    bool active = false;
    for (int32_t slot : {g_GameCameraSlots.sequence1, g_GameCameraSlots.sequence2})
        if (current && slot >= 1 && slot <= 64 && map->GetCameraBySlot(slot) == current) active = true;
    r.AddInt(active ? 1 : 0);
}
// The player's water powers and the electrified water's arc emitters.
void GameSetWaterPowers(ScriptValueBlock& a, ScriptValueBlock&) {
    GetWaterPowerSystem().SetWaterPowerTarget(a.GetBool(0) ? 1 : 0);
}
void GameStartArcEmitter(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(StartScriptArcEmitter(a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), a.GetInt(3), a.GetFloat(4)));
}
void GameStopArcEmitter(ScriptValueBlock& a, ScriptValueBlock& r) { r.AddInt(StopScriptArcEmitter(a.GetInt(0))); }
void GameIsWaterPowersEnabled(ScriptValueBlock&, ScriptValueBlock& r) {
    r.AddInt(GetWaterPowerSystem().Enabled() ? 1 : 0);
}
void GameToggleWaterPower(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(GetWaterPowerSystem().ScriptTogglePower(a.GetInt(0)));
}
void GameIsWaterPowerOn(ScriptValueBlock& a, ScriptValueBlock& r) {
    r.AddInt(GetWaterPowerSystem().ScriptIsPowerOn(a.GetInt(0)));
}
void GameSetSecurityLevel(ScriptValueBlock& a, ScriptValueBlock&) { g_SecurityLevel = a.GetInt(0); }
void GameSetAchievementUnlocked(ScriptValueBlock& a, ScriptValueBlock&) { UnlockAchievement(a.GetString(0)); }

}  // namespace

ZWSequence* FindScriptSequence(ZWMap* map, const char* name) {
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || area >= kZWMaxAreas || !name) return nullptr;
    return static_cast<ZWSequence*>(map->m_sequences[area].At(map->FindNamedEntry(name), sizeof(ZWSequence)));
}

bool BuildScriptDataPath(char* out, size_t size, const char* folder, const char* name, const char* ending) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    if (!name || !*name || std::strstr(name, "..") || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':'))
        return false;
    const bool addEnding = ending && !strcasestr(name, ending);
    int n = std::snprintf(out, size, "%s%s%s", folder, name, addEnding ? ending : "");
    if (n < 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int GetContextMessageIndex(const char* text, const char* setName) {
    if (g_ScriptContextMessageHooks.getId) return g_ScriptContextMessageHooks.getId(setName, text);
    ScriptContextMessages& m = g_ScriptContextMessages;
    bool known = false;
    for (int k = 0; k < 3 && setName; ++k) {
        const InputActionSet* set = g_InputActionMap.Set(InputActionSets.activeSets[k]);
        known |= set && set->name[0] && std::strcmp(set->name, setName) == 0;
    }
    if (!known || !text) return -1;
    for (int i = 0; i < m.count; ++i)
        if (std::strcmp(m.texts[i], text) == 0) return i;
    if (m.count >= kScriptContextMessages) return -1;
    std::snprintf(m.texts[m.count], sizeof m.texts[0], "%s", text);
    return m.count++;
}

bool ShowContextMessage(int32_t n) {
    if (g_ScriptContextMessageHooks.show) return g_ScriptContextMessageHooks.show(n) != 0;
    ScriptContextMessages& m = g_ScriptContextMessages;
    if (n < 0 || !(n < m.count || (n >= kReservedMessageFirst && n <= kReservedMessageLast))) return false;
    m.current = n;
    m.shownTick = EngineTickCounter;
    return true;
}

float RegionWaterHeight(ZWMap& map, int region) {
    float h = 0.0f;
    if (!GetRegionFlatWaterLevel(map, region, &h)) return 0.0f;
    // The highest top among the region's rectangles (heights grow downwards: the top is -z).
    float m = 1.1754944e-38f;
    ZWRegion* r = map.GetRegion(region);
    for (int k = 0; r && k < r->rects.Count(); ++k)
        if (ZWRect* rect = map.GetRect(*r->rects.At(k))) m = -rect->top > m ? -rect->top : m;
    if (h < -m || h >= 1e10f) return 0.0f;
    return (h + m) * 0.01f;
}

void RegisterGameClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("Time", "Game_Time", "v f", GameTime),
        QEN_SCRIPT_FUNC("IsButtonPressed", "Game_IsButtonPressed", "s b", GameIsButtonPressed),
        QEN_SCRIPT_FUNC("IsButtonHeld", "Game_IsButtonHeld", "s b", GameIsButtonHeld),
        QEN_SCRIPT_FUNC("IsButtonReleased", "Game_IsButtonReleased", "s b", GameIsButtonReleased),
        QEN_SCRIPT_FUNC("AnalogButton", "Game_AnalogButton", "s ff", GameAnalogButton),
        QEN_SCRIPT_FUNC("GetContextMessage", "Game_GetContextMessage", "ss i", GameGetContextMessage),
        QEN_SCRIPT_FUNC("ShowContextMessage", "Game_ShowContextMessage", "i b", GameShowContextMessage),
        QEN_SCRIPT_FUNC("SetCutscene", "Game_SetCutscene", "bb v", GameSetCutscene),
        QEN_SCRIPT_FUNC("IsCutscene", "Game_IsCutscene", "v b", GameIsCutscene),
        QEN_SCRIPT_FUNC("IsInteractiveCutscene", "Game_IsInteractive", "v b", GameIsInteractive),
        QEN_SCRIPT_FUNC("MissionFail", "Game_MissionFailed", "i v", GameMissionFailed),
        QEN_SCRIPT_FUNC("PlayFMV", "Game_PlayFMV", "s b", GamePlayFMV),
        QEN_SCRIPT_FUNC("ExecuteStateBlock", "Game_ExecuteStateBlock", "s b", GameExecuteStateBlock),
        QEN_SCRIPT_FUNC("SequenceStart", "Game_SequenceStart", "sf v", GameSequenceStart),
        QEN_SCRIPT_FUNC("SequenceSeekToAndStart", "Game_SequenceSeekToAndStart", "sff v", GameSequenceSeekToAndStart),
        QEN_SCRIPT_FUNC("SequenceTime", "Game_SequenceTime", "s f", GameSequenceTime),
        QEN_SCRIPT_FUNC("SequenceStop", "Game_SequenceStop", "s v", GameSequenceStop),
        QEN_SCRIPT_FUNC("IsSequencePlaying", "Game_IsSequencePlaying", "s b", GameIsSequencePlaying),
        QEN_SCRIPT_FUNC("IsSequencePaused", "Game_IsSequencePaused", "s b", GameIsSequencePaused),
        QEN_SCRIPT_FUNC("StartMap", "Game_StartMap", "i v", GameStartMap),
        QEN_SCRIPT_FUNC("SetSequenceName", "Game_SetSequenceName", "is v", GameSetSequenceName),
        QEN_SCRIPT_FUNC("SetMarraDamage", "Game_SetMarraDamage", "i v", GameSetMarraDamage),
        QEN_SCRIPT_FUNC("PreloadFlashMovie", "Game_PreloadFlashMovie", "s i", GamePreloadFlashMovie),
        QEN_SCRIPT_FUNC("LoadFlashMovie", "Game_LoadFlashMovie", "s i", GameLoadFlashMovie),
        QEN_SCRIPT_FUNC("GetFlashMovieIndex", "Game_GetFlashMovieIndex", "s i", GameGetFlashMovieIndex),
        QEN_SCRIPT_FUNC("GetFlashMovie", "Game_GetFlashMovie", "i p", GameGetFlashMovie),
        QEN_SCRIPT_FUNC("GetRegionWaterHeight", "Game_GetRegionWaterHeight", "i f", GameGetRegionWaterHeight),
        QEN_SCRIPT_FUNC("IsSequencerCamActive", "Game_IsSequencerCamActive", "v b", GameIsSequencerCamActive),
        QEN_SCRIPT_FUNC("SetWaterPowers", "Game_SetWaterPowers", "b v", GameSetWaterPowers),
        QEN_SCRIPT_FUNC("IsWaterPowersEnabled", "Game_IsWaterPowersEnabled", "v b", GameIsWaterPowersEnabled),
        QEN_SCRIPT_FUNC("ToggleWaterPower", "Game_ToggleWaterPower", "i b", GameToggleWaterPower),
        QEN_SCRIPT_FUNC("IsWaterPowerOn", "Game_IsWaterPowerOn", "i b", GameIsWaterPowerOn),
        QEN_SCRIPT_FUNC("StartArcEmitter", "Game_StartArcEmitter", "fffif i", GameStartArcEmitter),
        QEN_SCRIPT_FUNC("StopArcEmitter", "Game_StopArcEmitter", "i b", GameStopArcEmitter),
        QEN_SCRIPT_FUNC("SetDrownParameters", "Game_SetDrownParameters", "fffff v", GameSetDrownParameters),
        QEN_SCRIPT_FUNC("SetSecurityLevel", "Game_SetSecurityLevel", "i v", GameSetSecurityLevel),
        QEN_SCRIPT_FUNC("SetObjective", "Game_SetObjective", "sb v", GameSetObjective),
        QEN_SCRIPT_FUNC("SetAchievementUnlocked", "Game_SetAchievementUnlocked", "s v", GameSetAchievementUnlocked),
    };
    RegisterScriptClassFuncs(L, "Game", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
