#pragma once
// What the key families reach of the layers above the cameras: the sound system and the movies,
// physics bodies, script variables, the characters' bones, the input tables and the Flash movies.
// Filled at start-up; a null entry does nothing and answers "none". The calls of the subsystems
// that have not landed (effects, gameplay, HUD) are kept in SequenceKeyRecords: a count and the
// last value of each, which the game prints and the tests read.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;
struct ZWSequence;

struct SequenceGameServicesTable {
    // --- Sound (a packed sound id: bank << 16 | sound) ---
    uint32_t (*playCue2D)(int32_t packedId, float volume, int cueFlag);  // the voice handle, 0 none
    void (*stopSound2D)(uint32_t handle);
    // A positional sound: the script-sound slot (0..63), -1 none; stamp = the slot's stamp.
    int (*playSound3D)(int32_t packedId, int loop, float volume, const Vec3& position, int attachMode, int32_t target,
                       uint32_t options, uint32_t* stamp);
    void (*stopScriptSound)(int slot);
    uint32_t (*scriptSoundStamp)(int slot);
    // 1 when the packed id names a stream record, 2 a voice sound, 0 another sound, -1 none.
    int (*soundKind)(int32_t packedId);
    // A music stream (slot written) or a voice stream; 1 when it started.
    int (*playStream)(int32_t packedId, const Vec3* position, int loop, float volume, int* slot);
    int (*playVoiceStream)(int32_t packedId, int* slot, int32_t owner, const Vec3* position, int loop, float volume);
    void (*stopVoiceStream)(int slot);
    void (*stopMusic)(int slot, float fade);  // the music stream of the slot ends with a fade
    void (*setVoiceOwner)(int32_t owner);
    int (*isVoiceFree)(int slot);
    void (*pauseVoiceStream)(int slot, int pause);
    // The named-voice list: kind 0 cue, 1 voice stream, 2 positional sound, 3 positional voice
    // stream, 5 stream, 7 positional stream. Stopping stops every listed voice of the name.
    void (*addNamedVoice)(const char* name, uint32_t handle, uint32_t stamp, int kind);
    void (*stopNamedSounds)(const char* name, int stream);
    // The voice stream of the slot leads the video of that name under the key.
    void (*bindVideoSoundtrack)(uint32_t videoKey, const char* video, int slot);
    void (*playFullScreenVideo)(const char* file);

    // --- Physics bodies of content items ---
    void (*shakeShipBodies)(ZWMap* map, const Vec3& impulse);
    void (*ensureContentBody)(ZWMap* map, int content);
    void (*disableContentCollision)(ZWMap* map, int content);
    void (*setContentPhysicsState)(ZWMap* map, int content, int state);
    void (*pushContentParts)(ZWMap* map, int edge, const Vec3& impulse);

    // --- Scripts, characters, input ---
    // type 0 boolean, 1 number, 3 vector, 4 text; other types set nil.
    void (*setScriptVariable)(void* script, const char* name, int type, const float* values, const char* text);
    int (*findActorByUid)(uint32_t uid);  // the actor's slot, -1 none
    int (*characterBoneZero)(int actorSlot, Vec3& metres);
    int (*skipInputDown)(int32_t keyCode);  // the pad's button 0x20 or the key down in any key table
    // The Flash movie on layer 0 by name; 1 when a call of "OpenScreen" was queued on it.
    int (*queueFlashScreen)(const char* movie, const char* screen);
    void (*setFlashVideoTexture)(const char* video);  // null: none
    // A sub-view window's transition between two screen rectangles (x0, y0, x1, y1 as fractions of the screen)
    // over the duration, with its two parameters and mode 1 (linear) or 2 (eased).
    void (*startWindowTransition)(const float from[4], const float to[4], int32_t window, float duration,
                                  float first, float second, int32_t mode);
    void (*setModelHidden)(uint32_t handle, int hidden);
    // 1 when the region and its door neighbours are loaded and no counted actor stands alive in them.
    int (*isRegionClearOfActors)(ZWMap* map, int region);
    // An engine light the particle system carries follows it.
    void (*moveParticleLight)(struct ZWParticleSystemInstance* system, const Vec3& point);
    // The water's jolt value.
    void (*setWaterJolt)(float value);
    // "Update Objective": 0 show its message, 1 reset it, 2 complete it, 3 make it current, 4 clear it as current.
    void (*updateObjective)(const char* name, int action);
    // "Start Countdown": the HUD countdown of that many seconds started.
    void (*startCountdown)(float seconds);
    // "Debris": the pieces of the debris definition of that uid thrown from the point towards open space (the probe
    // range of the open-space rays and the pieces' start offset), in the region at the point; the pieces made.
    int (*spawnDebris)(ZWMap* map, uint32_t definition, const Vec4& position, float range);
    // "Show/Hide Marra's Zept": the model of the hand-held device she carries shown (non-zero) or hidden.
    void (*setZeptVisible)(int visible);
};
extern SequenceGameServicesTable g_SequenceGameServices;

// The least forms of the calls into subsystems that have not landed.
struct SequenceKeyRecord {
    int32_t count;
    float value;
};
struct SequenceKeyRecords {
    SequenceKeyRecord burst, explosion, debris, objective, countdown, windowTransition, waterJolt,
        zeptVisible;
};
extern SequenceKeyRecords g_SequenceKeyRecords;
