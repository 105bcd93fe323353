#include "render/renderer_init.h"

#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "render/deferred_objects.h"
#include "render/render_state_cache.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/device_user.h"
#include "render/com_slot.h"
#include "render/scene_targets.h"
#include "render/screen_layer.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"
#include "render/view.h"

RendererSettings CurrentRendererSettings;
AdapterCaps CurrentAdapterCaps;
GfxSystem* RendererSystem = nullptr;
KLRenderTarget MainRenderTarget;
void (*LoadingScreenPumpHook)() = nullptr;
int (*LoadingScreenHoldHook)(int32_t* done, int32_t* total) = nullptr;

namespace {

// Six images (background and five progress frames), the background scaled to the screen, and a spare. They are
// default-pool plain surfaces: StretchRect reads no other kind, and these can still be locked to draw them.
struct LoadingScreen {
    int32_t notReady = 0;
    bool made = false;
    GfxSurface* surfaces[8] = {};
};
LoadingScreen g_loading;
constexpr int kCopySlot = 6;

// The images are drawn by code: a dark background with a lighter band, and progress frames that fill up.
uint32_t LoadingPixel(int image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (image == 0) return (y > height * 4 / 10 && y < height * 6 / 10) ? 0xFF202838u : 0xFF101018u;
    uint32_t filled = width * uint32_t(image) / 5;
    bool border = x == 0 || y == 0 || x + 1 == width || y + 1 == height;
    return border ? 0xFFC0C0C0u : (x < filled ? 0xFF30A0E0u : 0xFF181820u);
}

// Rows of one kind hold the same pixels: the background's band or not, a frame's border row or inner row.
uint32_t LoadingRowKind(int image, uint32_t y, uint32_t height) {
    if (image == 0) return (y > height * 4 / 10 && y < height * 6 / 10) ? 1 : 0;
    return (y == 0 || y + 1 == height) ? 1 : 0;
}

GfxSurface* MakeSurface(uint32_t width, uint32_t height, uint32_t format) {
    GfxSurface* surface = nullptr;
    if (MainDevice.device->CreateOffscreenPlainSurface(width, height, format, kGfxPoolDefault, &surface) < 0) return nullptr;
    return surface;
}

GfxSurface* MakeImage(int image, uint32_t width, uint32_t height) {
    GfxSurface* surface = MakeSurface(width, height, kGfxFmtA8R8G8B8);
    GfxLockedRect locked;
    if (surface && surface->LockRect(&locked, nullptr, kGfxLockDiscard) == kGfxOk && locked.bits) {
        const uint32_t* previous = nullptr;
        for (uint32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
            if (previous && LoadingRowKind(image, y, height) == LoadingRowKind(image, y - 1, height))
                std::memcpy(row, previous, size_t(width) * sizeof(uint32_t));
            else
                for (uint32_t x = 0; x < width; ++x) row[x] = LoadingPixel(image, x, y, width, height);
            previous = row;
        }
        surface->UnlockRect();
    }
    return surface;
}

// Scales the background's source rectangle into the copy, point sampled.
void ScaleBackground(const GfxRect& source) {
    GfxSurface* from = g_loading.surfaces[0];
    GfxSurface* to = g_loading.surfaces[kCopySlot];
    GfxSurfaceDesc desc;
    GfxLockedRect src, dst;
    if (to->GetDesc(&desc) != kGfxOk || from->LockRect(&src, nullptr, kGfxLockReadOnly) != kGfxOk) return;
    if (to->LockRect(&dst, nullptr, kGfxLockDiscard) == kGfxOk) {
        uint32_t w = desc.width, h = desc.height;
        int32_t sw = source.right - source.left, sh = source.bottom - source.top;
        // The source column of each output column, worked out once for all rows.
        std::vector<int32_t> columns(w);
        for (uint32_t x = 0; x < w; ++x) columns[x] = source.left + int32_t(uint64_t(x) * uint32_t(sw) / w);
        for (uint32_t y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst.bits) + size_t(y) * dst.pitch);
            int32_t sy = source.top + int32_t(uint64_t(y) * uint32_t(sh) / h);
            auto* in = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src.bits) + size_t(sy) * src.pitch);
            for (uint32_t x = 0; x < w; ++x) out[x] = in[columns[x]];
        }
        to->UnlockRect();
    }
    from->UnlockRect();
}

