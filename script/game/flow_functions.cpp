// Rows 69-99: volume sliders, menu and pause music, interface sounds, the steps of the front-end
// state machine, difficulty, sequences, key remapping and the controller options.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/input.h"
#include "camera/sequence/sequence_player.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/level_end.h"
#include "game/menu_state.h"
#include "player/player_controls.h"
#include "script/game/game_function_areas.h"
#include "script/game/game_function_owners.h"
#include "script/classes/game_objects.h"
#include "script/game/game_functions.h"
#include "script/script_log.h"
#include "script/script_services.h"
#include "world/map.h"

ScriptGameFunctionState g_ScriptGameFunctionState = {
    {0.2456f, 0.4912f, 0.52f, 0.3432f}, {}, 0.09824f, 0.5f, 0, false, 0, 0, 0, {}, 0, 0, 0, 0, 0, {}};

namespace {

constexpr float kCategoryScale[4] = {3.257329f, 1.628664f, 1.538462f, 2.331002f};
constexpr float kDefaultGain[4] = {0.2456f, 0.4912f, 0.52f, 0.3432f};
constexpr const char* kMusicFolder = "sfx\\music\\";

const ScriptGameOwners::Sound& Snd() { return g_ScriptGameOwners.sound; }
const ScriptGameOwners::Flow& F() { return g_ScriptGameOwners.flow; }

void SetMusicGain(float gain) {
    g_ScriptGameFunctionState.musicGain = gain;
    if (Snd().setMusicGain) Snd().setMusicGain(gain);
}
void SetCategoryGain(int category, float gain) {
    g_ScriptGameFunctionState.categoryGain[category] = gain;
    g_ScriptGameFunctionState.categoryChanged[category] = true;
    if (Snd().setCategoryGain) Snd().setCategoryGain(category, gain);
}

void HideButtonBar() { g_ScriptGameFunctionState.buttonBarState = 3; }

void SetGameMode(ScriptValueBlock& a, ScriptValueBlock&) {
    if (FrontEndState == 41) ResetMainMenuSequences();
    FrontEndState = a.GetInt(0);
}
void SetVolumeLevel(ScriptValueBlock& a, ScriptValueBlock&) {
    const int category = a.GetInt(0);
    const float level = a.GetFloat(1);
    if (category < 0 || category > 3) return;
    if (level >= 0.0f && level <= 1.0f) SetCategoryGain(category, level / kCategoryScale[category]);
    if (category == 1) SetMusicGain(0.2f * g_ScriptGameFunctionState.categoryGain[1]);
}
void GetVolumeLevel(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int category = a.GetInt(0);
    float level = 0.0f;
    if (category >= 0 && category <= 3) {
        float gain = g_ScriptGameFunctionState.categoryGain[category];
        if (Snd().categoryGain) gain = Snd().categoryGain(category);
        level = gain * kCategoryScale[category];
        level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    }
    r.AddFloat(level);
}
void SetDefaultVolumes(ScriptValueBlock&, ScriptValueBlock&) {
    for (int i = 0; i < 4; ++i) SetCategoryGain(i, kDefaultGain[i]);
    SetMusicGain(0.09824f);
}
void OverrideMusic(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* name = a.GetString(0);
    if (!*name || !Snd().playMusic) return;
    char path[300];
    std::snprintf(path, sizeof path, "%s%s", kMusicFolder, name);
    r.AddInt(Snd().playMusic(path, a.GetInt(1)));
}
void EndOverrideMusic(ScriptValueBlock&, ScriptValueBlock&) {
    if (Snd().stopOverrideMusic) Snd().stopOverrideMusic();
}
void PlaySound(ScriptValueBlock& a, ScriptValueBlock& r) {
    const int n = a.GetInt(0);
    if (n < 1 || CutsceneFlag || !Snd().playInterfaceSound) return;
    const uint32_t handle = Snd().playInterfaceSound(n - 1);
    if (handle) r.AddInt(int32_t(handle));
}
void StartGame(ScriptValueBlock& a, ScriptValueBlock&) {
    g_ScriptGameFunctionState.loadProcessing = false;
    g_ScriptGameFunctionState.startMode = a.GetBool(0) ? 1 : 0;
    GameStartRequest.requested[0] = GameStartRequest.requested[1] = 1;
    if (g_ScriptGameFunctionState.startMode == 0) GameStartRequest.graphScriptStart = 1;
    GameStartRequest.actToLoad = 1.0f;
    GameStartRequest.useSubAct = 0;
    GameStartRequest.startFlags[0] = GameStartRequest.startFlags[1] = 1;
    GameOptions.chapterToStart = 0;
    GameStartRequest.startValue = 0.01f;
    if (F().clearHudMapPrompt) F().clearHudMapPrompt();
    HideButtonBar();
    // The state machine starts the act to load in its next update.
    FrontEndState = FrontEndState == 39 || FrontEndState == 40 || FrontEndState == 41 ? kStateStartFromMenu
                                                                                    : kStateStartGame;
}
void StopThisMovie(ScriptValueBlock&, ScriptValueBlock&) {
    const auto& m = g_ScriptGameOwners.movies;
    const int slot = m.runningSlot ? m.runningSlot() : -1;
    if (slot >= 0 && g_ScriptGameServices.hideFlashMovie) g_ScriptGameServices.hideFlashMovie(slot);
}
void SuspendThisMovie(ScriptValueBlock&, ScriptValueBlock&) {
    const auto& m = g_ScriptGameOwners.movies;
    const int slot = m.runningSlot ? m.runningSlot() : -1;
    if (slot < 0 || !g_ScriptGameServices.flashMovieState || !g_ScriptGameServices.setFlashMovieState) return;
    const int state = g_ScriptGameServices.flashMovieState(slot);
    if (state == 5 || state == 6) g_ScriptGameServices.setFlashMovieState(slot, 7);
}
// The current area's sequence of that name from its start at the normal step.
void SequenceStart(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWMap* map = GetLiveMap();
    if (ZWSequence* s = FindScriptSequence(map, a.GetString(0))) SequencePlay(s, map, 0.0f, kSequenceStep);
}
void BeginLoadProcessing(ScriptValueBlock&, ScriptValueBlock&) { g_ScriptGameFunctionState.loadProcessing = false; }
void LoadGame(ScriptValueBlock&, ScriptValueBlock&) {
    HideButtonBar();
    if (FrontEndState == 41) ResetMainMenuSequences();
    FrontEndState = 8;
}
void SaveGame(ScriptValueBlock&, ScriptValueBlock&) { FrontEndState = 9; }
void ReturnToMainMenu(ScriptValueBlock&, ScriptValueBlock&) {
    if (F().leaveToMainMenu) F().leaveToMainMenu();
}
void ReturnToMainMenuDelayed(ScriptValueBlock&, ScriptValueBlock&) {
    if (F().returnToMainMenuDelayed) F().returnToMainMenuDelayed();
}
void SetDifficulty(ScriptValueBlock& a, ScriptValueBlock&) { CurrentDifficulty = a.GetInt(0); }
void GetDifficulty(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(CurrentDifficulty); }
void IsEndGame(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(GameEndRaised() ? 1 : 0); }
void KeyForAction(ScriptValueBlock& a, ScriptValueBlock& r) {
    const char* name = g_InputActionMap.GetKeyNameForAction(a.GetInt(0));
    r.AddString(name ? name : "");
}
void StartRemapWait(ScriptValueBlock& a, ScriptValueBlock&) { g_InputActionMap.BeginRemap(a.GetInt(0)); }
// A key bound is kept in the settings file with the options.
void WaitForInput(ScriptValueBlock&, ScriptValueBlock& r) {
    const int bound = g_InputActionMap.WaitForRemapKey();
    if (bound) SaveBindingsToFile(ProfileOptions::StorePath());
    r.AddInt(bound ? 1 : 0);
}
void ResetInput(ScriptValueBlock&, ScriptValueBlock&) { ResetInputBindings(); }
void CheckUnmapped(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(g_InputActionMap.FindUnmappedAction()); }
void SetSensitive(ScriptValueBlock& a, ScriptValueBlock&) { g_ScriptGameFunctionState.sensitiveLevel = a.GetFloat(0) + 0.5f; }
void GetSensitive(ScriptValueBlock&, ScriptValueBlock& r) { r.AddFloat(g_ScriptGameFunctionState.sensitiveLevel - 0.5f); }
// The active input device is the input map's control scheme (1 keyboard and mouse).
void UsingController(ScriptValueBlock&, ScriptValueBlock& r) { r.AddInt(g_InputActionMap.controlScheme != 1 ? 1 : 0); }
void StartPauseMusic(ScriptValueBlock& a, ScriptValueBlock&) {
    const char* name = a.GetString(0);
    if (!*name) return;
    const size_t room = sizeof g_ScriptGameFunctionState.pauseMusic - 1 - std::strlen(kMusicFolder);
    if (std::strlen(name) > room) {
        // The path must fit the sound system's name: a longer one is refused and the old music kept.
        ScriptLog(1, "script_StartPauseMusic: music name \"%.32s...\" is longer than %i characters\n", name,
                  int(room));
        return;
    }
    std::snprintf(g_ScriptGameFunctionState.pauseMusic, sizeof g_ScriptGameFunctionState.pauseMusic, "%s%s", kMusicFolder, name);
    if (Snd().setPauseMusic) Snd().setPauseMusic(g_ScriptGameFunctionState.pauseMusic);
}
void EndPauseMusic(ScriptValueBlock&, ScriptValueBlock&) {
    g_ScriptGameFunctionState.pauseMusic[0] = 0;
    if (Snd().setPauseMusic) Snd().setPauseMusic("");
}
// The number of the four joypad slots with a pad attached.
void ControllerAttached(ScriptValueBlock&, ScriptValueBlock& r) {
    int n = 0;
    for (int pad = 0; pad < 4; ++pad) n += PadStates[pad].attached ? 1 : 0;
    r.AddInt(n);
}

}  // namespace

