#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "game/game_flow.h"
#include "physics/content_bodies.h"
#include "physics/water/body_water_forces.h"
#include "physics/water/water_forces.h"
#include "physics_fixture.h"
#include "platform/physics/phys_body.h"

namespace {

// Still water everywhere: a surface at `surface` cm (+z up) over a floor 500 cm below it, a grid
// column (flat or not) or none; every sampled point is kept.
struct StubWater {
    bool on = true;
    int flat = 0;
    float surface = 0.0f;
    float depthOverride = 0.0f;  // non-zero: this depth instead
    std::vector<Vec3> points;
    int sprays = 0;
};
StubWater g_water;
// Model boxes by handle (game units, half sizes).
std::map<uint32_t, float> g_boxes;

class BodyWaterForcesTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_water = {};
        g_boxes.clear();
        ResetBodyWaterStats();
        g_PhysicsWater = {};
        g_PhysicsWater.gridColumn = [](const Vec3& p, PhysicsWaterColumn* out) {
            g_water.points.push_back(p);
            if (!g_water.on) return 0;
            out->floor = g_water.surface - 500.0f;
            out->depth = g_water.depthOverride != 0.0f ? g_water.depthOverride : 500.0f;
            out->flat = g_water.flat;
            out->grid = 0;
            return 1;
        };
        g_PhysicsWater.spawnSpray = [](int, const Vec3&, const Vec3&) { ++g_water.sprays; };
        g_BodyWaterModels = {};
        g_BodyWaterModels.bounds = [](uint32_t handle, Vec3* lo, Vec3* hi) {
            auto it = g_boxes.find(handle);
            if (it == g_boxes.end()) return 0;
            *lo = MakeVec3(-it->second, -it->second, -it->second), *hi = MakeVec3(it->second, it->second, it->second);
            return 1;
        };
        g_BodyWaterModels.radius = [](uint32_t handle) { return g_boxes.count(handle) ? g_boxes[handle] * 1.8f : 0.0f; };
        WorldFreezeFlag = 0;
    }
    void TearDown() override {
        WorldFreezeFlag = 0;
        g_PhysicsWater = {};
        g_BodyWaterModels = {};
        g_PhysicsBlasts = {};
        ClearContentShapeCache();
        PhysicsFixture::TearDown();
    }
    // A dynamic body of a box (or sphere) of half size `half` metres at a physics position; its model
    // box is the same size. contentFlags: an item of the map with these flags owns it.
    PhysicsBodyRecord* AddBody(float half, float mass, const Vec3& at, int sphere = 0, uint32_t info = kLayerContentBody,
                               int withItem = 0, uint32_t contentFlags = 0) {
        const uint32_t handle = 100 + uint32_t(g_boxes.size());
        g_boxes[handle] = half * 100.0f;
        ContentBodyDesc d = {};
        d.base.motionMode = 1;
        d.base.modelHandle = handle;
        d.base.contentIndex = -1;
        d.base.position = {at.x * 100.0f, at.y * 100.0f, -at.z * 100.0f, 0};
        d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, -1, 0};
        if (withItem) {
            const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, -1, 0};
            const int c = map->AddContent(up, 0, 0, d.base.position, forward, 0);
            map->GetContent(c)->flags = contentFlags;
            map->GetContent(c)->modelInstance = handle;
            d.base.contentIndex = c;
        }
        d.uidKind = kUidKindContent;
        d.assetKind = kAssetKindNeverCached;
        d.shapeKind = sphere ? kContentShapeSphere : kContentShapeBox;
        d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = half;
        d.filterInfo = info;
        d.mass = mass;
        d.keepPivot = 1;
        PhysicsBodyRecord* r = CreateContentBody(d);
        EXPECT_NE(r, nullptr);
        return r;
    }
    void RunPhase(float dt = kPhysicsTickSeconds) {
        PhysicsWriteScope write;
        UpdateBodyWaterForces(dt);
    }
};

constexpr float kDt = kPhysicsTickSeconds;

TEST_F(BodyWaterForcesTest, FrozenWorldStopsBodiesAndAppliesNoWater) {
    PhysicsBodyRecord* r = AddBody(0.3f, 20.0f, MakeVec3(0, 0, -1));
    r->body->SetLinearVelocity(MakeVec3(5, 0, 3));
    r->body->SetAngularVelocity(MakeVec3(0, 2, 0));
    WorldFreezeFlag = 1;
    RunPhase();
    EXPECT_EQ(Vec3Length(r->body->GetLinearVelocity()), 0.0f);
    EXPECT_EQ(Vec3Length(r->body->GetAngularVelocity()), 0.0f);
    EXPECT_TRUE(g_water.points.empty());
    EXPECT_EQ(r->inWater, 0);
}

