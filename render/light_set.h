#pragma once
// The light set: the one table of 256 light records behind a 112-byte header with the lighting values that
// belong to them (ambient colour, projected texture, per-object light budget, quick specular, nine post-process
// settings). The memory image is the light-set file. A light index always addresses this table: records 0-159
// are the loaded set's and the light editor's, 160-255 the region lights the world publishes each frame.
#include <cstddef>
#include <cstdint>

#include "render/light_record.h"

constexpr int32_t kLightSetRecords = 256;
constexpr uint32_t kLightSetVersion = 1;
constexpr uint32_t kLightSetHeaderSize = 112;
constexpr uint32_t kLightSetRecordSize = 240;
constexpr uint32_t kLightSetImageSize = kLightSetHeaderSize + kLightSetRecords * kLightSetRecordSize;  // 61552
constexpr uint32_t kLightSetMagic = 0xF1D10012u, kLightSetMagicQuickSpecular = 0xF1D10013u;
constexpr uint32_t kLightSetFormatWord = 0x10000u;
// Table records the region lights take.
constexpr int32_t kFirstRegionLightRecord = 160;

struct LightSetHeader {
    uint32_t version;           // 0
    uint32_t totalSize;         // 4
    uint32_t magic;             // 8
    uint32_t formatWord;        // 12
    uint32_t headerSize;        // 16
    uint32_t recordSize;        // 20
    uint32_t recordCount;       // 24
    uint32_t projectedTexture;  // 28: texture key word
    float ambient[3];           // 32: r, g, b; the colour accessors move the budget word with them
    int32_t budgetWord;         // 44: 8 - MaxLightsPerObject
    float postProcess[9];       // 48
    uint32_t reserved0[3];      // 84
    uint32_t lightMask;         // 96
    uint32_t reserved1[3];      // 100
};
static_assert(sizeof(LightSetHeader) == 112);
static_assert(offsetof(LightSetHeader, ambient) == 32 && offsetof(LightSetHeader, budgetWord) == 44 &&
              offsetof(LightSetHeader, postProcess) == 48 && offsetof(LightSetHeader, lightMask) == 96);

struct LightSet {
    LightSetHeader header;
    LightRecord records[kLightSetRecords];
};
static_assert(sizeof(LightSet) == kLightSetImageSize);
extern LightSet g_LightSet;

// 1 to 8 (8 by default); the per-object lists never take more.
extern int32_t MaxLightsPerObject;
extern int32_t QuickSpecular;

// The defaults of the nine post-process settings.
extern const float kLightSetPostProcessDefaults[9];

// Game start: every record zeroed, initialised as kind 1, off, validated and stamped, its id 0x12345678; the light
// mask -1 and the post-process defaults.
void ResetLightSet();
// The fixed header words (version, size, magic by QuickSpecular, format, sizes, count 256, budget word); returns
// the image and its size.
const void* PrepareLightSetHeader(uint32_t* size);
// Locked: the ambient colour moves with its fourth word.
void GetAmbientColour(float out[4]);
void SetAmbientColour(const float rgba[4]);
