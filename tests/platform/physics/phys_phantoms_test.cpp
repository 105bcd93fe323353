#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physics/phys_phantoms.h"
#include "tests/platform/physics/phys_kit_fixture.h"

namespace {

constexpr uint32_t kLayerWorld = 1;
constexpr uint32_t kLayerProxy = 2;
constexpr uint32_t kLayerParked = 20;

PhysTransform At(float x, float y, float z) { return PhysTransform{MakeVec3(x, y, z), PhysIdentityRotation()}; }

// The standing capsule and the crouch wedge of a character facing +y, in the phantom's frame.
PhysShape* StandingCapsule() { return PhysCreateCapsule(MakeVec3(0, 0.125f, 1.4f), MakeVec3(0, 0.125f, 0.45f), 0.4f); }

PhysShape* CrouchWedge() {
    const Vec3 d = MakeVec3(0, -1, 0), p = MakeVec3(-1, 0, 0);
    auto side = [&](float s, float h) { return MakeVec3(p.x * s, p.y * s, h); };
    const Vec3 points[] = {side(-0.16f, 0.9f),  side(0.16f, 0.9f),  side(-0.4f, 0.45f),           side(0.4f, 0.45f),
                           side(-0.2f, 0.05f),  side(0.2f, 0.05f),  MakeVec3(0.6f * d.x, 0.6f * d.y, 0.9f),
                           MakeVec3(0.6f * d.x, 0.6f * d.y, 0.05f)};
    return PhysCreateConvexHull(points, 8, 0.05f);
}

PhysShape* Cube(float half, float convexRadius) {
    const Vec3 points[] = {MakeVec3(-half, -half, -half), MakeVec3(half, -half, -half), MakeVec3(-half, half, -half),
                           MakeVec3(half, half, -half),   MakeVec3(-half, -half, half), MakeVec3(half, -half, half),
                           MakeVec3(-half, half, half),   MakeVec3(half, half, half)};
    return PhysCreateConvexHull(points, 8, convexRadius);
}

// Seeded rays from around the five shape kinds towards a point near one of them, often stopping short of it.
struct RayScatter {
    uint32_t seed;
    float Next() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    }
    // From within `half` of the origin across the ground.
    PhysRayInput Ray(float half, uint32_t info) {
        const Vec3 from = MakeVec3(Next() * (2 * half) - half, Next() * (2 * half) - half, Next() * 2.5f);
        const Vec3 aim = MakeVec3(Next() * 4 - 2, Next() * 4 - 2, 0.4f + Next() * 1.2f);
        const float reach = 0.2f + Next();
        const Vec3 to = MakeVec3(from.x + (aim.x - from.x) * reach, from.y + (aim.y - from.y) * reach,
                                 from.z + (aim.z - from.z) * reach);
        return PhysRayInput{from, to, info};
    }
};

