// The light level at points of the demo act as the game loads it: its rooms lie in area 0, which has no rectangle
// grid, and still read lit under their lamps.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "world/map.h"
#include "world/regions/region_kinds.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

struct LightCase {
    const char* where;
    Vec3 point;
    float level;  // expected, from the lamps the room lists
};

// Attenuation of an omni lamp of inner radius 50 at distance d: 1 inside, falling to 0 at the outer radius.
float Falloff(float d, float outer) { return d < 50.0f ? 1.0f : d < outer ? (outer - d) / (outer - 50.0f) : 0.0f; }

float Length(float r, float g, float b) { return std::sqrt(r * r + g * g + b * b); }

TEST(LightLevel, DemoRoomsReadLitUnderTheirLampsAndDarkElsewhere) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    map->SelectArea(-1);
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    map->ResolveLinks();  // lists the lights in their regions, as the game's load does
    ASSERT_EQ(map->GetCurrentArea(), 0);
    ASSERT_FALSE(map->IsRectGridReady());

    // Room 1's floor below its warm lamp (200, 200, -250; reach 400) also gets its shadow lamp in the corner
    // (40, 40, -220; reach 350); room 2's floor below its pool lamp (600, 200, -230; reach 260) also gets its two
    // working lamps (620, 300 and 620, 100, both 210 up; reach 300), and its far corner only the nearer one's edge.
    const float warm = Falloff(250.0f, 400.0f) * 1.5f, shadow = Falloff(std::sqrt(160.0f * 160 * 2 + 220 * 220), 350.0f) * 2.6f;
    const float room1 = Length(warm * 1.0f + shadow * 0.95f, warm * 0.85f + shadow * 0.95f, warm * 0.6f + shadow * 0.9f);
    const float pool = Falloff(230.0f, 260.0f) * 1.2f;
    const float work = 2.0f * Falloff(std::sqrt(20.0f * 20 + 100 * 100 + 210 * 210), 300.0f) * 1.8f;
    const float corner = Falloff(std::sqrt(160.0f * 160 + 80 * 80 + 210 * 210), 300.0f) * 1.8f;
    const LightCase cases[] = {
        {"room 1 under its lamp", MakeVec3(200, 200, 0), room1},
        {"room 2 under its pool lamp", MakeVec3(600, 200, 0),
         Length(0.6f * pool + work, 0.8f * pool + 0.92f * work, pool + 0.8f * work)},
        {"room 2's far corner", MakeVec3(780, 380, 0), Length(corner, 0.92f * corner, 0.8f * corner)},
        {"room 1's upper room, out of reach", MakeVec3(200, 200, -590), 0.0f},
        {"outside every room", MakeVec3(2000, 2000, 0), 0.0f},
        {"below the floors", MakeVec3(200, 200, 50), 0.0f},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(map->GetLightLevelAtPoint(c.point), c.level, 1e-3f);
    }
    EXPECT_GT(cases[0].level, 0.5f);
    EXPECT_GT(cases[1].level, 0.1f);
    EXPECT_GT(cases[2].level, 0.1f);

    // A lamp switched off no longer counts; the same point reads lit again when it is back on.
    const int pool2470 = map->FindIndexByUid(kUidLight, 2470);
    ASSERT_GE(pool2470, 0);
    ZWLight* lamp = map->m_lights.At(0, pool2470);
    lamp->state |= kLightOff;
    EXPECT_NEAR(map->GetLightLevelAtPoint(cases[1].point), Length(work, 0.92f * work, 0.8f * work), 1e-3f);
    lamp->state &= ~kLightOff;
    EXPECT_NEAR(map->GetLightLevelAtPoint(cases[1].point), cases[1].level, 1e-3f);
    map->ClearContents();
}

}  // namespace
