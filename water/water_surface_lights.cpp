// The lights of the water surfaces: which lights shine on a surface mesh (its light list, gathered from the
// lights reaching the grid's box) and the five strongest at the grid's corners and centre, written as the
// surface shader's omni-light registers.
#include <algorithm>
#include <cmath>

#include "render/light_record.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"
#include "water/water_grid.h"
#include "water/water_visuals.h"

float WaterMeshLights::Strength(const LightRecord& light, uint32_t currentMask, const Vec3* points,
                                int32_t pointCount) {
    const bool maskMatches = light.viewMask ? (light.viewMask & currentMask) != 0 : currentMask != 0;
    if (!maskMatches || (light.flags & kLightFlagOff) || light.kind != kLightOmni) return 0.0f;
    const Vec4& c = (light.flags & kLightFlagFixedColour) ? Vec4{1.0f, 0.0f, 1.0f, 0.0f} : light.colour;
    const float colourLength = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const float span = light.outerRadius - light.innerRadius;
    float strength = 0.0f;
    for (int32_t i = 0; i < pointCount; ++i) {
        const float dx = points[i].x - light.position.x, dy = points[i].y - light.position.y,
                    dz = points[i].z - light.position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(distance <= light.outerRadius)) continue;
        const float r = std::max(distance - light.innerRadius, 0.0f);
        // A light without a fall-off band (outer at inner) is full inside its radius.
        const float t = span > 0.0f ? std::clamp(1.0f - r / span, 0.0f, 1.0f) : 1.0f;
        strength += colourLength * t;
    }
    return std::isfinite(strength) ? strength : 0.0f;
}

void WaterMeshLights::Collect(const LightRecord* table, int32_t tableCount, uint32_t currentMask, const Vec3* points,
                              int32_t pointCount) {
    count = 0;
    for (int32_t i = 0; i < tableCount && count < kWaterMeshLightEntries; ++i) {
        const float s = Strength(table[i], currentMask, points, pointCount);
        if (s > 0.0f) entries[count++] = {i, s};
    }
    // Strongest first; equal strengths keep the table's order.
    std::stable_sort(entries, entries + count, [](const Entry& a, const Entry& b) { return a.strength > b.strength; });
}

void WriteWaterSurfaceLights(const WaterMeshLights& set, const LightRecord* table, float registers[25][4]) {
    for (int32_t s = 0; s < kWaterSurfaceLightSlots; ++s) {
        float* r = registers[5 * s];
        const bool lit = s < set.count && set.entries[s].strength > 0.001f && set.entries[s].light >= 0 &&
                         set.entries[s].light < kLightSetRecords;
        if (!lit) {
            for (int k = 0; k < 3; ++k) std::fill(registers[5 * s + k], registers[5 * s + k] + 4, 0.0f);
            continue;
        }
        const LightRecord& l = table[set.entries[s].light];
        const Vec4& c = l.EffectiveColour();
        const float span = l.outerRadius - l.innerRadius;
        const float reg0[4] = {l.position.x, l.position.y, l.position.z, l.position.w};
        const float reg1[4] = {c.x * set.intensityScale, c.y * set.intensityScale, c.z * set.intensityScale,
                               c.w * set.intensityScale};
        const float reg2[4] = {0.0f, 0.0f, l.innerRadius, span > 0.0f ? 1.0f / span : 0.0f};
        const float reg4[4] = {l.specular.x, l.specular.y, l.specular.z, l.specular.w};
        std::copy(reg0, reg0 + 4, r);
        std::copy(reg1, reg1 + 4, registers[5 * s + 1]);
        std::copy(reg2, reg2 + 4, registers[5 * s + 2]);
        std::copy(reg4, reg4 + 4, registers[5 * s + 4]);
    }
}

void DropUnchosenWaterLights(ObjectLightList* const* lists, int32_t count) {
    bool unchosen[kLightSetRecords] = {};
    for (int32_t i = 0; i < count; ++i) {
        const ObjectLightList& l = *lists[i];
        bool chosen[kLightSetRecords] = {};
        for (int32_t k = 0; k < std::clamp(l.chosenCount, 0, kObjectLightListMax); ++k) chosen[l.chosen[k]] = true;
        for (int32_t light = 0; light < kLightSetRecords; ++light)
            if (l.influence[light] && !chosen[light]) unchosen[light] = true;
    }
    for (int32_t i = 0; i < count; ++i) {
        ObjectLightList& l = *lists[i];
        int32_t kept = 0;
        for (int32_t k = 0; k < std::clamp(l.chosenCount, 0, kObjectLightListMax); ++k)
            if (!unchosen[l.chosen[k]]) l.chosen[kept++] = l.chosen[k];
        for (int32_t k = kept; k < kObjectLightListMax; ++k) l.chosen[k] = 0;
        l.chosenCount = kept;
    }
}

void QenWaterVisuals::GatherMeshLights() {
    ObjectLightList* lists[256];
    int32_t count = 0;
    for (WaterMeshNode* n = meshes; n && count < 256; n = n->next) {
        if (n->removalCountdown != 0 || !n->grid) continue;
        const WaterGridSnapshot* s = nullptr;
        for (const WaterGridSnapshot& e : GridSnapshot())
            if (e.grid == n->grid) s = &e;
        if (!s) continue;
        const Vec3 c = Vec3Scale(Vec3Add(s->boxMin, s->boxMax), 0.5f);
        const float radius = 0.5f * Vec3Length(Vec3Sub(s->boxMax, s->boxMin));
        GatherAffectingLights(n->lights, &s->boxMax, &s->boxMin, {c.x, c.y, c.z, radius}, 0, kObjectLightListMax,
                              0xFFFFFFFFu, nullptr, nullptr, 0);
        lists[count++] = &n->lights;
    }
    DropUnchosenWaterLights(lists, count);
}
