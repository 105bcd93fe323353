// The link runtime's queues, flags and kinds, the joints and the path curve.
#include <cmath>

#include "app/core/engine_heap.h"
#include "app/core/world_axes.h"
#include "physics/links/joint_links.h"
#include "tests/physics/links/link_fixture.h"

namespace {

class JointLinks : public LinkFixture {
protected:
    // Content 11 hanging half a metre below the link point (game), linked by a kind.
    ZWConstraint* Joint(uint32_t kind, int* content = nullptr) {
        int c = Content(11, MakeVec3(0, 0, -200));
        if (content) *content = c;
        ZWConstraint* l = Link(900, kind, MakeVec3(0, 0, -250));
        Ref(l, 0, kUidContent, 11);
        l->axis1 = {0, 1, 0, 0}, l->axis2 = {0, 0, -1, 0};  // turns about x
        return l;
    }
};

TEST_F(JointLinks, QueuesBuildOnceAndActivationThenDeactivationOnlyDestroys) {
    ZWConstraint* l = Joint(kLinkBallSocket);
    const int bodies = WorldBodies();
    // Queued twice: one joint, one anchor.
    g_QenLinkSystem.QueueActivation(Index(l));
    g_QenLinkSystem.QueueActivation(Index(l));
    Process();
    EXPECT_EQ(WorldConstraints(), 1);
    EXPECT_EQ(WorldBodies(), bodies + 1);
    EXPECT_EQ(g_QenLinkSystem.constraints.Count(), 1);
    EXPECT_TRUE(l->flags & kLinkBuilt);
    // Queued for activation and then deactivation in one frame: only destroyed.
    g_QenLinkSystem.QueueActivation(Index(l));
    g_QenLinkSystem.QueueDeactivation(Index(l));
    g_QenLinkSystem.QueueDeactivation(Index(l));
    EXPECT_EQ(g_QenLinkSystem.QueuedActivationCount(), 0);
    EXPECT_EQ(g_QenLinkSystem.QueuedDeactivationCount(), 1);
    Process();
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_EQ(WorldBodies(), bodies);
    EXPECT_FALSE(l->flags & kLinkBuilt);
    EXPECT_EQ(g_QenLinkSystem.listeners.Count(), 0);
    // Disabled: activation skipped.
    l->flags |= kLinkDisabled;
    Activate(l);
    EXPECT_EQ(WorldConstraints(), 0);
}

TEST_F(JointLinks, HiddenBodyIsNotBuiltAndBodyLeavingMarksBrokenUntilRebuilt) {
    int c = 0;
    ZWConstraint* l = Joint(kLinkHinge, &c);
    Hide(c);
    Activate(l);
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_EQ(l->flags & (kLinkBroken | kLinkGoneA), kLinkBroken | kLinkGoneA);
    // Shown again, the next activation builds it.
    map->GetContent(c)->attributes &= ~0x4u;
    Activate(l);
    ASSERT_EQ(WorldConstraints(), 1);
    EXPECT_FALSE(l->flags & kLinkBroken);
    // The content body leaves the world while hidden: the joint goes with it, the record is broken
    // and A is marked gone; the entry is dropped.
    PhysRigidBody* body = GetContentRigidBody(c);
    Hide(c);
    body->AddRef();
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->RemoveBody(body);
    }
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_EQ(l->flags & (kLinkBroken | kLinkGoneA), kLinkBroken | kLinkGoneA);
    EXPECT_EQ(g_QenLinkSystem.constraints.Count(), 0);
    // Back in the world and shown: rebuilt on the next activation, with no second anchor.
    map->GetContent(c)->attributes &= ~0x4u;
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(body);
    }
    body->Release();
    const int bodies = WorldBodies();
    Activate(l);
    EXPECT_EQ(WorldConstraints(), 1);
    EXPECT_EQ(WorldBodies(), bodies);
    EXPECT_EQ(g_QenLinkSystem.anchorBodies.Count(), 1);
}

TEST_F(JointLinks, KindsBuildTheirConstraints) {
    struct Case {
        uint32_t kind;
        float p1, p2;
        int32_t constraintKind;
    } cases[] = {
        {kLinkBallSocket, 0, 0, kPhysConstraintBallAndSocket},
        {kLinkPrismatic, -20, 30, kPhysConstraintPrismatic},
        {kLinkHinge, -180, 180, kPhysConstraintHinge},
        {kLinkHinge, -179, 180, kPhysConstraintLimitedHinge},
        {kLinkSpring, 50, 1.0f, kPhysConstraintMalleable},
    };
    for (const Case& k : cases) {
        g_QenLinkSystem.Clear();
        map->ClearContents();
        map->SelectAreaQuiet(0);
        ClearBodyRecords();
        ZWConstraint* l = Joint(k.kind);
        Param(l, 1, k.p1), Param(l, 2, k.p2);
        Activate(l);
        ASSERT_EQ(WorldConstraints(), 1) << k.kind;
        PhysConstraintInstance* i = GetPhysicsWorld()->ConstraintAt(0);
        EXPECT_EQ(i->Constraint()->Kind(), k.constraintKind) << k.kind << " " << k.p1;
        EXPECT_EQ(i->GetUserData(), Index(l) + 1);
        EXPECT_EQ(i->GetPriority(), 1);
    }
}

