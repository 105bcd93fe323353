// The program's entry and composition root: installs each subsystem's hooks into the engine frame and
// the game flow, then runs start-up. The only source that may see every folder.
#include "app/main_loop.h"
#include "app/startup.h"
#include "audio/audio_hooks.h"
#include "game/game_update.h"
#include "main/live_map.h"
#include "physics/physics_game.h"
#include "render/engine_render.h"
#include "render/renderer_init.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Log lines reach a pipe or a file as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InstallRendererHooks();
    LoadingScreenPumpHook = HandleEvents;
    InstallGameHooks();
    RegisterLiveMapSteps();
    InstallAudioHooks();
    InstallPhysicsHooks();
    return QentaraMain(argc, argv);
}