TEST_F(BodyWaterForcesTest, SphereCornersLieOnItsHorizontalCircle) {
    g_water.on = false;
    AddBody(1.0f, 20.0f, MakeVec3(0, 0, 5), 1);
    RunPhase();
    ASSERT_FALSE(g_water.points.empty());
    float maxX = 0.0f, maxZ = 0.0f;
    for (const Vec3& p : g_water.points) maxX = std::max(maxX, std::fabs(p.x)), maxZ = std::max(maxZ, p.z - 500.0f);
    EXPECT_NEAR(maxX, 70.71f, 0.05f);
    EXPECT_NEAR(maxZ, 100.0f, 0.05f);  // z keeps the full half size
}

TEST_F(BodyWaterForcesTest, FloatersCapTheirMassAndGiveItBack) {
    g_water.on = false;
    PhysicsBodyRecord* heavy = AddBody(0.3f, 25.0f, MakeVec3(0, 0, 5));
    PhysicsBodyRecord* light = AddBody(0.3f, 10.0f, MakeVec3(3, 0, 5));
    heavy->body->SetProperty(kBodyWaterFloats, 1);
    light->body->SetProperty(kBodyWaterFloats, 1);
    heavy->body->SetProperty(kBodyWaterAxisA, PhysPropertyValue(uint64_t(int64_t(-3))));
    RunPhase();
    EXPECT_FLOAT_EQ(heavy->body->GetMass(), kFloaterMass);
    ASSERT_TRUE(heavy->body->HasProperty(kBodyWaterOwnMass));
    EXPECT_FLOAT_EQ(heavy->body->GetProperty(kBodyWaterOwnMass).AsFloat(), 25.0f);
    EXPECT_NEAR(heavy->body->GetProperty(kBodyWaterReach).AsFloat(), 0.3f * 1.4142f, 1e-4f);
    EXPECT_NEAR(heavy->body->GetProperty(kBodyWaterExtentA).AsFloat(), 0.3f, 1e-6f);  // axis z
    EXPECT_FLOAT_EQ(light->body->GetMass(), 10.0f);
    EXPECT_FALSE(light->body->HasProperty(kBodyWaterOwnMass));
    heavy->body->RemoveProperty(kBodyWaterFloats);
    RunPhase();
    EXPECT_FLOAT_EQ(heavy->body->GetMass(), 25.0f);
    EXPECT_FALSE(heavy->body->HasProperty(kBodyWaterOwnMass));
    EXPECT_FALSE(heavy->body->HasProperty(kBodyWaterReach));
    EXPECT_FALSE(heavy->body->HasProperty(kBodyWaterExtentA));
}

