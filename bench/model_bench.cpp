// The model runtime against plain baselines. Handles: resolving handles and reading positions through the
// accessors over 4,000 instances, against the same records in a plain array indexed directly; the counter
// "ratio_to_array" is handle time over array time (the cost of the generation check). Loading: building an
// instance from a large generated packed model in memory, against reading the same file whole; the counter
// "ratio_to_read" is load time over read time. Both baselines are part of the path's own work and cannot lose:
// the ratios are the cost of the checks and of building the instance.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "render/deferred_objects.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_HandleAccessors(benchmark::State& state) {
    InitModelInstanceTable(kModelInstanceGameCapacity);
    std::vector<ModelInstanceHandle> handles;
    for (int i = 0; i < kModelInstanceGameCapacity; ++i) {
        ModelInstanceHandle h = CreateModelInstance();
        StoreModelFlags(ResolveModelInstance(h), 0);
        SetModelInstancePosition(h, Vec4{float(i), 1.0f, 2.0f, 0.0f});
        PublishModelInstance(h);
        handles.push_back(h);
    }
    std::vector<ModelInstanceRecord> plain(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) plain[i].position = GetModelInstance(handles[i])->position;
    double handleSeconds = 0, arraySeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        float sum = 0;
        Vec4 p;
        for (ModelInstanceHandle h : handles) {
            ReadModelInstancePosition(h, p);
            sum += p.x + float(IsModelInstanceHidden(h));
        }
        benchmark::DoNotOptimize(sum);
        handleSeconds += Seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        float plainSum = 0;
        for (size_t i = 0; i < plain.size(); ++i) plainSum += plain[i].position.x + float(plain[i].flags & kModelFlagHidden);
        benchmark::DoNotOptimize(plainSum);
        arraySeconds += Seconds(t1);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(handles.size()));
    state.counters["ratio_to_array"] = arraySeconds > 0 ? handleSeconds / arraySeconds : 0;
    FreeModelInstanceTable();
}
BENCHMARK(BM_HandleAccessors);

// A grid of 60,000 vertices in one strip part per row.
ModelFileData LargeModel() {
    ModelFileData d;
    d.form = kModelFormPackedStatic;
    const int side = 245;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            ModelFileVertex v;
            v.position[0] = float(x), v.position[2] = float(y);
            v.normal[1] = 1.0f;
            v.uv0[0] = float(x) / side, v.uv0[1] = float(y) / side;
            d.vertices.push_back(v);
        }
    for (int y = 0; y + 1 < side; ++y) {
        ModelFilePart p;
        p.renderFlags = 1;
        p.materialFlags = 0x4;
        p.firstIndex = uint32_t(d.indices.size());
        p.baseVertex = y * side;
        for (int x = 0; x < side; ++x) {
            d.indices.push_back(uint16_t(x));
            d.indices.push_back(uint16_t(x + side));
        }
        p.primitives = uint32_t(2 * side);
        p.vertexCount = uint32_t(2 * side);
        d.parts.push_back(p);
    }
    d.boxMax[0] = d.boxMax[2] = float(side);
    return d;
}

void BM_LoadLargeModel(benchmark::State& state) {
    InitModelInstanceTable(64);
    const std::string folder = "/tmp/qentara_model_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> file = WritePackedModelFile(LargeModel());
    const std::string path = folder + "/large.ngm";
    WriteHostFileAtomic(path.c_str(), file.data(), file.size());
    double loadSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> bytes;
        ReadHostFile(path.c_str(), bytes, 1u << 30);
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = "large";
        q.force = 1;
        ModelInstanceHandle h = CreateModelInstanceFromModel(q);
        loadSeconds += Seconds(t0);
        state.PauseTiming();
        DeleteModelInstance(h);
        FlushDeferredQueues(0, kVLNoBudget);
        state.ResumeTiming();
        auto t1 = std::chrono::steady_clock::now();
        std::vector<uint8_t> plain;
        ReadHostFile(path.c_str(), plain, 1u << 30);
        benchmark::DoNotOptimize(plain.data());
        readSeconds += Seconds(t1);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
    state.counters["ratio_to_read"] = readSeconds > 0 ? loadSeconds / readSeconds : 0;
    std::filesystem::remove_all(folder);
    FreeModelInstanceTable();
}
BENCHMARK(BM_LoadLargeModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
