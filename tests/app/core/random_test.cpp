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

// A scope's draws come from its stream alone: the shared state does not move, the stream steps as a generator of
// its own would, nested scopes draw from the innermost, and another thread keeps drawing from the shared state.
TEST(RandomStreams, AScopeDrawsFromItsStreamAndLeavesTheSharedStateAlone) {
    RandomState = 0x12345678u;
    RandomGenerator outer{0xCAFEu}, inner{0xBEEFu};
    RandomGenerator outerAlone{0xCAFEu}, innerAlone{0xBEEFu};
    uint32_t otherThread = 0;
    {
        RandomStreamScope a(&outer);
        EXPECT_EQ(CurrentRandomStream(), &outer);
        EXPECT_EQ(RandomInt(-1), outerAlone.Int(-1));
        {
            RandomStreamScope b(&inner);
            EXPECT_EQ(RandomInt(1000), innerAlone.Int(1000));
            EXPECT_EQ(RandomFloat(), innerAlone.Float());
            std::thread([&otherThread] { otherThread = uint32_t(RandomInt(-1)); }).join();
        }
        EXPECT_EQ(RandomFloat(), outerAlone.Float());
        EXPECT_EQ(outer.state, outerAlone.state);
        EXPECT_EQ(inner.state, innerAlone.state);
    }
    EXPECT_EQ(CurrentRandomStream(), nullptr);
    EXPECT_EQ(otherThread, 0xDD173CE8u) << "the other thread's one draw was the shared state's first";
    EXPECT_EQ(RandomState.load(), 0xDD173CE8u);
    EXPECT_EQ(RandomInt(-1), static_cast<int>(0x591CF279u));
}

// Owners' seeds: neighbouring ids and levels start apart (no two of these equal, none equal to its owner), and a
// seed is the same every time it is asked for.
TEST(RandomStreams, SeedsOfNeighbouringOwnersAndLevelsDiffer) {
    std::vector<uint32_t> seeds;
    for (uint32_t level : {0u, 1u, 0x51E7D2A3u})
        for (uint32_t owner = 99; owner < 110; ++owner) {
            seeds.push_back(RandomStreamSeed(level, owner));
            EXPECT_NE(seeds.back(), owner);
            EXPECT_EQ(RandomStreamSeed(level, owner), seeds.back());
        }
    for (size_t i = 0; i < seeds.size(); ++i)
        for (size_t j = i + 1; j < seeds.size(); ++j) EXPECT_NE(seeds[i], seeds[j]) << i << " and " << j;
    // The first draws of actors 101 and 102 differ.
    RandomGenerator a{RandomStreamSeed(7u, 101u)}, b{RandomStreamSeed(7u, 102u)};
    EXPECT_NE(a.Int(-1), b.Int(-1));
}

}  // namespace
