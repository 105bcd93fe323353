#include "render/shader/shader_key.h"

#include <cstring>

int32_t ShaderLookupModeFlag = 1;

void ShaderKey::Clear() {
    std::memset(features, 0, sizeof features);
    featureCount = 0;
    hash = 0;
    std::memset(order, 0, sizeof order);
    std::memset(defineFlags, 0, sizeof defineFlags);
    std::memset(defineValues, 0, sizeof defineValues);
}

void ShaderKey::AddFeature(uint32_t id) {
    if (id >= kFeatureBits || featureCount < 0 || featureCount >= kMaxOrder) return;
    order[featureCount] = uint8_t(id);
    ++featureCount;
    features[id >> 5] |= 1u << (id & 31);
    hash ^= (id + 1) << (uint32_t(featureCount) & 15);
}

void ShaderKey::SetParam(int32_t slot, int32_t value) {
    if (slot < 1 || slot > kParamSlots) return;
    const uint32_t s = uint32_t(slot) * 457u;
    if (defineFlags[slot - 1]) hash ^= uint32_t(int32_t(defineValues[slot - 1])) * 4513u + s;
    defineValues[slot - 1] = int16_t(value);
    defineFlags[slot - 1] = 1;
    hash ^= s + uint32_t(int32_t(int16_t(value))) * 4513u;
}

bool ShaderKeysMatchFeatures(const ShaderKey& a, const ShaderKey& b) {
    return a.hash == b.hash && std::memcmp(a.features, b.features, sizeof a.features) == 0;
}

bool ShaderKeysMatchFully(const ShaderKey& a, const ShaderKey& b) {
    if (!ShaderKeysMatchFeatures(a, b) || a.featureCount != b.featureCount) return false;
    if (std::memcmp(a.defineFlags, b.defineFlags, sizeof a.defineFlags) != 0) return false;
    if (std::memcmp(a.defineValues, b.defineValues, sizeof a.defineValues) != 0) return false;
    int32_t n = a.featureCount;
    if (n < 0) n = 0;
    if (n > ShaderKey::kMaxOrder) n = ShaderKey::kMaxOrder;
    return std::memcmp(a.order, b.order, size_t(n)) == 0;
}

bool ShaderKeyLess(const ShaderKey& a, const ShaderKey& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return std::memcmp(a.features, b.features, sizeof a.features) < 0;
}

int32_t CompareShaderDescriptions(const ShaderKey& a, const ShaderKey& b) {
    if (a.hash != b.hash) return a.hash < b.hash ? -1 : 1;
    return std::memcmp(a.features, b.features, sizeof a.features);
}

void CopyShaderDescription(ShaderKey& to, const ShaderKey& from) { to = from; }
