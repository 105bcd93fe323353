#include "platform/physics/phys_constraints.h"

#include <algorithm>
#include <cmath>

#include "platform/physics/phys_native.h"

namespace {

std::atomic<int32_t> s_liveMotors{0};
std::atomic<int32_t> s_liveConstraints{0};

// Bullet measures a hinge's angle and drives its motor the other way round from ours.
constexpr float kBulletHingeSign = -1.0f;
constexpr int kJointIterations = 20;
// Ragdoll friction lets go of its hold while the joint turns faster than this (rad/s), and
// pulls back to it no faster than the return speed.
constexpr float kSlipSpeed = 0.5f;
constexpr float kHoldReturnSpeed = 1.0f;

btVector3 UnitOr(const btVector3& v, const btVector3& fallback) {
    return v.length2() > 1e-12f ? v.normalized() : fallback;
}

// A unit vector perpendicular to the axis: the given one made perpendicular, or any.
btVector3 PerpendicularTo(const btVector3& axis, const btVector3& wanted) {
    btVector3 p = wanted - axis * axis.dot(wanted);
    if (p.length2() > 1e-8f) return p.normalized();
    btVector3 q, r;
    btPlaneSpace1(axis, q, r);
    return q.normalized();
}

// A frame in body space: origin at the pivot, columns (main axis, perpendicular, their cross).
btTransform Frame(const Vec3& pivot, const Vec3& axis, const Vec3& perp) {
    btVector3 x = ToBt(axis), y = ToBt(perp);
    btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(pivot));
}

// The same frame with the columns turned so that the main axis is z (a hinge's axis).
btTransform HingeFrame(const Vec3& pivot, const Vec3& axis, const Vec3& perp) {
    btVector3 z = ToBt(axis), x = ToBt(perp);
    btVector3 y = z.cross(x);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, ToBt(pivot));
}

btMatrix3x3 RotationAbout(const btVector3& axis, float angle) { return btMatrix3x3(btQuaternion(axis, angle)); }

// The speed a position motor asks for to close a gap.
float MotorSpeed(const PhysConstraintMotor& m, float gap, float dt) {
    float limit = m.constantRecoveryVelocity + m.proportionalRecoveryVelocity * std::fabs(gap);
    float speed = m.tau * std::fabs(gap) / dt;
    return std::min(speed, limit);
}

const PhysConstraint* Unwrapped(const PhysConstraint* c) {
    for (;;) {
        if (c->Kind() == kPhysConstraintBreakable) c = static_cast<const PhysBreakableConstraint*>(c)->Wrapped();
        else if (c->Kind() == kPhysConstraintMalleable) c = static_cast<const PhysMalleableConstraint*>(c)->Wrapped();
        else return c;
    }
}

// The strength of the outermost malleable wrapper of a constraint; 1 without one.
float StrengthOf(const PhysConstraint* c) {
    for (;;) {
        if (c->Kind() == kPhysConstraintMalleable) {
            float s = static_cast<const PhysMalleableConstraint*>(c)->GetStrength();
            return std::isfinite(s) ? std::min(1.0f, std::max(0.0f, s)) : 0.0f;
        }
        if (c->Kind() != kPhysConstraintBreakable) return 1.0f;
        c = static_cast<const PhysBreakableConstraint*>(c)->Wrapped();
    }
}

// A rod between two pivots: one solver row holding their distance at the spring length.
class StiffSpringJoint : public btTypedConstraint {
public:
    StiffSpringJoint(btRigidBody& a, btRigidBody& b, const btVector3& pivotA, const btVector3& pivotB, float length,
                     float strength)
        : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b), m_pivotA(pivotA), m_pivotB(pivotB), m_length(length),
          m_strength(strength) {}
    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = m_strength > 0.0f ? 1 : 0;
        info->nub = m_strength > 0.0f ? 5 : 6;
    }
    // Row C = |pB - pA| - L along n = (pB - pA) / |pB - pA|: J1 = (n, ra x n), J2 = (-n, -(rb x n)),
    // so that J v = -dC/dt, and the error term pulls C back towards 0.
    void getInfo2(btConstraintInfo2* info) override {
        const btTransform& ta = m_rbA.getCenterOfMassTransform();
        const btTransform& tb = m_rbB.getCenterOfMassTransform();
        btVector3 ra = ta.getBasis() * m_pivotA, rb = tb.getBasis() * m_pivotB;
        btVector3 d = (tb.getOrigin() + rb) - (ta.getOrigin() + ra);
        float len = d.length();
        btVector3 n = len > 1e-6f ? d / len : btVector3(1, 0, 0);
        btVector3 an = ra.cross(n), bn = rb.cross(n);
        for (int k = 0; k < 3; ++k) {
            info->m_J1linearAxis[k] = n[k];
            info->m_J1angularAxis[k] = an[k];
            info->m_J2linearAxis[k] = -n[k];
            info->m_J2angularAxis[k] = -bn[k];
        }
        info->m_constraintError[0] = info->fps * info->erp * (len - m_length) * m_strength;
        // A weakened row gives way: its mixing term grows as the strength falls.
        info->cfm[0] = (1.0f - m_strength) / m_strength;
        info->m_lowerLimit[0] = -SIMD_INFINITY;
        info->m_upperLimit[0] = SIMD_INFINITY;
    }
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0.0f; }

