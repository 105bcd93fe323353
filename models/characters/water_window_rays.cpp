// The water windows as the light rays see them: which windows shine, how much of each the water fills, and each
// window's centre, half extents and camera-facing normal, from the water's own window table.
#include <algorithm>
#include <cmath>

#include "models/characters/caustic_rays.h"
#include "render/lighting/effects/light_effect_common.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_windows.h"

namespace {

constexpr int kSillSamples = 8;
// How far to either side of the window plane the surface is looked for: a wall's two rooms each have their own
// grid, and the sill may lie on the boundary of both.
constexpr float kSideOffset = 20.0f;

float g_rayStrength = 1.0f;

const WaterWindow* WindowAt(int32_t i) {
    const std::vector<WaterWindow>& list = WaterWindows();
    if (i < 0 || size_t(i) >= list.size()) return nullptr;
    return &list[size_t(i)];
}

// The camera's window is no window of the map: it has no record.
const WaterWindow* Recorded(int32_t i) {
    const WaterWindow* w = WindowAt(i);
    return w && w->key != kCameraWaterWindow ? w : nullptr;
}

Vec3 CornerOf(const WaterWindow& w, int k) { return MakeVec3(w.corner[k][0], w.corner[k][1], w.corner[k][2]); }
// The unit normal of the window's plane (from its horizontal and vertical edges), zero when the quad has none.
Vec3 PlaneNormal(const WaterWindow& w) {
    const Vec3 p0 = CornerOf(w, 0);
    const Vec3 n = Vec3Cross(Vec3Sub(CornerOf(w, 3), p0), Vec3Sub(CornerOf(w, 1), p0));
    const float l = Vec3Length(n);
    if (!(l > 1e-6f) || !std::isfinite(l)) return MakeVec3(0.0f, 0.0f, 0.0f);
    return Vec3Scale(n, 1.0f / l);
}

int32_t Count() { return int32_t(std::min<size_t>(WaterWindows().size(), 0x7fffffff)); }

int32_t HasRecord(int32_t i) { return Recorded(i) ? 1 : 0; }

float Intensity(int32_t i) {
    const WaterWindow* w = Recorded(i);
    if (!w) return 0.0f;
    const float strength = g_rayStrength;
    const float v = (1.0f - WaterWindowFill(*w, GetWaterGridManager())) * strength;
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

Vec3 Centre(int32_t i) {
    const WaterWindow* w = Recorded(i);
    if (!w) return MakeVec3(0.0f, 0.0f, 0.0f);
    Vec3 c = MakeVec3(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 4; ++k) c = Vec3Add(c, CornerOf(*w, k));
    return Vec3Scale(c, 0.25f);
}

Vec3 HalfSize(int32_t i) {
    const WaterWindow* w = Recorded(i);
    if (!w) return MakeVec3(0.0f, 0.0f, 0.0f);
    Vec3 lo = CornerOf(*w, 0), hi = lo;
    for (int k = 1; k < 4; ++k) {
        const Vec3 c = CornerOf(*w, k);
        lo = MakeVec3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = MakeVec3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
    }
    return Vec3Scale(Vec3Sub(hi, lo), 0.5f);
}

Vec3 Normal(int32_t i) {
    const WaterWindow* w = Recorded(i);
    if (!w) return MakeVec3(0.0f, 0.0f, 0.0f);
    const Vec3 n = PlaneNormal(*w);
    return Vec3Dot(n, Vec3Sub(CameraPosition(), Centre(i))) < 0.0f ? Vec3Scale(n, -1.0f) : n;
}

}  // namespace

float WaterWindowFill(const WaterWindow& w, const QenWaterGridManager& grids) {
    // Heights run up (-z): the sill is the corners' lowest height, the lintel their highest.
    float bottom = 1e30f, top = -1e30f;
    for (int k = 0; k < 4; ++k) {
        bottom = std::min(bottom, -w.corner[k][2]);
        top = std::max(top, -w.corner[k][2]);
    }
    const Vec3 p0 = CornerOf(w, 0), p3 = CornerOf(w, 3), n = PlaneNormal(w);
    const float height = top - bottom;
    // A quad of no height, or not finite, lets no light through: it counts as filled.
    if (!(height > 1e-3f) || !std::isfinite(height) || !Vec3IsFinite(p0) || !Vec3IsFinite(p3)) return 1.0f;
    float sum = 0.0f;
    for (int s = 0; s < kSillSamples; ++s) {
        const float t = (float(s) + 0.5f) / float(kSillSamples);
        const Vec3 at = Vec3Add(p0, Vec3Scale(Vec3Sub(p3, p0), t));
        float surface = -1e30f;
        for (float side : {kSideOffset, -kSideOffset}) {
            const Vec3 q = Vec3Add(at, Vec3Scale(n, side));
            const float h = grids.GetSurfaceHeight(Vec4{q.x, q.y, -bottom, 0.0f});
            if (!std::isfinite(h)) return 1.0f;
            surface = std::max(surface, h);
        }
        sum += std::clamp((surface - bottom) / height, 0.0f, 1.0f);
    }
    return sum / float(kSillSamples);
}

void SetWaterWindowRayStrength(float strength) { g_rayStrength = std::isfinite(strength) ? strength : 0.0f; }
float WaterWindowRayStrength() { return g_rayStrength; }

void InstallWaterWindowQueries() {
    g_WaterWindowQueries.count = Count;
    g_WaterWindowQueries.hasRecord = HasRecord;
    g_WaterWindowQueries.intensity = Intensity;
    g_WaterWindowQueries.centre = Centre;
    g_WaterWindowQueries.halfSize = HalfSize;
    g_WaterWindowQueries.normal = Normal;
}
