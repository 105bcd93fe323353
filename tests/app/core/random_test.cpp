#include "app/core/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each step: x = x * 464183 + 290009427 (mod 2^32), then rotated right by 5 bits.
// From 0x12345678 the states are 0xDD173CE8, 0x591CF279, 0x91BDA1B2, 0x8AD94444.
TEST(RandomGenerator, FirstValuesFromFixedState) {
    RandomState = 0x12345678u;
    EXPECT_EQ(RandomInt(-1), static_cast<int>(0xDD173CE8u));
    EXPECT_EQ(RandomInt(100), 94);                           // (100 * 0xF279) >> 16
    EXPECT_EQ(RandomFloat(), 20697.0f / 32768.0f);           // (0xA1B2 >> 1) / 32768
    EXPECT_EQ(RandomInt(100000), 94596);                     // 0x8AD94444 % 100000
    EXPECT_EQ(RandomState.load(), 0x8AD94444u);
}

TEST(RandomGenerator, RangeChoosesScaleOrModulo) {
    struct Case {
        int n;
        int expected;
    };
    // One step from 0x12345678 gives 0xDD173CE8 (low 16 bits 15592).
    const Case cases[] = {
        {1, 0},          {2, 0},           {100, 23},      {65535, 15591},
        {65536, 15592},  {100000, 87656},  {0x7FFFFFFF, static_cast<int>(0xDD173CE8u % 0x7FFFFFFFu)},
    };
    for (const Case& c : cases) {
        RandomState = 0x12345678u;
        EXPECT_EQ(RandomInt(c.n), c.expected) << "n = " << c.n;
    }
}

TEST(RandomGenerator, FloatFormsAgreeAndStayBelowOne) {
    for (uint32_t low = 0; low <= 0xFFFFu; ++low) {
        ASSERT_EQ((low * 0x8000u) >> 16, low >> 1);
        ASSERT_LT(RandomFraction(0xABCD0000u | low), 1.0f);
    }
    EXPECT_EQ(RandomFraction(0xFFFFu), 32767.0f / 32768.0f);
}

TEST(RandomGenerator, ConcurrentDrawsEachAdvanceTheStateOnce) {
    constexpr int kThreads = 4, kDraws = 20000;
    RandomState = 7u;
    uint32_t expected = 7u;
    for (int i = 0; i < kThreads * kDraws; ++i) expected = RandomStep(expected);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kDraws; ++i) (void)RandomInt(-1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(RandomState.load(), expected);
}

}  // namespace