private:
    btVector3 m_pivotA, m_pivotB;
    float m_length, m_strength;
};

}  // namespace

struct PhysConstraintInstance::Native {
    btTypedConstraint* joint = nullptr;
    // Chains: every joint of the chain (joint is the first).
    std::vector<btTypedConstraint*> links;
    // Point-to-path: the curve parameter reached at the last step.
    float pathParameter = 0.0f;
    // Ragdolls: the angular drive (friction and motors) beside the cone-twist limits, and the
    // angles friction holds each drive axis at (a servo: a drive of zero speed alone creeps).
    btGeneric6DofSpring2Constraint* drive = nullptr;
    float hold[3] = {};
    bool holding[3] = {};
};

int PhysLiveMotorCount() { return s_liveMotors.load(); }
int PhysLiveConstraintCount() { return s_liveConstraints.load(); }

// --- Motors ------------------------------------------------------------------------------------

PhysConstraintMotor* PhysConstraintMotor::Create() {
    ++s_liveMotors;
    return new PhysConstraintMotor;
}

PhysConstraintMotor* PhysConstraintMotor::Clone() const {
    PhysConstraintMotor* m = Create();
    m->tau = tau;
    m->proportionalRecoveryVelocity = proportionalRecoveryVelocity;
    m->constantRecoveryVelocity = constantRecoveryVelocity;
    m->maxForce = maxForce;
    return m;
}

int PhysConstraintMotor::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysConstraintMotor::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) {
        --s_liveMotors;
        delete this;
    }
    return n;
}

// --- Constraints -------------------------------------------------------------------------------

PhysConstraint::PhysConstraint(PhysConstraintKind kind) : m_kind(kind) {
    for (int i = 0; i < 2; ++i) {
        m_pivot[i] = MakeVec3(0, 0, 0);
        m_axis[i] = MakeVec3(1, 0, 0);
        m_perp[i] = MakeVec3(0, 1, 0);
    }
    ++s_liveConstraints;
}

PhysConstraint::~PhysConstraint() {
    for (PhysConstraintMotor* m : m_motors)
        if (m) m->Release();
    --s_liveConstraints;
}

PhysConstraint* PhysConstraint::CreateBallAndSocket() { return new PhysConstraint(kPhysConstraintBallAndSocket); }
PhysConstraint* PhysConstraint::CreateLimitedHinge() { return new PhysConstraint(kPhysConstraintLimitedHinge); }
PhysConstraint* PhysConstraint::CreateRagdoll() { return new PhysConstraint(kPhysConstraintRagdoll); }
PhysConstraint* PhysConstraint::CreatePrismatic() { return new PhysConstraint(kPhysConstraintPrismatic); }
PhysConstraint* PhysConstraint::CreateHinge() { return new PhysConstraint(kPhysConstraintHinge); }
PhysConstraint* PhysConstraint::CreateStiffSpring() { return new PhysConstraint(kPhysConstraintStiffSpring); }
PhysConstraint* PhysConstraint::CreateFixed() { return new PhysConstraint(kPhysConstraintFixed); }

int PhysConstraint::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysConstraint::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

