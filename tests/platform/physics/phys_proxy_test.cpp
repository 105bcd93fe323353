#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "platform/physics/phys_proxy.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kProxyDt = 1.0f / 30.0f;
constexpr float kRadius = 0.35f;
constexpr float kHeight = 1.8f;
constexpr float kKeep = 0.05f;
constexpr float kPhysProxyPi = 3.14159265f;

struct AllPoints : PhysCdPointCollector {
    void AddCdPoint(const PhysCdPoint& p) override { points.push_back(p); }
    std::vector<PhysCdPoint> points;
};

// Counts what a proxy tells its listeners; object interactions can be given a fixed answer.
struct Recorder : PhysCharacterProxyListener {
    void ContactPointAdded(const PhysProxyContact& c) override { added.push_back(c); }
    void ContactPointRemoved(const PhysProxyContact& c) override { removed.push_back(c); }
    void CharacterInteraction(PhysCharacterProxy*, PhysCharacterProxy* other, const PhysProxyContact&) override {
        others.push_back(other);
    }
    void ObjectInteraction(PhysCharacterProxy*, const PhysObjectInteractionInput& in, PhysObjectInteractionOutput& out) override {
        if (zeroImpulse) out.impulse = MakeVec3(0, 0, 0);
        impulses.push_back(Vec3Length(out.impulse));
        inputs.push_back(in);
    }
    int Count(const std::vector<PhysProxyContact>& v, const PhysRigidBody* body) const {
        int n = 0;
        for (const PhysProxyContact& c : v) n += c.sides[1].body == body;
        return n;
    }
    std::vector<PhysProxyContact> added, removed;
    std::vector<PhysCharacterProxy*> others;
    std::vector<float> impulses;
    std::vector<PhysObjectInteractionInput> inputs;
    bool zeroImpulse = false;
};

class PhysProxy : public PhysTestWorld {
public:
    void SetUp() override {
        PhysTestWorld::SetUp();
        floor = Quad(MakeVec3(-20, -20, 0), MakeVec3(20, -20, 0), MakeVec3(-20, 20, 0), MakeVec3(20, 20, 0));
    }
    void TearDown() override {
        for (PhysCharacterProxy* p : proxies) p->Release();
        PhysTestWorld::TearDown();
        EXPECT_EQ(PhysLiveProxyCount(), 0);
    }
    // A fixed two-triangle mesh through four corners (a, b, c, d as a strip).
    PhysRigidBody* Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        const float v[] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z};
        const int32_t idx[] = {0, 1, 2, 3};
        const int32_t strips[] = {4};
        PhysMeshDesc m = {v, 4, idx, 4, strips, 1, 0.001f, 1};
        return Add(PhysCreateMesh(m), kPhysMotionFixed, MakeVec3(0, 0, 0));
    }
    PhysRigidBody* Wall(const Vec3& centre, const Vec3& half) {
        return Add(PhysCreateBox(half, 0.001f), kPhysMotionFixed, centre);
    }
    // A ramp rising along +x from x = 1 at the given angle, 4 m wide.
    void Ramp(float degrees) {
        float t = std::tan(degrees * kPhysProxyPi / 180.0f);
        Quad(MakeVec3(1, -2, 0), MakeVec3(4, -2, 3 * t), MakeVec3(1, 2, 0), MakeVec3(4, 2, 3 * t));
    }
    PhysCharacterProxy* Proxy(const Vec3& at, float recovery = 1.0f, float strength = 110.0f) {
        PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, kRadius), MakeVec3(0, 0, kHeight - kRadius), kRadius);
        PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(capsule, {at, PhysIdentityRotation()}, 2);
        capsule->Release();
        world->AddPhantom(phantom);
        PhysCharacterProxyDesc d;
        d.position = at;
        d.shapePhantom = phantom;
        d.keepDistance = kKeep;
        d.characterStrength = strength;
        d.maxSlope = 70.0f * kPhysProxyPi / 180.0f;
        d.penetrationRecoverySpeed = recovery;
        d.staticFriction = 0.0f;
        PhysCharacterProxy* p = PhysCharacterProxy::Create(d);
        phantom->Release();
        proxies.push_back(p);
        return p;
    }
    // One game-like step: the wanted horizontal velocity, gravity while unsupported, then the world.
    void Step(PhysCharacterProxy* p, const Vec3& wanted, PhysCdPointCollector* casts = nullptr) {
        PhysSurfaceInfo s;
        p->CheckSupport(MakeVec3(0, 0, -1), s);
        float vz = s.state == kPhysSupportSupported ? 0.0f : p->GetLinearVelocity().z - 9.81f * kProxyDt;
        p->SetLinearVelocity(MakeVec3(wanted.x, wanted.y, vz));
        AllPoints start, cast;
        EXPECT_EQ(p->Integrate({0, kProxyDt, kProxyDt, 1 / kProxyDt}, world->GetGravity(), start, casts ? *casts : cast), 1);
    }
    void Walk(const std::vector<PhysCharacterProxy*>& ps, const std::vector<Vec3>& wanted, int steps) {
        for (int i = 0; i < steps; ++i) {
            for (size_t k = 0; k < ps.size(); ++k) Step(ps[k], wanted[k]);
            world->Step(kProxyDt);
        }
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Step(kProxyDt);
    }
    int Support(PhysCharacterProxy* p) {
        PhysSurfaceInfo s;
        p->CheckSupport(MakeVec3(0, 0, -1), s);
        return s.state;
    }
    PhysRigidBody* floor = nullptr;
    std::vector<PhysCharacterProxy*> proxies;
};

