#include "app/engine_frame.h"

#include "app/core/console.h"
#include "app/core/ini_file.h"
#include "app/core/random.h"
#include "app/core/thread.h"
#include "app/core/timeline.h"
#include "app/frame_times.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>

uint32_t EngineTimeCounter = 0;
std::atomic<uint32_t> TimerTickCount{0};
std::atomic<uint32_t> GameTickCount{0};
std::atomic<int32_t> GamePaused{0};
float FrameTime = 0.05f;
uint32_t FrameCounter = 0;
float FrameStamp = 0.0f;
float AnimationTickCount = 1.0f;
int32_t FixedStepMode = 0;
std::atomic<int32_t> ReplayClockMode{0};
int32_t ReplayClockHeld = 0;
int32_t MovieCaptureSwitch = 0;
ScreenSizeRecord ScreenSize = {640.0f, 480.0f};
int32_t DisplayModeFlag = 0;
EngineModelStats ModelStats;
EngineModelStats LastFrameModelStats;
EngineFrameHooks EngineHooks;
int (*EngineInitHook)() = nullptr;
void (*EngineShutdownHook)() = nullptr;
int (*GameInitHook)() = nullptr;
void (*GameShutdownHook)() = nullptr;
void (*RunFrameSoundHook)() = nullptr;
FrameLimiterSettings FrameLimiter = {0, 0};