// The kit's world with phantoms the fixture releases; bodies are fixed and on the world layer
// unless said otherwise.
class PhysPhantoms : public PhysKit {
protected:
    void TearDown() override {
        for (PhysSimpleShapePhantom* p : phantoms) {
            world->RemovePhantom(p);
            p->Release();
        }
        PhysKit::TearDown();
    }
    PhysRigidBody* Body(PhysShape* shape, const Vec3& at, int32_t motion = kPhysMotionFixed) {
        return Add(shape, motion, at, kLayerWorld);
    }
    PhysRigidBody* Box(const Vec3& half, const Vec3& at) { return Body(PhysCreateBox(half, 0.001f), at); }
    // The ray tests' five shape kinds round the origin; the capsule and the cylinder on layers of the caller's.
    void FiveShapeKinds(uint32_t capsuleLayer = kLayerWorld, uint32_t cylinderLayer = kLayerWorld) {
        Body(PhysCreateSphere(0.5f), MakeVec3(0, 0, 1));
        Body(PhysCreateBox(MakeVec3(0.3f, 0.6f, 0.2f), 0.05f), MakeVec3(1.5f, 0, 1));
        Add(PhysCreateCapsule(MakeVec3(0, 0, -0.4f), MakeVec3(0, 0, 0.4f), 0.2f), kPhysMotionFixed,
            MakeVec3(-1.5f, 0, 1), capsuleLayer);
        Add(PhysCreateCylinder(MakeVec3(0, -0.3f, 0), MakeVec3(0, 0.3f, 0), 0.25f, 0.02f), kPhysMotionFixed,
            MakeVec3(0, 1.5f, 1), cylinderLayer);
        PhysShape* cube = Cube(0.3f, 0.05f);
        Body(PhysCreateConvexTranslate(cube, MakeVec3(0, 0, 0.3f)), MakeVec3(0, -1.5f, 0.7f));
        cube->Release();
    }
    // A phantom in the world, released by the fixture; the shape's creation reference is dropped.
    PhysSimpleShapePhantom* Phantom(PhysShape* shape, const PhysTransform& at, uint32_t info = kLayerProxy) {
        PhysSimpleShapePhantom* p = PhysSimpleShapePhantom::Create(shape, at, info);
        shape->Release();
        EXPECT_NE(p, nullptr);
        world->AddPhantom(p);
        phantoms.push_back(p);
        return p;
    }
    // A floor whose top is z = 0 and, over x in -2..2, a ceiling of two planks meeting at x = 0
    // with its underside at the height.
    void LowRoom(float ceiling) {
        Floor(kLayerWorld);
        leftPlank = Box(MakeVec3(1, 2, 0.2f), MakeVec3(-1, 0, ceiling + 0.2f));
        rightPlank = Box(MakeVec3(1, 2, 0.2f), MakeVec3(1, 0, ceiling + 0.2f));
    }
    std::vector<PhysSimpleShapePhantom*> phantoms;
    PhysRigidBody* leftPlank = nullptr;
    PhysRigidBody* rightPlank = nullptr;
};

TEST_F(PhysPhantoms, SwitchedShapeIsTriedUnderALowCeilingAtOnce) {
    LowRoom(1.2f);
    PhysShape* wedge = CrouchWedge();
    ASSERT_NE(wedge, nullptr);
    PhysSimpleShapePhantom* proxy = Phantom(StandingCapsule(), At(0, 0, 0.02f));
    PhysShape* capsule = proxy->Shape();

    // Standing, the capsule reaches 1.82 and meets both planks of the ceiling.
    PhysAllCdBodyPairCollector all;
    EXPECT_EQ(proxy->GetPenetrations(all), 2);
    ASSERT_EQ(all.Count(), 2);
    std::vector<PhysRigidBody*> met = {all.At(0).body, all.At(1).body};
    EXPECT_NE(std::find(met.begin(), met.end(), leftPlank), met.end());
    EXPECT_NE(std::find(met.begin(), met.end(), rightPlank), met.end());
    EXPECT_EQ(all.At(0).shapeKey, -1);
    // The first-pair collector stops the query after one.
    PhysFirstCdBodyPairCollector first;
    EXPECT_EQ(proxy->GetPenetrations(first), 1);
    EXPECT_TRUE(first.HasHit());
    EXPECT_TRUE(first.Pair().body == leftPlank || first.Pair().body == rightPlank);

    // Crouched, the wedge (0.97 with its radius) fits with no world step between; its closest
    // points stay beyond the fit tolerance.
    capsule->AddRef();
    ASSERT_EQ(proxy->SetShape(wedge), 1);
    EXPECT_EQ(proxy->Shape(), wedge);
    PhysFirstCdBodyPairCollector none;
    EXPECT_EQ(proxy->GetPenetrations(none), 0);
    EXPECT_FALSE(none.HasHit());
    PhysClosestCdPointCollector closest;
    proxy->GetClosestPoints(closest);
    EXPECT_TRUE(!closest.HasHit() || closest.Point().distance > 0.01f);

    // Back to standing: the try fails again at once.
    ASSERT_EQ(proxy->SetShape(capsule), 1);
    capsule->Release();
    first.Reset();
    EXPECT_EQ(proxy->GetPenetrations(first), 1);
    EXPECT_EQ(proxy->SetShape(nullptr), 0);
    EXPECT_EQ(proxy->Shape(), capsule);
    wedge->Release();
}

