// The audio device layer over FAudio; output through its SDL2 backend.
#include "platform/audio/audio_device.h"

#include <FAPOBase.h>
#include <FAudio.h>
#include <FAudioFX.h>
#include <F3DAudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "app/core/console.h"
#include "app/core/thread.h"

namespace {

// MS-ADPCM's seven standard coefficient pairs.
const FAudioADPCMCoefSet kAdpcmCoefficients[7] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

#pragma pack(push, 1)
struct EngineFormat {
    FAudioWaveFormatEx wfx;
    uint16_t samplesPerBlock;
    uint16_t coefficientCount;
    FAudioADPCMCoefSet coefficients[7];
};
#pragma pack(pop)

// The engine's form of a format; the ADPCM extension follows the header.
void ToEngineFormat(const AudioWaveFormat& f, EngineFormat* out) {
    std::memset(out, 0, sizeof(*out));
    out->wfx.wFormatTag = f.formatTag;
    out->wfx.nChannels = f.channels;
    out->wfx.nSamplesPerSec = f.sampleRate;
    out->wfx.nAvgBytesPerSec = f.avgBytesPerSec;
    out->wfx.nBlockAlign = f.blockAlign;
    out->wfx.wBitsPerSample = f.bitsPerSample;
    if (f.formatTag == kWaveFormatAdpcm) {
        out->wfx.cbSize = 4 + sizeof(kAdpcmCoefficients);
        out->samplesPerBlock = f.samplesPerBlock;
        out->coefficientCount = 7;
        std::memcpy(out->coefficients, kAdpcmCoefficients, sizeof(kAdpcmCoefficients));
    }
}

constexpr uint32_t kMaxSends = 4;
constexpr uint32_t kMaxEffects = 4;

}  // namespace

// --- Voices ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kMaxRampLevels = 16;

// One level setting of a voice on its way to a new value: the volume, or the matrix towards one destination.
struct LevelRamp {
    FAudioVoice* destination = nullptr;  // of a matrix; unused for the volume
    uint32_t src = 0, dst = 0;
    bool known = false;  // current holds what the engine mixes with
    uint32_t left = 0;   // passes still to step
    float current[kMaxRampLevels] = {};
    float target[kMaxRampLevels] = {};
};

// The voices of one engine whose levels are ramping, stepped at the start of every mixing pass.
struct RampBoard {
    std::mutex lock;
    std::vector<AudioVoice*> ramping;
};

}  // namespace

struct AudioVoice::Impl {
    FAudioVoiceCallback callbacks;  // first: the engine hands this address back to the callbacks
    AudioVoiceCallback* target;
    FAudioVoice* voice;
    RampBoard* board = nullptr;  // guards the ramps below
    LevelRamp volume;
    LevelRamp matrices[kMaxSends];
    bool listed = false;  // on the board's list
};
static_assert(offsetof(AudioVoice::Impl, callbacks) == 0);

struct AudioVoiceAccess {
    static FAudioVoice* Raw(AudioVoice* v) { return v ? v->m_impl->voice : nullptr; }
    static AudioVoice* Wrap(FAudioVoice* raw, AudioVoiceCallback* target);
    static AudioVoiceCallback* Target(FAudioVoiceCallback* c) { return reinterpret_cast<AudioVoice::Impl*>(c)->target; }
    static FAudioVoiceCallback* Callbacks(AudioVoice* v) { return &v->m_impl->callbacks; }
    static AudioVoice* New(AudioVoiceCallback* target);
    static void Free(AudioVoice* v) {
        delete v->m_impl;
        delete v;
    }
    static void SetRaw(AudioVoice* v, FAudioVoice* raw) { v->m_impl->voice = raw; }
    static AudioVoice::Impl* Get(AudioVoice* v) { return v->m_impl; }
};

