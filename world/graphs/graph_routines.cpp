#include "world/graphs/graph_routines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/random.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/region_services.h"
#include "world/uid_table.h"

namespace {
constexpr float kDegrees = 3.14159265358979f / 180.0f;
float Random15() { return float(uint32_t(RandomInt(-1)) & 0x7FFFu) / 32768.0f; }
}  // namespace

bool EvaluateComparison(int kind, float a, float b) {
    switch (kind) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a <= b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a > b;
    default: return false;
    }
}

float RandomAngleFromRange(float angle) {
    if (!(angle > 360.0f)) return angle;
    const float first = std::floor(angle / 1e6f);
    float second = std::floor((angle - first * 1e6f) / 1000.0f);
    if (first > second) second += 360.0f;
    return first + Random15() * (second - first);
}

void EulerDegreesToAxes(Vec3* forward, Vec3* side, float direction, float elevation, const float* twist) {
    const float d = RandomAngleFromRange(direction) * kDegrees, e = RandomAngleFromRange(elevation) * kDegrees;
    const Vec3 f = MakeVec3(std::cos(d) * std::cos(e), std::sin(d) * std::cos(e), -std::sin(e));
    if (forward) *forward = f;
    if (!side) return;
    Vec3 s = MakeVec3(-std::sin(d), std::cos(d), 0.0f);
    if (twist) {
        // Rodrigues about forward (s is perpendicular to it): s cos t + (f x s) sin t.
        const float t = RandomAngleFromRange(*twist) * kDegrees;
        const Vec3 c = Vec3Cross(f, s);
        s = MakeVec3(s.x * std::cos(t) + c.x * std::sin(t), s.y * std::cos(t) + c.y * std::sin(t),
                     s.z * std::cos(t) + c.z * std::sin(t));
    }
    *side = s;
}

int LightFlickerStep(float light[4], const float colour[4], uint32_t* toggle, float* nextTime, const float saved[4],
                     int mask, float balance, float randomness, float period) {
    const bool wasSet = *toggle != 0;
    const float* c = wasSet ? saved : colour;
    int written = 0;
    if (mask == 1) light[0] = c[0], light[1] = c[1], light[2] = c[2], written = 1;
    if (mask == 2) light[3] = c[3], written = 1;
    *toggle = wasSet ? 0u : 1u;
    const float phase = !wasSet ? (balance > 0.0f ? 1.0f - balance : 1.0f) : (balance < 0.0f ? 1.0f + balance : 1.0f);
    *nextTime += period * phase * (1.0f - randomness * (1.0f - Random15()));
    return written;
}

size_t GSExpandDebugText(const char* text, size_t size, char* out, size_t outSize, float (*read)(const char*, void*),
                         void* user) {
    if (!out || outSize == 0) return 0;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < outSize) out[n++] = c;
    };
    for (size_t i = 0; text && i < size && text[i];) {
        if (text[i] == '&' && i + 1 < size && text[i + 1] == '<') {
            char ref[128];
            size_t k = 0, j = i + 2;
            for (; j < size && text[j] && text[j] != '>'; ++j)
                if (k + 1 < sizeof ref) ref[k++] = text[j];
            ref[k] = 0;
            char number[48];
            std::snprintf(number, sizeof number, "%1.3f", double(read ? read(ref, user) : 0.0f));
            for (const char* p = number; *p; ++p) put(*p);
            i = j < size && text[j] == '>' ? j + 1 : j;
            continue;
        }
        put(text[i++]);
    }
    out[n] = 0;
    return n;
}

void SetTriggerContextIcon(AreaTrigger* trigger, int kind) {
    static const uint32_t kBits[14] = {0,     0x2,   0x20,   0x40,   0x80,   0x200,  0x100,
                                       0x8,   0x400, 0x800,  0x1000, 0x2000, 0x4000, 0x8000};
    if (!trigger) return;
    constexpr uint32_t kKept = 0xFFFF0000u | 0x1u | 0x4u | 0x10u;
    uint32_t flags = (trigger->flags & kKept) | (kind >= 0 && kind < 14 ? kBits[kind] : 0u);
    if (flags != trigger->flags) flags |= 0x10000000u;
    trigger->SetFlags(flags);
}

