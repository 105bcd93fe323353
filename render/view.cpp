#include "render/view.h"

#include <cmath>

namespace {

KLViewState StartView() {
    KLViewState v;
    Matrix4Identity(v.view);
    Matrix4Identity(v.inverseView);
    Matrix4Identity(v.projection);
    return v;
}

}  // namespace

KLViewState CurrentView = StartView();
uint32_t RenderChangeCounter = 0;
ViewHoldSwitchSet ViewHoldSwitches;

namespace {

Vec3 Row(const Matrix4& m, int r) { return Vec3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }

bool ViewHeld() {
    bool passHolds = (ViewHoldSwitches.hold[0] || ViewHoldSwitches.hold[1]) && !ViewHoldSwitches.release;
    return passHolds || CurrentView.locked;
}

void FireOneShot(int32_t& flag) {
    if (flag == 1) flag = -1;
}

void RebuildFrustum() {
    const Matrix4& iv = CurrentView.inverseView;
    float tanY = std::tan(CurrentView.fieldOfView * 0.5f);
    BuildViewFrustum(Row(iv, 0), Row(iv, 1), Row(iv, 2), Row(iv, 3), tanY * CurrentView.aspect, tanY);
}

// Steps shared by SetViewCamera and SetViewMatrix once the view matrix is in place.
void FinishViewChange() {
    CurrentView.mirrored = 0;
    Matrix4Invert(CurrentView.view, CurrentView.inverseView, kMatrixAffine);
    BuildPerspectiveMatrix(CurrentView.projection, CurrentView.fieldOfView, CurrentView.aspect,
                           CurrentView.nearDistance, CurrentView.farDistance);
    CurrentView.depthScale = CurrentView.projection.m[2][2];
    CurrentView.depthOffset = CurrentView.projection.m[3][2];
    RebuildFrustum();
    CurrentView.changeStamp = ++RenderChangeCounter;
    FireOneShot(CurrentView.oneShot[0]);
}

}  // namespace

void BuildLookAtMatrix(const Vec3& target, Matrix4& out, const Vec3& eye, const Vec3& up) {
    Vec3 forward = Vec3Sub(target, eye);
    forward = Vec3LengthSquared(forward) > 1e-6f ? Vec3Normalise(forward) : MakeVec3(1, 0, 0);
    Vec3 right = Vec3Cross(up, forward);
    right = Vec3LengthSquared(right) > 1e-6f ? Vec3Normalise(right) : MakeVec3(0, 1, 0);
    Vec3 upAxis = Vec3Cross(forward, right);
    out = Matrix4{{{right.x, upAxis.x, forward.x, 0.0f},
                   {right.y, upAxis.y, forward.y, 0.0f},
                   {right.z, upAxis.z, forward.z, 0.0f},
                   {-Vec3Dot(right, eye), -Vec3Dot(upAxis, eye), -Vec3Dot(forward, eye), 1.0f}}};
}

void BuildPerspectiveMatrix(Matrix4& out, float fieldOfView, float aspect, float nearDistance, float farDistance) {
    CurrentView.fieldOfView = fieldOfView;
    CurrentView.aspect = aspect;
    CurrentView.nearDistance = nearDistance;
    CurrentView.farDistance = farDistance;
    float yScale = 1.0f / std::tan(fieldOfView * 0.5f);
    float xScale = yScale / aspect;
    if (CurrentView.mirrored) xScale = -xScale;
    float depth = farDistance / (farDistance - nearDistance);
    out = Matrix4{{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, depth, 1.0f}, {0, 0, -nearDistance * depth, 0}}};
}

void ResetViewState() {
    CurrentView = StartView();
    ViewHoldSwitches = {};
}

int SetViewCamera(const Vec3& eye, const Vec3& target, const Vec3& up) {
    if (ViewHeld()) return 1;
    BuildLookAtMatrix(target, CurrentView.view, eye, up);
    FinishViewChange();
    return 1;
}

int SetViewMatrix(const Matrix4& view) {
    if (ViewHeld()) return 1;
    CurrentView.view = view;
    FinishViewChange();
    return 1;
}

