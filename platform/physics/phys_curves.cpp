#include "platform/physics/phys_curves.h"

#include <cmath>

namespace {

std::atomic<int32_t> s_liveCurves{0};

}  // namespace

PhysParametricCurve::PhysParametricCurve() { ++s_liveCurves; }
PhysParametricCurve::~PhysParametricCurve() { --s_liveCurves; }

int PhysParametricCurve::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysParametricCurve::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

int PhysLiveCurveCount() { return s_liveCurves.load(); }

Vec3 PhysLinearParametricCurve::PointAt(int i) const {
    return i >= 0 && i < int(m_points.size()) ? m_points[size_t(i)] : MakeVec3(0, 0, 0);
}

int PhysLinearParametricCurve::Segment(float t, float* fraction) const {
    int n = int(m_points.size());
    *fraction = 0.0f;
    if (n < 2 || !(t > 0.0f)) return 0;
    if (t >= float(n - 1)) {
        *fraction = 1.0f;
        return n - 2;
    }
    int i = int(t);
    *fraction = t - float(i);
    return i;
}

Vec3 PhysLinearParametricCurve::GetPoint(float t) const {
    if (m_points.empty()) return MakeVec3(0, 0, 0);
    if (m_points.size() == 1) return m_points[0];
    float f;
    int i = Segment(t, &f);
    return Vec3Lerp(m_points[size_t(i)], m_points[size_t(i) + 1], f);
}

float PhysLinearParametricCurve::GetNearestPoint(float, const Vec3& p, Vec3* out) const {
    int n = int(m_points.size());
    if (n == 0) {
        if (out) *out = MakeVec3(0, 0, 0);
        return 0.0f;
    }
    float bestT = 0.0f, best = Vec3DistanceSquared(p, m_points[0]);
    for (int i = 0; i + 1 < n; ++i) {
        Vec3 a = m_points[size_t(i)], d = Vec3Sub(m_points[size_t(i) + 1], a);
        float len2 = Vec3LengthSquared(d);
        float f = len2 > 0.0f ? Vec3Dot(Vec3Sub(p, a), d) / len2 : 0.0f;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        float dist = Vec3DistanceSquared(p, Vec3Add(a, Vec3Scale(d, f)));
        if (dist < best) best = dist, bestT = float(i) + f;
    }
    if (out) *out = GetPoint(bestT);
    return bestT;
}

Vec3 PhysLinearParametricCurve::GetTangent(float t) const {
    int n = int(m_points.size());
    if (n < 2) return MakeVec3(1, 0, 0);
    float f;
    int i = Segment(t, &f);
    // A zero-length segment borrows the direction of the next one that has a length.
    for (int k = i; k + 1 < n; ++k) {
        Vec3 d = Vec3Sub(m_points[size_t(k) + 1], m_points[size_t(k)]);
        if (Vec3LengthSquared(d) > 1e-12f) return Vec3Normalise(d);
    }
    for (int k = i; k > 0; --k) {
        Vec3 d = Vec3Sub(m_points[size_t(k)], m_points[size_t(k) - 1]);
        if (Vec3LengthSquared(d) > 1e-12f) return Vec3Normalise(d);
    }
    return MakeVec3(1, 0, 0);
}

float PhysLinearParametricCurve::GetLengthFromStart(float t) const {
    int n = int(m_points.size());
    if (n < 2) return 0.0f;
    float f;
    int last = Segment(t, &f);
    float length = 0.0f;
    for (int i = 0; i < last; ++i) length += Vec3Length(Vec3Sub(m_points[size_t(i) + 1], m_points[size_t(i)]));
    return length + f * Vec3Length(Vec3Sub(m_points[size_t(last) + 1], m_points[size_t(last)]));
}

Vec3 PhysLinearParametricCurve::GetBinormal(float t) const {
    Vec3 tangent = GetTangent(t);
    Vec3 b = Vec3Cross(MakeVec3(0, 0, 1), tangent);
    if (Vec3LengthSquared(b) < 1e-8f) return MakeVec3(1, 0, 0);
    return Vec3Normalise(b);
}
