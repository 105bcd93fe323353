#pragma once
// The game's own sound system: the one static instance of the sound-system interface. It keeps everything of
// the base and adds what the game hears: the game's mix, the two always-loaded banks, the threat level of the
// music, the noise events the AI hears, the reverb that follows the listener's surroundings and the water rule of
// the 3D parameters, the supporting character's lines and the one-shot cues, voice streams and music with their
// checkpoint record, and actor speech. The owners it asks about actors, characters, the player and the water are
// reached through their slot tables (audio/game/game_sound_owners.h).
//
// Main thread, except the stream start callbacks. The six locks of this class are never held together, and none
// is taken inside a base lock.
#include <atomic>
#include <cstdint>

#include "audio/game/game_sound_map.h"
#include "audio/game/game_sound_owners.h"
#include "audio/game/world_emitters.h"
#include "audio/soundsystem/sound_services.h"
#include "audio/soundsystem/sound_system.h"
#include "audio/engine/stream_support.h"

constexpr int kWaterCueIds = 29;
constexpr int kTrackedValues = 16;
constexpr int kBreathingTimers = 16;
constexpr int kUnderWaterOwners = 16;
constexpr int kSpeechVoices = 33;
constexpr int kSpeechScratch = 256;
constexpr int kFoleyCues = 10;
constexpr uint32_t kCheckpointSoundSize = 140;
constexpr int32_t kNoPlayerState = 528;
constexpr uint32_t kSlotPlayerSpeaker = 0x10000;

// Effect flags of the 3D record set here.
constexpr uint32_t kFearFilter1 = 0x1, kFearFilter2 = 0x2, kTransmissionFilter = 0x4;

constexpr int kImpactVoices = 15;
constexpr int kBulletPasses = 16;
constexpr int kArcEntries = 16;
struct QenBulletPass {
    float level;
    uint32_t time;  // game ticks when recorded; 0 free
    int32_t ammunition;
};
struct QenArcHum {
    uint32_t voice;
    int32_t key;
    Vec4 position;
    float volume;
};
struct QenArcCrackle {
    uint32_t voice;
    int32_t key;
    Vec4 position;
    int32_t state;  // 0 starting, 1 active, 2 ending
};

// The 3D record at a point with two distances, the rest cleared.
inline Sound3DParams PointParams(const Vec4& p, float inner, float outer) {
    Sound3DParams s = {};
    s.position = MakeVec3(p.x, p.y, p.z);
    s.innerRadius = inner;
    s.outerRadius = outer;
    return s;
}

// A bullet's hit as the bullet code reports it: the material index of what it hit (-1 none), or the actor and
// the bone (-1: the bone nearest to the point) of a character it hit.
struct QenBulletHit {
    int32_t ammunition;
    Vec4 point, direction;
    int32_t material;
    int32_t actor;  // -1 none
    int32_t bone;
};
constexpr int kSurfaceNameChars = 28;
constexpr int kFearSounds = 16;
struct QenFearSound {
    uint32_t voice;
    Vec4 position;
};
// The ammunition kind's impact set (1 "Sub Sonic" .. 8 "Sticky Bullet"; any other kind "Bullet").
const char* BulletImpactSetName(int32_t ammunition);

struct QenTrackedValue {
    int32_t key;
    float last;
    int32_t trend;  // 0 new, 1 rose, 2 fell, 3 steady
};
struct QenBreathingTimer {
    int32_t owner;
    int32_t voice;
    float start;
    float stop;  // 0 while the exertion runs
    int32_t profile;
};
constexpr uint32_t kSpeechVoiceStream = 0x1;
struct QenSpeechVoice {
    int32_t owner;
    int32_t cue;
    uint32_t handle;   // 0 once ended
    float delay;       // the repeat delay while playing, the expiry time once ended
    uint32_t flags;
    float ends;        // the game time a bank sound's line ends at by its length (0 for a stream)
};

struct QenCharacterContact;
class QenSoundSystem : public ZWSoundSystem {
public:
    QenSoundSystem();
    ~QenSoundSystem() override;