void MirrorView(float height) {
    CurrentView.mirrored = CurrentView.mirrored ? 0 : 1;
    Matrix4 reflect;
    Matrix4Identity(reflect);
    reflect.m[2][2] = -1.0f;
    reflect.m[3][2] = 2.0f * height;
    Matrix4Multiply(CurrentView.view, reflect, CurrentView.view);
    Matrix4Multiply(CurrentView.inverseView, CurrentView.inverseView, reflect);
    RebuildFrustum();
    FireOneShot(CurrentView.oneShot[0]);
    FireOneShot(CurrentView.oneShot[1]);
}

void BuildViewFrustum(const Vec3& right, const Vec3& up, const Vec3& forward, const Vec3& position,
                      float tanHalfX, float tanHalfY) {
    Vec3* c = CurrentView.corners;
    const float distances[2] = {CurrentView.nearDistance, CurrentView.farDistance};
    for (int plane = 0; plane < 2; ++plane) {
        float d = distances[plane];
        Vec3 centre = Vec3Add(position, Vec3Scale(forward, d));
        Vec3 h = Vec3Scale(right, d * tanHalfX), v = Vec3Scale(up, d * tanHalfY);
        c[plane * 4 + 0] = Vec3Sub(Vec3Sub(centre, h), v);
        c[plane * 4 + 1] = Vec3Sub(Vec3Add(centre, h), v);
        c[plane * 4 + 2] = Vec3Add(Vec3Sub(centre, h), v);
        c[plane * 4 + 3] = Vec3Add(Vec3Add(centre, h), v);
    }
    // Each plane: the corner it keeps and two further corners spanning it.
    static const int kSpan[6][3] = {
        {kCornerNearBottomLeft, kCornerNearBottomRight, kCornerNearTopLeft},
        {kCornerFarBottomLeft, kCornerNearBottomLeft, kCornerFarTopLeft},
        {kCornerFarBottomRight, kCornerFarBottomLeft, kCornerFarTopRight},
        {kCornerNearBottomRight, kCornerFarBottomRight, kCornerNearTopRight},
        {kCornerNearTopLeft, kCornerNearTopRight, kCornerFarTopLeft},
        {kCornerNearBottomLeft, kCornerFarBottomLeft, kCornerNearBottomRight},
    };
    Vec3 centroid = MakeVec3(0, 0, 0);
    for (int i = 0; i < 8; ++i) centroid = Vec3Add(centroid, c[i]);
    centroid = Vec3Scale(centroid, 0.125f);
    for (int i = 0; i < 6; ++i) {
        const Vec3& a = c[kSpan[i][0]];
        Vec3 n = Vec3Normalise(Vec3Cross(Vec3Sub(c[kSpan[i][1]], a), Vec3Sub(c[kSpan[i][2]], a)));
        // A mirrored basis flips every cross product; the frustum's centre tells which side is inside.
        if (Vec3Dot(n, Vec3Sub(centroid, a)) < 0.0f) n = Vec3Scale(n, -1.0f);
        CurrentView.planes[i].point = a;
        CurrentView.planes[i].normal = n;
    }
}

int IsBoxInViewFrustum(const Vec3& boxMin, const Vec3& boxMax) {
    for (const KLFrustumPlaneRecord& p : CurrentView.planes) {
        Vec3 far = MakeVec3(p.normal.x > 0 ? boxMax.x : boxMin.x, p.normal.y > 0 ? boxMax.y : boxMin.y,
                            p.normal.z > 0 ? boxMax.z : boxMin.z);
        if (Vec3Dot(p.normal, Vec3Sub(far, p.point)) < 0.0f) return 0;
    }
    return 1;
}

int IsSphereInViewFrustum(const Vec3& centre, float radius) {
    static const int kTested[5] = {kFrustumNear, kFrustumLeft, kFrustumRight, kFrustumTop, kFrustumBottom};
    for (int i : kTested) {
        const KLFrustumPlaneRecord& p = CurrentView.planes[i];
        if (Vec3Dot(p.normal, Vec3Sub(centre, p.point)) < -radius) return 0;
    }
    return 1;
}
