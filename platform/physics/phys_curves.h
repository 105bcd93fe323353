#pragma once
// Parametric curves of the physics kit: the path a point-to-path constraint keeps a body on. A
// curve is reference counted (count 1 at creation); a point-to-path constraint holds a reference.
// The operations are virtual so that a game may answer some of them its own way (the nearest-point
// query above all); the stepping thread calls them while the world steps.
//
// Units: metres, in the curve's own space (the constraint's path space).
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/physics/phys_types.h"

class PhysParametricCurve {
public:
    PhysParametricCurve(const PhysParametricCurve&) = delete;
    PhysParametricCurve& operator=(const PhysParametricCurve&) = delete;
    int AddRef();
    int Release();

    virtual Vec3 GetPoint(float t) const = 0;
    // The parameter of the curve's point nearest to nearPoint, that point written to pointOnCurve;
    // t is the caller's last answer (a hint the curve may ignore).
    virtual float GetNearestPoint(float t, const Vec3& nearPoint, Vec3* pointOnCurve) const = 0;
    // Unit tangent at t, towards growing parameters.
    virtual Vec3 GetTangent(float t) const = 0;
    virtual float GetStart() const { return 0.0f; }
    virtual float GetEnd() const = 0;
    virtual float GetLengthFromStart(float t) const = 0;
    // The unit vector the path's frame keeps its second axis towards at t.
    virtual Vec3 GetBinormal(float t) const = 0;
    virtual bool IsClosedLoop() const { return false; }

protected:
    PhysParametricCurve();
    virtual ~PhysParametricCurve();

private:
    std::atomic<int32_t> m_refs{1};
};

// A polyline: parameter i is point i, parameters between points interpolate linearly; the
// parameter range is 0 .. count - 1. A closed loop carries its closing points itself.
class PhysLinearParametricCurve : public PhysParametricCurve {
public:
    static PhysLinearParametricCurve* Create() { return new PhysLinearParametricCurve; }

    void AddPoint(const Vec3& point) { m_points.push_back(point); }
    int PointCount() const { return int(m_points.size()); }
    Vec3 PointAt(int i) const;
    void SetClosedLoop(bool closed) { m_closed = closed; }

    Vec3 GetPoint(float t) const override;
    // The nearest point of every segment; the earliest of equal distances.
    float GetNearestPoint(float t, const Vec3& nearPoint, Vec3* pointOnCurve) const override;
    Vec3 GetTangent(float t) const override;
    float GetEnd() const override { return m_points.size() > 1 ? float(m_points.size() - 1) : 0.0f; }
    float GetLengthFromStart(float t) const override;
    // Perpendicular to the tangent and to world z (x when the tangent runs along z).
    Vec3 GetBinormal(float t) const override;
    bool IsClosedLoop() const override { return m_closed; }

protected:
    PhysLinearParametricCurve() = default;
    ~PhysLinearParametricCurve() override = default;

private:
    // The segment holding t and the fraction along it.
    int Segment(float t, float* fraction) const;
    std::vector<Vec3> m_points;
    bool m_closed = false;
};

// Live curves (for leak checks in tests).
int PhysLiveCurveCount();
