// The sequence player's step over a 2,000-key sequence of 64 tracks (keys spread over 60 s, steps of 1/30 s)
// against a plain walk over the same keys in time order making the same handler calls: "ratio_to_walk" is the
// player's time over the walk's. The walk knows nothing the player must find out (loops, mutes, categories,
// the dispatch's checks), so it cannot lose. The whole preparation (track set-up, Prepare events, the key order
// words and their sort) against std::sort alone of the same words in the order the preparation makes them:
// "ratio_to_sort" (the baseline leaves out all but the sort, so it cannot lose either).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "world/map.h"

namespace {

constexpr int kTracks = 64, kKeysPerTrack = 2000 / kTracks + 1, kSpan = 60;
int64_t g_calls = 0;

void Count(uint32_t, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey*, float) { ++g_calls; }

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Key {
    float start, end;
};

// 64 Script tracks of keys of a kind without payload, starting anywhere in the 60 s, each 0.1 to 2 s long.
void Build(ZWSequence& s, std::vector<Key>& flat) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> start(0.0f, float(kSpan)), length(0.1f, 2.0f);
    s.state.waitCondition = -1;
    for (int t = 0; t < kTracks; ++t) {
        ZWSequenceTrack* track = s.tracks.PushBack();
        track->type = kTrackScript;
        track->target = -1;
        for (int k = 0; k < kKeysPerTrack && flat.size() < 2000; ++k) {
            ZWSequenceKey* key = track->keys.PushBack();
            key->kind = 8;
            key->start = start(rng);
            key->end = key->start + length(rng);
            flat.push_back({key->start, key->end});
        }
    }
    std::sort(flat.begin(), flat.end(), [](const Key& a, const Key& b) { return a.start < b.start; });
}

// The same calls the player makes, from the keys in time order: Start and Update when a step begins a key,
// Update while it runs, End when a step passes its end.
void Walk(const std::vector<Key>& keys, float previous, float current) {
    for (const Key& k : keys) {
        if (k.start >= previous && current > k.start) Count(1, nullptr, nullptr, nullptr, nullptr, current - k.start),
                                                      Count(2, nullptr, nullptr, nullptr, nullptr, current - k.start);
        else if (k.start < previous && current > k.start && k.end >= current) Count(2, nullptr, nullptr, nullptr, nullptr, 0);
        else if (k.end >= previous && current > k.end) Count(3, nullptr, nullptr, nullptr, nullptr, current - k.end);
    }
}

void BM_AdvanceSequence(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(0);
    ClearSequenceHandlerTables();
    RegisterSequenceKeyHandler(kTrackScript, Count, 8);
    ZWSequence s = {};
    std::vector<Key> flat;
    Build(s, flat);
    PrepareSequence(map.get(), &s);
    double player = 0, walk = 0;
    int64_t playerCalls = 0, walkCalls = 0;
    for (auto _ : state) {
        // One run through the 60 s at 1/30 s per step.
        SequencePlay(&s, map.get(), 0.0f, kSequenceStep);
        g_calls = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int step = 0; step < kSpan * 30; ++step) AdvanceSequence(&s, map.get(), 1.0f);
        player += Seconds(t0);
        playerCalls += g_calls;
        state.PauseTiming();
        g_calls = 0;
        auto t1 = std::chrono::steady_clock::now();
        float previous = 0.0f, current = kSequenceStep;
        for (int step = 0; step < kSpan * 30; ++step) {
            Walk(flat, previous, current);
            previous = current;
            current += kSequenceStep;
        }
        walk += Seconds(t1);
        walkCalls += g_calls;
        state.ResumeTiming();
    }
    state.counters["keys"] = double(flat.size());
    state.counters["calls_per_run"] = double(playerCalls) / double(state.iterations());
    state.counters["walk_calls_per_run"] = double(walkCalls) / double(state.iterations());
    state.counters["ratio_to_walk"] = walk > 0 ? player / walk : 0;
    s.FreeTracks();
    ClearSequenceHandlerTables();
}
BENCHMARK(BM_AdvanceSequence)->Unit(benchmark::kMillisecond);

void BM_PrepareSequenceSort(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectAreaQuiet(0);
    ClearSequenceHandlerTables();
    ZWSequence s = {};
    std::vector<Key> flat;
    Build(s, flat);
    double prepare = 0, sort = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        PrepareSequence(map.get(), &s);
        prepare += Seconds(t0);
        state.PauseTiming();
        // By track, then key: the order the preparation appends them in.
        std::vector<int32_t> words(s.state.keyOrder.begin(), s.state.keyOrder.end());
        std::sort(words.begin(), words.end(), [](int32_t a, int32_t b) { return (a & 0x3FFFF) < (b & 0x3FFFF); });
        auto t1 = std::chrono::steady_clock::now();
        std::sort(words.begin(), words.end());
        sort += Seconds(t1);
        benchmark::DoNotOptimize(words.data());
        state.ResumeTiming();
    }
    state.counters["ratio_to_sort"] = sort > 0 ? prepare / sort : 0;
    s.FreeTracks();
}
BENCHMARK(BM_PrepareSequenceSort);

}  // namespace

BENCHMARK_MAIN();
