// "StreamObject" and "MusicObject": voice streams that scripts play (2D or placed in 3D), the
// speech and music volumes, the music excitement and the override music, over the game's sound
// system (script/script_sound.h). A stream handle is a voice-stream slot (1..12); the music
// functions act on the one music state whatever their handle.
//
// Script text becomes part of a file path here, so a name is refused when it holds "..", starts
// with a separator or a drive, or does not fit the path field.
#include <cstdio>
#include <cstring>

#include <lua.h>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "script/script_sound.h"

namespace {

constexpr int kStreamPathSize = 128;
constexpr float kSpeechVolumeFactor = 0.42899996f;  // 1 / the speech scale 2.3310025
constexpr float kMusicVolumeFactor = 0.65f;         // 1 / the music scale 1.5384616
constexpr float kOverrideFade = 3.0f;

uint32_t s_overrideVoice = 0;  // the voice of the current override music, 0 none

// The handle of argument 0 when it is of the type and not 0; 0 otherwise.
uint32_t Handle(const ScriptValueBlock& a, int type) {
    if (a.count < 1) return 0;
    ScriptObjectRef ref = a.GetObjectRef(0);
    return ref.type == type && GetScriptObjectRecord(ScriptMap(), ref.handle, type, ref.userValue) ? ref.handle : 0;
}

// prefix + name into out; false for a name that is empty, climbs out of the folder, is rooted or
// too long.
bool BuildPath(char (&out)[kStreamPathSize], const char* prefix, const char* name) {
    if (!name || !*name || std::strstr(name, "..") || name[0] == '\\' || name[0] == '/' ||
        std::strchr(name, ':'))
        return false;
    int n = std::snprintf(out, sizeof out, "%s%s", prefix, name);
    return n > 0 && n < int(sizeof out);
}

// The 3D placement of a script table: "minDistance", "maxDistance" (x 100), "vPosition",
// "vVelocity" (script to world); false when any value is not finite.
bool ReadPlacement(const ScriptTableRef& t, ScriptSound3DParams& p) {
    p = {};
    float minD, maxD;
    Vec4 pos, vel;
    ScriptTableRef::GetNumberField(t, "minDistance", minD);
    ScriptTableRef::GetNumberField(t, "maxDistance", maxD);
    ScriptTableRef::GetVectorField("vPosition", t, pos);
    ScriptTableRef::GetVectorField("vVelocity", t, vel);
    p.minDistance = minD * 100.0f;
    p.maxDistance = maxD * 100.0f;
    p.position = ScriptToWorld(pos);
    p.velocity = ScriptToWorld(vel);
    return IsFiniteScriptNumber(p.minDistance) && IsFiniteScriptNumber(p.maxDistance) &&
           IsFiniteScriptVector(p.position) && IsFiniteScriptVector(p.velocity);
}

void PlayVoice(ScriptValueBlock& r, const char* name, int flag, const ScriptSound3DParams* placement) {
    char path[kStreamPathSize];
    if (!BuildPath(path, "sfx\\streams\\", name) || !g_ScriptSoundSystem.playScriptVoiceStream) return;
    int slot = g_ScriptSoundSystem.playScriptVoiceStream(path, flag, placement);
    if (slot > 0) r.AddObjectRef(uint32_t(slot), kScriptObjectStream, 0);
}

void StreamPlayVoice2D(ScriptValueBlock& a, ScriptValueBlock& r) { PlayVoice(r, a.GetString(0), a.GetBool(1) ? 1 : 0, nullptr); }
void StreamPlayVoice3D(ScriptValueBlock& a, ScriptValueBlock& r) {
    ScriptTableRef t;
    ScriptSound3DParams p;
    bool placed = a.GetTableRef(1, t);
    if (placed && !ReadPlacement(t, p)) return;
    PlayVoice(r, a.GetString(0), a.GetBool(2) ? 1 : 0, placed ? &p : nullptr);
}
void StreamUpdateVoice3D(ScriptValueBlock& a, ScriptValueBlock&) {
    uint32_t slot = Handle(a, kScriptObjectStream);
    ScriptTableRef t;
    ScriptSound3DParams p;
    if (slot && a.GetTableRef(1, t) && ReadPlacement(t, p) && g_ScriptSoundSystem.updateVoiceStream3D)
        g_ScriptSoundSystem.updateVoiceStream3D(int(slot), p);
}
void StreamPauseVoice(ScriptValueBlock& a, ScriptValueBlock&) {
    uint32_t slot = Handle(a, kScriptObjectStream);
    if (slot && g_ScriptSoundSystem.pauseVoiceStream) g_ScriptSoundSystem.pauseVoiceStream(int(slot), a.GetBool(1) ? 1 : 0);
}
void StreamStopVoice(ScriptValueBlock& a, ScriptValueBlock&) {
    uint32_t slot = Handle(a, kScriptObjectStream);
    if (slot && g_ScriptSoundSystem.stopVoiceStream) g_ScriptSoundSystem.stopVoiceStream(int(slot));
}
void SetCategory(int category, float value, float factor) {
    if (value >= 0.0f && value <= 1.0f && g_ScriptSoundSystem.setCategoryVolume) g_ScriptSoundSystem.setCategoryVolume(category, value * factor);
}
float GetCategory(int category) { return g_ScriptSoundSystem.getCategoryVolume ? g_ScriptSoundSystem.getCategoryVolume(category) : 0.0f; }

void StreamSetVoiceVolume(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Handle(a, kScriptObjectStream)) SetCategory(kSoundCategorySpeech, a.GetFloat(1), kSpeechVolumeFactor);
}
void StreamGetVoiceVolume(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Handle(a, kScriptObjectStream)) r.AddFloat(GetCategory(kSoundCategorySpeech));
}
void StreamSetMusicVolume(ScriptValueBlock& a, ScriptValueBlock&) {
    if (Handle(a, kScriptObjectMusic)) SetCategory(kSoundCategoryMusic, a.GetFloat(1), kMusicVolumeFactor);
}
void StreamGetMusicVolume(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Handle(a, kScriptObjectMusic)) r.AddFloat(GetCategory(kSoundCategoryMusic));
}
void StreamSetExcitement(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(1);
    if (Handle(a, kScriptObjectMusic) && v >= 0.0f && v <= 1.0f && g_ScriptSoundSystem.setMusicExcitement) g_ScriptSoundSystem.setMusicExcitement(v);
}
void StreamAdjustExcitement(ScriptValueBlock& a, ScriptValueBlock&) {
    float d = a.GetFloat(1);
    if (!Handle(a, kScriptObjectMusic) || !IsFiniteScriptNumber(d) || !g_ScriptSoundSystem.setMusicExcitement) return;
    float v = (g_ScriptSoundSystem.getMusicExcitement ? g_ScriptSoundSystem.getMusicExcitement() : 0.0f) + d;
    g_ScriptSoundSystem.setMusicExcitement(v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v);
}
void StreamOverrideMusic(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (!Handle(a, kScriptObjectMusic) || !g_ScriptSoundSystem.playMusic) return;
    char path[kStreamPathSize];
    if (!BuildPath(path, "sfx\\music\\", a.GetString(1))) return;
    ScriptTableRef t;
    ScriptSound3DParams p;
    bool placed = a.GetTableRef(2, t);
    if (placed && !ReadPlacement(t, p)) return;
    uint32_t voice = g_ScriptSoundSystem.playMusic(path, placed ? &p : nullptr, a.GetBool(3) ? 1 : 0, -1, 1, kOverrideFade, -1);
    if (!voice) return;
    s_overrideVoice = voice;
    r.AddObjectRef(voice, kScriptObjectMusic, 0);
}
void StreamEndOverride(ScriptValueBlock& a, ScriptValueBlock&) {
    if (!Handle(a, kScriptObjectMusic) || !s_overrideVoice) return;
    if (g_ScriptSoundSystem.stopMusic) g_ScriptSoundSystem.stopMusic(s_overrideVoice, 1, kOverrideFade);
    s_overrideVoice = 0;
}
void StreamToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Handle(a, kScriptObjectMusic)) r.AddString("Music");
}

}  // namespace

void RegisterStreamClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("PlayVoice2D", "Stream_PlayVoice2D", "sb p", StreamPlayVoice2D),
        QEN_SCRIPT_FUNC("PlayVoice3D", "Stream_PlayVoice3D", "stb p", StreamPlayVoice3D),
        QEN_SCRIPT_FUNC("Update3D", "Stream_UpdateVoice3D", "pt v", StreamUpdateVoice3D),
        QEN_SCRIPT_FUNC("Pause", "Stream_PauseVoice", "pb v", StreamPauseVoice),
        QEN_SCRIPT_FUNC("Stop", "Stream_StopVoice", "p v", StreamStopVoice),
        QEN_SCRIPT_FUNC("SetVolume", "Stream_SetVoiceVolume", "pf v", StreamSetVoiceVolume),
        QEN_SCRIPT_FUNC("GetVolume", "Stream_GetVoiceVolume", "p f", StreamGetVoiceVolume),
    };
    RegisterScriptClassFuncs(L, "StreamObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}

void RegisterMusicClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("SetVolume", "Stream_SetMusicVolume", "pf v", StreamSetMusicVolume),
        QEN_SCRIPT_FUNC("GetVolume", "Stream_GetMusicVolume", "p f", StreamGetMusicVolume),
        QEN_SCRIPT_FUNC("SetExcitement", "Stream_SetMusicExcitement", "pf v", StreamSetExcitement),
        QEN_SCRIPT_FUNC("AdjustExcitement", "Stream_AdjustMusicExcitement", "pf v", StreamAdjustExcitement),
        QEN_SCRIPT_FUNC("PlayOverride", "Stream_OverrideMusic", "pstb p", StreamOverrideMusic),
        QEN_SCRIPT_FUNC("EndOverride", "Stream_EndOverride", "p v", StreamEndOverride),
        QEN_SCRIPT_FUNC("ToString", "Stream_ToString", "p s", StreamToString),
    };
    RegisterScriptClassFuncs(L, "MusicObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
