#include "render/shader/shader_key.h"
#include "render/shader/shader_builder.h"
#include "render/engine_render.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/fixed_list.h"
#include "app/engine_frame.h"
#include "app/registry.h"
#include "app/startup.h"
#include "platform/window/window.h"
#include "platform/gfx/gfx.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_manager.h"
#include "render/batch/scene_submission.h"
#include "render/deferred_objects.h"
#include "render/batch/bolt_generator.h"
#include "render/device_user.h"
#include "render/light_record.h"
#include "render/render_preset.h"
#include "render/scene/bitmap_font.h"
#include "render/scene_targets.h"
#include "render/surface_capture.h"
#include "render/services/renderer_services.h"
#include "render/swap_chain.h"
#include "render/texture_table.h"

namespace {

using ResetHookList = FixedList<DeviceResetHook, kMaxResetHooks>;
ResetHookList g_preReset, g_postReset;
bool g_objectsReleased = false;
bool g_inScene = false;

int AddHook(ResetHookList& list, DeviceResetHook hook) {
    if (!hook) return 0;
    if (list.Find(hook) >= 0) return 1;
    if (!list.Add(hook)) {
        ConsolePrint("Device reset hook list full (%d)\n", kMaxResetHooks);
        return 0;
    }
    return 1;
}

void RunHooks(ResetHookList& list) {
    list.ForEach([](DeviceResetHook hook) { hook(); });
}

std::atomic<int32_t> g_screenshotPending{0};
uint32_t g_screenshotNumber = 0;
std::string g_lastScreenshot;

int ScreenshotCommand(const char*, void*) {
    RequestScreenshot();
    return 1;
}

std::time_t g_movieToggleTime = 0;

int MovieCaptureCommand(const char*, void*) {
    MovieCaptureSwitch = MovieCaptureSwitch ? 0 : 1;
    FixedStepMode = MovieCaptureSwitch;
    g_movieToggleTime = std::time(nullptr);
    ConsolePrint("Movie capture %s\n", MovieCaptureSwitch ? "on" : "off");
    return 1;
}

int MovieCaptureFolderCommand(const char* args, void*) {
    while (args && (*args == ' ' || *args == '\t')) ++args;
    if (args && *args) SetMovieCaptureRoot(args);
    ConsolePrint("Movie capture folder %s\n", GetMovieCaptureRoot().c_str());
    return 1;
}

KSLConsoleCallback g_screenshotHandler("dedevirud.screenshot", ScreenshotCommand);
KSLConsoleCallback g_movieCaptureHandler("dedevirud.moviecapture", MovieCaptureCommand);
KSLConsoleCallback g_movieFolderHandler("dedevirud.moviecapturefolder", MovieCaptureFolderCommand);

void FlushHook(uint32_t startTick, float budgetMs) { EngineFlushQueues(startTick, budgetMs); }

}  // namespace

RendererSettings EngineRendererSettings() {
    RendererSettings s;
    s.width = uint32_t(ScreenSize.width);
    s.height = uint32_t(ScreenSize.height);
    s.window = PlatformNativeWindow();
    s.windowed = g_StartupSettings.FULLSCREEN ? 0 : 1;
    s.refreshRate = s.windowed ? 0 : uint32_t(g_StartupSettings.REFRESHRATE);
    s.presentationInterval = g_StartupSettings.VSYNC ? 1 : 0;
    s.backBufferFormat = kGfxFmtX8R8G8B8;
    s.depthFormat = kGfxFmtD24S8;
    s.adapter = 0;
    s.flags = kRendererReadableDepth | (g_DeferredLighting ? kRendererDeferred : 0u);
    s.deviceType = kGfxDevTypeHal;
    return s;
}

int EngineInit() {
    ChooseRenderPreset(g_RenderPreset);
    if (!InitRenderer(EngineRendererSettings())) {
        ConsolePrint("The graphics device could not be created\n");
        return 0;
    }
    PrintRenderPreset();
    if (CurrentAdapterCaps.depthTextureFormat == kGfxFmtD24S8) {
        ConsolePrint("Your graphics card does not support depth buffer readback. This is required for playing "
                     "the game. The game will now exit.\n");
        return 0;
    }
    if (!KLTextureManager::CreateDefaultTextures()) {
        ConsolePrint("The default textures could not be made\n");
        return 0;
    }
    GpuTemperatureWatch();
    // The shader caches are read on their task while the loading screen is drawn.
    InitShaderBuilder();
    ShaderLookupModeFlag = 0;
    AddPreResetHook(ReleaseDebugTextIndexBuffer);
    // After a reset everything cached from the lights is rebuilt.
    AddPostResetHook(MarkAllLightsChanged);
    ResetBoltSegments();
    InitRendererServices();
    return 1;
}

void EngineShutdown() {
    // Nothing may still compile against the shaders and devices about to go.
    BuildBatchListsFromSubmittedModels();
    EmptyBatchLists();
    DestroyRenderManagerTasks(*RenderManager);
    KLShaderBuilder::Shutdown();
    ShutdownRendererServices();
    ShutdownRenderer();
}

