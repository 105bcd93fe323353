#pragma once

// The timing most benches share: a batch of the path on the bench's clock, then, with the clock paused, the same
// batch of its baseline, each batch's seconds added to its own total.
#include <benchmark/benchmark.h>

#include <chrono>

inline double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct PathAndBaselineSeconds {
    double path = 0.0, baseline = 0.0;
    double Ratio() const { return baseline > 0.0 ? path / baseline : 0.0; }
};

// Runs the bench's loop; path() and baseline() each do one batch.
template <typename Path, typename Baseline>
PathAndBaselineSeconds TimePathAgainstBaseline(benchmark::State& state, Path path, Baseline baseline) {
    PathAndBaselineSeconds s;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        path();
        s.path += SecondsSince(t0);
        state.PauseTiming();
        auto t1 = std::chrono::steady_clock::now();
        baseline();
        s.baseline += SecondsSince(t1);
        state.ResumeTiming();
    }
    return s;
}
