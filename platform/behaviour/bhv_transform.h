#pragma once
// Translation, rotation, scale: the bone and root transform of the behaviour runtime (48 bytes).
// Rotations are unit quaternions (x, y, z vector part, w scalar); w of translation and scale is
// carried but not part of the value.
#include "app/core/maths.h"

struct BhvQsTransform {
    Vec4 translation{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 scale{1.0f, 1.0f, 1.0f, 0.0f};
};
static_assert(sizeof(BhvQsTransform) == 48);

inline BhvQsTransform BhvIdentityTransform() { return BhvQsTransform{}; }
// All zeros: the starting value of a weighted accumulation (BhvBlendAccumulate).
inline BhvQsTransform BhvZeroTransform() {
    return BhvQsTransform{Vec4{0.0f, 0.0f, 0.0f, 0.0f}, Vec4{0.0f, 0.0f, 0.0f, 0.0f}, Vec4{0.0f, 0.0f, 0.0f, 0.0f}};
}

Vec4 BhvQuatMul(const Vec4& a, const Vec4& b);        // a then b applied as a*b (b first on vectors)
Vec4 BhvQuatConjugate(const Vec4& q);
Vec4 BhvQuatNormalize(const Vec4& q);                 // identity for a zero quaternion
Vec3 BhvQuatRotate(const Vec4& q, const Vec3& v);
Vec4 BhvQuatFromAxisAngle(const Vec3& axis, float radians);
// The shortest rotation taking unit vector from onto unit vector to.
Vec4 BhvQuatBetween(const Vec3& from, const Vec3& to);

// parent * child: the child's transform expressed in the parent's space.
BhvQsTransform BhvCompose(const BhvQsTransform& parent, const BhvQsTransform& child);
BhvQsTransform BhvInverse(const BhvQsTransform& t);
// inverse(a) * b
BhvQsTransform BhvComposeInverse(const BhvQsTransform& a, const BhvQsTransform& b);
Vec3 BhvTransformPoint(const BhvQsTransform& t, const Vec3& p);
// Linear translation and scale, shortest-arc slerp of rotation; t = 0 gives a.
BhvQsTransform BhvBlend(const BhvQsTransform& a, const BhvQsTransform& b, float t);
// Weighted accumulation for blending several poses: add w * t (rotation sign-aligned to acc),
// then normalise once all weights are in. acc starts at BhvZeroTransform(); a total weight of 0
// gives the identity.
void BhvBlendAccumulate(BhvQsTransform& acc, const BhvQsTransform& t, float w);
void BhvBlendNormalize(BhvQsTransform& acc, float totalWeight);
