// The script classes' game services: full-screen videos from the video player, the Flash movie table of the
// front end, both above the script layer, and the water's score ripple.
#include "main/script_game_services.h"

#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_player.h"
#include "frontend/flash/movie_table.h"
#include "app/registry.h"
#include "game/menu_state.h"
#include "models/characters/character_loading.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/script_services.h"
#include "water/screen_water_effects.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {

FlashMovieSlot* Slot(int slot) {
    return slot >= 0 && slot < kFlashMovieSlots ? &GameFlashMovies().slots[slot] : nullptr;
}

}  // namespace

void InstallScriptGameServices() {
    InstallGameScriptFunctions();
    // The options screens keep their values in the settings file, beside the start-up choices.
    ProfileOptions::SetStorePath(RegistryFilePath());
    // The score ripple goes to the water's lens layers.
    g_ScriptGameOwners.screenWater.startScoreRipple = [](float x, float y) { StartScreenRipple(x, y); };
    ScriptGameOwners::Hud& hud = g_ScriptGameOwners.hud;
    hud.setMovieVisible = [](const char* name, bool visible) {
        const int slot = FindFlashMovie(GameFlashMovies(), name, 0);
        if (FlashMovieSlot* m = Slot(slot)) m->drawn = visible ? 1 : 0;
    };
    hud.suspendHud = [] {
        FlashMovieSlot* m = Slot(FindFlashMovie(GameFlashMovies(), "flash\\hud_fullscreen", 0));
        const int32_t state = m ? m->State() : -1;
        if (state == kFlashSlotPlaying || state == kFlashSlotFrozen) m->state.store(kFlashSlotPaused);
    };
    ScriptGameServicesTable& s = g_ScriptGameServices;
    s.playFullScreenVideo = [](const char* path) {
        static MoviePlayerRecord player;  // the scripts' full-screen movies, one at a time
        return PlayFullScreenVideo(path, &player) == 0;
    };
    s.findFlashMovie = [](const char* name) { return FindFlashMovie(GameFlashMovies(), name, 0); };
    s.openFlashMovie = game_movies::Open;
    s.preloadFlashMovie = [](const char* path) { return OpenFlashMovieAsync(GameFlashMovies(), path); };
    s.flashMovieState = [](int slot) { return Slot(slot) ? Slot(slot)->State() : -1; };
    s.showFlashMovie = [](int slot) {
        if (FlashMovieSlot* m = Slot(slot)) ShowFlashMovie(nullptr, *m, 0.0f);
    };
    s.hideFlashMovie = [](int slot) {
        if (FlashMovieSlot* m = Slot(slot)) HideFlashMovie(*m);
    };
    s.setFlashMovieState = [](int slot, int state) {
        if (FlashMovieSlot* m = Slot(slot)) m->state.store(state);
    };
    s.applyStateBlock = [](const char* name) {
        if (auto* map = dynamic_cast<QenMap*>(GetLiveMap())) ApplyStateBlockByName(*map, name);
    };
}
