#include "camera/camera_maths.h"

#include <cmath>

#include "render/view.h"

namespace {

constexpr float kSmallestNormal = 1.17549435e-38f;

float FlushTiny(float v) { return v != 0.0f && std::fabs(v) < kSmallestNormal ? 0.0f : v; }

float SmoothFactor(float omega, float dt) {
    float x = omega * dt;
    return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
}

void SmoothStep(float dt, float omega, float k, float& position, float target, float& velocity) {
    float change = position - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * k;
    position = FlushTiny(target + (change + temp) * k);
}

VolumePlane MakePlane(const Vec3& point, const Vec3& normal) {
    VolumePlane p;
    p.point = Vec4{point.x, point.y, point.z, 0.0f};
    p.plane = Plane{normal.x, normal.y, normal.z, -Vec3Dot(normal, point)};
    return p;
}

// The plane through the eye and a far edge, turned to face the inside point.
VolumePlane SidePlane(const Vec3& eye, const Vec3& a, const Vec3& b, const Vec3& inside) {
    Vec3 n = Vec3Normalise(Vec3Cross(Vec3Sub(a, eye), Vec3Sub(b, eye)));
    if (Vec3Dot(n, Vec3Sub(inside, eye)) < 0.0f) n = Vec3Scale(n, -1.0f);
    return MakePlane(eye, n);
}

}  // namespace

void SmoothCD(float dt, float* position, float target, float* velocity, float rate) {
    if (!position || !velocity) return;
    float omega = rate * 100.0f;
    SmoothStep(dt, omega, SmoothFactor(omega, dt), *position, target, *velocity);
}

void SmoothCDVec3(Vec3* position, Vec3* velocity, const Vec3& target, float rate, float dt) {
    if (!position || !velocity) return;
    float omega = rate * 100.0f;
    float k = SmoothFactor(omega, dt);
    SmoothStep(dt, omega, k, position->x, target.x, velocity->x);
    SmoothStep(dt, omega, k, position->y, target.y, velocity->y);
    SmoothStep(dt, omega, k, position->z, target.z, velocity->z);
}

Vec3 SphericalToVector(const SphericalCoords& s) {
    float a = (s.elevation + 90.0f) * kDegToRad;
    float az = s.azimuth * kDegToRad;
    return MakeVec3(s.radius * std::cos(az) * std::sin(a), s.radius * std::sin(az) * std::sin(a),
                    s.radius * std::cos(a));
}

SphericalCoords VectorToSpherical(const Vec3& v) {
    float r = Vec3Length(v);
    float c = v.z / r;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return {r, std::atan2(v.y, v.x) * kRadToDeg, std::acos(c) * kRadToDeg - 90.0f};
}

float AngleBetweenDeg(const Vec3& a, const Vec3& b) {
    float d = Vec3Dot(a, b);
    d = d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);
    return std::acos(d) * kRadToDeg;
}

Vec3 LerpVec3(const Vec3& a, const Vec3& b, float t) { return Vec3Lerp(a, b, t); }

float ProjectOntoSegmentXY(const Vec3& a, const Vec3& b, const Vec3& p) {
    float num = (p.y - a.y) * (b.y - a.y) + (p.x - a.x) * (b.x - a.x);
    return num / Vec3DistanceSquared(b, a);
}

void BuildFrustumCorners(const Vec3& eye, const Vec3& look, const Vec3& up, float aspect, float fov,
                         float distance, Vec3 out[4]) {
    Vec3 s = Vec3Normalise(Vec3Cross(look, up));
    float h = std::tan(fov * 0.5f) * distance;
    float w = h * aspect;
    Vec3 centre = Vec3Add(eye, Vec3Scale(look, distance));
    Vec3 sw = Vec3Scale(s, w), uh = Vec3Scale(up, h);
    out[0] = Vec3Sub(Vec3Sub(centre, sw), uh);
    out[1] = Vec3Add(Vec3Sub(centre, sw), uh);
    out[2] = Vec3Add(Vec3Add(centre, sw), uh);
    out[3] = Vec3Sub(Vec3Add(centre, sw), uh);
}

