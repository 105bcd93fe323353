// The game's sound system as a whole: construction, the mix, the always-loaded banks, the level's indices, owner
// positions, the speech pause, the heart level, the tracked values, the breathing timers, the registered speech
// voices and the speech-line choice, the checkpoint record, the per-level set-up, the level reset and the
// per-frame driver, the threat level and the noise events for the AI.
#include "audio/game/qen_sound_system.h"
#include "audio/game/sound_requests.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/random.h"
#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/collision_listener.h"
#include "audio/game/lip_sync.h"
#include "audio/soundsystem/sound_lookups.h"
#include "audio/soundsystem/sound_services.h"
#include "game/checkpoint.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

constexpr const char* kPlayerName = "Marra";
constexpr const char* kFoleyCueNames[kFoleyCues] = {
    "Heavy Breathing (Start)", "Heavy Breathing (Tired)", "Heavy Breathing", "Step Water (Low Level)",
    "Step Water (High Level)", "Swim Water Noise", "Tread Water Noise", "pipe frame land", "pipe frame climbing",
    "pipe frame corner"};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The engine refused a sound of two or more channels as a 3D or reverb voice; the name is looked up as the
// engine's hook asks, and not used.
void OnStartRefused(int32_t bank, int32_t sound) { (void)GameSoundSystem().GetSoundFileName(bank, sound); }

}  // namespace

QenSoundSystem& GameSoundSystem() {
    static QenSoundSystem s_system;
    return s_system;
}

ZWSoundSystem& SoundSystem() { return GameSoundSystem(); }

QenSoundSystem::QenSoundSystem() = default;

// --- The mix ---------------------------------------------------------------------------------------------

float QenSoundSystem::GetCategoryVolume(int category) {
    if (category < 0) return 0.0f;
    if (category >= kSoundCategories) return 0.6f;
    float v = Clamp01(GetPlainCategoryVolume(category)) * 0.6f;
    if (category == 0) return v;
    if (m_heartLevel > 0.5f) v = std::max(v - 0.25f * m_heartLevel, 0.0f);
    if (category == 2) {
        if (m_dialogueVoice != -1) v *= 0.5f;
        if (m_underWater) v *= 0.3f;
    }
    return v;
}

void QenSoundSystem::SetHeartLevel(float level) {
    if (!std::isfinite(level) || level == m_heartLevel) return;
    m_heartLevel = level;
    for (int c = 1; c <= 3; ++c) SetCategoryChanged(c);
}

// --- Banks and the level's indices -----------------------------------------------------------------------

void QenSoundSystem::LoadGlobalBanks() {
    m_interfaceBank = LoadSoundBank("sfx\\Flash_SFX.mhw");
    m_waterBank = LoadSoundBank("sfx\\WaterSounds.mhw");
    ClearWaterSounds();
}

void QenSoundSystem::UnloadGlobalBanks() {
    if (m_interfaceBank > 0) UnloadSoundBank(m_interfaceBank);
    m_interfaceBank = 0;
    if (m_waterBank > 0) UnloadSoundBank(m_waterBank);
}

void QenSoundSystem::ClearWaterSounds() {
    m_waterGroup = -1;
    m_waterResolved = 0;
    std::memset(m_waterCues, 0, sizeof m_waterCues);
    m_underWaterVoices[0] = m_underWaterVoices[1] = 0;
    std::memset(m_underWaterLevels, 0, sizeof m_underWaterLevels);
    m_sprayVoice = 0;
    m_sprayLevel = 0.0f;
}

void QenSoundSystem::ResolvePlayerIndices() {
    if (m_playerObject == -1 && m_map) m_playerObject = FindCharacterRecord(*m_map, kPlayerName);
    if (m_playerSpeaker == -1 && m_map) {
        ScopedLock lock(m_subtitleLock);
        m_playerSpeaker = FindPlayerSpeaker();
    }
}

void QenSoundSystem::OnLevelLoaded() {
    OnUpdateBegin();
    ResolvePlayerIndices();
}

// --- Owners ----------------------------------------------------------------------------------------------

