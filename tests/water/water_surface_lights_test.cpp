// The lights of the water surfaces: which lights count at the grid's sample points and how strongly, the five
// register slots of the surface shader, and the light lists that neighbouring surfaces share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/light_record.h"
#include "render/light_set.h"
#include "render/object_light_list.h"
#include "water/water_visuals.h"

namespace {

LightRecord Omni(float x, float y, float z, float inner, float outer, Vec4 colour) {
    LightRecord l{};
    l.kind = kLightOmni;
    l.viewMask = 0;
    l.position = {x, y, z, 1.0f};
    l.colour = colour;
    l.specular = {0.25f, 0.5f, 0.75f, 1.0f};
    l.innerRadius = inner;
    l.outerRadius = outer;
    return l;
}

const Vec3 kPoint[1] = {MakeVec3(0.0f, 0.0f, 0.0f)};

TEST(WaterSurfaceLights, StrengthCountsOnlyOnOmniLightsOfTheViewWithinTheirRadius) {
    const Vec4 white = {1.0f, 1.0f, 1.0f, 1.0f};
    struct Case {
        const char* what;
        LightRecord light;
        uint32_t currentMask;
        float strength;
    } cases[] = {
        {"inside the inner radius: the colour's length", Omni(10, 0, 0, 50, 150, white), 2, std::sqrt(3.0f)},
        {"half way through the band", Omni(100, 0, 0, 50, 150, white), 2, 0.5f * std::sqrt(3.0f)},
        {"past the outer radius", Omni(151, 0, 0, 50, 150, white), 2, 0.0f},
        {"no mask: any current mask", Omni(0, 0, 0, 50, 150, white), 1, std::sqrt(3.0f)},
        {"no mask, no current mask", Omni(0, 0, 0, 50, 150, white), 0, 0.0f},
        {"a spot light", [] { LightRecord l = Omni(0, 0, 0, 50, 150, {1, 1, 1, 1}); l.kind = kLightCircular; return l; }(),
         2, 0.0f},
        {"switched off", [] { LightRecord l = Omni(0, 0, 0, 50, 150, {1, 1, 1, 1}); l.flags = kLightFlagOff; return l; }(),
         2, 0.0f},
        {"mask not shared", [] { LightRecord l = Omni(0, 0, 0, 50, 150, {1, 1, 1, 1}); l.viewMask = 4; return l; }(), 2,
         0.0f},
        {"fixed colour reads (1, 0, 1)",
         [] { LightRecord l = Omni(0, 0, 0, 50, 150, {5, 5, 5, 1}); l.flags = kLightFlagFixedColour; return l; }(), 2,
         std::sqrt(2.0f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WaterMeshLights::Strength(c.light, c.currentMask, kPoint, 1), c.strength, 1e-5f) << c.what;
    // Every sample point adds its share.
    const Vec3 points[2] = {MakeVec3(0, 0, 0), MakeVec3(100, 0, 0)};
    EXPECT_NEAR(WaterMeshLights::Strength(Omni(0, 0, 0, 0, 200, {1, 0, 0, 1}), 1, points, 2), 1.5f, 1e-5f);
}

TEST(WaterSurfaceLights, TheSetKeepsLitLightsStrongestFirstAndTheSlotsNeverShowAnEarlierFrame) {
    std::vector<LightRecord> table(8, Omni(0, 0, 0, 10, 20, {0, 0, 0, 1}));
    for (LightRecord& l : table) l.kind = 0;
    table[2] = Omni(0, 0, 0, 10, 100, {0.2f, 0, 0, 1});
    table[5] = Omni(0, 0, 0, 10, 100, {0.9f, 0, 0, 1});
    table[6] = Omni(0, 0, 0, 10, 100, {0.5f, 0, 0, 1});
    table[7] = Omni(1000, 0, 0, 10, 100, {1, 1, 1, 1});  // out of reach
    WaterMeshLights set;
    set.Collect(table.data(), int32_t(table.size()), 1, kPoint, 1);
    ASSERT_EQ(set.count, 3);
    EXPECT_EQ(set.entries[0].light, 5);
    EXPECT_EQ(set.entries[1].light, 6);
    EXPECT_EQ(set.entries[2].light, 2);

    float registers[25][4];
    for (auto& r : registers)
        for (float& v : r) v = 7.0f;  // what an earlier frame left
    WriteWaterSurfaceLights(set, table.data(), registers);
    // Slot 0: light 5, its colour times the intensity scale 0.5, the radii, the specular vector.
    EXPECT_FLOAT_EQ(registers[1][0], 0.45f);
    EXPECT_FLOAT_EQ(registers[2][2], 10.0f);
    EXPECT_FLOAT_EQ(registers[2][3], 1.0f / 90.0f);
    EXPECT_FLOAT_EQ(registers[4][1], 0.5f);
    EXPECT_FLOAT_EQ(registers[3][0], 7.0f) << "register 3 is not the surface's";
    // Slots 3 and 4: no light, registers 0-2 zero.
    for (int s = 3; s < 5; ++s)
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(registers[5 * s + r][k], 0.0f) << "slot " << s << " register " << r;
    // A light of strength 0.001 or less gives an empty slot too.
    set.entries[0].strength = 0.001f;
    WriteWaterSurfaceLights(set, table.data(), registers);
    EXPECT_EQ(registers[1][0], 0.0f);
}

TEST(WaterSurfaceLights, ALightSomeSurfaceReachesWithoutChoosingLeavesEverySurfacesChoice) {
    ObjectLightList a, b;
    a.influence[3] = a.influence[9] = a.influence[12] = 200;
    a.chosen[0] = 3, a.chosen[1] = 9, a.chosen[2] = 12;
    a.chosenCount = 3;
    b.influence[9] = b.influence[4] = 100;
    b.chosen[0] = 4;  // 9 reaches b but b did not choose it
    b.chosenCount = 1;
    ObjectLightList* lists[2] = {&a, &b};
    DropUnchosenWaterLights(lists, 2);
    ASSERT_EQ(a.chosenCount, 2);
    EXPECT_EQ(a.chosen[0], 3);
    EXPECT_EQ(a.chosen[1], 12);
    ASSERT_EQ(b.chosenCount, 1);
    EXPECT_EQ(b.chosen[0], 4);
}

}  // namespace