void PhysConstraint::SetInWorldSpace(const PhysTransform& bodyA, const PhysTransform& bodyB, const Vec3& pivot,
                                     const Vec3& axis, const Vec3& perpendicular) {
    btTransform a = ToBt(bodyA), b = ToBt(bodyB);
    a.setRotation(a.getRotation().normalized());
    b.setRotation(b.getRotation().normalized());
    btVector3 axisW = UnitOr(ToBt(axis), btVector3(1, 0, 0));
    btVector3 perpW = PerpendicularTo(axisW, ToBt(perpendicular));
    btMatrix3x3 invA = a.getBasis().transpose(), invB = b.getBasis().transpose();
    SetInBodySpace(FromBt(a.invXform(ToBt(pivot))), FromBt(b.invXform(ToBt(pivot))), FromBt(invA * axisW),
                   FromBt(invB * axisW), FromBt(invA * perpW), FromBt(invB * perpW));
}

void PhysConstraint::SetInBodySpace(const Vec3& pivotA, const Vec3& pivotB, const Vec3& axisA, const Vec3& axisB,
                                    const Vec3& perpendicularA, const Vec3& perpendicularB) {
    m_pivot[0] = pivotA;
    m_pivot[1] = pivotB;
    const Vec3* axes[2] = {&axisA, &axisB};
    const Vec3* perps[2] = {&perpendicularA, &perpendicularB};
    for (int i = 0; i < 2; ++i) {
        btVector3 a = UnitOr(ToBt(*axes[i]), btVector3(1, 0, 0));
        m_axis[i] = FromBt(a);
        m_perp[i] = FromBt(PerpendicularTo(a, ToBt(*perps[i])));
    }
}

PhysConstraintMotor* PhysConstraint::GetMotor(int slot) const {
    return slot >= 0 && slot < kPhysMotorSlots ? m_motors[slot] : nullptr;
}

void PhysConstraint::SetMotor(int slot, PhysConstraintMotor* motor) {
    if (slot < 0 || slot >= kPhysMotorSlots) return;
    if (motor) motor->AddRef();
    if (m_motors[slot]) m_motors[slot]->Release();
    m_motors[slot] = motor;
}

PhysBreakableConstraint::PhysBreakableConstraint(PhysConstraint* wrapped)
    : PhysConstraint(kPhysConstraintBreakable), m_wrapped(wrapped) {
    wrapped->AddRef();
}

PhysBreakableConstraint::~PhysBreakableConstraint() { m_wrapped->Release(); }

PhysBreakableConstraint* PhysBreakableConstraint::Create(PhysConstraint* wrapped) {
    if (!wrapped) {
        PhysReportError("Breakable constraint refused: nothing to wrap\n");
        return nullptr;
    }
    return new PhysBreakableConstraint(wrapped);
}

PhysMalleableConstraint::PhysMalleableConstraint(PhysConstraint* wrapped)
    : PhysConstraint(kPhysConstraintMalleable), m_wrapped(wrapped) {
    wrapped->AddRef();
}

PhysMalleableConstraint::~PhysMalleableConstraint() { m_wrapped->Release(); }

PhysMalleableConstraint* PhysMalleableConstraint::Create(PhysConstraint* wrapped) {
    if (!wrapped) {
        PhysReportError("Malleable constraint refused: nothing to wrap\n");
        return nullptr;
    }
    return new PhysMalleableConstraint(wrapped);
}

PhysPointToPathConstraint::PhysPointToPathConstraint() : PhysConstraint(kPhysConstraintPointToPath) {}

PhysPointToPathConstraint::~PhysPointToPathConstraint() {
    if (m_curve) m_curve->Release();
}

PhysPointToPathConstraint* PhysPointToPathConstraint::Create() { return new PhysPointToPathConstraint; }

void PhysPointToPathConstraint::SetInWorldSpace(const PhysTransform& bodyA, const PhysTransform& anchor, const Vec3& pivot,
                                                PhysParametricCurve* curve, const PhysTransform& pathToAnchor) {
    btTransform a = ToBt(bodyA), b = ToBt(anchor);
    a.setRotation(a.getRotation().normalized());
    b.setRotation(b.getRotation().normalized());
    SetInBodySpace(FromBt(a.invXform(ToBt(pivot))), FromBt(b.invXform(ToBt(pivot))));
    if (curve) curve->AddRef();
    if (m_curve) m_curve->Release();
    m_curve = curve;
    m_pathToAnchor = pathToAnchor;
    m_pathToAnchor.rotation = FromBt(ToBt(pathToAnchor.rotation).normalized());
}

PhysBallSocketChain::PhysBallSocketChain() : PhysConstraint(kPhysConstraintBallSocketChain) {}

