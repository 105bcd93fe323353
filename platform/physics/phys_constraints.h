#pragma once
// Constraints of the physics kit: the settings of a joint (PhysConstraint, shareable between
// instances), the motors that drive it, the breakable wrapper, and the instance that ties a
// constraint to two bodies in a world. Every object here is reference counted (count 1 at
// creation); an instance holds its constraint and both bodies, a world holds the instances in it.
//
// Frames: a constraint keeps, for each body, a pivot and two unit axes in that body's space: the
// main axis (the hinge axis, the ragdoll's twist axis, the prismatic slide axis) and a
// perpendicular one (the ragdoll's plane axis; the zero-angle reference of a hinge). Angles are
// radians, distances metres, torques N m, forces N.
#include <atomic>
#include <cstdint>

#include <vector>

#include "platform/physics/phys_curves.h"
#include "platform/physics/phys_types.h"

enum PhysConstraintKind : int32_t {
    kPhysConstraintBallAndSocket = 0,
    kPhysConstraintLimitedHinge = 1,
    kPhysConstraintRagdoll = 2,
    kPhysConstraintPrismatic = 3,
    kPhysConstraintBreakable = 4,
    kPhysConstraintHinge = 5,
    kPhysConstraintStiffSpring = 6,
    kPhysConstraintMalleable = 7,
    kPhysConstraintPointToPath = 8,
    kPhysConstraintBallSocketChain = 9,
    kPhysConstraintFixed = 10,
};

// Motor slots of a constraint: a limited hinge has one, a ragdoll three.
enum PhysMotorSlot : int32_t {
    kPhysMotorHinge = 0,
    kPhysMotorTwist = 0,
    kPhysMotorPlane = 1,
    kPhysMotorCone = 2,
    kPhysMotorSlots = 3,
};

// A position motor: each step it asks the joint to close the gap e to its target at the speed
// min(tau |e| / dt, constantRecoveryVelocity + proportionalRecoveryVelocity |e|), with at most
// maxForce (a torque for angular joints).
class PhysConstraintMotor {
public:
    static PhysConstraintMotor* Create();
    // A new motor with the same settings (count 1); later changes to either leave the other alone.
    PhysConstraintMotor* Clone() const;
    PhysConstraintMotor(const PhysConstraintMotor&) = delete;
    PhysConstraintMotor& operator=(const PhysConstraintMotor&) = delete;
    int AddRef();
    int Release();

    float tau = 0.8f;
    float proportionalRecoveryVelocity = 2.0f;  // 1/s
    float constantRecoveryVelocity = 1.0f;      // rad/s or m/s
    float maxForce = 1000.0f;

private:
    PhysConstraintMotor() = default;
    ~PhysConstraintMotor() = default;
    std::atomic<int32_t> m_refs{1};
};

// Live motors and constraints (for leak checks in tests).
int PhysLiveMotorCount();
int PhysLiveConstraintCount();

class PhysConstraint {
public:
    static PhysConstraint* CreateBallAndSocket();
    // Limits of 0 both ways; no friction, no motor.
    static PhysConstraint* CreateLimitedHinge();
    static PhysConstraint* CreateRagdoll();
    static PhysConstraint* CreatePrismatic();
    // A hinge without limits.
    static PhysConstraint* CreateHinge();
    // Holds its two pivots at the spring length apart (a rod that turns freely at both ends).
    static PhysConstraint* CreateStiffSpring();
    // Holds B's frame to A's: no turning, no sliding (each frame the pivot with its axis and perpendicular, so
    // set in world space the two bodies keep the pose they had then).
    static PhysConstraint* CreateFixed();
    PhysConstraint(const PhysConstraint&) = delete;
    PhysConstraint& operator=(const PhysConstraint&) = delete;
    int AddRef();
    int Release();

    PhysConstraintKind Kind() const { return m_kind; }

