// The audio engine, the pool of source voices, the voice slots and their handles.
#include "audio/engine/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/registry.h"
#include "audio/engine/audio_engine_internal.h"
#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"

AudioEngineGlobals g_Audio;
StartRefusedHookFn StartRefusedHook = nullptr;
AudioPauseHookFn AudioPauseHook = nullptr;

CriticalSection AudioEngineLock;
CriticalSection VoiceSlotLock;
CriticalSection VoicePoolLock;
CriticalSection VoiceCreateLock;
CriticalSection ListenerLock;

namespace {

// Pool class flags.
constexpr uint32_t kPoolInUse = 0x1;
constexpr uint32_t kPoolStereo = 0x2;
constexpr uint32_t kPoolPitch = 0x4;
constexpr uint32_t kPoolReverb = 0x10;
constexpr uint32_t kPoolRestTicks = 5;

// VoiceSlotInfo flags.
constexpr uint32_t kInfoPositional = 0x1;
constexpr uint32_t kInfoReverb = 0x2;
constexpr uint32_t kInfoPitch = 0x4;
constexpr uint32_t kInfoPaused = 0x8;
constexpr uint32_t kInfoKeep = 0x10;

constexpr int32_t kHandleFree = -1;
constexpr int32_t kHandleReserved = -2;

struct PoolVoiceEntry {
    uint32_t classFlags;
    uint32_t releaseTick;
    AudioVoice* voice;
};

struct VoiceSlot {
    AudioVoice* voice;
    int32_t poolIndex;
    Positional3D position;
};

struct VoiceSlotInfo {
    float volume;
    float ratio;
    int32_t category;
    std::atomic<int32_t> handle;
    uint32_t flags;
    float transmission[4];  // TransmissionAPOParams order
    uint32_t buffersQueued;
    uint64_t samplesPlayed;
};

struct PoolClassRow {
    int count;
    uint32_t channels;
    uint32_t classFlags;
    uint32_t voiceFlags;
};

// Entries in order: 32 + 32 + 24 + 24 mono, 4 x 4 stereo.
const PoolClassRow kPoolRows[] = {
    {32, 1, 0, kAudioVoiceNoSrc | kAudioVoiceUseFilter},
    {32, 1, kPoolReverb, kAudioVoiceNoSrc | kAudioVoiceUseFilter},
    {24, 1, kPoolPitch, kAudioVoiceUseFilter},
    {24, 1, kPoolPitch | kPoolReverb, kAudioVoiceUseFilter},
    {4, 2, kPoolStereo, kAudioVoiceNoSrc | kAudioVoiceUseFilter},
    {4, 2, kPoolStereo | kPoolReverb, kAudioVoiceNoSrc | kAudioVoiceUseFilter},
    {4, 2, kPoolStereo | kPoolPitch | kPoolReverb, kAudioVoiceUseFilter},
    {4, 2, kPoolStereo | kPoolPitch, kAudioVoiceUseFilter},
};

PoolVoiceEntry* g_Pool = nullptr;
VoiceSlot* g_Slots = nullptr;
VoiceSlotInfo* g_Infos = nullptr;
uint8_t g_PlaybackPass = 0;
uint8_t g_Update3DPass = 0;

AudioCurvePoint g_LfePoints[3] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
AudioCurvePoint g_ReverbPoints[3] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
AudioCurve g_LfeCurve = {g_LfePoints, 3};
AudioCurve g_ReverbCurve = {g_ReverbPoints, 3};

AudioWaveFormat PoolFormat(uint32_t channels) {
    AudioWaveFormat f = {};
    f.formatTag = kWaveFormatAdpcm;
    f.channels = uint16_t(channels);
    f.sampleRate = kAudioSampleRate;
    f.avgBytesPerSec = channels == 1 ? 26252 : 52500;
    f.blockAlign = uint16_t(70 * channels);
    f.bitsPerSample = 4;
    f.samplesPerBlock = 128;
    return f;
}

float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool NullHandle(uint32_t h) { return h == 0 || h == 0xFFFFFFFFu || h == 0xFFFFFFFEu; }

// The slot of a valid handle, or -1.
int ValidSlot(uint32_t handle) {
    if (NullHandle(handle) || !g_Infos) return -1;
    int slot = int(handle & 0xFFFF) - 1;
    int bank = int((handle >> 16) & 0xFF);
    if (slot < 0 || slot >= kVoiceSlotCount || bank == 0 || bank > SoundBankCount()) return -1;
    if (uint32_t(g_Infos[slot].handle.load()) != handle) return -1;
    return slot;
}

// A handle whose bank byte names a loaded bank, whatever its slot field holds.
bool ValidBankByte(uint32_t handle) {
    if (NullHandle(handle)) return false;
    int bank = int((handle >> 16) & 0xFF);
    return bank != 0 && bank <= SoundBankCount();
}

// One MS-ADPCM block of silence of either pool format (predictor 0, every sample and nibble 0).
const uint8_t kSilentBlock[140] = {};

void ReleasePoolVoice(int poolIndex) {
    if (poolIndex < 0 || poolIndex >= kPoolVoiceCount || !g_Pool) return;
    ScopedLock lock(VoicePoolLock);
    PoolVoiceEntry& e = g_Pool[poolIndex];
    e.voice->Stop();
    e.voice->FlushBuffers();
    // A stopped voice keeps the last samples it decoded and plays them first when it starts again: its next sound
    // would begin with a click of this one's level. A block of silence played unheard while it rests leaves
    // silence there (its next start sets its volume).
    e.voice->SetVolume(0.0f);
    // A pitched voice's next sound starts at the ratio it is asked for, not at the last one's pitch or Doppler.
    if (e.classFlags & kPoolPitch) e.voice->SetFrequencyRatio(1.0f);
    AudioBufferDesc silence = {};
    silence.flags = kAudioEndOfStream;
    silence.bytes = (e.classFlags & kPoolStereo) ? 140u : 70u;
    silence.data = kSilentBlock;
    if (e.voice->SubmitBuffer(silence)) e.voice->Start();
    if (!(e.classFlags & kPoolStereo)) ClearChainEffects(e.voice);
    e.classFlags &= ~kPoolInUse;
    e.releaseTick = TimerTickCount.load();
}

// Five ticks must pass after a release (the difference survives the tick counter's wrap).
bool Rested(const PoolVoiceEntry& e, uint32_t now) { return int32_t(now - e.releaseTick) > int32_t(kPoolRestTicks); }

int AcquirePoolVoice(uint32_t wanted) {
    ScopedLock lock(VoicePoolLock);
    uint32_t now = TimerTickCount.load();
    for (int i = 0; i < kPoolVoiceCount; ++i) {
        PoolVoiceEntry& e = g_Pool[i];
        if (e.classFlags == wanted && Rested(e, now)) {
            e.classFlags |= kPoolInUse;
            return i;
        }
    }
    for (int i = 0; i < kPoolVoiceCount; ++i) {
        PoolVoiceEntry& e = g_Pool[i];
        if ((e.classFlags & ~kPoolReverb) == (wanted & ~kPoolReverb) && Rested(e, now)) {
            // With reverb: sends to the mastering and the reverb voice; else the default output.
            AudioSend sends[2];
            const bool reverb = (wanted & kPoolReverb) != 0;
            if (reverb) BuildSends(1, sends);
            if (!e.voice->SetOutputs(sends, reverb ? 2 : 0)) continue;
            e.classFlags = wanted | kPoolInUse;
            return i;
        }
    }
    return -1;
}

// Stops the slot's voice, gives it back and clears the slot. Runs under the slot lock.
void ReclaimSlot(int slot) {
    VoiceSlot& s = g_Slots[slot];
    VoiceSlotInfo& info = g_Infos[slot];
    if (s.voice) ReleasePoolVoice(s.poolIndex);
    s.voice = nullptr;
    s.poolIndex = -1;
    info.flags = 0;
    info.category = -1;
    std::memset(info.transmission, 0, sizeof(info.transmission));
    info.buffersQueued = 0;
    info.samplesPlayed = 0;
    info.handle.store(kHandleFree);
}

int AllocVoiceSlot() {
    ScopedLock lock(VoiceSlotLock);
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        VoiceSlot& s = g_Slots[i];
        VoiceSlotInfo& info = g_Infos[i];
        if (s.voice && info.handle.load() >= 0 && info.buffersQueued == 0) {
            ReclaimSlot(i);
            info.handle.store(kHandleReserved);
            return i;
        }
        if (!s.voice && info.handle.load() == kHandleFree) {
            info.handle.store(kHandleReserved);
            return i;
        }
    }
    return -1;
}

