// A frame of a few thousand state changes and draws (a shader pair, per draw a texture, constants, a render state
// and a small indexed draw) on the OpenGL backend against the null backend. Each reports the device calls per
// second; the OpenGL run carries "ratio_to_null", its time over the null backend's (repetition by repetition,
// mean by mean, median by median). The OpenGL run is left out where no context can be made.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kCallsPerDraw = 6; // texture, two constant sets, a render state, indices' stream, the draw

struct Frame {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    GfxVertexDeclaration* decl = nullptr;
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    std::vector<GfxTexture*> textures;

    explicit Frame(bool gl) {
        system = gl ? GfxCreateGlSystem(nullptr) : GfxCreateNullSystem();
        if (!system) return;
        GfxPresentParameters pp;
        pp.backBufferWidth = 256;
        pp.backBufferHeight = 256;
        if (system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &device) != kGfxOk) return;
        vs = static_cast<GfxVertexShader*>(Shader("float4x4 g_m : register(c0);\n"
                                                  "struct VO { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
                                                  "VO main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
                                                  "  VO o; o.p = mul(p, g_m); o.uv = uv; return o; }\n", true));
        ps = static_cast<GfxPixelShader*>(Shader("sampler2D s0 : register(s0);\nfloat4 g_tint : register(c0);\n"
                                                 "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv) * g_tint; }\n",
                                                 false));
        const GfxVertexElement e[] = {{0, 0, kGfxDeclFloat4, 0, kGfxUsagePosition, 0},
                                      {0, 16, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 0}, kGfxDeclEnd};
        device->CreateVertexDeclaration(e, &decl);
        const float v[4][6] = {{-0.1f, 0.1f, 0.5f, 1, 0, 0}, {0.1f, 0.1f, 0.5f, 1, 1, 0}, {-0.1f, -0.1f, 0.5f, 1, 0, 1},
                               {0.1f, -0.1f, 0.5f, 1, 1, 1}};
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        device->CreateVertexBuffer(sizeof v, 0, 0, kGfxPoolManaged, &vb);
        device->CreateIndexBuffer(sizeof idx, 0, kGfxFmtIndex16, kGfxPoolManaged, &ib);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0); std::memcpy(p, v, sizeof v); vb->Unlock();
        ib->Lock(0, 0, &p, 0); std::memcpy(p, idx, sizeof idx); ib->Unlock();
        for (int i = 0; i < 16; ++i) {
            GfxTexture* t = nullptr;
            device->CreateTexture(16, 16, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t);
            GfxLockedRect r;
            t->LockRect(0, &r, nullptr, 0);
            for (int k = 0; k < 16 * 16; ++k) static_cast<uint32_t*>(r.bits)[k] = 0xFF000000u | uint32_t(i * 0x0F0F0F);
            t->UnlockRect(0);
            textures.push_back(t);
        }
    }
    ~Frame() {
        for (GfxTexture* t : textures) t->Release();
        for (GfxUnknown* o : std::initializer_list<GfxUnknown*>{ib, vb, decl, ps, vs, device, system})
            if (o) o->Release();
    }
    GfxUnknown* Shader(const char* src, bool vertex) {
        GfxBlob* code = nullptr;
        if (D3DXCompileShader(src, uint32_t(std::strlen(src)), nullptr, nullptr, "main", vertex ? "vs_3_0" : "ps_3_0", 0,
                              &code, nullptr, nullptr) != kGfxOk)
            return nullptr;
        GfxUnknown* out = nullptr;
        const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
        if (vertex) device->CreateVertexShader(words, reinterpret_cast<GfxVertexShader**>(&out));
        else device->CreatePixelShader(words, reinterpret_cast<GfxPixelShader**>(&out));
        code->Release();
        return out;
    }
    void Draw() {
        device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, 24);
        for (int i = 0; i < kDraws; ++i) {
            const float x = float(i % 40) * 0.05f - 1.0f, y = float(i / 40) * 0.04f - 1.0f;
            const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0, 0, 0, 0, 1};
            const float tint[4] = {1.0f, float(i & 7) / 7.0f, 1.0f, 1.0f};
            device->SetTexture(0, textures[size_t(i) & 15]);
            device->SetVertexShaderConstantF(0, m, 4);
            device->SetPixelShaderConstantF(0, tint, 1);
            device->SetRenderState(kGfxRsAlphaBlendEnable, uint32_t(i & 1));
            device->SetIndices(ib);
            device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 4, 0, 2);
        }
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

void RunFrames(benchmark::State& state, bool gl) {
    Frame frame(gl);
    if (!frame.device || !frame.vs || !frame.ps) {
        state.SkipWithError(gl ? "no OpenGL context" : "no null device");
        return;
    }
    frame.Draw(); // programs and uploads are made on the first frame
    for (auto _ : state) frame.Draw();
    state.counters["device_calls_per_second"] =
        benchmark::Counter(double(state.iterations()) * (kDraws * kCallsPerDraw + 6), benchmark::Counter::kIsRate);
}

void BM_NullFrame(benchmark::State& state) { RunFrames(state, false); }
void BM_OpenGLFrame(benchmark::State& state) { RunFrames(state, true); }

BENCHMARK(BM_NullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGLFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratio : benchmark::ConsoleReporter {
        std::map<std::string, double> base;
        void ReportRuns(const std::vector<Run>& runs) override {
            std::vector<Run> out = runs;
            for (Run& r : out) {
                std::string which = std::to_string(r.repetition_index);
                if (r.run_type == Run::RT_Aggregate) {
                    if (r.aggregate_name != "mean" && r.aggregate_name != "median") continue;
                    which = r.aggregate_name;
                }
                const std::string& n = r.run_name.function_name;
                if (n == "BM_NullFrame") base[which] = r.GetAdjustedRealTime();
                else if (n == "BM_OpenGLFrame" && base.count(which) && base[which] > 0)
                    r.counters["ratio_to_null"] = r.GetAdjustedRealTime() / base[which];
            }
            ConsoleReporter::ReportRuns(out);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
