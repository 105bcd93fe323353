// Electric arcs: the hum between the points of a tracked sound and the crackle where electricity meets water, both
// from the sound group "Lights", under lock 1.
#include <cmath>

#include "app/core/console.h"
#include "audio/engine/audio_engine.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_lookups.h"
#include "water/water_arcs.h"
#include "world/map.h"

namespace {

constexpr float kArcNear = 300.0f, kArcFar = 3000.0f;
constexpr float kArcMerge2 = 800.0f * 800.0f;
constexpr float kCrackleReach2 = 3000.0f * 3000.0f;
constexpr float kHumStart = 0.3f, kHumStep = 0.05f, kCrackleVolume = 0.4f;
const char* const kHum = "Electric_Arc_Foundation_Loop.wav";
const char* const kCrackleStart = "Electrical_Arc_A.wav";
const char* const kCrackleLoop = "Electrical_Arc_B.wav";
const char* const kCrackleEnd = "Electrical_Arc_C.wav";

float Distance2(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool InUse(int key) { return WaterArcRecordInUse(GetWaterArcs(), key) != 0; }

}  // namespace

namespace {

// The "Lights" group with a loaded bank, -1 otherwise.
int LightsGroup(ZWMap* map) {
    if (!map) return -1;
    const int group = FindSoundGroup(*map, "Lights");
    const ZWSoundGroup* g = group < 0 ? nullptr : GetSoundGroup(*map, group);
    return g && g->bankHandle ? group : -1;
}

}  // namespace

// A voice of the group's sound at the point, when audible; 0 otherwise.
static uint32_t StartArcVoice(QenSoundSystem& sys, ZWMap* map, const char* name, const Vec4& at, float volume) {
    const int group = LightsGroup(map);
    const int index = group < 0 ? -1 : FindSoundInGroup(*map, group, name);
    if (index < 0) return 0;
    Sound3DParams p = {};
    p.position = MakeVec3(at.x, at.y, at.z);
    p.innerRadius = kArcNear;
    p.outerRadius = kArcFar;
    return sys.StartArcSound(int32_t(group << 16 | index), volume, p);
}

uint32_t QenSoundSystem::StartArcSound(int32_t packedId, float volume, Sound3DParams& params) {
    return StartWorldVoice(packedId, volume, params, 1, 0);
}

void QenSoundSystem::StartArcHum(int32_t key, const Vec4& position) {
    if (LightsGroup(m_map) < 0) return;
    ScopedLock lock(m_locks[0]);
    const float category = GetCategoryVolume(1);
    for (int i = 0; i < m_arcHumCount; ++i) {
        QenArcHum& h = m_arcHums[i];
        if (h.key != key) continue;
        h.position = position;
        if (VoiceEnded(h.voice) && !IsSuspended()) h.voice = StartArcVoice(*this, m_map, kHum, position, category * h.volume);
        return;
    }
    for (int i = 0; i < m_arcHumCount; ++i) {
        QenArcHum& h = m_arcHums[i];
        if (Distance2(h.position, position) > kArcMerge2) continue;
        h.volume = std::fmin(h.volume + kHumStep, 1.0f);
        if (h.voice) SetVoiceVolume(h.voice, category * h.volume);
        return;
    }
    if (m_arcHumCount >= kArcEntries) return;
    QenArcHum& h = m_arcHums[m_arcHumCount++];
    h = {0, key, position, kHumStart};
    if (!IsSuspended()) h.voice = StartArcVoice(*this, m_map, kHum, position, category * h.volume);
    if (h.voice)
        ConsolePrint("Sound: tracked sound %d hums at (%.0f, %.0f, %.0f) in region %d, output frame %llu\n", key,
                     position.x, position.y, position.z,
                     m_map ? m_map->GetRegionAtFocus(MakeVec3(position.x, position.y, position.z)) : -1,
                     static_cast<unsigned long long>(AudioMixedFrames()));
}

void QenSoundSystem::StopArcHum(int32_t key) {
    if (LightsGroup(m_map) < 0) return;
    ScopedLock lock(m_locks[0]);
    for (int i = 0; i < m_arcHumCount; ++i) {
        if (m_arcHums[i].key != key) continue;
        if (m_arcHums[i].voice) StopVoice(m_arcHums[i].voice);
        for (int k = i + 1; k < m_arcHumCount; ++k) m_arcHums[k - 1] = m_arcHums[k];
        --m_arcHumCount;
        return;
    }
}

uint32_t QenSoundSystem::PlayLightSound(int32_t, const Vec4& position) {
    if (LightsGroup(m_map) < 0 || IsSuspended()) return 0;
    return StartArcVoice(*this, m_map, kCrackleStart, position, GetCategoryVolume(1) * kCrackleVolume);
}

void QenSoundSystem::TouchWaterArc(int32_t key, const Vec4& position) {
    if (LightsGroup(m_map) < 0) return;
    ScopedLock lock(m_locks[0]);
    for (int i = 0; i < m_crackleCount; ++i) {
        QenArcCrackle& c = m_crackles[i];
        if (c.key != key) continue;
        c.position = position;
        if (c.state == 2 && VoiceEnded(c.voice))
            c.voice = StartArcVoice(*this, m_map, kCrackleStart, position, GetCategoryVolume(1) * kCrackleVolume);
        c.state = 1;
        return;
    }
    const Vec4 listener = {m_listener.position.x, m_listener.position.y, m_listener.position.z, 0.0f};
    if (Distance2(listener, position) > kCrackleReach2 || m_crackleCount >= kArcEntries) return;
    for (int i = 0; i < m_crackleCount; ++i)
        if (Distance2(m_crackles[i].position, position) <= kArcMerge2) return;
    const uint32_t v = StartArcVoice(*this, m_map, kCrackleStart, position, GetCategoryVolume(1) * kCrackleVolume);
    if (!v) return;
    m_crackles[m_crackleCount++] = {v, key, position, 0};
}

void QenSoundSystem::UpdateArcSounds() {
    if (IsSuspended() || LightsGroup(m_map) < 0) return;
    if (!m_locks[0].TryEnter()) return;
    const float category = GetCategoryVolume(1);
    const bool changed = category != m_arcCategoryVolume;
    m_arcCategoryVolume = category;
    for (int i = m_crackleCount - 1; i >= 0; --i) {
        QenArcCrackle& c = m_crackles[i];
        if (InUse(c.key)) {
            if (c.state != 2 && VoiceEnded(c.voice)) {
                c.voice = StartArcVoice(*this, m_map, kCrackleLoop, c.position, category * kCrackleVolume);
                c.state = 1;
            } else if (changed && c.voice) {
                SetVoiceVolume(c.voice, category * kCrackleVolume);
            }
        } else if (c.state != 2) {
            if (c.voice) StopVoice(c.voice);
            c.voice = StartArcVoice(*this, m_map, kCrackleEnd, c.position, category * kCrackleVolume);
            c.state = 2;
        } else if (VoiceEnded(c.voice)) {
            for (int k = i + 1; k < m_crackleCount; ++k) m_crackles[k - 1] = m_crackles[k];
            --m_crackleCount;
        }
    }
    for (int i = m_arcHumCount - 1; i >= 0; --i) {
        QenArcHum& h = m_arcHums[i];
        if (!VoiceEnded(h.voice)) {
            if (changed) SetVoiceVolume(h.voice, category * h.volume);
        } else {
            h.voice = StartArcVoice(*this, m_map, kHum, h.position, category * h.volume);
        }
    }
    m_locks[0].Leave();
}
