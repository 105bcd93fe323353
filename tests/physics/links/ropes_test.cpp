// Ropes: building along a spline, cuts, hits and damage, the creak and the deletion.
#include <cmath>

#include "app/core/engine_heap.h"
#include "app/core/world_axes.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_install.h"
#include "platform/physics/phys_shapes.h"
#include "tests/physics/links/link_fixture.h"

namespace {

// A 400-unit spline along x at ceiling height; a rope of n links along it.
class Ropes : public LinkFixture {
protected:
    ZWConstraint* Rope(int n, uint32_t flags, float strength = 1.0f) {
        // Evenly spaced knots in a line: the spline runs uniformly along its length.
        const Vec3 points[3] = {MakeVec3(0, 0, -300), MakeVec3(200, 0, -300), MakeVec3(400, 0, -300)};
        if (!map->m_splines.At(0, 0)) Spline(5000, points, 3);
        ZWConstraint* l = Link(800 + uint32_t(map->m_constraints.count[0]), kLinkRope, MakeVec3(0, 0, -300));
        Ref(l, 0, kUidSpline, 5000);
        l->flags = flags;
        ParamInt(l, 1, n);
        ParamInt(l, 2, -1);
        Param(l, 3, strength);
        Param(l, 5, 1.0f);
        Param(l, 8, 0.5f);
        return l;
    }
    QenRope* Built(ZWConstraint* l) {
        Activate(l);
        return FindRopeByRecord(Index(l));
    }
    // The half-length of a link's capsule: its end points lie on its z axis.
    static float CapsuleHalf(PhysRigidBody* b) { return b->Shape()->Vertex(1).z; }
};

TEST_F(Ropes, FreeEndsGetHalfLinksAndCoverAllButOneLink) {
    const int n = 8;
    QenRope* rope = Built(Rope(n, 0));
    ASSERT_NE(rope, nullptr);
    ASSERT_EQ(int(rope->bodies.size()), n);
    EXPECT_TRUE(rope->startFree && rope->endFree);
    const float h = map->m_splines.At(0, 0)->totalLength * 0.01f / float(n) * 0.5f;
    EXPECT_FLOAT_EQ(rope->halfLength, h);
    EXPECT_NEAR(CapsuleHalf(rope->bodies.front()), h / 2, 1e-4f);
    EXPECT_NEAR(CapsuleHalf(rope->bodies.back()), h / 2, 1e-4f);
    EXPECT_NEAR(CapsuleHalf(rope->bodies[3]), h, 1e-4f);
    // The half links cover half a step of the spline each: the links run from fraction 0 to
    // (n - 1) / n.
    const ZWSpline& s = *map->m_splines.At(0, 0);
    auto middle = [&](float f0, float f1) { return GameToPhysics(Vec3Scale(Vec3Add(SplinePointAt(s, f0), SplinePointAt(s, f1)), 0.5f)); };
    const float half = 0.5f / float(n), last = float(n - 1) / float(n);
    for (const auto& [body, expected] : {std::pair{rope->bodies.front(), middle(0.0f, half)},
                                         std::pair{rope->bodies[1], middle(half, half + 1.0f / float(n))},
                                         std::pair{rope->bodies.back(), middle(last - half, last)}}) {
        EXPECT_NEAR(body->GetPosition().x, expected.x, 1e-3f);
        EXPECT_NEAR(body->GetPosition().z, expected.z, 1e-3f);
    }
    // Each link's local +z points back towards the start.
    EXPECT_GT(-PhysRotationAxis(rope->bodies[2]->GetRotation(), 2).x, 0.99f);
    for (PhysRigidBody* b : rope->bodies) {
        EXPECT_TRUE(b->HasProperty(kBodyKeyRopeSegment));
        EXPECT_EQ(intptr_t(b->GetUserData()), rope->id);
        EXPECT_EQ(b->GetCollisionFilterInfo(), 0x10011u);  // loose: layer 17, group 1
    }
    EXPECT_EQ(int32_t(rope->chain->GetUserData()), int32_t(uint32_t(rope->id) | 0x80000000u));
}

TEST_F(Ropes, TiedAtTheStartTapersInertiaTowardsTheFreeEnd) {
    QenRope* rope = Built(Rope(10, kLinkOption100));
    ASSERT_NE(rope, nullptr);
    ASSERT_TRUE(rope->startBody && !rope->endBody);
    float previous = 1e30f;
    for (int i = rope->FirstLink(); i <= rope->LastLink(); ++i) {
        PhysRigidBody* b = rope->bodies[size_t(i)];
        EXPECT_FLOAT_EQ(b->GetMass(), 1.0f);
        EXPECT_LT(b->GetInertiaMass(), previous);
        previous = b->GetInertiaMass();
        EXPECT_EQ(b->GetCollisionFilterInfo(), 0x5000du);
    }
    EXPECT_FLOAT_EQ(rope->bodies[1]->GetInertiaMass(), 200.0f);  // next to the anchor: 1 + 199
    EXPECT_LT(previous, 25.0f);
    // It hangs from its anchor: every link stays within the rope's length of it.
    for (int s = 0; s < 60; ++s) Step();
    for (PhysRigidBody* b : rope->bodies) EXPECT_LT(Vec3Length(Vec3Sub(b->GetPosition(), rope->startBody->GetPosition())), 4.05f);
}

TEST_F(Ropes, RecordCutIndexCutsInTheNextStep) {
    ZWConstraint* l = Rope(8, kLinkOption100 | kLinkOption200);
    ParamInt(l, 2, 3);
    QenRope* rope = Built(l);
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->cutIndex, 3);
    const int id = rope->id;
    Step();
    g_QenLinkSystem.UpdateRopes(0.033f);
    EXPECT_EQ(FindRopeById(id), nullptr);
    ASSERT_EQ(g_QenLinkSystem.ropes.Count(), 2);
    QenRope* first = *g_QenLinkSystem.ropes.At(0);
    QenRope* second = *g_QenLinkSystem.ropes.At(1);
    EXPECT_EQ(int(first->bodies.size()), 4);   // anchor + links 1..3
    EXPECT_EQ(int(second->bodies.size()), 7);  // links 3..8 + anchor
    EXPECT_TRUE(first->endFree && !first->startFree);
    EXPECT_TRUE(second->startFree && !second->endFree);
    EXPECT_EQ(l->flags & (kLinkBroken | kLinkGoneA), kLinkBroken | kLinkGoneA);
    EXPECT_EQ(LinkParamInt(*l, 2), 3);
}

