#pragma once
// The render-feature key: which fragments a shader is built from, in order, and the values of its defines. The
// shader builder uses it as a shader's description.
#include <cstdint>

struct ShaderKey {
    static constexpr uint32_t kFeatureBits = 256;
    static constexpr int32_t kMaxOrder = 32;
    static constexpr int32_t kParamSlots = 72;  // slots 1..72

    uint32_t features[8];      // bit n for feature id n
    int8_t featureCount;
    uint32_t hash;
    uint8_t order[32];         // feature ids in insertion order
    uint8_t defineFlags[72];   // slot s at index s - 1
    int16_t defineValues[72];  // slot s at index s - 1

    // Zero-filled: no features, no params, hash 0.
    ShaderKey() { Clear(); }
    void Clear();

    // Appends id (below 256) to the order and sets its bit; the hash takes (id + 1) << (new count & 15). Ids of
    // 256 and above are ignored, and so is a feature past the 32 order slots.
    void AddFeature(uint32_t id);
    // Stores value in slot 1..72, replacing the slot's hash contribution slot * 457 + value * 4513. A slot outside
    // 1..72 is ignored.
    void SetParam(int32_t slot, int32_t value);

    bool HasFeature(uint32_t id) const { return id < kFeatureBits && (features[id >> 5] >> (id & 31) & 1u) != 0; }
    bool IsParamSet(int32_t slot) const { return slot >= 1 && slot <= kParamSlots && defineFlags[slot - 1] != 0; }
    // The slot's value, 0 when it is not set or outside 1..72.
    int32_t GetParam(int32_t slot) const { return IsParamSet(slot) ? defineValues[slot - 1] : 0; }
};

// Equal hash and feature set: how descriptions compare once start-up is over.
bool ShaderKeysMatchFeatures(const ShaderKey& a, const ShaderKey& b);
// Equal hash, feature set, define flags and values, count and the order's first count bytes.
bool ShaderKeysMatchFully(const ShaderKey& a, const ShaderKey& b);
// The start-up map's order: hash (unsigned), then the feature set byte by byte.
bool ShaderKeyLess(const ShaderKey& a, const ShaderKey& b);
// The same order as a three-way result (negative, 0, positive): the hash compared as unsigned, then the 32 bytes
// of the feature set as unsigned bytes. Define values and the feature order do not count.
int32_t CompareShaderDescriptions(const ShaderKey& a, const ShaderKey& b);
// Every field of the description: hash, feature set, count, order, define flags and values.
void CopyShaderDescription(ShaderKey& to, const ShaderKey& from);

// The shader builder's lookup mode: 1 (the start) compares every field of a description, 0 uses the start-up map
// of shaders loaded from the caches. The application sets it to 0 once, after the renderer start-up and before
// the game initialisation.
extern int32_t ShaderLookupModeFlag;