TEST_F(PhysPhantoms, FilterInfoDecidesWhatThePhantomMeets) {
    LowRoom(1.2f);
    filter->DisableCollisionsBetween(int(kLayerWorld), int(kLayerParked));
    PhysSimpleShapePhantom* proxy = Phantom(StandingCapsule(), At(0, 0, 0.02f), kLayerParked);
    PhysAllCdBodyPairCollector parked;
    EXPECT_EQ(proxy->GetPenetrations(parked), 0);
    EXPECT_EQ(proxy->OverlapCount(), 0);
    proxy->SetCollisionFilterInfo(kLayerProxy);
    world->UpdateCollisionFilterOnPhantom(proxy);
    EXPECT_EQ(proxy->GetCollisionFilterInfo(), kLayerProxy);
    PhysAllCdBodyPairCollector live;
    EXPECT_EQ(proxy->GetPenetrations(live), 2);
    EXPECT_EQ(proxy->OverlapCount(), 3);  // the floor is within tolerance, not penetrated
}

TEST_F(PhysPhantoms, ClosestPointsAreAllKeptAndSortedByDistance) {
    Floor(kLayerWorld);  // top at 0
    Box(MakeVec3(0.5f, 5, 2), MakeVec3(0.87f, 0, 2));  // wall, face at x = 0.37
    Box(MakeVec3(0.2f, 0.2f, 0.2f), MakeVec3(0, -0.53f, 0.3f));  // crate, face at y = -0.33
    PhysSimpleShapePhantom* probe = Phantom(PhysCreateSphere(0.3f), At(0, 0, 0.36f));
    PhysAllCdPointCollector points;
    EXPECT_EQ(probe->GetClosestPoints(points), 3);
    points.SortByDistance();
    const float expected[] = {0.03f, 0.06f, 0.07f};  // crate, floor, wall
    ASSERT_EQ(points.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(points.At(i).distance, expected[i], 0.005f) << "point " << i;
    EXPECT_GT(points.At(0).normal.y, 0.98f);
    EXPECT_GT(points.At(1).normal.z, 0.98f);
    EXPECT_LT(points.At(2).normal.x, -0.98f);
    points.Reset();
    EXPECT_FALSE(points.HasHit());
}

TEST_F(PhysPhantoms, LinearCastSweepsThePhantomsShapeAndLeavesItInPlace) {
    PhysRigidBody* floor = Floor(kLayerWorld);
    PhysRigidBody* step = Box(MakeVec3(0.5f, 0.5f, 0.25f), MakeVec3(2, 0, 0.25f));
    PhysSimpleShapePhantom* proxy = Phantom(StandingCapsule(), At(0, 0, 2.0f));
    PhysCastHit hit;
    // The capsule's bottom (0.05 above its origin) falls 2.05 of 4 to the floor.
    ASSERT_EQ(proxy->LinearCast(MakeVec3(0, 0, -2.0f), &hit), 1);
    EXPECT_NEAR(hit.fraction, 2.05f / 4.0f, 0.01f);
    EXPECT_GT(hit.normal.z, 0.98f);
    EXPECT_EQ(hit.body, floor);
    EXPECT_NEAR(proxy->GetTransform().position.z, 2.0f, 1e-6f);
    EXPECT_EQ(proxy->LinearCast(MakeVec3(-3, 0, 2.0f), &hit), 0);

    // Down onto the step beside it: every body's first hit, the step's (0.5 high) first.
    proxy->SetPosition(MakeVec3(1.6f, 0, 2.0f));
    PhysAllCastCollector all;
    EXPECT_EQ(proxy->LinearCast(MakeVec3(1.6f, 0, -2.0f), all), 2);
    all.SortByFraction();
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all.At(0).body, step);
    EXPECT_NEAR(all.At(0).fraction, 1.55f / 4.0f, 0.01f);
    EXPECT_EQ(all.At(1).body, floor);
}

