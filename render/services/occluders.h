#pragma once
// Scene occluders: boxes that act as closed rooms and flat polygons that hide what lies behind them from the eye,
// with child polygons as holes (windows) in their parent. The model runtime's submission asks
// IsModelInstanceOccluded once per instance after the frustum test. Main thread.
#include <cstddef>
#include <cstdint>

#include "app/core/maths.h"
#include "render/geometry/geometry_tests.h"
#include "render/services/scene_placement.h"

constexpr int32_t kOccluderKindNone = 0, kOccluderKindBox = 1, kOccluderKindPolygon = 2, kOccluderKindThird = 3;
constexpr int32_t kOccluderMaxPoints = 16;
constexpr int32_t kOccluderMaxBoxId = 63;  // two 32-bit mask words per instance
constexpr int32_t kOccluderViews = 4;
constexpr int32_t kDefaultOccluderCapacity = 256;

// The scene file's occluder record: the bytes as stored, with the parent index and the instance index already
// turned into run-time ids by the scene reader.
constexpr size_t kSceneOccluderRecordSize = 824;
constexpr size_t kSceneOccluderPointsOffset = 4;
constexpr size_t kSceneOccluderPointStride = 16;
constexpr size_t kSceneOccluderFlagsOffset = 772;
constexpr size_t kSceneOccluderParentOffset = 816;
constexpr size_t kSceneOccluderInstanceOffset = 820;

// A box: centre and three half-axis vectors (each a direction times the half extent).
struct OrientedBox {
    Vec3 centre;
    Vec3 axis[3];
};

struct OccluderRecord {
    uint32_t flags = 0;  // bit 0 active
    int32_t kind = 0;
    int32_t parentId = 0;
    uint32_t instance = 0;
    int32_t pointCount = 0;
    int32_t boxId = 0;
    float buildStamp[kOccluderViews] = {};
    uint32_t buildViewStamp[kOccluderViews] = {};  // the view's change stamp the set was built for
    OccluderPlaneSet planes[kOccluderViews];
    Vec3 centre = {};
    float radius = 0.0f;
    Vec3 points[kOccluderMaxPoints] = {};  // a box: centre, then its three half-axis vectors
};

// Bounding record of an instance for one test.
struct InstanceBounds {
    uint32_t handle = 0;
    Vec3 sphereCentre = {};
    float radius = 0.0f;
    OrientedBox box = {};
};

// Table management: the capacity is a start-up setting of the renderer; 0 refuses every occluder.
int InitOccluderTable(int32_t capacity);
void ClearOccluderTable();
int32_t GetOccluderCount();
int32_t GetOccluderCapacity();
// The view number (0..3) whose plane sets the tests use.
void SetOccluderView(int32_t view);
// Instances tested and hidden since the last reset (the statistics line reads them).
struct OccluderCounters {
    int32_t tested = 0;
    int32_t occluded = 0;
};
OccluderCounters GetOccluderCounters();
void ResetOccluderCounters();

// Reads a scene occluder record of size bytes and adds it. Returns the 1-based id, or 0 when the table is full,
// the record is shorter than the fixed layout, a polygon has fewer than 3 or more than 16 points, a box would
// take a box id above 63, or a parent id names no earlier occluder (each refusal is printed).
int32_t CreateOccluder(const uint8_t* record, size_t size, const SceneLoadPlacement& placement);

int32_t GetOccluderKind(int32_t id);
const OccluderRecord* GetOccluder(int32_t id);
int IsOccluderActive(int32_t id);
int IsEyeInsideOccluderBox(int32_t id);
// 1 when the instance is hidden by the occluders as seen from the current eye, else 0.
int IsModelInstanceOccluded(uint32_t handle);

// Internal steps, exposed for their tests.
void RebuildOccluderGroups();
void BuildOccluderPlanes(int32_t id);
void UpdateInstanceBoxMasks(uint32_t handle);
int InstanceInsideOccluderBox(int32_t id, uint32_t handle);
int InstanceOverlapsOccluderBox(int32_t id, uint32_t handle);
int IsOccluderInView(int32_t id);
InstanceBounds BuildInstanceBounds(uint32_t handle);

// Oriented-box and plane-set tests.
int PointOutsideOrientedBox(const Vec3& p, const OrientedBox& box);
int PointInsideOrientedBox(const Vec3& p, const OrientedBox& box);
int OrientedBoxInsideOrientedBox(const OrientedBox& outer, const OrientedBox& inner);
int OrientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b);
// -1 wholly behind some plane, 0 straddling, 1 wholly in front of every plane.
int SphereVsPlaneSet(const OccluderPlaneSet& set, const Vec3& centre, float radius);
int SphereTouchesPlaneSet(const OccluderPlaneSet& set, const Vec3& centre, float radius);
int BoxInsidePlaneSet(const OccluderPlaneSet& set, const OrientedBox& box);
