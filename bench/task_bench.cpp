// Throughput of many tiny tasks through a task list against oneTBB's task_group running the same
// tasks on as many threads (the threads serving the list's queue plus the waiting one), the two
// timed in turn within each run. The counter "ratio" is task-group time over task-list time, so
// task-list throughput as a share of the task group's (above 1 is faster). Two list sizes: 512
// entries (most pushes find every entry busy and run their task on the pushing thread) and 8192
// (every task goes through the queue's ring to the workers or the waiter's claims).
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

}  // namespace

BENCHMARK_MAIN();
