#include "audio/video/movie_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_sound.h"
#include "platform/gfx/gfx.h"
#include "render/com_slot.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/swap_chain.h"

MoviePlayerHooks MoviePlayerHook;

const char* const kMovieVertexShaderText =
    "struct VS_INPUT{ float4 pos : POSITION; float2 coord : TEXCOORD0; };\n"
    "struct VS_OUTPUT{ float4 pos : POSITION; float2 coord : TEXCOORD0; };\n"
    "VS_OUTPUT main( VS_INPUT cIn ) { VS_OUTPUT cOut; cOut.pos = cIn.pos; cOut.coord = cIn.coord; return cOut; }";
const char* const kMoviePixelShaderText =
    "sampler Y, U, V;\n"
    "struct PS_INPUT{ float2 coord : TEXCOORD0; };\n"
    "struct PS_OUTPUT{ float4 colour : COLOR0; };\n"
    "PS_OUTPUT main( PS_INPUT cIn ) { PS_OUTPUT cOut;float fY = (tex2D( Y, cIn.coord).a - (16.0f/255.0f)) * "
    "(255.0f / (235.0f - 16.0f)); float fU = tex2D( U, cIn.coord).a - 0.5f;float fV = tex2D( V, cIn.coord).a - "
    "0.5f;cOut.colour = float4 (fY + (1.5958f * fV), fY - (0.39173f * fU) - (0.81290f * fV), fY + (2.017f * fU), "
    "1.0f);cOut.colour.a = 1.0f; return cOut; }";

namespace {

// Pacing: a picture every 853/256 ticks.
constexpr uint32_t kPaceStep = 853;
// A tick count that stands still this long (the timer is not running) no longer holds the pictures back.
constexpr auto kStalledClock = std::chrono::milliseconds(1000);
// How long the wait for the next tick sleeps between looks once a look found the tick unchanged.
constexpr auto kTickLook = std::chrono::microseconds(500);

GfxVertexShader* g_vertexShader = nullptr;
GfxPixelShader* g_pixelShader = nullptr;
GfxVertexDeclaration* g_declaration = nullptr;
GfxDevice* g_shaderDevice = nullptr;

int DiscardSound(const float* const*, uint32_t, void*) { return 1; }

uint32_t Ticks() { return MoviePlayerHook.ticks ? MoviePlayerHook.ticks() : TimerTickCount.load(); }

template <class Shader>
bool CompileShader(GfxDevice* device, const char* text, const char* profile, Shader** out) {
    GfxBlob* code = nullptr;
    GfxBlob* errors = nullptr;
    GfxResult r = D3DXCompileShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, "main", profile, 0, &code,
                                    &errors, nullptr);
    ReleaseComSlot(errors);
    if (r < 0 || !code) return false;
    const auto* words = static_cast<const uint32_t*>(code->GetBufferPointer());
    if constexpr (std::is_same_v<Shader, GfxVertexShader>) r = device->CreateVertexShader(words, out);
    else r = device->CreatePixelShader(words, out);
    code->Release();
    return r >= 0 && *out;
}

bool MakeShaders(GfxDevice* device) {
    if (g_shaderDevice != device) {
        // Objects of an earlier device went with it.
        g_vertexShader = nullptr;
        g_pixelShader = nullptr;
        g_declaration = nullptr;
    }
    g_shaderDevice = device;
    if (!g_vertexShader && !CompileShader(device, kMovieVertexShaderText, "vs_3_0", &g_vertexShader)) return false;
    if (!g_pixelShader && !CompileShader(device, kMoviePixelShaderText, "ps_3_0", &g_pixelShader)) return false;
    if (!g_declaration) {
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsagePositionT, 0},
                                             {0, 16, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        if (device->CreateVertexDeclaration(elements, &g_declaration) < 0) return false;
    }
    return true;
}

