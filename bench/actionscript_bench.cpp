// The bytecode interpreter on assembled scripts.
//   BM_InterpreterDispatch: a tight loop of arithmetic on two clip variables (17 actions an
//     iteration), with its names as push literals and, as compilers emit them, from a constant pool,
//     in actions per second, against the same loop run by Debian's Lua 5.1 interpreter on two
//     globals ("ratio_to_lua"): both resolve the two names at every read and write (Lua in its
//     globals table, the interpreter along its scope chain to the clip's variable cell it keeps for
//     the run), and both run a chunk compiled once.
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

#include <dlfcn.h>

#include <algorithm>
#include <ctime>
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

// CPU seconds of the calling thread per call: the ratios hold on a machine busy with other work.
template <typename F>
double SecondsOf(F&& f, int repeats) {
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    for (int i = 0; i < repeats; ++i) f();
    return (now() - start) / repeats;
}

// Debian's Lua 5.1 library, opened on its own: the program also links the game's Lua build, whose
// symbols have the same names (DEEPBIND keeps the library's calls inside itself).
class Lua51 {
public:
    Lua51() {
        m_library = dlopen(QENTARA_LUA51_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!m_library) return;
        newstate = reinterpret_cast<State* (*)()>(dlsym(m_library, "luaL_newstate"));
        openlibs = reinterpret_cast<void (*)(State*)>(dlsym(m_library, "luaL_openlibs"));
        loadbuffer = reinterpret_cast<int (*)(State*, const char*, size_t, const char*)>(dlsym(m_library, "luaL_loadbuffer"));
        pcall = reinterpret_cast<int (*)(State*, int, int, int)>(dlsym(m_library, "lua_pcall"));
        pushvalue = reinterpret_cast<void (*)(State*, int)>(dlsym(m_library, "lua_pushvalue"));
        getfield = reinterpret_cast<void (*)(State*, int, const char*)>(dlsym(m_library, "lua_getfield"));
        tonumber = reinterpret_cast<double (*)(State*, int)>(dlsym(m_library, "lua_tonumber"));
        settop = reinterpret_cast<void (*)(State*, int)>(dlsym(m_library, "lua_settop"));
        close = reinterpret_cast<void (*)(State*)>(dlsym(m_library, "lua_close"));
        if (!newstate || !openlibs || !loadbuffer || !pcall || !pushvalue || !getfield || !tonumber || !settop || !close)
            return;
        m_state = newstate();
        openlibs(m_state);
    }
    ~Lua51() {
        if (m_state) close(m_state);
        if (m_library) dlclose(m_library);
    }
    bool Ready() const { return m_state != nullptr; }
    // Compiles the chunk once and leaves it on the stack.
    bool Load(const std::string& chunk) { return loadbuffer(m_state, chunk.data(), chunk.size(), "loop") == 0; }
    // Runs the loaded chunk once.
    bool Run() {
        pushvalue(m_state, -1);
        return pcall(m_state, 0, 0, 0) == 0;
    }
    double Global(const char* name) {
        getfield(m_state, kGlobalsIndex, name);
        const double v = tonumber(m_state, -1);
        settop(m_state, -2);
        return v;
    }

private:
    struct State;
    static constexpr int kGlobalsIndex = -10002;
    void* m_library = nullptr;
    State* m_state = nullptr;
    State* (*newstate)() = nullptr;
    void (*openlibs)(State*) = nullptr;
    int (*loadbuffer)(State*, const char*, size_t, const char*) = nullptr;
    int (*pcall)(State*, int, int, int) = nullptr;
    void (*pushvalue)(State*, int) = nullptr;
    void (*getfield)(State*, int, const char*) = nullptr;
    double (*tonumber)(State*, int) = nullptr;
    void (*settop)(State*, int) = nullptr;
    void (*close)(State*) = nullptr;
};

// The loop body of both forms: sum = sum + i * 2; i = i + 1; while i < kIterations.
std::string DispatchScript(bool pool) {
    const std::string i = pool ? "c:0" : "\"i\"", sum = pool ? "c:1" : "\"sum\"";
    return std::string(pool ? "constantpool \"i\" \"sum\"\n" : "") + "push " + i + " 0; setvariable; push " + sum +
           " 0; setvariable\n" + "L: push " + sum + " " + sum + "; getvariable; push " + i +
           "; getvariable; push 2; multiply; add; setvariable\n" + "push " + i + " " + i +
           "; getvariable; increment; setvariable\n" + "push " + i + "; getvariable; push " +
           std::to_string(kIterations) + "; less; if L\n";
}

// The fastest of interleaved runs of each: what other work on the machine takes from one run
// is not counted against either.
template <typename F, typename G>
void FastestOfInterleaved(F&& a, G&& b, int rounds, double& aSeconds, double& bSeconds) {
    aSeconds = bSeconds = 1e30;
    for (int i = 0; i < rounds; ++i) {
        aSeconds = std::min(aSeconds, SecondsOf(a, 1));
        bSeconds = std::min(bSeconds, SecondsOf(b, 1));
    }
}

void InterpreterDispatch(benchmark::State& state, bool pool) {
    Stage stage;
    CActionBuffer buffer = Assemble(DispatchScript(pool));
    CSpriteInstance* sprite = stage.Sprite();
    auto run = [&] { sprite->RunActionBuffer(buffer, *sprite->GetEnvironment()); };
    for (auto _ : state) run();
    if (ToPrintable(sprite->GetVariable("i")) != std::to_string(kIterations)) state.SkipWithError("the loop did not run");
    Lua51 lua;
    if (!lua.Ready()) {
        state.SkipWithError("Debian's Lua 5.1 library (liblua5.1-0-dev) is not installed");
        return;
    }
    if (!lua.Load("i = 0; sum = 0\nwhile i < " + std::to_string(kIterations) + " do\n  sum = sum + i * 2\n  i = i + 1\nend\n")) {
        state.SkipWithError("the Lua loop does not compile");
        return;
    }
    bool ran = true;
    double script = 0.0, baseline = 0.0;
    FastestOfInterleaved(run, [&] { ran = lua.Run() && ran; }, 40, script, baseline);
    if (!ran || lua.Global("i") != double(kIterations)) state.SkipWithError("the Lua loop did not run");
    state.counters["actions_per_second"] = double(kIterations) * kActionsPerIteration / script;
    state.counters["ratio_to_lua"] = script / baseline;
}

void BM_InterpreterDispatch(benchmark::State& state) { InterpreterDispatch(state, false); }
void BM_InterpreterDispatchConstantPool(benchmark::State& state) { InterpreterDispatch(state, true); }
BENCHMARK(BM_InterpreterDispatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpreterDispatchConstantPool)->Unit(benchmark::kMillisecond);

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
    const double script = SecondsOf(run, 20);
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
