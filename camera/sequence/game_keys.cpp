// The keys of Game tracks: explosions, room shakes, debris, water jolts, the time scale, cut-scene
// mode, the pause sequence, objectives, the HUD countdown, Flash screens, window transitions, camera
// resets, the device's visibility, region loading, the start from the stored block, the wait for a
// graph variable; the screen fades, the post-process (HDR) and water parameter blends; the rumble key, which does
// nothing. Game tracks have no target.
#include <cstring>

#include "app/core/console.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/game_keys.h"
#include "camera/sequence/key_payload.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "ai/actors/actor_manager.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "platform/steam/steam_platform.h"
#include "render/lighting/game/game_post_effects.h"
#include "world/graphs/graph_routines.h"
#include "world/game_map.h"
#include "world/map.h"

using namespace keydata;

SequenceKeyRecords g_SequenceKeyRecords = {};
ZWSequence* g_PauseSequence = nullptr;
WindowTransitionRecord g_LastWindowTransition = {};

namespace {

void Record(SequenceKeyRecord& r, float v) {
    ++r.count;
    r.value = v;
}
bool AtStart(uint32_t event, float time) { return keydata::Event(event) == kKeyStart && !NoTime(time); }

void Explosion(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (AtStart(e, time)) Record(g_SequenceKeyRecords.explosion, F(k, 16));
}
void ShakeRoom(uint32_t e, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    if (g_SequenceGameServices.shakeShipBodies) g_SequenceGameServices.shakeShipBodies(map, V(k, 0));
    ConsolePrint("Sequences: \"%.64s\" shakes the room (%g, %g, %g)\n", s->name, F(k, 0), F(k, 4), F(k, 8));
}
void WaterJolt(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    Record(g_SequenceKeyRecords.waterJolt, F(k, 0));
    if (g_SequenceGameServices.setWaterJolt) g_SequenceGameServices.setWaterJolt(F(k, 0));
}
void SetAmbient(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float) {
    if (keydata::Event(e) == kKeyStart) std::memset(k->data + 16, 0, 16);
}
void CutSceneMode(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    if (GameFlags.firstPersonMode) {
        GameFlags.firstPersonMode = 0;
        GameFlags.firstPersonRequest = 0;
        if (ZWCameraObject* c = map ? static_cast<ZWCameraObject*>(map->GetCameraBySlot(g_GameCameraSlots.thirdPerson)) : nullptr)
            if (Qen3rdPersonChaseCamera* cc = FindChaseCamera(c)) cc->ResetBehindTarget(false);
    }
    SetCutsceneState(I(k, 0) != 0);
}
void ResetGameCamera(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) {
    if (e != kKeyStart || !map || !GetActorManager()->GetPlayer()) return;
    if (ZWCameraObject* c = static_cast<ZWCameraObject*>(map->GetCameraBySlot(g_GameCameraSlots.thirdPerson)))
        if (Qen3rdPersonChaseCamera* cc = FindChaseCamera(c)) cc->ResetBehindTarget(true);
}
void RegisterPauseSequence(uint32_t e, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float) {
    if (keydata::Event(e) != kKeyStart) return;
    if (I(k, 0)) {
        g_PauseSequence = s;
        GameStateNumber = kStatePauseSequence;
    } else if (g_PauseSequence == s) {
        g_PauseSequence = nullptr;
        GameStateNumber = kStateResumePlay;
    }
}
void StartGameWithBlock(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    StartGameWithBlockName(k->data, 64);
}
void WaitForRegionLoad(uint32_t e, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    const uint32_t ev = keydata::Event(e);
    if (ev == kKeyPrepare) {
        if (map) SetI(k, 4, map->GetRectAreaByUid(uint32_t(I(k, 0))));
        return;
    }
    if (ev != kKeyUpdate || NoTime(time) || Skipping(s) || !map) return;
    s->state.stepCameraFlags |= kStepHeldAtKey;
    // A rectangle that names no region has nothing to wait for.
    if (I(k, 4) < 0 || !g_SequenceGameServices.isRegionClearOfActors) return;
    if (!g_SequenceGameServices.isRegionClearOfActors(map, I(k, 4))) HoldSequenceAtKey(s, k);
}
void SetFlashFrame(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time) || !g_SequenceGameServices.queueFlashScreen) return;
    char movie[129], screen[65];
    Text(k, 0, 128, movie);
    Text(k, 128, 64, screen);
    g_SequenceGameServices.queueFlashScreen(movie, screen);
}
void WindowTransition(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    const int mode = I(k, 32);
    if (mode != 0 && mode != 1) return;
    WindowTransitionRecord& w = g_LastWindowTransition;
    w.window = I(k, 36);
    for (int i = 0; i < 4; ++i) w.from[i] = F(k, 4 * i), w.to[i] = F(k, 4 * i) + F(k, 16 + 4 * i);
    w.duration = KeyLength(k);
    w.first = F(k, 40);
    w.second = F(k, 44);
    w.mode = mode + 1;
    Record(g_SequenceKeyRecords.windowTransition, float(w.window));
    if (g_SequenceGameServices.startWindowTransition)
        g_SequenceGameServices.startWindowTransition(w.from, w.to, w.window, w.duration, w.first, w.second, w.mode);
}
void UpdateObjective(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    char name[65];
    Text(k, 0, 64, name);
    const int action = I(k, 64);
    if (action < 0 || action > 4) return;
    Record(g_SequenceKeyRecords.objective, float(action));
    ConsolePrint("Objectives: \"%s\" action %d\n", name, action);
    if (g_SequenceGameServices.updateObjective) g_SequenceGameServices.updateObjective(name, action);
}
void StartCountdown(uint32_t e, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (!AtStart(e, time)) return;
    // The key's value is the countdown a player sees from the key on: a skip that jumps past the key
    // takes off the part it jumped over, a sequence played through starts the value itself.
    const float target = ZWReadSkipTarget(*s);
    const float length = target != 0.0f ? F(k, 0) - (target - k->start) : F(k, 0);
    Record(g_SequenceKeyRecords.countdown, length);
    if (g_SequenceGameServices.startCountdown) g_SequenceGameServices.startCountdown(length);
}
void Debris(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (keydata::Event(e) == kKeyPrepare) {
        const uint32_t uid = uint32_t(I(k, 20));
        SetI(k, 24, map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUidAnyArea(kUidDebrisGroup, uid) : -1);
        return;
    }
    // The position as stored (the sequence's origin is not added).
    if (!AtStart(e, time) || I(k, 24) < 0) return;
    Record(g_SequenceKeyRecords.debris, float(I(k, 20)));
    if (g_SequenceGameServices.spawnDebris)
        g_SequenceGameServices.spawnDebris(map, uint32_t(I(k, 20)), Vec4{F(k, 0), F(k, 4), F(k, 8), 0.0f}, F(k, 16));
}
void ZeptVisible(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (keydata::Event(e) != kKeyUpdate || NoTime(time)) return;
    Record(g_SequenceKeyRecords.zeptVisible, float(I(k, 0) != 0));
    if (g_SequenceGameServices.setZeptVisible) g_SequenceGameServices.setZeptVisible(I(k, 0) != 0);
}
void SetTimeFactor(uint32_t e, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    const uint32_t ev = keydata::Event(e);
    if (ev == kKeyStart) SetF(k, 8, GameTimeScales[0]);
    if ((ev != kKeyStart && ev != kKeyUpdate) || NoTime(time)) return;
    const uint32_t flags = uint32_t(I(k, 4));
    const float m = EaseInRange(Span(k), float(flags & 1), float((flags >> 1) & 1), time);
    const float factor = (1.0f - m) * F(k, 8) + m * F(k, 0);
    if (!(factor >= 0.0f) || !std::isfinite(factor)) return;
    for (float& scale : GameTimeScales) scale = factor;
}
void Nothing(uint32_t, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) {}

