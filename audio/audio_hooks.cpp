// Installation of the sound layer into the engine frame and the game.
#include "audio/audio_hooks.h"

#include <cmath>

#include "ai/navmesh/nav_game_services.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "audio/animation_events.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "audio/game/lip_sync.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"
#include "audio/soundsystem/sound_debug.h"
#include "audio/soundsystem/sound_system.h"
#include "audio/video/full_screen_movie.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/links/link_services.h"
#include "physics/part_hooks.h"
#include "physics/water/body_water_forces.h"
#include "render/view.h"
#include "world/fires.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/camera_flags.h"
#include "world/sections/sound_banks.h"
#include "world/streaming/preset_runtime.h"

namespace {

// Set once the sound system is bound to the act that was loaded; the play-session reset clears it.
int g_actBound = 0;

void WakeSoundThread() {
    if (AudioEngineReady()) StartSoundWorkThread();
}

void SoundTasksPhase(const GameFrameContext&, void*) { UpdateSoundTasks(); }

// The thread ends with the game; the next start in the process wakes a new one.
void StopSoundWorkStep(void*) { StopSoundWorkThread(); }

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

// The banks the map wants become engine banks; an image read ahead is built in place, else the bank
// file is read by its name.
uint32_t LoadMapBank(const char* fileName, const uint8_t* image, uint32_t size) {
    const int32_t bank = LoadSoundBankImage(fileName, image, size);
    return bank > 0 ? uint32_t(bank) : 0;
}

void UnloadMapBank(uint32_t handle) { UnloadSoundBank(int32_t(handle)); }

void BindSoundSystem(ZWMap& map) {
    uint32_t all[kZWSoundGroups / 32] = {};
    for (int g = 0; g < SoundGroupCount(map); ++g) all[g / 32] |= 1u << (g % 32);
    map.SelectSoundGroups(all);
    SoundSystem().Init(&map);
    GameSoundSystem().SetUpLevelLists();
    GameSoundSystem().CollectActiveEmitters();
}

// The act's map was loaded by the state machine's load step in the update before this one.
void BindLoadedAct() {
    ZWMap* map = GetLiveMap();
    if (g_actBound || !MapDataLoaded || !map) return;
    g_actBound = 1;
    BindSoundSystem(*map);
}

void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    if (!g_actBound) {
        g_actBound = 1;
        BindSoundSystem(*map);
    } else {
        SoundSystem().Init(map);
        GameSoundSystem().SetUpLevelLists();
        GameSoundSystem().CollectActiveEmitters();
    }
    SoundSystem().SetState(kSoundRunning);
}

// A player put back at a checkpoint or a new session no longer drowns.
void OnRespawnAtCheckpoint(void*) { GameSoundSystem().StopPlayerDrowning(); }

// The game reset for a restart or a load ends every tracked sound (their stops carried out by the level reset).
void OnPlaySessionReset(void*) {
    g_actBound = 0;
    GameSound::StopAllTrackedSounds();
    GameSoundSystem().StopPlayerDrowning();
    GameSoundSystem().ResetDialogue();
    SoundSystem().ResetLevel();
    SoundSystem().ResetLevelSounds();
}

// The sound system lets go of the map before the map is destroyed (the live map's step runs after this one); its
// sounds end with the engine's own shut-down, so they are not cut short before the device stops.
void OnGameShutdown(void*) {
    ConsolePrint("Sound: %d footsteps, %d of the player\n", GameSoundSystem().StepCount(),
                 GameSoundSystem().PlayerStepCount());
    GameSoundSystem().ResetStepCounts();  // the next game counts (and numbers) its own
    g_actBound = 0;
    SoundSystem().Detach();
}

// Physics parts play their cues where they break, as positional sounds of the cue table.
void PlayPhysicsCue(const char* name, const Vec4& at, float nearDistance, float farDistance) {
    Sound3DParams p = {};
    p.position = MakeVec3(at.x, at.y, at.z);
    p.innerRadius = nearDistance;
    p.outerRadius = farDistance;
    SoundSystem().PlayCue(name, 1, 1, &p, 1.0f, 0, 0, 0, 0);
}

int PhysicsListenerPosition(Vec4* out) {
    ZWCameraView view;
    if (!out || !SoundListenerView(&view)) return 0;
    *out = Vec4{view.position.x, view.position.y, view.position.z, 0.0f};
    return 1;
}

// A content body entering or leaving water files its splash; the consumer plays it after the step.
void BodySplashSound(const Vec3& at, float speed, float mass) { QueueSplashSound(Vec4{at.x, at.y, at.z, 0.0f}, speed, mass); }

// The sound-event spheres the navigation mesh keeps clear: a tracked sound's source (point A, and as its radius
// the strength of its electrified-water record), zero while the slot has none.
void SoundEventSphere(int slot, Vec3* centre, float* radius) {
    const Vec4 s = GameSound::GetTrackedSoundSource(slot);
    *centre = MakeVec3(s.x, s.y, s.z);
    *radius = s.w;
}

// A content item's tracked sound as its presets and graph rows switch it: any it has stops; a strength other than 0
// starts one at the item (owner its uid, the strength's size and 0.5 as its parameters) and marks the item.
void SetContentTrackedSound(QenMap& map, int content, float strength) {
    ZWContent* c = map.GetContent(content);
    if (!c) return;
    GameSound::StopTrackedSoundsOfOwner(GameSoundSystem(), int32_t(c->uid));
    c->secondFlags &= ~kZWContentTrackedSound;
    if (strength == 0.0f || !std::isfinite(strength)) return;
    const float params[6] = {std::fabs(strength), 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (GameSound::StartTrackedSound(c->position, c->position, int32_t(c->uid), 0, params) >= 0)
        c->secondFlags |= kZWContentTrackedSound;
}

void PauseSoundsForMovie() { GameSoundSystem().PauseAll(); }

// A burning actor's cry, through the speech of its voice set.
void PlayFireSpeech(int32_t actor, const char* cue) { GameSoundSystem().PlayActorSpeech(actor, cue, 0, 1, 0, 0); }
void ResumeSoundsAfterMovie() { SoundSystem().Resume(); }

}  // namespace