// Output matrix of one source channel to the mastering voice from two levels.
int SetMasterLevels(AudioVoice* voice, const float* stereo, bool ramped = false) {
    float levels[kMaxOutputChannels] = {};
    levels[0] = stereo[0];
    if (g_Audio.masterChannels > 1) levels[1] = stereo[1];
    return voice->SetOutputMatrix(g_Audio.master, 1, g_Audio.masterChannels, levels, ramped);
}

int StartVoice(SoundBank* bank, int32_t sound, float volume, const Sound3DParams* params, int reverb, int32_t category,
               int pitch, int slot, float startFraction, int keep) {
    if (!bank || bank->loading.load() || !bank->marker || sound < 0 || uint32_t(sound) >= bank->soundCount) return 0;
    const uint8_t* format = bank->format[sound];
    uint32_t channels = uint32_t(format[2]) | (uint32_t(format[3]) << 8);
    bool stereo = channels >= 2;
    if (stereo && (params || reverb)) {
        if (StartRefusedHook) StartRefusedHook(bank->bankId, sound);
        return 0;
    }
    VoiceSlot& s = g_Slots[slot];
    VoiceSlotInfo& info = g_Infos[slot];
    info.volume = volume;
    info.ratio = 1.0f;
    info.flags = 0;
    std::memset(info.transmission, 0, sizeof(info.transmission));
    info.buffersQueued = 0;
    info.samplesPlayed = 0;
    if (keep) info.flags |= kInfoKeep;
    else if (volume <= g_Audio.minimumAudible) return 0;
    if (reverb) info.flags |= kInfoReverb;
    if (pitch) info.flags |= kInfoPitch;
    info.category = g_Audio.categoryCount > 0 ? category : -1;
    if (params) {
        if (!BuildPositional(*params, &s.position)) return 0;
        info.flags |= kInfoPositional;
    }
    uint32_t wanted = (pitch ? kPoolPitch : 0) | (stereo ? kPoolStereo : 0) | (reverb ? kPoolReverb : 0);
    int poolIndex = AcquirePoolVoice(wanted);
    if (poolIndex < 0) return 0;
    AudioVoice* voice = g_Pool[poolIndex].voice;
    bool ok = true;
    if (params) {
        ApplyChainEffects(voice, *params, info.transmission);
        AudioListener3D listener;
        CopyListener(&listener);
        ok = ApplyPositional(voice, s.position, listener, pitch, info.ratio, reverb, 1) != 0;
    } else if (!stereo) {
        const float both[2] = {1.0f, 1.0f};
        ok = SetMasterLevels(voice, both) != 0;
        AudioFilter filter = {kAudioLowPass, 1.0f, 1.0f};
        ok = ok && voice->SetFilter(filter);
        if (ok && reverb) {
            float one = 1.0f;
            ok = voice->SetOutputMatrix(g_Audio.reverbVoice, 1, 1, &one) != 0;
        }
    }
    if (ok && startFraction != 0.0f) ok = false;
    if (ok) {
        AudioBufferDesc b = {};
        b.flags = kAudioEndOfStream;
        b.bytes = bank->dataSize[sound];
        b.data = bank->data[sound];
        b.loopCount = SoundLoops(bank, uint32_t(sound)) ? kAudioLoopInfinite : 0;
        b.context = reinterpret_cast<void*>(uintptr_t(sound));
        ok = voice->SubmitBuffer(b) != 0;
    }
    ok = ok && voice->Start();
    if (!ok) {
        ReleasePoolVoice(poolIndex);
        return 0;
    }
    voice->SetVolume(volume * CategoryGain(info.category));
    s.voice = voice;
    s.poolIndex = poolIndex;
    info.buffersQueued = 1;
    info.samplesPlayed = 0;
    return 1;
}

