// Lights of the current area listed in the regions they shine into, and the light level at a point.
#include <cmath>

#include "world/map.h"
#include "world/regions/region_kinds.h"

namespace {
constexpr int kMaxLightRects = 256;
constexpr uint32_t kTriggerDarkness = 1u << 13;

float Overshoot(float v, float a, float b) {
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo - v : v > hi ? v - hi : 0.0f;
}

}  // namespace

void ZWMap::AssignLightsToRegions() {
    int count = m_currentArea >= 0 ? m_lights.count[m_currentArea] : 0;
    KLTArrayOf<uint32_t> bits = {};
    bits.Resize((m_regionCount + 31) / 32 + 1);
    for (int i = 0; i < count; ++i) {
        ZWLight* light = m_lights.At(m_currentArea, i);
        if (m_lightAssignMode != 1) {
            ZWRect* r = light->boundUid ? GetRect(FindIndexByUid(kUidRect, light->boundUid)) : nullptr;
            light->region = r ? r->region : -1;
            // Region -1 included: the map-wide region lists the lights of no rectangle.
            if (ZWRegion* region = GetRegion(light->region)) region->lights.PushBack(i);
            continue;
        }
        for (uint32_t& w : bits) w = 0;
        Vec3 p = MakeVec3(light->position.x, light->position.y, light->position.z);
        int home = GetRectRegion(FindRectAtPoint(p, m_defaultRangeLow, m_defaultRangeHigh));
        light->region = home;
        if (ZWRegion* region = GetRegion(home)) region->lights.PushBack(i);
        if (home >= 0 && home < m_regionCount) *bits.At(home / 32) |= 1u << (home & 31);
        float rad = light->radius;
        uint32_t rects[kMaxLightRects];
        int n = CollectGridRects(MakeVec3(p.x - rad, p.y - rad, p.z - rad), MakeVec3(p.x + rad, p.y + rad, p.z + rad),
                                 rects, kMaxLightRects);
        for (int k = 0; k < n; ++k) {
            const ZWRect* r = GetRect(int(rects[k]));
            if (!r || r->region < 0 || r->region >= m_regionCount) continue;
            uint32_t& word = *bits.At(r->region / 32);
            uint32_t bit = 1u << (r->region & 31);
            if (word & bit) continue;
            float dx = Overshoot(p.x, r->x1, r->x2), dy = Overshoot(p.y, r->y1, r->y2),
                  dz = Overshoot(p.z, r->base, r->top);
            if (dx * dx + dy * dy + dz * dz < rad * rad) {
                m_regions.At(r->region)->lights.PushBack(i);
                word |= bit;
            }
        }
    }
    bits.Free();
}

void ZWMap::RefreshRegionLights() {
    m_services.lightsChanged = 0;
    m_mapRegion.lights.Clear();
    for (int r = 0; r < m_regionCount; ++r) m_regions.At(r)->lights.Clear();
    AssignLightsToRegions();
}

float ZWMap::GetLightLevelAtPoint(const Vec3& p) {
    int holder = FindGridRectAtPoint(p);
    // Area 0 (and a switched-off grid) has no grid to ask: the point query's scan finds the same rectangle, so
    // lit rooms there read lit.
    if (holder < 0 && !IsRectGridReady()) holder = FindRectAtPoint(p, p.z, p.z);
    ZWRect* rect = GetRect(holder);
    ZWRegion* region = rect ? GetRegion(rect->region) : nullptr;
    if (!region || rect->region < 0) return 0.0f;
    float sum[3] = {};
    for (int k = 0; k < region->lights.Count(); ++k) {
        const ZWLight* l = GetAreaLight(rect->region, k);
        if (!l || (l->state & kLightOff) || l->kind != 2) continue;
        float dx = l->savedPosition.x - p.x, dy = l->savedPosition.y - p.y, dz = l->savedPosition.z - p.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        float inner = l->innerRadius, outer = l->radius, a = 0.0f;
        if (d2 < inner * inner) a = 1.0f;
        else if (d2 < outer * outer) a = (outer - std::sqrt(d2)) / (outer - inner);
        if (l->halfStrength) a *= 0.5f;
        if (a > 0.0f)
            for (int c = 0; c < 3; ++c) sum[c] += l->savedColour[c] * (l->savedColour[3] * a);
    }
    float darkness = 0.0f;
    for (int k = 0; k < region->triggers.Count(); ++k) {
        const AreaTrigger* t = GetAreaTrigger(rect->region, k);
        if (!t || !(t->flags & kTriggerDarkness)) continue;
        float g = t->DistanceOutside(p);
        if (g < 50.0f) {
            float d = (1.0f - 0.02f * g) * float((t->flags >> 20) & 0xFFu) / 255.0f;
            darkness = d > darkness ? d : darkness;
        }
    }
    float s = 1.0f - darkness;
    return std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) * s;
}
