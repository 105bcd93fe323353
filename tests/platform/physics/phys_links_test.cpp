// The constraints the links build on, against analytic answers: pendulum, slider, hinges, spring,
// a hanging chain, the removal notices and the point-to-path joint.
#include <cmath>
#include <vector>

#include "platform/physics/phys_curves.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kG = 9.81f;
const Vec3 kTop = MakeVec3(0, 0, 4);

class PhysLinkJoints : public PhysTestWorld {
protected:
    void TearDown() override {
        PhysTestWorld::TearDown();
        EXPECT_EQ(PhysLiveCurveCount(), 0);
    }
    PhysRigidBody* Fixed(const Vec3& at) { return Box(at, 0.05f, kPhysMotionFixed); }
};

struct RemovalCounter : PhysConstraintListener {
    int removed = 0;
    std::vector<PhysConstraintInstance*> seen;
    void ConstraintRemoved(PhysConstraintInstance* i) override {
        ++removed;
        seen.push_back(i);
    }
};

TEST_F(PhysLinkJoints, BallSocketPendulumKeepsItsLengthAndPeriod) {
    // A 0.2 m box 1 m below its pivot, let go 30 degrees out: a physical pendulum of period
    // 2 pi sqrt(I / (m g L)), I = m (L^2 + 0.2^2 / 6), lengthened by (1 + a^2 / 16) at amplitude a.
    const float length = 1.0f, angle = 30.0f * kPi / 180.0f;
    PhysRigidBody* pivot = Fixed(kTop);
    PhysRigidBody* bob = Box(Vec3Add(kTop, MakeVec3(length * std::sin(angle), 0, -length * std::cos(angle))), 0.1f);
    PhysConstraint* ball = PhysConstraint::CreateBallAndSocket();
    ball->SetInWorldSpace(pivot->GetTransform(), bob->GetTransform(), kTop);
    Join(ball, pivot, bob);
    const float period = 2.0f * kPi * std::sqrt((length * length + 0.04f / 6.0f) / (kG * length)) * (1.0f + angle * angle / 16.0f);
    std::vector<float> crossings;
    float lastX = bob->GetPosition().x, worst = 0.0f;
    for (int i = 1; i <= 600; ++i) {
        Steps(1);
        Vec3 p = bob->GetPosition();
        worst = std::fmax(worst, std::fabs(Vec3Length(Vec3Sub(p, kTop)) - length));
        if (lastX > 0.0f && p.x <= 0.0f) crossings.push_back(float(i) * kDt);
        lastX = p.x;
    }
    EXPECT_LT(worst, 0.02f);
    ASSERT_GE(crossings.size(), 3u);
    float measured = (crossings.back() - crossings.front()) / float(crossings.size() - 1);
    EXPECT_NEAR(measured, period, 0.04f * period);
}

TEST_F(PhysLinkJoints, PrismaticBodyStaysOnItsAxisAndStopsAtItsLimits) {
    // A slider along x tilted down: gravity runs the box to the lower end of the rail.
    struct Case {
        float min, max, stop;
        Vec3 axis;
    } cases[] = {{-0.5f, 0.8f, -0.5f, MakeVec3(0.8f, 0, 0.6f)}, {-0.2f, 0.3f, 0.3f, MakeVec3(0.8f, 0, -0.6f)}};
    for (const Case& c : cases) {
        Restart();
        PhysRigidBody* rail = Fixed(Vec3Add(kTop, MakeVec3(0, 2, 0)));  // clear of the car
        PhysRigidBody* car = Box(kTop, 0.1f);
        PhysConstraint* slider = PhysConstraint::CreatePrismatic();
        slider->SetInWorldSpace(rail->GetTransform(), car->GetTransform(), kTop, c.axis);
        slider->SetLinearLimits(c.min, c.max);
        Join(slider, rail, car);
        Vec3 unit = Vec3Normalise(c.axis);
        float off = 0.0f;
        for (int i = 0; i < 180; ++i) {
            Steps(1);
            Vec3 d = Vec3Sub(car->GetPosition(), kTop);
            off = std::fmax(off, Vec3Length(Vec3Sub(d, Vec3Scale(unit, Vec3Dot(d, unit)))));
        }
        EXPECT_LT(off, 0.01f) << c.min;
        EXPECT_NEAR(Vec3Dot(Vec3Sub(car->GetPosition(), kTop), unit), c.stop, 0.02f) << c.min;
    }
}