PhysBallSocketChain* PhysBallSocketChain::Create() { return new PhysBallSocketChain; }

void PhysBallSocketChain::AddConstraintInfo(const Vec3& pivotInA, const Vec3& pivotInB) {
    m_infos.push_back(pivotInA);
    m_infos.push_back(pivotInB);
}

Vec3 PhysBallSocketChain::InfoPivotA(int i) const {
    return i >= 0 && i < InfoCount() ? m_infos[size_t(2 * i)] : MakeVec3(0, 0, 0);
}
Vec3 PhysBallSocketChain::InfoPivotB(int i) const {
    return i >= 0 && i < InfoCount() ? m_infos[size_t(2 * i + 1)] : MakeVec3(0, 0, 0);
}

// --- Instances ---------------------------------------------------------------------------------

PhysConstraintInstance* PhysConstraintInstance::Create(PhysRigidBody* bodyA, PhysRigidBody* bodyB,
                                                       PhysConstraint* constraint, int32_t priority) {
    if (!bodyA || !bodyB || !constraint || bodyA == bodyB) {
        PhysReportError("Constraint instance refused: it needs a constraint and two different bodies\n");
        return nullptr;
    }
    auto* c = new PhysConstraintInstance;
    c->m_bodies[0] = bodyA;
    c->m_bodies[1] = bodyB;
    bodyA->AddRef();
    bodyB->AddRef();
    c->m_constraint = constraint;
    constraint->AddRef();
    c->m_priority = priority;
    return c;
}

PhysConstraintInstance::~PhysConstraintInstance() {
    if (m_constraint) m_constraint->Release();
    if (m_bodies[0]) m_bodies[0]->Release();
    if (m_bodies[1]) m_bodies[1]->Release();
}

PhysConstraintChainInstance* PhysConstraintChainInstance::Create(PhysBallSocketChain* chain) {
    if (!chain) {
        PhysReportError("Constraint chain refused: no chain settings\n");
        return nullptr;
    }
    auto* c = new PhysConstraintChainInstance;
    c->m_constraint = chain;
    chain->AddRef();
    return c;
}

PhysConstraintChainInstance::~PhysConstraintChainInstance() {
    for (PhysRigidBody* b : m_chain) b->Release();
}

int PhysConstraintChainInstance::AddEntity(PhysRigidBody* body) {
    if (!body || m_world || Involves(body)) return 0;
    body->AddRef();
    m_chain.push_back(body);
    if (m_chain.size() <= 2) {
        body->AddRef();
        m_bodies[m_chain.size() - 1] = body;
    }
    return 1;
}

bool PhysConstraintChainInstance::Involves(const PhysRigidBody* body) const {
    for (const PhysRigidBody* b : m_chain)
        if (b == body) return true;
    return false;
}

int PhysConstraintInstance::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysConstraintInstance::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

// --- The world's side ----------------------------------------------------------------------------

namespace {

// The path's frame at parameter t in path space: the point, the tangent as x, the binormal (made
// perpendicular) as y.
btTransform CurveFrame(const PhysParametricCurve& curve, float t, const btVector3& point) {
    btVector3 x = UnitOr(ToBt(curve.GetTangent(t)), btVector3(1, 0, 0));
    btVector3 y = PerpendicularTo(x, ToBt(curve.GetBinormal(t)));
    btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, point);
}

// Anchors a point-to-path joint again: the curve's point nearest to A's pivot, as B's frame (in
// B's space); the parameter reached goes into the native part.
btTransform PathFrame(const PhysPointToPathConstraint& c, const btRigidBody& a, const btRigidBody& b,
                      PhysConstraintInstance::Native* n) {
    btTransform pathToAnchor = ToBt(c.PathToAnchor());
    if (!c.Curve()) return pathToAnchor;
    btTransform pathToWorld = b.getCenterOfMassTransform() * pathToAnchor;
    btVector3 pivot = a.getCenterOfMassTransform() * ToBt(c.PivotA());
    Vec3 onCurve = MakeVec3(0, 0, 0);
    float t = c.Curve()->GetNearestPoint(n->pathParameter, FromBt(pathToWorld.invXform(pivot)), &onCurve);
    if (!std::isfinite(t)) t = c.Curve()->GetStart();
    n->pathParameter = t;
    return pathToAnchor * CurveFrame(*c.Curve(), t, ToBt(onCurve));
}