namespace {

void CbBufferEnd(FAudioVoiceCallback* c, void* context) { AudioVoiceAccess::Target(c)->OnBufferEnd(context); }
void CbBufferStart(FAudioVoiceCallback* c, void* context) { AudioVoiceAccess::Target(c)->OnBufferStart(context); }
void CbLoopEnd(FAudioVoiceCallback* c, void* context) { AudioVoiceAccess::Target(c)->OnLoopEnd(context); }
void CbStreamEnd(FAudioVoiceCallback* c) { AudioVoiceAccess::Target(c)->OnStreamEnd(); }
void CbVoiceError(FAudioVoiceCallback* c, void* context, uint32_t error) {
    AudioVoiceAccess::Target(c)->OnVoiceError(context, error);
}
void CbPassEnd(FAudioVoiceCallback* c) { AudioVoiceAccess::Target(c)->OnProcessingPassEnd(); }
void CbPassStart(FAudioVoiceCallback* c, uint32_t bytes) { AudioVoiceAccess::Target(c)->OnProcessingPassStart(bytes); }

struct SendList {
    FAudioSendDescriptor sends[kMaxSends];
    FAudioVoiceSends list;
};

bool BuildSends(const AudioSend* sends, uint32_t count, SendList* out) {
    if (count > kMaxSends) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!sends[i].voice) return false;
        out->sends[i].Flags = sends[i].flags;
        out->sends[i].pOutputVoice = AudioVoiceAccess::Raw(sends[i].voice);
    }
    out->list.SendCount = count;
    out->list.pSends = out->sends;
    return true;
}

struct EffectList {
    FAudioEffectDescriptor effects[kMaxEffects];
    FAudioEffectChain chain;
};

bool BuildEffects(const AudioEffectSlot* effects, uint32_t count, EffectList* out) {
    if (count > kMaxEffects) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!effects[i].effect) return false;
        out->effects[i].pEffect = reinterpret_cast<FAPO*>(effects[i].effect);
        out->effects[i].InitialState = effects[i].enabled;
        out->effects[i].OutputChannels = effects[i].outputChannels;
    }
    out->chain.EffectCount = count;
    out->chain.pEffectDescriptors = out->effects;
    return true;
}

}  // namespace

AudioVoice* AudioVoiceAccess::New(AudioVoiceCallback* target) {
    AudioVoice* v = new AudioVoice();
    v->m_impl = new AudioVoice::Impl();
    v->m_impl->target = target;
    v->m_impl->voice = nullptr;
    FAudioVoiceCallback& c = v->m_impl->callbacks;
    c.OnBufferEnd = CbBufferEnd;
    c.OnBufferStart = CbBufferStart;
    c.OnLoopEnd = CbLoopEnd;
    c.OnStreamEnd = CbStreamEnd;
    c.OnVoiceError = CbVoiceError;
    c.OnVoiceProcessingPassEnd = CbPassEnd;
    c.OnVoiceProcessingPassStart = CbPassStart;
    return v;
}

int AudioVoice::Start() { return FAudioSourceVoice_Start(m_impl->voice, 0, FAUDIO_COMMIT_NOW) == 0; }
int AudioVoice::Stop() { return FAudioSourceVoice_Stop(m_impl->voice, 0, FAUDIO_COMMIT_NOW) == 0; }
int AudioVoice::FlushBuffers() { return FAudioSourceVoice_FlushSourceBuffers(m_impl->voice) == 0; }

int AudioVoice::SubmitBuffer(const AudioBufferDesc& b, const uint32_t* packetTable, uint32_t packetCount) {
    FAudioBuffer buffer = {};
    buffer.Flags = b.flags;
    buffer.AudioBytes = b.bytes;
    buffer.pAudioData = b.data;
    buffer.PlayBegin = b.playBegin;
    buffer.PlayLength = b.playLength;
    buffer.LoopBegin = b.loopBegin;
    buffer.LoopLength = b.loopLength;
    buffer.LoopCount = b.loopCount;
    buffer.pContext = b.context;
    FAudioBufferWMA wma = {packetTable, packetCount};
    return FAudioSourceVoice_SubmitSourceBuffer(m_impl->voice, &buffer, packetTable ? &wma : nullptr) == 0;
}

void AudioVoice::GetState(AudioVoiceState* state) {
    FAudioVoiceState s = {};
    FAudioSourceVoice_GetState(m_impl->voice, &s, 0);
    state->currentContext = s.pCurrentBufferContext;
    state->buffersQueued = s.BuffersQueued;
    state->samplesPlayed = s.SamplesPlayed;
}

