// Start-up shader load: a warm start that makes every shader from "shaderCacheDX.bin" against a cold start that
// compiles them all. The counter "ratio" is cold time over warm time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "render/renderer_init.h"
#include "render/shader/fragments.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_cache.h"

namespace {

namespace fs = std::filesystem;

void SetString(const char*& field, const char* text) { SetFragmentString(field, text); }

void AddEntry(KLShaderFragmentStage& s, int32_t kind, const char* local, const char* iface, const char* type,
              const char* semantic, int32_t arg, const char* suffix = "") {
    KLShaderFragmentEntry& e = s.entries[s.entryCount++];
    SetString(e.localName, local);
    SetString(e.interfaceName, iface);
    SetString(e.type, type);
    SetString(e.arraySize, "");
    SetString(e.suffix, suffix);
    SetString(e.semantic, semantic);
    e.argument = arg;
    e.kind = kind;
}

// A position fragment and n colour fragments, each with its own constant.
void WriteFragments(const fs::path& dir, int n) {
    fs::create_directories(dir / "fragments" / "windows");
    auto save = [&](const std::string& name, KLShaderFragment& f) {
        ByteWriter out;
        f.Write(out);
        std::ofstream(dir / "fragments" / "windows" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.Bytes().data()), std::streamsize(out.Size()));
    };
    KLShaderFragment pos;
    SetString(pos.vertex.functionName, "Transform");
    SetString(pos.vertex.sourceText, "void Transform( float3 p, float4x4 m, out float4 h ) { h = mul( float4( p, 1.0f ), m ); }");
    AddEntry(pos.vertex, kEntryInput, "pos", "pos", "float3", "POSITION", 1);
    AddEntry(pos.vertex, kEntryConstantLocal, "wvp", "g_wvp", "float4x4", "", 1);
    AddEntry(pos.vertex, kEntryOutput, "hPos", "hPos", "float4", "POSITION", 1);
    SetString(pos.pixel.functionName, "Write");
    SetString(pos.pixel.sourceText, "void Write( inout float4 c ) { c = saturate( c ); }");
    AddEntry(pos.pixel, kEntryLocal, "colour", "", "float4", "", 0, " = float4( 1.0f, 1.0f, 1.0f, 1.0f )");
    AddEntry(pos.pixel, kEntryOutput, "colour", "colour", "float4", "COLOR0", 1);
    save("pos.frg", pos);
    for (int i = 0; i < n; ++i) {
        KLShaderFragment f;
        const std::string fn = "Tint" + std::to_string(i), constant = "g_tint" + std::to_string(i);
        SetString(f.pixel.functionName, fn.c_str());
        SetString(f.pixel.sourceText, ("void " + fn + "( inout float4 c ) { c *= " + constant + "; }").c_str());
        AddEntry(f.pixel, kEntryConstant, constant.c_str(), constant.c_str(), "float4", "", 0);
        AddEntry(f.pixel, kEntryLocal, "colour", "", "float4", "", 1, " = float4( 1.0f, 1.0f, 1.0f, 1.0f )");
        save("tint" + std::to_string(i) + ".frg", f);
    }
}

void AskForAll(int n) {
    for (int i = 0; i < n; ++i) {
        ShaderKey key;
        key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(("tint" + std::to_string(i) + ".frg").c_str())));
        key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment("pos.frg")));
        KLShaderBuilder::FindOrCreateShader(key);
    }
}

constexpr int kShaders = 24;

void BM_StartupShaderLoad(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("qentara_shader_bench_" + std::to_string(getpid()));
    fs::remove_all(dir);
    WriteFragments(dir, kShaders);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) {
        state.SkipWithError("no working folder");
        return;
    }
    SetDataRoot(dir.string().c_str());
    RendererSettings s;
    s.width = 64;
    s.height = 48;
    s.windowed = 1;
    s.backBufferFormat = kGfxFmtX8R8G8B8;
    if (InitRenderer(s) != 1) {
        state.SkipWithError("no renderer");
        return;
    }
    double cold = 0, warm = 0;
    int runs = 0;
    for (auto _ : state) {
        // Cold: no caches, every shader compiled on demand (and appended).
        fs::remove(kShaderCacheDXName);
        fs::remove(kShaderCachePCName);
        KLShaderBuilder::Shutdown();
        auto t0 = std::chrono::steady_clock::now();
        StartupShaderLoad(0);
        StartupShaderLoad(1);
        AskForAll(kShaders);
        auto t1 = std::chrono::steady_clock::now();
        // Warm: the same shaders made from the machine cache.
        KLShaderBuilder::Shutdown();
        auto t2 = std::chrono::steady_clock::now();
        StartupShaderLoad(0);
        StartupShaderLoad(1);
        ShaderLookupModeFlag = 0;
        AskForAll(kShaders);
        ShaderLookupModeFlag = 1;
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(KLShaderBuilder::GetCompiledShaderCount());
        cold += std::chrono::duration<double>(t1 - t0).count();
        warm += std::chrono::duration<double>(t3 - t2).count();
        ++runs;
    }
    state.counters["cold_ms"] = cold * 1000.0 / runs;
    state.counters["warm_ms"] = warm * 1000.0 / runs;
    state.counters["ratio"] = warm > 0 ? cold / warm : 0;
    KLShaderBuilder::Shutdown();
    ShutdownRenderer();
    SetDataRoot("");
    if (chdir(cwd) != 0) state.SkipWithError("working folder lost");
    fs::remove_all(dir);
}
BENCHMARK(BM_StartupShaderLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
