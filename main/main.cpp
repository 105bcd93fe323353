// The program's entry and composition root: installs each subsystem's hooks into the engine frame and
// the game flow, then runs start-up. The only source that may see every folder.
#include "ai/navmesh/nav_region_meshes.h"
#include "anim/animated_models.h"
#include "app/engine_frame.h"
#include "app/main_loop.h"
#include "app/registry.h"
#include "app/startup.h"
#include "audio/audio_hooks.h"
#include "audio/video/video_hooks.h"
#include "game/game_update.h"
#include "main/live_map.h"
#include "models/content_models.h"
#include "physics/physics_game.h"
#include "platform/gfx/gfx_device.h"
#include "platform/window/window.h"
#include "render/engine_render.h"
#include "render/renderer_init.h"
#include "script/script_game.h"
#include "script/script_log.h"
#include "vantalib/host/game_movie_host.h"

#include <cstdio>

namespace {

int (*g_rendererInit)() = nullptr;

// The graphics backend the render device setting names, on the game window, before the renderer starts.
int StartRenderer() {
    if (!RendererSystem)
        RendererSystem = GfxCreateSystem(g_RenderDevice == kRenderDeviceNone ? kGfxBackendNull : kGfxBackendOpenGL,
                                         PlatformNativeWindow());
    return g_rendererInit ? g_rendererInit() : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Log lines reach a pipe or a file as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallRendererHooks();
    g_rendererInit = EngineInitHook;
    EngineInitHook = StartRenderer;
    LoadingScreenPumpHook = HandleEvents;
    InstallGameHooks();
    RegisterLiveMapSteps();
    InstallAudioHooks();
    InstallVideoHooks();
    RegisterAnimationSteps();
    EngineHooks.updateModelAnimations = UpdateAnimatedModels;
    InstallScriptHooks();
    // After the scripts' steps: the start of play has its area selected by then.
    InstallNavMeshHooks();
    InstallModelHooks();
    // No debug text draws the script messages yet: they go to the console as well.
    SetScriptLogEcho(EchoScriptLogToConsole);
    vantalib::InstallMovieHost();
    InstallPhysicsHooks();
    return QentaraMain(argc, argv);
}