// State query shared by both update passes; false when the slot finished and was reclaimed.
bool RefreshSlot(int i) {
    VoiceSlot& s = g_Slots[i];
    VoiceSlotInfo& info = g_Infos[i];
    AudioVoiceState st;
    s.voice->GetState(&st);
    if (st.buffersQueued == 0) {
        ReclaimSlot(i);
        return false;
    }
    info.buffersQueued = st.buffersQueued;
    info.samplesPlayed = st.samplesPlayed;
    return true;
}

float PitchRatio(float p) { return p >= 0.0f ? p + 1.0f : std::pow(2.0f, p); }

}  // namespace

// --- Shared helpers ----------------------------------------------------------------------------

AudioVector3 ToAudioAxes(const Vec3& v) { return {v.x / 100.0f, -v.z / 100.0f, v.y / 100.0f}; }
Vec3 FromAudioAxes(const AudioVector3& v) { return {v.x * 100.0f, v.z * 100.0f, -v.y * 100.0f, 0.0f}; }

float CategoryGain(int32_t category) { return category < 0 ? 1.0f : GetCategoryVolume(category); }

// Plain sends: no send filter is ever set, and the audio library runs a send's filter over the whole buffer of the
// voice it feeds, not over this voice's share of it. Its default filter delays by one sample: every voice started or
// ended would shift the sound of each voice mixed into that buffer before it by a sample, a click at a pass start.
uint32_t BuildSends(int reverb, AudioSend sends[2]) {
    sends[0] = {0, g_Audio.master};
    if (!reverb) return 1;
    sends[1] = {0, g_Audio.reverbVoice};
    return 2;
}

int BuildPositional(const Sound3DParams& params, Positional3D* p) {
    float r = params.innerRadius / 100.0f;
    if (r == 0.0f) r = 0.01f;
    float R = params.outerRadius / 100.0f;
    if (R <= r) R = r + 1.0f;
    if (R <= 0.0f) return 0;
    p->curvePoints[0] = {0.0f, 1.0f};
    p->curvePoints[1] = {r / R, 1.0f};
    p->curvePoints[2] = {1.0f, 0.0f};
    p->volumeCurve = {p->curvePoints, 3};
    p->cone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    p->azimuth = 0.0f;
    AudioEmitter3D& e = p->emitter;
    std::memset(&e, 0, sizeof(e));
    e.cone = &p->cone;
    e.front = {0.0f, 0.0f, 1.0f};
    e.top = {0.0f, 1.0f, 0.0f};
    e.position = ToAudioAxes(params.position);
    e.velocity = ToAudioAxes(params.velocity);
    e.innerRadius = r;
    e.innerRadiusAngle = kPi / 4.0f;
    e.channelCount = 1;
    e.channelRadius = 1.0f;
    e.channelAzimuths = &p->azimuth;
    e.volumeCurve = &p->volumeCurve;
    e.lfeCurve = &g_LfeCurve;
    e.reverbCurve = &g_ReverbCurve;
    e.curveDistanceScaler = R;
    e.dopplerScaler = 1.0f;
    return 1;
}

int RebuildPositional(const Sound3DParams& params, Positional3D* p) {
    Positional3D rebuilt;
    if (!BuildPositional(params, &rebuilt)) return 0;
    return BuildPositional(params, p);
}

void ReadPositional(const Positional3D& p, Sound3DParams* out) {
    out->position = FromAudioAxes(p.emitter.position);
    out->velocity = FromAudioAxes(p.emitter.velocity);
    out->innerRadius = p.emitter.innerRadius * 100.0f;
    out->outerRadius = p.emitter.curveDistanceScaler * 100.0f;
}

bool PlacementChanged(const Sound3DParams& a, const Sound3DParams& b) {
    return std::memcmp(&a.position, &b.position, sizeof(Vec3)) != 0 ||
           std::memcmp(&a.velocity, &b.velocity, sizeof(Vec3)) != 0 || a.innerRadius != b.innerRadius ||
           a.outerRadius != b.outerRadius;
}

