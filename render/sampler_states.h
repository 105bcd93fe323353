#pragma once
// Sampler states of the main device through a record of the last values set, for the shader builder and the render
// compilers. Main thread.
#include <cstdint>

constexpr uint32_t kSamplerRecordStages = 8;
constexpr uint32_t kSamplerRecordTypes = 13;  // the device's sampler-state codes 1..13

struct SamplerStatePair {
    uint32_t type;
    uint32_t value;
};

// The last value set per stage and state type (type t at index t - 1).
extern uint32_t SamplerStateRecord[kSamplerRecordStages][kSamplerRecordTypes];

// Stages 0..7 only; a pair with a type outside 1..13 is skipped.
void SetSamplerStates(uint32_t stage, const SamplerStatePair* pairs, uint32_t count);
// Sets the state on the device when the type is at most 12; nothing is recorded.
void SetSamplerStateChecked(uint32_t sampler, uint32_t type, uint32_t value);
