#pragma once
// A material layer's record and its neutral state.
#include <cstdint>

// Neutral: owner, four RGBA multipliers of 1.0, six indices -1 (two groups of three), a scale pair of 1.0 and
// everything else 0.
struct KLLayerRecord {
    void* owner = nullptr;
    float multipliers[4][4] = {};
    int32_t indices[2][3] = {};
    float scale[2] = {};
    uint32_t rest[14] = {};
};
void InitLayerRecord(KLLayerRecord& record, void* owner);
