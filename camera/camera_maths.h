#pragma once
// Small stateless routines the camera object and the fragments share: critically damped smoothing,
// spherical coordinates, frustum and box planes, the near-plane radius, and the collision records
// of the cameras' casts. Positions are game units (up is -z); angles in degrees unless named.
#include <cstdint>

#include "app/core/maths.h"
#include "game/camera_cast_hooks.h"

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// Critically damped spring step of position towards target; omega = rate x 100, dt in seconds.
void SmoothCD(float dt, float* position, float target, float* velocity, float rate);
void SmoothCDVec3(Vec3* position, Vec3* velocity, const Vec3& target, float rate, float dt);

// Degrees; elevation 0 is horizontal, positive elevation points up (towards -z).
struct SphericalCoords {
    float radius, azimuth, elevation;
};
Vec3 SphericalToVector(const SphericalCoords& s);
// v must not be zero.
SphericalCoords VectorToSpherical(const Vec3& v);

// Degrees between unit vectors; the dot product is clamped to [-1, 1].
float AngleBetweenDeg(const Vec3& a, const Vec3& b);
Vec3 LerpVec3(const Vec3& a, const Vec3& b, float t);
// v turned by degrees about the unit axis k (right-handed).
Vec3 RotateAboutAxis(const Vec3& v, const Vec3& k, float degrees);
// Fraction of p along a..b: numerator in the x-y plane, denominator |b - a|^2 in three dimensions.
float ProjectOntoSegmentXY(const Vec3& a, const Vec3& b, const Vec3& p);

// The rectangle at distance along look; side s = normalise(look x up), corners
// -s-up, -s+up, +s+up, +s-up (times the half width and half height).
void BuildFrustumCorners(const Vec3& eye, const Vec3& look, const Vec3& up, float aspect, float fov,
                         float distance, Vec3 out[4]);
// Farthest near-plane corner from the eye at the renderer's near distance and aspect.
float NearPlaneRadius(float fov);

// Plane selection bits of BuildFrustumPlanes.
enum FrustumPlaneMask : int {
    kFrustumMaskNear = 1,
    kFrustumMaskFar = 2,
    kFrustumMaskTop = 4,
    kFrustumMaskBottom = 8,
    kFrustumMaskRight = 16,  // the screen's right: -(look x up)
    kFrustumMaskLeft = 32,
};
// Inward planes at the renderer's near and far distances, written packed in the order near, top,
// bottom, right, left, far; the count written.
int BuildFrustumPlanes(const Vec3& eye, const Vec3& forward, const Vec3& up, float fov, float aspect, int mask,
                       VolumePlane* out);
// Inward faces in the order +x, -x, +y, -y, +z, -z.
void BuildBoxPlanes(const Vec3& centre, const Vec3& halfExtents, VolumePlane out[6]);
void BuildCubePlanes(const Vec3& centre, float half, VolumePlane out[6]);

// The collision filter info of a camera cast: layer 19 in the system group.
inline uint32_t CameraFilterInfo(int systemGroup) { return (uint32_t(systemGroup) << 16) | 19u; }

// A camera's sphere phantom in the physics world (through the cameras' cast hooks).
struct CameraPhantomRecord {
    CameraCaster caster;  // caster.world null: not created
    uint32_t userValue;
};
// Nothing when the record has a world. The radius is game units; ditherMode non-zero lets
// ditherable bodies pass.
void CreateCameraPhantom(CameraPhantomRecord& record, float radius, int systemGroup, int userValue, int ditherMode);
void RemoveCameraPhantom(CameraPhantomRecord& record);

// The world and filter of ray casts that use no phantom.
struct CameraCastRecord {
    CameraCaster caster;  // caster.world null: not set
    int32_t set;
};
void InitCameraCastRecord(CameraCastRecord& record, int systemGroup, int ditherMode);

inline float NaturalExp(float x) { return FloatExp(x); }
