#include "platform/behaviour/bhv_transform.h"

#include <cmath>

namespace {

Vec4 ToVec4(const Vec3& v, float w) { return Vec4{v.x, v.y, v.z, w}; }
float QuatDot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float SafeReciprocal(float v) { return v != 0.0f ? 1.0f / v : 0.0f; }
Vec3 MulComponents(const Vec4& a, const Vec3& b) { return MakeVec3(a.x * b.x, a.y * b.y, a.z * b.z); }

}  // namespace

Vec4 BhvQuatMul(const Vec4& a, const Vec4& b) {
    return Vec4{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec4 BhvQuatConjugate(const Vec4& q) { return Vec4{-q.x, -q.y, -q.z, q.w}; }

Vec4 BhvQuatNormalize(const Vec4& q) {
    const float lengthSquared = QuatDot(q, q);
    if (!(lengthSquared > 1e-20f) || !std::isfinite(lengthSquared)) return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const float inv = 1.0f / std::sqrt(lengthSquared);
    return Vec4{q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Vec3 BhvQuatRotate(const Vec4& q, const Vec3& v) {
    // v + 2w (u x v) + 2 u x (u x v)
    const Vec3 u = Vec3FromVec4(q);
    const Vec3 uv = Vec3Cross(u, v);
    const Vec3 uuv = Vec3Cross(u, uv);
    return MakeVec3(v.x + 2.0f * (q.w * uv.x + uuv.x), v.y + 2.0f * (q.w * uv.y + uuv.y),
                    v.z + 2.0f * (q.w * uv.z + uuv.z));
}

Vec4 BhvQuatFromAxisAngle(const Vec3& axis, float radians) {
    const Vec3 n = Vec3Normalise(axis);
    if (Vec3LengthSquared(n) == 0.0f) return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    const float s = std::sin(radians * 0.5f);
    return Vec4{n.x * s, n.y * s, n.z * s, std::cos(radians * 0.5f)};
}

Vec4 BhvQuatBetween(const Vec3& from, const Vec3& to) {
    const float d = Vec3Dot(from, to);
    const Vec3 c = Vec3Cross(from, to);
    // (from x to, 1 + from.to) normalised is the half-angle rotation; it only breaks down for
    // opposite directions, where the cross product gives no axis.
    if (d < 0.0f && Vec3LengthSquared(c) < 1e-12f) {
        // Half a turn about any axis perpendicular to from.
        Vec3 axis = Vec3Cross(MakeVec3(1.0f, 0.0f, 0.0f), from);
        if (Vec3LengthSquared(axis) < 1e-6f) axis = Vec3Cross(MakeVec3(0.0f, 1.0f, 0.0f), from);
        axis = Vec3Normalise(axis);
        return Vec4{axis.x, axis.y, axis.z, 0.0f};
    }
    return BhvQuatNormalize(Vec4{c.x, c.y, c.z, 1.0f + d});
}

BhvQsTransform BhvCompose(const BhvQsTransform& parent, const BhvQsTransform& child) {
    BhvQsTransform out;
    const Vec3 p = BhvQuatRotate(parent.rotation, MulComponents(parent.scale, Vec3FromVec4(child.translation)));
    out.translation = ToVec4(Vec3Add(Vec3FromVec4(parent.translation), p), 0.0f);
    out.rotation = BhvQuatMul(parent.rotation, child.rotation);
    out.scale = Vec4{parent.scale.x * child.scale.x, parent.scale.y * child.scale.y, parent.scale.z * child.scale.z, 0.0f};
    return out;
}

BhvQsTransform BhvComposeInverse(const BhvQsTransform& a, const BhvQsTransform& b) {
    // The point map of inverse(a) applied to b: unrotate, then unscale.
    const Vec4 inverseRotation = BhvQuatConjugate(a.rotation);
    const Vec4 inverseScale{SafeReciprocal(a.scale.x), SafeReciprocal(a.scale.y), SafeReciprocal(a.scale.z), 0.0f};
    BhvQsTransform out;
    const Vec3 local = BhvQuatRotate(inverseRotation, Vec3Sub(Vec3FromVec4(b.translation), Vec3FromVec4(a.translation)));
    out.translation = ToVec4(MulComponents(inverseScale, local), 0.0f);
    out.rotation = BhvQuatMul(inverseRotation, b.rotation);
    out.scale = Vec4{b.scale.x * inverseScale.x, b.scale.y * inverseScale.y, b.scale.z * inverseScale.z, 0.0f};
    return out;
}

BhvQsTransform BhvInverse(const BhvQsTransform& t) { return BhvComposeInverse(t, BhvIdentityTransform()); }

Vec3 BhvTransformPoint(const BhvQsTransform& t, const Vec3& p) {
    return Vec3Add(Vec3FromVec4(t.translation), BhvQuatRotate(t.rotation, MulComponents(t.scale, p)));
}

BhvQsTransform BhvBlend(const BhvQsTransform& a, const BhvQsTransform& b, float t) {
    BhvQsTransform out;
    out.translation = ToVec4(Vec3Lerp(Vec3FromVec4(a.translation), Vec3FromVec4(b.translation), t), 0.0f);
    out.scale = ToVec4(Vec3Lerp(Vec3FromVec4(a.scale), Vec3FromVec4(b.scale), t), 0.0f);
    out.rotation = QuaternionSlerp(a.rotation, b.rotation, t);
    return out;
}

void BhvBlendAccumulate(BhvQsTransform& acc, const BhvQsTransform& t, float w) {
    acc.translation.x += w * t.translation.x;
    acc.translation.y += w * t.translation.y;
    acc.translation.z += w * t.translation.z;
    acc.scale.x += w * t.scale.x;
    acc.scale.y += w * t.scale.y;
    acc.scale.z += w * t.scale.z;
    const float rw = QuatDot(acc.rotation, t.rotation) < 0.0f ? -w : w;
    acc.rotation.x += rw * t.rotation.x;
    acc.rotation.y += rw * t.rotation.y;
    acc.rotation.z += rw * t.rotation.z;
    acc.rotation.w += rw * t.rotation.w;
}

void BhvBlendNormalize(BhvQsTransform& acc, float totalWeight) {
    if (!(totalWeight > 0.0f)) {
        acc = BhvIdentityTransform();
        return;
    }
    const float inv = 1.0f / totalWeight;
    acc.translation = Vec4{acc.translation.x * inv, acc.translation.y * inv, acc.translation.z * inv, 0.0f};
    acc.scale = Vec4{acc.scale.x * inv, acc.scale.y * inv, acc.scale.z * inv, 0.0f};
    acc.rotation = BhvQuatNormalize(acc.rotation);
}