    // --- The 17 virtual operations, in slot order ------------------------------------------------------
    void ResetLevelSounds() override;
    float GetCategoryVolume(int category) override;
    void UpdateEnvironmentReverb(int rect) override;
    void UpdateThreatLevel() override;
    void GetVoiceStreamPosition(int slot, int* moved, Sound3DParams* params) override;
    void GetScriptSoundPosition(int slot, int* found, Sound3DParams* params) override;
    void PropagateNoise(float x, float y, float z, float w, float radius, int32_t desc, int32_t source) override;
    int GetNoiseEventDesc(int32_t kind) override;
    void UpdatePlayerSounds() override;
    void PrintGameSoundInfo() override;
    void OnLevelLoaded() override;
    void SetSpeechPaused(int pause) override;
    void OnUpdateBegin() override {}
    void ShowSoundSource(const Vec4&, float, float, float) override {}
    void Compute3DParams(Sound3DParams& p, int* changed, int* culled, int mode, int nearShift, float* floatOut,
                         int noOcclusion) override;
    void UnloadGlobalBanks() override;
    void LoadGlobalBanks() override;

    // --- The class as a whole ------------------------------------------------------------------------------
    void SetHeartLevel(float level);
    float GetAreaZoneScale();
    void PauseAll();
    // 1 with a zero-filled 140-byte block of the engine heap; 0 (nothing allocated) when it cannot be had.
    int WriteCheckpoint(uint32_t* size, void** block);
    void ApplyFearFilter1();
    void ApplyFearFilter2();
    const char* GetSoundFileName(int32_t bank, int32_t bankSound);
    void TrackValue(int32_t key, float value);
    void PruneTrackedValues(int count, const int32_t* keys);
    void StartLoopTimer(int32_t owner, int32_t profile);
    void StopLoopTimer(int32_t owner);
    int IsLoopKey(int32_t owner) const;
    int RegisterSpeechVoice(const char* cue, int32_t owner, uint32_t voice, float delay, uint32_t flags);
    // The weighted choice of the line an owner speaks for a cue; 0 when none.
    int SelectSpeechLine(int32_t owner, const char* cue, ZWSpeechLine* out);

    // --- Per-level set-up, reset and the per-frame driver ------------------------------------------------
    void SetUpLevelLists();
    void ResetDialogue();
    // The engine's pause hook: pauses every voice and stream once and resumes them once, in pairs.
    void OnEnginePause(int32_t pause);
    int32_t SavedPauseState() const { return m_savedPauseState; }

    // --- Voice streams and music of the game ---------------------------------------------------------------
    int PlayVoiceStream(int32_t packedId, SequenceCompletionFn finish, int* slot, int32_t ownerKey,
                        Sound3DParams* params, int reverb, float volume, int32_t ownerFlags, int32_t ownerIndex,
                        int noTransmission, int noFear2, int pitch, StreamCallback start = nullptr);
    int PlayScriptVoiceStream(const char* path, int* slot, int32_t ownerKey, Sound3DParams* params, int reverb);
    int PlayMusic(const char* path, Sound3DParams* params, int reverb, int32_t ownerIndex, int fadeMode,
                  float fadeTime, int duckingCategory);
    int PlayMusicCue(int32_t packedId, Sound3DParams* params, int reverb, float volume, int32_t ownerFlags,
                     int32_t ownerIndex, int segments, int fadeMode, float fadeTime);
    int ReadMusicCheckpoint(const void* block, uint32_t size);

    // --- Character lines and one-shot cues -------------------------------------------------------------------
    int PlayDovraLine(int kind, const Vec4& position);
    void OnVoiceStreamStarted();
    void UpdateListeningGesture();
    void EndListeningGesture();
    void UpdateMineBeep();
    // The beep rhythm for the nearest mine, q = squared distance / squared trigger radius.
    void UpdateMineBeepAt(float q);
    int PlayFireExtinguish(float volume, Sound3DParams& params);
    int PlayOwnedScriptSound(int32_t packedId, int reverb, float volume, Sound3DParams& params, int32_t ownerFlags,
                             int32_t owner, int noTransmission, int noFear2, int voiceOption);

