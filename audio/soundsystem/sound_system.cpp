// The sound-system interface: construction, the per-map initialisation, the per-frame update in its
// fixed order, pause, resume and suspension, the level reset, the listener and the volume categories.
#include "audio/soundsystem/sound_system.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "audio/engine/sound_bank.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/sound_work.h"
#include "camera/camera_object.h"
#include "world/map.h"

namespace {

// The reciprocals of 0.307, 0.614, 0.65 and 0.429.
constexpr float kCategoryScale[kSoundCategories] = {3.257329f, 1.6286645f, 1.5384616f, 2.3310025f};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

ZWSoundSystem::ZWSoundSystem() { m_currentOwner = 0; }

namespace {

// A name that cannot make a path is told once (its name hash remembered), not every frame it is asked for.
void ReportBadName(const char* format, const char* name) {
    static uint32_t s_told[64] = {};
    static int s_count = 0;
    const uint32_t hash = HashFileName(name) ^ HashFileName(format);
    for (int i = 0; i < s_count; ++i)
        if (s_told[i] == hash) return;
    if (s_count < 64) s_told[s_count++] = hash;
    ConsolePrint(format, name);
}

}  // namespace

int MakeSoundPath(const char* prefix, const char* name, char* out, uint32_t size) {
    if (size) out[0] = 0;
    const size_t n = name ? std::strlen(name) : 0;
    if (n <= 4) {
        ReportBadName("Sound: \"%s\" is too short for a stream name\n", name ? name : "");
        return 0;
    }
    const int written = std::snprintf(out, size, "%s%.*s", prefix, int(n - 4), name);
    if (written < 0 || uint32_t(written) >= size) {
        if (size) out[0] = 0;
        ReportBadName("Sound: the stream path of \"%s\" is too long\n", name);
        return 0;
    }
    return 1;
}

int MakeSegmentPath(const char* name, int segment, char* out, uint32_t size) {
    if (size) out[0] = 0;
    const size_t n = name ? std::strlen(name) : 0;
    if (n < 6 || !std::isdigit(uint8_t(name[n - 6])) || !std::isdigit(uint8_t(name[n - 5]))) {
        ReportBadName("Sound: \"%s\" names no music segment\n", name ? name : "");
        return 0;
    }
    const int base = (name[n - 6] - '0') * 10 + (name[n - 5] - '0');
    const int written = std::snprintf(out, size, "sfx\\Music\\%.*s%02d", int(n - 6), name, base + segment);
    if (written < 0 || uint32_t(written) >= size) {
        if (size) out[0] = 0;
        ReportBadName("Sound: the music path of \"%s\" is too long\n", name);
        return 0;
    }
    return 1;
}

bool IsFinite3D(const Sound3DParams& p) {
    const float v[] = {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z,
                       p.innerRadius, p.outerRadius, p.highFrequency, p.lowFrequency, p.highGain, p.lowGain};
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

void ApplyFilterBits(Sound3DParams& p, bool noFear2, bool noTransmission) {
    if (noFear2) p.effectFlags &= ~kSoundFearFilter2;
    if (noTransmission) {
        p.effectFlags &= ~kSoundTransmission;
        p.highFrequency = p.lowFrequency = p.highGain = p.lowGain = 0.0f;
    }
}

// --- Categories ----------------------------------------------------------------------------------------

float ZWSoundSystem::CategoryScale(int c) { return c >= 0 && c < kSoundCategories ? kCategoryScale[c] : 1.0f; }

float ZWSoundSystem::GetPlainCategoryVolume(int c) const {
    if (c < 0 || c >= kSoundCategories) return 1.0f;
    return Clamp01(m_categoryLevels[c] * kCategoryScale[c]);
}

float ZWSoundSystem::GetCategoryVolume(int c) {
    if (c == kSoundCategoryAlways) return 1.0f;
    return GetPlainCategoryVolume(c);
}

void ZWSoundSystem::SetCategoryVolume(int c, float v) {
    if (c < 0 || c >= kSoundCategories || !(v >= 0.0f && v <= 1.0f)) return;
    m_categoryLevels[c] = v / kCategoryScale[c];
    m_categoryChanged[c] = 1;
    if (c == 1) SetMinimumAudibleVolume(m_categoryLevels[1]);
}

void ZWSoundSystem::ResetCategoryVolumes() {
    for (int c = 0; c < kSoundCategories; ++c) {
        m_categoryLevels[c] = 0.8f / kCategoryScale[c];
        m_categoryChanged[c] = 1;
    }
    SetMinimumAudibleVolume(m_categoryLevels[1]);
}

void ZWSoundSystem::SetCategoryChanged(int c) {
    if (c >= 0 && c < kSoundCategories) m_categoryChanged[c] = 1;
}

int ZWSoundSystem::IsCategoryChanged(int c) const { return c >= 0 && c < kSoundCategories ? m_categoryChanged[c] : 0; }

void ZWSoundSystem::SetState(int state) {
    m_previousState = m_state;
    m_state = state;
}

const char* ZWSoundSystem::SetPauseMusicName(const char* text) {
    if (!text) return text;
    const size_t n = std::strlen(text);
    if (n >= sizeof m_pauseMusicName) return text;
    std::memcpy(m_pauseMusicName, text, n + 1);
    return text + n + 1;
}

float ZWSoundSystem::GetRealTime() const { return float(TimerTickCount.load()) * 0.01f; }
float ZWSoundSystem::GetGameTime() const { return float(GameTickCount.load()) * 0.01f; }

int ZWSoundSystem::EnterGeneralLock() {
    if (!m_map) return 0;
    m_generalLock.Enter();
    return 1;
}
int ZWSoundSystem::LeaveGeneralLock() {
    if (!m_map) return 0;
    m_generalLock.Leave();
    return 1;
}
int ZWSoundSystem::TryEnterGeneralLock() { return m_map && m_generalLock.TryEnter() ? 1 : 0; }
int ZWSoundSystem::EnterDuckingLock() {
    if (!m_map) return 0;
    m_duckingLock.Enter();
    return 1;
}
int ZWSoundSystem::LeaveDuckingLock() {
    if (!m_map) return 0;
    m_duckingLock.Leave();
    return 1;
}
int ZWSoundSystem::EnterScriptSoundLock() {
    if (!m_map) return 0;
    m_scriptLock.Enter();
    return 1;
}
int ZWSoundSystem::LeaveScriptSoundLock() {
    if (!m_map) return 0;
    m_scriptLock.Leave();
    return 1;
}

// --- Initialisation ------------------------------------------------------------------------------------

void ZWSoundSystem::Init(ZWMap* map) {
    for (int c = 0; c < kSoundCategories; ++c) {
        m_categoryLevels[c] = 0.8f;
        m_categoryChanged[c] = 0;
    }
    SetMinimumAudibleVolume(0.8f);
    m_musicTargetVolume = -1.0f;
    m_state = m_previousState = 0;

    m_listener = {};
    m_haveListener = 0;
    std::memset(m_reverb, 0, sizeof m_reverb);
    m_map = map;
    m_listenerRect = m_listenerRegion = m_reportedListenerRegion = -1;

    // A stream still held by a slot would play on untracked once its record is cleared.
    for (int s = 1; s <= kVoiceStreamSlots; ++s)
        if ((m_voiceStreams[s].flags & kSlotActive) && m_voiceStreams[s].handle) StopStream(m_voiceStreams[s].handle);
    if (m_pauseMusicStream) StopStream(m_pauseMusicStream);
    for (int s = 0; s <= kVoiceStreamSlots; ++s) m_voiceStreams[s] = {0, 1.0f, 0, -1, 0, 0};

    m_music = {};
    m_music.overrideVolume = 1.0f;
    m_music.fadeStart = m_music.fadeTime = -1.0f;
    m_music.fadeMode = kFadeOutThenIn;
    m_currentMusicSet = -1;

    std::memset(m_interfaceVoices, 0, sizeof m_interfaceVoices);
    m_interfaceVoiceCount = 0;
    std::memset(m_scriptSounds, 0, sizeof m_scriptSounds);
    m_scriptSoundCount = 0;
    {
        ScopedLock lock(m_subtitleLock);
        m_subtitleMode = 0;
        m_subtitles.Init();
        m_subtitles.Grow(kMaxSubtitles);
    }
    std::snprintf(m_labels[0], sizeof m_labels[0], "%s", "Play 2D Sound");
    std::snprintf(m_labels[1], sizeof m_labels[1], "%s", "Override Music");
    std::snprintf(m_labels[2], sizeof m_labels[2], "%s", "Play Voice Stream");
    m_interfaceBank = LoadSoundBank("sfx\\Flash_SFX.mhw");
    m_cueInstances.Init();
    m_cueInstances.Grow(kMaxCueInstances);
    m_namedSounds.Init();
    m_namedSounds.Grow(kMaxNamedSounds);
    if (m_map) {
        ScopedLock lock(m_duckingLock);
        m_duckingList.Init();
        m_duckingList.Grow(kMaxDuckingEntries);
        m_activeDucking = -1;
        const int categories = DuckingCategoryCount(*m_map);
        m_duckingFades.Init();
        if (m_duckingFades.Resize(categories) || categories == 0)
            for (int i = 0; i < categories; ++i) *m_duckingFades.At(i) = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f};
        SetCategoryCount(categories);
    }
    m_ambientRange[0] = m_ambientRange[1] = -1;
    m_pauseMusicName[0] = 0;
    m_pauseMusicStream = 0;
    m_overridePending = 0;
    m_musicStopRequest = 0;
    m_forcedDucking = -1;

    for (ZWRegionSound& r : m_regionSounds) r.rects.Free();
    m_regionSounds.Free();
    for (ZWAreaAmbient& a : m_areaAmbience) a.excluded.Free();
    m_areaAmbience.Free();
    m_emitterStates.Free();
    m_emitterArea = -1;
    if (!m_map) return;
    SyncEmitterStates();
    int banks = 0;
    for (int g = 0; g < SoundGroupCount(*m_map); ++g) banks += m_map->m_soundGroups[g].bankHandle ? 1 : 0;
    ConsolePrint("Sound: map sound data: %d groups (%d banks), %d cues, %d music sets, %d emitters, %d speakers\n",
                 SoundGroupCount(*m_map), banks, CueCount(*m_map), MusicSetCount(*m_map), EmitterCount(*m_map),
                 SpeakerCount(*m_map));
}

void ZWSoundSystem::SyncEmitterStates() {
    if (!m_map || m_emitterArea == m_map->GetCurrentArea()) return;
    for (ZWEmitterState& s : m_emitterStates)
        if (s.handle) StopVoice(s.handle);
    m_emitterStates.Init();
    const int n = EmitterCount(*m_map);
    if (n > 0 && !m_emitterStates.Resize(n)) return;
    m_emitterArea = m_map->GetCurrentArea();
}

// --- The per-frame update ------------------------------------------------------------------------------

void ZWSoundSystem::UpdateListener(const ZWCameraView& camera) {
    Vec3 front = Vec3Sub(camera.target, camera.position);
    if (front.x == 0.0f && front.y == 0.0f && front.z == 0.0f) front = MakeVec3(1.0f, 0.0f, 0.0f);
    front = Vec3Normalise(front);
    const Vec3 position = MakeVec3(camera.position.x, camera.position.y, camera.position.z);
    m_listener.velocity = m_haveListener ? Vec3Sub(position, m_listener.position) : MakeVec3(0, 0, 0);
    m_listener.velocity.w = 0.0f;
    m_listener.position = position;
    m_listener.front = front;
    m_listener.top = MakeVec3(camera.up.x, camera.up.y, camera.up.z);
    m_haveListener = 1;
    // The task reads the shared description until it clears the pending mark; it is written only then.
    if (AudioEngineReady() && !g_SharedListener.pending.load(std::memory_order_acquire)) {
        g_SharedListener.desc = m_listener;
        QueueListenerUpdate();
    }
}

Vec3 ZWSoundSystem::ListenerRight() const {
    const Vec3 r = Vec3Cross(m_listener.top, m_listener.front);
    return Vec3LengthSquared(r) > 1e-12f ? Vec3Normalise(r) : MakeVec3(0, 0, 0);
}

void ZWSoundSystem::Update(const ZWCameraView* listener, int newLevel, int suspended, int musicPause) {
    if (!m_map) return;
    if (newLevel) {
        ResetLevel();
        ResetLevelSounds();
        ResumeAllStreams();
    }
    if (!m_generalLock.TryEnter()) return;
    RandomStreamScope stream(&m_updateRandom);
    if (suspended && m_state != kSoundSuspended) {
        m_previousState = m_state;
        m_state = kSoundSuspended;
        PauseAllVoices(1);
        SetSpeechPaused(1);
        PauseCueStreams(1);
        PauseAreaAmbientStreams(1);
        PauseAreaEmitterStreams(1);
        PauseMusicStreams(musicPause || m_pauseMusicName[0] ? 1 : 0);
    } else if (!suspended && m_state == kSoundSuspended) {
        m_previousState = kSoundSuspended;
        m_state = kSoundRunning;
        PauseAllVoices(0);
        SetSpeechPaused(0);
        PauseCueStreams(0);
        PauseAreaAmbientStreams(0);
        PauseAreaEmitterStreams(0);
        PauseMusicStreams(0);
        ResumeAllStreams();
        for (int c = 0; c < kSoundCategories; ++c) m_categoryChanged[c] = 1;
    }
    if (m_state == kSoundSuspended && m_pauseMusicName[0]) PauseMusicStreams(1);
    if (m_state == kSoundPaused) {
        m_generalLock.Leave();
        return;
    }
    if (m_state == kSoundRunning || m_state == kSoundSuspended) {
        if (SoundGroupCount(*m_map) == 0) {
            m_generalLock.Leave();
            return;
        }
        SyncEmitterStates();
        OnLevelLoaded();
        if (listener) UpdateListener(*listener);
        m_listenerRegion = m_map->GetRegionAtFocus(m_listener.position);
        if (m_listenerRegion != -1 && m_listenerRegion != m_reportedListenerRegion) {
            m_reportedListenerRegion = m_listenerRegion;
            ConsolePrint("Sound: listener in region %d, output frame %llu\n", m_listenerRegion,
                         static_cast<unsigned long long>(AudioMixedFrames()));
        }
        if (m_listenerRegion != -1) {
            int rect = -1;
            const int n = m_map->GetRegionRectCount(m_listenerRegion);
            const Vec3& p = m_listener.position;
            for (int i = 0; i < n && rect < 0; ++i) {
                const ZWRect* r = m_map->GetRect(m_map->GetRegionRect(m_listenerRegion, i));
                if (!r) continue;
                const float x0 = std::fmin(r->x1, r->x2), x1 = std::fmax(r->x1, r->x2);
                const float y0 = std::fmin(r->y1, r->y2), y1 = std::fmax(r->y1, r->y2);
                const float z0 = std::fmin(r->base, r->top), z1 = std::fmax(r->base, r->top);
                if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 && p.z >= z0 && p.z <= z1)
                    rect = m_map->GetRegionRect(m_listenerRegion, i);
            }
            if (rect < 0 && n > 0) rect = m_map->GetRegionRect(m_listenerRegion, n - 1);
            UpdateEnvironmentReverb(rect);
            UpdateMapEmitters(m_listenerRegion);
            RefreshScriptSounds();
            m_listenerRect = rect;
            UpdateThreatLevel();
            UpdateCueInstances();
            UpdateAreaAmbience();
            UpdateAreaEmitters();
            UpdatePlayerSounds();
            UpdateSubtitles();
            UpdateNamedSounds();
        }
    } else {
        // Idle: the source is read only while running or suspended.
        m_listenerRegion = m_map->GetRegionAtFocus(m_listener.position);
    }
    RefreshInterfaceVoices();
    StopMusicOfFinishedStreams();
    UpdateVoiceStreams(newLevel, m_listenerRegion);
    UpdateDucking();
    m_categoryChanged[0] = m_categoryChanged[1] = 0;
    UpdateVoices3D();
    UpdateVoicePlayback();
    if (m_state == kSoundPaused) Pause();
    m_generalLock.Leave();
}

