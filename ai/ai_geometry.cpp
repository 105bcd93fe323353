#include "ai/ai_geometry.h"

#include <cmath>

bool FloatNear(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

Vec3 NormalizedVector(float x, float y, float z) {
    Vec3 v = MakeVec3(x, y, z);
    if (!Vec3IsFiniteNonZero(v)) return MakeVec3(0.0f, 0.0f, 0.0f);
    float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
    return MakeVec3(x * inv, y * inv, z * inv);
}

bool SegmentIntersect2D(const Vec3& d, Vec3* outPoint, const Vec3& p, const Vec3& a, const Vec3& e) {
    float wx = p.x - a.x, wy = p.y - a.y;
    float den = d.x * e.y - e.x * d.y;
    if (den == 0.0f) return false;
    // s / den and t / den are the parameters along the segment and the edge; the products test
    // 0 <= s <= den (and the same for t) whatever the sign of den.
    float s = e.x * wy - e.y * wx;
    float t = d.x * wy - d.y * wx;
    if (!((s - den) * s <= 0.0f) || !((t - den) * t <= 0.0f)) return false;
    if (outPoint) {
        float k = s / den;
        *outPoint = MakeVec3(p.x + d.x * k, p.y + d.y * k, p.z + d.z * k);
    }
    return true;
}

bool SegmentsCross(const FloorSegment& first, const FloorSegment& second) {
    return SegmentIntersect2D(Vec3Sub(first.b, first.a), nullptr, first.a, second.a, Vec3Sub(second.b, second.a));
}

#include <atomic>
#include <cstdio>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "world/map.h"

namespace {
std::atomic<int> s_refusals{0};
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
void Refuse(const char* who) {
    if (s_refusals.fetch_add(1) == 0) ConsolePrint("AI: %s refused a value that is not finite (bad map data?)\n", who);
}
float Wrap2Pi(float a) {
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}
}  // namespace

int AIGeometryRefusals() { return s_refusals.load(); }
void ResetAIGeometryRefusals() { s_refusals.store(0); }

bool AIAcceptFinite(const char* who, const Vec3& v) {
    if (Finite(v)) return true;
    Refuse(who);
    return false;
}
bool AIAcceptFinite(const char* who, float v) {
    if (std::isfinite(v)) return true;
    Refuse(who);
    return false;
}

Vec3 DirectionTo(const Vec3& a, const Vec3& b) {
    if (!AIAcceptFinite("DirectionTo", a) || !AIAcceptFinite("DirectionTo", b)) return MakeVec3(0, 0, 0);
    return NormalizedVector(b.x - a.x, b.y - a.y, b.z - a.z);
}

float AngleBetween(const Vec3& u, const Vec3& v) {
    const Vec3 a = NormalizedVector(u.x, u.y, u.z), b = NormalizedVector(v.x, v.y, v.z);
    if (Vec3LengthSquared(a) == 0.0f || Vec3LengthSquared(b) == 0.0f) return 0.0f;
    float d = Vec3Dot(a, b);
    d = d > 1.0f ? 1.0f : d < -1.0f ? -1.0f : d;
    return std::acos(d);
}

float YawOf(const Vec3& v) {
    if (!AIAcceptFinite("YawOf", v) || (v.x == 0.0f && v.y == 0.0f)) return 0.0f;
    return std::atan2(v.x, v.y);
}

float YawDifference(const Vec3& u, const Vec3& v) {
    float d = YawOf(u) - YawOf(v);
    if (d > kPi) d -= kTwoPi;
    else if (d < -kPi) d += kTwoPi;
    return d;
}

float YawTurn(const Vec3& u, const Vec3& v) { return Wrap2Pi(Wrap2Pi(YawOf(v)) - Wrap2Pi(YawOf(u))); }

Vec3 RotateAboutVertical(const Vec3& v, float degrees) {
    if (!AIAcceptFinite("RotateAboutVertical", v) || !AIAcceptFinite("RotateAboutVertical", degrees)) return v;
    const float a = -degrees * (kPi / 180.0f), c = std::cos(a), s = std::sin(a);
    Vec3 r = v;
    r.x = v.x * c - v.y * s;
    r.y = v.x * s + v.y * c;
    return r;
}

Vec3 RotateAboutVerticalNormalized(const Vec3& v, float radians) {
    if (!AIAcceptFinite("RotateAboutVertical", v) || !AIAcceptFinite("RotateAboutVertical", radians))
        return MakeVec3(0, 0, 0);
    const float a = -radians, c = std::cos(a), s = std::sin(a);
    return NormalizedVector(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

Vec3 ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 ab = Vec3Sub(b, a);
    const float len2 = Vec3LengthSquared(ab);
    const float t = len2 > 0.0f ? Vec3Dot(Vec3Sub(p, a), ab) / len2 : 0.0f;
    if (!(t > 0.0f)) return a;
    if (t >= 1.0f) return b;
    return Vec3Add(a, Vec3Scale(ab, t));
}

float DistanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    return Vec3Length(Vec3Sub(p, ClosestPointOnSegment(p, a, b)));
}

bool SideOfLineRight(const Vec3& p, const Vec3& o, const Vec3& dir) {
    return dir.y * (p.x - o.x) - dir.x * (p.y - o.y) > 0.0f;
}
bool SideOfLineLeft(const Vec3& p, const Vec3& o, const Vec3& dir) {
    return dir.y * (p.x - o.x) - dir.x * (p.y - o.y) < 0.0f;
}

bool LineIntersect2D(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1, Vec3* outPoint) {
    // Each line as y = m x + c; a vertical line gets a nominal x extent so its slope stays finite.
    float dxa = a1.x - a0.x, dxb = b1.x - b0.x;
    if (dxa == 0.0f) dxa = 1.0f;
    if (dxb == 0.0f) dxb = 0.0001f;
    const float ma = (a1.y - a0.y) / dxa, mb = (b1.y - b0.y) / dxb;
    const float ca = a0.y - ma * a0.x, cb = b0.y - mb * b0.x;
    if (ma == mb) return false;
    const float x = (cb - ca) / (ma - mb), y = ma * x + ca;
    if (outPoint) *outPoint = MakeVec3(x, y, a0.z);
    const auto within = [](float v, float e0, float e1) {
        return v >= (e0 < e1 ? e0 : e1) - 1e-3f && v <= (e0 < e1 ? e1 : e0) + 1e-3f;
    };
    return within(x, a0.x, a1.x) && within(y, a0.y, a1.y) && within(x, b0.x, b1.x) && within(y, b0.y, b1.y);
}

void SwapVectors(Vec3& a, Vec3& b) {
    const Vec3 t = a;
    a = b;
    b = t;
}

bool PointInBox(const Aabb& box, const Vec3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

void SetDeadline(uint32_t& out, float seconds) {
    out = GameClock.load() + uint32_t(int64_t(100.0f * (std::isfinite(seconds) ? seconds : 0.0f)));
}

void IdentityQuaternion(Vec4& q) { q = Vec4{0.0f, 0.0f, 0.0f, 1.0f}; }

VectorAngles VectorToAngles(const Vec3& v) {
    if (!AIAcceptFinite("VectorToAngles", v)) return {0.0f, 0.0f, 0.0f};
    const float length = Vec3Length(v);
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    float yaw = std::atan2(v.y, v.x) * (180.0f / kPi);
    if (yaw < 0.0f) yaw += 360.0f;
    float c = v.z / length;
    c = c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
    return {length, yaw, std::acos(c) * (180.0f / kPi) - 90.0f};
}

float TurnAngleToward(float current, float target, float step) {
    if (!AIAcceptFinite("TurnAngleToward", current) || !AIAcceptFinite("TurnAngleToward", target) ||
        !AIAcceptFinite("TurnAngleToward", step))
        return std::isfinite(current) ? current : 0.0f;
    const float d = std::fabs(target - current);
    if (d <= step) return target;
    const bool down = (target < current && d < 180.0f) || (target > current && d > 180.0f);
    float moved = std::fmod(down ? current - step : current + step, 360.0f);
    if (moved < 0.0f) moved += 360.0f;
    return moved;
}

int FindRectInHeightRange(ZWMap& map, const Vec3& point, float low, float high) {
    if (!AIAcceptFinite("FindRectInHeightRange", point)) return -1;
    return map.FindRectAtPoint(point, low, high);
}

Vec3 FloorPointBelow(ZWMap& map, const Vec3& p) {
    if (!AIAcceptFinite("FloorPointBelow", p)) return p;
    const int r = map.FindRectBelowPoint(p, map.m_defaultRangeLow, map.m_defaultRangeHigh);
    const ZWRect* rect = r >= 0 ? map.GetRect(r) : nullptr;
    if (!rect) return p;
    Vec3 out = p;
    out.z = rect->top > rect->base ? rect->top : rect->base;
    return out;
}