    // --- Actor speech --------------------------------------------------------------------------------------
    int32_t PlayActorSpeech(int32_t owner, const char* cue, int skipRepeat, int reverb, int twoD, int skipNeighbour);
    int32_t GetOwnerCueVoice(const char* cue, int32_t owner);
    int StopOwnerCue(const char* cue, int32_t owner);
    uint32_t FindNearbyCueVoice(const char* cue, const Vec4& position);
    int IsSpeechVoiceStopped(uint32_t handle);
    int StopBreathingIfSpeaking(int32_t owner);
    // 1 while a line of the owner's other than its breathing and foley cues plays.
    int IsOwnerSpeaking(int32_t owner) const;
    void StopSpeechStreams();
    void UpdateSpeechVoices();

    // --- Impacts, scrapes and rolls ---------------------------------------------------------------------------
    // A voice of the collision-sound records of the material pair and contact kind (0 impact, 1 scrape, 2 roll).
    uint32_t PlayCollisionSound(const char* a, const char* b, int kind, Sound3DParams& params, float volume);
    uint32_t PlayImpactSound(const char* a, const char* b, float speed, float mass, const Vec4& position,
                             float* volumeOut = nullptr);
    uint32_t PlayScrapeSound(const char* a, const char* b, float relativeSpeed, const Vec4& position, float mass,
                             float friction);
    uint32_t PlayRollSound(const char* a, const char* b, float mass, const Vec4& position, float angularSpeed,
                           float friction);
    void RegisterBulletPass(int32_t ammunition, const Vec4& point, const Vec4& direction);
    void UpdateImpactVoices();
    void ClearImpactVoices();
    int ImpactVoiceCount() const { return m_impactCount; }
    void SetListenerRegionForTest(int region) { m_listenerRegion = region; }
    const QenBulletPass& BulletPass(int i) const { return m_bulletPasses[i >= 0 && i < kBulletPasses ? i : 0]; }

    // --- Character contacts and surfaces ------------------------------------------------------------------------
    // The bone of the owner's character nearest to a game point (1 without a character).
    int GetNearestBone(int32_t owner, float x, float y, float z);
    // The material name of the bone's surface from the owner's character record; empty when it names none.
    void GetBoneSurfaceName(int32_t owner, int bone, char* text, int size);
    float GetCharacterMass(int32_t owner);
    // Character against character: a kind-1 request of both nearest bones' surfaces (point in physics units, the
    // bodies' linear velocities in metres a second).
    int32_t QueueCharacterImpact(const Vec4& point, int32_t ownerA, const Vec4& velocityA, const Vec4& velocityB,
                                 int32_t ownerB);
    // A moving body against the owner's character's bone, and a ragdoll bone against a content item (the owner
    // -1 refuses both): kind-1 requests, as QueueBodyImpactOf and QueueRagdollImpactOf file them.
    int32_t QueueBodyImpact(const QenCharacterContact& contact, int32_t owner);
    int32_t QueueRagdollImpact(const QenCharacterContact& contact, int32_t owner);

    // --- Combat and environment ------------------------------------------------------------------------------
    void PlaySplash(float speed, float mass, const Vec4& position);
    void UpdateBulletWhizz();
    // An impact set played as the pair (set, surface) at the record; the set's name is remembered for inspection.
    uint32_t PlayImpactSet(const char* set, const char* surface, Sound3DParams& params, float volume);
    uint32_t PlayBulletImpact(int32_t ammunition, const QenBulletHit& hit, int32_t actor, const Vec4& position);
    uint32_t PlayBulletHit(const QenBulletHit& hit);
    uint32_t PlayBulletWaterImpact(const Vec4& velocity, const Vec4& position);
    void UpdateFires();
    void UpdateWaterSheets();
    void UpdateWaterRagdolls();
    // The 3D fear sound at the middle of a fear source's two points; 1 when a voice started.
    int PlayFearSource(const Vec4& a, const Vec4& b);
    void UpdateFearAmbience();
    void ClearFearSounds();
    const char* LastImpactSet() const { return m_lastImpactSet; }
    float FearAmbienceLevel() const { return m_fearAmbience; }
    uint32_t FearAmbientVoice() const { return m_fearAmbientVoice; }
    int FearSoundCount() const { return m_fearSourceCount; }
    int32_t LastRagdollOwner() const { return m_lastRagdollOwner; }
    const char* LastWhizz() const { return m_lastWhizz; }
    const char* LastSplash() const { return m_lastSplash; }
    float LastSplashVolume() const { return m_lastSplashVolume; }