void ApplyChainEffects(AudioVoice* voice, const Sound3DParams& params, float kept[4]) {
    TransmissionAPOParams t = {params.lowFrequency, params.highFrequency, params.lowGain, params.highGain};
    TransmissionAPOParams zero = {};
    bool transmit = (params.effectFlags & kSoundTransmission) != 0;
    voice->SetEffectParameters(0, transmit ? &t : &zero, sizeof(t));
    if (transmit) voice->EnableEffect(0); else voice->DisableEffect(0);
    kept[0] = t.lowFrequency;
    kept[1] = t.highFrequency;
    kept[2] = t.lowGain;
    kept[3] = t.highGain;
    for (uint32_t k = 0; k < 2; ++k) {
        bool on = (params.effectFlags & (k == 0 ? kSoundFearFilter1 : kSoundFearFilter2)) != 0;
        FearAPOParams none = {};
        voice->SetEffectParameters(1 + k, on ? &g_Audio.fear[k] : &none, sizeof(FearAPOParams));
        if (on) voice->EnableEffect(1 + k); else voice->DisableEffect(1 + k);
    }
}

void ClearChainEffects(AudioVoice* voice) {
    TransmissionAPOParams t = {};
    FearAPOParams f = {};
    voice->SetEffectParameters(0, &t, sizeof(t));
    voice->SetEffectParameters(1, &f, sizeof(f));
    voice->SetEffectParameters(2, &f, sizeof(f));
    for (uint32_t k = 0; k < 3; ++k) voice->DisableEffect(k);
}

int ApplyPositional(AudioVoice* voice, Positional3D& p, const AudioListener3D& listener, int pitch, float ratio,
                    int reverb, int applyFilter, bool ramped) {
    float matrix[kPositionChannels] = {};
    float delays[kPositionChannels] = {};
    AudioDsp3D dsp = {};
    dsp.matrix = matrix;
    dsp.delays = delays;
    dsp.srcChannels = 1;
    dsp.dstChannels = kPositionChannels;
    uint32_t flags = kAudio3DMatrix | kAudio3DLpfDirect | kAudio3DReverb | kAudio3DDoppler;
    if (g_Audio.redirectToLfe) flags |= kAudio3DRedirectToLfe;
    g_Audio.positioner.Calculate(listener, p.emitter, flags, &dsp);
    int ok = 1;
    if (pitch) ok &= voice->SetFrequencyRatio(Clampf(ratio * dsp.dopplerFactor, kAudioMinFrequencyRatio, kAudioMaxFrequencyRatio));
    ok &= SetMasterLevels(voice, matrix, ramped);
    if (reverb) ok &= voice->SetOutputMatrix(g_Audio.reverbVoice, 1, 1, &dsp.reverbLevel, ramped);
    if (applyFilter) {
        AudioFilter f = {kAudioLowPass, 2.0f * std::sin(dsp.lpfDirect * kPi / 6.0f), 1.0f};
        ok &= voice->SetFilter(f);
    }
    return ok;
}

void CopyListener(AudioListener3D* out) {
    ScopedLock lock(ListenerLock);
    *out = g_Audio.listener;
}

namespace {

// Normalises v; false (v unchanged) when it is unusable.
bool Normalise(AudioVector3& v) {
    float sum = v.x + v.y + v.z;
    float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!std::isfinite(sum) || len2 <= 1e-8f) return false;
    float inv = 1.0f / std::sqrt(len2);
    v = {v.x * inv, v.y * inv, v.z * inv};
    return true;
}

