#include <gtest/gtest.h>

#include "world/streaming/band_stack.h"

namespace {

TEST(BandStack, OpensRefreshesFadesAndSettles) {
    BandStack s;
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.reference.z, -174.0f);
    for (int i = 0; i < 200; ++i) UpdateBandStack(s, 0.5f, 0.01f);
    EXPECT_EQ(s.count, 1u);
    EXPECT_FLOAT_EQ(s.strength[0], 1.0f);
    // Levels of 1 or more open nothing.
    BandStack t;
    UpdateBandStack(t, 1.0f, 0.0f);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.strength[0], 0.0f);
    // Five distinct falling levels fill the stack; a sixth is not added.
    BandStack u;
    u.count = 5;
    for (int i = 0; i < 5; ++i) u.level[i] = 0.1f * float(i), u.strength[i] = 0.5f;
    UpdateBandStack(u, 0.9f, 0.0f);
    EXPECT_EQ(u.count, 5u);
    // Rate 0: the first band at most 0.2 below the level (0.1) becomes the last at strength 1, nothing rises.
    UpdateBandStack(u, 0.25f, 0.0f);
    EXPECT_EQ(u.count, 2u);
    EXPECT_FLOAT_EQ(u.strength[1], 1.0f);
    EXPECT_FLOAT_EQ(u.level[1], 0.1f);
    EXPECT_FLOAT_EQ(u.strength[0], 0.5f - 2 * kBandFade);
}

}  // namespace
