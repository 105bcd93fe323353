#include <cmath>
#include <vector>

#include "tests/platform/physics/phys_test_world.h"

namespace {

const Vec3 kPivot = MakeVec3(0, 0, 3);

class PhysJoints : public PhysTestWorld {
protected:
    // A fixed anchor at the pivot and a 1 kg box whose centre is at the pivot + offset.
    void MakePair(const Vec3& offset) {
        anchor = Box(kPivot, 0.05f, kPhysMotionFixed);
        swinger = Box(Vec3Add(kPivot, offset), 0.1f);
    }
    using PhysTestWorld::Join;
    PhysConstraintInstance* Join(PhysConstraint* c) { return Join(c, anchor, swinger); }
    Vec3 Offset() const { return Vec3Sub(swinger->GetPosition(), kPivot); }
    // The hinge angle of the swinger about an axis, from the x axis (or y for the z axis).
    float AngleAbout(const Vec3& axis) const {
        Vec3 d = Offset();
        if (axis.z != 0.0f) return std::atan2(d.y, d.x) * axis.z;
        return std::atan2(-d.z * axis.y, d.x);
    }
    float AngleFrom(const Vec3& dir) const {
        Vec3 d = Offset();
        return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Vec3Dot(d, dir) / Vec3Length(d))));
    }
    PhysRigidBody* anchor = nullptr;
    PhysRigidBody* swinger = nullptr;
};

TEST_F(PhysJoints, LimitedHingeStaysWithinItsLimitsUnderGravity) {
    struct Case {
        float min, max, settled;
    } cases[] = {{-0.5f, 0.5f, 0.5f}, {-1.0f, 0.2f, 0.2f}, {0.0f, 1.2f, 1.2f}};
    for (const Case& c : cases) {
        Restart();
        MakePair(MakeVec3(0.5f, 0, 0));
        PhysConstraint* hinge = PhysConstraint::CreateLimitedHinge();
        hinge->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(0, 1, 0));
        hinge->SetAngularLimits(c.min, c.max);
        Join(hinge);
        float highest = -10.0f;
        for (int i = 0; i < 240; ++i) {
            Steps(1);
            highest = std::fmax(highest, AngleAbout(MakeVec3(0, 1, 0)));
        }
        EXPECT_NEAR(AngleAbout(MakeVec3(0, 1, 0)), c.settled, 0.05f) << c.max;
        EXPECT_LT(highest, c.max + 0.08f) << c.max;
        EXPECT_NEAR(Vec3Length(Offset()), 0.5f, 0.02f);
        EXPECT_NEAR(Offset().y, 0.0f, 0.01f);
    }
}

TEST_F(PhysJoints, RagdollConeHoldsAPendulumInsideIt) {
    // The twist axis is horizontal along x; gravity swings the pendulum down, across the plane
    // (plane axis z: the plane limit holds it) or within it (plane axis y: the cone holds it);
    // a sideways push makes it swing both ways at once.
    struct Case {
        float cone, planeMin, planeMax;
        Vec3 planeAxis;
        float push;
        float settled;
    } cases[] = {
        {0.6f, -0.2f, 0.2f, MakeVec3(0, 0, 1), 0.0f, 0.2f},
        {0.6f, -0.2f, 0.2f, MakeVec3(0, 1, 0), 0.0f, 0.6f},
        {0.4f, -0.4f, 0.4f, MakeVec3(0, 0, 1), 1.0f, 0.4f},
    };
    for (const Case& c : cases) {
        Restart();
        MakePair(MakeVec3(0.5f, 0, 0));
        PhysConstraint* rag = PhysConstraint::CreateRagdoll();
        rag->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(1, 0, 0), c.planeAxis);
        rag->SetConeAngle(c.cone);
        rag->SetPlaneLimits(c.planeMin, c.planeMax);
        rag->SetTwistLimits(-0.2f, 0.2f);
        Join(rag);
        swinger->SetLinearVelocity(MakeVec3(0, c.push, 0));
        float widest = 0.0f;
        for (int i = 0; i < 240; ++i) {
            Steps(1);
            widest = std::fmax(widest, AngleFrom(MakeVec3(1, 0, 0)));
        }
        EXPECT_LT(widest, c.settled + 0.1f) << c.cone << " " << c.planeAxis.z;
        EXPECT_NEAR(AngleFrom(MakeVec3(1, 0, 0)), c.settled, 0.05f) << c.cone << " " << c.planeAxis.z;
        EXPECT_LT(Offset().z, 0.0f);
        EXPECT_NEAR(Vec3Length(Offset()), 0.5f, 0.02f);
    }
}