AudioVector3 Cross(const AudioVector3& a, const AudioVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

void WriteListener(const ListenerDesc& desc, int initial) {
    AudioVector3 f = ToAudioAxes(desc.front);
    AudioVector3 t = ToAudioAxes(desc.top);
    if (!Normalise(f)) f = {1.0f, 0.0f, 0.0f};
    if (!Normalise(t)) t = {0.0f, 0.0f, -1.0f};
    AudioVector3 r = Cross(t, f);
    Normalise(r);
    AudioListener3D l = {};
    l.front = f;
    l.top = Cross(f, r);
    l.position = ToAudioAxes(desc.position);
    l.velocity = ToAudioAxes(desc.velocity);
    if (initial) {
        g_Audio.listenerCone = {5.0f * kPi / 6.0f, 11.0f * kPi / 6.0f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
        l.cone = &g_Audio.listenerCone;
        g_Audio.listener = l;
        return;
    }
    ScopedLock lock(ListenerLock);
    l.cone = g_Audio.listener.cone;
    g_Audio.listener = l;
}

int MakeMonoChain(AudioEffectSlot slots[3]) {
    TransmissionAPO* t = nullptr;
    FearAPO* f1 = nullptr;
    FearAPO* f2 = nullptr;
    int ok = CreateTransmissionEffect(&t);
    ok &= CreateFearEffect(&f1);
    ok &= CreateFearEffect(&f2);
    slots[0] = {t->Object(), 0, 1};
    slots[1] = {f1->Object(), 0, 1};
    slots[2] = {f2->Object(), 0, 1};
    if (!ok) {
        ReleaseChainReferences(slots);
        return 0;
    }
    return 1;
}

void ReleaseChainReferences(AudioEffectSlot slots[3]) {
    for (int i = 0; i < 3; ++i) {
        ReleaseEffectObject(slots[i].effect);
        slots[i].effect = nullptr;
    }
}

// --- Start-up ----------------------------------------------------------------------------------

namespace {

uint32_t ChooseDevice(AudioSystem* system) {
    uint32_t count = system->DeviceCount();
    if (AUDIODEVICE != -1 && AUDIODEVICE >= 0 && uint32_t(AUDIODEVICE) < count) return uint32_t(AUDIODEVICE);
    AudioDeviceInfo info;
    for (uint32_t i = 0; i < count; ++i)
        if (system->GetDeviceInfo(i, &info) && (info.role & kAudioRoleDefaultGame)) return i;
    uint32_t best = 0, bestChannels = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (system->GetDeviceInfo(i, &info) && info.channels > bestChannels) {
            best = i;
            bestChannels = info.channels;
        }
    return best;
}

void FailStart(const char* what) { ConsolePrint("Audio: %s; the game runs without sound\n", what); }

const float kUnderwaterPreset[13] = {0.0f,  -1000.0f, -4000.0f, 0.0f,  1.49f,  0.10f, -449.0f,
                                     0.007f, 1700.0f,  0.011f,   100.0f, 100.0f, 5000.0f};

}  // namespace

int InitAudioEngine() {
    AudioTaskList();
    ScopedLock engine(AudioEngineLock);
    if (g_Audio.ready.load()) return 1;
    if (g_Audio.system) return 0;  // a failed start is not retried
    AudioSystem* system = AudioSystem::Create();
    if (!system) {
        FailStart("no audio engine");
        return 0;
    }
    g_Audio.system = system;
    uint32_t device = ChooseDevice(system);
    AudioDeviceInfo info = {};
    system->GetDeviceInfo(device, &info);
    if (info.channels > uint32_t(kMaxOutputChannels)) {
        FailStart("the output device has more than 8 channels");
        system->Release();
        g_Audio.system = nullptr;
        return 0;
    }
    g_Audio.master = system->CreateMasteringVoice(info.channels, kAudioSampleRate, device);
    if (!g_Audio.master) {
        FailStart("no mastering voice");
        return 0;
    }
    g_Audio.masterChannels = g_Audio.master->InputChannels();
    if (g_Audio.masterChannels < 1 || g_Audio.masterChannels > uint32_t(kMaxOutputChannels)) {
        FailStart("the mastering voice has an unusable channel count");
        return 0;
    }
    AudioEffectObject* reverb = CreateReverbEffect();
    if (!reverb) {
        FailStart("no reverb effect");
        return 0;
    }
    AudioEffectSlot reverbSlot = {reverb, 0, 1};  // starts disabled
    AudioSend toMaster = {0, g_Audio.master};
    g_Audio.reverbVoice = system->CreateSubmixVoice(1, kAudioSampleRate, 0, &toMaster, 1, &reverbSlot, 1);
    ReleaseEffectObject(reverb);
    if (!g_Audio.reverbVoice) {
        FailStart("no reverb voice");
        return 0;
    }
    std::memcpy(&g_Audio.reverb.i3dl2, kUnderwaterPreset, sizeof(g_Audio.reverb.i3dl2));
    g_Audio.reverb.i3dl2.room = -1000;
    g_Audio.reverb.i3dl2.roomHF = -4000;
    g_Audio.reverb.i3dl2.reflections = -449;
    g_Audio.reverb.i3dl2.reverb = 1700;
    g_Audio.reverb.enable = 0;
    g_Audio.reverb.balance[0] = g_Audio.reverb.balance[1] = 1.0f;
    AudioReverbParameters native;
    ReverbConvertI3DL2ToNative(g_Audio.reverb.i3dl2, &native);
    g_Audio.reverbVoice->SetEffectParameters(0, &native, sizeof(native));
    g_Audio.reverbVoice->DisableEffect(0);

    g_Audio.positioner.Initialize(kSpeakerStereo, 343.5f);
    ListenerDesc start = {};
    start.front = {0.0f, 1.0f, 0.0f, 0.0f};
    start.top = {0.0f, 0.0f, -1.0f, 0.0f};
    WriteListener(start, 1);
    g_Audio.redirectToLfe = (info.channelMask & kSpeakerLowFrequency) != 0;
    std::memset(g_Audio.fear, 0, sizeof(g_Audio.fear));
    ClearPendingHandles();

    g_Pool = new PoolVoiceEntry[kPoolVoiceCount]();
    int entry = 0;
    for (const PoolClassRow& row : kPoolRows) {
        for (int k = 0; k < row.count; ++k, ++entry) {
            AudioSend sends[2];
            uint32_t sendCount = BuildSends((row.classFlags & kPoolReverb) != 0, sends);
            AudioEffectSlot chain[3] = {};
            bool mono = row.channels == 1;
            if (mono && !MakeMonoChain(chain)) {
                FailStart("the voice effects could not be made");
                return 0;
            }
            AudioVoice* v = system->CreateSourceVoice(PoolFormat(row.channels), row.voiceFlags, 2.0f, nullptr, sends,
                                                      sendCount, chain, mono ? 3 : 0);
            if (mono) ReleaseChainReferences(chain);
            if (!v) {
                FailStart("a pool voice could not be made");
                return 0;
            }
            g_Pool[entry] = {row.classFlags, 0, v};
        }
    }
    // New voices count as rested.
    uint32_t now = TimerTickCount.load();
    for (int i = 0; i < kPoolVoiceCount; ++i) g_Pool[i].releaseTick = now - kPoolRestTicks - 1;

    g_Slots = new VoiceSlot[kVoiceSlotCount]();
    g_Infos = new VoiceSlotInfo[kVoiceSlotCount]();
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        g_Slots[i].poolIndex = -1;
        g_Infos[i].handle.store(kHandleFree);
        g_Infos[i].category = -1;
        g_Infos[i].ratio = 1.0f;
    }
    InitDeferredVoices();
    // Registered after the stream slots were made, so it runs before they are destroyed.
    std::atexit(CloseStreamsAtExit);
    g_Audio.ready.store(1);
    return 1;
}

bool AudioEngineReady() { return g_Audio.ready.load() != 0; }

uint64_t AudioMixedFrames() { return AudioEngineReady() && g_Audio.system ? g_Audio.system->MixedFrames() : 0; }

// --- Voices ------------------------------------------------------------------------------------

uint32_t PlayVoice(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int reverb, int32_t category,
                   int pitch, float startFraction, int keep) {
    if (bank <= 0 || bank > SoundBankCount() || sound == -1 || !g_Infos) return 0;
    if (sound < 0 || sound > 255) return 0;
    int slot = AllocVoiceSlot();
    if (slot < 0) return 0;
    if (!StartVoice(GetSoundBank(bank), sound, volume, params, reverb, category, pitch, slot, startFraction, keep)) {
        g_Infos[slot].handle.store(kHandleFree);
        return 0;
    }
    uint32_t handle = uint32_t(slot + 1) | (uint32_t(bank) << 16) | (uint32_t(sound) << 24);
    g_Infos[slot].handle.store(int32_t(handle));
    return handle;
}

uint32_t PlayVoiceAt(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int reverb, int32_t category,
                     int pitch, int keep) {
    return PlayVoice(bank, sound, volume, params, reverb, category, pitch, 0.0f, keep);
}

int StopVoice(uint32_t handle) {
    if (!ValidBankByte(handle)) return 0;
    if (!g_Infos) return 1;
    ScopedLock lock(VoiceSlotLock);
    int slot = ValidSlot(handle);
    if (slot >= 0 && g_Slots[slot].voice) ReclaimSlot(slot);
    return 1;
}

namespace {

void StopWhere(bool (*match)(uint32_t handle, int32_t arg), int32_t arg) {
    if (!g_Infos) return;
    ScopedLock lock(VoiceSlotLock);
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        int32_t h = g_Infos[i].handle.load();
        if (h < 0 || !g_Slots[i].voice) continue;
        if (match(uint32_t(h), arg)) ReclaimSlot(i);
    }
}

}  // namespace

