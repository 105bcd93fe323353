#pragma once
// The player's exertion: a value in [0, 1] that a rhythmic press-and-release of one input builds
// up and that drains once the rhythm stops; scripts tune it or take it over ("Exertion" class),
// the game update advances it, and the player reads it (the scripted value while the scripted
// flag is set, else the smoothed one).
#include <cstdint>

struct ExertionState {
    float scriptedExertion;  // reported while the scripted flag is set
    float rawExertion;       // built by strokes, drained between them, in [0, 1]
    float smoothedExertion;  // follows the raw value up at a limited rate, down at once
    float drainAccumulator;  // drain per step, growing while no stroke comes
    float reward;            // raw gain per stroke, times the rhythm
    float drain;             // growth of the drain accumulator per step
    float rhythm;            // share of strokes among the last 10 recorded updates
    float gracePeriod;       // seconds after a stroke before draining starts
    float graceTimer;
    float releaseThreshold;  // input level at or below which a held input counts as released
    float pressThreshold;    // input level at or above which a released input counts as pressed
    int32_t idleCount;       // drained updates since the last stroke
    uint32_t scripted;
    int32_t strokeState;     // 0 idle, 2 waiting for a press, 8 waiting for a release
    uint8_t history[10];     // 1 an update with a stroke, 0 a drained one; a ring
    uint8_t historyIndex;
    int32_t inputSource;     // the input source kind the stroke detector reads
};

extern ExertionState g_ExertionState;

// Game initialisation's values: reward 0.2, drain 0.00275, thresholds 0.3 and 0.7, input source
// 11, everything else 0.
void ResetExertionState(ExertionState& state);
// A stroke: the input source rose to the press threshold, or then fell to the release threshold.
bool DetectExertionStroke(ExertionState& state);
// One game update of `steps` elapsed 1/30 s steps.
void UpdateExertion(ExertionState& state, float steps);