TEST_F(PhysLinkJoints, FreeHingeTurnsRoundWhereALimitedOneStops) {
    // A box pushed round a horizontal hinge: the free hinge lets it go over the top.
    for (bool free : {true, false}) {
        Restart();
        PhysRigidBody* post = Fixed(kTop);
        PhysRigidBody* arm = Box(Vec3Add(kTop, MakeVec3(0.5f, 0, 0)), 0.1f);
        PhysConstraint* hinge = free ? PhysConstraint::CreateHinge() : PhysConstraint::CreateLimitedHinge();
        hinge->SetInWorldSpace(post->GetTransform(), arm->GetTransform(), kTop, MakeVec3(0, 1, 0));
        if (!free) hinge->SetAngularLimits(-0.5f, 0.5f);
        Join(hinge, post, arm);
        arm->SetLinearVelocity(MakeVec3(0, 0, 6.0f));
        float highest = -10.0f;
        for (int i = 0; i < 60; ++i) {
            Steps(1);
            highest = std::fmax(highest, arm->GetPosition().z - kTop.z);
        }
        if (free) EXPECT_GT(highest, 0.45f);
        else EXPECT_LT(highest, 0.5f * std::sin(0.5f) + 0.05f);
        EXPECT_NEAR(Vec3Length(Vec3Sub(arm->GetPosition(), kTop)), 0.5f, 0.03f) << free;
    }
}

TEST_F(PhysLinkJoints, StiffSpringHoldsItsLengthAndAWeakWrapperLetsItStretch) {
    for (float strength : {1.0f, 0.0f}) {
        Restart();
        PhysRigidBody* hook = Fixed(kTop);
        PhysRigidBody* weight = Box(Vec3Add(kTop, MakeVec3(0.6f, 0, 0)), 0.1f);
        PhysConstraint* spring = PhysConstraint::CreateStiffSpring();
        spring->SetInBodySpace(MakeVec3(0, 0, 0), MakeVec3(0, 0, 0));
        spring->SetSpringLength(0.6f);
        PhysMalleableConstraint* wrapper = PhysMalleableConstraint::Create(spring);
        spring->Release();
        wrapper->SetStrength(strength);
        Join(wrapper, hook, weight);
        float worst = 0.0f;
        for (int i = 0; i < 120; ++i) {
            Steps(1);
            worst = std::fmax(worst, std::fabs(Vec3Length(Vec3Sub(weight->GetPosition(), kTop)) - 0.6f));
        }
        if (strength > 0.5f) EXPECT_LT(worst, 0.02f);
        else EXPECT_GT(worst, 0.5f);  // falls away freely
    }
}

