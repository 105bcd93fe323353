// Installation of the sound layer into the engine frame and the game.
#include "audio/audio_hooks.h"

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "audio/animation_events.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "game/game_flow.h"
#include "game/game_update.h"

namespace {

void WakeSoundThread() {
    if (AudioEngineReady()) StartSoundWorkThread();
}

void SoundTasksPhase(const GameFrameContext&, void*) { UpdateSoundTasks(); }

// The engine's pause hook until the game's sound system installs its own: the voices pause with
// the application and resume with it, each change once.
void PauseVoicesWithApplication(int32_t paused) {
    static int32_t s_paused = 0;
    if (paused == s_paused) return;
    s_paused = paused;
    PauseAllVoices(paused);
}

void ApplicationPaused(int32_t paused) {
    if (AudioPauseHook) AudioPauseHook(paused);
}

}  // namespace

void UpdateSoundTasks() {
    UpdateVoicePlayback();
    UpdateVoices3D();
}

int StartAudioDemo(uint32_t* voice, uint32_t* stream) {
    *voice = 0;
    *stream = 0;
    int32_t bank = LoadSoundBank("sfx\\Demo.mhw");
    if (bank) *voice = PlayVoice(bank, 0, 1.0f, nullptr, 0, -1, 0, 0.0f, 0);
    *stream = PlayStream("sfx\\Music\\Demo", 0, kStreamMusic, nullptr, nullptr, nullptr, -1, 0.8f, 0xFFFF0002);
    if (*voice && *stream) ConsolePrint("Audio: the demo sound and music play\n");
    return *voice && *stream;
}

void AudioGameInitStep(void*) {
    if (!InitAudioEngine()) return;
    OpenStreamsPack();
    uint32_t voice, stream;
    StartAudioDemo(&voice, &stream);
}

void InstallAudioPauseHook() {
    if (!AudioPauseHook) AudioPauseHook = PauseVoicesWithApplication;
    EngineHooks.applicationPaused = ApplicationPaused;
}

void InstallAudioHooks() {
    EngineHooks.wakeSoundThread = WakeSoundThread;
    InstallAudioPauseHook();
    RegisterGameFlowStep(kStepsGameInit, AudioGameInitStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateSoundTasks, SoundTasksPhase, nullptr);
    InstallAnimationEventQueue();
}
