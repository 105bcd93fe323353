#pragma once
// The sound-system interface: the layer between the game and the engine sound layer. It turns the
// map's sound data into engine voices and streams: cues of the cue table, interface (2D) voices,
// four volume categories, the map's ducking categories, subtitles, script sounds with their 3D
// parameters and occlusion through the map, voice streams with owners, named sounds, music with
// segments and crossfades, and the ambient sounds of map areas and emitters. One static instance
// (SoundSystem()) binds to the loaded map with Init and runs Update once per game update.
//
// All calls come from the main thread. Locks nest: the general lock, then the stream lock or one
// list lock; the per-frame steps only try their locks and skip the frame when one is busy.
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/random.h"
#include "app/core/sync.h"
#include "audio/engine/audio_engine.h"
#include "audio/soundsystem/sound_map_view.h"

class ZWMap;
struct ZWCameraView;
struct SoundPathQuery;

constexpr int kSoundCategories = 4;
constexpr int kSoundCategoryAlways = 4;
constexpr int kInterfaceVoiceSlots = 32;
constexpr int kMaxCueInstances = 32;
constexpr int kMaxSubtitles = 16;
constexpr int kMaxNamedSounds = 64;
constexpr int kMaxDuckingEntries = 16;
constexpr int kVoiceStreamSlots = 12;
constexpr int kScriptSoundSlots = 64;
constexpr int kNamedSoundChars = 32;
constexpr int kMusicNameChars = 128;
constexpr int kMaxEmitterRegionWalk = 5;

enum ZWSoundState : int32_t { kSoundIdle = 0, kSoundRunning = 1, kSoundPaused = 2, kSoundSuspended = 3 };

// Fixed stream ids of streams that come from no sound of the map.
constexpr int32_t kScriptVoiceStreamId = int32_t(0xFFFF0001u);
constexpr int32_t kPathMusicStreamId = int32_t(0xFFFF0002u);
constexpr int32_t kPauseMusicStreamId = int32_t(0xFFFF0003u);

// Interface voice slot flags.
constexpr uint32_t kInterfaceVoiceInterface = 0x1, kInterfaceVoicePlain = 0x2, kInterfaceVoiceSpeech = 0x4;
struct ZWInterfaceVoice {
    uint32_t handle;
    uint32_t flags;
    float volume;
};

// Cue instance flags.
constexpr uint32_t kCuePositional = 0x1, kCueStream = 0x2, kCueSpeech = 0x4, kCueNoFear2 = 0x8;
struct ZWCueInstance {
    int32_t cue;
    uint32_t handle;     // 0 while a repeat delay runs
    float repeatDelay;   // after the sound ended: the game time at which the delay expires
    uint32_t flags;
    float volume;
};

struct ZWDuckingEntry {
    uint32_t handle;
    int32_t category;
    int32_t priority;  // (ducking priority x 2) | stream flag
    uint32_t packed;   // (volume x 100) << 4 | volume category
};

// Subtitle modes: none listed, dialogue only, every sound.
constexpr int kSubtitleModeOff = 0, kSubtitleModeDialogue = 1, kSubtitleModeAll = 2;
// Subtitle entry flags.
constexpr uint32_t kSubtitleStream = 0x1, kSubtitleReverb = 0x2, kSubtitlePositional = 0x4, kSubtitleMusic = 0x8,
                   kSubtitleDialogue = 0x10, kSubtitlePlaceholder = 0x20;
struct ZWSubtitleEntry {
    uint32_t key;  // the handle, or the packed sound id of a placeholder
    uint32_t flags;
    const char* name;
    float endTime;  // 0 while playing
    float volume;
    int32_t speaker;
};

// Named sound flags.
constexpr uint32_t kNamedVoiceStream = 0x1, kNamedScriptSound = 0x2, kNamedMusic = 0x4, kNamedPlaceholder = 0x8;
struct ZWNamedSound {
    int32_t slotOrKey;
    uint32_t handle;
    uint32_t flags;
    char name[kNamedSoundChars];
};