    // Frames from world space: both bodies' transforms, a world pivot, the main axis and (for
    // the ragdoll) the plane axis; a perpendicular left zero, or not perpendicular, is chosen.
    void SetInWorldSpace(const PhysTransform& bodyA, const PhysTransform& bodyB, const Vec3& pivot,
                         const Vec3& axis = MakeVec3(1, 0, 0), const Vec3& perpendicular = MakeVec3(0, 0, 0));
    // Frames in each body's own space; axes default as above.
    void SetInBodySpace(const Vec3& pivotA, const Vec3& pivotB, const Vec3& axisA = MakeVec3(1, 0, 0),
                        const Vec3& axisB = MakeVec3(1, 0, 0), const Vec3& perpendicularA = MakeVec3(0, 0, 0),
                        const Vec3& perpendicularB = MakeVec3(0, 0, 0));
    Vec3 PivotA() const { return m_pivot[0]; }
    Vec3 PivotB() const { return m_pivot[1]; }
    Vec3 AxisA() const { return m_axis[0]; }
    Vec3 AxisB() const { return m_axis[1]; }
    Vec3 PerpendicularA() const { return m_perp[0]; }
    Vec3 PerpendicularB() const { return m_perp[1]; }

    // Limited hinge: the angle of B about the axis against A, from the perpendicular (right hand).
    void SetAngularLimits(float minAngle, float maxAngle) { m_min = minAngle, m_max = maxAngle; }
    // Prismatic: B's pivot along A's axis from A's pivot.
    void SetLinearLimits(float min, float max) { m_min = min, m_max = max; }
    float GetMinLimit() const { return m_min; }
    float GetMaxLimit() const { return m_max; }
    // Stiff spring: the distance its pivots are held at (metres).
    void SetSpringLength(float length) { m_springLength = length; }
    float GetSpringLength() const { return m_springLength; }
    // Ragdoll: the twist axis of B stays within the cone angle of A's and, towards A's plane
    // axis, within the plane limits (together an elliptic cone); B twists about it within the
    // twist limits.
    void SetConeAngle(float angle) { m_cone = angle; }
    void SetPlaneLimits(float min, float max) { m_planeMin = min, m_planeMax = max; }
    void SetTwistLimits(float min, float max) { m_min = min, m_max = max; }
    float GetConeAngle() const { return m_cone; }
    float GetPlaneMin() const { return m_planeMin; }
    float GetPlaneMax() const { return m_planeMax; }

    // Limited hinge and ragdoll: friction holding the joint while no motor drives it; 0 swings freely.
    float GetMaxFrictionTorque() const { return m_friction; }
    void SetMaxFrictionTorque(float torque) { m_friction = torque; }

    // Limited hinge (kPhysMotorHinge) and ragdoll (twist, plane, cone) motors. The constraint
    // takes a reference to the new motor and drops the old one; null clears the slot.
    PhysConstraintMotor* GetMotor(int slot) const;
    void SetMotor(int slot, PhysConstraintMotor* motor);
    // Motors drive only while enabled (and then friction no longer holds the joint).
    bool IsMotorEnabled() const { return m_motorEnabled; }
    void SetMotorEnabled(bool enabled) { m_motorEnabled = enabled; }
    // Limited hinge: the angle the motor drives to.
    void SetMotorTargetAngle(float angle) { m_targetAngle = angle; }
    float GetMotorTargetAngle() const { return m_targetAngle; }
    // Ragdoll: the rotation of B's frame in A's frame that the motors drive to.
    void SetMotorTargetRotation(const Vec4& rotation) { m_targetRotation = rotation; }
    Vec4 GetMotorTargetRotation() const { return m_targetRotation; }

protected:
    explicit PhysConstraint(PhysConstraintKind kind);
    virtual ~PhysConstraint();

private:
    PhysConstraintKind m_kind;
    Vec3 m_pivot[2] = {};
    Vec3 m_axis[2] = {};
    Vec3 m_perp[2] = {};
    float m_min = 0.0f;
    float m_max = 0.0f;
    float m_cone = 0.0f;
    float m_planeMin = 0.0f;
    float m_planeMax = 0.0f;
    float m_friction = 0.0f;
    float m_springLength = 0.0f;
    float m_targetAngle = 0.0f;
    Vec4 m_targetRotation = {0, 0, 0, 1};
    bool m_motorEnabled = false;
    PhysConstraintMotor* m_motors[kPhysMotorSlots] = {};
    std::atomic<int32_t> m_refs{1};
};

class PhysConstraintInstance;

