// A null engine sound layer: the operations of the engine's voices, banks and streams that the sound system calls,
// over plain tables and with no device, checking what reaches them. A program compiles this file in place of the
// engine layer (its objects come before the audio library, whose engine members are then never taken): the
// sound-tables fuzz target, which aborts on a bad call, and the sound-system bench (a null device).
#include "tests/support/sound/null_sound_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_map_view.h"
#include "audio/soundsystem/sound_system.h"
#include "world/map.h"

NullSoundEngineRules g_NullSoundEngine;
SharedListener g_SharedListener;
StartRefusedHookFn StartRefusedHook = nullptr;
AudioPauseHookFn AudioPauseHook = nullptr;

namespace {

struct Voice {
    uint32_t handle;
    Sound3DParams params;
    float volume;
    int positional;
    int paused;
    float pitch;
};
struct Stream {
    uint32_t handle;
    Sound3DParams params;
    float volume;
    int paused;
    uint8_t generation;
};
// More voices than the engine's 128: a bench fills every list of the sound system at once.
constexpr int kNullVoices = 256;
Voice g_voices[kNullVoices] = {};
Stream g_streams[kStreamSlotCount] = {};

void Fail(const char* why) {
    if (!g_NullSoundEngine.checking) return;
    std::fprintf(stderr, "null sound engine: %s\n", why);
    std::abort();
}

void CheckFinite(const Sound3DParams& p) {
    if (!IsFinite3D(p)) Fail("a 3D value that is not finite");
}

void CheckVolume(float v) {
    if (!std::isfinite(v)) Fail("a volume that is not finite");
}

Voice* FindVoice(uint32_t h) {
    const int slot = int(h & 0xFFFF) - 1;
    return h && slot >= 0 && slot < kNullVoices && g_voices[slot].handle == h ? &g_voices[slot] : nullptr;
}

Stream* FindStream(uint32_t h) {
    const int slot = int(h & 0xFFFF) - 1;
    return h && slot >= 0 && slot < kStreamSlotCount && g_streams[slot].handle == h ? &g_streams[slot] : nullptr;
}

}  // namespace

void ResetNullSoundEngine() {
    std::memset(g_voices, 0, sizeof g_voices);
    for (Stream& s : g_streams) s.handle = 0;
}

int NullSoundEngineVoices() {
    int n = 0;
    for (const Voice& v : g_voices) n += v.handle ? 1 : 0;
    return n;
}

int NullSoundEngineVoiceHandles(uint32_t* out, int max) {
    int n = 0;
    for (const Voice& v : g_voices)
        if (v.handle && n < max) out[n++] = v.handle;
    return n;
}

int NullSoundEngineStreams() {
    int n = 0;
    for (const Stream& s : g_streams) n += s.handle ? 1 : 0;
    return n;
}

bool AudioEngineReady() { return false; }
uint64_t AudioMixedFrames() { return 0; }

uint32_t PlayVoice(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int, int32_t, int, float, int) {
    if (bank <= 0 || bank >= kNullBanks || sound < 0 || sound >= g_NullSoundEngine.bankSounds[bank])
        Fail("a bank sound the banks do not hold");
    if (bank <= 0 || bank >= kNullBanks || sound < 0 || sound >= g_NullSoundEngine.bankSounds[bank]) return 0;
    if (params) CheckFinite(*params);
    CheckVolume(volume);
    for (int i = 0; i < kNullVoices; ++i) {
        if (g_voices[i].handle) continue;
        const uint32_t h = uint32_t(i + 1) | uint32_t(bank) << 16 | uint32_t(sound & 0xFF) << 24;
        g_voices[i] = {h, params ? *params : Sound3DParams{}, volume, params ? 1 : 0, 0, 0.0f};
        return h;
    }
    return 0;
}

uint32_t PlayVoiceAt(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int reverb,
                     int32_t category, int pitch, int keep) {
    return PlayVoice(bank, sound, volume, params, reverb, category, pitch, 0.0f, keep);
}

// No value that is not finite reaches the reverb.
void SetReverbParameters(const float v[13], int, float wet, float dry) {
    for (int i = 0; i < 13; ++i)
        if (!std::isfinite(v[i])) Fail("a reverb value that is not finite");
    if (!std::isfinite(wet) || !std::isfinite(dry)) Fail("a reverb mix that is not finite");
}
void SetFearFilter1(float, float, float) {}
void SetFearFilter2(float, float, float) {}
void UnloadSoundBank(int32_t) {}

