#pragma once
// The frame's scene targets and small renderer services: begin and end of the main render target and of the
// deferred passes, main-view accessors, the shader source text buffer and the overlay text alignment.
#include <cstddef>
#include <cstdint>

#include "render/render_target.h"

enum MainViewFlagBits : uint32_t { kMainViewDeferredLighting = 2 };
extern uint32_t MainViewFlags;
// Red, green and blue in the first three bytes.
extern uint32_t RendererClearColour;
extern uint32_t MainViewSettings[13];

// Colour and depth from RendererClearColour, alpha 0, depth 1.0, stencil 0.
KLClearRecord SceneClearRecord();

// The deferred passes need the deferred renderer; without it they do nothing, like with deferred lighting off.
bool DeferredLightingOn();
void BeginSceneTarget();
void EndSceneTarget();
void BeginGBufferPass();
void EndGBufferPass();
void BeginLightingPass();
void EndLightingPass();
KLRenderTargetBase* GetSceneTarget();
// Null without deferred lighting.
void* GetGBufferTextures();
void GetMainViewSettings(uint32_t out[13]);
void PresentSceneFrame();

struct ShaderTextBuffer {
    static constexpr size_t kCapacity = 65536;
    char text[kCapacity] = {};
    uint32_t used = 0;
};
// Formats and appends when it fits (counting the terminator): the appended length, 0 when it did not fit,
// -1 when formatting failed.
int AppendTextFormat(ShaderTextBuffer& buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Replaces each token whose previous non-blank character is "["; stops at a replacement that would overflow.
// Returns the number of replacements.
int ReplaceBracketedToken(ShaderTextBuffer& buffer, const char* token, const char* replacement);

// Overlay text offset of item among count by alignment kind 1..4; never negative.
int32_t AlignTextOffset(int32_t width, int32_t base, int32_t kind, int32_t item, int32_t count);
