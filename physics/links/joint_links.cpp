#include "physics/links/joint_links.h"

#include <cmath>

#include "app/core/world_axes.h"
#include "physics/links/link_system.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_constraints.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

constexpr float kFullTurn = 6.2831855f;
constexpr float kDegrees = 0.017453292f;
constexpr int kSplinePathSamples = 256;
constexpr float kSplinePathStep = 0.00390625f;
constexpr int kNearestSamples = 50;

int32_t s_nextGroup = 1;

// The world's part of a builder: the instance takes the data, the world the instance; the builder
// keeps neither.
PhysConstraintInstance* AddToWorld(PhysRigidBody* a, PhysRigidBody* b, PhysConstraint* data) {
    PhysWorld* world = a && b ? a->World() : nullptr;
    PhysConstraintInstance* instance = world ? PhysConstraintInstance::Create(a, b, data, 1) : nullptr;
    data->Release();
    if (!instance) return nullptr;
    int added = world->AddConstraint(instance);
    instance->Release();
    return added ? instance : nullptr;
}
// Kit modes of the record's orientation bits: 1 allow spin, 2 to path, anything else none.
int32_t OrientationMode(uint32_t flags) {
    switch ((flags >> 8) & 3u) {
    case 1: return kPhysPathAllowSpin;
    case 2: return kPhysPathOrientationToPath;
    default: return kPhysPathOrientationNone;
    }
}

}  // namespace

PhysConstraintInstance* BuildBallSocket(PhysRigidBody* a, PhysRigidBody* b, const Vec3& pivot) {
    if (!a || !b) return nullptr;
    PhysConstraint* data = PhysConstraint::CreateBallAndSocket();
    data->SetInWorldSpace(a->GetTransform(), b->GetTransform(), pivot);
    return AddToWorld(a, b, data);
}

PhysConstraintInstance* BuildPrismatic(PhysRigidBody* a, PhysRigidBody* b, const Vec3& pivot, const Vec3& axis, float min,
                                       float max) {
    if (!a || !b) return nullptr;
    PhysConstraint* data = PhysConstraint::CreatePrismatic();
    data->SetInWorldSpace(a->GetTransform(), b->GetTransform(), pivot, axis);
    data->SetLinearLimits(min, max);
    return AddToWorld(a, b, data);
}

PhysConstraintInstance* BuildHinge(PhysRigidBody* a, PhysRigidBody* b, const Vec3& pivot, const Vec3& axis, float minAngle,
                                   float maxAngle) {
    if (!a || !b) return nullptr;
    bool free = std::fabs(maxAngle - minAngle) >= kFullTurn;
    PhysConstraint* data = free ? PhysConstraint::CreateHinge() : PhysConstraint::CreateLimitedHinge();
    data->SetInWorldSpace(a->GetTransform(), b->GetTransform(), pivot, axis);
    if (!free) data->SetAngularLimits(minAngle, maxAngle);
    return AddToWorld(a, b, data);
}

PhysConstraintInstance* BuildPathFollow(PhysRigidBody* a, PhysRigidBody* anchor, const Vec3& pivot, PhysParametricCurve* curve,
                                        int32_t orientationMode, const PhysTransform* pathToAnchor) {
    if (!a || !anchor || !curve) return nullptr;
    PhysPointToPathConstraint* data = PhysPointToPathConstraint::Create();
    data->SetInWorldSpace(a->GetTransform(), anchor->GetTransform(), pivot, curve,
                          pathToAnchor ? *pathToAnchor : PhysIdentityTransform());
    data->SetOrientation(orientationMode);
    return AddToWorld(a, anchor, data);
}

PhysConstraintInstance* BuildSpring(PhysRigidBody* a, PhysRigidBody* b, const Vec3& pivotA, const Vec3& pivotB,
                                    float restLength, float strength) {
    if (!a || !b) return nullptr;
    PhysConstraint* spring = PhysConstraint::CreateStiffSpring();
    spring->SetInBodySpace(PointInBodySpace(a->GetTransform(), pivotA), PointInBodySpace(b->GetTransform(), pivotB));
    spring->SetSpringLength(restLength);
    PhysMalleableConstraint* wrapper = PhysMalleableConstraint::Create(spring);
    spring->Release();
    wrapper->SetStrength(strength);
    return AddToWorld(a, b, wrapper);
}

PhysConstraintInstance* BuildFixed(PhysRigidBody* a, PhysRigidBody* b) {
    if (!a || !b) return nullptr;
    PhysConstraint* data = PhysConstraint::CreateFixed();
    data->SetInWorldSpace(a->GetTransform(), b->GetTransform(), b->GetPosition());
    return AddToWorld(a, b, data);
}

uint32_t LockedPairGroup(uint32_t filterA, uint32_t filterB) {
    if (filterA >> 16) return filterA >> 16;
    if (filterB >> 16) return filterB >> 16;
    uint32_t group = uint32_t(s_nextGroup) | 0x8000u;
    s_nextGroup = s_nextGroup >= 32767 ? 1 : s_nextGroup + 1;
    return group;
}

void ResetLockedPairGroups() { s_nextGroup = 1; }