// Voice-stream slot flags.
constexpr uint32_t kSlotActive = 0x1, kSlotSpeech = 0x2, kSlotMusic = 0x4, kSlotPaused = 0x8,
                   kSlotNoTransmission = 0x10, kSlotNoFear2 = 0x20;
struct ZWVoiceStreamSlot {
    uint32_t flags;
    float volume;
    int32_t ownerFlags;
    int32_t ownerIndex;
    uint32_t handle;
    int32_t ownerKey;
};

// Script sound flags.
constexpr uint32_t kScriptPlain = 0x1, kScriptSpeech = 0x2, kScriptNoTransmission = 0x4, kScriptNoFear2 = 0x8;
struct ZWScriptSound {
    int32_t handle;  // 0 free, -1 reserved while starting
    float volume;
    int32_t ownerFlags;
    int32_t ownerIndex;
    uint32_t flags;
};

// Music fade modes.
constexpr int32_t kFadeOutThenIn = 1, kFadeInOnly = 4, kFadeOutAndStop = 8, kFadeWaitForEnd = 255;
struct ZWMusicFields {
    int32_t state;      // 0 none, 1 region music, 2 override music
    int32_t nextState;
    int32_t slotA, slotB;
    float threat;
    float threatAtStart;
    int32_t changed;
    float overrideVolume;
    int32_t overrideSegments;
    int32_t overrideSlot;
    char name[kMusicNameChars];
    float fadeStart;  // real time, -1 not started
    float fadeTime;   // -1 no fade scheduled
    int32_t fadeMode;
    int32_t fadeTarget;  // 0 slot A, 1 slot B
};

// The fade state beside each ducking category of the map.
struct ZWDuckingFade {
    float from, to, current, start, duration;
};

// Region sounds and area ambient records (the map holds none yet; tests and later data fill them).
constexpr uint32_t kRegionSoundStream = 0x1, kRegionSoundNoReverb = 0x2, kRegionSoundAboveWater = 0x08,
                   kRegionSoundUnderWater = 0x10, kRegionSoundFlag20 = 0x20, kRegionSoundListedRects = 0x40;
struct ZWRegionSound {
    uint32_t regionKey;  // id of the largest rectangle of its region
    int32_t soundId;
    uint32_t flags;
    float volume;
    float repeatDelay;
    KLTArrayOf<int32_t> rects;
    uint32_t handle;
    float nextStart;  // game time, -1 none
};
constexpr uint32_t kAmbientStream = 0x1, kAmbientReverb = 0x2;
struct ZWAreaAmbient {
    int32_t area;
    int32_t soundId;
    uint32_t flags;
    float volume;
    float repeatDelay;
    uint32_t handle;
    float nextStart;
    KLTArrayOf<int32_t> excluded;
};

// Emitter flags.
constexpr uint32_t kEmitterAlways = 0x1, kEmitterOneShot = 0x2, kEmitterRepeat = 0x4, kEmitterStream = 0x8,
                   kEmitterNoReverb = 0x10, kEmitterNoFear2 = 0x20, kEmitterPitch = 0x40, kEmitterStopWhenSet = 0x80,
                   kEmitterStopWhenClear = 0x100;
struct ZWEmitterState {
    uint32_t handle;
    float lastStart;  // game time, 0 never
    uint32_t effectFlags;
    int32_t side;  // the side of the listener's right it was last reported on: 1 right, -1 left, 0 none yet
};

class ZWSoundSystem {
public:
    ZWSoundSystem();
    virtual ~ZWSoundSystem() = default;
    ZWSoundSystem(const ZWSoundSystem&) = delete;
    ZWSoundSystem& operator=(const ZWSoundSystem&) = delete;

