// Setting up the eight soldiers of the soldier pool: the first set-up of the process builds the
// graph set's template (load, game modifiers, clip binding, linking), every later one makes a
// shallow clone of it besides its proxy, ragdoll clone, detector and context. The baseline loads the
// soldier's graph file and binds its clips eight times, with no clone and nothing else. Two ratios:
// a whole character set-up against loading its graph for each character, and loading the graph for
// each character against the eight shallow clones the template path makes instead (what it saves).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/file_layer.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr int kSoldiers = 8;
constexpr int32_t kSoldierPool = 2;
constexpr char kFolder[] = "havokbehaviour\\Terrorist_SG";
constexpr char kFile[] = "Terrorist";
constexpr char kRagdoll[] = "characters\\Terrorist_Ragdoll_v02.hkx";
constexpr char kPoolFolder[] = "havokbehaviour\\animationpool\\cindr_eng_shotgun";

struct Scene {
    Scene() {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        SetAnimationPoolFolder(kPoolFolder, kSoldierPool);
        world = PhysWorld::Create(PhysWorldSettings{});
        graphPath = hkABIBehavUtils::makeFullPath(kFolder, "behaviors", kFile);
    }
    ~Scene() { PhysWorld::Destroy(world); }

    // Eight soldiers set up and given back; the seconds of the set-ups alone.
    double SetUpSoldiers(int64_t& made) {
        std::vector<std::unique_ptr<CharacterController>> soldiers;
        PhysicsWriteScope lock;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSoldiers; ++i) {
            soldiers.push_back(std::make_unique<CharacterController>(world, kFolder, kFile, kRagdoll, kRagdoll, 1, nullptr,
                                                                     kGraphSetTerrorist, kSoldierPool,
                                                                     Vec4{float(i), 2.0f, 0.0f, 0.0f}));
            made += soldiers.back()->IsSetUp();
        }
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(end - start).count();
    }

    // The soldier's graph file loaded and its clips bound eight times.
    double LoadGraphs(int64_t& bound) {
        std::vector<BhvRef<BhvResource>> files;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSoldiers; ++i) {
            files.push_back(BhvLoader::Get().Load(graphPath.c_str()));
            BhvGraph* graph = files.back() ? files.back()->FindObject<BhvGraph>() : nullptr;
            if (!graph) continue;
            hkABIBehavUtils::bindClipAnimations(graph->RootGenerator(), 2, kPoolFolder);
            ++bound;
        }
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(end - start).count();
    }

    // Eight shallow clones of the soldiers' template graph, as the later set-ups make them.
    double CloneGraphs(int64_t& cloned) {
        BhvGraph* graph = CharacterController::BehaviourGraphTemplate(kGraphSetTerrorist);
        if (!graph) return 0.0;
        std::vector<BhvRef<BhvGraph>> clones;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSoldiers; ++i) clones.push_back(graph->CloneShallow());
        const auto end = std::chrono::steady_clock::now();
        cloned += int64_t(clones.size());
        return std::chrono::duration<double>(end - start).count();
    }

    PhysWorld* world = nullptr;
    std::string graphPath;
};

void BM_SetUpEightSoldiers(benchmark::State& state) {
    static Scene scene;
    double setUpSeconds = 0.0, loadSeconds = 0.0, cloneSeconds = 0.0;
    int64_t made = 0, bound = 0, cloned = 0, rounds = 0;
    for (auto _ : state) {
        setUpSeconds += scene.SetUpSoldiers(made);
        loadSeconds += scene.LoadGraphs(bound);
        cloneSeconds += scene.CloneGraphs(cloned);
        ++rounds;
    }
    if (made != rounds * kSoldiers || bound != rounds * kSoldiers || cloned != rounds * kSoldiers) {
        state.SkipWithError("the soldier's files are not in the build's behaviour data");
        return;
    }
    state.counters["ms_per_8_setups"] = benchmark::Counter(setUpSeconds / double(rounds) * 1e3);
    state.counters["ms_per_8_loads"] = benchmark::Counter(loadSeconds / double(rounds) * 1e3);
    state.counters["ms_per_8_clones"] = benchmark::Counter(cloneSeconds / double(rounds) * 1e3);
    state.counters["ratio_to_loading"] = benchmark::Counter(loadSeconds > 0 ? setUpSeconds / loadSeconds : 0.0);
    state.counters["ratio_loading_to_clones"] = benchmark::Counter(cloneSeconds > 0 ? loadSeconds / cloneSeconds : 0.0);
}
BENCHMARK(BM_SetUpEightSoldiers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