    // --- Electric arcs ---------------------------------------------------------------------------------------
    void StartArcHum(int32_t key, const Vec4& position);
    void StopArcHum(int32_t key);
    void TouchWaterArc(int32_t key, const Vec4& position);
    // A water arc's bolt: the crackle's start sound of the "Lights" group, once, at the position; its voice (0 none).
    uint32_t PlayLightSound(int32_t bolt, const Vec4& position);
    void UpdateArcSounds();
    void ClearArcSounds();
    uint32_t StartArcSound(int32_t packedId, float volume, Sound3DParams& params);
    int ArcHumCount() const { return m_arcHumCount; }
    const QenArcHum& ArcHum(int i) const { return m_arcHums[i >= 0 && i < kArcEntries ? i : 0]; }
    int ArcCrackleCount() const { return m_crackleCount; }
    const QenArcCrackle& ArcCrackle(int i) const { return m_crackles[i >= 0 && i < kArcEntries ? i : 0]; }

    // --- Condition vocals and foley ----------------------------------------------------------------------------
    void PlayInjurySound(int32_t actor, float change, float after);
    // Whether the owner's sound bone lies below the water surface.
    int IsOwnerUnderWater(int32_t owner);
    // Lists the owner as under water (test: only when its sound bone is below the surface) and stops its breathing.
    void MarkUnderWater(int32_t owner, int test);
    void StopPlayerDrowning();
    void UpdateUnderWaterOwners();
    void UpdateBreathing();
    // Breathing profile 0..2 of the map's sound settings {e, g, h, l}, scaled when its selector is negative; 0
    // outside the profiles.
    int BreathingProfile(int profile, float out[4]) const;
    int UnderWaterOwnerCount() const { return m_underWaterCount; }
    // The last condition vocal asked for by the under-water pass and the breathing, and how many were asked for.
    const char* LastVocal() const { return m_lastVocal; }
    int VocalCount() const { return m_vocalCount; }
    const char* LastInjuryLine() const { return m_lastInjuryLine; }
    void PlayFoley(int32_t code, int32_t repeat, int32_t owner, CharacterController* character, const void* hitObject,
                   uint8_t hitFlag);
    void PlayFootstep(int32_t code, int32_t repeat, int32_t owner, CharacterController* character,
                      const void* hitObject, bool sneaking);
    // The climbing (landing) cue for what the hand probe touched (a content item, or null); null: silent.
    static const char* ClimbSurfaceCue(const void* hitObject, bool landing);
    void PlayReloadCue(int32_t owner, CharacterController* character);
    // A bank voice of the owner's line for cue (its radii and volume; without one the water-sounds bank's step at
    // the given radii and volume) at a point, after the 3D rules (mode 1: the player's, played whatever they say),
    // registered as the owner's speech. Swimming noise also tells the AI and keeps the line's own volume.
    uint32_t PlayOwnerBankCue(int32_t owner, const char* cue, const Vec4& at, float inner, float outer, float volume,
                              int mode, bool fromSwimming);
    const char* LastStepSurface() const { return m_lastStepSurface; }
    const char* LastStepShoes() const { return m_lastStepShoes; }
    int StepCount() const { return m_stepCount; }
    int PlayerStepCount() const { return m_playerStepCount; }
    void ResetStepCounts() { m_stepCount = m_playerStepCount = 0; }
    // The last step's kind: 0 a surface impact, 1 shallow water, 2 deep water; -1 before the first.
    int LastStepKind() const { return m_lastStepKind; }
    int32_t MaskState() const { return m_maskState; }
    // The last cue the foley handler spoke (a speech cue, a swimming noise or a reload cue); null before the first.
    const char* LastFoleyCue() const { return m_lastFoleyCue; }
    void ClearLastFoleyCue() { m_lastFoleyCue = nullptr; }

