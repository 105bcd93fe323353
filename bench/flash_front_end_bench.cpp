// The front end's movies through the game's renderer on the headless OpenGL device: UpdateFlashMovies and
// DrawFlashMovies of four HUD-sized movies (a few hundred shapes each, solid and bitmap (gradient ramp) fills, a
// line of glyph text) against a plain loop doing the same drawing ("ratio_to_plain_draw"). Without the "SWF.frg"
// shaders the plain loop draws the screen triangles the renderer gathered with the same textures and states; with
// them it binds and draws the same device vertex and index buffers with the same shader and states. Skips where no
// OpenGL context can be made.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "bench_timing.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/flash_renderer.h"
#include "frontend/flash/movie_table.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/script_hooks.h"
#include "render/shader/screen_quads.h"
#include "render/shader/draw_states.h"
#include "render/shader/shader_builder.h"

namespace {

constexpr int kMovies = 4, kShapes = 300;

// A 1280 x 720 HUD: kShapes small quads in a grid, every third one on a gradient ramp, and a line of text.
std::string HudDescription(int seed) {
    std::string d = "movie 1280 720 rate 30 version 7\n";
    d += "font 30 \"DejaVu Sans\" bake /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 24 \" ACDEHKLMOPRSTU0123456789\"\n";
    for (int i = 0; i < kShapes; ++i) {
        d += "shape " + std::to_string(100 + i) + "\n  vertices 0 0 600 0 0 400 600 400\n  group 0 0 1 2 3\n";
        if (i % 3 == 0) d += "  fill gradient 255 0 0 255 0 0 255 255\n";
        else d += "  fill solid " + std::to_string((i * 37 + seed) % 256) + " 128 64 200\n";
    }
    d += "text 31 bounds 0 0 9000 600\n  record font 30 400 colour 255 255 255 255 x 200 y 480 \"HUD STATUS 0123456789\"\n";
    for (int i = 0; i < kShapes; ++i)
        d += "place " + std::to_string(100 + i) + " depth " + std::to_string(i + 1) + " at " +
             std::to_string(20 + (i % 20) * 60) + " " + std::to_string(20 + (i / 20) * 40) + "\n";
    d += "place 31 depth " + std::to_string(kShapes + 1) + " at 40 660\nshow\n";
    return d;
}

std::vector<uint8_t> Pack(const qentara_movie::MovieBuild& build) {
    ByteWriter w;
    w.U32(1);
    w.U32(uint32_t(build.movie.size()));
    w.Bytes(build.movie.data(), build.movie.size());
    w.U32(uint32_t(build.images.size()));
    for (const auto& image : build.images) {
        w.U32(uint32_t(image.size()));
        w.Bytes(image.data(), image.size());
    }
    return std::move(w.Bytes());
}

void RunFrontEndBench(benchmark::State& state, bool shaders) {
    RendererSystem = GfxCreateGlSystem(nullptr);
    if (!RendererSystem) {
        state.SkipWithError("no OpenGL context can be made on this machine");
        return;
    }
    RendererSettings s;
    s.width = 1280;
    s.height = 720;
    s.windowed = 1;
    s.backBufferFormat = kGfxFmtX8R8G8B8;
    s.depthFormat = kGfxFmtD24S8;
    if (InitRenderer(s) != 1 || KLTextureManager::CreateDefaultTextures() != 1 || InitStandardVertexFormats() != 1) {
        state.SkipWithError("the renderer does not start");
        return;
    }
    vantalib::ScriptHooks = vantalib::CScriptHooks{vantalib::RunActionBufferHook, vantalib::CallFunctionHook};
    InstallFlashRenderer();
    char tmpl[] = "/tmp/qentara_flash_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::filesystem::create_directories(dir + "/flash");
    SetDataRoot(dir.c_str());
    if (shaders) {
        std::filesystem::create_directories(dir + "/fragments");
        std::filesystem::copy(QENTARA_DEMO_DATA "/fragments/windows", dir + "/fragments/windows",
                              std::filesystem::copy_options::recursive);
        KLShaderBuilder::Shutdown();
        KLShaderBuilder::Initialise();
        if (InitFlashRendering() != 1 || !FlashRenderingReady()) {
            state.SkipWithError("the \"SWF.frg\" shaders cannot be made");
            return;
        }
    }
    FlashMovieTable table;
    for (int m = 0; m < kMovies; ++m) {
        qentara_movie::MovieBuild build;
        std::string error;
        if (!qentara_movie::CompileMovie(HudDescription(m), ".", build, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::vector<uint8_t> bytes = Pack(build);
        std::ofstream(dir + "/flash/hud" + std::to_string(m) + ".lpkPC", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string name = "flash\\hud" + std::to_string(m);
        const int i = OpenFlashMovie(table, name.c_str(), 0, 0, 0, m);
        if (i < 0) {
            state.SkipWithError("a movie does not open");
            return;
        }
        ShowFlashMovie(nullptr, table.slots[i], 0);
    }
    UpdateFlashMovies(table, 1.0f);
    FlushDeferredQueues(0, kVLNoBudget);
    GfxDevice* device = MainDevice.device;
    device->SetRenderTarget(0, MainDevice.savedBackBuffer);

    // The draws the renderer gathers (or the buffers it draws) for one display of each movie, kept for the plain
    // loop.
    std::vector<QenFlashRenderer::Batch> batches;
    std::vector<QenFlashRenderer::BufferDraw> buffers;
    device->BeginScene();
    for (FlashMovieSlot& slot : table.slots) {
        auto* r = dynamic_cast<QenFlashRenderer*>(slot.movie.GetRenderer());
        if (!r || !slot.movie.HasRoot()) continue;
        r->KeepPending(true);
        r->RecordBufferDraws(&buffers);
        slot.movie.Display();
        for (const auto& b : r->Pending()) batches.push_back(b);
        r->RecordBufferDraws(nullptr);
        r->KeepPending(false);
    }
    device->EndScene();
    size_t triangles = 0, draws = shaders ? buffers.size() : batches.size();
    for (const auto& b : batches) triangles += b.vertices.size() / 3;
    for (const auto& b : buffers) triangles += b.primitives;
    if (shaders && buffers.empty()) {
        state.SkipWithError("no shape was drawn from device buffers");
        return;
    }
    KLCompiledShader* plain = shaders ? FlashShaderVariant(0) : nullptr;

    const PathAndBaselineSeconds t = TimePathAgainstBaseline(
        state,
        [&] {
            device->BeginScene();
            UpdateFlashMovies(table, 1.0f);
            DrawFlashMovies(table);
            device->EndScene();
        },
        [&] {
            device->BeginScene();
            if (shaders) {
                KLShaderBuilder::BindShader(device, plain);
                for (const auto& b : buffers) {
                    SetVertexStream0(b.vertices, 8);
                    device->SetIndices(b.indices);
                    device->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 0, b.vertexCount, 0, b.primitives);
                }
            } else {
                for (const auto& b : batches)
                    DrawScreenTrianglesTextured(b.vertices.data(), int32_t(b.vertices.size()), b.texture, b.wrap,
                                                b.blend);
            }
            device->EndScene();
        });
    state.counters["triangles"] = double(triangles);
    state.counters["draws"] = double(draws);
    state.counters["ratio_to_plain_draw"] = t.Ratio();
    ClearFlashMovieTable(table);
    if (shaders) {
        ShutdownFlashRendering();
        KLShaderBuilder::Shutdown();
    }
    SetDataRoot("");
    std::filesystem::remove_all(dir);
    ReleaseVertexFormats();
    ShutdownRenderer();
    RendererSystem->Release();
    RendererSystem = nullptr;
}

}  // namespace

// Without the shaders: the screen triangles.
void BM_FlashFrontEnd(benchmark::State& state) { RunFrontEndBench(state, false); }
// Through "SWF.frg" from device buffers.
void BM_FlashFrontEndShaders(benchmark::State& state) { RunFrontEndBench(state, true); }

BENCHMARK(BM_FlashFrontEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlashFrontEndShaders)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
