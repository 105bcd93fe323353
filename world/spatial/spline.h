#pragma once
// Curve evaluation shared by map splines and timed Bezier curves.
#include "world/map_records.h"

// Cubic Hermite point at t in [0, 1], every component including the fourth.
void EvaluateHermite(const Vec4& p0, const Vec4& p1, const Vec4& t0, const Vec4& t1, float t, Vec4& out);
// Cubic Bezier point at t, fourth value 0.
void EvaluateBezier(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3, float t, Vec3& out);
// 1 and the first point index of the segment whose key times enclose time (the earlier one on
// a shared key); 0 and the point count otherwise.
int FindTimedCurveSegment(const ZWBezier& curve, float time, int* outIndex);
