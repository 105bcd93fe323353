#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/physics/phys_phantoms.h"
#include "tests/platform/physics/phys_kit_fixture.h"

namespace {

TEST_F(PhysKit, DroppedBoxComesToRestOnTheFloor) {
    Floor();
    PhysRigidBody* box = Add(PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.001f), kPhysMotionBoxInertia, MakeVec3(0, 0, 3));
    Steps(150);
    EXPECT_NEAR(box->GetPosition().z, 0.5f, 0.02f);
    EXPECT_LT(Vec3Length(box->GetLinearVelocity()), 0.05f);
}

TEST_F(PhysKit, StackOfBoxesSettlesWithoutSinking) {
    Floor();
    std::vector<PhysRigidBody*> stack;
    for (int i = 0; i < 5; ++i)
        stack.push_back(Add(PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.001f), kPhysMotionBoxInertia,
                            MakeVec3(0, 0, 0.5f + 1.0f * float(i) + 0.01f * float(i)), 0, 10.0f));
    Steps(240);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(stack[size_t(i)]->GetPosition().z, 0.5f + float(i), 0.06f) << "box " << i;
        EXPECT_NEAR(stack[size_t(i)]->GetPosition().x, 0.0f, 0.1f) << "box " << i;
    }
}

TEST_F(PhysKit, RayAndShapeCastsMatchAnalyticAnswers) {
    Add(PhysCreateSphere(1.0f), kPhysMotionFixed, MakeVec3(0, 0, 0));
    Add(PhysCreateBox(MakeVec3(1, 2, 3), 0.001f), kPhysMotionFixed, MakeVec3(10, 0, 0));
    Add(PhysCreateCapsule(MakeVec3(0, 0, -1), MakeVec3(0, 0, 1), 0.5f), kPhysMotionFixed, MakeVec3(20, 0, 0));
    const float quad[] = {-5, -5, 0, 5, -5, 0, -5, 5, 0, 5, 5, 0};
    const int32_t idx[] = {0, 1, 2, 3};
    const int32_t strips[] = {4};
    PhysMeshDesc m = {quad, 4, idx, 4, strips, 1, 0.001f, 1};
    Add(PhysCreateMesh(m), kPhysMotionFixed, MakeVec3(30, 0, 0));

    struct RayCase {
        Vec3 from, to;
        float fraction;
        Vec3 normal;
    } rays[] = {
        {MakeVec3(-5, 0, 0), MakeVec3(5, 0, 0), 0.4f, MakeVec3(-1, 0, 0)},      // sphere
        {MakeVec3(0, 0, 6), MakeVec3(0, 0, -4), 0.5f, MakeVec3(0, 0, 1)},       // sphere from above
        {MakeVec3(10, -10, 0), MakeVec3(10, 10, 0), 0.4f, MakeVec3(0, -1, 0)},  // box side
        {MakeVec3(10, 0, 8), MakeVec3(10, 0, -2), 0.5f, MakeVec3(0, 0, 1)},     // box top
        {MakeVec3(20, 0, 5), MakeVec3(20, 0, -5), 0.35f, MakeVec3(0, 0, 1)},    // capsule end
        {MakeVec3(15, 0, 0), MakeVec3(25, 0, 0), 0.45f, MakeVec3(-1, 0, 0)},    // capsule side
        {MakeVec3(31, 1, 3), MakeVec3(31, 1, -3), 0.5f, MakeVec3(0, 0, 1)},     // mesh from above
        {MakeVec3(31, 1, -3), MakeVec3(31, 1, 3), 0.5f, MakeVec3(0, 0, -1)},    // mesh from below
    };
    for (const RayCase& c : rays) {
        PhysClosestRayCollector closest;
        world->CastRay(PhysRayInput{c.from, c.to, 0}, closest);
        ASSERT_TRUE(closest.HasHit()) << c.from.x << " " << c.from.z;
        EXPECT_NEAR(closest.Hit().fraction, c.fraction, 0.01f) << c.from.x << " " << c.from.z;
        EXPECT_GT(Vec3Dot(closest.Hit().normal, c.normal), 0.98f) << c.from.x << " " << c.from.z;
    }
    PhysClosestRayCollector miss;
    EXPECT_EQ(world->CastRay(PhysRayInput{MakeVec3(0, 5, 5), MakeVec3(0, 5, -5), 0}, miss), 0);
    EXPECT_FALSE(miss.HasHit());

    // A ray through everything in a row sees every body once.
    PhysAllRayCollector all;
    world->CastRay(PhysRayInput{MakeVec3(-5, 0, 0.2f), MakeVec3(35, 0, 0.2f), 0}, all);
    all.SortByFraction();
    ASSERT_GE(all.HitCount(), 3);
    EXPECT_LT(all.HitAt(0).fraction, all.HitAt(1).fraction);

    struct CastCase {
        PhysShape* shape;
        Vec3 from, to;
        float fraction;
    } casts[] = {
        {PhysCreateSphere(0.5f), MakeVec3(-5, 0, 0), MakeVec3(5, 0, 0), 0.35f},
        {PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.001f), MakeVec3(31, 1, 3), MakeVec3(31, 1, -3), 2.5f / 6.0f},
        {PhysCreateSphere(0.25f), MakeVec3(10, -10, 0), MakeVec3(10, 10, 0), 7.75f / 20.0f},
    };
    for (CastCase& c : casts) {
        PhysCastHit hit;
        ASSERT_EQ(world->LinearCast(c.shape, PhysTransform{c.from, PhysIdentityRotation()}, c.to, 0, &hit), 1);
        EXPECT_NEAR(hit.fraction, c.fraction, 0.01f);
        c.shape->Release();
    }
}

