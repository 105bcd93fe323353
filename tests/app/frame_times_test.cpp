#include "app/frame_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/core/task.h"

namespace {

class FrameTimes : public ::testing::Test {
protected:
    void SetUp() override { ResetFrameTimes(); }
    void TearDown() override { ResetFrameTimes(); }
    static void Frame(int32_t group, double ms, double cpuMs = -1.0) {
        NoteFrameTimeGroup(group);
        RecordNotedFrameTime(ms / 1000.0, cpuMs >= 0.0 ? cpuMs / 1000.0 : -1.0);
    }
};

// Only frames a group was noted for are kept, each once: the note lasts one frame.
TEST_F(FrameTimes, KeepsOnlyNotedFramesUnderTheirGroups) {
    for (int ms = 1; ms <= 100; ++ms) Frame(2, ms);
    for (int i = 0; i < 10; ++i) Frame(0, 5.0);
    RecordNotedFrameTime(0.5);  // no note: a menu or loading frame
    Frame(-1, 400.0);           // no region
    const auto s = SummariseFrameTimes();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].group, -1);
    EXPECT_EQ(s[0].frames, 110u);
    EXPECT_NEAR(s[0].meanMs, (5050.0 + 50.0) / 110.0, 1e-9);
    EXPECT_DOUBLE_EQ(s[0].maxMs, 100.0);
    EXPECT_EQ(s[1].group, 0);
    EXPECT_EQ(s[1].frames, 10u);
    EXPECT_NEAR(s[1].p95Ms, 5.0, 0.011);
    EXPECT_EQ(s[2].group, 2);
    EXPECT_NEAR(s[2].meanMs, 50.5, 1e-9);
    // 95 of the 100 frames took 95 ms or less, the 96th more.
    EXPECT_NEAR(s[2].p95Ms, 95.0, 0.011);
}

// 19 frames of one length and a longer one: the 95th is the length's bin top, whichever bins it falls in, and a
// length past the last bin's start reads as the longest frame of that bin.
TEST_F(FrameTimes, TheNinetyFifthIsTheBinTopOfTheNineteenthFrameInEveryRange) {
    struct Case {
        double ms;
        double longerMs;
        double p95Ms;
    };
    for (const Case& c : {Case{0.004, 1.0, 0.01}, Case{3.333, 50.0, 3.34}, Case{250.4, 900.0, 251.0},
                          Case{1500.0, 1600.0, 1600.0}}) {
        ResetFrameTimes();
        for (int i = 0; i < 19; ++i) Frame(1, c.ms);
        Frame(1, c.longerMs);
        const auto s = SummariseFrameTimes();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_NEAR(s[1].p95Ms, c.p95Ms, 1e-9) << c.ms;
        EXPECT_DOUBLE_EQ(s[1].maxMs, c.longerMs) << c.ms;
    }
}

// The processor time is a mean only over a group whose every frame gave one: a mean over some would pass for all.
TEST_F(FrameTimes, TheProcessorMeanIsGivenOnlyWhenEveryFrameHadOne) {
    Frame(0, 10.0, 2.0);
    Frame(0, 20.0, 4.0);
    Frame(1, 10.0, 2.0);
    Frame(1, 10.0);
    const auto s = SummariseFrameTimes();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s[0].cpuMeanMs, -1.0);
    EXPECT_NEAR(s[1].cpuMeanMs, 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(s[2].cpuMeanMs, -1.0);
}

void FrameTimesTinyTask(int, uintptr_t) {}

// The workers' polls that found no work are kept for play only: those before a kept frame count, those before a
// frame of no group do not, and their share is of the process's processor time over the kept frames.
TEST_F(FrameTimes, TheWorkersIdlePollsBeforeAKeptFrameCountForPlay) {
    KSLTaskScheduler::StopWorkers();
    ASSERT_EQ(KSLTaskScheduler::StartWorkers(2), 1);
    KSLTaskList list("FrameTimesPolls", 8, 0, 0);
    auto burst = [&] {
        for (int i = 0; i < 4; ++i) list.Push(FrameTimesTinyTask, 0);
        list.Wait();
        // Every worker polls at most 30 us after its last task, then sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    };
    RecordNotedFrameTime(0.001);  // reads the counters: what came before is not play
    burst();
    Frame(0, 5.0);
    const double polled = SummariseFrameTimes()[0].pollMs;
    EXPECT_GT(polled, 0.0);
    // Two workers, each polling at most 30 us before each of its sleeps: at most one sleep a task and one after.
    EXPECT_LT(polled, 2 * 5 * 0.03);
    EXPECT_GT(SummariseFrameTimes()[0].pollShare, 0.0);
    burst();
    RecordNotedFrameTime(0.001);  // a menu frame: its polls are not play's
    Frame(0, 5.0);
    // Two kept frames now, and no more polled for play than before the menu frame.
    EXPECT_NEAR(SummariseFrameTimes()[0].pollMs * 2.0, polled, 1e-9);
    KSLTaskScheduler::StopWorkers();
}

} // namespace
