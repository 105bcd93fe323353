#pragma once
// The renderer's one current view: view matrix and inverse, projection, camera basis and the view frustum.
// Matrices are row-vector and left-handed, translation in the fourth row. Main thread only.
#include <cstdint>

#include "app/core/maths.h"

// Frustum planes in their fixed order.
enum KLFrustumPlane { kFrustumNear = 0, kFrustumLeft, kFrustumFar, kFrustumRight, kFrustumTop, kFrustumBottom };
// Frustum corners: four on the near plane, then the same four on the far plane.
enum KLFrustumCorner {
    kCornerNearBottomLeft = 0, kCornerNearBottomRight, kCornerNearTopLeft, kCornerNearTopRight,
    kCornerFarBottomLeft, kCornerFarBottomRight, kCornerFarTopLeft, kCornerFarTopRight,
};

struct KLFrustumPlaneRecord {
    Vec3 point;   // one of the frustum's corners
    Vec3 normal;  // unit, pointing into the frustum
};

struct KLViewState {
    Matrix4 view;
    Matrix4 inverseView;  // rows: right, up, forward, position
    Matrix4 projection;
    float fieldOfView = 0.7853982f;  // vertical, radians
    float aspect = 1.3333334f;
    float nearDistance = 1.0f;
    float farDistance = 30000.0f;
    // Third-column entries of projection rows 3 and 4, kept for depth reconstruction.
    float depthScale = 0.0f;
    float depthOffset = 0.0f;
    int32_t mirrored = 0;  // projections mirror x while set
    Vec3 corners[8];
    KLFrustumPlaneRecord planes[6];
    uint32_t changeStamp = 0;
    // One-shot flags of other passes: a view change turns 1 into -1.
    int32_t oneShot[2] = {0, 0};
    // Set while a pass must keep the view as it is.
    int32_t locked = 0;
};
extern KLViewState CurrentView;

// Raised by every view change; the view's change stamp records it.
extern uint32_t RenderChangeCounter;

// Switches of the lighting and effects passes that own the current view while they draw.
struct ViewHoldSwitchSet {
    int32_t hold[2] = {0, 0};
    int32_t release = 0;
};
extern ViewHoldSwitchSet ViewHoldSwitches;

// True while the renderer keeps a view of its own against the cameras; no view mode of the renderer does yet.
inline bool IsRenderViewOverridden() { return false; }

void BuildLookAtMatrix(const Vec3& target, Matrix4& out, const Vec3& eye, const Vec3& up);
// Also stores the four values as the current projection parameters.
void BuildPerspectiveMatrix(Matrix4& out, float fieldOfView, float aspect, float nearDistance, float farDistance);
int SetViewCamera(const Vec3& eye, const Vec3& target, const Vec3& up);
// The view as the program starts with it (each start of the renderer begins from it).
void ResetViewState();
int SetViewMatrix(const Matrix4& view);
// Reflects the view in the horizontal plane z = height; twice with one height restores it.
void MirrorView(float height);
// Corners and planes from the camera basis, position and the tangents of the half fields of view. The
// normals are turned into the frustum whatever the handedness of the basis, so mirrored views cull alike.
void BuildViewFrustum(const Vec3& right, const Vec3& up, const Vec3& forward, const Vec3& position,
                      float tanHalfX, float tanHalfY);
// 1 inside or crossing, 0 wholly outside one plane.
int IsBoxInViewFrustum(const Vec3& boxMin, const Vec3& boxMax);
// Against every plane but the far one.
int IsSphereInViewFrustum(const Vec3& centre, float radius);
