// The editor host's rebuild from the world server's history: ReplayCommitHistory of 20,000 commits of every
// described family under the map access lock, against the same decoded commits applied by ApplyCommitMessage in a
// plain loop ("ratio_to_apply"). And the asset build's pack: WritePackFiles of a pack of 32 models (the most a pack
// lists) with a texture, a physical representation, a skeleton and animations, against a plain copy of the same
// files into one file ("ratio_to_copy").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/host_file.h"
#include "bench/bench_timing.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/assetbuild/pack_writer.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/net/history_builder.h"
#include "editorlink/net/world_history.h"
#include "editorlink/rect_commits.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

namespace fs = std::filesystem;

void BM_ReplayAgainstApply(benchmark::State& state) {
    std::unique_ptr<QenMap> map(new QenMap);
    MapLoadActivating = 1;
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWLoadActData(*map, act.data(), act.size());
    MapLoadActivating = 0;
    map->SelectArea(0);
    SetCommitPlayArea(0);
    std::vector<ZWMessage> commits = ActHistoryCommits(*map);
    const std::vector<std::vector<uint8_t>> seeds = DescriptionSeedCommits();
    for (size_t i = 0; commits.size() < 20000; ++i) commits.push_back(seeds[i % seeds.size()]);
    std::vector<uint8_t> records;
    for (const ZWMessage& m : commits) AppendHistoryRecord(records, 7, m);
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            ZWMapAccessScope lock;
            ReplayCommitHistory(*map, records.data(), records.size(), nullptr, 0, 1, uint32_t(commits.size()), 0);
        },
        [&] {
            for (const ZWMessage& m : commits) ApplyCommitMessage(*map, m.data(), m.size());
        });
    state.counters["ratio_to_apply"] = result.Ratio();
    SetCommitPlayArea(-2);
    map->ClearContents();
}
BENCHMARK(BM_ReplayAgainstApply)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PackAgainstCopy(benchmark::State& state) {
    const std::string root = (fs::temp_directory_path() / "qentara-pack-bench/").string();
    fs::remove_all(root);
    SetAssetRoot(root);
    auto put = [&](const std::string& name, size_t size, uint8_t fill) {
        const fs::path p = root + name;
        fs::create_directories(p.parent_path());
        const std::vector<uint8_t> bytes(size, fill);
        WriteHostFileAtomic(p.c_str(), bytes.data(), bytes.size());
    };
    std::vector<std::string> files;
    AssetBuildLists().Clear();
    for (int m = 0; m < kZWPackModelsMax; ++m) {
        const std::string base = "models/m" + std::to_string(m);
        put(base + ".ngm", 96 * 1024, uint8_t(m));
        files.push_back(base + ".ngm");
        AssetBuildLists().AddModel("models\\m" + std::to_string(m) + ".ght", m == 0);
    }
    put("models/m0.hull", 20000, 1);
    put("models/animation/m0.csf", 4000, 2);
    put("models/animation/m0_001_walk.bca", 30000, 3);
    put("models/textures/shared.nmp", 256 * 1024, 4);
    files.insert(files.end(), {"models/m0.hull", "models/animation/m0.csf", "models/animation/m0_001_walk.bca",
                               "models/textures/shared.nmp"});
    const int t = AssetBuildLists().AddTexture("models\\textures\\shared.tga", 0);
    for (int m = 0; m < kZWPackModelsMax; ++m) AssetBuildLists().AddUser(t, m);
    std::vector<char> log(kZWAssetLogSize);
    const auto result = TimePathAgainstBaseline(
        state,
        [&] {
            WritePackFiles("0badc0de", 1u, false);
            ZWAssetBuildHasString(1, log.data());
        },
        [&] {
            std::vector<uint8_t> all, one;
            for (const std::string& f : files) {
                ReadHostFile((root + f).c_str(), one, 1u << 26);
                all.insert(all.end(), one.begin(), one.end());
            }
            WriteHostFileAtomic((root + "copy.bin").c_str(), all.data(), all.size());
        });
    state.counters["ratio_to_copy"] = result.Ratio();
    AssetBuildLists().Clear();
    SetAssetRoot("");
    fs::remove_all(root);
}
BENCHMARK(BM_PackAgainstCopy)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
