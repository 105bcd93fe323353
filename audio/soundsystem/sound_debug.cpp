#include "audio/soundsystem/sound_debug.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_stream.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_system.h"
#include "world/sections/map_data_store.h"
#include "render/view.h"
#include "world/map.h"

namespace {

const char* const kStateNames[4] = {"idle", "running", "paused", "suspended"};

// The engine's distance curve: full within the inner radius, falling linearly to 0 at the outer radius.
float DistanceCurve(float distance, float inner, float outer) {
    const float r = inner > 0.0f ? inner : 1.0f;
    const float R = outer > r ? outer : r + 100.0f;
    if (distance <= r) return 1.0f;
    if (distance >= R) return 0.0f;
    return 1.0f - (distance - r) / (R - r);
}

const char* ScreenSide(const Vec3& at) {
    const Matrix4& v = CurrentView.view;
    const float x = at.x * v.m[0][0] + at.y * v.m[1][0] + at.z * v.m[2][0] + v.m[3][0];
    const float z = at.x * v.m[0][2] + at.y * v.m[1][2] + at.z * v.m[2][2] + v.m[3][2];
    if (!(z > CurrentView.nearDistance)) return "behind";
    const float tanX = std::tan(CurrentView.fieldOfView * 0.5f) * CurrentView.aspect;
    const float ndc = tanX > 0.0f ? x / (z * tanX) : 0.0f;
    if (ndc > 1.0f) return "off screen right";
    if (ndc < -1.0f) return "off screen left";
    return ndc >= 0.0f ? "screen right" : "screen left";
}

int SoundInfoCommand(const char* args, void*) {
    while (args && (*args == ' ' || *args == '\t')) ++args;
    if (args && args[0] == '?') {
        ConsolePrint("qenta.soundinfo: the sound system's state, listener, sounds, music and emitters\n");
        return 1;
    }
    ZWSoundSystem& s = SoundSystem();
    ZWMap* map = s.GetMap();
    ConsolePrint("Sound: state %s%s\n", kStateNames[s.GetState() & 3], map ? "" : " (no map)");
    const Vec3& l = s.GetListener().position;
    const ZWRect* rect = map ? map->GetRect(s.GetListenerRect()) : nullptr;
    ConsolePrint("Sound: listener region %d, rectangle %d (uid %u), at (%.0f, %.0f, %.0f)\n", s.GetListenerRegion(),
                 s.GetListenerRect(), rect ? rect->uid : 0u, l.x, l.y, l.z);
    ConsolePrint("Sound: %d cue instances, %d script sounds, %d interface voices, %d subtitles, %d named sounds\n",
                 s.CueInstances().Count(), s.ScriptSoundCount(), s.InterfaceVoiceCount(), s.Subtitles().Count(),
                 s.NamedSounds().Count());
    for (int slot = 1; slot <= kVoiceStreamSlots; ++slot) {
        const ZWVoiceStreamSlot& v = s.VoiceStream(slot);
        if (v.flags & kSlotActive)
            ConsolePrint("Sound: voice stream %d: flags 0x%x, volume %.2f, owner %d, progress %.2f\n", slot, v.flags, v.volume,
                         v.ownerKey, GetStreamProgress(v.handle));
    }
    const ZWMusicFields& m = s.Music();
    ConsolePrint("Sound: music state %d (next %d), slots %d and %d, fade mode %d, time %.1f, started %.1f, threat %.2f\n",
                 m.state, m.nextState, m.slotA, m.slotB, m.fadeMode, m.fadeTime, m.fadeStart, m.threat);
    for (int i = 0; map && i < EmitterCount(*map); ++i) {
        const ZWEmitterState* st = s.GetEmitterState(i);
        ZWEmitterView e;
        if (!st || !st->handle || !GetEmitter(*map, i, &e)) continue;
        Sound3DParams p = {};
        p.position = MakeVec3(e.position.x, e.position.y, e.position.z);
        p.innerRadius = e.innerRadius;
        p.outerRadius = e.outerRadius;
        const SoundPlacement at = PlaceSound(s, p, s.GetPlainCategoryVolume(1) * e.volume);
        ConsolePrint("Sound: emitter %u plays: gain %.2f, pan %.2f (%s)\n", e.uid, at.gain, at.pan, at.side);
    }
    s.PrintGameSoundInfo();
    return 1;
}

KSLConsoleCallback g_soundInfo("qenta.soundinfo", SoundInfoCommand);

}  // namespace