CharacterController* QenSoundSystem::OwnerCharacter(int32_t owner, CActor** actorOut) {
    CActor* actor = nullptr;
    if (owner == m_playerObject && owner != -1) {
        actor = QenOwners::Player();
    } else {
        actor = QenOwners::FindActorById(owner);
        if (actor && !QenOwners::Controller(actor)) actor = nullptr;
    }
    if (actorOut) *actorOut = actor;
    return QenOwners::Character(actor);
}

int QenSoundSystem::OwnerPosition(int32_t ownerFlags, int32_t owner, Sound3DParams* params) {
    if (!ownerFlags || owner == -1 || !params) return 1;
    Vec4 p = {};
    if (ownerFlags & 2) {
        const CharacterController* c = OwnerCharacter(owner);
        if (!c || !QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &p)) return 0;
    } else if (ownerFlags & 1) {
        const ZWContent* content = m_map ? m_map->GetContent(owner) : nullptr;
        if (!content) return 0;
        p = content->position;
    }
    params->position = MakeVec3(p.x, p.y, p.z);
    return 1;
}

void QenSoundSystem::GetVoiceStreamPosition(int slot, int* moved, Sound3DParams* params) {
    if (moved) *moved = 0;
    if (slot < 1 || slot > kVoiceStreamSlots || !params) return;
    const ZWVoiceStreamSlot& v = m_voiceStreams[slot];
    if (!v.ownerFlags || v.ownerIndex == -1) return;
    Sound3DParams p = *params;
    if (!OwnerPosition(v.ownerFlags, v.ownerIndex, &p)) return;
    if (p.position.x == params->position.x && p.position.y == params->position.y &&
        p.position.z == params->position.z)
        return;
    params->position = p.position;
    if (moved) *moved = 1;
}

void QenSoundSystem::GetScriptSoundPosition(int slot, int* found, Sound3DParams* params) {
    if (slot < 0 || slot >= kScriptSoundSlots) return;
    if (found) *found = 0;
    const ZWScriptSound& s = m_scriptSounds[slot];
    if (!s.ownerFlags || s.ownerIndex == -1 || !params) return;
    if (OwnerPosition(s.ownerFlags, s.ownerIndex, params) && found) *found = 1;
}

// --- Speech pause ----------------------------------------------------------------------------------------

void QenSoundSystem::SetSpeechPaused(int pause) {
    for (int i = m_speechVoiceCount - 1; i >= 0; --i) {
        const QenSpeechVoice& v = m_speechVoices[i];
        if ((v.flags & kSpeechVoiceStream) && v.handle) PauseStream(v.handle, pause);
    }
}

void QenSoundSystem::PauseAll() {
    Pause();
    m_underWaterVoices[0] = m_underWaterVoices[1] = 0;
    std::memset(m_underWaterLevels, 0, sizeof m_underWaterLevels);
    m_sprayVoice = 0;
    m_sprayLevel = 0.0f;
}

// --- Fear filters and names --------------------------------------------------------------------------------

void QenSoundSystem::ApplyFearFilter1() {
    if (!AudioEngineReady() || !m_map) return;
    const float* s = m_map->m_soundTriples[1];
    SetFearFilter1(s[0], s[2], s[1]);
}

void QenSoundSystem::ApplyFearFilter2() {
    if (!AudioEngineReady() || !m_map) return;
    const float* s = m_map->m_soundTriples[0];
    SetFearFilter2(s[0], s[2], s[1]);
}

const char* QenSoundSystem::GetSoundFileName(int32_t bank, int32_t bankSound) {
    if (!m_map) return "FileName not found";
    for (int g = 0; g < SoundGroupCount(*m_map); ++g) {
        if (int32_t(m_map->m_soundGroups[g].bankHandle) != bank || !m_map->m_mapDataStore) continue;
        const int entry = ExpandSoundIndex(bankSound, m_map->m_mapDataStore->sounds[g][0]);
        const ZWSoundEntry* e = entry < 0 ? nullptr : GetSoundListEntry(*m_map, g, 0, entry);
        return e ? SoundEntryName(*e) : "FileName not found";
    }
    return "FileName not found";
}

// --- Tracked values and breathing timers ---------------------------------------------------------------------

void QenSoundSystem::TrackValue(int32_t key, float value) {
    for (int i = 0; i < m_trackedCount; ++i) {
        QenTrackedValue& t = m_tracked[i];
        if (t.key != key) continue;
        t.trend = std::fabs(value - t.last) < 1000.0f ? 3 : (value > t.last ? 1 : 2);
        t.last = value;
        return;
    }
    if (m_trackedCount < kTrackedValues) m_tracked[m_trackedCount++] = {key, value, 0};
}

