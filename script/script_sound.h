#pragma once
// The game's sound system as the script classes, the graph actions and the door sounds reach it:
// one table filled by the audio layer at start-up. A null entry plays nothing and answers as for
// a sound that has ended (a voice or slot of 0 or -1, volume -1.0, no position).
#include <cstdint>

#include "app/core/maths.h"

struct ZWEdgeDesc;

// A voice's 3D parameters as the script classes hand them over, world units; zero-filled before use.
struct ScriptVoice3DParams {
    Vec4 position;
    Vec4 velocity;
    float falloff[2];
    uint32_t spare[6];
};

// A stream's 3D placement built from a script table, world units.
struct ScriptSound3DParams {
    float minDistance;
    float maxDistance;
    Vec4 position;
    Vec4 velocity;
};

constexpr int kScriptSound3DSlots = 64;
constexpr int kScriptVoiceStreamSlots = 12;
constexpr int kSoundCategoryMusic = 2;
constexpr int kSoundCategorySpeech = 3;

struct ScriptSoundSystemTable {
    // The door's sound for an action (0 open, 3 close, 6 lock, 7 unlock) on a leaf (-1 all).
    void (*playDoorSound)(int door, int action, int leaf);

    // Interface (2D) voices: a voice handle, 0 when nothing started.
    uint32_t (*playCue2D)(uint32_t cueId, int option, float volume);
    float (*getSound2DVolume)(uint32_t voice);
    void (*setSound2DVolume)(uint32_t voice, float volume, int trueVolume);
    void (*stopSound2D)(uint32_t voice);

    // 3D script sounds: a slot 0..63, negative when nothing started.
    int (*playScriptSound3D)(uint32_t cueId, int option, float volume, const ScriptVoice3DParams& params);
    int (*getScriptSound3D)(int slot, ScriptVoice3DParams& out);
    void (*updateScriptSound3D)(int slot, const ScriptVoice3DParams& params);
    void (*setScriptSoundVolume)(int slot, float volume, int trueVolume);
    float (*getScriptSoundVolume)(int slot);
    void (*stopScriptSound)(int slot);

    // The 3D parameters of a playing voice (a placed sound's live voice).
    int (*getVoice3DParams)(uint32_t voice, ScriptVoice3DParams& out);
    void (*setVoice3DParams)(uint32_t voice, const ScriptVoice3DParams& params);

    // The heart level: a changed level raises the three volume-refresh flags.
    void (*setHeartLevel)(float level);

    // Voice streams of scripts: a slot 1..12, 0 when nothing started; placement null for 2D.
    int (*playScriptVoiceStream)(const char* path, int flag, const ScriptSound3DParams* placement);
    void (*updateVoiceStream3D)(int slot, const ScriptSound3DParams& placement);
    void (*pauseVoiceStream)(int slot, int pause);
    void (*stopVoiceStream)(int slot);

    // Category volumes (stored unscaled; the getter answers volume x the category's scale,
    // clamped to 0..1) with their changed flags, and the music excitement with its flag.
    void (*setCategoryVolume)(int category, float volume);
    float (*getCategoryVolume)(int category);
    void (*setMusicExcitement)(float excitement);
    float (*getMusicExcitement)();

    // Override music: its voice, 0 when nothing started; stopped with a fade in seconds.
    uint32_t (*playMusic)(const char* path, const ScriptSound3DParams* placement, int flag, int a, int b,
                          float fade, int c);
    void (*stopMusic)(uint32_t voice, int flag, float fade);
};
extern ScriptSoundSystemTable g_ScriptSoundSystem;

// Plays the door's sound for an action; nothing while the door is locked or its traversal blocked.
void ApplyDoorState(ZWEdgeDesc& door, int doorIndex, int action, int leaf);
