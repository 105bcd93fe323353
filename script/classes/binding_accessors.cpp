#include "script/classes/binding_accessors.h"

#include <cmath>

#include "app/core/random.h"
#include "camera/game_cameras.h"
#include "world/map.h"

namespace {

constexpr int kContentKindList = 5;

template <class T>
int IndexByAddress(const ZWAreaColumn<T>& column, ZWMap* map, const T* record) {
    if (!map || !record) return -1;
    int area = map->GetCurrentArea();
    const T* first = column.At(area, 0);
    if (!first) return -1;
    uintptr_t at = reinterpret_cast<uintptr_t>(record), base = reinterpret_cast<uintptr_t>(first);
    if (at < base || (at - base) % sizeof(T) != 0) return -1;
    uintptr_t i = (at - base) / sizeof(T);
    return i < uintptr_t(column.count[area]) ? int(i) : -1;
}

}  // namespace

int FindTriggerIndex(ZWMap* map, const AreaTrigger* r) { return map ? IndexByAddress(map->m_triggers, map, r) : -1; }
int FindParticleSystemIndex(ZWMap* map, const ZWParticleSystemInstance* r) {
    return map ? IndexByAddress(map->m_particleSystems, map, r) : -1;
}
int FindSourceSinkIndex(ZWMap* map, const ZWWaterSource* r) {
    return map ? IndexByAddress(map->m_waterSources, map, r) : -1;
}
int FindCameraIndex(ZWMap* map, const ZWCameraRecord* r) { return map ? IndexByAddress(map->m_cameras, map, r) : -1; }
int FindSoundIndex(ZWMap* map, const ZWSoundRecord* r) { return map ? IndexByAddress(map->m_sounds, map, r) : -1; }
int FindLightIndex(ZWMap* map, const ZWLight* r) { return map ? IndexByAddress(map->m_lights, map, r) : -1; }

const ZWAsset* GetContentAsset(const ZWContent* content, ZWMap* map) {
    if (!content || !map) return nullptr;
    int32_t reference = content->assetRef;
    if (reference == -1 || uint32_t(reference) >= 0x800000u) return nullptr;
    uint32_t id = uint32_t(reference) & 0xFFFFu;
    if (id == 0xFFFFu || id == 0xFFFEu) return nullptr;
    return map->GetAssetOfKind(kContentKindList, reference);
}

void* GetFirstPersonCamera(ZWMap* map) {
    const int32_t slot = g_GameCameraSlots.zept;  // the sequences' "First Person" key binds the device camera
    if (!map || slot < 1 || slot > kZWCameraSlots) return nullptr;
    return map->m_cameraTable[slot];
}

float GetCutsceneSkipProgress(ZWMap* map) {
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || area >= kZWMaxAreas) return 0.0f;
    KLTCompactArray& list = map->m_sequences[area];
    float progress = 0.0f;
    for (int i = 0; i < list.Count(); ++i) {
        const ZWSequence* s = static_cast<const ZWSequence*>(list.At(i, sizeof(ZWSequence)));
        if (s && s->state.rate != 0.0f && s->state.skipTarget == 0.0f && s->state.skipChecked &&
            s->state.skipProgress > progress)
            progress = s->state.skipProgress;
    }
    return progress;
}

float DrawEncodedRandom(float field) {
    float v = std::fabs(field);
    float base = std::fmod(v, 1000.0f);
    float spread = std::floor(v * 0.001f);
    return base + spread * RandomFloat() * 0.1f;
}

void DecodeUtf8To16(uint16_t* out, int* outCount, const uint8_t* bytes, int byteLength) {
    int n = 0;
    for (int i = 0; bytes && out && i < byteLength;) {
        uint32_t lead = bytes[i];
        int follow = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        if (follow < 0) {
            ++i;
            continue;
        }
        if (follow > byteLength - i - 1) break;
        const uint8_t* c = bytes + i + 1;
        uint32_t unit;
        switch (follow) {
        case 0: unit = lead; break;
        case 1: unit = (((lead & 0x3Fu) << 6) | (c[0] & 0x3Fu)) & 0xFFFu; break;
        case 2: unit = ((lead << 12) | ((uint32_t(c[0]) << 6) & 0xFFFu) | (c[1] & 0x3Fu)) & 0xFFFFu; break;
        default: unit = ((uint32_t(c[0]) << 12) | ((uint32_t(c[1]) << 6) & 0xFFFu) | (c[2] & 0x3Fu)) & 0xFFFFu; break;
        }
        out[n++] = uint16_t(unit);
        i += follow + 1;
    }
    if (outCount) *outCount = n;
}