void QenSoundSystem::PruneTrackedValues(int count, const int32_t* keys) {
    if (count <= 0 || !keys) {
        m_trackedCount = 0;
        return;
    }
    for (int i = m_trackedCount - 1; i >= 0; --i) {
        if (std::find(keys, keys + count, m_tracked[i].key) != keys + count) continue;
        std::memmove(m_tracked + i, m_tracked + i + 1, sizeof(QenTrackedValue) * size_t(m_trackedCount - i - 1));
        --m_trackedCount;
    }
}

void QenSoundSystem::StartLoopTimer(int32_t owner, int32_t profile) {
    for (int i = 0; i < m_timerCount; ++i)
        if (m_timers[i].owner == owner) {
            m_timers[i].profile = profile;
            m_timers[i].stop = 0.0f;
            return;
        }
    if (m_timerCount < kBreathingTimers) m_timers[m_timerCount++] = {owner, 0, GetGameTime(), 0.0f, profile};
}

void QenSoundSystem::StopLoopTimer(int32_t owner) {
    for (int i = 0; i < m_timerCount; ++i)
        if (m_timers[i].owner == owner && m_timers[i].stop == 0.0f) m_timers[i].stop = GetGameTime();
}

int QenSoundSystem::IsLoopKey(int32_t owner) const {
    return std::find(m_underWaterOwners, m_underWaterOwners + m_underWaterCount, owner) !=
           m_underWaterOwners + m_underWaterCount;
}

void QenSoundSystem::AddUnderWaterOwner(int32_t owner) {
    if (!IsLoopKey(owner) && m_underWaterCount < kUnderWaterOwners) m_underWaterOwners[m_underWaterCount++] = owner;
}

// --- Registered speech voices and the line choice ---------------------------------------------------------

int QenSoundSystem::RegisterSpeechVoice(const char* cue, int32_t owner, uint32_t voice, float delay, uint32_t flags) {
    const int index = m_map && cue ? FindCue(*m_map, cue) : -1;
    if (index < 0 || m_speechVoiceCount >= kSpeechVoices) return 0;
    const float ends = voice && !(flags & kSpeechVoiceStream) ? GetGameTime() + GetVoiceLength(voice) : 0.0f;
    m_speechVoices[m_speechVoiceCount++] = {owner, index, voice, std::isfinite(delay) ? delay : 0.0f, flags, ends};
    return 1;
}

void QenSoundSystem::RemoveSpeechVoice(int i) {
    if (i < 0 || i >= m_speechVoiceCount) return;
    std::memmove(m_speechVoices + i, m_speechVoices + i + 1, sizeof(QenSpeechVoice) * size_t(m_speechVoiceCount - i - 1));
    --m_speechVoiceCount;
}

int QenSoundSystem::SelectSpeechLine(int32_t owner, const char* cue, ZWSpeechLine* out) {
    if (!m_map || !out) return 0;
    const int set = CharacterSpeechSet(*m_map, owner);
    if (owner < 0 || owner >= CharacterRecordCount(*m_map) || set < 0 || set >= SpeechSetCount(*m_map)) return 0;
    const int lines = SpeechLineCount(*m_map, set);
    if (lines <= 0) return 0;
    const int cueIndex = cue ? FindCue(*m_map, cue) : -1;
    if (cueIndex < 0) return 0;
    if (lines > m_lineScratch || !m_lineTotals || !m_lineNumbers) {
        EngineHeapFree(m_lineTotals);
        EngineHeapFree(m_lineNumbers);
        const int n = std::max(lines, kSpeechScratch);
        m_lineTotals = static_cast<int64_t*>(EngineHeapAlloc(sizeof(int64_t) * size_t(n)));
        m_lineNumbers = static_cast<int32_t*>(EngineHeapAlloc(sizeof(int32_t) * size_t(n)));
        m_lineScratch = m_lineTotals && m_lineNumbers ? n : 0;
        if (!m_lineScratch) return 0;
    }
    int gathered = 0;
    int64_t total = 0;
    for (int i = 0; i < lines; ++i) {
        ZWSpeechLine l;
        if (!GetSpeechLine(*m_map, set, i, &l) || l.cue != cueIndex || l.soundId == -1) continue;
        total += l.weight > 0 ? l.weight : 0;
        m_lineTotals[gathered] = total;
        m_lineNumbers[gathered++] = i;
    }
    if (!gathered) return 0;
    const int chosen = ChooseRunningTotal(m_lineTotals, gathered, total);
    return GetSpeechLine(*m_map, set, m_lineNumbers[chosen], out);
}

