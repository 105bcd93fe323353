#include "water/water_view_models.h"

#include <algorithm>
#include <cmath>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/view.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_visuals.h"

namespace {

// One entry of the frame's model list as the tests read it: a moving instance by its sphere, any other by
// its local box carried into world space.
bool ReadViewModel(uint32_t handle, uint32_t flags, WaterViewModel& m) {
    const uint32_t index = ModelRecordIndex(ModelInstanceHandle(handle));
    ModelInstanceRecord* r = index ? &g_ModelInstanceTable.records[index] : nullptr;
    Vec4 centre;
    if (!r || !GetModelInstanceCentre(centre, ModelInstanceHandle(handle), 1)) return false;
    m = WaterViewModel{};
    m.flags = flags;
    m.centre = MakeVec3(centre.x, centre.y, centre.z);
    m.radius = centre.w;
    const uint32_t tableFlags = g_ModelInstanceTable.flags[index];
    m.sphereTested = !(flags & kWaterViewModelStatic) && (tableFlags & (kModelFlagSkinned | kModelFlagFollowsParent));
    if (m.sphereTested) return IsSphereInViewFrustum(m.centre, m.radius) != 0;
    // Every instance keeps its box in its own space, a static one too: the box goes through its matrix either way.
    Vec3 lo = MakeVec3(r->boxMin[0], r->boxMin[1], r->boxMin[2]), hi = MakeVec3(r->boxMax[0], r->boxMax[1], r->boxMax[2]);
    {
        const Matrix4* w = ComputeModelInstanceMatrix(r, nullptr);
        if (!w) return false;
        Vec3 a = MakeVec3(1e30f, 1e30f, 1e30f), b = MakeVec3(-1e30f, -1e30f, -1e30f);
        for (int k = 0; k < 8; ++k) {
            const float x = (k & 1) ? hi.x : lo.x, y = (k & 2) ? hi.y : lo.y, z = (k & 4) ? hi.z : lo.z;
            const Vec3 p = MakeVec3(x * w->m[0][0] + y * w->m[1][0] + z * w->m[2][0] + w->m[3][0],
                                    x * w->m[0][1] + y * w->m[1][1] + z * w->m[2][1] + w->m[3][1],
                                    x * w->m[0][2] + y * w->m[1][2] + z * w->m[2][2] + w->m[3][2]);
            a = MakeVec3(std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z));
            b = MakeVec3(std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z));
        }
        lo = a, hi = b;
    }
    m.boxMin = lo, m.boxMax = hi;
    return IsBoxInViewFrustum(m.boxMin, m.boxMax) != 0;
}

// The water under the model's centre, read from the grid holding it.
WaterViewSurface SampleViewSurface(const QenWaterGridManager* manager, const WaterViewModel& m, int rectangle) {
    WaterViewSurface s;
    if (!manager) return s;
    const int index = manager->FindGridAtPoint({m.centre.x, m.centre.y, -m.centre.z, 0.0f});
    if (const WaterGrid* g = manager->Grid(index)) {
        s.haveGrid = 1;
        g->SampleCell(m.centre.x - g->originX, m.centre.y - g->originY, s.depth, s.ground);
        if (!std::isfinite(s.depth) || !std::isfinite(s.ground)) s.depth = s.ground = 0.0f;
    } else if (rectangle) {
        const bool box = !m.sphereTested;
        s.anyGridInRect = manager->AnyGridInBox(box ? m.boxMin.x : m.centre.x - m.radius,
                                                box ? m.boxMin.y : m.centre.y - m.radius,
                                                box ? m.boxMax.x : m.centre.x + m.radius,
                                                box ? m.boxMax.y : m.centre.y + m.radius)
                              ? 1
                              : 0;
    }
    return s;
}

}  // namespace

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

int SelectWaterViewModels(const QenWaterVisuals& visuals, int reflection, const Vec3& normal, float distanceScale,
                          std::vector<uint32_t>& out) {
    out.clear();
    const int under = (visuals.flags & kWaterVisualsUnderwater) ? 1 : 0;
    const float bound = RefractionBound(visuals.GridSnapshot(), under);
    const Vec3 corner = CurrentView.corners[0];
    int tested = 0;
    for (int32_t i = 0; i < visuals.modelCount && visuals.models; ++i) {
        const uint32_t handle = visuals.models[2 * i], flags = visuals.models[2 * i + 1];
        ++tested;
        WaterViewModel m;
        if (!ReadViewModel(handle, flags, m)) continue;
        const WaterViewSurface surface = SampleViewSurface(visuals.gridManager, m, reflection ? 0 : 1);
        const int take = reflection ? ReflectionTakesModel(m, normal, under, corner, distanceScale * distanceScale, surface)
                                    : RefractionTakesModel(m, under, bound, surface);
        if (take) out.push_back(handle);
    }
    return tested;
}
