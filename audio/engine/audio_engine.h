#pragma once
// The engine sound layer: one audio engine with a mastering voice and a reverb submix, a fixed pool
// of 128 source voices that bank sounds borrow, 128 voice slots with handles, positional sound,
// category volumes and the listener. All state is process-wide; every operation is a plain
// function and ignores null and stale handles.
//
// Voice handle: bits 0-15 slot + 1 (1..128), bits 16-23 bank index (from 1), bits 24-31 sound
// index; 0, -1 and -2 are null. A handle carries no generation, so a later start of the same
// sound of the same bank on the same slot yields the same value and the old handle names it.
#include <cstdint>

#include "app/core/maths.h"
#include "app/core/sync.h"

constexpr int kPoolVoiceCount = 128;
constexpr int kVoiceSlotCount = 128;

// Effect flags of a positional sound.
constexpr uint32_t kSoundFearFilter1 = 0x1;
constexpr uint32_t kSoundFearFilter2 = 0x2;
constexpr uint32_t kSoundTransmission = 0x4;

// Handed with every positional voice or stream, in game units.
struct Sound3DParams {
    Vec3 position;
    Vec3 velocity;
    float innerRadius;
    float outerRadius;
    uint32_t effectFlags;
    // The transmission filter: high-shelf corner, low-shelf corner, high-shelf gain, low-shelf gain.
    float highFrequency;
    float lowFrequency;
    float highGain;
    float lowGain;
};

// The listener in game space.
struct ListenerDesc {
    Vec3 position;
    Vec3 front;
    Vec3 top;
    Vec3 velocity;
};

struct DecodedVoiceHandle {
    int32_t slot;
    int32_t bank;
    int32_t sound;
};

using StartRefusedHookFn = void (*)(int32_t bankId, int32_t soundIndex);
using AudioPauseHookFn = void (*)(int32_t paused);
// Called with (bank id, sound index) when a multichannel sound was asked to be positional or to
// use reverb; installed by the game's sound system.
extern StartRefusedHookFn StartRefusedHook;
// Called with the application's pause state; installed by the game's sound system.
extern AudioPauseHookFn AudioPauseHook;

// Start-up: engine, device, mastering and reverb voices, the listener, the pool and the slots.
// 1 when ready; 0 leaves the engine silent (every start then fails). Runs once.
int InitAudioEngine();
bool AudioEngineReady();
// Frames the engine has mixed for the output device since it started: where in what the device has played a sound
// starting now begins (0 before the engine runs).
uint64_t AudioMixedFrames();

uint32_t PlayVoice(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int reverb,
                   int32_t category, int pitch, float startFraction, int keepWhenSilent);
uint32_t PlayVoiceAt(int32_t bank, int32_t sound, float volume, const Sound3DParams* params, int reverb,
                     int32_t category, int pitch, int keepWhenSilent);
int StopVoice(uint32_t handle);
void StopAllVoices();
void StopBankVoices(int32_t bank);
int IsVoiceStopped(uint32_t handle);
// No voice (handle 0) or one that has stopped.
inline bool VoiceEnded(uint32_t handle) { return !handle || IsVoiceStopped(handle); }
int SetVoiceVolume(uint32_t handle, float volume);
float GetVoiceVolume(uint32_t handle);
int SetVoicePitch(uint32_t handle, float pitch);
// The pitch as a 16.16 frequency ratio (0x10000 plays as recorded; 0 counts as 0x10000): the voice plays at the
// ratio itself. 1 when the voice took it; 0 as SetVoicePitch refuses.
int SetVoicePitchRatio(uint32_t ratio, uint32_t handle);
// The frequency ratio the voice plays at now; 0 for a handle that names no voice.
float GetVoiceFrequencyRatio(uint32_t handle);
float GetVoiceProgress(uint32_t handle);
// How long the voice's sound plays from start to end at its present frequency ratio, in seconds; infinity for a
// sound that loops, 0 for a handle that names no voice.
float GetVoiceLength(uint32_t handle);
int PauseVoice(uint32_t handle, int pause);
void PauseAllVoices(int pause);
int GetVoice3D(uint32_t handle, Sound3DParams* out);
int SetVoice3D(uint32_t handle, const Sound3DParams& params);
DecodedVoiceHandle DecodeVoiceHandle(uint32_t handle);
// The two per-frame passes; each visits every eighth slot per run and skips when the slot lock
// is busy.
void UpdateVoicePlayback();
void UpdateVoices3D();

void SetListener(const ListenerDesc& desc, int initial);
void SetReverbParameters(const float i3dl2[13], int enable, float wet, float dry);
int SetCategoryCount(int32_t count);
int32_t GetCategoryCount();
void SetCategoryVolume(int32_t index, float volume);
float GetCategoryVolume(int32_t index);
void ClearCategories();
void SetMinimumAudibleVolume(float level);
float GetMinimumAudibleVolume();
void SetFearFilter1(float frequency, float lowGain, float highGain);
void SetFearFilter2(float frequency, float lowGain, float highGain);
void GetFearFilter1(float* frequency, float* lowGain, float* highGain);
void GetFearFilter2(float* frequency, float* lowGain, float* highGain);

// The five engine locks, in their order of nesting: the engine lock before a bank's or a
// stream's own lock; the voice-slot lock before the pool lock; a stream's lock before the
// voice-creation, listener and file read locks. The listener lock is taken last.
extern CriticalSection AudioEngineLock;
extern CriticalSection VoiceSlotLock;
extern CriticalSection VoicePoolLock;
extern CriticalSection VoiceCreateLock;
extern CriticalSection ListenerLock;