// --- The checkpoint record ------------------------------------------------------------------------------------

int QenSoundSystem::WriteCheckpoint(uint32_t* size, void** block) {
    if (size) *size = 0;
    if (block) *block = nullptr;
    uint8_t* b = static_cast<uint8_t*>(EngineHeapAlloc(kCheckpointSoundSize));
    if (!b) return 0;
    std::memset(b, 0, kCheckpointSoundSize);
    ByteWriter w;
    {
        ScopedLock lock(m_streamLock);
        w.U32(uint32_t(m_music.state));
        w.F32(m_music.threat);
        w.U32(uint32_t(m_underWater));
        char name[kMusicNameChars] = {};
        std::memcpy(name, m_music.name, sizeof name);
        name[kMusicNameChars - 1] = 0;
        w.Bytes(name, sizeof name);
    }
    std::memcpy(b, w.Bytes().data(), std::min<size_t>(w.Size(), kCheckpointSoundSize));
    if (size) *size = kCheckpointSoundSize;
    if (block) *block = b;
    else EngineHeapFree(b);
    return 1;
}

namespace {

int WriteSoundSection(ByteWriter& out, void*) {
    uint32_t size = 0;
    void* block = nullptr;
    if (!GameSoundSystem().WriteCheckpoint(&size, &block)) return 0;
    out.Bytes(block, size);
    EngineHeapFree(block);
    return 1;
}

int CheckSoundSection(const uint8_t*, uint32_t size, void*) { return size == kCheckpointSoundSize ? 1 : 0; }

void ApplySoundSection(const uint8_t* data, uint32_t size, void*) { GameSoundSystem().ReadMusicCheckpoint(data, size); }

}  // namespace

void RegisterSoundCheckpointSection() {
    RegisterCheckpointSection(kSectionAudio, CheckpointSectionHandlers{WriteSoundSection, CheckSoundSection,
                                                                       ApplySoundSection, nullptr});
}

// --- Per-level set-up, reset and the per-frame driver -------------------------------------------------------

namespace {

// The sound system whose pause the engine's pause hook drives, and the hook it replaced.
QenSoundSystem* g_pauseOwner = nullptr;
AudioPauseHookFn g_replacedPauseHook = nullptr;

void EnginePaused(int32_t pause) {
    if (g_pauseOwner) g_pauseOwner->OnEnginePause(pause);
}

constexpr int32_t kNoSavedPause = 4;

}  // namespace

QenSoundSystem::~QenSoundSystem() {
    if (g_pauseOwner != this) return;
    g_pauseOwner = nullptr;
    if (AudioPauseHook == EnginePaused) AudioPauseHook = g_replacedPauseHook;
}

void QenSoundSystem::OnEnginePause(int32_t pause) {
    if (pause ? m_savedPauseState != kNoSavedPause : m_savedPauseState == kNoSavedPause) return;
    const int32_t saved = m_savedPauseState;
    m_savedPauseState = pause ? m_state : kNoSavedPause;
    // A suspended system paused its sounds when it was suspended and resumes them when it leaves that state.
    if ((pause ? m_state : saved) == kSoundSuspended) return;
    if (pause) {
        m_previousState = m_state;
        m_state = kSoundSuspended;
    } else {
        m_previousState = m_state;
        m_state = saved;
    }
    const int flag = pause ? 1 : 0;
    PauseAllVoices(flag);
    SetSpeechPaused(flag);
    PauseCueStreams(flag);
    PauseAreaAmbientStreams(flag);
    PauseAreaEmitterStreams(flag);
    PauseMusicStreams(flag);
    if (pause) {
        UpdateVoiceStreams(0, m_listenerRegion);
        return;
    }
    ResumeAllStreams();
    for (int c = 0; c < 4; ++c) SetCategoryChanged(c);
}

