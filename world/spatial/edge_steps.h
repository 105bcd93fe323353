#pragma once
// Picking geometry: the point of a segment nearest to a line.
#include "app/core/maths.h"

// d is a unit direction; the segment runs from a to b and the line passes through p along d.
// Returns the distance, measured across d, between the line and the chosen segment point (out, w 0).
float SegmentClosestToLine(const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& p, Vec4& out);
