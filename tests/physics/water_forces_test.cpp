#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "physics/water/water_forces.h"
#include "physics_fixture.h"
#include "world/water_surface.h"

namespace {

// The water under every point: one grid column (or none) and one region column (or none).
struct StubWater {
    bool grid = false, region = false;
    PhysicsWaterColumn gridColumn, regionColumn;
    int segments = 0;
    Vec3 segmentVelocity = MakeVec3(0, 0, 0);
};
StubWater g_water;

void InstallStubWater() {
    g_PhysicsWater = {};
    g_PhysicsWater.gridColumn = [](const Vec3&, PhysicsWaterColumn* out) {
        if (!g_water.grid) return 0;
        *out = g_water.gridColumn;
        return 1;
    };
    g_PhysicsWater.regionColumn = [](const Vec3&, PhysicsWaterColumn* out) {
        if (!g_water.region) return 0;
        *out = g_water.regionColumn;
        return 1;
    };
    g_PhysicsWater.currentSegmentCount = [](int) { return g_water.segments; };
    g_PhysicsWater.currentSegmentVelocity = [](int, int, const Vec3&) { return g_water.segmentVelocity; };
}

PhysicsWaterColumn Column(float depth, float floor, float fx = 0, float fy = 0, int flat = 0) {
    PhysicsWaterColumn c;
    c.depth = depth, c.floor = floor, c.flowX = fx, c.flowY = fy, c.flat = flat, c.grid = 0;
    return c;
}

class WaterForcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_water = {};
        InstallStubWater();
    }
    void TearDown() override { g_PhysicsWater = {}; }
};

TEST_F(WaterForcesTest, BodySamplerCases) {
    struct Case {
        const char* what;
        bool grid, region;
        PhysicsWaterColumn column;
        float z;
        Vec3 velocity;
        int status;
        float buoyancy;
        Vec3 drag;
    };
    const float k = kWaterDragFactor;
    const Case cases[] = {
        {"no water anywhere", false, false, Column(100, 0), 50, MakeVec3(0, 0, -10), kWaterDry, 0, MakeVec3(0, 0, 0)},
        {"exactly at the surface", true, false, Column(100, 0), 100, MakeVec3(0, 0, -10), kWaterDry, 0, MakeVec3(0, 0, 0)},
        {"a 5 cm column", true, false, Column(5, 0), 1, MakeVec3(0, 0, -10), kWaterDry, 0, MakeVec3(0, 0, 0)},
        {"30 cm under", true, false, Column(100, 0), 70, MakeVec3(0, 0, -10), kWaterSubmerged, 300,
         MakeVec3(0, 0, k * 100)},
        {"saturated buoyancy", true, false, Column(500, 0), 300, MakeVec3(0, 0, 0), kWaterSubmerged, 1470,
         MakeVec3(0, 0, 0)},
        {"drag saturates near 386", true, false, Column(500, 0), 300, MakeVec3(400, 0, 0), kWaterSubmerged, 1470,
         MakeVec3(-1470, 0, 0)},
        // At 100 cm the flow is seen whole: a body moving with it has no drag.
        {"flow at 100 cm", true, false, Column(200, 0, 50, 0), 100, MakeVec3(50, 0, 0), kWaterSubmerged, 1000,
         MakeVec3(0, 0, 0)},
        // From 400 cm the flow is not seen at all.
        {"flow at 400 cm", true, false, Column(500, 0, 50, 0), 100, MakeVec3(50, 0, 0), kWaterSubmerged, 1470,
         MakeVec3(-k * 2500, 0, 0)},
        {"flat grid", true, false, Column(100, 0, 0, 0, 1), 50, MakeVec3(0, 0, 0), kWaterSubmergedFlat, 500,
         MakeVec3(0, 0, 0)},
        {"region fallback", false, true, Column(100, -50), 0, MakeVec3(0, 0, 0), kWaterSubmerged, 500, MakeVec3(0, 0, 0)},
        {"non-finite water is none", true, false, Column(NAN, 0), 0, MakeVec3(0, 0, 0), kWaterDry, 0, MakeVec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_water.grid = c.grid, g_water.region = c.region;
        g_water.gridColumn = g_water.regionColumn = c.column;
        Vec4 drag, buoyancy;
        EXPECT_EQ(SampleBodyWaterForce(MakeVec3(0, 0, c.z), c.velocity, &drag, &buoyancy), c.status);
        EXPECT_NEAR(buoyancy.z, c.buoyancy, 1e-3f);
        EXPECT_NEAR(drag.x, c.drag.x, 1e-2f);
        EXPECT_NEAR(drag.z, c.drag.z, 1e-2f);
    }
}

TEST_F(WaterForcesTest, FloaterIgnoresFlowAndSliceWeakensDrag) {
    g_water.grid = true;
    g_water.gridColumn = Column(200, 0, 100, 0);
    Vec4 drag, buoyancy;
    EXPECT_EQ(SampleFloaterWaterForce(MakeVec3(0, 0, 150), MakeVec3(0, 0, 0), &drag, &buoyancy), kWaterSubmerged);
    EXPECT_FLOAT_EQ(buoyancy.z, 500.0f);
    EXPECT_FLOAT_EQ(drag.x, 0.0f);  // the flow is not seen
    // A slice 250 cm under: drag weakened to half, the flow is taken whole.
    EXPECT_TRUE(SampleSliceWaterForce(300, 0, 10, 0, 50, MakeVec3(20, 0, 0), &buoyancy, &drag));
    EXPECT_FLOAT_EQ(buoyancy.z, 1470.0f);
    EXPECT_NEAR(drag.x, -kWaterDragFactor * 100.0f * 0.5f, 1e-4f);
    EXPECT_FALSE(SampleSliceWaterForce(5, 0, 0, 0, 1, MakeVec3(1, 0, 0), &buoyancy, &drag));
    EXPECT_FALSE(SampleSliceWaterForce(100, 0, 0, 0, 100, MakeVec3(1, 0, 0), &buoyancy, &drag));
}

TEST_F(WaterForcesTest, FlowDragNeedsAGridAndCurrentSegments) {
    Vec4 drag;
    g_water.region = true;
    g_water.regionColumn = Column(100, 0);
    EXPECT_FALSE(SampleFlowDrag(MakeVec3(0, 0, 50), MakeVec3(100, 0, 0), &drag));  // no fallback
    g_water.grid = true;
    g_water.gridColumn = Column(100, 0, 300, 0);
    EXPECT_TRUE(SampleFlowDrag(MakeVec3(0, 0, 50), MakeVec3(0, 0, 0), &drag));
    EXPECT_FLOAT_EQ(drag.x, 0.0f);  // a strong flow without segments gives no flow drag
    EXPECT_FALSE(SampleFlowDrag(MakeVec3(0, 0, 100), MakeVec3(0, 0, 0), &drag));  // at the surface
    Vec3 current;
    EXPECT_FALSE(SampleGridCurrents(0, MakeVec3(0, 0, 0), &current));
    g_water.segments = 2;
    g_water.segmentVelocity = MakeVec3(-400, 0, 10);
    EXPECT_TRUE(SampleGridCurrents(0, MakeVec3(0, 0, 0), &current));
    EXPECT_FLOAT_EQ(current.x, -800.0f);
    EXPECT_FLOAT_EQ(current.z, -20.0f);  // z negated
    // Relative to flow and currents the point moves at (500, 0, 20) cm/s: the drag is at its cap of 125.
    EXPECT_TRUE(SampleFlowDrag(MakeVec3(0, 0, 50), MakeVec3(0, 0, 0), &drag));
    EXPECT_NEAR(std::sqrt(drag.x * drag.x + drag.z * drag.z), kWaterFlowDragLimit, 1e-3f);
    EXPECT_LT(drag.x, -124.0f);
}

// A jet's push needs a map: one rectangle of region 0 listing the source records.
class JetPushTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        const int rect = AddRect(-1000, -1000, 1000, 1000, 0, -500, 1);
        region = map->AddRegionWithRect(rect);
        map->GetRect(rect)->region = region;
        ASSERT_GE(region, 0);
        ASSERT_EQ(map->FindRectAtPoint(MakeVec3(1, 0, -100), map->m_defaultRangeLow, map->m_defaultRangeHigh), rect);
    }
    void ClearJets() {
        map->m_waterSources.count[0] = 0;
        map->GetRegionWaterSources(region)->Clear();
    }
    // A jet at the origin (map axes) along +x.
    ZWWaterSource* AddJet(uint32_t flags, const Vec4& velocity, float radius = 100, float head = 400) {
        ZWAreaColumn<ZWWaterSource>& column = map->m_waterSources;
        ++column.count[0];
        EXPECT_EQ(column.GrowToCount(0, 16), 1);
        ZWWaterSource* s = column.At(0, column.count[0] - 1);
        *s = ZWWaterSource{};
        s->position = {0, 0, -100, 0};
        std::memcpy(&s->fileValue2, &radius, 4);
        std::memcpy(&s->fileValues3[0], &head, 4);
        SetWaterSourceFlags(*s, flags);
        s->vector = velocity;
        map->GetRegionWaterSources(region)->PushBack(column.count[0] - 1);
        return s;
    }
    int region = -1;
};

