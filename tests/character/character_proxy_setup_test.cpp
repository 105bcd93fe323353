#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kTolerance = 1e-4f;

class ProxySetUp : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        InstallProxyHooks();
        controller.physicsWorld = world;
        controller.collisionGroup = 7;
    }
    void TearDown() override {
        controller.ReleaseProxy();
        for (PhysShape*& s : controller.proxyShapes) {
            if (s) s->Release();
            s = nullptr;
        }
        PhysTestWorld::TearDown();
        EXPECT_EQ(PhysLiveProxyCount(), 0);
    }
    CharacterController controller;
};

void ExpectNear(const Vec3& got, const Vec3& want, const char* label) {
    EXPECT_NEAR(got.x, want.x, kTolerance) << label;
    EXPECT_NEAR(got.y, want.y, kTolerance) << label;
    EXPECT_NEAR(got.z, want.z, kTolerance) << label;
}

// A hull's bounds are those of its points grown evenly on every side (by its convex radius and
// the kit's own margin): the same centre, and the same growth on the three axes.
void ExpectPointBounds(const PhysShape* hull, const Vec3& lo, const Vec3& hi) {
    Vec3 gotLo, gotHi;
    hull->GetAabb(PhysIdentityTransform(), 0.0f, &gotLo, &gotHi);
    ExpectNear(Vec3Scale(Vec3Add(gotLo, gotHi), 0.5f), Vec3Scale(Vec3Add(lo, hi), 0.5f), "centre");
    const float grow = (gotHi.x - gotLo.x) - (hi.x - lo.x);
    EXPECT_GE(grow, 0.1f) << "at least the convex radius on each side";
    EXPECT_NEAR((gotHi.y - gotLo.y) - (hi.y - lo.y), grow, kTolerance) << "y extent";
    EXPECT_NEAR((gotHi.z - gotLo.z) - (hi.z - lo.z), grow, kTolerance) << "z extent";
}

TEST_F(ProxySetUp, FillsEverySlotWithItsKindOfShape) {
    controller.facing = Vec4{0.6f, 0.8f, 0.0f, 0.0f};
    controller.SetUpProxy(2);
    for (int i = 0; i < kProxyShapeSlots; ++i) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        ASSERT_NE(controller.proxyShapes[i], nullptr);
        const PhysShapeType type = controller.proxyShapes[i]->Type();
        if (i == 4 || i == 5 || (i >= 24 && i <= 27)) {
            EXPECT_EQ(type, kPhysShapeConvexHull);
            EXPECT_NEAR(controller.proxyShapes[i]->ConvexRadius(), 0.05f, 1e-6f);
        } else if (i == 28) {
            EXPECT_EQ(type, kPhysShapeSphere);
            EXPECT_FLOAT_EQ(controller.proxyShapes[i]->Radius(), 1.0f);
        } else {
            EXPECT_EQ(type, kPhysShapeCapsule);
        }
    }
}