TEST_F(PhysJoints, MotorsDriveJointsToTheirTargets) {
    for (float target : {1.0f, -0.7f}) {
        Restart();
        MakePair(MakeVec3(0.5f, 0, 0));
        PhysConstraint* hinge = PhysConstraint::CreateLimitedHinge();
        hinge->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(0, 0, 1));
        hinge->SetAngularLimits(-2.0f, 2.0f);
        PhysConstraintMotor* motor = PhysConstraintMotor::Create();
        motor->maxForce = 50.0f;
        hinge->SetMotor(kPhysMotorHinge, motor);
        motor->Release();
        hinge->SetMotorEnabled(true);
        hinge->SetMotorTargetAngle(target);
        Join(hinge);
        Steps(180);
        EXPECT_NEAR(AngleAbout(MakeVec3(0, 0, 1)), target, 0.05f);
        EXPECT_LT(Vec3Length(swinger->GetLinearVelocity()), 0.05f);
    }
    // A ragdoll's motors turn B's frame to the target rotation against gravity: a quarter
    // radian about the frame's third axis (world -y) lifts the twist axis towards the plane axis.
    Restart();
    MakePair(MakeVec3(0.5f, 0, 0));
    PhysConstraint* rag = PhysConstraint::CreateRagdoll();
    rag->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(1, 0, 0), MakeVec3(0, 0, 1));
    rag->SetConeAngle(1.0f);
    rag->SetPlaneLimits(-1.0f, 1.0f);
    rag->SetTwistLimits(-0.5f, 0.5f);
    for (int slot : {kPhysMotorTwist, kPhysMotorPlane, kPhysMotorCone}) {
        PhysConstraintMotor* motor = PhysConstraintMotor::Create();
        motor->maxForce = 50.0f;
        rag->SetMotor(slot, motor);
        motor->Release();
    }
    rag->SetMotorEnabled(true);
    rag->SetMotorTargetRotation(Vec4{0, 0, std::sin(0.125f), std::cos(0.125f)});
    Join(rag);
    Steps(180);
    EXPECT_NEAR(AngleFrom(MakeVec3(1, 0, 0)), 0.25f, 0.05f);
    EXPECT_GT(Offset().z, 0.1f);
    EXPECT_NEAR(Offset().y, 0.0f, 0.02f);
}

TEST_F(PhysJoints, FrictionHoldsAJointUntilItIsCleared) {
    for (PhysConstraintKind kind : {kPhysConstraintLimitedHinge, kPhysConstraintRagdoll}) {
        Restart();
        MakePair(MakeVec3(0.5f, 0, 0));
        PhysConstraint* c;
        if (kind == kPhysConstraintLimitedHinge) {
            c = PhysConstraint::CreateLimitedHinge();
            c->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(0, 1, 0));
            c->SetAngularLimits(-1.5f, 1.5f);
        } else {
            c = PhysConstraint::CreateRagdoll();
            c->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(1, 0, 0),
                               MakeVec3(0, 0, 1));
            c->SetConeAngle(1.5f);
            c->SetPlaneLimits(-1.5f, 1.5f);
            c->SetTwistLimits(-0.5f, 0.5f);
        }
        c->SetMaxFrictionTorque(40.0f);  // gravity pulls with 4.9 N m
        PhysConstraintInstance* joint = Join(c);
        Steps(60);
        EXPECT_LT(std::fabs(Offset().z), 0.03f) << kind;
        joint->Constraint()->SetMaxFrictionTorque(0.0f);
        Steps(30);
        EXPECT_LT(Offset().z, -0.3f) << kind;
    }
}

