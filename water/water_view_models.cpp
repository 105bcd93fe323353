#include "water/water_view_models.h"

#include <algorithm>

#include "models/instances/model_instance_table.h"
#include "water/water_visuals.h"

int ReflectionTakesModel(const WaterViewModel& m, const Vec3& n, int underWater, const Vec3& corner,
                         float squaredScale, const WaterViewSurface& s) {
    const Vec3 d = Vec3Sub(m.centre, corner);
    if (Vec3Dot(d, d) > m.radius * m.radius * squaredScale) return 0;
    if (m.flags & kWaterViewModelAlways) return 1;
    // The world z of the surface, half a unit above the water.
    const float w = -(s.depth + s.ground) - 0.5f;
    if (m.sphereTested) return n.x * m.centre.x + n.y * m.centre.y + n.z * (m.centre.z - w) + m.radius >= 0.0f;
    if (underWater) return w > m.boxMax.z ? 0 : 1;
    return m.boxMin.z > w ? 0 : 1;
}

int RefractionTakesModel(const WaterViewModel& m, int underWater, float b, const WaterViewSurface& s) {
    const bool always = (m.flags & kWaterViewModelAlways) != 0;
    if (m.sphereTested) {
        if (!always && (underWater ? m.centre.z - m.radius > b : b > m.centre.z + m.radius)) return 0;
    } else if (underWater ? m.boxMin.z > b : b > m.boxMax.z) {
        return 0;
    }
    if (always) return 1;
    if (!s.haveGrid) return s.anyGridInRect ? 1 : 0;
    const float surface = -(s.depth + s.ground);
    if (!m.sphereTested) return underWater ? (surface >= m.boxMin.z) : (surface <= m.boxMax.z);
    if (underWater) return m.centre.z - surface - m.radius > 0.0f ? 0 : 1;
    return m.centre.z - surface + m.radius < 0.0f ? 0 : 1;
}

float RefractionBound(const std::vector<WaterGridSnapshot>& grids, int underWater) {
    // Heights are -z: a box's top (its surface) is at height -boxMin.z. Above the water the camera looks down
    // through the highest surface, under it up through the lowest.
    float height = underWater ? 1e10f : -1e10f;
    for (const WaterGridSnapshot& g : grids) {
        if (!g.live) continue;
        height = underWater ? std::min(height, -g.boxMin.z) : std::max(height, -g.boxMin.z);
    }
    return -height;
}

void BuildWaterViewModelList(std::vector<uint32_t>& out) {
    out.clear();
    if (!g_ModelInstanceTable.records) return;
    for (uint32_t slot = 0; slot < g_ModelInstanceTable.highWater; ++slot) {
        const uint32_t flags = g_ModelInstanceTable.flags[slot + 1];
        if ((flags & (kModelFlagPublished | kModelFlagFree | kModelFlagHidden | kModelFlagMerged)) !=
            kModelFlagPublished)
            continue;
        out.push_back(uint32_t(ModelInstanceHandleFromRecord(&g_ModelInstanceTable.records[slot + 1])));
        // The instances keep their boxes in their own space: no entry is static.
        out.push_back(0u);
    }
}