bool MakeLoadingTextures() {
    const RendererSettings& s = CurrentRendererSettings;
    for (int i = 0; i < 6; ++i) {
        uint32_t w = i == 0 ? kLoadingImageWidth : kLoadingFrameWidth;
        uint32_t h = i == 0 ? kLoadingImageHeight : kLoadingFrameHeight;
        if (!(g_loading.surfaces[i] = MakeImage(i, w, h))) return false;
    }
    return (g_loading.surfaces[kCopySlot] = MakeSurface(s.width, s.height, s.backBufferFormat)) != nullptr;
}

}  // namespace

AdapterCaps QueryAdapterCaps(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat) {
    AdapterCaps caps;
    if (!RendererSystem) return caps;
    static const uint32_t kDepthTextureFormats[4] = {kGfxFmtINTZ, kGfxFmtRAWZ, kGfxFmtDF24, kGfxFmtDF16};
    for (uint32_t format : kDepthTextureFormats) {
        if (RendererSystem->CheckDeviceFormat(adapter, deviceType, adapterFormat, kGfxUsageDepthStencil,
                                              kGfxRtypeTexture, format) == kGfxOk) {
            caps.depthTextureFormat = format;
            break;
        }
    }
    if (RendererSystem->CheckDeviceFormat(adapter, deviceType, adapterFormat, kGfxUsageRenderTarget,
                                          kGfxRtypeTexture, kGfxFmtA2R10G10B10) == kGfxOk)
        caps.flags |= kAdapterCanRenderA2R10G10B10;
    RendererSystem->GetAdapterIdentifier(adapter, 0, &caps.identifier);
    return caps;
}