TEST_F(PhysPhantoms, ConvexRadiusGrowsAHullOutwards) {
    Floor(kLayerWorld);
    const struct {
        float radius;
        float distance;  // from the floor, cube centre at 0.6
    } cases[] = {{0.0f, 0.1f}, {0.05f, 0.05f}, {0.08f, 0.02f}};
    for (const auto& c : cases) {
        PhysShape* cube = Cube(0.5f, c.radius);
        ASSERT_NE(cube, nullptr);
        EXPECT_NEAR(cube->ConvexRadius(), c.radius, 1e-6f);
        PhysClosestCdPointCollector closest;
        world->GetClosestPoints(cube, At(0, 0, 0.6f), kLayerProxy, 0.2f, closest);
        ASSERT_TRUE(closest.HasHit()) << "radius " << c.radius;
        EXPECT_NEAR(closest.Point().distance, c.distance, 0.005f) << "radius " << c.radius;
        // Nearer than asked for: no point, though the floor lies within the world's contact margin.
        PhysClosestCdPointCollector nearer;
        EXPECT_EQ(world->GetClosestPoints(cube, At(0, 0, 0.6f), kLayerProxy, c.distance - 0.01f, nearer), 0)
            << "radius " << c.radius;
        EXPECT_FALSE(nearer.HasHit()) << "radius " << c.radius;
        cube->Release();
    }
}

TEST_F(PhysPhantoms, CapsulesAndSpheresAreRewrittenInPlace) {
    LowRoom(1.2f);
    PhysShape* low = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 0.62f), 0.4f);
    PhysSimpleShapePhantom* proxy = Phantom(low, At(0, 0, 0.02f));
    PhysFirstCdBodyPairCollector pairs;
    EXPECT_EQ(proxy->GetPenetrations(pairs), 0);
    // Raising the top end into the ceiling keeps the shape the phantom holds.
    ASSERT_EQ(low->SetVertex(1, MakeVec3(0, 0, 1.1f)), 1);
    EXPECT_EQ(proxy->Shape(), low);
    EXPECT_NEAR(low->Vertex(1).z, 1.1f, 1e-6f);
    EXPECT_NEAR(low->Vertex(0).z, 0.4f, 1e-6f);
    EXPECT_EQ(proxy->GetPenetrations(pairs), 1);
    // A thinner radius and a lower end leave it clear again.
    ASSERT_EQ(low->SetRadius(0.3f), 1);
    ASSERT_EQ(low->SetVertex(1, MakeVec3(0, 0, 0.8f)), 1);
    EXPECT_NEAR(low->Radius(), 0.3f, 1e-6f);
    EXPECT_NEAR(low->ConvexRadius(), 0.3f, 1e-6f);
    pairs.Reset();
    EXPECT_EQ(proxy->GetPenetrations(pairs), 0);
    EXPECT_EQ(low->SetVertex(2, MakeVec3(0, 0, 0)), 0);
    EXPECT_EQ(low->SetVertex(0, MakeVec3(NAN, 0, 0)), 0);
    EXPECT_EQ(low->SetRadius(-1.0f), 0);

    PhysSimpleShapePhantom* probe = Phantom(PhysCreateSphere(0.5f), At(0, 0, 0.6f));
    PhysShape* sphere = probe->Shape();
    ASSERT_EQ(sphere->SetRadius(1.0f), 1);
    EXPECT_EQ(probe->Shape(), sphere);
    PhysAllCdBodyPairCollector touching;
    EXPECT_EQ(probe->GetPenetrations(touching), 3);  // floor and both planks
}