namespace {

// The number of passes a change from current to target takes: steps of at most kAudioRampStep.
uint32_t RampPasses(const LevelRamp& r, const float* target, uint32_t n) {
    float largest = 0.0f;
    for (uint32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(target[i] - r.current[i]));
    return std::min(kAudioRampPasses, uint32_t(std::ceil(largest / kAudioRampStep)));
}

// Sets a ramp's target; true when it needs passes to get there (false: the caller applies target whole).
bool Aim(LevelRamp& r, const float* target, uint32_t n, bool ramped) {
    std::memcpy(r.target, target, n * sizeof(float));
    r.left = ramped && r.known ? RampPasses(r, target, n) : 0;
    if (r.left > 1) return true;
    r.left = 0;
    std::memcpy(r.current, target, n * sizeof(float));
    r.known = true;
    return false;
}

// One step of a ramp towards its target; false once it is there.
bool Step(LevelRamp& r, uint32_t n) {
    if (!r.left) return false;
    for (uint32_t i = 0; i < n; ++i) r.current[i] += (r.target[i] - r.current[i]) / float(r.left);
    --r.left;
    return true;
}

void List(AudioVoice::Impl* v, AudioVoice* self) {
    if (!v->listed) v->board->ramping.push_back(self), v->listed = true;
}

// Steps every ramping voice of a board; run by the mixing thread before each pass.
void StepRamps(RampBoard& board) {
    std::lock_guard<std::mutex> lock(board.lock);
    std::vector<AudioVoice*>& list = board.ramping;
    for (size_t i = 0; i < list.size();) {
        AudioVoice::Impl* v = AudioVoiceAccess::Get(list[i]);
        bool more = false;
        if (Step(v->volume, 1)) {
            FAudioVoice_SetVolume(v->voice, v->volume.current[0], FAUDIO_COMMIT_NOW);
            more = more || v->volume.left;
        }
        for (LevelRamp& m : v->matrices) {
            if (!Step(m, m.src * m.dst)) continue;
            FAudioVoice_SetOutputMatrix(v->voice, m.destination, m.src, m.dst, m.current, FAUDIO_COMMIT_NOW);
            more = more || m.left;
        }
        if (more) {
            ++i;
        } else {
            v->listed = false;
            list[i] = list.back();
            list.pop_back();
        }
    }
}

}  // namespace

int AudioVoice::SetVolume(float volume, bool ramped) {
    if (!m_impl->board) return FAudioVoice_SetVolume(m_impl->voice, volume, FAUDIO_COMMIT_NOW) == 0;
    std::lock_guard<std::mutex> lock(m_impl->board->lock);
    if (Aim(m_impl->volume, &volume, 1, ramped)) {
        List(m_impl, this);
        return 1;
    }
    return FAudioVoice_SetVolume(m_impl->voice, volume, FAUDIO_COMMIT_NOW) == 0;
}
float AudioVoice::GetVolume() {
    float v = 0.0f;
    FAudioVoice_GetVolume(m_impl->voice, &v);
    return v;
}
int AudioVoice::SetFrequencyRatio(float ratio) {
    return FAudioSourceVoice_SetFrequencyRatio(m_impl->voice, ratio, FAUDIO_COMMIT_NOW) == 0;
}
float AudioVoice::GetFrequencyRatio() {
    float r = 1.0f;
    FAudioSourceVoice_GetFrequencyRatio(m_impl->voice, &r);
    return r;
}

int AudioVoice::SetOutputMatrix(AudioVoice* destination, uint32_t src, uint32_t dst, const float* levels, bool ramped) {
    FAudioVoice* to = AudioVoiceAccess::Raw(destination);
    const uint32_t n = src * dst;
    if (!m_impl->board || n > kMaxRampLevels)
        return FAudioVoice_SetOutputMatrix(m_impl->voice, to, src, dst, levels, FAUDIO_COMMIT_NOW) == 0;
    std::lock_guard<std::mutex> lock(m_impl->board->lock);
    // The destination's ramp, or a free one (a voice sends to at most kMaxSends voices).
    LevelRamp* r = nullptr;
    for (LevelRamp& m : m_impl->matrices)
        if (m.known && m.destination == to && m.src == src && m.dst == dst) r = &m;
    for (LevelRamp& m : m_impl->matrices)
        if (!r && !m.known) r = &m;
    if (!r) return FAudioVoice_SetOutputMatrix(m_impl->voice, to, src, dst, levels, FAUDIO_COMMIT_NOW) == 0;
    r->destination = to, r->src = src, r->dst = dst;
    if (Aim(*r, levels, n, ramped)) {
        List(m_impl, this);
        return 1;
    }
    return FAudioVoice_SetOutputMatrix(m_impl->voice, to, src, dst, levels, FAUDIO_COMMIT_NOW) == 0;
}