void QenSoundSystem::SetUpLevelLists() {
    if (m_waterBank <= 0) m_waterBank = LoadSoundBank("sfx\\WaterSounds.mhw");
    ClearWaterSounds();
    m_trackedCount = m_underWaterCount = m_timerCount = m_speechVoiceCount = 0;
    StartRefusedHook = OnStartRefused;
    ApplyFearFilter1();
    ApplyFearFilter2();
    m_playerObject = -1;
    m_playerSpeaker = -1;
    ResolvePlayerIndices();
    m_previousPlayerState = kNoPlayerState;
    m_maskState = 0;
    m_playerStepVoices[0] = m_playerStepVoices[1] = 0;
    m_heartLevel = 0.0f;
    m_fearAmbience = 0.0f;
    m_dialogueVoice = -1;
    m_lastDamageLevel = -1;
    for (int i = 0; i < kFoleyCues; ++i) m_foleyCues[i] = m_map ? FindCue(*m_map, kFoleyCueNames[i]) : -1;
    if (m_lineScratch < kSpeechScratch) {
        EngineHeapFree(m_lineTotals);
        EngineHeapFree(m_lineNumbers);
        m_lineTotals = static_cast<int64_t*>(EngineHeapAlloc(sizeof(int64_t) * kSpeechScratch));
        m_lineNumbers = static_cast<int32_t*>(EngineHeapAlloc(sizeof(int32_t) * kSpeechScratch));
        m_lineScratch = m_lineTotals && m_lineNumbers ? kSpeechScratch : 0;
    }
    m_deathLineLock = 0;
    m_savedPauseState = kNoSavedPause;
    if (g_pauseOwner != this) {
        if (AudioPauseHook != EnginePaused) g_replacedPauseHook = AudioPauseHook;
        g_pauseOwner = this;
        AudioPauseHook = EnginePaused;
    }
    m_listeningState = 0;
    m_dovraVoice = 0;
    m_beepVoices[0] = m_beepVoices[1] = 0;
    m_nextBeep = -1.0f;
    ClearWorldEmitters();
    ClearImpactVoices();
    ClearArcSounds();
    ClearFearSounds();
    ClearSoundRequests();
    ClearCharacterContactEffects();
}

void QenSoundSystem::ClearWorldEmitters() {
    {
        ScopedLock lock(m_locks[3]);
        m_fireCount = 0;
    }
    {
        ScopedLock lock(m_locks[4]);
        m_fireFlagCount = m_fireMoveCount = 0;
    }
    m_waterEmitterCount = 0;
    {
        ScopedLock lock(m_locks[2]);
        m_particleCount = 0;
    }
    {
        ScopedLock lock(m_machineryCallLock);
        m_machineryCallCount = 0;
    }
    m_machineryCount = 0;
    {
        ScopedLock lock(m_locks[1]);
        m_pyra = {};
    }
    m_spillCount = 0;
    ResetWaterSectors();
    if (m_map && !m_waterSettingsSet) GetWaterSoundSettings(*m_map, &m_waterSettings);
}

void QenSoundSystem::ResetLevelSounds() {
    if (!QenOwners::CheckpointRestorePending()) RequestMusicStop();
    ClearWaterSounds();
    // The reverb of the last listener place ends with the level (the engine's start values: off, wet and dry
    // whole); the next listener update sends its own place's, under water or not.
    m_underWater = 0;
    float off[17] = {};
    off[14] = off[15] = 1.0f;
    SendReverbBlock(off);
    StopSpeechStreams();
    m_speechVoiceCount = 0;
    ApplyFearFilter1();
    ApplyFearFilter2();
    ResolvePlayerIndices();
    m_dialogueVoice = -1;
    m_previousPlayerState = kNoPlayerState;
    m_maskState = 0;
    m_playerStepVoices[0] = m_playerStepVoices[1] = 0;
    m_fearAmbience = 0.0f;
    for (int i = 0; i < kFoleyCues; ++i) m_foleyCues[i] = m_map ? FindCue(*m_map, kFoleyCueNames[i]) : -1;
    m_dovraVoice = 0;
    m_lastDamageLevel = -1;
    m_playerSpeaker = -1;
    m_waterEmitterCount = 0;
    {
        ScopedLock lock(m_locks[1]);
        m_pyra = {};
    }
    m_sectorIndex = -1;
    ClearArcSounds();
    ClearFearSounds();
    ClearSoundRequests();
    ClearCharacterContactEffects();
}