TEST_F(PhysKit, GroupFilterDecidesByLayersAndSystemGroups) {
    PhysGroupFilter& f = *new PhysGroupFilter;
    f.DisableCollisionsBetween(1, 1);
    f.DisableCollisionsUsingBitfield(1u << 3, (1u << 4) | (1u << 5));
    EXPECT_FALSE(f.IsCollisionEnabled(1, 1));
    EXPECT_TRUE(f.IsCollisionEnabled(1, 2));
    EXPECT_FALSE(f.IsCollisionEnabled(5, 3));
    EXPECT_TRUE(f.IsCollisionEnabled(6, 3));
    f.EnableCollisionsBetween(3, 5);
    EXPECT_TRUE(f.IsCollisionEnabled(3, 5));
    // Same system group, ids 0: never; different ids with a don't-collide-with match: never.
    uint32_t a = PhysGroupFilter::CalcFilterInfo(2, 7), b = PhysGroupFilter::CalcFilterInfo(2, 7);
    EXPECT_FALSE(f.IsCollisionEnabled(a, b));
    uint32_t c = PhysGroupFilter::CalcFilterInfo(2, 7, 1, 2), d = PhysGroupFilter::CalcFilterInfo(2, 7, 3, 4);
    EXPECT_TRUE(f.IsCollisionEnabled(c, d));
    uint32_t e = PhysGroupFilter::CalcFilterInfo(2, 7, 2, 0);
    EXPECT_FALSE(f.IsCollisionEnabled(c, e));
    EXPECT_TRUE(f.IsCollisionEnabled(PhysGroupFilter::CalcFilterInfo(2, 7), PhysGroupFilter::CalcFilterInfo(2, 8)));
    f.AddRef();
    EXPECT_EQ(f.Release(), 1);
    EXPECT_EQ(f.Release(), 0);
}