float NearPlaneRadius(float fov) {
    Vec3 corners[4];
    Vec3 eye = MakeVec3(0, 0, 0);
    BuildFrustumCorners(eye, MakeVec3(1, 0, 0), MakeVec3(0, 0, -1), CurrentView.aspect, fov, CurrentView.nearDistance,
                        corners);
    float best = -1e23f;
    for (const Vec3& c : corners) best = FloatMax(best, Vec3Length(Vec3Sub(c, eye)));
    return best;
}

int BuildFrustumPlanes(const Vec3& eye, const Vec3& forward, const Vec3& up, float fov, float aspect, int mask,
                       VolumePlane* out) {
    if (!out) return 0;
    float nearD = CurrentView.nearDistance, farD = CurrentView.farDistance;
    Vec3 f = Vec3Normalise(forward);
    Vec3 c[4];
    BuildFrustumCorners(eye, f, up, aspect, fov, farD, c);
    // c[0], c[1] lie on the screen's right (-s), c[1], c[2] on the top (+up).
    Vec3 inside = Vec3Add(eye, Vec3Scale(f, (nearD + farD) * 0.5f));
    int n = 0;
    if (mask & kFrustumMaskNear) out[n++] = MakePlane(Vec3Add(eye, Vec3Scale(f, nearD)), f);
    if (mask & kFrustumMaskTop) out[n++] = SidePlane(eye, c[1], c[2], inside);
    if (mask & kFrustumMaskBottom) out[n++] = SidePlane(eye, c[0], c[3], inside);
    if (mask & kFrustumMaskRight) out[n++] = SidePlane(eye, c[0], c[1], inside);
    if (mask & kFrustumMaskLeft) out[n++] = SidePlane(eye, c[2], c[3], inside);
    if (mask & kFrustumMaskFar) out[n++] = MakePlane(Vec3Add(eye, Vec3Scale(f, farD)), Vec3Scale(f, -1.0f));
    return n;
}

void BuildBoxPlanes(const Vec3& centre, const Vec3& halfExtents, VolumePlane out[6]) {
    const float half[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            float sign = side == 0 ? 1.0f : -1.0f;
            float offset[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
            offset[axis] = sign * half[axis];
            normal[axis] = -sign;
            out[axis * 2 + side] = MakePlane(Vec3Add(centre, MakeVec3(offset[0], offset[1], offset[2])),
                                             MakeVec3(normal[0], normal[1], normal[2]));
        }
}

void BuildCubePlanes(const Vec3& centre, float half, VolumePlane out[6]) {
    BuildBoxPlanes(centre, MakeVec3(half, half, half), out);
}

void CreateCameraPhantom(CameraPhantomRecord& record, float radius, int systemGroup, int userValue, int ditherMode) {
    if (record.caster.world || !g_CameraCastHooks.makeCaster) return;
    CameraCaster made = {};
    if (!g_CameraCastHooks.makeCaster(&made, radius, CameraFilterInfo(systemGroup), ditherMode)) return;
    record.caster = made;
    record.userValue = uint32_t(userValue);
}

void RemoveCameraPhantom(CameraPhantomRecord& record) {
    if (record.caster.phantom && g_CameraCastHooks.freeCaster) g_CameraCastHooks.freeCaster(&record.caster);
    record.caster.phantom = nullptr;
    record.caster.world = nullptr;
}

void InitCameraCastRecord(CameraCastRecord& record, int systemGroup, int ditherMode) {
    if (record.caster.world || !g_CameraCastHooks.makeRayCaster) return;
    CameraCaster made = {};
    if (!g_CameraCastHooks.makeRayCaster(&made, CameraFilterInfo(systemGroup), ditherMode)) return;
    record.caster = made;
    record.set = 1;
}

Vec3 RotateAboutAxis(const Vec3& v, const Vec3& k, float degrees) {
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(k, v), s)), Vec3Scale(k, Vec3Dot(k, v) * (1.0f - c)));
}