    // --- Fire and water emitter registries -------------------------------------------------------------------
    void AddFireEmitter(int32_t key, float sizeA, float sizeB, int floating, float x, float y, float z, float w);
    void RemoveFireEmitter(int32_t key);
    void QueueFireFlag(int32_t key, int silenced);
    void QueueFireMove(int32_t key, float radius, float x, float y, float z, float w);
    void CollectActiveEmitters();
    // An editor's stopped sequence: the 12 sequence sound slots, the voice-stream slots its keys' lines play in.
    void StopSequenceSounds() { StopAllVoiceStreams(); }
    int FireEmitterCount() const { return m_fireCount; }
    const QenFireEmitter& FireEmitter(int i) const { return m_fires[i >= 0 && i < kFireEmitters ? i : 0]; }
    int PendingFireFlagCount() const { return m_fireFlagCount; }
    int PendingFireMoveCount() const { return m_fireMoveCount; }
    const QenFireMove& PendingFireMove(int i) const { return m_fireMoves[i >= 0 && i < kFireQueue ? i : 0]; }
    int WaterEmitterCount() const { return m_waterEmitterCount; }
    const QenWaterEmitter& WaterEmitter(int i) const { return m_waterEmitters[i >= 0 && i < kWaterEmitters ? i : 0]; }

    // --- Machinery sounds -------------------------------------------------------------------------------------
    // The three calls may come from any thread: they are queued and applied at the start of the next update.
    // StartMachinerySound answers -1 for a record without all three sounds (or a full queue), else 0.
    int StartMachinerySound(int record);
    void MoveMachinerySound(int record, const Vec4& position);
    void StopMachinerySound(int record);
    void UpdateMachinerySounds();
    int MachineryCount() const { return m_machineryCount; }
    const QenMachinery& Machinery(int i) const { return m_machinery[i >= 0 && i < kMachinery ? i : 0]; }

    // --- Particle-system sounds -------------------------------------------------------------------------------
    // item: the position in the region's particle-system list (region -1 the map-wide one).
    void AddParticleSystemSound(int item, int region);
    void SetParticleSystemSoundOn(int instance, int on);
    void RemoveParticleSystemSound(int item, int region);
    void UpdateParticleSystemSounds();
    int ParticleEmitterCount() const { return m_particleCount; }
    const QenParticleEmitter& ParticleEmitter(int i) const {
        return m_particles[i >= 0 && i < kParticleEmitters ? i : 0];
    }

    // --- Robot antagonist sounds --------------------------------------------------------------------------------
    void PlayPyraMachineGun(const Vec4& position);
    void PlayPyraCannon(int fire, const Vec4& position);
    void PlayPyraScan(int state);
    void PlayPyraStun(int which, const Vec4& position);
    void PlayPyraMechanism(int index, const Vec4& position);
    void PlayPyraFuelCell(int exposed, const Vec4& position);
    void PlayPyraPartBroken(int part);
    void PlayPyraPartMove(int part, int alternative, const Vec4& position);
    void PlayPyraBodyMove(int part, int moving, const Vec4& position);
    void PlayPyraBodyMoveD(int moving, const Vec4& position);
    void UpdatePyraSounds();
    const QenPyraVoices& PyraVoices() const { return m_pyra; }
    // Starters refused for a part or mechanism number outside the tables.
    int PyraRefusals() const { return m_pyraRefusals; }

    // --- Water ambience ---------------------------------------------------------------------------------------
    void UpdateWaterAmbience();
    void UpdateSectorVoices(int variant, QenWaterSector& sector, float strength, float level, float minDistance,
                            float intensity, int loop, float pitch, int keep, const Vec4& position);
    void UpdateWaterSpills();
    void AddSpill(int32_t edgeKey, int32_t destination, int32_t source, const Vec4& position);
    void FadeSpills(int32_t source);
    void CheckSpillAtEdge(int edge, int32_t source);
    void SetWaterSoundSettings(const QenWaterSoundSettings& s) { m_waterSettings = s; m_waterSettingsSet = 1; }
    const QenWaterSoundSettings& WaterSoundSettings() const { return m_waterSettings; }
    const QenWaterSector& WaterSector(int i) const { return m_sectors[i >= 0 && i < kWaterSectors ? i : 0]; }
    int SpillCount() const { return m_spillCount; }
    const QenWaterSpill& Spill(int i) const { return m_spills[i >= 0 && i < kWaterSpills ? i : 0]; }
    const float* UnderWaterLevels() const { return m_underWaterLevels; }
    const uint32_t* UnderWaterVoices() const { return m_underWaterVoices; }
    float SprayLevel() const { return m_sprayLevel; }
    float HeartbeatTarget() const { return m_heartTarget; }
    int WaterSoundsResolved() const { return m_waterResolved; }
    void UpdateAreaEmitters() override { ZWSoundSystem::UpdateAreaEmitters(); }
    // An emitter flagged 0x10 sounds only under water, one flagged 0x08 only above it.
    int IsAreaEmitterExcluded(uint32_t flags) override {
        return ((flags & kRegionSoundUnderWater) && !m_underWater) || ((flags & kRegionSoundAboveWater) && m_underWater);
    }