// A graph's snap: past the last segment (the end body not counted) nothing; a second snap waits for
// -1; the snap cuts in the next step. The tie to another record is kept on the rope.
TEST_F(Ropes, GraphSnapsCutOnceUntilClearedAndTiesAreKept) {
    ZWConstraint* l = Rope(8, kLinkOption100 | kLinkOption200);
    QenRope* rope = Built(l);
    ASSERT_NE(rope, nullptr);
    ASSERT_TRUE(rope->endBody);
    const int segments = int(rope->bodies.size()) - 1;
    EXPECT_EQ(SnapRope(rope, segments), 0);
    EXPECT_EQ(SnapRope(rope, -2), 0);
    EXPECT_FALSE(rope->snapped);
    EXPECT_EQ(rope->cutIndex, -1);
    EXPECT_EQ(LinkSnapRope(Index(l), 3), 1);
    EXPECT_TRUE(rope->snapped);
    EXPECT_EQ(rope->snapSegment, 3);
    EXPECT_EQ(SnapRope(rope, 4), 0);
    EXPECT_EQ(rope->snapSegment, 3);
    EXPECT_EQ(SnapRope(rope, -1), 1);
    EXPECT_FALSE(rope->snapped);
    EXPECT_EQ(rope->snapSegment, -1);
    EXPECT_EQ(rope->cutIndex, -1);
    EXPECT_EQ(SnapRope(rope, 2), 1);
    EXPECT_EQ(rope->snapSegment, 2);
    EXPECT_EQ(rope->cutIndex, 2);
    EXPECT_EQ(LinkRopeTo(Index(l), 7, 2.5f), 1);
    EXPECT_EQ(rope->linkedRecord, 7);
    EXPECT_FLOAT_EQ(rope->linkValue, 2.5f);
    EXPECT_EQ(LinkRopeTo(Index(l) + 1, 7, 2.5f), 0);
    EXPECT_EQ(LinkSnapRope(Index(l) + 1, 2), 0);
    const int id = rope->id;
    Step();
    g_QenLinkSystem.UpdateRopes(0.033f);
    EXPECT_EQ(FindRopeById(id), nullptr);
    EXPECT_EQ(g_QenLinkSystem.ropes.Count(), 2);
}

TEST_F(Ropes, HitsDamageBreakableRopesAndBreaksAreCountedOnce) {
    struct Case {
        uint32_t flags;
        float strength, health, hit;
        float after;
        bool cut;
    } cases[] = {
        {kLinkOption100, 0.5f, 1.0f, 0.2f, 0.0f, true},
        {kLinkOption100, 0.5f, 1.0f, 0.1f, 0.91f, false},
        {kLinkOption100, 0.5f, 5.0f, 0.1f, 1.0f, false},  // 4.91 clamped to 1 by the first hit
        {kLinkOption100 | kLinkOption400, 0.5f, 1.0f, 0.9f, 1.0f, false},
    };
    for (const Case& c : cases) {
        g_QenLinkSystem.Clear();
        ResetCollectionCounts();
        map->m_constraints.count[0] = 0;
        QenRope* rope = Built(Rope(6, c.flags, c.health));
        ASSERT_NE(rope, nullptr);
        PhysRigidBody* link = rope->bodies[3];
        Vec3 before = link->GetLinearVelocity();
        HitRope(link, c.hit, Vec4{0, 100, 0, 0});
        EXPECT_NEAR(rope->health, c.after, 1e-5f) << c.health;
        EXPECT_EQ(rope->cutIndex == 3, c.cut) << c.hit;
        EXPECT_LT(link->GetLinearVelocity().y, before.y - 1.0f);  // the impulse lands either way
        HitRope(link, c.hit, Vec4{0, 100, 0, 0});
        EXPECT_EQ(GetCollectionCount(kScoreEventBrokenRope), c.cut ? 1 : 0);
    }
}

