#pragma once
// Exports through which an editor host reads the editor camera's axes, turns window pixels into world rays and
// world points into window pixels, and picks model triangles. Vectors are four floats.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

extern "C" {
// The map's free camera at position, looking at target (field of view in degrees), as the editor's camera message.
void ZWSetFreeCamera(const float* position, const float* target, float fieldOfView);
// The orbit camera of the editor's viewport (degrees): outside editor view mode only the clip range 10 to 100000 is
// set; otherwise the camera orbits position at distance (an offset deeper than 100 along the view is pulled back
// by 100 and the distance grows by 100 x tan(fov / 2)), the game camera looks at the rectangle under position and
// the picking view follows. Returns the distance used.
float ZWSetCamera(const float* position, float* offset, float yaw, float pitch, float distance, float fieldOfView,
                  float aspect);
// The distance along the view from the camera point to the point it looks at (the view's eye word), x view scale
// x 0.01.
float ZWMapGetRealCameraDistance();
float* ZWMapGetCameraPos(float* out);
float* ZWMapGetCameraFwd(float* out);
float* ZWMapGetCameraSide(float* out);
float* ZWMapGetCameraUp(float* out);
// With d = new focus - old focus: offset x += side . d, y += up . d, z += forward . d.
void ZWMapMatchOffsetToNewFocus(const float* oldFocus, const float* newFocus, float* offset);
// A world point becomes (window x, window y, clip z, clip w).
void ZWMapTransform(float* point, float width, float height);
void ZWMapGetRay(const float* pixel, float width, float height, float* outStart, float* outDirection);
// The parameter along the infinite line of its point nearest to the pixel's ray; the distance between the ray and
// the line there goes to outDistance.
float ZWMapGetScreenRayNearestPointOnInfiniteLine(float pixelX, float pixelY, float width, float height,
                                                  const float* linePoint, const float* lineDirection,
                                                  float* outDistance);
}

// The triangles of one model part: positions (xyz), 16-bit index triples.
struct ZWMeshPartTriangles {
    const float* positions = nullptr;
    int vertexCount = 0;
    const uint16_t* indices = nullptr;
    int triangleCount = 0;
};

// The ray against triangle ABC (Moller-Trumbore): a determinant within 1e-5 of 0, u outside [0, 1], v < 0 or
// u + v > 1 miss; otherwise t is written and the result is t > 1e-5.
int RayTriangleIntersect(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& start, const Vec3& direction,
                         float* t);
// The ray against a part placed by its position and three axes, triangles facing away skipped. *distance 0: 1 at
// the first hit; otherwise the nearest hit's distance (from 1e23) is kept in *distance. 1 when any triangle was hit.
int ZWPickModelTriangles(const Vec3& start, const Vec3& direction, const ZWMeshPartTriangles& part,
                         const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ,
                         float* distance);
// The triangles of mesh part `part` of a model instance: its vertices' positions (xyz) and index triples wound
// counter-clockwise about their front face's normal, as ZWPickModelTriangles takes them (a strip as its triangles,
// degenerate ones left out). 0 for a stale instance, a part outside it or a part without triangles.
int GetMeshPartTriangles(int32_t modelInstance, int32_t part, std::vector<float>& positions,
                         std::vector<uint16_t>& triangles);
// The map's triangle pick (g_ZWEditorLink.pick) that ZWInitClient installs: ZWPickModelTriangles on that part.
int ZWPickModelPart(const Vec3& start, const Vec3& direction, int32_t modelInstance, int32_t part,
                    const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ, float* distance);