    // --- The names other subsystems give some of these operations ------------------------------------------
    int PlayStream(int32_t packedId, SequenceCompletionFn finish, int* slot, int32_t ownerKey, Sound3DParams* params,
                   int reverb, float volume, int32_t ownerFlags, int32_t ownerIndex, int noTransmission, int noFear2,
                   int pitch) {
        return PlayVoiceStream(packedId, finish, slot, ownerKey, params, reverb, volume, ownerFlags, ownerIndex,
                               noTransmission, noFear2, pitch);
    }
    int PlaySound3D(int32_t packedId, int reverb, float volume, Sound3DParams& params, int32_t ownerFlags,
                    int32_t owner, int noTransmission, int noFear2, int voiceOption) {
        return PlayOwnedScriptSound(packedId, reverb, volume, params, ownerFlags, owner, noTransmission, noFear2,
                                    voiceOption);
    }
    float GetZoneVolume() { return GetAreaZoneScale(); }
    int PlayExtinguishSound(float volume, Sound3DParams& params) { return PlayFireExtinguish(volume, params); }
    void AddParticleSound(int item, int region) { AddParticleSystemSound(item, region); }
    void RemoveParticleSound(int item, int region) { RemoveParticleSystemSound(item, region); }
    void SetParticleSoundOn(int instance, int on) { SetParticleSystemSoundOn(instance, on); }
    int StartLinkSound(int record) { return StartMachinerySound(record); }
    void MoveLinkSound(int record, const Vec4& position) { MoveMachinerySound(record, position); }
    void StopLinkSound(int record) { StopMachinerySound(record); }
    void AddFireSound(int32_t key, float a, float b, int floating, float x, float y, float z, float w) {
        AddFireEmitter(key, a, b, floating, x, y, z, w);
    }
    void RemoveFireSound(int32_t key) { RemoveFireEmitter(key); }
    void SetFireSoundSilent(int32_t key, int silenced) { QueueFireFlag(key, silenced); }
    void SetFireSoundLevel(int32_t key, float radius, float x, float y, float z, float w) {
        QueueFireMove(key, radius, x, y, z, w);
    }

