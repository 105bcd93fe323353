// Light records: the empty state, and fresh change stamps for the active lights.
#include <gtest/gtest.h>

#include "render/light_record.h"
#include "render/view.h"

namespace {

TEST(LightRecord, ClearGivesTheEmptyState) {
    KLLight l;
    l.owner = 5;
    l.kind = 2;
    l.flags = 0x30;
    l.colour = {0.2f, 0.3f, 0.4f, 0.5f};
    l.scales[2] = 7.0f;
    l.scaleOffset = 3.0f;
    l.projector = 4;
    l.trailing[1] = 9;
    l.finalPair[0] = 2.0f;
    l.Clear();
    EXPECT_EQ(l.owner, -1);
    EXPECT_EQ(l.kind, 0);
    EXPECT_EQ(l.flags, 1u);
    EXPECT_EQ(l.colour.x, 1.0f);
    EXPECT_EQ(l.colour.w, 1.0f);
    for (float s : l.scales) EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l.scaleOffset, 0.0f);
    EXPECT_EQ(l.shadowObject, nullptr);
    EXPECT_EQ(l.projector, -1);
    EXPECT_EQ(l.trailing[1], 0u);
    EXPECT_EQ(l.finalPair[0], 0.0f);
    EXPECT_EQ(l.finalPair[1], 1.0f);
}

TEST(LightRecord, EveryActiveLightGetsANewerDistinctStamp) {
    const uint32_t saved = RenderChangeCounter;
    DynamicLights.activeCount = 3;
    DynamicLights.lights[3].changeStamp = 77;
    RenderChangeCounter = 10;
    MarkAllLightsChanged();
    EXPECT_EQ(DynamicLights.lights[0].changeStamp, 11u);
    EXPECT_EQ(DynamicLights.lights[1].changeStamp, 12u);
    EXPECT_EQ(DynamicLights.lights[2].changeStamp, 13u);
    EXPECT_EQ(DynamicLights.lights[3].changeStamp, 77u);
    EXPECT_EQ(RenderChangeCounter, 13u);
    DynamicLights.activeCount = 0;
    RenderChangeCounter = saved;
}

} // namespace
