#include <gtest/gtest.h>

#include <cstring>

#include "world/regions/environment_blend.h"

namespace {

void Put(EnvironmentSettings& s, int i, float v) { std::memcpy(&s.values[i], &v, 4); }

TEST(EnvironmentBlend, MidwayFadesThenReplacesTheRecord) {
    EnvironmentSettings c = {}, t = {};
    for (int i = 0; i < 90; ++i) Put(c, i, 2.0f), Put(t, i, 4.0f);
    c.values[76] = 0;
    // First half: f = 0.2, g = 0.4; the mode word starts the fade, the groups copy the target's.
    EnvironmentSettings a = c, ta = t;
    BlendEnvironmentMidway(a, ta, 0.2f);
    EXPECT_FLOAT_EQ(a.Float(40), 2.0f * 0.6f);
    EXPECT_FLOAT_EQ(a.Float(41), 2.0f * 0.6f + 0.4f);
    EXPECT_EQ(int32_t(a.values[76]), -1);
    EXPECT_FLOAT_EQ(a.Float(77), 0.8f);
    EXPECT_FLOAT_EQ(a.Float(81), 4.0f);
    EXPECT_FLOAT_EQ(a.Float(88), 4.0f);
    // f = 0.5 takes the second half: C becomes T (keeping its words 4..11 in T), 56..59 unset, then fades.
    EnvironmentSettings b = c, tb = t;
    BlendEnvironmentMidway(b, tb, 0.5f);
    EXPECT_FLOAT_EQ(tb.Float(4), 2.0f);
    EXPECT_FLOAT_EQ(b.Float(11), 2.0f);
    EXPECT_FLOAT_EQ(b.Float(12), 4.0f);
    EXPECT_FLOAT_EQ(b.Float(57), kEnvironmentUnset);
    EXPECT_FLOAT_EQ(b.Float(40), 0.0f);  // weight 2 - g = 1
    EXPECT_FLOAT_EQ(b.Float(45), 1.0f);
}

TEST(EnvironmentBlend, WeightsZeroAndOneAndTheModeStep) {
    EnvironmentSettings c = {}, t = {};
    for (int i = 0; i < 90; ++i) Put(c, i, 1.0f + float(i)), Put(t, i, 100.0f + float(i));
    for (float w : {0.0f, 1.0f}) {
        EnvironmentSettings x = c;
        BlendEnvironmentGroups(x, t, w);
        for (int i = 77; i <= 88; ++i) EXPECT_FLOAT_EQ(x.Float(i), w == 0.0f ? c.Float(i) : t.Float(i)) << i;
        x = c;
        BlendEnvironmentPair(x, t, w);
        EXPECT_FLOAT_EQ(x.Float(86), w == 0.0f ? c.Float(86) : t.Float(82));
    }
    EnvironmentSettings m = c;
    BlendEnvironmentMode(m, t, 0.0f);
    EXPECT_EQ(m.values[76], t.values[76]);
    EXPECT_FLOAT_EQ(m.Float(85), c.Float(81));  // the old 81..84, weight 0
}

}  // namespace