    // --- Inspection (console, tests) -----------------------------------------------------------------------
    float HeartLevel() const { return m_heartLevel; }
    int UnderWater() const { return m_underWater; }
    void SetUnderWater(int v) { m_underWater = v; }
    int32_t PlayerObjectIndex() const { return m_playerObject; }
    void SetPlayerObjectForTest(int32_t owner) { m_playerObject = owner; }
    int32_t PlayerSpeakerIndex() const { return m_playerSpeaker; }
    int32_t WaterSoundsBank() const { return m_waterBank; }
    int ListeningState() const { return m_listeningState; }
    int SpeechVoiceCount() const { return m_speechVoiceCount; }
    const QenSpeechVoice& SpeechVoice(int i) const { return m_speechVoices[i >= 0 && i < kSpeechVoices ? i : 0]; }
    int TrackedValueCount() const { return m_trackedCount; }
    const QenTrackedValue& TrackedValue(int i) const { return m_tracked[i >= 0 && i < kTrackedValues ? i : 0]; }
    int BreathingTimerCount() const { return m_timerCount; }
    const QenBreathingTimer& BreathingTimer(int i) const { return m_timers[i >= 0 && i < kBreathingTimers ? i : 0]; }
    void AddUnderWaterOwner(int32_t owner);
    float LastFillFraction() const { return m_lastFill; }
    int32_t DialogueVoice() const { return m_dialogueVoice; }
    void SetDeathLineLock(int v) { m_deathLineLock = v; }
    float NextBeepTime() const { return m_nextBeep; }
    const uint32_t* MineBeepVoices() const { return m_beepVoices; }
    // The last reverb block sent: a leading 0, the twelve I3DL2 values, enabled, wet and dry; and the sends.
    const float* SentReverbBlock() const { return m_reverb; }
    int ReverbSends() const { return m_reverbSends; }

protected:
    // The owner's character: the player's for the player object index, else the actor of that id with a controller
    // and a character; null when it does not resolve.
    CharacterController* OwnerCharacter(int32_t owner, CActor** actor = nullptr);
    int OwnerPosition(int32_t ownerFlags, int32_t owner, Sound3DParams* params);
    int CueVoiceStopped(const QenSpeechVoice& v) const;
    void RemoveSpeechVoice(int i);
    void SendReverbBlock(const float block[17]);
    void ResolvePlayerIndices();
    void ClearWaterSounds();
    int StartBeep(int which);
    void FreeScriptSlot(int slot);
    // "Sound: region music" once the region music has taken over from override music.
    void ReportMusicReturn();
    int MusicParams(Sound3DParams* params);
    int TakeOverrideSlot(uint32_t handle, int ducking, int target, int32_t ownerFlags, int32_t ownerIndex, int segments,
                         int fadeMode, float fadeTime);
    // A positional bank voice of a packed id at the record, after the game's 3D rules; 0 when not audible, the
    // group's bank is not loaded or the engine refuses. Registered for ducking (volumeCategory) and subtitles.
    uint32_t StartWorldVoice(int32_t packedId, float volume, Sound3DParams& params, int volumeCategory, int pitch,
                             int32_t* kind = nullptr);
    void ClearWorldEmitters();
    void ResetWaterSectors();
    void ApplyMachineryCalls();
    int StartMachineryVoice(QenMachinery& m, int32_t sound, int queued);
    int ParticleDistances(const ZWParticleSystemInstance& p, const ZWParticleSoundDef& def, float* nearDistance,
                          float* farDistance);
    int StartParticleVoice(QenParticleEmitter& e, const ZWParticleSystemInstance& p, const ZWParticleSoundDef& def,
                           int32_t sound);
    int PyraGroup();
    uint32_t StartPyraVoice(const char* name, const Vec4& position, float nearDistance, float farDistance, int noise);
    void PyraBodySequence(uint32_t& voice, int32_t& state, Vec4& stored, int moving, const Vec4& position,
                          const char* const names[3], float nearDistance, float farDistance);
    void PyraVolumeRule(uint32_t& voice);
    int ResolveWaterSounds();
    uint32_t StartWaterVoice(int cue, float volume, const Sound3DParams* params, int pitch, int loop);
    void StopSectorVoices(QenWaterSector& s, int variant);
    void UnderWaterSteps(int region, float surface, const Vec4& listener);
    const char* BulletSet(int32_t ammunition) const;
    int BulletRecord(int32_t actor, Sound3DParams& p, uint32_t* voice);
    const char* BulletHitSurface(const QenBulletHit& hit, const Vec4& at, char* text, int size);
    void ApplyFireQueues();

