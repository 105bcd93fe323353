#pragma once
// Floor-plane geometry shared by the AI's queries. Segments cross "in x and y": heights travel
// along (a crossing point takes its height from the first segment) but take no part in the test.
#include <cstdint>
#include <cstring>

#include "app/core/maths.h"

// A record word read as the float it stores.
inline float WordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// True when |a - b| <= tolerance.
bool FloatNear(float a, float b, float tolerance);
// (x, y, z) divided by its length, fourth value 0; the zero vector (or one that is not finite)
// gives the zero vector rather than a division by zero.
Vec3 NormalizedVector(float x, float y, float z);

// Segment start + t * direction against edge start + u * edge direction, in x and y: true when
// the denominator is non-zero and both t and u lie in 0..1, ends included (touching counts).
// outPoint (when given) is start + t * direction, height included, fourth value 0.
bool SegmentIntersect2D(const Vec3& direction, Vec3* outPoint, const Vec3& start, const Vec3& edgeStart,
                        const Vec3& edgeDirection);

// A floor segment between two points.
struct FloorSegment {
    Vec3 a, b;
};
// True when the two segments cross in x and y (as SegmentIntersect2D).
bool SegmentsCross(const FloorSegment& first, const FloorSegment& second);

// Vector, angle and small lookup helpers the AI shares. Game axes: z is the vertical and grows downward; angles in
// radians unless the name says degrees. Every helper here that takes a vector refuses one that is not finite
// (a bad map record's NaN): it answers its neutral value and counts the refusal, printing the first.

// Non-finite inputs refused by these helpers since the last reset; the first of each run is printed.
int AIGeometryRefusals();
void ResetAIGeometryRefusals();
// True when every value is finite; otherwise counts the refusal under the helper's name and answers false.
bool AIAcceptFinite(const char* who, const Vec3& v);
bool AIAcceptFinite(const char* who, float v);

// (b - a) / |b - a|, w 0; the zero vector when a equals b.
Vec3 DirectionTo(const Vec3& a, const Vec3& b);
// The angle between two vectors (0 when either is zero).
float AngleBetween(const Vec3& u, const Vec3& v);
// Yaw of a vector: atan2(x, y), 0 for a zero vector.
float YawOf(const Vec3& v);
// yaw(u) - yaw(v) brought into -pi..pi.
float YawDifference(const Vec3& u, const Vec3& v);
// yaw(v) - yaw(u), each yaw and the result in 0..2 pi.
float YawTurn(const Vec3& u, const Vec3& v);
// v rotated about the vertical by -degrees; the radians form is normalised with w 0.
Vec3 RotateAboutVertical(const Vec3& v, float degrees);
Vec3 RotateAboutVerticalNormalized(const Vec3& v, float radians);
// BuildBasisFromDirection is the core maths' (app/core/maths.h).
// The point of segment a..b nearest p: a or b themselves (fourth value kept) at the ends, else w 0.
Vec3 ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b);
float DistanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b);
// Side of p from the line through o along dir, in x and y.
bool SideOfLineRight(const Vec3& p, const Vec3& o, const Vec3& dir);
bool SideOfLineLeft(const Vec3& p, const Vec3& o, const Vec3& dir);
// The crossing of the lines a0-a1 and b0-b1 in x and y (a zero x extent of the first line counts as 1, of the
// second as 0.0001); true when it lies within both pairs' x and y ranges.
bool LineIntersect2D(const Vec3& a0, const Vec3& a1, const Vec3& b0, const Vec3& b1, Vec3* outPoint);
void SwapVectors(Vec3& a, Vec3& b);
// Bounds included.
bool PointInBox(const Aabb& box, const Vec3& p);
// GameClock plus 100 x seconds, truncated toward zero.
void SetDeadline(uint32_t& out, float seconds);
void IdentityQuaternion(Vec4& q);
// (length, yaw, pitch) in degrees: yaw = atan2(y, x) in 0..360, pitch = acos(z / length) - 90 (-90 straight up
// the z axis). A zero or non-finite vector gives (0, 0, 0).
struct VectorAngles {
    float length, yaw, pitch;
};
VectorAngles VectorToAngles(const Vec3& v);
// One step of at most `step` degrees from current toward target along the shorter arc, in 0..360; the target
// itself when within the step. A non-finite value leaves current as it is.
float TurnAngleToward(float current, float target, float step);

class ZWMap;
// The map rectangle at the point within the map's height range low..high (-1 none).
int FindRectInHeightRange(ZWMap& map, const Vec3& point, float low, float high);
// p on the floor of the map rectangle below it (p unchanged when none).
Vec3 FloorPointBelow(ZWMap& map, const Vec3& p);