int InitRenderer(const RendererSettings& settings) {
    if (MainDevice.device) {
        ConsolePrint("InitRenderer: the renderer is already running\n");
        return 0;
    }
    if (!RendererSystem) RendererSystem = GfxCreateNullSystem();
    ResetViewState();  // a renderer started again sees no view of the one before
    CurrentAdapterCaps = QueryAdapterCaps(settings.adapter, settings.deviceType, settings.backBufferFormat);

    CurrentRendererSettings = settings;
    RendererSettings& s = CurrentRendererSettings;
    GfxPresentParameters pp;
    pp.backBufferWidth = s.width;
    pp.backBufferHeight = s.height;
    pp.backBufferFormat = kGfxFmtA8R8G8B8;
    pp.backBufferCount = 1;
    pp.multiSampleType = s.multiSampleType;
    pp.multiSampleQuality = s.multiSampleQuality;
    pp.swapEffect = kGfxSwapEffectDiscard;
    pp.deviceWindow = s.window;
    pp.windowed = s.windowed;
    pp.enableAutoDepthStencil = 0;
    pp.flags = 0;
    pp.fullScreenRefreshRate = s.refreshRate;
    pp.presentationInterval = s.presentationInterval;
    s.backBufferFormat = kGfxFmtA8R8G8B8;

    GfxDevice* device = nullptr;
    if (RendererSystem->CreateDevice(s.adapter, s.deviceType, s.window,
                                     kGfxCreateHardwareVertexProcessing | kGfxCreateMultithreaded, &pp,
                                     &device) < 0 ||
        !device)
        return 0;
    MainDevice.device = device;
    MainDevice.presentParameters = pp;
    MainDevice.depthTextureFormat = CurrentAdapterCaps.depthTextureFormat;
    MainDevice.canRenderA2R10G10B10 = (CurrentAdapterCaps.flags & kAdapterCanRenderA2R10G10B10) ? 1 : 0;
    if (device->GetRenderTarget(0, &MainDevice.savedBackBuffer) < 0) MainDevice.savedBackBuffer = nullptr;

    {
        KLSwapChain built(RenderTargetDescription(s.width, s.height, s.multiSampleType, kGfxFmtA8R8G8B8));
        SetMainSwapChain(built);
    }
    MainRenderTarget = KLRenderTarget();
    // The scene's targets at the scene's scale of the back buffer; scaled, the scene has a texture of its own.
    uint32_t sceneW = s.width, sceneH = s.height;
    ScaledSceneSize(s.width, s.height, SceneRenderScale, &sceneW, &sceneH);
    ReleaseScaledScene();
    ReleaseScreenLayer();
    if (sceneW != s.width || sceneH != s.height) MakeScaledSceneTexture(sceneW, sceneH, s.multiSampleType);

    const MainDeferredRendererHooks& deferred = g_MainDeferredRendererHooks;
    MainViewFlags &= ~uint32_t(kMainViewDeferredLighting);
    MainViewSettings[11] &= ~uint32_t(kMainViewDeferredLighting);
    if ((s.flags & kRendererDeferred) && !deferred.createTargets)
        ConsolePrint("InitRenderer: deferred rendering is not available; the main render target draws alone\n");
    if ((s.flags & kRendererDeferred) && deferred.createTargets) {
        // The deferred renderer's targets for the scene; the main render target shares their depth.
        deferred.createTargets(sceneW, sceneH, s.multiSampleType);
        MainViewFlags |= kMainViewDeferredLighting;
        MainViewSettings[11] |= kMainViewDeferredLighting;
        if (const KLTextureObjectBase* depth = deferred.depthTexture ? deferred.depthTexture() : nullptr)
            MainRenderTarget.SetDepthTexture(*depth);
    } else if (s.flags & kRendererReadableDepth) {
        KLTextureObject depth(RenderTargetDescription(sceneW, sceneH, s.multiSampleType, s.depthFormat));
        MainRenderTarget.SetDepthTexture(depth);
    } else {
        MainRenderTarget.UseOwnDepthSurface(s.depthFormat);
    }

    BeginSceneTarget();
    MainRenderTarget.End(1);
    if (MainViewFlags & kMainViewDeferredLighting) {
        // The g-buffer and the light target are cleared once, the light target resolved.
        KLClearRecord clear;
        clear.flags = kClearColour | kClearDepth;
        if (deferred.beginGBuffer && deferred.endGBuffer) {
            deferred.beginGBuffer(clear);
            deferred.endGBuffer();
        }
        if (KLRenderTargetBase* light = deferred.lightTarget ? deferred.lightTarget() : nullptr) {
            light->Begin(clear);
            light->End(0);
        }
    }
    return 1;
}

void ReleaseRendererDeviceObjects() {
    NotifyDeviceUsersLost();
    KLTextureManager::ResetTable();
    KLTextureManager::ReleaseDefaultTextures();
    KLShaderBuilder::Shutdown();
    ReleaseVertexFormats();
    ReleaseFullScreenQuadDeclaration();
    ResetRenderStateCache();
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
}

void ShutdownRenderer() {
    ReleaseLoadingScreen();
    ClearMainSwapChain();
    ReleaseScaledScene();
    ReleaseScreenLayer();
    MainRenderTarget.ReleaseDeviceObjects(1);
    MainRenderTarget = KLRenderTarget();
    ReleaseRendererDeviceObjects();
    ReleaseComSlot(MainDevice.savedBackBuffer);
    ReleaseComSlot(MainDevice.device);
}

