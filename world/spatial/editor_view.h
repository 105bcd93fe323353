#pragma once
// The editor's camera as the map keeps it (a view block with its matrices), the editor's picking
// state that the editor link fills, and the ray primitives that the map's ray casts and the
// editor's picking lists share. Rays are (origin, direction); every t is along the direction.
#include <cstdint>

#include "app/core/maths.h"

struct ZWAsset;

// The editor camera's view block. Row-vector matrices: a point p becomes p x M.
struct ZWEditorView {
    Vec4 eye;                      // as given
    Vec3 forward, side, up;        // F points from the target to the eye
    Matrix4 view;
    Matrix4 projection;
    Matrix4 viewProjection;        // view x projection
    Vec3 cameraPoint;              // target minus the world offset
    Vec3 shiftedEye;               // eye minus the world offset
    float inverseScaleX = 1.0f;    // aspect / a
    float inverseScaleY = 1.0f;    // 1 / a
    // World units per editor-camera unit: edges nearer than 500 x scale are not picked, and
    // connected content grows by 0.04 x scale per unit of camera distance.
    float scale = 0.02f;
    // Clip distances of the editor's view (its projection's near plane) and the view's last field of view
    // (radians) and aspect.
    float nearClip = 10.0f, farClip = 100000.0f;
    float fieldOfView = 1.0f, aspect = 1.0f;
};

// The distance of a ray that hit nothing.
constexpr float kNoRayHit = 1e23f;

// Keeps a pick: (origin, direction, asset, box centre, three axes, half extents, in/out distance).
using ZWEditorPickFilter = int (*)(const Vec3& origin, const Vec3& direction, const ZWAsset* asset, const Vec3& centre,
                                   const Vec3 axes[3], const Vec3& half, float* distance);

// What the editor link sets for picking; the defaults pick in normal mode with nothing displayed.
struct ZWEditorPicking {
    uint32_t modeWords[2] = {};  // the second one nonzero: the "outside" picking mode
    uint32_t displayFlags = 0;   // bit 0 content, 1 triggers, 2 connected content, 3 constraints
    uint32_t unpairedEdges = 0;  // nonzero: edges without a twin are picked too
    ZWEditorPickFilter filter = nullptr;
    // Distance along the ray to a kind-1 light's shape, 1e23 for none; null: such lights are not picked.
    float (*lightShapeDistance)(const struct ZWLight& light, const Vec3& origin, const Vec3& direction) = nullptr;
};

// What the per-item ray test asks of the game: the state flags of a content item's object (0x10000
// makes filter 0x100 skip it); null answers 0.
struct ZWRayItemServicesTable {
    uint32_t (*contentObjectState)(class ZWMap* map, int content);
};
extern ZWRayItemServicesTable g_ZWRayItemServices;

// Query flags of ZWMap::GetRayIntersectionList.
constexpr uint32_t kZWPickRects = 0x1;
constexpr uint32_t kZWPickEdges = 0x2;
constexpr uint32_t kZWPickContent = 0x4;
constexpr uint32_t kZWPickConnected = 0x8;
constexpr uint32_t kZWPickTriggers = 0x10;
constexpr uint32_t kZWPickConstraints = 0x20;
constexpr uint32_t kZWPickLights = 0x10000;
constexpr uint32_t kZWPickBaseHeights = 0x40000000;

// The query flags of an editor pick: the kinds that the mode words and display flags allow, with the
// region word's modifiers (0x10000 base heights, 0x20000 floors only).
uint32_t ZWEditorPickFlags(const ZWEditorPicking& pick, int currentArea, uint32_t regionWord);

// Item codes of the intersection list (rectangles are their plain index).
constexpr uint32_t kZWPickCodeEdge = 0x10000000;
constexpr uint32_t kZWPickCodeContent = 0x40000000;
constexpr uint32_t kZWPickCodeConstraint = 0x80000000;
constexpr uint32_t kZWPickCodeLight = 0x90000000;
// A trigger's code with the box corner (0..7) nearest to the ray.
constexpr uint32_t ZWPickTriggerCode(int corner, int index) {
    return ((uint32_t(corner + 1) | 0x20u) << 24) + uint32_t(index);
}

// A box by its centre, three unit axes and the half extents along them.
struct ZWOrientedBox {
    Vec3 centre;
    Vec3 axes[3];
    float half[3];
};

struct ZWRay {
    Vec3 origin;
    Vec3 direction;
};

// (x, y, z, 1) x m with all four results.
Vec4 TransformPoint4(const Matrix4& m, const Vec3& p);
// (value - low) / (high - low).
float InverseLerp(float value, float low, float high);
// The parameter t of the point of the line through a and b (out = a + t (b - a), w 0) nearest to the
// line through the ray origin with the unit direction; -1 when the line runs parallel to the ray.
float NearestPointOnLineToRay(const Vec3& lineA, const Vec3& lineB, const Vec3& rayOrigin, Vec3* out,
                              const Vec3& rayDir);
// 1 when the ray meets the rectangle (strictly inside its half sizes) at a t above 0; outPoint and
// outT may be null. A ray parallel to the plane misses.
int RayHitsOrientedRect(const Vec3& normal, const Vec3& rayDir, const Vec3& centre, const Vec3& rayStart,
                        const Vec3& axisU, const Vec3& axisV, float halfU, float halfV, Vec3* outPoint, float* outT);
// The nearest face of the box that the ray meets; 1 when one is met. outT may be null.
int RayHitsOrientedBox(const ZWOrientedBox& box, const ZWRay& ray, float* outT);
// 1 when the squared distance from the centre to the box is below radius squared.
int SphereOverlapsBox(const Vec3& boxMax, const Vec3& boxMin, const Vec3& centre, float radius);
// 1 when the ray meets the axis-aligned ellipsoid in front of its start (a radius of 0 counts as 1);
// outDistance gets the distance from the start to the entry point (0 from a start inside).
int RayHitsEllipsoid(const Vec3& centre, const Vec3& rayDir, float* outDistance, const Vec3& rayStart, float radiusX,
                     float radiusY, float radiusZ);