TEST_F(JointLinks, BallSocketWithoutBHangsFromTheLinkPoint) {
    int c = Content(11, MakeVec3(40, 0, -250));  // level with the point, 40 cm off
    ZWConstraint* l = Link(900, kLinkBallSocket, MakeVec3(0, 0, -250));
    Ref(l, 0, kUidContent, 11);
    Activate(l);
    PhysRigidBody* body = GetContentRigidBody(c);
    const Vec3 pivot = GameToPhysics(MakeVec3(0, 0, -250));
    float lowest = 10.0f;
    for (int i = 0; i < 30; ++i) {
        Step();
        EXPECT_NEAR(Vec3Length(Vec3Sub(body->GetPosition(), pivot)), 0.4f, 0.03f);
        lowest = std::fmin(lowest, body->GetPosition().z);
    }
    EXPECT_LT(lowest, pivot.z - 0.2f);  // it swung down under the point
}

TEST_F(JointLinks, LockedPrismaticPairSharesAGroupAndStopsColliding) {
    int a = Content(11, MakeVec3(0, 0, -200)), b = Content(12, MakeVec3(30, 0, -200));
    GetContentRigidBody(b)->SetCollisionFilterInfo((7u << 16) | kLayerContentBody);
    ZWConstraint* l = Link(900, kLinkPrismatic, MakeVec3(0, 0, -200));
    Ref(l, 0, kUidContent, 11), Ref(l, 1, kUidContent, 12);
    l->axis1 = {0, 1, 0, 0}, l->axis2 = {0, 0, -1, 0};
    Param(l, 1, 10), Param(l, 2, 10);
    Activate(l);
    EXPECT_EQ(GetContentRigidBody(a)->GetCollisionFilterInfo() >> 16, 7u);  // B's group passed on
    EXPECT_EQ(GetContentRigidBody(a)->GetCollisionFilterInfo() & 31u, kLayerContentBody);
    EXPECT_FALSE(GetPhysicsWorld()->GetCollisionFilter()->IsCollisionEnabled(GetContentRigidBody(a)->GetCollisionFilterInfo(),
                                                                             GetContentRigidBody(b)->GetCollisionFilterInfo()));
    // Without a group on either, a new one with bit 15.
    EXPECT_EQ(LockedPairGroup(kLayerContentBody, kLayerContentBody) & 0x8000u, 0x8000u);
}

TEST_F(JointLinks, PathLinksOnOneSplineShareCurveAndAnchorOfTheirMaker) {
    const Vec3 points[3] = {MakeVec3(0, 0, -200), MakeVec3(200, 0, -200), MakeVec3(200, 200, -200)};
    Spline(5000, points, 3);
    Content(11, MakeVec3(0, 0, -200));
    Content(12, MakeVec3(200, 100, -200));
    ZWConstraint* first = Link(900, kLinkPathFollow, MakeVec3(0, 0, -200));
    ZWConstraint* second = Link(901, kLinkPathFollow, MakeVec3(200, 100, -200));
    Ref(first, 0, kUidContent, 11), Ref(first, 1, kUidSpline, 5000);
    Ref(second, 0, kUidContent, 12), Ref(second, 1, kUidSpline, 5000);
    second->flags = 2u << 8;  // to path
    const int bodies = WorldBodies();
    g_QenLinkSystem.QueueActivation(Index(first));
    g_QenLinkSystem.QueueActivation(Index(second));
    Process();
    ASSERT_EQ(WorldConstraints(), 2);
    EXPECT_EQ(g_QenLinkSystem.pathAnchors.Count(), 1);
    EXPECT_EQ(WorldBodies(), bodies + 1);
    auto* a = static_cast<PhysPointToPathConstraint*>(GetPhysicsWorld()->ConstraintAt(0)->Constraint());
    auto* b = static_cast<PhysPointToPathConstraint*>(GetPhysicsWorld()->ConstraintAt(1)->Constraint());
    EXPECT_EQ(a->Curve(), b->Curve());
    EXPECT_EQ(b->GetOrientation(), kPhysPathOrientationToPath);
    // The second's destruction leaves the shared anchor; the maker's takes it.
    g_QenLinkSystem.QueueDeactivation(Index(second));
    Process();
    EXPECT_EQ(WorldBodies(), bodies + 1);
    g_QenLinkSystem.QueueDeactivation(Index(first));
    Process();
    EXPECT_EQ(WorldBodies(), bodies);
    // A spline B that does not resolve builds nothing and breaks nothing.
    Ref(first, 1, kUidSpline, 4999);
    Activate(first);
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_FALSE(first->flags & kLinkBroken);
}