// Along the tangent the pivot is free, except at an open curve's ends, where it may not pass them;
// across it the pivot is held. The orientation mode frees the turns it allows.
void SetPathLimits(btGeneric6DofSpring2Constraint* joint, const PhysPointToPathConstraint& c, float t) {
    constexpr float kFree = 1e18f, kEndSlack = 1e-4f;
    float lo = 1.0f, hi = 0.0f;  // lower above upper: free
    const PhysParametricCurve* curve = c.Curve();
    if (curve && !curve->IsClosedLoop()) {
        // Linear offsets run from the path's point to A's pivot, along the tangent.
        if (t >= curve->GetEnd() - kEndSlack) lo = -kFree, hi = 0.0f;
        else if (t <= curve->GetStart() + kEndSlack) lo = 0.0f, hi = kFree;
    }
    joint->setLimit(0, lo, hi);
    joint->setLimit(1, 0.0f, 0.0f);
    joint->setLimit(2, 0.0f, 0.0f);
    int mode = c.GetOrientation();
    for (int axis = 0; axis < 3; ++axis) {
        bool held = mode == kPhysPathOrientationToPath || (mode == kPhysPathAllowSpin && axis != 0);
        if (held) joint->setLimit(3 + axis, 0.0f, 0.0f);
        else joint->setLimit(3 + axis, 1.0f, 0.0f);
    }
}

PhysConstraintInstance::Native* BuildNative(PhysConstraintInstance* instance) {
    const PhysConstraint* data = instance->Constraint();
    float threshold = 0.0f;
    if (data->Kind() == kPhysConstraintBreakable) threshold = static_cast<const PhysBreakableConstraint*>(data)->GetThreshold();
    const PhysConstraint* c = Unwrapped(data);
    btRigidBody& a = *instance->BodyA()->Native()->body;
    btRigidBody& b = *instance->BodyB()->Native()->body;
    auto* n = new PhysConstraintInstance::Native;
    switch (c->Kind()) {
    case kPhysConstraintBallAndSocket:
        n->joint = new btPoint2PointConstraint(a, b, ToBt(c->PivotA()), ToBt(c->PivotB()));
        break;
    case kPhysConstraintLimitedHinge:
    case kPhysConstraintHinge:
        n->joint = new btHingeConstraint(a, b, HingeFrame(c->PivotA(), c->AxisA(), c->PerpendicularA()),
                                         HingeFrame(c->PivotB(), c->AxisB(), c->PerpendicularB()));
        break;
    case kPhysConstraintStiffSpring:
        n->joint = new StiffSpringJoint(a, b, ToBt(c->PivotA()), ToBt(c->PivotB()), c->GetSpringLength(), StrengthOf(data));
        break;
    case kPhysConstraintFixed:
        n->joint = new btFixedConstraint(a, b, Frame(c->PivotA(), c->AxisA(), c->PerpendicularA()),
                                         Frame(c->PivotB(), c->AxisB(), c->PerpendicularB()));
        break;
    case kPhysConstraintPointToPath: {
        auto* path = static_cast<const PhysPointToPathConstraint*>(c);
        btTransform frameB = PathFrame(*path, a, b, n);
        // A's frame: its pivot, turned as the path frame is now. The joint's first body is the
        // anchor, so that its linear axes are the path frame's (they follow the joint's first frame).
        btTransform worldB = b.getCenterOfMassTransform() * frameB;
        btTransform frameA(a.getCenterOfMassTransform().getBasis().transpose() * worldB.getBasis(), ToBt(c->PivotA()));
        auto* joint = new btGeneric6DofSpring2Constraint(b, a, frameB, frameA, RO_XYZ);
        SetPathLimits(joint, *path, n->pathParameter);
        n->joint = joint;
        break;
    }
    case kPhysConstraintBallSocketChain: {
        auto* chain = static_cast<const PhysBallSocketChain*>(c);
        int joints = std::min(chain->InfoCount(), instance->EntityCount() - 1);
        for (int i = 0; i < joints; ++i) {
            btRigidBody& ba = *instance->EntityAt(i)->Native()->body;
            btRigidBody& bb = *instance->EntityAt(i + 1)->Native()->body;
            auto* link = new btPoint2PointConstraint(ba, bb, ToBt(chain->InfoPivotA(i)), ToBt(chain->InfoPivotB(i)));
            link->setOverrideNumSolverIterations(kJointIterations);
            n->links.push_back(link);
        }
        n->joint = n->links.front();
        break;
    }
    case kPhysConstraintRagdoll: {
        // Uneven twist and plane limits turn A's frame to the middle of their ranges.
        btTransform fa = Frame(c->PivotA(), c->AxisA(), c->PerpendicularA());
        btTransform fb = Frame(c->PivotB(), c->AxisB(), c->PerpendicularB());
        btTransform limitsA = fa;
        float planeMid = 0.5f * (c->GetPlaneMin() + c->GetPlaneMax());
        float twistMid = 0.5f * (c->GetMinLimit() + c->GetMaxLimit());
        limitsA.setBasis(fa.getBasis() * RotationAbout(btVector3(0, 0, 1), planeMid) * RotationAbout(btVector3(1, 0, 0), twistMid));
        n->joint = new btConeTwistConstraint(a, b, limitsA, fb);
        auto* drive = new btGeneric6DofSpring2Constraint(a, b, fa, fb, RO_XYZ);
        drive->setLinearLowerLimit(btVector3(0, 0, 0));
        drive->setLinearUpperLimit(btVector3(0, 0, 0));
        drive->setAngularLowerLimit(btVector3(1, 1, 1));  // lower above upper: free
        drive->setAngularUpperLimit(btVector3(0, 0, 0));
        n->drive = drive;
        break;
    }
    case kPhysConstraintPrismatic:
    default: {
        auto* slider = new btSliderConstraint(a, b, Frame(c->PivotA(), c->AxisA(), c->PerpendicularA()),
                                              Frame(c->PivotB(), c->AxisB(), c->PerpendicularB()), true);
        slider->setLowerAngLimit(0.0f);
        slider->setUpperAngLimit(0.0f);
        n->joint = slider;
        break;
    }
    }
    // Joints push a body about a pivot far from its centre of mass through rows that converge
    // slowly: they get more iterations than the world's contacts.
    n->joint->setOverrideNumSolverIterations(kJointIterations);
    if (n->drive) n->drive->setOverrideNumSolverIterations(kJointIterations);
    if (data->Kind() == kPhysConstraintBreakable) {
        n->joint->setBreakingImpulseThreshold(threshold);
        if (n->drive) n->drive->setBreakingImpulseThreshold(threshold);
    }
    return n;
}