void ResetMainMenuSequences() {
    ZWMap* map = GetLiveMap();
    if (ZWSequence* start = FindScriptSequence(map, FrontEndSequenceNames[0])) {
        SequenceSendKeyEvent(start);
        SequenceStop(start, map);
    }
    if (ZWSequence* second = FindScriptSequence(map, FrontEndSequenceNames[2])) {
        SequenceSendKeyEvent(second);
        SequenceStop(second, map);
        second->state.time = second->state.previousTime = 0.0f;
    }
}

void ResetScriptGameFunctionState() {
    ScriptGameFunctionState& s = g_ScriptGameFunctionState;
    s = {};
    for (int i = 0; i < 4; ++i) s.categoryGain[i] = kDefaultGain[i];
    s.musicGain = 0.09824f;
    s.sensitiveLevel = 0.5f;
    s.buttonBarState = 3;
}

void EndScriptGameFunctionGame() {
    const ScriptGameFunctionState kept = g_ScriptGameFunctionState;
    ResetScriptGameFunctionState();
    ScriptGameFunctionState& s = g_ScriptGameFunctionState;
    std::copy(kept.categoryGain, kept.categoryGain + 4, s.categoryGain);
    s.musicGain = kept.musicGain;
    s.sensitiveLevel = kept.sensitiveLevel;
}

const GameFuncImpl kFlowImpls[kFlowCount] = {
    SetGameMode, SetVolumeLevel, GetVolumeLevel, SetDefaultVolumes, OverrideMusic, EndOverrideMusic, PlaySound,
    StartGame, StopThisMovie, SuspendThisMovie,                                                  // 69-78
    SequenceStart, BeginLoadProcessing, LoadGame, SaveGame, ReturnToMainMenu, ReturnToMainMenuDelayed,
    SetDifficulty, GetDifficulty, IsEndGame, KeyForAction,                                       // 79-88
    StartRemapWait, WaitForInput, ResetInput, CheckUnmapped, SetSensitive, GetSensitive, UsingController,
    StartPauseMusic, EndPauseMusic, GameFunctionZero,                                                        // 89-98
    ControllerAttached,                                                                          // 99
};
