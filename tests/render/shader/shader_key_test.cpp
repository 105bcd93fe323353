#include "render/shader/shader_key.h"

#include <gtest/gtest.h>

namespace {

TEST(ShaderKey, FeaturesAndParamsUpdateTheHashIncrementally) {
    ShaderKey k;
    EXPECT_EQ(k.hash, 0u);
    k.AddFeature(5);
    EXPECT_EQ(k.hash, 6u << 1);
    k.AddFeature(200);
    EXPECT_EQ(k.hash, (6u << 1) ^ (201u << 2));
    EXPECT_TRUE(k.HasFeature(5));
    EXPECT_TRUE(k.HasFeature(200));
    EXPECT_EQ(k.featureCount, 2);
    EXPECT_EQ(k.order[1], 200);
    const uint32_t features = k.hash;
    k.SetParam(3, 7);
    EXPECT_EQ(k.hash, features ^ (3u * 457 + 7u * 4513));
    k.SetParam(3, -2);  // the old contribution goes, the new one comes
    EXPECT_EQ(k.hash, features ^ (3u * 457 + uint32_t(-2) * 4513));
    EXPECT_EQ(k.GetParam(3), -2);
    EXPECT_EQ(k.defineFlags[2], 1);

    ShaderKey shift;
    for (uint32_t i = 0; i < 16; ++i) shift.AddFeature(i);
    uint32_t h = 0;
    for (uint32_t i = 0; i < 16; ++i) h ^= (i + 1) << ((i + 1) & 15);
    EXPECT_EQ(shift.hash, h);
}

TEST(ShaderKey, OutOfRangeIdsAndSlotsChangeNothing) {
    ShaderKey k;
    k.AddFeature(256);
    k.SetParam(0, 1);
    k.SetParam(73, 1);
    EXPECT_EQ(k.hash, 0u);
    EXPECT_EQ(k.featureCount, 0);
    for (uint32_t i = 0; i < 40; ++i) k.AddFeature(i);
    EXPECT_EQ(k.featureCount, 32);  // the order list has 32 slots
    EXPECT_FALSE(k.HasFeature(32));
    EXPECT_EQ(k.GetParam(99), 0);
}

TEST(ShaderKey, ComparisonsForTheTwoLookupModes) {
    ShaderKey a, b;
    a.AddFeature(1);
    a.AddFeature(2);
    b.AddFeature(1);
    b.AddFeature(2);
    EXPECT_TRUE(ShaderKeysMatchFully(a, b));
    b.defineValues[0] = 4;  // same hash and features, other define value
    EXPECT_TRUE(ShaderKeysMatchFeatures(a, b));
    EXPECT_FALSE(ShaderKeysMatchFully(a, b));
    ShaderKey c;
    c.AddFeature(2);
    c.AddFeature(1);
    EXPECT_FALSE(ShaderKeysMatchFully(a, c));
    EXPECT_NE(ShaderKeyLess(a, c), ShaderKeyLess(c, a));  // the order of adding changes the hash
    EXPECT_FALSE(ShaderKeyLess(a, b));
    EXPECT_FALSE(ShaderKeyLess(b, a));
    EXPECT_EQ(ShaderLookupModeFlag, 1);
}

}  // namespace
