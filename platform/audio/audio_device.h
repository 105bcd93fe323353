#pragma once
// The audio device layer: one engine that mixes source voices into submix and mastering voices,
// effect chains on voices, the 3D calculation of one emitter against one listener, and the
// platform's reverb with its I3DL2 conversion. Output goes to the sound device; a capture tap lets
// tests and tools take the mixed samples, optionally holding every mixing pass until it is granted.
//
// Voice calls may come from any thread. Voice callbacks and effect processing run on the engine's
// mixing thread. Functions return 1 for success and 0 for failure unless noted.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatAdpcm = 2;
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatXwma = 0x161;
constexpr uint16_t kWaveFormatXwmaPro = 0x162;

// A wave format header; samplesPerBlock is read for MS-ADPCM only (its coefficients are the
// standard seven pairs).
struct AudioWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t samplesPerBlock;
};

// Voice creation flags.
constexpr uint32_t kAudioVoiceNoPitch = 0x2;
constexpr uint32_t kAudioVoiceNoSrc = 0x4;
constexpr uint32_t kAudioVoiceUseFilter = 0x8;
constexpr uint32_t kAudioVoiceMusic = 0x10;
// Buffer and send flags.
constexpr uint32_t kAudioEndOfStream = 0x40;
constexpr uint32_t kAudioSendUseFilter = 0x80;
constexpr uint32_t kAudioLoopInfinite = 255;
constexpr float kAudioMinFrequencyRatio = 1.0f / 1024.0f;
constexpr float kAudioMaxFrequencyRatio = 1024.0f;
constexpr float kAudioRampStep = 0.05f;
constexpr uint32_t kAudioRampPasses = 8;

// Speaker mask bits and device roles.
constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerLowFrequency = 0x8;
constexpr uint32_t kSpeakerStereo = kSpeakerFrontLeft | kSpeakerFrontRight;
constexpr uint32_t kAudioRoleDefaultGame = 0x8;

struct AudioBufferDesc {
    uint32_t flags;       // 0 or kAudioEndOfStream
    uint32_t bytes;
    const uint8_t* data;  // not copied: must stay valid until the buffer ends
    uint32_t playBegin;
    uint32_t playLength;
    uint32_t loopBegin;
    uint32_t loopLength;
    uint32_t loopCount;   // kAudioLoopInfinite loops for ever
    void* context;
};

struct AudioVoiceState {
    void* currentContext;
    uint32_t buffersQueued;
    uint64_t samplesPlayed;
};

enum AudioFilterType : int32_t { kAudioLowPass = 0, kAudioBandPass = 1, kAudioHighPass = 2, kAudioNotch = 3 };
struct AudioFilter {
    AudioFilterType type;
    float frequency;  // radian frequency form, 0..1
    float oneOverQ;
};

struct AudioDeviceInfo {
    uint32_t channels;
    uint32_t channelMask;
    uint32_t sampleRate;
    uint32_t role;
    char name[128];
};

// Effects the engine can run in a voice's chain: ours (AudioEffect) and the platform's reverb.
struct AudioEffectObject;
class AudioVoice;

struct AudioSend {
    uint32_t flags;  // 0 or kAudioSendUseFilter
    AudioVoice* voice;
};

struct AudioEffectSlot {
    AudioEffectObject* effect;
    int32_t enabled;
    uint32_t outputChannels;
};

// Notifications of a source voice, called on the mixing thread.
class AudioVoiceCallback {
public:
    virtual void OnProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;
    virtual void OnLoopEnd(void* context) = 0;
    virtual void OnVoiceError(void* context, uint32_t error) = 0;
    virtual ~AudioVoiceCallback() = default;
};