TEST_F(PhysJoints, PrismaticSlidesAlongItsAxisWithinItsLimits) {
    MakePair(MakeVec3(0, 0, 0));
    PhysConstraint* slide = PhysConstraint::CreatePrismatic();
    slide->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot, MakeVec3(0, 0, 1));
    slide->SetLinearLimits(-0.3f, 0.1f);
    Join(slide);
    swinger->SetLinearVelocity(MakeVec3(1, 1, 0));
    Steps(120);
    EXPECT_NEAR(Offset().z, -0.3f, 0.02f);
    EXPECT_NEAR(Offset().x, 0.0f, 0.01f);
    EXPECT_NEAR(Offset().y, 0.0f, 0.01f);
}

TEST_F(PhysJoints, ClonedMotorIsANewObjectWithTheSameSettings) {
    PhysConstraintMotor* original = PhysConstraintMotor::Create();
    original->tau = 0.5f;
    original->maxForce = 30.0f;
    original->proportionalRecoveryVelocity = 3.0f;
    original->constantRecoveryVelocity = 0.25f;
    PhysConstraint* rag = PhysConstraint::CreateRagdoll();
    for (int slot : {kPhysMotorTwist, kPhysMotorPlane, kPhysMotorCone}) rag->SetMotor(slot, original);
    original->Release();
    // Each slot gets its own copy, as ragdolls copied from one template do.
    for (int slot : {kPhysMotorTwist, kPhysMotorPlane, kPhysMotorCone}) {
        PhysConstraintMotor* copy = rag->GetMotor(slot)->Clone();
        rag->SetMotor(slot, copy);
        copy->Release();
    }
    EXPECT_EQ(PhysLiveMotorCount(), 3);
    PhysConstraintMotor* twist = rag->GetMotor(kPhysMotorTwist);
    PhysConstraintMotor* plane = rag->GetMotor(kPhysMotorPlane);
    EXPECT_NE(twist, plane);
    EXPECT_FLOAT_EQ(plane->tau, 0.5f);
    EXPECT_FLOAT_EQ(plane->maxForce, 30.0f);
    EXPECT_FLOAT_EQ(plane->proportionalRecoveryVelocity, 3.0f);
    EXPECT_FLOAT_EQ(plane->constantRecoveryVelocity, 0.25f);
    twist->tau = 0.9f;
    EXPECT_FLOAT_EQ(plane->tau, 0.5f);
    rag->SetMotor(kPhysMotorCone, nullptr);
    EXPECT_EQ(rag->GetMotor(kPhysMotorCone), nullptr);
    EXPECT_EQ(rag->GetMotor(7), nullptr);
    rag->Release();
}

struct ConstraintLog : PhysConstraintListener, PhysBreakableListener {
    std::vector<PhysConstraintInstance*> added, removed, broken;
    void ConstraintAdded(PhysConstraintInstance* c) override { added.push_back(c); }
    void ConstraintRemoved(PhysConstraintInstance* c) override { removed.push_back(c); }
    void ConstraintBroken(PhysConstraintInstance* c) override { broken.push_back(c); }
};