// Bodies at rest in still water: the upward velocity one phase gives (impulse / mass^2 at each corner).
TEST_F(BodyWaterForcesTest, CornerBuoyancyHoverAndCaps) {
    struct Case {
        const char* what;
        float half, mass, centreZ;  // metres; the surface is at 0
        int flat, floats, hoverItem;
        float lift;  // m/s
    };
    const Case cases[] = {
        // The lower four corners 30 cm under: 300 each, under the cap (k 2.6, B 3307).
        {"half in water", 0.3f, 100.0f, 0.0f, 0, 0, 0, 4 * 300 * kDt / 1e4f},
        // A light body: k 98, B 12.25 per corner.
        {"capped", 0.3f, 1.0f, 0.0f, 0, 0, 0, 4 * 12.25f * kDt},
        // A floater's coefficient at most 20: B = 20 x 100 / 8 = 250 per corner, eight corners under.
        {"floater cap", 0.3f, 10.0f, -1.0f, 0, 1, 0, 8 * 250 * kDt / 100.0f},
        // A flat grid: the hover lift 1.225 x mass^2 x dt at each corner under water.
        {"flat grid, all under", 0.3f, 50.0f, -1.0f, 1, 0, 0, 8 * 1.225f * kDt},
        {"flat grid, half under", 0.3f, 50.0f, 0.0f, 1, 0, 0, 4 * 1.225f * kDt},
        // A hovering item 40 cm under: every corner, also those above water, with f = 1 + 0.2.
        {"hovering item", 0.5f, 50.0f, -0.4f, 0, 0, 1, 8 * 1.225f * 1.2f * kDt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearBodyRecords();
        g_water.flat = c.flat;
        PhysicsBodyRecord* r = AddBody(c.half, c.mass, MakeVec3(0, 0, c.centreZ), 0, kLayerContentBody, c.hoverItem,
                                       c.hoverItem ? kContentHoversFlag : 0);
        if (c.floats) r->body->SetProperty(kBodyWaterFloats, 1);
        RunPhase();
        EXPECT_NEAR(r->body->GetLinearVelocity().z, c.lift, c.lift * 1e-3f);
        EXPECT_EQ(r->inWater, 1);
    }
}

TEST_F(BodyWaterForcesTest, EnteringAndLeavingWaterSplashOnceEach) {
    g_water.surface = -100.0f;
    PhysicsBodyRecord* r = AddBody(0.3f, 20.0f, MakeVec3(0, 0, 0));
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 0);
    r->body->SetPosition(MakeVec3(0, 0, -1.1f));
    RunPhase();
    RunPhase();
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 1);
    EXPECT_GE(g_water.sprays, 3);
    EXPECT_LE(g_water.sprays, 7);
    EXPECT_EQ(g_water.sprays, GetBodyWaterStats().sprays);
    // Out of the water it has left once it has been dry for 0.1 s (three steps), not at its first dry step.
    r->body->SetPosition(MakeVec3(0, 0, 0));
    RunPhase();
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 1);
    RunPhase();
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 2);
    // A suppressed splash is heard but sprays nothing.
    const int sprays = g_water.sprays;
    r->splashSuppression = 1;
    r->body->SetPosition(MakeVec3(0, 0, -1.1f));
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 3);
    EXPECT_EQ(g_water.sprays, sprays);
}

// A body placed in the water is in it from its first step: no entry splash (its sprays would draw from the shared
// random generator wherever the body lies), but it is in the water, and leaving it splashes as ever.
TEST_F(BodyWaterForcesTest, ABodyPlacedInTheWaterEntersNothing) {
    g_water.surface = -100.0f;
    PhysicsBodyRecord* r = AddBody(0.3f, 20.0f, MakeVec3(0, 0, -1.1f));
    RunPhase();
    RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 0);
    EXPECT_EQ(g_water.sprays, 0);
    EXPECT_EQ(r->inWater, 1);
    r->body->SetPosition(MakeVec3(0, 0, 0));
    for (int i = 0; i < 4; ++i) RunPhase();
    EXPECT_EQ(GetBodyWaterStats().splashes, 1);
}

TEST_F(BodyWaterForcesTest, StronglyBuoyedBodiesSwitchLayerThirteenOnly) {
    PhysicsBodyRecord* a = AddBody(0.3f, 1.0f, MakeVec3(0, 0, -2), 0, kLayerBuoyable);
    PhysicsBodyRecord* b = AddBody(0.3f, 1.0f, MakeVec3(3, 0, -2), 0, kLayerContentBody);
    RunPhase();
    EXPECT_EQ(a->body->GetCollisionFilterInfo(), kLayerBuoyed);
    EXPECT_TRUE(a->body->HasProperty(kBodyWaterBuoyed));
    EXPECT_EQ(b->body->GetCollisionFilterInfo(), kLayerContentBody);
    EXPECT_TRUE(b->body->HasProperty(kBodyWaterBuoyed));
    g_water.on = false;
    RunPhase();
    EXPECT_EQ(a->body->GetCollisionFilterInfo(), kLayerBuoyable);
    EXPECT_FALSE(a->body->HasProperty(kBodyWaterBuoyed));
    EXPECT_FALSE(b->body->HasProperty(kBodyWaterBuoyed));
}

TEST_F(BodyWaterForcesTest, NonFiniteWaterReachesNoBody) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        ClearBodyRecords();
        g_water.depthOverride = bad;
        PhysicsBodyRecord* r = AddBody(0.3f, 20.0f, MakeVec3(0, 0, -1));
        r->body->SetLinearVelocity(MakeVec3(1, 0, 0));
        RunPhase();
        const Vec3 v = r->body->GetLinearVelocity();
        EXPECT_TRUE(IsFiniteVec(v));
        EXPECT_FLOAT_EQ(v.x, 1.0f);
        EXPECT_EQ(r->inWater, 0);
    }
}

