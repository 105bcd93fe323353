#include "render/scene_targets.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/renderer_init.h"
#include "render/swap_chain.h"

uint32_t MainViewFlags = 0;
uint32_t RendererClearColour = 0;
uint32_t MainViewSettings[13] = {};

KLClearRecord SceneClearRecord() {
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    clear.colour[0] = float((RendererClearColour >> 16) & 0xFF) / 255.0f;
    clear.colour[1] = float((RendererClearColour >> 8) & 0xFF) / 255.0f;
    clear.colour[2] = float(RendererClearColour & 0xFF) / 255.0f;
    clear.colour[3] = 0.0f;
    clear.depth = 1.0f;
    clear.stencil = 0;
    return clear;
}

// No deferred renderer exists in this build, so the deferred path is never taken.
bool DeferredLightingOn() { return false; }

void BeginSceneTarget() {
    if (DeferredLightingOn()) return;
    MainRenderTarget.SetColourTexture(0, nullptr, 0);
    KLTextureObject& scene = MainSwapChain.GetCurrentTexture();
    if (scene.HasFormat()) MainRenderTarget.SetColourTexture(0, &scene, 0);
    MainRenderTarget.Begin(SceneClearRecord());
}

void EndSceneTarget() { MainRenderTarget.End(0); }

void BeginGBufferPass() {}
void EndGBufferPass() {}
void BeginLightingPass() {}
void EndLightingPass() {}

KLRenderTargetBase* GetSceneTarget() { return &MainRenderTarget; }
void* GetGBufferTextures() { return nullptr; }
void GetMainViewSettings(uint32_t out[13]) { std::memcpy(out, MainViewSettings, sizeof MainViewSettings); }
void PresentSceneFrame() { PresentFrame(); }

int AppendTextFormat(ShaderTextBuffer& buffer, const char* format, ...) {
    static thread_local char scratch[32768];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0 || n >= int(sizeof scratch)) return -1;
    if (buffer.used >= ShaderTextBuffer::kCapacity || size_t(n) >= ShaderTextBuffer::kCapacity - buffer.used)
        return 0;
    std::memcpy(buffer.text + buffer.used, scratch, size_t(n) + 1);
    buffer.used += uint32_t(n);
    return n;
}

int ReplaceBracketedToken(ShaderTextBuffer& buffer, const char* token, const char* replacement) {
    size_t tokenLength = token ? std::strlen(token) : 0;
    if (!tokenLength || !replacement) return 0;
    size_t replacementLength = std::strlen(replacement);
    if (buffer.used >= ShaderTextBuffer::kCapacity) return 0;
    buffer.text[buffer.used] = '\0';
    int replaced = 0;
    size_t from = 0;
    while (char* hit = std::strstr(buffer.text + from, token)) {
        size_t at = size_t(hit - buffer.text);
        size_t back = at;
        while (back > 0 && (buffer.text[back - 1] == ' ' || buffer.text[back - 1] == '\t' ||
                            buffer.text[back - 1] == '\n' || buffer.text[back - 1] == '\r'))
            --back;
        if (back == 0 || buffer.text[back - 1] != '[') {
            from = at + tokenLength;
            continue;
        }
        size_t newUsed = buffer.used - tokenLength + replacementLength;
        if (newUsed >= ShaderTextBuffer::kCapacity) break;
        std::memmove(hit + replacementLength, hit + tokenLength, buffer.used - at - tokenLength + 1);
        std::memcpy(hit, replacement, replacementLength);
        buffer.used = uint32_t(newUsed);
        from = at + replacementLength;
        ++replaced;
    }
    return replaced;
}

int32_t AlignTextOffset(int32_t width, int32_t base, int32_t kind, int32_t item, int32_t count) {
    int64_t step = width / 4, half = count / 2;
    int64_t offset = base;
    switch (kind) {
    case 1: offset = base - item * step; break;
    case 2: offset = base - std::llabs(half - item) * step; break;
    case 3: offset = base - (int64_t(count) - item - 1) * step; break;
    case 4: offset = base - (half - std::llabs(half - item)) * step; break;
    default: break;
    }
    if (offset < 0) return 0;
    return offset > INT32_MAX ? INT32_MAX : int32_t(offset);
}