TEST_F(PhysPhantoms, BoxPhantomCastsAgainstTheBodiesInsideItsBoxOnly) {
    PhysRigidBody* inside = Body(PhysCreateSphere(0.5f), MakeVec3(0, 0, 0));
    Body(PhysCreateSphere(0.5f), MakeVec3(4, 0, 0));
    PhysShape* cube = Cube(0.5f, 0.05f);
    PhysRigidBody* translated = Body(PhysCreateConvexTranslate(cube, MakeVec3(0, 0, 0.5f)), MakeVec3(-4, 0, 0));
    cube->Release();
    PhysAabbPhantom* box = PhysAabbPhantom::Create(MakeVec3(-5, -1, -1), MakeVec3(1, 1, 3), (1u << 16) | 4);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(world->AddPhantom(box), 1);
    EXPECT_EQ(world->AddPhantom(box), 0);
    box->Release();

    PhysRigidBody* found[4] = {};
    ASSERT_EQ(box->GetOverlappingBodies(found, 4), 2);
    EXPECT_TRUE((found[0] == inside && found[1] == translated) || (found[0] == translated && found[1] == inside));

    // Along x through all three: the world sees three bodies, the phantom two.
    PhysRayInput along = {MakeVec3(-8, 0, 0.2f), MakeVec3(8, 0, 0.2f), 4};
    PhysAllRayCollector worldHits, boxHits;
    EXPECT_EQ(world->CastRay(along, worldHits), 3);
    EXPECT_EQ(box->CastRay(along, boxHits), 2);
    for (int i = 0; i < boxHits.HitCount(); ++i) EXPECT_LT(boxHits.HitAt(i).body->GetPosition().x, 1.0f);

    // Down onto the translated cube, whose core's top is 1.0 and 1.05 with its radius: rays meet
    // the core, the hit names a convex translate of radius 0.05, and the caller's pull-back by
    // radius / length reaches the rounded surface, or 0 from inside the radius.
    const struct {
        float fromZ, toZ;
        float fraction, pulledBack;
    } rays[] = {{5.0f, -5.0f, 0.4f, 0.395f},
                {1.08f, 0.5f, 0.08f / 0.58f, 0.03f / 0.58f},
                {2.05f, 0.5f, 1.05f / 1.55f, 1.0f / 1.55f},
                {1.03f, 0.5f, 0.03f / 0.53f, 0.0f}};
    for (const auto& r : rays) {
        PhysClosestRayCollector closest;
        box->CastRay(PhysRayInput{MakeVec3(-4, 0, r.fromZ), MakeVec3(-4, 0, r.toZ), 4}, closest);
        ASSERT_TRUE(closest.HasHit()) << "from " << r.fromZ;
        const PhysRayHit& hit = closest.Hit();
        ASSERT_EQ(hit.body, translated);
        ASSERT_EQ(hit.body->Shape()->Type(), kPhysShapeConvexTranslate);
        float radius = hit.body->Shape()->ConvexRadius();
        EXPECT_NEAR(radius, 0.05f, 1e-6f);
        // Within 5 mm along the ray.
        float length = std::fabs(r.fromZ - r.toZ);
        EXPECT_NEAR(hit.fraction, r.fraction, 0.005f / length) << "from " << r.fromZ;
        float pulled = std::fmax(0.0f, hit.fraction - radius / length);
        EXPECT_NEAR(pulled, r.pulledBack, 0.005f / length) << "from " << r.fromZ;
    }

    // Moved away from everything, it meets nothing.
    ASSERT_EQ(box->SetAabb(MakeVec3(10, 10, 10), MakeVec3(11, 11, 11)), 1);
    EXPECT_EQ(box->GetOverlappingBodies(nullptr, 0), 0);
    PhysAllRayCollector noHits;
    EXPECT_EQ(box->CastRay(along, noHits), 0);
    EXPECT_EQ(box->SetAabb(MakeVec3(1, 0, 0), MakeVec3(0, 1, 1)), 0);
    EXPECT_NEAR(box->GetMin().x, 10.0f, 1e-6f);
    EXPECT_EQ(world->RemovePhantom(box), 1);
}

// A box phantom's rays leave out bodies whose bounds are off the ray before testing any: rays that graze
// every kind of shape, many ending just short of it or starting just past it, meet all the world's own
// rays meet (the same bodies, fractions and normals). The phantom's own cull is looser than the world's,
// so it may also keep a hit the ray's cast reports within its centimetre of tolerance of a shape.
TEST_F(PhysPhantoms, BoxPhantomRaysMeetWhatTheWorldsRaysMeet) {
    FiveShapeKinds();
    PhysAabbPhantom* box = PhysAabbPhantom::Create(MakeVec3(-3, -3, -1), MakeVec3(3, 3, 3), 4);
    ASSERT_EQ(world->AddPhantom(box), 1);
    RayScatter scatter{7};
    int met = 0, extra = 0;
    for (int n = 0; n < 3000; ++n) {
        const PhysRayInput ray = scatter.Ray(2.5f, 4);
        PhysAllRayCollector viaWorld, viaBox;
        world->CastRay(ray, viaWorld);
        box->CastRay(ray, viaBox);
        for (int i = 0; i < viaWorld.HitCount(); ++i) {
            const PhysRayHit& w = viaWorld.HitAt(i);
            bool found = false;
            for (int j = 0; j < viaBox.HitCount() && !found; ++j) {
                const PhysRayHit& b = viaBox.HitAt(j);
                found = b.body == w.body && b.fraction == w.fraction && b.normal.x == w.normal.x && b.normal.y == w.normal.y &&
                        b.normal.z == w.normal.z;
            }
            EXPECT_TRUE(found) << "ray " << n << " hit " << i;
        }
        extra += viaBox.HitCount() - viaWorld.HitCount();
        met += viaWorld.HitCount() > 0 ? 1 : 0;
    }
    EXPECT_GT(met, 500);  // the rays do meet the bodies, and miss them
    EXPECT_LT(met, 2500);
    EXPECT_LT(extra, 30);
    EXPECT_EQ(world->RemovePhantom(box), 1);
    box->Release();
}

