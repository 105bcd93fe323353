// Throughput of many tiny tasks through a task list against a plain loop calling the same
// function; the counter "ratio" is task-list time per task over loop time per task.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "app/core/task.h"

namespace {

constexpr int kTasks = 4096;
std::atomic<uint64_t> g_sum{0};

void TinyTask(int, uintptr_t user) { g_sum.fetch_add(user, std::memory_order_relaxed); }

double LoopSecondsPerTask() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTasks; ++i) TinyTask(0, static_cast<uintptr_t>(i));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kTasks;
}

void BM_PlainLoop(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kTasks; ++i) TinyTask(0, static_cast<uintptr_t>(i));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlainLoop);

void BM_TaskList(benchmark::State& state) {
    KSLTaskScheduler::StartWorkers(0);
    KSLTaskList list("Bench", 512, static_cast<int>(state.range(0)), 1);
    double taskSeconds = 0;
    double loopSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTasks; ++i) list.Push(TinyTask, static_cast<uintptr_t>(i));
        list.Wait();
        taskSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kTasks;
        state.PauseTiming();
        loopSeconds += LoopSecondsPerTask();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
    state.counters["ratio"] = loopSeconds > 0 ? taskSeconds / loopSeconds : 0;
}
BENCHMARK(BM_TaskList)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