void QenSoundSystem::ClearArcSounds() {
    ScopedLock lock(m_locks[0]);
    for (int i = 0; i < m_arcHumCount; ++i)
        if (m_arcHums[i].voice) StopVoice(m_arcHums[i].voice);
    for (int i = 0; i < m_crackleCount; ++i)
        if (m_crackles[i].voice) StopVoice(m_crackles[i].voice);
    m_arcHumCount = m_crackleCount = 0;
}

void QenSoundSystem::ResetDialogue() {
    {
        ScopedLock lock(m_streamLock);
        for (int s = 1; s <= kVoiceStreamSlots; ++s) {
            ZWVoiceStreamSlot& v = m_voiceStreams[s];
            if (!(v.flags & kSlotActive)) continue;
            StopStream(v.handle);
            v.flags = 0;
            v.handle = 0;
            v.ownerKey = 0;
        }
    }
    {
        ScopedLock lock(m_cueLock);
        for (const ZWCueInstance& c : m_cueInstances)
            if ((c.flags & kCueStream) && c.handle) StopStream(c.handle);
        m_cueInstances.Clear();
    }
    StopAreaEmitterStreams();
    StopAreaAmbientStreams();
    StopSpeechStreams();
}

PlayerSoundsTraceFn PlayerSoundsTrace = nullptr;

void QenSoundSystem::UpdatePlayerSounds() {
    auto step = [](const char* name) {
        if (PlayerSoundsTrace) PlayerSoundsTrace(name);
    };
    {
        CriticalSection* grid = QenOwners::WaterGridLock();
        if (grid) grid->Enter();
        step("water ambience");
        UpdateWaterAmbience();
        step("under-water owners");
        UpdateUnderWaterOwners();
        step("water sheets");
        UpdateWaterSheets();
        if (grid) grid->Leave();
    }
    step("breathing");
    UpdateBreathing();
    step("speech");
    UpdateSpeechVoices();
    SweepLipSyncLines();
    step("impact voices");
    UpdateImpactVoices();
    step("fires");
    UpdateFires();
    step("arcs");
    UpdateArcSounds();
    step("water ragdolls");
    UpdateWaterRagdolls();
    step("bullet whizz");
    UpdateBulletWhizz();
    step("fear ambience");
    UpdateFearAmbience();
    ReportMusicReturn();
    step("dialogue voice");
    if (m_dialogueVoice != -1 && (IsVoiceStopped(uint32_t(m_dialogueVoice)) ||
                                  GetVoiceProgress(uint32_t(m_dialogueVoice)) > 0.75f)) {
        m_dialogueVoice = -1;
        m_dialogueDone = 1;
        SetCategoryChanged(2);
    }
    step("antagonist");
    UpdatePyraSounds();
    step("particle sounds");
    UpdateParticleSystemSounds();
    step("mine beep");
    UpdateMineBeep();
    step("listening gesture");
    UpdateListeningGesture();
    step("death-line lock");
    if (m_deathLineLock) {
        CActor* player = QenOwners::Player();
        if (!player || !QenOwners::IsDead(player)) m_deathLineLock = 0;
    }
}

void QenSoundSystem::PrintGameSoundInfo() {
    ConsolePrint("Sound: %d pending requests, %d impact voices, %d collision pair records on %d listeners\n",
                 PendingSoundRequestCount(), m_impactCount, CollisionSoundPairCount(), CollisionSoundListenerCount());
    for (int slot = 0; slot < kTrackedSounds; ++slot) {
        TrackedSound t;
        if (GameSound::ReadTrackedSound(slot, &t))
            ConsolePrint("Sound: tracked sound %d: owner %d, record %d, level %.2f, at (%.0f, %.0f, %.0f)\n", slot,
                         t.ownerKey, t.recordIndex, t.level, t.pointA.x, t.pointA.y, t.pointA.z);
    }
    {
        ScopedLock lock(m_locks[0]);
        for (int i = 0; i < m_arcHumCount; ++i) {
            const QenArcHum& h = m_arcHums[i];
            ConsolePrint("Sound: arc hum of tracked sound %d: voice %u (%s), volume %.2f, gain %.3f\n", h.key, h.voice,
                         h.voice && !IsVoiceStopped(h.voice) ? "playing" : "stopped", double(h.volume),
                         double(GetVoiceVolume(h.voice)));
        }
    }
    int passes = 0;
    {
        ScopedLock lock(m_locks[5]);
        for (const QenBulletPass& b : m_bulletPasses) passes += b.time != 0;
    }
    ConsolePrint("Sound: %d under water, %d breathing timers, %d bullet passes\n", m_underWaterCount, m_timerCount,
                 passes);
}