struct Planes {
    GfxTexture* tex[3] = {};
    uint32_t width[3] = {}, height[3] = {};
    ~Planes() {
        for (GfxTexture*& t : tex) ReleaseComSlot(t);
    }
    bool Make(GfxDevice* device, uint32_t w, uint32_t h) {
        for (int p = 0; p < 3; ++p) {
            width[p] = p ? (w + 1) / 2 : w;
            height[p] = p ? (h + 1) / 2 : h;
            if (device->CreateTexture(width[p], height[p], 1, 0, kGfxFmtA8, kGfxPoolManaged, &tex[p]) < 0) return false;
        }
        return true;
    }
    // Rows of the decoded picture, at the decoded size, clamped to the textures made at the track's size.
    bool Upload(const MoviePicture& pic) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t pw = p ? (pic.width + 1) / 2 : pic.width, ph = p ? (pic.height + 1) / 2 : pic.height;
            const uint32_t cols = std::min(pw, width[p]), rows = std::min(ph, height[p]);
            GfxLockedRect lr;
            if (tex[p]->LockRect(0, &lr, nullptr, 0) < 0) return false;
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                            pic.planes[p] + ptrdiff_t(y) * pic.strides[p], cols);
            tex[p]->UnlockRect(0);
        }
        return true;
    }
};

void DrawPicture(GfxDevice* device, GfxSurface* target, const Planes& planes, const MovieRect& r) {
    GfxSurface* savedTarget = nullptr;
    GfxSurface* savedDepth = nullptr;
    device->GetRenderTarget(0, &savedTarget);
    device->GetDepthStencilSurface(&savedDepth);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(kGfxRsAlphaBlendEnable, 0);
    device->SetRenderState(kGfxRsAlphaTestEnable, 0);
    device->SetRenderState(kGfxRsZEnable, 0);
    device->SetRenderState(kGfxRsZWriteEnable, 0);
    device->SetRenderState(kGfxRsCullMode, kGfxCullNone);
    for (uint32_t s = 0; s < 3; ++s) {
        device->SetSamplerState(s, kGfxSampAddressU, kGfxAddressClamp);
        device->SetSamplerState(s, kGfxSampAddressV, kGfxAddressClamp);
        device->SetSamplerState(s, kGfxSampMagFilter, kGfxFilterLinearTex);
        device->SetSamplerState(s, kGfxSampMinFilter, kGfxFilterLinearTex);
        device->SetSamplerState(s, kGfxSampMipFilter, kGfxFilterLinearTex);
        device->SetTexture(s, planes.tex[s]);
    }
    device->SetVertexShader(g_vertexShader);
    device->SetPixelShader(g_pixelShader);
    device->SetVertexDeclaration(g_declaration);
    const float x0 = r.left, y0 = r.top, x1 = r.left + r.width, y1 = r.top + r.height;
    const float quad[4][6] = {
        {x0, y0, 0, 1, 0, 0},
        {x0, y1, 0, 1, 0, 1},
        {x1, y0, 0, 1, 1, 0},
        {x1, y1, 0, 1, 1, 1},
    };
    device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    const int32_t rect[4] = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    DrawMovieSubtitles(rect);
    device->EndScene();
    for (uint32_t s = 0; s < 3; ++s) device->SetTexture(s, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(kGfxRsZEnable, 1);
    device->SetRenderState(kGfxRsZWriteEnable, 1);
    if (savedTarget) device->SetRenderTarget(0, savedTarget);
    device->SetDepthStencilSurface(savedDepth);
    ReleaseComSlot(savedTarget);
    ReleaseComSlot(savedDepth);
}

void WaitForTick(uint32_t start, uint32_t due) {
    uint32_t last = Ticks();
    auto lastMove = std::chrono::steady_clock::now();
    bool moved = true;
    while (last - start < due) {
        // The timer ticks every 10 ms: a look that found it still sleeps a little rather than spinning the core.
        if (moved) std::this_thread::yield();
        else std::this_thread::sleep_for(kTickLook);
        const uint32_t now = Ticks();
        moved = now != last;
        if (now != last) {
            last = now;
            lastMove = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastMove > kStalledClock) {
            return;
        }
    }
}

void Play(MovieStream& stream, const char* path) {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    if (!stream.HasVideo()) {
        ConsolePrint("Movie \"%s\" has no VP8 video track: not played\n", path);
        return;
    }
    // Without a wave output the pictures play without their sound rather than not at all.
    if (!MovieSoundOutput::Open({stream.Channels(), stream.Rate()})) {
        ConsolePrint("Movie sound: no wave output, the pictures play alone\n");
        stream.SetSoundSink(DiscardSound, nullptr);
    }
    struct SoundCloser {
        ~SoundCloser() { MovieSoundOutput::Close(); }
    } soundCloser;

    KLTextureObject& first = MainSwapChain.GetCurrentTexture();
    const float W = float(first.GetDescription().width), H = float(first.GetDescription().height);
    Planes planes;
    if (W <= 0 || H <= 0 || !planes.Make(device, stream.Width(), stream.Height()) || !MakeShaders(device)) return;
    const float aspect = DisplayModeFlag ? W / H : GetMonitorAspect();
    const MovieRect rect = MovieScreenRect(W, H, aspect);
    if (!stream.StartVideoDecoder()) return;

    const uint32_t start = Ticks();
    uint32_t pacing = 0, pictures = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // A read that fails (rather than ends) is damage: the movie stops there with a message.
    int read = stream.ReadMovieFrame(&data, &size);
    if (read < 0) ConsolePrint("Movie \"%s\" is damaged before its first picture: not played\n", path);
    if (read != 1) return;
    ConsolePrint("Movie \"%s\" plays: %u x %u pictures\n", path, stream.Width(), stream.Height());
    for (;;) {
        if (UpdateMovieSubtitlesAndSkip((Ticks() - start) * 10)) break;
        MoviePicture pic;
        const int decoded = stream.DecodeVideo(data, size, &pic);
        if (decoded < 0) break;
        pacing += kPaceStep;
        if (decoded == 1) {
            if (MoviePlayerHook.picture) MoviePlayerHook.picture(pic, pictures);
            if (!planes.Upload(pic)) break;
            GfxSurface* target = nullptr;
            if (MainSwapChain.GetCurrentTexture().GetSurface(0, &target) < 0 || !target) break;
            DrawPicture(device, target, planes, rect);
            ReleaseComSlot(target);
            PresentFrame();
            if (MoviePlayerHook.presented) MoviePlayerHook.presented(pictures, Ticks());
            ++pictures;
            WaitForTick(start, pacing / 256);
        }
        read = stream.ReadMovieFrame(&data, &size);
        if (read < 0) ConsolePrint("Movie \"%s\" is damaged after %u pictures: it ends there\n", path, pictures);
        if (read != 1) break;
    }
}

}  // namespace

