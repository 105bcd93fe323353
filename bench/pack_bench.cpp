// Pack lookup and read of many small files, against a plain open()/read() of the same
// bytes as loose files. The counter "ratio_to_read" is pack time over plain time.
#include "app/core/file_layer.h"
#include "app/core/pack_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 2000;

struct Fixture {
    std::string dir;
    std::vector<std::string> names;  // data names with '\'
    std::vector<std::string> paths;  // loose paths of the same bytes
    std::vector<char> buffer = std::vector<char>(8192);

    Fixture() {
        char tmpl[] = "/tmp/qentara_packbench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::filesystem::create_directories(dir + "/textures");
        PackWriter writer;
        std::vector<uint8_t> data;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "textures\\item_" + std::to_string(i) + ".tga";
            data.assign(size_t(512 + (i * 37) % 3584), uint8_t(i));
            writer.Add(name.c_str(), data.data(), uint32_t(data.size()));
            const std::string path = dir + "/textures/item_" + std::to_string(i) + ".tga";
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
            names.push_back(name);
            paths.push_back(path);
        }
        writer.WriteFile((dir + "/QENTA.dat").c_str(), false);
        SetDataRoot(dir.c_str());
        MountMainPack("QENTA.dat");
    }
    ~Fixture() {
        MountMainPack("");
        std::filesystem::remove_all(dir);
    }

    size_t PlainPass() {
        size_t total = 0;
        for (const std::string& p : paths) {
            int fd = open(p.c_str(), O_RDONLY);
            ssize_t n = read(fd, buffer.data(), buffer.size());
            close(fd);
            total += n > 0 ? size_t(n) : 0;
        }
        return total;
    }
    size_t PackPass() {
        size_t total = 0;
        for (const std::string& n : names) {
            if (EngineFileOpen(n.c_str()) == 0) continue;
            total += EngineFileRead(buffer.data(), 0);
            EngineFileClose();
        }
        return total;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double SecondsPerPass(size_t (Fixture::*pass)(), int passes) {
    Fixture& f = Shared();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize((f.*pass)());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(f.PlainPass());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_PackRead(benchmark::State& state) {
    Fixture& f = Shared();
    const double plain = SecondsPerPass(&Fixture::PlainPass, 20);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(f.PackPass());
    const double pack =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["ratio_to_read"] = plain > 0 ? pack / plain : 0;
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
