// The player's checkpoint section of a full player (30 inventory entries, 64 objectives, 256 collectables: the
// largest section the area allows): the write, and the check-then-read, each against a plain copy of the same
// words ("ratio_to_plain": section time over copy time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/core/engine_heap.h"
#include "bench_timing.h"
#include "player/player_checkpoint.h"
#include "tests/support/player/full_player.h"

namespace {

struct Full {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    CActor actor{};
    Full() { FillFullPlayer(*player, actor, PlayerObjectiveStates::kMaxRecords, QenCollectableStates::kMaxRecords); }
};

void BM_WriteSection(benchmark::State& state) {
    Full f;
    uint8_t* probe = nullptr;
    uint32_t size = 0;
    if (!f.player->WriteCheckpointSection(&probe, &size)) state.SkipWithError("the section was not written");
    std::vector<uint8_t> copy(size);
    auto write = [&] {
        uint8_t* buffer = nullptr;
        uint32_t n = 0;
        f.player->WriteCheckpointSection(&buffer, &n);
        benchmark::DoNotOptimize(buffer);
        EngineHeapFree(buffer);
    };
    auto plain = [&] {
        auto* buffer = static_cast<uint8_t*>(EngineHeapAllocAligned(size, 16));
        std::memcpy(buffer, probe, size);
        benchmark::DoNotOptimize(buffer);
        EngineHeapFree(buffer);
    };
    const PathAndBaselineSeconds t = TimePathAgainstBaseline(state, write, plain);
    EngineHeapFree(probe);
    state.counters["ratio_to_plain"] = t.Ratio();
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_WriteSection)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadSection(benchmark::State& state) {
    Full f;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (!f.player->WriteCheckpointSection(&buffer, &size)) state.SkipWithError("the section was not written");
    std::vector<uint8_t> words(buffer, buffer + size), copy(size);
    EngineHeapFree(buffer);
    bool ok = true;
    auto read = [&] { ok &= f.player->ReadCheckpointSection(words.data(), size); };
    auto plain = [&] {
        std::memcpy(copy.data(), words.data(), size);
        benchmark::DoNotOptimize(copy.data());
    };
    const PathAndBaselineSeconds t = TimePathAgainstBaseline(state, read, plain);
    if (!ok) state.SkipWithError("the section was refused");
    state.counters["ratio_to_plain"] = t.Ratio();
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_ReadSection)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