SoundPlacement PlaceSound(const ZWSoundSystem& system, const Sound3DParams& params, float startGain) {
    const Vec3 to = Vec3Sub(params.position, system.GetListener().position);
    const float distance = Vec3Length(to);
    SoundPlacement out;
    out.gain = startGain * DistanceCurve(distance, params.innerRadius, params.outerRadius);
    out.pan = distance > 0.0f ? Vec3Dot(Vec3Scale(to, 1.0f / distance), system.ListenerRight()) : 0.0f;
    out.side = ScreenSide(params.position);
    return out;
}

namespace {

// A clear side (|pan| at least 0.5), else the one given.
int SideOf(float pan, int otherwise) { return pan >= 0.5f ? 1 : (pan <= -0.5f ? -1 : otherwise); }

}  // namespace

int ReportEmitterStart(const ZWSoundSystem& system, const ZWEmitterView& emitter, const Sound3DParams& params, float gain) {
    const SoundPlacement at = PlaceSound(system, params, gain);
    ConsolePrint("Sound: emitter %u starts: gain %.2f, pan %.2f (%s), output frame %llu\n", emitter.uid, at.gain, at.pan,
                 at.side, static_cast<unsigned long long>(AudioMixedFrames()));
    return SideOf(at.pan, 0);
}

int ReportEmitterTurn(const ZWSoundSystem& system, const ZWEmitterView& emitter, const Sound3DParams& params, float gain,
                      int side) {
    const SoundPlacement at = PlaceSound(system, params, gain);
    const int now = SideOf(at.pan, side);
    if (now != side) ConsolePrint("Sound: emitter %u turns: gain %.2f, pan %.2f (%s)\n", emitter.uid, at.gain, at.pan, at.side);
    return now;
}

int RegisterSoundInfoCommand() { return RegisterConsoleHandler(&g_soundInfo); }

const char* ZWSoundSystem::GetDuckingDebugText() {
    if (!m_map) return "";
    ScopedLock lock(m_generalLock);
    const int water = FindDuckingCategory("Water");
    const ZWDuckingFade* fade = m_duckingFades.At(water);
    if (water < 0 || !fade) {
        std::snprintf(m_debugText, sizeof m_debugText, "Ducking Cat: Water Not found\n");
        return m_debugText;
    }
    const ZWDuckingCategory* active = GetDuckingCategory(*m_map, m_activeDucking);
    if (!active) {
        std::snprintf(m_debugText, sizeof m_debugText, "Ducking Cat: %d:Not Active.  Water Vol: %2.2f\n", -1, fade->current);
        return m_debugText;
    }
    const char* sound = "FileName not found";
    ZWSoundRef s;
    if (const ZWDuckingEntry* e = m_duckingList.At(0)) {
        if (e->priority & 1) {
            if (ResolveSound(*m_map, GetStreamId(e->handle), &s, 1)) sound = s.name;
        } else {
            const DecodedVoiceHandle v = DecodeVoiceHandle(e->handle);
            for (int g = 0; g < SoundGroupCount(*m_map); ++g)
                if (int32_t(m_map->m_soundGroups[g].bankHandle) == v.bank && v.bank > 0) {
                    const int entry = ExpandSoundIndex(v.sound, m_map->m_mapDataStore->sounds[g][0]);
                    sound = GetSoundFileNameText(*m_map, g, entry);
                    break;
                }
        }
    }
    char name[33];
    std::memcpy(name, active->name, 32);
    name[32] = 0;
    std::snprintf(m_debugText, sizeof m_debugText, "Ducking Cat: %d:%s[%s].  Water Vol: %2.2f\n", m_activeDucking, name, sound,
                  fade->current);
    return m_debugText;
}
