#pragma once
// The short list of light-set lights that reach one forward-lit object (a model instance, a particle system, a
// water view): an influence byte per light-set record and up to eight chosen lights, strongest first. The lighting
// code fills it; the object's drawing reads the chosen lights.
#include <cstdint>

constexpr int32_t kObjectLightListMax = 8;
constexpr int32_t kObjectLightKindIndices = 14;

struct ObjectLightList {
    uint32_t stamp = 0;         // the light counter at the last gather
    uint8_t influence[256] = {};  // 0 does not reach, 1-255 reaches (higher is stronger)
    uint8_t chosen[kObjectLightListMax] = {};
    int32_t chosenCount = 0;
    int32_t reachingCount = 0;
    int32_t overflowCount = 0;
    int32_t kindCounts[kObjectLightKindIndices] = {};  // by kind, plus 7 with the projected-texture flag
    int32_t attachmentCount = 0;
    int32_t shadowCount = 0;
};
