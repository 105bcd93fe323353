#include "render/shader/shader_description.h"

#include <cstring>

#include "app/core/console.h"
#include "render/shader/shader_builder.h"

void ClearDescription(KLShaderDescription& description) { std::memset(&description, 0, sizeof description); }

int SetDescriptionFragment(KLShaderDescription& description, int32_t slot, int32_t fragmentId) {
    if (slot < 0 || slot >= kDescriptionFragmentSlots) {
        ConsolePrint("Shader description: fragment slot %d outside 0..%d\n", slot, kDescriptionFragmentSlots - 1);
        return 0;
    }
    description.fragments[slot] = fragmentId;
    return 1;
}

int SetDescriptionDefine(KLShaderDescription& description, int32_t pair, int32_t defineId, int32_t value) {
    if (pair < 0 || pair >= kDescriptionDefinePairs) {
        ConsolePrint("Shader description: define pair %d outside 0..%d\n", pair, kDescriptionDefinePairs - 1);
        return 0;
    }
    description.defines[pair] = {defineId, value};
    return 1;
}

int AddDescriptionDefine(KLShaderDescription& description, int32_t defineId, int32_t value) {
    if (defineId == 0) return 0;
    int32_t freePair = -1;
    for (int32_t i = 0; i < kDescriptionDefinePairs; ++i) {
        if (description.defines[i].id == defineId) return SetDescriptionDefine(description, i, defineId, value);
        if (freePair < 0 && description.defines[i].id == 0) freePair = i;
    }
    if (freePair < 0) {
        const char* name = KLShaderBuilder::GetDefineName(defineId);
        ConsolePrint("Shader description: all %d define pairs taken, %s not set\n", kDescriptionDefinePairs,
                     name ? name : "(unnamed)");
        return 0;
    }
    return SetDescriptionDefine(description, freePair, defineId, value);
}

KLCompiledShader* KLShaderBuilder::GetShaderFromFragments(const KLShaderDescription& description) {
    ShaderKey key;
    for (int32_t id : description.fragments)
        if (id >= 1 && id <= 255) key.AddFeature(uint32_t(id));
    for (const KLShaderDescription::Define& d : description.defines)
        if (d.id != 0) key.SetParam(d.id, d.value);
    return FindOrCreateShader(key);
}