    // --- The 17 virtual operations, in slot order --------------------------------------------------------
    virtual void ResetLevelSounds() {}
    virtual float GetCategoryVolume(int category);
    virtual void UpdateEnvironmentReverb(int /*rect*/) {}
    virtual void UpdateThreatLevel() {}
    virtual void GetVoiceStreamPosition(int /*slotMinus1*/, int* /*moved*/, Sound3DParams* /*params*/) {}
    virtual void GetScriptSoundPosition(int /*slot*/, int* /*found*/, Sound3DParams* /*params*/) {}
    virtual void PropagateNoise(float /*x*/, float /*y*/, float /*z*/, float /*w*/, float /*radius*/, int32_t /*desc*/,
                                int32_t /*source*/) {}
    virtual int GetNoiseEventDesc(int32_t /*kind*/) { return 0; }
    virtual void UpdatePlayerSounds() {}
    // The game's own lines of "qenta.soundinfo", after the system's.
    virtual void PrintGameSoundInfo() {}
    virtual void OnLevelLoaded() {}
    virtual void SetSpeechPaused(int /*pause*/) {}
    virtual void OnUpdateBegin() {}
    virtual void ShowSoundSource(const Vec4& /*position*/, float /*level*/, float /*nearDistance*/, float /*farDistance*/) {}
    virtual void Compute3DParams(Sound3DParams& p, int* changed, int* culled, int mode, int nearShift, float* floatOut,
                                 int noOcclusion);
    virtual void UpdateAreaEmitters();
    // 1 when a region sound of these flags may not sound now (the game's water rule); the base excludes none.
    virtual int IsAreaEmitterExcluded(uint32_t /*flags*/) { return 0; }
    virtual void UnloadGlobalBanks() {}
    virtual void LoadGlobalBanks() {}

    // --- Interface, state and categories ---------------------------------------------------------------
    void Init(ZWMap* map);
    // Lets go of the map (state idle) and leaves every sound to the engine.
    void Detach() {
        m_map = nullptr;
        m_state = m_previousState = kSoundIdle;
    }
    // listener null keeps the previous listener.
    void Update(const ZWCameraView* listener, int newLevel, int suspended, int musicPause);
    void Pause();
    void Resume();
    void ResetLevel();
    void PauseCueStreams(int pause);
    void PauseMusicStreams(int pause);
    void PauseAreaEmitterStreams(int pause);
    void PauseAreaAmbientStreams(int pause);
    void UpdateListener(const ZWCameraView& camera);
    // The area's placed sounds changed: their voices stop and the states follow the records anew.
    void RefreshEmitterStates() {
        m_emitterArea = -1;
        SyncEmitterStates();
    }

    void SetCategoryVolume(int category, float v);
    float GetPlainCategoryVolume(int category) const;
    // The factor a category's stored level is heard at (1 outside the four).
    static float CategoryScale(int category);
    void ResetCategoryVolumes();
    void SetCategoryChanged(int category);
    int IsCategoryChanged(int category) const;
    void SetMusicTargetVolume(float v) { m_musicTargetVolume = v; }
    void SetState(int state);
    int GetState() const { return m_state; }
    int IsSuspended() const { return m_state == kSoundSuspended; }
    const char* SetPauseMusicName(const char* text);
    void SetSubtitleMode(int mode) { m_subtitleMode = mode; }
    int GetSubtitleMode() const { return m_subtitleMode; }
    void ClearSubtitleMode() { m_subtitleMode = 0; }
    void CycleSubtitleMode() { m_subtitleMode = m_subtitleMode >= 7 ? 0 : m_subtitleMode + 1; }
    void SetInterfaceBank(int32_t bank) { m_interfaceBank = bank; }
    int32_t GetInterfaceBank() const { return m_interfaceBank; }
    void SetForcedDuckingCategory(int category) { m_forcedDucking = category; }
    void RequestMusicStop() { m_musicStopRequest = 1; }
    float GetRealTime() const;
    float GetGameTime() const;
    int EnterGeneralLock();
    int LeaveGeneralLock();
    int TryEnterGeneralLock();
    int EnterDuckingLock();
    int LeaveDuckingLock();
    int EnterScriptSoundLock();
    int LeaveScriptSoundLock();
    int IsOwnerCurrent(int32_t owner) const { return owner == 0 || owner == m_currentOwner; }