// --- Pause, resume, reset ------------------------------------------------------------------------------

void ZWSoundSystem::PauseCueStreams(int pause) {
    ScopedLock lock(m_cueLock);
    for (int i = m_cueInstances.Count() - 1; i >= 0; --i) {
        const ZWCueInstance* c = m_cueInstances.At(i);
        if ((c->flags & kCueStream) && c->handle) PauseStream(c->handle, pause);
    }
}

void ZWSoundSystem::PauseMusicStreams(int pause) {
    ScopedLock lock(m_streamLock);
    for (int slot : {m_music.slotA, m_music.slotB})
        if (slot >= 1 && slot <= kVoiceStreamSlots && m_voiceStreams[slot].handle) PauseStream(m_voiceStreams[slot].handle, pause);
}

void ZWSoundSystem::Pause() {
    if (m_state != kSoundPaused) {
        m_previousState = m_state;
        m_state = kSoundPaused;
    }
    StopAllVoices();
    m_listenerRect = m_listenerRegion = m_reportedListenerRegion = -1;
    std::memset(m_interfaceVoices, 0, sizeof m_interfaceVoices);
    m_interfaceVoiceCount = 0;
    std::memset(m_scriptSounds, 0, sizeof m_scriptSounds);
    m_scriptSoundCount = 0;
    SetSpeechPaused(1);
    PauseCueStreams(1);
    PauseAreaAmbientStreams(1);
    PauseAreaEmitterStreams(1);
    PauseMusicStreams(1);
    ScopedLock lock(m_streamLock);
    for (int s = 1; s <= kVoiceStreamSlots; ++s) {
        ZWVoiceStreamSlot& v = m_voiceStreams[s];
        if ((v.flags & kSlotActive) && !(v.flags & kSlotMusic) && !(v.flags & kSlotPaused)) {
            v.flags |= kSlotPaused;
            PauseStream(v.handle, 1);
        }
    }
}