TEST_F(JointLinks, PathCurveAnswersFromTheSpline) {
    // A straight spline of 1000 units along x, its knots evenly spaced: samples every 20 units.
    const Vec3 points[3] = {MakeVec3(0, 0, -100), MakeVec3(500, 0, -100), MakeVec3(1000, 0, -100)};
    Spline(5000, points, 3);
    ZWSpline* s = map->m_splines.At(0, 0);
    const Vec3 between = Vec3Scale(Vec3Add(SplinePointAt(*s, 0.02f), SplinePointAt(*s, 0.04f)), 0.5f);
    EXPECT_FLOAT_EQ(NearestSplineFraction(*s, Vec3Add(between, MakeVec3(-0.01f, 0, 0))), 0.02f);
    EXPECT_FLOAT_EQ(NearestSplineFraction(*s, MakeVec3(1000, 0, -100)), 0.98f);  // never the last point
    // Every sample equally near (a spline of one place): the first wins.
    const Vec3 same[2] = {MakeVec3(7, 7, -7), MakeVec3(7, 7, -7)};
    Spline(5001, same, 2);
    EXPECT_EQ(NearestSplineFraction(*map->m_splines.At(0, 1), MakeVec3(0, 0, 0)), 0.0f);
    hkpQentaLinearParametricCurve* curve = nullptr;
    PhysRigidBody* anchor = nullptr;
    ASSERT_EQ(MakeSplinePath(0, *s, &curve, &anchor), 1);
    EXPECT_EQ(curve->PointCount(), 256);
    Vec3 on;
    float t = curve->GetNearestPoint(123.0f, GameToPhysics(MakeVec3(2000, 0, -100)), &on);
    EXPECT_LE(t, 0.98f * curve->GetEnd() + 1e-4f);
    for (float p : {0.0f, 17.5f, 255.0f}) {
        Vec3 b = curve->GetBinormal(p);
        EXPECT_EQ(b.x, 0.0f);
        EXPECT_EQ(b.y, 1.0f);
        EXPECT_EQ(b.z, 0.0f);
    }
    // The anchor stands at the knots' centre.
    EXPECT_NEAR(PhysicsToGame(anchor->GetPosition()).x, 500.0f, 0.1f);
    // A spline without knots makes no path.
    ZWSpline empty = {};
    EXPECT_EQ(MakeSplinePath(1, empty, &curve, &anchor), 0);
}

TEST_F(JointLinks, PathLinkKeepsItsBodyOnTheSpline) {
    const Vec3 points[3] = {MakeVec3(0, 0, -300), MakeVec3(150, 0, -150), MakeVec3(300, 0, -300)};
    Spline(5000, points, 3);
    int c = Content(11, MakeVec3(30, 0, -270));
    ZWConstraint* l = Link(900, kLinkPathFollow, MakeVec3(30, 0, -270));
    Ref(l, 0, kUidContent, 11), Ref(l, 1, kUidSpline, 5000);
    Activate(l);
    ASSERT_EQ(WorldConstraints(), 1);
    ZWSpline* s = map->m_splines.At(0, 0);
    float worst = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Step();
        Vec3 p = PhysicsToGame(GetContentRigidBody(c)->GetPosition());
        float best = 1e30f;
        for (int k = 0; k <= 400; ++k) best = std::fmin(best, Vec3DistanceSquared(p, SplinePointAt(*s, float(k) / 400.0f)));
        worst = std::fmax(worst, std::sqrt(best));
    }
    EXPECT_LT(worst, 15.0f);  // game units: the nearest point is one of 50 samples, 8.5 apart here
}

