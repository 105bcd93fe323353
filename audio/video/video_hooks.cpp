#include "audio/video/video_hooks.h"

#include <cctype>
#include <cstring>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_player.h"
#include "audio/video/video_texture.h"
#include "game/dev_files.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/batch/batch_services.h"
#include "script/game/game_function_owners.h"

namespace {

MoviePlayerRecord g_movieRecord;

void OnIntroMovie(const GameFrameContext&);

void VideoGameInitStep(void*) {
    // The game's initialisation has put the built-in state handlers back just before.
    RegisterFrontEndStateHandler(kStateIntroMovie, OnIntroMovie);
    InitVideoTextures();
    LoadVideoIndex();
    ReadMovieSettings();
    if (VideoIndexCount()) ConsolePrint("Video textures: %u videos in \"dxv.dat\"\n", VideoIndexCount());
}

void VideoShutdownStep(void*) {
    ShutdownVideoTextures();
    ReleaseMovieShaders();
}

void StopVideosStep(void*) { StopAllVideoTextures(); }

void Update9Phase(const GameFrameContext&, void*) { ReleaseFinishedVideoTextures(); }

// Plays a movie full screen and says how it went.
void PlayAndReport(const char* name) {
    const int result = PlayFullScreenVideo(name, &g_movieRecord);
    ConsolePrint("Movie %s %s\n", g_movieRecord.name, result ? "switched off by \"videoplayback\"" : "ended");
}

// At start-up, before the main menu (Escape or a pad button skips it).
void OnIntroMovie(const GameFrameContext&) {
    PlayAndReport(kIntroMovieName);
    FrontEndState = g_bDisableMainMenu ? kStateLoadAndRestart : kStateMainMenu;
}

int PlayMovieCommand(const char* args, void*) {
    while (args && *args && std::isspace(static_cast<unsigned char>(*args))) ++args;
    if (!args || !*args || std::strcmp(args, "?") == 0) {
        ConsolePrint("qenta.playmovie NAME: plays fmv\\NAME.webm full screen\n");
        return 1;
    }
    char name[kMovieNameSize];
    BuildFmvName(args, name, sizeof name);
    // A name never reaches the file layer with a way out of the data folder.
    if (std::strstr(name, "..") || std::strchr(name, ':')) {
        ConsolePrint("qenta.playmovie: \"%s\" is not a movie name\n", args);
        return 1;
    }
    PlayAndReport(name);
    return 1;
}

KSLConsoleCallback g_playMovie("qenta.playmovie", PlayMovieCommand);

// The script functions' view of the cut-scene movie and the video keys.
bool MoviePlaying() { return g_movieRecord.playing != 0; }
void StopVideoKey(uint32_t key) {
    AttachVideoSound(key, nullptr, -1);  // the playback slot's voice stopped and cleared
    StopVideoTexture(key);
}

}  // namespace

void InstallVideoHooks() {
    RegisterGameFlowStep(kStepsGameInit, VideoGameInitStep, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, StopVideosStep, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, VideoShutdownStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdate9, Update9Phase, nullptr);
    EngineHooks.videoTexturePreRender = UpdateVideoTextures;
    // A material's video id is a playback key: its diffuse takes the key's texture while the video plays.
    BatchServiceHooks.videoTextureState = [](uint32_t key) { return GetVideoStateByKey(key) == kVideoPlaying ? 1 : 0; };
    BatchServiceHooks.videoTextureCurrent = [](uint32_t key) { return GetVideoTextureByKey(key); };
    ScriptGameOwners::Video& video = g_ScriptGameOwners.video;
    video.moviePlaying = MoviePlaying;
    video.movieSubtitleLine = GetCurrentSubtitleText;
    video.stopKey = StopVideoKey;
}
