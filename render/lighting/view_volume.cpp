#include "render/lighting/view_volume.h"

#include <cmath>
#include <cstring>

#include "render/batch/scene_submission.h"

ViewVolume ShadowCandidateVolume = {};

void BuildViewVolumePlanes(ViewVolume& volume, const Matrix4& projection) {
    if (std::memcmp(&volume.projection, &projection, sizeof projection) == 0) return;
    volume.projection = projection;
    static const float kClip[6][4] = {{0, 0, 1, 1}, {0, 0, -1, 1}, {1, 0, 0, 1},
                                      {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
    for (int k = 0; k < 6; ++k) {
        float p[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = 0.0f;
            for (int j = 0; j < 4; ++j) p[i] += projection.m[i][j] * kClip[k][j];
        }
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        for (int i = 0; i < 4; ++i) volume.planes[k][i] = p[i] * inv;
    }
}

int IsSphereInViewVolume(const ViewVolume& volume, float radius, float x, float y, float z) {
    const Vec3 p = Vec3TransformPoint(MakeVec3(x, y, z), volume.view);
    for (const float* q : volume.planes)
        if (q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] + radius < 0.0f) return 0;
    return 1;
}

float DistanceSquaredToShadowCamera(float x, float y, float z) {
    const float* c = ShadowCandidateVolume.cameraPosition;
    const float dx = x - c[0], dy = y - c[1], dz = z - c[2];
    return dx * dx + dy * dy + dz * dz;
}

void TransformBoxCorners(Vec3 out[8], const Matrix4& m, const Vec3& boxMin, const Vec3& boxMax) {
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner = MakeVec3((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                                     (i & 4) ? boxMax.z : boxMin.z);
        out[i] = Vec3TransformPoint(corner, m);
        out[i].w = 0.0f;
    }
}

int IsBoxOutsidePlanes(const Vec3 corners[8]) {
    const KLSubmissionFrustum& f = GetSubmissionFrustum();
    for (const Plane& plane : f.planes) {
        bool allBehind = true;
        for (int i = 0; i < 8 && allBehind; ++i) allBehind = PlaneDistance(plane, corners[i]) <= 0.0f;
        if (allBehind) return 0;
    }
    return 1;
}

int IsBoxInSubmissionFrustum(const Vec3& boxMin, const Vec3& boxMax) {
    Matrix4 identity;
    Matrix4Identity(identity);
    Vec3 corners[8];
    TransformBoxCorners(corners, identity, boxMin, boxMax);
    return IsBoxOutsidePlanes(corners);
}

void TransformAabb(const Matrix4& m, Vec3& boxMax, Vec3& boxMin) {
    const Vec3 c = Vec3Scale(Vec3Add(boxMax, boxMin), 0.5f), e = Vec3Scale(Vec3Sub(boxMax, boxMin), 0.5f);
    const Vec3 moved = Vec3TransformPoint(c, m);
    Vec3 half = {};
    for (int j = 0; j < 3; ++j)
        (&half.x)[j] = std::fabs(m.m[0][j]) * e.x + std::fabs(m.m[1][j]) * e.y + std::fabs(m.m[2][j]) * e.z;
    boxMin = MakeVec3(moved.x - half.x, moved.y - half.y, moved.z - half.z);
    boxMax = MakeVec3(moved.x + half.x, moved.y + half.y, moved.z + half.z);
}
