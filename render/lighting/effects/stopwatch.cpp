#include "render/lighting/effects/stopwatch.h"

#include "app/core/thread.h"

namespace {
uint32_t CounterLow() { return ReadPerformanceCounterLow(); }
uint32_t FrequencyLow() { return uint32_t(ReadPerformanceFrequency()); }
}  // namespace

StopwatchClock StopwatchTime = {CounterLow, FrequencyLow};

void Stopwatch::Start() {
    running = 1;
    startTick = StopwatchTime.counter();
}

void Stopwatch::StartIfStopped() {
    if (running) return;
    startTick = StopwatchTime.counter();
    running = 1;
}

void Stopwatch::Clear() {
    if (!running) return;
    startTick = lastTick = 0;
    elapsed = 0.0f;
    running = 0;
}

void Stopwatch::Update() {
    if (!running) return;
    const uint32_t now = StopwatchTime.counter();
    lastTick = now;
    const uint32_t ticks = now - startTick;  // forward across a wrap
    const uint32_t frequency = StopwatchTime.frequency();
    // A counter without a frequency adds nothing rather than an infinite time.
    if (frequency) elapsed = float(double(elapsed) + double(ticks) / (double(frequency) * 0.001));
    startTick = lastTick;
}