TEST_F(PhysLinkJoints, ChainOfTwentyCapsulesHangsInACatenary) {
    // A 4 m chain between two anchors 3 m apart, laid out as a V: it settles into the catenary
    // y = a cosh(x / a) with 2 a sinh(D / 2a) = L, sag a (cosh(D / 2a) - 1).
    const int n = 20;
    const float span = 3.0f, length = 4.0f, h = length / float(n) * 0.5f;
    float a = 1.0f, lo = 0.1f, hi = 50.0f;
    for (int it = 0; it < 100; ++it) {  // 2 a sinh(D / 2a) falls as a grows
        a = 0.5f * (lo + hi);
        if (2.0f * a * std::sinh(span / (2.0f * a)) > length) lo = a;
        else hi = a;
    }
    const float sag = a * (std::cosh(span / (2.0f * a)) - 1.0f);
    const uint32_t chainGroup = PhysGroupFilter::CalcFilterInfo(1, 1, 0, 0);  // links and anchors pass through each other
    PhysRigidBody* left = Fixed(MakeVec3(-span / 2, 0, kTop.z));
    PhysRigidBody* right = Fixed(MakeVec3(span / 2, 0, kTop.z));
    for (PhysRigidBody* anchor : {left, right}) {
        anchor->SetCollisionFilterInfo(chainGroup);
        world->UpdateCollisionFilterOnEntity(anchor);
    }
    const float drop = std::sqrt((length / 2) * (length / 2) - (span / 2) * (span / 2));
    PhysBallSocketChain* data = PhysBallSocketChain::Create();
    PhysConstraintChainInstance* chain = PhysConstraintChainInstance::Create(data);
    chain->AddEntity(left);
    data->AddConstraintInfo(MakeVec3(0, 0, 0), MakeVec3(0, 0, h));
    PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, -h), MakeVec3(0, 0, h), 0.04f);
    std::vector<PhysRigidBody*> links;
    for (int i = 0; i < n; ++i) {
        // Along the V: local +z points back towards the left anchor.
        float s = (float(i) + 0.5f) / float(n);
        bool first = s < 0.5f;
        Vec3 from = first ? MakeVec3(-span / 2, 0, kTop.z) : MakeVec3(0, 0, kTop.z - drop);
        Vec3 to = first ? MakeVec3(0, 0, kTop.z - drop) : MakeVec3(span / 2, 0, kTop.z);
        float t = first ? s * 2.0f : s * 2.0f - 1.0f;
        Vec3 back = Vec3Normalise(Vec3Sub(from, to));
        Vec3 y = MakeVec3(0, 1, 0), x = Vec3Cross(y, back);
        PhysBodyDesc d;
        d.shape = capsule;
        d.motion = kPhysMotionBoxInertia;
        d.position = Vec3Lerp(from, to, t);
        d.rotation = PhysRotationFromAxes(x, y, back);
        d.mass = 0.2f;
        d.linearDamping = 0.5f, d.angularDamping = 0.5f;
        d.filterInfo = chainGroup;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        world->AddBody(b);
        b->Release();
        links.push_back(b);
        chain->AddEntity(b);
        data->AddConstraintInfo(MakeVec3(0, 0, -h), i + 1 < n ? MakeVec3(0, 0, h) : MakeVec3(0, 0, 0));
    }
    capsule->Release();
    chain->AddEntity(right);
    data->Release();
    ASSERT_EQ(world->AddConstraint(chain), 1);
    chain->Release();
    Steps(900);
    float lowest = kTop.z;
    for (PhysRigidBody* b : links) lowest = std::fmin(lowest, b->GetPosition().z);
    EXPECT_NEAR(kTop.z - lowest, sag, 0.1f * sag);
    // Every link sits near the curve at its own x.
    for (PhysRigidBody* b : links) {
        Vec3 p = b->GetPosition();
        float curve = kTop.z - sag + a * (std::cosh(p.x / a) - 1.0f);
        EXPECT_NEAR(p.z, curve, 0.12f) << p.x;
    }
}

TEST_F(PhysLinkJoints, RemovingABodyTellsEachOfItsConstraintsOnce) {
    RemovalCounter listener;
    world->AddConstraintListener(&listener);
    PhysRigidBody* a = Fixed(kTop);
    PhysRigidBody* b = Box(Vec3Add(kTop, MakeVec3(0.5f, 0, 0)), 0.1f);
    PhysRigidBody* c = Box(Vec3Add(kTop, MakeVec3(-0.5f, 0, 0)), 0.1f);
    for (PhysRigidBody* other : {b, c}) {
        PhysConstraint* ball = PhysConstraint::CreateBallAndSocket();
        ball->SetInWorldSpace(a->GetTransform(), other->GetTransform(), kTop);
        Join(ball, a, other);
    }
    // A chain over all three: removing its middle body removes it as well.
    PhysBallSocketChain* data = PhysBallSocketChain::Create();
    data->AddConstraintInfo(MakeVec3(0.5f, 0, 0), MakeVec3(0, 0, 0));
    data->AddConstraintInfo(MakeVec3(-0.5f, 0, 0), MakeVec3(0, 0, 0));
    PhysConstraintChainInstance* chain = PhysConstraintChainInstance::Create(data);
    data->Release();
    for (PhysRigidBody* x : {b, a, c}) EXPECT_EQ(chain->AddEntity(x), 1);
    EXPECT_EQ(chain->AddEntity(a), 0);
    ASSERT_EQ(world->AddConstraint(chain), 1);
    chain->Release();
    ASSERT_EQ(world->ConstraintCount(), 3);
    world->RemoveBody(a);
    EXPECT_EQ(listener.removed, 3);
    EXPECT_EQ(world->ConstraintCount(), 0);
    for (size_t i = 0; i < listener.seen.size(); ++i)
        for (size_t j = i + 1; j < listener.seen.size(); ++j) EXPECT_NE(listener.seen[i], listener.seen[j]);
    world->RemoveConstraintListener(&listener);
}