// A grenade's push two metres off (8333 along +x at every corner, dry air): the velocity it gives a body goes as
// dt x 0.125 x push / mass^2, so a heavy crate takes it whole (0.17 m/s a sub-step); a light body's share stops at
// 15 m/s along the push whatever it weighs, a body already faster away from the blast takes none, and one moving
// into it takes the share up to that speed.
TEST_F(BodyWaterForcesTest, ABlastPushesAHeavyCrateByItsMassSquaredAndALightBodyNoFasterThanFifteen) {
    g_water.on = false;
    g_PhysicsBlasts.blastNear = [](const Vec3&, float) { return 1; };
    g_PhysicsBlasts.sampleAtPoint = [](const Vec3&, uint32_t, int) { return MakeVec3(8333.0f, 0, 0); };
    const float crate = 8.0f * kDt * 0.125f * 8333.0f / 1600.0f;
    const struct {
        float mass, before, after;  // m/s along the push, after two sub-steps
    } cases[] = {
        {40.0f, 0.0f, 2.0f * crate}, {40.0f, 5.0f, 5.0f + 2.0f * crate},
        {2.0f, 0.0f, 15.0f},  // 69 m/s a sub-step by the mass squared
        {0.25f, 0.0f, 15.0f}, {0.25f, 20.0f, 20.0f}, {0.25f, -20.0f, 15.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mass << " kg at " << c.before << " m/s");
        ClearBodyRecords();
        PhysicsBodyRecord* r = AddBody(0.1f, c.mass, MakeVec3(0, 0, 5));
        r->body->SetLinearVelocity(MakeVec3(c.before, 0, 0));
        RunPhase();
        RunPhase();
        const Vec3 v = r->body->GetLinearVelocity();
        EXPECT_NEAR(v.x, c.after, 1e-3f * std::max(1.0f, c.after));
        EXPECT_NEAR(Vec3Length(r->body->GetAngularVelocity()), 0.0f, 1e-3f);
    }
}

// The water powers' and the jets' pushes share the blast's rule: through the inverse mass at each corner (a heavy
// crate by its mass squared) and together no faster than 15 m/s along them. Before, a 2 kg body a power or a jet
// pushed as the blast above gained 69 m/s a sub-step, unbounded.
TEST_F(BodyWaterForcesTest, APowerOrAJetPushesByTheMassSquaredAndALightBodyNoFasterThanFifteen) {
    g_water.on = false;
    // The jet: a source of jet kind at the map's origin along +x over one rectangle of region 0.
    const int rect = AddRect(-1000, -1000, 1000, 1000, 0, -1000, 1);
    const int region = map->AddRegionWithRect(rect);
    map->GetRect(rect)->region = region;
    ASSERT_GE(region, 0);
    const Vec3 at = MakeVec3(1.0f, 0, 1.0f);
    const auto setJet = [&](bool on) { SetOneJet(region, 2000, 400, 800, on); };
    setJet(true);
    Vec4 jet{};
    ASSERT_TRUE(SampleJetPush(at, &jet));
    ASSERT_GT(jet.x, 2000.0f);
    const struct {
        const char* what;
        bool power;
        float push;  // along +x
    } kinds[] = {{"a water power", true, 8333.0f}, {"a jet", false, jet.x}};
    for (const auto& k : kinds) {
        setJet(!k.power);
        g_PhysicsWater.waterPowerNear = nullptr;
        g_PhysicsWater.applyWaterPower = nullptr;
        if (k.power) {
            g_PhysicsWater.waterPowerNear = [](const Vec3&, float, int) { return 1; };
            g_PhysicsWater.applyWaterPower = [](const Vec3&, float, int, int, int, Vec3* out) {
                *out = Vec3Add(*out, MakeVec3(8333.0f, 0, 0));
            };
        }
        const float crate = 2.0f * 8.0f * kDt * 0.125f * k.push / 1600.0f;
        const struct {
            float mass, before, after;  // m/s along the push, after two sub-steps
        } cases[] = {{40.0f, 0.0f, crate}, {2.0f, 0.0f, 15.0f}, {0.25f, 20.0f, 20.0f}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << k.what << ", " << c.mass << " kg at " << c.before << " m/s");
            ClearBodyRecords();
            PhysicsBodyRecord* r = AddBody(0.1f, c.mass, at);
            r->body->SetLinearVelocity(MakeVec3(c.before, 0, 0));
            RunPhase();
            RunPhase();
            const Vec3 v = r->body->GetLinearVelocity();
            EXPECT_NEAR(v.x, c.after, 1e-3f * std::max(1.0f, c.after));
        }
    }
}

