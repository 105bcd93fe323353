#pragma once
// The engine frame, its hooks, and the frame counters and clocks the rest of the program reads.
// Each counter is defined once; the other names the program uses for it refer to the same word.
#include <atomic>
#include <cstdint>

// Frame clock in hundredths of a second: the truncation of an accumulator that grows by 10/3 per
// frame in the fixed-step modes and by the real elapsed time otherwise. Written once per frame.
extern uint32_t EngineTimeCounter;
inline uint32_t& GameTimeHundredths = EngineTimeCounter;
inline uint32_t& EngineTickCounter = EngineTimeCounter;
// The same word read as signed (graph timers compare end times with it).
inline int32_t& EngineClockCentis = reinterpret_cast<int32_t&>(EngineTimeCounter);

// 10 ms ticks of the periodic timer, whether or not the game is paused.
extern std::atomic<uint32_t> TimerTickCount;
inline std::atomic<uint32_t>& RealTimeTicks = TimerTickCount;
inline std::atomic<uint32_t>& GameTick = TimerTickCount;
inline std::atomic<uint32_t>& TimeCounter = TimerTickCount;
// 10 ms ticks counted only while the game is not paused.
extern std::atomic<uint32_t> GameTickCount;
inline std::atomic<uint32_t>& GameTicks = GameTickCount;
inline std::atomic<uint32_t>& GameClock = GameTickCount;
inline std::atomic<uint32_t>& GameTickCounter = GameTickCount;
extern std::atomic<int32_t> GamePaused;

extern float FrameTime;           // seconds of the current frame; 0.05 before the first
extern uint32_t FrameCounter;     // engine frames run
extern float FrameStamp;          // advanced once per frame; caches compare their stamps with it
extern float AnimationTickCount;  // 1.0 in fixed-step modes, else elapsed 1/30 s ticks (at most 3)
extern int32_t FixedStepMode;     // frame grabber, movie capture: every frame is one 1/30 s step of every clock
// Set by a joypad replay for the rest of the run: every frame is one 1/30 s step and the game clock advances with
// the frames (10/3 ticks each, not while paused) instead of the periodic timer, so a replay plays the same way on
// every run however fast the frames come.
extern std::atomic<int32_t> ReplayClockMode;  // the periodic timer reads it
// While set with the replay clock, frames pass no time (no ticks, no game clock): the game holds time still until
// what a replay plays into has loaded, since loading runs on threads at its own pace. Such frames do not count
// towards the main loop's frame limit (up to 1800 of them).
extern int32_t ReplayClockHeld;
// In the fixed-step modes and a replay, the results of background work (queries, sight lines) are taken at a fixed
// frame after their request, the frame waiting for the work when it has not finished by then, so that a run does not
// hang on the machine's load; in normal play each result is taken when it is ready.
inline bool FixedFrameResults() { return FixedStepMode || ReplayClockMode.load(std::memory_order_relaxed); }
extern int32_t MovieCaptureSwitch;

struct ScreenSizeRecord {
    float width, height;
};
extern ScreenSizeRecord ScreenSize;  // back-buffer size; 640 x 480 before the window exists
extern int32_t DisplayModeFlag;

// Counters of the model pass, reset at the start of every frame. The primitives are those of the parts the part
// drawing walked; the drawn primitives those of the parts drawn straight to the device.
struct EngineModelStats {
    int32_t submitted, culled, occluded, drawn, cullTests, cullPasses, primitives, drawnPrimitives;
};
extern EngineModelStats ModelStats;
// The counts of the last frame that ran, kept while the next one counts afresh.
extern EngineModelStats LastFrameModelStats;

// Hooks filled by later subsystems; a null hook is skipped. Device and render hooks run on the
// main thread with the global frame lock held.
struct EngineFrameHooks {
    int (*checkDeviceLost)();                 // 0 skips the rest of the frame
    void (*wakeSoundThread)();
    void (*takeScreenshots)();
    void (*gameUpdate)();
    void (*updateLighting)();
    void (*updateModelAnimations)();
    void (*beginScene)();
    void (*shadowPreRender)();
    void (*videoTexturePreRender)();
    void (*gamePreRender)();
    void (*gameRender)();
    void (*finishScene)();  // the scene done: what follows (the HUD, the front end) draws over it
    void (*renderHud)();
    void (*drawStatistics)(const char* line);  // the statistics overlay text, before present
    void (*presentFrame)();
    // Leftover time: start tick of ReadPerformanceCounterLow and the budget in milliseconds.
    void (*flushDeferredQueues)(uint32_t startTick, float budgetMs);
    void (*runIdleTasks)();
    // Between frames (the global frame lock free) in the fixed-step modes and a replay: waits for the background
    // builders to finish what the frame queued for them.
    void (*settleBuilders)();
    // The application pauses (1) when its window loses focus and resumes (0) when it gets it back.
    void (*applicationPaused)(int32_t paused);
};
extern EngineFrameHooks EngineHooks;

// Renderer start-up (step 8 of start-up): 1 on success; null counts as success.
extern int (*EngineInitHook)();
// Renderer shut-down, after the game's; null does nothing.
extern void (*EngineShutdownHook)();
// The game's initialisation and shut-down; null does nothing.
extern int (*GameInitHook)();
extern void (*GameShutdownHook)();
// Called by the main loop once per pass.
extern void (*RunFrameSoundHook)();

// Frame limiter and thermal switch, read from "vlx.ini" section "dedevirud.config".
struct FrameLimiterSettings {
    int32_t frameLimit;       // frames per second at most; 0 off
    int32_t thermalProtect;   // 1 on; with no temperature source it only notes that
};
extern FrameLimiterSettings FrameLimiter;
void LoadFrameLimiterSettings();

// Starts the clocks of a new run (the frame accumulators and the last-frame time).
void ResetEngineClocks();
// The 10 ms timer's work: advances TimerTickCount and, unless paused or a fixed-step mode drives it from the frames,
// GameTickCount.
void EngineTimerTick();

// One engine frame in the fixed order of phases.
void EngineFrame();

// Text of the statistics line of the last frame.
const char* EngineStatisticsLine();