TEST_F(PhysKit, FilteredLayersPassThroughEachOtherAndRaysSkipThem) {
    filter->DisableCollisionsBetween(1, 3);
    Floor(1);
    PhysRigidBody* through = Add(PhysCreateSphere(0.3f), kPhysMotionSphereInertia, MakeVec3(-2, 0, 1), 3);
    PhysRigidBody* rests = Add(PhysCreateSphere(0.3f), kPhysMotionSphereInertia, MakeVec3(2, 0, 1), 2);
    Steps(60);
    EXPECT_LT(through->GetPosition().z, -1.0f);
    EXPECT_NEAR(rests->GetPosition().z, 0.3f, 0.03f);
    PhysClosestRayCollector ray;
    world->CastRay(PhysRayInput{MakeVec3(5, 5, 5), MakeVec3(5, 5, -5), 3}, ray);
    EXPECT_FALSE(ray.HasHit());
    world->CastRay(PhysRayInput{MakeVec3(5, 5, 5), MakeVec3(5, 5, -5), 2}, ray);
    EXPECT_TRUE(ray.HasHit());
}

struct CountingVolume : PhysPhantomCallback {
    int enters = 0, leaves = 0;
    PhysRigidBody* last = nullptr;
    void PhantomEnter(PhysRigidBody*, PhysRigidBody* other) override { ++enters, last = other; }
    void PhantomLeave(PhysRigidBody*, PhysRigidBody*) override { ++leaves; }
};

TEST_F(PhysKit, PhantomVolumeReportsEachEnterAndLeaveOnce) {
    CountingVolume counter;
    PhysShape* box = PhysCreateBox(MakeVec3(1, 1, 1), 0.01f);
    PhysShape* volume = PhysCreatePhantomVolume(box, &counter);
    box->Release();
    Add(volume, kPhysMotionFixed, MakeVec3(0, 0, 5));
    PhysRigidBody* ball = Add(PhysCreateSphere(0.2f), kPhysMotionSphereInertia, MakeVec3(0, 0, 8));
    Steps(90);  // falls through the volume without touching it
    EXPECT_EQ(counter.enters, 1);
    EXPECT_EQ(counter.leaves, 1);
    EXPECT_EQ(counter.last, ball);
    EXPECT_LT(ball->GetPosition().z, 3.0f);
    // A body removed while inside leaves at once.
    PhysRigidBody* second = Add(PhysCreateSphere(0.2f), kPhysMotionKeyframed, MakeVec3(0, 0, 5));
    Steps(1);
    EXPECT_EQ(counter.enters, 2);
    world->RemoveBody(second);
    EXPECT_EQ(counter.leaves, 2);
}

struct ContactCounter : PhysContactListener {
    int count = 0;
    float velocity = 0.0f;
    void ContactPointAdded(const PhysContactEvent& e) override { ++count, velocity = e.separatingVelocity; }
};

struct EntityCounter : PhysEntityListener {
    int removed = 0, deleted = 0;
    void EntityRemoved(PhysRigidBody*) override { ++removed; }
    void EntityDeleted(PhysRigidBody*) override { ++deleted; }
};

TEST_F(PhysKit, ContactAndEntityListenersHearOncePerEvent) {
    Floor();
    ContactCounter contacts;
    EntityCounter entities;
    PhysRigidBody* box = Add(PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.001f), kPhysMotionBoxInertia, MakeVec3(0, 0, 2));
    box->AddContactListener(&contacts);
    box->AddEntityListener(&entities);
    Steps(90);
    EXPECT_EQ(contacts.count, 1);
    EXPECT_TRUE(std::isfinite(contacts.velocity));
    world->RemoveBody(box);
    EXPECT_EQ(entities.removed, 1);
    EXPECT_EQ(entities.deleted, 1);
}