// Limits, friction and motor targets as the constraint holds them now, for a step of dt.
void Prepare(PhysConstraintInstance* instance, float dt) {
    PhysConstraintInstance::Native* n = instance->NativePart();
    if (!n->joint->isEnabled()) return;
    const PhysConstraint* c = Unwrapped(instance->Constraint());
    const PhysConstraintMotor* motor0 = c->GetMotor(0);
    switch (c->Kind()) {
    case kPhysConstraintLimitedHinge: {
        auto* hinge = static_cast<btHingeConstraint*>(n->joint);
        float lo = c->GetMinLimit(), hi = c->GetMaxLimit();
        if (kBulletHingeSign < 0.0f) std::swap(lo, hi), lo = -lo, hi = -hi;
        if (hinge->getLowerLimit() != lo || hinge->getUpperLimit() != hi) hinge->setLimit(lo, hi);
        if (c->IsMotorEnabled() && motor0) {
            float angle = kBulletHingeSign * hinge->getHingeAngle();
            float gap = c->GetMotorTargetAngle() - angle;
            float speed = MotorSpeed(*motor0, gap, dt);
            hinge->enableAngularMotor(true, kBulletHingeSign * std::copysign(speed, gap), motor0->maxForce * dt);
        } else if (c->GetMaxFrictionTorque() > 0.0f) {
            hinge->enableAngularMotor(true, 0.0f, c->GetMaxFrictionTorque() * dt);
        } else {
            hinge->enableAngularMotor(false, 0.0f, 0.0f);
        }
        break;
    }
    case kPhysConstraintRagdoll: {
        auto* cone = static_cast<btConeTwistConstraint*>(n->joint);
        float planeHalf = 0.5f * (c->GetPlaneMax() - c->GetPlaneMin());
        float twistHalf = 0.5f * (c->GetMaxLimit() - c->GetMinLimit());
        float swing1 = std::max(0.0f, std::min(c->GetConeAngle(), planeHalf));
        float swing2 = std::max(0.0f, c->GetConeAngle());
        if (cone->getSwingSpan1() != swing1 || cone->getSwingSpan2() != swing2 || cone->getTwistSpan() != twistHalf)
            cone->setLimit(swing1, swing2, std::max(0.0f, twistHalf));
        btGeneric6DofSpring2Constraint* drive = n->drive;
        bool motors = c->IsMotorEnabled() && (c->GetMotor(0) || c->GetMotor(1) || c->GetMotor(2));
        btVector3 target(0, 0, 0);
        if (motors) btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(ToBt(c->GetMotorTargetRotation()).normalized()), target);
        drive->calculateTransforms();
        for (int axis = 0; axis < 3; ++axis) {
            // The twist motor turns about the twist axis, the plane motor towards the plane
            // axis, the cone motor about the plane axis.
            static const int kSlotOfAxis[3] = {kPhysMotorTwist, kPhysMotorCone, kPhysMotorPlane};
            const PhysConstraintMotor* m = motors ? c->GetMotor(kSlotOfAxis[axis]) : nullptr;
            if (m) {
                float gap = target[axis] - drive->getAngle(axis);
                drive->enableMotor(3 + axis, true);
                drive->setServo(3 + axis, true);
                drive->setServoTarget(3 + axis, target[axis]);
                drive->setTargetVelocity(3 + axis, MotorSpeed(*m, gap, dt));
                drive->setMaxMotorForce(3 + axis, m->maxForce);
            } else if (c->GetMaxFrictionTorque() > 0.0f && !motors) {
                const btRigidBody& a = drive->getRigidBodyA();
                const btRigidBody& b = drive->getRigidBodyB();
                float turning = (b.getAngularVelocity() - a.getAngularVelocity()).dot(drive->getAxis(axis));
                if (!n->holding[axis] || std::fabs(turning) > kSlipSpeed) n->hold[axis] = drive->getAngle(axis);
                n->holding[axis] = true;
                drive->enableMotor(3 + axis, true);
                drive->setServo(3 + axis, true);
                drive->setServoTarget(3 + axis, n->hold[axis]);
                drive->setTargetVelocity(3 + axis, kHoldReturnSpeed);
                drive->setMaxMotorForce(3 + axis, c->GetMaxFrictionTorque());
                continue;
            } else {
                drive->enableMotor(3 + axis, false);
            }
            n->holding[axis] = false;
        }
        break;
    }
    case kPhysConstraintPointToPath: {
        auto* joint = static_cast<btGeneric6DofSpring2Constraint*>(n->joint);
        auto* path = static_cast<const PhysPointToPathConstraint*>(c);
        btTransform frameOnPath = PathFrame(*path, joint->getRigidBodyB(), joint->getRigidBodyA(), n);
        joint->setFrames(frameOnPath, joint->getFrameOffsetB());
        SetPathLimits(joint, *path, n->pathParameter);
        break;
    }
    case kPhysConstraintPrismatic: {
        auto* slider = static_cast<btSliderConstraint*>(n->joint);
        if (slider->getLowerLinLimit() != c->GetMinLimit() || slider->getUpperLinLimit() != c->GetMaxLimit()) {
            slider->setLowerLinLimit(c->GetMinLimit());
            slider->setUpperLinLimit(c->GetMaxLimit());
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

int PhysWorld::AddConstraint(PhysConstraintInstance* instance) {
    if (!instance || instance->m_world || instance->m_broken) return 0;
    if (instance->EntityCount() < 2) {
        PhysReportError("Constraint refused: a chain needs two bodies\n");
        return 0;
    }
    for (int i = 0; i < instance->EntityCount(); ++i)
        if (instance->EntityAt(i)->World() != this) {
            PhysReportError("Constraint refused: its bodies are not in this world\n");
            return 0;
        }
    if (instance->Constraint()->Kind() == kPhysConstraintBallSocketChain &&
        static_cast<PhysBallSocketChain*>(instance->Constraint())->InfoCount() < 1) {
        PhysReportError("Constraint refused: a chain without joints\n");
        return 0;
    }
    instance->AddRef();
    instance->m_world = this;
    instance->m_native = BuildNative(instance);
    PhysWorldNative& n = *m_native;
    n.world.addConstraint(instance->m_native->joint, false);
    if (instance->m_native->drive) n.world.addConstraint(instance->m_native->drive, false);
    for (size_t i = 1; i < instance->m_native->links.size(); ++i) n.world.addConstraint(instance->m_native->links[i], false);
    n.constraints.push_back(instance);
    for (int i = 0; i < instance->EntityCount(); ++i) instance->EntityAt(i)->Activate();
    for (size_t i = 0; i < n.constraintListeners.size(); ++i) n.constraintListeners[i]->ConstraintAdded(instance);
    return 1;
}

int PhysWorld::RemoveConstraint(PhysConstraintInstance* instance) {
    if (!instance || instance->m_world != this) return 0;
    PhysWorldNative& n = *m_native;
    PhysConstraintInstance::Native* native = instance->m_native;
    n.world.removeConstraint(native->joint);
    if (native->drive) n.world.removeConstraint(native->drive);
    for (size_t i = 1; i < native->links.size(); ++i) {
        n.world.removeConstraint(native->links[i]);
        delete native->links[i];
    }
    delete native->joint;
    delete native->drive;
    delete native;
    instance->m_native = nullptr;
    n.constraints.erase(std::find(n.constraints.begin(), n.constraints.end(), instance));
    instance->m_world = nullptr;
    for (size_t i = 0; i < n.constraintListeners.size(); ++i) n.constraintListeners[i]->ConstraintRemoved(instance);
    for (int i = 0; i < instance->EntityCount(); ++i) instance->EntityAt(i)->Activate();
    instance->Release();
    return 1;
}

int PhysWorld::ConstraintCount() const { return int(m_native->constraints.size()); }

PhysConstraintInstance* PhysWorld::ConstraintAt(int i) const {
    return i >= 0 && i < ConstraintCount() ? m_native->constraints[size_t(i)] : nullptr;
}

int PhysWorld::AddConstraintListener(PhysConstraintListener* listener) {
    auto& v = m_native->constraintListeners;
    if (!listener || std::find(v.begin(), v.end(), listener) != v.end()) return 0;
    v.push_back(listener);
    return 1;
}

void PhysWorld::RemoveConstraintListener(PhysConstraintListener* listener) {
    auto& v = m_native->constraintListeners;
    auto it = std::find(v.begin(), v.end(), listener);
    if (it != v.end()) v.erase(it);
}

void PhysWorld::RemoveConstraintsOf(PhysRigidBody* body) {
    std::vector<PhysConstraintInstance*> of;
    for (PhysConstraintInstance* c : m_native->constraints)
        if (c->Involves(body)) of.push_back(c);
    for (PhysConstraintInstance* c : of) RemoveConstraint(c);
}

void PhysWorld::PrepareConstraints(float dt) {
    for (PhysConstraintInstance* c : m_native->constraints) Prepare(c, dt);
    // The solver takes the joints in the order their instances came in (a ragdoll's from its root out), each
    // instance's own as it built them: the world's own list moves its last joint into a removed one's place.
    std::vector<btTypedConstraint*>& order = m_native->world.solveOrder;
    order.clear();
    for (const PhysConstraintInstance* c : m_native->constraints) {
        const PhysConstraintInstance::Native* n = c->m_native;
        order.push_back(n->joint);
        if (n->drive) order.push_back(n->drive);
        for (size_t i = 1; i < n->links.size(); ++i) order.push_back(n->links[i]);
    }
}

// The solver disables a breakable joint whose impulse passed its threshold: the instance is marked
// broken, its listener told once, and it leaves the world when the constraint asks for that.
void PhysWorld::CheckBrokenConstraints() {
    std::vector<PhysConstraintInstance*> broken;
    for (PhysConstraintInstance* c : m_native->constraints) {
        PhysConstraintInstance::Native* n = c->m_native;
        if (c->m_broken || c->Constraint()->Kind() != kPhysConstraintBreakable) continue;
        if (n->joint->isEnabled() && (!n->drive || n->drive->isEnabled())) continue;
        n->joint->setEnabled(false);
        if (n->drive) n->drive->setEnabled(false);
        c->m_broken = true;
        broken.push_back(c);
    }
    for (PhysConstraintInstance* c : broken) {
        c->AddRef();
        auto* data = static_cast<PhysBreakableConstraint*>(c->Constraint());
        if (PhysBreakableListener* l = data->GetListener()) l->ConstraintBroken(c);
        if (data->GetRemoveWhenBroken()) RemoveConstraint(c);
        c->Release();
    }
}