GfxRect LoadingScreenSourceRect(uint32_t backBufferWidth, uint32_t backBufferHeight) {
    GfxRect r;
    if (!backBufferHeight) return r;
    float width = float(backBufferWidth) / float(backBufferHeight) * 0.5625f * float(kLoadingImageWidth);
    if (width > float(kLoadingImageWidth)) width = float(kLoadingImageWidth);
    r.left = int32_t((float(kLoadingImageWidth) - width) * 0.5f);
    r.right = r.left + int32_t(width);
    r.top = 0;
    r.bottom = kLoadingImageHeight;
    return r;
}

int32_t LoadingProgressFrame(int32_t done, int32_t total) {
    if (total <= 0 || done <= 0) return 0;
    int64_t k = int64_t(done) * 6 / total;
    return k > 5 ? 5 : int32_t(k);
}

GfxRect LoadingProgressRect(uint32_t backBufferWidth, uint32_t backBufferHeight) {
    float s = float(backBufferHeight) * 0.0009259259f;
    GfxRect r;
    if (s <= 0.0f) return r;
    r.left = int32_t((441.0f - (1920.0f - float(backBufferWidth) / s) * 0.5f) * s);
    r.top = int32_t(500.0f * s);
    r.right = int32_t(float(r.left) + 152.0f * s);
    r.bottom = int32_t(float(r.top) + 92.0f * s);
    return r;
}

void DrawLoadingScreen(int32_t done, int32_t total) {
    DrawLoadingScreenImage(done, total);
    PresentFrame();
    if (LoadingScreenPumpHook) LoadingScreenPumpHook();
}

int DrawHeldLoadingScreen() {
    // The start-up loading screen shows from the first frame; a later load (a start from the menus, a checkpoint)
    // brings it back until its view is built.
    static bool s_shown = true;
    if (!LoadingScreenHoldHook) return 0;
    int32_t done = 0, total = 0;
    // Nothing of a held frame is seen: the deferred device objects are made without the frame's budget.
    if (s_shown) FlushDeferredQueues(0, kVLNoBudget);
    if (!LoadingScreenHoldHook(&done, &total)) {
        if (s_shown) ReleaseLoadingScreen();
        s_shown = false;
        return 0;
    }
    if (!s_shown) FlushDeferredQueues(0, kVLNoBudget);
    s_shown = true;
    DrawLoadingScreenImage(done, total);
    return 1;
}

void DrawLoadingScreenImage(int32_t done, int32_t total) {
    GfxDevice* device = MainDevice.device;
    bool madeNow = false;
    if (!g_loading.notReady && !g_loading.made) {
        g_loading.notReady = 1;
        g_loading.made = true;
        if (device && MakeLoadingTextures()) {
            g_loading.notReady = 0;
            madeNow = true;
        }
    }

    KLRenderTargetBase* target = GetSceneTarget();
    KLTextureObject& frameTexture = MainSwapChain.GetCurrentTexture();
    if (frameTexture.HasFormat()) target->SetColourTexture(0, &frameTexture, 0);
    KLClearRecord clear;
    clear.flags = kClearColour;
    target->Begin(clear);
    target->End(0);

    GfxSurface* frame = nullptr;
    if (!g_loading.notReady && device && frameTexture.GetSurface(0, &frame) >= 0 && frame) {
        const RendererSettings& s = CurrentRendererSettings;
        if (madeNow) ScaleBackground(LoadingScreenSourceRect(s.width, s.height));
        if (total == 0) {
            device->Clear(0, nullptr, kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        } else {
            device->StretchRect(g_loading.surfaces[kCopySlot], nullptr, frame, nullptr, kGfxTexfNone);
            int32_t k = LoadingProgressFrame(done, total);
            if (k >= 1) {
                GfxRect r = LoadingProgressRect(s.width, s.height);
                device->StretchRect(g_loading.surfaces[k], nullptr, frame, &r, kGfxTexfPoint);
            }
        }
        ReleaseComSlot(frame);
    }
}

void ReleaseLoadingScreen() {
    for (GfxSurface*& s : g_loading.surfaces) ReleaseComSlot(s);
    g_loading = LoadingScreen();
}
