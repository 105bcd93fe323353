#pragma once
// Floor-plane geometry shared by the AI's queries. Segments cross "in x and y": heights travel
// along (a crossing point takes its height from the first segment) but take no part in the test.
#include "app/core/maths.h"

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