// Rays cast in batches meet the bodies one ray at a time meets, in the same order: batches of several
// sizes, rays of two filter infos (one that a body's layer refuses), bodies the phantom's own filter and its
// box leave out, and rays too short or not finite in among the rest.
TEST_F(PhysPhantoms, BoxPhantomRayBatchesMeetWhatSingleRaysMeet) {
    constexpr uint32_t kLayerRefused = 3, kLayerHidden = 6;
    filter->DisableCollisionsBetween(5, int(kLayerRefused));
    filter->DisableCollisionsBetween(4, int(kLayerHidden));
    FiveShapeKinds(kLayerRefused, kLayerHidden);
    Body(PhysCreateSphere(0.4f), MakeVec3(0.5f, 0.5f, 0.6f));  // overlaps the first sphere: equal hits compete
    Body(PhysCreateSphere(0.5f), MakeVec3(2.8f, 2.8f, 1));      // beyond the phantom's box
    PhysAabbPhantom* box = PhysAabbPhantom::Create(MakeVec3(-2.2f, -2.2f, -1), MakeVec3(2.2f, 2.2f, 3), 4);
    ASSERT_EQ(world->AddPhantom(box), 1);
    RayScatter scatter{11};
    constexpr int kRays = 1200;
    std::vector<PhysRayInput> rays;
    for (int n = 0; n < kRays; ++n) {
        PhysRayInput ray = scatter.Ray(3.0f, n % 3 == 0 ? 5u : 4u);
        if (n % 97 == 5) ray.to = ray.from;
        if (n % 89 == 7) ray.to.x = std::nanf("");
        rays.push_back(ray);
    }
    auto same = [](const PhysRayHit& a, const PhysRayHit& b) {
        return a.body == b.body && a.fraction == b.fraction && a.normal.x == b.normal.x && a.normal.y == b.normal.y &&
               a.normal.z == b.normal.z && a.shapeKey == b.shapeKey;
    };
    int met = 0;
    for (const int batch : {1, 7, 64}) {
        for (int start = 0; start < kRays; start += batch) {
            const int n = std::min(batch, kRays - start);
            std::vector<PhysAllRayCollector> all(size_t(n), PhysAllRayCollector{});
            std::vector<PhysClosestRayCollector> closest(size_t(n), PhysClosestRayCollector{});
            std::vector<PhysRayCollector*> allList, closestList;
            for (int i = 0; i < n; ++i) allList.push_back(&all[size_t(i)]), closestList.push_back(&closest[size_t(i)]);
            int hits = box->CastRays(&rays[size_t(start)], allList.data(), n);
            box->CastRays(&rays[size_t(start)], closestList.data(), n);
            for (int i = 0; i < n; ++i) {
                const int r = start + i;
                PhysAllRayCollector oneAll;
                PhysClosestRayCollector oneClosest;
                hits -= box->CastRay(rays[size_t(r)], oneAll);
                box->CastRay(rays[size_t(r)], oneClosest);
                ASSERT_EQ(all[size_t(i)].HitCount(), oneAll.HitCount()) << "batch " << batch << " ray " << r;
                for (int h = 0; h < oneAll.HitCount(); ++h)
                    EXPECT_TRUE(same(all[size_t(i)].HitAt(h), oneAll.HitAt(h))) << "batch " << batch << " ray " << r;
                ASSERT_EQ(closest[size_t(i)].HasHit(), oneClosest.HasHit()) << "batch " << batch << " ray " << r;
                if (oneClosest.HasHit()) {
                    EXPECT_TRUE(same(closest[size_t(i)].Hit(), oneClosest.Hit())) << "batch " << batch << " ray " << r;
                }
                met += oneAll.HitCount() > 1 ? 1 : 0;
            }
            EXPECT_EQ(hits, 0) << "batch " << batch << " at " << start;
        }
    }
    EXPECT_GT(met, 30);  // rays that meet two bodies, whose order counts
    EXPECT_EQ(world->RemovePhantom(box), 1);
    box->Release();
}

