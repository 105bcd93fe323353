// "SoundObject": sounds scripts start (2D interface voices, 3D script-sound slots) and the placed
// sounds of the current area, told apart by the handle's user value (0 placed, 1 2D, 2 3D). Every
// call goes through the game's sound system (script/script_sound.h); a sound that has ended
// answers volume -1.0 and no position, so scripts see its end through GetVolume.
//
// A placed sound record's words as scripts name them: fileValues[0] and [1] the falloffs, level
// the volume, word the live voice (0 none).
#include <cstdio>
#include <cstring>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "script/script_sound.h"
#include "world/map.h"

namespace {

enum SoundForm { kNone, kPlaced, k2D, k3D };

struct SoundHandle {
    SoundForm form = kNone;
    ZWSoundRecord* placed = nullptr;
    uint32_t value = 0;  // the voice (2D) or the slot (3D)
};

SoundHandle Resolve(const ScriptValueBlock& a) {
    SoundHandle h;
    if (a.count < 1) return h;
    ScriptObjectRef ref = a.GetObjectRef(0);
    if (ref.type != kScriptObjectSound) return h;
    if (ref.userValue == 0) {
        h.placed = static_cast<ZWSoundRecord*>(GetScriptObjectRecord(ScriptMap(), ref.handle, ref.type, 0));
        if (h.placed) h.form = kPlaced;
    } else if (ref.userValue == 1 && ref.handle != 0) {
        h.form = k2D;
    } else if (ref.userValue == 2 && int32_t(ref.handle) >= 0 && int32_t(ref.handle) < kScriptSound3DSlots) {
        // A slot outside 0..63 (a failed start never makes one) names nothing.
        h.form = k3D;
    }
    h.value = ref.handle;
    return h;
}

float Word(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

bool Get3D(const SoundHandle& h, ScriptVoice3DParams& p) {
    p = {};
    return g_ScriptSoundSystem.getScriptSound3D && g_ScriptSoundSystem.getScriptSound3D(int(h.value), p);
}
bool GetVoice(uint32_t voice, ScriptVoice3DParams& p) {
    p = {};
    return voice && g_ScriptSoundSystem.getVoice3DParams && g_ScriptSoundSystem.getVoice3DParams(voice, p);
}
void Update3D(const SoundHandle& h, const ScriptVoice3DParams& p) {
    if (g_ScriptSoundSystem.updateScriptSound3D) g_ScriptSoundSystem.updateScriptSound3D(int(h.value), p);
}
void SetVoice(uint32_t voice, const ScriptVoice3DParams& p) {
    if (g_ScriptSoundSystem.setVoice3DParams) g_ScriptSoundSystem.setVoice3DParams(voice, p);
}

uint32_t PackedCue(int32_t bank, int32_t cue) { return (uint32_t(bank - 1) << 16) | (uint32_t(cue - 1) & 0xFFu); }

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void SoundGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    SoundHandle h = Resolve(a);
    ScriptVoice3DParams p;
    if (h.form == k3D && Get3D(h, p)) r.AddVector(WorldToScript(p.position));
    else if (h.form == kPlaced) r.AddVector(WorldToScript(h.placed->position));
}
void SoundSetPosition(ScriptValueBlock& a, ScriptValueBlock&) {
    SoundHandle h = Resolve(a);
    Vec4 v = a.GetVector(1);
    if (!IsFiniteScriptVector(v)) return;
    ScriptVoice3DParams p;
    if (h.form == k3D && Get3D(h, p)) {
        p.position = ScriptToWorld(v);
        Update3D(h, p);
    } else if (h.form == kPlaced && h.placed->word) {
        h.placed->position = ScriptToWorld(v);
        GetVoice(h.placed->word, p);
        p.position = h.placed->position;
        SetVoice(h.placed->word, p);
    }
}
void SoundGetVelocity(ScriptValueBlock& a, ScriptValueBlock& r) {
    SoundHandle h = Resolve(a);
    ScriptVoice3DParams p;
    if (h.form == k3D && Get3D(h, p)) r.AddVector(WorldToScript(p.velocity));
    else if (h.form == kPlaced && GetVoice(h.placed->word, p)) r.AddVector(WorldToScript(p.velocity));
}
void SoundSetVelocity(ScriptValueBlock& a, ScriptValueBlock&) {
    SoundHandle h = Resolve(a);
    Vec4 v = a.GetVector(1);
    if (!IsFiniteScriptVector(v)) return;
    ScriptVoice3DParams p;
    if (h.form == k3D && Get3D(h, p)) {
        p.velocity = ScriptToWorld(v);
        Update3D(h, p);
    } else if (h.form == kPlaced && h.placed->word) {
        GetVoice(h.placed->word, p);
        p.velocity = ScriptToWorld(v);
        SetVoice(h.placed->word, p);
    }
}
void SoundGetFalloff(ScriptValueBlock& a, ScriptValueBlock& r) {
    SoundHandle h = Resolve(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    ScriptVoice3DParams p;
    if (i < 0) return;
    if (h.form == k3D && Get3D(h, p)) r.AddFloat(p.falloff[i] * 0.01f);
    else if (h.form == kPlaced) r.AddFloat(Word(h.placed->fileValues[i]) * 0.01f);
}
void SoundSetFalloff(ScriptValueBlock& a, ScriptValueBlock&) {
    SoundHandle h = Resolve(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    float f = a.GetFloat(2) * 100.0f;
    if (i < 0 || !IsFiniteScriptNumber(f)) return;
    ScriptVoice3DParams p;
    if (h.form == k3D && Get3D(h, p)) {
        p.falloff[i] = f;
        Update3D(h, p);
    } else if (h.form == kPlaced) {
        h.placed->fileValues[i] = Bits(f);
        if (GetVoice(h.placed->word, p)) {
            p.falloff[i] = f;
            SetVoice(h.placed->word, p);
        }
    }
}
void SoundPlay2D(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t bank = a.GetInt(0), cue = a.GetInt(1);
    if (bank < 1 || cue < 1 || !g_ScriptSoundSystem.playCue2D) return;
    uint32_t voice = g_ScriptSoundSystem.playCue2D(PackedCue(bank, cue), a.GetBool(2) ? 1 : 0, 1.0f);
    if (voice) r.AddObjectRef(voice, kScriptObjectSound, 1);
}
void SoundPlay3D(ScriptValueBlock& a, ScriptValueBlock& r) {
    int32_t bank = a.GetInt(0), cue = a.GetInt(1);
    float volume = a.GetFloat(3), f1 = a.GetFloat(4) * 100.0f, f2 = a.GetFloat(5) * 100.0f;
    Vec4 pos = a.GetVector(6), vel = a.GetVector(7);
    if (bank < 1 || cue < 1 || !g_ScriptSoundSystem.playScriptSound3D) return;
    if (!IsFiniteScriptNumber(volume) || !IsFiniteScriptNumber(f1) || !IsFiniteScriptNumber(f2) ||
        !IsFiniteScriptVector(pos) || !IsFiniteScriptVector(vel))
        return;
    ScriptVoice3DParams p = {};
    p.position = ScriptToWorld(pos);
    p.velocity = ScriptToWorld(vel);
    p.falloff[0] = f1, p.falloff[1] = f2;
    int slot = g_ScriptSoundSystem.playScriptSound3D(PackedCue(bank, cue), a.GetBool(2) ? 1 : 0, volume, p);
    // Every negative answer is a failed start: no handle.
    if (slot >= 0) r.AddObjectRef(uint32_t(slot), kScriptObjectSound, 2);
}
void SetVolume(ScriptValueBlock& a, int trueVolume) {
    SoundHandle h = Resolve(a);
    float v = a.GetFloat(1);
    if (!IsFiniteScriptNumber(v)) return;
    v = Clamp01(v);
    if (h.form == k3D && g_ScriptSoundSystem.setScriptSoundVolume) g_ScriptSoundSystem.setScriptSoundVolume(int(h.value), v, trueVolume);
    else if (h.form == k2D && g_ScriptSoundSystem.setSound2DVolume) g_ScriptSoundSystem.setSound2DVolume(h.value, v, trueVolume);
    else if (h.form == kPlaced) h.placed->level = v;
}
void SoundSetVolume(ScriptValueBlock& a, ScriptValueBlock&) { SetVolume(a, 0); }
void SoundSetTrueVolume(ScriptValueBlock& a, ScriptValueBlock&) { SetVolume(a, 1); }
void SoundGetVolume(ScriptValueBlock& a, ScriptValueBlock& r) {
    SoundHandle h = Resolve(a);
    if (h.form == k3D) r.AddFloat(g_ScriptSoundSystem.getScriptSoundVolume ? g_ScriptSoundSystem.getScriptSoundVolume(int(h.value)) : -1.0f);
    else if (h.form == k2D) r.AddFloat(g_ScriptSoundSystem.getSound2DVolume ? g_ScriptSoundSystem.getSound2DVolume(h.value) : -1.0f);
    else if (h.form == kPlaced) r.AddFloat(h.placed->level);
}
void SoundStop(ScriptValueBlock& a, ScriptValueBlock&) {
    SoundHandle h = Resolve(a);
    if (h.form == k3D && g_ScriptSoundSystem.stopScriptSound) g_ScriptSoundSystem.stopScriptSound(int(h.value));
    else if (h.form == k2D && g_ScriptSoundSystem.stopSound2D) g_ScriptSoundSystem.stopSound2D(h.value);
}
void SoundToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    SoundHandle h = Resolve(a);
    char text[40];
    if (h.form == kPlaced) std::snprintf(text, sizeof text, "Sound_u%x", h.placed->uid);
    else if (h.form == k3D) std::snprintf(text, sizeof text, "Sound3DManual_%i", int(h.value));
    else if (h.form == k2D) std::snprintf(text, sizeof text, "Sound2DManual_%8x", h.value);
    else return;
    r.AddString(text);
}
void SoundSetHeartLevel(ScriptValueBlock& a, ScriptValueBlock&) {
    float v = a.GetFloat(0);
    if (IsFiniteScriptNumber(v) && g_ScriptSoundSystem.setHeartLevel) g_ScriptSoundSystem.setHeartLevel(v);
}

}  // namespace

void RegisterSoundClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "Sound_GetPosition", "p z", SoundGetPosition),
        QEN_SCRIPT_FUNC("SetPosition", "Sound_SetPosition", "pz v", SoundSetPosition),
        QEN_SCRIPT_FUNC("GetVelocity", "Sound_GetVelocity", "p z", SoundGetVelocity),
        QEN_SCRIPT_FUNC("SetVelocity", "Sound_SetVelocity", "pz v", SoundSetVelocity),
        QEN_SCRIPT_FUNC("GetFalloff", "Sound_GetFalloff", "pi f", SoundGetFalloff),
        QEN_SCRIPT_FUNC("SetFalloff", "Sound_SetFalloff", "pif v", SoundSetFalloff),
        QEN_SCRIPT_FUNC("Play2D", "Sound_Play2D", "iib p", SoundPlay2D),
        QEN_SCRIPT_FUNC("Play3D", "Sound_Play3D", "iibfffzz p", SoundPlay3D),
        QEN_SCRIPT_FUNC("SetVolume", "Sound_SetVolume", "pf v", SoundSetVolume),
        QEN_SCRIPT_FUNC("SetTrueVolume", "Sound_SetTrueVolume", "pf v", SoundSetTrueVolume),
        QEN_SCRIPT_FUNC("GetVolume", "Sound_GetVolume", "p f", SoundGetVolume),
        QEN_SCRIPT_FUNC("Stop", "Sound_Stop", "p v", SoundStop),
        QEN_SCRIPT_FUNC("ToString", "Sound_ToString", "p s", SoundToString),
        QEN_SCRIPT_FUNC("SetHeartLevel", "Sound_SetHeartLevel", "f v", SoundSetHeartLevel),
    };
    RegisterScriptClassFuncs(L, "SoundObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