void ZWSoundSystem::Resume() {
    StopAllVoices();
    m_state = m_previousState;
    PauseMusicStreams(0);
    SetSpeechPaused(0);
    PauseCueStreams(0);
    PauseAreaAmbientStreams(0);
    PauseAreaEmitterStreams(0);
    {
        ScopedLock lock(m_streamLock);
        for (int s = 1; s <= kVoiceStreamSlots; ++s) {
            ZWVoiceStreamSlot& v = m_voiceStreams[s];
            if ((v.flags & kSlotPaused) && !(v.flags & kSlotMusic)) {
                v.flags &= ~kSlotPaused;
                PauseStream(v.handle, 0);
            }
        }
    }
    ResumeAllStreams();
}

void ZWSoundSystem::ResetLevel() {
    StopAllVoices();
    {
        ScopedLock lock(m_streamLock);
        for (int s = 1; s <= kVoiceStreamSlots; ++s) {
            ZWVoiceStreamSlot& v = m_voiceStreams[s];
            if (!(v.flags & kSlotActive) || s == m_music.slotA || s == m_music.slotB) continue;
            StopStream(v.handle);
            v.flags = 0;
            v.handle = 0;
            v.ownerKey = 0;
        }
    }
    m_listenerRect = m_listenerRegion = m_reportedListenerRegion = -1;
    std::memset(m_interfaceVoices, 0, sizeof m_interfaceVoices);
    m_interfaceVoiceCount = 0;
    {
        ScopedLock lock(m_scriptLock);
        std::memset(m_scriptSounds, 0, sizeof m_scriptSounds);
        m_scriptSoundCount = 0;
    }
    {
        ScopedLock lock(m_subtitleLock);
        m_subtitles.Clear();
    }
    {
        ScopedLock lock(m_cueLock);
        for (const ZWCueInstance& c : m_cueInstances)
            if ((c.flags & kCueStream) && c.handle) StopStream(c.handle);
        m_cueInstances.Clear();
    }
    {
        ScopedLock lock(m_namedLock);
        m_namedSounds.Clear();
    }
    if (m_map) {
        ScopedLock lock(m_duckingLock);
        m_duckingList.Clear();
        m_activeDucking = -1;
        for (ZWDuckingFade& f : m_duckingFades) f = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f};
        SetCategoryCount(DuckingCategoryCount(*m_map));
        for (int i = 0; i < DuckingCategoryCount(*m_map); ++i) ::SetCategoryVolume(i, 1.0f);
    }
    StopAreaEmitterStreams();
    StopAreaAmbientStreams();
    m_ambientRange[0] = m_ambientRange[1] = -1;
}