TEST_F(PhysPhantoms, ShapeKeysNameListChildrenAndMeshTriangles) {
    PhysShape* left = PhysCreateConvexTranslate(PhysCreateSphere(0.5f), MakeVec3(-1, 0, 0));
    PhysShape* right = PhysCreateConvexTranslate(Cube(0.4f, 0.05f), MakeVec3(1, 0, 0));
    left->ChildAt(0)->Release();
    right->ChildAt(0)->Release();
    PhysShape* children[] = {left, right};
    PhysShape* list = PhysCreateList(children, 2);
    ASSERT_NE(list, nullptr);
    left->Release();
    right->Release();
    ASSERT_EQ(list->Type(), kPhysShapeList);
    ASSERT_EQ(list->ChildCount(), 2);
    EXPECT_EQ(list->ChildAt(1), right);
    EXPECT_EQ(right->ChildCount(), 1);
    EXPECT_EQ(right->ChildAt(0)->Type(), kPhysShapeConvexHull);
    PhysRigidBody* body = Body(list, MakeVec3(0, 0, 2));

    // The centre of each child's box in the world: the body's place plus the translation.
    for (int i = 0; i < 2; ++i) {
        Vec3 lo, hi;
        list->ChildAt(i)->GetAabb(body->GetTransform(), 0.0f, &lo, &hi);
        EXPECT_NEAR((lo.x + hi.x) * 0.5f, list->ChildAt(i)->Translation().x, 1e-4f) << "child " << i;
        EXPECT_NEAR((lo.z + hi.z) * 0.5f, 2.0f, 1e-4f) << "child " << i;
    }

    const struct {
        float x;
        int32_t key;
        float fraction;  // of the ray from z = 4 to z = 0
    } rays[] = {{-1.0f, 0, 1.5f / 4.0f}, {1.0f, 1, 1.55f / 4.0f}};
    for (const auto& r : rays) {
        PhysClosestRayCollector closest;
        world->CastRay(PhysRayInput{MakeVec3(r.x, 0, 4), MakeVec3(r.x, 0, 0), 0}, closest);
        ASSERT_TRUE(closest.HasHit()) << "x " << r.x;
        EXPECT_EQ(closest.Hit().shapeKey, r.key);
        EXPECT_NEAR(closest.Hit().fraction, r.fraction, 0.01f) << "x " << r.x;
    }

    // A phantom in the cube child only reports that child.
    PhysSimpleShapePhantom* probe = Phantom(PhysCreateSphere(0.2f), At(1.3f, 0, 2));
    PhysAllCdBodyPairCollector pairs;
    EXPECT_EQ(probe->GetPenetrations(pairs), 1);
    ASSERT_EQ(pairs.Count(), 1);
    EXPECT_EQ(pairs.At(0).body, body);
    EXPECT_EQ(pairs.At(0).shapeKey, 1);
    // Its closest points name the child too.
    PhysAllCdPointCollector points;
    EXPECT_GE(probe->GetClosestPoints(points), 1);
    ASSERT_GE(points.Count(), 1);
    EXPECT_EQ(points.At(0).body, body);
    EXPECT_EQ(points.At(0).shapeKey, 1);

    // A quad of two triangles at z = 5: (x + y < 0) is triangle 0, the other half triangle 1.
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const int32_t idx[] = {0, 1, 2, 3};
    const int32_t strips[] = {4};
    PhysRigidBody* sheet = Body(PhysCreateMesh(PhysMeshDesc{quad, 4, idx, 4, strips, 1, 0.001f, 0}), MakeVec3(0, 0, 5));
    const struct {
        float x, y;
        int32_t key;
    } corners[] = {{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}};
    for (const auto& c : corners) {
        PhysClosestRayCollector closest;
        world->CastRay(PhysRayInput{MakeVec3(c.x, c.y, 6), MakeVec3(c.x, c.y, 4), 0}, closest);
        ASSERT_TRUE(closest.HasHit());
        EXPECT_EQ(closest.Hit().shapeKey, c.key);
        probe->SetPosition(MakeVec3(c.x, c.y, 5.1f));
        PhysAllCdBodyPairCollector met;
        EXPECT_EQ(probe->GetPenetrations(met), 1);
        ASSERT_EQ(met.Count(), 1);
        EXPECT_EQ(met.At(0).body, sheet);
        EXPECT_EQ(met.At(0).shapeKey, c.key);
    }
}

