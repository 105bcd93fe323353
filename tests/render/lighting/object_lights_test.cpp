// Per-object light lists: group masks, switched-off lights, the light and cost budgets, the tie order, the reach
// of spot volumes and omni lights, and a model instance's list that an unchanged frame leaves alone.
#include <gtest/gtest.h>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"

namespace {

class ObjectLights : public ::testing::Test {
protected:
    void SetUp() override { ResetLightSet(); }
    static LightRecord& Omni(int index, const Vec4& at, float outer) {
        LightRecord& l = g_LightSet.records[index];
        l.InitKind(kLightOmni);
        l.SetPlacement(at, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 10, outer);
        l.Enable(1);
        return l;
    }
    // A circular spot at the origin along +x: its side planes are |y|, |z| = 0.4 x.
    static LightRecord& Spot(int index) {
        LightRecord& l = g_LightSet.records[index];
        l.InitKind(kLightCircular);
        l.SetPlacement({0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 0}, 1, 1000);
        l.SetConeRange(0, 20);
        l.Enable(1);
        return l;
    }
    static void Gather(ObjectLightList& list, const Vec4& sphere, uint32_t groupMask = 0xFFFFFFFFu, int32_t budget = 8) {
        GatherAffectingLights(list, nullptr, nullptr, sphere, 0, budget, groupMask, nullptr, nullptr, 0);
    }
};

TEST_F(ObjectLights, GroupMasksAndSwitchedOffLightsKeepLightsOut) {
    Omni(1, {0, 0, 0, 1}, 500).groupMask = 2;
    Omni(2, {0, 0, 0, 1}, 500).groupMask = 0;  // reaches every group
    ObjectLightList list;
    Gather(list, {50, 0, 0, 10}, 1);
    EXPECT_EQ(list.influence[1], 0);
    EXPECT_EQ(list.influence[2], 254);
    ASSERT_EQ(list.chosenCount, 1);
    EXPECT_EQ(list.chosen[0], 2);
    // Switched off without a new stamp: the next gather (another light moved the counter) drops it.
    g_LightSet.records[2].flags |= kLightFlagOff;
    Omni(3, {5000, 0, 0, 1}, 10);
    Gather(list, {50, 0, 0, 10}, 1);
    EXPECT_EQ(list.influence[2], 0);
    EXPECT_EQ(list.chosenCount, 0);
}

TEST_F(ObjectLights, ThirtySixSpotsFillTheBudgetOfEightStrongestFirst) {
    for (int i = 0; i < 36; ++i) Spot(10 + i);
    ObjectLightList list;
    Gather(list, {500, 0, 0, 10});
    EXPECT_EQ(list.reachingCount, 36);
    EXPECT_EQ(list.chosenCount, 8);
    EXPECT_EQ(list.overflowCount, 28);
    // Equal influence (255, wholly inside): the higher index first.
    for (int j = 0; j < 8; ++j) EXPECT_EQ(list.chosen[j], 45 - j) << j;
    EXPECT_EQ(list.kindCounts[kLightCircular], 8);
    EXPECT_LE(8 * LightKindCost(kLightCircular), kObjectLightCostBudget);
    EXPECT_EQ(CountUnlistedLights(list, nullptr), 28);
}

TEST_F(ObjectLights, SpotVolumeReachByDistanceBeyondASidePlane) {
    const LightRecord& spot = Spot(5);
    const float r = 10.0f;
    struct Case {
        float y;
        int low, high;
    } cases[] = {{0.0f, 255, 255}, {208.0f, 1, 200}, {212.0f, 0, 0}};
    for (const Case& c : cases) {
        const int32_t influence = TestLightReach(spot, nullptr, nullptr, MakeVec3(500, c.y, 0), r, nullptr, nullptr);
        EXPECT_GE(influence, c.low) << c.y;
        EXPECT_LE(influence, c.high) << c.y;
    }
    // A centre exactly on a plane keeps the full value for it.
    EXPECT_EQ(TestLightReach(spot, nullptr, nullptr, MakeVec3(0, 0, 0), r, nullptr, nullptr), 255);
}

TEST_F(ObjectLights, OmniSpheresAndBoxesRankWithinOneTo255) {
    LightRecord& omni = Omni(7, {0, 0, 0, 1}, 300);
    EXPECT_EQ(TestLightReach(omni, nullptr, nullptr, MakeVec3(200, 0, 0), 10, nullptr, nullptr), 254);
    EXPECT_EQ(TestLightReach(omni, nullptr, nullptr, MakeVec3(400, 0, 0), 10, nullptr, nullptr), 0);
    omni.shadowObject = 1;
    EXPECT_EQ(TestLightReach(omni, nullptr, nullptr, MakeVec3(200, 0, 0), 10, nullptr, nullptr), 255);
    omni.shadowObject = 0;
    // A box around the light (inside the inner radius) is at full strength; a strong light clamps to 255, a far
    // one within reach never ranks 0.
    Vec3 lo = MakeVec3(-5, -5, -5), hi = MakeVec3(5, 5, 5);
    EXPECT_EQ(TestLightReach(omni, &hi, &lo, MakeVec3(0, 0, 0), 5, nullptr, nullptr), 255);
    omni.colour = {50, 50, 50, 1};
    lo = MakeVec3(100, -5, -5), hi = MakeVec3(110, 5, 5);
    EXPECT_EQ(TestLightReach(omni, &hi, &lo, MakeVec3(105, 0, 0), 5, nullptr, nullptr), 255);
    omni.colour = {0.001f, 0.001f, 0.001f, 1};
    EXPECT_EQ(TestLightReach(omni, &hi, &lo, MakeVec3(105, 0, 0), 5, nullptr, nullptr), 1);
}

class InstanceLights : public ObjectLights {
protected:
    void SetUp() override {
        ObjectLights::SetUp();
        ASSERT_EQ(InitModelInstanceTable(8), 1);
        handle = CreateModelInstance();
        ASSERT_GT(handle, 0);
        ModelInstanceRecord* r = GetModelInstance(handle);
        for (int i = 0; i < 3; ++i) r->boxMin[i] = -20.0f, r->boxMax[i] = 20.0f;
        r->sphere = {0, 0, 0, 30};
        SetModelInstancePosition(handle, {100, 0, 0, 1});
    }
    void TearDown() override { FreeModelInstanceTable(); }
    ModelInstanceHandle handle = 0;
};

TEST_F(InstanceLights, AnUnchangedFrameLeavesTheListAndAMovedLightGathersIt) {
    Omni(3, {0, 0, 0, 1}, 400);
    Omni(4, {-5000, 0, 0, 1}, 10);
    GatherModelInstanceLights(handle);
    ModelInstanceRecord* r = GetModelInstance(handle);
    ASSERT_EQ(r->lights.count, 1);
    EXPECT_EQ(r->lights.lights[0], 3);
    // Nothing changed: one comparison, the list as it was (even a scribbled influence stays).
    r->lightList.influence[4] = 77;
    GatherModelInstanceLights(handle);
    EXPECT_EQ(r->lightList.influence[4], 77);
    // A light moving out of reach: only it is tested again.
    g_LightSet.records[3].SetPosition({5000, 0, 0, 1});
    g_LightSet.records[3].Touch();
    GatherModelInstanceLights(handle);
    EXPECT_EQ(r->lightList.influence[3], 0);
    EXPECT_EQ(r->lightList.influence[4], 77) << "a light stamped before the last gather is not tested again";
    // The instance moving retests every light.
    SetModelInstancePosition(handle, {4900, 0, 0, 1});
    GatherModelInstanceLights(handle);
    EXPECT_EQ(r->lightList.influence[4], 0);
    ASSERT_EQ(r->lights.count, 1);
    EXPECT_EQ(r->lights.lights[0], 3);
}

}  // namespace
