// The script classes' game services: full-screen videos from the video player, the Flash movie table of the
// front end, both above the script layer, and the water's score ripple.
#include "main/script_game_services.h"

#include <algorithm>

#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_player.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hud/hud_overlay.h"
#include "app/registry.h"
#include "game/game_flow.h"
#include "game/menu_state.h"
#include "gameplay/item_table.h"
#include "main/nearest_objects.h"
#include "models/characters/character_loading.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_water_powers.h"
#include "script/game/game_function_owners.h"
#include "script/game/game_functions.h"
#include "script/script_services.h"
#include "water/screen_water_effects.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/region_walk.h"

namespace {

FlashMovieSlot* Slot(int slot) {
    return slot >= 0 && slot < kFlashMovieSlots ? &GameFlashMovies().slots[slot] : nullptr;
}

// The nearest objects are the player's interaction targets of the current buffer; their kinds are the list's.
int NearestCount() {
    const Player& p = g_Player;
    return p.targetListCurrent == 0 || p.targetListCurrent == 1 ? std::clamp(p.targetCounts[p.targetListCurrent], 0, 4) : 0;
}
bool NearestEntry(int position, int32_t* kind, int32_t* index) {
    if (position < 0 || position >= NearestCount()) return false;
    const TargetEntry& e = g_Player.targetLists[g_Player.targetListCurrent][position];
    *kind = e.kind;
    *index = e.id;
    return true;
}

// The player record as the scripts read it: her mode flags, the device's security level, the water power, the loot
// count of the body she last looted, the selected interaction target and the HUD countdown (the game flow's timer
// record). The target-in-range flag and the device's usability are not kept by the player (their rows answer false);
// the radial menu is not built (-1).
bool PlayerRecord(ScriptPlayerRecord* out) {
    const Player& p = g_Player;
    *out = {};
    out->modeFlags = p.modeFlags;
    out->zeptSecurityLevel = int32_t(g_ZWPlayerAccessLevel);
    out->radialMenuMode = -1;
    out->waterPower = p.waterPowers ? p.waterPowers->Power() : 0;
    out->lootableCount = p.lootItemCount;
    out->nearestSelection = NearestCount() > 0 ? p.targetSelected : -1;
    out->countdownDuration = HudTimer.seconds;
    out->countdownElapsed = HudTimer.elapsed;
    out->countdownActive = HudTimer.active != 0;
    const QenMap* map = dynamic_cast<const QenMap*>(GetLiveMap());
    for (int32_t e = 0; map && e < p.inventory.entryCount && !out->hasZept; ++e) {
        const int32_t item = p.inventory.entries[e].item;
        out->hasZept = item >= 0 && size_t(item) < map->m_items.size() &&
                       int32_t(map->m_items[size_t(item)].words[kItemDefClassWord]) == kItemClassHandHeld;
    }
    return true;
}

}  // namespace

void CloseCollectablePanel() {
    g_ScriptGameFunctionState.buttonBarState = 3;
    if (FlashMovieSlot* hud = Slot(FindFlashMovie(GameFlashMovies(), kHudMovieName, 0))) hud->drawn = 1;
    if (FlashMovieSlot* zept = Slot(FindFlashMovie(GameFlashMovies(), kZeptMovieName, 0))) {
        const int32_t state = zept->State();
        if (state == kFlashSlotPlaying || state == kFlashSlotFrozen) zept->state.store(kFlashSlotPaused);
    }
    FrontEndState = kStatePlay;
}

void InstallScriptGameServices() {
    InstallGameScriptFunctions();
    // The scripts' per-game values start again for the next game; the player's volume settings stay.
    RegisterGameFlowStep(kStepsGameShutdown, [](void*) { EndScriptGameFunctionGame(); }, nullptr);
    g_ScriptGameOwners.player.record = PlayerRecord;
    g_ScriptGameOwners.nearest.count = NearestCount;
    g_ScriptGameOwners.nearest.entry = NearestEntry;
    // The HUD's current context message (a prompt 64..72 or a script's message), -1 none.
    g_ScriptGameOwners.nearest.contextMessageId = [] { return int(GameHud().ContextId()); };
    InstallNearestObjects();
    // The options screens keep their values in the settings file, beside the start-up choices.
    ProfileOptions::SetStorePath(RegistryFilePath());
    // The score ripple goes to the water's lens layers.
    g_ScriptGameOwners.screenWater.startScoreRipple = [](float x, float y) { StartScreenRipple(x, y); };
    g_ScriptGameOwners.collectables.panelClosed = CloseCollectablePanel;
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
    s.flashMovieSlot = [](int slot) -> void* { return Slot(slot); };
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