int AudioVoice::SetOutputs(const AudioSend* sends, uint32_t count) {
    SendList list;
    if (!BuildSends(sends, count, &list)) return 0;
    if (m_impl->board) {
        // New sends start from the engine's default matrices: what was known of the old ones is gone.
        std::lock_guard<std::mutex> lock(m_impl->board->lock);
        for (LevelRamp& m : m_impl->matrices) m = LevelRamp();
    }
    return FAudioVoice_SetOutputVoices(m_impl->voice, count ? &list.list : nullptr) == 0;
}

int AudioVoice::SetFilter(const AudioFilter& f) {
    FAudioFilterParameters p = {FAudioFilterType(f.type), f.frequency, f.oneOverQ};
    return FAudioVoice_SetFilterParameters(m_impl->voice, &p, FAUDIO_COMMIT_NOW) == 0;
}
void AudioVoice::GetFilter(AudioFilter* f) {
    FAudioFilterParameters p = {};
    FAudioVoice_GetFilterParameters(m_impl->voice, &p);
    f->type = AudioFilterType(p.Type);
    f->frequency = p.Frequency;
    f->oneOverQ = p.OneOverQ;
}

int AudioVoice::SetEffectParameters(uint32_t index, const void* parameters, uint32_t size) {
    return FAudioVoice_SetEffectParameters(m_impl->voice, index, parameters, size, FAUDIO_COMMIT_NOW) == 0;
}
int AudioVoice::GetEffectParameters(uint32_t index, void* parameters, uint32_t size) {
    return FAudioVoice_GetEffectParameters(m_impl->voice, index, parameters, size) == 0;
}
int AudioVoice::EnableEffect(uint32_t index) { return FAudioVoice_EnableEffect(m_impl->voice, index, FAUDIO_COMMIT_NOW) == 0; }
int AudioVoice::DisableEffect(uint32_t index) { return FAudioVoice_DisableEffect(m_impl->voice, index, FAUDIO_COMMIT_NOW) == 0; }
int AudioVoice::IsEffectEnabled(uint32_t index) {
    int32_t enabled = 0;
    FAudioVoice_GetEffectState(m_impl->voice, index, &enabled);
    return enabled ? 1 : 0;
}
uint32_t AudioVoice::InputChannels() {
    FAudioVoiceDetails d = {};
    FAudioVoice_GetVoiceDetails(m_impl->voice, &d);
    return d.InputChannels;
}

void AudioVoice::Destroy() {
    if (m_impl->board) {
        std::lock_guard<std::mutex> lock(m_impl->board->lock);
        std::vector<AudioVoice*>& list = m_impl->board->ramping;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Ramps towards this voice as a destination end with it.
        for (AudioVoice* other : list)
            for (LevelRamp& m : AudioVoiceAccess::Get(other)->matrices)
                if (m.destination == m_impl->voice) m = LevelRamp();
    }
    FAudioVoice_DestroyVoice(m_impl->voice);
    AudioVoiceAccess::Free(this);
}

// --- Engine ------------------------------------------------------------------------------------

struct AudioSystem::Impl {
    FAudio* audio = nullptr;
    AudioVoice* master = nullptr;
    uint32_t outputChannels = 2;
    uint32_t passFrames = 441;
    std::atomic<uint64_t> passesMixed{0};
    RampBoard ramps;
    // Capture tap.
    std::mutex lock;
    std::condition_variable changed;
    bool capturing = false;
    bool gated = false;
    uint64_t granted = 0;   // passes allowed to run while gated
    uint64_t finished = 0;  // passes run since capture began
    std::vector<float> samples;
};

namespace {

constexpr size_t kFreeCaptureLimit = 44100 * 2 * 600;  // ten minutes of stereo

void CaptureEngineProc(FAudioEngineCallEXT engineProc, FAudio* audio, float* output, void* user) {
    AudioSystem::Impl* s = static_cast<AudioSystem::Impl*>(user);
    // The mixing thread is the audio library's: its effects' filters would otherwise slow to a crawl on the
    // denormal tails of every fading sound.
    SetFlushToZero();
    s->passesMixed.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(s->lock);
    if (!s->capturing) {
        lock.unlock();
        StepRamps(s->ramps);
        engineProc(audio, output);
        return;
    }
    if (s->gated) s->changed.wait(lock, [s] { return !s->gated || s->finished < s->granted; });
    lock.unlock();
    StepRamps(s->ramps);
    engineProc(audio, output);
    lock.lock();
    if (s->capturing) {
        size_t n = size_t(s->passFrames) * s->outputChannels;
        if (s->gated || s->samples.size() + n <= kFreeCaptureLimit) s->samples.insert(s->samples.end(), output, output + n);
        ++s->finished;
    }
    s->changed.notify_all();
}

}  // namespace

