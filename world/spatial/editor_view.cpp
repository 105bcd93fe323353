// The editor camera's view block and the shared ray primitives.
#include "world/spatial/editor_view.h"

#include <cmath>

#include "world/map.h"

Vec4 TransformPoint4(const Matrix4& m, const Vec3& p) {
    float r[4];
    for (int c = 0; c < 4; ++c) r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return Vec4{r[0], r[1], r[2], r[3]};
}

float InverseLerp(float value, float low, float high) { return (value - low) / (high - low); }

float NearestPointOnLineToRay(const Vec3& lineA, const Vec3& lineB, const Vec3& rayOrigin, Vec3* out,
                              const Vec3& rayDir) {
    Vec3 ab = Vec3Sub(lineB, lineA);
    Vec3 ao = Vec3Sub(lineA, rayOrigin);
    Vec3 d1 = Vec3Sub(ab, Vec3Scale(rayDir, Vec3Dot(ab, rayDir)));
    Vec3 d0 = Vec3Sub(ao, Vec3Scale(rayDir, Vec3Dot(ao, rayDir)));
    float l2 = Vec3LengthSquared(d1);
    float t = l2 == 0.0f ? -1.0f : -Vec3Dot(d0, d1) / l2;
    if (out) *out = Vec3Add(lineA, Vec3Scale(ab, t));
    return t;
}

int RayHitsOrientedRect(const Vec3& n, const Vec3& dir, const Vec3& centre, const Vec3& start, const Vec3& axisU,
                        const Vec3& axisV, float halfU, float halfV, Vec3* outPoint, float* outT) {
    const float nv[3] = {n.x, n.y, n.z}, dv[3] = {dir.x, dir.y, dir.z};
    const float cv[3] = {centre.x, centre.y, centre.z}, sv[3] = {start.x, start.y, start.z};
    float t;
    int axis = -1;
    for (int k = 0; k < 3 && axis < 0; ++k)
        if (nv[k] == 1.0f || nv[k] == -1.0f) axis = k;
    if (axis >= 0) {
        float denom = dv[axis] * nv[axis];
        if (denom == 0.0f) return 0;
        t = (cv[axis] - sv[axis]) * nv[axis] / denom;
    } else {
        float denom = Vec3Dot(n, dir);
        if (denom == 0.0f) return 0;
        t = Vec3Dot(n, Vec3Sub(centre, start)) / denom;
    }
    if (!(t > 0.0f)) return 0;
    Vec3 hit = Vec3Add(start, Vec3Scale(dir, t));
    Vec3 rel = Vec3Sub(hit, centre);
    if (!(std::fabs(Vec3Dot(axisU, rel)) < halfU) || !(std::fabs(Vec3Dot(axisV, rel)) < halfV)) return 0;
    if (outPoint) *outPoint = hit;
    if (outT) *outT = t;
    return 1;
}

int RayHitsOrientedBox(const ZWOrientedBox& box, const ZWRay& ray, float* outT) {
    float best = kNoRayHit;
    for (int a = 0; a < 3; ++a) {
        const int u = (a + 1) % 3, v = (a + 2) % 3;
        for (float sign : {1.0f, -1.0f}) {
            Vec3 face = Vec3Add(box.centre, Vec3Scale(box.axes[a], sign * box.half[a]));
            float t;
            if (RayHitsOrientedRect(box.axes[a], ray.direction, face, ray.origin, box.axes[u], box.axes[v], box.half[u],
                                    box.half[v], nullptr, &t) &&
                t < best)
                best = t;
        }
    }
    if (!(best < kNoRayHit)) return 0;
    if (outT) *outT = best;
    return 1;
}

int SphereOverlapsBox(const Vec3& boxMax, const Vec3& boxMin, const Vec3& centre, float radius) {
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    const float c[3] = {centre.x, centre.y, centre.z};
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        float below = c[k] < lo[k] ? lo[k] - c[k] : 0.0f;
        float above = c[k] > hi[k] ? c[k] - hi[k] : 0.0f;
        d2 += below * below + above * above;
    }
    return d2 < radius * radius ? 1 : 0;
}