void WebmVideoPlayer(const char* path) {
    MovieStream stream;
    if (!stream.Open(path)) {
        if (FILE* f = std::fopen(path, "rb")) {
            std::fclose(f);
            ConsolePrint("Movie \"%s\" is damaged or not a WebM of VP8 video and Vorbis sound: not played\n", path);
        }
        return;
    }
    Play(stream, path);
}

MovieRect MovieScreenRect(float W, float H, float a) {
    if (a > 1.7777778f) {
        const float width = W / (a * 0.5625f);
        return {(W - width) * 0.5f, 0.0f, width, H};
    }
    const float height = H * a * 0.5625f;
    return {0.0f, (H - height) * 0.5f, W, height};
}

float MonitorAspect(float widthMm, float heightMm, uint32_t widthPixels, uint32_t heightPixels) {
    if (heightMm == 0.0f || heightPixels == 0) return 1.3333334f;
    const float physical = widthMm / heightMm;
    const float pixels = float(widthPixels) / float(heightPixels);
    if (std::fabs(physical - pixels) <= 0.01f || std::fabs(pixels - 4.0f / 3.0f) <= 0.01f ||
        std::fabs(pixels - 1.25f) <= 0.01f)
        return physical;
    return pixels;
}

float GetMonitorAspect() {
    GfxDisplayMode mode;
    if (!RendererSystem || RendererSystem->GetAdapterDisplayMode(CurrentRendererSettings.adapter, &mode) < 0)
        return 1.3333334f;
    return MonitorAspect(float(mode.width), float(mode.height), mode.width, mode.height);
}

void ReleaseMovieShaders() {
    ReleaseComSlot(g_vertexShader);
    ReleaseComSlot(g_pixelShader);
    ReleaseComSlot(g_declaration);
    g_shaderDevice = nullptr;
}
