#include "ai/grenade_solver.h"

#include <cmath>

#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr float kGravity = 980.0f;
constexpr float kApexClearance = 225.0f;
constexpr float kAimStep = 25.0f;
constexpr float kAimReach = 800.0f;

// A target at a soldier's feet may lie a unit or two under the floor: the rectangle is looked up a little above.
constexpr float kProbeLift = 10.0f;

bool LiveRectAt(const Vec3& p, float& base, void*) {
    ZWMap* map = g_ZWLiveMap;
    if (!map) return false;
    const int r =
        map->FindRectAtPoint(MakeVec3(p.x, p.y, p.z - kProbeLift), map->m_defaultRangeLow, map->m_defaultRangeHigh);
    const ZWRect* rect = r >= 0 ? map->GetRect(r) : nullptr;
    if (!rect) return false;
    // The clearance is under the rectangle's ceiling: its top (up is -z; its base is the floor).
    base = rect->top;
    return true;
}

}  // namespace

int SolveBallisticLaunch(const Vec3& target, const Vec3& start, const Vec3& g, float s, Vec3& firstDir,
                         Vec3& secondDir, float& firstTime, float& secondTime) {
    const Vec3 d = Vec3Sub(target, start);
    const float e = Vec3Dot(g, g), dd = Vec3Dot(d, d);
    const float k = Vec3Dot(d, g) + s * s;
    if (!(e > 0.0f) || !(s > 0.0f) || 16.0f * e * dd > 16.0f * k * k) return 0;
    const float q = std::sqrt(k * k - e * dd);
    const float a = 2.0f * (k + q) / e, b = 2.0f * (k - q) / e;
    const float t1 = a >= 0.0f ? std::sqrt(a) : -1.0f, t2 = b >= 0.0f ? std::sqrt(b) : -1.0f;
    const auto dir = [&](float t) {
        return Vec3Scale(Vec3Sub(Vec3Scale(d, 2.0f), Vec3Scale(g, t * t)), 1.0f / (2.0f * t * s));
    };
    const bool ok1 = t1 > 0.0f, ok2 = t2 > 0.0f;
    if (ok1 && ok2) {
        const float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
        firstTime = lo, secondTime = hi;
        firstDir = dir(lo), secondDir = dir(hi);
        return 2;
    }
    if (!ok1 && !ok2) return 0;
    firstTime = secondTime = ok1 ? t1 : t2;
    firstDir = secondDir = dir(firstTime);
    return 1;
}

int SolveGrenadeAim(const Vec3& aim, const Vec3& start, GrenadeAim& out) {
    out.tries = 0;
    if (!Vec3IsFinite(aim) || !Vec3IsFinite(start)) return 0;
    const Vec3 a = MakeVec3(aim.x, aim.y, -aim.z), s0 = MakeVec3(start.x, start.y, -start.z);
    const Vec3 g = MakeVec3(0.0f, 0.0f, -kGravity);
    // An aim no speed below the cap reaches is refused rather than searched for ever.
    for (int s = 6; float(s) * 100.0f <= kGrenadeMaxThrowSpeed; ++s) {
        ++out.tries;
        Vec3 d1, d2;
        float t1 = 0.0f, t2 = 0.0f;
        const float speed = float(s) * 100.0f;
        const int n = SolveBallisticLaunch(a, s0, g, speed, d1, d2, t1, t2);
        if (n == 0) continue;
        out.velocity[0] = {d1.x * speed, d1.y * speed, -d1.z * speed, 0.0f};
        out.velocity[1] = {d2.x * speed, d2.y * speed, -d2.z * speed, 0.0f};
        out.time[0] = t1, out.time[1] = t2;
        const float h = start.z - aim.z;
        const float r = 2.0f * (float(s) * float(s) - 9.8f * h / 100.0f);
        out.apexTime = r > 0.0f ? std::sqrt(r) * 0.051020406f : 0.0f;
        out.speed = speed;
        return n;
    }
    return 0;
}

bool SolveGrenadeThrow(const Vec3& start, const Vec3& target, GrenadeThrow& out, bool flatOnly, GrenadeRectAt rectAt,
                       void* user) {
    if (!rectAt) rectAt = LiveRectAt;
    Vec3 a = target;
    out.aim = {a.x, a.y, a.z, 0.0f};
    if (!Vec3IsFinite(start) || !Vec3IsFinite(target)) return false;
    float bS = 0.0f, bT = 0.0f;
    if (!rectAt(start, bS, user) || !rectAt(target, bT, user)) return false;
    for (;;) {
        GrenadeAim arcs;
        const int n = SolveGrenadeAim(a, start, arcs);
        for (int j = n - 1; j >= 0; --j) {
            if (j >= 1 && flatOnly) continue;
            const Vec4& v = arcs.velocity[j];
            const float tau = arcs.apexTime;
            const Vec3 p = MakeVec3(start.x + v.x * tau, start.y + v.y * tau,
                                    start.z + v.z * tau + 0.5f * kGravity * tau * tau);
            float bP = 0.0f;
            if (!rectAt(p, bP, user)) continue;
            const float clear = p.z - kApexClearance;
            if (clear > bP && clear > bS && clear > bT) {
                out.aim = {a.x, a.y, a.z, 0.0f};
                out.velocity = v;
                out.time = arcs.time[j];
                out.index = j;
                return true;
            }
        }
        if (std::fabs(a.z - target.z) > kAimReach) return false;
        a.z += kAimStep;
        out.aim = {a.x, a.y, a.z, 0.0f};
    }
}