    // Impacts (the bullet passes under lock 6), splashes and arcs (lock 1).
    uint32_t m_impactVoices[kImpactVoices] = {};
    int32_t m_impactCount = 0;
    QenBulletPass m_bulletPasses[kBulletPasses] = {};
    const char* m_lastWhizz = nullptr;
    const char* m_lastSplash = nullptr;
    float m_lastSplashVolume = 0.0f;
    const char* m_lastImpactSet = nullptr;
    QenFearSound m_fearSources[kFearSounds] = {};
    int32_t m_fearSourceCount = 0;
    uint32_t m_fearAmbientVoice = 0;
    int32_t m_lastRagdollOwner = -1;
    QenArcHum m_arcHums[kArcEntries] = {};
    int32_t m_arcHumCount = 0;
    QenArcCrackle m_crackles[kArcEntries] = {};
    int32_t m_crackleCount = 0;
    float m_arcCategoryVolume = -1.0f;
    const char* m_lastInjuryLine = nullptr;
    const char* m_lastVocal = nullptr;
    int m_vocalCount = 0;
    const char* m_lastStepSurface = nullptr;
    const char* m_lastStepShoes = nullptr;
    int32_t m_stepCount = 0;
    int32_t m_playerStepCount = 0;
    int32_t m_lastStepKind = -1;
    int32_t m_maskState = 0;  // the player's breathing mask: 0 off, 1 slow, 2 fast
    uint32_t m_playerStepVoices[2] = {};
    const char* m_lastFoleyCue = nullptr;
    float m_lastFill = 0.0f;
    int32_t m_waterBank = 0;
    int32_t m_waterGroup = -1;
    int32_t m_waterResolved = 0;
    int32_t m_waterCues[kWaterCueIds] = {};
    uint32_t m_underWaterVoices[2] = {};
    float m_underWaterLevels[3] = {};
    uint32_t m_sprayVoice = 0;
    float m_sprayLevel = 0.0f;
    QenTrackedValue m_tracked[kTrackedValues] = {};
    int32_t m_trackedCount = 0;
    int32_t m_underWater = 0;
    int32_t m_underWaterOwners[kUnderWaterOwners] = {};
    int32_t m_underWaterCount = 0;
    QenBreathingTimer m_timers[kBreathingTimers] = {};
    int32_t m_timerCount = 0;
    QenSpeechVoice m_speechVoices[kSpeechVoices] = {};
    int32_t m_speechVoiceCount = 0;
    int32_t m_playerObject = -1;
    float m_heartLevel = 0.0f;
    int32_t m_previousPlayerState = kNoPlayerState;
    float m_fearAmbience = 0.0f;
    int32_t m_foleyCues[kFoleyCues] = {};
    CriticalSection m_locks[6];
    uint32_t m_dovraVoice = 0;
    uint32_t m_beepVoices[2] = {};
    float m_nextBeep = -1.0f;
    int32_t m_deathLineLock = 0;
    int32_t m_playerSpeaker = -1;
    int32_t m_listeningState = 0;
    int32_t m_savedPauseState = 4;
    int32_t m_dialogueVoice = -1;
    int32_t m_dialogueDone = 0;
    int32_t m_lastDamageLevel = -1;
    // The speech-line choice's scratch: running weights and line numbers, 256 entries from the level set-up.
    int64_t* m_lineTotals = nullptr;
    int32_t* m_lineNumbers = nullptr;
    int32_t m_lineScratch = 0;
    int32_t m_reverbSends = 0;
    int32_t m_lastMusicState = 0;
    // Fire and water emitters (locks 4 and 5; the water emitters under the map's content readers).
    QenFireEmitter m_fires[kFireEmitters] = {};
    int32_t m_fireCount = 0;
    QenFireFlagChange m_fireFlags[kFireQueue] = {};
    int32_t m_fireFlagCount = 0;
    QenFireMove m_fireMoves[kFireQueue] = {};
    int32_t m_fireMoveCount = 0;
    QenWaterEmitter m_waterEmitters[kWaterEmitters] = {};
    int32_t m_waterEmitterCount = 0;
    // Machinery and the calls queued for it.
    QenMachinery m_machinery[kMachinery] = {};
    int32_t m_machineryCount = 0;
    CriticalSection m_machineryCallLock;
    QenMachineryCall m_machineryCalls[kMachineryCalls] = {};
    int32_t m_machineryCallCount = 0;
    // Particle-system emitters (lock 3).
    QenParticleEmitter m_particles[kParticleEmitters] = {};
    int32_t m_particleCount = 0;
    // The antagonist's voices (lock 2).
    QenPyraVoices m_pyra = {};
    int32_t m_pyraRefusals = 0;
    // The water ambience.
    QenWaterSector m_sectors[kWaterSectors] = {};
    QenWaterSpill m_spills[kWaterSpills] = {};
    int32_t m_spillCount = 0;
    QenWaterSoundSettings m_waterSettings = {};
    int32_t m_waterSettingsSet = 0;
    int32_t m_sectorIndex = -1;
    int32_t m_ambienceVoicesStarted = 0;
    float m_heartTarget = 0.0f;
};

// Told the name of each step of UpdatePlayerSounds as it begins (null: nothing told).
using PlayerSoundsTraceFn = void (*)(const char* step);
extern PlayerSoundsTraceFn PlayerSoundsTrace;

// The one instance (the same object as SoundSystem()).
QenSoundSystem& GameSoundSystem();

// The checkpoint section of the sound: written from the game's music state, checked by ReadMusicCheckpoint's rules
// and applied through it.
void RegisterSoundCheckpointSection();