PhysConstraintInstance* BuildJointLink(ZWPhysicsLink& l, const JointLinkInput& in) {
    const Vec3 linkPoint = Vec3FromVec4(l.position);
    PhysRigidBody* a = in.bodyA;
    switch (int32_t(l.kind)) {
    case kLinkBallSocket: {
        PhysRigidBody* second = in.bodyB ? in.bodyB : MakeRecordAnchor(in.recordIndex, linkPoint);
        return BuildBallSocket(a, second, in.pivot);
    }
    case kLinkPrismatic: {
        float lower = LinkParamFloat(l, 1) * 0.01f, upper = LinkParamFloat(l, 2) * 0.01f;
        PhysRigidBody* second = in.bodyB ? in.bodyB : MakeRecordAnchor(in.recordIndex, linkPoint);
        if (!second) return nullptr;
        if (lower == upper) {
            // A locked slider: the pair shares a system group and stops colliding.
            uint32_t group = LockedPairGroup(a->GetCollisionFilterInfo(), second->GetCollisionFilterInfo());
            for (PhysRigidBody* body : {a, second}) {
                body->SetCollisionFilterInfo((group << 16) | (body->GetCollisionFilterInfo() & 31u));
                if (PhysWorld* w = body->World()) w->UpdateCollisionFilterOnEntity(body);
            }
        }
        return BuildPrismatic(a, second, in.pivot, in.axis, lower, upper);
    }
    case kLinkHinge: {
        PhysRigidBody* second = in.bodyB;
        if (!second) {
            second = MakeRecordAnchor(in.recordIndex, linkPoint);
            if (!second) return nullptr;
            Vec3 towardsA = Vec3Sub(a->GetPosition(), GameToPhysics(linkPoint));
            second->SetTransform({second->GetPosition(), RotationAlongZ(towardsA)});
        }
        return BuildHinge(a, second, in.pivot, in.axis, LinkParamFloat(l, 1) * kDegrees, LinkParamFloat(l, 2) * kDegrees);
    }
    case kLinkPathFollow: {
        ZWMap* map = LinkMap();
        if (l.refTable[1] != kLinkTableSpline) return nullptr;
        const ZWSpline* spline = GetLinkSpline(map, ResolveLinkPart(map, l, 1));
        hkpQentaLinearParametricCurve* curve = nullptr;
        PhysRigidBody* anchor = nullptr;
        if (!spline || !MakeSplinePath(in.recordIndex, *spline, &curve, &anchor)) return nullptr;
        PhysTransform pathToAnchor = {Vec3Scale(anchor->GetPosition(), -1.0f), PhysIdentityRotation()};
        return BuildPathFollow(a, anchor, GameToPhysics(linkPoint), curve, OrientationMode(l.flags), &pathToAnchor);
    }
    case kLinkSpring: {
        float length = LinkParamFloat(l, 1) * 0.01f;
        PhysRigidBody* second = in.bodyB;
        // The anchor stands back along the axis by the rest length, taken as game units.
        if (!second) second = MakeRecordAnchor(in.recordIndex, Vec3Sub(linkPoint, Vec3Scale(in.axis, length)));
        return BuildSpring(a, second, in.pivot, Vec3Add(in.pivot, Vec3Scale(in.axis, length)), length, LinkParamFloat(l, 2));
    }
    default: return nullptr;
    }
}

// --- Path curve ---------------------------------------------------------------------------------

float hkpQentaLinearParametricCurve::GetNearestPoint(float, const Vec3& nearPoint, Vec3* pointOnCurve) const {
    float f = m_spline ? NearestSplineFraction(*m_spline, PhysicsToGame(nearPoint)) : 0.0f;
    float t = (GetEnd() - GetStart()) * f;
    if (pointOnCurve) *pointOnCurve = GetPoint(t);
    return t;
}

Vec3 hkpQentaLinearParametricCurve::GetBinormal(float) const { return MakeVec3(0.0f, 1.0f, 0.0f); }

float NearestSplineFraction(const ZWSpline& spline, const Vec3& p) {
    float best = 1e23f, bestF = 0.0f;
    for (int i = 0; i < kNearestSamples; ++i) {
        float f = float(i) * 0.02f;
        float d = Vec3DistanceSquared(SplinePointAt(spline, f), p);
        if (d < best) best = d, bestF = f;
    }
    return bestF;
}

int MakeSplinePath(int recordIndex, const ZWSpline& spline, hkpQentaLinearParametricCurve** curveOut,
                   PhysRigidBody** anchorOut) {
    for (LinkPathAnchor& p : g_QenLinkSystem.pathAnchors)
        if (p.splineKey == spline.uid) {
            *curveOut = p.curve, *anchorOut = p.anchor;
            return 1;
        }
    if (spline.knotCount <= 0 || !spline.knots) return 0;
    Vec3 centre = MakeVec3(0, 0, 0);
    for (int k = 0; k < spline.knotCount; ++k) centre = Vec3Add(centre, Vec3FromVec4(spline.knots[k].position));
    centre = Vec3Scale(centre, 1.0f / float(spline.knotCount));
    auto* curve = new hkpQentaLinearParametricCurve(&spline);
    bool closed = (spline.flags & kZWSplineClosed) != 0;
    curve->SetClosedLoop(closed);
    for (int i = 0; i < kSplinePathSamples; ++i) curve->AddPoint(GameToPhysics(SplinePointAt(spline, float(i) * kSplinePathStep)));
    if (closed) {
        curve->AddPoint(GameToPhysics(SplinePointAt(spline, 0.0f)));
        curve->AddPoint(GameToPhysics(SplinePointAt(spline, kSplinePathStep)));
    }
    PhysRigidBody* anchor = MakeAnchorBody(centre);
    if (!anchor) {
        curve->Release();
        return 0;
    }
    g_QenLinkSystem.pathAnchors.PushBack(LinkPathAnchor{recordIndex, spline.uid, curve, anchor});
    *curveOut = curve, *anchorOut = anchor;
    return 1;
}