// Told once when a breakable constraint breaks, on the stepping thread.
class PhysBreakableListener {
public:
    virtual ~PhysBreakableListener() = default;
    virtual void ConstraintBroken(PhysConstraintInstance* instance) = 0;
};

// Wraps another constraint (holding a reference): it breaks in the first step in which the solver
// needs an impulse above the threshold (N s, on any one of the joint's rows) to hold it. A broken
// constraint holds nothing; with remove-when-broken the world removes it after that step.
class PhysBreakableConstraint : public PhysConstraint {
public:
    static PhysBreakableConstraint* Create(PhysConstraint* wrapped);
    PhysConstraint* Wrapped() const { return m_wrapped; }
    float GetThreshold() const { return m_threshold; }
    void SetThreshold(float impulse) { m_threshold = impulse; }
    bool GetRemoveWhenBroken() const { return m_removeWhenBroken; }
    void SetRemoveWhenBroken(bool remove) { m_removeWhenBroken = remove; }
    // Not owned; told of the break of every instance of this constraint.
    PhysBreakableListener* GetListener() const { return m_listener; }
    void SetListener(PhysBreakableListener* listener) { m_listener = listener; }

private:
    explicit PhysBreakableConstraint(PhysConstraint* wrapped);
    ~PhysBreakableConstraint() override;
    PhysConstraint* m_wrapped;
    float m_threshold = 1e30f;
    bool m_removeWhenBroken = false;
    PhysBreakableListener* m_listener = nullptr;
};

// Wraps another constraint (holding a reference) and weakens it: with strength s in [0, 1] a
// wrapped stiff spring closes only the share s of its error each step and gives way the more the
// lower s is (0 holds nothing, 1 is the spring itself; values outside are clamped). Other wrapped
// kinds hold as they would unwrapped.
class PhysMalleableConstraint : public PhysConstraint {
public:
    static PhysMalleableConstraint* Create(PhysConstraint* wrapped);
    PhysConstraint* Wrapped() const { return m_wrapped; }
    float GetStrength() const { return m_strength; }
    void SetStrength(float strength) { m_strength = strength; }

private:
    explicit PhysMalleableConstraint(PhysConstraint* wrapped);
    ~PhysMalleableConstraint() override;
    PhysConstraint* m_wrapped;
    float m_strength = 1.0f;
};

// How a point-to-path constraint holds body A's orientation against the path's frame (tangent,
// binormal and their cross) at the point A's pivot has reached.
enum PhysPathOrientation : int32_t {
    kPhysPathOrientationNone = 1,   // A turns freely
    kPhysPathAllowSpin = 2,         // A keeps its orientation to the frame but spins about the tangent
    kPhysPathOrientationToPath = 3, // A keeps its orientation to the frame
};

// Keeps A's pivot on a curve that body B (the anchor) carries: the curve lives in path space, which
// pathToAnchor takes into B's space. Every step the constraint is anchored again at the curve's
// point nearest to the pivot; past an open curve's ends the pivot is held at the end.
class PhysPointToPathConstraint : public PhysConstraint {
public:
    static PhysPointToPathConstraint* Create();
    // From world space: A's and the anchor's transforms, the world pivot, the curve (the
    // constraint takes a reference) and the path-to-anchor transform.
    void SetInWorldSpace(const PhysTransform& bodyA, const PhysTransform& anchor, const Vec3& pivot,
                         PhysParametricCurve* curve, const PhysTransform& pathToAnchor);
    PhysParametricCurve* Curve() const { return m_curve; }
    const PhysTransform& PathToAnchor() const { return m_pathToAnchor; }
    int32_t GetOrientation() const { return m_orientation; }
    void SetOrientation(int32_t mode) { m_orientation = mode; }

private:
    PhysPointToPathConstraint();
    ~PhysPointToPathConstraint() override;
    PhysParametricCurve* m_curve = nullptr;
    PhysTransform m_pathToAnchor = PhysIdentityTransform();
    int32_t m_orientation = kPhysPathOrientationNone;
};

