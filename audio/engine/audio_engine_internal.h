#pragma once
// Engine state shared by the voice, bank, stream and work-thread code of this folder.
#include <atomic>
#include <cstdint>

#include "audio/engine/audio_effects.h"
#include "audio/engine/audio_engine.h"
#include "platform/audio/audio_device.h"

constexpr uint32_t kAudioSampleRate = 44100;
constexpr int kMaxOutputChannels = 8;
// The 3D calculation runs for a stereo speaker pair; wider outputs get it on front left/right.
constexpr uint32_t kPositionChannels = 2;

struct ReverbBlock {
    AudioI3DL2Reverb i3dl2;
    int32_t enable;
    float balance[2];
};

struct AudioEngineGlobals {
    AudioSystem* system;
    AudioVoice* master;
    uint32_t masterChannels;
    int32_t redirectToLfe;
    AudioVoice* reverbVoice;
    AudioPositioner positioner;
    AudioListener3D listener;
    AudioCone listenerCone;
    ReverbBlock reverb;
    FearAPOParams fear[2];
    int32_t categoryCount;
    float* categoryVolumes;
    int32_t* categoryMarks;
    float minimumAudible;
    std::atomic<int32_t> ready;
};
extern AudioEngineGlobals g_Audio;

// Emitter, its cone and its volume curve, as voices and streams keep them.
struct Positional3D {
    AudioCurvePoint curvePoints[3];
    AudioCurve volumeCurve;
    AudioEmitter3D emitter;
    AudioCone cone;
    float azimuth;
};

AudioVector3 ToAudioAxes(const Vec3& v);
Vec3 FromAudioAxes(const AudioVector3& v);
// Builds curve and emitter from the record (radii clamped as voices need); 0 when the outer
// radius ends up 0 or less.
int BuildPositional(const Sound3DParams& params, Positional3D* out);
// Rebuilds the emitter in place from the record (its pointers stay its own); 0 as BuildPositional.
int RebuildPositional(const Sound3DParams& params, Positional3D* p);
// Position, velocity and radii read back from the emitter, in game units.
void ReadPositional(const Positional3D& p, Sound3DParams* out);
// True when position, velocity or radii differ.
bool PlacementChanged(const Sound3DParams& a, const Sound3DParams& b);
// The three effects of a mono chain from the record's flags; kept gets the transmission floats.
void ApplyChainEffects(AudioVoice* voice, const Sound3DParams& params, float kept[4]);
// Zero parameters into all three effects of a mono chain and disables them.
void ClearChainEffects(AudioVoice* voice);
// The 3D calculation for one emitter with a copy of the listener; then Doppler ratio (pitch-capable),
// mastering matrix, reverb level (when routed to reverb) and, when asked, the low-pass filter. A sound's start
// takes its levels at once; a playing sound's update ramps them (ramped), so a turn of the listener is no click.
int ApplyPositional(AudioVoice* voice, Positional3D& p, const AudioListener3D& listener, int pitch, float ratio,
                    int reverb, int applyFilter, bool ramped = false);
void CopyListener(AudioListener3D* out);
// Converts and normalises front and top; writes the listener (under ListenerLock unless initial).
void WriteListener(const ListenerDesc& desc, int initial);
// Makes a chain of one TransmissionAPO and two FearAPO, disabled, one channel each. The effects'
// creation references are dropped by ReleaseChainReferences once the voice holds them.
int MakeMonoChain(AudioEffectSlot slots[3]);
void ReleaseChainReferences(AudioEffectSlot slots[3]);
// Source-voice sends to the mastering voice and, with reverb, the reverb voice (both filtered).
uint32_t BuildSends(int reverb, AudioSend sends[2]);
// volume x category volume (1.0 for no category).
float CategoryGain(int32_t category);