// Fades: payload red, green, blue (0..1, clamped). The map's fade word takes the colour with an alpha that rises
// over "Fade Out" and falls over "Fade In"; "Fade In" starts from the colour the word holds and clears it at its
// end, "Fade Out" ends fully faded.
uint32_t FadeWord(const ZWSequenceKey* k, float alpha) {
    uint32_t word = uint32_t(alpha * 255.0f) << 24;
    for (int i = 0; i < 3; ++i) {
        const float c = F(k, 4 * i);
        word |= uint32_t((c > 0.0f ? c < 1.0f ? c : 1.0f : 0.0f) * 255.0f) << (16 - 8 * i);
    }
    return word;
}
void Fade(uint32_t e, ZWMap* map, ZWSequence* s, ZWSequenceKey* k, float time, bool in) {
    if (!map) return;
    const uint32_t ev = keydata::Event(e);
    if (ev == kKeyStart && !NoTime(time))
        ConsolePrint("Sequences: \"%.64s\" fades %s over %.1f s\n", s->name, in ? "in" : "out", double(KeyLength(k)));
    if (ev == kKeyStart && in)
        for (int i = 0; i < 3; ++i) SetF(k, 4 * i, float((map->m_screenFade >> (16 - 8 * i)) & 0xFFu) / 255.0f);
    if (ev == kKeyEnd) {
        map->m_screenFade = in ? 0 : FadeWord(k, 1.0f);
        return;
    }
    if ((ev != kKeyStart && ev != kKeyUpdate) || NoTime(time)) return;
    const float t = ClampedT(k, time);
    map->m_screenFade = FadeWord(k, in ? 1.0f - t : t);
}
void GlobalKeyFadeOut(uint32_t e, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    Fade(e, map, s, k, time, false);
}
void GlobalKeyFadeIn(uint32_t e, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    Fade(e, map, s, k, time, true);
}
// The smooth step of the key at the time, at most 1 (1 for a zero-length key).
float BlendStep(const ZWSequenceKey* k, float time) {
    const float e = SmoothStepInRange(Span(k), time);
    return e < 1.0f ? e : 1.0f;
}
// Payload: the parameter (0..8, any other as 0), the target, the start captured at the key's start. The blend
// goes into both the current and the target value.
void GlobalKeySetHdrParam(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    const uint32_t ev = keydata::Event(e);
    if ((ev != kKeyStart && ev != kKeyUpdate) || NoTime(time)) return;
    const int32_t index = I(k, 0) >= 0 && I(k, 0) <= 8 ? I(k, 0) : 0;
    if (ev == kKeyStart) SetF(k, 8, GetPostProcessValue(map, index));
    const float b = BlendStep(k, time);
    const float v = (1.0f - b) * F(k, 8) + b * F(k, 4);
    SetHdrParamCurrent(map, index, v);
    SetHdrParamTarget(map, index, v);
}
// The platform has no rumble: the key does nothing for any event.
void GlobalKeyRumble(uint32_t, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) {}
// Payload: the selector (0..12), three unused words, the target (3 values), an unused word, the start captured
// at the key's start, an unused word. Selectors 6, 7 and 8 blend three consecutive values of the map's
// environment block, the others one; any other selector does nothing.
constexpr int kWaterParamOfSelector[13] = {0, 1, 2, 3, 4, 5, 16, 20, 12, 8, 9, 10, 11};
void GlobalKeySetWaterParam(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    const uint32_t ev = keydata::Event(e);
    const int32_t selector = I(k, 0);
    if ((ev != kKeyStart && ev != kKeyUpdate) || NoTime(time) || !map || selector < 0 || selector > 12) return;
    const int first = kWaterParamOfSelector[selector], count = selector >= 6 && selector <= 8 ? 3 : 1;
    if (ev == kKeyStart)
        for (int i = 0; i < count; ++i) SetF(k, 32 + 4 * i, GetEnvironmentValue(map, first + i));
    const float b = BlendStep(k, time);
    for (int i = 0; i < count; ++i)
        SetEnvironmentValue(first + i, F(k, 32 + 4 * i) * (1.0f - b) + F(k, 16 + 4 * i) * b, map);
}
// Payload: also-reset-the-target flag. The live values go back to the region's own.
void GlobalKeyResetWaterParams(uint32_t e, ZWMap* map, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    if (AtStart(e, time)) LoadEnvironmentBlock(map, I(k, 0) != 0 ? 1 : 0);
}
// Payload: the reference text and the value text (32 bytes each), the operator. The sequence then
// waits while the comparison is false; an operator that no comparison has would hold it for ever and
// sets no condition.
void GlobalKeyWaitForGSVariable(uint32_t e, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float) {
    if (keydata::Event(e) != kKeyStart) return;
    const int32_t op = I(k, 64);
    if (op < 0 || op > 5) return;
    SetSequenceWaitCondition(s, reinterpret_cast<const char*>(k->data), reinterpret_cast<const char*>(k->data + 32), op);
}
void GlobalKeyBreakTrackLoops(uint32_t e, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey*, float time) {
    if (AtStart(e, time)) BreakTrackLoops(s);
}

}  // namespace

