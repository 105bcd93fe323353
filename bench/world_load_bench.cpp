// Act loading against a plain read of the same file: the demo act and a generated act of about
// twenty times its records. The counter "ratio" is load time over read time. The load reads the file too, so
// the baseline cannot lose: the ratio is what parsing and building cost on top of the read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* name) {
    std::string path = std::string("/tmp/qentara_bench_") + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

std::vector<uint8_t> PlainRead(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

double SecondsOf(const std::string& path, bool load, ZWMap& map, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::vector<uint8_t> bytes = PlainRead(path);
        if (load) ZWLoadActData(map, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void Run(benchmark::State& state, const std::string& path, bool game = false) {
    std::unique_ptr<ZWMap> map(game ? new QenMap : new ZWMap);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = PlainRead(path);
        benchmark::DoNotOptimize(ZWLoadActData(*map, bytes.data(), bytes.size()).code);
    }
    double read = SecondsOf(path, false, *map, 50), load = SecondsOf(path, true, *map, 50);
    state.counters["ratio"] = read > 0 ? load / read : 0;
    map->ClearContents();
}

void BM_LoadActAreasDemo(benchmark::State& state) {
    static std::string path = WriteTemp(ZWMakeDemoActFile(), "demo.dat");
    Run(state, path);
}

void BM_LoadActAreasLarge(benchmark::State& state) {
    static std::string path = [] {
        std::unique_ptr<ZWMap> map(new ZWMap);
        ZWBuildRandomAct(*map, 20, 4, 40);
        std::vector<uint8_t> bytes = ZWSaveActData(*map);
        map->ClearContents();
        return WriteTemp(bytes, "large.dat");
    }();
    Run(state, path);
}

// The game map reads the game sections as well (the plain map keeps them as bytes).
void BM_LoadActAreasDemoGame(benchmark::State& state) {
    static std::string path = WriteTemp(ZWMakeDemoActFile(), "demo_game.dat");
    MapLoadActivating = 1;
    Run(state, path, true);
    MapLoadActivating = 0;
}

void BM_PlainRead(benchmark::State& state) {
    static std::string path = WriteTemp(ZWMakeDemoActFile(), "plain.dat");
    for (auto _ : state) benchmark::DoNotOptimize(PlainRead(path).size());
}

}  // namespace

BENCHMARK(BM_PlainRead);
BENCHMARK(BM_LoadActAreasDemo);
BENCHMARK(BM_LoadActAreasLarge);
BENCHMARK(BM_LoadActAreasDemoGame);
BENCHMARK_MAIN();