    // --- Cues, interface voices, ducking and subtitles -------------------------------------------------
    // A voice or stream handle, 0 when nothing started, the running instance's handle, or -1 while the
    // cue's repeat delay runs.
    int32_t PlayCue(const char* name, int positional, int reverb, Sound3DParams* params, float volume, int pitch,
                    int skip3D, int skipNearby, int noFear2);
    int StopCue(const char* name);
    void StopCueInstance(uint32_t handle);
    // 1 while a cue instance holds the handle (its voice plays), else 0.
    int IsCueInstancePlaying(uint32_t handle);
    // The running instances of a named cue (0 for a name the cue table lacks).
    int CountCueInstances(const char* name);
    // 1 and the entry chosen by weight; 0 for a missing cue or one without entries.
    int ChooseCueEntry(const char* name, ZWCueEntry* out);
    void MoveCueInstance(uint32_t handle, const Vec3& position);
    void ReleaseCueInstance(uint32_t handle, float volume);
    // A running instance's volume (before its category's); 0 when no instance has the handle.
    int SetCueInstanceVolume(uint32_t handle, float volume);
    uint32_t PlaySound2D(int32_t bank, int32_t sound, int interfaceFlag, float volume);
    uint32_t PlayCue2D(float volume, int32_t packedId, int reverb);
    void StopSound2D(uint32_t handle);
    int SetInterfaceVoiceVolume(uint32_t handle, float v, int trueVolume);
    float GetInterfaceVoiceVolume(uint32_t handle) const;
    int IsInterfaceVoiceStopped(uint32_t handle) const;
    void AddDuckingEntry(int category, int stream, uint32_t handle, float volume, int volumeCategory);
    int FindVoiceDuckingCategory(int32_t packedId) const;
    int FindStreamDuckingCategory(int32_t packedId) const;
    int FindDuckingCategory(const char* name) const;
    int IsSoundWithoutAudio(int32_t packedId, int second) const;
    void AddSubtitle(uint32_t key, uint32_t flags, const char* name, float volume, int32_t speaker);
    void RemoveSubtitle(uint32_t key, int stream);
    int IsSubtitleListed(uint32_t key, int stream, int placeholder);
    int GetNumSubtitles() const;
    // Null in mode 0, for an invalid entry or speaker -1; the name lives until the next call.
    const char* GetSubtitleSpeaker(int entry);
    void GetSubtitleName(int entry, char* out, uint32_t size);
    float GetSubtitleProgress(int entry);
    int FindPlayerSpeaker();
    int IsPlayerSpeaking();
    void UpdateCueInstances();
    void UpdateSubtitles();
    void RefreshInterfaceVoices();
    void UpdateDucking();

    // --- Script sounds and 3D ---------------------------------------------------------------------------
    // The slot (0..63), -1 when nothing plays, -2 when the sound is out of range.
    int PlayScriptSound3D(int32_t packedId, int reverb, float volume, Sound3DParams& params);
    void StopScriptSound(int slot);
    int SetScriptSoundVolume(int slot, float v, int trueVolume);
    float GetScriptSoundVolume(int slot);
    int GetScriptSound3D(Sound3DParams* out, int slot);
    int IsScriptSoundStopped(int slot);
    uint32_t GetScriptSoundHandle(int slot) const;
    int UpdateScriptSound3D(int slot, Sound3DParams p);
    void RefreshScriptSounds();

    // --- Occlusion --------------------------------------------------------------------------------------
    // values: high-shelf corner, low-shelf corner, high-shelf gain, low-shelf gain (in and out).
    int OccludeSameRegion(float values[4], float range, int* changed, int listenerRegion, const Vec3& source);
    int OccludeAcrossRegions(float values[4], float range, int* changed, int listenerRegion, const Vec3& source);
    int EvaluateObstacles(float range, float out[4], const SoundPathQuery& query, const Vec3& source);