TEST_F(PhysKit, SameInputsGiveTheSameTrajectory) {
    auto run = [](std::vector<float>& out) {
        PhysWorld* w = PhysWorld::Create(PhysWorldSettings());
        PhysBodyDesc floor;
        floor.shape = PhysCreateBox(MakeVec3(10, 10, 0.5f), 0.001f);
        floor.position = MakeVec3(0, 0, -0.5f);
        PhysRigidBody* f = PhysRigidBody::Create(floor);
        w->AddBody(f);
        std::vector<PhysRigidBody*> bodies;
        for (int i = 0; i < 6; ++i) {
            PhysBodyDesc d;
            d.shape = i % 2 ? PhysCreateSphere(0.3f) : PhysCreateBox(MakeVec3(0.3f, 0.2f, 0.4f), 0.001f);
            d.motion = kPhysMotionBoxInertia;
            d.position = MakeVec3(0.1f * float(i), 0.05f * float(i), 1.0f + 0.7f * float(i));
            d.rotation = Vec4{0.1f, 0.2f, 0.0f, 0.97f};
            PhysRigidBody* b = PhysRigidBody::Create(d);
            w->AddBody(b);
            bodies.push_back(b);
            d.shape->Release();
        }
        for (int s = 0; s < 120; ++s) {
            w->Step(kDt);
            for (PhysRigidBody* b : bodies) {
                Vec3 p = b->GetPosition();
                out.insert(out.end(), {p.x, p.y, p.z});
            }
        }
        for (PhysRigidBody* b : bodies) b->Release();
        f->Release();
        floor.shape->Release();
        PhysWorld::Destroy(w);
    };
    std::vector<float> a, b;
    run(a);
    run(b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

// The broad phase's trees take their shape from the order the bodies came in and the steps between; whatever
// depends on the order of a query's results (a proxy's planes, the first of equal hits) must not.
TEST_F(PhysKit, QueriesMeetBodiesInTheSameOrderWhateverOrderTheyCameIn) {
    // Nine bodies, and eighty (more than a query keeps without an allocation) along the ray.
    auto run = [](int kBodies, bool reversed, int stepsBetween) {
        std::vector<float> seen;  // the x of every body reported, query after query
        PhysWorld* w = PhysWorld::Create(PhysWorldSettings());
        std::vector<PhysRigidBody*> bodies;
        for (int k = 0; k < kBodies; ++k) {
            int i = reversed ? kBodies - 1 - k : k;
            PhysBodyDesc d;
            d.shape = PhysCreateBox(MakeVec3(0.4f, 0.4f, 0.4f), 0.001f);
            d.motion = i % 3 ? kPhysMotionFixed : kPhysMotionKeyframed;
            d.position = MakeVec3(float(i) * 0.9f, float(i % 2) * 0.3f, 0.0f);
            PhysRigidBody* b = PhysRigidBody::Create(d);
            d.shape->Release();
            w->AddBody(b);
            bodies.push_back(b);
            for (int s = 0; s < stepsBetween; ++s) w->Step(kDt);
        }
        PhysShape* probe = PhysCreateSphere(0.45f);
        PhysAllCdPointCollector points;
        w->GetClosestPoints(probe, {MakeVec3(3.5f, 0, 0), PhysIdentityRotation()}, 0, 5.0f, points);
        for (int i = 0; i < points.Count(); ++i) seen.push_back(points.At(i).body->GetPosition().x);
        PhysAllCastCollector casts;
        w->LinearCast(probe, {MakeVec3(3.5f, 0, 3), PhysIdentityRotation()}, MakeVec3(3.5f, 0, -3), 0, casts);
        PhysShape* wide = PhysCreateBox(MakeVec3(5, 1, 0.1f), 0.001f);
        w->LinearCast(wide, {MakeVec3(3.5f, 0, 3), PhysIdentityRotation()}, MakeVec3(3.5f, 0, -3), 0, casts);
        for (int i = 0; i < casts.Count(); ++i) seen.push_back(casts.At(i).body->GetPosition().x);
        PhysAllRayCollector rays;
        w->CastRay({MakeVec3(-2, 0.15f, 0), MakeVec3(float(kBodies), 0.15f, 0), 0}, rays);
        for (int i = 0; i < rays.HitCount(); ++i) seen.push_back(rays.HitAt(i).body->GetPosition().x);
        probe->Release();
        wide->Release();
        for (PhysRigidBody* b : bodies) b->Release();
        PhysWorld::Destroy(w);
        return seen;
    };
    for (int bodies : {9, 80}) {
        const std::vector<float> first = run(bodies, false, 0);
        EXPECT_GE(first.size(), size_t(bodies == 9 ? 27 : 64));
        for (auto [reversed, steps] : {std::pair{true, 0}, {false, 3}, {true, 7}})
            EXPECT_EQ(run(bodies, reversed, steps), first)
                << bodies << " bodies, " << (reversed ? "reversed" : "in order") << ", " << steps << " steps between";
    }
}

TEST_F(PhysKit, KeyframedBodyFollowsItsVelocityAndPushesDynamicBodies) {
    Floor();
    PhysRigidBody* pusher = Add(PhysCreateBox(MakeVec3(0.5f, 1, 0.5f), 0.001f), kPhysMotionKeyframed, MakeVec3(-3, 0, 0.5f));
    PhysRigidBody* crate = Add(PhysCreateBox(MakeVec3(0.4f, 0.4f, 0.4f), 0.001f), kPhysMotionBoxInertia, MakeVec3(0, 0, 0.4f));
    pusher->SetLinearVelocity(MakeVec3(1, 0, 0));
    Steps(120);
    EXPECT_NEAR(pusher->GetPosition().x, 1.0f, 0.01f);
    EXPECT_GT(crate->GetPosition().x, 1.3f);
    // The hard keyframe brings the body to the target in one step.
    PhysApplyHardKeyframe(pusher, MakeVec3(-5, 2, 0.5f), PhysIdentityRotation(), 30.0f);
    Steps(1);
    EXPECT_NEAR(pusher->GetPosition().x, -5.0f, 0.01f);
    EXPECT_NEAR(pusher->GetPosition().y, 2.0f, 0.01f);
}

TEST_F(PhysKit, ShapePhantomGivesClosestPointsOfWhatItTouches) {
    Floor();
    PhysShape* sphere = PhysCreateSphere(0.35f);
    PhysSimpleShapePhantom* probe = PhysSimpleShapePhantom::Create(sphere, PhysTransform{MakeVec3(0, 0, 0.3f), PhysIdentityRotation()}, 0);
    sphere->Release();
    world->AddPhantom(probe);
    Steps(1);
    PhysClosestCdPointCollector closest;
    EXPECT_GE(probe->GetClosestPoints(closest), 1);
    ASSERT_TRUE(closest.HasHit());
    EXPECT_NEAR(closest.Point().distance, -0.05f, 0.01f);
    EXPECT_GT(closest.Point().normal.z, 0.98f);
    probe->SetPosition(MakeVec3(0, 0, 5));
    Steps(1);
    PhysClosestCdPointCollector none;
    EXPECT_EQ(probe->GetClosestPoints(none), 0);
    world->RemovePhantom(probe);
    probe->Release();
}

TEST_F(PhysKit, BadShapesAreRefused) {
    PhysSetErrorReport(nullptr);
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, NAN, 0, 0};
    const int32_t fine[] = {0, 1, 2};
    const int32_t past[] = {0, 1, 7};
    const int32_t one[] = {3};
    const int32_t two[] = {2};
    struct Case {
        PhysMeshDesc d;
        const char* what;
    } cases[] = {
        {{v, 2, fine, 3, one, 1, 0, 0}, "two vertices"},
        {{v, 3, past, 3, one, 1, 0, 0}, "index past the vertices"},
        {{v, 3, fine, 3, two, 1, 0, 0}, "strip of two"},
        {{v, 4, fine, 2, one, 1, 0, 0}, "strip past the indices"},
        {{v, 3, fine, 3, one, 1, 0, 0}, "fine"},
    };
    for (const Case& c : cases) {
        PhysShape* s = PhysCreateMesh(c.d);
        EXPECT_EQ(s != nullptr, std::string(c.what) == "fine") << c.what;
        if (s) s->Release();
    }
    const float nanVerts[] = {0, 0, 0, 1, 0, 0, NAN, 1, 0};
    PhysMeshDesc bad = {nanVerts, 3, fine, 3, one, 1, 0, 0};
    EXPECT_EQ(PhysCreateMesh(bad), nullptr);
    EXPECT_EQ(PhysCreateSphere(-1.0f), nullptr);
    EXPECT_EQ(PhysCreateBox(MakeVec3(1, NAN, 1), 0.0f), nullptr);
    PhysSetErrorReport(nullptr);
}

}  // namespace
