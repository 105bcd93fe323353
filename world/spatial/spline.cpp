// Map splines (cubic Hermite through knots) and timed Bezier curves.
//
// A segment of zero length (two knots at one place) would divide by zero in the tangent
// formulas and in the point search; such segments are skipped: they keep a zero tangent
// contribution and are never chosen as the segment a point lies on.
#include "world/spatial/spline.h"

namespace {

Vec3 Pos(const ZWSplineKnot& k) { return MakeVec3(k.position.x, k.position.y, k.position.z); }
Vec3 Tan(const ZWSplineKnot& k) { return MakeVec3(k.tangent.x, k.tangent.y, k.tangent.z); }
void SetTan(ZWSplineKnot& k, const Vec3& t) { k.tangent = Vec4{t.x, t.y, t.z, 0.0f}; }
float Dist(const ZWSplineKnot& a, const ZWSplineKnot& b) { return Vec3Length(Vec3Sub(Pos(a), Pos(b))); }

// Curvature-continuous tangent of a knot from its neighbours and the lengths of the segments
// before and after it. Leaves the tangent unchanged when either segment has no length.
void UpdateCurvatureTangent(ZWSplineKnot& knot, const ZWSplineKnot& prev, float prevLength, const ZWSplineKnot& next,
                            float length) {
    if (!(prevLength > 0.0f) || !(length > 0.0f)) return;
    Vec3 a = Vec3Sub(Vec3Scale(Vec3Sub(Pos(knot), Pos(prev)), 3.0f / prevLength), Tan(prev));
    Vec3 b = Vec3Sub(Vec3Scale(Vec3Sub(Pos(next), Pos(knot)), 3.0f / length), Tan(next));
    Vec3 t = Vec3Scale(Vec3Add(Vec3Scale(a, length), Vec3Scale(b, prevLength)), 1.0f / (2.0f * (prevLength + length)));
    SetTan(knot, t);
}

Vec4 Scale4(const Vec4& v, float s) { return Vec4{v.x * s, v.y * s, v.z * s, v.w * s}; }

}  // namespace

void EvaluateHermite(const Vec4& p0, const Vec4& p1, const Vec4& t0, const Vec4& t1, float t, Vec4& out) {
    // Rows of basis x geometry: C0 t^3 + C1 t^2 + C2 t + C3.
    auto eval = [t](float P0, float P1, float T0, float T1) {
        float c0 = 2.0f * P0 - 2.0f * P1 + T0 + T1;
        float c1 = -3.0f * P0 + 3.0f * P1 - 2.0f * T0 - T1;
        return ((c0 * t + c1) * t + T0) * t + P0;
    };
    out = Vec4{eval(p0.x, p1.x, t0.x, t1.x), eval(p0.y, p1.y, t0.y, t1.y), eval(p0.z, p1.z, t0.z, t1.z),
               eval(p0.w, p1.w, t0.w, t1.w)};
}

void EvaluateBezier(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3, float t, Vec3& out) {
    float u = 1.0f - t;
    float b0 = u * u * u, b1 = 3.0f * t * u * u, b2 = 3.0f * t * t * u, b3 = t * t * t;
    out = MakeVec3(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                   b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z);
}

void ZWSpline::UpdateLengths() {
    totalLength = 0.0f;
    int n = knotCount;
    if (n < 2 || !knots) return;
    ZWSplineKnot* k = knots;
    k[0].tangent = {};
    if (n == 2) {
        float len = Dist(k[1], k[0]);
        totalLength = len;
        k[0].length = len;
        k[1].length = len;
        return;
    }
    if (flags & kZWSplineStraight) {
        for (int i = 1; i < n; ++i) {
            k[i].length = Dist(k[i], k[i - 1]);
            k[i].tangent = {};
        }
        return;
    }
    for (int i = 1; i < n; ++i) {
        float len = Dist(k[i], k[i - 1]);
        k[i - 1].length = len;
        totalLength += len;
        k[i].tangent = {};
    }
    bool closed = (flags & kZWSplineClosed) != 0;
    if (closed) {
        float len = Dist(k[0], k[n - 1]);
        k[n - 1].length = len;
        totalLength += len;
    }
    if (tangentMode == 1) {
        for (int i = 1; i < n - 1; ++i)
            SetTan(k[i], Vec3Normalise(Vec3Scale(Vec3Sub(Pos(k[i + 1]), Pos(k[i - 1])), 0.5f)));
        SetTan(k[0], Vec3Normalise(Vec3Scale(Vec3Sub(Pos(k[1]), Pos(k[n - 1])), 0.5f)));
        SetTan(k[n - 1], Vec3Normalise(Vec3Scale(Vec3Sub(Pos(k[0]), Pos(k[n - 2])), 0.5f)));
    } else if (tangentMode == 2) {
        for (int sweep = 0; sweep < 4; ++sweep) {
            if (closed && sweep > 0) UpdateCurvatureTangent(k[0], k[n - 1], k[n - 1].length, k[1], k[0].length);
            for (int i = 1; i < n - 1; ++i) UpdateCurvatureTangent(k[i], k[i - 1], k[i - 1].length, k[i + 1], k[i].length);
            if (closed) UpdateCurvatureTangent(k[n - 1], k[n - 2], k[n - 2].length, k[0], k[n - 1].length);
        }
    }
    if (!closed) {
        if (k[0].length > 0.0f)
            SetTan(k[0], Vec3Scale(Vec3Sub(Vec3Scale(Vec3Sub(Pos(k[1]), Pos(k[0])), 3.0f / k[0].length), Tan(k[1])), 0.5f));
        float lastLen = k[n - 2].length;
        if (lastLen > 0.0f)
            SetTan(k[n - 1], Vec3Scale(Vec3Sub(Vec3Scale(Vec3Sub(Pos(k[n - 1]), Pos(k[n - 2])), 3.0f / lastLen),
                                               Tan(k[n - 2])), 0.5f));
    }
}

