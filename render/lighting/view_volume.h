#pragma once
// View volumes built from a projection (six view-space planes) with a sphere test, the distance of the
// omni-shadow candidates, and the box tests of the scene submission. Row-vector matrices: p becomes p x M.
#include "app/core/maths.h"

struct ViewVolume {
    float planes[6][4];  // (n, d): inside when n . p + d >= 0, n of unit length
    Matrix4 view;        // world to view, used by the sphere test
    Matrix4 second;      // a copy the owner keeps
    Matrix4 projection;  // the projection the planes were built from
    float cameraPosition[3];
};

// Nothing when the projection equals the stored one word for word; otherwise the planes P q of the clip planes
// w + z, w - z, w + x, w - x, w + y, w - y >= 0, each divided by the length of its normal.
void BuildViewVolumePlanes(ViewVolume& volume, const Matrix4& projection);
// 0 when the centre (through the view matrix) lies farther than the radius outside a plane, else 1.
int IsSphereInViewVolume(const ViewVolume& volume, float radius, float x, float y, float z);
// The omni-shadow candidate volume's camera position (kept by the shadow code).
extern ViewVolume ShadowCandidateVolume;
float DistanceSquaredToShadowCamera(float x, float y, float z);
// The box corners (min x, min y, min z), (max x, ...), ... in that order, each through m, w 0.
void TransformBoxCorners(Vec3 out[8], const Matrix4& m, const Vec3& boxMin, const Vec3& boxMax);
// 0 when every corner lies on or behind one of the six planes of the current scene submission, else 1.
int IsBoxOutsidePlanes(const Vec3 corners[8]);
// A world-space box against the submission's frustum.
int IsBoxInSubmissionFrustum(const Vec3& boxMin, const Vec3& boxMax);
// The box through M: centre moved, half sizes through |M|; a box with min > max stays so.
void TransformAabb(const Matrix4& m, Vec3& boxMax, Vec3& boxMin);