int StopVoice(uint32_t h) {
    if (Voice* v = FindVoice(h)) v->handle = 0;
    return 1;
}
void StopAllVoices() { std::memset(g_voices, 0, sizeof g_voices); }
int IsVoiceStopped(uint32_t h) { return FindVoice(h) ? 0 : 1; }
int SetVoiceVolume(uint32_t h, float volume) {
    CheckVolume(volume);
    Voice* v = FindVoice(h);
    if (!v) return 0;
    v->volume = volume;
    return 1;
}
float GetVoiceVolume(uint32_t h) {
    const Voice* v = FindVoice(h);
    return v ? v->volume : 0.0f;
}
float GetVoiceProgress(uint32_t h) { return FindVoice(h) ? 0.5f : -1.0f; }
float GetVoiceLength(uint32_t h) { return FindVoice(h) ? 1.0f : 0.0f; }
int PauseVoice(uint32_t h, int pause) {
    Voice* v = FindVoice(h);
    if (!v) return 0;
    v->paused = pause ? 1 : 0;
    return 1;
}
int SetVoicePitch(uint32_t h, float pitch) {
    if (!std::isfinite(pitch)) Fail("a pitch that is not finite");
    Voice* v = FindVoice(h);
    if (!v) return 0;
    v->pitch = pitch;
    return 1;
}
int NullSoundEngineVoicePaused(uint32_t h) {
    const Voice* v = FindVoice(h);
    return v ? v->paused : -1;
}
void PauseAllVoices(int) {}
int GetVoice3D(uint32_t h, Sound3DParams* out) {
    const Voice* v = FindVoice(h);
    if (!v || !v->positional) return 0;
    *out = v->params;
    return 1;
}
int SetVoice3D(uint32_t h, const Sound3DParams& params) {
    CheckFinite(params);
    Voice* v = FindVoice(h);
    if (!v || !v->positional) return 0;
    v->params = params;
    return 1;
}
DecodedVoiceHandle DecodeVoiceHandle(uint32_t h) {
    if (!h) return {-1, -1, -1};
    return {int32_t(h & 0xFFFF) - 1, int32_t((h >> 16) & 0xFF), int32_t(h >> 24)};
}
void UpdateVoicePlayback() {}
void UpdateVoices3D() {}
int SetCategoryCount(int32_t) { return 1; }
void SetCategoryVolume(int32_t, float volume) { CheckVolume(volume); }
void SetMinimumAudibleVolume(float) {}

int32_t LoadSoundBank(const char* name) {
    if (!name || std::strncmp(name, "sfx\\", 4) != 0) Fail("a bank outside \"sfx\\\"");
    // The water-sounds bank holds the sounds of the map's "WaterSounds" group, which is bound as its group's bank.
    if (const ZWMap* map = g_NullSoundEngine.map; map && std::strcmp(name, "sfx\\WaterSounds.mhw") == 0) {
        const int group = FindSoundGroup(*map, "WaterSounds");
        if (group >= 0 && group + 2 < kNullBanks && g_NullSoundEngine.bankSounds[group + 2] > 0) return group + 2;
    }
    return kNullInterfaceBank;
}

uint32_t PlayStream(const char* name, uint32_t handle, uint32_t, StreamCallback, const Sound3DParams* params, StreamCallback,
                    int32_t, float volume, int32_t streamId) {
    if (!name || std::strncmp(name, "sfx\\", 4) != 0 || std::strlen(name) >= kStreamNameChars)
        Fail("a stream path outside \"sfx\\\"");
    const ZWMap* map = g_NullSoundEngine.map;
    const bool fixed = uint32_t(streamId) >= 0xFFFF0001u && uint32_t(streamId) <= 0xFFFF0003u;
    if (map && !fixed) {
        const int group = int(uint32_t(streamId) >> 16), index = int(streamId & 0xFFFF);
        if (streamId < 0 || group >= SoundGroupCount(*map) || index >= SoundListCount(*map, group, 1))
            Fail("a stream id outside the groups");
    }
    if (params) CheckFinite(*params);
    CheckVolume(volume);
    if (Stream* s = FindStream(handle)) {
        s->params = params ? *params : Sound3DParams{};
        s->volume = volume;
        return handle;
    }
    for (int i = 0; i < kStreamSlotCount; ++i) {
        Stream& s = g_streams[i];
        if (s.handle) continue;
        ++s.generation;
        s.handle = uint32_t(i + 1) | uint32_t(s.generation) << 16;
        s.params = params ? *params : Sound3DParams{};
        s.volume = volume;
        s.paused = 0;
        return s.handle;
    }
    return 0;
}
uint32_t QueueNextStreamFile(uint32_t handle, const char* name) {
    if (!name || std::strncmp(name, "sfx\\", 4) != 0) Fail("a stream path outside \"sfx\\\"");
    return FindStream(handle) ? handle : 0;
}
int StopStream(uint32_t h) {
    if (Stream* s = FindStream(h)) s->handle = 0;
    return 1;
}
int IsStreamStopped(uint32_t h) { return FindStream(h) ? 0 : 1; }
int SetStreamVolume(uint32_t h, float volume) {
    CheckVolume(volume);
    Stream* s = FindStream(h);
    if (!s) return 0;
    s->volume = volume;
    return 1;
}
float GetStreamVolume(uint32_t h) {
    const Stream* s = FindStream(h);
    return s ? s->volume : 0.0f;
}
int PauseStream(uint32_t h, int pause) {
    Stream* s = FindStream(h);
    if (!s) return 0;
    s->paused = pause;
    return 1;
}
int IsStreamPaused(uint32_t h) {
    const Stream* s = FindStream(h);
    return s ? s->paused : 0;
}
int SetStream3D(uint32_t h, const Sound3DParams& params) {
    CheckFinite(params);
    Stream* s = FindStream(h);
    if (!s) return 0;
    s->params = params;
    return 1;
}
int GetStream3D(uint32_t h, Sound3DParams* out) {
    const Stream* s = FindStream(h);
    if (!s || s->params.outerRadius <= 0.0f) return 0;
    *out = s->params;
    return 1;
}
int32_t GetStreamId(uint32_t) { return -1; }
float GetStreamProgress(uint32_t h) { return FindStream(h) ? 0.5f : -1.0f; }
float GetStreamDuration(uint32_t h) { return FindStream(h) ? 1.0f : -1.0f; }
float GetStreamRemaining(uint32_t h) { return FindStream(h) ? 10.0f : -1.0f; }
void ResumeAllStreams() {
    for (Stream& s : g_streams) s.paused = 0;
}
int QueueListenerUpdate() { return 0; }