TEST_F(PhysLinkJoints, ChainWithOneBodyIsRefused) {
    PhysBallSocketChain* data = PhysBallSocketChain::Create();
    data->AddConstraintInfo(MakeVec3(0, 0, 0), MakeVec3(0, 0, 0));
    PhysConstraintChainInstance* chain = PhysConstraintChainInstance::Create(data);
    data->Release();
    chain->AddEntity(Box(kTop));
    EXPECT_EQ(world->AddConstraint(chain), 0);
    chain->Release();
    EXPECT_EQ(world->ConstraintCount(), 0);
}

TEST_F(PhysLinkJoints, PointToPathKeepsABodyOnItsCurveForTenSeconds) {
    // A quarter circle of radius 2 in the x-z plane, the body let go at its top end: it slides
    // down the arc and swings back and forth on it. Every orientation mode keeps it on the curve.
    for (int32_t mode : {kPhysPathOrientationNone, kPhysPathAllowSpin, kPhysPathOrientationToPath}) {
        Restart();
        PhysLinearParametricCurve* curve = PhysLinearParametricCurve::Create();
        const Vec3 centre = MakeVec3(0, 0, 5);
        for (int i = 0; i <= 64; ++i) {
            float t = -kPi / 2 + kPi * float(i) / 64.0f;
            curve->AddPoint(Vec3Add(centre, MakeVec3(2.0f * std::sin(t), 0, -2.0f * std::cos(t))));
        }
        PhysRigidBody* anchor = Fixed(centre);
        const Vec3 start = curve->GetPoint(8.0f);
        PhysRigidBody* bead = Box(start, 0.1f);
        PhysPointToPathConstraint* path = PhysPointToPathConstraint::Create();
        PhysTransform toAnchor = {Vec3Scale(centre, -1.0f), PhysIdentityRotation()};
        path->SetInWorldSpace(bead->GetTransform(), anchor->GetTransform(), start, curve, toAnchor);
        path->SetOrientation(mode);
        curve->Release();
        Join(path, bead, anchor);
        float worst = 0.0f, lowest = 10.0f;
        for (int i = 0; i < 600; ++i) {
            Steps(1);
            Vec3 p = bead->GetPosition();
            Vec3 onCurve;
            curve->GetNearestPoint(0.0f, p, &onCurve);
            worst = std::fmax(worst, Vec3Length(Vec3Sub(p, onCurve)));
            lowest = std::fmin(lowest, p.z);
        }
        EXPECT_LT(worst, 0.03f) << mode;
        EXPECT_LT(lowest, centre.z - 1.9f) << mode;  // it did run down the arc
    }
}

TEST(PhysLinearCurve, NearestPointTangentAndLength) {
    PhysLinearParametricCurve* c = PhysLinearParametricCurve::Create();
    c->AddPoint(MakeVec3(0, 0, 0));
    c->AddPoint(MakeVec3(2, 0, 0));
    c->AddPoint(MakeVec3(2, 2, 0));
    Vec3 on;
    EXPECT_FLOAT_EQ(c->GetNearestPoint(0, MakeVec3(1, 1, 0), &on), 0.5f);
    EXPECT_FLOAT_EQ(on.x, 1.0f);
    EXPECT_FLOAT_EQ(c->GetNearestPoint(0, MakeVec3(3, 1.5f, 0), &on), 1.75f);
    EXPECT_FLOAT_EQ(c->GetEnd(), 2.0f);
    EXPECT_FLOAT_EQ(c->GetLengthFromStart(1.5f), 3.0f);
    EXPECT_FLOAT_EQ(c->GetTangent(1.5f).y, 1.0f);
    EXPECT_FLOAT_EQ(c->GetNearestPoint(0, MakeVec3(-5, 0, 0), &on), 0.0f);  // clamped to the start
    c->Release();
    EXPECT_EQ(PhysLiveCurveCount(), 0);
}

}  // namespace

