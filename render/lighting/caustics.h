#pragma once
// Caustic textures: the 32 frames of the animated underwater caustics, "textures\caustics\c01" to "c32", with the
// animation clock. The omni pass binds the frame of the moment for lights drawn with caustics.
#include <cstdint>

constexpr int32_t kCausticFrames = 32;

struct CausticSet {
    int32_t loadPending = 1;
    int32_t frames[kCausticFrames] = {};  // texture handles, 0 not loaded
    float time = 0.0f;                    // seconds
};
extern CausticSet g_CausticSet;

// Loads the frames in order and stops at the first that does not load: 32, or 0 then (later frames stay 0).
int32_t LoadCausticTextures(CausticSet& set);
// Loads once while pending; pending is cleared whatever the result and the clock starts at 0.
void PrepareCausticSet(CausticSet& set);
void AdvanceCausticTime(CausticSet& set, float seconds);
// (integer part of time x 100, unsigned) / 3, modulo 32: 33 1/3 frames a second, repeating every 0.96 s.
int32_t CausticFrameIndex(const CausticSet& set);
int32_t GetCausticFrame(const CausticSet& set);
void ResetCausticSet(CausticSet& set);
