// An editor drag: 10,000 Move Content and 10,000 Move Light commits (60 Hz for many minutes) through
// ApplyEditorCommit, against the same changes written straight into the records ("ratio_to_direct").
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"

namespace {

constexpr int kSteps = 10000;

void BM_MoveCommitsAgainstDirectWrites(benchmark::State& state) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    MapLoadActivating = 1;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWLoadActData(*map, act.data(), act.size());
    map->SelectArea(0);
    SetCommitPlayArea(0);
    const float colour[4] = {1.0f, 0.9f, 0.7f, 1.0f}, params[8] = {50, 400, 30, 45, 0.8f, 1, 0.3f, 0};
    std::vector<ZWMessage> commits;
    for (int i = 0; i < kSteps; ++i) {
        const float x = 100.0f + float(i % 300);
        commits.push_back(CommitMoveContent(0, 2001, {x, 100, 0, 0}, MakeVec3(1, 0, 0), MakeVec3(0, 0, -1)));
        commits.push_back(CommitMoveLight(0, 3001, {x, 200, -250, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, colour, params));
    }
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            for (const ZWMessage& m : commits) ApplyEditorCommit(*map, m.data(), m.size());
        },
        [&] {
            for (int i = 0; i < kSteps; ++i) {
                const float x = 100.0f + float(i % 300);
                ZWContent* c = map->GetContent(map->FindIndexByUid(kUidContent, 2001));
                c->position = c->savedPosition = {x, 100, 0, 0};
                map->SetContentTransform({0, 0, -1, 0}, {1, 0, 0, 0}, c);
                ZWLight* l = map->m_lights.At(0, map->FindIndexByUid(kUidLight, 3001));
                l->position = l->savedPosition = {x, 200, -250, 0};
                l->SetVectorPair({1, 0, 0, 0}, {0, 1, 0, 0});
                l->SetColour(colour);
                l->innerRadius = params[0], l->radius = params[1];
                benchmark::DoNotOptimize(l);
            }
        });
    state.counters["ratio_to_direct"] = result.Ratio();
    SetCommitPlayArea(-2);
    map->ClearContents();
}
BENCHMARK(BM_MoveCommitsAgainstDirectWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