void StopAllVoices() {
    StopWhere([](uint32_t h, int32_t) {
        SoundBank* b = GetSoundBank(int32_t((h >> 16) & 0xFF));
        return !b || !(b->flags & kBankKeepOnStopAll);
    }, 0);
}

void StopBankVoices(int32_t bank) {
    StopWhere([](uint32_t h, int32_t b) { return int32_t((h >> 16) & 0xFF) == b; }, bank);
}

int IsVoiceStopped(uint32_t handle) {
    int slot = ValidSlot(handle);
    if (slot < 0 || !g_Slots[slot].voice) return 1;
    return g_Infos[slot].buffersQueued == 0 ? 1 : 0;
}

int SetVoiceVolume(uint32_t handle, float volume) {
    int slot = ValidSlot(handle);
    if (slot < 0) return 0;
    if (!(g_Infos[slot].flags & kInfoKeep) && volume <= g_Audio.minimumAudible) return StopVoice(handle);
    g_Infos[slot].volume = volume;
    return 1;
}

float GetVoiceVolume(uint32_t handle) {
    int slot = ValidSlot(handle);
    return slot < 0 ? 0.0f : g_Infos[slot].volume;
}

int SetVoicePitch(uint32_t handle, float pitch) {
    int slot = ValidSlot(handle);
    if (slot < 0 || !g_Slots[slot].voice || !(g_Infos[slot].flags & kInfoPitch)) return 0;
    float ratio = PitchRatio(pitch);
    g_Infos[slot].ratio = ratio;
    return g_Slots[slot].voice->SetFrequencyRatio(ratio);
}

int SetVoicePitchRatio(uint32_t ratio, uint32_t handle) {
    const float r = float(ratio ? ratio : 0x10000u) * (1.0f / 65536.0f);
    // SetVoicePitch reads a pitch p >= 0 as the ratio 1 + p and one below 0 as octaves, so a ratio of 1 or more
    // goes as r - 1 (as octaves it would play too high: 1.375 would sound at 1.459).
    return SetVoicePitch(handle, r >= 1.0f ? r - 1.0f : std::log2(r));
}

float GetVoiceFrequencyRatio(uint32_t handle) {
    const int slot = ValidSlot(handle);
    return slot < 0 || !g_Slots[slot].voice ? 0.0f : g_Infos[slot].ratio;
}

float GetVoiceProgress(uint32_t handle) {
    int slot = ValidSlot(handle);
    if (slot < 0 || !g_Slots[slot].voice || g_Infos[slot].buffersQueued == 0) return 1.0f;
    SoundBank* bank = GetSoundBank(int32_t((handle >> 16) & 0xFF));
    uint32_t sound = handle >> 24;
    if (!bank || sound >= bank->soundCount) return 1.0f;
    const uint8_t* f = bank->format[sound];
    uint32_t channels = uint32_t(f[2]) | (uint32_t(f[3]) << 8);
    uint32_t bits = uint32_t(f[14]) | (uint32_t(f[15]) << 8);
    if (channels == 0 || bits == 0) return 1.0f;
    double total = double(bank->dataSize[sound]) * 8.0 / double(bits * channels);
    return total > 0.0 ? float(double(g_Infos[slot].samplesPlayed) / total) : 1.0f;
}

