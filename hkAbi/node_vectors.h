#pragma once
// The small vector arithmetic of the game's behaviour nodes: 4-float vectors whose fourth component
// is carried but not part of the value (results carry 0), quaternions (x, y, z, w), and the clamped
// arc cosine the nodes' angle tests use.
#include <cmath>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_transform.h"
#include "platform/physics/phys_types.h"

namespace hkabi {

inline Vec4 V4(float x, float y, float z) { return Vec4{x, y, z, 0.0f}; }
inline Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
inline Vec4 Add(const Vec4& a, const Vec4& b) { return V4(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec4 Sub(const Vec4& a, const Vec4& b) { return V4(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec4 Scale(const Vec4& a, float s) { return V4(a.x * s, a.y * s, a.z * s); }
inline float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec4 Cross(const Vec4& a, const Vec4& b) {
    return V4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float LengthSquared(const Vec4& a) { return Dot(a, a); }
inline float Length(const Vec4& a) { return std::sqrt(Dot(a, a)); }
// Unit length; a zero vector stays zero (the reciprocal square root of 0 taken as 0).
inline Vec4 Normalised(const Vec4& v) {
    const float length = Length(v);
    return length > 0.0f ? Scale(v, 1.0f / length) : V4(0.0f, 0.0f, 0.0f);
}
// The part in the ground plane (z dropped), unit length.
inline Vec4 Horizontal(const Vec4& v) { return Normalised(V4(v.x, v.y, 0.0f)); }
inline bool IsFinite3(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline Vec4 Rotate(const Vec4& q, const Vec4& v) { return V4(BhvQuatRotate(q, Vec3FromVec4(v))); }
inline Vec4 RotateBack(const Vec4& q, const Vec4& v) { return Rotate(BhvQuatConjugate(q), v); }
inline Vec4 TransformPoint(const BhvQsTransform& t, const Vec4& p) { return V4(BhvTransformPoint(t, Vec3FromVec4(p))); }
inline Vec4 InverseTransformPoint(const BhvQsTransform& t, const Vec4& p) {
    return V4(BhvTransformPoint(BhvInverse(t), Vec3FromVec4(p)));
}
// A body's frame as a transform (unit scale).
inline BhvQsTransform FromPhysTransform(const PhysTransform& t) {
    BhvQsTransform out;
    out.translation = V4(t.position);
    out.rotation = t.rotation;
    return out;
}
// acos with the argument clamped: 1 or more gives 0, -1 or less gives pi.
inline float ClampedAcos(float c) {
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return 3.14159265f;
    return std::acos(c);
}
// The rotation angle of a unit quaternion, 0..pi, and its unit axis signed so that w is not
// negative (the z axis for a rotation below 1e-5 radians).
inline float RotationAngle(const Vec4& q) { return 2.0f * ClampedAcos(std::fabs(q.w)); }
inline Vec4 RotationAxis(const Vec4& q) {
    const Vec4 axis = Normalised(Scale(V4(q.x, q.y, q.z), q.w < 0.0f ? -1.0f : 1.0f));
    return RotationAngle(q) < 1e-5f || !(LengthSquared(axis) > 0.0f) ? V4(0.0f, 0.0f, 1.0f) : axis;
}
inline Vec4 AxisAngle(const Vec4& axis, float radians) { return BhvQuatFromAxisAngle(Vec3FromVec4(axis), radians); }
// The shortest-arc spherical blend of two unit rotations (t 0 gives a), exact in its angle: the
// nodes blend by small fractions that add up over many steps.
inline Vec4 Slerp(const Vec4& a, const Vec4& b, float t) {
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    d = std::fabs(d);
    float wa = 1.0f - t, wb = t;
    if (d < 0.9999f) {
        const float theta = std::acos(d > 1.0f ? 1.0f : d);
        const float s = 1.0f / std::sin(theta);
        wa = std::sin((1.0f - t) * theta) * s;
        wb = std::sin(t * theta) * s;
    }
    wb *= sign;
    return BhvQuatNormalize(Vec4{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

}  // namespace hkabi
