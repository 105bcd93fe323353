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