// The whole step: floating crates dropped from 1.5 m above still water 1.2 m deep (the surface at 120 cm).
class FloatingCrateTest : public BodyWaterForcesTest {
protected:
    void SetUp() override {
        BodyWaterForcesTest::SetUp();
        InstallBodyWaterForces();
        g_BodyWaterModels.bounds = [](uint32_t handle, Vec3* lo, Vec3* hi) {
            const float h = g_boxes.count(handle) ? g_boxes[handle] : 0.0f;
            *lo = MakeVec3(-h, -h, -h), *hi = MakeVec3(h, h, h);
            return 1;
        };
        g_water.surface = 120.0f;
    }
    PhysicsBodyRecord* Drop(float half, float mass) {
        PhysicsBodyRecord* r = AddBody(half, mass, MakeVec3(0, 0, 1.2f + 1.5f + half));
        r->body->SetProperty(kBodyWaterFloats, 1);
        r->body->SetProperty(kBodyWaterDampXY, 1);
        return r;
    }
};

// A 60 cm crate of 20 kg floats with the mass 10: its lower corners hold it 24.5 cm deep (4 x 10 x 24.5 =
// 9.8 x 10^2), its centre 5.5 cm above the surface. The drag grows with the square of the speed, so the
// last bobbing dies slowly: a few units up and down after 10 s.
TEST_F(FloatingCrateTest, ComesToRestAtTheSurfaceAfterOneSplash) {
    PhysicsBodyRecord* r = Drop(0.3f, 20.0f);
    auto range = [&](int steps) {
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < steps; ++i) {
            Step();
            const float z = r->body->GetPosition().z * 100.0f;
            lo = std::min(lo, z), hi = std::max(hi, z);
        }
        return MakeVec3(lo, hi, hi - lo);
    };
    range(120);
    const Vec3 fifth = range(30);  // the fifth second
    EXPECT_EQ(GetBodyWaterStats().splashes, 1);
    EXPECT_FLOAT_EQ(r->body->GetMass(), kFloaterMass);
    EXPECT_GT(fifth.x, 115.0f) << "it floats at the surface";
    EXPECT_LT(fifth.y, 135.0f);
    range(120);
    const Vec3 tenth = range(30);
    EXPECT_NEAR((tenth.x + tenth.y) * 0.5f, 125.5f, 2.0f);
    EXPECT_LT(tenth.z, 4.0f);
    EXPECT_LT(tenth.z, fifth.z);
}

// A floating crate whose water reads dry for a sub-step or two (a trough, its grid rebuilt) stays in the water
// without a second splash; dry for a fifth of a second it has left, and its return is a splash again.
TEST_F(FloatingCrateTest, ABriefDryReadingIsNoExitFromTheWater) {
    PhysicsBodyRecord* r = Drop(0.3f, 20.0f);
    for (int i = 0; i < 150; ++i) Step();
    ASSERT_EQ(r->inWater, 1);
    ASSERT_EQ(GetBodyWaterStats().splashes, 1);
    const struct {
        int drySteps;
        int inWaterAfterDry;
        int splashesAfterReturn;
    } cases[] = {{1, 1, 0}, {2, 1, 0}, {6, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drySteps);
        ResetBodyWaterStats();
        g_water.on = false;
        for (int i = 0; i < c.drySteps; ++i) Step();
        EXPECT_EQ(r->inWater, c.inWaterAfterDry);
        g_water.on = true;
        Step();
        EXPECT_EQ(r->inWater, 1);
        EXPECT_EQ(GetBodyWaterStats().splashes, c.splashesAfterReturn);  // leaving and entering each splash
        for (int i = 0; i < 60; ++i) Step();
    }
}

// The drag of a corner never more than stops it: a light crate that enters at 5 m/s is not thrown
// back out of the water.
TEST_F(FloatingCrateTest, ALightCrateIsNotThrownOutOfTheWater) {
    for (float mass : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(mass);
        ClearBodyRecords();
        PhysicsBodyRecord* r = Drop(0.25f, mass);
        float top = 0.0f, fastestUp = 0.0f;
        for (int i = 0; i < 120; ++i) {
            Step();
            if (i > 20) top = std::max(top, r->body->GetPosition().z * 100.0f);
            fastestUp = std::max(fastestUp, r->body->GetLinearVelocity().z);
        }
        EXPECT_LT(top, 170.0f);
        EXPECT_LT(fastestUp, 1.0f);
    }
}

}  // namespace
