// The bytecode interpreter on assembled scripts.
//   BM_InterpreterDispatch: a tight loop of arithmetic and clip-variable access (17 actions an
//     iteration), in actions per second, against the same loop written in C++ over a string-keyed
//     map of floats ("ratio_to_cpp").
//   BM_ScopeChainLookup: a function inside a with block reads a joypad value of the built-in global
//     object, which every earlier scope misses (with object, locals, clip, per-movie global), against
//     the same misses and the hit done on C++ maps ("ratio_to_cpp").
#include "movie_builder.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/interpreter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace vantalib;

constexpr int kIterations = 10000;
constexpr int kActionsPerIteration = 17;
constexpr int kLookups = 20000;

struct Stage {
    CNullRenderer renderer;
    CMovieDefinitionImpl* definition = nullptr;
    CMovieRoot* root = nullptr;
    Stage() {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qentara_movie::CompileMovieDescription("movie 320 240 version 7\nshow\n", bytes, error)) std::abort();
        SetCurrentRenderer(&renderer);
        CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
        definition = CreateMovieDefinition(stream);
        root = definition->CreateInstance();
        root->Advance(1.0f / 30.0f);
    }
    ~Stage() {
        root->DropRef();
        definition->DropRef();
        SetCurrentRenderer(nullptr);
    }
    CSpriteInstance* Sprite() { return root->GetRootSprite(); }
};

CActionBuffer Assemble(const std::string& script) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qentara_movie::AssembleActions(script, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    CActionBuffer buffer;
    for (uint8_t b : bytes) buffer.GetCode().Append(b);
    return buffer;
}

template <typename F>
double SecondsOf(F&& f, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

float CppLoop() {
    static std::unordered_map<std::string, float> vars;
    vars["i"] = 0.0f;
    vars["sum"] = 0.0f;
    while (vars["i"] < float(kIterations)) {
        vars["sum"] = vars["sum"] + vars["i"] * 2.0f;
        vars["i"] = vars["i"] + 1.0f;
    }
    return vars["sum"];
}

void BM_InterpreterDispatch(benchmark::State& state) {
    Stage stage;
    CActionBuffer buffer = Assemble("push \"i\" 0; setvariable; push \"sum\" 0; setvariable\n"
                                    "L: push \"sum\" \"sum\"; getvariable; push \"i\"; getvariable; push 2; multiply; add; setvariable\n"
                                    "push \"i\" \"i\"; getvariable; increment; setvariable\n"
                                    "push \"i\"; getvariable; push " + std::to_string(kIterations) + "; less; if L\n");
    CSpriteInstance* sprite = stage.Sprite();
    auto run = [&] { sprite->RunActionBuffer(buffer, *sprite->GetEnvironment()); };
    for (auto _ : state) run();
    if (sprite->GetVariable("sum").Length() == 0) state.SkipWithError("the loop did not run");
    const double script = SecondsOf(run, 5);
    volatile float sink = 0.0f;
    const double cpp = SecondsOf([&] { sink = sink + CppLoop(); }, 20);
    state.counters["actions_per_second"] = double(kIterations) * kActionsPerIteration / script;
    state.counters["ratio_to_cpp"] = script / cpp;
}
BENCHMARK(BM_InterpreterDispatch)->Unit(benchmark::kMillisecond);

void BM_ScopeChainLookup(benchmark::State& state) {
    Stage stage;
    CActionBuffer buffer = Assemble("function f\n push \"n\" 0; definelocal\n"
                                    " L: push \"LStickX\"; getvariable; pop; push \"n\" \"n\"; getvariable; increment; setvariable\n"
                                    " push \"n\"; getvariable; push " + std::to_string(kLookups) + "; less; if L\nendfunction\n"
                                    "push \"o\" 0; initobject; setvariable; push \"o\"; getvariable; with W\n"
                                    "push 0 \"f\"; callfunction; pop\nW:\n");
    CSpriteInstance* sprite = stage.Sprite();
    auto run = [&] { sprite->RunActionBuffer(buffer, *sprite->GetEnvironment()); };
    for (auto _ : state) run();
    const double script = SecondsOf(run, 5);
    std::unordered_map<std::string, float> with, locals{{"n", 0.0f}}, clip, movieGlobal, global{{"LStickX", 0.0f}};
    std::unordered_map<std::string, float>* chain[] = {&with, &locals, &clip, &movieGlobal, &global};
    const std::string name = "LStickX";
    volatile float sink = 0.0f;
    const double cpp = SecondsOf(
        [&] {
            for (locals["n"] = 0.0f; locals["n"] < float(kLookups); locals["n"] = locals["n"] + 1.0f)
                for (auto* scope : chain) {
                    auto it = scope->find(name);
                    if (it != scope->end()) {
                        sink = sink + it->second;
                        break;
                    }
                }
        },
        20);
    state.counters["lookups_per_second"] = double(kLookups) / script;
    state.counters["ratio_to_cpp"] = script / cpp;
}
BENCHMARK(BM_ScopeChainLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