    // --- Ambient sounds of areas and emitters ----------------------------------------------------------
    void UpdateAreaAmbience();
    void UpdateMapEmitters(int listenerRegion);
    void StopAreaEmitterStreams();
    void StopAreaAmbientStreams();
    KLTArrayOf<ZWRegionSound>& RegionSounds() { return m_regionSounds; }
    KLTArrayOf<ZWAreaAmbient>& AreaAmbience() { return m_areaAmbience; }
    const ZWEmitterState* GetEmitterState(int emitter) const { return m_emitterStates.At(emitter); }

    // --- Voice streams and named sounds ---------------------------------------------------------------
    int PlayStreamInSlot(int32_t packedId, int* slot, int32_t ownerKey, Sound3DParams* params, float volume, int reverb,
                         int noTransmission, int noFear2);
    int StopVoiceStream(int slot);
    void StopAllVoiceStreams();
    void SetCurrentOwner(int32_t key);
    void StopOtherOwnersStreams();
    void SetVoiceStreamPaused(int slot, int pause);
    int UpdateVoiceStream3D(int slot, Sound3DParams* params);
    uint32_t GetVoiceStreamHandle(int slot) const;
    int IsVoiceStreamFinished(int slot) const;
    void AddNamedSound(const char* name, int32_t slotOrKey, int voiceStream, int music, int scriptSound, int placeholder);
    void StopNamedSounds(const char* name, int stream);
    int IsNamedSoundFinished(const char* name, int stream);
    void UpdateVoiceStreams(int newLevel, int listenerRegion);
    void UpdateNamedSounds();

    // --- Music ------------------------------------------------------------------------------------------
    int SetThreatValue(float v);
    void ClampThreatValue();
    void EndOverrideMusic(int slot, int mode, float time);
    int PlayOverrideMusic(int32_t packedId, Sound3DParams* params, float volume, uint32_t flags);
    void SetOverrideMusicVolume(float v);
    void StopAllMusic();
    void RefreshMusicVolume();
    void UpdateMusic(int listenerRegion);
    void StartMusic(const ZWMusicRecordView* previous, const ZWMusicRecordView& record, int set, int segmentChange);
    // The first record holding v, else the one whose nearer bound is closest; 0 for an empty set.
    int FindMusicRecord(int set, float v, ZWMusicRecordView* out) const;

    // --- The names other subsystems give some of these operations ------------------------------------------
    void StopMusic() { StopAllMusic(); }
    // Ends the override music that value names (its voice-stream slot, as the override start returned it) with
    // the fade mode and time, back into the region's music; a value naming no playing override only clears the
    // pending override name.
    void StopMusic(int value, int fadeMode, float fadeTime);
    // The music of the streams whose finish StreamStopMusicCallback recorded: each handle mapped to the
    // voice-stream slot it plays in and that slot's music ended with a 3-second fade; a handle that names no slot
    // stops nothing. Run by the sound update.
    void StopMusicOfFinishedStreams();
    void SetVoiceOwner(int32_t key) { SetCurrentOwner(key); }
    void PauseVoiceStream(int slot, int pause) { SetVoiceStreamPaused(slot, pause); }
    int SetVoiceStreamPosition(int slot, Sound3DParams* params) { return UpdateVoiceStream3D(slot, params); }
    float GetSound2DVolume(uint32_t handle) const { return GetInterfaceVoiceVolume(handle); }
    int SetSound2DVolume(uint32_t handle, float v, int trueVolume) { return SetInterfaceVoiceVolume(handle, v, trueVolume); }
    float GetSubtitleCompletion(int entry) { return GetSubtitleProgress(entry); }
    const char* GetSubtitleId(int entry) { return GetSubtitleSpeaker(entry); }

    // --- Lookups and text ---------------------------------------------------------------------------------
    const char* GetDuckingDebugText();

