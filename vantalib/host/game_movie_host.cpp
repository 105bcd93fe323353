#include "vantalib/host/game_movie_host.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "vantalib/movie/sprite_instance.h"

#include <vector>

namespace vantalib {

CHostMovie& HostedMovie() {
    static CHostMovie movie;
    return movie;
}

namespace {

void LoadHostedMovie(void*) {
    const uint32_t size = EngineFileOpen(kDemoMovieName);
    if (size == 0) {
        ConsolePrint("vantalib: no movie \"%s\"; no movie is shown\n", kDemoMovieName);
        return;
    }
    std::vector<uint8_t> block(size);
    const uint32_t got = EngineFileRead(block.data(), size);
    EngineFileClose();
    if (!HostedMovie().Load(kDemoMovieName, block.data(), got, int32_t(ScreenSize.width), int32_t(ScreenSize.height), 0))
        return;
    CMovieRoot* root = HostedMovie().GetRoot();
    ConsolePrint("vantalib: movie \"%s\" loaded: %d frames at %g per second\n", kDemoMovieName,
                 root->GetMovieDefinition()->GetFrameCount(), double(root->GetMovieDefinition()->GetFrameRate()));
}

void UnloadHostedMovie(void*) { HostedMovie().Unload(); }

void AdvanceHostedMovie(const GameFrameContext& frame, void*) { HostedMovie().Update(frame.seconds); }

void DisplayHostedMovie() { HostedMovie().Display(); }

int PrintFlashInfo(const char* args, void*) {
    if (args && args[0] && args[1] == '?') {
        ConsolePrint("qenta.flashinfo: prints the hosted movie's frame, display list and draws\n");
        return 1;
    }
    ScopedLock lock(GlobalFlashLock);
    CHostMovie& movie = HostedMovie();
    if (!movie.IsLoaded()) {
        ConsolePrint("flash: no movie loaded\n");
        return 1;
    }
    CSpriteInstance* sprite = movie.GetRoot()->GetRootSprite();
    auto* renderer = dynamic_cast<CNullRenderer*>(movie.GetRenderer());
    ConsolePrint("flash: \"%s\" frame %d of %d, %d characters at the root, %u frames displayed\n", movie.GetName().c_str(),
                 sprite->GetCurrentFrame() + 1, sprite->GetMovieDefinition()->GetFrameCount(),
                 sprite->GetDisplayList().Count(), renderer ? renderer->DisplayedFrames() : 0u);
    return 1;
}

// Constructing it registers it; install and uninstall enter and take it out again.
KSLConsoleCallback& InfoCommand() {
    static KSLConsoleCallback info("qenta.flashinfo", PrintFlashInfo);
    return info;
}

}  // namespace

int InstallMovieHost() {
    RegisterConsoleHandler(&InfoCommand());
    EngineHooks.renderHud = DisplayHostedMovie;
    return RegisterGameFlowStep(kStepsGameInit, LoadHostedMovie, nullptr) &&
           RegisterGameFlowStep(kStepsGameShutdown, UnloadHostedMovie, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdate4, AdvanceHostedMovie, nullptr);
}

void UninstallMovieHost() {
    UnregisterGameFlowStep(kStepsGameInit, LoadHostedMovie, nullptr);
    UnregisterGameFlowStep(kStepsGameShutdown, UnloadHostedMovie, nullptr);
    UnregisterGamePhaseHook(kPhaseUpdate4, AdvanceHostedMovie, nullptr);
    if (EngineHooks.renderHud == DisplayHostedMovie) EngineHooks.renderHud = nullptr;
    UnregisterConsoleHandler(&InfoCommand());
    HostedMovie().Unload();
}

}  // namespace vantalib
