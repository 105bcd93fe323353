// The editor host lists a session's commits: DescribeCommitMessage over 20,000 messages of every described kind,
// against a plain loop that formats only each message's id and length ("ratio_to_plain"). And an editor session
// of NPC and team edits: 10,000 game-data commits through the chain against the same fields written straight
// into the records ("ratio_to_direct").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

void BM_DescribeAgainstPlainFormat(benchmark::State& state) {
    const std::vector<std::vector<uint8_t>> seeds = DescriptionSeedCommits();
    std::vector<std::vector<uint8_t>> list;
    for (size_t i = 0; list.size() < 20000; ++i) list.push_back(seeds[i % seeds.size()]);
    size_t total = 0;
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            for (const auto& m : list) total += DescribeCommitMessage(m.data(), m.size()).text.size();
        },
        [&] {
            char line[64];
            for (const auto& m : list) {
                uint32_t id, size;
                std::memcpy(&id, m.data(), 4);
                std::memcpy(&size, m.data() + 4, 4);
                std::snprintf(line, sizeof line, "0001 %08x %u", id, size);
                total += std::string(line).size();
            }
        });
    benchmark::DoNotOptimize(total);
    state.counters["ratio_to_plain"] = result.Ratio();
}
BENCHMARK(BM_DescribeAgainstPlainFormat)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GameDataCommitsAgainstDirectWrites(benchmark::State& state) {
    std::unique_ptr<QenMap> map(new QenMap);
    MapLoadActivating = 1;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWLoadActData(*map, act.data(), act.size());
    MapLoadActivating = 0;
    map->SelectArea(0);
    SetCommitPlayArea(0);
    constexpr int kEdits = 5000;
    std::vector<ZWMessage> commits;
    for (int i = 0; i < kEdits; ++i) {
        commits.push_back(CommitNamed(0x40000239u, -1, {}, "Guard", 32,
                                      {uint32_t(i), 0x3f800000u, 2, 0x40000000u, 0x40400000u, 0x40800000u, 0, 3,
                                       0x10000000u}));
        commits.push_back(CommitNamed(0x40000232u, 0, {}, "Deck Guards", 32, {uint32_t(i), 1, 2, 3, 0, 0}));
    }
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            for (const ZWMessage& m : commits) ApplyCommitMessage(*map, m.data(), m.size());
        },
        [&] {
            for (int i = 0; i < kEdits; ++i) {
                for (QenCharacterDef& d : map->m_npcs)
                    if (std::strncmp(d.Name(), "Guard", 32) == 0) {
                        uint32_t* s = d.words + kQenNpcStateWord;
                        s[0] = uint32_t(i), s[1] = 0x3f800000u, s[2] = 2, s[3] = 3, s[4] = 0;
                        s[5] = 0x40000000u, s[6] = 0x40800000u, s[7] = 0x40400000u, s[8] = 0x10000000u;
                        break;
                    }
                for (QenTeamRecord& t : map->Area(0)->teams)
                    if (std::strncmp(t.name, "Deck Guards", 32) == 0) {
                        t.value1 = i, t.kind = 1, t.values[0] = 2, t.values[1] = 3, t.values[2] = t.values[3] = 0;
                        break;
                    }
                benchmark::DoNotOptimize(map->m_npcs.data());
            }
        });
    state.counters["ratio_to_direct"] = result.Ratio();
    SetCommitPlayArea(-2);
    map->ClearContents();
}
BENCHMARK(BM_GameDataCommitsAgainstDirectWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
