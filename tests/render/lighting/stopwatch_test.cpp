// The millisecond stopwatch on a counter the test drives (1 MHz), across the 32-bit wrap.
#include <gtest/gtest.h>

#include "render/lighting/effects/stopwatch.h"

namespace {

uint32_t g_now = 0;

class StopwatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = StopwatchTime;
        StopwatchTime.counter = [] { return g_now; };
        StopwatchTime.frequency = [] { return 1000000u; };
    }
    void TearDown() override { StopwatchTime = m_saved; }
    StopwatchClock m_saved{};
};

TEST_F(StopwatchTest, UpdatesAddTheTimeSinceTheLastOneAcrossTheWrap) {
    Stopwatch w;
    g_now = 0xFFFFF000u;  // 4096 ticks before the counter wraps
    w.Start();
    g_now += 10000;  // 10 ms later, past the wrap
    w.Update();
    EXPECT_NEAR(w.elapsed, 10.0f, 1e-3f);
    g_now += 10000;
    w.Update();
    EXPECT_NEAR(w.elapsed, 20.0f, 1e-3f) << "each update adds only the time since the one before";
    EXPECT_EQ(w.startTick, g_now);
    EXPECT_EQ(w.lastTick, g_now);
}

TEST_F(StopwatchTest, StoppedWatchesHoldTheirTime) {
    Stopwatch w;
    g_now = 1000;
    w.Start();
    g_now += 5000;
    w.Update();
    w.Stop();
    g_now += 50000;
    const Stopwatch before = w;
    w.Update();  // stopped: nothing happens
    w.Clear();   // stopped: the time stays
    EXPECT_EQ(w.elapsed, before.elapsed);
    EXPECT_EQ(w.startTick, before.startTick);
    EXPECT_EQ(w.lastTick, before.lastTick);
    // Start resumes from the frozen time; StartIfStopped leaves a running watch alone.
    w.Start();
    const uint32_t started = w.startTick;
    g_now += 2000;
    w.StartIfStopped();
    EXPECT_EQ(w.startTick, started);
    w.Update();
    EXPECT_NEAR(w.elapsed, 7.0f, 1e-3f);
    EXPECT_NEAR(w.Seconds(), 0.007f, 1e-6f);
    // Clear on a running watch empties it.
    w.Clear();
    EXPECT_EQ(w.running, 0);
    EXPECT_EQ(w.elapsed, 0.0f);
    EXPECT_EQ(w.startTick, 0u);
}

}  // namespace
