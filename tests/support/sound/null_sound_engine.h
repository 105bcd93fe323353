#pragma once
// The null engine sound layer (tests/support/sound/null_sound_engine.cpp): what it accepts and what it holds.
#include <cstdint>

class ZWMap;

constexpr int kNullBanks = 256;
// The bank the null engine's LoadSoundBank answers (the interface bank).
constexpr int32_t kNullInterfaceBank = 1;

struct NullSoundEngineRules {
    // Non-zero: a call that names a bank sound no bank holds, a stream id outside the map's groups, a path
    // outside "sfx\", or a 3D value or volume that is not finite aborts the program.
    int checking = 0;
    // Sounds per engine bank index (0: no such bank).
    int32_t bankSounds[kNullBanks] = {};
    // The map whose groups the stream ids name (null: not checked).
    const ZWMap* map = nullptr;
};
extern NullSoundEngineRules g_NullSoundEngine;

void ResetNullSoundEngine();
int NullSoundEngineVoices();
int NullSoundEngineStreams();
// The handles of the voices playing, up to max; their count.
int NullSoundEngineVoiceHandles(uint32_t* out, int max);
// 1 while the voice is paused, 0 while it plays, -1 for a handle it does not hold.
int NullSoundEngineVoicePaused(uint32_t h);