int StartGameWithBlockName(const uint8_t* field, size_t size) {
    char name[64];
    size_t n = 0;
    while (n < size && n < sizeof name && field[n]) ++n;
    // The name later names a stored file: a field without its terminator or a name the checkpoint
    // store would refuse is refused here, and the game goes on as it was.
    if (n >= sizeof name || n >= size) return 0;
    std::memcpy(name, field, n);
    name[n] = 0;
    if (n > 0 && !SteamRemoteFileNameValid(name)) return 0;
    if (n > 0 && !PendingCheckpoint.startBlock.empty()) {
        std::memcpy(PendingCheckpoint.name, name, n + 1);
        PendingCheckpoint.pending = PendingCheckpoint.startBlock;
    }
    GameStateNumber = kStateStartFromCheckpoint;
    return 1;
}

void InstallEngineGameHandlers() {
    RegisterSequenceKeyHandler(kTrackGame, ShakeRoom, 2);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyFadeOut, 8);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyFadeIn, 9);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeySetHdrParam, 14);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyRumble, 18);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeySetWaterParam, 19);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyResetWaterParams, 20);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyWaitForGSVariable, 38);
    RegisterSequenceKeyHandler(kTrackGame, GlobalKeyBreakTrackLoops, 40);
}

void RegisterGameGameHandlers() {
    RegisterSequenceKeyHandler(kTrackGame, Explosion, 1);
    RegisterSequenceKeyHandler(kTrackGame, Nothing, 4);
    RegisterSequenceKeyHandler(kTrackGame, WaterJolt, 5);
    RegisterSequenceKeyHandler(kTrackGame, Nothing, 7);
    RegisterSequenceKeyHandler(kTrackGame, SetAmbient, 13);
    RegisterSequenceKeyHandler(kTrackGame, CutSceneMode, 17);
    RegisterSequenceKeyHandler(kTrackGame, WaitForRegionLoad, 21);
    RegisterSequenceKeyHandler(kTrackGame, SetFlashFrame, 25);
    RegisterSequenceKeyHandler(kTrackGame, WindowTransition, 26);
    RegisterSequenceKeyHandler(kTrackGame, UpdateObjective, 29);
    RegisterSequenceKeyHandler(kTrackGame, StartCountdown, 30);
    for (int kind : {31, 32, 33}) RegisterSequenceKeyHandler(kTrackGame, Nothing, kind);
    RegisterSequenceKeyHandler(kTrackGame, StartGameWithBlock, 34);
    RegisterSequenceKeyHandler(kTrackGame, ResetGameCamera, 35);
    RegisterSequenceKeyHandler(kTrackGame, Debris, 36);
    RegisterSequenceKeyHandler(kTrackGame, ZeptVisible, 37);
    RegisterSequenceKeyHandler(kTrackGame, RegisterPauseSequence, 41);
    RegisterSequenceKeyHandler(kTrackGame, SetTimeFactor, 43);
}