    // --- Inspection (console, tests) ---------------------------------------------------------------------
    ZWMap* GetMap() const { return m_map; }
    const ListenerDesc& GetListener() const { return m_listener; }
    int GetListenerRegion() const { return m_listenerRegion; }
    int GetListenerRect() const { return m_listenerRect; }
    const ZWMusicFields& Music() const { return m_music; }
    ZWMusicFields& MusicFields() { return m_music; }
    const ZWVoiceStreamSlot& VoiceStream(int slot) const { return m_voiceStreams[slot >= 1 && slot <= kVoiceStreamSlots ? slot : 0]; }
    const ZWScriptSound& ScriptSound(int slot) const { return m_scriptSounds[slot >= 0 && slot < kScriptSoundSlots ? slot : 0]; }
    int ScriptSoundCount() const { return m_scriptSoundCount; }
    const ZWInterfaceVoice& InterfaceVoice(int i) const { return m_interfaceVoices[i >= 0 && i < kInterfaceVoiceSlots ? i : 0]; }
    int InterfaceVoiceCount() const { return m_interfaceVoiceCount; }
    const KLTArrayOf<ZWCueInstance>& CueInstances() const { return m_cueInstances; }
    const KLTArrayOf<ZWSubtitleEntry>& Subtitles() const { return m_subtitles; }
    const KLTArrayOf<ZWNamedSound>& NamedSounds() const { return m_namedSounds; }
    const KLTArrayOf<ZWDuckingEntry>& DuckingEntries() const { return m_duckingList; }
    const ZWDuckingFade* DuckingFade(int category) const { return m_duckingFades.At(category); }
    int ActiveDuckingCategory() const { return m_activeDucking; }
    float MusicTargetVolume() const { return m_musicTargetVolume; }
    CriticalSection& GeneralLock() { return m_generalLock; }
    CriticalSection& CueInstanceLock() { return m_cueLock; }
    // Right of the listener (game axes), as the engine places sounds.
    Vec3 ListenerRight() const;

protected:
    int StartSoundForRecord(int32_t packedId, float volume, const Sound3DParams* params, int reverb, int stream,
                            uint32_t extraStreamFlags, int pitch, uint32_t* handle);
    int RecordStopped(uint32_t handle, int stream) const;
    void FadeCategoryTo(int category, float target, float fadeTime, float now);
    float SlotMusicLevel(int slot, int isNew);
    void SetSlotVolume(int slot, float v);
    void ClearMusicSlot(int slot);
    void ResetFadeFields();
    int StartRegionMusic(int listenerRegion, int slotIndex);
    void StopEmitter(int emitter, const ZWEmitterView& e);
    void SyncEmitterStates();
    // The newest named sound of the name (without regard to case) and kind; -1 when none.
    int FindNamedSound(const char* name, int stream) const;
    // The end of a music fade: the old slot stopped, the target at its full level, the next state taken.
    void FinishFade(int* oldSlot, int* targetSlot);
    // Whether a subtitle entry of the named sound's key is listed.
    int NamedSubtitleListed(const ZWNamedSound& e);
    // A path query from the source to the listener in the listener's region.
    SoundPathQuery MakePathQuery(const Vec3& source, float range, int listenerRegion) const;
    // "sfx\Music\" path of a music record's sound for the threat value (its segment when it has segments).
    static int MusicPath(const ZWMusicRecordView& r, const char* name, float threat, char* out, uint32_t size);
    void ReserveSlotsOf(int slot);