float GetVoiceLength(uint32_t handle) {
    const int slot = ValidSlot(handle);
    SoundBank* bank = slot < 0 || !g_Slots[slot].voice ? nullptr : GetSoundBank(int32_t((handle >> 16) & 0xFF));
    const uint32_t sound = handle >> 24;
    if (!bank || sound >= bank->soundCount || g_Infos[slot].ratio <= 0.0f) return 0.0f;
    if (SoundLoops(bank, sound)) return std::numeric_limits<float>::infinity();
    // MS-ADPCM of the pool voices' form: 128 frames a whole block; a short last block holds two frames in its
    // header and two a byte of each channel after it.
    const uint8_t* f = bank->format[sound];
    const uint32_t channels = std::max(1u, uint32_t(f[2]) | (uint32_t(f[3]) << 8));
    const uint32_t align = uint32_t(f[12]) | (uint32_t(f[13]) << 8);
    if (align == 0) return 0.0f;
    const uint32_t bytes = bank->dataSize[sound], rest = bytes % align;
    double frames = double(bytes / align) * 128.0;
    if (rest >= 7 * channels) frames += 2.0 + double((rest - 7 * channels) * 2 / channels);
    return float(frames / kAudioSampleRate / g_Infos[slot].ratio);
}

int PauseVoice(uint32_t handle, int pause) {
    ScopedLock lock(VoiceSlotLock);
    int slot = ValidSlot(handle);
    if (slot < 0 || !g_Slots[slot].voice) return 0;
    if (pause) {
        g_Infos[slot].flags |= kInfoPaused;
        g_Slots[slot].voice->Stop();
    } else {
        g_Infos[slot].flags &= ~kInfoPaused;
        g_Slots[slot].voice->Start();
    }
    return 1;
}

void PauseAllVoices(int pause) {
    if (!g_Infos) return;
    ScopedLock lock(VoiceSlotLock);
    for (int i = 0; i < kVoiceSlotCount; ++i) {
        int32_t h = g_Infos[i].handle.load();
        if (h < 0 || !g_Slots[i].voice) continue;
        SoundBank* b = GetSoundBank((h >> 16) & 0xFF);
        if (b && (b->flags & kBankExemptFromPauseAll)) continue;
        if (pause) g_Slots[i].voice->Stop(); else g_Slots[i].voice->Start();
    }
}

namespace {

// The positional record of a playing positional voice's slot, with its effects; false for any
// other handle.
bool ReadSlot3D(uint32_t handle, Sound3DParams* out) {
    std::memset(out, 0, sizeof(*out));
    int slot = ValidSlot(handle);
    if (slot < 0 || !g_Slots[slot].voice || !(g_Infos[slot].flags & kInfoPositional)) return false;
    AudioVoice* v = g_Slots[slot].voice;
    ReadPositional(g_Slots[slot].position, out);
    out->effectFlags = (v->IsEffectEnabled(0) ? kSoundTransmission : 0) | (v->IsEffectEnabled(1) ? kSoundFearFilter1 : 0) |
                       (v->IsEffectEnabled(2) ? kSoundFearFilter2 : 0);
    const float* t = g_Infos[slot].transmission;
    out->lowFrequency = t[0];
    out->highFrequency = t[1];
    out->lowGain = t[2];
    out->highGain = t[3];
    return true;
}

}  // namespace

int GetVoice3D(uint32_t handle, Sound3DParams* out) {
    if (!VoiceSlotLock.TryEnter()) {
        std::memset(out, 0, sizeof(*out));
        return 0;
    }
    int ok = ReadSlot3D(handle, out) ? 1 : 0;
    VoiceSlotLock.Leave();
    return ok;
}

int SetVoice3D(uint32_t handle, const Sound3DParams& params) {
    // The move runs without the slot lock; the effects follow only when the lock is free at once.
    Sound3DParams current;
    if (!ReadSlot3D(handle, &current)) return 0;
    int slot = ValidSlot(handle);
    Sound3DParams next = params;
    next.position.w = next.velocity.w = 0.0f;
    if (std::memcmp(&current, &next, sizeof(next)) == 0) return 1;
    VoiceSlot& s = g_Slots[slot];
    if (PlacementChanged(current, next) && (next.outerRadius <= 0.0f || !RebuildPositional(next, &s.position))) return 0;
    if (VoiceSlotLock.TryEnter()) {
        if (ValidSlot(handle) == slot && s.voice) ApplyChainEffects(s.voice, next, g_Infos[slot].transmission);
        VoiceSlotLock.Leave();
    }
    return 1;
}

DecodedVoiceHandle DecodeVoiceHandle(uint32_t handle) {
    if (NullHandle(handle)) return {-1, -1, -1};
    return {int32_t(handle & 0xFFFF) - 1, int32_t((handle >> 16) & 0xFF), int32_t(handle >> 24)};
}

void UpdateVoicePlayback() {
    if (!g_Infos || !VoiceSlotLock.TryEnter()) return;
    uint8_t pass = g_PlaybackPass++;
    for (int i = pass & 7; i < kVoiceSlotCount; i += 8) {
        VoiceSlotInfo& info = g_Infos[i];
        if (!g_Slots[i].voice || (info.flags & kInfoPositional) || info.handle.load() < 0) continue;
        if (RefreshSlot(i)) g_Slots[i].voice->SetVolume(info.volume * CategoryGain(info.category), true);
    }
    VoiceSlotLock.Leave();
}

