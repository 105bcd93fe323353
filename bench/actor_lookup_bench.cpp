// Actor look-ups by handle on four reader threads while the main thread keeps rebuilding the handle slots, through
// the actor table's ActorTableLock (a section and an interlocked reader count), against the same slots behind a
// plain std::shared_mutex (shared readers, one writer rebuilding them the same way).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "bench/bench_timing.h"

namespace {

constexpr int kReaders = 4;
constexpr int kLookups = 1 << 16;  // per reader and batch
constexpr int kActors = 128;

// The plain table: the same handle slots behind a shared mutex.
struct PlainTable {
    std::shared_mutex lock;
    CActor* slots[CActorManager::kHandleCount] = {};
    CActor* Get(int h) {
        std::shared_lock<std::shared_mutex> read(lock);
        CActor* a = slots[h];
        return a && a->GetHandle() == h ? a : nullptr;
    }
    void Rebuild(CActorManager& m) {
        std::unique_lock<std::shared_mutex> write(lock);
        for (CActor*& s : slots) s = nullptr;
        for (CActor& a : m.Actors())
            if (uint32_t(a.GetHandle()) < uint32_t(CActorManager::kHandleCount)) slots[a.GetHandle()] = &a;
    }
};

// One batch: the readers look up kLookups handles each while the main thread churns one actor at a time.
template <typename Lookup, typename Rebuild>
double Batch(Lookup lookup, Rebuild rebuild) {
    std::atomic<int> running{kReaders};
    std::atomic<int64_t> sink{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            int64_t hits = 0;
            for (int i = 0; i < kLookups; ++i) hits += lookup((i * 7 + r) % kActors) != nullptr;
            sink.fetch_add(hits);
            running.fetch_sub(1);
        });
    while (running.load() > 0) {
        rebuild();
        std::this_thread::yield();
    }
    for (std::thread& t : readers) t.join();
    benchmark::DoNotOptimize(sink.load());
    return SecondsSince(t0);
}

void BM_ActorLookupUnderFourReaders(benchmark::State& state) {
    CActorManager& m = *GetActorManager();
    m.Reset();
    ReleaseAllControllers();
    for (int i = 0; i < kActors; ++i) CreateNpcActor(ActorType_Cindral, "guard", i);
    PlainTable plain;
    plain.Rebuild(m);
    double path = 0.0, baseline = 0.0;
    for (auto _ : state) {
        path += Batch([&](int h) { return m.GetActor(h); }, [&] { m.RebuildHandleTable(); });
        state.PauseTiming();
        baseline += Batch([&](int h) { return plain.Get(h); }, [&] { plain.Rebuild(m); });
        state.ResumeTiming();
    }
    const double lookups = double(state.iterations()) * kReaders * kLookups;
    state.counters["ns_per_lookup"] = benchmark::Counter(path / lookups * 1e9);
    state.counters["ratio_to_shared_mutex"] = benchmark::Counter(baseline > 0.0 ? path / baseline : 0.0);
    m.Reset();
    ReleaseAllControllers();
}
BENCHMARK(BM_ActorLookupUnderFourReaders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