namespace {

constexpr float kStepSeconds = 1.0f / 30.0f;
// Set while the fixed-step modes drive the game clock from the frames; the 10 ms timer leaves it alone then.
std::atomic<int32_t> g_frameGameClock{0};
constexpr float kFrameBudgetMs = 1000.0f / 30.0f;
constexpr float kMinDeferredFlushMs = 2.0f;
// The shared random generator's state when a replay's clock starts running: the draws of loading (as many as it
// took frames) are forgotten.
constexpr uint32_t kReplayRandomSeed = 0x2F6B95C1u;

struct FrameClock {
    double accumulator = 0.0;    // hundredths of a second
    double tickRemainder = 0.0;  // seconds not yet counted as a 1/30 s tick
    double gameTicks = 0.0;      // the fixed-step game clock's ticks, with their fraction
    uint64_t lastCounter = 0;
    uint64_t startCounter = 0;
    int32_t lastFixedMode = 0;
    bool replayHeld = false;  // the last frame stood on the replay clock's hold
    bool thermalNoted = false;
    char statistics[160] = "";
};
FrameClock g_clock;

double SecondsBetween(uint64_t from, uint64_t to) {
    return double(to - from) / double(ReadPerformanceFrequency());
}

void Mark(const char* name) { ThreadTimeline::Mark(name); }

// Sleeps off what is left of the frame limit since the previous frame.
void RunFrameLimiter() {
    if (FrameLimiter.thermalProtect && !g_clock.thermalNoted) {
        ConsolePrint("Thermal protection: no GPU temperature source, frames are not slowed\n");
        g_clock.thermalNoted = true;
    }
    if (FrameLimiter.frameLimit <= 0 || !g_clock.lastCounter) return;
    double minimum = 1.0 / double(FrameLimiter.frameLimit);
    for (;;) {
        double elapsed = SecondsBetween(g_clock.lastCounter, ReadPerformanceCounter());
        if (elapsed >= minimum) break;
        uint32_t ms = uint32_t((minimum - elapsed) * 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// Advances the frame clocks: real time, or one 1/30 s step per frame in the fixed-step modes.
void StepClocks() {
    uint64_t now = ReadPerformanceCounter();
    double elapsed = g_clock.lastCounter ? SecondsBetween(g_clock.lastCounter, now) : kStepSeconds;
    g_clock.lastCounter = now;
    const int32_t fixed = FixedStepMode || ReplayClockMode.load();
    if (fixed != g_clock.lastFixedMode) {
        // Switching modes restarts the accumulator at the counter's current value.
        g_frameGameClock.store(fixed);
        g_clock.accumulator = double(EngineTimeCounter);
        g_clock.gameTicks = double(GameTickCount.load());
        g_clock.lastFixedMode = fixed;
    }
    if (ReplayClockMode.load() && ReplayClockHeld) {
        g_clock.replayHeld = true;
        AnimationTickCount = 0.0f;
        FrameTime = 0.0f;
        ++FrameCounter;
        FrameStamp += 1.0f;
        return;
    }
    if (ReplayClockMode.load() && g_clock.replayHeld) {
        g_clock.replayHeld = false;
        RandomState.store(kReplayRandomSeed);
    }
    // In the fixed-step modes the game clock follows the frames, as their other clocks do: the AI's waits and
    // timers (game-clock ticks) then pass in the same frames however fast the frames come.
    if (fixed && !GamePaused.load()) {
        g_clock.gameTicks += 10.0 / 3.0;
        GameTickCount.store(uint32_t(int64_t(g_clock.gameTicks)));
    }
    if (fixed) {
        g_clock.accumulator += 10.0 / 3.0;
        AnimationTickCount = 1.0f;
        FrameTime = kStepSeconds;
    } else {
        // A stall (debugger, loading) counts as at most three steps.
        double capped = std::min(elapsed, 3.0 * kStepSeconds);
        g_clock.accumulator += capped * 100.0;
        g_clock.tickRemainder += capped;
        int ticks = int(g_clock.tickRemainder / kStepSeconds);
        g_clock.tickRemainder -= ticks * double(kStepSeconds);
        AnimationTickCount = float(std::min(ticks, 3));
        FrameTime = float(capped);
    }
    EngineTimeCounter = uint32_t(int64_t(g_clock.accumulator));
    ++FrameCounter;
    FrameStamp += 1.0f;
}

} // namespace

void LoadFrameLimiterSettings() {
    FrameLimiter.frameLimit = std::clamp(GetIniSetting("dedevirud.config", "framelimit", 0), 0, 1000);
    FrameLimiter.thermalProtect = GetIniSetting("dedevirud.config", "thermalprotect", 0) ? 1 : 0;
}

void ResetEngineClocks() {
    g_clock = FrameClock();
    g_frameGameClock.store(0);
    g_clock.startCounter = ReadPerformanceCounter();
    EngineTimeCounter = 0;
    FrameCounter = 0;
    FrameStamp = 0.0f;
    FrameTime = 0.05f;
    AnimationTickCount = 1.0f;
}

void EngineTimerTick() {
    TimerTickCount.fetch_add(1);
    if (!GamePaused.load() && !ReplayClockMode.load() && !g_frameGameClock.load()) GameTickCount.fetch_add(1);
}

void EngineFrame() {
    uint64_t frameStart = ReadPerformanceCounter();
    LastFrameModelStats = ModelStats;
    ModelStats = EngineModelStats();
    RunFrameLimiter();
    const uint64_t workStart = ReadPerformanceCounter();
    const double workCpuStart = ThreadProcessorSeconds();
    ThreadTimeline::NewFrame();
    Mark("EngineFrame");
    if (EngineHooks.checkDeviceLost && !EngineHooks.checkDeviceLost()) return;
    if (EngineHooks.wakeSoundThread) EngineHooks.wakeSoundThread();
    StepClocks();
    if (EngineHooks.takeScreenshots) EngineHooks.takeScreenshots();
    if (EngineHooks.gameUpdate) EngineHooks.gameUpdate();
    if (EngineHooks.updateLighting) EngineHooks.updateLighting();
    if (EngineHooks.updateModelAnimations) EngineHooks.updateModelAnimations();
    if (EngineHooks.beginScene) EngineHooks.beginScene();
    Mark("ShadowPreRender");
    if (EngineHooks.shadowPreRender) EngineHooks.shadowPreRender();
    Mark("VideoTexPreRender");
    if (EngineHooks.videoTexturePreRender) EngineHooks.videoTexturePreRender();
    if (EngineHooks.gamePreRender) EngineHooks.gamePreRender();
    if (EngineHooks.gameRender) EngineHooks.gameRender();
    if (EngineHooks.finishScene) EngineHooks.finishScene();
    if (EngineHooks.renderHud) EngineHooks.renderHud();

    uint64_t workEnd = ReadPerformanceCounter();
    double frameSeconds = FrameTime;
    double workSeconds = SecondsBetween(frameStart, workEnd);
    std::snprintf(g_clock.statistics, sizeof g_clock.statistics,
                  "%3.1f (%d/%d/%d : %d) (%d) (%d %d) (%3.3f : %3.3f) %3.1f",
                  frameSeconds > 0 ? 1.0 / frameSeconds : 0.0, ModelStats.submitted, ModelStats.culled,
                  ModelStats.occluded, ModelStats.drawn, ModelStats.cullTests, ModelStats.cullPasses,
                  ModelStats.primitives, frameSeconds, workSeconds, SecondsBetween(g_clock.startCounter, workEnd));
    if (EngineHooks.drawStatistics) EngineHooks.drawStatistics(g_clock.statistics);
    if (EngineHooks.presentFrame) EngineHooks.presentFrame();
    const double workCpuEnd = ThreadProcessorSeconds();
    RecordNotedFrameTime(SecondsBetween(workStart, ReadPerformanceCounter()),
                         workCpuStart >= 0.0 && workCpuEnd >= 0.0 ? workCpuEnd - workCpuStart : -1.0);

    double usedMs = SecondsBetween(frameStart, ReadPerformanceCounter()) * 1000.0;
    // A frame that used up its time still gives the deferred queues a short slice: on a machine whose frames are
    // always slower than 1/30 s nothing made after the loading screen would ever reach the device.
    if (EngineHooks.flushDeferredQueues)
        EngineHooks.flushDeferredQueues(ReadPerformanceCounterLow(),
                                        std::max(float(kFrameBudgetMs - usedMs), kMinDeferredFlushMs));
    if (usedMs < kFrameBudgetMs && EngineHooks.runIdleTasks) EngineHooks.runIdleTasks();
}

const char* EngineStatisticsLine() { return g_clock.statistics; }
