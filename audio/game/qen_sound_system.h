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
};

class QenSoundSystem : public ZWSoundSystem {
public:
    QenSoundSystem();
    ~QenSoundSystem() override = default;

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
    void OnLevelLoaded() override;
    void SetSpeechPaused(int pause) override;
    void OnUpdateBegin() override {}
    void ShowSoundSource(const Vec4&, float, float, float) override {}
    void Compute3DParams(Sound3DParams& p, int* changed, int* culled, int mode, int nearShift, float* floatOut,
                         int noOcclusion) override;
    void UpdateAreaEmitters() override { ZWSoundSystem::UpdateAreaEmitters(); }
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
    void StopSpeechStreams();
    void UpdateSpeechVoices();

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

    // --- Inspection (console, tests) -----------------------------------------------------------------------
    float HeartLevel() const { return m_heartLevel; }
    int UnderWater() const { return m_underWater; }
    void SetUnderWater(int v) { m_underWater = v; }
    int32_t PlayerObjectIndex() const { return m_playerObject; }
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
};

// The one instance (the same object as SoundSystem()).
QenSoundSystem& GameSoundSystem();

// The checkpoint section of the sound: written from the game's music state, checked by ReadMusicCheckpoint's rules
// and applied through it.
void RegisterSoundCheckpointSection();