TEST_F(JetPushTest, OnlyEnabledJetsPushPointsInFrontOfThem) {
    constexpr uint32_t kJet = (10u << 16) | 2u;
    struct Case {
        const char* what;
        uint32_t flags;
        Vec4 velocity;
        Vec3 point;  // metres, physics axes
        bool pushed;
        float x;
    };
    const Case cases[] = {
        {"on the axis near the record", kJet, {100, 0, 0, 0}, MakeVec3(0.01f, 0, 1), true, 100 * 5 * (1 - 0.0025f)},
        {"far out along the axis", kJet, {100, 0, 0, 0}, MakeVec3(3.9f, 0, 1), true, 100},
        {"behind the record", kJet, {100, 0, 0, 0}, MakeVec3(-0.5f, 0, 1), false, 0},
        {"disabled", 10u << 16, {100, 0, 0, 0}, MakeVec3(1, 0, 1), false, 0},
        {"another kind", (4u << 16) | 2u, {100, 0, 0, 0}, MakeVec3(1, 0, 1), false, 0},
        {"zero velocity", kJet, {0, 0, 0, 0}, MakeVec3(1, 0, 1), false, 0},
        {"no rectangle", kJet, {100, 0, 0, 0}, MakeVec3(50, 0, 1), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearJets();
        AddJet(c.flags, c.velocity);
        Vec4 push;
        EXPECT_EQ(SampleJetPush(c.point, &push), c.pushed);
        EXPECT_NEAR(push.x, c.x, 0.5f);
    }
    // A jet pointing down the map's z (towards the floor) pushes towards -z in the samplers' axes.
    ClearJets();
    AddJet(kJet, {0, 0, 100, 0});
    Vec4 push;
    EXPECT_TRUE(SampleJetPush(MakeVec3(0, 0, 0.5f), &push));
    EXPECT_LT(push.z, 0.0f);
}

}  // namespace