class AudioVoice {
public:
    int Start();
    int Stop();
    int FlushBuffers();
    // packetTable is for xWMA sources only (cumulative decoded bytes per packet); null otherwise.
    int SubmitBuffer(const AudioBufferDesc& buffer, const uint32_t* packetTable = nullptr, uint32_t packetCount = 0);
    void GetState(AudioVoiceState* state);
    // A ramped change reaches the mix in steps over the next mixing passes (one step per pass, at most
    // kAudioRampStep of level each, in at most kAudioRampPasses), so a moving sound's level or pan never jumps
    // within one sample; an unramped change (a sound's start) takes the next pass whole and ends any ramp.
    int SetVolume(float volume, bool ramped = false);
    float GetVolume();
    int SetFrequencyRatio(float ratio);
    float GetFrequencyRatio();
    // Levels are srcChannels x dstChannels, destination-major as the engine takes them; a null
    // destination is the voice's only output.
    int SetOutputMatrix(AudioVoice* destination, uint32_t srcChannels, uint32_t dstChannels, const float* levels,
                        bool ramped = false);
    // count 0 routes to the mastering voice alone.
    int SetOutputs(const AudioSend* sends, uint32_t count);
    int SetFilter(const AudioFilter& filter);
    void GetFilter(AudioFilter* filter);
    int SetEffectParameters(uint32_t index, const void* parameters, uint32_t size);
    int GetEffectParameters(uint32_t index, void* parameters, uint32_t size);
    int EnableEffect(uint32_t index);
    int DisableEffect(uint32_t index);
    int IsEffectEnabled(uint32_t index);
    uint32_t InputChannels();
    // Destroys the voice; the object is freed. Call only when no callback may still run.
    void Destroy();

private:
    friend struct AudioVoiceAccess;
    AudioVoice() = default;
    ~AudioVoice() = default;

public:
    struct Impl;  // defined by the backend

private:
    Impl* m_impl = nullptr;
};

class AudioSystem {
public:
    // The engine on the default output; null (with a console message) when it cannot start.
    static AudioSystem* Create();
    void Release();
    // The engine whose mastering voice holds the sound device (the one SDL device a headless driver offers),
    // for other outputs of the process to mix into; null while there is none.
    static AudioSystem* SharedOutput();

    uint32_t DeviceCount();
    int GetDeviceInfo(uint32_t index, AudioDeviceInfo* info);
    AudioVoice* CreateMasteringVoice(uint32_t channels, uint32_t sampleRate, uint32_t deviceIndex);
    AudioVoice* CreateSubmixVoice(uint32_t channels, uint32_t sampleRate, uint32_t flags, const AudioSend* sends,
                                  uint32_t sendCount, const AudioEffectSlot* effects, uint32_t effectCount);
    // sendCount 0 routes to the mastering voice.
    AudioVoice* CreateSourceVoice(const AudioWaveFormat& format, uint32_t flags, float maxFrequencyRatio,
                                  AudioVoiceCallback* callback, const AudioSend* sends, uint32_t sendCount,
                                  const AudioEffectSlot* effects, uint32_t effectCount);
    // Frames of one mixing pass.
    uint32_t PassFrames();
    // Frames the engine has mixed for the device since it started (the place in what the device has played).
    uint64_t MixedFrames();
    uint32_t OutputChannels();

    // Capture tap. While gated, each mixing pass waits for a grant (the device then waits too);
    // Render grants passes and returns once they have run. Captured samples are interleaved floats
    // of the mastering voice's channels.
    void BeginCapture(bool gated);
    // Runs at least `frames` frames of mixing and appends them to out; 0 when the passes did not
    // run within five seconds.
    int RenderCapture(uint32_t frames, std::vector<float>* out);
    // Takes what free-running capture has collected.
    void TakeCapture(std::vector<float>* out);
    void EndCapture();

private:
    AudioSystem() = default;
    ~AudioSystem() = default;

public:
    struct Impl;  // defined by the backend

private:
    Impl* m_impl = nullptr;
};

// The platform reverb (one reference, for one voice's chain); null on failure.
AudioEffectObject* CreateReverbEffect();
// Drops the caller's reference once the effect is in a chain (or was never used).
void ReleaseEffectObject(AudioEffectObject* effect);

#pragma pack(push, 1)
// The published I3DL2 reverb description.
struct AudioI3DL2Reverb {
    float wetDryMix;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    float diffusion;
    float density;
    float hfReference;
};
// The platform reverb's own parameter block.
struct AudioReverbParameters {
    float wetDryMix;
    uint32_t reflectionsDelay;
    uint8_t reverbDelay, rearDelay, positionLeft, positionRight, positionMatrixLeft, positionMatrixRight;
    uint8_t earlyDiffusion, lateDiffusion, lowEQGain, lowEQCutoff, highEQGain, highEQCutoff;
    float roomFilterFreq, roomFilterMain, roomFilterHF, reflectionsGain, reverbGain, decayTime, density, roomSize;
};
#pragma pack(pop)
void ReverbConvertI3DL2ToNative(const AudioI3DL2Reverb& in, AudioReverbParameters* out);

// --- Effect base -------------------------------------------------------------------------------

struct AudioGuid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};

