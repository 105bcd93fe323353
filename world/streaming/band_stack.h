#pragma once
// The band stack of the game state: up to five bands, each a level below 1 with a strength that fades. Fed once
// per game update with the current level and a rise rate; the model render compiler of the models that show the
// effect reads it as a parameter block.
#include <cstdint>

#include "app/core/maths.h"

constexpr int kBandStackMax = 5;
constexpr float kBandFade = 0.00033f;

struct BandStack {
    uint32_t count = 1;
    float strength[kBandStackMax] = {};
    float level[kBandStackMax] = {};
    Vec4 reference = {0.0f, 0.0f, -174.0f, 0.0f};
    float depth = 174.0f;
    float scale = 1.0f;
    uint32_t enabled = 0;

    // One band of strength 0 and level 0 (construction and every reset of play).
    void Reset();
};

void UpdateBandStack(BandStack& stack, float level, float rate);

// The game state's stack.
extern BandStack g_BandStack;
