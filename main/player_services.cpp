#include "main/player_services.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/sync.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/sound_requests.h"
#include "audio/soundsystem/sound_system.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "render/batch/batch_lists.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/movie_table.h"
#include "script/script_value_block.h"
#include "world/game_map.h"
#include "world/labels.h"
#include "world/map.h"

namespace {

// --- The HUD's movie calls, the device and the hacking game ---

// Movies already reported missing, each once.
std::vector<std::string> s_missingMovies;

void CallMovie(const char* movie, const char* clip, const char* function, const char* signature,
               const PlayerCallValue* values, int32_t count) {
    if (!movie || !function) return;
    const int slot = FindFlashMovie(GameFlashMovies(), movie, 0);
    if (slot < 0 || !GameFlashMovies().slots[slot].movie.HasRoot()) {
        for (const std::string& m : s_missingMovies)
            if (m == movie) return;
        s_missingMovies.emplace_back(movie);
        ConsolePrint("Player: no movie \"%s\"; its calls (\"%s\" first) are dropped\n", movie, function);
        return;
    }
    // The values by the signature's letters, queued on the movie addressed to the clip (the root for none).
    ScriptValueBlock args;
    args.Clear();
    const size_t letters = signature && std::strcmp(signature, "v") != 0 ? std::strlen(signature) : 0;
    for (size_t i = 0; i < letters && int32_t(i) < count; ++i) {
        const PlayerCallValue& v = values[i];
        switch (signature[i]) {
        case 's': args.AddString(v.text ? v.text : ""); break;
        case 'f': args.AddFloat(v.real); break;
        default: args.AddInt(v.number); break;
        }
    }
    GameFlashMovies().slots[slot].movie.CallFunction(nullptr, letters ? signature : "", clip, function, &args,
                                                     nullptr);
}

void SetZeptOpen(int32_t open, int32_t showView) {
    g_ZeptDevice.open = open;
    g_ZeptDevice.viewActive = open && showView ? 1 : 0;
    const PlayerCallValue v{0, open, nullptr};
    CallMovie(kZeptMovieName, nullptr, "SetOpen", "i", &v, 1);
}

void ExitZeptView() { g_ZeptDevice.viewActive = 0; }

void StartHackingGame() {
    HackingGame.mode = 1;
    HackingGame.success = 0;
}

// A cue of the act's cue table: positional at the given place, else 2D; 0 when unknown, refused or still waiting
// out its repeat delay.
uint32_t PlayCue(const char* name, const Vec3* position) {
    Sound3DParams p = {};
    if (position) p.position = *position;
    const int32_t handle = SoundSystem().PlayCue(name, position ? 1 : 0, position ? 1 : 0, position ? &p : nullptr, 1.0f, 0, 0, 0, 0);
    return handle > 0 ? uint32_t(handle) : 0;
}

void StopVoice(uint32_t voice) { SoundSystem().StopCueInstance(voice); }

void SetVoicePosition(uint32_t voice, const Vec3& position) { SoundSystem().MoveCueInstance(voice, position); }

void StopCue(const char* name) { SoundSystem().StopCue(name); }

// The player died: the voice streams of every owner but the current one stop.
void StopStreamsOnDeath() { SoundSystem().StopOtherOwnersStreams(); }

void OnPlayEnds(void*) { s_missingMovies.clear(); }

// The HUD movie's stage, width over height; 16:9 while it is not loaded.
float HudStageAspect() {
    ScopedLock lock(FlashLock());
    const FlashMovieSlot* hud = GetHudMovie(GameFlashMovies());
    const int32_t w = hud ? hud->movie.GetMovieWidth() : 0, h = hud ? hud->movie.GetMovieHeight() : 0;
    return w > 0 && h > 0 ? float(w) / float(h) : 1280.0f / 720.0f;
}

// Input back to play: a held, frozen or paused HUD movie plays again, a playing or frozen device movie pauses.
void ResumePlayMovies() {
    FlashMovieTable& table = GameFlashMovies();
    if (FlashMovieSlot* hud = GetHudMovie(table)) ResumeFlashMovie(*hud);
    FlashMovieSlot* zept = GetZeptMovie(table);
    if (zept && zept->State() != kFlashSlotPaused) PauseFlashMovie(*zept);
}

// --- The HUD's debug display ---

// 1 draws the player state machine's overlay over the frame and shows the HUD movie's debug text (its frame count,
// the name of the last call on it), which is hidden otherwise.
KSLConsoleInt g_HudDebug("qenta.huddebug", 0);

void DrawHudDebug(void*) {
    // Told every frame, so a HUD movie loaded again hears it too; without the HUD there is nothing to tell.
    const int hud = FindFlashMovie(GameFlashMovies(), kHudMovieName, 0);
    if (hud >= 0 && GameFlashMovies().slots[hud].movie.HasRoot()) {
        const PlayerCallValue shown{0, g_HudDebug.value == 1 ? 1 : 0, nullptr};
        CallMovie(kHudMovieName, nullptr, "ShowDebugText", "i", &shown, 1);
    }
    if (g_HudDebug.value != 1) return;
    // Over the world, as the statistics line is.
    RenderSubmittedBatchLists();
    g_PlayerStateMachine.DrawDebug();
}

}  // namespace

int InstallPlayerServices() {
    PlayerServicesTable& s = g_PlayerServices;
    s.callMovie = CallMovie;
    s.setZeptOpen = SetZeptOpen;
    s.exitZeptView = ExitZeptView;
    s.startHackingGame = StartHackingGame;
    s.playCue = PlayCue;
    s.stopStreamsOnDeath = StopStreamsOnDeath;
    s.stopVoice = StopVoice;
    s.voicePlaying = [](uint32_t voice) { return SoundSystem().IsCueInstancePlaying(voice); };
    s.setVoicePosition = SetVoicePosition;
    s.voiceProgress = GetVoiceProgress;  // a cue instance's handle is its voice's
    s.cueInstances = [](const char* name) { return SoundSystem().CountCueInstances(name); };
    s.stopCue = StopCue;
    s.hudStageAspect = HudStageAspect;
    s.resumePlayMovies = ResumePlayMovies;
    s.stopTrackedSound = [](int32_t slot) { GameSound::StopTrackedSound(slot); };
    int ok = InstallPlayerLineServices();
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    // A cut-scene starts without the devices the player has stuck about.
    ok &= RegisterGameFlowStep(kStepsCutsceneEnter, [](void*) { g_Player.RemoveStuckDevices(); }, nullptr);
    ok &= RegisterGameRenderHook(DrawHudDebug, nullptr);
    ok &= InstallPlayerAimServices();
    InstallNpcOutlineServices();
    return ok;
}
