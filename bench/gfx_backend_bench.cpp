// A frame of a few thousand state changes and draws (a shader pair, per draw a texture, constants, a render state
// and a small indexed draw) on the OpenGL backend against the same draws issued straight to GL: one program, one
// vertex array, a texture bind, two uniforms, the blend switch and the draw each time, then the frame copied to a
// front image and flushed. Each run reports the device calls per second; the backend's run carries
// "ratio_to_raw_gl", its time over the straight GL frame's (repetition by repetition, mean by mean, median by
// median). The null backend's frame is timed for reference. The GL runs are skipped where no context can be made.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl_context.h"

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

// The frame's draws issued straight to GL on a surfaceless context of its own.
struct RawGlFrame {
    gfx_gl::GlContext context;
    bool ready = false;
    GLuint program = 0, vao = 0, vb = 0, ib = 0, back = 0, backFbo = 0, front = 0, frontFbo = 0;
    GLuint textures[16] = {};
    GLint matrix = -1, tint = -1;

    RawGlFrame() {
        std::string why;
        if (!context.Create(nullptr, &why)) return;
        context.MakeCurrent();
        const char* vsText = "#version 450\nlayout(location = 0) in vec4 p;\nlayout(location = 1) in vec2 uv;\n"
                             "uniform mat4 g_m;\nout vec2 v_uv;\nvoid main() { gl_Position = g_m * p; v_uv = uv; }\n";
        const char* psText = "#version 450\nlayout(binding = 0) uniform sampler2D s0;\nuniform vec4 g_tint;\n"
                             "in vec2 v_uv;\nout vec4 colour;\nvoid main() { colour = texture(s0, v_uv) * g_tint; }\n";
        GLuint stages[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const char* texts[2] = {vsText, psText};
        program = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            glShaderSource(stages[i], 1, &texts[i], nullptr);
            glCompileShader(stages[i]);
            glAttachShader(program, stages[i]);
        }
        glLinkProgram(program);
        for (GLuint st : stages) glDeleteShader(st);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) return;
        matrix = glGetUniformLocation(program, "g_m");
        tint = glGetUniformLocation(program, "g_tint");
        const float v[4][6] = {{-0.1f, 0.1f, 0.5f, 1, 0, 0}, {0.1f, 0.1f, 0.5f, 1, 1, 0}, {-0.1f, -0.1f, 0.5f, 1, 0, 1},
                               {0.1f, -0.1f, 0.5f, 1, 1, 1}};
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        glCreateBuffers(1, &vb);
        glNamedBufferStorage(vb, sizeof v, v, 0);
        glCreateBuffers(1, &ib);
        glNamedBufferStorage(ib, sizeof idx, idx, 0);
        glCreateVertexArrays(1, &vao);
        glVertexArrayVertexBuffer(vao, 0, vb, 0, 24);
        glVertexArrayElementBuffer(vao, ib);
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 16);
        glVertexArrayAttribBinding(vao, 1, 0);
        std::vector<uint32_t> texels(16 * 16);
        glCreateTextures(GL_TEXTURE_2D, 16, textures);
        for (int i = 0; i < 16; ++i) {
            std::fill(texels.begin(), texels.end(), 0xFF000000u | uint32_t(i * 0x0F0F0F));
            glTextureStorage2D(textures[i], 1, GL_RGBA8, 16, 16);
            glTextureSubImage2D(textures[i], 0, 0, 0, 16, 16, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        }
        for (auto [image, fbo] : {std::pair<GLuint*, GLuint*>{&back, &backFbo}, {&front, &frontFbo}}) {
            glCreateTextures(GL_TEXTURE_2D, 1, image);
            glTextureStorage2D(*image, 1, GL_RGBA8, 256, 256);
            glCreateFramebuffers(1, fbo);
            glNamedFramebufferTexture(*fbo, GL_COLOR_ATTACHMENT0, *image, 0);
        }
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ready = glGetError() == GL_NO_ERROR;
    }
    ~RawGlFrame() {
        if (!program) return;
        context.MakeCurrent();
        glDeleteTextures(16, textures);
        GLuint images[2] = {back, front}, fbos[2] = {backFbo, frontFbo}, buffers[2] = {vb, ib};
        glDeleteTextures(2, images);
        glDeleteFramebuffers(2, fbos);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    void Draw() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFbo);
        glViewport(0, 0, 256, 256);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        for (int i = 0; i < kDraws; ++i) {
            const float x = float(i % 40) * 0.05f - 1.0f, y = float(i / 40) * 0.04f - 1.0f;
            const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0, 0, 0, 0, 1};
            const float t[4] = {1.0f, float(i & 7) / 7.0f, 1.0f, 1.0f};
            glBindTextureUnit(0, textures[i & 15]);
            glUniformMatrix4fv(matrix, 1, GL_TRUE, m);
            glUniform4fv(tint, 1, t);
            if (i & 1) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glBlitNamedFramebuffer(backFbo, frontFbo, 0, 0, 256, 256, 0, 0, 256, 256, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFlush();
    }
};

void BM_NullFrame(benchmark::State& state) { RunFrames(state, false); }
void BM_OpenGLFrame(benchmark::State& state) { RunFrames(state, true); }

void BM_RawGLFrame(benchmark::State& state) {
    RawGlFrame frame;
    if (!frame.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    frame.Draw();
    for (auto _ : state) frame.Draw();
    state.counters["device_calls_per_second"] =
        benchmark::Counter(double(state.iterations()) * (kDraws * kCallsPerDraw + 6), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_NullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGLFrame)->Unit(benchmark::kMillisecond);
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
                if (n == "BM_RawGLFrame" && !r.error_occurred) base[which] = r.GetAdjustedRealTime();
                else if (n == "BM_OpenGLFrame" && base.count(which) && base[which] > 0)
                    r.counters["ratio_to_raw_gl"] = r.GetAdjustedRealTime() / base[which];
            }
            ConsoleReporter::ReportRuns(out);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
