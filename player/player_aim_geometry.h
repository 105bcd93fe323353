#pragma once
// The small geometry of the player's aim: projection onto the HUD's 640 x 480 screen, the centre window of the
// frame, distance of a point from a line, a line through a plane, the turn of the aim frame and the nearest sample
// of a set. Pure functions; the current-view forms read the renderer's view (main thread).
#include <cstdint>

#include "app/core/maths.h"

struct ScreenPoint640 {
    float x, y;
    int32_t valid;  // 0 behind the eye or not finite
};

// x = ndc.x x 320 + 320, y = 240 - ndc.y x 240 through view and projection (row vectors).
ScreenPoint640 ProjectToScreen640(const Vec3& point, const Matrix4& view, const Matrix4& projection);
ScreenPoint640 ProjectToScreen640(const Vec3& point);
// False only when the projected point is valid and lies 52 pixels or more from the centre of a 1280 x 720 frame.
bool IsNearScreenCentre(const Vec3& point, const Matrix4& view, const Matrix4& projection);
bool IsNearScreenCentre(const Vec3& point);
// Distance of the point from the line (unit direction); 0 when the result is not finite or its square is at most
// 1e-8.
float DistanceToLine(const Vec3& point, const Vec3& linePoint, const Vec3& direction);
// Where point + direction x length x t meets the plane; a parallel line (|denominator| < 1e-4) gives the point
// itself when it lies in the plane (within 1e-4), else point - direction x length.
Vec3 IntersectLinePlane(const Vec3& point, const Vec3& direction, const Vec3& normal, const Vec3& planePoint,
                        float length);
// Turns the frame of the two unit basis vectors a and b (each about the other by the angle), which tilts their
// cross product by the angle towards a and towards -b alike, and returns the cross product of the turned pair.
// With useAxis the frame is first built around the axis: b made square to it, a = b x axis, so that a x b is the
// axis itself.
Vec3 RotateAimVector(const Vec3& a, const Vec3& b, bool useAxis, const Vec3& axis, float degrees);
// Index of the sample nearest to the point, each sample's z negated before the comparison; 0 for an empty set.
int32_t NearestSamplePoint(const Vec3& point, const Vec4* samples, int32_t count);
// A left-handed perspective like the renderer's, without touching the renderer's current projection values.
void BuildAimPerspective(Matrix4& out, float fieldOfView, float aspect, float nearDistance, float farDistance);