void UpdateVoices3D() {
    if (!g_Infos || !VoiceSlotLock.TryEnter()) return;
    uint8_t pass = g_Update3DPass++;
    AudioListener3D listener;
    CopyListener(&listener);
    for (int i = pass & 7; i < kVoiceSlotCount; i += 8) {
        VoiceSlotInfo& info = g_Infos[i];
        if (!g_Slots[i].voice || !(info.flags & kInfoPositional) || info.handle.load() < 0) continue;
        if (!RefreshSlot(i)) continue;
        AudioVoice* v = g_Slots[i].voice;
        ApplyPositional(v, g_Slots[i].position, listener, (info.flags & kInfoPitch) != 0, info.ratio,
                        (info.flags & kInfoReverb) != 0, 0, true);
        v->SetVolume(info.volume * CategoryGain(info.category), true);
    }
    VoiceSlotLock.Leave();
}

// --- Listener, reverb, categories, fear filters -------------------------------------------------

void SetListener(const ListenerDesc& desc, int initial) { WriteListener(desc, initial); }

void SetReverbParameters(const float v[13], int enable, float wet, float dry) {
    ReverbBlock& r = g_Audio.reverb;
    r.i3dl2.roomRolloffFactor = Clampf(v[3], 0.0f, 10.0f);
    r.i3dl2.room = int32_t(Clampf(v[1], -10000.0f, 0.0f));
    r.i3dl2.roomHF = int32_t(Clampf(v[2], -10000.0f, 0.0f));
    r.i3dl2.decayTime = Clampf(v[4], 0.1f, 20.0f);
    r.i3dl2.decayHFRatio = Clampf(v[5], 0.1f, 2.0f);
    r.i3dl2.reflections = int32_t(Clampf(v[6], -10000.0f, 1000.0f));
    r.i3dl2.reflectionsDelay = Clampf(v[7], 0.0f, 0.3f);
    r.i3dl2.reverb = int32_t(Clampf(v[8], -10000.0f, 2000.0f));
    r.i3dl2.reverbDelay = Clampf(v[9], 0.0f, 0.1f);
    r.i3dl2.diffusion = Clampf(v[10], 0.0f, 100.0f);
    r.i3dl2.density = Clampf(v[11], 0.0f, 100.0f);
    r.i3dl2.hfReference = Clampf(v[12], 20.0f, 20000.0f);
    r.i3dl2.wetDryMix = Clampf((wet - dry) * 50.0f + 50.0f, 0.0f, 100.0f);
    r.enable = enable;
    r.balance[0] = wet;
    r.balance[1] = dry;
    if (!g_Audio.reverbVoice) return;
    if (enable) {
        AudioReverbParameters native;
        ReverbConvertI3DL2ToNative(r.i3dl2, &native);
        g_Audio.reverbVoice->SetEffectParameters(0, &native, sizeof(native));
        g_Audio.reverbVoice->EnableEffect(0);
    } else {
        r.i3dl2.wetDryMix = 0.0f;
        g_Audio.reverbVoice->DisableEffect(0);
    }
}

int SetCategoryCount(int32_t count) {
    ScopedLock lock(AudioEngineLock);
    if (!g_Audio.ready.load() || count < 0) return 0;
    float* volumes = new float[count > 0 ? count : 1];
    int32_t* marks = new int32_t[count > 0 ? count : 1];
    for (int32_t i = 0; i < count; ++i) {
        bool old = i < g_Audio.categoryCount;
        volumes[i] = old ? g_Audio.categoryVolumes[i] : 1.0f;
        marks[i] = old ? g_Audio.categoryMarks[i] : 0;
    }
    delete[] g_Audio.categoryVolumes;
    delete[] g_Audio.categoryMarks;
    g_Audio.categoryVolumes = volumes;
    g_Audio.categoryMarks = marks;
    g_Audio.categoryCount = count;
    return 1;
}

int32_t GetCategoryCount() { return g_Audio.categoryCount; }

void SetCategoryVolume(int32_t index, float volume) {
    ScopedLock lock(AudioEngineLock);
    if (index < 0 || index >= g_Audio.categoryCount) return;
    g_Audio.categoryVolumes[index] = volume;
    g_Audio.categoryMarks[index] = 1;
}

float GetCategoryVolume(int32_t index) {
    if (index < 0 || index >= g_Audio.categoryCount || !g_Audio.categoryVolumes) return 1.0f;
    return g_Audio.categoryVolumes[index];
}

void ClearCategories() {
    ScopedLock lock(AudioEngineLock);
    delete[] g_Audio.categoryVolumes;
    delete[] g_Audio.categoryMarks;
    g_Audio.categoryVolumes = nullptr;
    g_Audio.categoryMarks = nullptr;
    g_Audio.categoryCount = 0;
}

void SetMinimumAudibleVolume(float level) { g_Audio.minimumAudible = 0.2f * level; }
float GetMinimumAudibleVolume() { return g_Audio.minimumAudible; }

void SetFearFilter1(float frequency, float lowGain, float highGain) { g_Audio.fear[0] = {frequency, lowGain, highGain}; }
void SetFearFilter2(float frequency, float lowGain, float highGain) { g_Audio.fear[1] = {frequency, lowGain, highGain}; }
void GetFearFilter1(float* frequency, float* lowGain, float* highGain) {
    *frequency = g_Audio.fear[0].frequency;
    *lowGain = g_Audio.fear[0].lowGain;
    *highGain = g_Audio.fear[0].highGain;
}
void GetFearFilter2(float* frequency, float* lowGain, float* highGain) {
    *frequency = g_Audio.fear[1].frequency;
    *lowGain = g_Audio.fear[1].lowGain;
    *highGain = g_Audio.fear[1].highGain;
}