    // The update's random numbers (variations, ambience timing): the update runs as often as its lock lets it, so
    // its draws stay out of the shared generator the game's draws take.
    RandomGenerator m_updateRandom{0x6A09E667u};
    CriticalSection m_generalLock, m_duckingLock, m_subtitleLock, m_cueLock, m_scriptLock, m_namedLock;
    int32_t m_state = 0;
    int32_t m_previousState = 0;
    float m_musicTargetVolume = -1.0f;
    // The levels Init gives, also before any act's map: the main menu's music plays at them.
    float m_categoryLevels[kSoundCategories] = {0.8f, 0.8f, 0.8f, 0.8f};
    int32_t m_categoryChanged[kSoundCategories] = {};
    int32_t m_currentMusicSet = -1;
    ZWInterfaceVoice m_interfaceVoices[kInterfaceVoiceSlots] = {};
    int32_t m_interfaceVoiceCount = 0;
    char m_labels[3][32] = {};
    int32_t m_subtitleMode = 0;
    KLTArrayOf<ZWSubtitleEntry> m_subtitles{};
    int32_t m_interfaceBank = 0;
    KLTArrayOf<ZWCueInstance> m_cueInstances{};
    KLTArrayOf<ZWNamedSound> m_namedSounds{};
    KLTArrayOf<ZWDuckingEntry> m_duckingList{};
    int32_t m_activeDucking = -1;
    int32_t m_ambientRange[2] = {-1, -1};
    char m_pauseMusicName[kMusicNameChars] = {};
    uint32_t m_pauseMusicStream = 0;
    int32_t m_currentOwner = 0;
    int32_t m_overridePending = 0;
    int32_t m_forcedDucking = -1;
    ListenerDesc m_listener = {};
    int32_t m_haveListener = 0;
    float m_reverb[17] = {};
    int32_t m_listenerRect = -1;
    int32_t m_listenerRegion = -1;
    int32_t m_reportedListenerRegion = -1;  // the listener's region the console was last told of
    ZWMap* m_map = nullptr;
    ZWVoiceStreamSlot m_voiceStreams[kVoiceStreamSlots + 1] = {};  // 1..12
    ZWMusicFields m_music = {};
    ZWScriptSound m_scriptSounds[kScriptSoundSlots] = {};
    int32_t m_scriptSoundCount = 0;
    CriticalSection m_streamLock;
    int32_t m_musicStopRequest = 0;

    KLTArrayOf<ZWDuckingFade> m_duckingFades{};
    KLTArrayOf<ZWRegionSound> m_regionSounds{};
    KLTArrayOf<ZWAreaAmbient> m_areaAmbience{};
    KLTArrayOf<ZWEmitterState> m_emitterStates{};
    int32_t m_emitterArea = -1;
    int32_t m_musicEmitterStarted = 0;
    char m_speakerScratch[33] = {};
    char m_debugText[512] = {};
};

// The one instance.
ZWSoundSystem& SoundSystem();

// The weighted choice over running totals (negative weights counted as 0): a draw d below the total picks the
// first entry whose total exceeds d; 0 when every weight is 0.
int ChooseRunningTotal(const int64_t* totals, int n, int64_t total);
// True when every value of the record is finite (only such records reach the engine).
bool IsFinite3D(const Sound3DParams& p);
// The starters' flags on a record: no second fear filter; no transmission filter (its bit and values cleared).
void ApplyFilterBits(Sound3DParams& p, bool noFear2, bool noTransmission);

// The packed stream path "sfx\Streams\%s" or "sfx\Music\%s" of a sound name with its last four
// characters cut: 0 (and one message) when the name is shorter than the cut or the path does not fit.
int MakeSoundPath(const char* prefix, const char* name, char* out, uint32_t size);
// The segment of a music record for a value: n x (v - low) / high (the high bound, not the width of the range)
// truncated into 0..n-1; 0 without segments, for a high bound of 0 or a value that gives no number.
int MusicSegment(const ZWMusicRecordView& r, float v);
// The segment file name: the music path with the two characters before the cut read as a number b and
// written as "%02d" of b + segment; 0 (one message) when the name is too short or holds no digits there.
int MakeSegmentPath(const char* name, int segment, char* out, uint32_t size);

// The finish callback of the streams the sequences' stream keys start. The stream thread calls it under the
// stream's slot lock, so it only records the handle (at most 32 wait; more are dropped); the next sound update
// stops the music of that handle's slot (ZWSoundSystem::StopMusicOfFinishedStreams). Any thread.
void StreamStopMusicCallback(uint32_t handle);
