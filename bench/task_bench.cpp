// Throughput of many tiny tasks through a task list against oneTBB's task_group running the same
// tasks on as many threads (the threads serving the list's queue plus the waiting one), the two
// timed in turn within each run. The counter "ratio" is task-group time over task-list time, so
// task-list throughput as a share of the task group's (above 1 is faster). Two list sizes: 512
// entries (most pushes find every entry busy and run their task on the pushing thread) and 8192
// (every task goes through the queue's ring to the workers or the waiter's claims).
// BM_HeavierBurst times bursts of heavier tasks on queue 0 (a list that never fills), the shapes of the game's big
// pushes: the line-of-sight cache's pair rays, the model groups, the caster batches: N tasks of about W
// microseconds, and a burst whose first 16 are 20 times as heavy as the rest (one worker taking them together would
// hold the burst's end). Its baseline is the same burst run on the calling thread ("speedup": above 1 is better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include "app/core/task.h"

namespace {

constexpr int kTasks = 4096;
uint64_t g_out[kTasks];

void TinyTask(int, uintptr_t user) {
    uint64_t x = user * 0x9E3779B97F4A7C15ull;
    g_out[user] = x ^ (x >> 29);
}

// Threads serving a queue: its worker indexes, folded onto the running threads as the scheduler
// folds them.
int ThreadsServing(int queue, int workerCount) {
    static const int kIndexes[KSLTaskScheduler::kQueueCount][3] = {{1, 2, 3}, {4, 5, 0}, {5, 0, 0}, {4, 0, 0}};
    bool seen[KSLTaskScheduler::kMaxWorkers] = {};
    int n = 0;
    for (int w : kIndexes[queue]) {
        if (w == 0) continue;
        int t = (w - 1) % workerCount;
        if (!seen[t]) seen[t] = true, ++n;
    }
    return n;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_TaskListAgainstTaskGroup(benchmark::State& state) {
    const int queue = static_cast<int>(state.range(0));
    KSLTaskScheduler::StartWorkers(0);
    KSLTaskList list("Bench", static_cast<int>(state.range(1)), queue, 1);
    tbb::task_arena arena(ThreadsServing(queue, KSLTaskScheduler::WorkerCount()) + 1);
    double listSeconds = 0, groupSeconds = 0;
    auto listRound = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTasks; ++i) list.Push(TinyTask, static_cast<uintptr_t>(i));
        list.Wait();
        listSeconds += Seconds(start);
    };
    auto groupRound = [&] {
        const auto start = std::chrono::steady_clock::now();
        arena.execute([] {
            tbb::task_group group;
            for (int i = 0; i < kTasks; ++i) group.run([i] { TinyTask(0, static_cast<uintptr_t>(i)); });
            group.wait();
        });
        groupSeconds += Seconds(start);
    };
    bool listFirst = true;
    for (auto _ : state) {
        if (listFirst) listRound(), groupRound();
        else groupRound(), listRound();
        listFirst = !listFirst;
        benchmark::ClobberMemory();
    }
    const double tasks = double(state.iterations()) * kTasks;
    state.SetItemsProcessed(state.iterations() * kTasks * 2);
    state.counters["list_ns_per_task"] = listSeconds * 1e9 / tasks;
    state.counters["group_ns_per_task"] = groupSeconds * 1e9 / tasks;
    state.counters["ratio"] = listSeconds > 0 ? groupSeconds / listSeconds : 0;
}
BENCHMARK(BM_TaskListAgainstTaskGroup)->ArgsProduct({{0, 1, 2}, {512, 8192}})->UseRealTime();

// units x 40 dependent multiply-adds (about 35 ns a unit here), a chain the compiler cannot fold.
uint64_t g_sink[8192];
void Spin(uintptr_t i, uint32_t units) {
    uint64_t x = i | 1;
    for (uint32_t k = 0; k < units * 40; ++k) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        asm volatile("" : "+r"(x));
    }
    g_sink[i & 8191] = x;
}
uint32_t g_units = 1, g_heavyFirst = 0;
void BurstTask(int, uintptr_t i) { Spin(i, i < g_heavyFirst ? g_units * 20 : g_units); }

void BM_HeavierBurst(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    g_units = static_cast<uint32_t>(state.range(1));
    g_heavyFirst = static_cast<uint32_t>(state.range(2));
    KSLTaskScheduler::StartWorkers(0);
    KSLTaskList list("BenchBurst", 8192, 0, 1);
    double listSeconds = 0, oneSeconds = 0;
    bool listFirst = true;
    for (auto _ : state) {
        auto listRound = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < tasks; ++i) list.Push(BurstTask, static_cast<uintptr_t>(i));
            list.Wait();
            listSeconds += Seconds(start);
        };
        auto oneRound = [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < tasks; ++i) BurstTask(0, static_cast<uintptr_t>(i));
            oneSeconds += Seconds(start);
        };
        if (listFirst) listRound(), oneRound();
        else oneRound(), listRound();
        listFirst = !listFirst;
        benchmark::ClobberMemory();
    }
    state.counters["list_us"] = listSeconds * 1e6 / double(state.iterations());
    state.counters["speedup"] = listSeconds > 0 ? oneSeconds / listSeconds : 0;
}
// 256 and 1024 tasks of about 0.7 us (a pair ray), 512 of 3.5 us, 4096 of 0.35 us, 1024 of 0.35 us after 16
// of 7 us.
BENCHMARK(BM_HeavierBurst)
    ->Args({256, 20, 0})
    ->Args({1024, 20, 0})
    ->Args({512, 100, 0})
    ->Args({4096, 10, 0})
    ->Args({1024, 10, 16})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
