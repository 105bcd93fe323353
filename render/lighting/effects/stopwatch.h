#pragma once
// A millisecond stopwatch on the low 32 bits of the performance counter: it accumulates only while running and
// between updates, so a counter that wraps between two updates still adds the forward difference. No locks; each
// stopwatch belongs to its caller's thread.
#include <cstdint>

struct Stopwatch {
    uint32_t startTick = 0;  // the counter at the start or at the last update
    uint32_t lastTick = 0;   // the counter read by the last update
    float elapsed = 0.0f;    // milliseconds accumulated while running
    int32_t running = 0;

    // Running from now; the elapsed time stays.
    void Start();
    // As Start, only when stopped; a running stopwatch does not change.
    void StartIfStopped();
    // Frozen: the elapsed time stays and Start resumes from it.
    void Stop() { running = 0; }
    // A running stopwatch becomes stopped and empty; a stopped one does not change.
    void Clear();
    // Adds the time since the start or the last update.
    void Update();
    float Seconds() const { return elapsed * 0.001f; }
};

// What the stopwatches read: the low 32 bits of the performance counter and of its frequency.
struct StopwatchClock {
    uint32_t (*counter)();
    uint32_t (*frequency)();
};
extern StopwatchClock StopwatchTime;
