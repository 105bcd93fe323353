// The get-up state-list test with all three options (in a get-up state, or a running transition
// entering or leaving one) for 32 characters per step: 16 of the authored player graph and 16 of
// the soldier's, loaded from the build's behaviour data, standing still, blending into "Get_Up",
// standing in it and blending back out in turn. The baseline reads the same 32 answers from an
// array (ratio_to_array_lookup): the ratio is what scanning the running transitions and the state
// table costs against knowing the answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr int32_t kCharacters = 32;
constexpr int32_t kSteps = 1000;

struct Scene {
    std::vector<std::unique_ptr<AuthoredCharacter>> characters;
    std::vector<uint8_t> answers;  // the test's answer for each character
    bool ok = false;
};

Scene& GetScene() {
    static Scene scene = [] {
        Scene s;
        for (int32_t i = 0; i < kCharacters; ++i) {
            auto c = std::make_unique<AuthoredCharacter>();
            const bool player = i % 2 == 0;
            std::string error;
            if (!c->Load(player ? kGraphSetPlayer : kGraphSetTerrorist, player ? kPlayerGraphFile : kSoldierGraphFile,
                         error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return s;
            }
            c->Activate();
            switch ((i / 2) % 4) {
            case 0:
                break;
            case 1:
                c->Send("Into_Getup");
                break;
            case 2:
                c->Send("Into_Getup");
                c->Update(0.5f);
                break;
            case 3:
                c->Send("Into_Getup");
                c->Update(0.5f);
                c->Send("Back_To_Idle");
                break;
            }
            s.answers.push_back(c->controller.IsInFixedStateList(true, true, true));
            s.characters.push_back(std::move(c));
        }
        s.ok = true;
        return s;
    }();
    return scene;
}

void BM_FixedStateListPerStep(benchmark::State& state) {
    Scene& scene = GetScene();
    if (!scene.ok) {
        state.SkipWithError("the behaviour data is not built");
        return;
    }
    double testSeconds = 0.0, lookupSeconds = 0.0;
    int32_t sum = 0;
    for (auto _ : state) {
        for (int32_t s = 0; s < kSteps; ++s) {
            auto start = std::chrono::steady_clock::now();
            for (const auto& c : scene.characters) sum += c->controller.IsInFixedStateList(true, true, true);
            auto mid = std::chrono::steady_clock::now();
            for (int32_t i = 0; i < kCharacters; ++i) {
                benchmark::DoNotOptimize(scene.answers.data());
                sum += scene.answers[size_t(i)];
            }
            auto end = std::chrono::steady_clock::now();
            testSeconds += std::chrono::duration<double>(mid - start).count();
            lookupSeconds += std::chrono::duration<double>(end - mid).count();
        }
        benchmark::DoNotOptimize(sum);
    }
    const double calls = double(state.iterations()) * kSteps * kCharacters;
    state.counters["ns_per_call"] = benchmark::Counter(testSeconds / calls * 1e9);
    state.counters["lookup_ns_per_call"] = benchmark::Counter(lookupSeconds / calls * 1e9);
    state.counters["ratio_to_array_lookup"] = benchmark::Counter(lookupSeconds > 0 ? testSeconds / lookupSeconds : 0.0);
}
BENCHMARK(BM_FixedStateListPerStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