struct AudioEffectRegistration {
    AudioGuid clsid;
    const char* friendlyName;
    const char* copyright;
    uint32_t majorVersion, minorVersion;
    uint32_t flags;  // kEffectFlag* below
    uint32_t minInputBuffers, maxInputBuffers, minOutputBuffers, maxOutputBuffers;
};
constexpr uint32_t kEffectFlagChannelsMustMatch = 0x1;
constexpr uint32_t kEffectFlagFrameRateMustMatch = 0x2;
constexpr uint32_t kEffectFlagBitsMustMatch = 0x4;
constexpr uint32_t kEffectFlagBufferCountMustMatch = 0x8;
constexpr uint32_t kEffectFlagInPlaceSupported = 0x10;
constexpr uint32_t kEffectFlagInPlaceRequired = 0x20;

struct AudioProcessBuffer {
    float* samples;
    int32_t valid;  // 0 silent, 1 valid
    uint32_t frames;
};

// An effect of our own: the base keeps the registration, the format checks, the locking for
// processing and the three parameter blocks (set from any thread, current one per pass). The
// object is reference counted; the last Release deletes it.
class AudioEffect {
public:
    AudioEffect(const AudioEffectRegistration& registration, uint8_t* parameterBlocks, uint32_t blockSize);
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    int32_t AddRef();
    int32_t Release();
    AudioEffectObject* Object();

    virtual int Initialize(const void* data, uint32_t size);
    virtual void Reset();
    // Format of the input the effect was locked with (valid between lock and unlock).
    virtual int LockForProcess(const AudioWaveFormat& input, uint32_t maxFrames);
    virtual void UnlockForProcess();
    virtual void Process(const AudioProcessBuffer& input, AudioProcessBuffer& output, int enabled) = 0;
    virtual uint32_t CalcInputFrames(uint32_t outputFrames) { return outputFrames; }
    virtual uint32_t CalcOutputFrames(uint32_t inputFrames) { return inputFrames; }
    // Called by SetParameters with the new block.
    virtual void OnSetParameters(const void* parameters, uint32_t size);

    void SetParameters(const void* parameters, uint32_t size);
    void GetParameters(void* parameters, uint32_t size);
    // The current block for this pass; EndProcess after the pass.
    const void* BeginProcess();
    void EndProcess();

protected:
    uint32_t BlockSize() const { return m_blockSize; }

public:
    struct Shim;  // defined by the backend

private:
    Shim* m_shim;
    uint32_t m_blockSize;
};

// --- 3D calculation ----------------------------------------------------------------------------

#pragma pack(push, 1)
struct AudioVector3 {
    float x, y, z;
};
struct AudioCurvePoint {
    float distance;
    float setting;
};
struct AudioCurve {
    AudioCurvePoint* points;
    uint32_t pointCount;
};
struct AudioCone {
    float innerAngle, outerAngle, innerVolume, outerVolume, innerLPF, outerLPF, innerReverb, outerReverb;
};
struct AudioListener3D {
    AudioVector3 front, top, position, velocity;
    AudioCone* cone;
};
struct AudioEmitter3D {
    AudioCone* cone;
    AudioVector3 front, top, position, velocity;
    float innerRadius, innerRadiusAngle;
    uint32_t channelCount;
    float channelRadius;
    float* channelAzimuths;
    AudioCurve* volumeCurve;
    AudioCurve* lfeCurve;
    AudioCurve* lpfDirectCurve;
    AudioCurve* lpfReverbCurve;
    AudioCurve* reverbCurve;
    float curveDistanceScaler;
    float dopplerScaler;
};
struct AudioDsp3D {
    float* matrix;
    float* delays;
    uint32_t srcChannels, dstChannels;
    float lpfDirect, lpfReverb, reverbLevel, dopplerFactor;
    float emitterToListenerAngle, emitterToListenerDistance, emitterVelocity, listenerVelocity;
};
#pragma pack(pop)

constexpr uint32_t kAudio3DMatrix = 0x1;
constexpr uint32_t kAudio3DDelay = 0x2;
constexpr uint32_t kAudio3DLpfDirect = 0x4;
constexpr uint32_t kAudio3DLpfReverb = 0x8;
constexpr uint32_t kAudio3DReverb = 0x10;
constexpr uint32_t kAudio3DDoppler = 0x20;
constexpr uint32_t kAudio3DRedirectToLfe = 0x20000;

class AudioPositioner {
public:
    void Initialize(uint32_t speakerMask, float speedOfSound);
    // dsp->matrix must hold srcChannels x dstChannels floats; dstChannels must be the speaker
    // mask's channel count.
    void Calculate(const AudioListener3D& listener, const AudioEmitter3D& emitter, uint32_t flags, AudioDsp3D* dsp) const;

private:
    uint8_t m_instance[20] = {};
};