int AddPreResetHook(DeviceResetHook hook) { return AddHook(g_preReset, hook); }
int AddPostResetHook(DeviceResetHook hook) { return AddHook(g_postReset, hook); }
int RemoveResetHook(DeviceResetHook hook) {
    int a = g_preReset.Remove(hook), b = g_postReset.Remove(hook);
    return a || b ? 1 : 0;
}

int CheckDeviceLost() {
    GfxDevice* device = MainDevice.device;
    if (!device) return 1;
    GfxResult level = device->TestCooperativeLevel();
    if (level == kGfxOk) return 1;
    if (level != kGfxErrDeviceNotReset) return 0;
    // The engine's own objects are released once; the reset itself is tried again every frame until it works.
    if (!g_objectsReleased) {
        RunHooks(g_preReset);
        g_objectsReleased = true;
    }
    GfxResult reset = ResetDevice();
    if (reset != 0) return 0;
    g_objectsReleased = false;
    RunHooks(g_postReset);
    return 1;
}

void EngineBeginScene() {
    if (SceneViewHook) SceneViewHook();
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    g_inScene = device->BeginScene() == kGfxOk;
    BeginSceneTarget();
    // The frame's submission: models submitted from here on are compiled on the workers while the frame goes on.
    BeginRenderManagerPass(*RenderManager);
    BeginSceneSubmission();
    // While the game's render list draws the view it submits the models itself.
    if (SceneModelSubmitHook && !GameRenderListActive) SceneModelSubmitHook();
}

void EnginePresentFrame() {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    // What the frame submitted and nobody drew yet: the world's batch lists, into the scene target.
    RenderSubmittedBatchLists();
    FlushRenderManagerBarrier(*RenderManager);
    // A frame without a HUD finishes its scaled scene here, so the window still shows it.
    FinishScaledScene();
    EndWindowTarget();
    if (MainRenderTarget.GetNesting() > 0) EndSceneTarget();
    if (g_inScene) device->EndScene();
    g_inScene = false;
    DrawHeldLoadingScreen();
    PresentFrame();
}

void EngineDrawStatistics(const char* line) {
    if (!MainDevice.device) return;
    // The world's batch lists go first, so the overlay lies on top of them.
    RenderSubmittedBatchLists();
    DrawStatisticsText(line);
}

void EngineFlushQueues(uint32_t startTick, float budgetMs) {
    uint32_t budget = budgetMs <= 0.0f ? 0 : uint32_t(budgetMs);
    FlushDeferredQueues(startTick, budget);
}

void InstallRendererHooks() {
    EngineInitHook = EngineInit;
    EngineShutdownHook = EngineShutdown;
    EngineHooks.checkDeviceLost = CheckDeviceLost;
    EngineHooks.takeScreenshots = TakeScreenshots;
    EngineHooks.beginScene = EngineBeginScene;
    EngineHooks.finishScene = FinishScaledScene;
    EngineHooks.drawStatistics = EngineDrawStatistics;
    EngineHooks.presentFrame = EnginePresentFrame;
    EngineHooks.flushDeferredQueues = FlushHook;
    FatalErrorReleaseDeviceHook = ShutdownRenderer;
}

void RequestScreenshot() { g_screenshotPending.store(1); }

std::string ScreenshotFolder() {
    if (g_CommandLine.screengrabFolder[0]) return std::string(g_CommandLine.screengrabFolder);
    std::string data = RendererUserDataFolder();
    return data.empty() ? std::string("screenshots/pc") : data + "/screenshots/pc";
}

std::string LastScreenshotPath() { return g_lastScreenshot; }

void TakeScreenshots() {
    if (!g_screenshotPending.exchange(0)) return;
    GfxDevice* device = MainDevice.device;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!device) {
        ConsolePrint("Screenshot: no device\n");
        return;
    }
    GfxResult read = GfxReadFrontBuffer(device, &rgba, &width, &height);
    if (read != kGfxOk || !width || !height) {
        // Asked before the first present (a start-up console line): taken once a frame is shown.
        if (read == kGfxErrNotAvailable) g_screenshotPending.store(1);
        else ConsolePrint("Screenshot: no frame has been presented\n");
        return;
    }
    std::string folder = ScreenshotFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        ConsolePrint("Screenshot: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return;
    }
    // The next number whose file does not exist yet.
    char name[32];
    std::string path;
    for (uint32_t tries = 0; tries < 1000000; ++tries) {
        std::snprintf(name, sizeof name, "ss%6.6u.jpg", g_screenshotNumber % 1000000);
        ++g_screenshotNumber;
        path = folder + "/" + name;
        if (!std::filesystem::exists(path, error)) break;
        path.clear();
    }
    if (path.empty()) {
        ConsolePrint("Screenshot: every file name in %s is taken\n", folder.c_str());
        return;
    }
    if (!SaveImageAsJpeg(rgba.data(), width, height, path.c_str())) {
        ConsolePrint("Screenshot: %s not written\n", path.c_str());
        return;
    }
    g_lastScreenshot = path;
    ConsolePrint("Screenshot %s\n", path.c_str());
}

void GpuTemperatureWatch() {
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true))
        ConsolePrint("GPU temperature watch: no display-driver monitoring library; nothing is watched\n");
}

void* DriverAllocCallback(size_t size) { return std::malloc(size); }