TEST_F(PhysPhantoms, ConvexTranslateSweepsAndRestsAsAConvexShape) {
    Floor(kLayerWorld);
    PhysShape* moved = PhysCreateConvexTranslate(PhysCreateSphere(0.25f), MakeVec3(0, 0, -0.5f));
    moved->ChildAt(0)->Release();
    // The sphere sits 0.5 below the shape's origin: a sweep from 2 down stops at 0.75.
    PhysCastHit hit;
    ASSERT_EQ(world->LinearCast(moved, At(0, 0, 2), MakeVec3(0, 0, -2), 0, &hit), 1);
    EXPECT_NEAR(hit.fraction, 1.25f / 4.0f, 0.01f);
    // As a falling body it comes to rest with its origin 0.75 above the floor.
    PhysRigidBody* ball = Body(moved, MakeVec3(3, 0, 2), kPhysMotionSphereInertia);
    Steps(90);
    EXPECT_NEAR(ball->GetPosition().z, 0.75f, 0.03f);
}

TEST_F(PhysPhantoms, BadShapesAndBoxesAreRefused) {
    PhysSetErrorReport(nullptr);
    PhysShape* floor = PhysCreateMesh(PhysMeshDesc{nullptr, 0, nullptr, 0, nullptr, 0, 0, 0});
    EXPECT_EQ(floor, nullptr);
    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const int32_t idx[] = {0, 1, 2, 3};
    const int32_t strips[] = {4};
    PhysShape* mesh = PhysCreateMesh(PhysMeshDesc{quad, 4, idx, 4, strips, 1, 0.001f, 0});
    PhysShape* sphere = PhysCreateSphere(0.5f);
    PhysShape* list = PhysCreateList(&sphere, 1);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PhysCreateConvexTranslate(mesh, MakeVec3(0, 0, 1)), nullptr);
    EXPECT_EQ(PhysCreateConvexTranslate(list, MakeVec3(0, 0, 1)), nullptr);
    EXPECT_EQ(PhysCreateConvexTranslate(sphere, MakeVec3(0, INFINITY, 1)), nullptr);
    EXPECT_EQ(PhysCreateConvexTranslate(nullptr, MakeVec3(0, 0, 1)), nullptr);
    PhysShape* withMesh[] = {sphere, mesh};
    PhysShape* withList[] = {sphere, list};
    PhysShape* withNull[] = {sphere, nullptr};
    EXPECT_EQ(PhysCreateList(withMesh, 2), nullptr);
    EXPECT_EQ(PhysCreateList(withList, 2), nullptr);
    EXPECT_EQ(PhysCreateList(withNull, 2), nullptr);
    EXPECT_EQ(PhysCreateList(withMesh, 0), nullptr);
    EXPECT_EQ(PhysAabbPhantom::Create(MakeVec3(0, 0, NAN), MakeVec3(1, 1, 1), 0), nullptr);
    EXPECT_EQ(PhysAabbPhantom::Create(MakeVec3(0, 2, 0), MakeVec3(1, 1, 1), 0), nullptr);
    // A list cannot be swept.
    PhysSimpleShapePhantom* lister = Phantom(list, At(0, 0, 0));
    EXPECT_EQ(lister->LinearCast(MakeVec3(0, 0, -1), nullptr), 0);
    EXPECT_EQ(sphere->RefCount(), 2);  // its own and the list's
    sphere->Release();
    mesh->Release();
}

}  // namespace
