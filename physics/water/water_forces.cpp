#include "physics/water/water_forces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/physics_world.h"
#include "world/map.h"
#include "world/water_surface.h"

PhysicsWaterServices g_PhysicsWater = {};
PhysicsBlastServices g_PhysicsBlasts = {};

namespace {

constexpr uint32_t kJetKind = 10;
constexpr uint32_t kSourceEnabled = 0x2u;

// -(r / |r|) * min(k |r|^2, limit), scaled; nothing for a zero (or non-finite) r.
void AddDrag(const Vec3& r, float limit, float scale, Vec4* drag) {
    const float r2 = Vec3LengthSquared(r);
    if (!(r2 > 0.0f) || !std::isfinite(r2)) return;
    const float len = std::sqrt(r2);
    const float m = std::min(kWaterDragFactor * r2, limit) * scale / len;
    drag->x = -r.x * m, drag->y = -r.y * m, drag->z = -r.z * m;
}

float FloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

int LookUpWaterColumn(const Vec3& point, PhysicsWaterColumn* out, bool regionFallback) {
    *out = PhysicsWaterColumn{};
    if (!IsFiniteVec(point)) return 0;
    PhysicsWaterColumn c;
    int found = g_PhysicsWater.gridColumn && g_PhysicsWater.gridColumn(point, &c);
    if (!found && regionFallback && g_PhysicsWater.regionColumn) {
        found = g_PhysicsWater.regionColumn(point, &c);
        c.flowX = c.flowY = 0.0f;
        c.grid = -1;
    }
    // Water data that is not finite is no water.
    if (!found || !std::isfinite(c.depth) || !std::isfinite(c.floor) || !std::isfinite(c.flowX) ||
        !std::isfinite(c.flowY))
        return 0;
    *out = c;
    return 1;
}

int SampleWaterForceFrom(const PhysicsWaterColumn* c, bool floater, const Vec3& point, const Vec3& velocity,
                         Vec4* drag, Vec4* buoyancy) {
    *drag = {}, *buoyancy = {};
    if (!c) return kWaterDry;
    const float surface = c->floor + c->depth;
    if (!(c->depth > kWaterDryColumn) || !(point.z < surface)) return kWaterDry;
    const float s = surface - point.z;
    buoyancy->z = std::min(10.0f * s, kWaterForceLimit);
    Vec3 r = velocity;
    if (!floater) {
        const float l = s < 100.0f ? 1.0f : std::max(1.0f - (s - 100.0f) / 300.0f, 0.0f);
        r.x -= l * c->flowX, r.y -= l * c->flowY;
    }
    AddDrag(r, kWaterForceLimit, 1.0f, drag);
    return c->flat ? kWaterSubmergedFlat : kWaterSubmerged;
}

int SampleBodyWaterForce(const Vec3& point, const Vec3& velocity, Vec4* drag, Vec4* buoyancy) {
    PhysicsWaterColumn c;
    const bool found = LookUpWaterColumn(point, &c, true);
    return SampleWaterForceFrom(found ? &c : nullptr, false, point, velocity, drag, buoyancy);
}

int SampleFloaterWaterForce(const Vec3& point, const Vec3& velocity, Vec4* drag, Vec4* buoyancy) {
    PhysicsWaterColumn c;
    const bool found = LookUpWaterColumn(point, &c, true);
    return SampleWaterForceFrom(found ? &c : nullptr, true, point, velocity, drag, buoyancy);
}

bool SampleSliceWaterForce(float depth, float floor, float flowX, float flowY, float sliceHeight, const Vec3& velocity,
                           Vec4* buoyancy, Vec4* drag) {
    *buoyancy = {}, *drag = {};
    if (!(depth > kWaterDryColumn) || !(sliceHeight < floor + depth)) return false;
    const float s = floor + depth - sliceHeight;
    const float m = s < 100.0f ? 1.0f : std::max(1.0f - (s - 100.0f) / 300.0f, 0.0f);
    buoyancy->z = std::min(10.0f * s, kWaterForceLimit);
    AddDrag(MakeVec3(velocity.x - flowX, velocity.y - flowY, velocity.z), kWaterForceLimit, m, drag);
    return true;
}

bool SampleGridCurrents(int grid, const Vec3& point, Vec3* velocity) {
    *velocity = MakeVec3(0, 0, 0);
    const int n = g_PhysicsWater.currentSegmentCount ? g_PhysicsWater.currentSegmentCount(grid) : 0;
    if (n <= 0 || !g_PhysicsWater.currentSegmentVelocity) return false;
    for (int i = 0; i < n; ++i) *velocity = Vec3Add(*velocity, g_PhysicsWater.currentSegmentVelocity(grid, i, point));
    velocity->z = -velocity->z;
    return true;
}

bool SampleFlowDragFrom(const PhysicsWaterColumn* c, const Vec3& point, const Vec3& velocity, Vec4* drag) {
    *drag = {};
    if (!c || c->grid < 0 || !(point.z < c->floor + c->depth)) return false;
    Vec3 r = MakeVec3(velocity.x - c->flowX, velocity.y - c->flowY, velocity.z);
    Vec3 current;
    if (SampleGridCurrents(c->grid, point, &current)) {
        r = Vec3Sub(r, current);
        AddDrag(r, kWaterFlowDragLimit, 1.0f, drag);
    }
    return true;
}

bool SampleFlowDrag(const Vec3& point, const Vec3& velocity, Vec4* drag) {
    PhysicsWaterColumn c;
    const bool found = LookUpWaterColumn(point, &c, false);
    return SampleFlowDragFrom(found ? &c : nullptr, point, velocity, drag);
}

bool SampleJetPush(const Vec3& point, Vec4* push) {
    *push = {};
    ZWMap* map = GetPhysicsMap();
    if (!map || !IsFiniteVec(point)) return false;
    const Vec3 q = MakeVec3(point.x * 100.0f, point.y * 100.0f, -point.z * 100.0f);
    const int rect = map->FindRectAtPoint(q, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    if (rect < 0) return false;
    const int region = map->GetRectRegion(rect);
    if (region < 0 || region >= map->GetRegionCount()) return false;
    const KLTArrayOf<int32_t>* list = map->GetRegionWaterSources(region);
    const int area = map->GetCurrentArea();
    bool any = false;
    Vec3 sum = MakeVec3(0, 0, 0);
    for (int k = 0; list && k < list->Count(); ++k) {
        const ZWWaterSource* s = map->m_waterSources.At(area, *list->At(k));
        if (!s) continue;
        const uint32_t flags = WaterSourceFlags(*s);
        if (((flags >> 16) & 0xFu) != kJetKind || !(flags & kSourceEnabled)) continue;
        const float R = FloatOf(s->fileValue2), H = FloatOf(s->fileValues3[0]);
        const Vec3 d = MakeVec3(q.x - s->position.x, q.y - s->position.y, q.z - s->position.z);
        const float d2 = Vec3LengthSquared(d);
        if (d2 > R * R && d2 > H * H) continue;
        const Vec3 v = MakeVec3(s->vector.x, s->vector.y, s->vector.z);
        const float vl = Vec3Length(v);
        if (!(vl > 0.0f) || !std::isfinite(vl) || !(R > 0.0f) || !(H > 0.0f)) continue;
        const Vec3 u = Vec3Scale(v, 1.0f / vl);
        const float a = Vec3Dot(d, u);
        const Vec3 p = Vec3Sub(d, Vec3Scale(u, a));
        const float I = Vec3LengthSquared(p) / (R * R) + a * a / (H * H);
        if (!(a > 0.0f) || !(I < 1.0f)) continue;
        const float k5 = std::max(5.0f * (1.0f - std::sqrt(I)), 1.0f);
        sum = Vec3Add(sum, Vec3Scale(v, k5));
        any = true;
    }
    if (!IsFiniteVec(sum)) return false;
    push->x = sum.x, push->y = sum.y, push->z = -sum.z;
    return any;
}

float OutsidePushScale(const Vec3& gain, const Vec3& velocity) {
    const float len = Vec3Length(gain);
    if (!(len > 0.0f) || !std::isfinite(len)) return 1.0f;
    const float along = Vec3Dot(velocity, gain) / len;
    const float room = std::max(0.0f, kOutsidePushSpeedLimit - along);
    return len > room ? room / len : 1.0f;
}