TEST_F(Ropes, CutAtTheStartDoesNothingAndPiecesCreakByHowTheRopeHung) {
    QenRope* rope = Built(Rope(6, kLinkOption100));
    ASSERT_NE(rope, nullptr);
    SplitRope(rope, 0);
    EXPECT_EQ(rope->cutIndex, -1);
    EXPECT_FALSE(rope->broken);
    struct Case {
        uint32_t flags;
        float timer;
    } cases[] = {{kLinkOption100, 1.0f}, {kLinkOption100 | kLinkOption200, 10.0f}};
    for (const Case& c : cases) {
        g_QenLinkSystem.Clear();
        map->m_constraints.count[0] = 0;
        rope = Built(Rope(6, c.flags));
        ASSERT_NE(rope, nullptr);
        HitRope(rope->bodies[2], 1.0f, Vec4{0, 0, 0, 0});
        Step();
        g_QenLinkSystem.UpdateRopes(0.0f);
        ASSERT_EQ(g_QenLinkSystem.ropes.Count(), 2) << c.flags;
        for (QenRope* piece : g_QenLinkSystem.ropes) EXPECT_FLOAT_EQ(piece->soundTimer, c.timer);
    }
}

TEST_F(Ropes, OnlyARopeWithOneFreeEndCreaksAndItsCreakEnds) {
    struct Case {
        uint32_t flags;
        int sounds;
    } cases[] = {{0, 0}, {kLinkOption100 | kLinkOption200, 0}, {kLinkOption100, 1}, {kLinkOption200, 1}};
    for (const Case& c : cases) {
        g_QenLinkSystem.Clear();
        map->m_constraints.count[0] = 0;
        QenRope* rope = Built(Rope(5, c.flags | kLinkOption800));
        ASSERT_NE(rope, nullptr);
        EXPECT_EQ(rope->soundSlot >= 0 ? 1 : 0, c.sounds) << c.flags;
        EXPECT_EQ(GetTrackedSound(rope->soundSlot, nullptr, nullptr), c.sounds);
        // The creak is the sound system's tracked sound: its start filed for the request consumer.
        bool filed = false;
        for (int id = 1; id <= kSoundRequests; ++id)
            filed |= SoundRequestState(id) == RequestInUse && GetSoundRequest(id)->kind == kRequestTrackedStart &&
                     GetSoundRequest(id)->id == rope->soundSlot;
        EXPECT_EQ(filed ? 1 : 0, c.sounds) << c.flags;
    }
    // A creak with a time limit stops when it runs out and the record's sound flag goes.
    QenRope* rope = *g_QenLinkSystem.ropes.At(0);
    rope->soundTimer = 0.5f;
    g_QenLinkSystem.UpdateRopes(0.3f);
    EXPECT_GE(rope->soundSlot, 0);
    g_QenLinkSystem.UpdateRopes(0.3f);
    EXPECT_EQ(rope->soundSlot, -1);
    EXPECT_FALSE(GetLinkRecord(map.get(), rope->recordIndex)->flags & kLinkOption800);
}

TEST_F(Ropes, TooFewBodiesLeaveNothingInTheWorld) {
    const int bodies = WorldBodies();
    for (uint32_t flags : {0u, kLinkOption200}) {
        ZWConstraint* l = Rope(1, flags);
        EXPECT_EQ(Built(l), nullptr);
        EXPECT_EQ(WorldBodies(), bodies) << flags;
        EXPECT_EQ(WorldConstraints(), 0);
    }
    // Zero links build nothing.
    EXPECT_EQ(Built(Rope(0, 0)), nullptr);
    EXPECT_EQ(WorldBodies(), bodies);
}

TEST_F(Ropes, DeactivationAndTheChainLeavingTheWorldDestroyTheRope) {
    const int bodies = WorldBodies();
    ZWConstraint* l = Rope(6, kLinkOption100);
    QenRope* rope = Built(l);
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(WorldBodies(), bodies + 7);
    // A link body taken away: the chain leaves, the rope breaks and goes at the end of the step.
    PhysRigidBody* taken = rope->bodies[2];
    taken->AddRef();
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->RemoveBody(taken);
    }
    EXPECT_TRUE(rope->broken && rope->chainRemoved);
    Step();
    EXPECT_TRUE(rope->destroyed);
    g_QenLinkSystem.UpdateRopes(0.0f);
    EXPECT_EQ(g_QenLinkSystem.ropes.Count(), 0);
    taken->Release();
    // The region goes and comes again: built again, and deactivated the world holds what it held.
    g_QenLinkSystem.QueueDeactivation(Index(l));
    Activate(l);
    ASSERT_EQ(g_QenLinkSystem.ropes.Count(), 1);
    g_QenLinkSystem.QueueDeactivation(Index(l));
    Process();
    EXPECT_EQ(g_QenLinkSystem.ropes.Count(), 0);
    EXPECT_EQ(WorldBodies(), bodies);
    EXPECT_EQ(WorldConstraints(), 0);
}

}  // namespace