// The settings of a chain of ball-and-socket joints: joint i ties chained body i (at pivot A, in
// its space) to body i + 1 (at pivot B, in that body's space).
class PhysBallSocketChain : public PhysConstraint {
public:
    static PhysBallSocketChain* Create();
    void AddConstraintInfo(const Vec3& pivotInA, const Vec3& pivotInB);
    int InfoCount() const { return int(m_infos.size() / 2); }
    Vec3 InfoPivotA(int i) const;
    Vec3 InfoPivotB(int i) const;

private:
    PhysBallSocketChain();
    ~PhysBallSocketChain() override = default;
    std::vector<Vec3> m_infos;  // pivot A, pivot B per joint
};

// A constraint between bodies A and B. Priority and user data are the caller's words: the solver
// treats every priority alike.
class PhysConstraintInstance {
public:
    // Null with a message for a missing body or constraint, or one body twice.
    static PhysConstraintInstance* Create(PhysRigidBody* bodyA, PhysRigidBody* bodyB, PhysConstraint* constraint,
                                          int32_t priority = 1);
    PhysConstraintInstance(const PhysConstraintInstance&) = delete;
    PhysConstraintInstance& operator=(const PhysConstraintInstance&) = delete;
    int AddRef();
    int Release();

    PhysRigidBody* BodyA() const { return m_bodies[0]; }
    PhysRigidBody* BodyB() const { return m_bodies[1]; }
    PhysConstraint* Constraint() const { return m_constraint; }
    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    intptr_t GetUserData() const { return m_userData; }
    void SetUserData(intptr_t data) { m_userData = data; }
    PhysWorld* World() const { return m_world; }
    bool IsInWorld() const { return m_world != nullptr; }
    // A breakable constraint that broke (stays set while the instance lives).
    bool IsBroken() const { return m_broken; }
    int GetReferenceCount() const { return m_refs.load(); }

    // Whether the body is one of the constraint's (any chained body for a chain).
    virtual bool Involves(const PhysRigidBody* body) const { return body == m_bodies[0] || body == m_bodies[1]; }
    // The bodies the constraint ties: 2, or a chain's entity count.
    virtual int EntityCount() const { return 2; }
    virtual PhysRigidBody* EntityAt(int i) const { return i >= 0 && i < 2 ? m_bodies[i] : nullptr; }

    struct Native;
    Native* NativePart() const { return m_native; }

protected:
    PhysConstraintInstance() = default;
    virtual ~PhysConstraintInstance();
    PhysRigidBody* m_bodies[2] = {};
    PhysConstraint* m_constraint = nullptr;
    int32_t m_priority = 1;
    intptr_t m_userData = 0;
    PhysWorld* m_world = nullptr;
    bool m_broken = false;
    Native* m_native = nullptr;
    std::atomic<int32_t> m_refs{1};
    friend class PhysWorld;
    friend class PhysConstraintChainInstance;
};

// A chain of constraints over many bodies in order, on a ball-socket chain's settings: joint i of
// the settings ties entity i to entity i + 1 (joints beyond the entities are ignored). The chain
// needs two entities before it enters a world; removing any of its bodies removes it.
class PhysConstraintChainInstance : public PhysConstraintInstance {
public:
    // Null with a message without settings.
    static PhysConstraintChainInstance* Create(PhysBallSocketChain* chain);
    // Appends the next chained body (a reference is taken); 0 for null, a body there already, or a
    // chain in a world.
    int AddEntity(PhysRigidBody* body);
    bool Involves(const PhysRigidBody* body) const override;
    int EntityCount() const override { return int(m_chain.size()); }
    PhysRigidBody* EntityAt(int i) const override {
        return i >= 0 && i < int(m_chain.size()) ? m_chain[size_t(i)] : nullptr;
    }

private:
    PhysConstraintChainInstance() = default;
    ~PhysConstraintChainInstance() override;
    std::vector<PhysRigidBody*> m_chain;
};

// Told when a constraint enters or leaves a world (also when the world removes it because one of
// its bodies left, or because it broke), on the thread changing the world.
class PhysConstraintListener {
public:
    virtual ~PhysConstraintListener() = default;
    virtual void ConstraintAdded(PhysConstraintInstance* /*instance*/) {}
    virtual void ConstraintRemoved(PhysConstraintInstance* /*instance*/) {}
};