TEST_F(PhysJoints, BreakableConstraintBreaksAboveItsThresholdOnce) {
    // A 10 kg box hanging from a ball-and-socket needs 1.6 N s per step of 1/60 s.
    struct Case {
        float threshold;
        bool removeWhenBroken;
        bool breaks;
    } cases[] = {{0.5f, true, true}, {0.5f, false, true}, {20.0f, true, false}};
    for (const Case& c : cases) {
        Restart();
        anchor = Box(kPivot, 0.05f, kPhysMotionFixed);
        swinger = Box(Vec3Add(kPivot, MakeVec3(0, 0, -0.5f)), 0.1f, kPhysMotionBoxInertia, 10.0f);
        ConstraintLog log;
        world->AddConstraintListener(&log);
        PhysConstraint* ball = PhysConstraint::CreateBallAndSocket();
        ball->SetInWorldSpace(anchor->GetTransform(), swinger->GetTransform(), kPivot);
        PhysBreakableConstraint* breakable = PhysBreakableConstraint::Create(ball);
        ball->Release();
        breakable->SetThreshold(c.threshold);
        breakable->SetRemoveWhenBroken(c.removeWhenBroken);
        breakable->SetListener(&log);
        EXPECT_EQ(breakable->Kind(), kPhysConstraintBreakable);
        PhysConstraintInstance* joint = PhysConstraintInstance::Create(anchor, swinger, breakable);
        breakable->Release();
        world->AddConstraint(joint);
        Steps(60);
        EXPECT_EQ(log.added.size(), 1u);
        EXPECT_EQ(log.broken.size(), c.breaks ? 1u : 0u) << c.threshold;
        EXPECT_EQ(joint->IsBroken(), c.breaks);
        bool removed = c.breaks && c.removeWhenBroken;
        EXPECT_EQ(log.removed.size(), removed ? 1u : 0u);
        EXPECT_EQ(joint->IsInWorld(), !removed);
        EXPECT_EQ(world->ConstraintCount(), removed ? 0 : 1);
        // A broken joint holds nothing: the box has fallen.
        if (c.breaks) EXPECT_LT(swinger->GetPosition().z, kPivot.z - 2.0f);
        else EXPECT_NEAR(swinger->GetPosition().z, kPivot.z - 0.5f, 0.02f);
        joint->Release();
        world->RemoveConstraintListener(&log);
    }
}

TEST_F(PhysJoints, RemovingABodyRemovesItsConstraintsWithOneNotificationEach) {
    ConstraintLog log;
    world->AddConstraintListener(&log);
    PhysRigidBody* a = Box(MakeVec3(0, 0, 3), 0.1f, kPhysMotionFixed);
    PhysRigidBody* b = Box(MakeVec3(0.5f, 0, 3));
    PhysRigidBody* c = Box(MakeVec3(1.0f, 0, 3));
    auto ball = [&](PhysRigidBody* x, PhysRigidBody* y, intptr_t user) {
        PhysConstraint* data = PhysConstraint::CreateBallAndSocket();
        Vec3 mid = Vec3Scale(Vec3Add(x->GetPosition(), y->GetPosition()), 0.5f);
        data->SetInWorldSpace(x->GetTransform(), y->GetTransform(), mid);
        PhysConstraintInstance* i = Join(data, x, y);
        i->SetUserData(user);
        return i;
    };
    PhysConstraintInstance* ab = ball(a, b, 1);
    PhysConstraintInstance* bc = ball(b, c, 2);
    PhysConstraintInstance* ac = ball(a, c, -5);
    EXPECT_EQ(ab->GetPriority(), 1);
    EXPECT_EQ(ab->BodyA(), a);
    EXPECT_EQ(ab->BodyB(), b);
    EXPECT_EQ(ac->GetUserData(), -5);
    EXPECT_EQ(log.added.size(), 3u);
    EXPECT_EQ(world->ConstraintCount(), 3);
    ab->AddRef();  // kept to look at after the world lets it go
    world->RemoveBody(b);
    ASSERT_EQ(log.removed.size(), 2u);
    EXPECT_TRUE((log.removed[0] == ab && log.removed[1] == bc) || (log.removed[0] == bc && log.removed[1] == ab));
    EXPECT_FALSE(ab->IsInWorld());
    EXPECT_EQ(ab->GetReferenceCount(), 1);
    EXPECT_EQ(world->ConstraintCount(), 1);
    EXPECT_EQ(world->ConstraintAt(0), ac);
    // Removing it again does nothing; re-adding needs its bodies in the world.
    EXPECT_EQ(world->RemoveConstraint(ab), 0);
    EXPECT_EQ(world->AddConstraint(ab), 0);
    EXPECT_EQ(log.removed.size(), 2u);
    ab->Release();
    world->RemoveConstraintListener(&log);
}

}  // namespace