namespace {
std::atomic<AudioSystem*> g_sharedOutput{nullptr};
}  // namespace

AudioSystem* AudioSystem::SharedOutput() { return g_sharedOutput.load(); }

AudioSystem* AudioSystem::Create() {
    FAudio* audio = nullptr;
    uint32_t hr = FAudioCreate(&audio, 0, FAUDIO_DEFAULT_PROCESSOR);
    if (hr != 0 || !audio) {
        ConsolePrint("Audio: the engine could not be created (0x%08x)\n", hr);
        return nullptr;
    }
    AudioSystem* s = new AudioSystem();
    s->m_impl = new Impl();
    s->m_impl->audio = audio;
    FAudio_SetEngineProcedureEXT(audio, CaptureEngineProc, s->m_impl);
    return s;
}

void AudioSystem::Release() {
    AudioSystem* self = this;
    g_sharedOutput.compare_exchange_strong(self, nullptr);
    EndCapture();
    if (m_impl->audio) {
        FAudio_StopEngine(m_impl->audio);
        FAudio_Release(m_impl->audio);
    }
    delete m_impl;
    delete this;
}

uint32_t AudioSystem::DeviceCount() {
    uint32_t n = 0;
    if (FAudio_GetDeviceCount(m_impl->audio, &n) != 0) return 0;
    return n;
}

int AudioSystem::GetDeviceInfo(uint32_t index, AudioDeviceInfo* info) {
    FAudioDeviceDetails d = {};
    if (FAudio_GetDeviceDetails(m_impl->audio, index, &d) != 0) return 0;
    info->channels = d.OutputFormat.Format.nChannels;
    info->channelMask = d.OutputFormat.dwChannelMask;
    info->sampleRate = d.OutputFormat.Format.nSamplesPerSec;
    info->role = uint32_t(d.Role);
    size_t i = 0;
    for (; i + 1 < sizeof(info->name) && i < 256 && d.DisplayName[i]; ++i)
        info->name[i] = d.DisplayName[i] > 0 && d.DisplayName[i] < 128 ? char(d.DisplayName[i]) : '?';
    info->name[i] = 0;
    return 1;
}

AudioVoice* AudioSystem::CreateMasteringVoice(uint32_t channels, uint32_t sampleRate, uint32_t deviceIndex) {
    FAudioMasteringVoice* raw = nullptr;
    uint32_t hr = FAudio_CreateMasteringVoice(m_impl->audio, &raw, channels, sampleRate, 0, deviceIndex, nullptr);
    if (hr != 0 || !raw) {
        ConsolePrint("Audio: no mastering voice on device %u (0x%08x)\n", deviceIndex, hr);
        return nullptr;
    }
    AudioVoice* v = AudioVoiceAccess::New(nullptr);
    AudioVoiceAccess::SetRaw(v, raw);
    AudioVoiceAccess::Get(v)->board = &m_impl->ramps;
    m_impl->master = v;
    m_impl->outputChannels = v->InputChannels();
    uint32_t num = 0, den = 1;
    FAudio_GetProcessingQuantum(m_impl->audio, &num, &den);
    FAudioVoiceDetails details = {};
    FAudioVoice_GetVoiceDetails(raw, &details);
    if (den) m_impl->passFrames = uint32_t(uint64_t(details.InputSampleRate) * num / den);
    FAudio_StartEngine(m_impl->audio);
    g_sharedOutput.store(this);
    // The engine mixes in floats and hands them to the device as such (SDL converts where the device needs).
    ConsolePrint("Audio: output %u channels at %u Hz (f32)\n", details.InputChannels, details.InputSampleRate);
    return v;
}

