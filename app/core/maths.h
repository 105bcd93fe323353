#pragma once
// Single-precision maths shared by every subsystem: vectors, planes, boxes, the convex
// plane set used for view volumes, 4x4 matrices (row vectors: v' = v x M), quaternions,
// the float helpers and the key-easing curves.
#include <cmath>
#include <cstdint>

// Three floats kept in 16 bytes; w is not part of the value but travels along in copies.
struct Vec3 {
    float x, y, z, w;
};

// Also a colour (x, y, z, w = r, g, b, a) and a quaternion (x, y, z vector part, w scalar).
struct Vec4 {
    float x, y, z, w;
};

// A point p is inside when n.p + d >= 0.
struct Plane {
    float nx, ny, nz, d;
};

struct Aabb {
    Vec3 min;
    Vec3 max;
};

static_assert(sizeof(Vec3) == 16 && sizeof(Vec4) == 16 && sizeof(Plane) == 16 && sizeof(Aabb) == 32);

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

inline Vec3 MakeVec3(float x, float y, float z) { return Vec3{x, y, z, 0.0f}; }
// The x, y and z of a Vec4 (a position or direction kept with w), w cleared.
inline Vec3 Vec3FromVec4(const Vec4& v) { return MakeVec3(v.x, v.y, v.z); }
inline Vec4 Vec4FromVec3(const Vec3& v, float w = 0.0f) { return Vec4{v.x, v.y, v.z, w}; }
// The dot product of the x, y and z of two Vec4s.
inline float Vec4Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline bool Vec3IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The small vector operations are inline: the spatial queries call them in their inner loops.
inline Vec3 Vec3Add(const Vec3& a, const Vec3& b) { return MakeVec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec3 Vec3Sub(const Vec3& a, const Vec3& b) { return MakeVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec3 Vec3Scale(const Vec3& a, float s) { return MakeVec3(a.x * s, a.y * s, a.z * s); }
inline Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t) {
    return MakeVec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
inline Vec3 Vec3Cross(const Vec3& a, const Vec3& b) {
    return MakeVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Vec3LengthSquared(const Vec3& a) { return Vec3Dot(a, a); }
inline float Vec3Length(const Vec3& a) { return std::sqrt(Vec3LengthSquared(a)); }
inline float Vec3DistanceSquared(const Vec3& a, const Vec3& b) { return Vec3LengthSquared(Vec3Sub(a, b)); }
// Unit vector along a; a zero or unusable vector gives (0, 0, 0).
Vec3 Vec3Normalise(const Vec3& a);
// The usable-direction rule: x + y + z finite and squared length above 1e-8.
bool Vec3IsFiniteNonZero(const Vec3& a);
// Exact, ordered compares of x, y and z (NaN never equal, -0 equals +0).
bool Vec3Equal(const Vec3& a, const Vec3& b);
// Two unit vectors perpendicular to a unit direction and to each other, (out1, out2, direction)
// right-handed; fixed axes (x and y, y flipped for -z) when the direction lies within 0.000001 of
// +z or -z.
void BuildBasisFromDirection(const Vec3& direction, Vec3& out1, Vec3& out2);

// n.p + d for the plane's normal and distance.
float PlaneDistance(const Plane& plane, const Vec3& p);

// The 32-byte plane record of a convex volume: a point on the plane and the plane itself.
struct VolumePlane {
    Vec4 point;
    Plane plane;
};
static_assert(sizeof(VolumePlane) == 32);

// Up to 8 planes; a point is inside when it is inside every plane (on a plane counts).
struct ConvexVolume {
    static constexpr int kMaxPlanes = 8;

    VolumePlane planes[kMaxPlanes];
    int count = 0;

    void Clear() { count = 0; }
    // Copies the plane into the next slot: 1, or 0 when the volume already holds 8.
    int AddPlane(const VolumePlane& plane);
    bool ContainsPoint(const Vec3& p) const;
    // False when, for some plane, the box corner farthest along its normal gives
    // n.v + d <= 0: a box that only touches a plane from behind is outside.
    bool IntersectsBox(const Vec3& boxMin, const Vec3& boxMax) const;
    bool IntersectsBox(const Aabb& box) const { return IntersectsBox(box.min, box.max); }
};

// m[row][column]; rows 0-2 are the axes, row 3 the translation.
struct Matrix4 {
    float m[4][4];
};

// The kind hint of Matrix4Invert.
enum Matrix4Kind {
    kMatrixGeneral = 0,
    // Pure rotation: the inverse is the transpose of the 3x3 part with zero translation.
    kMatrixRotation = 1,
    // Perspective or orthographic projection: rows 0 and 1 hold only their diagonal.
    kMatrixProjection = 2,
    // Last column (0, 0, 0, 1).
    kMatrixAffine = 3,
};

void Matrix4Identity(Matrix4& out);
// out = a x b (row i of out = row i of a times b); out may be a or b.
void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
// out may be in.
void Matrix4Transpose(const Matrix4& in, Matrix4& out);
// Inverts in into out (out may be in) by the method of the kind; unknown kinds invert
// generally. Returns 1, or 0 for a singular matrix, when out becomes the identity.
int Matrix4Invert(const Matrix4& in, Matrix4& out, int kind = kMatrixGeneral);
// Identity with a rotation about z: m00 = m11 = cos a, m01 = sin a, m10 = -sin a.
void Matrix4RotationZ(Matrix4& out, float radians);
// (p, 1) x m, without a divide by w.
Vec3 Vec3TransformPoint(const Vec3& p, const Matrix4& m);
// (v, 0) x m.
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix4& m);

// Spherical interpolation of two unit quaternions along the shorter arc (to is negated
// when the dot product is negative); linear when 1 - |from.to| < 1e-4. The angle comes
// from a 256-entry arc-cosine table and the result is renormalised by one Newton step.
Vec4 QuaternionSlerp(const Vec4& from, const Vec4& to, float t);

// Entry k = sin(2 pi k / 256); a 32-bit angle (2^32 per turn) indexes it by its top 8 bits.
extern const float SineTable256[256];

// Natural logarithm as log2 x times ln 2 in extended precision; 0 gives -inf and
// negative x NaN.
float NaturalLog(float x);
// e^x as 2^(x log2 e) with the exponent split into integer and fraction.
float FloatExp(float x);
float FloatFloor(float x);
float FloatCeil(float x);
float FloatPow(float x, float y);
// The C library's functions in double precision, narrowed to float.
float FloatAsin(float x);
float FloatAcos(float x);
float FloatAtan(float x);
float FloatTan(float x);
float FloatAtan2(float y, float x);
float FloatAbs(float x);
const float& FloatMin(const float& a, const float& b);
const float& FloatMax(const float& a, const float& b);
// v held to [lo, hi] (lo <= hi); NaN stays NaN.
inline float FloatClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// An angle in degrees brought into [0, 360).
inline float FloatWrapDegrees(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}
float FloatSqrt(float x);

// Time span of a sequence key; times passed with it are relative to its start.
struct KeySpan {
    float start;
    float end;
};

// 1 for a zero-length key; else t = time / (end - start) and (3 - 2t) t^2 for t in
// [0, 1], t itself outside (no clamping).
float SmoothStepInRange(const KeySpan& key, float time);
// t + (s - t)(easeIn + (easeOut - easeIn) t) with s the smooth step of t, for t in
// [0, 1]; t itself outside; t = 1 for a zero-length key. Weights 0, 0 give a linear
// ramp, 1, 1 the smooth step.
float EaseInRange(const KeySpan& key, float easeIn, float easeOut, float time);
inline float EasedKeyFraction(const KeySpan& key, float easeIn, float easeOut, float time) {
    return EaseInRange(key, easeIn, easeOut, time);
}

// 0xAARRGGBB to (r, g, b, a), each channel times 1/255.
Vec4 ColourFromARGB(uint32_t argb);
