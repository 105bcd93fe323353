#pragma once
// Joint links: ball-and-socket (kind 0), prismatic (1), hinge (2), point-to-path along a spline (3)
// and a stiff spring in a malleable wrapper (9), each one constraint between content item A's body
// and B's body or a fixed anchor; and the path curve that keeps a body on a map spline.
//
// Every builder makes one instance of priority 1, adds it to the world and keeps no reference:
// the world holds the instance and its data. Positions are metres (world), angles radians.
#include <cstdint>

#include "app/core/maths.h"
#include "physics/links/link_records.h"
#include "platform/physics/phys_curves.h"
#include "platform/physics/phys_types.h"

class PhysRigidBody;
class PhysConstraintInstance;
struct ZWSpline;

PhysConstraintInstance* BuildBallSocket(PhysRigidBody* bodyA, PhysRigidBody* bodyB, const Vec3& pivot);
PhysConstraintInstance* BuildPrismatic(PhysRigidBody* bodyA, PhysRigidBody* bodyB, const Vec3& pivot, const Vec3& axis,
                                       float min, float max);
// A span of 2 pi or more builds a free hinge, anything less a limited one.
PhysConstraintInstance* BuildHinge(PhysRigidBody* bodyA, PhysRigidBody* bodyB, const Vec3& pivot, const Vec3& axis,
                                   float minAngle, float maxAngle);
// pathToAnchor null: identity.
PhysConstraintInstance* BuildPathFollow(PhysRigidBody* bodyA, PhysRigidBody* anchor, const Vec3& pivot,
                                        PhysParametricCurve* curve, int32_t orientationMode,
                                        const PhysTransform* pathToAnchor);
PhysConstraintInstance* BuildSpring(PhysRigidBody* bodyA, PhysRigidBody* bodyB, const Vec3& pivotA, const Vec3& pivotB,
                                    float restLength, float strength);
// Holds B to A as they stand now (pivot at B's centre); the world removes it when either body leaves.
PhysConstraintInstance* BuildFixed(PhysRigidBody* bodyA, PhysRigidBody* bodyB);

// What BuildLink hands to the joint kinds: A's body, B's body (null when B is no content body), the
// pivot P (metres, with the build offset) and the working axis U.
struct JointLinkInput {
    int recordIndex;
    PhysRigidBody* bodyA;
    PhysRigidBody* bodyB;
    Vec3 pivot;
    Vec3 axis;
};
// The kind steps of kinds 0, 1, 2, 3 and 9; the instance, or null when nothing was built.
PhysConstraintInstance* BuildJointLink(ZWPhysicsLink& link, const JointLinkInput& in);

// The collision system group a locked prismatic pair shares: A's, else B's, else a new one.
uint32_t LockedPairGroup(uint32_t filterA, uint32_t filterB);
void ResetLockedPairGroups();

// --- Path curve ---------------------------------------------------------------------------------

// A linear curve sampled from a map spline that answers nearest-point queries from the spline.
class hkpQentaLinearParametricCurve : public PhysLinearParametricCurve {
public:
    explicit hkpQentaLinearParametricCurve(const ZWSpline* spline) : m_spline(spline) {}
    // The incoming parameter is ignored: the spline's nearest fraction f gives (end - start) f.
    float GetNearestPoint(float t, const Vec3& nearPoint, Vec3* pointOnCurve) const override;
    // The world's up axis at every parameter.
    Vec3 GetBinormal(float t) const override;
    const ZWSpline* Spline() const { return m_spline; }

private:
    ~hkpQentaLinearParametricCurve() override = default;
    const ZWSpline* m_spline;
};

// The first of the 50 samples f = 0, 0.02, ... nearest to the game point.
float NearestSplineFraction(const ZWSpline& spline, const Vec3& gamePoint);
// The spline's path (its curve and anchor), made on first use and appended to the path anchors
// with the record that made it. 1 with both outputs, 0 for a spline without knots.
int MakeSplinePath(int recordIndex, const ZWSpline& spline, hkpQentaLinearParametricCurve** curve,
                   PhysRigidBody** anchor);
