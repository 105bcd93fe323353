#include "render/sampler_states.h"

#include "render/device_user.h"

uint32_t SamplerStateRecord[kSamplerRecordStages][kSamplerRecordTypes] = {};

void SetSamplerStates(uint32_t stage, const SamplerStatePair* pairs, uint32_t count) {
    if (stage >= kSamplerRecordStages || !pairs) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = pairs[i].type;
        if (type < 1 || type > kSamplerRecordTypes) continue;
        SamplerStateRecord[stage][type - 1] = pairs[i].value;
        if (MainDevice.device) MainDevice.device->SetSamplerState(stage, type, pairs[i].value);
    }
}

void SetSamplerStateChecked(uint32_t sampler, uint32_t type, uint32_t value) {
    if (type <= 12 && MainDevice.device) MainDevice.device->SetSamplerState(sampler, type, value);
}