void QenSoundSystem::ReportMusicReturn() {
    const int32_t state = m_music.state;
    if (m_lastMusicState == 2 && state == 1 && m_map) {
        ZWMusicRecordView r;
        ZWSoundRef s;
        const int set = m_currentMusicSet >= 0 ? m_currentMusicSet : AreaMusicSet(*m_map);
        if (set >= 0 && FindMusicRecord(set, m_music.threat, &r) >= 0 && ResolveSound(*m_map, r.soundId, &s, 1)) {
            const size_t n = std::strlen(s.name);
            ConsolePrint("Sound: region music \"%.*s\"\n", int(n > 4 ? n - 4 : n), s.name);
        }
    }
    m_lastMusicState = state;
}

// --- Threat level ---------------------------------------------------------------------------------------------

void QenSoundSystem::UpdateThreatLevel() {
    if (m_music.fadeTime != -1.0f) return;
    bool targeted = false, investigating = false;
    CActor* player = QenOwners::Player();
    for (int i = 0; i < QenOwners::LiveCount(); ++i) {
        CActor* a = QenOwners::LiveActor(i);
        CAIController* c = QenOwners::Controller(a);
        if (!c || !QenOwners::Character(a)) continue;
        const int32_t type = QenOwners::Type(a);
        if ((type != ActorType_Cindral && type != ActorType_Ostren) || QenOwners::IsDead(a)) continue;
        if (QenOwners::IsInvestigating(c)) investigating = true;
        if (player && QenOwners::KnowsEnemy(c, player)) targeted = true;
    }
    const float level = targeted ? 1.0f : (investigating ? 0.5f : 0.0f);
    ScopedLock lock(m_streamLock);
    if (level != m_music.threat) {
        m_music.threat = level;
        m_music.changed = 1;
    }
}

// --- Noise events -------------------------------------------------------------------------------------------

int QenSoundSystem::GetNoiseEventDesc(int32_t kind) {
    switch (kind) {
    case 1: return 27;
    case 2: return 21;
    case 3: return 2;
    case 4: return 23;
    case 5: return 4;
    case 6: return 5;
    case 7: return 7;
    case 8: return 6;
    case 9: return 26;
    case 10: return 11;
    case 11: return 25;
    case 12:
    case 14:
    case 15: return EventDesc_Voice;
    case 13: return EventDesc_Music;
    default: return EventDesc_Sound;
    }
}

void QenSoundSystem::PropagateNoise(float x, float y, float z, float w, float radius, int32_t desc, int32_t source) {
    const CActor* from = source == -1 ? nullptr : QenOwners::FindActorById(source);
    if (!(desc >= 1 && desc <= 29) || (desc >= 12 && desc <= 20) || desc == 25 || desc == 28) return;
    if (!(radius > 0.0f)) return;
    const Vec4 at = {x, y, z, w};
    for (int i = 0; i < QenOwners::LiveCount(); ++i) {
        CActor* a = QenOwners::LiveActor(i);
        CAIController* c = QenOwners::Controller(a);
        if (!c || (source != -1 && QenOwners::ControllerActorId(c) == source)) continue;
        Vec4 p = {};
        if (!QenOwners::Position(a, &p)) continue;
        const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < radius)) continue;
        SoundAIEvent e = {};
        if (desc == EventDesc_Sound || desc == EventDesc_Music) {
            QenOwners::MakeEvent(at, nullptr, from, radius, &e, Event_HearNonThreatening, desc, nullptr);
        } else {
            e.kind = Event_HearThreatening;
            e.desc = desc;
            e.position = at;
            e.radius = radius;
            e.source = from;
        }
        if (CAIController* still = QenOwners::Controller(a)) QenOwners::Deliver(still, e);
    }
}