TEST_F(PhysProxy, WalksSlidesClimbsStopsAndRecoversAsTheSceneAllows) {
    const float ramp30 = std::tan(30.0f * kPhysProxyPi / 180.0f);
    // Height of the feet over a 30 degree slope at x, the capsule kept kKeep off it.
    // Where the lower sphere of a proxy on the floor keeps kKeep off an 80 degree slope starting at x = 1.
    const float a80 = 80.0f * kPhysProxyPi / 180.0f;
    const float steep80 = 1.0f - (kRadius + kKeep) * (1.0f - std::cos(a80)) / std::sin(a80);
    auto onRamp = [&](float x) { return (x - 1.0f) * ramp30 + (kRadius + kKeep) / std::cos(30.0f * kPhysProxyPi / 180.0f) - kRadius; };
    struct Case {
        const char* name;
        std::function<void(PhysProxy&)> scene;
        Vec3 start;
        Vec3 wanted;
        int steps;
        Vec3 expected;
        float tolerance;
        int support;
    };
    const Case cases[] = {
        {"standing still", [](PhysProxy&) {}, MakeVec3(0, 0, kKeep), MakeVec3(0, 0, 0), 30, MakeVec3(0, 0, kKeep), 0.005f,
         kPhysSupportSupported},
        {"falling onto the floor", [](PhysProxy&) {}, MakeVec3(0, 0, 0.5f), MakeVec3(0, 0, 0), 30, MakeVec3(0, 0, kKeep),
         0.005f, kPhysSupportSupported},
        // The wall's face is at x = 1.5: the x part stops at the kept distance, the y part goes on.
        {"sliding along a wall", [](PhysProxy& t) { t.Wall(MakeVec3(2, 0, 2), MakeVec3(0.5f, 10, 2)); },
         MakeVec3(0, 0, kKeep), MakeVec3(2, 1, 0), 30, MakeVec3(1.5f - kRadius - kKeep, 1.0f, kKeep), 0.01f,
         kPhysSupportSupported},
        {"stopping in a corner",
         [](PhysProxy& t) {
             t.Wall(MakeVec3(2, 0, 2), MakeVec3(0.5f, 10, 2));
             t.Wall(MakeVec3(0, 2, 2), MakeVec3(10, 0.5f, 2));
         },
         MakeVec3(0, 0, kKeep), MakeVec3(2, 2, 0), 45, MakeVec3(1.5f - kRadius - kKeep, 1.5f - kRadius - kKeep, kKeep),
         0.01f, kPhysSupportSupported},
        // On the slope the wanted velocity loses its part into the plane: 1.5 m/s along x, rising.
        {"climbing a 30 degree ramp", [](PhysProxy& t) { t.Ramp(30); }, MakeVec3(0, 0, kKeep), MakeVec3(2, 0, 0), 45,
         MakeVec3(2.474f, 0, onRamp(2.474f)), 0.01f, kPhysSupportSupported},
        // Steeper than the slope limit: a wall to a proxy on the floor, touched by the lower sphere.
        {"stopped by an 80 degree ramp", [](PhysProxy& t) { t.Ramp(80); }, MakeVec3(0, 0, kKeep), MakeVec3(2, 0, 0), 30,
         MakeVec3(steep80, 0, kKeep), 0.005f, kPhysSupportSupported},
        // Started 0.1 deep in the wall's face at x = 1.5: out at 1 m/s, then resting where it left it.
        {"recovering from penetration, two steps", [](PhysProxy& t) { t.Wall(MakeVec3(2, 0, 2), MakeVec3(0.5f, 10, 2)); },
         MakeVec3(1.25f, 0, kKeep), MakeVec3(0, 0, 0), 2, MakeVec3(1.25f - 2 * kProxyDt, 0, kKeep), 0.003f,
         kPhysSupportSupported},
        {"recovering from penetration, ten steps", [](PhysProxy& t) { t.Wall(MakeVec3(2, 0, 2), MakeVec3(0.5f, 10, 2)); },
         MakeVec3(1.25f, 0, kKeep), MakeVec3(0, 0, 0), 10, MakeVec3(1.15f, 0, kKeep), 0.003f, kPhysSupportSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        proxies.clear();
        SetUp();
        c.scene(*this);
        PhysCharacterProxy* p = Proxy(c.start);
        Walk({p}, {c.wanted}, c.steps);
        Vec3 at = p->GetPosition();
        EXPECT_NEAR(at.x, c.expected.x, c.tolerance);
        EXPECT_NEAR(at.y, c.expected.y, c.tolerance);
        EXPECT_NEAR(at.z, c.expected.z, c.tolerance);
        EXPECT_EQ(Support(p), c.support);
        EXPECT_EQ(p->GetLinearVelocity().w, 0.0f);
    }
}

TEST_F(PhysProxy, StandingOnASteepRampSlidesDownIt) {
    // A 75 degree slope with the capsule's lower sphere kKeep off it and nothing else near.
    world->RemoveBody(floor);
    float a = 75.0f * kPhysProxyPi / 180.0f;
    Ramp(75);
    Vec3 n = MakeVec3(-std::sin(a), 0, std::cos(a));
    // The sphere centre over the slope's point at x = 1.5.
    Vec3 on = MakeVec3(1.5f, 0, 0.5f * std::tan(a));
    Vec3 centre = Vec3Add(on, Vec3Scale(n, kRadius + kKeep));
    PhysCharacterProxy* p = Proxy(MakeVec3(centre.x, centre.y, centre.z - kRadius));
    PhysSurfaceInfo s;
    p->CheckSupport(MakeVec3(0, 0, -1), s);
    EXPECT_EQ(s.state, kPhysSupportSliding);
    float z0 = p->GetPosition().z;
    Walk({p}, {MakeVec3(0, 0, 0)}, 10);
    // Down the slope: lower and further from it on x, the same distance off the plane.
    EXPECT_LT(p->GetPosition().z, z0 - 0.3f);
    EXPECT_LT(p->GetPosition().x, centre.x);
}

// A step's edge met by two pieces, 1 cm apart in height, with no floor under the proxy (it treads deep water): its
// lower sphere rests on both corners, and their planes lie about a degree apart, so the solver takes them as one.
// Sliding along the lower piece's plane runs into the higher one's; solved so, each cast of the step stopped where
// it began and the proxy stood against the edge for good. Either order of the pieces, it goes up onto the step.
TEST_F(PhysProxy, ClimbsAStepWhoseEdgeTwoPiecesMeetAFewDegreesApart) {
    for (const bool higherFirst : {false, true}) {
        SCOPED_TRACE(higherFirst ? "the higher piece first" : "the lower piece first");
        TearDown();
        proxies.clear();
        SetUp();
        world->RemoveBody(floor);
        const float tops[2] = {higherFirst ? 0.21f : 0.2f, higherFirst ? 0.2f : 0.21f};
        for (float top : tops) Wall(MakeVec3(2.5f, 0, top - 1.0f), MakeVec3(1.5f, 2, 1.0f));
        // The sphere's centre kRadius from the higher corner (1, 0.21), a little over it from the lower one.
        const float rise = kRadius + kKeep - 0.21f;
        PhysCharacterProxy* p = Proxy(MakeVec3(1.0f - std::sqrt(kRadius * kRadius - rise * rise), 0, kKeep));
        Walk({p}, {MakeVec3(2, 0, 0)}, 15);
        EXPECT_GT(p->GetPosition().x, 1.5f);
        // On the step, within the kept gap of its top.
        EXPECT_GT(p->GetPosition().z, 0.21f);
        EXPECT_LT(p->GetPosition().z, 0.21f + kKeep + 0.005f);
        EXPECT_EQ(Support(p), kPhysSupportSupported);
    }
}

// Two faces cut 0.1 into the capsule from nearly opposite sides (a wedge opening along +y, its faces 10 degrees off
// parallel): leaving both at once would need 1 / sin 5 = 11.5 m/s along the wedge. Squeezed so, the proxy moves no
// faster than the faces' pushes together (the recovery speed of each, 1 m/s), nor through the wall across the
// wedge's mouth 0.6 beyond.
TEST_F(PhysProxy, SqueezedFromOppositeSidesItIsNotShotOutAlongTheGap) {
    const float a = 5.0f * kPhysProxyPi / 180.0f, s = std::sin(a), c = std::cos(a);
    const float z0 = -1.0f, z1 = 3.0f;
    // Face A through (0.25, 0) along (s, c), facing the proxy (-c, s); face B its mirror through (-0.25, 0).
    Quad(MakeVec3(0.25f - 2 * s, -2 * c, z0), MakeVec3(0.25f + 2 * s, 2 * c, z0), MakeVec3(0.25f - 2 * s, -2 * c, z1),
         MakeVec3(0.25f + 2 * s, 2 * c, z1));
    Quad(MakeVec3(-0.25f + 2 * s, -2 * c, z0), MakeVec3(-0.25f - 2 * s, 2 * c, z0), MakeVec3(-0.25f + 2 * s, -2 * c, z1),
         MakeVec3(-0.25f - 2 * s, 2 * c, z1));
    PhysRigidBody* across = Wall(MakeVec3(0, 0.95f + 0.05f, 1), MakeVec3(2, 0.05f, 2));
    PhysCharacterProxy* p = Proxy(MakeVec3(0, 0, kKeep));
    AllPoints start, cast;
    p->SetLinearVelocity(MakeVec3(0, 0, 0));
    ASSERT_EQ(p->Integrate({0, kProxyDt, kProxyDt, 1 / kProxyDt}, world->GetGravity(), start, cast), 1);
    EXPECT_LE(Vec3Length(p->GetLinearVelocity()), 2.0f + 1e-3f);
    EXPECT_LE(std::fabs(p->GetPosition().y), 2.0f * kProxyDt + 1e-3f);
    for (int i = 0; i < 30; ++i) Step(p, MakeVec3(0, 0, 0));
    EXPECT_LT(p->GetPosition().y, 0.95f - kRadius) << "short of the wall across the mouth";
    (void)across;
}

TEST_F(PhysProxy, ManifoldNamesTheMeshTriangleUnderfoot) {
    PhysCharacterProxy* p = Proxy(MakeVec3(5, 5, kKeep));
    Walk({p}, {MakeVec3(0, 0, 0)}, 1);
    ASSERT_EQ(p->Manifold().size(), 1u);
    const PhysProxyContact& c = p->Manifold()[0];
    EXPECT_EQ(c.sides[0].phantom, p->ShapePhantom());
    EXPECT_EQ(c.sides[1].body, floor);
    EXPECT_EQ(c.sides[1].shapeKey, 1);  // (5, 5) lies in the strip's second triangle
    EXPECT_NEAR(c.normal.z, 1.0f, 1e-3f);
    EXPECT_NEAR(c.distance, kKeep, 2e-3f);
}

TEST_F(PhysProxy, CollectorsGetStartPointsAndCastHitsWithTheirTime) {
    PhysRigidBody* wall = Wall(MakeVec3(2, 0, 2), MakeVec3(0.5f, 10, 2));
    PhysCharacterProxy* p = Proxy(MakeVec3(0, 0, kKeep));
    // 1.5 m wanted in one step towards a face 1.1 m beyond the kept distance: the proxy closes the
    // gap over the step and meets the face at its end.
    p->SetLinearVelocity(MakeVec3(1.5f / kProxyDt, 0, 0));
    AllPoints start, cast;
    ASSERT_EQ(p->Integrate({0, kProxyDt, kProxyDt, 1 / kProxyDt}, world->GetGravity(), start, cast), 1);
    ASSERT_EQ(start.points.size(), 2u);  // both floor triangles meet the capsule's foot
    EXPECT_EQ(start.points[0].body, floor);
    ASSERT_EQ(cast.points.size(), 1u);
    EXPECT_EQ(cast.points[0].body, wall);
    EXPECT_NEAR(cast.points[0].distance, 1.0f, 0.01f);
    EXPECT_NEAR(cast.points[0].normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(p->GetPosition().x, 1.5f - kRadius - kKeep, 0.005f);
    EXPECT_NEAR(p->GetLinearVelocity().x, 0.0f, 1e-3f);
}

TEST_F(PhysProxy, RefusesBadStepsAndKeepsWorking) {
    PhysCharacterProxy* p = Proxy(MakeVec3(0, 0, kKeep));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        PhysStepInfo step;
        Vec3 velocity;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, MakeVec3(1, 0, 0)},
        {{0, -kProxyDt, -kProxyDt, -1 / kProxyDt}, MakeVec3(1, 0, 0)},
        {{0, kProxyDt, kProxyDt, 1 / kProxyDt}, MakeVec3(nan, 0, 0)},
        {{0, kProxyDt, kProxyDt, 1 / kProxyDt}, MakeVec3(0, inf, 0)},
        {{0, nan, nan, nan}, MakeVec3(1, 0, 0)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        p->SetLinearVelocity(c.velocity);
        AllPoints start, cast;
        EXPECT_EQ(p->Integrate(c.step, world->GetGravity(), start, cast), 0);
        EXPECT_EQ(p->RefusedIntegrations(), ++n);
        EXPECT_NEAR(p->GetPosition().x, 0.0f, 1e-6f);
        EXPECT_NEAR(p->GetPosition().z, kKeep, 1e-6f);
    }
    p->SetPosition(MakeVec3(nan, 0, 0));
    EXPECT_NEAR(p->GetPosition().x, 0.0f, 1e-6f);
    Walk({p}, {MakeVec3(1, 0, 0)}, 30);
    EXPECT_NEAR(p->GetPosition().x, 1.0f, 0.01f);
    EXPECT_EQ(p->RefusedIntegrations(), n);
}

TEST_F(PhysProxy, PushesADynamicBoxWithinItsStrength) {
    PhysRigidBody* box = Add(PhysCreateBox(MakeVec3(0.4f, 0.4f, 0.4f), 0.001f), kPhysMotionBoxInertia,
                             MakeVec3(1.5f, 0, 0.4f), 10.0f);
    Steps(30);
    PhysCharacterProxy* p = Proxy(MakeVec3(0, 0, kKeep), 1.0f, 110.0f);
    Recorder r;
    p->AddListener(&r);
    float x0 = box->GetPosition().x;
    Walk({p}, {MakeVec3(2, 0, 0)}, 60);
    ASSERT_FALSE(r.impulses.empty());
    for (float j : r.impulses) EXPECT_LE(j, 110.0f * kProxyDt + 1e-4f);
    EXPECT_EQ(r.inputs[0].body, box);
    EXPECT_FLOAT_EQ(r.inputs[0].bodyMass, 10.0f);
    EXPECT_GT(box->GetPosition().x, x0 + 0.2f);
    EXPECT_GT(p->GetPosition().x, 0.5f);
}

TEST_F(PhysProxy, ListenersHearContactsAndInteractions) {
    // Walking into a fixed box and away: one added and one removed report for it, whole-shape key.
    {
        PhysRigidBody* wall = Wall(MakeVec3(2, 0, 1), MakeVec3(0.5f, 0.5f, 1));
        PhysCharacterProxy* p = Proxy(MakeVec3(0, 0, kKeep));
        Recorder r;
        p->AddListener(&r);
        Walk({p}, {MakeVec3(2, 0, 0)}, 30);
        Walk({p}, {MakeVec3(-2, 0, 0)}, 30);
        EXPECT_EQ(r.Count(r.added, wall), 1);
        EXPECT_EQ(r.Count(r.removed, wall), 1);
        for (const PhysProxyContact& c : r.added) {
            if (c.sides[1].body == wall) {
                EXPECT_EQ(c.sides[1].shapeKey, -1);
            }
        }
        p->RemoveListener(&r);
        world->RemoveBody(wall);
    }
    // A touched body taken out of the world stays whole until its removal is reported.
    {
        PhysRigidBody* wall = Wall(MakeVec3(2, 3, 1), MakeVec3(0.5f, 0.5f, 1));
        PhysCharacterProxy* p = Proxy(MakeVec3(0, 3, kKeep));
        Recorder r;
        p->AddListener(&r);
        Walk({p}, {MakeVec3(2, 0, 0)}, 30);
        ASSERT_EQ(r.Count(r.added, wall), 1);
        int live = PhysLiveBodyCount();
        world->RemoveBody(wall);
        EXPECT_EQ(PhysLiveBodyCount(), live);
        Walk({p}, {MakeVec3(0, 0, 0)}, 1);
        ASSERT_EQ(r.Count(r.removed, wall), 1);
        EXPECT_EQ(PhysLiveBodyCount(), live - 1);
        p->RemoveListener(&r);
    }
    // An object interaction that zeroes the impulse leaves the box where it was.
    {
        PhysRigidBody* box = Add(PhysCreateBox(MakeVec3(0.4f, 0.4f, 0.4f), 0.001f), kPhysMotionBoxInertia,
                                 MakeVec3(1.5f, 5, 0.4f), 10.0f);
        Steps(30);
        PhysCharacterProxy* p = Proxy(MakeVec3(0, 5, kKeep));
        Recorder r;
        r.zeroImpulse = true;
        p->AddListener(&r);
        Vec3 before = box->GetPosition();
        Walk({p}, {MakeVec3(2, 0, 0)}, 45);
        EXPECT_FALSE(r.impulses.empty());
        EXPECT_NEAR(box->GetPosition().x, before.x, 5e-3f);
        EXPECT_LT(p->GetPosition().x, 1.1f - kRadius);
    }
    // Two proxies walking into each other: both sides report the other.
    {
        PhysCharacterProxy* a = Proxy(MakeVec3(0, -5, kKeep));
        PhysCharacterProxy* b = Proxy(MakeVec3(2, -5, kKeep));
        Recorder ra, rb;
        a->AddListener(&ra);
        b->AddListener(&rb);
        Walk({a, b}, {MakeVec3(1, 0, 0), MakeVec3(-1, 0, 0)}, 30);
        ASSERT_FALSE(ra.others.empty());
        ASSERT_FALSE(rb.others.empty());
        EXPECT_EQ(ra.others[0], b);
        EXPECT_EQ(rb.others[0], a);
        // They stop apart: the capsules never pass through each other.
        EXPECT_GT(b->GetPosition().x - a->GetPosition().x, 2 * kRadius - 0.01f);
    }
}

// Other proxies are met while both are in the world as proxies, wherever their phantoms were put.
TEST_F(PhysProxy, MeetsOtherProxiesOnlyWhileTheyAreProxiesInTheWorld) {
    PhysCharacterProxy* top = Proxy(MakeVec3(10, 10, kHeight + 2 * kKeep));
    PhysCharacterProxy* under = Proxy(MakeVec3(-10, -10, kKeep));
    PhysSimpleShapePhantom* phantom = under->ShapePhantom();
    auto supportedBy = [&]() {
        PhysSurfaceInfo s;
        top->CheckSupport(MakeVec3(0, 0, -1), s);
        return s.state == kPhysSupportSupported && s.supportMotion == kPhysMotionKeyframed;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool supported;
    } cases[] = {
        {"far away", [] {}, false},
        {"phantom put under it", [&] { phantom->SetTransform({MakeVec3(10, 10, kKeep), PhysIdentityRotation()}); }, true},
        {"phantom out of the world", [&] { phantom->AddRef(), world->RemovePhantom(phantom); }, false},
        {"phantom back in the world", [&] { world->AddPhantom(phantom), phantom->Release(); }, true},
        {"moved away by its proxy", [&] { under->SetPosition(MakeVec3(-10, 10, kKeep)); }, false},
        {"moved back by its proxy", [&] { under->SetPosition(MakeVec3(10, 10, kKeep)); }, true},
        {"proxy gone, phantom left in the world",
         [&] {
             phantom->AddRef();
             proxies.erase(std::find(proxies.begin(), proxies.end(), under));
             under->Release();
         },
         false},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(supportedBy(), c.supported) << c.what;
    }
    world->RemovePhantom(phantom);
    phantom->Release();
}

// A crowd walking into one spot: every proxy meets its neighbours, so no two capsules end up inside
// each other however many others there are.
TEST_F(PhysProxy, ACrowdKeepsItsCapsulesApart) {
    std::vector<PhysCharacterProxy*> crowd;
    std::vector<Vec3> wanted;
    for (int i = 0; i < 24; ++i) {
        float a = 2 * kPi * float(i) / 24.0f, r = 3.0f + 0.7f * float(i % 3);
        crowd.push_back(Proxy(MakeVec3(r * std::cos(a), r * std::sin(a), kKeep)));
        wanted.push_back(MakeVec3(-1.5f * std::cos(a), -1.5f * std::sin(a), 0));
    }
    Walk(crowd, wanted, 90);
    float closest = 1e9f;
    for (size_t i = 0; i < crowd.size(); ++i)
        for (size_t j = i + 1; j < crowd.size(); ++j) {
            Vec3 d = Vec3Sub(crowd[i]->GetPosition(), crowd[j]->GetPosition());
            closest = std::min(closest, std::sqrt(d.x * d.x + d.y * d.y));
        }
    EXPECT_GT(closest, 2 * kRadius - 0.02f);
    // They pressed together: the middle is full.
    float nearest = 1e9f;
    for (PhysCharacterProxy* p : crowd) nearest = std::min(nearest, Vec3Length(MakeVec3(p->GetPosition().x, p->GetPosition().y, 0)));
    EXPECT_LT(nearest, 1.5f);
}

// Support checks are readers: several threads checking a crowd pressed together (each check meets the other
// proxies' capsules and the floor) see what one thread sees.
TEST_F(PhysProxy, ReadersOnSeveralThreadsSeeWhatOneThreadSees) {
    std::vector<PhysCharacterProxy*> crowd;
    std::vector<Vec3> wanted;
    for (int i = 0; i < 16; ++i) {
        float a = 2 * kPi * float(i) / 16.0f, r = 1.6f + 0.5f * float(i % 2);
        crowd.push_back(Proxy(MakeVec3(r * std::cos(a), r * std::sin(a), kKeep)));
        wanted.push_back(MakeVec3(-1.5f * std::cos(a), -1.5f * std::sin(a), 0));
    }
    Walk(crowd, wanted, 40);
    struct Seen {
        PhysSurfaceInfo surface;
        Vec3 position;
        bool operator==(const Seen& o) const {
            return surface.state == o.surface.state && surface.supportMotion == o.surface.supportMotion &&
                   std::memcmp(&surface.normal, &o.surface.normal, 12) == 0 &&
                   std::memcmp(&surface.velocity, &o.surface.velocity, 12) == 0 &&
                   std::memcmp(&position, &o.position, 12) == 0;
        }
    };
    const auto look = [&](PhysCharacterProxy* p) {
        Seen s;
        p->CheckSupport(MakeVec3(0, 0, -1), s.surface);
        s.position = p->GetPosition();
        return s;
    };
    std::vector<Seen> alone;
    for (PhysCharacterProxy* p : crowd) alone.push_back(look(p));
    int touching = 0;
    for (PhysCharacterProxy* p : crowd) {
        for (const PhysProxyContact& c : p->Manifold()) touching += c.sides[1].phantom != nullptr;
    }
    ASSERT_GT(touching, 0) << "the crowd must press together for the checks to meet other proxies";
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round)
                for (size_t i = 0; i < crowd.size(); ++i) {
                    const size_t k = (i + size_t(t) * 5) % crowd.size();
                    mismatches[size_t(t)] += look(crowd[k]) == alone[k] ? 0 : 1;
                }
        });
    for (std::thread& r : readers) r.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "reader " << t;
}

}  // namespace