AudioVoice* AudioSystem::CreateSubmixVoice(uint32_t channels, uint32_t sampleRate, uint32_t flags, const AudioSend* sends,
                                           uint32_t sendCount, const AudioEffectSlot* effects, uint32_t effectCount) {
    SendList s;
    EffectList e;
    if (!BuildSends(sends, sendCount, &s) || !BuildEffects(effects, effectCount, &e)) return nullptr;
    FAudioSubmixVoice* raw = nullptr;
    if (FAudio_CreateSubmixVoice(m_impl->audio, &raw, channels, sampleRate, flags, 0, sendCount ? &s.list : nullptr,
                                 effectCount ? &e.chain : nullptr) != 0 || !raw)
        return nullptr;
    AudioVoice* v = AudioVoiceAccess::New(nullptr);
    AudioVoiceAccess::SetRaw(v, raw);
    AudioVoiceAccess::Get(v)->board = &m_impl->ramps;
    return v;
}

AudioVoice* AudioSystem::CreateSourceVoice(const AudioWaveFormat& format, uint32_t flags, float maxFrequencyRatio,
                                           AudioVoiceCallback* callback, const AudioSend* sends, uint32_t sendCount,
                                           const AudioEffectSlot* effects, uint32_t effectCount) {
    SendList s;
    EffectList e;
    if (!BuildSends(sends, sendCount, &s) || !BuildEffects(effects, effectCount, &e)) return nullptr;
    EngineFormat f;
    ToEngineFormat(format, &f);
    AudioVoice* v = AudioVoiceAccess::New(callback);
    FAudioSourceVoice* raw = nullptr;
    if (FAudio_CreateSourceVoice(m_impl->audio, &raw, &f.wfx, flags, maxFrequencyRatio,
                                 callback ? AudioVoiceAccess::Callbacks(v) : nullptr, sendCount ? &s.list : nullptr,
                                 effectCount ? &e.chain : nullptr) != 0 || !raw) {
        AudioVoiceAccess::Free(v);
        return nullptr;
    }
    AudioVoiceAccess::SetRaw(v, raw);
    AudioVoiceAccess::Get(v)->board = &m_impl->ramps;
    return v;
}

uint32_t AudioSystem::PassFrames() { return m_impl->passFrames; }
uint64_t AudioSystem::MixedFrames() { return m_impl->passesMixed.load(std::memory_order_relaxed) * m_impl->passFrames; }
uint32_t AudioSystem::OutputChannels() { return m_impl->outputChannels; }

void AudioSystem::BeginCapture(bool gated) {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    m_impl->capturing = true;
    m_impl->gated = gated;
    m_impl->granted = m_impl->finished = 0;
    m_impl->samples.clear();
    m_impl->changed.notify_all();
}

int AudioSystem::RenderCapture(uint32_t frames, std::vector<float>* out) {
    std::unique_lock<std::mutex> lock(m_impl->lock);
    if (!m_impl->capturing || !m_impl->gated) return 0;
    uint64_t passes = (frames + m_impl->passFrames - 1) / m_impl->passFrames;
    m_impl->granted = m_impl->finished + passes;
    m_impl->changed.notify_all();
    bool done = m_impl->changed.wait_for(lock, std::chrono::seconds(5),
                                         [this] { return m_impl->finished >= m_impl->granted; });
    if (out) out->insert(out->end(), m_impl->samples.begin(), m_impl->samples.end());
    m_impl->samples.clear();
    return done ? 1 : 0;
}

void AudioSystem::TakeCapture(std::vector<float>* out) {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    out->insert(out->end(), m_impl->samples.begin(), m_impl->samples.end());
    m_impl->samples.clear();
}

void AudioSystem::EndCapture() {
    std::lock_guard<std::mutex> lock(m_impl->lock);
    m_impl->capturing = false;
    m_impl->gated = false;
    m_impl->samples.clear();
    m_impl->changed.notify_all();
}

// --- Reverb ------------------------------------------------------------------------------------

static_assert(sizeof(AudioI3DL2Reverb) == sizeof(FAudioFXReverbI3DL2Parameters));
static_assert(sizeof(AudioReverbParameters) == sizeof(FAudioFXReverbParameters));
static_assert(offsetof(AudioReverbParameters, roomSize) == offsetof(FAudioFXReverbParameters, RoomSize));
static_assert(offsetof(AudioI3DL2Reverb, hfReference) == offsetof(FAudioFXReverbI3DL2Parameters, HFReference));

AudioEffectObject* CreateReverbEffect() {
    FAPO* fapo = nullptr;
    if (FAudioCreateReverb(&fapo, 0) != 0 || !fapo) return nullptr;
    return reinterpret_cast<AudioEffectObject*>(fapo);
}

