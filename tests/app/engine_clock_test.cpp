// The game clock in the engine frame: the 10 ms timer drives it in normal play, the frames in the fixed-step modes,
// so that a fixed-step run's game-clock waits pass in the same frames however slowly or unevenly the timer ticks.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/engine_frame.h"

namespace {

struct ClockCase {
    const char* name;
    int32_t fixedStep;
    int32_t paused;
    int frames;
    int timerTicks;        // the timer's ticks between two frames
    uint32_t gameTicks;    // the game clock's advance over the frames
};

// Runs FRAMES bare engine frames (no hooks), the timer ticking TICKS times before each.
uint32_t GameTicksOver(int frames, int ticks) {
    const uint32_t start = GameTickCount.load();
    for (int f = 0; f < frames; ++f) {
        for (int t = 0; t < ticks; ++t) EngineTimerTick();
        EngineFrame();
    }
    return GameTickCount.load() - start;
}

class EngineClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHooks = EngineHooks, savedLimiter = FrameLimiter, savedFixed = FixedStepMode;
        savedReplay = ReplayClockMode.load();
        ReplayClockMode.store(0);  // a joypad replay's test may leave its clock on
        EngineHooks = EngineFrameHooks{};
        FrameLimiter = FrameLimiterSettings{0, 0};
        GamePaused.store(0);
        ResetEngineClocks();
    }
    void TearDown() override {
        EngineHooks = savedHooks, FrameLimiter = savedLimiter, FixedStepMode = savedFixed;
        ReplayClockMode.store(savedReplay);
        GamePaused.store(0);
        ResetEngineClocks();
    }
    EngineFrameHooks savedHooks{};
    FrameLimiterSettings savedLimiter{};
    int32_t savedFixed = 0;
    int32_t savedReplay = 0;
};

TEST_F(EngineClockTest, TheGameClockFollowsTheTimerOrTheFixedFrames) {
    const ClockCase cases[] = {
        {"normal play: the timer's ticks", 0, 0, 4, 7, 28},
        {"fixed steps, a timer far ahead of the frames: 10/3 ticks a frame", 1, 0, 30, 20, 100},
        {"fixed steps, a timer that does not tick at all", 1, 0, 30, 0, 100},
        {"fixed steps, paused", 1, 1, 30, 5, 0},
        {"normal play, paused", 0, 1, 4, 5, 0},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineClocks();
        FixedStepMode = c.fixedStep;
        GamePaused.store(c.paused);
        EngineFrame();  // the first frame takes the mode
        EXPECT_EQ(GameTicksOver(c.frames, c.timerTicks), c.gameTicks);
        GamePaused.store(0);
    }
}

// A run in fixed steps, then a new run in normal play: the timer drives the clock again from the new run's start,
// before its first frame.
TEST_F(EngineClockTest, ANewRunAfterAFixedStepRunGivesTheClockBackToTheTimer) {
    FixedStepMode = 1;
    EngineFrame();
    EXPECT_EQ(GameTicksOver(3, 10), 10u);
    FixedStepMode = 0;
    ResetEngineClocks();
    const uint32_t start = GameTickCount.load();
    for (int t = 0; t < 6; ++t) EngineTimerTick();
    EXPECT_EQ(GameTickCount.load() - start, 6u);
}

}  // namespace
