#pragma once
// Renderer start-up: the device from the renderer settings, what the adapter can do, the main swap chain with its
// two frame textures and the main render target with its depth source; and the loading screen drawn while the
// shaders load.
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "render/render_target.h"

// 13 words, copied whole into the renderer at start-up.
struct RendererSettings {
    uint32_t width = 0, height = 0;
    uint32_t multiSampleType = 0, multiSampleQuality = 0;
    void* window = nullptr;  // also the focus window
    int32_t windowed = 0;
    uint32_t refreshRate = 0;
    uint32_t presentationInterval = 0;
    uint32_t backBufferFormat = 0;  // for the adapter checks; A8R8G8B8 once the device exists
    uint32_t depthFormat = 0;       // of the main render target, 0 for no depth
    uint32_t adapter = 0;
    uint32_t flags = 0;             // kRendererReadableDepth, kRendererDeferred
    uint32_t deviceType = kGfxDevTypeHal;
};
enum RendererSettingsFlags : uint32_t { kRendererReadableDepth = 1, kRendererDeferred = 2 };

constexpr uint32_t kAdapterCanRenderA2R10G10B10 = 0x40;
struct AdapterCaps {
    uint32_t flags = 0;
    GfxAdapterIdentifier identifier;
    uint32_t depthTextureFormat = kGfxFmtD24S8;
};

// The settings in force (copied by InitRenderer) and the adapter's answers.
extern RendererSettings CurrentRendererSettings;
extern AdapterCaps CurrentAdapterCaps;
// The adapter layer the device comes from; InitRenderer makes the null system when none is set.
extern GfxSystem* RendererSystem;
// The frame's main render target.
extern KLRenderTarget MainRenderTarget;

AdapterCaps QueryAdapterCaps(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat);
// 1 on success, 0 when the device cannot be created. Once per process, main thread.
int InitRenderer(const RendererSettings& settings);
// Lets go of everything process-wide that holds objects of the main device, the device itself kept: device
// users, the texture table and default textures, compiled shaders and fragments, vertex declarations and the
// render-state cache; then drains the deferred queues.
void ReleaseRendererDeviceObjects();
// Releases the main swap chain, the main render target's objects, the above and the device (shut-down, tests).
void ShutdownRenderer();

// Draws and presents one frame of the loading screen and pumps the window's messages.
void DrawLoadingScreen(int32_t done, int32_t total);
// Draws the loading screen into the current frame texture, in place of what the frame drew, without presenting.
void DrawLoadingScreenImage(int32_t done, int32_t total);
// Releases the loading screen's textures.
void ReleaseLoadingScreen();
// After the start-up shader load the game's frames go on presenting the loading screen while this says so (1,
// with the progress as done of total steps); the first frame it does not hold ends the loading screen and
// releases its textures, and a later frame it holds shows it again. Null: no frame holds it.
extern int (*LoadingScreenHoldHook)(int32_t* done, int32_t* total);
// Called by the frame's present: 1 when the loading screen was drawn in place of the frame.
int DrawHeldLoadingScreen();

// The loading screen's geometry, on a back buffer of the given size.
constexpr int32_t kLoadingImageWidth = 1920, kLoadingImageHeight = 1080;
constexpr int32_t kLoadingFrameWidth = 151, kLoadingFrameHeight = 92;
GfxRect LoadingScreenSourceRect(uint32_t backBufferWidth, uint32_t backBufferHeight);
// Progress frame 1..5 for done of total steps, 0 for none.
int32_t LoadingProgressFrame(int32_t done, int32_t total);
GfxRect LoadingProgressRect(uint32_t backBufferWidth, uint32_t backBufferHeight);

// Takes and dispatches the window's waiting messages; set by the application (null: nothing is pumped).
extern void (*LoadingScreenPumpHook)();