void ReleaseEffectObject(AudioEffectObject* effect) {
    if (!effect) return;
    FAPO* fapo = reinterpret_cast<FAPO*>(effect);
    fapo->Release(fapo);
}

void ReverbConvertI3DL2ToNative(const AudioI3DL2Reverb& in, AudioReverbParameters* out) {
    FAudioFXReverbI3DL2Parameters i3dl2;
    std::memcpy(&i3dl2, &in, sizeof(i3dl2));
    FAudioFXReverbParameters native;
    ::ReverbConvertI3DL2ToNative(&i3dl2, &native);
    std::memcpy(out, &native, sizeof(native));
}

// --- Effect base -------------------------------------------------------------------------------

struct AudioEffect::Shim {
    FAPOBase base;  // first: the engine's effect pointer is this address
    AudioEffect* owner;
    FAPORegistrationProperties registration;
    std::atomic<int32_t> references;
    AudioWaveFormat inputFormat;
};

namespace {

AudioEffect* Owner(void* fapo) { return reinterpret_cast<AudioEffect::Shim*>(fapo)->owner; }

int32_t FxAddRef(void* fapo) { return Owner(fapo)->AddRef(); }
int32_t FxRelease(void* fapo) { return Owner(fapo)->Release(); }
uint32_t FxInitialize(void* fapo, const void* data, uint32_t size) { return Owner(fapo)->Initialize(data, size) ? 0 : 1; }
void FxReset(void* fapo) { Owner(fapo)->Reset(); }
uint32_t FxLock(void* fapo, uint32_t inCount, const FAPOLockForProcessBufferParameters* in, uint32_t outCount,
                const FAPOLockForProcessBufferParameters* out) {
    uint32_t hr = FAPOBase_LockForProcess(static_cast<FAPOBase*>(fapo), inCount, in, outCount, out);
    if (hr != 0 || inCount < 1 || !in[0].pFormat) return hr ? hr : FAPO_E_FORMAT_UNSUPPORTED;
    const FAudioWaveFormatEx& f = *in[0].pFormat;
    AudioWaveFormat w = {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, 0};
    return Owner(fapo)->LockForProcess(w, in[0].MaxFrameCount) ? 0 : FAPO_E_FORMAT_UNSUPPORTED;
}
void FxUnlock(void* fapo) {
    Owner(fapo)->UnlockForProcess();
    FAPOBase_UnlockForProcess(static_cast<FAPOBase*>(fapo));
}
void FxProcess(void* fapo, uint32_t inCount, const FAPOProcessBufferParameters* in, uint32_t outCount,
               FAPOProcessBufferParameters* out, int32_t enabled) {
    if (inCount < 1 || outCount < 1) return;
    AudioProcessBuffer input = {static_cast<float*>(in[0].pBuffer), in[0].BufferFlags == FAPO_BUFFER_VALID,
                                in[0].ValidFrameCount};
    AudioProcessBuffer output = {static_cast<float*>(out[0].pBuffer), out[0].BufferFlags == FAPO_BUFFER_VALID,
                                 out[0].ValidFrameCount};
    Owner(fapo)->Process(input, output, enabled);
    out[0].BufferFlags = output.valid ? FAPO_BUFFER_VALID : FAPO_BUFFER_SILENT;
    out[0].ValidFrameCount = output.frames;
}
uint32_t FxCalcIn(void* fapo, uint32_t frames) { return Owner(fapo)->CalcInputFrames(frames); }
uint32_t FxCalcOut(void* fapo, uint32_t frames) { return Owner(fapo)->CalcOutputFrames(frames); }
void FxSetParameters(void* fapo, const void* p, uint32_t size) { Owner(fapo)->SetParameters(p, size); }
void FxGetParameters(void* fapo, void* p, uint32_t size) { Owner(fapo)->GetParameters(p, size); }
void FxOnSetParameters(FAPOBase* fapo, const void* p, uint32_t size) { Owner(fapo)->OnSetParameters(p, size); }

void CopyName(int16_t* out, const char* text) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < FAPO_REGISTRATION_STRING_LENGTH; ++i) out[i] = int16_t(uint8_t(text[i]));
    out[i] = 0;
}

}  // namespace