// The records are reset (play starts) some updates before the region that brings the hinge in is built: meanwhile
// the item waits fixed where it was placed, not falling and not moving, and on its hinge it hangs from the pivot from
// its first free step. Activated again after a fall, it is put back at its place at rest.
TEST_F(JointLinks, AnItemWaitsStillForItsJointAndHangsFromItFromItsFirstFreeStep) {
    int c = 0;
    ZWConstraint* l = Joint(kLinkHinge, &c);
    l->position = {0, 40, -250, 0};  // beside the item as well as above it: it swings when let go
    Param(l, 1, -75), Param(l, 2, 75);
    PhysRigidBody* body = GetContentRigidBody(c);
    const Vec3 placed = body->GetPosition(), pivot = GameToPhysics(MakeVec3(0, 40, -250));
    const float hung = Vec3Length(Vec3Sub(placed, pivot));
    g_QenLinkSystem.ResetLinkRecords();
    for (int i = 0; i < 10; ++i) Step();
    EXPECT_EQ(body->GetMotionType(), kPhysMotionFixed);
    EXPECT_EQ(Vec3Length(Vec3Sub(body->GetPosition(), placed)), 0.0f);
    EXPECT_EQ(Vec3Length(body->GetLinearVelocity()), 0.0f);
    Activate(l);
    ASSERT_EQ(WorldConstraints(), 1);
    EXPECT_EQ(body->GetMotionType(), kPhysMotionBoxInertia) << "its own motion back with the hinge";
    float moved = 0.0f;
    for (int i = 0; i < 30; ++i) {
        Step();
        EXPECT_NEAR(Vec3Length(Vec3Sub(body->GetPosition(), pivot)), hung, 0.02f) << "step " << i;
        moved = std::fmax(moved, Vec3Length(Vec3Sub(body->GetPosition(), placed)));
    }
    EXPECT_GT(moved, 0.05f) << "it swings on the hinge";
    // Without its hinge it falls; activated again it starts from its place at rest, not with the fall's speed.
    g_QenLinkSystem.QueueDeactivation(Index(l));
    Process();
    for (int i = 0; i < 10; ++i) Step();
    ASSERT_GT(Vec3Length(body->GetLinearVelocity()), 0.5f);
    Activate(l);
    EXPECT_EQ(Vec3Length(Vec3Sub(body->GetPosition(), placed)), 0.0f);
    EXPECT_EQ(Vec3Length(body->GetLinearVelocity()), 0.0f);
    EXPECT_EQ(Vec3Length(body->GetAngularVelocity()), 0.0f);
}

// A record activated while its item has no body yet (out of play, shown later) is built once the body comes, and only
// once; deactivated before that, it waits no more.
TEST_F(JointLinks, AJointActivatedBeforeItsBodyIsBuiltWhenTheBodyComes) {
    const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0}, p = {0, 0, -200, 0};
    const int c = map->AddContent(up, 0, 0, p, forward, 0);
    map->GetContent(c)->uid = 11, map->GetContent(c)->modelInstance = ++m_handle, map->GetContent(c)->region = -1;
    UidTableAdd(kUidContent, 11, c);
    ZWConstraint* l = Link(900, kLinkBallSocket, MakeVec3(0, 0, -250));
    Ref(l, 0, kUidContent, 11);
    Activate(l);
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_FALSE(l->flags & kLinkBuilt) << "nothing of it exists";
    Process();
    EXPECT_EQ(WorldConstraints(), 0);
    ASSERT_NE(CreateBoxContentBody(c, 0.1f, 1, 1.0f), nullptr);
    Process();
    EXPECT_EQ(WorldConstraints(), 1);
    EXPECT_TRUE(l->flags & kLinkBuilt);
    Process();
    EXPECT_EQ(WorldConstraints(), 1);
    EXPECT_EQ(g_QenLinkSystem.anchorBodies.Count(), 1);
    // Taken out of play before its body came: the body's coming builds nothing.
    g_QenLinkSystem.QueueDeactivation(Index(l));
    Process();
    ZWConstraint* m = Link(901, kLinkBallSocket, MakeVec3(50, 0, -250));
    const int d = map->AddContent(up, 0, 0, Vec4{50, 0, -200, 0}, forward, 0);
    map->GetContent(d)->uid = 12, map->GetContent(d)->modelInstance = ++m_handle, map->GetContent(d)->region = -1;
    UidTableAdd(kUidContent, 12, d);
    Ref(m, 0, kUidContent, 12);
    Activate(m);
    g_QenLinkSystem.QueueDeactivation(Index(m));
    Process();
    ASSERT_NE(CreateBoxContentBody(d, 0.1f, 1, 1.0f), nullptr);
    Process();
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_FALSE(m->flags & kLinkBuilt);
}

TEST_F(JointLinks, ClearTakesTheJointsOutOfTheWorld) {
    ZWConstraint* l = Joint(kLinkSpring);
    Param(l, 1, 50), Param(l, 2, 1.0f);
    const int bodies = WorldBodies();
    Activate(l);
    ASSERT_EQ(WorldConstraints(), 1);
    g_QenLinkSystem.Clear();
    EXPECT_EQ(WorldConstraints(), 0);
    EXPECT_EQ(WorldBodies(), bodies);
    EXPECT_EQ(g_QenLinkSystem.constraints.Count(), 0);
}

}  // namespace