void SetTriggerRegionType(AreaTrigger* trigger, int type) {
    if (type >= 0 && type <= 13) SetTriggerContextIcon(trigger, type);
}

void ResetGSElement(GSElement* e) {
    if (!e) return;
    e->params = nullptr;
    e->paramSize = 0;
    e->kind = 0;
    e->activations = 0;
    e->linkCount = 0;
    // Links it owns stay for its next use; borrowed ones are let go.
    if (e->linkStorage != kGSLinkOwned) {
        e->links = nullptr;
        e->linkCapacity = 0;
    }
}

GSLink* GetGraphLink(int index, GSElement* e) {
    if (!e || !e->links || index < 0) return nullptr;
    if (index < e->linkCount) return &e->links[index];
    return index == e->linkCount && e->linkCount < e->linkCapacity ? &e->links[index] : nullptr;
}

const Vec4* GetRectangleCentre(ZWMap* map, uint32_t rectUid) {
    static Vec4 s_centre = {};
    const ZWRect* r = map && rectUid != 0 && rectUid != 0xFFFFFFFFu ? map->GetRect(map->FindIndexByUid(kUidRect, rectUid)) : nullptr;
    if (!r) {
        s_centre = Vec4{1e23f, 1e23f, 1e23f, 0.0f};
        return &s_centre;
    }
    s_centre.x = (r->x1 + r->x2) * 0.5f;
    s_centre.y = (r->y1 + r->y2) * 0.5f;
    s_centre.z = (r->top + r->base) * 0.5f;
    return &s_centre;
}

const char* GetAssetName(uint32_t packed, ZWMap* map) {
    if (!map || packed >= 0x800000u) return "<None>";
    const ZWAssetGroup* group = map->GetAssetGroup(int(packed >> 16));
    const ZWAsset* asset = group ? group->GetAsset(int(packed & 0xFFFFu)) : nullptr;
    return asset ? asset->name : "<None>";
}

void SetRegionModelUserData(int region, ZWMap* map, uint32_t value) {
    ZWRegion* r = map && region >= 0 ? map->GetRegion(region) : nullptr;
    if (!r) return;
    r->lightingWord = value;
    for (const ZWRegionItem& item : r->items)
        if (item.value > 0 && g_ZWModelServices.setUserData) g_ZWModelServices.setUserData(uint32_t(item.value), value);
}

namespace {

float* EnvironmentWord(ZWWaterParams& w, int index) {
    if (index >= 0 && index < 16) return &w.params1[index];
    if (index >= 16 && index < kEnvironmentValues) return &w.params2[index - 16];
    return nullptr;
}

}  // namespace

void LoadEnvironmentBlock(ZWMap* map, int alsoTarget) {
    if (!map) return;
    const ZWRegion* r = map->m_liveRegion >= 0 ? map->GetRegion(map->m_liveRegion) : nullptr;
    const int area = map->GetCurrentArea();
    const ZWWaterParams* own = r && r->waterParamsIndex >= 0 && area >= 0 ? map->m_waterParams.At(area, r->waterParamsIndex)
                                                                           : nullptr;
    const ZWWaterParams& from = own ? *own : map->m_defaultWaterParams;
    // The values only: each live record keeps its own uid, run-time word and rectangle.
    for (int k = 0; k < (alsoTarget ? 2 : 1); ++k) {
        std::memcpy(map->m_liveWaterParams[k].params1, from.params1, sizeof from.params1);
        std::memcpy(map->m_liveWaterParams[k].params2, from.params2, sizeof from.params2);
    }
}

void SetEnvironmentValue(int index, float value, ZWMap* map) {
    if (!map || !std::isfinite(value)) return;
    for (ZWWaterParams& w : map->m_liveWaterParams)
        if (float* v = EnvironmentWord(w, index)) *v = value;
}

float GetEnvironmentValue(ZWMap* map, int index) {
    const float* v = map ? EnvironmentWord(map->m_liveWaterParams[0], index) : nullptr;
    return v ? *v : 0.0f;
}

void SetMapBlendValue(ZWMap* map, float value) {
    if (map && std::isfinite(value)) map->SetOverrideBlend(value);
}

float GetMapBlendValue(const ZWMap* map) { return map ? map->m_surfaceSettings.blend : 0.0f; }