AudioEffect::AudioEffect(const AudioEffectRegistration& r, uint8_t* parameterBlocks, uint32_t blockSize)
    : m_shim(new Shim()), m_blockSize(blockSize) {
    std::memset(&m_shim->registration, 0, sizeof(m_shim->registration));
    FAPORegistrationProperties& p = m_shim->registration;
    std::memcpy(&p.clsid, &r.clsid, sizeof(p.clsid));
    CopyName(p.FriendlyName, r.friendlyName);
    CopyName(p.CopyrightInfo, r.copyright);
    p.MajorVersion = r.majorVersion;
    p.MinorVersion = r.minorVersion;
    p.Flags = r.flags;
    p.MinInputBufferCount = r.minInputBuffers;
    p.MaxInputBufferCount = r.maxInputBuffers;
    p.MinOutputBufferCount = r.minOutputBuffers;
    p.MaxOutputBufferCount = r.maxOutputBuffers;
    CreateFAPOBase(&m_shim->base, &p, parameterBlocks, blockSize, 0);
    m_shim->owner = this;
    m_shim->references = 1;
    FAPO& f = m_shim->base.base;
    f.AddRef = FxAddRef;
    f.Release = FxRelease;
    f.Initialize = FxInitialize;
    f.Reset = FxReset;
    f.LockForProcess = FxLock;
    f.UnlockForProcess = FxUnlock;
    f.Process = FxProcess;
    f.CalcInputFrames = FxCalcIn;
    f.CalcOutputFrames = FxCalcOut;
    f.SetParameters = FxSetParameters;
    f.GetParameters = FxGetParameters;
    m_shim->base.OnSetParameters = FxOnSetParameters;
    m_shim->base.Destructor = nullptr;
}

AudioEffect::~AudioEffect() { delete m_shim; }

int32_t AudioEffect::AddRef() { return ++m_shim->references; }
int32_t AudioEffect::Release() {
    int32_t n = --m_shim->references;
    if (n == 0) delete this;
    return n;
}
AudioEffectObject* AudioEffect::Object() { return reinterpret_cast<AudioEffectObject*>(&m_shim->base.base); }

int AudioEffect::Initialize(const void*, uint32_t) { return 1; }
void AudioEffect::Reset() {}
int AudioEffect::LockForProcess(const AudioWaveFormat& input, uint32_t) {
    m_shim->inputFormat = input;
    return 1;
}
void AudioEffect::UnlockForProcess() {}
void AudioEffect::OnSetParameters(const void*, uint32_t) {}
void AudioEffect::SetParameters(const void* p, uint32_t size) { FAPOBase_SetParameters(&m_shim->base, p, size); }
void AudioEffect::GetParameters(void* p, uint32_t size) { FAPOBase_GetParameters(&m_shim->base, p, size); }
const void* AudioEffect::BeginProcess() { return FAPOBase_BeginProcess(&m_shim->base); }
void AudioEffect::EndProcess() { FAPOBase_EndProcess(&m_shim->base); }

// --- 3D calculation ----------------------------------------------------------------------------

static_assert(sizeof(AudioListener3D) == sizeof(F3DAUDIO_LISTENER));
static_assert(sizeof(AudioEmitter3D) == sizeof(F3DAUDIO_EMITTER));
static_assert(offsetof(AudioEmitter3D, dopplerScaler) == offsetof(F3DAUDIO_EMITTER, DopplerScaler));
static_assert(sizeof(AudioDsp3D) == sizeof(F3DAUDIO_DSP_SETTINGS));
static_assert(offsetof(AudioDsp3D, listenerVelocity) == offsetof(F3DAUDIO_DSP_SETTINGS, ListenerVelocityComponent));
static_assert(sizeof(AudioCurve) == sizeof(F3DAUDIO_DISTANCE_CURVE));
static_assert(sizeof(AudioCone) == sizeof(F3DAUDIO_CONE));

void AudioPositioner::Initialize(uint32_t speakerMask, float speedOfSound) {
    F3DAudioInitialize(speakerMask, speedOfSound, m_instance);
}

void AudioPositioner::Calculate(const AudioListener3D& listener, const AudioEmitter3D& emitter, uint32_t flags,
                                AudioDsp3D* dsp) const {
    // The records share the engine's layout (asserted above).
    F3DAudioCalculate(m_instance, reinterpret_cast<const F3DAUDIO_LISTENER*>(&listener),
                      reinterpret_cast<const F3DAUDIO_EMITTER*>(&emitter), flags,
                      reinterpret_cast<F3DAUDIO_DSP_SETTINGS*>(dsp));
}