void ZWSpline::GetPointAtFraction(float fraction, Vec3& out) const {
    int n = knotCount;
    if (n <= 0 || !knots) {
        out = MakeVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    const ZWSplineKnot* k = knots;
    if (n == 1 || !(totalLength > 0.0f)) {
        out = Pos(k[0]);
        out.w = 0.0f;
        return;
    }
    bool closed = (flags & kZWSplineClosed) != 0;
    int lastSegment = closed ? n - 1 : n - 2;
    float d = totalLength * (fraction < 0.9999f ? fraction : 0.9999f);
    int i = 0;
    float s = 0.0f;
    if (k[0].length < d) {
        do {
            s += k[i].length;
            ++i;
        } while (i < lastSegment && !(d <= s + k[i].length));
    }
    if (i > lastSegment) i = lastSegment;
    while (!(k[i].length > 0.0f) && i < lastSegment) ++i;
    float len = k[i].length;
    if (!(len > 0.0f)) {
        out = Pos(k[i]);
        out.w = 0.0f;
        return;
    }
    int next = (closed && i == n - 1) ? 0 : i + 1;
    Vec4 p;
    EvaluateHermite(k[i].position, k[next].position, Scale4(k[i].tangent, len), Scale4(k[next].tangent, len), (d - s) / len, p);
    out = MakeVec3(p.x, p.y, p.z);
}

void ZWSpline::GetFrameAtFraction(float fraction, Vec3& outSide, Vec3& outForward) const {
    Vec3 a, b;
    GetPointAtFraction(fraction, a);
    float f2 = fraction + 0.01f;
    if (f2 >= 1.0f) f2 -= 1.0f;
    GetPointAtFraction(f2, b);
    Vec3 delta = Vec3Sub(b, a);
    Vec3 forward = Vec3LengthSquared(delta) > 0.0f ? Vec3Normalise(delta) : MakeVec3(0.0f, 0.0f, 1.0f);
    float fz = forward.z < 0.0f ? -forward.z : forward.z;
    Vec3 axis = fz > 0.70710677f ? MakeVec3(1.0f, 0.0f, 0.0f) : MakeVec3(0.0f, 0.0f, 1.0f);
    Vec3 side = Vec3Normalise(Vec3Cross(axis, forward));
    forward.z = -forward.z;
    side.z = -side.z;
    forward.w = side.w = 0.0f;
    outForward = forward;
    outSide = side;
}

int FindTimedCurveSegment(const ZWBezier& curve, float time, int* outIndex) {
    int n = curve.points ? curve.pointCount : 0;
    for (int k = 0; k < n - 3; k += 3) {
        if (curve.points[k].x <= time && time <= curve.points[k + 3].x) {
            if (outIndex) *outIndex = k;
            return 1;
        }
    }
    if (outIndex) *outIndex = n > 0 ? n : 0;
    return 0;
}

int ZWSpline::GetPointAtTime(const ZWBezier& curve, float time, Vec3& out) {
    int n = curve.points ? curve.pointCount : 0;
    out = MakeVec3(0.0f, 0.0f, 0.0f);
    if (n <= 0) return 0;
    const Vec4* p = curve.points;
    if (n < 4) {
        out = MakeVec3(p[0].x, p[0].y, p[0].z);
        return 1;
    }
    int k = 0;
    float u;
    if (FindTimedCurveSegment(curve, time, &k)) {
        float span = p[k + 3].x - p[k].x;
        u = span > 0.0f ? (time - p[k].x) / span : 0.0f;
    } else if (time < p[0].x) {
        // Outside the key range the curve holds its nearest end.
        k = 0;
        u = 0.0f;
    } else {
        k = (n - 4) / 3 * 3;
        u = 1.0f;
    }
    EvaluateBezier(p[k], p[k + 1], p[k + 2], p[k + 3], u, out);
    return 1;
}