int SoundListenerView(ZWCameraView* out) {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (camera && !camera->TestFlags(ZWCameraFlags::MatrixDriven)) {
        *out = camera->current;
        return 1;
    }
    if (!CurrentView.changeStamp) return 0;
    const float(*iv)[4] = CurrentView.inverseView.m;
    *out = {};
    out->position = MakeVec3(iv[3][0], iv[3][1], iv[3][2]);
    out->target = Vec3Add(out->position, MakeVec3(iv[2][0], iv[2][1], iv[2][2]));
    out->up = MakeVec3(iv[1][0], iv[1][1], iv[1][2]);
    return 1;
}

void ApplySubtitleOption(ZWSoundSystem& s) {
    const bool on = GameOptions.subtitles != 0;
    if (on == (s.GetSubtitleMode() != 0)) return;
    if (on) s.SetSubtitleMode(kSubtitleModeDialogue);
    else s.ClearSubtitleMode();
}

void UpdateSoundTasks() {
    BindLoadedAct();
    ZWSoundSystem& s = SoundSystem();
    ApplySubtitleOption(s);
    if (s.GetMap() && SoundGroupCount(*s.GetMap()) > 0) {
        ZWCameraView view;
        const int haveView = SoundListenerView(&view);
        s.Update(haveView ? &view : nullptr, 0, IsPauseState(FrontEndState) ? 1 : 0, 0);
        GameSoundSystem().UpdateMachinerySounds();
        return;
    }
    UpdateVoicePlayback();
    UpdateVoices3D();
}

// The map's particle-system instances as they start, stop and switch.
void AddParticleSound(int region, int item) { GameSoundSystem().AddParticleSystemSound(item, region); }
void RemoveParticleSound(int region, int item) { GameSoundSystem().RemoveParticleSystemSound(item, region); }
void SetParticleSoundOn(int instance, int on) { GameSoundSystem().SetParticleSystemSoundOn(instance, on); }

// The links' movers: the record's three sounds with the defaults (volume 1, near 1000, far 50000).
void LinkSoundStarted(int record, const Vec3& position, const uint32_t sounds[3]) {
    ZWMovingObjectSound s = {{position.x, position.y, position.z, 0.0f}, int32_t(sounds[0]), int32_t(sounds[1]),
                             int32_t(sounds[2]), 1.0f, 0.0f, 0.0f};
    SetMovingObjectSound(record, &s);
    GameSoundSystem().StartMachinerySound(record);
}
void LinkSoundMoved(int record, const Vec3& position) {
    GameSoundSystem().MoveMachinerySound(record, Vec4{position.x, position.y, position.z, 0.0f});
}
void LinkSoundStopped(int record) { GameSoundSystem().StopMachinerySound(record); }

void AudioGameInitStep(void*) {
    if (!InitAudioEngine()) return;
    OpenStreamsPack();
}

void InstallAudioPauseHook() {
    if (!AudioPauseHook) AudioPauseHook = PauseVoicesWithApplication;
    EngineHooks.applicationPaused = ApplicationPaused;
}

void InstallSoundSystemHooks() {
    g_ZWSoundBankHooks.loadSoundBank = LoadMapBank;
    g_ZWSoundBankHooks.unloadSoundBank = UnloadMapBank;
    MovieSoundPause.pauseAll = PauseSoundsForMovie;
    MovieSoundPause.resume = ResumeSoundsAfterMovie;
    g_QenFireHooks.playActorSpeech = PlayFireSpeech;
    g_QenFireHooks.addParticleSound = AddParticleSound;
    g_QenFireHooks.removeParticleSound = RemoveParticleSound;
    g_QenFireHooks.setParticleSoundOn = SetParticleSoundOn;
    g_LinkSoundHooks.linkSoundStarted = LinkSoundStarted;
    g_LinkSoundHooks.linkSoundMoved = LinkSoundMoved;
    g_LinkSoundHooks.linkSoundStopped = LinkSoundStopped;
    InstallLinkTrackedSounds();
    g_BodyWaterModels.splashSound = BodySplashSound;
    g_NavGameHooks.soundEventSphere = SoundEventSphere;
    g_PresetRuntimeServices.setContentTrackedSound = SetContentTrackedSound;
    RegisterSoundCheckpointSection();
    ResetLipSyncLines(GameLipSyncLines());
    g_PhysicsPartHooks.playCue = PlayPhysicsCue;
    g_PhysicsPartHooks.listenerPosition = PhysicsListenerPosition;
    RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, OnPlaySessionReset, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, OnRespawnAtCheckpoint, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, OnGameShutdown, nullptr);
    RegisterSoundInfoCommand();
}

void InstallAudioHooks() {
    EngineHooks.wakeSoundThread = WakeSoundThread;
    InstallAudioPauseHook();
    RegisterGameFlowStep(kStepsGameInit, AudioGameInitStep, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, StopSoundWorkStep, nullptr);
    RegisterGamePhaseHook(kPhaseUpdateSoundTasks, SoundTasksPhase, nullptr);
    InstallAnimationEventQueue();
}