int RayHitsEllipsoid(const Vec3& centre, const Vec3& dir, float* outDistance, const Vec3& start, float rx, float ry,
                     float rz) {
    rx = rx == 0.0f ? 1.0f : rx, ry = ry == 0.0f ? 1.0f : ry, rz = rz == 0.0f ? 1.0f : rz;
    // In the space scaled by the inverse radii the ellipsoid is the unit sphere. Double precision: a
    // far, grazing ray loses its entry point to cancellation in float.
    const double o[3] = {(double(start.x) - centre.x) / rx, (double(start.y) - centre.y) / ry,
                         (double(start.z) - centre.z) / rz};
    const double d[3] = {double(dir.x) / rx, double(dir.y) / ry, double(dir.z) / rz};
    const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(dl > 0.0) || !std::isfinite(dl)) return 0;
    double b = 0.0;
    for (int k = 0; k < 3; ++k) b += o[k] * d[k] / dl;
    double miss2 = 0.0;  // squared distance of the line from the centre, from the perpendicular
    for (int k = 0; k < 3; ++k) {
        const double m = o[k] - b * d[k] / dl;
        miss2 += m * m;
    }
    if (!(miss2 <= 1.0)) return 0;
    const double half = std::sqrt(1.0 - miss2);
    if (!(-b + half > 0.0)) return 0;  // behind the start
    double entry = -b - half;
    if (entry < 0.0) entry = 0.0;  // the start lies inside
    // Scaled-space length s along the unit direction is s / dl along dir, that is s / dl x |dir| units.
    if (outDistance) *outDistance = float(entry / dl * double(Vec3Length(dir)));
    return 1;
}

void ZWMap::SetEditorCamera(const Vec4& eye, const Vec3& target, const Vec3& up, float fieldOfView, float aspect,
                            const Vec3& offset) {
    ZWEditorView& v = m_editorView;
    v.eye = eye;
    Vec3 e = MakeVec3(eye.x, eye.y, eye.z);
    Vec3 toEye = Vec3Sub(e, target);
    v.forward = Vec3LengthSquared(toEye) > 1e-6f ? Vec3Normalise(toEye) : MakeVec3(1.0f, 0.0f, 0.0f);
    Vec3 s = Vec3Cross(up, v.forward);
    v.side = Vec3LengthSquared(s) > 1e-6f ? Vec3Normalise(s) : MakeVec3(0.0f, 1.0f, 0.0f);
    v.up = Vec3Cross(v.forward, v.side);
    const Vec3 &S = v.side, &U = v.up, &F = v.forward;
    v.view = {{{S.x, U.x, F.x, 0.0f},
               {S.y, U.y, F.y, 0.0f},
               {S.z, U.z, F.z, 0.0f},
               {-Vec3Dot(S, target) + offset.x, -Vec3Dot(U, target) + offset.y, -Vec3Dot(F, target) + offset.z, 1.0f}}};
    Vec3 w = Vec3Add(Vec3Add(Vec3Scale(S, offset.x), Vec3Scale(U, offset.y)), Vec3Scale(F, offset.z));
    v.cameraPoint = Vec3Sub(target, w);
    v.shiftedEye = Vec3Sub(e, w);
    // Near plane at the near clip distance (10 units unless the editor's orbit camera set it), no far plane.
    float a = 1.0f / std::tan(fieldOfView * 0.5f);
    v.fieldOfView = fieldOfView;
    v.aspect = aspect;
    v.projection = {{{a / aspect, 0.0f, 0.0f, 0.0f}, {0.0f, a, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f},
                     {0.0f, 0.0f, -v.nearClip, 0.0f}}};
    v.inverseScaleX = aspect / a;
    v.inverseScaleY = 1.0f / a;
    Matrix4Multiply(v.viewProjection, v.view, v.projection);
}

void ZWMap::ProjectToScreen(Vec4& point, float width, float height) const {
    Vec4 clip = TransformPoint4(m_editorView.viewProjection, MakeVec3(point.x, point.y, point.z));
    float inverseW = clip.w == 0.0f ? 100000.0f : 1.0f / clip.w;
    point.x = width * clip.x * inverseW * 0.5f - width * 0.5f;
    point.y = (clip.y * inverseW + 1.0f) * height * 0.5f;
    point.z = clip.z;
    point.w = clip.w;
}
