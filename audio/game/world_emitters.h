#pragma once
// The world's own sound sources as the game's sound system keeps them: fires and water content items, moving
// machinery, the sounds of placed particle-system instances and the robot antagonist's voices, with the records
// of the map they read.
//
// | record                      | where it comes from                                                        |
// |-----------------------------|----------------------------------------------------------------------------|
// | particle-system definition  | the instance's optional sound block (`ZWParticleSystemInstance::soundBlock`): start, loop and stop sound ids, volume, near, far; flag bits 1 and 2 of the instance's flags: silent under water, silent above water |
// | running particle system     | the particle table (`ZWGetParticleSystem`): the handle's generation, enabled flag (bit 0); its radius as the particle manager's last pass left it (`PSysSystemRadius`) |
// | moving-object sound         | `ZWMovingObjectSound`, registered per record index by the mover's owner (`SetMovingObjectSound`) |
// | water content item          | a content item whose attribute bit 0 is set                                |
#include <cstdint>

#include "app/core/maths.h"

constexpr int kFireEmitters = 16;
constexpr int kFireQueue = 48;
constexpr int kWaterEmitters = 200;
constexpr int kParticleEmitters = 256;
constexpr int kMachinery = 16;
constexpr int kMachineryCalls = 64;
constexpr int kMovingObjectSounds = 64;
constexpr float kFireMergeDistance2 = 250000.0f;

struct QenFireEmitter {
    int32_t key;
    Vec4 position;
    float radius;
    uint32_t voice;
    uint32_t flags;  // bit 0 floating fire, bit 1 silenced
    // The place and radii last given to the voice.
    Vec4 applied;
    float inner, outer;
};
struct QenFireFlagChange {
    int32_t key;
    int32_t silenced;
};
struct QenFireMove {
    int32_t key;
    Vec4 position;
    float radius;
};
struct QenWaterEmitter {
    uint32_t voice;
    uint32_t uid;
};

// Particle-system emitter flags.
constexpr uint32_t kParticleOn = 0x1, kParticleStarting = 0x2, kParticleLooping = 0x4, kParticleStopping = 0x8,
                   kParticleSpeechOrDone = 0x10;
struct QenParticleEmitter {
    int32_t instance;
    uint32_t flags;
    uint32_t voice;
};
// Instance flag bits read for the water rule.
constexpr uint32_t kParticleSilentUnderWater = 0x2, kParticleSilentAboveWater = 0x4;

struct ZWParticleSoundDef {
    int32_t start, loop, stop;
    float volume;
    float nearDistance, farDistance;
};

// A moving map object's sounds (a far distance of 0 gives near 1000 and far 50000).
struct ZWMovingObjectSound {
    Vec4 position;  // where the object is when it starts
    int32_t start, loop, stop;
    float volume;
    float nearDistance, farDistance;
};
// The records by index (0..63), set from any thread (the movers run on the physics worker); null clears one.
// GetMovingObjectSound copies the record out: 0 outside the records or for one not set.
void SetMovingObjectSound(int record, const ZWMovingObjectSound* sound);
int GetMovingObjectSound(int record, ZWMovingObjectSound* out);

// Machinery states and requests.
constexpr int32_t kMachineIdle = 0, kMachineStart = 1, kMachineLoop = 2, kMachineStop = 3;
struct QenMachinery {
    int32_t record;
    int32_t state;
    int32_t requested;
    Vec4 position;
    int32_t moved;
    uint32_t voice;
    uint32_t queued;
};
struct QenMachineryCall {
    int32_t kind;  // 1 start, 2 move, 3 stop
    int32_t record;
    Vec4 position;
};

// The robot antagonist's voice block.
constexpr int kPyraGunVoices = 25, kPyraCannonVoices = 10, kPyraMechanismVoices = 5, kPyraParts = 6,
              kPyraMechanisms = 12;
struct QenPyraVoices {
    uint32_t gun[kPyraGunVoices];
    uint32_t cannon[kPyraCannonVoices];
    uint32_t scan;
    int32_t scanState;
    uint32_t stun;
    uint32_t mechanism[kPyraMechanismVoices];
    uint32_t fuelCell;
    uint32_t part[kPyraParts];
    int32_t partState[kPyraParts];
    uint32_t body[kPyraParts];
    int32_t bodyState[kPyraParts];
    Vec4 partPosition[kPyraParts];
    uint32_t bodyD;
    int32_t bodyDState;
    Vec4 bodyDPosition;
    uint64_t heard;  // the group's sounds (index below 64) started this level, each reported once
};

struct ZWParticleSystemInstance;

// The water ambience: nine sectors around the listener, each with a loop (A), a one-shot (B), two hisses (C, D)
// and a surf layer (E).
constexpr int kWaterSectors = 9;
constexpr int kWaterSpills = 16;
constexpr int kSectorVoices = 5;
constexpr int kNoVariant = 9;
struct QenWaterSector {
    uint32_t voices[kSectorVoices];
    float levels[kSectorVoices];
    float gain;
    int32_t variant;
    float pitch;      // 0 until chosen
    float start;      // variant start time (game seconds), -1 none
    float stagger;
};
struct QenWaterSpill {
    int32_t destination;
    int32_t source;
    int32_t edgeKey;
    uint32_t rumble;
    uint32_t surf;
    float volume;
};
// The map's water-sound settings.
struct QenWaterSoundSettings {
    float depth[3];      // D1 < D2 < D3
    float level[3];      // F1 < F2 < F3
    float underWaterReference;  // R0
    float waterReference;       // R1
    float flowReference;        // R3 (used x 10^6)
    float nearBase, nearScale, farBase, farScale;
};
// A region's flow source as the water code reports it.
struct QenFlowSource {
    float strength;
    float level;
    Vec4 position;
    Vec4 ends[2];
};

// A ramp c / range that is 1 for an empty or non-finite range (equal or zero thresholds).
float SafeRamp(float numerator, float range);
// A reference that counts as 1 when it is 0 or not finite.
float SafeReference(float reference);
