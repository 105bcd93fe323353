// The graph actions per game update. "GraphVariableRead": 64 "v:" reads through AccessGameVariable on a full
// 512-entry table (names at its end, a case-blind linear scan each) against looking the same names up in a hash
// map: "ratio_to_hash". "ExecuteWatches": GSActions::Execute over 500 watches (Misc Watch "Marra Security Level",
// Sound Watch "Is Sound Finished", Char. Watch "Health" without an actor, each with its Value text) against the
// same tests on records decoded once, with literal values: "ratio_to_direct".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/byte_io.h"
#include "bench/bench_timing.h"
#include "game/security_level.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game_variables.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"

namespace {

void BM_GraphVariableRead(benchmark::State& state) {
    ClearGraphVariables();
    std::unordered_map<std::string, float> hash;
    std::vector<std::string> refs;
    char name[32];
    for (int i = 0; i < kGraphVariableSlots; ++i) {
        std::snprintf(name, sizeof name, "v:&Var%d", i);
        AccessGameVariable(name, float(i), 0, 0);
        hash[std::string(name + 2)] = float(i);
        if (i >= kGraphVariableSlots - 64) refs.push_back(name);
    }
    float sum = 0.0f;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (const std::string& r : refs) sum += AccessGameVariable(r.c_str(), kGameVariableRead, 0, 0);
        },
        [&] {
            for (const std::string& r : refs) {
                std::string key(r.c_str() + 2);
                for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
                const auto it = hash.find(key);
                sum += it != hash.end() ? it->second : 0.0f;
            }
        });
    benchmark::DoNotOptimize(sum);
    ClearGraphVariables();
    state.counters["ratio_to_hash"] = s.Ratio();
}
BENCHMARK(BM_GraphVariableRead);

struct Decoded {
    int kind, op;
    float value;
};

void BM_ExecuteWatches(benchmark::State& state) {
    ZWMap map;
    map.SelectArea(0);
    std::vector<GSElement> elements;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<Decoded> decoded;
    for (int i = 0; i < 500; ++i) {
        const int family = i % 3;
        const int kind = family == 0 ? 19 : family == 1 ? 20 : 0;
        blocks.emplace_back(GSGetKindBlockSize(kind), 0);
        uint8_t* b = blocks.back().data();
        if (kind == 19) {
            StoreLE32(b, 3), StoreLE32(b + GSParamOffset(497, 1), 3);
            std::memcpy(b + GSParamOffset(497, 2), "2", 1);
        } else if (kind == 20) {
            std::memcpy(b + GSParamOffset(514, 1), "DemoBeep", 8);
        } else {
            StoreLE32(b, 1234), StoreLE32(b + 4, 5), StoreLE32(b + GSParamOffset(139, 2), 4);
            std::memcpy(b + GSParamOffset(139, 3), "0.5", 3);
        }
        decoded.push_back({kind, kind == 19 ? 3 : 4, kind == 19 ? 2.0f : 0.5f});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        GSElement e = {};
        e.uid = uint32_t(100 + i), e.kind = int16_t(decoded[i].kind);
        e.params = blocks[i].data(), e.paramSize = uint32_t(blocks[i].size());
        elements.push_back(e);
    }
    g_SecurityLevel = 3;
    int trues = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (GSElement& e : elements) trues += GSActions::Execute(e.params, 0, &map, e.kind, &e, 0) == 1;
        },
        [&] {
            for (const Decoded& d : decoded) {
                if (d.kind == 19) trues += float(g_SecurityLevel) >= d.value;
                else if (d.kind == 20) trues += GSActions::NamedSoundCount() == 0;
                else trues += 1.0f < d.value;
            }
        });
    benchmark::DoNotOptimize(trues);
    state.counters["ratio_to_direct"] = s.Ratio();
}
BENCHMARK(BM_ExecuteWatches);

}  // namespace

BENCHMARK_MAIN();
