// The player's behaviour graph as the game loads it: the graph file and every behaviour it
// references (beside it, by the graph file-name rule) through the behaviour loader, then every
// clip of those graphs bound from the animation pool, each pool file loaded once, its first
// binding handed to a new animation control. The baseline reads the same files' bytes through
// the same file layer and does nothing else; the load reads them too, so it cannot lose: the
// ratio is what reading the objects from the bytes and binding them costs on top.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "tools/qentara-behave/behave_names.h"

namespace {

constexpr const char* kBehaviorFolder = "havokbehaviour/marra_m/behaviors/";
constexpr const char* kGraphFile = "qenta_main_WN.hkx";
constexpr const char* kPoolFolder = "havokbehaviour/animationpool/marra_dovra/";

std::string ClipFileName(const std::string& name) { return kPoolFolder + BehaveHkxFileName(name); }

struct Loaded {
    std::map<std::string, BhvGraph*> graphs;                 // by file name
    std::map<std::string, BhvRef<BhvResource>> clipFiles;    // by path; one load per file
    std::vector<BhvRef<BhvResource>> graphFiles;
    std::vector<std::string> paths;  // every file read, in order (the baseline's list)
    int32_t boundClips = 0;
};

BhvGraph* LoadGraph(const std::string& fileName, Loaded& l) {
    if (auto it = l.graphs.find(fileName); it != l.graphs.end()) return it->second;
    const std::string path = kBehaviorFolder + fileName;
    BhvRef<BhvResource> r = BhvLoader::Get().Load(path.c_str());
    BhvGraph* graph = r ? r->FindObject<BhvGraph>() : nullptr;
    l.graphs[fileName] = graph;
    if (!graph) return nullptr;
    l.graphFiles.push_back(r);
    l.paths.push_back(path);
    std::vector<BhvReferenceGenerator*> refs;
    if (graph->RootGenerator()) BhvGraph::CollectNodesOfClass(graph->RootGenerator(), refs);
    for (BhvReferenceGenerator* ref : refs)
        if (!ref->Behavior())
            if (BhvGraph* g = LoadGraph(BehaveHkxFileName(ref->behaviorName), l)) ref->SetBehavior(g);
    return graph;
}

void BindClips(BhvGraph& graph, Loaded& l) {
    if (!graph.RootGenerator()) return;
    std::vector<BhvClipGenerator*> clips;
    BhvGraph::CollectNodesOfClass(graph.RootGenerator(), clips);
    for (BhvClipGenerator* clip : clips) {
        if (clip->animationName.empty() || clip->animationControl) continue;
        const std::string path = ClipFileName(clip->animationName);
        auto it = l.clipFiles.find(path);
        if (it == l.clipFiles.end()) {
            BhvRef<BhvResource> r = BhvLoader::Get().Load(path.c_str());
            if (r) l.paths.push_back(path);
            it = l.clipFiles.emplace(path, r).first;
        }
        if (!it->second) continue;
        const BhvAnimationContainer* container = it->second->FindObject<BhvAnimationContainer>();
        BhvAnimationBinding* binding = container ? container->FirstBinding() : nullptr;
        if (!binding) continue;
        clip->animationControl = BhvMake<BhvAnimationControl>(BhvRef<BhvAnimationBinding>::Share(binding));
        ++l.boundClips;
    }
}

void LoadPlayer(Loaded& l) {
    LoadGraph(kGraphFile, l);
    for (const auto& [name, graph] : l.graphs)
        if (graph) BindClips(*graph, l);
}

size_t ReadPlain(const std::vector<std::string>& paths, std::vector<uint8_t>& bytes) {
    size_t total = 0;
    for (const std::string& path : paths)
        if (EngineFileReadWhole(path.c_str(), bytes) == 1) total += bytes.size();
    return total;
}

void BM_PlayerGraphLoad(benchmark::State& state) {
    BhvRegisterBuiltInClasses();
    SetDataRoot(QENTARA_DEMO_DIR);
    Loaded first;
    LoadPlayer(first);
    if (!first.graphs[kGraphFile] || first.boundClips == 0) {
        state.SkipWithError("the demo's behaviour data is missing: build the demo_behaviour target");
        return;
    }
    const std::vector<std::string> paths = first.paths;
    const int32_t graphs = int32_t(first.graphFiles.size());
    const int32_t clips = first.boundClips;
    first = Loaded();
    std::vector<uint8_t> bytes;
    double loadSeconds = 0.0, readSeconds = 0.0;
    size_t totalBytes = 0;
    for (auto _ : state) {
        {
            Loaded l;
            auto start = std::chrono::steady_clock::now();
            LoadPlayer(l);
            auto end = std::chrono::steady_clock::now();
            loadSeconds += std::chrono::duration<double>(end - start).count();
            benchmark::DoNotOptimize(l.boundClips);
        }
        auto start = std::chrono::steady_clock::now();
        totalBytes = ReadPlain(paths, bytes);
        auto end = std::chrono::steady_clock::now();
        readSeconds += std::chrono::duration<double>(end - start).count();
        benchmark::DoNotOptimize(bytes.data());
    }
    const double n = double(state.iterations());
    state.counters["graphs"] = benchmark::Counter(graphs);
    state.counters["clips_bound"] = benchmark::Counter(clips);
    state.counters["files"] = benchmark::Counter(double(paths.size()));
    state.counters["kib"] = benchmark::Counter(double(totalBytes) / 1024.0);
    state.counters["load_ms"] = benchmark::Counter(loadSeconds / n * 1e3);
    state.counters["read_ms"] = benchmark::Counter(readSeconds / n * 1e3);
    state.counters["ratio_to_plain_read"] = benchmark::Counter(readSeconds > 0 ? loadSeconds / readSeconds : 0.0);
    SetDataRoot("");
}
BENCHMARK(BM_PlayerGraphLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