// A fixed constraint keeps B's pose in A's frame: B's centre and its x and y axes, seen from A, stay as they were
// set, whether A spins and falls or is fixed to the world (where B sticks out sideways, which a ball joint would let
// swing down). Removing either body removes the constraint (told once); a dynamic B then falls freely.
TEST_F(PhysLinkJoints, FixedConstraintHoldsBsPoseInAsFrameUntilEitherBodyGoes) {
    enum Removal { kKeep, kRemoveA, kRemoveB };
    const struct {
        const char* what;
        bool aFixed;
        Removal removal;
    } cases[] = {{"two dynamic bodies, A pushed and spun", false, kKeep},
                 {"B held out sideways from a body fixed to the world", true, kKeep},
                 {"A removed: B falls free", true, kRemoveA},
                 {"B removed: A stays", true, kRemoveB}};
    const auto inA = [](const PhysRigidBody* a, const Vec3& v) {
        const Vec4 q = a->GetRotation();
        return PhysRotate(Vec4{-q.x, -q.y, -q.z, q.w}, v);
    };
    const auto pose = [&](const PhysRigidBody* a, const PhysRigidBody* b, Vec3 out[3]) {
        out[0] = inA(a, Vec3Sub(b->GetPosition(), a->GetPosition()));
        out[1] = inA(a, PhysRotate(b->GetRotation(), MakeVec3(1, 0, 0)));
        out[2] = inA(a, PhysRotate(b->GetRotation(), MakeVec3(0, 1, 0)));
    };
    for (const auto& c : cases) {
        Restart();
        RemovalCounter listener;
        world->AddConstraintListener(&listener);
        PhysRigidBody* a = c.aFixed ? Fixed(kTop) : Box(kTop, 0.1f);
        PhysRigidBody* b = Box(Vec3Add(kTop, MakeVec3(0.4f, 0.1f, 0.05f)), 0.05f);
        // B turned 40 degrees about z against A.
        const float half = 20.0f * kPi / 180.0f;
        b->SetTransform({b->GetPosition(), Vec4{0, 0, std::sin(half), std::cos(half)}});
        PhysConstraint* fixed = PhysConstraint::CreateFixed();
        EXPECT_EQ(fixed->Kind(), kPhysConstraintFixed);
        fixed->SetInWorldSpace(a->GetTransform(), b->GetTransform(), a->GetPosition());  // a ball joint here swings
        PhysConstraintInstance* joint = Join(fixed, a, b);
        joint->AddRef();
        Vec3 start[3];
        pose(a, b, start);
        if (!c.aFixed) {
            a->SetLinearVelocity(MakeVec3(2.0f, 0, 3.0f));
            a->SetAngularVelocity(MakeVec3(0, 0, 4.0f));
        }
        const Vec3 bStart = b->GetPosition();
        Steps(60);
        Vec3 now[3];
        pose(a, b, now);
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(Vec3Length(Vec3Sub(now[k], start[k])), 0.01f) << c.what << " vector " << k;
        if (!c.aFixed) EXPECT_GT(Vec3Length(Vec3Sub(b->GetPosition(), bStart)), 0.5f) << c.what << ": B went with A";
        else EXPECT_LT(Vec3Length(Vec3Sub(b->GetPosition(), bStart)), 0.01f) << c.what << ": B stays out";
        if (c.removal != kKeep) {
            world->RemoveBody(c.removal == kRemoveA ? a : b);
            EXPECT_EQ(listener.removed, 1) << c.what;
            EXPECT_FALSE(joint->IsInWorld()) << c.what;
            EXPECT_EQ(world->ConstraintCount(), 0) << c.what;
            if (c.removal == kRemoveA) {
                const float z = b->GetPosition().z;
                Steps(30);  // half a second: 0.5 g t^2 = 1.23 m
                EXPECT_NEAR(z - b->GetPosition().z, 0.5f * kG * 0.25f, 0.1f) << c.what;
            } else {
                Steps(30);
                EXPECT_LT(Vec3Length(Vec3Sub(a->GetPosition(), kTop)), 1e-4f) << c.what;
            }
        } else {
            EXPECT_EQ(listener.removed, 0) << c.what;
        }
        joint->Release();
        world->RemoveConstraintListener(&listener);
    }
}