TEST_F(ProxySetUp, TheFourLowCapsulesPointAlongFacingBackLeftAndRight) {
    controller.facing = Vec4{0.6f, 0.8f, 0.0f, 0.0f};
    controller.SetUpProxy(2);
    // First end 0.7 along the direction, both ends at 0.35 raised by 0.05.
    const struct {
        int slot;
        float dx, dy;
    } cases[] = {{9, 0.6f, 0.8f}, {10, -0.6f, -0.8f}, {11, -0.8f, 0.6f}, {12, 0.8f, -0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        const PhysShape* s = controller.proxyShapes[c.slot];
        ASSERT_EQ(s->Type(), kPhysShapeCapsule);
        ExpectNear(s->Vertex(0), MakeVec3(0.7f * c.dx, 0.7f * c.dy, 0.4f), "first end");
        ExpectNear(s->Vertex(1), MakeVec3(0, 0, 0.4f), "second end");
        EXPECT_FLOAT_EQ(s->Radius(), 0.35f);
    }
}

TEST_F(ProxySetUp, WedgesAndHangHullsSpanTheirTablesPoints) {
    // Facing along x: the wedges are built backwards (-x), the hang hulls forwards.
    controller.facing = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    controller.SetUpProxy(2);
    const struct {
        int slot;
        Vec3 lo, hi;
    } cases[] = {
        {4, MakeVec3(-0.2f, -0.4f, 0.05f), MakeVec3(0.0f, 0.4f, 1.7f)},     // stand wedge
        {5, MakeVec3(-0.6f, -0.4f, 0.05f), MakeVec3(0.0f, 0.4f, 0.9f)},     // crouch wedge
        {24, MakeVec3(-0.1f, -0.5f, 0.0f), MakeVec3(0.3f, 0.5f, 1.1f)},     // flat, full width
        {25, MakeVec3(-0.1f, -0.5f, -1.0f), MakeVec3(0.3f, 0.5f, 1.1f)},    // deep, full width
        {26, MakeVec3(-0.1f, -0.25f, 0.0f), MakeVec3(0.3f, 0.25f, 1.1f)},   // flat, half width
        {27, MakeVec3(-0.1f, -0.25f, -1.0f), MakeVec3(0.3f, 0.25f, 1.1f)},  // deep, half width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        ExpectPointBounds(controller.proxyShapes[c.slot], c.lo, c.hi);
    }
}

TEST_F(ProxySetUp, AHangHullOfATiltedDirectionDropsByATenthOfItsHeight) {
    // The hulls take the direction's height off their own heights: a tenth of z lower.
    controller.BuildHangHull(Vec4{0.0f, 1.0f, 0.5f, 0.0f}, true, false, 25);
    // Along +y the width runs along x: r = (0.5, 0).
    ExpectPointBounds(controller.proxyShapes[25], MakeVec3(-0.5f, -0.1f, -1.05f), MakeVec3(0.5f, 0.3f, 1.05f));
    controller.BuildHangHull(Vec4{0.0f, 1.0f, 0.0f, 0.0f}, false, false, 30);  // no such slot: ignored
}

TEST_F(ProxySetUp, PhantomAndProxyCarryTheirSettings) {
    for (int32_t layer : {2, 20}) {
        SCOPED_TRACE(testing::Message() << "layer " << layer);
        controller.SetUpProxy(layer);
        PhysSimpleShapePhantom* phantom = controller.proxyPhantom;
        ASSERT_NE(phantom, nullptr);
        EXPECT_EQ(phantom->World(), world);
        EXPECT_EQ(phantom->GetCollisionFilterInfo(), (7u << 16) | uint32_t(layer));
        EXPECT_EQ(phantom->Shape(), controller.proxyShapes[0]);
        EXPECT_EQ(controller.proxyLayer, layer);
        ASSERT_NE(controller.proxy, nullptr);
        EXPECT_EQ(controller.proxy->ShapePhantom(), phantom);
        const PhysCharacterProxyDesc& d = controller.proxy->Desc();
        EXPECT_FLOAT_EQ(d.dynamicFriction, 1.0f);
        EXPECT_FLOAT_EQ(d.staticFriction, 0.0f);
        ExpectNear(d.up, MakeVec3(0, 0, 1), "up against gravity");
        EXPECT_FLOAT_EQ(d.keepDistance, 0.05f);
        EXPECT_EQ(d.userPlanes, 4);
        EXPECT_FLOAT_EQ(d.characterStrength, 110.0f);
        EXPECT_FLOAT_EQ(d.maxSlope, 1.2217305f);
        EXPECT_FLOAT_EQ(d.penetrationRecoverySpeed, 5.0f);
        ExpectNear(controller.proxy->GetPosition(), MakeVec3(0, 0, 0), "position");
        ASSERT_NE(controller.proxyListener, nullptr);
        EXPECT_EQ(controller.proxy->ListenerAt(0), controller.proxyListener);
        EXPECT_EQ(controller.proxyListener->proxy, controller.proxy);
        EXPECT_EQ(controller.proxyListener->context, -1);
        EXPECT_EQ(controller.proxyListener->contactCount, 0);
        controller.ReleaseProxy();
    }
}

TEST_F(ProxySetUp, UpIsAgainstTheWorldsGravity) {
    world->SetGravity(MakeVec3(0.0f, 3.0f, -4.0f));
    controller.SetUpProxy(2);
    ASSERT_NE(controller.proxy, nullptr);
    ExpectNear(controller.proxy->Desc().up, MakeVec3(0.0f, -0.6f, 0.8f), "up");
}

TEST_F(ProxySetUp, ASecondSetUpRewritesTheLowCapsulesInPlaceAndLeaksNothing) {
    controller.facing = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    controller.SetUpProxy(2);
    PhysShape* low[4];
    for (int i = 0; i < 4; ++i) low[i] = controller.proxyShapes[9 + i];
    const int shapes = PhysLiveShapeCount();

    controller.facing = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    controller.SetUpProxy(20);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(controller.proxyShapes[9 + i], low[i]) << "slot " << 9 + i;
    ExpectNear(controller.proxyShapes[9]->Vertex(0), MakeVec3(0.0f, 0.7f, 0.4f), "slot 9 along the new facing");
    EXPECT_EQ(PhysLiveShapeCount(), shapes);
    EXPECT_EQ(PhysLiveProxyCount(), 1);
    EXPECT_EQ(world->PhantomCount(), 1);
    EXPECT_EQ(controller.proxyPhantom->GetCollisionFilterInfo(), (7u << 16) | 20u);
}

TEST_F(ProxySetUp, WithoutAWorldOnlyTheShapesAreBuilt) {
    controller.physicsWorld = nullptr;
    controller.SetUpProxy(2);
    EXPECT_NE(controller.proxyShapes[27], nullptr);
    EXPECT_EQ(controller.proxyPhantom, nullptr);
    EXPECT_EQ(controller.proxy, nullptr);
    EXPECT_EQ(controller.proxyListener, nullptr);
}

TEST_F(ProxySetUp, TheProxyStandsOnAFloorAndItsListenerCountsTheContacts) {
    Add(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.01f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
    controller.SetUpProxy(2);
    ASSERT_NE(controller.proxy, nullptr);
    controller.proxy->SetPosition(MakeVec3(0, 0, 0.3f));
    for (int i = 0; i < 30; ++i) {
        PhysAllCdPointCollector starts, casts;
        controller.proxy->SetLinearVelocity(Vec3Add(controller.proxy->GetLinearVelocity(), MakeVec3(0, 0, -9.81f / 30)));
        controller.proxy->Integrate(PhysStepInfo{0, 1.0f / 30, 1.0f / 30, 30.0f}, world->GetGravity(), starts, casts);
    }
    PhysSurfaceInfo support{};
    controller.proxy->CheckSupport(MakeVec3(0, 0, -1), support);
    EXPECT_EQ(support.state, kPhysSupportSupported);
    // The standing capsule's lowest point is lifted 0.05 above the origin.
    EXPECT_NEAR(controller.proxy->GetPosition().z, -0.05f, 0.06f);
    ASSERT_FALSE(controller.proxy->Manifold().empty());
    EXPECT_EQ(controller.proxyListener->contactCount, int32_t(controller.proxy->Manifold().size()));
}

TEST_F(ProxySetUp, TheControllerGivesBackItsProxyWhenItGoes) {
    {
        CharacterController other;
        other.physicsWorld = world;
        other.SetUpProxy(2);
        ASSERT_NE(other.proxy, nullptr);
        EXPECT_EQ(world->PhantomCount(), 1);
    }
    EXPECT_EQ(world->PhantomCount(), 0);
    EXPECT_EQ(PhysLiveProxyCount(), 0);
}

// --- Assists ---

class ProxyAssists : public ProxySetUp {
protected:
    void SetUp() override {
        ProxySetUp::SetUp();
        controller.facing = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        controller.forwardAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        controller.SetUpProxy(2);
        ASSERT_NE(controller.proxy, nullptr);
    }
    // A new world for the next case of a table, with the controller set up in it again.
    void Fresh() {
        controller.ReleaseProxy();
        for (PhysShape*& shape : controller.proxyShapes) {
            if (shape) shape->Release();
            shape = nullptr;
        }
        Restart();
        controller.physicsWorld = world;
        controller.SetUpProxy(2);
        ASSERT_NE(controller.proxy, nullptr);
    }
    PhysRigidBody* Crate(const Vec3& at, uint32_t layer) {
        PhysRigidBody* b = Box(at, 0.25f);
        b->SetCollisionFilterInfo(layer);
        return b;
    }
};

TEST_F(ProxyAssists, PushAsideSendsLooseBodiesAwayFromThePointAhead) {
    struct Case {
        const char* label;
        int32_t flags;
        bool pushingLayer;
        uint32_t crateLayer;
        bool pushed;
    };
    const Case cases[] = {
        {"moving bodies, layer 30", 0x100, true, 0, true},
        {"the other flag", 0x200, true, 0, true},
        {"no flag", 0x400, true, 0, false},
        {"layer 2", 0x100, false, 0, false},
        {"static content", 0x100, true, kLayerStaticClass0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        controller.behaviourFlags = c.flags;
        if (c.pushingLayer) {
            ASSERT_EQ(controller.SwapProxyLayer(30, 2), 1);
        }
        const Vec3 start = MakeVec3(0.0f, 0.0f, 0.0f);
        controller.proxy->SetPosition(start);
        PhysRigidBody* crate = Crate(MakeVec3(0.3f, 0.9f, 1.0f), c.crateLayer);
        controller.footIkErrorSum = 0.3f;

        controller.PushAsideBodies(1.0f / 30.0f, Vec4{0.0f, 6.0f, 0.0f, 0.0f});

        ExpectNear(controller.proxy->GetPosition(), start, "the character stays");
        ExpectNear(controller.proxy->GetLinearVelocity(), MakeVec3(0, 0, 0), "and stands still");
        const Vec3 v = crate->GetLinearVelocity();
        if (c.pushed) {
            // From the point 0.5 ahead, (0, 0.5), to the crate's centre, (0.3, 0.9): along (0.6, 0.8).
            ExpectNear(v, MakeVec3(2.4f, 3.2f, 0.0f), "crate velocity");
            EXPECT_EQ(controller.footIkErrorSum, 0.0f);
        } else {
            ExpectNear(v, MakeVec3(0, 0, 0), "crate velocity");
        }
    }
}

// The squeeze hook's calls: the pair's normals.
std::vector<std::pair<Vec3, Vec3>> g_offered;
int g_confirmOnCall = -1;  // the call (0-based) that confirms; -1 none
int RecordSqueeze(int32_t, const PhysProxyContact& a, const PhysProxyContact& b) {
    g_offered.push_back({a.normal, b.normal});
    return int(g_offered.size()) - 1 == g_confirmOnCall ? 1 : 0;
}

PhysProxyContact Contact(float nx, float ny, float nz) {
    PhysProxyContact c{};
    c.normal = MakeVec3(nx, ny, nz);
    return c;
}

TEST(ProxySqueeze, OpposingPairsAreOfferedToTheHookFloorsFirst) {
    const PhysProxyContact floor = Contact(0, 0, 1), ceiling = Contact(0, 0, -1), slope = Contact(0.6f, 0, 0.8f);
    const PhysProxyContact east = Contact(1, 0, 0), west = Contact(-1, 0, 0), north = Contact(0, 1, 0);
    struct Case {
        const char* label;
        std::vector<PhysProxyContact> manifold;
        int confirmOnCall;
        int wantCalls;
        uint8_t want;
    };
    const Case cases[] = {
        {"floor and ceiling, confirmed", {floor, east, ceiling}, 0, 1, 1},
        {"floor and ceiling refused, then the walls", {floor, east, ceiling, west}, 1, 2, 1},
        {"two floors are no pair", {floor, slope, east, north}, -1, 0, 0},
        {"only the first two floors count", {floor, slope, ceiling}, -1, 0, 0},
        {"every opposing wall pair", {east, west, Contact(-0.8f, 0.6f, 0), north}, -1, 2, 0},
        {"stops at the first confirmation", {east, west, Contact(-0.8f, 0.6f, 0)}, 0, 1, 1},
        {"empty", {}, -1, 0, 0},
    };
    SqueezeHookFn saved = SqueezeHook;
    SqueezeHook = RecordSqueeze;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_offered.clear();
        g_confirmOnCall = c.confirmOnCall;
        CharacterController controller;
        EXPECT_EQ(controller.TestSqueeze(c.manifold.data(), int32_t(c.manifold.size())), c.want);
        EXPECT_EQ(int(g_offered.size()), c.wantCalls);
        for (const auto& [a, b] : g_offered) EXPECT_LT(Vec3Dot(a, b), 0.0f);
    }
    g_offered.clear();
    const PhysProxyContact squeezed[] = {floor, ceiling, east, west};
    CharacterController controller;
    SqueezeHook = nullptr;
    EXPECT_EQ(controller.TestSqueeze(squeezed, 4), 0) << "no hook: not squeezed";
    InstallProxyHooks();
    EXPECT_EQ(controller.TestSqueeze(squeezed, 4), 0) << "the start-up hook never squeezes";
    SqueezeHook = saved;
}

TEST_F(ProxyAssists, AProxyBetweenFloorAndCeilingOffersThemToTheHook) {
    Add(PhysCreateBox(MakeVec3(3, 3, 0.5f), 0.01f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
    Add(PhysCreateBox(MakeVec3(3, 3, 0.5f), 0.01f), kPhysMotionFixed, MakeVec3(0, 0, 2.35f));
    controller.proxy->SetPosition(MakeVec3(0, 0, 0.0f));
    PhysAllCdPointCollector starts, casts;
    ASSERT_EQ(controller.proxy->Integrate(PhysStepInfo{0, 1.0f / 30, 1.0f / 30, 30.0f}, world->GetGravity(), starts,
                                          casts),
              1);
    const std::vector<PhysProxyContact>& m = controller.proxy->Manifold();
    ASSERT_GE(m.size(), 2u);
    SqueezeHookFn saved = SqueezeHook;
    SqueezeHook = RecordSqueeze;
    g_offered.clear();
    g_confirmOnCall = 0;
    EXPECT_EQ(controller.TestSqueeze(m.data(), int32_t(m.size())), 1);
    ASSERT_EQ(g_offered.size(), 1u);
    EXPECT_LT(Vec3Dot(g_offered[0].first, g_offered[0].second), -0.9f);
    SqueezeHook = saved;
}

TEST_F(ProxyAssists, DeepUnderWaterACeilingPushesTheProxyDown) {
    struct Case {
        const char* label;
        float ceilingUnderside;  // height above the proxy
        int32_t regionPelvis, regionProxy;
        float belowPelvis, immersed;
        bool layer2;
        bool blockerBeside;  // a body the lowered shape would stand in, off the rays
        float wantZ;
    };
    const Case cases[] = {
        {"lowered by the ceiling's reach into 1.8", 1.2f, 3, 3, 2.0f, 2.0f, true, false, -0.6f},
        {"a ceiling above the headroom", 1.9f, 3, 3, 2.0f, 2.0f, true, false, 0.0f},
        {"regions differ", 1.2f, 3, 4, 2.0f, 2.0f, true, false, 0.0f},
        {"no region", 1.2f, -1, -1, 2.0f, 2.0f, true, false, 0.0f},
        {"shallow below the pelvis", 1.2f, 3, 3, 1.8f, 2.0f, true, false, 0.0f},
        {"little immersion", 1.2f, 3, 3, 2.0f, 1.0f, true, false, 0.0f},
        {"collision off", 1.2f, 3, 3, 2.0f, 2.0f, false, false, 0.0f},
        {"the lowered shape would penetrate", 1.2f, 3, 3, 2.0f, 2.0f, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        // The low capsule (0.05 to 1.02 up): clear of the ceiling and of the blocker where it starts.
        ASSERT_EQ(controller.SetProxyShape(3), 1);
        if (!c.layer2) controller.SetProxyCollisionLayer(false);
        // A thin ceiling slab reaching far to every side.
        Add(PhysCreateBox(MakeVec3(3, 3, 0.1f), 0.01f), kPhysMotionFixed, MakeVec3(0, 0, c.ceilingUnderside + 0.1f));
        if (c.blockerBeside)
            Add(PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.01f), kPhysMotionFixed, MakeVec3(0.4f, 0, -0.1f));
        controller.proxy->SetPosition(MakeVec3(0, 0, 0));
        controller.regionUnderPoint[0] = c.regionPelvis;
        controller.regionUnderPoint[2] = c.regionProxy;
        CharacterStepInput in{};
        in.waterBelowPelvis = c.belowPelvis;
        in.waterDepthImmersed = c.immersed;
        controller.PushDownFromCeiling(in);
        EXPECT_NEAR(controller.proxy->GetPosition().z, c.wantZ, 1e-3f);
    }
}

TEST_F(ProxyAssists, FootIkErrorLowersTheSpeedScaleOnly) {
    BhvFootIkModifier footIk;
    struct Case {
        const char* label;
        float sumBefore, errorOut, fallSpeed;
        int32_t state;
        float waterAbovePelvis, scaleBefore;
        float wantSum, wantScale;
    };
    const Case cases[] = {
        {"small error", 0.0f, 0.5f, 0.0f, 0, -1.0f, 2.0f, 0.05f, 1.0f},  // capped at 1 while not descending
        {"descending, small error", 0.0f, 0.5f, -1.0f, 0, -1.0f, 2.0f, 0.05f, 0.8f},
        {"error lowers it", 0.1f, 0.5f, -1.0f, 0, -1.0f, 2.0f, 0.15f, 0.6f},
        {"large error, descending", 0.2f, 0.5f, -1.0f, 0, -1.0f, 2.0f, 0.25f, 0.6f},
        {"clamped sum", 0.45f, 1.0f, -1.0f, 0, -1.0f, 2.0f, 0.5f, 0.6f},
        {"negative error", 0.0f, -1.0f, -1.0f, 0, -1.0f, 2.0f, -0.1f, 0.6f},
        {"never raised", 0.0f, 0.0f, 0.0f, 0, -1.0f, 0.3f, 0.0f, 0.3f},
        {"getting up", 0.1f, 0.5f, -1.0f, 13, -1.0f, 2.0f, 0.1f, 2.0f},
        {"getting up in water", 0.1f, 0.5f, -1.0f, 13, 0.0f, 2.0f, 0.15f, 0.6f},
    };
    controller.footIkModifier = &footIk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        controller.footIkErrorSum = c.sumBefore;
        footIk.errorOut = c.errorOut;
        controller.proxy->SetLinearVelocity(MakeVec3(0, 0, c.fallSpeed));
        controller.currentState = c.state;
        controller.speedScale = c.scaleBefore;
        CharacterStepInput in{};
        in.waterAbovePelvis = c.waterAbovePelvis;
        controller.LimitSpeedByFootIk(in);
        EXPECT_NEAR(controller.footIkErrorSum, c.wantSum, 1e-6f);
        EXPECT_NEAR(controller.speedScale, c.wantScale, 1e-6f);
    }
    controller.footIkModifier = nullptr;
    controller.speedScale = 0.5f;
    controller.LimitSpeedByFootIk(CharacterStepInput{});
    EXPECT_EQ(controller.speedScale, 0.5f) << "no foot IK, no limit";
}

}  // namespace

// A character meeting a loose body: a dropped weapon (1 kg) on the floor in her way, or thrown into her where she
// stands against a wall, is pushed or passed, never climbed, stood on or risen out of; a crate of the same size and
// 40 kg holds her up as any surface does. Both of the shapes she walks with: standing, and the wide one ahead of her
// while she aims.
TEST_F(ProxyAssists, ALightLooseBodyNeverLiftsTheCharacter) {
    struct Case {
        const char* label;
        int32_t shape;
        float mass;
        float walk;     // her speed along +x
        Vec3 itemAt;
        float thrown;   // the item's speed towards her along -x
        bool lifted;
    };
    const Case cases[] = {
        {"standing, a dropped weapon in her way", 0, 1.0f, 1.5f, MakeVec3(0.8f, 0, 0.08f), 0.0f, false},
        {"aiming, a dropped weapon in her way", 6, 1.0f, 1.5f, MakeVec3(0.8f, 0, 0.08f), 0.0f, false},
        {"standing, a crate in her way", 0, 40.0f, 1.5f, MakeVec3(0.8f, 0, 0.08f), 0.0f, true},
        {"against a wall, a weapon thrown into her", 0, 1.0f, 0.0f, MakeVec3(1.0f, 0.1f, 0.3f), 4.2f, false},
        {"aiming against a wall, a weapon thrown into her", 6, 1.0f, 0.0f, MakeVec3(1.0f, 0.3f, 0.3f), 4.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fresh();
        Add(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.01f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
        if (c.walk == 0.0f) Add(PhysCreateBox(MakeVec3(0.25f, 2, 1), 0.01f), kPhysMotionFixed, MakeVec3(-0.75f, 0, 1));
        // The act's weapon: a 16 cm box of the content layer.
        PhysRigidBody* item = Box(c.itemAt, 0.08f, kPhysMotionBoxInertia, c.mass);
        item->SetCollisionFilterInfo(13);
        item->SetLinearVelocity(MakeVec3(-c.thrown, 0, 0));
        ASSERT_EQ(controller.SetProxyShape(c.shape), 1);
        controller.proxy->SetPosition(MakeVec3(0, 0, 0));
        float lowest = 1e9f, highest = -1e9f;
        for (int i = 0; i < 60; ++i) {
            PhysSurfaceInfo support{};
            controller.proxy->CheckSupport(MakeVec3(0, 0, -1), support);
            const float vz = support.state == kPhysSupportSupported ? 0.0f
                                                                     : controller.proxy->GetLinearVelocity().z - 9.81f / 30;
            controller.proxy->SetLinearVelocity(MakeVec3(c.walk, 0, vz));
            PhysAllCdPointCollector starts, casts;
            controller.proxy->Integrate(PhysStepInfo{0, 1.0f / 30, 1.0f / 30, 30.0f}, world->GetGravity(), starts, casts);
            world->Step(1.0f / 30);
            const float z = controller.proxy->GetPosition().z;
            if (i >= 10) lowest = std::min(lowest, z), highest = std::max(highest, z);
        }
        if (c.walk > 0.0f) {
            EXPECT_GT(controller.proxy->GetPosition().x, 2.0f) << "she walked on past it";
        }
        if (c.lifted) {
            EXPECT_GT(highest - lowest, 0.1f) << "the crate's top held her";
        } else {
            EXPECT_LT(highest - lowest, 0.02f) << "rose " << highest - lowest;
        }
    }
}
