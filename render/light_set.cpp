#include "render/light_set.h"

#include <cstring>

namespace {

// Static construction: every record cleared, the light mask all bits.
LightSet MakeStaticLightSet() {
    LightSet set;
    std::memset(&set, 0, sizeof set);
    for (LightRecord& r : set.records) r.Clear();
    set.header.lightMask = 0xFFFFFFFFu;
    return set;
}

}  // namespace

LightSet g_LightSet = MakeStaticLightSet();
int32_t MaxLightsPerObject = 8;
int32_t QuickSpecular = 0;
const float kLightSetPostProcessDefaults[9] = {0.8f, 0.0f, 0.8f, 9.0f, 0.85f, 0.0f, 3.0f, 0.29f, 0.5f};

void ResetLightSet() {
    for (LightRecord& r : g_LightSet.records) {
        std::memset(&r, 0, sizeof r);
        r.InitKind(kLightCircular);
        r.flags |= kLightFlagOff;
        r.Validate();
        r.changeStamp = NextLightStamp();
        r.id = 0x12345678;
    }
    g_LightSet.header.lightMask = 0xFFFFFFFFu;
    std::memcpy(g_LightSet.header.postProcess, kLightSetPostProcessDefaults, sizeof kLightSetPostProcessDefaults);
}

const void* PrepareLightSetHeader(uint32_t* size) {
    LightSetHeader& h = g_LightSet.header;
    h.version = kLightSetVersion;
    h.totalSize = kLightSetImageSize;
    h.magic = QuickSpecular ? kLightSetMagicQuickSpecular : kLightSetMagic;
    h.formatWord = kLightSetFormatWord;
    h.headerSize = kLightSetHeaderSize;
    h.recordSize = kLightSetRecordSize;
    h.recordCount = kLightSetRecords;
    h.budgetWord = 8 - MaxLightsPerObject;
    if (size) *size = kLightSetImageSize;
    return &g_LightSet;
}

// The 16 bytes from the ambient colour on: the budget word is the fourth.
void GetAmbientColour(float out[4]) {
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&g_LightSet.header) + offsetof(LightSetHeader, ambient), 16);
}

void SetAmbientColour(const float rgba[4]) {
    if (IsLightLocked()) return;
    std::memcpy(reinterpret_cast<uint8_t*>(&g_LightSet.header) + offsetof(LightSetHeader, ambient), rgba, 16);
}
