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
    while (c->Kind() == kPhysConstraintBreakable) c = static_cast<const PhysBreakableConstraint*>(c)->Wrapped();
    return c;
}

}  // namespace

struct PhysConstraintInstance::Native {
    btTypedConstraint* joint = nullptr;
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
    m_constraint->Release();
    m_bodies[0]->Release();
    m_bodies[1]->Release();
}

int PhysConstraintInstance::AddRef() { return m_refs.fetch_add(1) + 1; }

int PhysConstraintInstance::Release() {
    int n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

// --- The world's side ----------------------------------------------------------------------------

namespace {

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
        n->joint = new btHingeConstraint(a, b, HingeFrame(c->PivotA(), c->AxisA(), c->PerpendicularA()),
                                         HingeFrame(c->PivotB(), c->AxisB(), c->PerpendicularB()));
        break;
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
    // Angular limits and drives push a body about a pivot far from its centre of mass through
    // rows that converge slowly: they get more iterations than the world's contacts.
    if (c->Kind() == kPhysConstraintLimitedHinge || c->Kind() == kPhysConstraintRagdoll) {
        n->joint->setOverrideNumSolverIterations(kJointIterations);
        if (n->drive) n->drive->setOverrideNumSolverIterations(kJointIterations);
    }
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
    if (instance->BodyA()->World() != this || instance->BodyB()->World() != this) {
        PhysReportError("Constraint refused: its bodies are not in this world\n");
        return 0;
    }
    instance->AddRef();
    instance->m_world = this;
    instance->m_native = BuildNative(instance);
    PhysWorldNative& n = *m_native;
    n.world.addConstraint(instance->m_native->joint, false);
    if (instance->m_native->drive) n.world.addConstraint(instance->m_native->drive, false);
    n.constraints.push_back(instance);
    instance->BodyA()->Activate();
    instance->BodyB()->Activate();
    for (size_t i = 0; i < n.constraintListeners.size(); ++i) n.constraintListeners[i]->ConstraintAdded(instance);
    return 1;
}

int PhysWorld::RemoveConstraint(PhysConstraintInstance* instance) {
    if (!instance || instance->m_world != this) return 0;
    PhysWorldNative& n = *m_native;
    PhysConstraintInstance::Native* native = instance->m_native;
    n.world.removeConstraint(native->joint);
    if (native->drive) n.world.removeConstraint(native->drive);
    delete native->joint;
    delete native->drive;
    delete native;
    instance->m_native = nullptr;
    n.constraints.erase(std::find(n.constraints.begin(), n.constraints.end(), instance));
    instance->m_world = nullptr;
    for (size_t i = 0; i < n.constraintListeners.size(); ++i) n.constraintListeners[i]->ConstraintRemoved(instance);
    instance->BodyA()->Activate();
    instance->BodyB()->Activate();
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
        if (c->BodyA() == body || c->BodyB() == body) of.push_back(c);
    for (PhysConstraintInstance* c : of) RemoveConstraint(c);
}

void PhysWorld::PrepareConstraints(float dt) {
    for (PhysConstraintInstance* c : m_native->constraints) Prepare(c, dt);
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
